// Capture-path teardown: the reset before a detection, the disable on signal
// loss, the capture stop of the active state and the memory release before a
// set-up.
#include "platform/io_reg.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/pq/color_di.h"
#include "sim/board/reg_file.h"
#include "sim/video/scaler_model.h"
#include "tests/scaler_timing/timing_fixture.h"

namespace path_test {

namespace {

constexpr uint32_t kVgipControl[2] = {0xb8022210, 0xb8022244};
constexpr uint32_t kVgipDelay[2] = {0xb8022220, 0xb8022254};
constexpr uint32_t kOnline[2] = {0xb8021200, 0xb8021214};
constexpr uint32_t kMemCapture[2] = {0xb8027220, 0xb8027248};
constexpr uint32_t kMemDisplay[2] = {0xb8027328, 0xb8027428};
constexpr uint32_t kMemMain = 0xb8027300;
constexpr uint32_t kMemApply = 0xb8027330;
constexpr uint32_t kMainDisplay = 0xb8028100, kSubDisplay = 0xb8028204;
constexpr uint32_t kTiming = 0xb8028000, kFrameSync = 1u << 26;
constexpr uint32_t kRtnr = 0xb80241a0;
constexpr uint32_t kDiControl = 0xb8024000, kDiBit14 = 1u << 14;

class PathTest : public TimingTest {
protected:
    void SetUp() override
    {
        TimingTest::SetUp();
        resume();
        quiet([] { drvif_memory_init(); });
        alloc_slots();
        regs().clear_log();
    }
    void TearDown() override
    {
        resume();
        TimingTest::TearDown();
    }

    // The DI/RTNR features suspended (the capture event shows at once) or
    // not.
    static void suspend()
    {
        regs().inject(sim::RegFault{sim::RegFault::ReadXor, sim::kVgipStatusMain, 1u << 24, -1});
        quiet([] { drvif_color_di_rtnr_suspend(1); });
        regs().clear_faults();
    }
    static void resume() { quiet([] { drvif_color_di_rtnr_suspend(0); }); }

    // Everything the teardown clears set on both paths.
    static void busy_paths()
    {
        for (int p = 0; p < 2; ++p) {
            regs().poke(kVgipControl[p], 0xFFFFFFFF);
            regs().poke(kVgipDelay[p], 0xFFFFFFFF);
            regs().poke(kOnline[p], 0xFFFFFFFF);
            regs().poke(kMemCapture[p], 0xFFFFFFFF);
            regs().poke(kMemDisplay[p], 0xFFFFFFFF);
            info(uint8_t(p), SLR_INPUT_POLARITY, 1);
            info(uint8_t(p), SLR_INPUT_FRAMESYNC, 1);
            info(uint8_t(p), SLR_INPUT_STATUS, 0x507);  // 256, 1024, 4, 2, 1
        }
        regs().poke(kMemMain, 0xFFFFFFFF);
        regs().poke(kMainDisplay, 0xFFFF);
        regs().poke(kSubDisplay, 0xFFFF);
        regs().poke(kTiming, kFrameSync);
        regs().poke(kRtnr, 0x3);
    }
    // The frame buffers of both displays in use. The main buffers stack
    // downwards on the third, the sub buffers upwards on the first.
    static void alloc_slots()
    {
        for (uint32_t slot : {SLR_MEM_MAIN3, SLR_MEM_MAIN2, SLR_MEM_MAIN1, SLR_MEM_SUB1, SLR_MEM_SUB2, SLR_MEM_SUB3})
            ASSERT_NE(drvif_memory_alloc_slot(slot, 0x10000, 4), SLR_MEM_NO_ADDR) << slot;
    }
    static bool freed(uint32_t slot) { return drvif_memory_get_slot_addr(slot) == SLR_MEM_NO_ADDR; }
};

TEST_F(PathTest, ResetLeavesThePathReadyForDetection)
{
    struct Case {
        uint8_t display;
        bool suspended;
        bool freeRun;
        uint32_t rtnr, diBit14;  // afterwards
    } cases[] = {
        // Display 0 switches RTNR off, then resumes what a suspend saved.
        {0, false, true, 0, 0}, {0, true, true, 3, kDiBit14},
        // Display 1 leaves the display timing; switching its DI off (its
        // status has DI) takes RTNR down too.
        {1, false, false, 0, 0}, {1, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        busy_paths();
        regs().poke(kDiControl, 0);
        if (c.suspended)
            suspend();
        const uint8_t p = c.display;  // display d captures on path d
        quiet([&] { drvif_mode_reset_path(c.display); });
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(c.display, SLR_INPUT_POLARITY), 8u);
        EXPECT_EQ(regs().peek(kVgipDelay[p]) & 0x1FFF0FFF, 0u);
        EXPECT_EQ(regs().peek(kOnline[p]) & 0x10600, 0u);
        EXPECT_EQ(regs().peek(kVgipControl[p]) & 0x80050179, 0u);
        EXPECT_EQ(regs().peek(kMemCapture[p]) & 2, 0u);
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(c.display, SLR_INPUT_STATUS), 0x402u);
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(c.display, SLR_INPUT_FRAMESYNC), 0u);
        // The other path is left alone.
        EXPECT_EQ(regs().peek(kVgipControl[1 - p]), 0xFFFFFFFFu);
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(uint8_t(1 - p), SLR_INPUT_POLARITY), 1u);
        EXPECT_EQ((regs().peek(kTiming) & kFrameSync) == 0, c.freeRun) << int(c.display);
        EXPECT_EQ(regs().peek(kRtnr) & 3, c.rtnr) << int(c.display) << " " << c.suspended;
        EXPECT_EQ(regs().peek(kDiControl) & kDiBit14, c.diBit14) << int(c.display) << " " << c.suspended;
        resume();
    }
}

