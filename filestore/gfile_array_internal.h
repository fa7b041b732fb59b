// What the array storage type's files share among themselves.
#pragma once

#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

#include "filestore/gfile_array.h"

namespace gfarray {

// Directories of the DVD-VR tree count as large-file storage.
constexpr const char* kDvdvrDir = "/usr/local/etc/hdd/dvdvr";

// Permission of the part files a writer creates.
constexpr mode_t kPartMode = 0644;

// An open for writing: O_WRONLY or O_RDWR.
inline bool opens_for_writing(int flags)
{
    return (flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR;
}

// The file-system types that hold large files: ext2/3/4, NTFS, two network
// types and UDF.
bool is_large_fs(long type);

// The write flag of the path's row (any open-file table key: a list
// recording's name too), read while holding a reference so that the row
// cannot go in between; -1 without a row.
int writing(const char* path);

// The code of a failed read: -4 disk or share gone (ENODEV, EHOSTDOWN), -5
// EIO, -2 EBUSY or EAGAIN, -3 any other error. The list storage type uses
// the same codes.
int read_error_code(int err);

// The errors of a hard link that mean the file system (or the file) takes
// no further names: across file systems, none at all, or too many links.
// The list storage type and the copy engine go by the same list.
bool links_refused(int err);

// Whether something is at `path`: 1 there, 0 not there (its stat fails
// with ENOENT), -1 not known (the stat failed otherwise: its message
// printed, errno kept).
int presence(const char* path);

// The parts of a recording that its folder holds, by number, ascending,
// whatever gaps lie between them (stale parts past a gap included). 0, or
// -1 when the folder cannot be read (a folder that is not there holds none).
int list_parts(const char* name, const char* ext, std::vector<int>* parts);

// Removes the parts of a recording that its folder holds, the highest
// first; with `sync` their folder is synced once one went, so that the
// removal lasts before what relies on it. 0, or -1 when one stayed, the
// folder cannot be read or the sync failed.
int drop_parts(const char* name, const char* ext, bool sync = false);

// Syncs the folder that holds `path`, so that the names made, renamed or
// removed in it last. 0, or -1. The list storage type syncs by it too.
int sync_dir_of(const std::string& path);
// The folder of a path, with its last '/' ("." for none).
std::string folder_of(const std::string& path);
// The folders of `paths` synced, each once (a batch of name changes made
// to last with one sync per folder). 0, or -1 after the message of a sync
// that failed.
int sync_folders(const std::vector<std::string>& paths);

// Part k of a recording: "%s_R%02d%s".
void part_name(const char* name, int k, const char* ext, char* out);
// The file of part k of a record: its plain path for a plain-file reader.
void part_path(const gfarray_file* f, int k, char* out);

// Tables of n entries (parts not open, positions unknown, sizes 0, limits 0).
bool alloc_tables(gfarray_file* f, int n);
void free_record(gfarray_file* f);
void close_parts(gfarray_file* f);
// Opens the file of part k, keeps its descriptor and size. 0, or -1.
int open_part(gfarray_file* f, int k, int flags, mode_t mode);
// The row's part count, kept within the record's tables.
void clamp_file_count(gfarray_file* f, int count);
// Sends the sizes of parts first..last to the row.
void put_sizes(const gfarray_file* f, int first, int last);

// Writes `count` bytes at offset `rel` of the recording's part layout, into
// the part holding it and, past that part's limit, the next one. RING
// records walk their fixed layout and add no parts; `publish` sends the
// touched parts' sizes to the row. Advances seek_pos; count or -1.
int write_at(gfarray_file* f, int64_t rel, const char* buf, uint32_t count, bool publish);
// Reads up to `count` bytes at offset `rel`, from the part holding it and,
// across its end, the next one; `refresh` takes the part sizes from the row.
// Bytes read, 0 when no part holds rel, or a negative code.
int read_at(gfarray_file* f, int64_t rel, char* buf, uint32_t count, bool refresh);

// ---- moves recorded before they are made (gfile_array_intent.cpp) --------------

// One step of a recorded move, between recordings named by their plain
// paths: every part of `from` to the same part number of `to`, or (drop)
// every part of `from` removed.
struct MoveStep {
    bool drop;
    std::string from, to;
};

// A move of parts that takes more than one call: its steps still to do,
// kept in "<home>.move" beside the recording the move gives its name to
// (the home); each recording in `others` holds a pointer file of the same
// name naming the home while steps may take its parts.
struct MoveIntent {
    std::string home;
    std::vector<std::string> others;
    std::vector<MoveStep> steps;
};

// Results of intent_run.
enum {
    kIntentDone = 0,      // the steps asked for done (all: the intent and its pointers gone)
    kIntentLeft = -1,     // a step or a rewrite failed: the disk's intent lists what is left
    kIntentUndone = -2,   // nothing changed and the intent gone: the recordings as before
};

// The name a recording is set aside under while another takes its place.
std::string aside_of(const std::string& plain);
// Records the intent: the pointers first, then the intent at its home,
// each synced. 0, or -1 with none of them left (as far as they can go).
int intent_record(const MoveIntent& intent);
// Rewrites the intent at its home with its steps as they are now (a
// change of plan: its commit). 0 synced; 1 in place, not synced; -1 the
// one there before stays.
int intent_store(const MoveIntent& intent);
// Runs up to `count` steps (-1: all) from the first. Each step goes on from
// wherever an earlier run of it stopped; once its names are synced, the
// intent is rewritten without it where a later step (or what follows the
// last step run) could make running it again undo something, and after
// the last step the intent and then the pointers go. `intent->steps` keeps the steps
// not done. `fresh`: the intent was just recorded, so that a failure
// before anything changed takes it away again (kIntentUndone).
int intent_run(MoveIntent* intent, int count, bool fresh);
// Finishes the steps an intent left on the recording at `path` (its home,
// or a recording whose pointer names the home), unless the home's writer
// is open. 0 when none is left (a file that is no intent of ours is left
// alone); -1 when one cannot be read or finished: the recording must not
// be touched.
int settle(const char* path);
// Held by every call that records, runs or settles an intent, and by a
// writer's close while its recording replaces one set aside.
std::recursive_mutex& intent_lock();

// RING records.
int ring_write(gfarray_file* f, const char* buf, uint32_t count);
int ring_read(gfarray_file* f, char* buf, uint32_t count);

}  // namespace gfarray
