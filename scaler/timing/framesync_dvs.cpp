// Display-timing modes beside the frame-sync lock: double DVS (two display V
// syncs per input frame), the gating mode (DCLK from the input frame rate,
// frame sync with a fixed delay), the VO frame-rate ratio and the reset of an
// open-cell (120 Hz shutter-glass) panel.
#include <cstdio>
#include <cstdlib>

#include "platform/panel/panel_parameter.h"
#include "platform/vl_system.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_clock.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vo_info.h"
#include "scaler/timing/framesync.h"
#include "scaler/timing/framesync_regs.h"

using namespace framesync;

namespace {

// Moves the display between timing arrangements by rewriting the display timing control register,
// the display clock select and the V total, and adjusts the VO frame-rate ratio. Setting up double
// DVS measures the display against the input, then corrects V total, clock offset and last line
// before the double DVS bit goes on; the matching reset drops that bit and returns to a clock
// computed for 60 Hz. The open-cell reset looks at the 3D state to choose between that reset and a
// plain return to timing mode 0. Register changes are spaced by waits for a display line or an
// input V sync, so the order of the steps matters. The ratio routine is a save and restore pair
// whose state lives in two file-level variables.
constexpr uint32_t kStatusDi = 1, kStatus10Bit = 4;
constexpr uint32_t kVgipControl = 0xb8022210;  // 31 run, 30:28 source, 7, 0
constexpr uint32_t kVgipBit7 = bit_mask(7);
constexpr uint8_t kStructureNone15 = 15;

// Internal 1920 x 1080 input timing that holds the capture while double DVS
// is torn down.
namespace internal {
constexpr uint32_t kAdcPower = 0xb8020000;
constexpr uint32_t kAdcControl = 0xb8020100, kAdcControl2 = 0xb8020104;
constexpr uint32_t kTiming0 = 0xb8022100, kTiming1 = 0xb8022104, kTiming2 = 0xb8022108, kEnable = 0xb802210c;
constexpr uint32_t kSyncSelect = 0xb802106c;
constexpr uint32_t kSyncBits = 0x31;
constexpr uint32_t kVgipExtra = 0xb8022284;
}  // namespace internal

// VO frame-rate ratio control.
namespace vo_ratio {
constexpr uint32_t kControl = 0xb8005210;  // 28, divider 27:23, numerator 20:16, 0 enable
constexpr uint32_t kDivider = field_mask(27, 23), kNumerator = field_mask(20, 16), kEnable = bit_mask(0),
                   kBit28 = bit_mask(28);
}  // namespace vo_ratio

// A non-zero divider doubles as the mark that a ratio is saved, so the restore clears the divider
// alone and leaves the numerator stale.
uint32_t g_saved_numerator, g_saved_divider;

uint8_t kind3d() { return GET_IS3DFMT(Scaler3DMode); }
bool no_structure() { return GET_HDMI_3DTYPE(Scaler3DMode) == HDMI3D_RSV0; }
// Channel 1's V syncs pace the mode switches, while the measure in the double DVS set-up waits on
// the current channel's.
const uint32_t kCh1Vgip = kChannel[0].vgipStatus;

// The format must take four unsigned values in this order: M, N and O codes, then the clock select
// register.
void print_pll(const char* format)
{
    printf(format, dpll::m_code(), dpll::n_code(), dpll::o_code(), IoReg_Read32(dtg::kDclkSelect));
}

}  // namespace

