// Taking a display's capture path down: before each detection (reset),
// on signal loss, zoom changes and 2D-to-3D release (disable), on signal
// loss in the active state (stop capture), and the memory write and read of
// a display stopped before it is set up again (release memory). The steps
// also put frame sync and the DI and RTNR features back into their idle
// state.
#include <cstdint>

#include "platform/dtg_regs.h"
#include "platform/panel/panel_parameter.h"
#include "platform/reg_field.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_di.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vgip_regs.h"
#include "scaler/pq/color_di.h"
#include "scaler/pq/color_rtnr.h"
#include "scaler/timing/framesync.h"
#include "scaler/timing/mode_measure.h"

namespace {

// M-domain capture (by path) and display (by display) control.
constexpr uint32_t kMemCapture[2] = {0xb8027220, 0xb8027248};
constexpr uint32_t kMemDisplay[2] = {0xb8027328, 0xb8027428};
constexpr uint32_t kMemCaptureRun = bit_mask(1), kMemCaptureWrite = bit_mask(7), kMemCaptureMirror = bit_mask(8);
constexpr uint32_t kMemDisplayRead = bit_mask(0), kMemDisplayMirror = bit_mask(7);
constexpr uint32_t kMemMainDisplay = 0xb8027300;  // bits 10:0
constexpr uint32_t kMemMainDisplayIdle = 400;
constexpr uint32_t kOnlineControl[2] = {ONMS_CONTROL, 0xb8021214};
constexpr uint32_t kOnlineEnables = bit_mask(16) | bit_mask(10) | bit_mask(9);
constexpr uint32_t kVgipResetBits =
    kVgipBit18 | kVgipBit16 | kVgipBit8 | kVgipBit6 | kVgipBit5 | kVgipBit4 | kVgipBit3 | bit_mask(2);

// Frame-buffer slots of each display; the third with a flipped panel.
constexpr uint32_t kSlots[2][3] = {{SLR_MEM_MAIN1, SLR_MEM_MAIN2, SLR_MEM_MAIN3},
                                   {SLR_MEM_SUB1, SLR_MEM_SUB2, SLR_MEM_SUB3}};
// The multi-picture layouts that keep the sub display's memory running.
constexpr uint32_t kPipKeepFirst = 11, kPipKeepLast = 20;

// The capture path follows the input channel and need not equal the display index: the main
// display can be on path 1. Capture registers are therefore chosen with path_of, and the display's
// read enable and slots with index_of.
uint8_t path_of(uint8_t display) { return Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_CHANNEL) == 0 ? 0 : 1; }
uint8_t index_of(uint8_t display) { return display == SLR_MAIN_DISPLAY ? 0 : 1; }
bool flipped() { return Scaler_GetPanelFlip() != 0; }
bool booting() { return Scaler_GetBootupFlag() == 1; }
// Reads the stored status bits, so it has to be called before SLR_DISP_DI is cleared; afterwards
// an active DI could be missed.
bool di_or_rtnr(uint8_t display)
{
    return Scaler_DispGetStatus(display, SLR_DISP_DI) != 0 || Scaler_DispGetStatus(display, SLR_DISP_RTNR) != 0;
}

// The mirrored write and read of a flipped panel off.
void clear_mirror(uint8_t path)
{
    IoReg_ClearBits(kMemCapture[path], kMemCaptureMirror);
    IoReg_ClearBits(kMemDisplay[path], kMemDisplayMirror);
}

}  // namespace

// Leaves the memory, the on-line measure and the stored display state as they are.
void drvif_mode_disable_vgip(uint8_t display) { drv_scaler_vgip_enable(path_of(display), 0); }

// Puts features and frame sync into their idle state first, then stops the capture hardware, and
// last clears the stored state, which the earlier steps still read.
void drvif_mode_reset_path(uint8_t display)
{
    const uint8_t path = path_of(display);
    drvif_scaler_set_timing_guard(uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY)), 0);
    // The capture-stop flag, timing mode and last-line state belong to the main picture, so a
    // reset of the sub display must not disturb them.
    if (display == SLR_MAIN_DISPLAY) {
        framesync_set_capture_stop_flag(1);
        drvif_scaler_set_display_timing_mode(0);
        drvif_color_rtnr_off(path_of(SLR_MAIN_DISPLAY));
        framesync_set_frc_lastline_done(0);
        Scaler_DisplayOnHook(0);
    }
    framesync_resetDoubleDVS();
    // Comes before the status bits are cleared at the end; in the other order di_or_rtnr would
    // find nothing to turn off.
    if (di_or_rtnr(display))
        drvif_scaler_disable_di(display);
    drvif_scaler_set_measure_guard(display, 0);
    if (display == SLR_MAIN_DISPLAY)
        drvif_color_di_rtnr_suspend(0);

    const VgipRegs& vgip = vgip_channel(path);
    // The memory side stops before its VGIP is switched off, so it is no longer capturing when its
    // input goes away.
    IoReg_ClearBits(kMemCapture[path], kMemCaptureRun);
    drv_scaler_vgip_enable(path, 0);
    IoReg_ClearBits(vgip.control, kVgipRun);

    // A default code that stands until drvif_mode_offlinemeasure stores the measured polarity.
    Scaler_DispSetInputInfoByDisp(display, SLR_INPUT_POLARITY, SLR_POL_HP_VP);
    IoReg_ClearBits(vgip.control, kVgipResetBits);
    // Includes the bit that drvif_mode_onlinemeasure tests as armed, so the path must go through
    // drvif_mode_onlinemeasure_start again before its timing can be confirmed.
    IoReg_ClearBits(kOnlineControl[path], kOnlineEnables);
    IoReg_ClearBits(vgip.delay, kIhsField | kIvsField);

    Scaler_DispSetStatus(display, SLR_DISP_INTERLACE | SLR_DISP_DI | SLR_DISP_10BIT, 0);
    Scaler_DispSetInputInfoByDisp(display, SLR_INPUT_FRAMESYNC, 0);
}

