// Peaking block: table registry, sharpness source class, peaking, CDS,
// D-noise and the peaking defaults.
#include "scaler/pq/color_peaking.h"

#include <algorithm>
#include <cstdio>

#include "inputs/hdmi.h"
#include "platform/panel/panel_parameter.h"
#include "platform/reg_field.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vo_info.h"
#include "scaler/pq/color_di.h"
#include "scaler/pq/color_peaking_regs.h"
#include "scaler/pq/vip_source.h"

uint8_t peaking_cds_row;
uint16_t egsm_row;

namespace {

// ---------------------------------------------------------------------------
// Table registry.

struct SharpnessTables {
    // Indexed by CDS row number, not by source class; while it is null, drvif_color_set_cds
    // switches CDS off.
    const CdsRow* cds;
    const EgsmRow* egsm;
    // Indexed by source class, and read when the peaking selector is 0. The built-in rows do not
    // need it.
    const PeakingRow* peaking;
    const PeakingRow* sharpness2;
    const Sharpness3Row* sharpness3;
    const Ch2PeakingRow* ch2Peaking;
    const UzuPeakingRow* uzuPeaking;
};
// Static storage starts zeroed, so each table pointer is null until its register function has been
// called.
SharpnessTables g_tables;

// Stores the pointer, not the rows, so a registered table has to stay alive and in place for as
// long as it is used. Null is refused with 0 and leaves the earlier table in force; a later
// non-null table replaces it and returns 1.
template <typename T>
int keep(const T*& slot, const T* table)
{
    if (table == nullptr)
        return 0;
    slot = table;
    return 1;
}

// ---------------------------------------------------------------------------
// Registers.

constexpr UINT32 kVipControl = 0xb802a000;
constexpr uint32_t kVipMain1dSharpness = 1u << 4;
constexpr uint32_t kVipEdgeSmoothing = 1u << 5;
constexpr uint32_t kVipSubPeaking = 1u << 12;
// This path bit and its sub counterpart are set when peaking is switched on and are left set when
// it is switched off; the off branch clears just the sharpness or sub-peaking bit.
constexpr uint32_t kVipMainPeakingPath = 1u << 30;
constexpr uint32_t kVipSubPeakingPath = 1u << 31;

// The peaking registers that exist for both displays.
struct PeakingRegs {
    UINT32 control;   // a500: bit 0, bit 1 filter path, bits 5, 8, 9
    UINT32 preset;    // a504
    UINT32 gain;      // a52c: gain word
    UINT32 range;     // a530: positive and negative range maxima, coring
    UINT32 path;      // a534: filter-path selections
    UINT32 defaults0; // a538
    UINT32 defaults1; // a53c
    UINT32 defaults2; // a540
    UINT32 path2;     // a5c8: further filter-path selections
};
// Index 0 is the main display, index 1 the sub display.
constexpr PeakingRegs kPeaking[2] = {
    {0xb802a500, 0xb802a504, kPeakingMainGain, kPeakingMainRange, 0xb802a534, 0xb802a538, 0xb802a53c, 0xb802a540,
     0xb802a5c8},
    {0xb802a600, 0xb802a604, 0xb802a62c, 0xb802a630, 0xb802a634, 0xb802a638, 0xb802a63c, 0xb802a640, 0xb802a6c8},
};
// Any non-zero display number selects the sub set, so the index cannot run past the two entries.
const PeakingRegs& peaking_regs(uint8_t display) { return kPeaking[display == 0 ? 0 : 1]; }

// Main-only noise peaking and D-noise registers.
constexpr UINT32 kNoisePeaking = 0xb802a5d0;
constexpr UINT32 kNoisePeaking2 = 0xb802a5d4;
constexpr UINT32 kNoisePeaking3 = 0xb802a5d8;
constexpr UINT32 kNoiseThreshold = 0xb802a5dc;
constexpr UINT32 kDnoiseMode = 0xb802a5e0;
constexpr UINT32 kDnoiseCoef = 0xb802a5e4;

// Scan-mode selections.
constexpr BitField<> kPathBit = field_bit(1);
// The number in each name is the index of the scan-mode row value it takes: kPath1 takes value 1,
// and so on up to kPath8. Value 0 goes to kPathBit in the control register.
constexpr BitField<> kPath1 = field_bits(3, 1), kPath2 = field_bits(5, 4), kPath3 = field_bits(10, 8),
                     kPath4 = field_bits(14, 12), kPath5 = field_bits(18, 16), kPath6 = field_bits(30, 20);
constexpr BitField<> kPath7 = field_bits(10, 0), kPath8 = field_bits(22, 12);

// CDS registers.
constexpr UINT32 kCdsControl = 0xb802a588;
constexpr UINT32 kCdsControl2 = 0xb802a58c;
constexpr uint32_t kCdsEnable = 1u << 28;
// Two 10-bit values share one register, with bits 11:10 between them left alone.
constexpr BitField<> kPairHigh = field_bits(21, 12), kPairLow = field_bits(9, 0);
struct CdsPair {
    UINT32 reg;
    int first;  // row value into bits 21:12; the next one into bits 9:0
};
// After a588 and a58c, in the order they are written.
constexpr CdsPair kCdsPairs[] = {
    {0xb802a5a8, 4}, {0xb802a5ac, 6}, {0xb802a590, 8}, {0xb802a594, 10}, {0xb802a5b0, 12}, {0xb802a5b4, 14},
};
// Gain and limit registers: a byte, two 8-bit gains (a598, a5a0) or two
// 10-bit limits and an 8-bit one (a59c, a5a4), from row value `first` on.
struct CdsGains {
    UINT32 gains;   // bits 23:16 = row[first], 15:8 and 7:0 clamped gains
    UINT32 limits;  // bits 27:18, 17:8 (10 bits) and 7:0 (8 bits)
    int first;
};
// Each group uses eleven values from `first` on: 17 to 27 and 33 to 43. A CDS row must therefore
// hold at least 44 values. Values 16 and 32, just before the groups, are single bits written to
// a588.
constexpr CdsGains kCdsGains[2] = {{0xb802a598, 0xb802a59c, 17}, {0xb802a5a0, 0xb802a5a4, 33}};

// The lower bound keeps a negative interpolation result from turning into a huge unsigned field
// value.
int32_t clamp(int32_t v, int32_t hi) { return std::min(std::max(v, 0), hi); }

// ---------------------------------------------------------------------------
// Built-in rows.

const PeakingRow kBuiltinPeaking[16] = {
    {{0, 0, 34, 12, -15, -12, -2, 0, 0, 0, 160, 0, 200, 0, 260, 0, 300, 2, 2}},
    {{0, 0, 34, 12, -15, -12, -2, 0, 0, 0, 160, 0, 200, 0, 130, 0, 150, 2, 2}},
    {{0, 0, 36, 12, 7, -12, -26, 1, 0, 0, 100, 0, 200, 0, 100, 0, 200, 1, 1}},
    {{0, 0, 18, 7, -2, -15, 1, 0, 0, 0, 160, 0, 200, 0, 260, 0, 300, 3, 3}},
    {{1, 1, 108, 22, 36, -51, -64, 3, 0, 0, 160, 0, 200, 0, 260, 0, 300, 2, 2}},
    {{1, 1, 164, -42, 52, -33, -61, 2, 0, 0, 200, 0, 320, 0, 160, 0, 280, 5, 5}},
    {{1, 0, 108, 42, -40, -56, 0, 0, 0, 0, 120, 0, 200, 0, 200, 0, 300, 5, 5}},
    {{1, 1, 126, 14, -77, 0, 0, 0, 0, 0, 255, 0, 255, 0, 200, 0, 256, 5, 5}},
    {{0, 0, 126, 14, -77, 0, 0, 0, 0, 0, 255, 0, 255, 0, 200, 0, 256, 5, 5}},
    {{0, 0, 126, -77, 14, 0, 0, 0, 0, 0, 255, 0, 255, 0, 200, 0, 512, 1, 1}},
    {{1, 1, 400, -100, -100, 0, 0, 0, 0, 0, 140, 0, 160, 0, 160, 0, 190, 0, 0}},
    {{0, 0, 400, -100, -100, 0, 0, 0, 0, 0, 15, 0, 15, 0, 15, 0, 15, 0, 0}},
    {{0, 0, 126, 14, -77, 0, 0, 0, 0, 0, 71, 0, 71, 0, 43, 0, 71, 8, 8}},
    {{1, 1, 60, 20, 12, -20, -44, 2, 0, 0, 200, 0, 200, 0, 50, 0, 260, 5, 5}},
    {{1, 1, 60, 20, 12, -20, -44, 2, 0, 0, 200, 0, 200, 0, 50, 0, 300, 5, 5}},
    {{0, 0, 18, 7, -2, -15, 1, 0, 0, 0, 340, 0, 340, 0, 512, 0, 512, 7, 7}},
};
// The peaking selector: 0 the application's row, 1-16 a built-in row,
// 255 peaking off.
constexpr uint8_t kPeakingSelTable = 0;
constexpr uint8_t kPeakingSelOff = 255;

// Values 0 and 1 are fixed bytes of the coefficient word. Values 2/3 and 4/5 are the level 0 and
// level 100 ends of the two lower bytes. Values 6 and 7 become bits 0 and 1 of the mode register.
// In the last five rows value 5 is 0, so the low byte falls to 0 as the level rises.
const int16_t kDnoiseRows[DNOISE_ROWS][DNOISE_VALUES] = {
    {255, 255, 14, 14, 5, 5, 1, 0},  {255, 255, 14, 14, 10, 10, 1, 0}, {255, 255, 14, 14, 15, 15, 1, 0},
    {255, 255, 14, 14, 20, 20, 1, 0}, {255, 255, 14, 14, 25, 25, 1, 0}, {255, 255, 14, 14, 5, 0, 1, 0},
    {255, 255, 14, 14, 10, 0, 1, 0}, {255, 255, 14, 14, 15, 0, 1, 0},  {255, 255, 14, 14, 20, 0, 1, 0},
    {255, 255, 14, 14, 25, 0, 1, 0},
};

// The D-noise row of the main display's source, or null for a selector
// beyond the built-in rows.
const int16_t* dnoise_row()
{
    // The source is read from display 0 whichever display the caller is working on.
    const uint8_t sel = fwif_color_get_dnoise_row(uint8_t(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_UI_SOURCE)));
    return sel < DNOISE_ROWS ? kDnoiseRows[sel] : nullptr;
}

