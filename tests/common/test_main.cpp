// Entry of every test executable: the simulated board runs on virtual time,
// so sleeps and time-outs cost no real time.
#include <gtest/gtest.h>

#include "sim/board/board.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    sim::Board::get().clock().set_virtual();
    sim::Board::get().uart().set_echo(false);
    return RUN_ALL_TESTS();
}
