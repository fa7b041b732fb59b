/*
 * Programs the display end of the scaler: panel timing and output port, the background, border and
 * picture windows, forced background colours, display enable and picture freeze. Settings come
 * from the panel getters and from the per-display records, and go out as register writes, singly
 * or through a small table format. Most window and colour changes end in a double-buffer apply, so
 * a new setter for those registers needs one too. Bring-up has a fixed order: panel supply, forced
 * background, timing, windows, then backlight. Freezing and releasing take one of two paths,
 * chosen by the frame-sync field of the display's record, and each path undoes its own steps.
 */
#include "scaler/display/scaler_display.h"

#include <cstdio>
#include <vector>

#include "inputs/hdmi.h"
#include "platform/board_assert.h"
#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_driver.h"
#include "platform/panel/panel_parameter.h"
#include "platform/pcb_mgr.h"
#include "platform/reg_field.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_background.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_clock.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/display/scaler_mp.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vo_info.h"
#include "scaler/pq/color_di.h"
#include "scaler/timing/framesync.h"

namespace {

using namespace dtg_reg;

// Timing generator.
constexpr uint32_t kTimingStart = 0x13010400;  // free run

// Main and sub display.
constexpr uint32_t kPatternControl = 0xb8029000;
constexpr uint32_t kPatternOn = 1u << 0;
constexpr uint32_t kPatternReleaseClear = 0x33;  // bits 0, 1, 4, 5
constexpr uint32_t kPatternReleaseSet = 1u << 6;
// The poll limit shared by the waits here, 131071 in decimal.
constexpr uint32_t kEventPolls = 0x1ffff;
// ANDed with a colour register, this clears the 12-bit background colour in bits 11:0, and bits
// 31:28 as well, and keeps bits 27:12.
constexpr uint32_t kBgColorKeep = 0x0ffff000;  // background colour black

// Scale-up.
constexpr uint32_t kScaleUpControl = 0xb8029004;
constexpr uint32_t kScaleUpFreeze = 1u << 9;
constexpr uint32_t kScaleUpInputSize = 0xb8029028;
constexpr BitField<> kScaleUpInputH = field_bits(27, 16);  // H size
constexpr uint32_t kScaleUpDrop = 0xb8029070;       // bits 21:12 pixels dropped
constexpr uint32_t kDropShift = 12;
// Ten bits, so the field holds at most 1023 pixels.
constexpr uint32_t kDropField = 0x3ffu << kDropShift;

// Output (LVDS).
constexpr uint32_t kLvdsControl = 0xb802d008;
constexpr uint32_t kLvdsPorts = 0xb802d00c;
constexpr uint32_t kLvdsPortsOn = 0xf;
constexpr uint32_t kLvdsMode = 0xb802d010;
constexpr uint32_t kLvdsModeShift = 20;  // bits 22:20
constexpr uint32_t kLvdsModeField = 0x7u << kLvdsModeShift;
constexpr uint32_t kHandOver = 0xb806012c;
constexpr uint32_t kHandOverPanelOff = 0x23796666;  // the boot code left the panel off
// Written at the end of drvif_scalerdisplay_init, so a later call no longer finds
// kHandOverPanelOff and skips the panel bring-up.
constexpr uint32_t kHandOverDone = 0xabcd2379;

// Freeze path.
constexpr uint32_t kVgipStatus[2] = {0xb8022214, 0xb8022248};
constexpr uint32_t kVgipCaptureEvent = 1u << 25;
constexpr uint32_t kVgipVsyncEvent = 1u << 26;
constexpr uint32_t kCaptureControl[2] = {0xb8027220, 0xb8027248};
constexpr uint32_t kCaptureStatus[2] = {0xb8027224, 0xb802724c};
constexpr uint32_t kCaptureFreeze = 1u << 1;
constexpr uint32_t kCaptureDone = 1u << 5;
constexpr uint32_t kDiControl = 0xb8024010;
constexpr uint32_t kDiFreeze = 1u << 19;
constexpr uint32_t kScaleDownControl = 0xb8025204;
constexpr uint32_t kScaleDownRun = 0x3u << 8;  // bits 9:8
// Freezing clears both bits of the run field; releasing writes 1 into it, not 3.
constexpr uint32_t kScaleDownRunOn = 0x1u << 8;
constexpr uint32_t kMemoryRead = 0xb8027328;
constexpr uint32_t kMemoryReadRun = 0x3u << 1;  // bits 2:1
constexpr uint32_t kMemoryApply = 0xb8027330;
constexpr uint32_t kMemoryApplyBit = 1u << 0;

// Port numbers go into a two-bit field. Numbers other than these two take the general branch of
// set_up_port.
enum ScalerDisplayPort { PORT_NONE = 0, PORT_FOUR_LVDS = 2 };

struct DisplayColorRegs {
    uint32_t border;      // border colours
    uint32_t background;  // background colour
};
constexpr DisplayColorRegs kColorRegs[2] = {
    {kMainBorderColours, kMainBackgroundColour},
    {kSubBorderColours, kSubBackgroundColour},
};

// The main window's origin is kept here in memory and not written to a register; it stays 0 until
// drvif_scalerdisplay_set_main_origin is called.
uint16_t g_main_origin_h;
uint16_t g_main_origin_v;

// A colour of 4-bit components: R 11:8, G 7:4, B 3:0; the border word holds
// the border colour in bits 27:16 and the second border colour in 11:0.
constexpr BitField<> kColourR = field_bits(11, 8), kColourG = field_bits(7, 4), kColourB = field_bits(3, 0);
constexpr BitField<> kColourLow = field_bits(11, 0), kColourHigh = field_bits(27, 16);

// For example, rgb4(15, 8, 1) gives 0xF00 | 0x80 | 0x1 = 0xF81.
uint32_t rgb4(uint8_t r, uint8_t g, uint8_t b)
{
    return field_prep({kColourR.low(r), kColourG.low(g), kColourB.low(b)});
}

void write_background(uint32_t reg, uint8_t r, uint8_t g, uint8_t b) { reg_set(reg, kColourLow, rgb4(r, g, b)); }

// The background colour of the current display's record.
void write_record_background(uint32_t reg)
{
    // The colour comes from the record that is current at the time of the call, so the right
    // display has to be selected beforehand.
    write_background(reg, uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_BG_COLOR_R)),
                     uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_BG_COLOR_G)),
                     uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_BG_COLOR_B)));
}

