/*
 * Runs each board transfer through transfer_any, which repeats it after EINVAL with O_DIRECT
 * cleared and then restores the flags. direct_io_read_full loops over direct_io_read, so each
 * piece gets its own fallback. The flags belong to the open file description, so duplicates of a
 * descriptor share the change while it lasts.
 */
#include "platform/direct_io.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

#include "platform/board.h"

namespace {

// The flags of a descriptor open with O_DIRECT, or -1.
int direct_flags(int fd)
{
    const int flags = board_fcntl(fd, F_GETFL, 0);
    return flags >= 0 && (flags & O_DIRECT) != 0 ? flags : -1;
}

// `transfer` once; refused by a direct descriptor among `fds`, once more
// with O_DIRECT dropped from those for that call. errno stays the
// transfer's.
ssize_t transfer_any(const int (&fds)[2], const std::function<ssize_t()>& transfer)
{
    ssize_t n = transfer();
    if (n >= 0 || errno != EINVAL)
        return n;
    int flags[2] = {-1, -1};
    bool dropped = false;
    for (int i = 0; i < 2; ++i) {
        // -1 marks an unused place. A descriptor given twice is handled once, so its original
        // flags are saved and restored once.
        if (fds[i] < 0 || (i == 1 && fds[1] == fds[0]))
            continue;
        flags[i] = direct_flags(fds[i]);
        if (flags[i] >= 0 && board_fcntl(fds[i], F_SETFL, flags[i] & ~O_DIRECT) == 0)
            dropped = true;
        else
            flags[i] = -1;
    }
    if (!dropped) {
        // The fcntl calls may have changed errno, so the transfer's own error is put back.
        errno = EINVAL;
        return -1;
    }
    n = transfer();
    // Saved before the flags are restored, as those calls can overwrite it.
    const int error = errno;
    for (int i = 0; i < 2; ++i)
        if (flags[i] >= 0)
            board_fcntl(fds[i], F_SETFL, flags[i]);
    errno = error;
    return n;
}

}  // namespace

size_t direct_io_alignment()
{
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? size_t(page) : 4096;
}

void* direct_io_alloc(size_t size)
{
    void* p = nullptr;
    // A size of 0 asks for 1 byte, since posix_memalign may answer 0 with a null pointer, which
    // would look like a failure.
    return posix_memalign(&p, direct_io_alignment(), size > 0 ? size : 1) == 0 ? p : nullptr;
}

void direct_io_free(void* p) { free(p); }

ssize_t direct_io_read(int fd, void* buf, size_t count)
{
    return transfer_any({fd, -1}, [&] { return board_read(fd, buf, count); });
}

ssize_t direct_io_read_full(int fd, void* buf, size_t count, size_t* arrived)
{
    auto* at = static_cast<char*>(buf);
    size_t done = 0;
    // Starts non-zero to enter the loop; a count of 0 skips it and returns 0.
    ssize_t n = 1;
    while (done < count && n != 0) {
        n = direct_io_read(fd, at + done, count - done);
        // An interrupted read moved nothing, so the same range is asked for again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        done += size_t(n);
    }
    if (arrived != nullptr)
        *arrived = done;
    return n < 0 ? -1 : ssize_t(done);
}

ssize_t direct_io_write(int fd, const void* buf, size_t count)
{
    return transfer_any({fd, -1}, [&] { return board_write(fd, buf, count); });
}

ssize_t direct_io_sendfile(int out_fd, int in_fd, off_t* offset, size_t count)
{
    // Either end may be the direct one, so both are checked.
    return transfer_any({out_fd, in_fd}, [&] { return board_sendfile(out_fd, in_fd, offset, count); });
}