// D-noise mode 0-7: bits 10:8 and 6:4 of 0xb802a5e0.
const uint8_t kDnoiseModeBits[8][2] = {{1, 0}, {0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}, {3, 5}, {4, 6}};

// Peaking presets 0-7: field 1 (bits 14:11), field 2 (bit 10), field 3
// (bits 9:0).
const uint8_t kPresetField1[8] = {0, 1, 2, 3, 4, 5, 6, 7};
// Falls by 16 per preset: 128 - 16 * preset, so preset 3 gives 80.
const uint16_t kPresetField3[8] = {128, 112, 96, 80, 64, 48, 32, 16};

// ---------------------------------------------------------------------------
// Source class of the sharpness tables.

constexpr uint8_t kSrcType5 = 5;
constexpr uint8_t kHdmi3dSideBySideFull = 3;
constexpr uint32_t kFormatMedia19 = 19;
constexpr uint32_t kFormatMedia20 = 20;

// The class of a 3D picture from the 3D structure and the frame packing.
VIP_SOURCE_TIMING code_3d()
{
    switch (GET_HDMI_3DTYPE(Scaler3DMode)) {
    case HDMI3D_FRAME_PACKING:
        // The classes do not follow the packing number: 2 gives 51 and 3 gives 50. Any value
        // outside 1 to 3 gives 48.
        switch (Scaler_GetFramePackingType()) {
        case 1: return 49;
        case 2: return 51;
        case 3: return 50;
        default: return 48;
        }
    case HDMI3D_TOP_AND_BOTTOM: return 52;
    case HDMI3D_SIDE_BY_SIDE_HALF: return 54;
    case kHdmi3dSideBySideFull: return 53;
    // An unlisted 3D structure shares class 49 with frame packing type 1.
    default: return 49;
    }
}

