// The sync processor and the analogue detection entry.
#include "scaler/timing/syncproc.h"

#include <cstdio>

#include "inputs/adc.h"
#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "platform/reg_field.h"
#include "platform/vl_system.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_aclk.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vgip_regs.h"
#include "scaler/timing/auto_adjust.h"
#include "scaler/timing/mode_table.h"

namespace {

// The registers of one sync-processor channel.
struct SyncProcRegs {
    uint32_t control, detectStatus, stableControl, stableStatus, stableResult, threshold;
};
// The second channel has no constant offset from the first: control and detect status lie 8 bytes
// on, the stable registers 12 and the threshold 4. Hence a table of full addresses.
constexpr SyncProcRegs kChannel[2] = {
    {0xb8021000, 0xb8021004, 0xb8021010, 0xb8021014, 0xb8021018, 0xb8021028},
    {0xb8021008, 0xb802100c, 0xb802101c, 0xb8021020, 0xb8021024, 0xb802102c},
};
// Any non-zero channel means the second one, so the index cannot leave the array.
const SyncProcRegs& channel_regs(uint8_t channel) { return kChannel[channel == 0 ? 0 : 1]; }

constexpr unsigned kControlInit = 31, kControlBit28 = 28, kControlBit17 = 17;
constexpr unsigned kDetectorRun = 10, kCompositeInput = 9;
constexpr unsigned kDetectDone = 31;
constexpr uint32_t kStableBad = field_mask(31, 29);  // overflow, period or polarity changed
constexpr unsigned kStableValid = 23;
constexpr unsigned kStableStart = 0, kStablePopup = 7;

constexpr uint32_t kAdcPower = 0xb8020000;
constexpr uint32_t kAdcPortSelect = 0xb8020008;
constexpr uint32_t kAdcControl10 = 0xb8020010;
constexpr uint32_t kAdcControl14 = 0xb8020014;
constexpr uint32_t kAdcClamp18 = 0xb8020018;
constexpr uint32_t kAdcClamp20 = 0xb8020020;
constexpr uint32_t kAdcControl2c = 0xb802002c;
constexpr uint32_t kAdcVgaDefault = 0xb8020044;
constexpr uint32_t kAdcMux = 0xb8020050;
constexpr uint32_t kAdcBit104 = 0xb8020104;
constexpr uint32_t kAdcSoyControl = 0xb8020300;
constexpr uint32_t kSyncProcReset38 = 0xb8021038;
constexpr uint32_t kSyncProcYPbPr40 = 0xb8021040;
constexpr uint32_t kSyncProcPorts = 0xb8021064;
// The port set-up of kSyncProcPorts: a 6-bit group per port from bit 6 x
// port up, of three 2-bit fields (the n-th from bit 2n up: kPortField.at(n)).
constexpr BitField<> kPortGroup = field_bits(5, 0), kPortField = field_bits(1, 0);
constexpr uint32_t kClockYPbPr = 0xb8000504;

// Round n tries level 22 - 4n and then 22 + 4n: 18 and 26 first, 2 and 42 in round 5. More rounds
// or a larger step would wrap the low level below zero in its byte.
constexpr uint8_t kCodeSearchBase = 22, kCodeSearchStep = 4, kCodeSearchRounds = 5;

// Rounds of the slicer compare-level search, across attempts and sources.
uint8_t g_compare_level_round;

bool sub_display_on() { return (IoReg_Read32(dtg_reg::kSubEnable) & dtg_reg::kSubDisplayEnable) != 0; }
uint8_t source_type() { return Scaler_GetInputSrcType(); }
bool sog_support() { return Scaler_GetVgaSOGSupport() == 1; }
bool composite_support() { return Scaler_GetVgaCompositeSyncSupport() == 1; }
// Code 7 ends the two-level probe here although good() refuses it and SyncProc_DetectSignal
// reports it as no signal.
bool measurable(uint8_t code) { return code >= 2 && code <= 7; }
// The stricter range: only these codes reset the level search early.
bool good(uint8_t code) { return code >= 2 && code <= 6; }

// The 2D-to-3D second capture path measures the main path's source.
bool vgip2_serves_main()
{
    // All three conditions are needed; the state has to be above 3, so an enabled path that is
    // still in an earlier state does not count.
    return Panel_Get120HzSupport() != 0 && scaler_2Dcvt3D_get_vgip2EnableStatus() != 0 &&
           scaler_2Dcvt3D_get_vgip2CurState() > 3;
}

uint8_t display_source_type(uint32_t field)
{
    // The field names which disp_info entry holds the display number, SLR_INPUT_DISPLAY or
    // SLR_INPUT_CHANNEL, and the source type is then looked up for that display.
    return Scaler_DispGetInputSrcType(int(Scaler_DispGetInputInfo(field)));
}

void clear_clamp_windows()
{
    IoReg_ClearBits(kAdcClamp20, field_mask(11, 0));
    IoReg_ClearBits(kAdcClamp18, field_mask(11, 0));
}

// 0xb8020018 bits 23:20 = 0xA, bit 19 = 1, bits 18:16 = 4.
void set_clamp_18() { IoReg_Mask32(kAdcClamp18, ~field_mask(23, 16), 0xACu << 16); }

// Three 2-bit fields from the top one down.

}  // namespace

