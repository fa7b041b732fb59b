#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/board.h"

namespace {

// Writes go out in blocks of this size, as a stdio stream would send them.
constexpr size_t kWriteBlock = 4096;
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kPrivateMode = 0600;

// All of data, repeating short writes; false on an error.
bool write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = board_write(fd, data, std::min(size, kWriteBlock));
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The folder that holds path's last component.
std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file `path` names: symbolic links followed to the name that is not
// one (which may not exist yet), so that the link stays and the file it
// names is replaced. False when a link cannot be read or the chain is too
// long.
constexpr int kMostLinks = 40;

bool linked_file(const char* path, std::string* out)
{
    std::string at = path;
    for (int hops = 0; hops <= kMostLinks; ++hops) {
        char target[4096];
        const ssize_t n = board_readlink(at.c_str(), target, sizeof target);
        if (n < 0) {
            *out = at;
            return errno == EINVAL || errno == ENOENT;  // not a link, or nothing there
        }
        if (size_t(n) >= sizeof target) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string link(target, size_t(n));
        at = link[0] == '/' ? link : folder_of(at) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

}  // namespace

bool file_sync_folder(const char* path)
{
    const int fd = board_open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool synced = board_fsync(fd) == 0;
    return board_close(fd) == 0 && synced;
}

int file_replace(const char* named, const void* data, size_t size)
{
    std::string file;
    if (named == nullptr || named[0] == '\0' || (data == nullptr && size != 0) || !linked_file(named, &file))
        return FILE_REPLACE_FAILED;
    const char* path = file.c_str();
    // The old file's permission bits; a file that cannot be looked at is not
    // taken for a missing one.
    struct stat st {};
    bool replacing = false;
    if (board_stat(path, &st) == 0)
        replacing = true;
    else if (errno != ENOENT)
        return FILE_REPLACE_FAILED;
    const std::string tmp = std::string(path) + ".tmp";
    // A file left by an earlier cut goes first, so the new one is ours alone.
    if (board_unlink(tmp.c_str()) != 0 && errno != ENOENT)
        return FILE_REPLACE_FAILED;
    const int fd = board_open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, replacing ? kPrivateMode : kNewFileMode);
    if (fd < 0)
        return FILE_REPLACE_FAILED;
    bool ok = write_all(fd, static_cast<const char*>(data), size) && board_fsync(fd) == 0;
    ok = board_close(fd) == 0 && ok;
    if (ok && replacing)
        ok = board_chmod(tmp.c_str(), st.st_mode & 07777) == 0;
    if (!ok || board_rename(tmp.c_str(), path) != 0) {
        board_unlink(tmp.c_str());
        return FILE_REPLACE_FAILED;
    }
    return file_sync_folder(path) ? FILE_REPLACE_DONE : FILE_REPLACE_UNSYNCED;
}