// Offset of a mode id within the media-path groups.
uint8_t media_offset(uint32_t mode)
{
    // Offsets run from 0 to 6, so base 21 covers classes 21 to 27 and base 28 covers 28 to 34.
    // Mode 91 on base 21 gives 24. Mode 88 and unlisted modes use the base itself.
    switch (mode) {
    case 89: return 1;
    case 90: return 2;
    case 91: return 3;
    case 92: case 93: return 4;
    case 94: case 95: return 5;
    case 96: case 97: return 6;
    default: return 0;
    }
}

VIP_SOURCE_TIMING component_code(uint32_t mode)
{
    switch (mode) {
    case 88: return 6;
    case 89: return 7;
    case 90: return 8;
    case 91: return 9;
    case 94: case 95: return 11;
    case 96: case 97: return 12;
    // Modes 92 and 93 land here together with every unlisted mode.
    default: return 10;
    }
}

VIP_SOURCE_TIMING hdmi_code(uint32_t mode)
{
    // The mode id counts only for an HDMI signal that also reports a non-zero video format or an
    // audio lock. Otherwise the result is 20, the class VGA input gets.
    const bool video = drvif_IsHDMI() == 1 && (drvif_Hdmi_GetVideoFormat() != 0 || drvif_Hdmi_IsAudioLock() != 0);
    if (!video)
        return 20;
    switch (mode) {
    case 88: return 13;
    case 89: return 14;
    case 90: return 15;
    case 91: return 16;
    case 92: case 93: return 17;
    case 94: case 95: return 18;
    // Mode 106 alone does not settle the class, so the frame packing type decides: 1 joins the
    // class of modes 92 and 93, 2 joins that of modes 96 to 102, and the rest fall back to 20.
    case 106: {
        const int packing = Scaler_GetFramePackingType();
        return packing == 1 ? 17 : packing == 2 ? 19 : 20;
    }
    default: return mode >= 96 && mode <= 102 ? 19 : 20;
    }
}

