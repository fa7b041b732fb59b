// What the list storage type's files share among themselves.
#pragma once

#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "filestore/list_funcs.h"

namespace gflist {

// Permission of the files the list type creates.
constexpr mode_t kFileMode = 0644;
// The part directory: searchable by its owner, so that the parts in it can
// be opened without privileges.
constexpr mode_t kDirMode = 0755;
constexpr const char* kMetaExt = ".meta";
constexpr const char* kSideFile = "1.ifo";

inline bool is_writer(const gflist_file* f) { return (f->flags & GFLIST_FLAG_WRITE) != 0; }
inline bool is_ring(const gflist_file* f) { return (f->flags & GFLIST_FLAG_RING) != 0; }
inline bool opens_for_writing(int flags)
{
    return (flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR;
}

// From `head` on: *first the part holding byte `start`, *last the first
// part from it on in which a range ending at `end` ends. true when both
// are found.
inline bool find_range(gfile_info_list* head, uint64_t start, uint64_t end, gfile_info_list** first,
                       gfile_info_list** last)
{
    *first = *last = nullptr;
    for (gfile_info_list* n = head; n != nullptr && *last == nullptr; n = n->next) {
        if (*first == nullptr && n->start_addr <= start && start < n->start_addr + n->file_size)
            *first = n;
        if (*first != nullptr && n->start_addr <= end && end <= n->start_addr + n->file_size)
            *last = n;
    }
    return *last != nullptr;
}

// Part n of a recording: "%s/R%04d%s".
std::string part_path(const char* name, int n, const char* ext);
std::string meta_path(const char* name);

// The part path a metadata record holds, when it is one: NUL-terminated
// within the record and naming "<name>/R%04d<ext>" of this recording (any
// extension of at most 11 characters when `ext` is ".meta"); else empty.
std::string record_path(const char* name, const char* ext, const char* record);
// The part numbers of such a path (-1 when it is none).
int record_number(const char* name, const char* path);

// Records 1 .. count of the handle's metadata file as record_path gives
// them (empty for a record that names no part of this recording). -1 when
// the file or its count cannot be read.
int read_records(const gflist_file* f, std::vector<std::string>* records);
// Writes the metadata file at `path` listing `records`, with the header of
// the metadata file open at `header_fd` (count set), through a temporary
// file that is synced and renamed over `path` (the commit). 0 committed; -1
// with `path` as it was; 1 committed, but its directory could not be
// synced. Once committed, *kept (when not NULL) holds a read-write
// descriptor of the new file.
int write_meta(const std::string& path, int header_fd, const std::vector<std::string>& records,
               int* kept = nullptr);
// Removes the metadata file at `path` (a missing one counts as removed)
// and syncs its folder, so that the recording stays gone before the names
// of its parts go. 0; -1 when it is still there; 1 removed, but the
// folder could not be synced.
int drop_listing(const std::string& path);
// write_meta over the handle's metadata file; once committed the handle
// holds the new file. The same results.
int rewrite_meta(gflist_file* f, const std::vector<std::string>& records);

// Splits a recording's path at the last '.' of its last component into the
// name (also the part directory, resolved as resolve_name does) and the
// extension, ".ts" without one. -1 when a path the recording needs would
// not fit.
int split_path(const char* path, char* name, char* ext);
// A recording's name (GFLIST_NAME_SIZE bytes) as the open-file table keys
// it, its folder resolved: every spelling of the folder ("//", "/./", a
// linked folder) gives the name the metadata records hold. Unchanged when
// the folder cannot be resolved.
void resolve_name(char* name);

// Builds the recording's part list from the handle's metadata file: from
// the record's head node as it is (`fresh` false: the first reader's
// registration) or from a fresh list (reset_list). 1, or -1 when a node
// cannot be added.
int build_list(gflist_file* f, bool fresh);

// The path of a node's part file: 0; -3 when it is metadata-named and the
// handle has no metadata file; -1 when its record names no part; -5 when
// its record cannot be read.
int node_path(const gflist_file* f, const gfile_info_list* node, std::string* path);

// Sends [from, from + count) of `in_fd` into `out_fd` at its position,
// repeating short transfers. 0, or -1 (sendfile's result in *last).
int send_range(int in_fd, int out_fd, int64_t from, int64_t count, long* last = nullptr);
// A new file at `path` holding [from, to) of `in_fd`, synced. A file left
// under the name goes first, so that no other name of its data is
// written. 0; -1 when the file could not be made; -2 when the transfer or
// the sync failed (sendfile's result in *last). No file stays at `path` on
// failure.
int keep_range(int in_fd, const std::string& path, uint64_t from, uint64_t to, int extra_flags, long* last);
// Unlinks `path`; a missing file counts as removed. 0, or -1.
int remove_file(const char* path);

// What a renumbering prints: per part it moves (its path and its final
// name; NULL prints nothing), and when a move fails.
struct MoveTexts {
    const char* moved;
    const char* failed;
};

// Results of renumber.
enum {
    kRenumbered = 0,
    kNothingCommitted = -1,  // every name and listing as before
    kCommittedWithErrors = 1,  // the new listing holds, a later step failed
};

// Where a renumbering starts from, when not from the handle's own listing.
struct RenumberFrom {
    // The listing replaced (NULL: the handle's metadata file). The handle's
    // metadata file then only gives the new listing its header.
    const std::vector<std::string>* old = nullptr;
    // Files of another folder belong to a recording given up once the new
    // listing is committed: where the file system has no hard links they
    // move by rename instead of by copy.
    bool others_given_up = false;
};

// Gives the files at `paths`, in this order, the part names R0000, R0001...
// of the handle's recording, its metadata file listing them; the names the
// old listing held and the new one does not go. A move gives a file a
// second name by hard link, so that every state of the disk on the way has
// a metadata file listing the old parts or the new ones, each under a name
// that exists: before the first new listing is committed a failure takes
// every move back; after it the new parts stay listed, under spare or
// final names. Where the file system refuses hard links no listed file is
// renamed: a part this recording lists keeps its name, a new file of its
// folder is renamed to a spare name, a file of another folder is copied
// (renamed when `from` gives its recording up), and the parts keep the
// names of the first new listing. `committed` runs once that listing is
// on disk; when it fails (false) no name goes, since what gave its parts
// away may still list them. A result of the enum above.
int renumber(gflist_file* f, const std::vector<std::string>& paths, const MoveTexts& texts,
             const std::function<bool()>& committed = {}, const RenumberFrom& from = {});

// The list recording at `temp_path` replaces the one at `final_path` (or
// takes the name where there is none): its parts join the final folder
// under new names, the final metadata file listing them is the commit, and
// then the temporary recording and the replaced one's parts go. A cut or a
// failure at any call leaves the final name listing the old recording or
// the new one. 0; 4 when the recording there is being written or
// protected; 5 when it failed (the old recording listed as it was, unless
// the new listing was committed).
int take_name(const char* temp_path, const char* final_path);

// Rebuilds the handle's part list after an edit: 1 when every listed part
// was found, else -1.
int relist(gflist_file* f);

// A writer's metadata gains part `count` at `path`: the record first, then
// the count that makes it valid (unless `publish` is false: the caller
// writes the count once for several parts). 0 (also without a metadata
// file), or -1.
int meta_add_part(gflist_file* f, int count, const std::string& path, bool publish = true);

// Closes the handle's current part file.
void close_part(gflist_file* f);

}  // namespace gflist
