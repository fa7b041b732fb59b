/*
 * Tracks which file contents and folder entries under a root would outlast a power cut. Before a
 * change, the hooks save the last durable state: a copy of the file's data, a listing of the
 * folder, or a link to a file about to vanish. After it, they log the data change or the names
 * touched. Syncing drops or advances the saved state, and write_journal() writes out what is still
 * pending. Files are known by device and inode, so a rename does not lose them, and the hooks
 * share one recursive mutex.
 */
#include "sim/storage/storage_durability.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace sim {

namespace {

NodeId id_of(const struct stat& st) { return {uint64_t(st.st_dev), uint64_t(st.st_ino)}; }

// "a/b" gives "a", "/x" gives "/" and a bare "x" gives ".".
std::string parent_of(const std::string& host)
{
    const size_t slash = host.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
}

std::string base_of(const std::string& host)
{
    const size_t slash = host.rfind('/');
    return slash == std::string::npos ? host : host.substr(slash + 1);
}

// Opening this path reaches the descriptor's own file, even when its name has since been moved or
// removed.
std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The tracker cannot go on without what it copies: the run would be judged
// against a wrong disk.
[[noreturn]] void fail(const char* what, const std::string& path)
{
    // The message uses errno, so call this directly after the failing operation.
    fprintf(stderr, "[sim] power-cut tracking: %s %s: %s\n", what, path.c_str(), strerror(errno));
    abort();
}

// `from` copied to a new file `to`, holes kept.
bool copy_sparse(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY);
    if (in < 0)
        return false;
    struct stat st;
    const int out = fstat(in, &st) == 0 ? ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) : -1;
    // Setting the full size first keeps a hole at the end of the file, which the loop below never
    // writes.
    bool ok = out >= 0 && ftruncate(out, st.st_size) == 0;
    // Shared by all calls; the callers hold the tracker's mutex.
    static char buf[65536];
    // SEEK_DATA jumps over holes and returns -1 when no data follows, which ends the loop without
    // an error.
    for (off_t at = ok ? lseek(in, 0, SEEK_DATA) : -1; ok && at >= 0 && at < st.st_size;
         at = lseek(in, at, SEEK_DATA)) {
        const off_t hole = lseek(in, at, SEEK_HOLE);
        while (ok && at < hole) {
            const ssize_t n = pread(in, buf, size_t(std::min<off_t>(sizeof buf, hole - at)), at);
            // A read of nothing inside a data range means that the file shrank meanwhile, and the
            // copy fails.
            ok = n > 0 && pwrite(out, buf, size_t(n), at) == n;
            at += n > 0 ? n : 0;
        }
    }
    ::close(in);
    // Closing can report a write error that the writes themselves did not.
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    return ok;
}

}  // namespace

// Records files, folders and symbolic links by name and leaves out other kinds, such as devices
// and sockets. Returns false only when the folder cannot be opened; an entry that vanishes during
// the scan is skipped.
bool read_listing(const std::string& host_folder, FolderListing* out)
{
    out->clear();
    DIR* d = opendir(host_folder.c_str());
    if (d == nullptr)
        return false;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = host_folder + "/" + name;
        struct stat st;
        // lstat() describes a symbolic link itself, not what it points to.
        if (lstat(path.c_str(), &st) != 0)
            continue;
        FolderEntry entry;
        entry.id = id_of(st);
        if (S_ISDIR(st.st_mode)) {
            entry.kind = 'd';
        } else if (S_ISREG(st.st_mode)) {
            entry.kind = 'f';
        } else if (S_ISLNK(st.st_mode)) {
            entry.kind = 'l';
            char target[4096];
            const ssize_t n = readlink(path.c_str(), target, sizeof target);
            // readlink() adds no terminating zero, so the length comes from its result; a failure
            // leaves an empty target.
            entry.link.assign(target, n > 0 ? size_t(n) : 0);
        } else {
            continue;
        }
        (*out)[name] = entry;
    }
    closedir(d);
    return true;
}

// Journal fields are separated by spaces, so spaces, control bytes, '%' and bytes from 0x7F up
// become hex: "a b" turns into "a%20b". A real percent sign becomes "%25" and cannot be taken for
// the empty text.
std::string journal_escape(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c > 0x20 && c < 0x7f && c != '%') {
            out += char(c);
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out.empty() ? "%" : out;  // "%" alone: the empty text
}

