// Off-line and on-line timing measures.
#include "scaler/timing/mode_measure.h"

#include <cstdio>
#include <cstdlib>

#include "inputs/adc.h"
#include "inputs/hdmi.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "platform/reg_field.h"
#include "platform/vl_system.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vgip_regs.h"
#include "scaler/timing/auto_adjust.h"
#include "scaler/timing/mode_table.h"
#include "scaler/timing/syncproc.h"

namespace {

// Off-line measure fields.
constexpr uint32_t kOffSet22 = bit_mask(22);
constexpr unsigned kOffInputLo = 16;
constexpr uint32_t kOffKind = bit_mask(13), kOffPopup = bit_mask(12), kOffBit10 = bit_mask(10), kOffStart = bit_mask(9);
constexpr uint32_t kOffStatusBit11 = bit_mask(11), kOffInvalid = bit_mask(10), kOffVPositive = bit_mask(9),
                   kOffHPositive = bit_mask(8);
constexpr uint32_t kOffError = bit_mask(7);
constexpr uint32_t kOffStatusClear = bit_mask(10) | field_mask(7, 0);
constexpr int kOffPolls = 10, kOffPopupPolls = 6, kOffPollMs = 15;

// The frequencies are 16-bit words: counts this small would wrap them.
constexpr uint32_t kMinHCount = 5;
// 270000 / 4 = 67500 does not fit 16 bits, while 270000 / 5 = 54000 does. Likewise 270000000 /
// 4119 is 65549, too large, and 270000000 / 4120 is 65533, which fits.
constexpr uint32_t kMinHVCount = 4120;

// On-line measure of a capture path.
struct OnlineRegs {
    uint32_t control, result, error, stableStatus;
};
constexpr OnlineRegs kOnline[2] = {
    {0xb8021200, 0xb8021204, 0xb802120c, 0xb8021014},
    {0xb8021214, 0xb8021218, 0xb8021220, 0xb8021020},
};
constexpr uint32_t kOnArm = bit_mask(17), kOnEnable = bit_mask(16) | bit_mask(10) | bit_mask(9), kOnArmed = bit_mask(9),
                   kOnPopup = bit_mask(12);
constexpr uint32_t kOnErrorClear = bit_mask(10) | field_mask(7, 0);
// Bits 10, 5, 4 and 2; other error flags do not fail the on-line check.
constexpr uint32_t kOnErrorMask = 0x434;
constexpr uint32_t kStableClear = bit_mask(30) | bit_mask(27) | bit_mask(24) | bit_mask(21);
constexpr uint32_t kVgaMissLock = bit_mask(27);
constexpr uint32_t kVgipInputVsync = bit_mask(26);
constexpr int kOnPopupPolls = 6, kOnPollMs = 30;
constexpr int kSrcHdmiLike = 16;

uint32_t cur(uint32_t f) { return Scaler_DispGetInputInfo(f); }
uint8_t cur_display() { return uint8_t(cur(SLR_INPUT_DISPLAY)); }
uint8_t cur_path() { return cur(SLR_INPUT_CHANNEL) == 0 ? 0 : 1; }

// Just bit 0 of kind reaches the hardware, while drvif_mode_offlinemeasure tests kind against zero
// when it reads the results. Pass 0 or 1 so that both agree.
void start_offline(uint8_t kind)
{
    IoReg_Mask32(OFFMS_CONTROL, ~(kOffKind | kOffBit10 | kOffStart), (kind & 1u) ? kOffKind | kOffStart : kOffStart);
}

void clear_offline_status()
{
    IoReg_Write32(OFFMS_STATUS, (IoReg_Read32(OFFMS_STATUS) & ~kOffStatusBit11) | kOffStatusClear);
}

// Sleeps before each read, so the longest wait is polls * ms: 6 * 15 = 90 ms for the off-line
// pop-up and 6 * 30 = 180 ms for the on-line one.
bool wait_clear(uint32_t reg, uint32_t mask, int polls, int ms)
{
    for (int i = 0; i < polls; ++i) {
        Vl_Sleep(uint32_t(ms));
        if ((IoReg_Read32(reg) & mask) == 0)
            return true;
    }
    return false;
}

// Arms the on-line measure of a path for a source type.
void arm_online(const OnlineRegs& r, uint8_t type)
{
    // Replaces the two low fields together with the arm bit: 0x20045 for HDMI, 0x20042 for other
    // types. The enables follow in a second write, once these settings are in place.
    IoReg_Mask32(r.control, ~(kOnArm | field_mask(8, 4) | field_mask(3, 0)),
                 kOnArm | 4u << 4 | (type == _SRC_HDMI ? 5u : 2u));
    IoReg_SetBits(r.control, kOnEnable);
}

// When true, the on-line check must use path 1 and the totals kept by the 2D-to-3D code, because
// the current display's channel is not the one to compare.
bool vgip2_serves_main()
{
    return Panel_Get120HzSupport() != 0 && scaler_2Dcvt3D_get_vgip2EnableStatus() != 0 &&
           scaler_2Dcvt3D_get_vgip2CurState() > 3;
}

}  // namespace

