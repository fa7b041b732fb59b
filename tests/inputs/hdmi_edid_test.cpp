// Port configurations, EDID memories, hot plug, the external switch and
// the receiver's settings calls. The EDIDs handed out are judged by
// Debian's edid-decode.
#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/board_ops.h"
#include "platform/io_reg.h"
#include "sim/board/gpio_model.h"
#include "sim/board/i2c_bus.h"
#include "tests/inputs/hdmi_fixture.h"
#include "tests/scaler_timing/edid_listing.h"
#include "tests/common/console_capture.h"

namespace hdmi_edid_test {

namespace {

// Base block and a CTA-861 extension whose HDMI vendor block carries the
// physical address 1.0.0.0 at bytes 152-153.
const std::vector<uint8_t> kEdid = {
    0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x3d, 0xa2, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x24, 0x01, 0x03, 0x80, 0x50, 0x2d, 0x78, 0x0e, 0xee, 0x91, 0xa3, 0x54, 0x4c, 0x99, 0x26,
    0x0f, 0x50, 0x54, 0x20, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x3a, 0x80, 0x18, 0x71, 0x38, 0x2d, 0x40, 0x58, 0x2c,
    0x45, 0x00, 0x20, 0xc2, 0x31, 0x00, 0x00, 0x1e, 0x00, 0x00, 0x00, 0xfd, 0x00, 0x17, 0x3d, 0x0f,
    0x44, 0x0f, 0x00, 0x0a, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x00, 0x00, 0x00, 0xfc, 0x00, 0x4f,
    0x4d, 0x42, 0x52, 0x45, 0x4c, 0x54, 0x20, 0x54, 0x56, 0x0a, 0x20, 0x20, 0x00, 0x00, 0x00, 0x10,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x7f,
    0x02, 0x03, 0x1c, 0xf1, 0x44, 0x10, 0x04, 0x03, 0x02, 0xe2, 0x00, 0xca, 0x23, 0x09, 0x07, 0x07,
    0x83, 0x01, 0x00, 0x00, 0x67, 0x03, 0x0c, 0x00, 0x10, 0x00, 0x00, 0x1e, 0x01, 0x1d, 0x00, 0x72,
    0x51, 0xd0, 0x1e, 0x20, 0x6e, 0x28, 0x55, 0x00, 0x20, 0xc2, 0x31, 0x00, 0x00, 0x1e, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78,
};

constexpr int kHotPlugPin = 20;  // channel n drives GPIO 20 + n
// Register block of DDC 1; the blocks of DDC 0 to 3 lie 0x100 apart, starting at 0xb8061a00. At
// offset 0x0c, bit 0 enables the EDID and bits 2-3 hold the DDC mode; offset 0x24 takes the EDID
// bytes.
constexpr uint32_t kEdidBlock1 = 0xb8061b00;

// One call of the hot-plug entry, with the simulated uptime and whether DDC 1 was serving its EDID
// at that moment. The list lets a test check the order of EDID enable and hot plug, which the
// final register values cannot show.
struct HotPlugEvent {
    uint64_t ms;
    int level;
    bool edid_served;
};
std::vector<HotPlugEvent> g_hotplug;

// The board library's hot-plug entry: drives the channel's GPIO pin.
void board_hot_plug(int8_t channel, int8_t level)
{
    const int pin = kHotPlugPin + channel;
    // Recorded before the pin moves, so edid_served is the state a source would meet on the edge.
    // It looks at DDC 1 whatever the channel, which suits the ports built by config().
    g_hotplug.push_back({sim::Board::get().clock().uptime_ns() / 1000000, level,
                         (IoReg_Read32(kEdidBlock1 + 0x0c) & 1u) != 0});
    // The mask keeps the other pins: channel 2 touches bit 22 alone. A non-zero level is reduced
    // to 1 before the shift, so a level of 2 cannot spill into the next pin.
    IoReg_Mask32(sim::kGpioOut, ~(1u << pin), uint32_t(level != 0) << pin);
}

// Adds a recording hot-plug entry, a port template and the edid-decode judge to HdmiTest. The
// external switch is out of reach at the start; a test that wants it attaches the chip model and
// calls Hdmi_ExtMuxInit(0) itself.
class HdmiEdidTest : public HdmiTest {
protected:
    void SetUp() override
    {
        // The base resets the board, so it has to run before anything is installed on it.
        HdmiTest::SetUp();
        ConsoleCapture console;
        board_init();
        // Type 1 leaves the switch without callbacks, so no I2C transfer goes out until a test
        // selects type 0.
        Hdmi_ExtMuxInit(1);
        console.End();
        // Set after board_init(), so that nothing done there can replace it. The cast hides the
        // signature from the compiler: board_hot_plug must keep the parameters that the caller of
        // slot 31 passes.
        board_getTable()->slot[31] = reinterpret_cast<BOARD_OP>(&board_hot_plug);
        g_hotplug.clear();
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the board is cleared while the base fixture is still up.
        board_clear();
        HdmiTest::TearDown();
    }

