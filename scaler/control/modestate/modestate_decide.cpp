// Decisions made before a detected timing is set up: de-interlacing, RTNR,
// the decoder's 3D comb, the VGIP field-handling bits and double DVS.
#include "scaler/control/modestate/modestate_decide.h"

#include <cstdio>

#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "scaler/control/modestate/modestate.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_task.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_capture.h"
#include "scaler/display/scaler_di.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_overscan.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vo_info.h"
#include "scaler/timing/framesync.h"
#include "inputs/adc.h"
#include "inputs/hdmi.h"

// Nonzero overrides the BTR choice in modestate_decide_DI, whose DI status bits are still decided
// as usual, and makes modestate_decide_rtnr return once the sub's RTNR bit is cleared, leaving the
// main's bit as it stands.
uint8_t isForceNoDIandNR;

namespace {

constexpr uint32_t kVgipCtrl[2] = {0xb8022210, 0xb8022244};  // by channel
constexpr uint32_t kVgipDelay[2] = {0xb8022220, 0xb8022254};  // by display
constexpr uint32_t kVgipDelayBits = 0xff;                     // bits 7:0
constexpr uint32_t kVgipBit16 = 1u << 16;
constexpr uint32_t kVgipBit18 = 1u << 18;
constexpr uint8_t kStructureRsv0 = 7;
constexpr uint8_t kStructureTopBottom = 6;
constexpr uint8_t kFromVdc = 2;
constexpr uint8_t kFromHdmi = 3;

uint8_t cur() { return uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY)); }
uint32_t field(uint32_t f) { return Scaler_DispGetInputInfo(f); }
uint32_t field_of(uint8_t d, uint32_t f) { return Scaler_DispGetInputInfoByDisp(d, f); }
// Scaler3DMode packs the kind in bits 1:0 and the structure in bits 5:2. 0x1c gives kind 0 and
// structure 7, 0x1a gives kind 2 and structure 6.
uint8_t kind() { return Scaler3DMode & 3; }
uint8_t structure() { return (Scaler3DMode >> 2) & 0xf; }
bool has(uint8_t d, uint32_t bit) { return Scaler_DispGetStatus(d, bit) != 0; }
void set_bit(uint8_t d, uint32_t bit, uint16_t on) { Scaler_DispSetStatus(d, bit, on); }

// Type and code of a display's source, read through the checked table row.
uint8_t src_type(uint8_t d)
{
    const InputSrcTableRow* row = nullptr;
    const uint8_t index = uint8_t(field_of(d, SLR_INPUT_SOURCE));
    const InputSrcTableRow* table = Scaler_GetInputSrcTable();
    // An index outside the table leaves the row null and the type reads 0, so a caller falls
    // through to its branches for other sources instead of reading past the table.
    if (table != nullptr && index < Scaler_GetInputSrcCount())
        row = &table[index];
    // The high byte of srcId is the type and the low byte, returned by src_from, is where it comes
    // from: 0x0302 splits into 3 and 2.
    return row != nullptr ? uint8_t(row->srcId >> 8) : 0;
}
uint8_t src_from(uint8_t d)
{
    const uint8_t index = uint8_t(field_of(d, SLR_INPUT_SOURCE));
    const InputSrcTableRow* table = Scaler_GetInputSrcTable();
    return table != nullptr && index < Scaler_GetInputSrcCount() ? uint8_t(table[index].srcId & 0xff) : 0;
}

bool pip_on() { return Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0; }
bool sg120() { return Panel_Get3DSGOutput120Hz() != 0; }

// Takes DI and RTNR away from the sub picture and has it set up again.
void strip_sub()
{
    // The background call comes before DI is taken down, and the re-setup is posted before the
    // status bits change.
    Scaler_ForceBg(1, 0, 1);
    drvif_scaler_disable_di(1);
    Scaler_PostCommand(_UI2FL_SUB_RESETUP);
    // A display-on retry still pending for the sub, as posted by the entry gate of the display-on
    // sequence, is dropped because the re-setup just posted takes its place.
    Scaler_RemoveCommand(_UI2FL_DISPLAY_ON_AGAIN);
    // With both bits cleared, a later has(1, ...) test finds nothing to take away and does not
    // strip the sub a second time.
    set_bit(1, SLR_DISP_DI, 0);
    set_bit(1, SLR_DISP_RTNR, 0);
}

