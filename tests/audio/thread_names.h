// The names the board's platform driver holds for the process's live
// threads, and a wait for a thread of a name to come or go.
#pragma once

#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "sim/board/board.h"
#include "tests/common/eventually.h"

namespace audio_test {

inline std::set<std::string> thread_names()
{
    std::set<std::string> names;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.insert(sim::Board::get().auth().thread_name(pid_t(atoi(e->d_name))));
        closedir(d);
    }
    return names;
}

// True once `count` threads of `name` are listed: a thread starts a moment
// after its creation returns, and a joined thread's task stays listed a
// moment after the join returns.
inline bool threads_named(const std::string& name, size_t count)
{
    return Eventually([&] { return thread_names().count(name) == count; });
}

}  // namespace audio_test