    // A port with an internal EDID on DDC 1 and hot plug on the board pin.
    static HDMI_PORT_CONFIG& config(uint32_t edidType = 0)
    {
        // One object serves all calls, because the receiver's port table keeps a pointer that must
        // stay valid after the test body. Each call resets it, so a second call also changes the
        // port an earlier reference names; tests that need several ports at once copy it.
        static HDMI_PORT_CONFIG c;
        c = HDMI_PORT_CONFIG{};
        c.phy_port = 0;
        c.switch_ic = 1;
        c.switch_port = 7;
        c.ddc = 1;
        c.edid_type = edidType;
        c.hotplug_level = 1;
        std::copy(kEdid.begin(), kEdid.end(), c.edid);
        return c;
    }

    // edid-decode's answer for the bytes: --check passes, and the physical
    // address -P gives.
    static std::string judge(const std::vector<uint8_t>& edid, bool* passes)
    {
        // mkstemp writes the final name over the X's, so this has to be a writable array and not a
        // string literal.
        char path[] = "/tmp/hdmi_edid_XXXXXX";
        const int fd = mkstemp(path);
        // EXPECT and not ASSERT, since a fatal assertion can only be used in a function returning
        // void.
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, edid.data(), edid.size()), ssize_t(edid.size()));
        close(fd);
        // Both output streams are searched for the verdict, while the address query below drops
        // stderr, so that its result holds nothing but the address.
        const std::string check = run((std::string("edid-decode --check ") + path + " 2>&1").c_str());
        *passes = check.find("EDID conformity: PASS") != std::string::npos;
        std::string address = run((std::string("edid-decode -P ") + path + " 2>/dev/null").c_str());
        // Removed only now, as both decoder runs open the file by its path.
        unlink(path);
        while (!address.empty() && address.back() == '\n')
            address.pop_back();
        return address;
    }
    // The shell's command -v prints something only when it finds the program, so empty output
    // means it is absent.
    static bool have_decoder() { return !run("command -v edid-decode").empty(); }
};

