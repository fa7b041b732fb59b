// Simulated recording storage. The board's disks are real folders under the
// board root (a temporary folder or a tmpfs): recordings are real files, and
// this model only changes what a test asks it to change.
//
// Per board-path prefix a test sets the file-system answer of statfs (type,
// free blocks, block size, or a failure), injects faults on the descriptors
// of files under a prefix (reads, writes or sendfile failing with an errno or
// moving fewer bytes, from the n-th call on; ftruncate and fsync failing with
// an errno), holds a faulted call for a stretch of board time before it acts
// (a stalled device), injects faults on path calls (link, rename, unlink...
// failing with an errno) and on opens, fails the k-th of the calls of
// several kinds counted together, refuses direct I/O, sets crash points
// that end the process at once at the n-th write, rename or unlink under a
// prefix, and reads call counters.
//
// Direct I/O: the board's disks take O_DIRECT, the host folder under the board
// root need not. An O_DIRECT open is counted and, unless refused, opens the
// host file without the flag; the descriptor stays direct (fcntl shows and
// changes it) and refuses with EINVAL, as the board's kernel does, a read,
// write or sendfile whose buffer address, file offset or length is not a
// multiple of the disks' logical block size. The board-only open flags are
// kept per path and dropped before the host's open. Stats by path and
// mappings of the store's files are counted like the other calls.
//
// Board-only requests never reach the host kernel, and fail like any other
// call when a fault is set for them (StoreCall::Ioctl): the UDF block cut is
// served for files under a prefix whose statfs type is UDF, by a real removal
// of the range (collapse of the range where the host file system can, else
// the tail moved down and the file truncated). The ext3 reference-flags
// request answers for every file: the flags a test set for its path, plus
// "hard linked" while the file has more than one link, or the failure a
// test set for its prefix. Every other board-only request, and the cut
// elsewhere, is refused with ENOTTY.
//
// Board programs the system runs through the seam (the UDF mount, unmount and
// remount) are logged by argument vector and answer scripted wait statuses.
//
// Power cut: a counted rule with `power` ends the process at its at-th call
// as a power cut does: only what was synced survives. From the moment the
// rule is set (or track_power is called) the model keeps a record of every
// change under the tracked folder that no sync has made durable
// (sim/storage/storage_durability.h: the rules); at the cut it writes that record
// to the journal folder under the board root and ends the process with
// kStorageCrashStatus. The next process reads the journal and applies what
// the cut lost (sim/storage/storage_power_loss.h). Setting another rule, or none,
// keeps the tracking; reset() ends it.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/statfs.h>
#include <sys/types.h>
#include <vector>

#include "sim/storage/storage_durability.h"

