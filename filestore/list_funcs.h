// List storage type: a recording as a directory of part files of at most
// 64 MiB each, listed in order by a metadata file beside the directory, with
// an optional side file inside it.
//
// For /dir/rec.ts: name /dir/rec, extension .ts, parts /dir/rec/R0000.ts,
// /dir/rec/R0001.ts..., metadata file /dir/rec.meta, side file
// /dir/rec/1.ifo. All handles of one recording (one writer and any number of
// time-shift readers) share its record in the open-file table
// (filestore/file_db.h) with the list of part nodes.
//
// Whole parts are shared between recordings by hard link (A-B copy, split),
// so no part file is ever changed in place once it may be shared: a writer
// replaces a shared part by a fresh file, and the edits write the bytes to
// keep into new files renamed over the old names.
//
// Results: handle calls 1 done, -1 refused; byte calls a count or a negative
// code (GFLIST_ERR_*); the edits 0 done, 1 no space (copy), 4 being written
// or protected (delete), 5 refused or failed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filestore/file_db.h"

constexpr int64_t GFLIST_PART_SIZE = 0x4000000;  // 64 MiB: the most a part file holds
constexpr int GFLIST_NAME_SIZE = 1024;           // paths hold at most 1023 characters
constexpr int GFLIST_EXT_SIZE = 12;              // extensions at most 11
constexpr int GFLIST_PATH_SIZE = GFLIST_NAME_SIZE + GFLIST_EXT_SIZE + 16;

// `flags` of a handle.
constexpr uint32_t GFLIST_FLAG_READ = 0x1;
constexpr uint32_t GFLIST_FLAG_WRITE = 0x2;
constexpr uint32_t GFLIST_FLAG_RING = 0x10;

// `file_index` of a node built from the metadata file: this bit group plus
// the record number. Nodes made by a writer carry the part number.
constexpr uint32_t GFLIST_INDEX_META = 0xF0000000;
constexpr uint32_t GFLIST_INDEX_MASK = 0x0FFFFFFF;

// The file-system request for a part's reference flags (4-byte result).
constexpr unsigned long EXT3_IOC_XFLAGS = 0x4004660A;
constexpr uint32_t GFLIST_XFLAG_COPY_PARENT = 0x1;
constexpr uint32_t GFLIST_XFLAG_COPY_CHILD = 0x2;
constexpr uint32_t GFLIST_XFLAG_HARD_LINKED = 0x4;

// Codes of gf_list_readbytes.
enum {
    GFLIST_ERR_FAIL = -1,     // bad handle, end without a writer, a part failed to open
    GFLIST_ERR_BUSY = -2,     // EBUSY or EAGAIN
    GFLIST_ERR_OTHER = -3,    // another read error; no part holds the position; no metadata file
    GFLIST_ERR_GONE = -4,     // ENODEV or EHOSTDOWN
    GFLIST_ERR_IO = -5,       // EIO
    GFLIST_ERR_OLD = -6,      // before the first part, or overwritten in the ring
    GFLIST_ERR_AGAIN = -7,    // at the end while a writer writes: try later
    GFLIST_ERR_SEEK = -99,    // positioning a part file failed
};

// Results of the edits.
enum {
    GFLIST_OK = 0,
    GFLIST_NO_SPACE = 1,
    GFLIST_BUSY_OR_PROTECTED = 4,
    GFLIST_FAILED = 5,
};

struct gflist_file {
    char name[GFLIST_NAME_SIZE];  // the path before its extension; also the part directory
    char ext[GFLIST_EXT_SIZE];    // from the last '.' of the last component; ".ts" without one
    uint32_t flags;               // GFLIST_FLAG_*
    int open_flags;               // every part file is opened with them
    int fd;                       // the current part file; -1 none
    int64_t pos;                  // position inside the current part file; -1 unknown
    gfile_info_list* node;        // node of the current part (owned by the open-file record)
    int64_t seek_pos;             // logical position in the whole recording
    int file_meta_handle;         // the metadata file; -1 none
    int db_index;                 // the recording's open-file record
    int ifo_handle;               // the side file; -1 none
};

// ---- the metadata file ------------------------------------------------------------
//
// Little-endian; record n (n = 1 .. count) at n x 1024 holds the path of the
// n-th part, NUL-terminated and NUL-padded. Record 0 is the header.

constexpr int GFMETA_RECORD_SIZE = 1024;
constexpr int GFMETA_MAX_COUNT = 9999;
constexpr int GFMETA_INFO_SIZE = 128;
constexpr char GFMETA_MAGIC[] = "VLMMetaData";
constexpr int GFMETA_MAGIC_SIZE = 11;

