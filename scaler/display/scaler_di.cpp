// The DI block set-up: memory mode (3A, 5A or RTNR only), DI size and read
// start, the dual ADC clock, the 10-bit path, the cases that must release
// RTNR (3D, multi-picture, TV scan, a sub display of full-HD interlace), and
// the double-buffered DI switch; also DI off and the VGIP-to-DI path.
#include <cstdio>
#include <cstdlib>

#include "inputs/hdmi.h"
#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "platform/reg_field.h"
#include "platform/vl_system.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_capture.h"
#include "scaler/display/scaler_di.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vo_info.h"
#include "scaler/pq/color_di.h"
#include "scaler/pq/color_rtnr.h"

namespace {

// DI control.
constexpr uint32_t kDiControl = 0xb8024000;
constexpr uint32_t kDiOn = 1u << 28;
constexpr uint32_t kDi3A = 1u << 4;
constexpr uint32_t kDi10Bit = 0xb8024004;
// The two bits are set together for a 10-bit input and cleared together otherwise; no path here
// sets just one of them.
constexpr uint32_t kDi10BitBits = 3u << 29;  // bits 30:29
// DI size: bits 30:20 width, 19:10 length, 9:0 H blank; bit 31 kept.
constexpr uint32_t kDiSize = 0xb802400c;
constexpr BitField<> kDiWidth = field_bits(30, 20), kDiLength = field_bits(19, 10), kDiBlank = field_bits(9, 0);
// Modify_DI_RdStart puts this in place of the blank that write_di_size took from the input's H
// total, once the horizontal scale-down feeds the DI.
constexpr uint32_t kDiReadBlank = 64;
// Read start and the double-buffer bits.
constexpr uint32_t kDiReadStart = 0xb8024010;
constexpr BitField<> kDiReadStartField = field_bits(18, 8);
constexpr uint32_t kRtnrRelease = 1u << 19;
// The polled double-buffer switch accepts a state only while this bit reads 0, so the later
// read-modify-writes of the read-start register write it as 0 as well.
constexpr BitField<> kWritePendingBit = field_bit(20);
constexpr uint32_t kWritePending = kWritePendingBit.mask();
constexpr uint32_t kDiCut4 = 1u << 6;
constexpr uint32_t kDi5A = 0xb8024208;
constexpr uint32_t kDi5ABit = 1u << 9;
constexpr uint32_t kDiSource = 0xb802404c;
constexpr uint32_t kDiSourceFrom6 = 1u << 7;
constexpr uint32_t kDiSourceZoom = 1u << 0;
// VGIP-to-DI path.
constexpr uint32_t kDiPath = 0xb8022284;
// Set means that the path runs through the DI block: the set-ups set the main or sub bit, while
// drvif_scaler_set_di_path(1) and the DI-off functions clear it.
constexpr uint32_t kDiPathMain = 1u << 2;
constexpr uint32_t kDiPathSub = 1u << 1;
constexpr uint32_t kDiPathBit0 = 1u << 0;
constexpr uint32_t kDiPathMemory = 1u << 3;
constexpr uint32_t kDiCapture[2] = {0xb8022224, 0xb8022258};
constexpr BitField<> kDiCaptureBlank = field_bits(19, 8);
// Dual ADC clock.
constexpr uint32_t kAdcClock = 0xb8020104;
constexpr uint32_t kAdcClockDual = 3u << 9;
constexpr uint32_t kAdcControl = 0xb8020010;
constexpr uint32_t kAdcControlDual = 1u << 21;
// The video path bit held off while RTNR is kept.
constexpr uint32_t kVideoPath = 0xb801c404;
constexpr uint32_t kVideoPathBit = 1u << 0;
constexpr uint32_t kDiDbuf = 0xb802228c;
constexpr uint32_t kDiDbufBit = 1u << 3;
// Scale-down registers of the read start.
constexpr uint32_t kSdHFactor = 0xb802520c;   // bits 23:0
constexpr uint32_t kSdPhase = 0xb8025214;     // bits 15:8
constexpr uint32_t kSdNlStep = 0xb8025218;    // bits 13:0
constexpr uint32_t kSdSegments = 0xb802521c;  // seg1 27:16, seg2 11:0
constexpr uint32_t kSd2Width = 0xb8025414;    // bits 11:0
constexpr uint32_t kEventPolls = 0x1ffff;

// At one check per millisecond this limits the switch to about 31 ms before it gives up with a
// message.
constexpr int kDbufChecks = 31;
constexpr uint16_t kWide = 960;
constexpr uint16_t kVoTallField = 294;
constexpr uint16_t kFullHdInterlaceWidth = 1776;
constexpr uint8_t kSrcTypeHdmi2 = 16;  // the second HDMI kind
constexpr uint8_t kFromDualAdc = 1;
constexpr uint8_t kFrom6 = 6;
constexpr uint8_t kMode1080i = 94, kMode1080p = 95;

uint32_t field(uint8_t display, uint32_t f) { return Scaler_DispGetInputInfoByDisp(display, f); }
bool has(uint8_t display, uint32_t mask) { return Scaler_DispGetStatus(display, mask) != 0; }
bool is_full_hd_mode(uint32_t mode) { return mode == kMode1080i || mode == kMode1080p; }
bool is_hdmi_type(uint8_t type) { return type == _SRC_HDMI || type == kSrcTypeHdmi2; }

// RTNR release: the release bit (written with two input V-sync waits when
// asked), slot 3 freed and display 0's RTNR status cleared.
void release_rtnr(uint8_t display, bool waits)
{
    // Here display matters just for the V-sync wait. Slot 3 and the RTNR status below belong to
    // the one DI block, so they are released the same way whichever display asks.
    if (waits)
        drv_scaler_mask_wait_vsync(display, kDiReadStart, ~0u, kRtnrRelease);
    else
        IoReg_SetBits(kDiReadStart, kRtnrRelease);
    drvif_memory_free_slot(SLR_MEM_DI);
    Scaler_DispSetStatus(SLR_MAIN_DISPLAY, SLR_DISP_RTNR, 0);
}

void dual_adc_clock(const char* tag)
{
    IoReg_Mask32(kAdcClock, ~kAdcClockDual, kAdcClockDual);
    IoReg_SetBits(kAdcControl, kAdcControlDual);
    printf("\n %sSet dual ADC clock%c", tag, '!');
}

// Display is the full set-up, Zoom the change on a running picture. The variant decides whether
// register writes wait for V-sync and whether the 120 Hz 3D output may force 3A.
enum class Variant { Display, Zoom };

// 3A for wide pictures and the media decoder's tall 3D fields, 5A
// otherwise, RTNR only without DI. 1 when the field memory is placed.
int set_memory_mode(uint8_t display, Variant variant)
{
    // Both callers return early when neither DI nor RTNR is wanted, so a display without the DI
    // status can only be here for RTNR. Neither the 3A nor the 5A bit may stay set then.
    if (!has(display, SLR_DISP_DI)) {
        const int ok = drvif_memory_set_di_fifo(SLR_DI_MEM_RTNR);
        IoReg_ClearBits(kDi5A, kDi5ABit);
        IoReg_ClearBits(kDiControl, kDi3A);
        printf("\nSet RTNR Memory");
        return ok;
    }
    // A decoder picture narrower than 960 can still need 3A. With 3D kind 0, 294 lines or more are
    // enough, so 720 x 480 takes 3A and 720 x 240 takes 5A; in the display set-up a 120 Hz 3D
    // output forces 3A whatever the height.
    const bool vo3D = Scaler_DispGetInputSrcType(display) == _SRC_VO &&
                      GET_HDMI_3DTYPE(Scaler3DMode) == HDMI3D_RSV0 &&
                      ((GET_IS3DFMT(Scaler3DMode) == 0 && field(display, SLR_INPUT_IPV_ACT_LEN) >= kVoTallField) ||
                       (variant == Variant::Display && Panel_Get3DSGOutput120Hz() != 0));
    // The limit belongs to 3A: a width of 960 takes 3A, 959 takes 5A unless vo3D holds. The memory
    // call, the two mode bits and the 3A status must all name the same mode, since the number of
    // fields placed in slot 3 depends on it.
    if (field(display, SLR_INPUT_IPH_ACT_WID) >= kWide || vo3D) {
        const int ok = drvif_memory_set_di_fifo(SLR_DI_MEM_3A);
        IoReg_ClearBits(kDi5A, kDi5ABit);
        IoReg_SetBits(kDiControl, kDi3A);
        Scaler_DispSetStatus(display, SLR_DISP_DI_3A, 1);
        printf("\nSet DI Memory Main 3A");
        return ok;
    }
    const int ok = drvif_memory_set_di_fifo(SLR_DI_MEM_5A);
    IoReg_SetBits(kDi5A, kDi5ABit);
    IoReg_ClearBits(kDiControl, kDi3A);
    Scaler_DispSetStatus(display, SLR_DISP_DI_3A, 0);
    printf("\nSet DI Memory Main 5A");
    return ok;
}

// DI size from the capture: width, length and the H blank to the H total.
void write_di_size(uint32_t width, uint32_t length, uint32_t hTotal)
{
    // Bit 31 stays; the three fields make up every other bit.
    IoReg_Write32(kDiSize, field_put(IoReg_Read32(kDiSize),
                                     {kDiWidth.low(width), kDiLength.low(length), kDiBlank.low(hTotal - width)}));
}

// The register counts in units of 8 pixels: an H total of 2200 with 1920 active pixels leaves 280,
// written as 35. Channel 1 has the first register and any other channel value the second.
void write_capture_blank(uint32_t channel, int32_t blank)
{
    reg_set(kDiCapture[channel == SLR_CH1 ? 0 : 1], kDiCaptureBlank, uint32_t(blank / 8));
}

// The display set-up and the 2D-to-3D set-up load these groups. The zoom set-up does not call
// this, so a zoom keeps the DI tuning that is already loaded.
void load_di_groups(uint8_t display, uint8_t di)
{
    drvif_color_di_init_group1(display);
    drvif_color_di_init_group2();
    drvif_color_di_init_group3();
    drvif_color_di_set_size_param(display, di);
    drvif_color_di_post_setup_hook(display);
}

// The release cases of multi-picture, TV scan and a full-HD sub picture.
// false when RTNR is released (the set-up then does not keep it).
bool decide_release_common(uint8_t d, Variant variant)
{
    const bool waits = variant == Variant::Zoom;
    // A full-HD VGA main picture in multi-picture mode is settled here, ahead of the TV-scan test:
    // picture types 8 to 10 release RTNR, and the other types keep it without looking any further.
    if (Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0 && d == SLR_MAIN_DISPLAY &&
        Scaler_DispGetInputSrcType(SLR_MAIN_DISPLAY) == _SRC_VGA &&
        is_full_hd_mode(field(SLR_MAIN_DISPLAY, SLR_INPUT_MODE_CURR))) {
        const uint32_t type = Scaler_PipGetInfo(SLR_PIP_TYPE);
        if (type >= 8 && type <= 10) {
            release_rtnr(d, waits);
            return false;
        }
        return true;
    }
    // TV scan sets the release bit and clears the RTNR status but leaves slot 3 allocated, so this
    // is not the same as calling release_rtnr.
    if (Scaler_GetTVScanMode() != 0) {
        if (waits)
            drv_scaler_mask_wait_vsync(d, kDiReadStart, ~0u, kRtnrRelease);
        else
            IoReg_SetBits(kDiReadStart, kRtnrRelease);
        Scaler_DispSetStatus(SLR_MAIN_DISPLAY, SLR_DISP_RTNR, 0);
        return false;
    }
    // A sub picture waits for V-sync in both variants, and the RTNR status of display 0 is left
    // alone because it describes the other picture.
    if (d == SLR_SUB_DISPLAY) {
        const uint8_t type = Scaler_DispGetInputSrcType(d);
        const uint8_t from = Scaler_DispGetInputSrcFrom(d);
        const bool fullHdMode = (is_hdmi_type(type) || from == kFromDualAdc || from == kFrom6) &&
                                is_full_hd_mode(field(d, SLR_INPUT_MODE_CURR));
        // This catches HDMI signals whose mode number is neither 94 nor 95: interlaced timing with
        // at least 1776 active pixels counts as full HD too.
        const bool hdmi1080i = is_hdmi_type(type) && drvif_Hdmi_GetInterlace() == 1 &&
                               field(d, SLR_INPUT_IPH_ACT_WID) >= kFullHdInterlaceWidth;
        if (fullHdMode || hdmi1080i) {
            drv_scaler_mask_wait_vsync(d, kDiReadStart, ~0u, kRtnrRelease);
            drvif_memory_free_slot(SLR_MEM_DI);
            return false;
        }
    }
    return true;
}

// The 3D cases of a 3D panel that run the DI in 2D and release RTNR.
bool decide_release_3d(uint8_t d, bool keep)
{
    // The tests below can turn keep to false but never back to true, so a release already decided
    // by decide_release_common stands.
    const uint8_t kind = GET_IS3DFMT(Scaler3DMode);
    const uint8_t structure = GET_HDMI_3DTYPE(Scaler3DMode);
    const uint32_t mode = field(d, SLR_INPUT_MODE_CURR);
    const uint32_t width = field(d, SLR_INPUT_IPH_ACT_WID);
    const uint8_t type = Scaler_DispGetInputSrcType(d);
    // The chain has three outcomes. Kind 1 half side-by-side or top-and-bottom at full HD releases
    // at once. The negated test then takes everything except wide kind 2 top-and-bottom on a
    // frame-sequential panel, and for that remaining case option C decides. A width of exactly
    // 1600 does not count as wide.
    if (kind == 1 && (structure == HDMI3D_SIDE_BY_SIDE_HALF || structure == HDMI3D_TOP_AND_BOTTOM) &&
        is_full_hd_mode(mode)) {
        release_rtnr(d, false);
        keep = false;
    } else if (!(kind == 2 && drvif_scaler3d_isFrameSeqPanel() != 0 && structure == HDMI3D_TOP_AND_BOTTOM &&
                 width > 1600)) {
        if (kind == 0 && structure == HDMI3D_RSV0 && type == _SRC_HDMI && Scaler_Get3DMode() == 1) {
            printf("*** [3D][FP] 1080I Enter 2DDI ***");
            release_rtnr(d, false);
            keep = false;
        }
    } else if (drvif_scaler3d_get_optionC() != 0) {
        release_rtnr(d, false);
        keep = false;
        printf("*** [3D][TnB] Enter 2DDI ***");
    } else {
        printf("*** [3D][TnB] Enter 3DDI ***");
    }
    const ScalerVoInfo& vo = Scaler_GetVoInfo();
    // Decoder pictures are tested apart from the chain, whatever it chose. They need a 3D mode
    // from 1 to 8 that is not forced to 2D and a full-HD mode number; unless the kind is 1, that
    // must be mode 95 with a width above 960.
    if (type == _SRC_VO && vo.mode_3d >= 1 && vo.mode_3d <= 8 && vo.force2d == 0 && is_full_hd_mode(mode) &&
        (kind == 1 || (mode == kMode1080p && width > kWide))) {
        release_rtnr(d, false);
        keep = false;
    }
    return keep;
}

}  // namespace

