// The GFile API: a handle naming the storage type and its backend record;
// every data call goes through the type's row of one operations table.
#include "filestore/gfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include "filestore/gfile_array_internal.h"
#include "filestore/list_funcs.h"
#include "filestore/list_internal.h"
#include "platform/board.h"
#include "platform/board_handle.h"
#include "platform/board_assert.h"

namespace {

// One storage type's operations on its record.
struct GFileOps {
    void* (*open)(const char* path, int flags);
    int (*close)(void* f);
    int (*write)(void* f, const void* buf, uint32_t count);
    int (*read)(void* f, void* buf, uint32_t count);
    int64_t (*seek)(void* f, int64_t offset, int whence);
    int64_t (*size)(void* f);
    int64_t (*freespace)(void* f);
};

const GFileOps kOps[] = {
    // GFILE_TYPE_ARRAY
    {[](const char* p, int fl) -> void* { return GFArrayOpen(p, fl); },
     [](void* f) { return GFArrayClose(static_cast<gfarray_file*>(f)); },
     [](void* f, const void* b, uint32_t n) { return gf_array_writebytes(static_cast<gfarray_file*>(f), b, n); },
     [](void* f, void* b, uint32_t n) { return gf_array_readbytes(static_cast<gfarray_file*>(f), b, n); },
     [](void* f, int64_t o, int w) { return gf_array_seek(static_cast<gfarray_file*>(f), o, w); },
     [](void* f) { return gf_array_getsize(static_cast<gfarray_file*>(f)); },
     [](void* f) { return gf_array_getfreespace(static_cast<gfarray_file*>(f)); }},
    // GFILE_TYPE_LIST
    {[](const char* p, int fl) -> void* { return GFListOpen(p, fl); },
     [](void* f) { return GFListClose(static_cast<gflist_file*>(f)); },
     [](void* f, const void* b, uint32_t n) { return gf_list_writebytes(static_cast<gflist_file*>(f), b, n); },
     [](void* f, void* b, uint32_t n) { return gf_list_readbytes(static_cast<gflist_file*>(f), b, n); },
     [](void* f, int64_t o, int w) { return gf_list_seek(static_cast<gflist_file*>(f), o, w); },
     [](void* f) { return gf_list_getsize(static_cast<gflist_file*>(f)); },
     [](void* f) { return gf_list_getfreespace(static_cast<gflist_file*>(f)); }},
    // GFILE_TYPE_SIMPLE
    {[](const char* p, int fl) -> void* { return gf_simple_open(p, fl); },
     [](void* f) { return gf_simple_close(static_cast<gf_simple_file*>(f)); },
     [](void* f, const void* b, uint32_t n) { return gf_simple_write(static_cast<gf_simple_file*>(f), b, n); },
     [](void* f, void* b, uint32_t n) { return gf_simple_read(static_cast<gf_simple_file*>(f), b, n); },
     [](void* f, int64_t o, int w) { return gf_simple_seek(static_cast<gf_simple_file*>(f), o, w); },
     [](void* f) { return gf_simple_getsize(static_cast<gf_simple_file*>(f)); },
     [](void* f) { return gf_simple_getfreespace(static_cast<gf_simple_file*>(f)); }},
};
constexpr GFILE_TYPE kTypes = sizeof kOps / sizeof kOps[0];

const GFileOps* ops_of(const GFile* h)
{
    return h != nullptr && h->type < kTypes && h->impl != nullptr ? &kOps[h->type] : nullptr;
}

gfarray_file* array_of(const GFile* h)
{
    return h != nullptr && h->type == GFILE_TYPE_ARRAY ? static_cast<gfarray_file*>(h->impl) : nullptr;
}

gflist_file* list_of(const GFile* h)
{
    return h != nullptr && h->type == GFILE_TYPE_LIST ? static_cast<gflist_file*>(h->impl) : nullptr;
}

gf_simple_file* simple_of(const GFile* h)
{
    return h != nullptr && h->type == GFILE_TYPE_SIMPLE ? static_cast<gf_simple_file*>(h->impl) : nullptr;
}

// The recording's row in the open-file table: -1 for a missing handle or
// record, a simple handle, or an unregistered record.
int row_of(const GFile* h)
{
    if (const gfarray_file* a = array_of(h))
        return a->db_index;
    if (const gflist_file* l = list_of(h))
        return l->db_index;
    return -1;
}

GFile* wrap(GFILE_TYPE type, void* impl)
{
    if (impl == nullptr)
        return nullptr;
    auto* h = static_cast<GFile*>(malloc(sizeof(GFile)));
    if (h == nullptr) {
        printf("libfaccess: malloc fail\n");
        kOps[type].close(impl);
        return nullptr;
    }
    h->type = type;
    h->impl = impl;
    return h;
}


void drop_direct(int fd)
{
    if (fd <= 0)
        return;
    const int fl = board_fcntl(fd, F_GETFL, 0);
    if (fl >= 0 && (fl & O_DIRECT))
        board_fcntl(fd, F_SETFL, fl & ~O_DIRECT);
}

}  // namespace