// Level-scaled table value of a row.
template <typename Row>
int32_t lerp_of(const Row& row, int a, int b, uint8_t level)
{
    // Value `a` applies at level 0 and value `b` at level 100, so the order of the two indices
    // matters.
    return drvif_color_sharpness_lerp(row.value[a], row.value[b], level);
}

uint32_t min255(int32_t v) { return uint32_t(std::min(v, 255)); }

}  // namespace

// ---------------------------------------------------------------------------
// Registry.

int drvif_color_regCdsTable(const CdsRow* table) { return keep(g_tables.cds, table); }
int drvif_color_regEgsmTable(const EgsmRow* table) { return keep(g_tables.egsm, table); }
// The table is indexed by source class up to SHARPNESS_SOURCE_ROWS - 1, so it must have that many
// rows; no length is passed or checked.
int drvif_color_regPeakingTable(const PeakingRow* table) { return keep(g_tables.peaking, table); }
int drvif_color_regSharpness2Table(const PeakingRow* table) { return keep(g_tables.sharpness2, table); }
int drvif_color_regSharpness3Table(const Sharpness3Row* table) { return keep(g_tables.sharpness3, table); }
int drvif_color_regCh2PeakingTable(const Ch2PeakingRow* table) { return keep(g_tables.ch2Peaking, table); }
int drvif_color_regUzuPeakingTable(const UzuPeakingRow* table) { return keep(g_tables.uzuPeaking, table); }

// Returns null until a table has been registered, so callers have to test the result.
const CdsRow* drvif_color_get_cds_table() { return g_tables.cds; }
const EgsmRow* drvif_color_get_egsm_table() { return g_tables.egsm; }
const PeakingRow* drvif_color_get_peaking_table() { return g_tables.peaking; }
const PeakingRow* drvif_color_get_sharpness2_table() { return g_tables.sharpness2; }
const Sharpness3Row* drvif_color_get_sharpness3_table() { return g_tables.sharpness3; }
const Ch2PeakingRow* drvif_color_get_ch2_peaking_table() { return g_tables.ch2Peaking; }
const UzuPeakingRow* drvif_color_get_uzu_peaking_table() { return g_tables.uzuPeaking; }

// Multiplies before dividing to keep the fraction, then truncates the step towards zero. From 260
// to 300 at level 50 gives 280; from 5 to 0 at level 50 the step is -250 / 100 = -2, giving 3.
// Levels above 100 run past `b`, because nothing limits them here.
int32_t drvif_color_sharpness_lerp(int32_t a, int32_t b, int32_t level) { return a + level * (b - a) / 100; }

// ---------------------------------------------------------------------------
// Source class.

VIP_SOURCE_TIMING drvif_color_sharpness_source_check(uint8_t display)
{
    // Tested before anything else, so when it holds, the input type and mode have no say in the
    // class.
    if (Panel_Get3DSupport() != 0 && GET_IS3DFMT(Scaler3DMode) == 0 && drvif_scaler3d_get_2Dcvt3DMode() != 0)
        return code_3d();

    // While VGIP2 is enabled the source type comes from the VGIP1 type kept by the 2D-to-3D code.
    // Mode and format are still read from the display's own input info.
    const bool saved = scaler_2Dcvt3D_get_vgip2EnableStatus() != 0;
    const uint8_t type = saved ? scaler_2Dcvt3D_get_vgip1SrcType() : Scaler_DispGetInputSrcType(display);
    const uint32_t mode = Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_MODE_CURR);
    const uint32_t format =
        Scaler_InputSrcFormat(uint8_t(Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_UI_SOURCE)));
    const bool standard1 = drvif_scalerVideo_readMode() == 1;

    switch (type) {
    // For TV, AV and SV, mode 88 has two classes, chosen by whether the video read mode is 1; any
    // other mode gets a third. For TV these are 47, 4 and 5.
    case _SRC_TV: return mode == 88 ? (standard1 ? 47 : 4) : 5;
    case _SRC_AV: return mode == 88 ? (standard1 ? 45 : 0) : 1;
    case _SRC_SV: return mode == 88 ? (standard1 ? 46 : 2) : 3;
    case _SRC_VGA: return 20;
    case _SRC_YPBPR:
    case kSrcType5: return component_code(mode);
    default: break;
    }
    // Only formats 19 and 20 are settled here. A VO source with another format, or with a non-zero
    // VOFrom, drops through to the HDMI mapping at the end.
    if (type == _SRC_VO && Scaler_VOFrom() == 0) {
        if (format == kFormatMedia19)
            return uint8_t(21 + media_offset(mode));
        // Class 35 lies just past the 28 to 34 range of this group, so a source flag of 1 cannot
        // collide with a mode-derived class.
        if (format == kFormatMedia20)
            return Scaler_GetVoSrcFlag() == 1 ? 35 : uint8_t(28 + media_offset(mode));
    }
    return hdmi_code(mode);
}