TEST_F(HdmiEdidTest, InternalEdidIsLoadedServedAndReadAtHotPlug)
{
    if (!have_decoder())
        GTEST_SKIP() << "edid-decode is not installed (the README's test command installs it)";
    bool passes = false;
    // The reference bytes are judged first; a later failure then points at what the receiver
    // served and not at kEdid.
    EXPECT_EQ(judge(kEdid, &passes), "1.0.0.0");
    EXPECT_TRUE(passes);

    HDMI_PORT_CONFIG& c = config();
    ASSERT_EQ(drvif_Hdmi_regTable(0, &c), 1);
    // The source model has to be watching channel 0's pin before InitSrc drives it, or
    // source_edid() below would have nothing read at the plug.
    model().watch_hotplug(kHotPlugPin, 1);
    ConsoleCapture console;
    drvif_Hdmi_Init();
    EXPECT_TRUE(std::equal(kEdid.begin(), kEdid.end(), model().edid_memory(1).begin()));
    EXPECT_EQ(regs().peek(kEdidBlock1), 0x30u);
    // Drops whatever Init recorded, so that the two events counted below belong to InitSrc.
    g_hotplug.clear();
    drvif_Hdmi_InitSrc(0, 0);
    const std::string out = console.End();
    EXPECT_TRUE(has(out, "drvif_Hdmi_EnableEDID : 0 1\n"));
    EXPECT_TRUE(has(out, "drvif_Hdmi_PhyPortEnable : 0 1\n"));
    EXPECT_EQ((regs().peek(kEdidBlock1 + 0x0c) >> 2) & 3u, 1u);  // DDC mode 1

    // Low with the EDID hidden, then 500 ms later high with it served.
    ASSERT_EQ(g_hotplug.size(), 2u);
    EXPECT_EQ(g_hotplug[0].level, 0);
    EXPECT_FALSE(g_hotplug[0].edid_served);
    EXPECT_EQ(g_hotplug[1].level, 1);
    EXPECT_TRUE(g_hotplug[1].edid_served);
    // Uptime is the simulated board's clock, so the 500 ms are checked without depending on the
    // speed of the test machine.
    EXPECT_GE(g_hotplug[1].ms - g_hotplug[0].ms, 500u);
    EXPECT_EQ(model().source_edid(), kEdid);
    EXPECT_EQ(judge(model().source_edid(), &passes), "1.0.0.0");
    EXPECT_TRUE(passes);
    drvif_Hdmi_Release();
}

TEST_F(HdmiEdidTest, TableRegistration)
{
    HDMI_PORT_CONFIG& c = config();
    c.switch_ic = 0;
    // A null configuration is refused without a message, whereas channel 7 below is refused with
    // one.
    const std::string quiet = Printed([&] { EXPECT_EQ(drvif_Hdmi_regTable(0, nullptr), 0); });
    EXPECT_EQ(quiet, "");
    ConsoleCapture console;
    EXPECT_EQ(drvif_Hdmi_regTable(7, &c), 0);
    EXPECT_EQ(drvif_Hdmi_regTable(3, &c), 1);
    const std::string out = console.End();
    EXPECT_TRUE(has(out, "drvif_Hdmi_regTable 7 "));
    // The table keeps the caller's pointer and not a copy, so a configuration must outlive its
    // registration.
    EXPECT_EQ(hdmi_rx().ports[3], &c);
    // Registration writes into the caller's structure: switch_ic went in as 0 and comes back as 1.
    EXPECT_EQ(c.switch_ic, 1u);  // no switch port: no switch
}

TEST_F(HdmiEdidTest, HotPlugLevelFollowsTheConfiguredPolarity)
{
    // The line equals plugged_level when on is 1 and its inverse when on is 0. With plugged_level
    // 0, plugging in drives the pin to 0 and unplugging drives it to 1.
    struct Case {
        uint8_t plugged_level;
        int on;
        int line;
    } cases[] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.plugged_level) << " " << c.on);
        HDMI_PORT_CONFIG& p = config();
        p.hotplug_level = c.plugged_level;
        // Stored straight into the table, so regTable has no chance to alter the case.
        hdmi_rx().ports[2] = &p;
        g_hotplug.clear();
        drvif_Hdmi_SetHotPlug(2, c.on);
        ASSERT_EQ(g_hotplug.size(), 1u);
        EXPECT_EQ(g_hotplug[0].level, c.line);
        EXPECT_EQ(sim::gpio().output(kHotPlugPin + 2), c.line);
    }
}

