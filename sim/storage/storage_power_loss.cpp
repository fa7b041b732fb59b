#include "sim/storage/storage_power_loss.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <set>
#include <sstream>

#include "platform/board.h"

namespace sim {

namespace {

constexpr off_t kPage = FileBytes::kPage;
constexpr int kMaxDepth = 64;

std::string join(const std::string& folder, const std::string& name) { return folder.empty() ? name : folder + "/" + name; }

std::string parent_path(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

int depth_of(const std::string& path) { return path.empty() ? 0 : int(std::count(path.begin(), path.end(), '/')) + 1; }

// Paths with their parents first.
std::vector<std::string> by_depth(std::vector<std::string> paths)
{
    std::stable_sort(paths.begin(), paths.end(),
                     [](const std::string& a, const std::string& b) { return depth_of(a) < depth_of(b); });
    return paths;
}

bool fail(const char* what, const std::string& path)
{
    fprintf(stderr, "[sim] power loss: %s %s: %s\n", what, path.c_str(), strerror(errno));
    return false;
}

// The board root's entries a power cut leaves alone when `root` is the
// board root itself: its own folders, and the board's devices and kernel
// files (which the model never tracks).
std::vector<std::string> own_entries(const std::string& root)
{
    if (root != board_root())
        return {};
    return {kPowerJournal + 1, kPowerStash + 1, "dev", "sys", "proc"};
}

NodeId read_id(std::istream& in)
{
    NodeId id;
    in >> id.dev >> id.ino;
    return id;
}

// A file made at `to` with the same bytes as `from`, or a link to it.
bool place(const std::string& from, const std::string& to, bool linked)
{
    if (linked && link(from.c_str(), to.c_str()) == 0)
        return true;
    FileBytes bytes;
    return FileBytes::read(from, &bytes) && bytes.write(to);
}

}  // namespace

// ---- file bytes and disk images ---------------------------------------------------

bool FileBytes::read(const std::string& host, FileBytes* out)
{
    *out = FileBytes();
    const int fd = ::open(host.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    out->size = ok ? st.st_size : 0;
    out->mode = ok ? (st.st_mode & 07777) : 0600;
    for (off_t at = ok ? lseek(fd, 0, SEEK_DATA) : -1; ok && at >= 0 && at < out->size; at = lseek(fd, at, SEEK_DATA)) {
        const off_t hole = lseek(fd, at, SEEK_HOLE);
        for (at -= at % kPage; ok && at < hole; at += kPage) {
            std::string page(size_t(kPage), '\0');
            const ssize_t n = pread(fd, &page[0], page.size(), at);
            ok = n >= 0;
            page.resize(n > 0 ? size_t(n) : 0);
            if (page.find_first_not_of('\0') != std::string::npos)
                out->pages[at] = page;
        }
    }
    ::close(fd);
    return ok;
}

bool FileBytes::write(const std::string& host) const
{
    struct stat st;
    const bool existed = stat(host.c_str(), &st) == 0;
    const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT, mode);
    if (fd < 0)
        return fail("cannot write", host);
    bool ok = ftruncate(fd, 0) == 0 && ftruncate(fd, size) == 0;
    for (auto it = pages.begin(); ok && it != pages.end(); ++it)
        ok = pwrite(fd, it->second.data(), it->second.size(), it->first) == ssize_t(it->second.size());
    if (ok && !existed)
        ok = fchmod(fd, mode) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok || fail("cannot write", host);
}

std::string FileBytes::page(off_t at) const
{
    std::string p(size_t(std::max<off_t>(0, std::min(kPage, size - at))), '\0');
    auto it = pages.find(at);
    if (it != pages.end())
        p.replace(0, std::min(p.size(), it->second.size()), it->second, 0, std::min(p.size(), it->second.size()));
    return p;
}

void FileBytes::put(off_t offset, const std::string& bytes)
{
    size = std::max(size, offset + off_t(bytes.size()));
    for (off_t done = 0; done < off_t(bytes.size());) {
        const off_t at = (offset + done) / kPage * kPage;
        std::string p = page(at);
        const size_t from = size_t(offset + done - at);
        const size_t n = std::min(bytes.size() - size_t(done), size_t(kPage) - from);
        if (p.size() < from + n)
            p.resize(from + n, '\0');
        p.replace(from, n, bytes, size_t(done), n);
        pages[at] = p;
        done += off_t(n);
    }
}

void FileBytes::resize(off_t new_size)
{
    for (auto it = pages.lower_bound(new_size / kPage * kPage); it != pages.end();) {
        if (it->first >= new_size) {
            it = pages.erase(it);
        } else {
            it->second.resize(std::min(it->second.size(), size_t(new_size - it->first)));
            ++it;
        }
    }
    size = new_size;
}

void FileBytes::cut(off_t offset, off_t length)
{
    if (offset >= size)
        return;
    const off_t end = std::min(size, offset + length);
    std::string tail;
    for (off_t at = end / kPage * kPage; at < size; at += kPage)
        tail += page(at);
    tail.erase(0, size_t(end - end / kPage * kPage));
    const off_t old = size;
    resize(offset);
    put(offset, tail);
    size = old - (end - offset);
}

void FileBytes::apply(const DataChange& change)
{
    if (change.kind == 'w')
        put(change.offset, change.bytes);
    else if (change.kind == 't')
        resize(change.offset);
    else if (change.kind == 'c')
        cut(change.offset, change.length);
}

DiskImage DiskImage::capture(const std::string& host_root, const std::vector<std::string>& skip)
{
    DiskImage image;
    std::map<NodeId, std::string> first;
    std::function<void(const std::string&, int)> walk = [&](const std::string& rel, int depth) {
        FolderListing listing;
        read_listing(host_root + (rel.empty() ? "" : "/" + rel), &listing);
        for (const auto& [name, e] : listing) {
            if (depth == 0 && std::find(skip.begin(), skip.end(), name) != skip.end())
                continue;
            Node n;
            n.path = join(rel, name);
            n.kind = e.kind;
            const std::string host = host_root + "/" + n.path;
            struct stat st;
            n.mode = lstat(host.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
            if (e.kind == 'l') {
                n.link = e.link;
            } else if (e.kind == 'f') {
                auto known = first.find(e.id);
                if (known != first.end())
                    n.link = known->second;
                else if (first.emplace(e.id, n.path), !FileBytes::read(host, &n.bytes))
                    fail("cannot read", host);
            }
            image.nodes_.push_back(n);
            if (e.kind == 'd' && depth < kMaxDepth)
                walk(n.path, depth + 1);
        }
    };
    walk("", 0);
    return image;
}

bool DiskImage::restore(const std::string& host_root, const std::vector<std::string>& skip) const
{
    FolderListing listing;
    if (!read_listing(host_root, &listing))
        return fail("cannot list", host_root);
    std::error_code ec;
    for (const auto& entry : listing)
        if (std::find(skip.begin(), skip.end(), entry.first) == skip.end())
            std::filesystem::remove_all(host_root + "/" + entry.first, ec);
    bool ok = true;
    for (const Node& n : nodes_) {
        const std::string host = host_root + "/" + n.path;
        if (n.kind == 'd')
            ok = (mkdir(host.c_str(), n.mode) == 0 && chmod(host.c_str(), n.mode) == 0) || fail("cannot make", host);
        else if (n.kind == 'l')
            ok = symlink(n.link.c_str(), host.c_str()) == 0 || fail("cannot link", host);
        else if (!n.link.empty())
            ok = link((host_root + "/" + n.link).c_str(), host.c_str()) == 0 || fail("cannot link", host);
        else
            ok = n.bytes.write(host) && (chmod(host.c_str(), n.mode) == 0 || fail("cannot chmod", host));
        if (!ok)
            return false;
    }
    return true;
}

// ---- reading the journal ------------------------------------------------------------

PowerLoss PowerLoss::take()
{
    PowerLoss loss;
    const std::string journal = std::string(board_root()) + kPowerJournal;
    if (access((journal + "/" + kJournalFile).c_str(), F_OK) == 0)
        loss.cut_ = loss.load(journal);
    std::error_code ec;
    std::filesystem::remove_all(journal, ec);
    return loss;
}

bool PowerLoss::load(const std::string& journal)
{
    std::ifstream in(journal + "/" + kJournalFile);
    std::string line;
    if (!std::getline(in, line) || line != kJournalMagic) {
        fprintf(stderr, "[sim] power loss: %s/%s is no journal\n", journal.c_str(), kJournalFile);
        return false;
    }
    NodeId folder;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "root") {
            std::string root;
            words >> root;
            root_ = journal_unescape(root);
        } else if (kind == "file") {
            const NodeId id = read_id(words);
            int copy = 0, mapped = 0;
            size_t changes = 0;
            words >> copy >> mapped >> changes;
            File& f = files_[id];
            f.dirty = true;
            f.mapped = mapped != 0;
            if (copy != 0 && !FileBytes::read(journal + "/" + kJournalData + "/" + id.text(), &f.durable))
                return fail("cannot read the durable copy of", id.text());
            std::ifstream bytes(journal + "/" + kJournalLog + "/" + id.text(), std::ios::binary);
            for (size_t i = 0; i < changes && std::getline(in, line); ++i) {
                std::istringstream change(line);
                std::string word;
                DataChange c;
                change >> word >> c.kind >> c.offset >> c.length;
                if (c.kind == 'w') {
                    c.bytes.resize(size_t(c.length));
                    if (!bytes.read(&c.bytes[0], std::streamsize(c.length)))
                        return fail("cannot read the logged bytes of", id.text());
                }
                f.log.push_back(c);
            }
        } else if (kind == "folder") {
            folder = read_id(words);
            durable_[folder];
        } else if (kind == "entry") {
            FolderEntry e;
            e.id = read_id(words);
            std::string name, target;
            words >> e.kind >> name >> target;
            if (e.kind == 'l')
                e.link = journal_unescape(target);
            durable_[folder][journal_unescape(name)] = e;
        } else if (kind == "op") {
            size_t n = 0;
            words >> n;
            std::vector<std::pair<NodeId, std::string>> op;
            for (size_t i = 0; i < n; ++i) {
                const NodeId at = read_id(words);
                std::string name;
                words >> name;
                op.emplace_back(at, journal_unescape(name));
            }
            ops_.push_back(op);
        }
    }
    struct stat st;
    if (stat(root_.c_str(), &st) != 0)
        return fail("cannot find the tracked folder", root_);
    root_id_ = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
    walk(root_id_, "", 0);