void force_main(uint8_t on)
{
    if (on != 0) {
        // The colour goes in before the force bit, so the forced background does not start with an
        // old colour.
        write_record_background(kColorRegs[0].background);
        // The event bits are masked out along with the force bit: a flag that happens to read as 1
        // is then not written back as 1. The other read-modify-write accesses to this register do
        // the same.
        IoReg_Mask32(kMainControl, ~(kMainEvents | kMainForceBg), kMainForceBg);
        IoReg_ClearBits(kDtg024Bits23_16.reg, kDtg024Bits23_16.mask());
        return;
    }
    // A running test pattern is released first, then the colour goes black, and the force bit
    // falls last. kDtgForceBg is cleared too although the on path does not set it, so a force made
    // through that bit also ends here.
    drvif_scalerdisplay_release_pattern();
    IoReg_Write32(kColorRegs[0].background, IoReg_Read32(kColorRegs[0].background) & kBgColorKeep);
    IoReg_Write32(kMainControl, IoReg_Read32(kMainControl) & ~(kMainEvents | kMainForceBg));
    IoReg_ClearBits(kDtgControl, kDtgForceBg.mask());
}

// The sub display's per-window background mask gains or loses the windows
// of sub-window parameter 2.
void force_sub(uint8_t on)
{
    // One bit for each of up to 16 windows. Windows outside this mask keep their forced state in
    // both directions.
    const uint32_t windows = Scaler_MpGetParam(SLR_MP_WINDOW_MASK_LO) & 0xffff;
    const uint32_t value = IoReg_Read32(kSubEnable);
    if (on != 0) {
        write_record_background(kColorRegs[1].background);
        IoReg_Write32(kSubEnable, value | kSubWindowBgMask.prep(windows));
        return;
    }
    IoReg_Write32(kColorRegs[1].background, IoReg_Read32(kColorRegs[1].background) & kBgColorKeep);
    // With windows 0 to 3 forced (0x000F) and 0x0003 to be released, the mask becomes 0x000C. The
    // overall kSubForceBg bit is dropped in the same write.
    IoReg_Write32(kSubEnable, kSubWindowBgMask.put(value & ~kSubForceBg, kSubWindowBgMask.get(value) & ~windows));
}