// Switches the DI-on and RTNR-release bits as a pair. The double-buffer bit is dropped for the
// duration, and the loop rewrites both registers until they read back as asked with no write
// pending.
void drvif_scaler_di_dbuffer_write(uint8_t diOn, uint8_t release)
{
    IoReg_ClearBits(kDiDbuf, kDiDbufBit);
    const uint32_t on = diOn != 0 ? kDiOn : 0;
    const uint32_t rel = release != 0 ? kRtnrRelease : 0;
    bool done = false;
    for (int i = 0; i < kDbufChecks; ++i) {
        const uint32_t control = IoReg_Read32(kDiControl);
        const uint32_t readStart = IoReg_Read32(kDiReadStart);
        // The test comes before the write, so registers already in the asked state are not
        // written, and each write is judged by the next pass after a 1 ms sleep.
        if ((control & kDiOn) == on && (readStart & kRtnrRelease) == rel && (readStart & kWritePending) == 0) {
            done = true;
            break;
        }
        IoReg_Mask32(kDiControl, ~kDiOn, on);
        IoReg_Mask32(kDiReadStart, ~(kRtnrRelease | kWritePending), rel);
        Vl_Sleep(1);
    }
    // The double-buffer bit is set again on both outcomes, so a timeout does not leave it cleared.
    // The caller gets no result, just the printed message.
    IoReg_SetBits(kDiDbuf, kDiDbufBit);
    if (!done)
        printf("DI Double Buffer Write Error !!!!!!!!!!!!!!!!!!");
}

