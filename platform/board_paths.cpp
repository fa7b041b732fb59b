// Board paths, shared by both back ends of the board seam.
#include "platform/board.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

const char* board_root()
{
    // Read on every call: a test may move the board to a folder of its own.
    const char* r = getenv("BOARD_ROOT");
    if (r == nullptr || strcmp(r, "/") == 0)
        return "";
    return r;
}

int board_resolve(const char* path, char* out, size_t out_size)
{
    const char* root = path[0] == '/' ? board_root() : "";
    int n = snprintf(out, out_size, "%s%s", root, path);
    if (n < 0 || static_cast<size_t>(n) >= out_size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return 0;
}

DIR* board_opendir(const char* path)
{
    char real[4096];
    if (board_resolve(path, real, sizeof real) != 0)
        return nullptr;
    return opendir(real);
}

char* board_realpath(const char* path)
{
    char real[4096];
    if (board_resolve(path, real, sizeof real) != 0)
        return nullptr;
    char* host = realpath(real, nullptr);
    if (host == nullptr || path[0] != '/' || board_root()[0] == '\0')
        return host;
    // The host path of an absolute board path lies under the board root;
    // give it back as the board names it.
    char* root = realpath(board_root(), nullptr);
    if (root == nullptr) {
        free(host);
        return nullptr;
    }
    size_t n = strlen(root);
    char* board = nullptr;
    if (strncmp(host, root, n) == 0 && (host[n] == '\0' || host[n] == '/'))
        board = strdup(host[n] == '\0' ? "/" : host + n);
    else
        errno = EXDEV;  // a link led out of the board
    free(root);
    free(host);
    return board;
}
