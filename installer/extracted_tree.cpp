// Judge of extracted nested archives and the reader's open of their files.
#include "installer/extracted_tree.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/package.h"
#include "platform/board_handle.h"
#include "platform/shell_quote.h"

namespace {

// Returns -1 in every case, so a caller can print the reason and fail in one return statement.
int refuse(const std::string& path, const char* why)
{
    printf("ERROR: refused archive member, %s (%s)!\n", path.c_str(), why);
    return -1;
}

// Names the type for the refusal line. Sockets have no name of their own and get the last text, as
// does a folder when check_extracted_file expected a file.
const char* kind_of(mode_t mode)
{
    if (S_ISLNK(mode))
        return "link";
    if (S_ISFIFO(mode))
        return "fifo";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "device";
    return "not a file";
}

// Every entry of the folder `dir`, depth first.
int walk(const std::string& dir)
{
    // Each level of recursion holds its own open DIR until its subfolders are done, so nesting
    // depth costs descriptors.
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return refuse(dir, strerror(errno));
    int r = 0;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // therefore cleared before each call that matters, here and at the foot of the loop.
    errno = 0;
    for (struct dirent* e = readdir(d); r == 0 && e != nullptr; e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        std::string path = dir + "/" + e->d_name;
        struct stat st;
        // lstat reports a link itself, not what it points to, so a link to a folder is refused
        // instead of being walked into.
        if (lstat(path.c_str(), &st) != 0)
            r = refuse(path, strerror(errno));
        else if (S_ISDIR(st.st_mode))
            r = walk(path);
        else if (!S_ISREG(st.st_mode))
            r = refuse(path, kind_of(st.st_mode));
        errno = 0;
    }
    // With r still 0 the loop ended on a null entry; a nonzero errno then means the folder was
    // read only in part, which counts as a refusal.
    if (r == 0 && errno != 0)
        r = refuse(dir, strerror(errno));
    closedir(d);
    return r;
}

}  // namespace

int check_extracted_tree(const char* host_dir)
{
    struct stat st;
    // lstat here too: a link standing in for the top folder is refused, even if it leads to a real
    // one.
    if (host_dir == nullptr || lstat(host_dir, &st) != 0 || !S_ISDIR(st.st_mode))
        return refuse(host_dir != nullptr ? host_dir : "(null)", "no folder");
    return walk(host_dir);
}

int check_extracted_file(const char* path)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return refuse(path, strerror(errno));
    return S_ISREG(st.st_mode) ? 0 : refuse(path, kind_of(st.st_mode));
}

namespace {

// A member name that tar would put outside the folder were it taken as it
// stands: absolute, or with ".." as a component.
bool escapes(const std::string& name)
{
    if (!name.empty() && name[0] == '/')
        return true;
    // Compares whole components, so "a..b" passes. For "a/../b" the first round takes "a" (0 to
    // 1), the second ".." (2 to 4) and returns true.
    for (size_t at = 0; at <= name.size();) {
        size_t end = name.find('/', at);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(at, end - at, "..") == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// Every name of tar's listing of `archive`. 0, or -1.
int check_listing(const char* archive, bool bzip2)
{
    std::string command = std::string("tar ") + (bzip2 ? "-tjf " : "-tf ") + shell_quote(archive);
    printf("command: %s\n", command.c_str());
    fflush(stdout);
    BoardFile list(popen(command.c_str(), "r"), pclose);
    if (!list.is_open())
        return refuse(archive, "no listing");
    int r = 0;
    char line[4096];
    while (r == 0 && fgets(line, sizeof line, list.get()) != nullptr) {
        std::string name(line, strcspn(line, "\n"));
        if (escapes(name))
            r = refuse(name, "leaves the folder");
    }
    // The exit status counts only if no name was refused: leaving the loop early can make tar fail
    // on the closed pipe, and the reason is already printed.
    if (list.close() != 0 && r == 0)
        r = refuse(archive, "tar cannot list it");
    return r;
}

}  // namespace

int extract_nested_archive(const char* archive, const char* dir, bool bzip2)
{
    // The listing must be judged first, because a member that leaves the folder would be written
    // where the later walk of `dir` never looks.
    if (check_listing(archive, bzip2) != 0)
        return -1;
    std::string command = std::string("tar ") + (bzip2 ? "jxvf " : "-xf ") + shell_quote(archive) + " -C " +
                          shell_quote(dir);
    if (run_install_command(command.c_str()) != 0)
        return -1;
    return check_extracted_tree(dir);
}

BoardFile open_regular_file(const char* path, const char* mode)
{
    // O_NONBLOCK keeps the open from waiting for a FIFO's writer; the type is then checked on the
    // descriptor, so the file judged is the file read.
    BoardFd fd(open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.is_open())
        return BoardFile();
    // Zeroed so that a failed fstat leaves a mode that is not regular, and the error becomes
    // EINVAL.
    struct stat st = {};
    int flags = 0;
    int saved = 0;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || (flags = fcntl(fd.get(), F_GETFL)) < 0 ||
        fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        saved = S_ISREG(st.st_mode) ? errno : EINVAL;
    } else if (FILE* f = fdopen(fd.get(), mode)) {
        fd.release();  // the stream owns it now
        return BoardFile(f);
    } else {
        saved = errno;
    }
    // Closing may change errno, so the saved value is put back after it.
    fd.close();
    errno = saved;
    return BoardFile();
}