TEST_F(PathTest, DisableReleasesTheFrameBuffers)
{
    struct Case {
        uint8_t display;
        bool flipped, booting;
        uint32_t pip, mp;
        std::vector<uint32_t> freedSlots;
        bool memoryBits;  // the memory control bits are cleared
    } cases[] = {
        {0, false, false, 0, 0, {4, 5}, true},
        {0, true, false, 0, 0, {4, 5, 6}, true},
        {0, false, true, 0, 0, {4, 5}, true},
        {1, false, false, 0, 0, {7, 8}, true},
        {1, true, false, 15, 0, {7, 8, 9}, true},
        {1, false, false, 11, 1, {7, 8}, false},
        {1, false, false, 20, 1, {7, 8}, false},
        {1, false, false, 21, 1, {7, 8}, true},
    };
    for (const Case& c : cases) {
        alloc_slots();
        busy_paths();
        Scaler_SetPanelFlip(c.flipped ? 1 : 0);
        Scaler_SetBootupFlag(c.booting ? 1 : 0);
        Scaler_PipSetInfo(SLR_PIP_TYPE, c.pip);
        Scaler_MpSetParam(SLR_MP_ENABLE, c.mp);
        const uint8_t d = c.display;
        regs().clear_log();
        quiet([&] { drvif_mode_disable_path(d); });
        std::vector<uint32_t> freedSlots;
        for (uint32_t slot = SLR_MEM_MAIN1; slot <= SLR_MEM_SUB3; ++slot)
            if (freed(slot))
                freedSlots.push_back(slot);
        EXPECT_EQ(freedSlots, c.freedSlots) << int(d) << " pip " << c.pip;

        if (d == 0) {
            // Bits 15 and 11 cleared by a write; bits 11:10 are frame events
            // that rise again by themselves (bit 10 the one the DI switch-off
            // pulses and waits for).
            const std::vector<sim::RegAccess> writes = regs().writes_of(kMainDisplay);
            bool cleared = false;
            for (const sim::RegAccess& w : writes)
                cleared = cleared || (w.value & ~0x400u) == (0xFFFFu & ~0x8C00u);
            EXPECT_TRUE(cleared);
            EXPECT_EQ(regs().peek(kMainDisplay) & ~0xC00u, 0xFFFFu & ~0x8C00u);
            // The timing generator does not switch during boot-up.
            EXPECT_EQ(regs().peek(kTiming) & kFrameSync, c.booting ? kFrameSync : 0u);
        } else {
            EXPECT_EQ(regs().peek(kSubDisplay), 0x7FFFu);
            EXPECT_EQ(regs().peek(kTiming) & kFrameSync, kFrameSync);
        }
        // Memory write and read; mirrored ones on a flipped panel; the main
        // display word while not booting; read kept on during boot-up.
        const uint32_t capture = regs().peek(kMemCapture[d]), display = regs().peek(kMemDisplay[d]);
        if (c.memoryBits) {
            EXPECT_EQ(capture & 0x80, 0u) << int(d);
            EXPECT_EQ((capture & 0x100) == 0, c.flipped) << int(d);
            EXPECT_EQ((display & 1) == 0, !c.booting) << int(d);
            EXPECT_EQ((display & 0x80) == 0, c.flipped) << int(d);
            EXPECT_EQ(regs().peek(kMemMain), c.booting ? 0xFFFFFFFFu : 0xFFFFF800u | 400u) << int(d);
        } else {
            EXPECT_EQ(capture, 0xFFFFFFFFu);
            EXPECT_EQ(display, 0xFFFFFFFFu);
            EXPECT_EQ(regs().peek(kMemMain), 0xFFFFFFFFu);
        }
        // DI status cleared with RTNR off.
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(d, SLR_INPUT_STATUS), 0x506u);
        EXPECT_EQ(regs().peek(kRtnr) & 3, 0u);
    }
}