// Returns before touching a register when the main display is already frame synced. Otherwise it
// locks with a fixed delay, measures, corrects the timing and switches double DVS on last.
void framesync_syncDoubleDVS(uint8_t display)
{
    // Delay in lines from input to display V sync: 3, unless a 3D panel shows 3D kind 1, where
    // option B supplies it.
    uint32_t b = 3;
    if (Panel_Get3DSupport() != 0 && kind3d() == 1)
        b = uint32_t(drvif_scaler3d_get_optionB());
    if (Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_FRAMESYNC) != 0)
        return;

    // The guard stays off until the last register write below, so a new early return in between
    // would have to turn it on again.
    drvif_scaler_set_timing_guard(display, 0);
    IoReg_ClearBits(dtg::kDtgControl, dtg::kDtgDoubleDvs.mask());
    if (Scaler_GetDDomainDBufEnable() == 1 && info(SLR_INPUT_FRAMESYNC) == 0) {
        IoReg_SetBits(dtg::kDtgDdomainDbuf.reg, dtg::kDtgDdomainDbuf.mask());
        Vl_Sleep(5);
    }
    drv_scaler_wait_dline();
    // The image is built once and rewritten up to ten more times, a display line apart, until the
    // frame sync bit reads back as set. Rebuilding it inside the loop is unnecessary, as nothing
    // else here changes the register meanwhile.
    const uint32_t v = (IoReg_Read32(dtg::kDtgControl) & ~dtg::kDtgFreeRunOption.mask()) | dtg::kDtgFrameSync.mask();
    drv_scaler_wait_dline();
    IoReg_Write32(dtg::kDtgControl, v);
    for (int i = 0; i < 10 && (IoReg_Read32(dtg::kDtgControl) & dtg::kDtgFrameSync.mask()) == 0; ++i) {
        drv_scaler_wait_dline();
        IoReg_Write32(dtg::kDtgControl, v);
    }

    wait_input_vs(kCh1Vgip);
    // The pixel part of the delay is zeroed so that the delay is a whole number of lines, and the
    // same count goes into the DI delay field.
    IoReg_ClearBits(dtg::kDtgIv2DvPixels, dtg::kDtgIv2DvPixelsHi.mask() | dtg::kDtgIv2DvPixelsLo.mask());
    IoReg_Mask32(dtg::kDtgIv2Dv, ~dtg::kDtgIv2DvLines.mask(), dtg::kDtgIv2DvLines.prep(b) | dtg::kDtgIv2DvDi.mask());
    reg_set(dtg::kDtgIv2DvLineDiDelay, b);
    printf("DClk = %x\n", IoReg_Read32(dpll::kDpllCodes));

    // Start is cleared while the mode is set, and raised one display line later, so the measure
    // begins from a stopped state with its mode in place.
    IoReg_Mask32(dtg::kDtgDvMeasure, ~(dtg::kDtgMeasureStart.mask() | dtg::kDtgMeasureMode.mask()),
                 dtg::kDtgMeasureMode.mask());
    drv_scaler_wait_dline();
    IoReg_SetBits(dtg::kDtgDvMeasure, dtg::kDtgMeasureStart.mask());
    Vl_Sleep(100);
    const uint32_t vgip = channel().vgipStatus;
    wait_input_vs(vgip);
    // The start bit drops when the measure ends. The poll is bounded, so the code goes on to read
    // the result registers even if the bit stays up.
    for (int i = 0; i < kMeasurePolls && (IoReg_Read32(dtg::kDtgDvMeasure) & dtg::kDtgMeasureStart.mask()) != 0; ++i)
        wait_input_vs(vgip);

    const uint32_t m1 = IoReg_Read32(dtg::kDtgDvMeasure), m2 = IoReg_Read32(dtg::kDtgDvMeasure2);
    const int t1 = int(dtg::kDtgDvMeasureTotal.get(m1)), t2 = int(dtg::kDtgDvMeasureTotal.get(m2));
    const int l1 = int(dtg::kDtgDvMeasureLastLine.get(m1)), l2 = int(dtg::kDtgDvMeasureLastLine.get(m2));
    const int vTotal = Panel_GetVTotal();
    // Takes the measurement nearer the panel's V total, the first on a tie. With a panel total of
    // 1125, readings of 1100 and 1130 give 1130.
    int total = std::abs(t2 - vTotal) < std::abs(t1 - vTotal) ? t2 : t1;
    printf("Measure first time DV total = %x\n", t1);
    printf("Measure first time last line = %x\n", l1);
    printf("Measure second time DV total = %x\n", t2);
    printf("Measure second time last line = %x\n", l2);
    printf("Measure average last line = %x\n", (l1 + l2) >> 1);
    // A total more than 20 lines short of the panel's is replaced by the panel's: for 1125, a
    // reading of 1104 becomes 1125 and 1105 is kept.
    if (total < vTotal - 20)
        total = vTotal;
    dtg::set_dv_total(uint32_t(total - 1));
    if ((kind3d() == 2 || drvif_scaler3d_is2Dcvt3DOn() != 0) && drvif_scaler3d_isFrameSeqPanel() != 0 &&
        Scaler_GetInputSrcType() != _SRC_VO) {
        // Replaces the measured total on frame-sequential panels. The frequency is in tenths of a
        // hertz, so from 49.1 Hz up the V total is halved, 1125 becoming 562, and below that it
        // stays whole.
        const uint32_t v3d = info(SLR_INPUT_V_FREQ) < 491 ? uint32_t(vTotal) : uint32_t(vTotal) / 2;
        dtg::set_dv_total(v3d);
        printf("[3D] Set vtotal as %x\n", v3d);
    }

    uint16_t offset = dpll::offset();
    printf("Dclk offset data= %x\n", offset);
    offset = offset >= 2 ? uint16_t(offset - 2) : 0;  // the offset field does not wrap below 0
    printf("Dclk offset after adjust = %x\n", offset);
    dpll::load_offset(offset);
    wait_input_vs(vgip, 2);

    if (Panel_Get3DSupport() == 0)
        dpll::load_tuning(3);
    else if (kind3d() != 0)
        dpll::load_tuning(63);
    else
        dpll::load();

    IoReg_SetBits(dtg::kDtgControl, dtg::kDtgLastLineLock.mask());
    dtg::set_last_line(Panel_GetHTotal(), 0x13);

    // Both images are taken after the last-line lock is set, so writing them back keeps the lock
    // and frame sync.
    const uint32_t u = IoReg_Read32(dtg::kDtgControl), w = IoReg_Read32(dtg::kDclkSelect);
    wait_input_vs(kCh1Vgip, 2);
    drv_scaler_wait_dline();
    // Double DVS is switched on while the clock select is parked at 0, 0. The saved select then
    // returns without its A field, two input V syncs after the switch.
    drvif_clock_set_dclk_sel(0, 0);
    wait_input_vs(kCh1Vgip, 2);
    IoReg_Write32(dtg::kDtgControl, u | dtg::kDtgDoubleDvs.mask());
    wait_input_vs(kCh1Vgip, 2);
    IoReg_Write32(dtg::kDclkSelect, w & ~dtg::kDclkSelectA.mask());
    drvif_scaler_set_timing_guard(display, 1);
    printf("framesync_syncDoubleDVS(void) !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
}

