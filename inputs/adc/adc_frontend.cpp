// The ADC front end's register layer: VGA sync-type rotation, ADC power,
// the default register sets of VGA and YPbPr, the mode settings the sync
// processor's mode handler applies once a timing is found (clamp window,
// clamp and DC-restore control, slicer level, auto black level, ADC clock
// and phase), the ABL channel parameters, the phase table and the capture
// corrections of the zoom processing.
#include <cstdio>

#include "inputs/adc/adc_internal.h"
#include "inputs/hdmi.h"
#include "platform/dtg_regs.h"
#include "platform/panel/panel_parameter.h"
#include "platform/vl_system.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_aclk.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_vgip_regs.h"
#include "scaler/timing/adc_color.h"
#include "scaler/timing/syncproc.h"

namespace adc {

// syncType starts at VGA_SYNC_SOG and VGA_SyncProc_Init rotates before it acts, so the first
// rotation lands on separate sync.
AdcState state;

bool vgip2_serves_main()
{
    return Panel_Get120HzSupport() != 0 && scaler_2Dcvt3D_get_vgip2EnableStatus() != 0 &&
           scaler_2Dcvt3D_get_vgip2CurState() >= 4;
}

uint8_t source_type() { return vgip2_serves_main() ? scaler_2Dcvt3D_get_vgip1SrcType() : Scaler_GetInputSrcType(); }

uint16_t mode_id()
{
    return vgip2_serves_main() ? uint16_t(scaler_2Dcvt3D_get_vgip1ModeCurr())
                               : uint16_t(Scaler_DispGetInputInfo(SLR_INPUT_MODE_CURR));
}

bool sub_display_active() { return (IoReg_Read32(dtg_reg::kSubEnable) & dtg_reg::kSubDisplayEnable) != 0; }

uint16_t pixel_clock_mhz(uint32_t hFreq, uint32_t hTotal)
{
    // Counts half megahertz, so that the next line can round to the nearest MHz. With hFreq 675
    // and hTotal 2200, p is 297 (148.5 MHz) and the result is 149.
    const uint16_t p = uint16_t(2u * hFreq * hTotal / 10000u);
    return uint16_t((p >> 1) + (p & 1));
}

uint32_t sync_pulse_period()
{
    const uint32_t v = IoReg_Read32(kSyncPulses);
    const uint32_t a = field_bits(26, 16).get(v), b = field_bits(10, 0).get(v);
    return a < b ? a : b;
}

uint64_t adc_clock_hz(uint32_t hTotal, uint32_t hCount)
{
    if (hCount == 0)
        return 0;
    // hCount is the line length in 27 MHz crystal counts. The product needs 64 bits: 1344 *
    // 27000000 / 558 gives 65032258, which the division and multiplication by 1000 cut to
    // 65032000.
    return uint64_t(hTotal) * kCrystalHz / hCount / 1000 * 1000;
}

// Call this after ADC_SetClampWindow, as the callers here do; bit 7 has to go from 0 to 1 with the
// new window already in its register.
void latch_clamp_window(uint32_t mode)
{
    IoReg_Write32(kClampApply, mode);
    IoReg_Write32(kClampApply, mode | bit_mask(7));
}

// For a final value of 0x20c the register takes 0x24d, 0x24c and, after 1 ms, 0x20c. The final
// value must have bits 6 and 0 clear or the pulse never ends. The caller is blocked during the
// sleep.
void reset_pulse(uint32_t final)
{
    IoReg_Write32(kReset, final | bit_mask(6) | bit_mask(0));
    IoReg_Write32(kReset, final | bit_mask(6));
    Vl_Sleep(1);
    IoReg_Write32(kReset, final);
}

}  // namespace adc

using namespace adc;

