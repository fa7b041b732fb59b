// The de-interlacer control of the DI/MA block. Every update is a
// read-modify-write of named fields unless a register is written whole.
#include "scaler/pq/color_di.h"

#include <cstdio>
#include <cstring>

#include "platform/reg_field.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vgip_regs.h"

namespace {

// DI control.
constexpr UINT32 kDiControl = 0xb8024000;
constexpr BitField<> kDiBit0 = field_bit(0), kDiBit1 = field_bit(1), kDiPresetMode = field_bits(3, 2),
                     kDiBit4 = field_bit(4);
constexpr BitField<> kDiBit5 = field_bit(5), kDiBit6 = field_bit(6), kDiBit7 = field_bit(7), kDiCtrlType = field_bit(8);
// kDiModes spans bits 14 to 10 and so overlaps kDiBit14 and the mode A and B bits; a write to one
// of these changes what the others read.
constexpr BitField<> kDiBit9 = field_bit(9), kDiModes = field_bits(14, 10), kDiBit14 = field_bit(14),
                     kDiLevel = field_bits(18, 15);
constexpr BitField<> kDi7cMode = field_bit(19), kDiBit20 = field_bit(20), kDiBit21 = field_bit(21),
                     kDiBit22 = field_bit(22);
constexpr BitField<> kDiTemporalNr = field_bit(23);
// Mode B owns bits 13 and 11, mode A bits 12 and 10, so each can be changed without disturbing the
// other. Both share bit 14, which neither mask clears.
constexpr uint32_t kModeBBits = (1u << 13) | (1u << 11), kModeABits = (1u << 12) | (1u << 10);
constexpr uint8_t kDiLevelMax = 5;

// Thresholds 0xb8024080-0xb802409c.
constexpr UINT32 kThreshold0 = 0xb8024080;
constexpr int kThresholdRegs = 8;
constexpr UINT32 kThreshold98 = 0xb8024098, kThreshold9c = 0xb802409c;
constexpr BitField<> kT98High = field_bits(29, 20), kT98Mid = field_bits(19, 10), kT98Low = field_bits(9, 0);
constexpr BitField<> kThreshold9cLow = field_bits(7, 0);
constexpr uint32_t kThreshold9cLowValue = 0x8E;
// 0x80-0x94 and 0x9c of the full preset and of group 3.
constexpr uint32_t kFullThresholds[6] = {0x04050202, 0x140A060C, 0x32141018, 0x020F0F02, 0x140F9614, 0x14140A0A};
// The two words differ only in the low byte, and the 0x8E of group 3 is also what every preset
// first writes there.
constexpr uint32_t kFull9c = 0x0F1E197D, kGroup3_9c = 0x0F1E198E;
// Byte offsets (bit 31 down) of 0x80-0x88 from a preset value 1-9.
constexpr uint8_t kPresetBytes[3][4] = {{2, 3, 0, 0}, {18, 8, 4, 10}, {48, 18, 14, 22}};
constexpr uint8_t kPresetOff = 0, kPresetMotion = 10, kPresetDefault = 2;

// Group registers.
constexpr UINT32 kDiA0 = 0xb80240a0, kDiA4 = 0xb80240a4, kDiA8 = 0xb80240a8, kDiAc = 0xb80240ac, kDiB0 = 0xb80240b0;
constexpr UINT32 kDi74 = 0xb8024074, kDi78 = 0xb8024078, kDi7c = 0xb802407c, kDi194 = 0xb8024194;
constexpr UINT32 kDi1fc = 0xb80241fc;
constexpr BitField<> kLow16 = field_bits(15, 0), kByte1 = field_bits(15, 8), kByte0 = field_bits(7, 0),
                     kByte2 = field_bits(23, 16), kBit31 = field_bit(31);
constexpr UINT32 kIdomainControl = 0xb8023200;

// Picture items, flags and switches.
constexpr UINT32 kDi44 = 0xb8024044, kDi48 = 0xb8024048, kDi050 = 0xb8024050, kDi1e8 = 0xb80241e8;
constexpr UINT32 kDi1ec = 0xb80241ec, kDi1f8 = 0xb80241f8, kIntra = 0xb8024204, kDi218 = 0xb8024218;
constexpr UINT32 kDi224 = 0xb8024224, kDi228 = 0xb8024228, kDi22c = 0xb802422c, kDi294 = 0xb8024294;
constexpr UINT32 kDi29c = 0xb802429c;
constexpr BitField<> kItem10Bits27_26 = field_bits(27, 26), kItem10Bits25_21 = field_bits(25, 21),
                     kItem10Level = field_bits(20, 18);
constexpr BitField<> k1f8Mode = field_bits(5, 4), k1f8Bit28 = field_bit(28), k050Mode = field_bits(31, 29),
                     k29cLevel = field_bits(28, 24);
constexpr uint32_t k22cWord224 = 0x382E4C1E, k22cWord228 = 0x19321416;
constexpr uint8_t kItem10LevelMax = 5;
constexpr UINT32 kScaleUpControl = 0xb8029004;
constexpr BitField<> kDnrOpen = field_bit(22);

// BTR.
constexpr UINT32 kBtrControl = 0xb8024208, kBtrSmallWidth = 0xb8024220;
constexpr uint16_t kBtrSmallWidthLimit = 960;

// Suspend.
constexpr UINT32 kDi010 = 0xb8024010;
constexpr BitField<> kDi010Freeze = field_bit(20);
constexpr UINT32 kRtnrControl = 0xb80241a0;
constexpr BitField<> kRtnrY = field_bit(0), kRtnrC = field_bit(1);
constexpr uint32_t kCaptureEvent = 1u << 24, kCaptureBusy = 1u << 3;
constexpr uint32_t kCaptureBusyPolls = 0x1FFFF;

// Single-bit field values, not whole registers, so that a resume puts back these bits and keeps
// what else has changed in the registers.
struct SavedBits {
    uint32_t temporalNr;  // shared with the TNR hold
    uint32_t di22, item4, di48, rtnrY, rtnrC;
};
struct DiState {
    SavedBits saved;
    // Starts at 0, so a resume before any suspend returns early and the still empty saved bits are
    // not written.
    uint8_t lastSuspend;
    // Points into the caller's table, which must therefore stay alive and in place.
    const ScanModeRow* scanMode;
};
DiState g;

// Switches take exactly 0 or 1. Other values are refused, so that a caller's mistake leaves the
// registers untouched.
bool is_switch(uint8_t on) { return on <= 1; }

// Writes the full default thresholds 0x80-0x98 into register images and
// the given 0x9c word.
void full_thresholds(uint32_t words[kThresholdRegs], uint32_t word9c)
{
    for (int i = 0; i < 6; ++i)
        words[i] = kFullThresholds[i];
    // The three fields cover bits 29 to 0 only. The caller must load words[6] from the register
    // beforehand, or bits 31 and 30 would be written from an uninitialised value.
    words[6] = field_put(words[6], {{kT98High, 70}, {kT98Mid, 40}, {kT98Low, 630}});
    words[7] = word9c;
}

uint32_t preset_word(uint8_t p, const uint8_t bytes[4])
{
    uint32_t w = 0;
    // The first offset lands in the top byte. For p = 9 the largest sum is 9 + 48 = 57, so no byte
    // overflows into its neighbour.
    for (int i = 0; i < 4; ++i)
        w |= uint32_t(uint8_t(p + bytes[i])) << (24 - 8 * i);
    return w;
}

int set_bit_switch(UINT32 reg, uint8_t bit, uint8_t on)
{
    if (!is_switch(on))
        return 0;
    reg_update(reg, {{field_bit(bit), on}});
    return 1;
}

// An intra bit that may only be set while the master intra bit 31 is on.
int set_intra_guarded(uint8_t bit, uint8_t on)
{
    if (!is_switch(on))
        return 0;
    // Only setting depends on the master bit; clearing is accepted whether it is on or off.
    if (on == 1 && kBit31.get(IoReg_Read32(kIntra)) == 0)
        return 0;
    reg_update(kIntra, {{field_bit(bit), on}});
    return 1;
}

uint8_t current_display() { return uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY)); }

}  // namespace