// ---- opening and closing ------------------------------------------------------

GFile* GFileOpen(const char* path, int flags, GFILE_TYPE type)
{
    if (type >= kTypes)
        __assert_fail("0", "gfile_common", __LINE__, __PRETTY_FUNCTION__);
    // The handle comes last: a refused open leaves nothing allocated.
    return wrap(type, kOps[type].open(path, flags));
}

GFile* GFileOpenRING(const char* path, int flags, int64_t ring_size, GFILE_TYPE type)
{
    if (type == GFILE_TYPE_ARRAY)
        return wrap(type, GFArrayOpenRING(path, flags, ring_size));
    if (type == GFILE_TYPE_LIST)
        return wrap(type, GFListOpenRING(path, flags, uint64_t(ring_size)));
    return nullptr;
}

int GFileClose(GFile* h)
{
    if (h == nullptr)
        return -1;
    if (h->type >= kTypes)
        __assert_fail("0", "gfile_common", __LINE__, __PRETTY_FUNCTION__);
    const int closed = kOps[h->type].close(h->impl);
    free(h);
    return closed == 1 ? 1 : -1;
}

// ---- data -------------------------------------------------------------------------

int GFileWrite(GFile* h, const void* buf, uint32_t count)
{
    const GFileOps* o = ops_of(h);
    return o != nullptr && buf != nullptr ? o->write(h->impl, buf, count) : -1;
}

int GFileRead(GFile* h, void* buf, uint32_t count)
{
    const GFileOps* o = ops_of(h);
    return o != nullptr && buf != nullptr ? o->read(h->impl, buf, count) : -1;
}

int64_t GFileSeek(GFile* h, int64_t offset, int whence)
{
    const GFileOps* o = ops_of(h);
    return o != nullptr ? o->seek(h->impl, offset, whence) : -1;
}

int64_t GFileGetSize(GFile* h)
{
    const GFileOps* o = ops_of(h);
    return o != nullptr ? o->size(h->impl) : -1;
}

int64_t GFileGetFreeSpace(GFile* h)
{
    const GFileOps* o = ops_of(h);
    return o != nullptr ? o->freespace(h->impl) : -1;
}

int64_t GgetMaxWritableTotalFileSize(GFile* h)
{
    if (ops_of(h) == nullptr)
        return -1;
    if (gfarray_file* a = array_of(h))
        return gf_array_getmaxwritablesize(a);
    printf("libfaccess: GFILE_TYPE_LIST/GFILE_TYPE_SIMPLE not implement GgetMaxWritableTotalFileSize() ");
    return -1;
}

int GFileSetWriteNextFile(GFile* h, int64_t position)
{
    gfarray_file* a = array_of(h);
    return a != nullptr ? gf_array_setwritenextfile(a, position) : -1;
}

void gfile_clear_direct(GFile* h)
{
    if (gfarray_file* a = array_of(h)) {
        a->open_flags &= ~O_DIRECT;
        for (int k = 0; k < a->table_size; ++k)
            drop_direct(a->parts[k].fd);
    } else if (gflist_file* l = list_of(h)) {
        l->open_flags &= ~O_DIRECT;
        drop_direct(l->fd);
    } else if (gf_simple_file* s = simple_of(h)) {
        drop_direct(s->fd);
    }
}

namespace {

// What a writer's data is found by lasts too: the folder holding an array
// writer's parts; the folders of a list writer's parts and of its listing
// (which names the part folder; the listing itself gf_list_sync synced). A
// new recording whose data was synced is otherwise lost at a power cut with
// its names. true when done, or when the handle writes nothing.
bool sync_writer_names(GFile* h)
{
    if (gfarray_file* a = array_of(h)) {
        if ((a->flags & GFARRAY_FLAG_WRITE) == 0)
            return true;
        char part[GFARRAY_PATH_SIZE];
        gfarray::part_path(a, 0, part);
        return gfarray::sync_dir_of(part) == 0;
    }
    gflist_file* l = list_of(h);
    if (l == nullptr || !gflist::is_writer(l))
        return true;
    const bool parts = gfarray::sync_dir_of(gflist::part_path(l->name, 0, l->ext)) == 0;
    return gfarray::sync_dir_of(gflist::meta_path(l->name)) == 0 && parts;
}

}  // namespace