// Sets up the first channel only. The YPbPr and VGA branches write the same registers with
// different values, so a change to one usually needs a look at the other.
void SyncProc_InitSrc(const InputSrcTableRow*)
{
    // With the sub display on, only the low byte is set and the upper bits survive; otherwise the
    // whole register is overwritten.
    if (sub_display_on())
        IoReg_SetBits(kAdcPower, field_mask(7, 0));
    else
        IoReg_Write32(kAdcPower, 0x000000ff);
    const uint8_t type = source_type();
    if (type == _SRC_YPBPR)
        SyncProc_InitYPbPr();
    else
        SyncProc_InitVGA();
    reg_set(reg_bit(kAdcControl10, 10), false);
    const SyncProcRegs& r = kChannel[0];
    if (type == _SRC_YPBPR) {
        IoReg_ClearBits(kAdcControl10, bit_mask(16) | field_mask(9, 8));
        IoReg_Mask32(r.control, ~(bit_mask(kControlInit) | bit_mask(kControlBit28) | bit_mask(kControlBit17)),
                     bit_mask(kControlInit) | bit_mask(kControlBit17));
        // Start (bit 0) and popup (bit 7) are cleared here, so no stable measure is running until
        // SyncProc_MeasureStablePeriod starts one.
        IoReg_Mask32(r.stableControl,
                     ~(field_mask(21, 20) | field_mask(15, 11) | field_mask(10, 8) | bit_mask(7) | bit_mask(3) |
                       bit_mask(2) | bit_mask(0)),
                     1u << 20 | 4u << 11 | 1u << 8);
        // Touches only bits 15:11; bits 10:0 of the same register are filled in later from the
        // measured period by SyncProc_CheckStable.
        reg_set(reg_field(r.threshold, 15, 11), 4);
        IoReg_Mask32(kSyncProcYPbPr40, ~(bit_mask(15) | field_mask(13, 8) | field_mask(5, 0)),
                     bit_mask(15) | 2u << 8 | 1u);
        YPbPr_Initial();
        printf("YPbPr in SyncProc_InitSrc");
    } else if (type == _SRC_VGA) {
        IoReg_Mask32(kAdcControl10, ~(bit_mask(16) | field_mask(9, 8)), bit_mask(16));
        IoReg_Mask32(r.control, ~(bit_mask(kControlInit) | bit_mask(kControlBit28) | bit_mask(kControlBit17)),
                     bit_mask(kControlInit) | bit_mask(kControlBit17));
        // Differs from the YPbPr setting in three places: bits 21:20 are 0 and not 1, bits 15:11
        // are 1 and not 4, and bit 3 is set.
        IoReg_Mask32(r.stableControl,
                     ~(field_mask(21, 20) | field_mask(15, 11) | field_mask(10, 8) | bit_mask(7) | bit_mask(3) |
                       bit_mask(2) | bit_mask(0)),
                     1u << 11 | 1u << 8 | bit_mask(3));
        reg_set(reg_field(r.threshold, 15, 11), 4);
        printf("VGA in SyncProc_InitSrc");
    }
}