// ---------------------------------------------------------------------------
// Register groups and presets.

void drvif_color_di_init_group1(uint8_t)
{
    // Sets all five mode bits at once, which covers both the mode A and the mode B bits as well as
    // bit 14.
    reg_update(kDiControl, {{kDiModes, 31}});
    reg_update(kDiA0, {{kBit31, 0}, {kLow16, 0x1610}});
    reg_update(kDiA4, {{kLow16, 0x1514}});
    reg_update(kDiA8, {{kByte2, 120}, {kLow16, 5000}});
    IoReg_Write32(kDiAc, 0x28140F14);
    reg_update(kDiB0, {{kByte2, 50}, {kLow16, 2000}});
}

void drvif_color_di_init_group2()
{
    reg_update(kDiControl, {{kDiBit21, 1}, {kDiBit20, 1}, {kDi7cMode, 0}, {kDiBit22, 1}, {kDiLevel, 5}});
    reg_update(kDi74, {{kByte1, 64}, {kByte0, 50}});
    IoReg_Write32(kDi78, 0x280A0F02);
    reg_update(kDi7c, {{kByte1, 8}, {kByte0, 10}});
    reg_update(kDi194,
               {{field_bits(31, 22), 100}, {field_bits(21, 12), 40}, {field_bits(11, 4), 40}, {field_bit(3), 1}});
    // The six fields fill all 32 bits, giving 0x0A0500B5, so the register needs no read first. Bit
    // 0 is the one picture item 12 switches.
    IoReg_Write32(kDi1fc, field_put(0, {{field_bits(31, 25), 5},
                                        {field_bits(24, 15), 10},
                                        {field_bits(14, 5), 5},
                                        {field_bits(4, 3), 2},
                                        {field_bits(2, 1), 2},
                                        {field_bit(0), 1}}));
    drvif_color_intra_all_new_enable(1);
    drvif_color_di_set_22c_enable(1);
    // Has to come last: it turns on bit 19, cleared at the top of this function, and replaces the
    // 8 just put in byte 1 of 0x7c by 0xA0.
    drvif_color_di_set_7c_mode(1, 3);
}

