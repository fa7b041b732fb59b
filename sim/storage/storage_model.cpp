/*
 * Stands between the store and the host's file calls, so that a simulated run can count, fail,
 * shorten, stall or cut them at a chosen point. A modelled call looks up its descriptor's board
 * path in files_, passes through enter(), which applies the rules set beforehand, and then runs
 * the host call. Where the path maps to a host file, the call that changes it is wrapped in hooks
 * of durability_: one before the change, one after it succeeded. lock_ guards the rules, counters
 * and descriptor tables; durability_.lock() keeps the hooks and host call of one change together.
 */
#include "sim/storage/storage_model.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/board.h"
#include "sim/board/board.h"
#include "sim/storage/power_cut.h"
#include "sim/storage/storage_power_loss.h"

namespace sim {

namespace {

// A plain comparison of leading characters, not of path components: "/mnt/a" covers "/mnt/a/x" and
// also "/mnt/ab". An empty prefix covers every path.
bool under(const std::string& path, const std::string& prefix)
{
    return path.compare(0, prefix.size(), prefix) == 0;
}

// A stalled device: the faulted call waits on the board clock (at once on
// virtual time) before it fails or moves its bytes.
void hold(const IoFault& f)
{
    // The delay is widened to 64 bits before it is multiplied: as an int, the product would
    // overflow past 2147483 ms.
    constexpr uint64_t kUsPerMs = 1000;
    if (f.hold_ms > 0)
        Board::get().clock().sleep_us(uint64_t(f.hold_ms) * kUsPerMs);
}

// Requests that only the board's kernel serves.
constexpr unsigned long kBoardOnlyRequests[] = {kUdfCutBlocks, kExt3GetXFlags};

// Built during static initialisation, possibly before other globals exist; the function it hands
// over reaches the model through get(), which creates it on first use.
ModelRegistration registration([](Board&) { StorageModel::get().reset(); });

}  // namespace

// Never deleted, so file calls made while the process is exiting, from static destructors or other
// threads, still find a model.
StorageModel& StorageModel::get()
{
    static StorageModel* model = new StorageModel();  // lives until the process ends
    return *model;
}

// Drops the rules, scripts and counters and ends power tracking. files_ and direct_ are left alone
// because they describe descriptors that may still be open, and stalled_writes_ because waiting
// writers lower it themselves.
void StorageModel::reset()
{
    std::lock_guard<std::mutex> g(lock_);
    statfs_.clear();
    faults_.clear();
    counted_ = CountedFault();
    counted_seen_ = 0;
    crashes_.clear();
    xflags_.clear();
    xflags_failures_.clear();
    counts_.clear();
    observer_ = nullptr;
    refuse_direct_ = false;
    direct_opens_ = 0;
    board_open_flags_.clear();
    runs_.clear();
    run_script_.clear();
    // Writers held in write() test this flag when woken, so it must be cleared before the notify
    // or they would go back to waiting.
    stalled_ = false;
    stall_cv_.notify_all();
    durability_.stop();
}

// There is one stall prefix at a time: a second call replaces the first. Writers already waiting
// stay held, since they wait for stalled_ alone and do not look at the prefix again.
void StorageModel::stall_writes(const std::string& prefix)
{
    std::lock_guard<std::mutex> g(lock_);
    stall_prefix_ = prefix;
    stalled_ = true;
}

void StorageModel::release_writes()
{
    std::lock_guard<std::mutex> g(lock_);
    stalled_ = false;
    stall_cv_.notify_all();
}

// The number of threads waiting inside write() at this moment, not a total. A caller can poll it
// to learn that a write has reached the stall before it goes on.
int StorageModel::stalled_writes() const
{
    std::lock_guard<std::mutex> g(lock_);
    return stalled_writes_;
}

// Replaces what is left of an earlier script for the same program; run() takes the statuses from
// the front.
void StorageModel::script_run(const std::string& program, std::vector<int> statuses)
{
    std::lock_guard<std::mutex> g(lock_);
    run_script_[program] = std::move(statuses);
}

std::vector<std::vector<std::string>> StorageModel::runs() const
{
    std::lock_guard<std::mutex> g(lock_);
    return runs_;
}

// Starts no program: it records the arguments and answers from the script. With statuses {1, 0}
// the first run returns 1, the second 0, and later ones 0 because the script is used up. A program
// without a script also returns 0.
int StorageModel::run(const std::vector<std::string>& argv)
{
    std::lock_guard<std::mutex> g(lock_);
    runs_.push_back(argv);
    // An empty argument list is looked up under the empty name, as argv[0] must not be read then.
    auto it = run_script_.find(argv.empty() ? std::string() : argv[0]);
    if (it == run_script_.end() || it->second.empty())
        return 0;
    const int status = it->second.front();
    it->second.erase(it->second.begin());
    return status;
}

void StorageModel::set_statfs(const std::string& prefix, const StatfsAnswer& answer)
{
    std::lock_guard<std::mutex> g(lock_);
    statfs_[prefix] = answer;
}

void StorageModel::add_fault(const IoFault& fault)
{
    std::lock_guard<std::mutex> g(lock_);
    faults_.push_back({fault, 0});
}

// Tracking has to run before the rule is in place: the files as they are when tracking starts
// count as durable, and enter() may reach the cut on the very next call. The process is aborted if
// tracking cannot start, since a cut would then have no record to write. Counting begins again at
// zero.
void StorageModel::set_counted_fault(const CountedFault& rule)
{
    if (rule.power && !start_power(rule)) {
        fprintf(stderr, "[sim] the power cut's folder cannot be tracked\n");
        abort();
    }
    std::lock_guard<std::mutex> g(lock_);
    counted_ = rule;
    counted_seen_ = 0;
}

// ---- the power cut --------------------------------------------------------------------------

bool StorageModel::start_power(const CountedFault& rule)
{
    // Picks the board folder to track: power_root if given, else the rule's prefix if that is an
    // existing folder, else the prefix's parent. A prefix "/data/db/file" gives "/data/db", and
    // "/file" gives "/" because at least one character is kept. With neither set, the whole board
    // is tracked.
    std::string folder = rule.power_root;
    if (folder.empty() && !rule.prefix.empty()) {
        struct stat st;
        char host[4096];
        folder = rule.prefix;
        if (board_resolve(folder.c_str(), host, sizeof host) != 0 || stat(host, &st) != 0 || !S_ISDIR(st.st_mode))
            folder = folder.substr(0, std::max<size_t>(folder.rfind('/'), 1));
    }
    return track_power(folder.empty() ? "/" : folder);
}

// Maps the board folder to its host path, drops trailing slashes and starts the tracker with its
// journal folder under the board's root. Returns false when the path does not resolve, the board
// has no root of its own, or the tracker refuses.
bool StorageModel::track_power(const std::string& board_folder)
{
    char host[4096];
    if (board_resolve(board_folder.c_str(), host, sizeof host) != 0)
        return false;
    std::string root = host;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    // The host's own root is never a board.
    if (board_root()[0] == '\0' || root.empty())
        return false;
    return durability_.start(root, std::string(board_root()) + kPowerJournal);
}

bool StorageModel::power_tracking() const { return durability_.active(); }

void StorageModel::write_power_journal() { durability_.write_journal(); }

// The journal must be written first, as nothing runs after _exit: no destructors, no exit handlers
// and no flush of stdio buffers. The parent sees the same exit status as for a plain crash point.
void StorageModel::power_cut()
{
    durability_.write_journal();
    _exit(kStorageCrashStatus);
}

void StorageModel::stop_power_tracking() { durability_.stop(); }

// The host path that the durability hooks get, or "" for kernel paths and paths that do not
// resolve. Callers take "" as the sign to skip the hooks. It does not ask whether tracking is
// running.
std::string StorageModel::tracked_host(const std::string& board_path)
{
    for (const char* kernel : {"/dev/", "/sys/", "/proc/"})
        if (board_path.compare(0, strlen(kernel), kernel) == 0)
            return "";
    char host[4096];
    return board_resolve(board_path.c_str(), host, sizeof host) == 0 ? std::string(host) : std::string();
}

// Matching calls since the counted rule was set. A rule whose `at` is 0 never fires but still
// counts, so a first run can measure how many cut points a scenario has.
int StorageModel::counted_calls() const
{
    std::lock_guard<std::mutex> g(lock_);
    return counted_seen_;
}

void StorageModel::set_refuse_direct(bool on)
{
    std::lock_guard<std::mutex> g(lock_);
    refuse_direct_ = on;
}

void StorageModel::set_xflags(const std::string& board_path, uint32_t flags)
{
    std::lock_guard<std::mutex> g(lock_);
    xflags_[board_path] = flags;
}

void StorageModel::fail_xflags(const std::string& prefix, int error)
{
    std::lock_guard<std::mutex> g(lock_);
    xflags_failures_[prefix] = error;
}

// The process ends on entry to the nth matching call, before the host call is made. Only calls
// after this point count: nth 1 is the next match, and nth 0 never fires.
void StorageModel::set_crash_point(StoreCall call, const std::string& prefix, int nth)
{
    std::lock_guard<std::mutex> g(lock_);
    crashes_.push_back({call, prefix, nth});
}

// enter() calls the observer on the calling thread with lock_ released, so it may call back into
// the model.
void StorageModel::set_observer(std::function<void(StoreCall, const std::string&)> fn)
{
    std::lock_guard<std::mutex> g(lock_);
    observer_ = std::move(fn);
}

// Adds up the calls over all paths that start with the prefix. Calls that were made to fail are
// included, because enter() counts before it looks at the rules.
int StorageModel::calls(StoreCall call, const std::string& prefix) const
{
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (const auto& [key, count] : counts_)
        if (key.first == call && under(key.second, prefix))
            n += count;
    return n;
}

// Opens that asked for O_DIRECT, including those then refused; an open failed by a rule in enter()
// does not get that far.
int StorageModel::direct_opens() const
{
    std::lock_guard<std::mutex> g(lock_);
    return direct_opens_;
}

// The board-only flags of the latest open of this path, kept even when the host open then failed;
// 0 when it was never opened or had none.
int StorageModel::board_open_flags(const std::string& board_path) const
{
    std::lock_guard<std::mutex> g(lock_);
    auto it = board_open_flags_.find(board_path);
    return it != board_open_flags_.end() ? it->second : 0;
}

// The longest matching prefix wins: with rules for "/mnt" and "/mnt/disc", the path "/mnt/disc/a"
// gets the second. The caller must hold lock_ and copy what it needs before releasing it, since
// the result points into statfs_.
const StatfsAnswer* StorageModel::rule_for(const std::string& board_path) const
{
    const StatfsAnswer* best = nullptr;
    size_t best_len = 0;
    // The test for a null `best` lets a rule with an empty prefix match, as its length 0 is never
    // greater than best_len.
    for (const auto& [prefix, answer] : statfs_)
        if (under(board_path, prefix) && (best == nullptr || prefix.size() > best_len)) {
            best = &answer;
            best_len = prefix.size();
        }
    return best;
}

// Answers from the rules only; a path without one gives -1 and the host is not asked.
long StorageModel::fs_type(const std::string& board_path) const
{
    std::lock_guard<std::mutex> g(lock_);
    const StatfsAnswer* rule = rule_for(board_path);
    return rule != nullptr ? rule->type : -1;
}

// Returns "" for a descriptor that was not opened through the model or is already closed; callers
// then treat it as untracked.
std::string StorageModel::path_of(int fd) const
{
    std::lock_guard<std::mutex> g(lock_);
    auto it = files_.find(fd);
    return it != files_.end() ? it->second : std::string();
}

// The gate for a call before it reaches the host: counts it, checks crash points, faults and the
// counted rule, and tells the observer. Returns true when a fault applies and was copied to
// `fault`. The caller carries it out: an error of 0 means no failure, only the delay or shortening
// that read and write apply.
bool StorageModel::enter(StoreCall call, const std::string& path, IoFault* fault)
{
    std::function<void(StoreCall, const std::string&)> observer;
    bool crash = false;
    bool power = false;
    bool faulted = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        counts_[{call, path}]++;
        observer = observer_;
        for (Crash& c : crashes_)
            if (c.call == call && under(path, c.prefix) && ++c.seen == c.nth)
                crash = true;
        for (Fault& f : faults_) {
            if (f.fault.call != call || !under(path, f.fault.prefix))
                continue;
            // Every matching fault counts the call, but only the first one in the list that is due
            // is applied. The window runs from `at` for `times` calls: at 3 and times 2 fail the
            // third and fourth matches; a negative times never ends.
            int n = ++f.seen;
            if (!faulted && n >= f.fault.at && (f.fault.times < 0 || n < f.fault.at + f.fault.times)) {
                faulted = true;
                if (fault != nullptr)
                    *fault = f.fault;
            }
        }
        // The counted rule keeps one count across several kinds of call and, through its match
        // function or its prefix, several files, so `at` names a point in the whole sequence of
        // calls.
        const auto& kinds = counted_.calls;
        const bool counted = counted_.match ? counted_.match(path) : under(path, counted_.prefix);
        if (std::find(kinds.begin(), kinds.end(), call) != kinds.end() && counted) {
            const int n = ++counted_seen_;
            // With at 3 the third counted call is hit; a persistent rule also hits the fourth and
            // later ones.
            if (counted_.at > 0 && (n == counted_.at || (counted_.persistent && n > counted_.at))) {
                crash = crash || counted_.cut || counted_.power;
                power = counted_.power;
                faulted = true;
                // Runs after the fault list, so it overrides a fault chosen there.
                if (fault != nullptr)
                    *fault = IoFault{call, counted_.prefix, counted_.error};
            }
        }
    }
    // Acted on outside the block above, with lock_ released. The power cut goes before the plain
    // crash because it also sets `crash`, and that exit would skip the journal.
    if (power)
        power_cut();
    if (crash)
        _exit(kStorageCrashStatus);
    // Reached only by calls that do not end the process.
    if (observer)
        observer(call, path);
    return faulted && fault != nullptr;
}

