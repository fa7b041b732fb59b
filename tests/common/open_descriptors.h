// The descriptors open in this process, from /proc/self/fd: a test takes
// them before and after a run to show that the run left none open on any
// of its paths.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <string>

inline size_t open_descriptors()
{
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr)
            ++n;
        closedir(d);
    }
    return n;
}

// Each descriptor with what it names ("/path", "pipe:[...]"); the one of
// the listing itself is among them.
inline std::map<int, std::string> open_descriptor_targets()
{
    std::map<int, std::string> out;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            char target[PATH_MAX];
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            out[atoi(e->d_name)] = n > 0 ? std::string(target, size_t(n)) : std::string();
        }
        closedir(d);
    }
    return out;
}

// What `after` holds open that `before` did not, one "fd target" a line.
inline std::string left_open(const std::map<int, std::string>& before, const std::map<int, std::string>& after)
{
    std::string out;
    for (const auto& [fd, target] : after) {
        const auto it = before.find(fd);
        if (it == before.end() || it->second != target)
            out += std::to_string(fd) + " " + target + "\n";
    }
    return out;
}
