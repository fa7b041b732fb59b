// Spatial and MPEG noise reduction driver.
#include "scaler/pq/color_nr.h"

#include <algorithm>
#include <cstdio>

#include "platform/panel/panel_parameter.h"
#include "platform/reg_field.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_vgip_regs.h"

namespace {

// Spatial NR registers.
constexpr UINT32 kNrControl = 0xb8029404;
constexpr BitField<> kLevelThresholdEnable = field_bit(2);
constexpr BitField<> kChromaEnable = field_bit(3);
constexpr BitField<> kLumaEnable = field_bit(4);
constexpr BitField<> kLumaClass = field_bits(26, 24);
constexpr UINT32 kNrThresholds = 0xb8029408;
constexpr UINT32 kNrLevels = 0xb802940c;
constexpr UINT32 kNrStrength = 0xb8029410;
constexpr BitField<> kByte0 = field_bits(7, 0), kByte1 = field_bits(15, 8), kByte3 = field_bits(31, 24);
constexpr UINT32 kNrLuma2 = 0xb8029414;
constexpr UINT32 kNrLuma3 = 0xb8029418;
constexpr BitField<> kNibble6 = field_bits(27, 24);
constexpr BitField<> kLumaNibble = field_bits(23, 20);
constexpr uint32_t kNrLuma3Default = 0x02F84100;
constexpr UINT32 kNrAlt = 0xb8029424;
constexpr uint32_t kNrAltValue = 0x70001007;
constexpr UINT32 kNrLatch = 0xb8025204;  // rewritten before a spatial update

// MPEG NR.
constexpr UINT32 kMpegNrV = 0xb802942c;
constexpr UINT32 kMpegNrH = 0xb8023128;
constexpr UINT32 kMpegNrHWindow = 0xb802312c;
constexpr UINT32 kMpegNrVWindow = 0xb8023130;
constexpr UINT32 kMpegNrWindowEnable = 0xb8023134;
constexpr UINT32 kMpegNrHWindow2 = 0xb8024230;
constexpr UINT32 kMpegNrVWindow2 = 0xb8024234;
constexpr UINT32 kMpegNrWindow2Enable = 0xb8024240;
// Start and end share one register in each window, 12 bits apiece.
constexpr BitField<> kWindowStart = field_bits(11, 0), kWindowEnd = field_bits(27, 16);

// NR channel control pairs and the I-domain filter.
constexpr UINT32 kChannelCtrl[2][2] = {{0xb8029438, 0xb802943c}, {0xb8029440, 0xb8029444}};
constexpr UINT32 kIdomainFilter = 0xb8023200;

// Read-back of the spatial setters.
constexpr int kVerifyAttempts = 6;
constexpr UINT32 kCaptureEventPolls = 131072;
constexpr uint32_t kCaptureEvent = 1u << 25;

// Spatial luma rows for levels 1-10: luma class, 0xb8029414 byte 1,
// 0xb8029418 bits 23:20.
struct LumaRow {
    uint8_t lumaClass, luma2, nibble;
};
// The class climbs to 7 at level 7 and stays there; from level 8 on, the falling nibble (11, 8, 4)
// is what still changes.
const LumaRow kLumaRows[10] = {{1, 12, 15}, {2, 12, 15}, {3, 13, 15}, {4, 14, 15}, {5, 15, 15},
                               {6, 15, 15}, {7, 15, 15}, {7, 15, 11}, {7, 15, 8},  {7, 15, 4}};
// Level 0 must be handled by the caller, since it would index row -1. Levels above 10 use the last
// row.
const LumaRow& luma_row(uint8_t level) { return kLumaRows[std::min<uint8_t>(level, 10) - 1]; }

// Written by the chroma setter and put back into byte 0 by drvif_color_noisereduction_spatialy, so
// a luma update does not lose the chroma strength. The spatialy2 setter writes its own byte 0
// without changing this copy.
uint8_t g_chroma_strength;

// 2D or the 3D modes 11-14 keep the spatial NR enables.
bool spatial_allowed()
{
    // In any other 3D mode the setters that ask here still write strengths and classes, but with
    // the enable at 0.
    const int mode = Scaler_Get3DMode();
    return mode == 0 || (mode >= 11 && mode <= 14);
}
bool mpeg_nr_suspended()
{
    // Both MPEG NR setters treat modes 1 to 4 as level 0, whatever level was asked for.
    const int mode = Scaler_Get3DMode();
    return mode >= 1 && mode <= 4;
}

void rewrite_latch() { IoReg_Write32(kNrLatch, IoReg_Read32(kNrLatch)); }

// The target is the plain field value, not shifted into place, so it compares directly with what
// field.get returns.
struct VerifyField {
    UINT32 reg;
    BitField<> field;
    uint32_t target;
};

// The words that the verify loop reads back and corrects.
struct SpatialWords {
    uint32_t control, strength, luma2;
    // Any register other than the control and strength words maps to luma2, so a VerifyField may
    // name only these three registers.
    uint32_t& of(UINT32 reg) { return reg == kNrControl ? control : reg == kNrStrength ? strength : luma2; }
};

// Waits for a capture event, reads the fields back and rewrites those the
// hardware did not take, at most six times.
void verify(std::initializer_list<VerifyField> fields, bool luma, const char* ok, const char* error)
{
    // Each round waits, reads, compares and, on a mismatch, writes corrected words. The write of
    // the sixth round is not read back, and the function returns without telling the caller that
    // it failed.
    for (int attempt = 0; attempt < kVerifyAttempts; ++attempt) {
        IoReg_PulseWaitSet(kVgip[0].status, kCaptureEvent, kCaptureEventPolls);
        // Without luma, the third word is a placeholder 0 that is never written; such a call must
        // not list a field of kNrLuma2.
        SpatialWords w{IoReg_Read32(kNrControl), IoReg_Read32(kNrStrength), luma ? IoReg_Read32(kNrLuma2) : 0};
        int matched = 0;
        for (const VerifyField& f : fields) {
            // A reference into the copy, so corrections to two fields of one register, such as
            // bytes 1 and 3 of the strength word, add up before the single write.
            uint32_t& word = w.of(f.reg);
            if (f.field.get(word) == f.target)
                ++matched;
            else
                word = f.field.put(word, f.target);
        }
        if (matched == int(fields.size())) {
            printf("%s", ok);
            return;
        }
        // Both words are written even when just one field was wrong; the other goes back with the
        // value just read.
        IoReg_Write32(kNrControl, w.control);
        IoReg_Write32(kNrStrength, w.strength);
        if (luma)
            IoReg_Write32(kNrLuma2, w.luma2);
        // The number printed is how many fields matched, not how many failed. The error text must
        // hold exactly one integer conversion.
        printf(error, matched);
    }
}

void verify_luma(uint32_t control, uint32_t strength, uint32_t luma2)
{
    // Takes its targets from the words the caller has just written. The luma enable and the
    // kNrLuma3 nibble are not among the checked fields.
    verify({{kNrControl, kLumaClass, kLumaClass.get(control)},
            {kNrStrength, kByte1, kByte1.get(strength)},
            {kNrStrength, kByte3, kByte3.get(strength)},
            {kNrLuma2, kByte1, kByte1.get(luma2)}},
           true, "spatialy reg write setting [OK]", "spatialy reg write error =%d\n");
}

// Modes 0 and 2, and any display but the main one, make the setters that use this test do nothing.
bool spatial_mode_on(uint8_t display, uint8_t mode) { return display == 0 && mode != 0 && mode != 2; }

}  // namespace