void SyncProc_SelectSyncInput(uint8_t channel, uint8_t input)
{
    // The input number is rotated by four within three bits: 0 to 3 become 4 to 7, while 4 becomes
    // 0 and 5 becomes 1. The same write also sets the detector's run bit.
    IoReg_Mask32(channel_regs(channel).control, ~(bit_mask(kDetectorRun) | field_mask(2, 0)),
                 bit_mask(kDetectorRun) | ((input + 4u) & 7u));
}

void SyncProc_SetVgaAdcDefault() { reg_set(reg_field(kAdcVgaDefault, 7, 0), 0x45); }

void SyncProc_SetInputPort(uint8_t port, uint8_t syncSelect, uint8_t mux)
{
    const uint8_t display = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY));
    reg_set(reg_field(kAdcControl2c, 7, 0), 0x55);
    reg_set(reg_field(kAdcMux, 14, 12), 0);
    // Multiplying this 2-bit value by 0x15 (binary 010101) copies it into three neighbouring 2-bit
    // fields, so port 2 gives 0x2a.
    const uint32_t p = port & 3u;
    // VGA is finished inside this branch. Its port number goes only into bits 5:0 of the port
    // select, with bits 21:16 cleared, while the path after it fills both groups.
    if (source_type() == _SRC_VGA) {
        const uint32_t portFields = field_mask(23, 10) | field_mask(5, 0);
        // Sync on green enables the clamp for the port and passes 0 as the second argument of
        // ADC_SetClampCtrl; the other two VGA cases pass 1.
        if (sog_support() && VGA_GetSyncType() == VGA_SYNC_SOG) {
            ADC_SetClampEnable(1, port);
            ADC_SetClampCtrl(display, 0, port, syncSelect);
            IoReg_ClearBits(kSyncProcPorts, portFields);
            SyncProc_SetVgaAdcDefault();
        } else if (sog_support()) {
            IoReg_ClearBits(kSyncProcPorts, portFields);
            ADC_SetClampCtrl(display, 1, port, syncSelect);
            SyncProc_SetVgaAdcDefault();
        } else {
            // Without sync-on-green support the sync processor's port register is left as it was.
            ADC_SetClampCtrl(display, 1, port, syncSelect);
            SyncProc_SetVgaAdcDefault();
        }
        IoReg_Mask32(kAdcMux, ~(field_mask(14, 12) | bit_mask(9)), (mux & 7u) << 12 | bit_mask(9));
        reg_set(reg_field(kAdcControl14, 23, 0), 0x404040);
        set_clamp_18();
        IoReg_Mask32(kAdcPortSelect, ~(field_mask(21, 16) | field_mask(13, 12) | field_mask(5, 0)),
                     field_mask(13, 12) | p * 0x15u);
        return;
    }
    ADC_SetClampEnable(1, port);
    ADC_SetClampCtrl(display, 0, port, syncSelect);
    IoReg_Mask32(kAdcPortSelect, ~(field_mask(21, 16) | field_mask(13, 12) | field_mask(5, 0)),
                 p * 0x15u << 16 | field_mask(13, 12) | p * 0x15u);
    // Must follow the port select write above, as it clears further bits of the same register for
    // this port.
    if (port == 2)
        IoReg_ClearBits(kAdcPortSelect, field_mask(25, 24) | field_mask(9, 8));
    IoReg_Mask32(kAdcMux, ~(field_mask(14, 8) | bit_mask(6) | bit_mask(5) | bit_mask(4) | bit_mask(2)),
                 (mux & 7u) << 12 | bit_mask(9) | bit_mask(6) | bit_mask(5) | bit_mask(4) | bit_mask(2));
    // With the sub display on, the groups of the other ports are kept. With it off the value
    // starts from 0, so only this port's group ends up set.
    uint32_t ports = sub_display_on() ? IoReg_Read32(kSyncProcPorts) : 0;
    // One flag for each byte of kAdcControl14. Exactly one is cleared below, for the input that
    // carries the sync, and the flags are used once the port register is written.
    bool f0 = true, f1 = true, f2 = true;
    if (port == 0) {
        ports &= ~kPortGroup.at(0).mask();
        // The field of the selected sync input gets 0 and the other two get 1. syncSelect 0 gives
        // binary 010100, 1 gives 010001 and any other value 000101.
        if (syncSelect == 0) {
            ports |= field_prep({{kPortField.at(2), 1}, {kPortField.at(1), 1}, {kPortField.at(0), 0}});
            f0 = false;
        } else if (syncSelect == 1) {
            ports |= field_prep({{kPortField.at(2), 1}, {kPortField.at(1), 0}, {kPortField.at(0), 1}});
            f1 = false;
        } else {
            ports |= field_prep({{kPortField.at(2), 0}, {kPortField.at(1), 1}, {kPortField.at(0), 1}});
            f2 = false;
        }
    } else if (port == 1) {
        // Port 1 has one fixed pattern, with its middle field at 0; syncSelect plays no part in
        // it. The same holds for the last branch, where the top field is 0.
        ports = (ports & ~kPortGroup.at(1).mask()) |
                field_prep({{kPortField.at(5), 1}, {kPortField.at(4), 0}, {kPortField.at(3), 1}});
        f1 = false;
    } else {
        ports = (ports & ~kPortGroup.at(2).mask()) |
                field_prep({{kPortField.at(8), 0}, {kPortField.at(7), 1}, {kPortField.at(6), 1}});
        f2 = false;
    }
    IoReg_Write32(kSyncProcPorts, ports);
    // Each byte is 0xc8 when its flag is set and 0x40 when it is cleared. Port 0 with syncSelect 0
    // gives 0xc8c840; the VGA path writes 0x40 in all three bytes.
    const uint32_t v14 = uint32_t(f2) << 23 | 4u << 20 | uint32_t(f2) << 19 | uint32_t(f1) << 15 | 4u << 12 |
                         uint32_t(f1) << 11 | uint32_t(f0) << 7 | 4u << 4 | uint32_t(f0) << 3;
    reg_set(reg_field(kAdcControl14, 23, 0), v14);
    set_clamp_18();
}

