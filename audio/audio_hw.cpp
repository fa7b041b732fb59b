/*
 * Packs values into the bit fields of the audio block's registers and reads a few back. Arguments
 * wider than their field are mostly cut to its width, so a neighbouring field keeps its value. No
 * state is kept here: the registers are the only memory, and the tables are constant. Several
 * analogue operations share a register, and where their bits overlap, as in bits 13:12 of analogue
 * control 1, the last call wins. The steps of the overflow clear must stay in their order.
 */
#include "audio/audio_hw.h"

#include <cstdio>

#include "audio/audio_regs.h"

namespace {

// Global control.
constexpr BitField<> kInput0Mode = field_bit(24);
constexpr BitField<> kInput1Mode = field_bit(25);

// Input interface 0 and 1.
constexpr BitField<> kIn0Source{28, 3};
constexpr BitField<> kIn0Format{24, 2};
constexpr BitField<> kIn0Mode = field_bit(18);
constexpr BitField<> kIn1Source{30, 2};
constexpr BitField<> kIn1Mode = field_bit(29);
constexpr BitField<> kIn1Enable = field_bit(28);
constexpr BitField<> kIn0AltPath = field_bit(29);  // of AUDIO_REG_INPUT_ALT
constexpr BitField<> kIn1AltPath = field_bit(30);

constexpr BitField<> kPeakSource{0, 4};
constexpr BitField<> kAtvSelectA{18, 2};
constexpr BitField<> kAtvSelectB{16, 2};

// Overflow status and the bits the clear sequence touches.
constexpr uint32_t kOverflow0 = 1u << 0;
constexpr uint32_t kOverflow1 = 1u << 1;
// Audio_AppInit sets these two bits among its start enables; the clear sequence drops them only
// while it runs.
constexpr uint32_t kPpOverflowHold = 0x3000;   // AUDIO_REG_PP_ENABLE bits 13:12
constexpr uint32_t kEqOverflowClear = 0x7f;    // AUDIO_REG_EQ_ENABLE bits 6:0
constexpr uint32_t kOvfClearBits = 0x180;      // AUDIO_REG_OVF_CLEAR bits 8:7

// Analogue control 0: four selectors, two channel groups.
constexpr BitField<> kAnalogSelect[4] = {BitField<>(0, 2), BitField<>(2, 2), BitField<>(4, 2), BitField<>(6, 2)};
struct AnalogGroup {
    uint32_t firstChannelBit;  // flags bits 0-2 map to this bit and the next two
    uint32_t enableBit;
    uint32_t control2Bit;      // set in analogue control 2 once configured
};
// The last value of each group belongs to analogue control 2, so its bit 10 does not collide with
// channel bit 10 of analogue control 0.
constexpr AnalogGroup kGroups[2] = {{8, 17, 1u << 10}, {12, 18, 1u << 11}};

// Analogue control 1: two 6-bit input masks written alike, four bit pairs, bit 20.
constexpr uint32_t kMaskLowShift = 0;
constexpr uint32_t kMaskHighShift = 6;
constexpr uint32_t kInputFlagBits = 0x39;  // flags bits 0, 3, 4, 5 map to the same mask bits
constexpr uint32_t kInput1Bit = 1u << 1;
constexpr uint32_t kInputsPair = 0x3000;  // bits 13:12, the first bit pair
constexpr uint32_t kPairShift[4] = {12, 14, 16, 18};
constexpr BitField<> kAnalogBit20 = field_bit(20);

// Repeats the bits in both 6-bit masks: 0x39 becomes 0xe79. The argument must stay within bits
// 5:0, or the lower copy would run into the upper mask.
uint32_t both_masks(uint32_t bits) { return bits << kMaskLowShift | bits << kMaskHighShift; }

int32_t set_pair(int n, uint32_t on)
{
    reg_set(AUDIO_REG_ANALOG1, BitField<>(kPairShift[n], 2), (on & 1) != 0 ? 3 : 0);
    return 0;
}

int32_t set_group(const AnalogGroup& g, uint32_t channels)
{
    uint32_t v = IoReg_Read32(AUDIO_REG_ANALOG0);
    // The channel bits are active low: channels = 1 clears the group's first bit and sets the next
    // two. They reach the register in the same write as the enable, so the group is not enabled
    // with stale channel bits.
    for (uint32_t ch = 0; ch < 3; ++ch)
        v = field_bit(g.firstChannelBit + ch).put(v, (channels >> ch & 1) != 0 ? 0 : 1);
    IoReg_Write32(AUDIO_REG_ANALOG0, field_bit(g.enableBit).put(v, 1));
    IoReg_SetBits(AUDIO_REG_ANALOG2, g.control2Bit);
    return 0;
}

const AudioPresetRecord kPresets[2] = {{{0, 255, 255, 255, 255}}, {{1, 255, 255, 255, 255}}};

}  // namespace