namespace {

constexpr uint32_t kPowerBits = 0xff;            // bits 7:0 channel and path enables
constexpr uint32_t kPowerFurther = field_mask(11, 8);  // further enables
constexpr uint32_t kPowerVga = 0x6f, kPowerYPbPr = 0xef;
constexpr uint32_t kPowerOff = 0x08;
// Bit 3 is left out of this mask because kPowerOff sets it anyway.
constexpr uint32_t kPowerOffBits = 0xb7;  // bits 7, 5, 4, 2, 1, 0 (bit 6 kept)
// Middle of the 10-bit offset range 0 to 1023.
constexpr uint32_t kMidScale = 0x200;
constexpr uint32_t kAblEnables = field_mask(31, 28);
constexpr uint8_t kSogSlicerLevel = 30, kFixedSoyLevel = 18;

// Order matters: the clamp window stands between the 0x12 and 0x92 writes to kClampApply, which is
// the same bit 7 latch that latch_clamp_window performs.
constexpr SyncProcRegEntry kVgaDefaults[] = {
    {1, 0xb802106c, 0},          {1, kSogSeparation, 0},      {1, kReference, 0x030008c2},
    {1, 0xb8020100, 0x03030115}, {1, kAblControl, 0},         {1, kReset, 0x20c},
    {1, 0xb8020108, 0x697},      {1, kPhase, 0x40u << 16},    {1, 0xb802011c, 0x00ffff00},
    {1, kControl120, 0x2a0},     {1, kSyncControl, 0x402},    {1, kSyncThreshold, 0x980},
    {1, kClampApply, 0x12},      {1, kClampWindow, 0x04100410}, {1, kClampApply, 0x92},
    {1, kControl28, 0x0100195a}, {1, kControl10, 0x00210001}, {0, 0, 0},
};
// Holds no clamp window, since YPbPr_ModeSetting chooses and latches one for each mode.
constexpr SyncProcRegEntry kYPbPrDefaults[] = {
    {1, 0xb802106c, 0},          {1, kClampEnable, 0x0f001000}, {1, 0xb8020004, 0x5e5d5555},
    {1, 0xb8020100, 0x03030103}, {1, kReset, 0x60c},            {1, 0xb8020108, 0x359},
    {1, kPhase, 0x53u << 16},    {1, 0xb802011c, 0x3009a733},   {1, kControl120, 0x2a0},
    {1, kControl28, 0x01005950}, {1, kReference, 0x030008c2},   {1, kControl10, 0x00210001},
    {0, 0, 0},
};

// Clamp pulse window of the YPbPr mode-table rows 0-14; rows beyond take the
// window of rows 6-14.
struct ClampWindowRow {
    uint8_t start, end;
};
// Indexed by the mode-table index, not by the mode id that the ABL table below uses. Index 4 gives
// 77 to 114, index 6 falls through to the rest window.
constexpr ClampWindowRow kYPbPrClampWindows[] = {{41, 51}, {43, 54}, {41, 51}, {43, 54}, {77, 114}, {77, 114}};
constexpr ClampWindowRow kYPbPrClampWindowRest = {69, 93};

// ABL window of a YPbPr mode id (measuring line 29:20, 24 lines, H start).
struct AblWindowRow {
    uint16_t firstMode, lastMode;
    uint32_t window;
};
constexpr AblWindowRow kYPbPrAblWindows[] = {
    {88, 88, 0x07818052}, {89, 89, 0x09018056}, {90, 90, 0x0FC18052},
    {91, 91, 0x12C18056}, {92, 93, 0x16818096}, {94, 95, 0x10818088},
};
constexpr uint32_t kYPbPrAblWindowRest = 0x22818088;

// One ABL channel parameter set: three 5-bit fields.
struct AblSet {
    uint32_t a, b, c;
};
// Each field is cut to 5 bits, so a value above 31 would wrap. {1, 31, 4} packs to 0x7e4, and
// sets12 of two such sets gives 0x07e407e4.
constexpr uint32_t pack(const AblSet& s) { return (s.a & 0x1f) << 10 | (s.b & 0x1f) << 5 | (s.c & 0x1f); }
constexpr uint32_t sets12(const AblSet& s1, const AblSet& s2) { return pack(s1) << 16 | pack(s2); }

// Writes the three sets, keeping bits 31 and 15 of 0xb8020220 and 31:15 of
// 0xb8020224.
void apply_abl_sets(const AblSet& s1, const AblSet& s2, const AblSet& s3)
{
    IoReg_Mask32(kAblSets12, bit_mask(31) | bit_mask(15), sets12(s1, s2));
    IoReg_Mask32(kAblSet3, field_mask(31, 15), pack(s3));
}

// Puts all three channel offsets at the same starting point before an ABL set-up; the other bits
// of both registers are kept.
void offsets_to_mid_scale()
{
    IoReg_Mask32(kOffset01, ~(field_mask(25, 16) | field_mask(9, 0)), kMidScale << 16 | kMidScale);
    reg_set(reg_field(kOffset2, 9, 0), kMidScale);
}

// Only the value 1 powers on; any other value powers off. While the sub display is active, bits
// 11:8 survive both directions: 0xf08 becomes 0xf6f for VGA on, and 0xfef becomes 0xf48 for off.
// Without it, power on clears bits 11:8 and power off overwrites the whole register.
void power(uint8_t on, uint32_t enables)
{
    const bool sub = sub_display_active();
    if (on == 1) {
        uint32_t v = IoReg_Read32(kPower);
        if (!sub)
            v &= ~kPowerFurther;
        IoReg_Write32(kPower, (v & ~kPowerBits) | enables);
    } else if (!sub) {
        IoReg_Write32(kPower, kPowerOff);
    } else {
        IoReg_Mask32(kPower, ~kPowerOffBits, kPowerOff);
    }
}

// Writes a default set; the reset pulse runs whole.
void write_defaults(const SyncProcRegEntry* table)
{
    // The op 0 entry is the only end mark, so a table without it would be read past its end.
    for (const SyncProcRegEntry* e = table; e->op != 0; ++e) {
        // The reset entry runs in table order, so later entries are written only after the reset
        // has been released.
        if (e->reg == kReset)
            reset_pulse(e->value);
        else
            IoReg_Write32(e->reg, e->value);
    }
}

// Expects at least one of sog and composite, which VGA_SyncProc_Init checks first. With both, the
// types run 0, 1, 2, 0. With one, the type alternates with separate sync, and a leftover type that
// is not allowed goes back to separate.
uint8_t next_sync_type(uint8_t type, bool sog, bool composite)
{
    if (sog && composite)
        return uint8_t((type + 1) % 3);
    if (sog)
        return type == VGA_SYNC_SEPARATE ? VGA_SYNC_SOG : VGA_SYNC_SEPARATE;
    return type == VGA_SYNC_SEPARATE ? VGA_SYNC_COMPOSITE : VGA_SYNC_SEPARATE;
}

bool sog_support() { return Scaler_GetVgaSOGSupport() == 1; }
bool abl_enabled() { return Scaler_GetABLEnable() == 1; }
// A null row, or one without words, gives selection 0 through adc_port_record.
uint8_t input_select(const InputSrcTableRow* row) { return uint8_t(adc_port_record(row).inputSelect); }
uint8_t clamp_option(const InputSrcTableRow* row) { return uint8_t(adc_port_record(row).clampOption); }

}  // namespace

