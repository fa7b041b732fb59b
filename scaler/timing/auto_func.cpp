// Driver of the auto-function measurement block: window and threshold
// programming, the completion wait and the measurements built on them.
#include "scaler/timing/auto_func.h"

#include <cstdio>

#include "platform/io_reg.h"
#include "platform/reg_field.h"
#include "platform/vl_system.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/timing/auto_adjust.h"
#include "scaler/timing/mode_table.h"

namespace {

constexpr uint8_t kSubPathControl = 0x20;  // control bit 5
constexpr unsigned kPathBit = 5;
constexpr uint32_t kVgipStatus[2] = {0xb8022214, 0xb8022248};
constexpr uint32_t kVgipStatusFlags = 0x7000;       // bits 14:12, write 1 to clear
constexpr uint32_t kVgipStatusDoneClear = 0x3000000;  // bits 25:24
constexpr uint32_t kVgipFrameEvent = 1u << 26;
constexpr uint32_t kFrameEventPolls = 0x1ffff;
constexpr int kFrameEventTries = 5;
// One Vl_Sleep(1) goes before each poll, so this also bounds the time a measurement may take.
constexpr int kDonePolls = 767;
constexpr uint32_t kStartBit = 1u << 0;
// Bit 0 is set in every start word below; drvif_auto_wait_done polls that bit until it drops.
constexpr uint8_t kStartEdges = 0x01;
constexpr uint8_t kStartPeak = 0x61, kStartBlack = 0x41;
constexpr uint32_t kStartSod = 0x77, kStartSodYPbPr = 0x7b, kStartSodVga = 0x7f;
constexpr uint32_t kPhaseSearchClear = field_mask(31, 24);
constexpr uint32_t kPhaseModeBit = 1u << 20;
constexpr uint16_t kEdgeOffset = 2;
constexpr uint16_t kLevelMax = 1023;
constexpr uint16_t kBlackFirstLine = 9, kBlackLines = 4;
constexpr uint32_t kSodPer480Lines = 0x170000;
constexpr uint32_t kFilterMhz = 60;
constexpr uint8_t kFilterHigh = 3;

// Register image shared by the measurements. Values stay from one call to the next: the horizontal
// measure, for one, sets neither the vertical window nor the control byte and works with what an
// earlier call left.
AutoFuncSetting g_setting = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

uint32_t info(uint8_t display, uint32_t f) { return Scaler_DispGetInputInfoByDisp(display, f); }
uint32_t cur(uint32_t f) { return Scaler_DispGetInputInfo(f); }
// Follows the channel of the current display, not a display passed in by the caller.
uint8_t current_path() { return cur(SLR_INPUT_CHANNEL) != 0 ? 1 : 0; }
uint8_t control_byte() { return current_path() != 0 ? kSubPathControl : 0; }
uint32_t vgip_status(uint8_t path) { return kVgipStatus[path != 0 ? 1 : 0]; }

// Replaces only the low byte of the start register and keeps the rest.
void start(uint8_t kind) { IoReg_Mask32(AUTO_START, ~field_mask(7, 0), kind); }

// The H boundary into the image; false (image unchanged) when no H count
// was measured to scale the sync pulse with.
bool set_hboundary(uint8_t display)
{
    const ModeCurrInfo* vga = SyncProc_GetVgaModeCurrInfo(info(display, SLR_INPUT_MODE_TABLE_INDEX));
    // Without a VGA record the neutral 128 leaves the table clock as it is.
    const uint8_t clk = vga != nullptr ? vga->adcClock : 128;
    const uint32_t hCount = info(display, SLR_INPUT_DETECT_H_COUNT);
    if (hCount == 0) {
        printf("\n Auto H boundary: no H count\n");
        return false;
    }
    // Same formula as drvif_auto_set_clock, so the window spans the line as it is sampled now.
    uint16_t end = uint16_t(info(display, SLR_INPUT_ADC_CLOCK) + clk - 128);
    // Scales the sync pulse from detector counts to pixels and adds 16. With end = 1344, a pulse
    // of 100 in 1000 counts gives 134 + 16 = 150.
    uint16_t start = uint16_t(uint16_t(uint32_t(end) * info(display, SLR_INPUT_HSYNC_PULSE_COUNT) / hCount) + 16);
    // A start beyond mid-line is mirrored: 1216 of 1344 becomes 128.
    if ((end >> 1) < start)
        start = end > start ? uint16_t(end - start) : 0;
    printf("\n Auto H boundary = %x", start);
    end = uint16_t(end + 7);
    const uint32_t actSta = info(display, SLR_INPUT_IPH_ACT_STA);
    // The window must open before the active picture. With start = 150, an active start of 296
    // gives 157, while one of 150 gives 142, 8 pixels ahead of it. An active start below 8 gives
    // 0.
    if (uint32_t(start) + 7 < actSta)
        start = uint16_t(start + 7);
    else
        start = actSta >= 8 ? uint16_t(actSta - 8) : 0;
    printf("\n Auto H boundary1 = %x", start);
    g_setting.hStart = start;
    g_setting.hEnd = end;
    return true;
}

}  // namespace