// Takes the board-only flags and O_DIRECT out of what the host sees. The host file is opened
// without O_DIRECT; direct_ remembers the request, and refused_direct() enforces the alignment on
// later calls.
int StorageModel::open(const std::string& board_path, const std::string& host_path, int flags, mode_t mode)
{
    IoFault f;
    if (enter(StoreCall::Open, board_path, &f) && f.error != 0) {
        errno = f.error;
        return -1;
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        board_open_flags_[board_path] = flags & kBoardOpenFlags;
    }
    flags &= ~kBoardOpenFlags;
    if (flags & O_DIRECT) {
        std::lock_guard<std::mutex> g(lock_);
        direct_opens_++;
        if (refuse_direct_) {
            errno = EINVAL;
            return -1;
        }
    }
    int fd = -1;
    {
        auto held = durability_.lock();
        const std::string tracked = tracked_host(board_path);
        const bool may_create = !tracked.empty() && durability_.before_open(tracked, flags);
        fd = ::open(host_path.c_str(), flags & ~O_DIRECT, mode);
        // The hook may make calls of its own, so the open's errno is kept across it for the
        // caller.
        const int saved = errno;
        durability_.opened(tracked, fd, flags, may_create);
        errno = saved;
    }
    if (fd >= 0) {
        std::lock_guard<std::mutex> g(lock_);
        // The host hands out descriptor numbers again, so both tables are overwritten here. The
        // erase clears a direct mark left by an earlier file whose descriptor was closed without
        // passing through the model.
        files_[fd] = board_path;
        if (flags & O_DIRECT)
            direct_.insert(fd);
        else
            direct_.erase(fd);
    }
    return fd;
}

