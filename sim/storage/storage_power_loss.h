// The power cut of the recording storage, on the side of the process that
// judges it: the journal a cut process left (sim/storage/storage_durability.h) read
// back, the effects that were not durable listed, and the disk under the
// tracked folder made what a choice of them lost leaves.
//
// An effect is one thing a power cut may lose on its own:
// - a run of a file's unsynced changes: a write, or writes each going on
//   where the one before ended (a stream), a size set, or a range cut out;
//   the file's content is its durable content (what its last fsync, or the
//   start of tracking, left, with the ranges synced since; a new file's is
//   empty) with the changes of the runs kept applied in their order, under
//   every name it has;
// - the pages a shared mapping wrote and no msync made durable, one effect
//   per file;
// - a name change: the net change of one name of one folder since that
//   folder's last sync (made, removed, or naming another file); the names a
//   rename changed together are one effect, so a rename is atomic.
// A variant loses a set of effects and keeps the rest: all of them, every
// data effect (names kept), every name effect (data kept), or one alone.
//
// Use, after the process that ran the store ended at a power cut:
//   sim::PowerLoss loss = sim::PowerLoss::take();
//   for (const sim::PowerVariant& v : loss.variants()) {
//       loss.apply(v);  // the after-cut disk with v's effects lost
//       ... the next open or repair, judged ...
//   }
// take() keeps the after-cut disk in memory; every apply() after the first
// puts it back first, whatever the judge changed.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "sim/storage/storage_durability.h"

namespace sim {

// The board path of the journal folder a power cut writes, and of the
// folder the applying of a variant uses for a while.
constexpr const char* kPowerJournal = "/.power_journal";
constexpr const char* kPowerStash = "/.power_stash";

// A file's bytes in memory: its size and the 4096-byte pages that hold data.
struct FileBytes {
    static constexpr off_t kPage = 4096;
    off_t size = 0;
    mode_t mode = 0600;
    std::map<off_t, std::string> pages;  // page offset -> its bytes (kPage, the last one up to the size)
    static bool read(const std::string& host, FileBytes* out);
    // Over the file at `host` (made when missing, its inode kept when there).
    bool write(const std::string& host) const;
    // The page at `at` (a multiple of kPage) as the file holds it.
    std::string page(off_t at) const;
    // The changes a file's data takes.
    void put(off_t offset, const std::string& bytes);
    void resize(off_t new_size);
    void cut(off_t offset, off_t length);  // the range goes, the tail moves down
    void apply(const DataChange& change);
};

// A folder tree in memory: folders, files (holes kept), symbolic links and
// hard links between its files.
class DiskImage {
public:
    // The tree under `host_root`, the entries of the root named in `skip` left out.
    static DiskImage capture(const std::string& host_root, const std::vector<std::string>& skip = {});
    // Makes the tree under `host_root` this one again (the entries of the
    // root named in `skip` left as they are): true when done.
    bool restore(const std::string& host_root, const std::vector<std::string>& skip = {}) const;

private:
    struct Node {
        std::string path;  // relative to the root
        char kind;         // 'd', 'f', 'l'
        mode_t mode;
        std::string link;  // 'l': the target; 'f': the path of an earlier name of the same file, if any
        FileBytes bytes;
    };
    std::vector<Node> nodes_;  // parents before their entries
};

struct PowerEffect {
    bool data = false;  // a file's data; else a name change
    std::string what;   // "data <path>" or "names <path> [<path>...]", relative to the tracked folder
};

struct PowerVariant {
    std::string name;        // "all", "data", "names", "one <effect>", or "none"
    std::vector<bool> lost;  // per effect
};

class PowerLoss {
public:
    // Reads and removes the journal of the last power cut under the board
    // root. Without one (no cut, or no tracking) the loss has no effects.
    static PowerLoss take();

    // A journal was found.
    bool cut() const { return cut_; }
    // The host path of the tracked folder.
    const std::string& root() const { return root_; }
    const std::vector<PowerEffect>& effects() const { return effects_; }
    // all, data, names and each effect alone, without repeats of the same
    // set of lost effects; "none" alone when nothing was at risk.
    std::vector<PowerVariant> variants() const;
    // The tracked folder as the after-cut disk with the variant's effects
    // lost: true when done.
    bool apply(const PowerVariant& v);

private:
    struct Diff {
        std::string name;
        FolderEntry durable;  // kind 0: the name did not exist
        int effect = -1;
    };
    struct Folder {
        bool present = false;     // the folder exists after the cut
        std::string path;         // relative to the root ("" the root)
        FolderListing current;    // its names after the cut
        std::vector<Diff> diffs;  // names whose change is not durable
    };
    struct File {
        std::string path;       // a name it has after the cut, or "" (kept in the journal only)
        bool kept = false;      // `bytes` holds its content after the cut
        FileBytes bytes;
        bool dirty = false;     // `durable` holds its durable content, `log` the changes since
        FileBytes durable;
        std::vector<DataChange> log;
        std::vector<int> effect_of;  // per change
        bool mapped = false;
        std::vector<off_t> mapped_pages;  // pages a mapping wrote: where the file differs from its log
        int mapped_effect = -1;
    };
    using Tree = std::map<std::string, FolderEntry>;  // path relative to the root -> what it names

    bool load(const std::string& journal);
    void walk(const NodeId& id, const std::string& path, int depth);
    std::string folder_path(const NodeId& id, int depth = 0) const;
    void list_effects();
    void result(const NodeId& folder, const std::string& path, const std::vector<bool>& lost, Tree* out,
                int depth) const;
    bool realize(const Tree& want, const std::vector<bool>& lost) const;
    // Whether the variant loses any change of the file, and its content then.
    static bool loses(const File& f, const std::vector<bool>& lost);
    static FileBytes content(const File& f, const std::vector<bool>& lost);

    bool cut_ = false;
    bool applied_ = false;
    std::string root_;
    NodeId root_id_;
    Tree current_;
    std::map<NodeId, Folder> folders_;
    std::map<NodeId, FolderListing> durable_;  // the journal's folders
    std::vector<std::vector<std::pair<NodeId, std::string>>> ops_;
    std::map<NodeId, File> files_;
    std::vector<PowerEffect> effects_;
    DiskImage image_;
};

}  // namespace sim