const AutoFuncSetting& drvif_auto_setting() { return g_setting; }

// Copies the image to the hardware. The whole control word is replaced, filter bits included,
// which is why drvif_auto_phasesearch puts its filter in again on each call.
void drvif_auto_write_window()
{
    IoReg_Write32(AUTO_CONTROL, g_setting.control);
    IoReg_Write32(AUTO_H_BOUNDARY, uint32_t(g_setting.hStart & 0x1fff) << 16 | (g_setting.hEnd & 0x1fff));
    IoReg_Write32(AUTO_V_BOUNDARY, uint32_t(g_setting.vStart & 0xfff) << 16 | (g_setting.vEnd & 0xfff));
}

void drvif_auto_write_ctrl()
{
    // The low byte holds the value from drvif_auto_set_diff_threshold. Keeping it lets the clock
    // sweep set that threshold once and still measure edges between searches.
    const uint32_t keep = ~(field_mask(31, 8));
    // Thresholds lose their low 4 bits to fit 6-bit fields: 352 is written as 22, and anything
    // under 16 as 0.
    const uint32_t v = uint32_t(g_setting.threshold1 / 16 & 0x3f) << 26 | uint32_t(g_setting.modeBit & 1) << 24 |
                       uint32_t(g_setting.threshold2 / 16 & 0x3f) << 18 | uint32_t(g_setting.modeField & 3) << 16 |
                       uint32_t(g_setting.threshold3 / 16 & 0x3f) << 10 | uint32_t(g_setting.colorSelect & 3) << 8;
    IoReg_Mask32(AUTO_THRESHOLD, keep, v);
}

void drvif_auto_set_channel(uint8_t display)
{
    reg_set(reg_bit(AUTO_CONTROL, kPathBit), info(display, SLR_INPUT_CHANNEL) != 0);
}

void drvif_auto_set_hboundary(uint8_t display) { set_hboundary(display); }

void drvif_auto_set_vboundary(uint8_t display)
{
    g_setting.vStart = 2;
    g_setting.vEnd = uint16_t(info(display, SLR_INPUT_V_LEN));
}

// Sleeps and polls until the start bit drops. If nothing is running it returns AUTO_OK after the
// first poll.
uint8_t drvif_auto_wait_done(uint8_t path)
{
    bool busy = true;
    for (int i = 0; i < kDonePolls && busy; ++i) {
        Vl_Sleep(1);
        busy = (IoReg_Read32(AUTO_START) & kStartBit) != 0;
    }
    // Done on a time-out as well, so the next measurement does not begin with old status flags.
    IoReg_Mask32(vgip_status(path), ~kVgipStatusDoneClear, kVgipStatusFlags);
    return busy ? AUTO_TIMEOUT : AUTO_OK;
}