TEST_F(PathTest, StopCaptureKeepsTheFrameBuffers)
{
    for (bool panel3d : {true, false}) {
        busy_paths();
        if (!panel3d)
            use_panel(panel_2d());
        Scaler_SetPanelFlip(1);
        quiet([] { drvif_mode_stop_capture(1); });
        EXPECT_EQ(regs().peek(kMemCapture[1]), 0xFFFFFE7Fu);
        EXPECT_EQ(regs().peek(kMemDisplay[1]), 0xFFFFFF7Eu);
        EXPECT_EQ(regs().peek(kMemCapture[0]), 0xFFFFFFFFu);
        EXPECT_FALSE(freed(SLR_MEM_SUB1));
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_STATUS), 0x506u);
        // The capture enable goes off: on a 3D panel by the stop itself, and
        // with DI on (as here) by the DI switch-off.
        EXPECT_EQ(regs().peek(kVgipControl[1]) & (1u << 25), 0u) << panel3d;
    }
}

TEST_F(PathTest, ReleaseMemoryStopsOnlyTheMemoryWriteAndReadOfTheDisplay)
{
    // The sub display on path 0 shows that the write and the mirrored read
    // follow the path and the read the display.
    const struct {
        uint8_t display, path;
        bool flipped;
        uint32_t capture[2], read[2];  // the registers afterwards, by index
    } cases[] = {
        {0, 0, false, {0xFFFFFF7F, 0xFFFFFFFF}, {0xFFFFFFFE, 0xFFFFFFFF}},
        {0, 0, true, {0xFFFFFE7F, 0xFFFFFFFF}, {0xFFFFFF7E, 0xFFFFFFFF}},
        {1, 1, false, {0xFFFFFFFF, 0xFFFFFF7F}, {0xFFFFFFFF, 0xFFFFFFFE}},
        {1, 0, true, {0xFFFFFE7F, 0xFFFFFFFF}, {0xFFFFFF7F, 0xFFFFFFFE}},
    };
    for (const auto& c : cases) {
        busy_paths();
        info(c.display, SLR_INPUT_CHANNEL, c.path);
        Scaler_SetPanelFlip(c.flipped ? 1 : 0);
        regs().clear_log();
        quiet([&] { drvif_mode_release_memory(c.display); });
        const auto at = testing::Message() << "display " << int(c.display) << " path " << int(c.path)
                                           << " flipped " << c.flipped;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(regs().peek(kMemCapture[i]), c.capture[i]) << at << " capture " << i;
            EXPECT_EQ(regs().peek(kMemDisplay[i]), c.read[i]) << at << " read " << i;
        }
        // The double buffer is applied; the capture, DI and frame buffers
        // stay as they are.
        ASSERT_FALSE(regs().writes_of(kMemApply).empty()) << at;
        EXPECT_EQ(regs().writes_of(kMemApply).front().value & 1, 1u) << at;
        EXPECT_EQ(regs().peek(kVgipControl[c.path]), 0xFFFFFFFFu) << at;
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(c.display, SLR_INPUT_STATUS), 0x507u) << at;
        EXPECT_FALSE(freed(c.display == 0 ? SLR_MEM_MAIN1 : SLR_MEM_SUB1)) << at;
        info(c.display, SLR_INPUT_CHANNEL, c.display);
    }
    Scaler_SetPanelFlip(0);
}

}  // namespace

}  // namespace path_test