void drvif_scaler_set_di_path(uint8_t on)
{
    // Only display 1 uses the sub bit; any other value of the current display falls to the main
    // bit.
    const uint32_t bit = Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY) == 1 ? kDiPathSub : kDiPathMain;
    if (on != 0)
        IoReg_ClearBits(kDiPath, bit);
    else
        IoReg_SetBits(kDiPath, bit);
}

uint32_t drvif_scaler_di_hsd_input_width(uint32_t phase, uint32_t factor, uint32_t step, uint32_t outer,
                                         uint32_t centre)
{
    // The output must be at least one pixel, because output - 1 below is unsigned and would wrap
    // to 0xffffffff when both segments are 0.
    const uint32_t output = 2 * outer + centre;
    // Positions carry 20 fraction bits, so a factor of 0x100000 is one input pixel per output
    // pixel and the 8-bit phase is shifted by 12 to match. The step term is the sum of a factor
    // that climbs over one outer segment, holds through the centre and falls over the other: n*n/2
    // + n*c + n*n/2 = n*(n + c).
    const uint64_t sum = (uint64_t(phase) << 12) + uint64_t(step) * outer * (outer + centre) +
                         uint64_t(factor) * uint32_t(output - 1);
    // The shift gives the input position of the last output pixel, and adding 1 turns it into a
    // count. With phase, step and outer 0, centre 960 and factor 0x200000, 959 * 2 = 1918 gives a
    // width of 1919.
    return (uint32_t(uint16_t(sum >> 20)) + 1u) & 0xffff;
}

