// Process state that a test cannot give back through the system's own
// interfaces (a table registered for good, a copy taken once per run). A
// test that changes such state marks it, or asks the system whether it
// still holds; a test that needs the process's first state runs alone in a
// fresh copy of this program instead. Each suite numbers its own pieces.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "tests/common/host_file.h"

namespace first_state {

constexpr int kMaxPieces = 16;
inline bool g_marked[kMaxPieces];

inline void Mark(int piece) { g_marked[piece] = true; }
inline bool Marked(int piece) { return g_marked[piece]; }

// True in the fresh copy that RunAlone starts.
inline bool InFreshCopy() { return getenv("FIRST_STATE_ALONE") != nullptr; }

// Runs the current test alone in a fresh copy of this program (every case
// of its filter, whatever shard this one is), once: a repeat in the copy
// would find the state its first run changed. Its exit status, with what it
// printed in *text.
inline int RunAlone(std::string* text)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    char log[] = "/tmp/first_state_logXXXXXX";
    const int fd = mkstemp(log);
    if (fd < 0)
        return -1;
    close(fd);
    const std::string cmd = "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX FIRST_STATE_ALONE=1 '" + self +
                            "' --gtest_repeat=1 --gtest_filter=" + test->test_suite_name() + "." + test->name() +
                            " > '" + log + "' 2>&1";
    const int status = system(cmd.c_str());
    *text = host_file::Text(log);
    unlink(log);
    return status;
}

}  // namespace first_state

// In a test that needs a first state: unless `holds`, the test passes or
// fails as its fresh copy does, and returns. A fresh copy that lacks the
// state fails instead of starting another.
#define RUN_ALONE_UNLESS(holds)                                                               \
    do {                                                                                      \
        if (!(holds)) {                                                                       \
            ASSERT_FALSE(first_state::InFreshCopy()) << "a fresh copy lacks the first state"; \
            std::string alone_text;                                                           \
            EXPECT_EQ(first_state::RunAlone(&alone_text), 0) << alone_text;                   \
            return;                                                                           \
        }                                                                                     \
    } while (0)

// The same once another test has marked `piece`.
#define RUN_ALONE_ONCE_MARKED(piece) RUN_ALONE_UNLESS(!first_state::Marked(piece))