// ---- sync type and power ----

uint8_t VGA_GetSyncType() { return state.syncType; }
// Touches no register. The next VGA_SyncProc_Init moves on from this type first, so with both
// optional types allowed, storing separate sync makes it set up composite.
void VGA_SetSyncType(uint8_t type) { state.syncType = type; }
uint8_t VGA_SetSyncTypeSOG() { return state.syncType = VGA_SYNC_SOG; }

// A board with neither composite nor SOG support leaves here with the type and the registers
// unchanged.
void VGA_SyncProc_Init()
{
    const bool composite = Scaler_GetVgaCompositeSyncSupport() == 1;
    if (!sog_support() && !composite)
        return;
    // Stops the auto black level while the clamp window and sync settings change; VGA_ABL_Setup
    // sets the enables again once a mode is found.
    ADC_ClearMeasureCtrl();
    state.syncType = next_sync_type(state.syncType, sog_support(), composite);
    if (state.syncType == VGA_SYNC_SOG) {
        ADC_SetClampWindow(0, 16, 21, 16, 21, 2);
        latch_clamp_window(0x00);
        IoReg_Write32(kSogSeparation, bit_mask(15) | 2u << 8 | 1u);
        IoReg_Mask32(kSyncSeparation, ~(field_mask(21, 20) | field_mask(15, 11)), 1u << 11);
        reg_set(reg_field(kSyncControl, 2, 0), 4);
        printf("In VGA_SyncProc_Init, switch to SOG type!");
        return;
    }
    // Separate and composite sync share this whole set-up; only the message differs.
    ADC_SetClampWindow(0, 4, 16, 4, 16, 2);
    latch_clamp_window(0x10);
    IoReg_Write32(kSogSeparation, 0);
    IoReg_Mask32(kSyncSeparation, ~(field_mask(21, 20) | field_mask(15, 11)), 1u << 11);
    IoReg_Mask32(kSyncControl, ~(bit_mask(31) | field_mask(2, 0)), bit_mask(31) | 2u);
    printf(state.syncType == VGA_SYNC_COMPOSITE ? "In VGA_SyncProc_Init, switch to Composite Sync type!"
                                                : "In VGA_SyncProc_Init, switch to Separate Sync type!");
}