void drvif_color_di_init_group3()
{
    reg_update(kDiControl, {{kDiPresetMode, 1},
                            {kDiCtrlType, 1},
                            {kDiBit5, 1},
                            {kDiBit1, 1},
                            {kDiBit0, 0},
                            {kDiBit6, 1},
                            {kDiBit7, 1},
                            {kDiBit9, 0}});
    uint32_t words[kThresholdRegs];
    // Only this word is read, because bits 31 and 30 are kept from the register; full_thresholds
    // replaces the other seven entirely.
    words[6] = IoReg_Read32(kThreshold98);
    full_thresholds(words, kGroup3_9c);
    for (int i = 0; i < kThresholdRegs; ++i)
        IoReg_Write32(kThreshold0 + 4u * uint32_t(i), words[i]);
    // Leaves temporal noise reduction off after this set-up and remembers its earlier state, which
    // a later call with 0 brings back.
    drvif_color_di_set_tnr_hold(1);
    drvif_color_di_set_1f8_mode(0);
    reg_update(kIdomainControl, {{field_bit(24), 1}});
    drvif_color_set_DI_BTR(1, 0);
}

void drvif_color_set_DI_preset(uint8_t p)
{
    // Done for every preset, off included. Only presets above 10 change the byte again, when they
    // write the whole word with 0x7D at its end.
    reg_update(kThreshold9c, {{kThreshold9cLow, kThreshold9cLowValue}});
    if (p == kPresetOff) {
        reg_update(kDiControl, {{kDiPresetMode, 0}});
        return;
    }
    if (p == kPresetMotion) {
        reg_update(kDiControl, {{kDiPresetMode, 2}});
        return;
    }
    // Here p is 1 to 9, since 0 has already returned. Just 0x80 to 0x88 are rewritten; the later
    // thresholds keep whatever an earlier preset or group 3 left.
    if (p < kPresetMotion) {
        reg_update(kDiControl, {{kDiPresetMode, 1}, {kDiCtrlType, 1}});
        for (int i = 0; i < 3; ++i)
            IoReg_Write32(kThreshold0 + 4u * uint32_t(i), preset_word(p, kPresetBytes[i]));
        return;
    }
    // Values from 11 up all load the same full preset; p itself no longer matters. Both register
    // images are completed before the first write.
    uint32_t control = IoReg_Read32(kDiControl);
    uint32_t words[kThresholdRegs];
    for (int i = 0; i < kThresholdRegs; ++i)
        words[i] = IoReg_Read32(kThreshold0 + 4u * uint32_t(i));
    control = field_put(control, {{kDiPresetMode, 1},
                                  {kDiBit4, 0},
                                  {kDiCtrlType, 1},
                                  {kDiBit5, 1},
                                  {kDiBit1, 1},
                                  {kDiBit6, 1},
                                  {kDiBit7, 1},
                                  {kDiBit9, 1}});
    full_thresholds(words, kFull9c);
    IoReg_Write32(kDiControl, control);
    for (int i = 0; i < kThresholdRegs; ++i)
        IoReg_Write32(kThreshold0 + 4u * uint32_t(i), words[i]);
}