std::string journal_unescape(const std::string& s)
{
    if (s == "%")
        return "";
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A '%' without two characters after it is copied as it stands.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += char(strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// While tracking is off the returned lock owns nothing. While it is on, a caller may hold it
// around several hooks, since the mutex is recursive and each hook can lock it again.
std::unique_lock<std::recursive_mutex> DurabilityTracker::lock()
{
    // Untracked calls never wait for each other here.
    if (!active_)
        return std::unique_lock<std::recursive_mutex>(lock_, std::defer_lock);
    return std::unique_lock<std::recursive_mutex>(lock_);
}

bool DurabilityTracker::active() const { return active_; }

// A second start while active returns true and keeps the first root and journal.
bool DurabilityTracker::start(const std::string& root, const std::string& journal)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (active_)
        return true;
    struct stat st;
    if (root.empty() || root == "/" || stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "[sim] power-cut tracking: no folder to track at '%s'\n", root.c_str());
        return false;
    }
    std::error_code ec;
    // Whatever the journal folder held is deleted, so it must not be a folder with anything worth
    // keeping.
    std::filesystem::remove_all(journal, ec);
    if (mkdir(journal.c_str(), 0700) != 0 || mkdir((journal + "/" + kJournalData).c_str(), 0700) != 0 ||
        mkdir((journal + "/" + kJournalKeep).c_str(), 0700) != 0 ||
        mkdir((journal + "/" + kJournalLog).c_str(), 0700) != 0) {
        fprintf(stderr, "[sim] power-cut tracking: cannot make %s: %s\n", journal.c_str(), strerror(errno));
        return false;
    }
    root_ = root;
    journal_ = journal;
    // Must be set before the loop below, because tracked() answers false while inactive.
    active_ = true;
    // Pages already written through a mapping count as durable; what the
    // mapping writes from now on does not.
    for (const Mapping& m : mappings_) {
        // The path may name another file by now; only the file that was mapped is copied.
        if (stat(m.host.c_str(), &st) == 0 && id_of(st) == m.id && tracked(m.host)) {
            dirty(m.id, m.host);
            dirty_[m.id].mapped = true;
        }
    }
    return true;
}

// Mappings and synchronous descriptors are kept, since they outlive tracking and a later start()
// needs them. The journal folder stays on disk.
void DurabilityTracker::stop()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    active_ = false;
    dirty_.clear();
    listings_.clear();
    kept_.clear();
    ops_.clear();
}

bool DurabilityTracker::tracked(const std::string& host) const
{
    auto inside = [&](const std::string& folder) {
        // The character after the prefix must be a slash: with root "/tmp/r", "/tmp/r/x" is inside
        // but "/tmp/r2/x" is not.
        return host.compare(0, folder.size(), folder) == 0 && (host.size() == folder.size() || host[folder.size()] == '/');
    };
    // The journal is excluded so that the tracker's own files are not tracked when it lies under
    // the root.
    return active_ && inside(root_) && !inside(journal_);
}

std::string DurabilityTracker::data_path(const NodeId& id) const
{
    return journal_ + "/" + kJournalData + "/" + id.text();
}

// Must run before the data changes. Only the first change since the last sync copies the file;
// later ones return at once, because a new copy would include bytes that are not durable yet.
void DurabilityTracker::dirty(const NodeId& id, const std::string& source)
{
    if (dirty_.count(id) != 0)
        return;
    if (!copy_sparse(source, data_path(id)))
        fail("cannot copy", source);
    dirty_[id].copy = true;
}

// Saves the folder as it was before its first unsynced change; later changes leave that listing
// alone.
void DurabilityTracker::listing_of(const std::string& host_folder)
{
    struct stat st;
    if (stat(host_folder.c_str(), &st) != 0 || listings_.count(id_of(st)) != 0)
        return;
    if (!read_listing(host_folder, &listings_[id_of(st)]))
        fail("cannot list", host_folder);
}