// Opens the window to nearly the full frame, measures, and on success shrinks the vertical window
// to the lines found. Later horizontal measures and phase searches then use those lines.
uint8_t drvif_auto_measurepositionv(uint8_t display, uint8_t th1, uint8_t th2, uint8_t th3, uint16_t* first,
                                    uint16_t* last, uint8_t colorSelect)
{
    // Must precede the window write, and stops here without an H count, before any register is
    // touched.
    if (!set_hboundary(display))
        return AUTO_FAIL;
    drvif_auto_set_vboundary(display);
    drvif_auto_set_channel(display);
    g_setting.control = control_byte();
    drvif_auto_write_window();
    g_setting.modeBit = 0;
    g_setting.modeField = 1;
    g_setting.colorSelect = colorSelect;
    g_setting.threshold1 = th1;
    g_setting.threshold2 = th2;
    g_setting.threshold3 = th3;
    drvif_auto_write_ctrl();
    start(kStartEdges);
    // The control byte is 0 or 0x20, and a non-zero value selects the second status register, so
    // it can stand in for the path.
    const uint8_t r = drvif_auto_wait_done(g_setting.control);
    if (r != AUTO_OK) {
        printf("Error 1 result = %x", r);
        return r;
    }
    const uint32_t v = IoReg_Read32(AUTO_RESULT_V);
    const uint16_t f = uint16_t(field_bits(27, 16).get(v)), l = uint16_t(field_bits(11, 0).get(v));
    *first = f;
    *last = l;
    // An end of 0, or a start not before the end, counts as no picture. The outputs are already
    // written by then, so callers must go by the return code.
    if (l != 0 && f < l) {
        g_setting.vStart = f;
        g_setting.vEnd = l;
        drvif_auto_write_window();
        return AUTO_OK;
    }
    printf(" [ drvif_auto_measurepositionv ] Error 2 usVer_End == 0x0000 ");
    return AUTO_FAIL;
}

// Finds the first and last active pixel within the vertical window already in the image. It sets a
// new horizontal window each time because that depends on the record clock, which the clock search
// keeps changing.
uint8_t drvif_auto_measurepositionh(uint8_t display, uint16_t threshold, uint16_t* first, uint16_t* last,
                                    uint8_t colorSelect)
{
    if (!set_hboundary(display))
        return AUTO_FAIL;
    drvif_auto_set_channel(display);
    drvif_auto_write_window();
    g_setting.modeBit = 0;
    g_setting.modeField = 1;
    g_setting.colorSelect = colorSelect;
    g_setting.threshold1 = g_setting.threshold2 = g_setting.threshold3 = threshold;
    drvif_auto_write_ctrl();
    // Waits for an earlier measurement to finish before starting a new one, and clears its status
    // flags.
    uint8_t r = drvif_auto_wait_done(current_path());
    if (r != AUTO_OK)
        return r;
    start(kStartEdges);
    r = drvif_auto_wait_done(current_path());
    if (r != AUTO_OK)
        return r;
    const uint32_t v = IoReg_Read32(AUTO_RESULT_H);
    // Both edges are moved back by the same 2 pixels, so the width last - first + 1 is not
    // affected.
    const uint16_t f = uint16_t(field_bits(28, 16).get(v) - kEdgeOffset),
                   l = uint16_t(field_bits(12, 0).get(v) - kEdgeOffset);
    *first = f;
    *last = l;
    return l != 0 && f < l ? AUTO_OK : AUTO_FAIL;
}