void drvif_color_set_DI_preset_default() { drvif_color_set_DI_preset(kPresetDefault); }

// ---------------------------------------------------------------------------
// DI modes, levels and control bits.

void drvif_color_set_DI_mode_b(uint8_t, uint8_t mode)
{
    // Mode 1 sets bits 14 and 13, mode 2 adds bit 11. Mode 0 clears 13 and 11 but leaves bit 14,
    // which mode A may be using; higher modes are ignored.
    static constexpr uint32_t kOr[3] = {0, 0x6000, 0x6800};
    if (mode < 3)
        IoReg_Mask32(kDiControl, ~kModeBBits, kOr[mode]);
}

void drvif_color_set_DI_mode_a(uint8_t, uint8_t mode)
{
    // The counterpart of mode B: mode 1 sets bits 14 and 12, mode 2 adds bit 10.
    static constexpr uint32_t kOr[3] = {0, 0x5000, 0x5400};
    if (mode < 3)
        IoReg_Mask32(kDiControl, ~kModeABits, kOr[mode]);
}

void drvif_color_set_DI_mode(uint8_t, uint8_t mode)
{
    // Clears the whole range of bits 14 to 10 first, so it overrides earlier mode A and B choices.
    // Mode 3 is mode 2 plus bit 21, which lies outside the cleared range and is not reset by modes
    // 0 to 2.
    static constexpr uint32_t kOr[4] = {0, 0x6000, 0x6800, 0x206800};
    if (mode < 4)
        IoReg_Mask32(kDiControl, ~kDiModes.mask(), kOr[mode]);
}

void drvif_color_set_DI_level(uint8_t level)
{
    reg_update(kDiControl, {{kDiLevel, level <= kDiLevelMax ? level : kDiLevelMax}});
}

void drvif_color_di_set_ctrl_type(uint8_t type)
{
    uint32_t control = IoReg_Read32(kDiControl);
    uint32_t word1f8 = IoReg_Read32(kDi1f8);
    // Type 0 clears the control bit and leaves bit 28 of 0x1f8 alone; types 1 and 2 both set the
    // control bit and differ only in bit 28. Other types write both registers back unchanged.
    if (type == 0) {
        control = kDiCtrlType.put(control, 0);
    } else if (type == 1 || type == 2) {
        control = kDiCtrlType.put(control, 1);
        word1f8 = k1f8Bit28.put(word1f8, type == 2 ? 1u : 0u);
    }
    IoReg_Write32(kDiControl, control);
    IoReg_Write32(kDi1f8, word1f8);
}

void drvif_color_di_set_29c_level(uint8_t level)
{
    if (level == 0)
        reg_update(kDi29c, {{kBit31, 0}, {field_bit(30), 0}, {k29cLevel, 5}});
    else if (level <= 9)
        reg_update(kDi29c, {{kBit31, 1}, {field_bit(30), 0}, {k29cLevel, 3u * (level - 1u) + 5u}});
    else if (level == 10)
        reg_update(kDi29c, {{kBit31, 1}, {field_bit(30), 1}});
}