// Start in the upper half, end in the lower: 100 and 2020 give 0x006407E4. The cast comes before
// the shift, so the shift is done on an unsigned 32-bit value.
uint32_t panel_h_active() { return uint32_t(Panel_GetHActiveStart()) << 16 | Panel_GetHActiveEnd(); }
uint32_t panel_v_active() { return uint32_t(Panel_GetVActiveStart()) << 16 | Panel_GetVActiveEnd(); }

// The port word and output set-up of the panel's display port.
uint32_t set_up_port(int port)
{
    if (port == PORT_FOUR_LVDS) {
        // This branch also sets the pixel clock: the divider is assigned before
        // drvif_clock_set_dclk2 is called with the panel totals and a rate of 60.
        IoReg_SetBits(kLvdsPorts, kLvdsPortsOn);
        IoReg_Mask32(kLvdsMode, ~kLvdsModeField, 3u << kLvdsModeShift);
        drvif_clock_dclk_divider = 1;
        drvif_clock_set_dclk2(Panel_GetHTotal(), Panel_GetVTotal(), 60);
        // The four LVDS port selects come from the first row of the mapping
        // table: port numbers in bits 13:12, 9:8, 5:4 and 1:0.
        const uint32_t m = LVDS_4_PORTS_MAPPING_TABLE[0];
        // The order is turned round: the topmost port number lands in the lowest select, at bits
        // 2:1. A row of 0x3210 holds 3, 2, 1 and 0, which gives 6 | 16 | 32 | 0 = 0x36.
        const uint32_t selects = ((m >> 12) & 3) << 1 | ((m >> 8) & 3) << 3 | ((m >> 4) & 3) << 5 | (m & 3) << 7;
        // Other bits of the port map survive in this branch, while the other two branches build
        // the word from nothing.
        return (IoReg_Read32(kDtgPortMap) & ~kDtgPortFields.mask()) | uint32_t(port & 3) << kDtgDisplayPort.lo() |
               selects;
    }
    if (port == PORT_NONE) {
        IoReg_Mask32(kLvdsMode, ~kLvdsModeField, 0);
        return 0;
    }
    IoReg_Mask32(kLvdsMode, ~kLvdsModeField, 1u << kLvdsModeShift);
    // In the select layout used above, 0x2 is port 1 in bits 2:1 and 0x20 is port 1 in bits 6:5.
    return uint32_t(port) << kDtgDisplayPort.lo() | (Panel_GetConfigBit7() != 0 ? 0x2u : 0x20u);
}

// A descriptor of 0 counts as a failure even when the lookup itself reports success, so the caller
// must preset it to 0. The line is passed in so that the assertion points at the pin that failed.
void require_pin(const char* name, PCB_PIN_DESC* pin, unsigned line)
{
    if (pcbMgr(name, pin) != 0 || *pin == 0)
        __assert_fail("0", "scalerDisplay", line, "void drvif_scalerdisplay_init()");
}

void pulse_wait(uint32_t reg, uint32_t mask) { IoReg_PulseWaitSet(reg, mask, kEventPolls); }

void wait_vsync_events(int count)
{
    for (int i = 0; i < count; ++i)
        pulse_wait(kVgipStatus[0], kVgipVsyncEvent);
}

// The freeze of a display that runs in free run: the capture itself stops.
void freeze_free_run(uint8_t display, uint8_t on)
{
    drvif_color_di_rtnr_suspend(0);
    // Capture control goes by the record's channel, not by the display number; a channel other
    // than 0 selects the second register.
    const int channel = Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_CHANNEL) == 0 ? 0 : 1;
    const uint32_t capture = kCaptureControl[channel];
    if (on != 0) {
        IoReg_SetBits(capture, kCaptureFreeze);
        Scaler_SetEnterAutoMA(0);
        // The freeze bit is a request. The wait gives the capture time to report that it has
        // stopped before the caller goes on.
        pulse_wait(kCaptureStatus[display == 0 ? 0 : 1], kCaptureDone);
    } else {
        IoReg_ClearBits(capture, kCaptureFreeze);
        Scaler_SetEnterAutoMA(1);
    }
}

