// Process state that a test cannot give back through the system's own
// interfaces: the scaler task (it has no end), the last-line variant (no
// selector clears both), the auto colour results and the share-block slot
// layout (only a new run writes them). A test that changes such state marks
// it; a test that needs the process's first state of a marked piece runs
// alone in a fresh copy of this program instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace first_state {

enum Piece { kScalerTask, kLastLineVariant, kAutoColour, kSlotLayout, kPieces };

inline bool g_marked[kPieces];

inline void Mark(Piece piece) { g_marked[piece] = true; }
inline bool Marked(Piece piece) { return g_marked[piece]; }

// Runs the current test alone in a fresh copy of this program (every case
// of its filter, whatever shard this one is): its exit status, with what it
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
    const std::string cmd = "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX '" + self + "' --gtest_filter=" +
                            test->test_suite_name() + "." + test->name() + " > '" + log + "' 2>&1";
    const int status = system(cmd.c_str());
    std::ifstream in(log);
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    unlink(log);
    return status;
}

}  // namespace first_state

// In a test that needs the first state of `piece`: once the piece is marked,
// the test passes or fails as its fresh copy does, and returns.
#define RUN_ALONE_ONCE_MARKED(piece)                                  \
    do {                                                              \
        if (first_state::Marked(piece)) {                             \
            std::string alone_text;                                   \
            EXPECT_EQ(first_state::RunAlone(&alone_text), 0) << alone_text; \
            return;                                                   \
        }                                                             \
    } while (0)