// ---------------------------------------------------------------------------
// Peaking.

void drvif_color_set_peaking(uint8_t display, uint8_t level)
{
    // The block's registers are programmed first, while the new VIP control word is gathered in
    // ctl. That word is written last, so the peaking bits change after the coefficients are in
    // place.
    const ScanModeRow* scanTable = drvif_color_get_scan_mode_table();
    const VIP_SOURCE_TIMING src = drvif_color_sharpness_source_check(display);

    int ret = SendScalerCmdByRPC(127, level, 1);
    // A failed call is logged and nothing more; the register programming carries on.
    if (ret < 0)
        printf("ret = %d, update SCALERIOC_GET_Peaking_POS_RANGE_MAX to driver fail !!!\n", ret);

    // The row by the main display's selector; a table not registered, or a
    // selector beyond the built-in rows, leaves peaking off.
    const uint8_t sel = fwif_color_get_peaking_row(uint8_t(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_UI_SOURCE)));
    // Staying null is how a missing table, a class out of range or a selector from 17 to 254
    // reaches the off branch.
    const PeakingRow* row = nullptr;
    // Selector 0 is reserved for the registered table, so built-in rows count from 1: selector 5
    // reads index 4. Selector 255 gets its effect by forcing the level to 0.
    if (sel == kPeakingSelTable)
        row = g_tables.peaking != nullptr && src < SHARPNESS_SOURCE_ROWS ? &g_tables.peaking[src] : nullptr;
    else if (sel == kPeakingSelOff)
        level = 0;
    else if (sel <= 16)
        row = &kBuiltinPeaking[sel - 1];
    // A missing scan-mode row does not stop peaking; the filter-path fields then keep the values
    // they already hold.
    const ScanModeRow* scan = scanTable != nullptr && src < SHARPNESS_SOURCE_ROWS ? &scanTable[src] : nullptr;

    // Read here and written back whole at the end, so nothing called in between may change this
    // register, or its change is lost.
    uint32_t ctl = IoReg_Read32(kVipControl);
    const bool sub = display != 0;
    const PeakingRegs& regs = peaking_regs(display);

    // Level 0 means off, not the weakest setting: the level 0 ends of the row values are never
    // programmed, only approached.
    if (level != 0 && src != VIP_SOURCE_NONE && row != nullptr) {
        const int16_t* v = row->value;
        if (sub) {
            ctl |= kVipSubPeakingPath | kVipSubPeaking;
        } else {
            const uint8_t type = fwif_color_get_EGSM(uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_UI_SOURCE)));
            ctl |= kVipMainPeakingPath;
            // For types 0 and 2 the bit keeps the state that was read; it is cleared only in the
            // off branch.
            if (type != 0 && type != 2)
                ctl |= kVipMain1dSharpness;
        }
        if (scan != nullptr) {
            const int16_t* s = scan->value;
            // The noise threshold setter drives this same control bit, so whichever of the two
            // runs last decides it.
            reg_update(regs.control, {{kPathBit, uint32_t(s[0])}});
            // The sub display's write leaves out kPath2, so bits 5:4 of its path register are
            // untouched.
            if (sub)
                reg_update(regs.path, {{kPath1, uint32_t(s[1])},
                                       {kPath3, uint32_t(s[3])},
                                       {kPath4, uint32_t(s[4])},
                                       {kPath5, uint32_t(s[5])},
                                       {kPath6, uint32_t(s[6])}});
            else
                reg_update(regs.path, {{kPath1, uint32_t(s[1])},
                                       {kPath2, uint32_t(s[2])},
                                       {kPath3, uint32_t(s[3])},
                                       {kPath4, uint32_t(s[4])},
                                       {kPath5, uint32_t(s[5])},
                                       {kPath6, uint32_t(s[6])}});
            reg_update(regs.path2, {{kPath7, uint32_t(s[7])}, {kPath8, uint32_t(s[8])}});
        }
        // Signed coefficients: each field takes its two's complement.
        reg_update(kPeakingFilter, {kFilterSelA.low(uint32_t(v[0])),
                                    kFilterSelB.low(uint32_t(v[1])),
                                    kCoefC0.low(uint32_t(v[2])),
                                    kCoefC1.low(uint32_t(v[3]))});
        reg_update(kPeakingCoef, {kCoefC2.low(uint32_t(v[4])),
                                  kCoefC3.low(uint32_t(v[5])),
                                  kCoefC4.low(uint32_t(v[6])),
                                  kCoefScale.low(uint32_t(v[7]))});
        // Value 8 goes in unscaled; the two other gains are interpolated and capped at 255.
        // Built-in selector 1 at level 50 gives 80 and 100. Selector 6 ends at 320 for the second
        // gain, so it is capped from level 80 on.
        reg_update(regs.gain, {kGainHigh.low(uint32_t(v[8])),
                               {kGain1, min255(lerp_of(*row, 9, 10, level))},
                               {kGain2, min255(lerp_of(*row, 11, 12, level))}});
        const int32_t pos = lerp_of(*row, 13, 14, level);
        const int32_t neg = lerp_of(*row, 15, 16, level);
        // The indices are reversed here: value 18 is the level 0 end and value 17 the level 100
        // end. The built-in rows hold equal pairs, so only a registered table shows the
        // difference.
        const int32_t coring = lerp_of(*row, 18, 17, level);
        // Adding 2 before the shift rounds to the nearest quarter. Built-in selector 1 at level 50
        // has ranges 130 and 150 and coring 2, which become 33, 38 and 1.
        if (sub) {
            // The sub display's ranges are kept in quarter steps.
            reg_update(regs.range, {{kRangePos, uint32_t((pos + 2) >> 2)},
                                    {kRangeNeg, uint32_t((neg + 2) >> 2)},
                                    {kCoring, uint32_t((coring + 2) >> 2)}});
        } else {
            // On the main display the same three numbers go out by RPC as commands 127, 128 and
            // 129 as well as into the range register, so a change to one side has to be made on
            // the other.
            ret = SendScalerCmdByRPC(127, uint32_t(pos), 1);
            if (ret < 0)
                printf("ret = %d, update Peaking_POS_RANGE_MAX to driver fail !!!\n", ret);
            ret = SendScalerCmdByRPC(128, uint32_t(neg), 1);
            if (ret < 0)
                printf("ret = %d, update Peaking_NEG_RANGE_MAX to driver fail !!!\n", ret);
            ret = SendScalerCmdByRPC(129, uint32_t(coring), 1);
            if (ret < 0)
                printf("ret = %d, update Peaking_Coring to driver fail !!!\n", ret);
            Scaler_SetCoring_LV(uint8_t(coring));
            reg_update(regs.range,
                       {{kRangePos, uint32_t(pos)}, {kRangeNeg, uint32_t(neg)}, {kCoring, uint32_t(coring)}});
            // D-noise exists for the main display alone and follows the peaking level, so it is
            // refreshed together with the ranges.
            drvif_color_set_dnoise_coef(display, src, level);
        }
        // CDS has a single register set, so the latest call for either display decides its state,
        // including the switch-off below.
        drvif_color_set_cds(peaking_cds_row, level);
    } else {
        drvif_color_cds_off();
        // Takes away just this display's enable bit, leaving the other display's bits in the
        // shared register as read.
        ctl &= ~(sub ? kVipSubPeaking : kVipMain1dSharpness);
    }

    drv_scaler_wait_dline();
    IoReg_Write32(kVipControl, ctl);
    // Runs after the full write so that it acts on the final word. Edge smoothing is only ever
    // cleared here, not set.
    if (Scaler_GetEGSMEnable() == 0)
        IoReg_ClearBits(kVipControl, kVipEdgeSmoothing);
}