TEST_F(HdmiEdidTest, BadChannelsDdcAndEdidTypeThreeTouchNothing)
{
    static HDMI_PORT_CONFIG none;
    // Copied out of config(), whose single object is reset by the calls that follow; without the
    // copies the three ports would be one.
    none = config(3);
    hdmi_rx().ports[0] = &none;
    static HDMI_PORT_CONFIG badDdc;
    badDdc = config();
    badDdc.ddc = -1;
    hdmi_rx().ports[1] = &badDdc;
    static HDMI_PORT_CONFIG bigDdc;
    bigDdc = config();
    bigDdc.ddc = 4;
    hdmi_rx().ports[2] = &bigDdc;
    ConsoleCapture console;
    // Two channels outside the table, then the type 3 port, then the ports with DDC -1 and 4. Each
    // gets the load, the enable and the hot plug, so a missing range check in one of them would
    // show.
    for (int8_t ch : {int8_t(-1), int8_t(4), int8_t(0), int8_t(1), int8_t(2)}) {
        drvif_Hdmi_LoadEDID(ch, kEdid.data(), 256);
        drvif_Hdmi_EnableEDID(ch, 1);
        drvif_Hdmi_SetHotPlug(ch, 1);
    }
    const std::string out = console.End();
    EXPECT_TRUE(has(out, "Wrong Channel Number: -1\n"));
    EXPECT_TRUE(has(out, "Wrong Channel Number: 4\n"));
    // All four DDC blocks are looked at, since a bad index could land in a neighbour's block:
    // neither the data register at 0x24 nor the enable register at 0x0c may be written.
    for (uint32_t n = 0; n < 4; ++n) {
        EXPECT_TRUE(regs().writes_of(0xb8061a24 + 0x100 * n).empty()) << n;
        EXPECT_TRUE(regs().writes_of(0xb8061a0c + 0x100 * n).empty()) << n;
    }
    // Type 3 and a channel outside 0..3 drive no hot plug.
    EXPECT_EQ(g_hotplug.size(), 2u);  // the two bad-DDC ports of type 0
}

TEST_F(HdmiEdidTest, LoadsRefuseBadHeadersAndLengths)
{
    const auto switch_chip = model().attach_switch();
    Hdmi_ExtMuxInit(0);
    // The internal memory takes short EDIDs from 8 bytes, the size of the header it checks, but
    // not 257. The switch loader refuses 255 and takes 257. Each refuses a header with one bit
    // wrong, here in the first two and last two of its bytes.
    struct Case {
        int byte;       // header byte spoiled, -1 none
        uint32_t length;
        int internal, external;
    } cases[] = {
        {0, 256, 0, 0}, {1, 256, 0, 0}, {6, 256, 0, 0}, {7, 256, 0, 0},
        {-1, 7, 0, 0},  {-1, 8, 1, 0},  {-1, 255, 1, 0}, {-1, 257, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.byte << " " << c.length);
        std::vector<uint8_t> edid(kEdid);
        // The buffer holds at least 256 bytes and grows to 257 for the last case, so no case reads
        // beyond the vector.
        edid.resize(c.length > 256 ? c.length : 256);
        if (c.byte >= 0)
            edid[size_t(c.byte)] ^= 0x01;
        // Both logs are cleared for each case, because the checks below count what this case alone
        // wrote.
        regs().clear_log();
        board().i2c().clear_log();
        EXPECT_EQ(Hdmi_EdidWrite(2, edid.data(), c.length), c.internal);
        // DDC 2's data register takes one write per byte: 8 writes for length 8, none for a
        // refused load.
        EXPECT_EQ(regs().writes_of(0xb8061c24).size(), c.internal != 0 ? c.length : 0u);
        EXPECT_EQ(Hdmi_ExtMuxEdidLoad(0, edid.data(), c.length), c.external);
        EXPECT_EQ(board().i2c().transfers().empty(), c.external == 0);
    }
    EXPECT_EQ(Hdmi_EdidWrite(4, kEdid.data(), 256), 0);
    EXPECT_EQ(Hdmi_EdidEnable(4, 1), 0);
    EXPECT_EQ(Hdmi_ExtMuxEdidLoad(4, kEdid.data(), 256), 0);
}

