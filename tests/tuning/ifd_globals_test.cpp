// IF demodulator driver globals: debug mask and nodes, names, the raw tuner
// message, the AGC task switch and the clock, power and reset sequences.
#include "tuning/ifd/ifd_globals.h"

#include <string>
#include <thread>

#include "platform/board.h"
#include "tests/tuning/ifd_driver_fixture.h"
#include "tests/common/console_capture.h"

namespace ifd_globals_test {

namespace {

using IfdGlobalsTest = IfdDriverTest;

// Captures what the driver prints under two debug masks. Under the default mask of 2 a channel set
// stays silent and a scan prints one line; with mask 4 the fine-tune message appears.
TEST_F(IfdGlobalsTest, DefaultMaskPrintsOnlyTheScan)
{
    ASSERT_EQ(drvif_ifd_get_debug_mask(), 2u);
    IFD_CHANNEL_PARAM set = channel(22, 0, 55250000);
    EXPECT_EQ(Printed([&] { drvif_ifd_set_setchannel(&set); }), "");

    IFD_CHANNEL_PARAM scan = channel(22, 0, 62250000, 1);
    // The standard is printed in hexadecimal, so 22 shows as 16, while the frequency is decimal.
    // The scan uses a different frequency from the set before it, so it is a real channel change.
    EXPECT_EQ(Printed([&] { drvif_ifd_set_scanchannel(&scan); }),
              "\n[IFD_DEBUG][SCAN_CH]drvif_ifd_set_scanchannel(16, 62250000)\n");

    EXPECT_EQ(drvif_ifd_set_debug_mask(0x4), 0x4u);
    ConsoleCapture console;
    drvif_ifd_set_finetune(55260000);
    // rfind with position 0 tests for a prefix, so the driver may print more after this line.
    EXPECT_EQ(console.End().rfind("\n[IFD_DEBUG][SET_CH]drvif_ifd_set_finetune(55260000)\n", 0), 0u);
}

TEST_F(IfdGlobalsTest, DebugNodesRouteTheirPortAndCode)
{
    constexpr uint32_t kEnable = IFD_REG(0x44c), kPort0 = IFD_REG(0x340), kPort1 = IFD_REG(0x544),
                       kPort2 = IFD_REG(0x344);
    struct Case {
        uint8_t node;
        uint32_t enable;
        uint32_t port0, port1, port2;
        bool routed;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0x8000, true},       // port 2 code 0, output off
        {22, 1, 0, 0x80 | 32, 0, true},   // port 1 code 32
        {18, 1, 0x80 | 107, 0, 0, true},  // port 0 code 107
        {24, 1, 0, 0, 0, false},          // enable only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.node));
        // The filler makes an expected 0 meaningful: a routed node has to clear the ports it does
        // not use, not just leave them alone. A row that is not routed must leave the filler
        // untouched.
        for (uint32_t r : {kPort0, kPort1, kPort2})
            regs().poke(r, 0x5a5a);
        regs().clear_log();
        drvif_ifd_set_debug_node(c.node);
        EXPECT_EQ(drvif_ifd_get_debug_node(), c.node);
        EXPECT_EQ(field(kEnable, 9, 8), c.enable);
        if (c.routed) {
            EXPECT_EQ(regs().peek(kPort0), c.port0);
            EXPECT_EQ(regs().peek(kPort1), c.port1);
            EXPECT_EQ(regs().peek(kPort2), c.port2);
        } else {
            // The upper bound is exclusive. Eight bytes from 0x340 take in port 2 at 0x344 as well
            // as port 0, and the second call covers port 1.
            EXPECT_EQ(writes_in(kPort0, kPort0 + 8) + writes_in(kPort1, kPort1 + 4), 0u);
        }
    }
    regs().clear_log();
    drvif_ifd_set_debug_node(26);  // beyond the table: refused
    // A refused node changes neither the stored number, still 24 from the last row, nor any
    // register.
    EXPECT_EQ(drvif_ifd_get_debug_node(), 24);
    EXPECT_TRUE(regs().log().empty());
}

TEST_F(IfdGlobalsTest, NamesAreBoundedAndIdsWithoutAModuleNameGiveNull)
{
    drvif_ifd_set_debug_node(18);
    char name[64];
    drvif_ifd_get_debug_node_name(name);
    EXPECT_STREQ(name, "AGC_LOOP2_PEAK");
    char small[4];
    // With a size of 4 the name is cut to three characters plus the terminator. A caller with a
    // short buffer has to pass its size, as the call above works without one.
    drvif_ifd_get_debug_node_name(small, sizeof small);
    EXPECT_STREQ(small, "AGC");

    EXPECT_EQ(drvif_ifd_get_tuner_name(name), 0);
    EXPECT_STREQ(name, "ALPS_TDAG4_D01A");
    for (uint8_t id : {uint8_t(81), uint8_t(82), uint8_t(107), uint8_t(200)}) {
        g_tuner_selected_id = id;
        drvif_ifd_get_tuner_name(name);
        // An id without a name yields the text "NULL" in the buffer, not a null pointer, so
        // callers can print the result as it is.
        EXPECT_STREQ(name, id == 81 ? "ENTR_EN402X" : "NULL") << int(id);
    }
    g_tuner_selected_id = 0;
    drvif_ifd_select_first_tuner();
    EXPECT_EQ(g_tuner_selected_id, 18);
}

TEST_F(IfdGlobalsTest, RawRecordHoldsTheLastTuneAndIsSentAgain)
{
    drvif_ifd_tuner_set_freq_khz(128250);
    EXPECT_EQ(tuner_freq(), 1282500u);
    // The length counts the address byte: 5 stands for 0xC0 plus the four data bytes. The message
    // the chip receives therefore holds four bytes, as checked below.
    EXPECT_EQ(drvif_ifd_raw_get_len(), 5);
    EXPECT_EQ(drvif_ifd_raw_get_addr(), 0xC0);
    EXPECT_EQ((Bytes{drvif_ifd_raw_get_data0(), drvif_ifd_raw_get_data1(), drvif_ifd_raw_get_data2(),
                     drvif_ifd_raw_get_data3()}),
              (Bytes{0x0A, 0x64, 0x8E, 0x01}));
    size_t before = chip_->messages().size();
    EXPECT_EQ(drvif_ifd_raw_tuner_write(), 1);
    ASSERT_EQ(chip_->messages().size(), before + 1);
    EXPECT_EQ(chip_->messages().back(), (Bytes{0x0A, 0x64, 0x8E, 0x01}));

    // Set by hand: nine bytes at most; 0 and 10 cannot be sent.
    EXPECT_EQ(drvif_ifd_raw_set_len(9), 9);
    EXPECT_EQ(drvif_ifd_raw_set_data7(0x77), 0x77);
    before = chip_->messages().size();
    EXPECT_EQ(drvif_ifd_raw_tuner_write(), 1);
    Bytes sent;  // the I2C layer cuts it into short messages
    const Messages all = chip_->messages();
    for (size_t i = before; i < all.size(); ++i)
        sent.insert(sent.end(), all[i].begin(), all[i].end());
    // A length of 9 means the address plus eight data bytes, so data7 is the last one sent. The
    // pieces are joined first because the check is about the bytes and their order, not about how
    // they were split.
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[7], 0x77);
    // Both lengths can be stored, but the write then returns 0 and puts no message on the bus.
    for (uint8_t len : {uint8_t(0), uint8_t(10)}) {
        drvif_ifd_raw_set_len(len);
        before = chip_->messages().size();
        EXPECT_EQ(drvif_ifd_raw_tuner_write(), 0) << int(len);
        EXPECT_EQ(chip_->messages().size(), before);
    }
}

