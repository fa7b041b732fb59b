// Raw capture in TDMA mode and the periodic register log.
#include "scaler/display/scaler_drv_state.h"
#include "tests/inputs/vdc_fixture.h"
#include "tests/common/console_capture.h"

namespace vdc_capture_test {

namespace {

class VdcLogTest : public VdcTest {
protected:
    // One log call; true when it printed.
    static bool log(uint8_t kind)
    {
        // Asking whether the log printed is itself a log call and moves the period counter on by
        // one, so the tests count these calls as steps.
        return Printed([&] { drvif_vdc_log(kind); }).find("===== VD log") != std::string::npos;
    }
    // Runs the log until it prints, so that its counter is 0.
    static void sync()
    {
        drvif_vdc_set_print(1);
        // The counter wraps at 256, so that many calls are enough to reach the printing point from
        // wherever an earlier test left it. Printing has to be switched on first, because the
        // counter stands still while it is off.
        for (int i = 0; i < 256 && !log(1); ++i) {
        }
    }
};

TEST_F(VdcLogTest, SwitchedOffReadsNothingAndKeepsTheCounter)
{
    sync();
    drvif_vdc_set_print(0);
    regs().clear_log();
    // Twenty calls are more than the period of 16 used below. Had they been counted, the next
    // print would not fall exactly on the sixteenth call.
    for (int i = 0; i < 20; ++i)
        drvif_vdc_log(3);
    EXPECT_TRUE(regs().log().empty());
    drvif_vdc_set_print(1);
    // Kind 1: period 16 without reading the no-signal status.
    for (int i = 1; i < 16; ++i)
        EXPECT_FALSE(log(1)) << i;
    EXPECT_TRUE(regs().log().empty());
    EXPECT_TRUE(log(1));
}

TEST_F(VdcLogTest, PeriodFallingBelowTheCounterWaitsForTheWrap)
{
    // The locked signal gives kind 3 its period of 5; kind 1 keeps 16, so eight calls of it leave
    // the counter at 8 without a print.
    model().set_signal(sim::VdcSignal::locked(VDC_PAL));
    sync();
    for (int i = 0; i < 8; ++i)
        ASSERT_FALSE(log(1));
    // Period 5 now, counter at 8: it prints on its next arrival at 5.
    int calls = 0;
    bool printed = false;
    while (!printed && calls < 300) {
        printed = log(3);
        ++calls;
    }
    // The counter climbs from 8 to the wrap in 248 calls and needs 5 more to meet the period, 253
    // in all. The print tests for equality, so a counter already past the period does not print at
    // once.
    EXPECT_EQ(calls, 256 - 8 + 5);
    for (int i = 1; i < 5; ++i)
        EXPECT_FALSE(log(3));
    EXPECT_TRUE(log(3));
}

TEST_F(VdcLogTest, PrintedBlockNamesItsRegisters)
{
    sim::VdcSignal s = sim::VdcSignal::locked(VDC_NTSC);
    s.noise = 0x21;
    // Each register gets a different value, so the text shows that every label is paired with its
    // own register and that the values are printed in hex.
    s.hdto = 0x1234;
    model().set_signal(s);
    regs().poke(0xb8019248, 0xabc);
    regs().poke(0xb8032114, 0x77);
    sync();
    ConsoleCapture console;
    // The counter is 0 after sync, so four of these calls stay silent and the fifth prints the
    // block.
    for (int i = 0; i < 5; ++i)
        drvif_vdc_log(3);
    const std::string out = console.End();
    EXPECT_NE(out.find("===== VD log [5]================\n[VD locked  ][9008] e\n"), std::string::npos);
    EXPECT_NE(out.find("[Noise status][927c] 21\n"), std::string::npos);
    EXPECT_NE(out.find("[Dgain         ][9260] abc\n"), std::string::npos);
    EXPECT_NE(out.find("[HDTO         ][9240] 1234\n"), std::string::npos);
    EXPECT_NE(out.find("[V line  2      ][93d4] 107\n"), std::string::npos);
    EXPECT_NE(out.find("===== IFD log ================\n[b803_2080]0\n[b803_2114]77\n"), std::string::npos);
}

class VdcCaptureTest : public VdcTest {};

TEST_F(VdcCaptureTest, CaptureReportsTheCombMemoryAndStaysInTdmaMode)
{
    // Room for the five characters of the name and its terminator.
    char name[6];
    drvif_vdc_get_dump_name(name);
    EXPECT_STREQ(name, "VD_M0");
    EXPECT_EQ(drvif_vdc_get_dump_source(), 0);

    drvif_vdc_set_memory(0x01000000);
    // Bits left from an earlier use are planted here and in the two registers below, so that the
    // values checked after the capture prove they were cleared.
    regs().poke(0xb80193f0, 0xf6);  // a source field from before
    regs().poke(0xb8022210, 1u << 25);
    regs().poke(0xb8022244, 1u << 25);
    const uint64_t before = now_ms();
    ConsoleCapture console;
    const uint32_t start = drvif_vdc_capture_raw(4);
    const std::string out = console.End();
    // The returned address is the memory address with 0xA0000000 added.
    EXPECT_EQ(start, 0xA1000000u);
    EXPECT_NE(out.find("VDC mem0_0= 0, mem0_1= 0,mem0_2= 20,mem0_3= 0,   \n"), std::string::npos);
    EXPECT_NE(out.find("DMA_Stop_Addr = a1362358\n"), std::string::npos);
    EXPECT_NE(out.find("Start addr = 0xa1000000, length = 0x0, Print_Stop_Addr= 0xa1000000\n"), std::string::npos);
    // Ruling out 301 dots and requiring 300 fixes the number exactly. The time check that follows
    // allows at least 10 ms for each dot, 3000 ms together.
    EXPECT_EQ(out.find(std::string(301, '.')), std::string::npos);
    EXPECT_NE(out.find(std::string(300, '.') + "\n Done!!\n"), std::string::npos);
    EXPECT_GE(now_ms() - before, 300u * 10);

    EXPECT_EQ(regs().peek(0xb80193f0) & 0xffu, 0x08u);  // TDMA, source 0, stopped
    EXPECT_EQ(regs().peek(0xb8030c0c), 4u);
    EXPECT_EQ(field(0xb8019758, 1, 0), 3u);
    // Bit 2 at 0 means memory on, although 3D is reported as disabled and the recorded separation
    // status is 2, the 2D code.
    EXPECT_EQ(field(0xb8019730, 2, 2), 0u);  // comb memory on for the capture
    EXPECT_EQ(Scaler_Get3DEnable(), 0);
    EXPECT_EQ(Scaler_GetYcSeparationStatus() & 0xf, 2);
    EXPECT_EQ(field(0xb8022210, 25, 25), 0u);
    EXPECT_EQ(field(0xb8022244, 25, 25), 0u);

    // The printed length fits an eighth of the argument, rounded down: 4 gave 0 above, and 0x100
    // gives 0x20. The stop address is the start plus that length.
    EXPECT_NE(Printed([&] { drvif_vdc_capture_raw(0x100); }).find("length = 0x20, Print_Stop_Addr= 0xa1000020\n"),
              std::string::npos);
}

}  // namespace

}  // namespace vdc_capture_test
