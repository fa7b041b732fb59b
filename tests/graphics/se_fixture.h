// A simulated board with the 2D engine driver open.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "graphics/se_driver.h"
#include "graphics/se_lib.h"
#include "sim/video/se_engine.h"
#include "tests/common/board_fixture.h"

// The library's check messages go to the console (stdout): the dying child
// sends them to stderr, where the death test looks.
#define EXPECT_STOPS(statement, regex) \
    EXPECT_DEATH(                      \
        {                              \
            fflush(stdout);            \
            dup2(2, 1);                \
            statement;                 \
        },                             \
        regex)

class SeTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        ASSERT_EQ(se_open(), S_OK);
        engine().clear_executed();
    }
    void TearDown() override
    {
        while (pSeDeviceInfo != nullptr)
            se_close();
        BoardTest::TearDown();
    }
    static sim::SeEngine& engine() { return sim::se_engine(); }

    // The words held in the command buffer, not yet flushed.
    static std::vector<uint32_t> buffered()
    {
        std::vector<uint32_t> w(pSeDeviceInfo->cmdLength / 4);
        if (!w.empty())
            memcpy(w.data(), pSeDeviceInfo->buffer, pSeDeviceInfo->cmdLength);
        return w;
    }
    // The 8-word blocks in the buffer.
    static std::vector<std::vector<uint32_t>> blocks()
    {
        std::vector<uint32_t> w = buffered();
        std::vector<std::vector<uint32_t>> out;
        for (size_t i = 0; i + 8 <= w.size(); i += 8)
            out.emplace_back(w.begin() + long(i), w.begin() + long(i) + 8);
        return out;
    }
    static std::vector<uint32_t> reg_write(uint32_t offset, uint32_t value)
    {
        return {0x1u | (offset & 0xFFF) << 4, value, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF};
    }
    static SE_RECT rect(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint8_t slot = 0)
    {
        SE_RECT r{};
        r.x = x;
        r.y = y;
        r.width = w;
        r.height = h;
        r.slot = slot;
        return r;
    }
};