void drvif_color_noisereduction_spatialc(uint8_t display, uint8_t level, uint8_t)
{
    if (display != 0)
        return;
    rewrite_latch();
    // Kept for later luma updates: level 10 stores 20. The result is one byte, so levels above 127
    // wrap and 128 would store 0, which also turns the chroma enable off.
    g_chroma_strength = uint8_t(2 * level);
    printf("####drvif_color_noisereduction_spatialc #### level=%d ####\n", level);
    // The enable needs both a non-zero strength and a permitted 3D mode; the strength itself is
    // written in either case.
    const uint32_t control =
        kChromaEnable.put(IoReg_Read32(kNrControl), g_chroma_strength != 0 && spatial_allowed() ? 1 : 0);
    IoReg_Write32(kNrControl, control);
    const uint32_t strength = kByte0.put(IoReg_Read32(kNrStrength), g_chroma_strength);
    IoReg_Write32(kNrStrength, strength);
    verify({{kNrControl, kChromaEnable, kChromaEnable.get(control)}, {kNrStrength, kByte0, g_chroma_strength}}, false,
           "spatialc reg write setting [OK]", "spatialc reg write error=%d\n");
    // Waits for one more capture event after the check, so the caller resumes after that event or
    // when the poll limit runs out.
    IoReg_PulseWaitSet(kVgip[0].status, kCaptureEvent, kCaptureEventPolls);
}