    // What each changed folder's names were at its last sync and are now.
    for (const auto& [id, durable] : durable_) {
        Folder& f = folders_[id];
        std::set<std::string> names;
        for (const auto& e : durable)
            names.insert(e.first);
        for (const auto& e : f.current)
            names.insert(e.first);
        for (const std::string& name : names) {
            auto was = durable.find(name);
            auto now = f.current.find(name);
            const FolderEntry before = was != durable.end() ? was->second : FolderEntry();
            const FolderEntry after = now != f.current.end() ? now->second : FolderEntry();
            if (before != after)
                f.diffs.push_back({name, before, -1});
            // A file that only a lost change would name again: the journal kept it.
            if (before.kind == 'f' && (files_.count(before.id) == 0 || files_[before.id].path.empty())) {
                File& gone = files_[before.id];
                gone.kept = FileBytes::read(journal + "/" + kJournalKeep + "/" + before.id.text(), &gone.bytes);
                if (!gone.kept)
                    fail("cannot read the kept file", before.id.text());
            }
        }
    }
    // What a mapping wrote: the pages where the file is not what its log makes.
    for (auto& [id, f] : files_) {
        if (!f.dirty || !f.mapped || (f.path.empty() && !f.kept))
            continue;
        if (!f.path.empty() && !FileBytes::read(root_ + "/" + f.path, &f.bytes))
            return fail("cannot read", f.path);
        FileBytes logged = f.durable;
        for (const DataChange& c : f.log)
            logged.apply(c);
        for (off_t at = 0; at < f.bytes.size; at += kPage)
            if (f.bytes.page(at) != logged.page(at))
                f.mapped_pages.push_back(at);
    }
    list_effects();
    image_ = DiskImage::capture(root_, own_entries(root_));
    return true;
}

void PowerLoss::walk(const NodeId& id, const std::string& path, int depth)
{
    Folder& f = folders_[id];
    f.present = true;
    f.path = path;
    read_listing(root_ + (path.empty() ? "" : "/" + path), &f.current);
    if (depth == 0)
        for (const std::string& own : own_entries(root_))
            f.current.erase(own);
    for (const auto& [name, e] : f.current) {
        const std::string p = join(path, name);
        current_[p] = e;
        if (e.kind == 'f' && files_[e.id].path.empty())
            files_[e.id].path = p;
        if (e.kind == 'd' && depth < kMaxDepth)
            walk(e.id, p, depth + 1);
    }
}

std::string PowerLoss::folder_path(const NodeId& id, int depth) const
{
    auto f = folders_.find(id);
    if (f != folders_.end() && f->second.present)
        return f->second.path;
    for (const auto& [parent, listing] : durable_)
        for (const auto& [name, e] : listing)
            if (e.kind == 'd' && e.id == id && depth < kMaxDepth)
                return join(folder_path(parent, depth + 1), name);
    return "?";
}

void PowerLoss::list_effects()
{
    // Name changes joined by the calls that made them together (a rename).
    std::map<std::pair<NodeId, std::string>, Diff*> diffs;
    for (auto& [id, f] : folders_)
        for (Diff& d : f.diffs)
            diffs[{id, d.name}] = &d;
    std::map<Diff*, Diff*> parent;
    std::function<Diff*(Diff*)> find = [&](Diff* d) {
        auto it = parent.find(d);
        return it == parent.end() || it->second == d ? d : (it->second = find(it->second));
    };
    for (const auto& op : ops_) {
        Diff* first = nullptr;
        for (const auto& touch : op) {
            auto it = diffs.find(touch);
            if (it == diffs.end())
                continue;
            if (first == nullptr)
                first = it->second;
            else
                parent[find(it->second)] = find(first);
        }
    }
    // Data first, then names, each in path order.
    std::map<std::string, File*> data;
    std::set<NodeId> named_before;
    for (const auto& entry : durable_)
        for (const auto& e : entry.second)
            named_before.insert(e.second.id);
    for (auto& [id, f] : files_) {
        if (!f.dirty || (f.path.empty() && named_before.count(id) == 0))
            continue;
        std::string path = f.path;
        for (const auto& [folder, listing] : durable_)
            for (const auto& [name, e] : listing)
                if (path.empty() && e.id == id)
                    path = join(folder_path(folder), name);
        data[path] = &f;
    }
    for (auto& [path, f] : data) {
        // Runs: a write going on where the write before it ended joins it.
        std::vector<std::vector<size_t>> runs;
        f->effect_of.assign(f->log.size(), -1);
        for (size_t i = 0; i < f->log.size(); ++i) {
            const DataChange& c = f->log[i];
            const DataChange* before = i > 0 ? &f->log[i - 1] : nullptr;
            const bool goes_on = before != nullptr && c.kind == 'w' && before->kind == 'w' &&
                                 c.offset == before->offset + before->length;
            if (!goes_on)
                runs.emplace_back();
            runs.back().push_back(i);
        }
        const bool mapped = !f->mapped_pages.empty();
        for (size_t r = 0; r < runs.size(); ++r) {
            const bool alone = runs.size() == 1 && !mapped;
            for (size_t i : runs[r])
                f->effect_of[i] = int(effects_.size());
            effects_.push_back({true, "data " + path + (alone ? "" : " #" + std::to_string(r + 1))});
        }
        if (mapped) {
            f->mapped_effect = int(effects_.size());
            effects_.push_back({true, "mapped " + path});
        }
    }
    std::map<std::string, std::vector<std::string>> groups;  // first path -> paths, by root diff
    std::map<Diff*, std::vector<std::pair<std::string, Diff*>>> members;
    for (const auto& [key, d] : diffs)
        members[find(d)].push_back({join(folder_path(key.first), key.second), d});
    std::map<std::string, std::vector<std::pair<std::string, Diff*>>> ordered;
    for (auto& [root, list] : members) {
        std::sort(list.begin(), list.end());
        ordered[list.front().first] = list;
    }
    for (auto& [first, list] : ordered) {
        std::string what = "names";
        for (auto& [path, d] : list) {
            what += " " + path;
            d->effect = int(effects_.size());
        }
        effects_.push_back({false, what});
    }
}

// ---- variants -----------------------------------------------------------------------

std::vector<PowerVariant> PowerLoss::variants() const
{
    const size_t n = effects_.size();
    if (n == 0)
        return {{"none", {}}};
    std::vector<PowerVariant> all;
    auto add = [&](const std::string& name, const std::vector<bool>& lost) {
        if (std::find(lost.begin(), lost.end(), true) == lost.end())
            return;
        for (const PowerVariant& v : all)
            if (v.lost == lost)
                return;
        all.push_back({name, lost});
    };
    std::vector<bool> every(n, true), data(n), names(n);
    for (size_t i = 0; i < n; ++i) {
        data[i] = effects_[i].data;
        names[i] = !effects_[i].data;
    }
    add("all", every);
    add("data", data);
    add("names", names);
    for (size_t i = 0; i < n; ++i) {
        std::vector<bool> one(n, false);
        one[i] = true;
        add("one " + effects_[i].what, one);
    }
    return all;
}

bool PowerLoss::apply(const PowerVariant& v)
{
    if (!cut_)
        return true;
    if (applied_ && !image_.restore(root_, own_entries(root_)))
        return false;
    applied_ = true;
    std::vector<bool> lost = v.lost;
    lost.resize(effects_.size(), false);
    Tree want;
    result(root_id_, "", lost, &want, 0);
    return realize(want, lost);
}

void PowerLoss::result(const NodeId& folder, const std::string& path, const std::vector<bool>& lost, Tree* out,
                       int depth) const
{
    FolderListing listing;
    auto f = folders_.find(folder);
    if (f != folders_.end()) {
        if (f->second.present)
            listing = f->second.current;
        for (const Diff& d : f->second.diffs) {
            if (d.effect < 0 || !lost[size_t(d.effect)])
                continue;
            if (d.durable.kind == 0)
                listing.erase(d.name);
            else
                listing[d.name] = d.durable;
        }
    }
    for (const auto& [name, e] : listing) {
        const std::string p = join(path, name);
        (*out)[p] = e;
        if (e.kind == 'd' && depth < kMaxDepth)
            result(e.id, p, lost, out, depth + 1);
    }
}

bool PowerLoss::loses(const File& f, const std::vector<bool>& lost)
{
    if (!f.dirty)
        return false;
    for (int e : f.effect_of)
        if (e >= 0 && lost[size_t(e)])
            return true;
    return f.mapped_effect >= 0 && lost[size_t(f.mapped_effect)];
}

FileBytes PowerLoss::content(const File& f, const std::vector<bool>& lost)
{
    FileBytes out = f.durable;
    for (size_t i = 0; i < f.log.size(); ++i)
        if (f.effect_of[i] < 0 || !lost[size_t(f.effect_of[i])])
            out.apply(f.log[i]);
    if (f.mapped_effect >= 0 && !lost[size_t(f.mapped_effect)])
        for (off_t at : f.mapped_pages)
            if (at < out.size)
                out.put(at, f.bytes.page(at).substr(0, size_t(std::min(kPage, out.size - at))));
    return out;
}

bool PowerLoss::realize(const Tree& want, const std::vector<bool>& lost) const
{
    // A path whose name and every folder above it stay as the cut left them.
    std::map<std::string, bool> memo;
    std::function<bool(const std::string&)> unchanged = [&](const std::string& p) {
        if (p.empty())
            return true;
        auto m = memo.find(p);
        if (m != memo.end())
            return m->second;
        auto now = current_.find(p);
        auto w = want.find(p);
        const bool same = now != current_.end() && w != want.end() && now->second == w->second && unchanged(parent_path(p));
        return memo[p] = same;
    };
    const std::string stash = std::string(board_root()) + kPowerStash;
    std::error_code ec;
    std::filesystem::remove_all(stash, ec);
    if (mkdir(stash.c_str(), 0700) != 0)
        return fail("cannot make", stash);

    // Every file a new name will hold, held in the stash first (a link to
    // its name after the cut, or what the journal kept).
    bool ok = true;
    for (const auto& [p, e] : want) {
        if (e.kind != 'f' || unchanged(p))
            continue;
        const std::string held = stash + "/" + e.id.text();
        auto f = files_.find(e.id);
        if (access(held.c_str(), F_OK) == 0 || f == files_.end())
            continue;
        if (!f->second.path.empty())
            ok = ok && place(root_ + "/" + f->second.path, held, true);
        else if (f->second.kept)
            ok = ok && (loses(f->second, lost) ? content(f->second, lost) : f->second.bytes).write(held) &&
                 chmod(held.c_str(), f->second.bytes.mode) == 0;
    }
    // The names that change go, folders with what they hold.
    std::vector<std::string> now;
    for (const auto& entry : current_)
        now.push_back(entry.first);
    std::set<std::string> removed;
    for (const std::string& p : by_depth(now)) {
        if (unchanged(p))
            continue;
        bool inside = false;
        for (std::string up = parent_path(p); !up.empty() && !inside; up = parent_path(up))
            inside = removed.count(up) != 0;
        if (!inside) {
            std::filesystem::remove_all(root_ + "/" + p, ec);
            removed.insert(p);
        }
    }
    // The names the variant leaves, made.
    std::vector<std::string> made;
    for (const auto& entry : want)
        if (!unchanged(entry.first))
            made.push_back(entry.first);
    for (const std::string& p : by_depth(made)) {
        const FolderEntry& e = want.at(p);
        const std::string host = root_ + "/" + p;
        if (e.kind == 'd')
            ok = ok && (mkdir(host.c_str(), 0755) == 0 || fail("cannot make", host));
        else if (e.kind == 'l')
            ok = ok && (symlink(e.link.c_str(), host.c_str()) == 0 || fail("cannot link", host));
        else if (access((stash + "/" + e.id.text()).c_str(), F_OK) == 0)
            ok = ok && place(stash + "/" + e.id.text(), host, true);
    }
    // Lost data: the durable content under the file's names.
    for (const auto& [id, f] : files_) {
        if (!loses(f, lost) || f.path.empty())
            continue;
        for (const auto& [p, e] : want)
            if (e.kind == 'f' && e.id == id) {
                ok = ok && content(f, lost).write(root_ + "/" + p);
                break;
            }
    }
    std::filesystem::remove_all(stash, ec);
    return ok;
}

}  // namespace sim