// Calls must be paired: a release restores whatever the last hold or suspend saved, as both use
// the same saved bit.
void drvif_color_di_set_tnr_hold(uint8_t on)
{
    uint32_t control = IoReg_Read32(kDiControl);
    if (on != 0) {
        g.saved.temporalNr = kDiTemporalNr.get(control);
        IoReg_Write32(kDiControl, kDiTemporalNr.put(control, 0));
        reg_update(kDi1ec, {{field_bit(24), 1}});
        return;
    }
    IoReg_Write32(kDiControl, kDiTemporalNr.put(control, g.saved.temporalNr));
    reg_update(kDi1ec, {{field_bit(24), 0}});
}

// Only bit 0 of the argument counts, so 2 means off here, whereas the 0x050 mode below takes any
// nonzero value as on.
void drvif_color_di_set_294_flag31(uint8_t on) { reg_update(kDi294, {{kBit31, on & 1u}}); }
void drvif_color_di_set_050_mode(uint8_t on) { reg_update(kDi050, {{k050Mode, on != 0 ? 2u : 0u}}); }
void drvif_color_di_set_218_flag0(uint8_t on) { reg_update(kDi218, {{field_bit(0), on & 1u}}); }
void drvif_color_di_set_1e8_flag31(uint8_t on) { reg_update(kDi1e8, {{kBit31, on & 1u}}); }
// Turning on writes mode 1, replacing a mode 2 or 3 set through the function below; the getter
// reports any of the modes 1 to 3 as 1.
void drvif_color_di_set_1f8_mode_on(uint8_t on) { reg_update(kDi1f8, {{k1f8Mode, on != 0 ? 1u : 0u}}); }
void drvif_color_di_set_1f8_mode(uint8_t mode) { reg_update(kDi1f8, {{k1f8Mode, mode & 3u}}); }
int drvif_color_di_get_1f8_mode_on() { return k1f8Mode.get(IoReg_Read32(kDi1f8)) != 0 ? 1 : 0; }
uint8_t drvif_color_get_DNR_open() { return uint8_t(kDnrOpen.get(IoReg_Read32(kScaleUpControl))); }

// ---------------------------------------------------------------------------
// Switches.

int drvif_color_intra_set_bit11(uint8_t on) { return set_bit_switch(kIntra, 11, on); }
int drvif_color_intra_set_bit27(uint8_t on) { return set_bit_switch(kIntra, 27, on); }
// Bits 28 and 30 can be set only after bit 31, so a caller that switches the bits singly must
// start with bit 31 and check for a 0 return.
int drvif_color_intra_set_bit28(uint8_t on) { return set_intra_guarded(28, on); }
int drvif_color_intra_set_bit29(uint8_t on) { return set_bit_switch(kIntra, 29, on); }
int drvif_color_intra_set_bit30(uint8_t on) { return set_intra_guarded(30, on); }
int drvif_color_intra_set_bit31(uint8_t on) { return set_bit_switch(kIntra, 31, on); }
int drvif_color_intra_set_7c_bit24(uint8_t on) { return set_bit_switch(kDi7c, 24, on); }
int drvif_color_set_picture_item12(uint8_t on) { return set_bit_switch(kDi1fc, 0, on); }
int drvif_color_set_picture_item11(uint8_t on) { return set_bit_switch(kDi194, 3, on); }

int drvif_color_intra_all_new_enable(uint8_t on)
{
    if (!is_switch(on))
        return 0;
    reg_update(kDi7c, {{field_bit(24), on}});
    // Setting the master bit in the same update as bits 30 and 28 meets their condition without
    // the guarded setters' check.
    reg_update(kIntra, {{field_bit(31), on},
                        {field_bit(30), on},
                        {field_bit(29), on},
                        {field_bit(28), on},
                        {field_bit(27), on},
                        {field_bit(11), on}});
    return 1;
}

int drvif_color_di_set_22c_enable(uint8_t on)
{
    if (!is_switch(on))
        return 0;
    // Both words are loaded whether the switch is turned on or off; only bit 0 of 0x22c follows
    // the argument.
    IoReg_Write32(kDi224, k22cWord224);
    IoReg_Write32(kDi228, k22cWord228);
    reg_update(kDi22c, {{field_bits(31, 24), 0}, {field_bit(0), on}});
    return 1;
}