// Does nothing when neither double DVS nor the last-line lock is on. With the lock alone it clears
// the bits and reselects the clock, skipping the internal timing and the 60 Hz clock.
void framesync_resetDoubleDVS()
{
    // Both control writes below are derived from this snapshot, so a change made to the register
    // in between would be lost.
    const uint32_t u = IoReg_Read32(dtg::kDtgControl);
    if ((u & (dtg::kDtgLastLineLock.mask() | dtg::kDtgDoubleDvs.mask())) == 0)
        return;
    printf("doubleDVS reset!\n");
    const bool doubleDvs = (u & dtg::kDtgDoubleDvs.mask()) != 0;
    const bool frameSeq = drvif_scaler3d_isFrameSeqPanel() != 0;
    drv_scaler_wait_dline();
    if (doubleDvs) {
        using namespace internal;
        IoReg_Write32(kAdcPower, 0x1ff);
        IoReg_Write32(kTiming0, 0x08980464);
        IoReg_Write32(kTiming1, 0x008c0780);
        IoReg_Write32(kTiming2, 0x00160438);
        IoReg_Write32(kEnable, 1);
        IoReg_SetBits(kSyncSelect, kSyncBits);
        IoReg_Write32(kAdcControl, 0x03032009);
        // Bit 6 is pulsed for about 1 ms with bit 0 held low, before the VGIP is started on the
        // internal timing.
        IoReg_Mask32(kAdcControl2, ~bit_mask(0), bit_mask(6));
        Vl_Sleep(1);
        IoReg_ClearBits(kAdcControl2, bit_mask(6));
        IoReg_Mask32(kVgipControl, ~(bit_mask(31) | field_mask(30, 28) | bit_mask(0)),
                     bit_mask(31) | 1u << 28 | bit_mask(0));
        IoReg_ClearBits(kVgipExtra, bit_mask(2));
    }
    if (doubleDvs && frameSeq)
        drvif_clock_set_dclk_sel(0, 0);
    drv_scaler_wait_dline();
    // Double DVS goes off first and the last-line lock in a second write.
    IoReg_Write32(dtg::kDtgControl, u & ~dtg::kDtgDoubleDvs.mask());
    IoReg_Write32(dtg::kDtgControl, u & ~(dtg::kDtgDoubleDvs.mask() | dtg::kDtgLastLineLock.mask()));
    if (doubleDvs && frameSeq)
        wait_input_vs(kCh1Vgip, 2);
    drvif_clock_set_dclk_sel(1, 1);
    if (doubleDvs) {
        using namespace internal;
        // The divider is a global set ahead of the clock call, as in the gating mode.
        drvif_clock_dclk_divider = 1;
        drvif_clock_set_dclk2(Panel_GetHTotal(), Panel_GetVTotal(), 60);
        wait_input_vs(kCh1Vgip);
        const uint8_t type = Scaler_GetInputSrcType();
        // YPbPr and VGA inputs keep the ADC and VGIP settings made above; for the other sources
        // the internal timing is taken down again.
        if (type != _SRC_YPBPR && type != _SRC_VGA) {
            IoReg_SetBits(kAdcControl2, bit_mask(0));
            IoReg_ClearBits(kVgipControl, bit_mask(31) | bit_mask(0));
            IoReg_Write32(kAdcPower, 0xff);
            IoReg_ClearBits(kSyncSelect, kSyncBits);
            IoReg_Write32(kEnable, 0);
        }
    }
    IoReg_ClearBits(dtg::kDtgControl, dtg::kDtgBit9.mask());
}

