// A freshly reset simulated board with the platform library registered.
#pragma once

#include <gtest/gtest.h>

#include "platform/pli.h"
#include "sim/board/board.h"

// Tests share the single board from sim::Board::get(), so each SetUp resets it between closing and
// reopening the library.
class BoardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pli_close();
        board().reset();
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_EQ(pli_init(), 0);
    }

    void TearDown() override
    {
        pli_freeAllContinuousMemory();
        pli_close();
    }

    static sim::Board& board() { return sim::Board::get(); }
    static sim::RegisterFile& regs() { return board().regs(); }
};