// Must run after write_di_size: it replaces the width and blank written there and keeps the
// length. Without a horizontal scale-down, or with both DI and RTNR off, it returns and those
// first values stay in force.
void Modify_DI_RdStart(uint8_t channel, uint8_t di, uint8_t rtnr, uint8_t hScaleDown)
{
    printf("Into Modify_DI_RdStart()");
    printf("channel=%d, di_f=%d, rtnr_f=%d, hscaledown_f=%d\n", channel, di, rtnr, hScaleDown);
    if ((di == 0 && rtnr == 0) || hScaleDown == 0)
        return;
    uint32_t a, b;
    // In both branches a is the width entering the scale-down and b the width leaving it. Channel
    // 1 gets them from the input information and a register, while the main path has to work a out
    // from its scaling factors.
    if (channel == 1) {
        b = IoReg_Read32(kSd2Width) & 0xfff;
        a = Scaler_DispGetInputInfo(SLR_INPUT_IPH_ACT_WID);
    } else {
        const uint32_t hIni = reg_get(kSdPhase, field_bits(15, 8));
        const uint32_t hFac = reg_get(kSdHFactor, field_bits(23, 0));
        const uint32_t segments = IoReg_Read32(kSdSegments);
        const uint32_t seg1 = field_bits(27, 16).get(segments);
        const uint32_t seg2 = field_bits(11, 0).get(segments);
        const uint32_t nlD1 = reg_get(kSdNlStep, field_bits(13, 0));
        printf("h_ini=%d, h_fac=%x, Seg1=%d, Seg2=%d, NL_D1=%d\n", hIni, hFac, seg1, seg2, nlD1);
        b = 2 * seg1 + seg2;
        a = drvif_scaler_di_hsd_input_width(hIni, hFac, nlD1, seg1, seg2);
    }
    // The read start is the number of pixels the scale-down removes, kept to the 11 bits of its
    // field: 1920 in and 1280 out gives 640. Equal widths on a 120 Hz panel start at 2 instead of
    // 0.
    const uint32_t start = (Panel_Get120HzSupport() == 1 && a == b) ? 2 : ((a - b) & 0x7ff);
    reg_update(kDiReadStart, {{kDiReadStartField, start}, kWritePendingBit(0)});
    reg_update(kDiSize, {{kDiWidth, b}, {kDiBlank, kDiReadBlank}});
    printf("Modify_DI_readstart");
}