// Acts on panels with 120 Hz shutter-glass output. VO input with second VGIP state 0 gets a full
// return to timing mode 0 in the first case; the remaining cases need double DVS to be on, else
// nothing happens.
void framesync_opencell_reset()
{
    if (Panel_Get3DSGOutput120Hz() == 0)
        return;
    const bool doubleDvs = (IoReg_Read32(dtg::kDtgControl) & dtg::kDtgDoubleDvs.mask()) != 0;
    const uint8_t display = current_display();
    if (GET_HDMI_3DTYPE(Scaler3DMode) != kStructureNone15 || Scaler_Get3DMode() == 1) {
        if (Scaler_GetInputSrcType() == _SRC_VO && scaler_2Dcvt3D_get_vgip2CurState() == 0) {
            print_pll("[OPCELL] 3dclk Reset, M/N/O[%x/%x/%x], clk_sel[%x]\n");
            drv_scaler_wait_dline();
            drv_scaler_wait_dline();
            Scaler_SetOsdOnTop(0);
            drv_scaler_wait_dline();
            IoReg_ClearBits(kVgipControl, kVgipBit7);
            drvif_scaler_set_timing_guard(display, 0);
            drv_scaler_wait_dline();
            // The timing mode bits are cleared before the clock select changes, so the display is
            // out of frame sync when its clock switches.
            IoReg_ClearBits(dtg::kDtgControl, dtg::kDtgTimingModeBits);
            Vl_Sleep(1);
            drv_scaler_wait_dline();
            // Select 1 needs a 60 Hz frame-sequential panel and an input of at most 60.0 Hz (600);
            // otherwise 0.
            const uint8_t s = drvif_scaler3d_is60HzFSPanel() != 0 && info(SLR_INPUT_V_FREQ) <= 600 ? 1 : 0;
            drvif_clock_set_dclk_sel(s, s);
            drvif_scalerdisplay_dbuffer_apply(1);
            drvif_scaler_set_display_timing_mode(0);
            print_pll("[OPCELL] Reset.Done, M/N/O[%x/%x/%x], clk_sel[%x]\n");
            Vl_Sleep(200);
        } else if (doubleDvs) {
            // The panel background covers the reset and the 200 ms settling time; in 3D mode 1 it
            // is left on afterwards.
            Scaler_SetPanelBg(1);
            printf("[OpenCell] reset double DVS, vgip=%x\n", IoReg_Read32(kVgipControl));
            IoReg_ClearBits(kVgipControl, kVgipBit7);
            drvif_scaler_set_timing_guard(display, 0);
            drv_scaler_wait_dline();
            framesync_resetDoubleDVS();
            drvif_clock_set_dclk_sel(1, 1);
            drvif_scalerdisplay_dbuffer_apply(1);
            drvif_scaler_set_display_timing_mode(0);
            Vl_Sleep(200);
            if (Scaler_Get3DMode() != 1)
                Scaler_SetPanelBg(0);
        }
    } else if (doubleDvs) {
        Scaler_SetPanelBg(1);
        printf("[OpenCell] reset double DVS2@%d\n", 391);
        framesync_resetDoubleDVS();
        Vl_Sleep(200);
        Scaler_SetPanelBg(0);
    }
}