void SyncProc_SetStableMeasureField(uint8_t field, uint8_t value)
{
    struct Field {
        unsigned hi, lo;
    };
    // The caller's field number is an index into this list, so its order must not change. Number 5
    // is the popup bit and number 8 the start bit.
    static constexpr Field kFields[] = {{21, 20}, {19, 18}, {17, 17}, {15, 11}, {10, 8}, {7, 7}, {3, 3}, {2, 2}, {0, 0}};
    const uint32_t reg = kChannel[0].stableControl;
    // A number past the end of the list changes no field; the register is just written back with
    // the value read from it.
    if (field < sizeof kFields / sizeof kFields[0])
        reg_set(reg_field(reg, kFields[field].hi, kFields[field].lo), value);
    else
        IoReg_Write32(reg, IoReg_Read32(reg));
}

uint8_t SyncProc_GetMeasureChannel() { return 0; }

// Restarts the detector and polls until it reports done. Returns its 3-bit code, or 0 on a
// timeout, so callers cannot tell a timeout from a measured 0.
uint8_t SyncProc_Detector(uint8_t channel)
{
    const SyncProcRegs& r = channel_regs(channel);
    // Clearing the run bit and setting it again after a pause starts a new detection, so an
    // earlier result is not left standing.
    reg_set(reg_bit(r.control, kDetectorRun), false);
    Vl_Sleep(20);
    reg_set(reg_bit(r.control, kDetectorRun), true);
    Vl_Sleep(30);
    const bool vga = source_type() == _SRC_VGA;
    if (vga) {
        Vl_Sleep(5);
        // Set for composite sync and sync on green, clear for separate sync. It is written to the
        // first channel whichever channel is being detected.
        reg_set(reg_bit(kChannel[0].control, kCompositeInput), VGA_GetSyncType() != VGA_SYNC_SEPARATE);
    }
    uint8_t counter = 30;
    uint32_t status = 0;
    for (;;) {
        Vl_Sleep(vga ? 20 : 10);
        status = IoReg_Read32(r.detectStatus);
        // Done is tested before the counter goes down, so a result on the 30th poll still leaves
        // the counter at 1. A zero counter therefore means a timeout and nothing else.
        if ((status & bit_mask(kDetectDone)) != 0 || --counter == 0)
            break;
    }
    uint8_t code = 0;
    if (counter != 0)
        code = uint8_t(field_bits(6, 4).get(status));
    else
        printf("\n SyncProc_Detector timeout");
    printf("\nEnter YPbPr SyncHandler Detector= %x\n", code);
    return code;
}