void drvif_color_noisereduction_spatialy(uint8_t display, uint8_t level, uint8_t)
{
    if (display != 0)
        return;
    // The four words are read first and written together at the end, so fields that this level
    // does not set go back unchanged.
    uint32_t control = IoReg_Read32(kNrControl);
    uint32_t strength = IoReg_Read32(kNrStrength);
    uint32_t luma2 = IoReg_Read32(kNrLuma2);
    uint32_t luma3 = IoReg_Read32(kNrLuma3);
    rewrite_latch();
    printf("####drvif_color_noisereduction_spatialy #### level=%d ####\n", level);
    // The chroma enable stays as the chroma setter left it.
    strength = kByte0.put(strength, g_chroma_strength);
    // Level 0 clears only the luma enable; the class, strength and threshold fields keep their
    // last values, and the check below compares against those.
    if (level == 0) {
        control = kLumaEnable.put(control, 0);
    } else {
        const LumaRow& r = luma_row(level);
        control = field_put(control, {{kLumaEnable, spatial_allowed() ? 1u : 0u}, {kLumaClass, r.lumaClass}});
        // Bytes 1 and 3 follow the level directly, while the other fields come from the row table.
        // Level 8 gives 16 and 17, with class 7 and nibble 11.
        strength = field_put(strength, {{kByte1, uint8_t(2 * level)}, {kByte3, uint8_t(2 * level + 1)}});
        luma2 = kByte1.put(luma2, r.luma2);
        luma3 = kLumaNibble.put(luma3, r.nibble);
    }
    IoReg_Write32(kNrControl, control);
    IoReg_Write32(kNrStrength, strength);
    IoReg_Write32(kNrLuma2, luma2);
    IoReg_Write32(kNrLuma3, luma3);
    verify_luma(control, strength, luma2);
}

void drvif_color_noisereduction_spatial(uint8_t display, uint8_t level, uint8_t flag)
{
    // Chroma must go first: the luma setter writes the stored chroma strength back into byte 0,
    // and before this call that would still be the old one.
    drvif_color_noisereduction_spatialc(display, level, flag);
    drvif_color_noisereduction_spatialy(display, level, flag);
}

void drvif_color_noisereduction_spatialy2(uint8_t display, uint8_t level, uint8_t mode)
{
    if (!spatial_mode_on(display, mode))
        return;
    uint32_t control = IoReg_Read32(kNrControl);
    uint32_t strength = IoReg_Read32(kNrStrength);
    uint32_t luma2 = IoReg_Read32(kNrLuma2);
    if (level == 0) {
        // Here the level governs chroma as well as luma, unlike the separate setters, so level 0
        // turns both off.
        control = field_put(control, {{kLumaEnable, 0}, {kChromaEnable, 0}});
    } else {
        struct Row {
            uint8_t lumaClass, byte1, byte3, luma2;
        };
        static const Row kRows[5] = {{2, 0, 3, 12}, {3, 1, 4, 12}, {4, 2, 5, 13}, {5, 3, 6, 14}, {6, 4, 7, 15}};
        // Levels above 5 extend the rows by formula with class 7: level 6 gives bytes 5 and 8 and
        // a luma2 byte of 16.
        const Row r = level <= 5 ? kRows[level - 1]
                                 : Row{7, uint8_t(level - 1), uint8_t(level + 2), uint8_t(level + 10)};
        const uint32_t on = spatial_allowed() ? 1 : 0;
        control = field_put(control, {{kLumaEnable, on}, {kChromaEnable, on}, {kLumaClass, r.lumaClass}});
        // Byte 0 gets a fixed 128 instead of the stored chroma strength; the next
        // drvif_color_noisereduction_spatialy call puts the stored value back.
        strength = field_put(strength, {{kByte0, 128}, {kByte1, r.byte1}, {kByte3, r.byte3}});
        luma2 = kByte1.put(luma2, r.luma2);
    }
    // Comes after the level handling so that it overrides it: on a 3D panel with format 2 the
    // three enables end up off at every level.
    if (Panel_Get3DSupport() != 0 && GET_IS3DFMT(Scaler3DMode) == 2)
        control = field_put(control, {{kLevelThresholdEnable, 0}, {kChromaEnable, 0}, {kLumaEnable, 0}});
    IoReg_Write32(kNrControl, control);
    IoReg_Write32(kNrStrength, strength);
    IoReg_Write32(kNrLuma2, luma2);
    verify_luma(control, strength, luma2);
}