// Goes to timing mode 0 first, sets clock, delay and memory format there, and enters mode 1 last,
// so frame sync starts with the new values in place.
uint8_t framesync_set_gating_mode()
{
    const uint32_t vFreq = info(SLR_INPUT_V_FREQ);
    // Tenths of a hertz to the whole-hertz part plus one: 599 gives 60 and 600 gives 61.
    const uint16_t rate = uint16_t((vFreq + 10) / 10);
    const uint8_t display = current_display();
    drvif_scaler_set_timing_guard(display, 0);
    drvif_scaler_set_display_timing_mode(0);

    const uint8_t vgip2 = scaler_2Dcvt3D_get_vgip2CurState();
    if (no_structure() && Panel_Get3DPRPanel() != 0 &&
        ((Scaler_GetInputSrcType() == _SRC_VO && vgip2 == 0) || vgip2 == 3)) {
        // This case runs half the panel's V total, 562 for 1125, with the clock divider doubled
        // when the input is below 61.0 Hz.
        drvif_clock_dclk_divider = vFreq < 610 ? 2 : 1;
        drvif_clock_set_dclk2(Panel_GetHTotal(), uint16_t(Panel_GetVTotal() / 2), rate);
    } else {
        drvif_clock_dclk_divider = 1;
        drvif_clock_set_dclk2(Panel_GetHTotal(), Panel_GetVTotal(), rate);
    }

    // The start line is doubled for a DI input, to compare it with the panel's active start in
    // display lines.
    uint32_t vs = info(SLR_INPUT_IPV_ACT_STA);
    if (Scaler_DispGetStatus(SLR_MAIN_DISPLAY, kStatusDi) != 0)
        vs *= 2;
    const uint32_t activeStart = Panel_GetVActiveStart();
    // Lines by which the input picture starts later than the panel's, plus 3: starts of 42 and 20
    // give 25. Otherwise the delay is 1, so it is not zero.
    const uint32_t delay = activeStart < vs ? vs - activeStart + 3 : 1;

    const ChannelRegs& ch = channel();
    IoReg_Write32(ch.memControl, 4);
    const uint32_t format = Scaler_DispGetStatus(display, kStatus10Bit) != 0 ? 3 : 2;
    IoReg_Write32(ch.memFormat, format);
    // The apply bit follows both memory writes. The poll that follows stops at the first format
    // bit read back, or after a fixed number of reads.
    IoReg_SetBits(kMemApply, bit_mask(0));
    for (uint32_t i = 0; i < kMemAckReads; ++i)
        if ((IoReg_Read32(ch.memFormat) & format) != 0)
            break;

    // Written whole, so the DI bit set by the double DVS set-up is cleared too.
    IoReg_Write32(dtg::kDtgIv2Dv, dtg::kDtgIv2DvLines.prep(delay));
    reg_set(dtg::kDtgIv2DvLineDiDelay, delay);
    IoReg_Write32(dtg::kDtgIv2DvPixels, 0);
    drvif_scalerdisplay_dbuffer_apply(1);
    drvif_scaler_set_display_timing_mode(1);
    return 0;
}