// Runs one stable measure and returns the period, at most 2047 from its 11-bit field. A return of
// 0 means failure.
uint16_t SyncProc_MeasureStablePeriod(uint8_t channel)
{
    const SyncProcRegs& r = channel_regs(channel);
    // Start is cleared before it is set again, so that each call begins a fresh measure; popup is
    // cleared with it because it is raised again below.
    IoReg_ClearBits(r.stableControl, bit_mask(kStablePopup) | bit_mask(kStableStart));
    IoReg_SetBits(r.stableControl, bit_mask(kStableStart));
    Vl_Sleep(30);
    if ((IoReg_Read32(r.stableStatus) & kStableBad) != 0) {
        printf("\n HS Overflow, Stable Period Change, Stable Polarity Change");
        return 0;
    }
    // Popup is raised only once the overflow and change bits have been found clear, and before the
    // valid bit and the result are read. Keep this order.
    IoReg_SetBits(r.stableControl, bit_mask(kStablePopup));
    if ((IoReg_Read32(r.stableStatus) & bit_mask(kStableValid)) == 0) {
        printf("\n Per or pol err");
        return 0;
    }
    // Read once, so the period and the high-pulse period printed here come from the same sample.
    const uint32_t result = IoReg_Read32(r.stableResult);
    printf("\n Stable Period = %x\n", field_bits(26, 16).get(result));
    printf("\n Stable Hight Pulse Period = %x\n", field_bits(10, 0).get(result));
    return uint16_t(field_bits(26, 16).get(result));
}

uint8_t SyncProc_CheckStable(uint8_t channel)
{
    const uint16_t period = SyncProc_MeasureStablePeriod(channel);
    if (period == 0)
        return _MODE_NOSUPPORT;
    // An eighth of the period plus 150: a period of 800 gives 100 + 150 = 250. The largest period,
    // 2047, gives 405, so the mask to 11 bits never cuts the value.
    reg_set(reg_field(channel_regs(channel).threshold, 10, 0), ((period >> 3) + 150u) & 0x7ffu);
    return _MODE_SUCCESS;
}

uint8_t SyncProc_FindSyncType(uint8_t channel, uint8_t base, uint8_t step, uint8_t count, uint8_t code)
{
    // A usable code passes straight through, leaving the compare level alone and running no
    // further detection.
    if (measurable(code)) {
        printf("\n 1. Find Sync type in the compare level %x !!", base);
        return code;
    }
    const uint8_t type = source_type();
    // Only sources with sync on a video line have a level to move. For others the detector simply
    // runs again, up to twice, at an unchanged level.
    const bool slicer = type == _SRC_YPBPR || (sog_support() && type == _SRC_VGA);
    const uint8_t low = uint8_t(base - step * count);
    if (slicer)
        ADC_SetSOGCompareLevel(0, low);
    Vl_Sleep(5);
    code = SyncProc_Detector(channel);
    if (measurable(code)) {
        printf("\n 2. Find Sync type in the compare level %x !!", low);
        return code;
    }
    // Tried only after the low level has failed. If this fails too, the level stays here and the
    // last code is returned.
    const uint8_t high = uint8_t(base + step * count);
    if (slicer)
        ADC_SetSOGCompareLevel(0, high);
    Vl_Sleep(5);
    code = SyncProc_Detector(channel);
    if (measurable(code))
        printf("\n 3. Find Sync type in the compare level %x !!", high);
    return code;
}

