// What the storage fault campaigns share: the names of the storage model's
// calls for the tables they print, and cmp's verdict on two host files.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "sim/storage_model.h"

extern char** environ;

namespace store_calls {

inline const char* name(sim::StoreCall c)
{
    using sim::StoreCall;
    switch (c) {
    case StoreCall::Open: return "open";
    case StoreCall::Close: return "close";
    case StoreCall::Read: return "read";
    case StoreCall::Write: return "write";
    case StoreCall::Lseek: return "lseek";
    case StoreCall::Statfs: return "statfs";
    case StoreCall::Unlink: return "unlink";
    case StoreCall::Rename: return "rename";
    case StoreCall::Link: return "link";
    case StoreCall::Mkdir: return "mkdir";
    case StoreCall::Rmdir: return "rmdir";
    case StoreCall::Chmod: return "chmod";
    case StoreCall::Ftruncate: return "ftruncate";
    case StoreCall::Fsync: return "fsync";
    case StoreCall::Fstat: return "fstat";
    case StoreCall::Sendfile: return "sendfile";
    case StoreCall::Ioctl: return "udf cut";  // the board-only request the stores make
    case StoreCall::Stat: return "stat";
    case StoreCall::Mmap: return "mmap";
    }
    return "?";
}

// cmp's verdict on two host files: true when they hold the same bytes.
inline bool cmp_same(const std::string& a, const std::string& b)
{
    const char* argv[] = {"cmp", "-s", a.c_str(), b.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/usr/bin/cmp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace store_calls
