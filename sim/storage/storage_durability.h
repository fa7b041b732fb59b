// What a power cut of the recording storage would keep: the storage model's
// record, in the process that runs the store, of every change of the files
// and folders under a tracked folder that no sync has made durable yet.
//
// The rules (POSIX, ext4 and UDF without barriers assumed):
// - data written to a file (write, sendfile, ftruncate, the UDF block cut,
//   an open with O_TRUNC) is durable once an fsync or fdatasync of that file
//   follows; a write through a descriptor opened O_SYNC or O_DSYNC is
//   durable at once (its range); pages written through a shared writable
//   mapping once an msync (MS_SYNC) of them, or an fsync of the file,
//   follows;
// - a name made or removed in a folder (create, rename, link, unlink,
//   mkdir, rmdir) is durable once an fsync of that folder follows; a rename
//   is atomic (its two names change together or not at all).
// Files and folders as they are when tracking starts count as durable.
//
// It stays cheap: at a file's first change after its last sync its content
// is copied once (the durable copy, which later range syncs update); the
// changes made through calls since then are logged in order (a write with
// its bytes, a size change, a cut of a range); at a folder's first name
// change after its last sync its listing is read once (the durable
// listing); a file about to lose its last name is kept by a hard link in
// the journal folder. Nothing else is copied. What a shared mapping writes
// is not logged: the next process finds it as the pages where the file
// differs from its durable copy with every logged change.
//
// At the cut the record is written to the journal folder as the journal
// file; sim/storage/storage_power_loss.h reads it in the next process (the
// parent), lists the effects that may be lost and applies a choice of them.
//
// Journal file (text, one record a line, names %-escaped):
//   ombrelt-power-journal 1
//   root <host path of the tracked folder>
//   file <dev> <ino> <copy 0|1> <mapped 0|1> <n>
//                                        a file changed since its last sync:
//                                        its durable content is data/<dev>-<ino>
//                                        (copy 1) or empty (a new file); mapped 1
//                                        when a shared mapping may have written it;
//                                        its n logged changes follow:
//   change w <offset> <length>           bytes written (the next <length> bytes of
//                                        log/<dev>-<ino>)
//   change t <size> 0                    the size set
//   change c <offset> <length>           a range cut out (the tail moved down)
//   folder <dev> <ino>                   a folder whose names changed since its
//                                        last sync; its durable listing follows:
//   entry <dev> <ino> <f|d|l> <name> <link target or ->
//   op <n> (<dev> <ino> <name>){n}       the names one call changed that are
//                                        not durable yet (folder, name)
// and keep/<dev>-<ino>: a hard link to a file that lost its last name.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sim {

// A file or folder of the host: device and inode.
struct NodeId {
    uint64_t dev = 0;
    uint64_t ino = 0;
    bool operator<(const NodeId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
    bool operator==(const NodeId& o) const { return dev == o.dev && ino == o.ino; }
    bool operator!=(const NodeId& o) const { return !(*this == o); }
    std::string text() const { return std::to_string(dev) + "-" + std::to_string(ino); }
};

// One name of a folder: what it names (kind 'f' a file, 'd' a folder, 'l' a
// symbolic link with its target; 0: nothing).
struct FolderEntry {
    NodeId id;
    char kind = 0;
    std::string link;
    bool operator==(const FolderEntry& o) const { return kind == o.kind && id == o.id && link == o.link; }
    bool operator!=(const FolderEntry& o) const { return !(*this == o); }
};
using FolderListing = std::map<std::string, FolderEntry>;

// A folder's names as the host has them now, read with lstat.
bool read_listing(const std::string& host_folder, FolderListing* out);

// Names in the journal: bytes outside 0x21..0x7e and '%' as %XX.
std::string journal_escape(const std::string& s);
std::string journal_unescape(const std::string& s);

// The journal folder's entries.
constexpr const char* kJournalFile = "journal";
constexpr const char* kJournalData = "data";
constexpr const char* kJournalKeep = "keep";
constexpr const char* kJournalLog = "log";

// One logged change of a file's data.
struct DataChange {
    char kind = 'w';  // 'w' bytes written, 't' the size set, 'c' a range cut out
    off_t offset = 0;  // 't': the size
    off_t length = 0;
    std::string bytes;  // 'w'
};
constexpr const char* kJournalMagic = "ombrelt-power-journal 1";

class DurabilityTracker {
public:
    // Starts tracking the files and folders under `root` (a host folder),
    // its journal folder `journal` made empty: false when either cannot be
    // used. A tracker already running goes on as it is.
    bool start(const std::string& root, const std::string& journal);
    // Forgets the record (the journal folder is left to its reader).
    void stop();
    bool active() const;
    // Writes the journal file: what a power cut now would find not durable.
    void write_journal();