uint8_t SyncProc_SearchCompareLevel(uint8_t code, uint8_t channel)
{
    // Each detection attempt makes a single round, so the search widens from one call to the next
    // instead of holding up one call for all five.
    ++g_compare_level_round;
    const uint8_t result =
        SyncProc_FindSyncType(channel, kCodeSearchBase, kCodeSearchStep, g_compare_level_round, code);
    // The next search starts at the narrowest step again after a good code or after round 5. Code
    // 7 does not reset it, so the rounds go on counting.
    if (good(result) || g_compare_level_round >= kCodeSearchRounds)
        g_compare_level_round = 0;
    return result;
}

// Turns the detector code into a result code: 0 and 7 mean no signal and 1 means unsupported.
// Codes 2 to 6 go on to the sync type test, where it applies, and the stable measure.
uint8_t SyncProc_DetectSignal()
{
    uint8_t code = SyncProc_Detector(0);
    printf("\nYPbPr Detected signal-0 => %x\n", code);
    const uint8_t type = source_type();
    const uint8_t syncType = VGA_GetSyncType();
    // The source types differ between this test and the next, so at most one search round runs in
    // an attempt.
    if (sog_support() && type == _SRC_VGA && syncType == VGA_SYNC_SOG)
        code = SyncProc_SearchCompareLevel(code, 0);
    if (Scaler_GetYPbPrSyncOption() == 0 && type == _SRC_YPBPR)
        code = SyncProc_SearchCompareLevel(code, 0);
    if (code >= 8)
        return _MODE_NOCABLE;
    if (code == 0 || code == 7)
        return _MODE_NOSIGNAL;
    if (code == 1)
        return _MODE_NOSUPPORT;
    if (composite_support() && type == _SRC_VGA) {
        // On boards with composite support the code has to agree with the selected sync type: 6
        // for separate sync, 2 to 5 for the others, as lower codes have already returned.
        const bool accepted = syncType == VGA_SYNC_SEPARATE ? code == 6 : code <= 5;
        if (!accepted)
            return _MODE_NOSUPPORT;
    }
    return SyncProc_CheckStable(0);
}

uint8_t SyncProc_ModeHandler(const InputSrcTableRow* row)
{
    const uint8_t type = source_type();
    printf("\n Source type in SyncProc_ModeHandler = %x\n", type);
    uint8_t input;
    // Input 5 is used for sync carried on another signal, which for VGA needs both board support
    // and a non-separate sync type. Plain VGA uses 4, and YPbPr always 5.
    if (type == _SRC_VGA)
        input = (sog_support() || composite_support()) && VGA_GetSyncType() != VGA_SYNC_SEPARATE ? 5 : 4;
    else if (type == _SRC_YPBPR)
        input = 5;
    else
        return _MODE_NOTHANDLED;
    // Has to come first: on success it fills the current disp_info, from which the capture window
    // below is programmed.
    const uint8_t result = drvif_mode_detectmode(input);
    printf("mode result=%x\n", result);
    if (result == _MODE_NOSUPPORT || result == _MODE_NOSIGNAL)
        return result;
    const VgipRegs& vgip = vgip_channel(Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL));
    // The capture width is cut to 13 bits and the height on the next line to 12.
    reg_set(reg_field(vgip.hWindow, 12, 0), Scaler_DispGetInputInfo(SLR_INPUT_IPH_ACT_WID));
    reg_set(reg_field(vgip.vWindow, 11, 0), Scaler_DispGetInputInfo(SLR_INPUT_IPV_ACT_LEN));
    drvif_clock_measure_pe_value();
    const uint8_t display = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY));
    if (type == _SRC_YPBPR) {
        IoReg_SetBits(kClockYPbPr, bit_mask(7));
        YPbPr_ModeSetting(display, row);
        // The scaler parameters are updated after the source's own mode setting, here and in the
        // VGA branch.
        drvif_scaler_update_mode_para();
    } else {
        // The VGA mode setting runs only on boards with sync-on-green support; the parameter
        // update and the colour settings follow for any VGA source.
        if (sog_support())
            VGA_ModeSetting(display, row);
        drvif_scaler_update_mode_para();
        drvif_adc_apply_color(display);
    }
    return _MODE_SUCCESS;
}