int StorageModel::close(int fd)
{
    // The path is read first, as enter() needs it after the entry is gone. The tables and the
    // tracker forget the descriptor before the host closes it: once closed, another thread's open
    // may get the same number, and a later erase would remove that new file's entry.
    std::string path = path_of(fd);
    {
        std::lock_guard<std::mutex> g(lock_);
        files_.erase(fd);
        direct_.erase(fd);
    }
    IoFault f;
    const bool faulted = enter(StoreCall::Close, path, &f) && f.error != 0;
    durability_.forget_fd(fd);
    // The descriptor goes whatever the close answers, as on Linux.
    const int r = ::close(fd);
    // Set after the host's close, which could overwrite errno.
    if (faulted)
        errno = f.error;
    return faulted ? -1 : r;
}

bool StorageModel::is_direct(int fd) const
{
    std::lock_guard<std::mutex> g(lock_);
    return direct_.count(fd) != 0;
}

// Stands in for the kernel's O_DIRECT check: buffer address, file offset and length must all be
// multiples of kDirectIoAlign, else EINVAL. Descriptors not marked direct are never refused.
bool StorageModel::refused_direct(int fd, const void* buf, off_t offset, size_t count) const
{
    if (!is_direct(fd) || (reinterpret_cast<uintptr_t>(buf) % kDirectIoAlign == 0 &&
                           uint64_t(offset) % kDirectIoAlign == 0 && count % kDirectIoAlign == 0))
        return false;
    errno = EINVAL;
    return true;
}