// K = 0, F = 7 with a source that keeps its processing: VO with VGIP2 idle,
// VGIP2 state 3, or HDMI in 3D mode 1.
bool rsv0_source_exception(uint8_t s)
{
    // Two callers depend on this test: modestate_decide_rtnr then does not clear RTNR for
    // structure 7, and modestate_decide_doubleDVS answers 0 on a pattern-retarder panel.
    const uint8_t g2 = scaler_2Dcvt3D_get_vgip2CurState();
    return (s == _SRC_VO && g2 == 0) || g2 == 3 || (s == _SRC_HDMI && Scaler_Get3DMode() == 1);
}

}  // namespace

// Works in three stages: the DI memory flags from source and 3D state, the cases on a 120 Hz panel
// that drop or bypass DI, and last the status bits, where the main display has priority over the
// sub. An early return in the second stage still leaves the memory flags set.
void modestate_decide_DI()
{
    const uint8_t d = cur();
    const uint8_t s = src_type(d);
    const uint8_t k = kind(), f = structure();
    const int cm = drvif_scaler3d_get_2Dcvt3DMode();
    const uint32_t capWid = field(SLR_INPUT_IPH_ACT_WID), capLen = field(SLR_INPUT_IPV_ACT_LEN);

    if (s == _SRC_VO && field(SLR_INPUT_FRAMESYNC) != 0) {
        drvif_memory_set_btr(0);
        // 4:2:0 is given up just for a 3D output whose width is no multiple of 32: 1366 leaves 22
        // and gives 0, while 1920 divides evenly and gives 1.
        drvif_memory_set_dma420(drvif_scaler3d_is3DOutput() != 0 && capWid % 32 != 0 ? 0 : 1);
    } else if (k == 2 && drvif_scaler3d_isVoFramePacking() == 1 && s == _SRC_HDMI && f == kStructureTopBottom &&
               has(0, SLR_DISP_INTERLACE) && capWid > 1280) {
        drvif_memory_set_btr(0);
        drvif_memory_set_dma420(1);
    } else {
        drvif_memory_set_dma420(0);
        // BTR goes off on the 120 Hz shutter-glass output for kind 1, or for kind 0 with structure
        // 7 or conversion mode 1. Other combinations get 1.
        drvif_memory_set_btr(sg120() && (k == 1 || (k == 0 && (f == kStructureRsv0 || cm == 1))) ? 0 : 1);
    }
    // Placed after the three branches so that it overrides whichever of them ran; the 4:2:0 choice
    // is kept.
    if (isForceNoDIandNR != 0) {
        printf("modestate_decide_DI no set DI, isForceNoDIandNR\n");
        drvif_memory_set_btr(0);
    }

    if (Panel_Get120HzSupport() != 0) {
        if (scaler_2Dcvt3D_diOffForVo() == 1)
            return;
        // A large VO picture under user-enabled 2D-to-3D loses its interlace bit too, so later
        // steps treat it as progressive. 1920x540 qualifies; 720x240 fails on both limits.
        if (s == _SRC_VO && scaler_2Dcvt3D_get_userEnableStatus() != 0 && capWid >= 960 && capLen > 288) {
            set_bit(0, SLR_DISP_INTERLACE, 0);
            set_bit(0, SLR_DISP_DI, 0);
            return;
        }
        if (k == 0 && f == kStructureRsv0 && s == _SRC_HDMI && Scaler_Get3DMode() == 1) {
            // Here the interlace bit stays set, unlike in the VO cases around it, so other steps
            // still see an interlaced input.
            set_bit(0, SLR_DISP_DI, 0);
            return;
        }
        if (has(0, SLR_DISP_INTERLACE) && Panel_Get3DPRPanel() != 0 && k == 0 && f == kStructureRsv0 &&
            scaler_2Dcvt3D_get_userEnableStatus() == 0 && s == _SRC_VO && drvif_scaler3d_isVo3DEnabled() != 0 &&
            capWid >= 1600) {
            printf("[3D] Bypass 3DDI\n");
            // There is no return after this, but with the interlace bit gone the main display
            // leaves at the progressive test below and DI stays off.
            set_bit(0, SLR_DISP_INTERLACE, 0);
            set_bit(0, SLR_DISP_DI, 0);
        }
    }

    // The sub gets DI only if it is interlaced and the main has no DI, interlace or RTNR bit set.
    // A progressive sub beside an idle main keeps its bit as it was.
    if (d == 1) {
        if (has(0, SLR_DISP_DI) || has(0, SLR_DISP_INTERLACE) || has(0, SLR_DISP_RTNR))
            set_bit(1, SLR_DISP_DI, 0);
        else if (has(1, SLR_DISP_INTERLACE))
            set_bit(1, SLR_DISP_DI, 1);
        return;
    }
    if (!has(0, SLR_DISP_INTERLACE))
        return;
    // The sub has to give up DI and RTNR before the main takes DI. Setting the main's bit first
    // would leave both displays marked as users for a while.
    if (pip_on() && (has(1, SLR_DISP_DI) || has(1, SLR_DISP_RTNR)))
        strip_sub();
    set_bit(0, SLR_DISP_DI, 1);
}