// The freeze of a frame-synced display: the whole path from the
// de-interlacer to the memory read holds still.
void freeze_frame_synced(uint8_t display, uint8_t on)
{
    // Read once, so the de-interlacer is touched only if the record says it is in use.
    const bool di = Scaler_DispGetStatus(display, SLR_DISP_DI) != 0;
    if (on != 0) {
        // The status bit goes up before the first stage stops and comes down after the capture
        // runs again, so it also covers the time in which the path is partly stopped.
        Scaler_DispSetStatus(display, SLR_DISP_FREEZE, 1);
        IoReg_ClearBits(kMainControl, kMainGuard15 | kMainEvents);
        IoReg_Write32(kDtgDoubleBuffer, kDtgDoubleBufferOn.mask() | kDtgDoubleBufferApply.mask());
        if (di)
            IoReg_SetBits(kDiControl, kDiFreeze);
        IoReg_ClearBits(kScaleDownControl, kScaleDownRun);
        IoReg_SetBits(kScaleUpControl, kScaleUpFreeze);
        IoReg_ClearBits(kMemoryRead, kMemoryReadRun);
        drvif_memory_apply_display_dbuffer();
        // Three vsync events pass between stopping the later stages and freezing the capture.
        // Releasing mirrors this: the later stages start first, three events pass, and the capture
        // starts last.
        wait_vsync_events(3);
        IoReg_SetBits(kCaptureControl[0], kCaptureFreeze);
        Scaler_SetEnterAutoMA(0);
        return;
    }
    if (di)
        IoReg_ClearBits(kDiControl, kDiFreeze);
    IoReg_Mask32(kScaleDownControl, ~kScaleDownRun, kScaleDownRunOn);
    IoReg_ClearBits(kScaleUpControl, kScaleUpFreeze);
    // The memory read starts again only after the wait for a display event, when both scaling
    // stages have already been released.
    pulse_wait(kMainControl, kMainDisplayEvent);
    IoReg_SetBits(kMemoryRead, kMemoryReadRun);
    for (int i = 0; i < 3; ++i)
        IoReg_SetBits(kMemoryApply, kMemoryApplyBit);
    wait_vsync_events(3);
    drvif_scaler_set_timing_guard(uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY)), 1);
    IoReg_ClearBits(kCaptureControl[0], kCaptureFreeze);
    Scaler_DispSetStatus(display, SLR_DISP_FREEZE, 0);
    Scaler_SetEnterAutoMA(1);
}

// The end is the start plus the size, one past the last pixel: start 100 and width 1920 give 2020.
// The sum is cut to 16 bits, so start and size together must stay below 65536.
ScalerWindow window(uint16_t hStart, uint16_t hWidth, uint16_t vStart, uint16_t vLength)
{
    return {hStart, uint16_t(hStart + hWidth), hWidth, vStart, uint16_t(vStart + vLength), vLength};
}

}  // namespace

// Each block is a control word, a first address and the values for consecutive registers 4 bytes
// apart. A zero-fill block has no values: its count alone says how many registers are cleared. {1,
// reg, 5, 0} writes 5 to reg and ends.
void drvif_scalerdisplay_write_table(const uint32_t* table)
{
    for (;;) {
        const uint32_t control = *table++;
        const uint32_t count = control & ~SCALER_TABLE_ZERO_FILL;
        // A count of 0 ends the table, with or without the zero-fill flag. There is no other
        // bound, so a table lacking it would be read past its end.
        if (count == 0)
            return;
        const uint32_t first = *table++;
        const bool zero = (control & SCALER_TABLE_ZERO_FILL) != 0;
        // The table pointer moves on only for blocks that carry values; stepping it for zero fill
        // would take the next control word as data.
        for (uint32_t i = 0; i < count; ++i)
            IoReg_Write32(first + 4 * i, zero ? 0 : *table++);
    }
}