TEST_F(HdmiEdidTest, SwitchEdidWithEitherAddressSetPassesTheDecoder)
{
    if (!have_decoder())
        GTEST_SKIP() << "edid-decode is not installed (the README's test command installs it)";
    const auto chip = model().attach_switch();
    HDMI_PORT_CONFIG& c = config(2);
    c.switch_edid_port = 1;
    hdmi_rx().ports[0] = &c;
    Hdmi_ExtMuxInit(0);
    drvif_Hdmi_LoadEDID(0, c.edid, sizeof c.edid);
    // The switch memory holds the EDID with its original address. The addresses for its own ports
    // are kept in registers, checked further down.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(chip.edid->reg(uint8_t(i)), kEdid[size_t(i)]) << i;
    // 0x98 is 152, the offset of the physical address in kEdid.
    EXPECT_EQ(chip.regs->reg(0x17), 0x98);
    EXPECT_EQ(chip.regs->reg(0x10), 7);
    EXPECT_EQ(chip.regs->reg(0x04) & 0x40, 0x40);  // EDID of switch port 1 enabled
    struct Set {
        uint8_t first, checksum_reg;
        const char* address;
    } sets[] = {{0x20, 0x13, "2.0.0.0"}, {0x30, 0x16, "3.0.0.0"}};
    for (const Set& s : sets) {
        SCOPED_TRACE(s.address);
        EXPECT_EQ(chip.regs->reg(uint8_t(s.checksum_reg - 2)), s.first);
        EXPECT_EQ(chip.regs->reg(uint8_t(s.checksum_reg - 1)), 0);
        // Rebuilds what a source would read: the stored EDID with address and checksum replaced. A
        // block must sum to 0 modulo 256, so raising byte 152 from 0x10 to 0x20 lowers the last
        // byte from 0x78 to 0x68, and 0x30 lowers it to 0x58. A wrong checksum register makes the
        // decoder's check fail.
        std::vector<uint8_t> served(kEdid);
        served[152] = s.first;
        served[153] = 0;
        served[255] = chip.regs->reg(s.checksum_reg);
        bool passes = false;
        EXPECT_EQ(judge(served, &passes), s.address);
        EXPECT_TRUE(passes);
    }
}

TEST_F(HdmiEdidTest, SwitchBusErrorsArePassedOn)
{
    const auto chip = model().attach_switch();
    Hdmi_ExtMuxInit(0);
    // Clearing the log restarts the transfer count, so the number given to fail_transfer counts
    // from the next call. Three transfers go before the EDID bytes, which makes the 10th transfer
    // the 7th byte.
    board().i2c().clear_log();
    board().i2c().fail_transfer(0, 10);  // the 7th EDID byte
    std::string out = Printed([&] { EXPECT_EQ(Hdmi_ExtMuxEdidLoad(0, kEdid.data(), 256), 0); });
    EXPECT_TRUE(has(out, "xHdmiMux_EDID_Write: error\n "));
    EXPECT_EQ(chip.regs->reg(0x17), 0);  // the load ended there

    // A failed read writes nothing back.
    chip.regs->set_reg(0x07, 0x0c);
    board().i2c().clear_log();
    board().i2c().fail_transfer(0, 1);
    out = Printed([&] { EXPECT_EQ(Hdmi_ExtMuxControl(7, 0), 0); });
    EXPECT_TRUE(has(out, "xHdmiMux_I2C_Read: error\n "));
    EXPECT_EQ(board().i2c().transfer_count(0), 1u);
    EXPECT_EQ(chip.regs->reg(0x07), 0x0c);

    // A failed write back, and the hot plug and EDID enable that are made of
    // these, answer 0 too.
    for (unsigned nth : {1u, 2u}) {
        SCOPED_TRACE(nth);
        board().i2c().clear_log();
        board().i2c().fail_transfer(0, nth);
        ConsoleCapture console;
        EXPECT_EQ(Hdmi_ExtMuxHotPlug(1, 1), 0);
        board().i2c().clear_log();
        board().i2c().fail_transfer(0, nth);
        EXPECT_EQ(Hdmi_ExtMuxEdidEnable(2, 1), 0);
        console.End();
    }
}

