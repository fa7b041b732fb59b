/*
 * Exercises the receiver from the side of its port table: starting and releasing a channel, the
 * vertical frequency limit of a port, the defaults set by initialisation and the status dump. A
 * test hangs a configuration from port() into hdmi_rx().ports, starts or detects, then checks
 * registers, HDMI_STATUS and the console text. A successful start also starts the PHY monitor
 * thread, so it has to be paired with a release.
 */
#include <string>

#include "tests/inputs/hdmi_fixture.h"
#include "tests/common/console_capture.h"

namespace hdmi_port_test {

namespace {

using HdmiPortTest = HdmiTest;

// The port table keeps a pointer, so the configuration is static and outlives the call. Each call
// resets and refills the same object, so two ports set up through it would share the latest
// values.
HDMI_PORT_CONFIG& port(uint32_t phy, uint16_t maxVFreq = 0)
{
    static HDMI_PORT_CONFIG config;
    config = HDMI_PORT_CONFIG{};
    config.phy_port = phy;
    config.ddc = 2;
    config.switch_ic = 1;
    config.max_vfreq = maxVFreq;
    return config;
}

TEST_F(HdmiPortTest, BadChannelsAndDisabledPortsDoNothing)
{
    ConsoleCapture console;
    // Three ways to be turned away: a channel number out of range, a channel without a
    // configuration, and a configuration whose phy_port of 3 marks it as disabled.
    drvif_Hdmi_InitSrc(4, 0);
    drvif_Hdmi_InitSrc(1, 0);  // no configuration: silent
    hdmi_rx().ports[2] = &port(3);
    drvif_Hdmi_InitSrc(2, 0);
    const std::string out = console.End();
    EXPECT_TRUE(has(out, "Wrong Channel Number: 4\n"));
    EXPECT_TRUE(has(out, "This channel 2 is Disable\n"));
    EXPECT_FALSE(has(out, "channel 1 is"));
    EXPECT_TRUE(regs().writes_of(0xb800d0bc).empty());
    EXPECT_EQ(HDMI_STATUS.load(), 0u);
}

TEST_F(HdmiPortTest, SourceStartRunsTheMonitorAndReleaseStopsIt)
{
    hdmi_rx().ports[1] = &port(0);
    model().set_source(sim::hdmi_1080p60());
    // A late detection state is set beforehand; after the start the receiver state has to read 0.
    Hdmi_SetVideoState(MAIN_FSM_HDMI_SETUP_OUTPUT);
    ConsoleCapture console;
    drvif_Hdmi_InitSrc(1, 0);
    EXPECT_EQ(field(0xb800d0bc, 23, 22), 2u);
    EXPECT_EQ((HDMI_STATUS.load() & HDMI_STATUS_CHANNEL) >> HDMI_STATUS_CHANNEL_SHIFT, 1u);
    EXPECT_EQ(hdmi_rx().state.load(), 0);
    EXPECT_EQ(drvif_Hdmi_GetInput3DFormat(), 15u);
    // The monitor runs: a second start is refused.
    EXPECT_EQ(xCreateHdmiPhyThread(), 0);
    drvif_Hdmi_Release();
    const std::string out = console.End();
    EXPECT_TRUE(has(out, "Release Channel 1\n"));
    EXPECT_EQ(Hdmi_PhyThreadStop(), 0);  // already stopped
    EXPECT_EQ(Hdmi_PhyGetHold(), 4u);
    EXPECT_EQ(regs().peek(0xb800595c), 0u);  // cleared by the all-ones write
    EXPECT_EQ(field(0xb800d098, 3, 3), 0u);
}

TEST_F(HdmiPortTest, MaximumVerticalFrequency)
{
    // The limit is in tenths of a hertz. At 600 the interlaced source with its 60.1 Hz is refused
    // with 254, while 1080p60 passes. A limit of 0 means none, so the same interlaced source then
    // gives 252.
    struct Case {
        uint16_t limit;
        sim::HdmiSource (*make)();
        uint8_t result;
    } cases[] = {
        {600, sim::hdmi_1080i, 254},  // 60.1 Hz
        {600, sim::hdmi_1080p60, 252},
        {0, sim::hdmi_1080i, 252},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        SetUp();
        hdmi_rx().ports[0] = &port(0, c.limit);
        source(c.make());
        EXPECT_EQ(detect(), c.result);
    }
}

TEST_F(HdmiPortTest, InitSetsTheDefaultsAndCalibratesThePhy)
{
    // Values that differ from the expected defaults, and channel 3 in the status word, so the
    // checks below prove that initialisation wrote them.
    hdmi_rx().policy_3d = 2;
    hdmi_rx().off_3d = 0;
    HDMI_STATUS.store(3u << HDMI_STATUS_CHANNEL_SHIFT);
    const std::string out = Printed([&] { drvif_Hdmi_Init(); });
    EXPECT_EQ(hdmi_rx().policy_3d, 1u);
    EXPECT_EQ(hdmi_rx().off_3d, 1u);
    EXPECT_EQ(drvif_Hdmi_GetEffective3DFormat(), 15u);
    EXPECT_EQ(HDMI_STATUS.load() & HDMI_STATUS_CHANNEL, 0u);
    EXPECT_TRUE(has(out, "Z0 calibrate result = "));
    EXPECT_TRUE(has(out, "CK Koffset calibrate result = "));
    EXPECT_TRUE(has(out, "B Koffset calibrate result = "));
}

TEST_F(HdmiPortTest, StatusDumpNamesOutOfRangeValuesUndefined)
{
    // Written straight into the receiver state without a source. Colour 5 and 3D format 11 have no
    // name, so the dump has to print UNDEFINED for them.
    hdmi_rx().tx.color = 5;
    hdmi_rx().tx.fmt3d = 11;
    hdmi_rx().gen.fmt3d = 15;
    const std::string out = Printed([&] { Hdmi_DumpStatus(); });
    EXPECT_TRUE(has(out, "bHDMIColorSpace = UNDEFINED\n"));
    EXPECT_TRUE(has(out, "3D Format  = UNDEFINED\n"));
    EXPECT_FALSE(has(out, "FW ColorDepth"));
}

}  // namespace

}  // namespace hdmi_port_test