// Keeps up the appearance that O_DIRECT is set on the descriptor: F_GETFL adds it from direct_,
// and F_SETFL strips it for the host and records it. Other commands, and F_SETFL on unknown
// descriptors, go to the host unchanged.
int StorageModel::fcntl(int fd, int cmd, long arg)
{
    if (cmd == F_GETFL) {
        const int flags = ::fcntl(fd, F_GETFL);
        return flags >= 0 && is_direct(fd) ? flags | O_DIRECT : flags;
    }
    if (cmd != F_SETFL || path_of(fd).empty())
        return ::fcntl(fd, cmd, arg);
    const bool direct = (arg & O_DIRECT) != 0;
    std::lock_guard<std::mutex> g(lock_);
    if (direct && refuse_direct_) {
        errno = EINVAL;
        return -1;
    }
    // direct_ changes only if the host accepted the other flags, and under the same lock, so that
    // two threads setting flags cannot leave the mark and the host's flags from different calls.
    const int r = ::fcntl(fd, F_SETFL, arg & ~long(O_DIRECT));
    if (r == 0 && direct)
        direct_.insert(fd);
    else if (r == 0)
        direct_.erase(fd);
    return r;
}

// The alignment is checked on the count the caller asked for, before a fault shortens it; a
// shortened count need not be aligned.
ssize_t StorageModel::read(int fd, void* buf, size_t count)
{
    IoFault f;
    const bool faulted = enter(StoreCall::Read, path_of(fd), &f);
    if (refused_direct(fd, buf, ::lseek(fd, 0, SEEK_CUR), count))
        return -1;
    if (faulted) {
        hold(f);
        if (f.error != 0) {
            errno = f.error;
            return -1;
        }
        count = std::min(count, f.short_bytes);
    }
    return ::read(fd, buf, count);
}