// Every transfer of the switch EDID load is checked: failing the k-th, for
// each k of a clean load, ends the load there with 0, and the port load
// does not enable the switch's EDID for the source.
TEST_F(HdmiEdidTest, EverySwitchEdidLoadWriteIsChecked)
{
    const auto chip = model().attach_switch();
    HDMI_PORT_CONFIG& c = config(2);
    c.switch_edid_port = 1;
    hdmi_rx().ports[0] = &c;
    Hdmi_ExtMuxInit(0);
    board().i2c().clear_log();
    // A clean load first gives the number of transfers, 3 + 256 + 11 = 270, which bounds the loop
    // below.
    ASSERT_EQ(Hdmi_ExtMuxEdidLoad(0, kEdid.data(), 256), 1);
    const unsigned transfers = board().i2c().transfer_count(0);
    ASSERT_EQ(transfers, 3u + 256u + 11u);
    for (unsigned k = 1; k <= transfers; ++k) {
        SCOPED_TRACE(k);
        board().i2c().clear_log();
        board().i2c().fail_transfer(0, k);
        ConsoleCapture console;
        const int loaded = Hdmi_ExtMuxEdidLoad(0, kEdid.data(), 256);
        console.End();
        ASSERT_EQ(loaded, 0);
        // A count of exactly k means that the failed transfer was the last one tried.
        ASSERT_EQ(board().i2c().transfer_count(0), k) << "the load goes on past the failed write";
    }
    // Through the port: a failed load leaves the EDID disabled.
    for (unsigned k : {1u, 100u, transfers}) {
        SCOPED_TRACE(k);
        // Starts with the enable bits clear, so a set bit 0x40 could only come from this load.
        chip.regs->set_reg(0x04, 0);
        board().i2c().clear_log();
        board().i2c().fail_transfer(0, k);
        std::string out;
        out = Printed([&] { drvif_Hdmi_LoadEDID(0, c.edid, sizeof c.edid); });
        EXPECT_TRUE(has(out, "drvif_Hdmi_LoadEDID : EDID of channel 0 not loaded\n")) << out;
        EXPECT_EQ(chip.regs->reg(0x04) & 0x40, 0) << "EDID of switch port 1 enabled";
    }
    // An internal memory that refuses the bytes is not enabled either.
    HDMI_PORT_CONFIG& internal = config(0);
    // Breaks the header, which expects 0xff in byte 6.
    internal.edid[6] = 0;
    hdmi_rx().ports[1] = &internal;
    regs().poke(kEdidBlock1 + 0x0c, 0);
    ConsoleCapture console;
    drvif_Hdmi_LoadEDID(1, internal.edid, sizeof internal.edid);
    EXPECT_TRUE(has(console.End(), "drvif_Hdmi_LoadEDID : EDID of channel 1 not loaded\n"));
    EXPECT_EQ(regs().peek(kEdidBlock1 + 0x0c) & 1u, 0u);
}

TEST_F(HdmiEdidTest, SwitchControlFields)
{
    const auto chip = model().attach_switch();
    // Each case seeds one register and checks the whole byte after the update, so bits outside the
    // field must survive: sub 3 with value 1 turns 0x88 into 0x98. Old field bits must go too:
    // value 2 turns 0x70 into 0x20. The unknown sub 99 answers 1 and changes nothing.
    struct Case {
        uint32_t sub, value;
        uint8_t reg, before, after;
    } cases[] = {
        {1, 1, 0x00, 0x00, 0x80}, {2, 2, 0x00, 0x08, 0x00}, {3, 1, 0x00, 0x88, 0x98},
        {3, 3, 0x00, 0x00, 0x40}, {3, 2, 0x00, 0x70, 0x20}, {4, 0xa, 0x01, 0x0f, 0xaf},
        {5, 0x03, 0x05, 0x8f, 0x83}, {6, 0x3, 0x05, 0x8f, 0x3f}, {7, 5, 0x07, 0x00, 0x0c},
        {8, 1, 0x07, 0x00, 0x10}, {9, 2, 0x07, 0x03, 0x83}, {10, 1, 0x07, 0x01, 0x55},
        {10, 9, 0x07, 0x00, 0xfc}, {11, 4, 0x03, 0x1f, 0x9f}, {22, 1, 0x04, 0x00, 0x80},
        {21, 0, 0x04, 0xff, 0xbf}, {99, 1, 0x00, 0x12, 0x12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sub << " " << c.value);
        chip.regs->set_reg(c.reg, c.before);
        EXPECT_EQ(Hdmi_ExtMuxControl(c.sub, c.value), 1);
        EXPECT_EQ(chip.regs->reg(c.reg), c.after);
    }
    chip.regs->set_reg(0x30, 0x20);
    chip.regs->set_reg(0x31, 0x10);
    // 9 is neither of the possible answers, so a call that left the flag alone would be noticed.
    // One bit is set in each status register, and only items 12 and 19 read 1.
    uint32_t flag = 9;
    const uint32_t expect[8] = {1, 0, 0, 0, 0, 0, 0, 1};
    for (uint32_t item = 12; item <= 19; ++item) {
        EXPECT_EQ(Hdmi_ExtMuxGetStatus(item, &flag), 1);
        EXPECT_EQ(flag, expect[item - 12]) << item;
    }
    // Item 20 is past the last one and must leave the caller's value as it was.
    flag = 9;
    Hdmi_ExtMuxGetStatus(20, &flag);
    EXPECT_EQ(flag, 9u);
}