// Selects the input, runs the measure until it gives a valid result, latches that result with the
// pop-up bit and decodes it by kind. Results go into the mode info as they are decoded, so a
// failure return can leave some fields already changed.
uint8_t drvif_mode_offlinemeasure(uint8_t input, uint8_t kind)
{
    printf("Get source=%x, mode = %x in off-line measure\n", input, kind);
    // Zeroed first, so that a measure that never finishes leaves zero counts and not those of an
    // earlier signal.
    if (kind == 0) {
        Scaler_ModeSetModeInfo(SLR_MODE_IHCOUNT, 0);
        Scaler_ModeSetModeInfo(SLR_MODE_IVCOUNT, 0);
    }
    IoReg_Mask32(OFFMS_CONTROL, ~(kOffSet22 | field_mask(19, 16)), kOffSet22 | uint32_t(input & 0xf) << kOffInputLo);
    // Must come before the start: an invalid flag left by an earlier run would make the loop below
    // throw away a good result.
    clear_offline_status();
    start_offline(kind);
    bool done = false;
    // A start bit that is still set means the run is not finished. A finished but invalid run is
    // started again, and that uses up one of the ten polls, so the whole wait stays within 10 * 15
    // = 150 ms of sleep.
    for (int poll = 0; poll < kOffPolls && !done; ++poll) {
        Vl_Sleep(kOffPollMs);
        if ((IoReg_Read32(OFFMS_CONTROL) & kOffStart) != 0)
            continue;
        if ((IoReg_Read32(OFFMS_STATUS) & kOffInvalid) != 0) {
            IoReg_SetBits(OFFMS_STATUS, kOffStatusClear);
            start_offline(kind);
        } else {
            done = true;
        }
    }
    if (!done) {
        printf("drvif_mode_offlinemeasure ERROR1");
        return _MODE_NOSIGNAL;
    }
    // The result registers are read after the hardware has cleared this bit again; reading earlier
    // could mix values from different measures.
    IoReg_SetBits(OFFMS_CONTROL, kOffPopup);
    if (!wait_clear(OFFMS_CONTROL, kOffPopup, kOffPopupPolls, kOffPollMs)) {
        printf("OFFMS POP Err");
        return _MODE_NOSIGNAL;
    }
    const uint32_t r1 = IoReg_Read32(OFFMS_RESULT1);
    const uint32_t r2 = IoReg_Read32(OFFMS_RESULT2);
    const uint8_t display = cur_display();
    if (kind != 0) {
        Scaler_ModeSetModeInfo(SLR_MODE_IHTOTAL, field_bits(15, 4).get(r1));
        const uint32_t h = field_bits(27, 16).get(r1), w = field_bits(11, 0).get(r2);
        Scaler_ModeSetModeInfo(SLR_MODE_IHWIDTH, w);
        Scaler_ModeSetModeInfo(SLR_MODE_IVHEIGHT, h);
        // The hardware gives each size less one, so the test for an empty picture has to be made
        // on the raw values, before 1 is added.
        if (w == 0 || h == 0) {
            printf("\n(stModeInfo.IHWidth == %x) || (stModeInfo.IVHeight == %x)\n", w, h);
            return _MODE_NOSIGNAL;
        }
        Scaler_ModeSetModeInfo(SLR_MODE_IHWIDTH, w + 1);
        Scaler_ModeSetModeInfo(SLR_MODE_IVHEIGHT, h + 1);
        // Widths are kept even: a raw 1918 means 1919 pixels and is stored as 1920, while a raw
        // 1919 gives 1920 directly.
        if (((w + 1) & 1) != 0) {
            printf("IN_ERROR_IHWidth:%d\n", int(w + 1));
            Scaler_ModeSetModeInfo(SLR_MODE_IHWIDTH, w + 2);
        }
        Scaler_SetMeasureVHeight(uint16_t(h + 1));
        printf("\nIHTotal:%d\n", int(Scaler_ModeGetModeInfo(SLR_MODE_IHTOTAL)));
        printf("IVHeight:%d\n", int(Scaler_ModeGetModeInfo(SLR_MODE_IVHEIGHT)));
        printf("IHWidth:%d\n", int(Scaler_ModeGetModeInfo(SLR_MODE_IHWIDTH)));
    } else {
        printf("\nANALOG_MODE_MEASUREMENT");
        // The same bit fields of the first result register that hold H total and height for the
        // other kind hold the two counts here.
        const uint32_t hCount = field_bits(15, 4).get(r1), vCount = field_bits(27, 16).get(r1);
        Scaler_ModeSetModeInfo(SLR_MODE_IHCOUNT, hCount);
        Scaler_ModeSetModeInfo(SLR_MODE_IVCOUNT, vCount);
        Scaler_DispSetInputInfoByDisp(display, SLR_INPUT_H_COUNT, uint16_t(hCount));
        Scaler_DispSetInputInfoByDisp(display, SLR_INPUT_V_COUNT, uint16_t(vCount));
        Scaler_ModeSetModeInfo(SLR_MODE_IHSYNCPULSECOUNT, field_bits(11, 0).get(r2));
        Scaler_ModeSetModeInfo(SLR_MODE_IVTOTAL, vCount);
        // Also guards the divisions below; the zero counts have been stored by now, so readers of
        // the mode info see them.
        if (hCount == 0 || vCount == 0) {
            printf("\n(Scaler_ModeGetModeInfo(SLR_MODE_IHCOUNT) == %x) || (stModeInfo.IVCount == %x)\n", hCount,
                   vCount);
            return _MODE_NOSIGNAL;
        }
        // hCount is tested by itself because a large vCount could bring the product over its limit
        // while the H frequency would still wrap.
        if (hCount < kMinHCount || hCount * vCount < kMinHVCount) {
            printf("\nOffLineMeasure, counts out of range: IHCount : %d, IVCount : %d\n", int(hCount), int(vCount));
            return _MODE_NOSIGNAL;
        }
        // With a 27 MHz reference the H frequency comes out in units of 0.1 kHz and the V
        // frequency in 0.1 Hz, both rounded down. Counts of 858 and 525 give 270000 / 858 = 314,
        // or 31.4 kHz, and 270000000 / 450450 = 599, or 59.9 Hz.
        Scaler_ModeSetModeInfo(SLR_MODE_IHFREQ, uint16_t(270000u / hCount));
        Scaler_ModeSetModeInfo(SLR_MODE_IVFREQ, uint16_t(270000000u / (hCount * vCount)));
        printf("OffLineMeasure, HSYNCPULSECOUNT: %d\n", int(field_bits(11, 0).get(r2)));
        printf("OffLineMeasure, IHCount : %d, IVCount : %d\n", int(hCount), int(vCount));
        printf("OffLineMeasure, IHFreq : %d, IVFreq : %d\n", int(Scaler_ModeGetModeInfo(SLR_MODE_IHFREQ)),
               int(Scaler_ModeGetModeInfo(SLR_MODE_IVFREQ)));
        // Returns the field to 0 so that a setting from an earlier signal does not stay; the VGA
        // case near the end sets it to 2 again when vertical sync is not positive.
        IoReg_ClearBits(vgip_channel(cur(SLR_INPUT_CHANNEL)).control, field_mask(3, 2));
    }
    // Bit 7 is a failure just for input source 3, the one whose on-line check goes to the HDMI
    // driver. Other sources carry on to the polarity.
    if (Scaler_GetInputSrcFrom() == 3 && (IoReg_Read32(OFFMS_STATUS) & kOffError) != 0) {
        printf("Error Flag:%x\n", IoReg_Read32(OFFMS_STATUS));
        return _MODE_NOSIGNAL;
    }
    const uint32_t status = IoReg_Read32(OFFMS_STATUS);
    printf("=== ulResult:%x ====\n", status);
    // The two flags select one of four one-bit codes: a status with bit 9 set and bit 8 clear is V
    // positive and H negative, SLR_POL_HN_VP, which is 4.
    const bool vPositive = (status & kOffVPositive) != 0, hPositive = (status & kOffHPositive) != 0;
    uint8_t polarity;
    if (vPositive && hPositive) {
        polarity = SLR_POL_HP_VP;
        printf("=== HS, VS positive ====");
    } else if (vPositive) {
        polarity = SLR_POL_HN_VP;
        printf("=== HS negtive ====");
    } else if (hPositive) {
        polarity = SLR_POL_HP_VN;
        printf("=== VS negtive ====");
    } else {
        polarity = SLR_POL_HN_VN;
        printf("=== HS, VS negative ====");
    }
    if (!vPositive && Scaler_GetInputSrcType() == _SRC_VGA)
        IoReg_Mask32(vgip_channel(cur(SLR_INPUT_CHANNEL)).control, ~field_mask(3, 2), 2u << 2);
    Scaler_DispSetInputInfoByDisp(display, SLR_INPUT_POLARITY, polarity);
    return _MODE_SUCCESS;
}