// Measures the brightest level over the active picture, or the darkest over a few lines near the
// top of the frame. It leaves its own window in the image, so a later horizontal measure uses
// these lines unless a vertical one runs first.
uint8_t drvif_auto_color_measure(uint8_t display, uint8_t colorBit, uint8_t peak, uint16_t* level)
{
    const uint8_t sel = colorBit == AUTO_COLOR_RED ? AUTO_SEL_RED : colorBit == AUTO_COLOR_GREEN ? AUTO_SEL_GREEN
                                                                                                : AUTO_SEL_BLUE;
    // Goes straight to the register; the image keeps its old colour, which the next
    // drvif_auto_write_ctrl brings back.
    reg_set(reg_field(AUTO_THRESHOLD, 9, 8), sel);
    const uint32_t hs = info(display, SLR_INPUT_IPH_ACT_STA), vs = info(display, SLR_INPUT_IPV_ACT_STA);
    g_setting.hStart = uint16_t(hs + Scaler_GetIHSDelay());
    g_setting.hEnd = uint16_t(hs + info(display, SLR_INPUT_IPH_ACT_WID));
    if (peak != 0) {
        g_setting.vStart = uint16_t(vs + Scaler_GetIVS2DVSDelay());
        g_setting.vEnd = uint16_t(vs + info(display, SLR_INPUT_IPV_ACT_LEN));
    } else {
        g_setting.vStart = kBlackFirstLine;
        g_setting.vEnd = kBlackFirstLine + kBlackLines;
    }
    g_setting.control = control_byte();
    drvif_auto_write_window();
    start(peak != 0 ? kStartPeak : kStartBlack);
    if (drvif_auto_wait_done(display) != AUTO_OK) {
        printf("\nMeasure Error Abort");
        return AUTO_FAIL;
    }
    uint16_t l = uint16_t(IoReg_Read32(AUTO_SOD_LOW) & kLevelMax);
    // The black result is inverted, so a raw 1000 is returned as 23.
    if (peak == 0)
        l = uint16_t(kLevelMax - l);
    *level = l;
    printf("\n Measure Color=%x Margin = %x", colorBit, l);
    return AUTO_OK;
}

// Mode 1 lets the hardware step through count phases and picks the best; mode 0 measures one phase
// that the caller has already set in the ADC. Either way it measures in the window left by the
// last edge measure, so one has to run first.
uint32_t drvif_auto_phasesearch(uint8_t mode, uint8_t display, uint8_t ypbpr, uint8_t colorSelect, uint8_t stepExp,
                                uint8_t count, uint8_t startPhase, uint8_t* bestPhase, uint8_t filterSel)
{
    // The bit is left clear only when auto phase is exactly 1 and no auto-adjust sequence is
    // running.
    const bool bit4 = Scaler_GetAutoPhaseEnable() != 1 || (ucAutoAdjustStatus & AUTO_ADJUST_RUNNING) != 0;
    IoReg_Mask32(AUTO_CONTROL, ~(field_mask(1, 0) | bit_mask(4)), (filterSel & 3u) | (bit4 ? bit_mask(4) : 0));
    printf("\n@@filter_sel_2=%x", filterSel);
    IoReg_Write32(AUTO_START, 0);
    reg_set(reg_field(AUTO_THRESHOLD, 9, 8), colorSelect);

    // If every SOD is 0 nothing beats this, and the search returns 0 with phase 0;
    // drvif_auto_phasedo treats that as a failure.
    uint64_t best = 0;
    uint8_t phase = 0;
    const uint32_t step = 1u << (stepExp & 3);
    bool ok = true;
    if (mode == 1) {
        // The count is stored less one, 32 as 31, so it must be at least 1.
        IoReg_Write32(AUTO_PHASE_SEARCH, AUTO_PHASE_SEARCH_ON | uint32_t(stepExp & 3) << 22 |
                                             uint32_t(startPhase & 0x3f) << 16 | (uint32_t(count - 1) & 0x7f));
        printf("\n@@Hardware_Auto_Phase");
    } else if (mode == 0) {
        IoReg_Write32(AUTO_PHASE_SEARCH, 0);
        printf("\n@@Software_Auto_Phase");
    } else {
        ok = false;
    }
    if (ok) {
        uint32_t word = kStartSod;
        if (ypbpr != 0)
            word = Scaler_DispGetInputSrcType(SLR_MAIN_DISPLAY) == _SRC_VGA ? kStartSodVga : kStartSodYPbPr;
        IoReg_Write32(AUTO_START, word);
        // One frame event passes before any result is read. A search over 32 phases therefore
        // takes 33 events.
        ok = drvif_auto_wait_vgip_event(display) != 0;
    }
    if (ok && mode == 1) {
        for (uint32_t i = 0; i < count && ok; ++i) {
            ok = drvif_auto_wait_vgip_event(display) != 0;
            if (!ok)
                break;
            // One SOD is read per frame event and the loop index gives its phase: start 18 with
            // step 1 and i = 2 is phase 20. The pairing depends on reading exactly once per event.
            const uint64_t sod = drvif_auto_get_sod();
            // Strictly greater, so the lowest of several equal phases is kept.
            if (sod > best) {
                best = sod;
                phase = uint8_t(step * i + startPhase);
            }
        }
        ok = ok && drvif_auto_wait_done(current_path()) == AUTO_OK;
    } else if (ok) {
        ok = drvif_auto_wait_done(uint8_t(info(display, SLR_INPUT_CHANNEL))) == AUTO_OK;
        best = drvif_auto_get_sod();
        // Hands the caller's own phase back, so bestPhase does not change in software mode.
        phase = *bestPhase;
    }
    // On failure bestPhase is not written, and the search is switched off so that it does not stay
    // armed.
    if (!ok) {
        IoReg_ClearBits(AUTO_PHASE_SEARCH, AUTO_PHASE_SEARCH_ON);
        return AUTO_PHASE_SEARCH_FAIL;
    }
    IoReg_ClearBits(AUTO_PHASE_SEARCH, kPhaseSearchClear);
    IoReg_ClearBits(AUTO_PHASE_SEARCH, AUTO_PHASE_SEARCH_ON);
    *bestPhase = phase;
    return uint32_t(best);
}

