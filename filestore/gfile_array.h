// Array storage type: a recording as numbered part files beside each other,
// part k of rec.ts being rec_Rkk.ts (k = 00 to 99), each holding at most the
// file system's per-part limit; a recording that ends inside its first part
// takes its plain name at the writer's close. RING files (time-shift
// buffers) map logical positions into a ring of such parts.
//
// A writer and any number of readers are separate handles that share the
// recording's row in the open-file table (filestore/file_db.h): the writer
// publishes its part sizes (RING: its position) there before each write
// returns, readers take them from there on every read.
//
// Results: handle calls 1 done, -1 refused; byte calls a count or a negative
// code (GFARRAY_ERR_*); name-based maintenance 0 done, 2 not found, 3 target
// exists, 4 being written or write-protected, 5 failed.
#pragma once

#include <cstdint>

#include "platform/board_fs.h"

constexpr int GFARRAY_MAX_PARTS = 100;
constexpr int64_t GFARRAY_LIMIT_2T = 0x20000000000LL;  // large-file systems
constexpr int64_t GFARRAY_LIMIT_4G = 0xFFFF0000LL;     // 4 GiB minus 64 KiB
constexpr int GFARRAY_NAME_SIZE = 1024;
constexpr int GFARRAY_EXT_SIZE = 128;
constexpr int GFARRAY_PATH_SIZE = GFARRAY_NAME_SIZE + GFARRAY_EXT_SIZE + 8;  // name, "_Rnn", extension
constexpr int GFARRAY_PARTNAME_SIZE = 1024;

// `flags` of a record.
constexpr uint32_t GFARRAY_FLAG_READ = 0x1;
constexpr uint32_t GFARRAY_FLAG_WRITE = 0x2;
constexpr uint32_t GFARRAY_FLAG_RING = 0x10;

// Codes of gf_array_readbytes.
enum {
    GFARRAY_ERR_FAIL = -1,     // no record or buffer, not registered, end without writer, open failed
    GFARRAY_ERR_BUSY = -2,     // EBUSY or EAGAIN
    GFARRAY_ERR_OTHER = -3,    // any other read error
    GFARRAY_ERR_GONE = -4,     // ENODEV or EHOSTDOWN: the disk or share is gone
    GFARRAY_ERR_IO = -5,       // EIO
    GFARRAY_ERR_OVERRUN = -6,  // RING: the writer overwrote the position
    GFARRAY_ERR_AGAIN = -7,    // at the end while the writer writes: try later
    GFARRAY_ERR_SEEK = -99,    // positioning a part file failed
};

// Results of the name-based calls.
enum {
    GFARRAY_OK = 0,
    GFARRAY_NOT_FOUND = 2,
    GFARRAY_EXISTS = 3,
    GFARRAY_BUSY_OR_PROTECTED = 4,
    GFARRAY_FAILED = 5,
};

struct gfarray_part {
    int32_t fd;   // 0: not open
    int64_t pos;  // position of the descriptor in the part; -1 when not known
};

struct gfarray_file {
    char name[GFARRAY_NAME_SIZE];  // the path without its extension
    char ext[GFARRAY_EXT_SIZE];    // from the last '.' of the last component, or empty
    gfarray_part* parts;
    int64_t* part_sizes;
    int64_t* max_eachfile_write_size;  // a position at or past a part's limit belongs to a later part
    int32_t table_size;                // entries of the three tables
    int32_t plain;                     // a reader of a one-part recording under its plain name
    int64_t seek_pos;                  // logical position of the next byte
    uint32_t flags;                    // GFARRAY_FLAG_*
    int32_t open_flags;                // reused for every part opened later
    int32_t cur_part;                  // the part a reader keeps open
    int64_t max_size;                  // per-part limit; RING: the ring size
    int32_t file_count;
    int32_t db_index;  // row in the open-file table; -1 until registered
    int32_t aside;     // a writer's: an older recording in parts waits aside until its close
};

// ---- opening, data and sizes ----------------------------------------------------

gfarray_file* GFArrayOpen(const char* path, int flags);
gfarray_file* GFArrayOpenRING(const char* path, int flags, int64_t ring_size);
// 1; 0 for NULL; -1 when a writer's recording could not take the place of
// an older one under its name, which readers then still find (or find
// again after the next call on the name).
int GFArrayClose(gfarray_file* f);
int gf_array_writebytes(gfarray_file* f, const void* buf, uint32_t count);
int gf_array_readbytes(gfarray_file* f, void* buf, uint32_t count);
int64_t gf_array_seek(gfarray_file* f, int64_t offset, int whence);
int64_t gf_array_getsize(gfarray_file* f);

gfarray_file* gf_array_new(const char* path);
int gf_array_register(gfarray_file* f, const char* path);
int gf_array_addparts(gfarray_file* f, int first);
int64_t gf_array_getmaxpartsize(gfarray_file* f, const char* path);

// Splits `path` at the last '.' of its last component: `name` (GFARRAY_NAME_SIZE
// bytes) before it, `ext` (GFARRAY_EXT_SIZE bytes) from it, empty without one.
// -1 when either does not fit.
int gf_array_splitname(const char* path, char* name, char* ext);

// ---- management by name -------------------------------------------------------------

int gf_array_filedelete(const char* path, const char* name, const char* ext);
int gf_array_canceldelete();
int gf_array_filerename(const char* old_path, const char* new_path);
// The recording at `from_path` replaces the one at `to_path` (or takes the
// name where there is none), the old one kept until the new one is what
// readers find: 0; 2 nothing at `from_path`; 4 one of them being written,
// or the old one protected; 5 failed, the old recording still found (a
// new one in one file, once renamed, stays found with old parts left over).
int gf_array_filereplace(const char* from_path, const char* to_path);
int gf_array_setreadonly(const char* path, int protect);
// 1 when a part of the recording is there, 0 when none is, -1 when that
// is not known (its folder cannot be read, or a move of it is left
// unfinished).
int gf_array_exist(const char* name, const char* ext);
// The name a directory lister shows for `entry` of `dir` (joined unchanged):
// the parts of one recording fold into its plain name, *first marking the
// entry to show.
void gf_array_getfilename(const char* dir, const char* entry, char* out, int out_size, char* first);
void gf_array_getpartnames(const char* dir, const char* path, int* count, char (*names)[GFARRAY_PARTNAME_SIZE]);
int64_t gf_array_getsizebyname(const char* path, int* writing);

// ---- management of an open recording -------------------------------------------------

int64_t gf_array_getfreespace(gfarray_file* f);
int64_t gf_array_getmaxwritablesize(gfarray_file* f);
// Ends the part holding `position` (-1: the current one) there.
int gf_array_setwritenextfile(gfarray_file* f, int64_t position);
// Removes [a, b) from a one-part recording on UDF.
int gf_array_abcut(gfarray_file* f, int64_t a, int64_t b);