ssize_t StorageModel::write(int fd, const void* buf, size_t count)
{
    IoFault f;
    const bool faulted = enter(StoreCall::Write, path_of(fd), &f);
    if (refused_direct(fd, buf, ::lseek(fd, 0, SEEK_CUR), count))
        return -1;
    if (faulted) {
        hold(f);
        if (f.error != 0) {
            errno = f.error;
            return -1;
        }
        count = std::min(count, f.short_bytes);
    }
    {
        // The wait releases lock_, so release_writes(), reset() and calls on other descriptors can
        // go on. The tables may change meanwhile, so `it` is not used after the wait and the path
        // is looked up again below.
        std::unique_lock<std::mutex> g(lock_);
        auto it = files_.find(fd);
        if (stalled_ && it != files_.end() && under(it->second, stall_prefix_)) {
            ++stalled_writes_;
            stall_cv_.wait(g, [this] { return !stalled_; });
            --stalled_writes_;
        }
    }
    const std::string path = path_of(fd);
    if (path.rfind("/dev/mtd", 0) == 0) {  // the board's flash
        const PowerCut::Write w{fd, uint64_t(::lseek(fd, 0, SEEK_CUR)), buf};
        // When fewer bytes are admitted than asked, the power fails inside this write: just the
        // first `lands` bytes reach the file, then the power goes off.
        size_t lands = PowerCut::admit(count, &w);
        if (lands < count) {
            if (lands > 0 && ::write(fd, buf, lands) < 0)
                perror("power cut");
            PowerCut::power_off();
        }
    }
    // before_data() must come before the host write, since the tracker may need to copy the file's
    // durable content while it is still unchanged.
    auto held = durability_.lock();
    const std::string tracked = tracked_host(path);
    if (!tracked.empty())
        durability_.before_data(fd, tracked);
    const ssize_t n = ::write(fd, buf, count);
    if (n > 0 && !tracked.empty()) {
        const int saved = errno;
        // The position after the write gives the range, also for O_APPEND, where the position
        // before it does not. A write that ends at 150 with n = 50 is logged as offset 100, length
        // 50; only the n bytes that were taken are logged.
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        durability_.changed(fd, tracked, {'w', end - n, n, std::string(static_cast<const char*>(buf), size_t(n))});
        errno = saved;
    }
    return n;
}

off_t StorageModel::lseek(int fd, off_t offset, int whence)
{
    IoFault f;
    if (enter(StoreCall::Lseek, path_of(fd), &f) && f.error != 0) {
        errno = f.error;
        return -1;
    }
    return ::lseek(fd, offset, whence);
}