// Returns true when the open may create the file, with the parent's listing already saved.
// opened() takes that answer as `may_create`.
bool DurabilityTracker::before_open(const std::string& host, int flags)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!tracked(host))
        return false;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) {
        if (errno != ENOENT || (flags & O_CREAT) == 0)
            return false;
        listing_of(parent_of(host));
        return true;
    }
    // O_TRUNC empties the file inside the open call, so the old content must be copied now.
    if ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY && S_ISREG(st.st_mode))
        dirty(id_of(st), host);
    return false;
}

void DurabilityTracker::opened(const std::string& host, int fd, int flags, bool may_create)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (fd < 0)
        return;
    // On Linux O_SYNC includes the O_DSYNC bit, so both kinds are caught. The erase matters
    // because descriptor numbers are reused. This is noted even while tracking is off.
    if ((flags & O_DSYNC) != 0)
        sync_fds_[fd] = flags;
    else
        sync_fds_.erase(fd);
    struct stat st;
    if (!may_create || !active_ || fstat(fd, &st) != 0)
        return;
    dirty_.emplace(id_of(st), Dirty{});  // a new file: its durable content is none
    named({host});
}

void DurabilityTracker::forget_fd(int fd)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    sync_fds_.erase(fd);
}

void DurabilityTracker::before_data(int fd, const std::string& host)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    struct stat st;
    // Copies through the descriptor, so the file saved is the one about to be written, whatever
    // the path names now.
    if (tracked(host) && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        dirty(id_of(st), fd_path(fd));
}

void DurabilityTracker::changed(int fd, const std::string& host, const DataChange& change)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    struct stat st;
    if (!tracked(host) || fstat(fd, &st) != 0)
        return;
    auto d = dirty_.find(id_of(st));
    // Without an entry from before_data() or opened() there is no durable state to compare with,
    // so the change is not logged.
    if (d == dirty_.end())
        return;
    d->second.log.push_back(change);
    // A write through a synchronous descriptor lasts at once.
    if (change.kind == 'w' && sync_fds_.count(fd) != 0)
        durable_range(id_of(st), fd_path(fd), change.offset, change.length);
}

void DurabilityTracker::synced(int fd)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    struct stat st;
    if (!active_ || fstat(fd, &st) != 0)
        return;
    const NodeId id = id_of(st);
    if (S_ISDIR(st.st_mode)) {
        // The folder as it stands is now durable, so its old listing goes.
        listings_.erase(id);
        // An operation is forgotten once its last folder is synced. A rename from A to B keeps its
        // B half after only A was synced.
        for (auto& op : ops_)
            op.erase(std::remove_if(op.begin(), op.end(), [&](const Touch& t) { return t.folder == id; }), op.end());
        ops_.erase(std::remove_if(ops_.begin(), ops_.end(), [](const std::vector<Touch>& op) { return op.empty(); }),
                   ops_.end());
    } else if (dirty_.erase(id) != 0) {
        unlink(data_path(id).c_str());
    }
}

void DurabilityTracker::before_name(const std::string& host)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (tracked(host))
        listing_of(parent_of(host));
}

void DurabilityTracker::before_remove(const std::string& host)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!tracked(host))
        return;
    listing_of(parent_of(host));
    struct stat st;
    // With other hard links left, the content survives the removal and needs no keeping.
    if (lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || kept_.count(id_of(st)) != 0)
        return;
    // The file's last name goes: a link in the journal keeps it, so that a
    // lost removal can bring it back.
    const std::string keep = journal_ + "/" + kJournalKeep + "/" + id_of(st).text();
    // A hard link costs no copying and keeps the inode. Where linking fails, a copy is made, which
    // starts with mode 0600 and needs the original permission bits.
    if (link(host.c_str(), keep.c_str()) != 0 && (!copy_sparse(host, keep) || chmod(keep.c_str(), st.st_mode & 07777) != 0))
        fail("cannot keep", host);
    kept_.insert(id_of(st));
}

// Call this after the names have changed. All touches of one call form a single operation, so the
// two names of a rename stay together.
void DurabilityTracker::named(const std::vector<std::string>& hosts)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::vector<Touch> op;
    for (const std::string& host : hosts) {
        struct stat st;
        if (tracked(host) && stat(parent_of(host).c_str(), &st) == 0)
            op.push_back({id_of(st), base_of(host)});
    }
    if (!op.empty())
        ops_.push_back(op);
}