int gfile_sync(GFile* h)
{
    bool ok = ops_of(h) != nullptr;
    auto sync = [&](int fd, bool open) {
        if (open && board_fsync(fd) != 0)
            ok = false;
    };
    if (gfarray_file* a = array_of(h)) {
        for (int k = 0; k < a->table_size; ++k)
            sync(a->parts[k].fd, a->parts[k].fd != 0);
    } else if (gflist_file* l = list_of(h)) {
        ok = ok && gf_list_sync(l) == 1;
    } else if (gf_simple_file* s = simple_of(h)) {
        sync(s->fd, s->fd >= 0);
    }
    ok = ok && sync_writer_names(h);
    return ok ? 1 : -1;
}

// ---- list recordings ----------------------------------------------------------------

int GFileWriteIFO(GFile* h, const void* data, uint32_t count)
{
    gflist_file* l = list_of(h);
    return l != nullptr ? gf_list_ifo_write(l, data, count) : -1;
}

int GFileReadIFO(GFile* h, void* buf, uint32_t count)
{
    gflist_file* l = list_of(h);
    return l != nullptr ? gf_list_ifo_read(l, buf, count) : -1;
}

int64_t GFileSeekIFO(GFile* h, int64_t offset, int whence)
{
    gflist_file* l = list_of(h);
    return l != nullptr ? gf_list_ifo_seek(l, offset, whence) : -1;
}

int GFileResetIFO(GFile* h)
{
    gflist_file* l = list_of(h);
    return l != nullptr ? gf_list_ifo_reset(l) : -1;
}

int GFileABCopy(GFile* src, int64_t start, int64_t end, GFile* dst)
{
    gflist_file* s = list_of(src);
    gflist_file* d = list_of(dst);
    if (s == nullptr || d == nullptr)
        return -1;
    return gf_list_abcopy(s, uint64_t(start), uint64_t(end), d);
}

int GFileMerge(GFile* first, GFile* second)
{
    if (first == nullptr || second == nullptr) {
        printf("libfaccess: GFileMerge open file error\n");
        return GFLIST_FAILED;
    }
    gflist_file* a = list_of(first);
    gflist_file* b = list_of(second);
    return a != nullptr && b != nullptr ? gf_list_filemerge(a, b) : GFLIST_FAILED;
}

int GFileSplit(GFile* first, GFile* second, int64_t position)
{
    if (first == nullptr || second == nullptr) {
        printf("libfaccess: GFileSplit open file error\n");
        return GFLIST_FAILED;
    }
    gflist_file* a = list_of(first);
    gflist_file* b = list_of(second);
    return a != nullptr && b != nullptr ? gf_list_filesplit(a, b, uint64_t(position)) : GFLIST_FAILED;
}

int GFileABCut(GFile* h, int64_t a, int64_t b)
{
    gflist_file* l = list_of(h);
    return l != nullptr ? gf_list_abcut(l, uint64_t(a), uint64_t(b)) : GFLIST_FAILED;
}

// ---- by name ----------------------------------------------------------------------------

int GFileTestExist(const char* path, GFILE_TYPE type)
{
    if (path == nullptr)
        return GFARRAY_NOT_FOUND;
    // -1 when whether it is there is not known.
    struct stat st;
    if (board_stat(path, &st) == 0)
        return 1;
    if (errno != ENOENT)
        return -1;
    char name[GFARRAY_NAME_SIZE], ext[GFARRAY_EXT_SIZE];
    if (gf_array_splitname(path, name, ext) != 0 || ext[0] == '\0') {
        printf("libfacess: GFileTestExist filename %s format error\n", path);
        return GFARRAY_NOT_FOUND;
    }
    if (type == GFILE_TYPE_ARRAY)
        return gf_array_exist(name, ext);
    if (type == GFILE_TYPE_LIST)
        return gf_list_exist(name, ext);
    return 0;
}

int GFileDelete(const char* path)
{
    if (path == nullptr)
        return GFARRAY_FAILED;
    char name[GFARRAY_NAME_SIZE], ext[GFARRAY_EXT_SIZE];
    if (gf_array_splitname(path, name, ext) != 0)
        return GFARRAY_FAILED;
    if (ext[0] == '\0') {
        printf("libfacess: GFileDelete filename %s has no '.', delete directly !\n", path);
        if (board_unlink(path) == 0)
            return GFARRAY_OK;
        return errno == ENOENT ? GFARRAY_NOT_FOUND : GFARRAY_FAILED;
    }
    if (strcmp(ext, ".meta") == 0) {
        printf("input name is metadata, try list delete\n");
        return gf_list_filedelete(path, name, ext);
    }
    const std::string meta = std::string(name) + ".meta";
    if (BoardFd(board_open(meta.c_str(), O_RDONLY)).is_open()) {
        printf("meta file is exist, try list delete\n");
        return gf_list_filedelete(meta.c_str(), name, ".meta");
    }
    if (errno != ENOENT) {
        // Whether the recording is a list one is not known.
        printf("libfaccess: metadata file %s open error\n", meta.c_str());
        return GFARRAY_FAILED;
    }
    printf("try array delete\n");
    return gf_array_filedelete(path, name, ext);
}

