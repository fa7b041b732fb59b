// The audio block's register layer: each operation changes its field only.
#include <functional>

#include "audio/audio_hw.h"
#include "audio_fixture.h"

namespace audio_hw_test {

namespace {

using HwTest = AudioTest;

// One operation on a register preset to `preset` leaves `expect`.
struct FieldCase {
    const char* name;
    std::function<void()> op;
    uint32_t reg;
    // All ones in the preset show which bits an operation clears, zero shows which it sets.
    uint32_t preset;
    // The whole register is compared, so a change outside the field fails the row.
    uint32_t expect;
};

TEST_F(HwTest, FieldOperationsChangeTheirBitsOnly)
{
    // Several rows pass arguments wider than the field to show the masking: Select2 with 6 keeps 6
    // & 3 = 2 and puts it at bit 4, giving 0x20. AtvOutput puts 5 & 3 = 1 in bits 19:18 and 6 & 3
    // = 2 in bits 17:16, so that nibble reads 0110. Input1 works inverted on two bits at once:
    // argument 2 clears bits 1 and 7, and 0 sets them.
    const FieldCase cases[] = {
        {"Input0Source 9", [] { Audio_HwSetInput0Source(9); }, 0xb8006150, 0xffffffff, 0x9fffffff},
        {"Input1Source 6", [] { Audio_HwSetInput1Source(6); }, 0xb8006170, 0x00000000, 0x80000000},
        {"Input0Mode", [] { Audio_HwSetInput0Mode(3); }, 0xb8006000, 0x00000000, 0x01000000},
        {"Input1Mode", [] { Audio_HwSetInput1Mode(2); }, 0xb8006000, 0xffffffff, 0xfdffffff},
        {"Select0 7", [] { Audio_HwSetAnalogSelect0(7); }, 0xb8006904, 0x00000000, 0x00000003},
        {"Select1 1", [] { Audio_HwSetAnalogSelect1(1); }, 0xb8006904, 0xffffffff, 0xfffffff7},
        {"Select2 6", [] { Audio_HwSetAnalogSelect2(6); }, 0xb8006904, 0x00000000, 0x00000020},
        {"Select3 2", [] { Audio_HwSetAnalogSelect3(2); }, 0xb8006904, 0x00000000, 0x00000080},
        {"Group0Enable 0x101", [] { Audio_HwSetAnalogGroup0Enable(0x101); }, 0xb8006904, 0, 1u << 17},
        {"Group0Enable 0x100", [] { Audio_HwSetAnalogGroup0Enable(0x100); }, 0xb8006904, ~0u, ~(1u << 17)},
        {"Group0 5", [] { Audio_HwSetAnalogGroup0(5); }, 0xb8006904, 0x00000000, 0x00020200},
        {"Group1 0", [] { Audio_HwSetAnalogGroup1(0); }, 0xb8006904, 0x00000000, 0x00047000},
        {"Mask on", [] { Audio_HwSetAnalogMask(1, 0x30); }, 0xb8006918, 0x00000001, 0x00000031},
        {"Mask off", [] { Audio_HwSetAnalogMask(2, 0x11); }, 0xb8006918, 0x000000ff, 0x000000ee},
        {"Inputs 0", [] { Audio_HwSetAnalogInputs(0); }, 0xb8006910, 0x00000186, 0x00003fff},
        {"Inputs 0x39", [] { Audio_HwSetAnalogInputs(0x39); }, 0xb8006910, 0xffffffff, 0xffffc186},
        {"Input1 2", [] { Audio_HwSetAnalogInput1(2); }, 0xb8006910, 0xffffffff, 0xffffff7d},
        {"Input1 0", [] { Audio_HwSetAnalogInput1(0); }, 0xb8006910, 0x00000000, 0x00000082},
        {"Pair12", [] { Audio_HwSetAnalogPair12(3); }, 0xb8006910, 0x00000000, 0x00003000},
        {"Pair14", [] { Audio_HwSetAnalogPair14(2); }, 0xb8006910, 0xffffffff, 0xffff3fff},
        {"Pair16", [] { Audio_HwSetAnalogPair16(1); }, 0xb8006910, 0x00000000, 0x00030000},
        {"Pair18", [] { Audio_HwSetAnalogPair18(1); }, 0xb8006910, 0x00000000, 0x000c0000},
        {"Bit20", [] { Audio_HwSetAnalogBit20(3); }, 0xb8006910, 0x00000000, 0x00100000},
        {"AtvOutput", [] { Audio_HwSetAtvOutputSelect(5, 6); }, 0xb8006550, 0xffffffff, 0xfff6ffff},
        {"PeakSource", [] { Audio_HwSetPeakSource(0x1f); }, 0xb80061a0, 0x00000010, 0x0000001f},
    };
    for (const FieldCase& c : cases) {
        regs().poke(c.reg, c.preset);
        // Cleared after the preset, so the count below covers the operation alone.
        regs().clear_log();
        printed(c.op);
        EXPECT_EQ(regs().peek(c.reg), c.expect) << c.name;
        // One write means the register goes straight from the old value to the new one, with no
        // half-changed state in between.
        EXPECT_EQ(regs().writes_of(c.reg).size(), 1u) << c.name;
    }
    // The groups also mark themselves configured.
    regs().poke(0xb8006918, 0);
    Audio_HwSetAnalogGroup0(0);
    Audio_HwSetAnalogGroup1(7);
    // Bits 10 and 11, one from each group call; they appear for argument 0 as well as 7.
    EXPECT_EQ(regs().peek(0xb8006918), 0xc00u);
    EXPECT_EQ(printed([] { Audio_HwSetPeakSource(0x1f); }), "peak set source f\n");
}

TEST_F(HwTest, GettersReadTheirFields)
{
    // The value 5 sits from bit 28 up; the other register holds 2 in bits 31:30.
    regs().poke(0xb8006150, 0x50000000);
    regs().poke(0xb8006170, 0x80000000);
    uint32_t v = 0;
    EXPECT_EQ(Audio_HwGetInput0Source(&v), 0);
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(Audio_HwGetInput1Source(&v), 0);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(Audio_HwGetInput0Source(nullptr), AUDIO_ERR_FAIL);
    block().raise_overflow(0x2);
    EXPECT_EQ(Audio_HwGetOverflow0(), 0u);
    // The getter returns bit 1 shifted down, so 1 and not 2.
    EXPECT_EQ(Audio_HwGetOverflow1(), 1u);
}

TEST_F(HwTest, InputConfigurations)
{
    // Mode 0: the alternative path bit, then the mode bit cleared; the format kept.
    regs().poke(0xb8006150, 0x03000000);
    // The mode bit starts set, otherwise its clearing could not be seen.
    regs().poke(0xb8006000, 0x01000000);
    AudioInput0Config in0 = {6, 0, 0, 1, 1};
    EXPECT_EQ(Audio_HwConfigInput0(&in0), 0);
    // Only the top nibble changed, to source 6; the 0x03000000 from the preset is the kept format.
    EXPECT_EQ(regs().peek(0xb8006150), 0x63000000u);
    EXPECT_EQ(regs().peek(0xb80067bc), 1u << 29);
    EXPECT_EQ(regs().peek(0xb8006000), 0u);
    // Mode 1: the mode bits set, the format written, the alternative path left.
    in0 = {1, 2, 1, 0, 0};
    EXPECT_EQ(Audio_HwConfigInput0(&in0), 0);
    EXPECT_EQ(regs().peek(0xb8006150), 0x12040000u);
    // Still set from the mode 0 call above, as mode 1 does not touch this register.
    EXPECT_EQ(regs().peek(0xb80067bc), 1u << 29);
    EXPECT_EQ(regs().peek(0xb8006000), 1u << 24);

    AudioInput1Config in1 = {3, 0, 1};
    EXPECT_EQ(Audio_HwConfigInput1(&in1), 0);
    EXPECT_EQ(regs().peek(0xb8006170), 0xd0000000u);  // source 3, enable
    // Input 1 adds bit 30 beside input 0's bit 29.
    EXPECT_EQ(regs().peek(0xb80067bc), 3u << 29);
    in1 = {1, 1, 0};
    EXPECT_EQ(Audio_HwConfigInput1(&in1), 0);
    EXPECT_EQ(regs().peek(0xb8006170), 0x70000000u);
    // Bit 25 joins bit 24, which the mode 1 call for input 0 left set.
    EXPECT_EQ(regs().peek(0xb8006000), 3u << 24);
    EXPECT_EQ(Audio_HwConfigInput0(nullptr), AUDIO_ERR_FAIL);
    EXPECT_EQ(Audio_HwConfigInput1(nullptr), AUDIO_ERR_FAIL);
}

TEST_F(HwTest, OverflowClearSequence)
{
    // Both presets have bits set that the sequence must carry through or put back.
    regs().poke(0xb8006700, 0x3c00);
    regs().poke(0xb800676c, 0x7e00);
    block().raise_overflow(0x3);
    regs().clear_log();
    Audio_HwClearOverflow();
    using A = sim::RegAccess;
    // The order matters as much as the values: bits 13:12 of 0xb8006700 go off first, the overflow
    // flags are cleared by writing back the value just read, and the last write restores 0x3c00
    // from the first read without reading again.
    const std::vector<A> expect = {
        {A::Read, 0xb8006700, 0x3c00},  {A::Write, 0xb8006700, 0x0c00}, {A::Read, 0xb80067b4, 0x3},
        {A::Write, 0xb80067b4, 0x3},    {A::Read, 0xb800676c, 0x7e00},  {A::Write, 0xb800676c, 0x7e7f},
        {A::Read, 0xb80067b0, 0},       {A::Write, 0xb80067b0, 0x180},  {A::Write, 0xb8006700, 0x3c00},
    };
    EXPECT_EQ(regs().log(), expect);
    EXPECT_EQ(block().overflow(), 0u);
}

TEST_F(HwTest, BuiltInRecords)
{
    // word[0] selects the record on entry and is overwritten with the rest: 7 comes back as 1, and
    // the nines are replaced.
    AudioPresetRecord r = {{0, 9, 9, 9, 9}};
    EXPECT_EQ(Audio_HwGetPresetRecord(&r), 0);
    EXPECT_EQ(r.word[0], 0u);
    EXPECT_EQ(r.word[4], 255u);
    r = {{7, 0, 0, 0, 0}};
    EXPECT_EQ(Audio_HwGetPresetRecord(&r), 0);
    EXPECT_EQ(r.word[0], 1u);
    EXPECT_EQ(r.word[1], 255u);
    EXPECT_EQ(Audio_HwGetPresetRecord(nullptr), AUDIO_ERR_FAIL);
}

}  // namespace

}  // namespace audio_hw_test