namespace sim {

// File-system types (statfs f_type) the recording store tells apart.
constexpr long kFsTypeExt = 0xEF53;
constexpr long kFsTypeUdf = 0x15013346;
constexpr long kFsTypeFat = 0x4d44;

// Board-only requests on files of the board's disks.
constexpr unsigned long kUdfCutBlocks = 0x80086C44;   // {first block, block count}
constexpr unsigned long kExt3GetXFlags = 0x4004660A;  // reference flags of a file
constexpr uint32_t kUdfBlockSize = 2048;

// Reference flags of the ext3 request (a 4-byte result).
constexpr uint32_t kXFlagCopyParent = 0x1;
constexpr uint32_t kXFlagCopyChild = 0x2;
constexpr uint32_t kXFlagHardLinked = 0x4;

struct UdfCutBlocksArg {
    uint32_t first;  // first block removed
    uint32_t count;  // blocks removed
};
static_assert(sizeof(UdfCutBlocksArg) == 8, "the request carries 8 bytes");

// The logical block size of the board's disks: the unit of direct I/O.
constexpr size_t kDirectIoAlign = 512;

// Exit status of the process when it reaches a crash point.
constexpr int kStorageCrashStatus = 98;

enum class StoreCall {
    Open, Close, Read, Write, Lseek, Statfs, Unlink, Rename, Link, Mkdir, Rmdir,
    Chmod, Ftruncate, Fsync, Fstat, Sendfile, Ioctl, Stat, Mmap,
    Msync,     // msync of a mapping of a file of the store (counted under the file's path)
    Readlink,  // the target of a symbolic link
};
// fdatasync is counted and failed as an Fsync.

// Open flags only the board's kernel knows (the management-file opens pass
// them); they never reach the host's open.
constexpr int kBoardOpenFlags = 0x30000000;

struct StatfsAnswer {
    long type = kFsTypeExt;
    int64_t free_blocks = -1;  // f_bfree and f_bavail; -1 keeps the host's
    int64_t block_size = -1;   // f_bsize; -1 keeps the host's
    int error = 0;             // non-zero: statfs fails with this errno
};

// short_bytes of a fault that only holds its call: the whole transfer moves.
constexpr size_t kWholeTransfer = SIZE_MAX;

struct IoFault {
    StoreCall call = StoreCall::Read;  // Read, Write, Sendfile, Ftruncate, Fsync, Lseek, Open, or a
                                       // path call (Link, Rename, Unlink...)
    std::string prefix;                // board paths of the files it hits (sendfile: its output file;
                                       // link and rename: the first path)
    int error = EIO;                   // errno of the failing call; 0: a short transfer (reads, writes
                                       // and sendfile only)
    size_t short_bytes = 0;            // at most this many bytes move in a short transfer
    int at = 1;                        // first matching call that fails, counted from 1
    int times = 1;                     // matching calls that fail from there; -1 all
    uint32_t hold_ms = 0;              // board time a faulted read or write waits before it acts
};

// Calls of the kinds in `calls` on paths (or files) under `prefix` (or, when
// `match` is given, whose path it accepts), counted together in the order
// they come: the at-th of them fails with `error` (at 0: they are only
// counted), or every one from the at-th on (`persistent`), or the process
// ends as the at-th would run, as at a crash point (`cut`), or as at a
// power cut (`power`: only what was synced under the tracked folder
// survives; the tracking starts when the rule is set). It takes precedence
// over an IoFault on the same call.
struct CountedFault {
    std::vector<StoreCall> calls;
    std::string prefix;
    int error = EIO;
    int at = 0;
    bool persistent = false;
    bool cut = false;
    std::function<bool(const std::string& path)> match = nullptr;
    bool power = false;
    // The board folder whose changes a power cut may lose; "" : the prefix
    // when it names a folder, else the folder holding it, else the board root.
    std::string power_root = std::string();
};

class StorageModel {
public:
    static StorageModel& get();
    // Rules, faults, crash points, observer and counters cleared; open
    // descriptors stay known.
    void reset();

    // ---- what tests set -----------------------------------------------------
    void set_statfs(const std::string& prefix, const StatfsAnswer& answer);
    void add_fault(const IoFault& fault);
    // Replaces the counted rule; its count starts at 0.
    void set_counted_fault(const CountedFault& rule);
    // Calls the counted rule has seen.
    int counted_calls() const;
    void set_refuse_direct(bool on);
    // Reference flags of the file at `board_path` (kXFlagCopyParent,
    // kXFlagCopyChild), or the errno of a failing request under `prefix`.
    void set_xflags(const std::string& board_path, uint32_t flags);
    void fail_xflags(const std::string& prefix, int error);
    // The process ends at once (_exit: no destructors, no flush) when the
    // n-th call of `call` (Write, Rename or Unlink) under `prefix` would run.
    void set_crash_point(StoreCall call, const std::string& prefix, int nth);
    // Writes to files under `prefix` wait, each on its caller's thread, until
    // release_writes (or reset).
    void stall_writes(const std::string& prefix);
    void release_writes();
    // Writes waiting in a stall now.
    int stalled_writes() const;
    // Runs before every counted call, on the caller's thread, outside the
    // model's lock: a test may act from there (for instance from another
    // thread it starts and joins).
    void set_observer(std::function<void(StoreCall, const std::string& path)> fn);

    // ---- the power cut ------------------------------------------------------------
    // Starts keeping what is not durable under the board folder (a counted
    // rule with `power` does it itself); false when the folder cannot be
    // tracked. Tracking that runs goes on.
    bool track_power(const std::string& board_folder);
    bool power_tracking() const;
    // The journal written, as at a power cut, the process going on.
    void write_power_journal();
    // A power cut now: the journal written and the process ended
    // (kStorageCrashStatus); a plain process end when nothing is tracked.
    [[noreturn]] void power_cut();
    // Forgets the tracking of this process (a parent after its child's cut).
    void stop_power_tracking();

    // Board programs run through the seam (mount, umount): the n-th run of
    // `program` answers the n-th of `statuses` (wait statuses), later runs 0.
    void script_run(const std::string& program, std::vector<int> statuses);