void drvif_scalerdisplay_init_timing()
{
    const int port = Panel_GetDisplayPort();
    // The fields are ORed together, and only the last is masked, so the panel getters must return
    // values that fit: the three config bits 0 or 1. Port 2 is left out here and goes into the
    // port word alone.
    const uint32_t control = kTimingStart | uint32_t(Panel_GetDisplayMode()) << kDtgDisplayMode.lo() |
                             (port != PORT_FOUR_LVDS ? uint32_t(port) << kDtgPortBit0.lo() : 0) |
                             uint32_t(Panel_GetConfigBit8()) << 7 | uint32_t(Panel_GetConfigBit9()) << 6 |
                             uint32_t(Panel_GetConfigBit11()) << 4 | (Panel_GetConfigByte32() & 7u);
    // Called before the table is built, because it sets up the LVDS mode and, for four ports, the
    // clock, and returns the word for the register after kDtgControl.
    const uint32_t portWord = set_up_port(port);
    // The second block fills 11 consecutive registers, so the order of its values is the register
    // order, and a value added or removed changes the count. Totals are stored less one: 2200 goes
    // in as 2199.
    const uint32_t table[] = {
        1, kLvdsControl, IoReg_Read32(kLvdsControl),
        11, kDtgControl,
        control,
        portWord,
        Panel_GetHSyncWidth(),
        uint32_t(Panel_GetHTotal() - 1) << 16 | Panel_GetHTotalLastLine(),
        Panel_GetVSyncWidth(),
        uint32_t(Panel_GetVTotal() - 1),
        panel_h_active(),
        panel_v_active(),
        0,
        0,
        kDtgDoubleBufferApply.mask(),  // 0xb8028028: apply without double buffering
        1, kSubControl, 0,
        0,
    };
    drvif_scalerdisplay_write_table(table);
}

void drvif_scalerdisplay_init()
{
    PCB_PIN_DESC lvds = 0, backlight = 0;
    require_pin("PIN_LVDS_ON_OFF", &lvds, __LINE__);
    require_pin("PIN_BL_ON_OFF", &backlight, __LINE__);
    // When the boot code has already lit the panel, timing and windows are left as they are, and
    // just the background is forced.
    const bool bringUp = IoReg_Read32(kHandOver) == kHandOverPanelOff;
    if (bringUp)
        pcbMgr_SetPin(lvds, 1);
    Scaler_ForceBg(SLR_MAIN_DISPLAY, 0, 1);
    if (bringUp) {
        drvif_scalerdisplay_init_timing();
        drvif_scalerdisplay_set_main_windows(0, uint16_t(Panel_GetDispWidth() - Panel_GetHStartOffset()), 0,
                                             uint16_t(Panel_GetHeight() - Panel_GetVStartOffset()), 0);
        // The backlight comes on last, when timing and windows are set and the background is
        // forced, so the panel is not lit over an unprepared picture.
        pcbMgr_SetPin(backlight, 1);
    }
    printf("Initial Display is completed. ");
    IoReg_Write32(kHandOver, kHandOverDone);
}

void drvif_scalerdisplay_reload_panel_timing()
{
    IoReg_Mask32(kDtgHSync, ~kDtgSyncWidth.mask(), Panel_GetHSyncWidth());
    const uint32_t hActive =
        field_prep({{kDtgActiveStart, Panel_GetHActiveStart()}, {kDtgActiveEnd, Panel_GetHActiveEnd()}});
    const uint32_t activeFields = kDtgActiveStart.mask() | kDtgActiveEnd.mask();
    // In this case the totals and the vertical sync width keep their present values; just the
    // horizontal sync width and active range are reloaded. Both conditions must hold.
    if (Scaler_GetActiveModeResetupFlag() == 1 && GET_IS3DFMT(Scaler3DMode) != 1) {
        IoReg_Mask32(kDtgHActive, ~activeFields, hActive);
        return;
    }
    reg_update(kDtgHTotals,
               {{kDtgHTotal, Panel_GetHTotal() - 1u}, {kDtgHTotalLastLine, Panel_GetHTotalLastLine() - 1u}});
    IoReg_Mask32(kDtgHActive, ~activeFields, hActive);
    IoReg_Mask32(kDtgVSync, ~kDtgSyncWidth.mask(), Panel_GetVSyncWidth());
    reg_set(kDtgVTotal, kDtgVTotalField, Panel_GetVTotal() - 1u);
}

void drvif_scalerdisplay_set_timing(uint8_t fixed)
{
    // The fixed set has the layout of the writes below: H active 0x016D to 0x08ED is 365 to 2285,
    // or 1920 pixels, and V active 6 to 1086 is 1080 lines.
    if (fixed != 0) {
        IoReg_Write32(kDtgHTotals, 0x0a5a0a5b);
        IoReg_Write32(kDtgVTotal, 0x444);
        IoReg_Write32(kDtgHActive, 0x016d08ed);
        IoReg_Write32(kDtgVActive, 0x0006043e);
        return;
    }
    IoReg_Write32(kDtgHTotals, uint32_t(Panel_GetHTotal() - 1) << 16 | uint32_t(Panel_GetHTotalLastLine() - 1));
    IoReg_Write32(kDtgVTotal, uint32_t(Panel_GetVTotal() - 1));
    IoReg_Write32(kDtgHActive, panel_h_active());
    IoReg_Write32(kDtgVActive, panel_v_active());
}