// Arms the measure of the current path, lets frames go by and then clears the flags.
// drvif_mode_onlinemeasure relies on this having run, since it treats a path that is not armed as
// an error.
void drvif_mode_onlinemeasure_start()
{
    const uint8_t path = cur_path();
    const OnlineRegs& r = kOnline[path];
    arm_online(r, Scaler_GetInputSrcType());
    // If the first wait returns 0 the five others are skipped, so an input without sync does not
    // cost six waits.
    if (drv_scaler_wait_event(vgip_channel(path).status, kVgipInputVsync) != 0)
        for (int i = 0; i < 5; ++i)
            drv_scaler_wait_event(vgip_channel(path).status, kVgipInputVsync);
    // Cleared after the waits, so that flags raised while the measure was settling do not count
    // against the mode at the first check.
    IoReg_SetBits(r.stableStatus, kStableClear);
    IoReg_SetBits(r.error, kOnErrorClear);
    if (Panel_Get120HzSupport() != 0 && scaler_2Dcvt3D_get_userEnableStatus() != 0 &&
        scaler_2Dcvt3D_isHwShiftMode() == 0)
        drvif_mode_onlinemeasure_vgip2();
}

// Works on path 1 whatever the current display uses, with the source type kept by the 2D-to-3D
// code. The capture source has to be selected before the path is armed, or the first frames
// measured would be of another input.
void drvif_mode_onlinemeasure_vgip2()
{
    const uint8_t type = scaler_2Dcvt3D_get_vgip1SrcType();
    const uint8_t from = Scaler_DispGetInputSrcFrom(SLR_MAIN_DISPLAY);
    // Stays 0 for an unknown origin, which is reported but does not stop the measure from being
    // armed.
    uint8_t source = 0;
    if (from == 2)
        source = 2;
    else if (from == 3)
        source = 0;
    else if (from == 1)
        source = 1;
    else
        printf("[2D3D]Error:unknown vgip2 src from (%d)\n", from);
    drv_scaler_set_vgip_source(1, source, 0);
    const OnlineRegs& r = kOnline[1];
    arm_online(r, type);
    if (drv_scaler_wait_event(vgip_channel(1).status, kVgipInputVsync) != 0)
        drv_scaler_wait_event(vgip_channel(1).status, kVgipInputVsync);
    IoReg_SetBits(r.stableStatus, kStableClear);
    IoReg_SetBits(r.error, kOnErrorClear);
}

