// List storage type: the side file "1.ifo" in the part directory, which
// keeps its users' bytes unchanged.
#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "filestore/list_internal.h"
#include "platform/board.h"

using namespace gflist;

namespace {

// A writer creates the side file at its first use. 0, or -1.
int ensure_side_file(gflist_file* f)
{
    if (f->ifo_handle >= 0)
        return 0;
    if (!is_writer(f))
        return -1;
    const std::string path = std::string(f->name) + "/" + kSideFile;
    f->ifo_handle = board_open(path.c_str(), O_RDWR | O_CREAT, kFileMode);
    if (f->ifo_handle < 0) {
        printf("libfaccess: IFO file %s create error!\n", path.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

int gf_list_ifo_write(gflist_file* f, const void* buf, uint32_t n)
{
    if (f == nullptr || buf == nullptr)
        return -1;
    if (ensure_side_file(f) != 0) {
        if (!is_writer(f))
            printf("libfaccess, write %d bytes error, errno: %d\n", int(n), EBADF);
        return -1;
    }
    ssize_t w = board_write(f->ifo_handle, buf, n);
    if (w != ssize_t(n)) {
        printf("libfaccess, write %d bytes error, errno: %d\n", int(n), w < 0 ? errno : 0);
        return -1;
    }
    return int(n);
}

int gf_list_ifo_read(gflist_file* f, void* buf, uint32_t n)
{
    if (f == nullptr || buf == nullptr || f->ifo_handle < 0)
        return -1;
    return int(board_read(f->ifo_handle, buf, n));
}

int64_t gf_list_ifo_seek(gflist_file* f, int64_t offset, int whence)
{
    if (f == nullptr || ensure_side_file(f) != 0)
        return -1;
    return int64_t(board_lseek(f->ifo_handle, off_t(offset), whence));
}

int gf_list_ifo_reset(gflist_file* f)
{
    if (f == nullptr || f->ifo_handle < 0)
        return -1;
    if (board_ftruncate(f->ifo_handle, 0) != 0) {
        printf("libfaccess: gf_list_ifo_reset ftruncate file error, errno: %d\n", errno);
        return -1;
    }
    printf("libfaccess: ftruncate success\n");
    // The next write must start the emptied file, not leave a hole.
    if (board_lseek(f->ifo_handle, 0, SEEK_SET) != 0) {
        printf("libfaccess: gf_list_ifo_reset seek file error, errno: %d\n", errno);
        return -1;
    }
    return 1;
}