    // The hooks of the storage model, on host paths and descriptors; each
    // `before_` one runs before its call, the others after it succeeded.
    // The model holds lock() from the first hook of a call to its last, so
    // that the journal never sees a call half done (a lock that holds
    // nothing while nothing is tracked).
    std::unique_lock<std::recursive_mutex> lock();
    // An open: true when it may create the file (the folder's listing taken).
    bool before_open(const std::string& host, int flags);
    void opened(const std::string& host, int fd, int flags, bool may_create);
    // A write, sendfile, ftruncate or cut of the descriptor's file (`host`
    // the path it was opened by).
    void before_data(int fd, const std::string& host);
    // The change that call made.
    void changed(int fd, const std::string& host, const DataChange& change);
    void forget_fd(int fd);
    // An fsync or fdatasync of the descriptor's file or folder.
    void synced(int fd);
    // A name about to be made (create, link, mkdir, the target of a
    // rename) or removed (unlink, rmdir, the source of a rename).
    void before_name(const std::string& host);
    void before_remove(const std::string& host);
    // The names one call changed (one, or two for a rename).
    void named(const std::vector<std::string>& hosts);
    // Shared writable mappings of a file (`board` its board path, `host` the
    // tracked path, "" when not tracked) and their syncs; kept whether
    // tracking runs or not.
    void mapped(void* addr, size_t length, off_t offset, int fd, const std::string& board, const std::string& host);
    void unmapped(void* addr, size_t length);
    void msynced(void* addr, size_t length);
    // The board path of the file a shared writable mapping at `addr` maps
    // ("" for none).
    std::string mapping_path(void* addr) const;

private:
    struct Dirty {
        bool copy = false;    // the durable content is data/<id>; else empty
        bool mapped = false;  // a shared writable mapping may have changed it
        std::vector<DataChange> log;
    };
    struct Mapping {
        char* addr;
        size_t length;
        off_t offset;
        NodeId id;
        std::string board;
        std::string host;
    };
    struct Touch {
        NodeId folder;
        std::string name;
    };

    bool tracked(const std::string& host) const;
    std::string data_path(const NodeId& id) const;
    // The durable copy of a file taken before its first change since its
    // last sync, read through `source` (a path the file has).
    void dirty(const NodeId& id, const std::string& source);
    void listing_of(const std::string& host_folder);
    // The range of the file as `host` holds it now made durable (with the
    // file's size): the durable copy takes it, logged writes give it up.
    void durable_range(const NodeId& id, const std::string& host, off_t offset, off_t count);

    mutable std::recursive_mutex lock_;
    std::atomic<bool> active_{false};
    std::string root_;
    std::string journal_;
    std::map<NodeId, Dirty> dirty_;
    std::map<NodeId, FolderListing> listings_;
    std::set<NodeId> kept_;
    std::vector<std::vector<Touch>> ops_;
    std::map<int, int> sync_fds_;  // descriptor -> its O_SYNC/O_DSYNC flags
    std::vector<Mapping> mappings_;
};

}  // namespace sim
