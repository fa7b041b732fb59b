// board_fopen: a stdio stream through the seam's own file calls
// (board_open and board_fdopen), so that the board's file models (the
// storage model on the simulated board) see its open, transfers and close
// and can fail them. Apart from the paths of board_paths.cpp, since it needs
// the back end's calls.
#include <fcntl.h>

#include <cerrno>

#include "platform/board.h"

namespace {

// fopen's mode as open flags: "r", "w" or "a", each with "+"; "b" changes
// nothing, "e" closes the descriptor on exec, "x" refuses a file that is
// there. False for any other mode.
bool open_flags(const char* mode, int* flags)
{
    int access = 0;
    switch (mode[0]) {
    case 'r': access = O_RDONLY; break;
    case 'w': access = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': access = O_WRONLY | O_CREAT | O_APPEND; break;
    default: return false;
    }
    int extra = 0;
    for (const char* c = mode + 1; *c != '\0'; ++c) {
        switch (*c) {
        case '+': access = (access & ~O_ACCMODE) | O_RDWR; break;
        case 'b': break;
        case 'e': extra |= O_CLOEXEC; break;
        case 'x': extra |= O_EXCL; break;
        default: return false;
        }
    }
    *flags = access | extra;
    return true;
}

}  // namespace

FILE* board_fopen(const char* path, const char* mode)
{
    int flags = 0;
    if (!open_flags(mode, &flags)) {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = board_open(path, flags, 0666);
    if (fd < 0)
        return nullptr;
    FILE* f = board_fdopen(fd, mode);
    if (f == nullptr) {
        const int error = errno;
        board_close(fd);
        errno = error;
    }
    return f;
}
