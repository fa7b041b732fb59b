#include "scaler/display/scaler_clock.h"

#include "tests/common/board_fixture.h"

namespace {

class ScalerClockTest : public BoardTest {};

TEST_F(ScalerClockTest, BandCodeByPreDivider)
{
    struct Case {
        uint32_t m, n;
        uint8_t code;
    } cases[] = {{35, 3, 209}, {12, 5, 71}, {100, 6, 56}, {255, 15, 144}};
    for (const Case& c : cases)
        EXPECT_EQ(drvif_clock_freq_to_code(c.m, c.n), c.code) << c.m << "/" << c.n;
}

TEST_F(ScalerClockTest, OffsetWrittenAfterTheActiveLines)
{
    regs().poke(0xb802801c, 100);
    regs().poke(0xb8000540, 0xFFFFFFFF);
    drvif_clock_set_dclk_offset(0x1ABC);
    EXPECT_EQ(regs().peek(0xb8000540), 0xF0000000u | 0xABCu << 16 | 0xFFFEu | 0x5u);
    EXPECT_EQ(regs().log_of(0xb8028248).size(), 101u);  // lines 1..101
}

TEST_F(ScalerClockTest, OffsetWaitGivesUp)
{
    regs().poke(0xb802801c, 0xFFF);  // the counter never passes it
    drvif_clock_set_dclk_offset(0x123);
    EXPECT_EQ(regs().log_of(0xb8028248).size(), 206081u);
    EXPECT_EQ(regs().peek(0xb8000540) >> 16 & 0xFFF, 0x123u);
}

}  // namespace