void ADC_SetPowerVGA(uint8_t on) { power(on, kPowerVga); }
void ADC_SetPowerYPbPr(uint8_t on) { power(on, kPowerYPbPr); }

// ---- default register sets ----

const SyncProcRegEntry* VGA_GetDefaultRegTable() { return kVgaDefaults; }
const SyncProcRegEntry* YPbPr_GetDefaultRegTable() { return kYPbPrDefaults; }
void SyncProc_InitVGA() { write_defaults(kVgaDefaults); }
void SyncProc_InitYPbPr() { write_defaults(kYPbPrDefaults); }

void YPbPr_Initial()
{
    SyncProc_SelectSyncInput(0, 0);
    printf("\nYPbPr Initial...");
}

// ---- mode settings ----

void VGA_ModeSetting(uint8_t display, const InputSrcTableRow* row)
{
    if (sog_support() && state.syncType == VGA_SYNC_SOG) {
        const uint32_t pre = sync_pulse_period();
        printf("usHighPulsePeriod Pre= %x in VGA_ModeSetting\n", pre);
        IoReg_ClearBits(kReference, field_mask(14, 12));
        // Places the clamp 5 to 18 counts behind the sync pulse, so it follows the measured width:
        // a pulse of 54 gives a window of 59 to 72. The window fields are 8 bits wide, which holds
        // for pulses up to 237.
        ADC_SetClampWindow(0, uint8_t(pre + 5), uint8_t(pre + 18), uint8_t(pre + 5), uint8_t(pre + 18), 2);
        latch_clamp_window(0x10);
        ADC_SetClampCtrl(display, 1, input_select(row), clamp_option(row));
        ADC_SetSOGCompareLevel(0, kSogSlicerLevel);
        printf("%s dv restore ctrl disable\n", "VGA_ModeSetting");
        ADC_SetClampEnable(0, input_select(row));
    }
    if (!abl_enabled())
        return;
    const uint32_t width = field_bits(10, 0).get(IoReg_Read32(kSyncPulses));
    const uint64_t clock = adc_clock_hz(Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_H_LEN),
                                        Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_H_COUNT));
    // A zero clock means that the H count was zero, and without it the sync width cannot be
    // converted to pixels.
    if (clock == 0) {
        printf("VGA_ModeSetting: no H count measured, ABL not set up\n");
        return;
    }
    printf("ADC Clock = %d in VGA_ModeSetting \n", int(clock));
    // Converts the width from crystal counts to ADC pixels and adds 10 to clear the sync. A width
    // of 54 at 65032000 Hz is 130 pixels, so the start is 140.
    const uint16_t start = uint16_t(width * clock / kCrystalHz + 10);
    printf("usABL_Hstart = %d in VGA_ModeSetting\n", start);
    VGA_ABL_Setup(start);
}