// The order is to switch DI off, place the memory, program size and tuning, and switch DI on last.
// Size and field addresses therefore change while the block is stopped, which is why the
// double-buffered switch is called at both ends.
void drvif_scaler_setup_di_3d()
{
    const uint8_t d = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY) != 0 ? 1 : 0);
    const uint32_t ch = Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL);
    // From state 2 on, the DI registers are left untouched here, as drvif_scaler_setup_di_2Dcvt3D
    // programs the same block for the second capture path. The exception is a conversion that
    // keeps 2D.
    if (Panel_Get120HzSupport() == 1 && drvif_scaler3d_is2Dcvt3DKeep2D() == 0 &&
        scaler_2Dcvt3D_get_vgip2CurState() >= 2)
        return;

    if (!has(d, SLR_DISP_DI) && !has(d, SLR_DISP_RTNR)) {
        if (d == SLR_MAIN_DISPLAY) {
            const uint8_t kind = GET_IS3DFMT(Scaler3DMode);
            const bool cvt = kind == 0 && drvif_scaler3d_get_2Dcvt3DMode() != 0;
            // The DI block is shared by both displays, so the main display may switch it off only
            // if no sub picture is using it for DI or RTNR.
            const bool subFree = Scaler_PipGetInfo(SLR_PIP_ENABLE) == 0 ||
                                 (!has(SLR_SUB_DISPLAY, SLR_DISP_DI) && !has(SLR_SUB_DISPLAY, SLR_DISP_RTNR));
            // With kind 0 and the 2D-to-3D conversion active, the DI is left as it is, since the
            // conversion may be running it on the second path.
            if (!cvt && subFree)
                drvif_scaler_di_dbuffer_write(0, 1);
            if (Panel_Get3DSupport() == 1) {
                if (kind == 1 || kind == 2) {
                    if (Scaler_GetActiveModeResetupFlag() == 0)
                        drv_scaler_set_vgip_capture_enable(1, d);
                } else if ((Panel_Get3DSGOutput120Hz() != 0 && drvif_scaler3d_isHdmiInterlaced2D() == 1) || cvt) {
                    drv_scaler_set_vgip_capture_enable(1, d);
                    drv_scaler_set_vgip_bit24(1, d);
                }
            }
        }
        drvif_scaler_set_di_path(1);
        printf("display: %x, Not Enter DI \n", d);
        return;
    }

    IoReg_Mask32(kDi10Bit, ~kDi10BitBits, has(d, SLR_DISP_10BIT) ? kDi10BitBits : 0);
    drv_scaler_set_vgip_capture_enable(1, d);
    if (Scaler_DispGetInputSrcFrom(d) == kFromDualAdc)
        dual_adc_clock("");
    drvif_scaler_di_dbuffer_write(0, 1);
    // Channel 2 is routed before the DI starts; channel 1 gets its counterpart, with bit 0
    // cleared, after the final switch at the end.
    if (ch == SLR_CH2)
        IoReg_SetBits(kDiPath, kDiPathSub | kDiPathBit0);

    const int memory = set_memory_mode(d, Variant::Display);
    IoReg_Mask32(kDiSource, ~kDiSourceFrom6, Scaler_DispGetInputSrcFrom(d) == kFrom6 ? kDiSourceFrom6 : 0);
    IoReg_SetBits(kDiPath, kDiPathMemory);
    printf("1...3A,5A condition :force 3A=%x\n", IoReg_Read32(kDiControl));
    IoReg_SetBits(kDiReadStart, kRtnrRelease);

    bool keep = decide_release_common(d, Variant::Display);
    // The 3D cases are looked at only on a 3D panel and receive the first decision, so either
    // function alone is enough to release RTNR.
    if (Panel_Get3DSupport() == 1)
        keep = decide_release_3d(d, keep);
    // The bit is dropped only if RTNR is kept, and it comes back after the final DI switch. Both
    // ends must test the same keep, or the bit would stay off.
    if (keep)
        IoReg_ClearBits(kVideoPath, kVideoPathBit);

    IoReg_Mask32(kDiReadStart, ~(kDiCut4 | kWritePending), drv_scaler_is_di_cut4(d) == 1 ? kDiCut4 : 0);
    write_di_size(field(d, SLR_INPUT_CAP_WID), field(d, SLR_INPUT_IPV_ACT_LEN), field(d, SLR_INPUT_H_LEN));
    const uint8_t di = has(d, SLR_DISP_DI) ? 1 : 0;
    // While an active mode is being set up again, the tuning groups already loaded are kept and
    // just the geometry is rewritten.
    if (Scaler_GetActiveModeResetupFlag() == 0)
        load_di_groups(d, di);
    // The capture blank uses the active width, whereas the DI size above uses the capture width.
    // The subtraction is done in signed numbers, so it does not wrap if the active width exceeds
    // the H total.
    write_capture_blank(ch, int32_t(field(d, SLR_INPUT_H_LEN)) - int32_t(field(d, SLR_INPUT_IPH_ACT_WID)));
    Modify_DI_RdStart(uint8_t(ch), di, has(d, SLR_DISP_RTNR) ? 1 : 0,
                      uint8_t(Scaler_DispGetScaleFlag(d, 8)));
    if (Panel_Get3DSupport() == 1)
        drvif_color_rtnr_set_di_mode(di, uint8_t(ch));
    // The status is read again on purpose: release_rtnr may have cleared it for display 0 since
    // the start of this function, and that sends a released main picture to the off branch.
    if (has(d, SLR_DISP_RTNR)) {
        drvif_color_rtnr_on(uint8_t(ch));
        drvif_color_newrtnr_init();
    } else {
        drvif_color_rtnr_off(uint8_t(ch));
    }
    // Without its field memory the DI stays off.
    drvif_scaler_di_dbuffer_write(memory != 0 ? 1 : 0, keep ? 0 : 1);
    if (ch == SLR_CH1)
        IoReg_Mask32(kDiPath, ~kDiPathBit0, kDiPathMain);
    if (keep)
        IoReg_SetBits(kVideoPath, kVideoPathBit);
}