uint64_t drvif_auto_get_sod()
{
    const uint64_t high = IoReg_Read32(AUTO_SOD_HIGH);
    return high << 32 | IoReg_Read32(AUTO_SOD_LOW);
}

// 1 means the phase counts to 127 instead of 63; callers choose their step sizes by it and halve
// the final phase.
uint8_t drvif_auto_get_phase_mode() { return (IoReg_Read32(ADC_PHASE_CONTROL) & kPhaseModeBit) != 0 ? 1 : 0; }

void drvif_auto_set_phase(uint8_t phase) { reg_set(reg_field(ADC_PHASE_CONTROL, 6, 0), phase); }

void drvif_auto_set_diff_threshold(uint8_t value) { reg_set(reg_field(AUTO_THRESHOLD, 7, 0), value); }

// Works in half units so that the result rounds to nearest: 484 and 1344 give p = 130, so 65 and
// filter 3; 315 and 800 give p = 50, so 25 and filter 0. An odd p such as 119 rounds up to 60,
// which already takes filter 3.
uint8_t drvif_auto_get_filter_sel(uint8_t display)
{
    const uint32_t p = 2 * info(display, SLR_INPUT_H_FREQ) * info(display, SLR_INPUT_H_LEN) / 10000;
    const uint32_t mhz = (p >> 1) + (p & 1);
    return mhz < kFilterMhz ? 0 : kFilterHigh;
}

// The floor grows with each started block of 480 lines: 480 lines need 0x170000, 768 lines twice
// that, 1080 lines three times. A height of 0 counts as one block.
bool drvif_auto_check_sod(uint8_t display, uint32_t sod)
{
    const uint32_t lines = info(display, SLR_INPUT_IPV_ACT_LEN);
    const uint8_t k = lines < 480 ? 1 : uint8_t((lines + 479) / 480);
    return uint64_t(sod) >= uint64_t(k) * kSodPer480Lines;
}

// Ignores its argument and watches the current display's path. It returns 1 on the first event
// seen and 0 after five waits without one, which phase searches report as a failure.
uint8_t drvif_auto_wait_vgip_event(uint8_t)
{
    const uint32_t reg = vgip_status(current_path());
    for (int i = 0; i < kFrameEventTries; ++i)
        if (IoReg_PulseWaitSet(reg, kVgipFrameEvent, kFrameEventPolls) != 0)
            return 1;
    return 0;
}