    // ---- what tests read ----------------------------------------------------
    // Every argument vector run through the seam, in order.
    std::vector<std::vector<std::string>> runs() const;
    // Calls of `call` on paths (or descriptors of files) under `prefix`.
    int calls(StoreCall call, const std::string& prefix = "") const;
    int direct_opens() const;
    // The board-only open flags of the last open of `board_path` (0 when
    // none, or never opened).
    int board_open_flags(const std::string& board_path) const;
    // The statfs type of a board path: the rule's, or -1 when none applies.
    long fs_type(const std::string& board_path) const;

    // ---- the board seam's side ------------------------------------------------
    int open(const std::string& board_path, const std::string& host_path, int flags, mode_t mode);
    int close(int fd);
    ssize_t read(int fd, void* buf, size_t count);
    ssize_t write(int fd, const void* buf, size_t count);
    off_t lseek(int fd, off_t offset, int whence);
    ssize_t sendfile(int out_fd, int in_fd, off_t* offset, size_t count);
    // F_GETFL and F_SETFL see and set O_DIRECT of the store's descriptors;
    // everything else goes to the host as it stands.
    int fcntl(int fd, int cmd, long arg);
    int statfs(const std::string& board_path, const std::string& host_path, struct statfs* st);
    // A call on a path: counted, observed, crash point; then `run` does it
    // (on the host path).
    int path_call(StoreCall call, const std::string& board_path, const std::string& host_path,
                  const std::function<int()>& run);
    // A call on two paths (rename, link), counted under the first.
    int paths_call(StoreCall call, const std::string& board_from, const std::string& host_from,
                   const std::string& board_to, const std::string& host_to, const std::function<int()>& run);
    // A call on a descriptor (fsync, fstat): counted and observed under its
    // file's path.
    long fd_call(StoreCall call, int fd, const std::function<long()>& run);
    int ftruncate(int fd, off_t length);
    // Mappings of files of the store: counted (Mmap, Msync) under the file's
    // path; a shared writable mapping's pages last once synced.
    void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
    int munmap(void* addr, size_t length);
    int msync(void* addr, size_t length, int flags);
    // A board program: logged, answered from the script; never run on the host.
    int run(const std::vector<std::string>& argv);
    // true when `request` is a board-only request, answered in *result.
    bool ioctl(int fd, unsigned long request, unsigned long arg, int* result);

private:
    struct Crash {
        StoreCall call;
        std::string prefix;
        int nth;
        int seen = 0;
    };
    struct Fault {
        IoFault fault;
        int seen = 0;
    };

    std::string path_of(int fd) const;
    bool is_direct(int fd) const;
    // A transfer of `count` bytes at `buf` and file offset `offset` that a
    // direct descriptor refuses (EINVAL set).
    bool refused_direct(int fd, const void* buf, off_t offset, size_t count) const;
    // Counts, observes, crashes; true with *fault set when a fault applies
    // to this call.
    bool enter(StoreCall call, const std::string& path, IoFault* fault = nullptr);
    const StatfsAnswer* rule_for(const std::string& board_path) const;
    int cut_blocks(int fd, const UdfCutBlocksArg& arg);
    int xflags(int fd, const std::string& path, uint32_t* out);
    // The host path the power cut tracks for a board path ("" for the
    // board's devices and kernel files).
    static std::string tracked_host(const std::string& board_path);
    // The hooks of the name changes of a path call, around `run`.
    int named_call(StoreCall call, const std::string& host, const std::string& host_to, const std::function<int()>& run);
    bool start_power(const CountedFault& rule);

    mutable std::mutex lock_;
    std::map<int, std::string> files_;  // open descriptor -> board path
    std::set<int> direct_;              // open descriptors with O_DIRECT
    std::map<std::string, StatfsAnswer> statfs_;
    std::vector<Fault> faults_;
    CountedFault counted_;
    int counted_seen_ = 0;
    std::vector<Crash> crashes_;
    std::map<std::string, uint32_t> xflags_;        // board path -> flags
    std::map<std::string, int> xflags_failures_;    // prefix -> errno
    std::map<std::pair<StoreCall, std::string>, int> counts_;
    std::function<void(StoreCall, const std::string&)> observer_;
    bool refuse_direct_ = false;
    int direct_opens_ = 0;
    std::map<std::string, int> board_open_flags_;  // board path -> flags of its last open
    std::string stall_prefix_;
    bool stalled_ = false;
    int stalled_writes_ = 0;
    std::condition_variable stall_cv_;
    std::vector<std::vector<std::string>> runs_;
    std::map<std::string, std::vector<int>> run_script_;  // program -> statuses still to answer
    DurabilityTracker durability_;
};

}  // namespace sim