// Works on a picture that is already running, so the release and DI-on bits go through V-sync
// waits instead of the polled double-buffer switch, and the 10-bit, ADC clock and tuning steps of
// the display set-up are left out.
void drvif_scaler_setup_di()
{
    const uint8_t d = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY) != 0 ? 1 : 0);
    const uint32_t ch = Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL);
    if (Panel_Get120HzSupport() == 1 && scaler_2Dcvt3D_get_vgip2CurState() >= 2)
        return;
    if (!has(d, SLR_DISP_DI) && !has(d, SLR_DISP_RTNR)) {
        // If the sub display still uses the DI block, just the path bit changes and DI stays on
        // for it.
        if (d == SLR_MAIN_DISPLAY &&
            (Scaler_PipGetInfo(SLR_PIP_ENABLE) == 0 ||
             (!has(SLR_SUB_DISPLAY, SLR_DISP_DI) && !has(SLR_SUB_DISPLAY, SLR_DISP_RTNR))))
            drv_scaler_mask_wait_vsync(d, kDiControl, ~kDiOn, 0);
        drvif_scaler_set_di_path(1);
        return;
    }
    if (ch == SLR_CH2)
        IoReg_SetBits(kDiPath, kDiPathSub | kDiPathBit0);
    // RTNR is released before the field memory moves, and the bit is written once more after
    // set_memory_mode has changed the FIFOs and addresses.
    drv_scaler_mask_wait_vsync(d, kDiReadStart, ~0u, kRtnrRelease);
    const int memory = set_memory_mode(d, Variant::Zoom);
    drv_scaler_mask_wait_vsync(d, kDiReadStart, ~0u, kRtnrRelease);
    IoReg_Mask32(kDiSource, ~kDiSourceFrom6, Scaler_DispGetInputSrcFrom(d) == kFrom6 ? kDiSourceFrom6 : 0);
    IoReg_SetBits(kDiPath, kDiPathMemory);
    // The result is not needed: the release is already done inside the call, and this set-up has
    // no later RTNR step that depends on it.
    decide_release_common(d, Variant::Zoom);

    IoReg_Mask32(kDiReadStart, ~(kDiCut4 | kWritePending), drv_scaler_is_di_cut4(d) == 1 ? kDiCut4 : 0);
    write_di_size(field(d, SLR_INPUT_CAP_WID), field(d, SLR_INPUT_IPV_ACT_LEN), field(d, SLR_INPUT_H_LEN));
    write_capture_blank(ch, int32_t(field(d, SLR_INPUT_H_LEN)) - int32_t(field(d, SLR_INPUT_IPH_ACT_WID)));
    const uint8_t di = has(d, SLR_DISP_DI) ? 1 : 0;
    Modify_DI_RdStart(uint8_t(ch), di, has(d, SLR_DISP_RTNR) ? 1 : 0,
                      uint8_t(Scaler_DispGetScaleFlag(d, 8)));
    // RTNR is left as it runs: a zoom keeps the noise-reduction tuning.
    if (memory != 0)
        drv_scaler_mask_wait_vsync(d, kDiControl, ~0u, kDiOn);
    IoReg_SetBits(kDiSource, kDiSourceZoom);
    if (ch == SLR_CH1)
        IoReg_Mask32(kDiPath, ~kDiPathBit0, kDiPathMain);
}