void drvif_color_noisereduction_spatialy_alt(uint8_t display, uint8_t level, uint8_t mode)
{
    if (!spatial_mode_on(display, mode))
        return;
    uint32_t control = IoReg_Read32(kNrControl);
    uint32_t strength = IoReg_Read32(kNrStrength);
    uint32_t luma2 = IoReg_Read32(kNrLuma2);
    uint32_t luma3 = IoReg_Read32(kNrLuma3);
    rewrite_latch();
    if (level == 0) {
        control = kLumaEnable.put(control, 0);
    } else {
        const LumaRow& r = luma_row(level);
        // Sets the enable without asking spatial_allowed and fixes the class at 2; from the level
        // row only the luma2 byte and the nibble are used.
        control = field_put(control, {{kLumaEnable, 1}, {kLumaClass, 2}});
        strength = field_put(strength, {{kByte1, uint8_t(2 * level)}, {kByte3, uint8_t(2 * level + 1)}});
        luma2 = kByte1.put(luma2, r.luma2);
        luma3 = kLumaNibble.put(luma3, r.nibble);
    }
    IoReg_Write32(kNrControl, control);
    IoReg_Write32(kNrStrength, strength);
    IoReg_Write32(kNrLuma2, luma2);
    IoReg_Write32(kNrLuma3, luma3);
    // Written at every level, including 0, and not part of the read-back check.
    IoReg_Write32(kNrAlt, kNrAltValue);
    verify_luma(control, strength, luma2);
}

// ---------------------------------------------------------------------------
// MPEG NR.

void drvif_color_mpegnr_set_h(uint8_t, uint8_t level)
{
    constexpr BitField<> kEnable = field_bit(0), kTaps = field_bits(3, 1), kStrength = field_bits(31, 28);
    if (mpeg_nr_suspended())
        level = 0;
    uint32_t taps = 0, strength = 0;
    switch (level) {
    case 0: reg_update(kMpegNrH, {{kEnable, 0}, {kTaps, 0}, {kStrength, 0}}); return;
    case 1: taps = 2; break;
    case 2: taps = 4; break;
    case 3: taps = 7; break;
    case 4: taps = 2, strength = 2; break;
    case 5: taps = 4, strength = 3; break;
    // The strength goes on rising by one per level: level 6 gives 4 and level 15 gives 13. From
    // level 16 on it is held at 15, the limit of the four-bit field.
    default: taps = 7, strength = level <= 15 ? level - 2u : 15u; break;
    }
    reg_update(kMpegNrH, {{kTaps, taps}, {kStrength, strength}});
}

void drvif_color_mpegnr_set_v(uint8_t, uint8_t level)
{
    if (mpeg_nr_suspended())
        level = 0;
    if (level == 0)
        reg_update(kMpegNrV, {{field_bit(12), 1}, {field_bits(3, 2), 2}, {field_bit(0), 0}, {field_bits(6, 4), 0}});
    else
        reg_update(kMpegNrV,
                   {{field_bit(12), 1}, {field_bits(3, 2), 2}, {field_bits(6, 4), std::min<uint8_t>(level, 7)}});
}

void drvif_color_mpegnr_window_setup(uint8_t display, uint8_t)
{
    if (display != 0)
        return;
    auto info = [](uint32_t field) { return Scaler_DispGetInputInfoByDisp(0, field); };
    auto window = [](UINT32 reg, uint32_t start, uint32_t length) {
        // The end is start plus length, cut to 12 bits: start 100 and length 720 give 820.
        reg_update(reg, {{kWindowStart, start & 0xfff}, {kWindowEnd, (start + length) & 0xfff}});
    };
    const uint32_t h = info(SLR_INPUT_IPH_ACT_STA), v = info(SLR_INPUT_IPV_ACT_STA);
    // Both window pairs share the same start position. The first pair takes its size from the
    // active area, the second from the capture size.
    window(kMpegNrHWindow, h, info(SLR_INPUT_IPH_ACT_WID));
    window(kMpegNrVWindow, v, info(SLR_INPUT_IPV_ACT_LEN));
    window(kMpegNrHWindow2, h, info(SLR_INPUT_CAP_WID));
    window(kMpegNrVWindow2, v, info(SLR_INPUT_CAP_LEN));
    // The window enables are set only after all four ranges are written, so neither window is
    // switched on with old limits. The horizontal filter's bit 0 is then cleared.
    IoReg_SetBits(kMpegNrWindowEnable, 1u << 0);
    IoReg_SetBits(kMpegNrWindow2Enable, 1u << 0);
    IoReg_ClearBits(kMpegNrH, 1u << 0);
}

// ---------------------------------------------------------------------------
// Further fields.