void DurabilityTracker::mapped(void* addr, size_t length, off_t offset, int fd, const std::string& board,
                               const std::string& host)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // Recorded even while tracking is off, so that start() can pick up mappings made earlier.
    mappings_.push_back({static_cast<char*>(addr), length, offset, id_of(st), board, host});
    if (tracked(host)) {
        // Stores through a mapping make no call that could be hooked, so the content is copied
        // now, before the first of them.
        dirty(id_of(st), fd_path(fd));
        dirty_[id_of(st)].mapped = true;
    }
}

void DurabilityTracker::unmapped(void* addr, size_t length)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    char* lo = static_cast<char*>(addr);
    mappings_.erase(std::remove_if(mappings_.begin(), mappings_.end(),
                                   [&](const Mapping& m) { return m.addr >= lo && m.addr < lo + length; }),
                    mappings_.end());
}

// Gives the board path of the mapping that holds the address, or an empty string when there is
// none.
std::string DurabilityTracker::mapping_path(void* addr) const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    const char* p = static_cast<const char*>(addr);
    for (const Mapping& m : mappings_)
        if (p >= m.addr && p < m.addr + m.length)
            return m.board;
    return std::string();
}

void DurabilityTracker::msynced(void* addr, size_t length)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!active_)
        return;
    char* lo = static_cast<char*>(addr);
    char* hi = lo + length;
    for (const Mapping& m : mappings_) {
        // The synced range is clipped to each mapping, since it may cover several or only part of
        // one.
        char* from = std::max(lo, m.addr);
        char* to = std::min(hi, m.addr + m.length);
        struct stat st;
        if (from >= to || dirty_.count(m.id) == 0 || stat(m.host.c_str(), &st) != 0 || id_of(st) != m.id)
            continue;
        // Turns the address into a file offset: 4096 bytes into a mapping that starts at offset
        // 8192 is offset 12288.
        durable_range(m.id, m.host, m.offset + (from - m.addr), to - from);
    }
}

// Brings the durable copy up to date for one range and removes those bytes from the log. The file
// must already have been written, since its current content is what gets copied.
void DurabilityTracker::durable_range(const NodeId& id, const std::string& host, off_t first, off_t length)
{
    // The device writes whole pages.
    const off_t offset = first - first % 4096;
    // A write of 100 bytes at 5000 covers the page from 4096 to 8191, so offset is 4096 and count
    // is 4096.
    const off_t count = (first + length + 4095) / 4096 * 4096 - offset;
    Dirty& d = dirty_[id];
    const std::string copy = data_path(id);
    // A new file has no durable copy yet; its first synced range creates one.
    const int out = ::open(copy.c_str(), O_RDWR | O_CREAT, 0600);
    const int in = ::open(host.c_str(), O_RDONLY);
    struct stat st;
    if (out < 0 || in < 0 || fstat(in, &st) != 0)
        fail("cannot sync a range of", host);
    d.copy = true;
    // The sync carries the file's size; the range's pages that differ go
    // over (a page neither file holds data in is zeros in both).
    bool ok = ftruncate(out, st.st_size) == 0;
    const off_t end = std::min<off_t>(offset + count, st.st_size);
    auto next_data = [end](int fd, off_t at) {
        const off_t d = lseek(fd, at, SEEK_DATA);
        // Finding no further data fails with -1, which is taken as the end of the range.
        return d < 0 ? end : d;
    };
    static char now[4096], was[4096];
    for (off_t at = offset; ok && at < end; at += 4096) {
        // Looks in both files, because a page that is now a hole may still hold old data in the
        // copy and must be zeroed there.
        const off_t data = std::min(next_data(in, at), next_data(out, at));
        if (data >= end)
            break;
        // Steps back to the start of the page that holds the data, so `at` stays a multiple of
        // 4096.
        at = std::max(at, data - data % 4096);
        const size_t len = size_t(std::min<off_t>(4096, end - at));
        // Clearing both buffers makes a short read compare as zeros.
        memset(now, 0, sizeof now);
        memset(was, 0, sizeof was);
        ok = pread(in, now, len, at) >= 0 && pread(out, was, len, at) >= 0;
        if (ok && memcmp(now, was, len) != 0)
            ok = pwrite(out, now, len, at) == ssize_t(len);
    }
    ::close(in);
    if (::close(out) != 0 || !ok)
        fail("cannot sync a range of", host);
    // Logged writes give up the range: its bytes are durable now.
    std::vector<DataChange> kept;
    for (DataChange& c : d.log) {
        // Changes other than writes, and writes wholly outside the range, stay as they are and in
        // order.
        if (c.kind != 'w' || c.offset + c.length <= offset || c.offset >= offset + count) {
            kept.push_back(std::move(c));
            continue;
        }
        // A write can stick out on both sides. With 4096 to 8191 synced, 5000 bytes at 4000 leave
        // 96 bytes at 4000 and 808 bytes at 8192.
        if (c.offset < offset)
            kept.push_back({'w', c.offset, offset - c.offset, c.bytes.substr(0, size_t(offset - c.offset))});
        if (c.offset + c.length > offset + count) {
            const off_t skip = offset + count - c.offset;
            kept.push_back({'w', offset + count, c.length - skip, c.bytes.substr(size_t(skip))});
        }
    }
    d.log = std::move(kept);
}