// ---- overflow and peak detector ---------------------------------------------------------

uint32_t Audio_HwGetOverflow0() { return (IoReg_Read32(AUDIO_REG_OVF_STATUS) & kOverflow0) != 0 ? 1 : 0; }
uint32_t Audio_HwGetOverflow1() { return (IoReg_Read32(AUDIO_REG_OVF_STATUS) & kOverflow1) != 0 ? 1 : 0; }

void Audio_HwClearOverflow()
{
    // The whole word is kept so that the last write restores bits 13:12 as they were, set or not.
    // No one else may change this register until then, since that write would undo the change.
    uint32_t enables = IoReg_Read32(AUDIO_REG_PP_ENABLE);
    IoReg_Write32(AUDIO_REG_PP_ENABLE, enables & ~kPpOverflowHold);
    IoReg_Write32(AUDIO_REG_OVF_STATUS, IoReg_Read32(AUDIO_REG_OVF_STATUS));  // acknowledges the set flags
    IoReg_SetBits(AUDIO_REG_EQ_ENABLE, kEqOverflowClear);
    IoReg_SetBits(AUDIO_REG_OVF_CLEAR, kOvfClearBits);
    IoReg_Write32(AUDIO_REG_PP_ENABLE, enables);
}

void Audio_HwSetPeakSource(uint32_t source)
{
    printf("peak set source %x\n", source & 0xf);
    reg_set(AUDIO_REG_PEAK_SOURCE, kPeakSource, source & 0xf);
}

// ---- input interfaces ----------------------------------------------------------------------

int32_t Audio_HwGetInput0Source(uint32_t* out)
{
    if (out == nullptr)
        return AUDIO_ERR_FAIL;
    *out = kIn0Source.get(IoReg_Read32(AUDIO_REG_INPUT0));
    return 0;
}

int32_t Audio_HwSetInput0Source(uint32_t source)
{
    reg_set(AUDIO_REG_INPUT0, kIn0Source, source & 7);
    return 0;
}

int32_t Audio_HwGetInput1Source(uint32_t* out)
{
    if (out == nullptr)
        return AUDIO_ERR_FAIL;
    *out = kIn1Source.get(IoReg_Read32(AUDIO_REG_INPUT1));
    return 0;
}

int32_t Audio_HwSetInput1Source(uint32_t source)
{
    reg_set(AUDIO_REG_INPUT1, kIn1Source, source & 3);
    return 0;
}

void Audio_HwSetInput0Mode(uint32_t bit) { reg_set(AUDIO_REG_GLOBAL, kInput0Mode, bit & 1); }
void Audio_HwSetInput1Mode(uint32_t bit) { reg_set(AUDIO_REG_GLOBAL, kInput1Mode, bit & 1); }

int32_t Audio_HwConfigInput0(const AudioInput0Config* config)
{
    if (config == nullptr)
        return AUDIO_ERR_FAIL;
    // Pass mode as 0 or 1: the field here takes bit 0, while the tests further down look at the
    // whole word.
    uint32_t v = IoReg_Read32(AUDIO_REG_INPUT0);
    v = kIn0Source.put(v, config->source & 7);
    v = kIn0Mode.put(v, config->mode & 1);
    if (config->keepFormat == 0)
        v = kIn0Format.put(v, config->format & 3);
    IoReg_Write32(AUDIO_REG_INPUT0, v);
    if (config->mode == 0)
        reg_set(AUDIO_REG_INPUT_ALT, kIn0AltPath, config->altPath != 0 ? 1 : 0);
    Audio_HwSetInput0Mode(config->mode != 0 ? 1 : 0);
    return 0;
}

int32_t Audio_HwConfigInput1(const AudioInput1Config* config)
{
    if (config == nullptr)
        return AUDIO_ERR_FAIL;
    uint32_t v = IoReg_Read32(AUDIO_REG_INPUT1);
    v = kIn1Source.put(v, config->source & 3);
    v = kIn1Mode.put(v, config->mode & 1);
    // Input 1 has an enable bit, which every configuration sets along with the source and mode;
    // nothing here clears it again.
    IoReg_Write32(AUDIO_REG_INPUT1, kIn1Enable.put(v, 1));
    if (config->mode == 0)
        reg_set(AUDIO_REG_INPUT_ALT, kIn1AltPath, config->altPath != 0 ? 1 : 0);
    Audio_HwSetInput1Mode(config->mode != 0 ? 1 : 0);
    return 0;
}

