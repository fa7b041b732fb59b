#include "scaler/display/scaler_display.h"

#include <gtest/gtest.h>

#include "scaler/display/scaler_vgip.h"
#include "sim/video/scaler_model.h"
#include "tests/common/board_fixture.h"

namespace scaler_display_bg_test {

namespace {

constexpr uint32_t kDoubleBuffer = 0xb8028028;
constexpr uint32_t kMainControl = 0xb8028100;
constexpr uint32_t kPattern = 0xb8029000;

using DisplayBgTest = BoardTest;

TEST_F(DisplayBgTest, ColourTypesAndDisplays)
{
    struct Case {
        uint8_t display;
        int type;
        uint32_t reg;
        uint32_t want;  // from 0xffffffff
    } cases[] = {
        {0, SCALER_COLOR_BACKGROUND, 0xb802810c, 0xfffff123},
        {0, SCALER_COLOR_BORDER, 0xb8028108, 0xf123ffff},
        {0, SCALER_COLOR_BORDER2, 0xb8028108, 0xfffff123},
        {1, SCALER_COLOR_BACKGROUND, 0xb802820c, 0xfffff123},
        {1, SCALER_COLOR_BORDER, 0xb8028208, 0xf123ffff},
    };
    for (const Case& c : cases) {
        regs().poke(c.reg, 0xffffffff);
        regs().poke(kDoubleBuffer, 0);
        drvif_scalerdisplay_set_bg_color(c.display, c.type, 0xf1, 0x32, 0x53);  // low nibbles only
        EXPECT_EQ(regs().peek(c.reg), c.want) << int(c.display) << "/" << c.type;
        EXPECT_EQ(regs().peek(kDoubleBuffer), 5u) << "applied at the next frame";
    }
}

TEST_F(DisplayBgTest, UnknownTypeOrDisplayWritesNothing)
{
    regs().clear_log();
    drvif_scalerdisplay_set_bg_color(0, 3, 1, 2, 3);
    drvif_scalerdisplay_set_bg_color(2, SCALER_COLOR_BACKGROUND, 1, 2, 3);
    for (const auto& a : regs().log())
        EXPECT_NE(a.kind, sim::RegAccess::Write) << std::hex << a.addr;
}

TEST_F(DisplayBgTest, DoubleBufferApply)
{
    regs().poke(kDoubleBuffer, 0x4);
    drvif_scalerdisplay_dbuffer_apply(0);
    EXPECT_EQ(regs().peek(kDoubleBuffer), 1u);
    drvif_scalerdisplay_dbuffer_apply(1);
    EXPECT_EQ(regs().peek(kDoubleBuffer), 5u);
}

TEST_F(DisplayBgTest, MainForceOnAndOff)
{
    regs().poke(kMainControl, 0xc01);
    regs().poke(0xb8028024, 0x00ab0001);
    drvif_scalerdisplay_force_bg(0, 0);
    EXPECT_EQ(regs().peek(kMainControl), 0x001u);
    drvif_scalerdisplay_force_bg(0, 1);
    EXPECT_EQ(regs().peek(kMainControl), 0x003u) << "event bits written as 0";
    EXPECT_EQ(regs().peek(0xb8028024), 0x00000001u);
}

// Releasing the main background ends a running test pattern at the next
// display event; with the pattern off it does not wait.
TEST_F(DisplayBgTest, ReleaseEndsTheTestPattern)
{
    regs().poke(kPattern, 0x0000003f);
    regs().on_read(kMainControl, [](uint32_t, uint32_t stored) { return stored | 0x400; });
    drvif_scalerdisplay_force_bg(0, 0);
    EXPECT_EQ(regs().peek(kPattern), 0x0000004cu);

    regs().poke(kPattern, 0x3e);
    regs().clear_log();
    drvif_scalerdisplay_force_bg(0, 0);
    EXPECT_EQ(regs().peek(kPattern), 0x3eu);
    EXPECT_TRUE(regs().writes_of(kPattern).empty());
    EXPECT_EQ(regs().log_of(kMainControl).size(), 2u) << "one read-modify-write, no event wait";
}

TEST_F(DisplayBgTest, EventWaitClearsPendingBits)
{
    sim::scaler().set_frame_events(false);  // no event comes: each wait runs out
    struct Case {
        uint32_t reg, mask, start;
        std::vector<uint32_t> writes;
    } cases[] = {
        // VGIP status: the mask's bits are cleared, bits 25:24 kept.
        {0xb8022214, 0x4000000, 0x07000000, {0x04000000, 0x00000000}},
        // The mask includes bits 25:24: nothing is cleared.
        {0xb8022248, 0x2000000, 0x02000000, {}},
        // A running main display's control word is left alone.
        {0xb8028100, 0x400, 0x100, {}},
        // Any other register: set, then clear.
        {0xb8028100, 0x400, 0x000, {0x400, 0x000}},
    };
    for (const Case& c : cases) {
        regs().poke(c.reg, c.start);
        regs().clear_log();
        EXPECT_EQ(drv_scaler_wait_event(c.reg, c.mask), (c.start & c.mask) != 0 && c.writes.empty() ? 1 : 0)
            << std::hex << c.reg;
        std::vector<uint32_t> written;
        for (const auto& w : regs().writes_of(c.reg))
            written.push_back(w.value);
        EXPECT_EQ(written, c.writes) << std::hex << c.reg << "/" << c.mask;
    }
    // The running-display check, set and clear, then the budget of reads.
    EXPECT_EQ(regs().log_of(0xb8028100).size(), 5u + SCALER_WAIT_READS);
}

}  // namespace

}  // namespace scaler_display_bg_test