int drvif_color_di_set_7c_mode(uint8_t on, uint8_t mode)
{
    // The mode goes into a 2-bit field, hence the limit of 3. It is written even when the switch
    // is turned off.
    if (!is_switch(on) || mode > 3)
        return 0;
    reg_update(kDiControl, {{kDi7cMode, on}});
    reg_update(kDi7c, {{field_bit(25), on}, {kByte1, 0xA0}, {field_bits(27, 26), mode}});
    return 1;
}

// ---------------------------------------------------------------------------
// Picture items.

void drvif_color_set_picture_item10(uint8_t display, uint8_t level)
{
    if (display != SLR_MAIN_DISPLAY)
        return;
    // Off clears the enable bit alone, so the other fields of the item keep their last settings.
    if (level == 0) {
        reg_update(kDi74, {{field_bit(16), 0}});
        return;
    }
    // Level 5 is stored as 7, the largest value of the 3-bit field; without the clamp, level 6
    // would no longer fit.
    if (level > kItem10LevelMax)
        level = kItem10LevelMax;
    reg_update(kDi74, {{field_bit(17), 1},
                       {field_bit(28), 1},
                       {kItem10Level, level + 2u},
                       {kItem10Bits27_26, 3},
                       {kItem10Bits25_21, 1},
                       {field_bit(16), 1}});
}

void drvif_color_set_picture_item3(uint8_t, uint8_t, uint8_t level)
{
    // The level is split into its low two bits and the rest. Level 7 gives h = 1 and l = 3: bits
    // 29-28 become 1, both lower pairs 3, and bit 31 of 0x48 becomes 1.
    const uint32_t h = level >> 2, l = level & 3u;
    reg_update(kDi44, {{field_bits(29, 28), h & 3u}, {field_bits(27, 26), l}, {field_bits(25, 24), l}});
    reg_update(kDi48, {{kBit31, h & 1u}});
}

void drvif_color_set_picture_item2(uint8_t, uint8_t, uint8_t level)
{
    const uint32_t h = level >> 2, l = level & 3u;
    // Bit 31 is the same one that picture item 3 writes, so the later of the two calls decides it.
    // Level 14 gives h = 3 and l = 2: bit 31 is 1, the 4-bit field 3 and the four pairs 2.
    reg_update(kDi48, {{kBit31, h & 1u},
                       {field_bits(29, 26), h & 15u},
                       {field_bits(25, 24), l},
                       {field_bits(23, 22), l},
                       {field_bits(21, 20), l},
                       {field_bits(19, 18), l}});
}

void drvif_color_set_picture_item9(uint8_t, uint8_t) {}

// ---------------------------------------------------------------------------
// BTR.

void drvif_color_set_DI_BTR(uint8_t smallWidth, uint8_t)
{
    uint32_t btr = IoReg_Read32(kBtrControl);
    uint32_t small = IoReg_Read32(kBtrSmallWidth);
    const uint8_t d = current_display();
    // The small-width bit needs the caller's request, an active width below 960 (960 itself does
    // not count) and a nonzero input status. It is computed afresh on each call, so call again
    // after the input changes.
    const bool condition = smallWidth != 0 &&
                           Scaler_DispGetInputInfoByDisp(d, SLR_INPUT_IPH_ACT_WID) < kBtrSmallWidthLimit &&
                           Scaler_DispGetInputInfoByDisp(d, SLR_INPUT_STATUS) != 0;
    btr = field_bit(0).put(btr, 1);
    small = field_bit(0).put(small, condition ? 1u : 0u);
    // A disabled de-interlacer overrides the enable set above; the small-width bit is still
    // written as computed.
    if (drvif_memory_get_di_enable() == 0) {
        printf("[DI] BTR DISABLE\n");
        btr = field_bit(0).put(btr, 0);
    }
    IoReg_Write32(kBtrControl, btr);
    IoReg_Write32(kBtrSmallWidth, small);
}

// ---------------------------------------------------------------------------
// Suspend and resume.