TEST_F(HdmiEdidTest, PortSelectionThroughTheSwitch)
{
    const auto chip = model().attach_switch();
    // SetUp chose type 1, so selection answers 0 here. After the unknown type 5, hot plug answers
    // 1 although nothing is sent: a result of 1 alone does not prove a transfer.
    EXPECT_EQ(Hdmi_ExtMuxSelectPort(0, 1), 0);  // no callbacks: nothing sent
    EXPECT_TRUE(board().i2c().transfers().empty());
    EXPECT_TRUE(has(Printed([&] { Hdmi_ExtMuxInit(5); }), "unkwon HDMI MUX"));
    EXPECT_EQ(Hdmi_ExtMuxHotPlug(0, 1), 1);
    EXPECT_TRUE(board().i2c().transfers().empty());

    Hdmi_ExtMuxInit(0);
    // Expected registers when port 1 of each input type is selected; types 1 and 2 share the first
    // register and differ in the select bits 4-6 of register 0x00 and in register 0x04.
    struct Case {
        uint32_t type;
        uint8_t first_reg, first_value, select, ddc;
    } cases[] = {{0, 0x01, 0xa0, 0x10, 0x20}, {1, 0x05, 0x88, 0x20, 0x40}, {2, 0x05, 0x88, 0x40, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Cleared for each case, so the values found afterwards come from this selection and not
        // from the one before.
        chip.regs->set_reg(0x60, 0);
        chip.regs->set_reg(0x04, 0);
        const uint64_t before = board().clock().uptime_ns();
        Hdmi_ExtMuxSelectPort(c.type, 1);
        // The selection lets at least 200 ms pass on the simulated clock.
        EXPECT_GE(board().clock().uptime_ns() - before, 200000000u);
        EXPECT_EQ(chip.regs->reg(c.first_reg), c.first_value);
        EXPECT_EQ(chip.regs->reg(0x00) & 0x70, c.select);
        EXPECT_EQ(chip.regs->reg(0x04), c.ddc);
        EXPECT_EQ(chip.regs->reg(0x03) & 0xe0, 0);
        EXPECT_EQ(chip.regs->reg(0x60), 0x80);
    }
    // Hot plug and EDID enable of switch ports.
    EXPECT_EQ(Hdmi_ExtMuxHotPlug(1, 1), 1);
    EXPECT_EQ((chip.regs->reg(0x07) >> 4) & 3, 1);
    EXPECT_EQ(Hdmi_ExtMuxHotPlug(3, 1), 0);
    EXPECT_EQ(Hdmi_ExtMuxEdidEnable(2, 1), 1);
    EXPECT_EQ(chip.regs->reg(0x04) & 0x80, 0x80);
    EXPECT_EQ(Hdmi_ExtMuxEdidEnable(4, 1), 0);
}

TEST_F(HdmiEdidTest, ForcedThreeDStructures)
{
    // result is also the expected force_3d and change count: a refused structure leaves the state
    // as it was, an accepted one stores itself and marks one change.
    struct Case {
        uint32_t structure;
        int result;
        const char* message;
    } cases[] = {
        {8, 0, "3D mode not allow\n"},
        {16, 0, "Illegal Force HDMI 3D mode "},
        {6, 1, "FORCE 2D to 3D Enable 6\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.structure);
        hdmi_rx().force_3d = 0;
        hdmi_rx().force_fmt = HDMI3D_NONE;
        hdmi_rx().settings_changed.store(0);
        EXPECT_TRUE(has(Printed([&] { EXPECT_EQ(drvif_Hdmi_SetForce2Dto3D(1, c.structure), c.result); }), c.message));
        EXPECT_EQ(hdmi_rx().force_3d, uint32_t(c.result));
        EXPECT_EQ(hdmi_rx().force_fmt, c.result != 0 ? c.structure : uint32_t(HDMI3D_NONE));
        EXPECT_EQ(hdmi_rx().settings_changed.load(), uint32_t(c.result));
    }
}

TEST_F(HdmiEdidTest, ThreeDEnableMarksAChangeOnceAndLeavesTheBuffersToTheWorker)
{
    ConsoleCapture console;
    // Only the low byte counts: 0x100 means off and 0x1ff means on. Starting from off makes the
    // next call a real change.
    drvif_Hdmi_Set3DEnable(0x100, 0);  // low byte 0: 3D off
    hdmi_rx().settings_changed.store(0);
    EXPECT_EQ(drvif_Hdmi_Set3DEnable(0x1ff, 0), 1);
    // exchange reads and clears the mark, so the repeated enable below is shown to set none.
    EXPECT_EQ(hdmi_rx().settings_changed.exchange(0), 1u);
    EXPECT_EQ(hdmi_rx().off_3d, 0u);
    EXPECT_EQ(drvif_Hdmi_Set3DEnable(0xff, 0), 1);
    EXPECT_EQ(hdmi_rx().settings_changed.load(), 0u);
    const std::string out = console.End();
    EXPECT_TRUE(has(out, "hdmi.force = 0 -1\n"));
    EXPECT_TRUE(has(out, "hdmi.force = 1 0\n"));
    // The worker applies the setting at its next detection.
    EXPECT_EQ(hdmi_rx().buffers_3d_pending.load(), 1u);
    // detect() opens a console capture of its own, which is why the one above has already ended.
    detect();
    EXPECT_EQ(hdmi_rx().buffers_3d_pending.load(), 0u);
}

TEST_F(HdmiEdidTest, OtherSettings)
{
    ConsoleCapture console;
    // The low byte of 0x100 is 0, so to_2d stays off, while the 2 is stored in left_eye as 1.
    EXPECT_EQ(drvif_Hdmi_Set3Dto2D(0x100, 2), 1);
    EXPECT_EQ(hdmi_rx().to_2d, 0u);
    EXPECT_EQ(hdmi_rx().left_eye, 1u);
    EXPECT_EQ(hdmi_rx().settings_changed.exchange(0), 1u);
    EXPECT_EQ(drvif_Hdmi_SetPatternGen(1), 1);
    EXPECT_EQ(hdmi_rx().settings_changed.exchange(0), 1u);
    drvif_Hdmi_SetPatternType(4);
    EXPECT_EQ(hdmi_rx().ptg_pattern, 4u);
    // Choosing a pattern type marks no change, unlike switching the generator on.
    EXPECT_EQ(hdmi_rx().settings_changed.load(), 0u);
    drvif_HDMI_SetScreenMode(6);
    // The getter answers 2 after a set of 6, so the value set is not simply handed back.
    EXPECT_EQ(drvif_Hdmi_GetScreenMode(), 2u);
    drvif_Hdmi_HdmiMuxFunc(0xab);
    EXPECT_EQ(drvif_Hdmi_Set3DDmaHw(), 1);
    const std::string out = console.End();
    EXPECT_TRUE(has(out, "drvif_HDMI_SetScreenMode=6\n"));
    EXPECT_TRUE(has(out, "drvif_Hdmi_HdmiMuxFunc : ab\n"));
}

}  // namespace

}  // namespace hdmi_edid_test