// Unlike the reset, gives the frame buffers back and stops memory traffic, but does not itself
// stop the VGIP or the on-line measure.
void drvif_mode_disable_path(uint8_t display)
{
    const uint8_t path = path_of(display);
    const uint8_t d = index_of(display);
    if (d == 1)
        IoReg_ClearBits(dtg_reg::kSubEnable, dtg_reg::kSubGuard15);
    else
        IoReg_ClearBits(dtg_reg::kMainControl, dtg_reg::kMainGuard15 | dtg_reg::kMainEvents);

    if (d == 0)
        drvif_scaler_set_display_timing_mode(0);
    drvif_memory_free_slot(kSlots[d][0]);
    drvif_memory_free_slot(kSlots[d][1]);
    // The third slot is freed just for a flipped panel, the case in which it is used.
    if (flipped())
        drvif_memory_free_slot(kSlots[d][2]);

    const uint32_t pip = Scaler_PipGetInfo(SLR_PIP_TYPE);
    // All the conditions must hold: the sub display, multi-picture enabled, and a layout from 11
    // to 20 inclusive. Layout 20 keeps the memory running, layout 21 does not. Stopping it there
    // would take away a picture the layout still shows.
    const bool subKeepsMemory = Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_DISPLAY) == SLR_SUB_DISPLAY &&
                                pip >= kPipKeepFirst && pip <= kPipKeepLast && Scaler_MpGetParam(SLR_MP_ENABLE) != 0;
    if (!subKeepsMemory) {
        IoReg_ClearBits(kMemCapture[path], kMemCaptureWrite);
        // During boot the display read goes on, and the main display register below is not touched
        // either; the capture write is stopped in both cases.
        if (!booting())
            IoReg_ClearBits(kMemDisplay[d], kMemDisplayRead);
        if (flipped())
            clear_mirror(path);
        if (!booting() && Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY) == SLR_MAIN_DISPLAY)
            IoReg_Mask32(kMemMainDisplay, ~field_mask(10, 0), kMemMainDisplayIdle);
        // Has to follow the register changes above, since it applies the double-buffered display
        // settings.
        drvif_memory_apply_display_dbuffer();
    }

    // The status is cleared after DI has been turned off, because the test itself depends on it.
    // RTNR is switched off by path, DI by display.
    if (di_or_rtnr(display)) {
        drvif_scaler_disable_di(display);
        Scaler_DispSetStatus(display, SLR_DISP_DI, 0);
        drvif_color_rtnr_off(path);
    }
}

// Has neither the boot nor the multi-picture exception of drvif_mode_disable_path: write and read
// stop unconditionally. The frame-buffer slots stay allocated, so the display can be set up again
// with them.
void drvif_mode_release_memory(uint8_t display)
{
    const uint8_t path = path_of(display);
    IoReg_ClearBits(kMemCapture[path], kMemCaptureWrite);
    IoReg_ClearBits(kMemDisplay[index_of(display)], kMemDisplayRead);
    if (flipped())
        clear_mirror(path);
    drvif_memory_apply_display_dbuffer();
}

// Stops the memory first and then DI, and keeps the frame buffers; drvif_mode_disable_path is the
// one that frees them.
void drvif_mode_stop_capture(uint8_t display)
{
    drvif_mode_release_memory(display);
    if (di_or_rtnr(display)) {
        drvif_scaler_disable_di_sub(display);
        Scaler_DispSetStatus(display, SLR_DISP_DI, 0);
    }
    // Panels without 3D support skip this step, so for them the VGIP capture enable and the
    // display-valid state are not changed here.
    if (Panel_Get3DSupport() != 0) {
        drv_scaler_set_vgip_capture_enable(0, display);
        drvif_scaler_set_display_valid(0);
    }
}
