/*
 * Checks how an HDMI port configuration is built from the board's pin keys, and how the hot-plug
 * pin is driven. A test writes key files, loads them with pcbMgr_Init, then has
 * getHDMIRxPortConfig fill a marked struct and compares fields and printed text. PHY_PORT and DDC
 * are required, and the lack of either shows as phy_port 3. The same call looks up the hot-plug
 * pin and remembers it for setHDMIRx_HotPlug, so that state passes from one test to the next
 * within a process.
 */
#include "platform/hdmi_port.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "platform/board_ops.h"
#include "platform/pcb_mgr.h"
#include "sim/board/gpio_model.h"
#include "tests/platform/pcb_board_root.h"
#include "tests/common/console_capture.h"

namespace hdmi_port_test {

namespace {

class HdmiPortTest : public BoardRootTest {
protected:
    // Every field set to a marker, so untouched fields show.
    static HDMI_RX_PORT_CONFIG marked()
    {
        // Filling raw bytes reaches the reserved words too, but is valid only while the struct
        // stays trivially copyable.
        HDMI_RX_PORT_CONFIG c;
        memset(&c, 0xAB, sizeof c);
        return c;
    }
    // Four marker bytes seen as one 32-bit field; flag10 is compared with the single byte 0xAB
    // instead.
    static constexpr uint32_t kMark = 0xABABABAB;