// Enabling runs the task once straight away on the calling thread and then leaves it to the timer.
// A second enable repeats the direct run but must not stack another timer, and disabling removes
// the one that is there.
TEST_F(IfdGlobalsTest, AgcTaskEnabledTwiceRunsTwiceAndLeavesOneTimer)
{
    int group = start_timers();
    const std::thread::id self = std::this_thread::get_id();
    std::atomic<int> ownRuns{0};
    regs().on_read(0xb8032204, [&](uint32_t, uint32_t stored) {
        // The timer thread reads the same register whenever the task fires there, so those reads
        // are left out; otherwise the count of 2 would depend on timing.
        if (std::this_thread::get_id() == self)
            ++ownRuns;
        return stored;
    });
    EXPECT_EQ(drvif_ifd_set_agc_task_enable(1), 1);
    EXPECT_EQ(drvif_ifd_set_agc_task_enable(1), 1);
    EXPECT_EQ(ownRuns.load(), 2);
    EXPECT_EQ(Vl_TimerGetActiveCount(group), 1);
    EXPECT_EQ(drvif_ifd_set_agc_task_enable(0), 0);
    EXPECT_EQ(drvif_ifd_get_agc_task_enable(), 0);
    EXPECT_EQ(Vl_TimerGetActiveCount(group), 0);
    regs().clear_hook(0xb8032204);
}