// A non-zero argument saves the ratio and rewrites it for the current 3D state; zero puts the
// saved one back.
void framesync_set_vodma_ratio(uint8_t enable)
{
    using namespace vo_ratio;
    const uint32_t fields = kDivider | kNumerator;
    if (enable == 0) {
        uint32_t r = IoReg_Read32(kControl);
        // Restores the fields and drops the enable bit in one write. With nothing saved, just the
        // enable bit is dropped.
        if (g_saved_divider != 0) {
            drv_scaler_wait_dline();
            r = (r & ~(kEnable | fields)) | g_saved_divider << 23 | g_saved_numerator << 16;
        } else {
            r &= ~kEnable;
        }
        IoReg_Write32(kControl, r);
        g_saved_divider = 0;
        return;
    }
    // A repeated enable is ignored; otherwise the already rewritten ratio would be saved over the
    // original.
    if (g_saved_divider != 0)
        return;

    const uint32_t r = IoReg_Read32(kControl);
    const uint32_t q = field_bits(27, 23).get(r), n = field_bits(20, 16).get(r);
    g_saved_divider = q;
    g_saved_numerator = n;
    const bool progressive = Scaler_GetVoInfo().progressive == 1;
    uint32_t next, value;
    if (!no_structure()) {
        next = 0;
        value = r & ~fields;
    } else if (Panel_Get3DSGOutput120Hz() != 0 && info(SLR_INPUT_FRAMESYNC) != 0) {
        next = 0;
        // Progressive frame-synced 3D lowers the numerator: 0 and 1 stay, 3 becomes 2, 5 becomes
        // 2. Interlaced input gets 0.
        if (kind3d() == 1 && progressive)
            next = n <= 1 ? n : n <= 3 ? n - 1 : n - 3;
        value = (r & ~fields) | next << 16;
        if (!progressive && Scaler_DispGetStatus(SLR_MAIN_DISPLAY, kStatusDi) == 0)
            value &= ~kBit28;
    } else if (scaler_2Dcvt3D_get_userEnableStatus() == 0) {
        next = !progressive ? 0 : n > 3 ? n - 3 : n;
        // This case keeps the divider, while the others clear it. A progressive numerator above 3
        // drops by 3, so 5 becomes 2.
        value = (r & ~kNumerator) | next << 16;
    } else {
        if (!progressive)
            next = 0;
        else if (Scaler_GetInputSrcType() == _SRC_VO && scaler_2Dcvt3D_get_vgip2CurState() == 0)
            next = n < 8 ? n : 8;
        else
            next = n > 3 ? n - 3 : n;
        value = (r & ~fields) | next << 16;
    }
    // The new fields are in place for two input V syncs before the enable bit is set, and the sync
    // status bits are written two V syncs after that.
    IoReg_Write32(kControl, value);
    wait_input_vs(kCh1Vgip, 2);
    drv_scaler_wait_dline();
    IoReg_Write32(kControl, value | kEnable);
    wait_input_vs(kCh1Vgip, 2);
    IoReg_SetBits(kChannel[0].syncStatus, kSyncStatusBits);
    wait_input_vs(kCh1Vgip, 2);
    printf("[3D] ratio_num=%d->%d, div=%d@%x\n", int(n), int(next), int(q), IoReg_Read32(kControl));
}
