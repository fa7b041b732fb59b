// The GFile API: one handle over the three storage types of recordings
// (array, list, simple), with the per-recording values of the open-file
// table, the disk locks, the name-based maintenance calls and the fast copy.
//
// Results: handle calls 1 done, -1 refused (missing handle or buffer, or a
// type without the call); byte calls a count or a negative code; name-based
// maintenance 0 done, 2 not found, 3 target exists, 4 being written or
// write-protected, 5 failed.
#pragma once

#include <cstdint>
#include <pthread.h>

#include "filestore/file_db.h"
#include "filestore/gfile_array.h"

typedef uint32_t GFILE_TYPE;
constexpr GFILE_TYPE GFILE_TYPE_ARRAY = 0;
constexpr GFILE_TYPE GFILE_TYPE_LIST = 1;
constexpr GFILE_TYPE GFILE_TYPE_SIMPLE = 2;

struct GFile {
    GFILE_TYPE type;
    void* impl;  // gfarray_file, gflist_file or gf_simple_file
};

// ---- the simple storage type: one plain file, no row in the open-file table ----

constexpr int GFSIMPLE_PATH_SIZE = 1024;

struct gf_simple_file {
    char path[GFSIMPLE_PATH_SIZE];
    int fd;
    uint64_t position;
    uint64_t size;  // measured at open, grown by writes past the end
    pthread_mutex_t* disk_lock;
};

gf_simple_file* gf_simple_open(const char* path, int flags);
int gf_simple_close(gf_simple_file* f);
int gf_simple_write(gf_simple_file* f, const void* buf, uint32_t count);
// Bytes read, or -4 disk gone, -5 EIO, -2 busy, -3 other.
int gf_simple_read(gf_simple_file* f, void* buf, uint32_t count);
int64_t gf_simple_seek(gf_simple_file* f, int64_t offset, int whence);
int64_t gf_simple_getsize(gf_simple_file* f);
int64_t gf_simple_getfreespace(gf_simple_file* f);
int gf_simple_lock(gf_simple_file* f, int timeout);
int gf_simple_unlock(gf_simple_file* f);

// ---- opening and data ---------------------------------------------------------

GFile* GFileOpen(const char* path, int flags, GFILE_TYPE type);
GFile* GFileOpenRING(const char* path, int flags, int64_t ring_size, GFILE_TYPE type);
// 1; -1 for a missing handle, or when the close of a writer could not
// complete its recording (the type's close says what stays found).
int GFileClose(GFile* h);
int GFileWrite(GFile* h, const void* buf, uint32_t count);
int GFileRead(GFile* h, void* buf, uint32_t count);
int64_t GFileSeek(GFile* h, int64_t offset, int whence);
int64_t GFileGetSize(GFile* h);
int64_t GFileGetFreeSpace(GFile* h);
int64_t GgetMaxWritableTotalFileSize(GFile* h);
int GFileSetWriteNextFile(GFile* h, int64_t position);

// ---- list recordings: side file, A-B copy, edits -------------------------------

int GFileWriteIFO(GFile* h, const void* data, uint32_t count);
int GFileReadIFO(GFile* h, void* buf, uint32_t count);
int64_t GFileSeekIFO(GFile* h, int64_t offset, int whence);
int GFileResetIFO(GFile* h);
int GFileABCopy(GFile* src, int64_t start, int64_t end, GFile* dst);
int GFileMerge(GFile* first, GFile* second);
int GFileSplit(GFile* first, GFile* second, int64_t position);
int GFileABCut(GFile* h, int64_t a, int64_t b);

// ---- by name ----------------------------------------------------------------------

// 1 there, 0 not there, 2 a name without extension, -1 not known (a
// lookup failed otherwise than with ENOENT).
int GFileTestExist(const char* path, GFILE_TYPE type);
int GFileDelete(const char* path);
int GFileRename(const char* old_path, const char* new_path);
int GFileSetReadOnly(const char* path, int protect);
void GFileGetFileName(const char* dir, const char* entry, char* out, int out_size, char* first);
void GFileGetPartNames(const char* dir, const char* path, int* count, char (*names)[GFARRAY_PARTNAME_SIZE]);
int64_t GFileGetSizeByName(const char* path, int* writing);
int GFileCancelDelete();

// ---- per-recording values (array and list handles) ----------------------------

int GFileGetWrite(GFile* h);
int GFileGetLengthTime(GFile* h);  // 0 without a row
int GFilePutLengthTime(GFile* h, int32_t value);
int GFileGetTvFormat(GFile* h);
int GFilePutTvFormat(GFile* h, int value);
int GFileGetBitrate(GFile* h);
int GFilePutBitrate(GFile* h, int32_t value);
int GFileCreateContext(GFile* h, int size, int withMutex, gfdb_context_destructor destructor);
int GFileGetContext(GFile* h, void** data, osal_mutex_t** mutex, int* size);
int GFilePutContext(GFile* h, void* data, osal_mutex_t* mutex, int size);

// ---- disk locks -------------------------------------------------------------------

int GFileLock(GFile* h, int wait);  // wait must be -1
int GFileUnlock(GFile* h);
int GFileLockDevice(const char* path);
int GFileUnlockDevice(const char* path);

// ---- fast copy --------------------------------------------------------------------

// Copies [start, end) of the RING recording `src` (held open by its writer)
// into a new array recording `dst`. 0 when the copy ended complete; the
// copy engine's refusal (negative) or FASTCOPY_FAILED otherwise.
int GFileFastCopy(const char* src, const char* dst, int64_t start, int64_t end);

// For the copy engine: the handle's later writes go without direct I/O (the
// open flags of the parts it opens later, and the descriptors open now).
void gfile_clear_direct(GFile* h);
// What the handle wrote reaches the disk (the copy engine's commits, the
// end of a recording): its open descriptors, and every part a list writer
// finished. 1, or -1 when a sync failed.
int gfile_sync(GFile* h);