TEST_F(IfdGlobalsTest, BlockGettersAndRegisterFields)
{
    g_ifd_user_data.r174_b0 = 1472;
    g_ifd_user_data.r208_b0 = 7;
    EXPECT_EQ(drvif_ifd_user_get_r174_b0(), 1472);
    EXPECT_EQ(drvif_ifd_user_get_r008_b28(), 1);
    // The stored 7 comes back as 1, so this getter does not return the raw byte, unlike the one
    // for r174_b0.
    EXPECT_EQ(drvif_ifd_user_get_r208_b0(), 1);
    EXPECT_EQ(drvif_ifd_set_r1d4_b0(9), 9);
    EXPECT_EQ(drvif_ifd_get_r1d4_b0(), 9);
    // The setter updates the settings block as well as what the getter reports, so the two stay in
    // step.
    EXPECT_EQ(g_ifd_user_data.r1d4_b0, 9);
    drvif_ifd_set_r1d4_b8(1);
    EXPECT_EQ(drvif_ifd_get_r1d4_b8(), 1);
    regs().poke(IFD_REG(0x1f0), 0xdeadbeef);
    EXPECT_EQ(drvif_ifd_get_r1f0(), 0xdeadbeefu);
    EXPECT_EQ(drvif_ifd_set_video_level_control(3), 3);
    EXPECT_EQ(drvif_ifd_get_video_level_control(), 3);
}