// Faults are matched on the output file's path. Without an `offset` the input's own position is
// the one checked and used.
ssize_t StorageModel::sendfile(int out_fd, int in_fd, off_t* offset, size_t count)
{
    IoFault f;
    const bool faulted = enter(StoreCall::Sendfile, path_of(out_fd), &f);
    // No buffer of the caller's: the offsets and the length must fit.
    const void* aligned = nullptr;
    if (refused_direct(in_fd, aligned, offset != nullptr ? *offset : ::lseek(in_fd, 0, SEEK_CUR), count) ||
        refused_direct(out_fd, aligned, ::lseek(out_fd, 0, SEEK_CUR), count))
        return -1;
    if (faulted) {
        if (f.error != 0) {
            errno = f.error;
            return -1;
        }
        count = std::min(count, f.short_bytes);
    }
    auto held = durability_.lock();
    const std::string tracked = tracked_host(path_of(out_fd));
    if (!tracked.empty())
        durability_.before_data(out_fd, tracked);
    const ssize_t n = ::sendfile(out_fd, in_fd, offset, count);
    if (n > 0 && !tracked.empty()) {
        // The bytes it moved, as the output file holds them now.
        const int saved = errno;
        const off_t end = ::lseek(out_fd, 0, SEEK_CUR);
        std::string bytes(size_t(n), '\0');
        // Reopened through /proc because out_fd may be write-only and the file may have been
        // renamed or unlinked. The new descriptor has its own position, and pread leaves out_fd's
        // alone.
        const int back = ::open(("/proc/self/fd/" + std::to_string(out_fd)).c_str(), O_RDONLY);
        if (back < 0 || ::pread(back, &bytes[0], bytes.size(), end - n) != n) {
            perror("[sim] power-cut tracking: cannot read back a sendfile");
            abort();
        }
        ::close(back);
        durability_.changed(out_fd, tracked, {'w', end - n, n, bytes});
        errno = saved;
    }
    return n;
}

int StorageModel::statfs(const std::string& board_path, const std::string& host_path, struct statfs* st)
{
    IoFault f;
    if (enter(StoreCall::Statfs, board_path, &f) && f.error != 0) {
        errno = f.error;
        return -1;
    }
    // Copied out under lock_, as the rule could be replaced or cleared once the lock is released.
    StatfsAnswer answer;
    bool ruled = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (const StatfsAnswer* rule = rule_for(board_path)) {
            answer = *rule;
            ruled = true;
        }
    }
    if (ruled && answer.error != 0) {
        errno = answer.error;
        return -1;
    }
    if (::statfs(host_path.c_str(), st) != 0)
        return -1;
    // The host's figures stay except where the rule speaks: the type is always replaced, the free
    // blocks if not negative, the block size if above 0.
    if (ruled) {
        st->f_type = answer.type;
        if (answer.free_blocks >= 0)
            st->f_bfree = st->f_bavail = answer.free_blocks;
        if (answer.block_size > 0)
            st->f_bsize = answer.block_size;
    }
    return 0;
}

int StorageModel::path_call(StoreCall call, const std::string& board_path, const std::string& host_path,
                            const std::function<int()>& run)
{
    IoFault f;
    if (enter(call, board_path, &f) && f.error != 0) {
        errno = f.error;
        return -1;
    }
    return tracked_host(board_path).empty() ? run() : named_call(call, host_path, "", run);
}

// Faults and counts see only the source path. Both paths must map to the host for the change to be
// recorded; otherwise the call runs without hooks.
int StorageModel::paths_call(StoreCall call, const std::string& board_from, const std::string& host_from,
                             const std::string& board_to, const std::string& host_to, const std::function<int()>& run)
{
    IoFault f;
    if (enter(call, board_from, &f) && f.error != 0) {
        errno = f.error;
        return -1;
    }
    if (tracked_host(board_from).empty() || tracked_host(board_to).empty())
        return run();
    return named_call(call, host_from, host_to, run);
}

// Picks the hooks by which names the call changes. A link changes only the folder of its new name.
// Unlink and the target of a rename go through before_remove(), as either can take a file's last
// name. named() gets both names of a rename in one call, so they are recorded as one change, and
// only after success.
int StorageModel::named_call(StoreCall call, const std::string& host, const std::string& host_to,
                             const std::function<int()>& run)
{
    auto held = durability_.lock();
    std::vector<std::string> names;
    switch (call) {
    case StoreCall::Unlink:
        durability_.before_remove(host);
        names = {host};
        break;
    case StoreCall::Mkdir:
    case StoreCall::Rmdir:
        durability_.before_name(host);
        names = {host};
        break;
    case StoreCall::Link:
        durability_.before_name(host_to);
        names = {host_to};
        break;
    case StoreCall::Rename:
        durability_.before_name(host);
        durability_.before_remove(host_to);  // the file a rename replaces
        names = {host, host_to};
        break;
    default:
        break;
    }
    const int r = run();
    const int saved = errno;
    if (r == 0 && !names.empty())
        durability_.named(names);
    errno = saved;
    return r;
}