// ---------------------------------------------------------------------------
// Colour-dependent sharpness.

void drvif_color_set_cds(uint8_t row, uint8_t level)
{
    // An out-of-range row or a missing table switches CDS off instead of leaving the previous row
    // active.
    if (row >= CDS_ROWS || g_tables.cds == nullptr) {
        drvif_color_cds_off();
        return;
    }
    const CdsRow& r = g_tables.cds[row];
    const int16_t* v = r.value;
    auto pair = [&](UINT32 reg, int first) {
        reg_update(reg, {{kPairHigh, uint32_t(v[first])}, {kPairLow, uint32_t(v[first + 1])}});
    };
    // Bits 29 and 30 come from values 16 and 32, which stand directly before the two gain groups
    // in the row.
    reg_update(kCdsControl, {{field_bit(28), 1},
                             {field_bit(29), uint32_t(v[16])},
                             {field_bit(30), uint32_t(v[32])},
                             {kPairHigh, uint32_t(v[0])},
                             {kPairLow, uint32_t(v[1])}});
    // Bit 24 and the 3 in bits 28:25 are fixed for every row; just the two 10-bit values come from
    // the table.
    reg_update(kCdsControl2,
               {{field_bit(24), 1}, {field_bits(28, 25), 3}, {kPairHigh, uint32_t(v[2])}, {kPairLow, uint32_t(v[3])}});
    for (const CdsPair& p : kCdsPairs)
        pair(p.reg, p.first);
    // For the first group, value 17 is the fixed byte, 18/19 and 20/21 scale the gains, and 22/23,
    // 24/25 and 26/27 scale the limits. Each result is clamped to its field width, 255 for 8 bits
    // and 1023 for 10.
    for (const CdsGains& g : kCdsGains) {
        const int f = g.first;
        reg_update(g.gains, {{field_bits(23, 16), uint32_t(v[f]) & 0xff},
                             {field_bits(15, 8), uint32_t(clamp(lerp_of(r, f + 1, f + 2, level), 255))},
                             {field_bits(7, 0), uint32_t(clamp(lerp_of(r, f + 3, f + 4, level), 255))}});
        reg_update(g.limits, {{field_bits(27, 18), uint32_t(clamp(lerp_of(r, f + 5, f + 6, level), 1023))},
                              {field_bits(17, 8), uint32_t(clamp(lerp_of(r, f + 7, f + 8, level), 1023))},
                              {field_bits(7, 0), uint32_t(clamp(lerp_of(r, f + 9, f + 10, level), 255))}});
    }
}