// Every sequence on a register background: the writes in order and the
// board time it takes.
TEST_F(IfdGlobalsTest, ClockPowerAndResetSequences)
{
    using W = std::vector<std::pair<uint32_t, uint32_t>>;
    // Routines that clear bits run mostly on all ones and those that set bits on zero, so a
    // changed bit stands out. In the "450" row, for example, 0xffffefee means that bits 0, 4 and
    // 12 were cleared.
    constexpr uint32_t F = 0xffffffff;
    struct Case {
        const char* name;
        void (*run)();
        uint32_t background;
        W writes;
        uint64_t ms;
    };
    // In the "19738" row a ten-bit value is split over two registers: 0x2c5 puts its top two bits,
    // 2, into bits 5:4 of 0xb801973c as 0x20, and then its low byte 0xc5 into 0xb8019738. The "114
    // b16" row uses a mixed background to show which neighbouring bits survive.
    const Case cases[] = {
        {"2a000", drvif_ifd_sys_clear_2a000_b30, F, {{0xb802a000, 0xbfffffff}}, 0},
        {"118 b18", drvif_ifd_sys_clear_118_b18, F, {{0xb8000118, 0xfffbffff}, {0xb8000108, 0xffe3ffff}}, 0},
        {"20104", drvif_ifd_sys_set_20104_b0, 0, {{0xb8020104, 1}}, 0},
        {"964", drvif_ifd_sys_clear_964_b4, F, {{0xb8000964, 0xffffff0f}}, 0},
        {"508", drvif_ifd_sys_clear_508_b0, F, {{0xb8000508, 0xfffffffe}}, 0},
        {"534", drvif_ifd_sys_set_534_b0, 0, {{0xb8000534, 1}}, 0},
        {"4f8", drvif_ifd_sys_clear_4f8_b0, F, {{0xb80004f8, 0xfffffffe}}, 0},
        {"114 b16", drvif_ifd_sys_clear_114_b16, 0x0f0fe000,
         {{0xb8000114, 0x0f00e000}, {0xb8000118, 0x0f0f0000}, {0xb8000518, 0x0f0fe001}, {0xb80004e8, 0x0f0fe001}}, 0},
        {"4b8", drvif_ifd_sys_clear_4b8_b1, F, {{0xb80004b8, 0xfffffffd}}, 0},
        {"118 b16", drvif_ifd_sys_clear_118_b16, F, {{0xb8000118, 0xfffcffff}, {0xb80004a8, 0xfffffffe}}, 0},
        {"450", drvif_ifd_sys_clear_450, F, {{0xb8000450, 0xffffefee}}, 0},
        {"424", drvif_ifd_sys_clear_424, F, {{0xb8000424, 0xfffffffc}}, 0},
        {"110 b3", drvif_ifd_sys_clear_110_b3, F, {{0xb8000110, 0xfffffff7}, {0xb8000414, 0xfffffffc}}, 0},
        {"110 b1", drvif_ifd_sys_clear_110_b1, F, {{0xb8000110, 0xfffffffd}, {0xb800040c, 0xfffffffc}}, 0},
        {"404", drvif_ifd_sys_clear_404, F, {{0xb8000404, 0xfffffffc}}, 0},
        {"800 b20 on", [] { drvif_ifd_sys_set_800_b20(1); }, F, {{0xb8000800, 0xff6fffff}}, 0},
        {"800 b20 off", [] { drvif_ifd_sys_set_800_b20(0); }, 0, {{0xb8061100, 0}, {0xb8000800, 0x00f00000}}, 0},
        {"800 b28 on", [] { drvif_ifd_sys_set_800_b28(1); }, 0, {{0xb8000800, 0x60000000}}, 0},
        {"800 b28 off", [] { drvif_ifd_sys_set_800_b28(0); }, F, {{0xb8061100, 0xfffffffe}, {0xb8000800, F}}, 0},
        {"19738", [] { drvif_ifd_sys_set_19738(0x2c5); }, 0, {{0xb801973c, 0x20}, {0xb8019738, 0xc5}}, 0},
        {"1973c b7", [] { drvif_ifd_sys_set_1973c_b7(1); }, 0, {{0xb801973c, 0x80}}, 0},
        {"wait", drvif_ifd_sys_wait_10ms, 0, {}, 10},
        {"498", drvif_ifd_sys_release_498, 0, {{0xb8060050, 1}, {0xb8000498, 1}}, 200},
        {"488", drvif_ifd_sys_release_488, 0, {{0xb8060050, 1}, {0xb8000488, 1}, {0xb8000558, 1}}, 200},
        {"470", drvif_ifd_sys_release_470, 0, {{0xb8060050, 1}, {0xb8000470, 1}}, 200},
        {"20000", drvif_ifd_sys_write_20000, F, {{0xb8020000, 8}}, 0},
        {"110-118", drvif_ifd_sys_write_110_118, F, {{0xb8000110, 0}, {0xb8000114, 0x3c08000}, {0xb8000118, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fills just the registers the row expects to be written. The "wait" row has none, so
        // there the empty write list and the 10 ms are the whole check.
        for (const auto& w : c.writes)
            regs().poke(w.first, c.background);
        regs().clear_log();
        uint64_t t0 = board_ms();
        c.run();
        EXPECT_EQ(board_ms() - t0, c.ms);
        W got;
        for (const auto& a : regs().log())
            if (a.kind == sim::RegAccess::Write)
                got.push_back({a.addr, a.value});
        // Compares the whole list, so an extra write, a missing one or a swapped pair fails even
        // if the registers end up with the right values.
        EXPECT_EQ(got, c.writes);
    }
    // Bits 23:20 and 31:28 both hold 6 here, the pattern the "on" calls produce, and both tests
    // report 1. With 0 and 7 in those fields they report 0.
    regs().poke(0xb8000800, 0x60600000);
    EXPECT_EQ(drvif_ifd_sys_test_800_b20(), 1);
    EXPECT_EQ(drvif_ifd_sys_test_800_b28(), 1);
    regs().poke(0xb8000800, 0x70000000);
    EXPECT_EQ(drvif_ifd_sys_test_800_b20(), 0);
    EXPECT_EQ(drvif_ifd_sys_test_800_b28(), 0);
    regs().poke(0xb801973c, 0);
    drvif_ifd_sys_set_19738(0x3ff);
    // All ten bits survive the round trip, and bit 7 of 0xb801973c stays clear although that
    // register also holds the top two bits of the value.
    EXPECT_EQ(drvif_ifd_sys_get_19738(), 0x3ffu);
    EXPECT_EQ(drvif_ifd_sys_test_1973c_b7(), 0);
    drvif_ifd_sys_set_1973c_b7(1);
    EXPECT_EQ(drvif_ifd_sys_test_1973c_b7(), 1);
}

}  // namespace

}  // namespace ifd_globals_test