// A chain of vetoes in which the first match decides. Most clear the bit of the current display,
// some name display 0 or 1 directly, and the 120 Hz VO case returns without touching it.
void modestate_decide_rtnr()
{
    const uint8_t d = cur();
    const uint8_t s = src_type(d);
    const uint8_t k = kind(), f = structure();
    const uint32_t capWid = field(SLR_INPUT_IPH_ACT_WID), capLen = field(SLR_INPUT_IPV_ACT_LEN);

    if (isForceNoDIandNR != 0) {
        printf("modestate_decide_rtnr no set NR, isForceNoDIandNR\n");
        set_bit(1, SLR_DISP_RTNR, 0);
        return;
    }
    if (s == _SRC_VO && field(SLR_INPUT_FRAMESYNC) != 0) {
        set_bit(d, SLR_DISP_RTNR, 0);
        return;
    }
    if (Panel_Get120HzSupport() != 0 && scaler_2Dcvt3D_rtnrOffForVo() == 1)
        return;
    if (k == 0 && f == kStructureRsv0 && (Panel_Get3DPRPanel() != 0 || sg120()) && !rsv0_source_exception(s)) {
        set_bit(d, SLR_DISP_RTNR, 0);
        return;
    }
    if (s == _SRC_VO && Scaler_VOFrom() == 1) {
        set_bit(d, SLR_DISP_RTNR, 0);
        return;
    }
    // The order of the operands matters: modestate_decide_doubleDVS can write the display's
    // vertical total, so it is not called here without PIP. The bit cleared is the main's, even
    // when the sub is current.
    if (pip_on() && modestate_decide_doubleDVS() != 0) {
        set_bit(0, SLR_DISP_RTNR, 0);
        return;
    }
    // Past this point the current display is not the sub, so RTNR is never switched on for display
    // 1 in this function.
    if (d == 1) {
        set_bit(1, SLR_DISP_RTNR, 0);
        return;
    }
    // HDMI frame packing stacks both eyes with a gap between them: 1080 + 45 + 1080 = 2205 lines
    // and 720 + 30 + 720 = 1470. The size alone gives the format away even while kind is still 0.
    const bool framePacked = s == _SRC_HDMI && ((capWid == 1920 && capLen == 2205) || (capWid == 1280 && capLen == 1470));
    if (Panel_Get3DSupport() != 0 && (k != 0 || drvif_scaler3d_get_2Dcvt3DMode() != 0 || framePacked)) {
        set_bit(0, SLR_DISP_RTNR, 0);
        return;
    }
    if (capLen > 1080) {
        set_bit(0, SLR_DISP_RTNR, 0);
        return;
    }
    uint16_t on = 1;
    if (s == _SRC_VGA) {
        printf("\n---The current mode is not _MODE_1280x1024_60HZ");
        // VGA loses RTNR at any resolution; the branch tests the source type alone, whatever the
        // printed text says.
        on = 0;
    } else if (src_from(d) == kFromHdmi && drvif_IsHDMI() == 0) {
        on = 0;
    }
    set_bit(d, SLR_DISP_RTNR, on);
    // Reads the bit just written, so the sub is stripped only if the main really ended up with
    // RTNR.
    if (has(0, SLR_DISP_RTNR) && pip_on() && (has(1, SLR_DISP_DI) || has(1, SLR_DISP_RTNR)))
        strip_sub();
}