struct gfmeta_header {
    char magic[GFMETA_MAGIC_SIZE];  // no terminator
    uint8_t reserved0[5];
    uint32_t count;
    uint8_t reserved1[12];
    char info[GFMETA_INFO_SIZE];
    int32_t value1;
    int32_t value2;
    int32_t value3;
    uint8_t reserved2[852];
};
static_assert(sizeof(gfmeta_header) == GFMETA_RECORD_SIZE, "the header is record 0");
static_assert(offsetof(gfmeta_header, count) == 16, "count at 16");
static_assert(offsetof(gfmeta_header, info) == 32, "info at 32");
static_assert(offsetof(gfmeta_header, value1) == 160, "values at 160, 164, 168");
static_assert(offsetof(gfmeta_header, value3) == 168, "values at 160, 164, 168");

// Each takes the metadata file's descriptor (negative: -1), makes one
// positioned transfer of its field and gives 1, or -1 when it failed or
// moved fewer bytes (a read that the file's end cut short: 0).
int gfmeta_check(int fd);  // magic, count 1..9999, length at least (count + 1) x 1024
int gfmeta_init(int fd);   // magic at 0, count 0 at 16
int gfmeta_getcount(int fd);  // the count, or -1
int gfmeta_putcount(int fd, int count);
int gfmeta_getinfo(int fd, char** buffer);  // 128 bytes into *buffer
int gfmeta_putinfo(int fd, const void* data, int length);  // at most 128 bytes
int gfmeta_getvalues(int fd, int* value1, int* value2, int* value3);  // NULL pointers are skipped
int gfmeta_putvalues(int fd, int value1, int value2, int value3);
int gfmeta_getrecord(int fd, int n, char** buffer);  // 1024 bytes of record n
int gfmeta_putrecord(int fd, int n, const char* buffer);  // 1024 bytes as record n

// ---- part nodes ------------------------------------------------------------------------

// A zeroed node, or NULL after "gfile_info_list malloc error".
gfile_info_list* gfdb_info_newnode();
int64_t gfdb_info_getfileindex(const gfile_info_list* node);  // -1 for NULL
int64_t gfdb_info_getstartaddr(const gfile_info_list* node);
int64_t gfdb_info_getfilesize(const gfile_info_list* node);

// Rebuilds the recording's part list from its metadata file. 1, or -1.
int reset_list(gflist_file* f);

// ---- opening, data and queries -----------------------------------------------------

gflist_file* GFListOpen(const char* path, int flags);
gflist_file* GFListOpenRING(const char* path, int flags, uint64_t ring_size);
// 1; 0 for NULL; -1 when a writer's metadata file could not be read at the
// close (the recording is kept).
int GFListClose(gflist_file* f);
int gf_list_writebytes(gflist_file* f, const void* buf, uint32_t n);
int gf_list_readbytes(gflist_file* f, void* buf, uint32_t n);
int64_t gf_list_seek(gflist_file* f, int64_t offset, int whence);
int64_t gf_list_getsize(gflist_file* f);
int gf_list_exist(const char* name, const char* ext);
int64_t gf_list_getsizebyname(const char* path, int* writing);
int64_t gf_list_getfreespace(gflist_file* f);
// What the handle wrote reaches the disk: its open part and, for a writer,
// every part it finished before (each closed at the next one's start) and
// its metadata file. 1, or -1 when a part could not be synced.
int gf_list_sync(gflist_file* f);

// Before a writer creates a part file: a file at `path` that may share its
// data with another recording is removed, so that it is not overwritten in
// place. 0; -1 when such a file may still be there.
int _delete_reference_file(const char* path);

// ---- the side file ---------------------------------------------------------------------

int gf_list_ifo_write(gflist_file* f, const void* buf, uint32_t n);
int gf_list_ifo_read(gflist_file* f, void* buf, uint32_t n);
int64_t gf_list_ifo_seek(gflist_file* f, int64_t offset, int whence);
int gf_list_ifo_reset(gflist_file* f);

// ---- A-B copy and split ------------------------------------------------------------------

int gf_list_abcopy(gflist_file* src, uint64_t start, uint64_t end, gflist_file* dst);
int gf_list_filesplit(gflist_file* first, gflist_file* second, uint64_t position);
// [from, to) of a source part into a new part of the destination. 1, or -1.
int _copy_gflist_file(int src_fd, gflist_file* dst, uint64_t from, uint64_t to);
// A whole source part into the destination by hard link (by copy across
// file systems). 1, or -1.
int _link_gflist_file(gflist_file* src, gfile_info_list* node, const char* src_path, gflist_file* dst);

// ---- A-B cut, merge and delete -----------------------------------------------------------

int gf_list_abcut(gflist_file* f, uint64_t a, uint64_t b);
// Removes [a, b) of the part "base + ext" of `size` bytes. 1, or -1.
int _cut_file(const char* base, const char* ext, uint64_t size, uint64_t a, uint64_t b);
int gf_list_filemerge(gflist_file* first, gflist_file* second);
int gf_list_filedelete(const char* meta_path, const char* name, const char* ext);