void drvif_scalerdisplay_preset_windows()
{
    const uint32_t hw = uint32_t(Panel_GetHStartOffset()) << 16 | Panel_GetDispWidth();
    const uint32_t vw = uint32_t(Panel_GetVStartOffset()) << 16 | Panel_GetHeight();
    // The window block sits between two writes of the double-buffer register, the first with the
    // apply bit and the last without it. Its 10 values end in three equal pairs, so all three
    // windows start with the same size.
    const uint32_t table[] = {
        1, kDtgDoubleBuffer, kDtgDoubleBufferOn.mask() | kDtgDoubleBufferApply.mask(),
        10, kMainControl, 1, 0xf000, 0xf0000, 0xf0000, hw, vw, hw, vw, hw, vw,
        1, kDtgDoubleBuffer, kDtgDoubleBufferOn.mask(),
        0,
    };
    drvif_scalerdisplay_write_table(table);
}

void drvif_clock_set_dclk_sel(uint8_t sel3, uint8_t sel01)
{
    // Only bit 0 of sel3 and bits 1:0 of sel01 count. The value is worked out before the wait, so
    // the write follows the wait directly.
    const uint32_t value =
        (IoReg_Read32(kDclkSelect) & ~(kDclkSelectA.mask() | kDclkSelectB.mask())) |
        ((sel3 & 1) != 0 ? kDclkSelectA.mask() : 0) | (sel01 & 3u);
    drv_scaler_wait_dline();
    IoReg_Write32(kDclkSelect, value);
    printf("[SLR] set_dclk_sel=%x\n", value);
}

// Double buffering stays on in both cases; the argument decides about the apply bit alone.
void drvif_scalerdisplay_dbuffer_apply(int on)
{
    if (on != 0)
        IoReg_SetBits(kDtgDoubleBuffer, kDtgDoubleBufferOn.mask() | kDtgDoubleBufferApply.mask());
    else
        IoReg_Mask32(kDtgDoubleBuffer, ~kDtgDoubleBufferApply.mask(), kDtgDoubleBufferOn.mask());
}

void drvif_scalerdisplay_set_bg_color(uint8_t display, int type, uint8_t r, uint8_t g, uint8_t b)
{
    // The number indexes a two-row table, so larger ones have to stop here.
    if (display > 1)
        return;
    const DisplayColorRegs& regs = kColorRegs[display];
    switch (type) {
    case SCALER_COLOR_BACKGROUND:
        write_background(regs.background, r, g, b);
        break;
    case SCALER_COLOR_BORDER: reg_set(regs.border, kColourHigh, rgb4(r, g, b)); break;
    case SCALER_COLOR_BORDER2: reg_set(regs.border, kColourLow, rgb4(r, g, b)); break;
    default:
        // An unknown type leaves before the apply, so it changes no register.
        return;
    }
    drvif_scalerdisplay_dbuffer_apply(1);
}

void drvif_scalerdisplay_force_bg(int display, uint8_t on)
{
    if (display == SLR_MAIN_DISPLAY)
        force_main(on);
    else
        force_sub(on);
    drvif_scalerdisplay_dbuffer_apply(1);
}

// Does nothing unless a pattern is on. The cleared bits include the on bit, so a second call
// returns at once. Example: 0x33 becomes 0x40.
void drvif_scalerdisplay_release_pattern()
{
    const uint32_t pattern = IoReg_Read32(kPatternControl);
    if ((pattern & kPatternOn) == 0)
        return;
    IoReg_PulseWaitSet(kMainControl, kMainDisplayEvent, kEventPolls);
    // Read again after the wait, so a change made in the meantime is not overwritten with the
    // earlier value.
    IoReg_Write32(kPatternControl, (IoReg_Read32(kPatternControl) & ~kPatternReleaseClear) | kPatternReleaseSet);
}