// Writes the pending state without clearing it, so tracking goes on and a later call replaces the
// journal. It does nothing while inactive.
void DurabilityTracker::write_journal()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!active_)
        return;
    const std::string path = journal_ + "/" + kJournalFile;
    // Writing beside the journal and renaming at the end means that its final name never shows a
    // half-written one.
    const std::string tmp = path + ".tmp";
    FILE* f = fopen(tmp.c_str(), "w");
    if (f == nullptr)
        fail("cannot write", tmp);
    fprintf(f, "%s\nroot %s\n", kJournalMagic, journal_escape(root_).c_str());
    for (const auto& [id, d] : dirty_) {
        // The last number says how many "change" lines follow.
        fprintf(f, "file %llu %llu %d %d %zu\n", (unsigned long long)id.dev, (unsigned long long)id.ino, d.copy ? 1 : 0,
                d.mapped ? 1 : 0, d.log.size());
        // The bytes of a file's logged writes go into one log file, in the order of their "change"
        // lines and with nothing between them.
        const std::string log = journal_ + "/" + kJournalLog + "/" + id.text();
        FILE* bytes = d.log.empty() ? nullptr : fopen(log.c_str(), "w");
        if (!d.log.empty() && bytes == nullptr)
            fail("cannot write", log);
        for (const DataChange& c : d.log) {
            fprintf(f, "change %c %lld %lld\n", c.kind, (long long)c.offset, (long long)c.length);
            if (c.kind == 'w' && fwrite(c.bytes.data(), 1, c.bytes.size(), bytes) != c.bytes.size())
                fail("cannot write", log);
        }
        if (bytes != nullptr && fclose(bytes) != 0)
            fail("cannot write", log);
    }
    for (const auto& [id, listing] : listings_) {
        fprintf(f, "folder %llu %llu\n", (unsigned long long)id.dev, (unsigned long long)id.ino);
        // Entries that are not links get "-" as target, so each line has the same number of
        // fields.
        for (const auto& [name, e] : listing)
            fprintf(f, "entry %llu %llu %c %s %s\n", (unsigned long long)e.id.dev, (unsigned long long)e.id.ino,
                    e.kind, journal_escape(name).c_str(), e.kind == 'l' ? journal_escape(e.link).c_str() : "-");
    }
    for (const auto& op : ops_) {
        // The count comes first, so a reader knows how many groups of device, inode and name to
        // take from the line.
        fprintf(f, "op %zu", op.size());
        for (const Touch& t : op)
            fprintf(f, " %llu %llu %s", (unsigned long long)t.folder.dev, (unsigned long long)t.folder.ino,
                    journal_escape(t.name).c_str());
        fprintf(f, "\n");
    }
    // Closing comes before renaming, so that a failed flush stops the run before the old journal
    // is replaced.
    if (fclose(f) != 0 || rename(tmp.c_str(), path.c_str()) != 0)
        fail("cannot write", path);
}

}  // namespace sim