// Runs the signal check and then the mode handler, stopping at the first failure. Both failure
// paths reset the sync processor, so the next call starts afresh.
uint8_t SyncProc_DetectMode(const InputSrcTableRow* row)
{
    const uint8_t signal = SyncProc_DetectSignal();
    if (signal != _MODE_SUCCESS) {
        SyncProc_ResetSync();
        Vl_Sleep(200);
        return signal;
    }
    const uint8_t mode = SyncProc_ModeHandler(row);
    printf("\nSignalMode = %x\n", mode);
    if (mode == _MODE_SUCCESS)
        return _MODE_SUCCESS;
    const uint8_t type = source_type();
    SyncProc_ResetSync();
    // "Not supported" is passed on only for an analogue source with PIP off. With PIP on, or when
    // the handler did not take the source, the caller sees no signal.
    if (mode == _MODE_NOSUPPORT && (type == _SRC_VGA || type == _SRC_YPBPR) && Scaler_PipGetInfo(SLR_PIP_ENABLE) == 0)
        return _MODE_NOSUPPORT;
    return _MODE_NOSIGNAL;
}

void SyncProc_ResetSync()
{
    // While the second capture path serves the main picture, the type comes from the first path's
    // record and not from the current display.
    const uint8_t type = vgip2_serves_main() ? scaler_2Dcvt3D_get_vgip1SrcType() : display_source_type(SLR_INPUT_DISPLAY);
    // Other sources do not use these registers for their sync, so they are left alone.
    if (type != _SRC_VGA && type != _SRC_YPBPR)
        return;
    ADC_ClearMeasureCtrl();
    reg_set(reg_bit(kChannel[0].control, kDetectorRun), false);
    // The SOY control bit is cleared here only under sync option 1, whereas SyncProc_ReleaseSrc
    // clears it for either analogue source.
    if (type == _SRC_YPBPR && Scaler_GetYPbPrSyncOption() == 1)
        IoReg_ClearBits(kAdcSoyControl, bit_mask(0));
    IoReg_Write32(kSyncProcReset38, 0);
    clear_clamp_windows();
    if (type == _SRC_YPBPR)
        YPbPr_SetSOYClamp(type, 0);
}

// Goes further than a reset: it also sets bit 0 of kAdcBit104 and calls the ADC power function.
// The source type comes from SLR_INPUT_CHANNEL, not from the display entry that the reset uses.
void SyncProc_ReleaseSrc()
{
    const uint8_t type = display_source_type(SLR_INPUT_CHANNEL);
    if (type != _SRC_VGA && type != _SRC_YPBPR)
        return;
    ADC_ClearMeasureCtrl();
    IoReg_ClearBits(kAdcSoyControl, bit_mask(0));
    reg_set(reg_bit(kChannel[0].control, kDetectorRun), false);
    if (type == _SRC_YPBPR)
        YPbPr_SetSOYClamp(uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY)), 0);
    IoReg_SetBits(kAdcBit104, bit_mask(0));
    clear_clamp_windows();
    // Comes last, after the ADC and clamp registers have been written.
    drvif_clock_adc_power(0);
}