// A return of 1 means either that the timing still matches or that no judgement can be made now;
// callers should not take it as proof of a signal. A full mismatch also blanks the picture and
// resets sync, so this is more than a query.
uint8_t drvif_mode_onlinemeasure()
{
    uint8_t path = cur_path();
    uint8_t from = Scaler_GetInputSrcFrom();
    uint8_t type = Scaler_GetInputSrcType();
    uint32_t hTotal = cur(SLR_INPUT_H_LEN), vTotal = cur(SLR_INPUT_V_LEN);
    if (vgip2_serves_main()) {
        path = 1;
        from = scaler_2Dcvt3D_get_vgip1SrcFrom();
        type = scaler_2Dcvt3D_get_vgip1SrcType();
        hTotal = scaler_2Dcvt3D_get_vgip1IHTotal();
        vTotal = scaler_2Dcvt3D_get_vgip1IVTotal();
    }
    if (from != 1 && from != 3)
        return 1;
    // While the ADC clock is being set, the counts may differ from the stored totals without any
    // change of signal, so the mode is kept.
    if (Scaler_GetSetAdcClockBusy() != 0)
        return 1;
    // The HDMI driver decides for itself; everything below runs for source 1.
    if (from == 3)
        return drvif_Hdmi_OnlineMeasureOK() != 0 ? 1 : 0;
    const OnlineRegs& r = kOnline[path];
    uint32_t h = 0, v = 0;
    // A path that was never armed, or was disarmed by an earlier failure, goes straight to the
    // error handling, and both counts are printed as 0.
    bool error = (IoReg_Read32(r.control) & kOnArmed) == 0;
    if (!error) {
        IoReg_SetBits(r.control, kOnPopup);
        // A time-out reports failure but leaves the measure armed and the picture as it is, so a
        // later call can try again.
        if (!wait_clear(r.control, kOnPopup, kOnPopupPolls, kOnPollMs)) {
            printf("Pop Up Timeout@Ch:%x\n", path);
            return 0;
        }
        const uint32_t result = IoReg_Read32(r.result);
        h = field_bits(15, 4).get(result);
        v = field_bits(27, 16).get(result);
        // The tolerance depends on the type: 10 for both counts, 10 for H alone, or 30 for both
        // with VGA. Against a stored H total of 858, a YPbPr reading of 866 passes and 869 fails.
        // Types not listed are judged by the error flags alone.
        const int dh = std::abs(int(h) - int(hTotal)), dv = std::abs(int(v) - int(vTotal));
        if (type == _SRC_HDMI || type == _SRC_YPBPR || type == kSrcHdmiLike) {
            error = dh > 10 || dv > 10;
        } else if (type == _SRC_AV || type == _SRC_SV || type == 6 || type == 7) {
            error = dh > 10;
        } else if (type == _SRC_VGA) {
            // A lost lock returns before the comparison, without forcing the background or
            // resetting sync.
            if ((IoReg_Read32(kOnline[0].stableStatus) & kVgaMissLock) != 0)
                return 0;
            error = dh > 30 || dv > 30;
            if (error)
                printf("\n _SRC_VGA error");
        }
        if (!error) {
            // Looked at after the counts have passed, so flags can fail a timing whose totals
            // still match.
            const uint32_t flags = IoReg_Read32(r.error);
            if ((flags & kOnErrorMask) == 0)
                return 1;
            printf("\n ulResult = %x", flags);
            printf("\nCH:%x, ErrFlag = %x\n", path, flags & 0xB6u);
            // Asked a second time because the clock setting may have begun during the pop-up wait,
            // and the flags may then come from it.
            if (Scaler_GetSetAdcClockBusy() != 0 && from == 1)
                return 1;
        }
    }
    printf("IHCount = %d, info->IHTotal = %d\n", int(h), int(hTotal));
    printf("IVCount = %d, info->IVTotal = %d\n", int(v), int(vTotal));
    printf("Online Measure Err");
    // Auto-adjust changes the sampling itself, so a mismatch is reported to the caller but the
    // picture and sync are left alone.
    if ((ucAutoAdjustStatus & AUTO_ADJUST_RUNNING) != 0)
        return 0;
    Scaler_ForceBg(cur_display(), 0, 1);
    // Clears the armed bit too, so later checks keep failing until drvif_mode_onlinemeasure_start
    // arms the path again.
    IoReg_ClearBits(r.control, kOnEnable);
    SyncProc_ResetSync();
    return 0;
}

uint8_t drvif_mode_onlinemeasure_check(uint8_t, uint8_t)
{
    if (drvif_mode_onlinemeasure() != 0)
        return 1;
    printf("Mode on measure error");
    return 0;
}

// Types other than VGA and YPbPr need no ADC set-up here and are left untouched.
void drvif_mode_adc_modeinit()
{
    const uint8_t type = Scaler_DispGetInputSrcType(cur_display());
    if (type == _SRC_VGA)
        VGA_ADC_ModeInit();
    else if (type == _SRC_YPBPR)
        YPbPr_ADC_ModeInit();
}
