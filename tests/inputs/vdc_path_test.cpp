// Comb memory layout, ADC channel routing, the composite, S-Video and tuner
// routes, DC restore and the soft reset.
#include "tests/inputs/vdc_fixture.h"
#include "tests/common/console_capture.h"

namespace vdc_path_test {

namespace {

// Drives the decoder's routing calls with chosen pins, grounds and sources, then compares the
// register fields they leave behind and, for some calls, the console text. Fields are read through
// field() or peek(), so the checks work on register contents and not on driver variables. Within a
// test the calls build on each other: registers and the DC restore flag carry over from one call
// to the next, so the order of calls matters. Where a leftover value would hide a result, the test
// pokes the register to a known value first.
constexpr uint32_t kAdc0 = 0xb8020000, kAdcInput = 0xb8020008, kDcRestore = 0xb8020018;
constexpr uint32_t kPinField = 0xb8020020, kClamp = 0xb8020024;
constexpr uint32_t kChannelSel = 0xb8019308;

class VdcPathTest : public VdcTest {
protected:
    // The unit address kept in four byte registers from `first`.
    static uint32_t units(uint32_t first)
    {
        // The highest byte comes first and the registers lie four addresses apart. The bytes are
        // not masked, so a register holding more than eight bits would spill into the byte above
        // it.
        return regs().peek(first) << 24 | regs().peek(first + 4) << 16 | regs().peek(first + 8) << 8 |
               regs().peek(first + 12);
    }
};

TEST_F(VdcPathTest, MemoryIsFourConsecutiveBuffers)
{
    // The registers hold the address in units of eight bytes: 0x01000000 / 8 = 0x200000. Each
    // buffer takes 0x1b11b units, so the first ends at 0x21b11a and the next starts at 0x21b11b.
    // Four of them end at 0x200000 + 4 * 0x1b11b - 1 = 0x26c46b, which is also the address in the
    // closing message.
    const std::string out = Printed([&] { drvif_vdc_set_memory(0x01000000); });
    EXPECT_EQ(units(0xb80197e0), 0x200000u);
    EXPECT_EQ(units(0xb8019820), 0x21b11au);
    EXPECT_EQ(units(0xb80197f0), 0x21b11bu);
    // The constant names the last of the four byte registers, while units() wants the first, hence
    // the 12 subtracted.
    EXPECT_EQ(units(0xb801985c - 12), 0x26c46bu);
    EXPECT_NE(out.find("[VDC] Initial set addr = 200000\n"), std::string::npos);
    EXPECT_NE(out.find("[VDC] memory set done = 26c46b\n"), std::string::npos);
    EXPECT_NE(out.find("[VDC] reset done"), std::string::npos);
    EXPECT_EQ(field(0xb801931c, 3, 3), 1u);
}

TEST_F(VdcPathTest, ChannelSelectionRoutesThePin)
{
    // The return value tells which channel the pin belongs to: 2 for pin 5, whose fields are the
    // red ones below, and 3 for pins 12 and 20.
    EXPECT_EQ(drvif_vdc_select_adc_channel(5, 0x32), 2);
    EXPECT_EQ(field(kAdcInput, 5, 4), 1u);    // red input 1
    EXPECT_EQ(field(kAdcInput, 21, 20), 2u);  // red ground
    EXPECT_EQ(field(kAdcInput, 25, 24), 2u);  // red second ground
    EXPECT_EQ(field(kDcRestore, 5, 5), 0u);
    EXPECT_EQ(field(kPinField, 5, 5), 0u);
    EXPECT_EQ(field(kClamp, 11, 0), 0x031u);
    EXPECT_EQ(field(kAdc0, 4, 4), 1u);
    EXPECT_EQ(field(0xb8020030, 9, 0), 0x300u);

    // Clears what pin 5 left, so that the fields below can only come from the selection of pin 12.
    regs().poke(kAdcInput, 0);
    regs().poke(kPinField, 0);
    EXPECT_EQ(drvif_vdc_select_adc_channel(12, 0x31), 3);
    EXPECT_EQ(field(kAdcInput, 11, 10), 1u);
    EXPECT_EQ(field(kAdcInput, 7, 6), 2u);
    EXPECT_EQ(field(kAdcInput, 28, 26), 4u);
    EXPECT_EQ(field(kAdcInput, 23, 22), 1u);
    EXPECT_EQ(field(kPinField, 29, 28), 2u);  // bit 29 only
    EXPECT_EQ(field(kPinField, 20, 20), 0u);
    EXPECT_EQ(field(kAdcInput, 15, 12), 0xau);

    // Pins of 15 and above route as pin 9.
    EXPECT_EQ(drvif_vdc_select_adc_channel(20, 0x33), 3);
    // Nothing is cleared before pin 20 is selected. Bit 29 was already set by pin 12, so the value
    // 3 shows that bit 28 was added to it.
    EXPECT_EQ(field(kClamp, 9, 9), 1u);
    EXPECT_EQ(field(kPinField, 29, 28), 3u);
    EXPECT_EQ(field(kPinField, 20, 20), 1u);
}

TEST_F(VdcPathTest, CompositeRouteKeepsWhatTheChannelSelectionSet)
{
    // The ground is given as 1 here and as 0x31 in other tests; the ground field below still ends
    // up as 1.
    const std::string out = Printed([&] { drvif_vdc_set_y_path(4, 1); });
    EXPECT_NE(out.find("[Y_path] 4, [Y_Gnd_path] 1\n[Set Green channel] 4\n"), std::string::npos);
    EXPECT_EQ(field(kAdc0, 4, 4), 1u);
    EXPECT_EQ(field(kAdc0, 11, 10), 0u);
    EXPECT_EQ(field(kAdcInput, 3, 2), 1u);    // green input 1
    EXPECT_EQ(field(kAdcInput, 19, 18), 1u);  // green ground
    EXPECT_EQ(field(kChannelSel, 7, 6), 1u);
    EXPECT_EQ(field(0xb801930c, 5, 4), 0u);  // the green channel's field
    EXPECT_EQ(field(0xb8019310, 5, 4), 3u);
    // The soft reset held the decoder in reset for 10 ms.
    const auto resets = regs().writes_of(0xb8000104);
    // Stops the test here if the count is wrong, because the lines below index both writes. Bit 21
    // low in the first write and high in the second is the reset being entered and left, timed on
    // the board clock.
    ASSERT_EQ(resets.size(), 2u);
    EXPECT_EQ(resets[0].value & (1u << 21), 0u);
    EXPECT_NE(resets[1].value & (1u << 21), 0u);
    EXPECT_EQ((resets[1].time_ns - resets[0].time_ns) / 1000000, 10u);
}

TEST_F(VdcPathTest, SVideoRoutes)
{
    // The arguments are the luma pin and its ground, then the chroma pin and its ground. The
    // different grounds, 0x31 and 0x32, let the checks tell the two ground fields apart by their
    // values 1 and 2.
    drvif_vdc_set_yc_path(3, 0x31, 10, 0x32, 0);
    EXPECT_EQ(field(kChannelSel, 7, 4), 0x3u);  // luma blue, chroma luma/chroma channel
    EXPECT_EQ(field(kAdcInput, 7, 6), 1u);      // pin 10
    EXPECT_EQ(field(kAdcInput, 28, 26), 2u);
    EXPECT_EQ(field(kAdcInput, 17, 16), 1u);    // luma ground
    EXPECT_EQ(field(kAdcInput, 23, 22), 2u);    // chroma ground
    EXPECT_EQ(field(kDcRestore, 31, 28), 3u);
    EXPECT_EQ(field(kDcRestore, 23, 20), 3u);
    EXPECT_EQ(regs().peek(0xb8019310), 0xffu);

    EXPECT_NE(Printed([&] { drvif_vdc_set_yc_path(9, 0x30, 10, 0x30, 1); }).find("SV swap!!\n"), std::string::npos);
    EXPECT_EQ(field(kAdcInput, 7, 6), 0u);
    EXPECT_EQ(field(kAdcInput, 31, 29), 4u);
    EXPECT_EQ(regs().peek(kChannelSel), 0x15u);
    EXPECT_EQ(regs().peek(0xb801930c), 0xa8u);
    EXPECT_EQ(field(0xb8019304, 3, 0), 0xfu);
    EXPECT_EQ(field(kAdc0, 11, 10), 3u);

    // Only the first pin differs from the call before, 11 instead of 9, and that alone moves bits
    // 7:6 from 0 back to 1.
    drvif_vdc_set_yc_path(11, 0x30, 10, 0x30, 1);
    EXPECT_EQ(field(kAdcInput, 7, 6), 1u);
}

TEST_F(VdcPathTest, DcRestoreFollowsItsFlag)
{
    const VdcPathRecord av = {4, 0x31, 0, 0, 0};
    drvif_vdc_select_path(3, &av);  // ends with DC restore on
    // Gives the low 12 bits and the clamp register known values, so that the printed numbers can
    // be predicted. This has to come after the route, which writes these registers itself.
    regs().poke(kDcRestore, (regs().peek(kDcRestore) & ~0xfffu) | 0x100);
    regs().poke(kClamp, 0x015);
    ConsoleCapture console;
    // The flag is already on, so this call prints nothing. The next one prints the disable line
    // with 0x100, the repeated off is silent, the following on combines 0x100 with the clamp value
    // 0x15 into 0x115, and the last on is silent again.
    drvif_vdc_set_dc_restore(1);
    drvif_vdc_set_dc_restore(0);
    drvif_vdc_set_dc_restore(0);
    drvif_vdc_set_dc_restore(1);
    drvif_vdc_set_dc_restore(1);
    const std::string out = console.End();
    // The flag, not the register, decides: on twice prints once.
    EXPECT_EQ(out, "Disable DC restore:100, Dcrestore:100, ClampUpDn:15\n"
                   "Enable DC restore:115, Dcrestore:100, ClampUpDn:15\n");
    EXPECT_EQ(field(kDcRestore, 11, 0), 0x115u);

    const VdcPathRecord sv = {4, 0x31, 10, 0x31, 0};
    drvif_vdc_select_path(0, &sv);  // no route; the flag is cleared
    // Silence shows that the flag was already off: had it still been on, this call would have
    // printed the disable line.
    EXPECT_EQ(Printed([&] { drvif_vdc_set_dc_restore(0); }).find("DC restore"), std::string::npos);
}

TEST_F(VdcPathTest, TunerPathThroughTheIfDemodulator)
{
    const VdcPathRecord ifd = {VDC_PIN_IFD, 0, 0, 0, 0};
    // The driver takes the address of a pointer to the record, so the test switches records by
    // reassigning this one variable.
    const VdcPathRecord* handle = &ifd;
    const std::string out = Printed([&] { drvif_vdc_set_input_path(1, &handle); });
    EXPECT_NE(out.find("path is ifd\n"), std::string::npos);
    // Every ADC channel selection announces itself with this prefix, so its absence means that no
    // pin was routed for the demodulator.
    EXPECT_EQ(out.find("[Set "), std::string::npos);
    EXPECT_NE(out.find("[VDC] TV Reset reg."), std::string::npos);
    EXPECT_EQ(field(0xb8019018, 3, 0), 0xbu);
    EXPECT_EQ(field(kAdc0, 8, 8), 0u);
    EXPECT_EQ(field(0xb801916c, 2, 0), 3u);
    EXPECT_EQ(field(0xb8019088, 7, 0), 0xb9u);
    EXPECT_EQ(regs().peek(0xb8019098), 0xbbu);
    EXPECT_EQ(field(0xb801906c, 1, 1), 0u);

    // A tuner on an ADC pin routes like composite but leaves DC restore off.
    const VdcPathRecord pin = {4, 0x31, 0, 0, 0};
    handle = &pin;
    const std::string out2 = Printed([&] { drvif_vdc_set_input_path(1, &handle); });
    EXPECT_NE(out2.find("[Set Green channel] 4\n"), std::string::npos);
    EXPECT_EQ(out2.find("DC restore"), std::string::npos);
    EXPECT_EQ(field(kAdcInput, 3, 2), 1u);

    const VdcPathRecord av = {4, 0x31, 0, 0, 0};
    handle = &av;
    // The record has the same contents as the tuner one before it, so only the source number, 3
    // instead of 1, tells the two calls apart.
    drvif_vdc_set_input_path(3, &handle);
    EXPECT_EQ(field(0xb801916c, 2, 0), 5u);
    EXPECT_EQ(field(0xb8019080, 0, 0), 1u);
    EXPECT_EQ(field(0xb8019034, 7, 0), 0xffu);
    EXPECT_EQ(field(0xb80191c0, 7, 7), 1u);  // automatic standard
}

TEST_F(VdcPathTest, AfePathSwitch)
{
    drvif_vdc_set_afe_path(1);
    EXPECT_EQ(field(kAdc0, 9, 9), 1u);
    // The mask covers bits 8 and 0. Comparing with the whole mask requires both to be set here,
    // and the check after path 2 requires both to be clear.
    EXPECT_EQ(regs().peek(0xb8033010) & 0x101u, 0x101u);
    drvif_vdc_set_afe_path(2);
    EXPECT_EQ(field(kAdc0, 9, 9), 0u);
    EXPECT_EQ(regs().peek(0xb8033010) & 0x101u, 0u);
}

}  // namespace

}  // namespace vdc_path_test