// ---- analogue-TV output selection ----------------------------------------------------------

void Audio_HwSetAtvOutputSelect(uint32_t a, uint32_t b)
{
    uint32_t v = IoReg_Read32(AUDIO_REG_ATV_OUTPUT);
    IoReg_Write32(AUDIO_REG_ATV_OUTPUT, kAtvSelectB.put(kAtvSelectA.put(v, a & 3), b & 3));
}

// ---- analogue control -------------------------------------------------------------------------

int32_t Audio_HwSetAnalogSelect0(uint32_t value)
{
    reg_set(AUDIO_REG_ANALOG0, kAnalogSelect[0], value & 3);
    return 0;
}

int32_t Audio_HwSetAnalogSelect1(uint32_t value)
{
    reg_set(AUDIO_REG_ANALOG0, kAnalogSelect[1], value & 3);
    return 0;
}

int32_t Audio_HwSetAnalogSelect2(uint32_t value)
{
    reg_set(AUDIO_REG_ANALOG0, kAnalogSelect[2], value & 3);
    return 0;
}

int32_t Audio_HwSetAnalogSelect3(uint32_t value)
{
    reg_set(AUDIO_REG_ANALOG0, kAnalogSelect[3], value & 3);
    return 0;
}

int32_t Audio_HwSetAnalogGroup0Enable(uint32_t on)
{
    // Only the low byte is compared: 0x101 switches on, 2 switches off.
    reg_set(AUDIO_REG_ANALOG0, field_bit(kGroups[0].enableBit), (on & 0xff) == 1 ? 1 : 0);
    return 0;
}

int32_t Audio_HwSetAnalogGroup0(uint32_t channels) { return set_group(kGroups[0], channels); }
int32_t Audio_HwSetAnalogGroup1(uint32_t channels) { return set_group(kGroups[1], channels); }

int32_t Audio_HwSetAnalogMask(uint32_t on, uint32_t mask)
{
    IoReg_Mask32(AUDIO_REG_ANALOG2, ~mask, on == 1 ? mask : 0);
    return 0;
}

int32_t Audio_HwSetAnalogInputs(uint32_t flags)
{
    uint32_t v = IoReg_Read32(AUDIO_REG_ANALOG1);
    // For flags = 0x09 this clears 0x249 and the next line sets 0xc30, so bits 0 and 3 of both
    // masks go low and bits 4 and 5 high, while bits 1 and 2 keep their values.
    uint32_t cleared = both_masks(flags & kInputFlagBits);
    uint32_t set = both_masks(~flags & kInputFlagBits);
    v = (v & ~cleared) | set;
    // The test takes the whole word, so flags = 2 clears the pair although it names no mask bit
    // handled here. Audio_HwSetAnalogPair12 writes the same two bits.
    v = flags != 0 ? v & ~kInputsPair : v | kInputsPair;
    IoReg_Write32(AUDIO_REG_ANALOG1, v);
    return 0;
}

int32_t Audio_HwSetAnalogInput1(uint32_t flags)
{
    IoReg_Mask32(AUDIO_REG_ANALOG1, ~(both_masks(kInput1Bit)), (flags & 2) == 0 ? both_masks(kInput1Bit) : 0);
    return 0;
}

int32_t Audio_HwSetAnalogPair12(uint32_t on) { return set_pair(0, on); }
int32_t Audio_HwSetAnalogPair14(uint32_t on) { return set_pair(1, on); }
int32_t Audio_HwSetAnalogPair16(uint32_t on) { return set_pair(2, on); }
int32_t Audio_HwSetAnalogPair18(uint32_t on) { return set_pair(3, on); }

int32_t Audio_HwSetAnalogBit20(uint32_t value)
{
    reg_set(AUDIO_REG_ANALOG1, kAnalogBit20, value & 1);
    return 0;
}

// ---- built-in record -------------------------------------------------------------------

int32_t Audio_HwGetPresetRecord(AudioPresetRecord* record)
{
    // The first word is input as well as output: it must be set before the call, and the copy then
    // overwrites it with 0 or 1. A first word of 7 picks record 1, and a second call with the
    // result picks the same record.
    if (record == nullptr)
        return AUDIO_ERR_FAIL;
    *record = kPresets[record->word[0] == 0 ? 0 : 1];
    return 0;
}