int StorageModel::ftruncate(int fd, off_t length)
{
    IoFault f;
    const std::string path = path_of(fd);
    if (enter(StoreCall::Ftruncate, path, &f) && f.error != 0) {
        errno = f.error;
        return -1;
    }
    auto held = durability_.lock();
    const std::string tracked = tracked_host(path);
    if (!tracked.empty())
        durability_.before_data(fd, tracked);
    const int r = ::ftruncate(fd, length);
    // For kind 't' the offset field carries the new size, so the length is 0.
    if (r == 0 && !tracked.empty())
        durability_.changed(fd, tracked, {'t', length, 0, ""});
    return r;
}

// Runs a descriptor call behind the gate. A successful fsync is reported while the tracker's lock
// is still held, so no hooked write can slip in between the sync and its record and be taken for
// durable.
long StorageModel::fd_call(StoreCall call, int fd, const std::function<long()>& run)
{
    IoFault f;
    const std::string path = path_of(fd);
    if (enter(call, path, &f) && f.error != 0) {
        errno = f.error;
        return -1;
    }
    auto held = durability_.lock();
    const long r = run();
    const int saved = errno;
    if (call == StoreCall::Fsync && r == 0)
        durability_.synced(fd);
    errno = saved;
    return r;
}

// The address travels through fd_call() as a long. A fault's -1 turns back into MAP_FAILED, which
// is the pointer value -1, so callers see an ordinary failed mmap.
void* StorageModel::mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    const std::string path = path_of(fd);
    const long r = fd_call(StoreCall::Mmap, fd, [&] {
        return long(reinterpret_cast<intptr_t>(::mmap(addr, length, prot, flags, fd, offset)));
    });
    void* p = reinterpret_cast<void*>(intptr_t(r));
    // Only a shared mapping with write access can change the file through memory. It is recorded
    // even when the tracked path is "", because msync() finds the board path from the address.
    if (p != MAP_FAILED && (flags & MAP_SHARED) != 0 && (prot & PROT_WRITE) != 0 && !path.empty()) {
        auto held = durability_.lock();
        durability_.mapped(p, length, offset, fd, path, tracked_host(path));
    }
    return p;
}

// The record goes before the mapping: once unmapped, the same addresses may be given to another
// thread's mmap, whose record would then be removed.
int StorageModel::munmap(void* addr, size_t length)
{
    durability_.unmapped(addr, length);
    return ::munmap(addr, length);
}

int StorageModel::msync(void* addr, size_t length, int flags)
{
    IoFault f;
    if (enter(StoreCall::Msync, durability_.mapping_path(addr), &f) && f.error != 0) {
        errno = f.error;
        return -1;
    }
    auto held = durability_.lock();
    const int r = ::msync(addr, length, flags);
    const int saved = errno;
    // MS_ASYNC returns without waiting for the pages to be written, so it makes nothing durable.
    if (r == 0 && (flags & MS_SYNC) != 0)
        durability_.msynced(addr, length);
    errno = saved;
    return r;
}

// Returns false, with *result untouched, for requests outside kBoardOnlyRequests. For the others
// it returns true and puts the outcome in *result, with errno set when that is -1.
bool StorageModel::ioctl(int fd, unsigned long request, unsigned long arg, int* result)
{
    if (std::find(std::begin(kBoardOnlyRequests), std::end(kBoardOnlyRequests), request) ==
        std::end(kBoardOnlyRequests))
        return false;
    std::string path = path_of(fd);
    IoFault f;
    if (enter(StoreCall::Ioctl, path, &f) && f.error != 0) {
        errno = f.error;
        *result = -1;
        return true;
    }
    if (request == kExt3GetXFlags) {
        if (arg == 0) {
            errno = EFAULT;
            *result = -1;
        } else {
            *result = xflags(fd, path, reinterpret_cast<uint32_t*>(arg));
        }
        return true;
    }
    // The cut is served only where a statfs rule gives the path the UDF type; without one
    // fs_type() is -1 and the request ends in ENOTTY below.
    if (request == kUdfCutBlocks && !path.empty() && fs_type(path) == kFsTypeUdf) {
        if (arg == 0) {
            errno = EFAULT;
            *result = -1;
        } else {
            auto held = durability_.lock();
            const std::string tracked = tracked_host(path);
            if (!tracked.empty())
                durability_.before_data(fd, tracked);
            const auto& cut = *reinterpret_cast<const UdfCutBlocksArg*>(arg);
            *result = cut_blocks(fd, cut);
            // Logged in bytes, converted from blocks just as cut_blocks() does, so the record
            // describes the same range.
            if (*result == 0 && !tracked.empty())
                durability_.changed(fd, tracked,
                                    {'c', off_t(cut.first) * kUdfBlockSize, off_t(cut.count) * kUdfBlockSize, ""});
        }
        return true;
    }
    errno = ENOTTY;
    *result = -1;
    return true;
}