void drvif_color_di_rtnr_suspend(uint8_t on)
{
    // A repeated request does nothing. Without this check a second suspend would save the bits
    // already cleared, and the resume would restore zeros.
    if (on == g.lastSuspend)
        return;
    g.lastSuspend = on;
    // All five registers are read here and written back only after the waits below, so a change
    // made to them by other code in between would be lost.
    uint32_t item4 = IoReg_Read32(kDi1e8);
    uint32_t di48 = IoReg_Read32(kDi48);
    uint32_t rtnr = IoReg_Read32(kRtnrControl);
    uint32_t control = IoReg_Read32(kDiControl);
    uint32_t freeze = IoReg_Read32(kDi010);
    if (on != 0) {
        g.saved.temporalNr = kDiTemporalNr.get(control);
        g.saved.di22 = kDiBit22.get(control);
        g.saved.item4 = field_bit(0).get(item4);
        g.saved.di48 = kBit31.get(di48);
        g.saved.rtnrY = kRtnrY.get(rtnr);
        g.saved.rtnrC = kRtnrC.get(rtnr);
        // Bit 14 is cleared without being saved, because the resume branch sets it to 1 regardless
        // of its earlier state.
        control = field_put(control, {{kDiTemporalNr, 0}, {kDiBit22, 0}, {kDiBit14, 0}});
        item4 = field_bit(0).put(item4, 0);
        di48 = kBit31.put(di48, 0);
        rtnr = field_put(rtnr, {{kRtnrY, 0}, {kRtnrC, 0}});
        freeze = kDi010Freeze.put(freeze, 1);
        // Both waits come before any of the changed words are written, so the blocks are not
        // switched off until the capture waits are over.
        drv_scaler_wait_event(kVgip[0].status, kCaptureEvent);
        const uint32_t path = Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_CHANNEL);
        IoReg_PulseWaitClear(vgip_channel(path).status, kCaptureBusy, kCaptureBusyPolls);
    } else {
        // Only the bits in SavedBits return to their earlier state. The rest of the word comes
        // from the fresh read above, so mode changes made while suspended survive.
        control = field_put(control, {{kDiBit14, 1}, {kDiTemporalNr, g.saved.temporalNr}, {kDiBit22, g.saved.di22}});
        item4 = field_bit(0).put(item4, g.saved.item4);
        di48 = kBit31.put(di48, g.saved.di48);
        rtnr = field_put(rtnr, {{kRtnrY, g.saved.rtnrY}, {kRtnrC, g.saved.rtnrC}});
        freeze = kDi010Freeze.put(freeze, 0);
    }
    IoReg_Write32(kDiControl, control);
    IoReg_Write32(kDi010, freeze);
    IoReg_Write32(kDi1e8, item4);
    IoReg_Write32(kDi48, di48);
    IoReg_Write32(kRtnrControl, rtnr);
    if (on != 0) {
        // The timing guard goes off only once the suspend values are written. On resume it returns
        // after the registers are restored and the display-line wait has ended.
        drvif_scaler_set_timing_guard(current_display(), 0);
    } else {
        drv_scaler_wait_dline();
        drvif_scaler_set_timing_guard(current_display(), 1);
    }
}

// ---------------------------------------------------------------------------
// Scan-mode table.

int drvif_color_reg_scan_mode_table(const int16_t* table)
{
    if (table == nullptr)
        return 0;
    // Kept before the command is sent, so the getter returns the new table even when sending fails
    // and the result is 0.
    g.scanMode = reinterpret_cast<const ScanModeRow*>(table);
    constexpr int kValues = SCAN_MODE_ROWS * SCAN_MODE_VALUES;
    uint16_t image[kValues];
    // The swap goes into a local image, leaving the caller's table in host order for readers of
    // the kept pointer. The table must hold at least SCAN_MODE_ROWS * SCAN_MODE_VALUES values.
    for (int i = 0; i < kValues; ++i)
        image[i] = SwapEndian16(uint16_t(table[i]));
    // Taken before the slot is filled and held past the command, so that another user of the
    // channel lock cannot overwrite the table before it is sent.
    ScalerChannelGuard channel(Scaler_ChannelLock());
    if (void* slot = GetRPCShareMemAddr(SCALERIOC_SET_TABLE_45))
        memcpy(slot, image, sizeof image);
    const int ret = SendScalerCmdByRPC(SCALERIOC_SET_TABLE_45, 0, 0);
    if (ret != 0) {
        printf("ret=%d, set TV_scan_mode flag to driver fail !!!\n", ret);
        return 0;
    }
    return 1;
}

// Null until a table has been registered.
const ScanModeRow* drvif_color_get_scan_mode_table() { return g.scanMode; }