// Clears the enable bit alone; the programmed row stays in the other registers.
void drvif_color_cds_off() { IoReg_ClearBits(kCdsControl, kCdsEnable); }

// ---------------------------------------------------------------------------
// D-noise.

void drvif_color_set_dnoise_coef(uint8_t display, uint8_t source_timing, uint8_t level)
{
    // The source class is used for this log line only; the coefficients come from the D-noise row
    // selector.
    printf("====== which_source=%d==========\n", source_timing);
    const int16_t* row = dnoise_row();
    if (row == nullptr)
        return;
    for (int i = 0; i < DNOISE_VALUES; i += 2)
        printf("====== Dnoise_Coef[%d]=%d,  Dnoise_Coef[%d]=%d==========\n", i, row[i], i + 1, row[i + 1]);
    // Placed after the logging, so a call for the sub display prints the row but writes nothing.
    if (display != 0)
        return;
    // The first row at level 50 gives 14 and 5, so the whole word is 0xFFFF0E05. The masks keep
    // each value inside its own byte.
    const uint32_t mid = uint32_t(drvif_color_sharpness_lerp(row[2], row[3], level)) & 0xff;
    const uint32_t low = uint32_t(drvif_color_sharpness_lerp(row[4], row[5], level)) & 0xff;
    IoReg_Write32(kDnoiseCoef, (uint32_t(row[0]) & 0xff) << 24 | (uint32_t(row[1]) & 0xff) << 16 | mid << 8 | low);
}

void drvif_color_set_dnoise_mode(uint8_t display, uint8_t mode)
{
    const int16_t* row = dnoise_row();
    if (display != 0 || row == nullptr)
        return;
    mode = std::min<uint8_t>(mode, 7);
    // The word is built in a local and written once, so the hardware does not see a half-changed
    // mode. With the built-in rows, which set bit 0 and clear bit 1, mode 4 puts 0x231 into these
    // fields.
    uint32_t w = field_put(IoReg_Read32(kDnoiseMode), {{field_bit(0), uint32_t(row[6])},
                                                       {field_bit(1), uint32_t(row[7])},
                                                       {field_bits(3, 2), 0},
                                                       {field_bits(10, 8), kDnoiseModeBits[mode][0]},
                                                       {field_bits(6, 4), kDnoiseModeBits[mode][1]}});
    // Has to follow the row values, since it overrides the two bits they have just set. Mode 0
    // then leaves 1 in bits 10:8 and zero in bits 6:0.
    if (mode == 0)
        w = field_bits(1, 0).put(w, 0);
    IoReg_Write32(kDnoiseMode, w);
}

// ---------------------------------------------------------------------------
// Defaults, presets and noise peaking.