void drvif_color_spatialnr_set_nibble6(uint8_t value) { reg_update(kNrLuma3, {{kNibble6, value & 0xfu}}); }

// Replaces the whole word, including the nibbles that the luma setters and set_nibble6 maintain,
// so it has to run before them.
void drvif_color_spatialnr_init() { IoReg_Write32(kNrLuma3, kNrLuma3Default); }

void drvif_color_nr_set_level_thresholds(uint8_t display, uint8_t level, uint8_t mode)
{
    if (!spatial_mode_on(display, mode))
        return;
    // The thresholds fall as the level rises: level 16 gives 239 (0xEF), stored as 0xEF in the two
    // byte fields and as 0xF in the two nibble fields. Level 0 clears the enable but still writes
    // 255.
    const uint32_t t = 255u - level;
    reg_update(kNrControl, {{kLevelThresholdEnable, level != 0 ? 1u : 0u}});
    reg_update(kNrThresholds, {{field_bits(23, 20), t & 0xf},
                               {field_bits(19, 16), t & 0xf},
                               {field_bits(15, 8), t & 0xff},
                               {field_bits(7, 0), t & 0xff}});
    reg_update(kNrLevels, {{field_bits(15, 8), level}, {field_bits(7, 0), level}});
}

void drvif_color_spatialy_set_class(uint8_t display, uint8_t luma_class, uint8_t mode)
{
    // Only three bits are kept, so class 9 becomes 1. A later luma setter call with a non-zero
    // level replaces this class.
    if (spatial_mode_on(display, mode))
        reg_update(kNrControl, {{kLumaClass, luma_class & 7u}});
}

void drvif_color_nr_set_channel_ctrl(uint8_t enable, uint8_t channel, uint8_t level, uint8_t strength, uint8_t shift)
{
    // A zero enable leaves both registers untouched and does not turn the channel off; level 0
    // with a non-zero enable does that by clearing bit 0.
    if (enable == 0)
        return;
    const UINT32* regs = kChannelCtrl[channel == 0 ? 0 : 1];
    uint32_t first = IoReg_Read32(regs[0]);
    uint32_t second = IoReg_Read32(regs[1]);
    if (level == 0) {
        second = field_bit(0).put(second, 0);
    } else {
        struct Ctrl {
            uint8_t a, b, c, d, e, f;
        };
        // The first row belongs to channel 0, the second to every other channel number, matching
        // the choice of register pair above.
        static const Ctrl kCtrl[2] = {{43, 24, 38, 2, 1, 1}, {11, 32, 32, 2, 2, 2}};
        const Ctrl& k = kCtrl[channel == 0 ? 0 : 1];
        first = field_put(first, {{field_bits(31, 26), k.a},
                                  {field_bits(23, 18), k.b},
                                  {field_bits(15, 10), k.c},
                                  {field_bits(5, 4), k.d},
                                  {field_bits(3, 2), k.e},
                                  {field_bits(1, 0), k.f}});
        // Held to 1..15: a strength of 0 becomes 1, and 16 or more becomes 15.
        const uint32_t s = strength == 0 ? 1u : strength >= 16 ? 15u : strength;
        // The level is stored less one: level 1 writes 0, and level 8 or above writes 7. Level 0
        // never gets here, so the subtraction cannot go below zero.
        second = field_put(second, {{field_bits(15, 12), s},
                                    {field_bits(10, 8), std::min<uint8_t>(shift, 7)},
                                    {field_bit(4), 0},
                                    {field_bit(0), 1},
                                    {field_bits(18, 16), uint32_t(std::min<uint8_t>(level, 8) - 1) & 7u}});
    }
    // The second word carries the enable in bit 0, so it goes last, once the coefficients of the
    // first are in place.
    IoReg_Write32(regs[0], first);
    IoReg_Write32(regs[1], second);
}

void drvif_color_idomain_filter_setup(uint8_t display, uint16_t width, uint8_t on)
{
    if (display != 0)
        return;
    // Only the on bit and the width choice vary between calls: a width of 719 selects 3 and 720
    // selects 5. The other listed fields are set to fixed values each time, even when the filter
    // is being turned off.
    reg_update(kIdomainFilter, {{field_bit(4), 0},
                                {field_bit(22), 1},
                                {field_bit(21), on & 1u},
                                {field_bits(20, 19), 0},
                                {field_bits(18, 15), 0},
                                {field_bits(14, 12), width < 720 ? 3u : 5u},
                                {field_bits(11, 8), 0},
                                {field_bit(6), 1}});
}