int GFileRename(const char* old_path, const char* new_path)
{
    if (old_path == nullptr || new_path == nullptr)
        return GFARRAY_FAILED;
    printf("[GFileRename] old_file_name: %s, new_file_name: %s\n", old_path, new_path);
    return gf_array_filerename(old_path, new_path);
}

int GFileSetReadOnly(const char* path, int protect)
{
    return gf_array_setreadonly(path, protect);
}

void GFileGetFileName(const char* dir, const char* entry, char* out, int out_size, char* first)
{
    gf_array_getfilename(dir, entry, out, out_size, first);
}

void GFileGetPartNames(const char* dir, const char* path, int* count, char (*names)[GFARRAY_PARTNAME_SIZE])
{
    gf_array_getpartnames(dir, path, count, names);
}

int64_t GFileGetSizeByName(const char* path, int* writing)
{
    int64_t size = gf_array_getsizebyname(path, writing);
    if (size == -1)
        size = gf_list_getsizebyname(path, writing);
    return size;
}

int GFileCancelDelete()
{
    gf_array_canceldelete();
    return 1;
}

// ---- per-recording values -----------------------------------------------------------------

int GFileGetWrite(GFile* h)
{
    const int row = row_of(h);
    return row >= 0 ? gfdb_getwrite(row) : -1;
}

int GFileGetLengthTime(GFile* h)
{
    if (ops_of(h) == nullptr)
        return -1;
    const int row = row_of(h);
    return row >= 0 ? gfdb_getlengthtime(row) : 0;
}

int GFilePutLengthTime(GFile* h, int32_t value)
{
    const int row = row_of(h);
    return row >= 0 ? gfdb_putlengthtime(row, value) : -1;
}

int GFileGetTvFormat(GFile* h)
{
    const int row = row_of(h);
    return row >= 0 ? gfdb_gettvformat(row) : -1;
}

int GFilePutTvFormat(GFile* h, int value)
{
    const int row = row_of(h);
    return row >= 0 ? gfdb_puttvformat(row, int8_t(value)) : -1;
}

int GFileGetBitrate(GFile* h)
{
    const int row = row_of(h);
    return row >= 0 ? gfdb_getbitrate(row) : -1;
}

int GFilePutBitrate(GFile* h, int32_t value)
{
    const int row = row_of(h);
    return row >= 0 ? gfdb_putbitrate(row, value) : -1;
}

int GFileCreateContext(GFile* h, int size, int withMutex, gfdb_context_destructor destructor)
{
    const int row = row_of(h);
    return row >= 0 ? gfdb_createcontext(row, size, withMutex, destructor) : -1;
}

int GFileGetContext(GFile* h, void** data, osal_mutex_t** mutex, int* size)
{
    const int row = row_of(h);
    return row >= 0 ? gfdb_getcontext(row, data, mutex, size) : -1;
}

int GFilePutContext(GFile* h, void* data, osal_mutex_t* mutex, int size)
{
    const int row = row_of(h);
    return row >= 0 ? gfdb_putcontext(row, data, mutex, size) : -1;
}

// ---- disk locks ------------------------------------------------------------------------------

int GFileLock(GFile* h, int wait)
{
    if (ops_of(h) == nullptr || wait != -1)
        return -1;
    if (gf_simple_file* s = simple_of(h))
        return gf_simple_lock(s, wait);
    const int row = row_of(h);
    return row >= 0 ? gfdb_lock(row, wait) : -1;
}

int GFileUnlock(GFile* h)
{
    if (ops_of(h) == nullptr)
        return -1;
    if (gf_simple_file* s = simple_of(h))
        return gf_simple_unlock(s);
    const int row = row_of(h);
    return row >= 0 ? gfdb_unlock(row) : -1;
}

int GFileLockDevice(const char* path)
{
    return path != nullptr ? gfdb_lockpath(path) : -1;
}

int GFileUnlockDevice(const char* path)
{
    return path != nullptr ? gfdb_unlockpath(path) : -1;
}