void drvif_color_peaking_init(uint8_t display)
{
    const bool main = display == 0;
    const PeakingRegs& regs = peaking_regs(display);
    // Bit 1 starts cleared; the scan-mode row or a non-zero noise threshold level can set it
    // later.
    reg_update(regs.control,
               {{field_bit(0), 1}, {field_bit(1), 0}, {field_bit(5), 1}, {field_bit(8), 1}, {field_bit(9), 1}});
    reg_update(regs.defaults0, {{field_bits(15, 0), 0x0414}});
    // The low field is the one default that differs by display: 256 for main, 0 for sub.
    reg_update(regs.defaults1,
               {{field_bits(29, 20), 16}, {field_bits(19, 10), 64}, {field_bits(9, 0), main ? 256u : 0u}});
    reg_update(regs.defaults2, {{field_bits(4, 0), 8}});
    if (main) {
        reg_update(kNoisePeaking, {{field_bit(0), 1},
                                   {field_bits(4, 1), 0},
                                   {field_bit(5), 1},
                                   {field_bits(10, 8), 1},
                                   {field_bits(14, 12), 3},
                                   {field_bits(18, 16), 1},
                                   {field_bits(22, 20), 3},
                                   {field_bits(26, 24), 3},
                                   {field_bits(30, 28), 3}});
        reg_update(kNoisePeaking2,
                   {{field_bits(3, 0), 2}, {field_bits(6, 4), 4}, {field_bits(14, 8), 0}, {field_bits(23, 16), 255}});
        IoReg_Write32(kNoisePeaking3, 0xFFFFFFFF);
        // Preloads threshold 100, the value of level 2, but with bit 0 clear, so it has no enable
        // until a non-zero level is set.
        reg_update(kNoiseThreshold, {{field_bits(1, 0), 0},
                                     {field_bit(4), 0},
                                     {field_bits(17, 8), 100},
                                     {field_bits(22, 20), 5},
                                     {field_bits(25, 24), 0}});
        // Gives these fields the same values as drvif_color_set_dnoise_mode with mode 0.
        reg_update(kDnoiseMode, {{field_bits(6, 0), 0}, {field_bits(10, 8), 1}});
        IoReg_Write32(kDnoiseCoef, 0xFFFF1414);
    }
    drvif_color_set_peaking_preset(display, 0);
}

void drvif_color_set_peaking_preset(uint8_t display, uint8_t preset)
{
    // An unknown preset is ignored and the current one stays, unlike the level setters below,
    // which limit their input to 7.
    if (preset >= 8)
        return;
    // Preset 3 puts 3, 1 and 80 into the three fields, which together make 0x1C50.
    reg_update(
        peaking_regs(display).preset,
        {{field_bits(14, 11), kPresetField1[preset]}, {field_bit(10), 1}, {field_bits(9, 0), kPresetField3[preset]}});
}

void drvif_color_set_peaking_noise_threshold(uint8_t display, uint8_t level)
{
    // The largest entry, 600, fits the 10-bit field. Entry 0 just keeps the index equal to the
    // level, because level 0 returns before the lookup.
    static const uint16_t kThresholds[8] = {0, 50, 100, 200, 300, 400, 500, 600};
    if (display != 0)
        return;
    level = std::min<uint8_t>(level, 7);
    // Switching off clears the enable and the filter-path bit but leaves the threshold field as it
    // was.
    if (level == 0) {
        IoReg_ClearBits(kNoiseThreshold, 1u << 0);
        IoReg_ClearBits(kPeaking[0].control, 1u << 1);
        return;
    }
    // The threshold and its enable go in before the path bit is set, so the path is not switched
    // over with an old threshold. Level 3 writes 200.
    reg_update(kNoiseThreshold, {{field_bit(0), 1}, {field_bits(17, 8), kThresholds[level]}});
    IoReg_SetBits(kPeaking[0].control, 1u << 1);
}

void drvif_color_set_peaking_noise_gain(uint8_t display, uint8_t level)
{
    if (display != 0)
        return;
    level = std::min<uint8_t>(level, 7);
    // Level 0 clears bits 2:1 and leaves the gain field alone. Other levels set bit 2 and put the
    // level into bits 22:20, without touching bit 1.
    if (level == 0)
        reg_update(kNoisePeaking, {{field_bits(2, 1), 0}});
    else
        reg_update(kNoisePeaking, {{field_bit(2), 1}, {field_bits(22, 20), level}});
}

void drvif_color_set_peaking_noise_mode(uint8_t display, uint8_t level)
{
    if (display != 0)
        return;
    level = std::min<uint8_t>(level, 7);
    // The 2 written for non-zero levels sets bit 4 and clears bit 3. This register is shared with
    // the noise gain setter, but their fields do not overlap, so the two can be called in any
    // order.
    if (level == 0)
        reg_update(kNoisePeaking, {{field_bits(4, 3), 0}});
    else
        reg_update(kNoisePeaking, {{field_bits(4, 3), 2}, {field_bits(14, 12), level}});
}