// The enables go off first and come back with the last write, so the measurement never runs on a
// half-written set-up. Only the low 8 bits of hStart reach the window register.
void VGA_ABL_Setup(uint16_t hStart)
{
    ADC_SetABLEnable(0);
    offsets_to_mid_scale();
    IoReg_Write32(kAblWindow, 0x0E008000u | (hStart & 0xffu));
    IoReg_Write32(kAblSets12, sets12({1, 31, 4}, {1, 31, 4}));
    IoReg_Write32(kAblSet3, pack({1, 31, 4}));
    IoReg_Write32(kAblControl, kAblEnables | bit_mask(23) | 1u << 8);
}

void YPbPr_ModeSetting(uint8_t display, const InputSrcTableRow* row)
{
    const uint16_t mode = mode_id();
    // Modes 92 to 102, both included, take the other separation and threshold values.
    const bool hd = mode >= 92 && mode <= 102;
    IoReg_Mask32(kSyncSeparation, ~(field_mask(21, 20) | field_mask(15, 11) | bit_mask(3)),
                 1u << 20 | (hd ? 5u : 4u) << 11);
    reg_set(reg_field(kSyncThreshold, 15, 11), hd ? 0 : 4);
    YPbPr_SetClockPhase(display);
    YPbPr_SetSOYClamp(display, 1);
    IoReg_Mask32(kReference, ~(bit_mask(25) | field_mask(14, 12)), bit_mask(25));
    const uint32_t index = Scaler_DispGetInputInfo(SLR_INPUT_MODE_TABLE_INDEX);
    const ClampWindowRow w = index < sizeof kYPbPrClampWindows / sizeof kYPbPrClampWindows[0]
                                 ? kYPbPrClampWindows[index]
                                 : kYPbPrClampWindowRest;
    ADC_SetClampWindow(0, w.start, w.end, w.start, w.end, 2);
    latch_clamp_window(0x70);
    // Must come before YPbPr_ABL_Setup, which reads back the clamp-control bits written here.
    ADC_SetClampCtrl(display, 1, input_select(row), clamp_option(row));
    // With any other option the compare level stays as it is, so a level found elsewhere is not
    // overwritten.
    if (Scaler_GetYPbPrSyncOption() == 0)
        ADC_SetSOGCompareLevel(0, kFixedSoyLevel);
    printf("%s dv restore ctrl disable\n", "YPbPr_ModeSetting");
    ADC_SetClampEnable(0, input_select(row));
    if (abl_enabled())
        YPbPr_ABL_Setup(display);
}

// The clock divider and ADC clock are set before the phase, and the colour data goes last.
// state.phase keeps the table value, while ADC_SetPhase folds it: 100 is applied as 126 - 100 =
// 26.
void YPbPr_SetClockPhase(uint8_t display)
{
    drvif_clock_select_adc_clk_div(display);
    drvif_clock_set_aclk(display, uint16_t(Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_ADC_CLOCK)), 0);
    const uint16_t mode = mode_id();
    state.phase = uint8_t(Scaler_GetYPbPrModePhase(mode));
    printf("\nCurTiming:%x, Phase:%x\n", mode, state.phase);
    ADC_SetPhase(display, state.phase, 1);
    drvif_adc_apply_color(display);
}

void YPbPr_SetSOYClamp(uint8_t, uint8_t on)
{
    // Both switching on and switching off are ignored for other sources.
    if (source_type() != kSrcYPbPr)
        return;
    if (on == 0) {
        IoReg_ClearBits(kControl10, bit_mask(16));
        return;
    }
    const uint16_t mode = mode_id();
    // The timing is in place before bit 16 enables the clamp.
    IoReg_Write32(kSoyClamp, mode >= 88 && mode <= 91 ? 0x00081F05 : 0x00101F05);
    IoReg_SetBits(kControl10, bit_mask(16));
}