// Failures are matched by prefix, but set flags by the exact path. The hard-link flag comes from
// the host's link count, so it follows real links and unlinks. *out is written only on success.
int StorageModel::xflags(int fd, const std::string& path, uint32_t* out)
{
    uint32_t flags = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (const auto& [prefix, error] : xflags_failures_)
            if (under(path, prefix)) {
                errno = error;
                return -1;
            }
        auto it = xflags_.find(path);
        if (it != xflags_.end())
            flags = it->second;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return -1;
    if (st.st_nlink > 1)
        flags |= kXFlagHardLinked;
    *out = flags;
    return 0;
}

// Removes a range of blocks from the middle or end of the file and moves what follows down. A
// range past the end gives EINVAL, even with a count of 0. The descriptor must be open for reading
// and writing, as the fallback copies through it; its position does not move.
int StorageModel::cut_blocks(int fd, const UdfCutBlocksArg& arg)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return -1;
    const off_t start = off_t(arg.first) * kUdfBlockSize;
    const off_t length = off_t(arg.count) * kUdfBlockSize;
    if (start + length > st.st_size) {
        errno = EINVAL;
        return -1;
    }
    if (length == 0)
        return 0;
    // The host removes the range itself where it can: whole host blocks,
    // not reaching the end of the file.
    const off_t unit = st.st_blksize > 0 ? st.st_blksize : 4096;
    // For example, with 4096-byte host blocks and a size of 20000, start 8192 and length 4096
    // qualify, and the file becomes 15904 bytes. A range ending exactly at the file's end does
    // not, as the host refuses to collapse it; the code below then only truncates.
    if (start % unit == 0 && length % unit == 0 && start + length < st.st_size) {
        if (::fallocate(fd, FALLOC_FL_COLLAPSE_RANGE, start, length) == 0)
            return 0;
        // These two errors mean that the file system cannot collapse this range, so the copy is
        // tried; any other error is final.
        if (errno != EOPNOTSUPP && errno != EINVAL)
            return -1;
    }
    // Otherwise the tail moves down by the range and the file is cut. The
    // copy keeps to the descriptor's rule: whole disk blocks through aligned
    // memory (what the last block writes past the new end is cut off).
    alignas(kDirectIoAlign) char buf[65536];
    // Rounds up to a multiple of the alignment: were that 512, 1000 would become 1024 and 1024
    // would stay.
    auto whole = [](off_t n) { return (n + off_t(kDirectIoAlign) - 1) / off_t(kDirectIoAlign) * off_t(kDirectIoAlign); };
    off_t from = start + length;
    off_t to = start;
    // Copies upward from the front. As `to` stays `length` bytes below `from`, a full chunk never
    // overwrites bytes that are still to be read.
    while (from < st.st_size) {
        const size_t want = size_t(std::min<off_t>(sizeof buf, whole(st.st_size - from)));
        if (refused_direct(fd, buf, from, want))
            return -1;
        ssize_t n = ::pread(fd, buf, want, from);
        // Reading nothing before the size seen at the start means the file shrank meanwhile; pread
        // sets no errno for that, so EIO is given.
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return -1;
        }
        const ssize_t out = ssize_t(whole(n));
        if (refused_direct(fd, buf, to, size_t(out)))
            return -1;
        // pwrite may take only part of the chunk, so it is repeated until the whole rounded length
        // is written.
        for (ssize_t done = 0; done < out;) {
            ssize_t w = ::pwrite(fd, buf + done, size_t(out - done), to + done);
            if (w <= 0) {
                if (w == 0)
                    errno = EIO;
                return -1;
            }
            done += w;
        }
        // Advances by the bytes read, not by the rounded length written, so the loop ends exactly
        // at the old size.
        from += n;
        to += n;
    }
    return ::ftruncate(fd, st.st_size - length);
}

}  // namespace sim