// Reads the sub's DI bit, so modestate_decide_DI has to run first. Sources named in neither branch
// leave the register alone.
void modestate_decide_sync_mode()
{
    const uint8_t d = cur();
    const uint8_t s = src_type(d);
    const uint32_t reg = kVgipCtrl[field(SLR_INPUT_CHANNEL) == SLR_CH2 ? 1 : 0];
    if (s == _SRC_YPBPR || s == _SRC_TV || s == _SRC_AV || s == _SRC_SV) {
        if (d != 1)
            return;
        const bool di = has(1, SLR_DISP_DI);
        // Bit 18 has opposite senses: YPbPr sets it with DI on, while TV, AV and SV set it with DI
        // off. A TV sub with DI therefore ends with the bit cleared.
        const bool set = s == _SRC_YPBPR ? di : !di;
        if (set)
            IoReg_SetBits(reg, kVgipBit18);
        else
            IoReg_ClearBits(reg, kVgipBit18);
        return;
    }
    if (s == _SRC_HDMI && d == 0) {
        // Both bits are set first and bit 16 is taken back for the one interlaced mode, so the
        // result does not depend on what an earlier timing left there.
        IoReg_SetBits(kVgipCtrl[0], kVgipBit16 | kVgipBit18);
        if (drvif_scaler3d_isHdmiInterlacedMode11() != 0)
            IoReg_ClearBits(kVgipCtrl[0], kVgipBit16);
    }
}

void modestate_decide3D_for_vdc()
{
    const uint8_t d = cur();
    if (src_from(d) != kFromVdc)
        return;
    if (d == 0) {
        Scaler_Set3DEnable(1);
        printf("1.display = %x, Scaler_Get3DEnable() = %x in modestate_decide3D_for_vdc\n", d, Scaler_Get3DEnable());
        return;
    }
    const uint32_t type = Scaler_PipGetInfo(SLR_PIP_TYPE);
    // PIP types 3 to 7 turn the 3D comb off for a decoder source on the sub; type 2 or 8 keeps it
    // on, as does the main display.
    if (type >= 3 && type <= 7) {
        Scaler_Set3DEnable(0);
        printf("2.display = %x, Scaler_Get3DEnable() = %x in modestate_decide3D_for_vdc\n", d, Scaler_Get3DEnable());
    } else {
        Scaler_Set3DEnable(1);
        printf("3.display = %x, Scaler_Get3DEnable() = %x in modestate_decide3D_for_vdc\n", d, Scaler_Get3DEnable());
    }
}