void YPbPr_ABL_Setup(uint8_t)
{
    const uint16_t mode = mode_id();
    ADC_ClearMeasureCtrl();
    offsets_to_mid_scale();
    // Stays in force for mode ids outside the table: mode 93 gets 0x16818096, mode 96 keeps this
    // value.
    uint32_t window = kYPbPrAblWindowRest;
    for (const AblWindowRow& r : kYPbPrAblWindows)
        if (mode >= r.firstMode && mode <= r.lastMode)
            window = r.window;
    IoReg_Write32(kAblWindow, window);
    IoReg_Write32(kAblSets12, sets12({1, 2, 4}, {1, 8, 4}));
    IoReg_Write32(kAblSet3, pack({1, 2, 4}));
    uint32_t control = kAblEnables | bit_mask(24) | bit_mask(23) | 1u << 8;
    // For a YPbPr source, ADC_SetClampCtrl sets some of bits 21:19 for selections 1 and 2 but none
    // for selection 0, so this test tells which input is in use.
    if ((IoReg_Read32(kClampControl) & field_mask(21, 19)) != 0)
        control |= bit_mask(19) | bit_mask(17);
    IoReg_Write32(kAblControl, control);
}

// Differs from the sets of VGA_ABL_Setup only in the first field, 4 instead of 1, and keeps the
// bits outside the sets.
void VGA_ADC_ModeInit() { apply_abl_sets({4, 31, 4}, {4, 31, 4}, {4, 31, 4}); }
// Again only the first fields change from YPbPr_ABL_Setup: 1, 1, 1 become 0, 2, 0.
void YPbPr_ADC_ModeInit() { apply_abl_sets({0, 2, 4}, {2, 8, 4}, {0, 2, 4}); }

// ---- clamp, slicer and ABL controls ----

void ADC_SetClampCtrl(uint8_t, uint8_t on, uint8_t inputSelect, uint8_t clampOption)
{
    const uint8_t type = source_type();
    // Written before the test of on, so switching off also stores the option.
    reg_set(reg_field(kClampOption, 31, 28), clampOption);
    if (on == 0) {
        reg_set(reg_field(kClampEnable, 11, 0), 0);
        return;
    }
    // Selections are 0-2.
    const uint32_t sel = inputSelect > 2 ? 2 : inputSelect;
    const uint32_t fields = field_mask(27, 26) | field_mask(23, 22) | field_mask(21, 16) | bit_mask(8) |
                            field_mask(7, 6) | bit_mask(5) | field_mask(4, 3) | bit_mask(2) | field_mask(1, 0);
    // The selection is repeated in three 2-bit fields: selection 2 gives 0x00400092. Bits 8, 5 and
    // 2 are in the mask but not in the value, so they end up clear.
    uint32_t value = 1u << 22 | sel << 6 | sel << 3 | sel;
    if (type == kSrcYPbPr) {
        // Bits 27:26 and 21:16 by selection.
        static constexpr uint32_t kYPbPrBits[3] = {field_mask(27, 26) | bit_mask(16),
                                                   bit_mask(21) | bit_mask(19) | bit_mask(17), field_mask(20, 18)};
        IoReg_Mask32(kClampControl, ~fields, value | kYPbPrBits[sel]);
        IoReg_ClearBits(kControl28, bit_mask(30));
    } else {
        IoReg_Mask32(kClampControl, ~fields, value | field_mask(27, 26) | bit_mask(16 + sel));
    }
    // Three enable bits for each selection: 0x007, 0x038 or 0x1c0; the others go off.
    reg_set(reg_field(kClampEnable, 11, 0), 7u << (3 * sel));
}

void ADC_SetClampEnable(uint8_t on, uint8_t inputSelect)
{
    // Switching off clears only the DC-restore enables, so the mode settings can call this after
    // ADC_SetClampCtrl and keep the clamp itself.
    if (on == 0) {
        reg_set(reg_field(kDcRestore, 11, 0), 0);
        return;
    }
    const uint8_t type = source_type();
    if (type == kSrcYPbPr || (type == kSrcVga && sog_support()))
        reg_set(reg_field(kClampControl, 23, 22), 1);
    const uint32_t enables = (7u << (3 * (inputSelect > 2 ? 2 : inputSelect))) & field_mask(11, 0);
    reg_set(reg_field(kDcRestore, 11, 0), enables);
    IoReg_ClearBits(kClampOption, enables);
}