void drvif_scalerdisplay_set_display_enable(uint8_t display, uint8_t on)
{
    if (display > SLR_SUB_DISPLAY)
        return;
    const uint32_t enable = (on & 1) != 0 ? kMainDisplayEnable : 0;
    if (display == SLR_MAIN_DISPLAY)
        IoReg_Mask32(kMainControl, ~(kMainEvents | kMainDisplayEnable), enable);
    else
        IoReg_Mask32(kSubEnable, ~kSubDisplayEnable, enable);
    drvif_scalerdisplay_dbuffer_apply(1);
    Scaler_DispSetStatus(display, SLR_DISP_ENABLE, on != 0 ? 1 : 0);
}

void drvif_scalerdisplay_set_freeze(uint8_t display, uint8_t on)
{
    if (display > SLR_SUB_DISPLAY)
        return;
    pulse_wait(kVgipStatus[display], kVgipCaptureEvent);
    // A freeze and its release must see the same frame-sync value, since each path restores just
    // what it stopped itself.
    const bool frameSynced = Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_FRAMESYNC) != 0;
    // A VO source with Scaler_VOFrom() equal to 1 also has its timing mode switched, though
    // without frame sync it still takes the free-run path.
    if (frameSynced || (Scaler_DispGetInputSrcType(display) == _SRC_VO && Scaler_VOFrom() == 1))
        drvif_scaler_set_display_timing_mode(on != 0 ? 0 : 1);
    if (frameSynced)
        freeze_frame_synced(display, on);
    else
        freeze_free_run(display, on);
}

void drvif_scalerdisplay_set_main_windows(uint16_t hStart, uint16_t hEnd, uint16_t vStart, uint16_t vEnd,
                                          uint8_t border)
{
    drvif_scalerdisplay_set_main_bg_hwindow(hStart, hEnd, border);
    drvif_scalerdisplay_set_main_bg_vwindow(vStart, vEnd, border);
}

// The panel offset shifts both windows, and the border narrows the inner one on both sides. Start
// 0, end 1920, offset 4 and border 8 give 4 to 1924 and 12 to 1916.
void drvif_scalerdisplay_set_main_bg_hwindow(uint16_t start, uint16_t end, uint8_t border)
{
    const uint32_t o = Panel_GetConfigByte33();
    reg_update(kMainBgWindowH, {{kWindowHStart, start + o}, {kWindowHEnd, end + o}});
    reg_update(kMainBorderWindowH, {{kWindowHStart, start + o + border}, {kWindowHEnd, end + o - border}});
    drvif_scalerdisplay_dbuffer_apply(1);
}

void drvif_scalerdisplay_set_main_bg_vwindow(uint16_t start, uint16_t end, uint8_t border)
{
    reg_update(kMainBgWindowV, {{kWindowVStart, start}, {kWindowVEnd, end}});
    // No panel offset applies vertically. The subtraction is unsigned, so the end must be at least
    // as large as the border.
    reg_update(kMainBorderWindowV, {{kWindowVStart, uint32_t(start) + border}, {kWindowVEnd, uint32_t(end) - border}});
    drvif_scalerdisplay_dbuffer_apply(1);
}

void drvif_scalerdisplay_set_main_active_window(uint16_t hStart, uint16_t hEnd, uint16_t vStart, uint16_t vEnd)
{
    const uint32_t o = Panel_GetConfigByte33();
    reg_update(kMainPictureWindowH, {{kWindowHStart, hStart + o}, {kWindowHEnd, hEnd + o}});
    // The picture window's V start and end are written 12 bits wide.
    reg_update(kMainPictureWindowV, {{kDtgActiveStart, vStart}, {kDtgActiveEnd, vEnd}});
    drvif_scalerdisplay_dbuffer_apply(1);
}

// Background and picture windows shrink alike while the border window stays as it was. Offset 4,
// width 1920 and inset 10 give 14 to 1914; twice the inset must not exceed the width.
void drvif_scalerdisplay_set_main_h_inset(uint8_t, uint16_t width, uint8_t inset)
{
    const uint32_t o = Panel_GetConfigByte33();
    reg_update(kMainBgWindowH, {{kWindowHStart, o + inset}, {kWindowHEnd, o + width - inset}});
    reg_update(kMainPictureWindowH, {{kWindowHStart, o + inset}, {kWindowHEnd, o + width - inset}});
    drvif_scalerdisplay_dbuffer_apply(1);
}

void drvif_scalerdisplay_set_main_origin(uint16_t hStart, uint16_t vStart)
{
    g_main_origin_h = hStart;
    g_main_origin_v = vStart;
}

