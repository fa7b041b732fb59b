// What the array storage type's files share among themselves.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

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

// RING records.
int ring_write(gfarray_file* f, const char* buf, uint32_t count);
int ring_read(gfarray_file* f, char* buf, uint32_t count);

}  // namespace gfarray