    static std::string config_of(signed char channel, HDMI_RX_PORT_CONFIG* c)
    {
        ConsoleCapture console;
        // The result is 1 even when a required key is missing, so a caller has to look at phy_port
        // to notice.
        EXPECT_EQ(getHDMIRxPortConfig(channel, c), 1);
        fflush(stdout);
        return console.End();
    }
};

// The second lowest byte holds the pin number: 0x0C is 12 here, as 0x0D is 13 and 0x16 is 22 in
// the values further down.
constexpr const char* kHotplug = "0x0000000001010C03";  // GPIO 12, output, active low

// The hot-plug pin a configuration found is remembered for the life of the
// process: a fresh one, where none was found yet.
TEST_F(HdmiPortTest, MissingPhyPortMarksTheChannelUnconfigured)
{
    // The threadsafe style starts the test program afresh for the child, so a pin remembered by an
    // earlier test is not inherited, as it would be with a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The findings travel in the exit code, because a failed expectation inside the child would
    // not reach this test. The DDC and hot-plug keys are present on purpose: the untouched ddc
    // field and the idle pin 12 show that nothing is taken from them once the PHY port is missing.
    EXPECT_EXIT(
        {
            write_pin("PIN_HDMI1_HOTPLUG", kHotplug);
            write_pin("HDMI1_DDC", "2");
            pcbMgr_Init();
            HDMI_RX_PORT_CONFIG c = marked();
            std::string out = config_of(0, &c);
            bool missed = out.find("miss HDMI1_PHY_PORT\n") != std::string::npos;
            bool marked_only = c.phy_port == 3u && c.ddc == kMark && c.flag10 == 0xAB;
            setHDMIRx_HotPlug(0, 1);  // no pin remembered
            std::exit(missed && marked_only && !sim::gpio().is_output(12) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(HdmiPortTest, MissingDdcReplacesThePhyPort)
{
    write_pin("HDMI1_PHY_PORT", "1");
    pcbMgr_Init();
    HDMI_RX_PORT_CONFIG c = marked();
    std::string out = config_of(0, &c);
    EXPECT_NE(out.find("miss HDMI1_DDC\n"), std::string::npos);
    // The PHY port key held 1, yet the missing DDC leaves 3, so either missing key gives the same
    // mark.
    EXPECT_EQ(c.phy_port, 3u);
    EXPECT_EQ(c.ddc, kMark);
}

TEST_F(HdmiPortTest, OptionalKeysFallBackToDefaults)
{
    write_pin("HDMI2_PHY_PORT", "0x100000001");  // only the low word counts
    write_pin("HDMI2_DDC", "4");
    write_pin("HDMI2_MUX_PORT", "8");
    write_pin("HDMI2_MUX_IC", "0x100000000");
    pcbMgr_Init();
    HDMI_RX_PORT_CONFIG c = marked();
    std::string out = config_of(1, &c);
    EXPECT_EQ(out.find("miss"), std::string::npos);
    EXPECT_EQ(c.phy_port, 1u);
    EXPECT_EQ(c.ddc, 4u);
    // The low word of 0x100000000 is 0, which would be an accepted value, but the result is the
    // default 1. The whole 64-bit value is therefore judged here, unlike PHY_PORT, where only the
    // low word counts.
    EXPECT_EQ(c.mux_ic, 1u);
    // 8 is not accepted and becomes 7, whereas the next test stores 5 unchanged.
    EXPECT_EQ(c.mux_port, 7u);
    EXPECT_EQ(c.edid_type, 0u);
    EXPECT_EQ(c.hpd_type, 0u);
    EXPECT_EQ(c.word9, 0u);
    EXPECT_EQ(c.flag10, 1u);
    // The reserved words must keep the marker, as the function does not write them.
    EXPECT_EQ(c.reserved0, kMark);
    EXPECT_EQ(c.reserved4, kMark);
    EXPECT_EQ(c.reserved7, kMark);
}

TEST_F(HdmiPortTest, AcceptedValuesAreStored)
{
    // 3 is stored, while 4 is out of range and falls back to 0.
    struct Case {
        const char* edid;
        uint32_t want;
    } cases[] = {{"3", 3}, {"4", 0}, {"0", 0}};
    for (const Case& k : cases) {
        write_pin("HDMI1_PHY_PORT", "0");
        write_pin("HDMI1_DDC", "1");
        write_pin("HDMI1_EDID_TYPE", k.edid);
        write_pin("HDMI1_HPD_TYPE", "2");
        write_pin("HDMI1_MUX_IC", "0");
        write_pin("HDMI1_MUX_PORT", "5");
        // Each pass rewrites the key files, and the new values count only after they are loaded
        // again.
        pcbMgr_Init();
        HDMI_RX_PORT_CONFIG c = marked();
        config_of(0, &c);
        EXPECT_EQ(c.edid_type, k.want) << k.edid;
        EXPECT_EQ(c.hpd_type, 2u);
        EXPECT_EQ(c.mux_ic, 0u);
        EXPECT_EQ(c.mux_port, 5u);
    }
}

TEST_F(HdmiPortTest, HotPlugDrivesTheRememberedPin)
{
    write_pin("HDMI1_PHY_PORT", "0");
    write_pin("HDMI1_DDC", "1");
    write_pin("PIN_HDMI1_HOTPLUG", kHotplug);
    pcbMgr_Init();
    HDMI_RX_PORT_CONFIG c = marked();
    // This call has to come before the hot-plug calls, since it is what finds and remembers the
    // pin.
    config_of(0, &c);
    setHDMIRx_HotPlug(0, 1);
    EXPECT_TRUE(sim::gpio().is_output(12));
    EXPECT_EQ(sim::gpio().output(12), 0);  // active low
    setHDMIRx_HotPlug(0, 0);
    EXPECT_EQ(sim::gpio().output(12), 1);
}

TEST_F(HdmiPortTest, OtherChannelsUseTheFourthKeySet)
{
    write_pin("HDMI4_PHY_PORT", "2");
    write_pin("HDMI4_DDC", "3");
    write_pin("PIN_HDMI4_HOTPLUG", "0x0000000001000D03");  // GPIO 13
    pcbMgr_Init();
    HDMI_RX_PORT_CONFIG c = marked();
    // Channel 5 has no keys of its own and reads the HDMI4 ones; the pin found is then driven as
    // channel 3.
    std::string out = config_of(5, &c);
    EXPECT_EQ(out.find("miss"), std::string::npos);
    EXPECT_EQ(c.phy_port, 2u);
    EXPECT_EQ(c.ddc, 3u);
    setHDMIRx_HotPlug(3, 1);
    EXPECT_EQ(sim::gpio().output(13), 0);
}

TEST_F(HdmiPortTest, UnknownHotPlugChannelTouchesNoPin)
{
    ConsoleCapture console;
    // The hot-plug function accepts 0 to 3 only, although the configuration function takes 5 and
    // -1 as the fourth port.
    setHDMIRx_HotPlug(4, 1);
    setHDMIRx_HotPlug(-1, 1);
    fflush(stdout);
    EXPECT_EQ(console.End(),
              "setHDMIRx_HotPlug: unknow channel\nsetHDMIRx_HotPlug: unknow channel\n");
    EXPECT_TRUE(regs().log().empty());
}

}  // namespace

namespace {

TEST_F(HdmiPortTest, MissingPhyPortKeepsThePinAnEarlierRunRemembered)
{
    write_pin("HDMI1_PHY_PORT", "0");
    write_pin("HDMI1_DDC", "1");
    write_pin("PIN_HDMI1_HOTPLUG", kHotplug);
    pcbMgr_Init();
    HDMI_RX_PORT_CONFIG c = marked();
    config_of(0, &c);
    ASSERT_EQ(unlink((root_ + "/sys/velmora_boards/pcb_enum/HDMI1_PHY_PORT").c_str()), 0);
    // Loading again must drop the key whose file is gone, otherwise phy_port would come out as 0.
    pcbMgr_Init();
    c = marked();
    config_of(0, &c);
    EXPECT_EQ(c.phy_port, 3u);
    // The failed lookup did not forget the pin: GPIO 12 is still driven although the port now
    // reads as unconfigured.
    setHDMIRx_HotPlug(0, 1);
    EXPECT_TRUE(sim::gpio().is_output(12));
    EXPECT_EQ(sim::gpio().output(12), 0);  // active low
}

TEST_F(HdmiPortTest, EveryFailedLookupSaysSoOnlyChannelZeroSaysMiss)
{
    // The expected text also fixes the order of the lookups. A missing PHY_PORT or DDC ends the
    // search at once, while a missing hot-plug pin lets the optional keys follow. The pcbMgr line
    // comes from any key that is not found; the "miss" line is for channel 0 and the first three
    // keys, and also appears when the hot-plug key exists but names no pin.
    struct Case {
        signed char channel;
        std::vector<std::pair<const char*, const char*>> pins;
        const char* out;
    } cases[] = {
        {0, {}, "[pcbMgr] HDMI1_PHY_PORT can't find\nmiss HDMI1_PHY_PORT\n"},
        {1, {}, "[pcbMgr] HDMI2_PHY_PORT can't find\n"},
        {0, {{"HDMI1_PHY_PORT", "1"}}, "[pcbMgr] HDMI1_DDC can't find\nmiss HDMI1_DDC\n"},
        {2, {{"HDMI3_PHY_PORT", "1"}}, "[pcbMgr] HDMI3_DDC can't find\n"},
        {0,
         {{"HDMI1_PHY_PORT", "1"}, {"HDMI1_DDC", "2"}},
         "[pcbMgr] PIN_HDMI1_HOTPLUG can't find\nmiss PIN_HDMI1_HOTPLUG\n"
         "[pcbMgr] HDMI1_EDID_TYPE can't find\n[pcbMgr] HDMI1_HPD_TYPE can't find\n"
         "[pcbMgr] HDMI1_MUX_IC can't find\n[pcbMgr] HDMI1_MUX_PORT can't find\n"},
        {0,
         {{"HDMI1_PHY_PORT", "1"}, {"HDMI1_DDC", "2"}, {"PIN_HDMI1_HOTPLUG", "0"}},  // found, but no pin
         "miss PIN_HDMI1_HOTPLUG\n"
         "[pcbMgr] HDMI1_EDID_TYPE can't find\n[pcbMgr] HDMI1_HPD_TYPE can't find\n"
         "[pcbMgr] HDMI1_MUX_IC can't find\n[pcbMgr] HDMI1_MUX_PORT can't find\n"},
        {3,
         {{"HDMI4_PHY_PORT", "1"}, {"HDMI4_DDC", "2"}, {"HDMI4_MUX_IC", "0"}},
         "[pcbMgr] PIN_HDMI4_HOTPLUG can't find\n"
         "[pcbMgr] HDMI4_EDID_TYPE can't find\n[pcbMgr] HDMI4_HPD_TYPE can't find\n"
         "[pcbMgr] HDMI4_MUX_PORT can't find\n"},
    };
    for (const Case& k : cases) {
        // Keys left over from the previous case would be found again, so the directory is emptied
        // and made anew.
        std::filesystem::remove_all(root_ + "/sys/velmora_boards/pcb_enum");
        make_pin_dir();
        for (const auto& p : k.pins)
            write_pin(p.first, p.second);
        pcbMgr_Init();
        HDMI_RX_PORT_CONFIG c = marked();
        EXPECT_EQ(config_of(k.channel, &c), k.out) << int(k.channel) << " " << k.pins.size();
    }
}

TEST_F(HdmiPortTest, NegativeChannelUsesTheFourthKeySet)
{
    write_pin("HDMI4_PHY_PORT", "2");
    write_pin("HDMI4_DDC", "3");
    write_pin("HDMI4_EDID_TYPE", "1");
    write_pin("PIN_HDMI4_HOTPLUG", "0x0000000001000D03");  // GPIO 13
    pcbMgr_Init();
    HDMI_RX_PORT_CONFIG c = marked();
    // A negative channel lands on the fourth key set as well, so the channel is not used unchecked
    // as an index.
    config_of(-1, &c);
    EXPECT_EQ(c.phy_port, 2u);
    EXPECT_EQ(c.ddc, 3u);
    EXPECT_EQ(c.edid_type, 1u);
    setHDMIRx_HotPlug(3, 1);
    EXPECT_EQ(sim::gpio().output(13), 0);
}

TEST_F(HdmiPortTest, BoardOperationsReachBoth)
{
    write_pin("HDMI3_PHY_PORT", "1");
    write_pin("HDMI3_DDC", "0");
    write_pin("HDMI3_MUX_PORT", "4");
    write_pin("PIN_HDMI3_HOTPLUG", "0x0000000000011603");  // GPIO 22, output
    // There is no pcbMgr_Init call here: board_init loads the keys, so the files must be written
    // before it, and it must run before the board_ calls below.
    stdout_of(board_init);
    HDMI_RX_PORT_CONFIG c = marked();
    ConsoleCapture console;
    EXPECT_EQ(board_getHDMIRxPortConfig(2, &c), 1);  // slot 32
    console.End();
    EXPECT_EQ(c.phy_port, 1u);
    EXPECT_EQ(c.mux_port, 4u);
    board_setHDMIRx_HotPlug(2, 1);  // slot 31
    // This pin's value lacks the 0x01000000 found in the active-low ones, so switching on drives
    // it to 1.
    EXPECT_EQ(sim::gpio().output(22), 1);
    board_setHDMIRx_HotPlug(2, 0);
    EXPECT_EQ(sim::gpio().output(22), 0);
    board_clear();
}

}  // namespace

}  // namespace hdmi_port_test