void drvif_scaler_setup_di_2Dcvt3D(uint8_t di, uint8_t rtnr)
{
    // This must give the same width as W in drvif_memory_set_di_fifo_2d3d, because the mode picked
    // here and the DI size have to fit the FIFO lengths computed there. The extra width counts by
    // its magnitude, so -8 adds 8 pixels.
    const uint32_t w = (scaler_2Dcvt3D_isHoriDecimation() != 0 ? scaler_2Dcvt3D_get_decimWidth()
                                                                : scaler_2Dcvt3D_get_vgip1Width()) +
                       uint32_t(std::abs(int(scaler_2Dcvt3D_get_capWidthExtra())));
    const uint32_t length = scaler_2Dcvt3D_get_vgip1Length() - uint32_t(std::abs(int(scaler_2Dcvt3D_get_vLenAdj())));
    const uint32_t hTotal = scaler_2Dcvt3D_get_vgip1IHTotal();
    // With di 0 the rtnr argument has no effect: the block is switched off with RTNR released, and
    // the sub path bit is cleared.
    if (di == 0) {
        drvif_scaler_di_dbuffer_write(0, 1);
        IoReg_ClearBits(kDiPath, kDiPathSub);
        return;
    }
    const int cur = Scaler_GetCurDisplay();
    IoReg_Mask32(kDi10Bit, ~kDi10BitBits, Scaler_DispGetStatus(cur, SLR_DISP_10BIT) != 0 ? kDi10BitBits : 0);
    drv_scaler_set_vgip_capture_enable(1, SLR_SUB_DISPLAY);
    if (scaler_2Dcvt3D_get_vgip1SrcFrom() == kFromDualAdc)
        dual_adc_clock("[2D3D] ");
    drvif_scaler_di_dbuffer_write(0, 1);
    IoReg_SetBits(kDiPath, kDiPathSub | kDiPathBit0);

    int memory;
    // The 960 limit is the one from set_memory_mode, but no decoder exception applies here. The 3A
    // status goes to the main display although the data comes through the second capture path.
    if (w < kWide) {
        memory = drvif_memory_set_di_fifo_2d3d(SLR_DI_MEM_5A);
        IoReg_SetBits(kDi5A, kDi5ABit);
        IoReg_ClearBits(kDiControl, kDi3A);
        Scaler_DispSetStatus(SLR_MAIN_DISPLAY, SLR_DISP_DI_3A, 0);
        printf("\n[2D3D] Set DI Memory Main 5A(w=%d)\n", w);
    } else {
        memory = drvif_memory_set_di_fifo_2d3d(SLR_DI_MEM_3A);
        IoReg_ClearBits(kDi5A, kDi5ABit);
        IoReg_SetBits(kDiControl, kDi3A);
        Scaler_DispSetStatus(SLR_MAIN_DISPLAY, SLR_DISP_DI_3A, 1);
        printf("\n[2D3D] Set DI Memory Main 3A(w=%d)\n", w);
    }
    IoReg_ClearBits(kDiSource, kDiSourceFrom6);
    IoReg_SetBits(kDiPath, kDiPathMemory);
    printf("[2D3D] 1...3A,5A condition :force 3A=%x\n", IoReg_Read32(kDiControl));
    IoReg_SetBits(kDiReadStart, kRtnrRelease);
    // Dropped unconditionally and set again as the last step, because this path has no release
    // cases and the final switch always clears the release bit.
    IoReg_ClearBits(kVideoPath, kVideoPathBit);
    IoReg_Mask32(kDiReadStart, ~(kDiCut4 | kWritePending), 0);
    write_di_size(w, length, hTotal);
    load_di_groups(SLR_MAIN_DISPLAY, di);
    reg_set(kDiCapture[1], kDiCaptureBlank, uint32_t((int32_t(hTotal) - int32_t(w)) >> 3));
    // The fixed channel 1 makes the read start use the second scale-down's output width, and the
    // decimation flag takes the place of the scale-down flag.
    Modify_DI_RdStart(1, di, rtnr, uint8_t(scaler_2Dcvt3D_isHoriDecimation()));
    drvif_color_rtnr_set_di_mode(di, 1);
    if (rtnr != 0)
        drvif_color_rtnr_on(1);
    else
        drvif_color_rtnr_off(1);
    drvif_scaler_di_dbuffer_write(memory != 0 ? 1 : 0, 0);
    IoReg_SetBits(kVideoPath, kVideoPathBit);
}

namespace {

void disable_di(uint8_t display, bool sub)
{
    drv_scaler_set_vgip_capture_enable(0, display);
    if (sub)
        drv_scaler_set_vgip_bit24(0, display);
    drvif_color_set_DI_preset_default();
    // Capture stops first, then the main display event is awaited, with kEventPolls as the limit,
    // before the path and the DI-on bit are changed.
    IoReg_PulseWaitSet(dtg_reg::kMainControl, dtg_reg::kMainDisplayEvent, kEventPolls);
    // The path bit follows the current input channel and not the display argument, so the input
    // information must still describe the picture being switched off.
    IoReg_ClearBits(kDiPath, Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL) == SLR_CH2 ? kDiPathSub : kDiPathMain);
    IoReg_ClearBits(kDiControl, kDiOn);
    if (!sub)
        drvif_color_rtnr_off(display);
    // The slot is given back last, after the DI-on bit is cleared, so the memory is not handed out
    // while the block is still switched on.
    drvif_memory_free_slot(SLR_MEM_DI);
}

}  // namespace

void drvif_scaler_disable_di(uint8_t display) { disable_di(display, false); }
void drvif_scaler_disable_di_sub(uint8_t display) { disable_di(display, true); }