void ADC_SetClampWindow(uint8_t second, uint8_t start, uint8_t end, uint8_t start2, uint8_t end2, uint8_t which)
{
    // For the second block, which, start2 and end2 are ignored.
    if (second != 0) {
        IoReg_Mask32(kClampWindow2, ~field_mask(31, 16), uint32_t(start) << 24 | uint32_t(end) << 16);
    } else if (which == 0) {
        IoReg_Mask32(kClampWindow, ~field_mask(31, 16), uint32_t(start) << 24 | uint32_t(end) << 16);
    } else if (which == 1) {
        IoReg_Mask32(kClampWindow, ~field_mask(15, 0), uint32_t(start2) << 8 | end2);
    } else {
        // Both pairs in one write: 16, 21, 16, 21 becomes 0x10151015.
        IoReg_Write32(kClampWindow, uint32_t(start) << 24 | uint32_t(end) << 16 | uint32_t(start2) << 8 | end2);
    }
}

void ADC_SetSOGCompareLevel(uint8_t second, uint8_t level)
{
    // The first register keeps its other bits, while the second is overwritten whole. Levels are
    // cut to 6 bits.
    if (second == 0)
        reg_set(reg_field(ADC_SOG_LEVEL, 21, 16), level & 0x3fu);
    else
        IoReg_Write32(ADC_SOG_LEVEL2, level & 0x3fu);
}

// Only bit 0 of on counts, and the lower control bits are kept, unlike in ADC_ResetABLCtrl.
void ADC_SetABLEnable(uint8_t on) { IoReg_Mask32(kAblControl, ~kAblEnables, (on & 1) != 0 ? kAblEnables : 0); }
void ADC_ClearMeasureCtrl() { IoReg_ClearBits(kAblControl, kAblEnables); }
void ADC_ResetABLCtrl() { IoReg_Write32(kAblControl, 0); }

// ---- phase table ----

int ADC_RegPhaseTable(uint8_t subIndex, const ModeCurrInfo* table)
{
    if (table == nullptr)
        return 0;
    // Other sub-indexes are accepted with 1 but not stored. Only the pointer is kept, so the table
    // must outlive its use.
    if (subIndex == 0)
        state.phaseTable = table;
    return 1;
}

int ADC_SetPhaseTable(const ModeCurrInfo* table)
{
    if (table == nullptr)
        return 0;
    state.phaseTable = table;
    return 1;
}

// ---- zoom corrections ----

void ADC_FixCaptureVStart()
{
    const VgipRegs& v = vgip_channel(Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL));
    if (Scaler_GetInputSrcFrom() == 3 && drvif_IsHDMI() == 0) {
        reg_set(reg_field(v.delay, 11, 0), reg_get(reg_field(v.delay, 11, 0)));
        return;
    }
    if (source_type() == kSrcVga &&
        Scaler_DispGetStatus(int(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY)), SLR_DISP_DI) != 0)
        IoReg_SetBits(v.control, bit_mask(18) | bit_mask(16));
}

void ADC_FixCaptureVDelay()
{
    if (Scaler_GetInputSrcFrom() != 3 || Scaler_IsPositionAdjustable() == 1)
        return;
    const VgipRegs& v = vgip_channel(Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL));
    const uint32_t vStart = reg_get(reg_field(v.vWindow, 27, 16));
    // Lines left after the active picture; fewer than 5 call for a correction.
    const uint8_t margin = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_V_LEN) -
                                   Scaler_DispGetInputInfo(SLR_INPUT_IPV_ACT_LEN) - vStart);
    if (margin >= 5)
        return;
    const uint8_t adj = uint8_t(5 - margin);
    // Starts capture earlier and adds the same number of lines to the delay, so their sum stays
    // the same. With 1125 total, 1080 active and a start of 42, the margin is 3, the start becomes
    // 40 and the delay grows by 2.
    reg_set(reg_field(v.vWindow, 27, 16), vStart - adj);
    reg_set(reg_field(v.delay, 11, 0), uint8_t(reg_get(reg_field(v.delay, 11, 0)) + adj));
}
