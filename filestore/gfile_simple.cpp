// Simple storage type: a recording as one plain file, meant for removable
// disks, with no parts, no metadata and no row in the open-file table. The
// record tracks its own position and size.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>

#include "filestore/gfile.h"
#include "filestore/gfile_array_internal.h"
#include "platform/board.h"
#include "platform/board_handle.h"
#include "platform/direct_io.h"

namespace {

// Permission of the files a simple open creates.
constexpr mode_t kFileMode = 0644;

}  // namespace

gf_simple_file* gf_simple_open(const char* path, int flags)
{
    if (path == nullptr || strlen(path) >= size_t(GFSIMPLE_PATH_SIZE))
        return nullptr;
    BoardFd fd(board_open(path, flags, kFileMode));
    if (!fd.is_open()) {
        printf("libfaccess: file %s open error\n", path);
        return nullptr;
    }
    auto* f = static_cast<gf_simple_file*>(calloc(1, sizeof(gf_simple_file)));
    if (f == nullptr) {
        printf("libfaccess: malloc fail\n");
        return nullptr;
    }
    snprintf(f->path, sizeof f->path, "%s", path);
    // Sized by its end: a file whose size cannot be learnt is not opened.
    const off_t end = board_lseek(fd.get(), 0, SEEK_END);
    if (end < 0 || board_lseek(fd.get(), 0, SEEK_SET) != 0) {
        printf("libfaccess: file %s seek error\n", path);
        free(f);
        return nullptr;
    }
    f->fd = fd.release();
    f->size = uint64_t(end);
    f->position = 0;
    char* resolved = board_realpath(path);
    f->disk_lock = gfdb_disklock_of(resolved != nullptr ? resolved : path);
    free(resolved);
    return f;
}

int gf_simple_close(gf_simple_file* f)
{
    if (f == nullptr)
        return -1;
    f->disk_lock = nullptr;
    if (board_close(f->fd) != 0)
        printf("libfaccess: close file error\n");
    free(f);
    return 1;
}

int gf_simple_write(gf_simple_file* f, const void* buf, uint32_t count)
{
    if (f == nullptr || buf == nullptr)
        return -1;
    const ssize_t n = direct_io_write(f->fd, buf, count);
    if (n != ssize_t(count)) {
        printf("libfaccess: file write %d bytes error\n", int(count));
        return -1;
    }
    f->position += count;
    if (f->position > f->size)
        f->size = f->position;
    return int(count);
}

int gf_simple_read(gf_simple_file* f, void* buf, uint32_t count)
{
    if (f == nullptr || buf == nullptr)
        return -1;
    const ssize_t n = direct_io_read(f->fd, buf, count);
    if (n < 0) {
        const int err = errno;
        printf("libfaccess: file pos %lld read %d bytes error\n", (long long)f->position, int(count));
        return gfarray::read_error_code(err);
    }
    if (uint32_t(n) < count)
        printf("libfaccess: read bytes %d not enough %d, maybe reach file end\n", int(n), int(count));
    f->position += uint64_t(n);
    return int(n);
}

int64_t gf_simple_seek(gf_simple_file* f, int64_t offset, int whence)
{
    if (f == nullptr)
        return -1;
    const off_t r = board_lseek(f->fd, off_t(offset), whence);
    if (r < 0 || (whence == SEEK_SET && r != off_t(offset))) {
        printf("libfaccess: seek %lld error, ret: %lld, errno: %d\n", (long long)offset, (long long)r, errno);
        return -1;
    }
    f->position = uint64_t(r);
    return int64_t(r);
}

int64_t gf_simple_getsize(gf_simple_file* f)
{
    return f != nullptr ? int64_t(f->size) : -1;
}

int64_t gf_simple_getfreespace(gf_simple_file* f)
{
    if (f == nullptr)
        return -1;
    const char* slash = strrchr(f->path, '/');
    if (slash == nullptr)
        return -1;
    const std::string dir(f->path, size_t(slash - f->path));
    struct statfs st;
    if (board_statfs(dir.empty() ? "/" : dir.c_str(), &st) != 0) {
        printf("libfaccess: gf_simple_getfreespace call statfs error\n");
        return -1;
    }
    return int64_t(st.f_bfree) * int64_t(st.f_bsize);
}

int gf_simple_lock(gf_simple_file* f, int timeout)
{
    if (f == nullptr || f->disk_lock == nullptr || timeout != -1)
        return -1;
    pthread_mutex_lock(f->disk_lock);  // a second take by the holder returns at once
    return 1;
}

int gf_simple_unlock(gf_simple_file* f)
{
    if (f == nullptr || f->disk_lock == nullptr)
        return -1;
    pthread_mutex_unlock(f->disk_lock);
    return 1;
}