void modestate_decide_3d_display(ScalerDispInfo*)
{
    const uint8_t d = cur();
    // Replaces the low eight bits and keeps the rest of the register. A saved delay of 0x123 is
    // written as 0x23.
    IoReg_Mask32(kVgipDelay[d == 1 ? 1 : 0], ~kVgipDelayBits, field(SLR_INPUT_IVS_DELAY_SAVE) & kVgipDelayBits);
    modestate_decide3D_for_vdc();
    drvif_scalerdisplay_set_overscan();
    fw_scaler_set_vgip_capture();

    const bool panel3d = Panel_Get3DSupport() != 0;
    const uint8_t k = kind();
    uint8_t b;
    // The first matching case gives bit 11. In the second case a converted picture takes it from
    // the shutter-glass output alone and does not go on to the VO test.
    if (panel3d && k == 2 && structure() == kStructureRsv0) {
        b = 1;
    } else if (panel3d && k == 0 && drvif_scaler3d_get_2Dcvt3DMode() != 0 && drvif_scaler3d_is2Dcvt3DKeep2D() == 0) {
        b = sg120() ? 1 : 0;
    } else if (sg120() && drvif_scaler3d_isHdmiInterlaced2D() == 1) {
        b = 1;
    } else {
        const ScalerVoInfo& vo = Scaler_GetVoInfo();
        const uint32_t mode = field(SLR_INPUT_MODE_CURR);
        // A VO picture needs all of these at once: 3D kind 1, a 3D mode reported by VO, no forced
        // 2D, and a current mode other than 94 and 95.
        b = sg120() && k == 1 && vo.mode_3d != 0 && vo.force2d == 0 && mode != 94 && mode != 95 ? 1 : 0;
    }
    drv_scaler_set_vgip_bit11(uint8_t(field(SLR_INPUT_CHANNEL)), b);
    ADC_AutoBlackLevel(d);
}

// Not a pure query: some paths write the vertical total on the way to the answer. The 120 Hz cases
// come first, then the 3D panel cases, and the input rate counts only if none of them returned.
int modestate_decide_doubleDVS()
{
    if (sg120()) {
        if (drvif_scaler3d_isFR120() != 0) {
            printf("[SG][2D] DoubleDVS=1@%d\n", 1200);
            return 1;
        }
        if (drvif_scaler3d_isVo2D120Hz() != 0) {
            printf("[SG][2D] DoubleDVS=0@%d\n", 1203);
            return 0;
        }
    }
    if (drvif_scaler3d_get_doubleDvsEnable() != 0)
        return 0;
    const uint8_t d = cur();
    const uint8_t s = src_type(d);
    if (Panel_Get3DSupport() != 0) {
        const uint8_t k = kind();
        // Kind 1 is settled here in both directions, so neither the source nor the input rate
        // plays a part for it.
        if (k == 1)
            return drvif_scaler3d_isType1HighRate() == 1 ? 1 : 0;
        if (k == 2 && drvif_scaler3d_isPRType2Panel() != 0)
            return 0;
        if (k == 0 && structure() == kStructureRsv0 && Panel_Get3DPRPanel() != 0 && rsv0_source_exception(s))
            return 0;
        if ((k == 1 || k == 2 || drvif_scaler3d_is2Dcvt3DOn() != 0) && drvif_scaler3d_isFrameSeqPanel() != 0 &&
            s != _SRC_VO) {
            printf("[3D] Enable double DVS\n");
            return 1;
        }
    }
    // Shortens the frame by one line, 1125 becoming 1124, unless last-line tuning is selected or
    // already locked. This happens even if the answer below is 0, and repeating the call writes
    // the same value.
    if (Scaler_GetFRCLastLineTuneOption() != 1 && framesync_is_lastline_locked() == 0)
        IoReg_Write32(dtg_reg::kDtgVTotal, uint32_t(Panel_GetVTotal() - 1));
    // With a second picture on screen the input rate of one source does not double the display
    // rate.
    if (d == 1 || pip_on())
        return 0;
    const uint32_t v = field(SLR_INPUT_V_FREQ);
    switch (s) {
    case _SRC_HDMI:
        // Rates are in 0.1 Hz, so inputs below 31.0 Hz are doubled: 240, 250 and 300 give 1, while
        // 500 and 600 give 0.
        if (v < 310) {
            printf("HDMI Enter GIBI\n");
            return 1;
        }
        return 0;
    case _SRC_YPBPR: {
        const uint32_t mode = field(SLR_INPUT_MODE_CURR);
        return mode >= 98 && mode <= 102 ? 1 : 0;
    }
    case _SRC_VO:
        return v < 310 ? 1 : 0;
    default:
        return 0;
    }
}