// Either pointer may be null to skip that window. The main window joins the stored origin with the
// display size in its record, so both must be up to date.
void drvif_scalerdisplay_get_windows(ScalerWindow* main, ScalerWindow* sub)
{
    if (main != nullptr)
        *main = window(g_main_origin_h, uint16_t(Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_DISP_WID)),
                       g_main_origin_v, uint16_t(Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_DISP_LEN)));
    if (sub != nullptr) {
        const uint8_t type = uint8_t(Scaler_PipGetInfo(SLR_PIP_TYPE));
        uint16_t width = 0, length = 0, x = 0, y = 0;
        drvif_scaler_get_mp_window_size(type, &width, &length);
        drvif_scaler_get_mp_window_pos(uint8_t(Scaler_PipGetInfo(SLR_PIP_VALUE)), type, &x, &y);
        *sub = window(x, width, y, length);
    }
}

void drvif_scalerdisplay_get_mp_main_offset(uint16_t* h, uint16_t* v)
{
    uint16_t width = 0, length = 0;
    // Type 16 reports the window size of type 3 as the offset; otherwise both results are 0. The
    // output pointers are written without a null check.
    if (Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0 && Scaler_PipGetInfo(SLR_PIP_TYPE) == 16)
        drvif_scaler_get_mp_window_size(3, &width, &length);
    *h = width;
    *v = length;
}

void drvif_scalerdisplay_report_timing()
{
    const uint32_t hTotal = reg_get(kDtgHTotals, kDtgHTotal);
    uint32_t vTotal = reg_get(kDtgVTotal, kDtgVTotalField);
    const uint32_t hStart = reg_get(kDtgHActive, kDtgActiveStart);
    const uint32_t vStart = reg_get(kDtgVActive, kDtgActiveStart);
    // With frame sync on, the measured line total replaces the programmed one. The exception is
    // 120 Hz 3D output from a frame-synced VO source, which keeps the register value.
    if ((IoReg_Read32(kDtgControl) & kDtgFrameSync.mask()) != 0) {
        const bool sg3D = Panel_Get3DSGOutput120Hz() != 0 && Scaler_GetInputSrcType() == _SRC_VO &&
                          drvif_scaler3d_is3DOutput() != 0 &&
                          Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_FRAMESYNC) == 1;
        if (!sg3D)
            vTotal = framesync_measure_dvtotal();
    }
    drvif_scalerdisplay_timing_report_hook(hTotal, vTotal, hStart, vStart);
}

void drvif_scalerdisplay_timing_report_hook(uint32_t, uint32_t, uint32_t, uint32_t) {}

void drvif_scalerdisplay_set_drop()
{
    // Half the surplus width, which is the share of one side. The display width must not be below
    // the panel width, as the difference is turned into an unsigned number.
    const uint32_t pad = uint32_t(Panel_GetDispWidth() - Panel_GetWidth()) >> 1;
    if (pad == 0 || GET_HDMI_3DTYPE(Scaler3DMode) != HDMI3D_RSV0)
        return;
    // Rounded up to an even count: a pad of 5 drops 6 pixels, a pad of 12 stays 12. A memory width
    // of 1920 with 6 dropped leaves an input size of 1914.
    const uint32_t drop = (pad + 1) & ~1u;
    const uint32_t width = Scaler_DispGetInputInfo(SLR_INPUT_MEM_ACT_WID);
    const uint32_t size = width - drop;
    drv_scaler_wait_dline();
    reg_set(kScaleUpInputSize, kScaleUpInputH, size);
    // Each of the two registers gets its own wait, so neither write relies on the time left by the
    // other.
    drv_scaler_wait_dline();
    IoReg_Mask32(kScaleUpDrop, ~kDropField, (drop << kDropShift) & kDropField);
    printf("[DISP] Drop/Size=%d/%d(%d)\n", int(drop), int(size), int(width));
}

bool drvif_scalerdisplay_is_pc_source()
{
    const uint8_t type = Scaler_GetInputSrcType();
    // VGA counts without further checks. HDMI counts when the link is not in HDMI mode or its
    // video format is 0; the format is asked for only in HDMI mode.
    return type == _SRC_VGA || (type == _SRC_HDMI && (drvif_IsHDMI() == 0 || drvif_Hdmi_GetVideoFormat() == 0));
}
