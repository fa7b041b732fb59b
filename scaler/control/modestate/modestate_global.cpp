// Global scaler messages: the commands the dispatcher hands over first,
// whatever state the displays are in, and the mode-state table registry.
#include "scaler/control/modestate/modestate_global.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "inputs/adc.h"
#include "inputs/hdmi.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "rpc/agents/video_agent.h"
#include "scaler/control/modestate/modestate.h"
#include "scaler/control/modestate/modestate_vo.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/control/scaler_size_position.h"
#include "scaler/control/scaler_task.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_3ddma.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/timing/adc_color.h"
#include "scaler/timing/auto_adjust.h"
#include "scaler/timing/auto_func.h"
#include "scaler/timing/framesync.h"
#include "scaler/timing/mode_table.h"
#include "scaler/timing/ypbpr_color.h"

// Carries out commands that do not depend on one display's state, and keeps the 3D history and
// registered tables they need. modestate_global_process_msg first updates the 3D history, then
// removes the command from the queue and hands it to one handler. A handler does the work itself,
// posts follow-up commands, or rewrites the message so that the dispatcher goes on with another
// command. The 3D handlers edit the shared byte Scaler3DMode and then queue a tick or source
// change for the main display. Auto-colour results and table pointers are atomics because other
// threads may use them.
int32_t ulLast3DMsg = _UI2FL_3D_MODE_FIRST;
int32_t ulLastGlobal3DMsg;
uint8_t bVoFrameRateMode;

namespace {

// ---- 3D mode byte and commands

constexpr uint8_t kKindMask = 0x03;
// Scaler3DMode packs the kind in bits 1:0, the structure in bits 5:2 and the left/right swap in
// bit 6. Kind 3 with structure 8 gives 0x20 | 0x03 = 0x23. The setters below keep the bits they do
// not own, bit 7 included.
constexpr uint8_t kStructureMask = 0x3c;
constexpr int kStructureShift = 2;
constexpr uint8_t kLrSwapBit = 0x40;
constexpr uint8_t kStructureNone = HDMI3D_RSV0;
constexpr uint8_t kStructureReset = HDMI3D_2D;  // after 3D off
constexpr uint8_t kKind3DAs2D = 3;
constexpr uint8_t kSrcType9 = 9;
constexpr uint8_t kFromVo = 6;

// The order of these numbers matters: lr_value and modestate_set_vo_framerate_mode compare them by
// range, so 30 to 33 must stay together and 34 must stay below 39.
constexpr int kCmd3DOff = 28, kCmd3DMode1 = 29, kCmdSideBySide = 30, kCmdFramePacking = 31,
              kCmdTopBottom = 32, kCmd2Dcvt3D = 33, kCmdStructure9 = 34, kCmd3DMode11 = 39,
              kCmdAs2DSideBySide = 40, kCmdAs2DFramePacking = 41, kCmdAs2DTopBottom = 42;
// Commands 48 and 49 lie above this limit and leave ulLast3DMsg alone, so a left/right swap during
// 2D-to-3D conversion does not hide that 33 was the last mode chosen.
constexpr int kCmdLast3DKept = kCmdAs2DTopBottom;

uint8_t kind() { return uint8_t(Scaler3DMode & kKindMask); }
uint8_t structure() { return uint8_t((Scaler3DMode & kStructureMask) >> kStructureShift); }
void set_kind(uint8_t k) { Scaler3DMode = uint8_t((Scaler3DMode & ~kKindMask) | (k & kKindMask)); }
void set_structure(uint8_t s)
{
    // The mask after the shift keeps an oversized value out of the swap bit: structure 16 would
    // shift to 0x40 and is cut to 0.
    Scaler3DMode = uint8_t((Scaler3DMode & ~kStructureMask) | ((s << kStructureShift) & kStructureMask));
}
void set_lr_swap_bit(bool on)
{
    Scaler3DMode = uint8_t(on ? Scaler3DMode | kLrSwapBit : Scaler3DMode & ~kLrSwapBit);
}

// ---- auto colour, read by application threads

std::atomic<uint8_t> g_autocolor_busy{0};
// 0 is the initial value as well as the VGA success value, so a reader has to know that a run took
// place before it trusts this result.
std::atomic<int32_t> g_autocolor_vga{0};
std::atomic<int32_t> g_autocolor_ypbpr{0};

// ---- the tables (types 0-3 and the display-on hook 6)

constexpr int kTableTypes = 7;
// Holds bare pointers without a length or ownership. The registered tables must stay alive and
// writable, because the VGA auto adjust and the YPbPr auto colour write into their rows. Each slot
// is null until registration.
std::atomic<void*> g_tables[kTableTypes];

// Types 4 and 5 have a slot in the array but are never stored, so modestate_get_table gives null
// for them.
bool kept_type(int type) { return (type >= 0 && type <= 3) || type == 6; }

// A 12-byte mode record of the type-0 (VGA mode index) or type-3 (source
// index) table: null without the table or outside it.
ModeCurrInfo* mode_record(int type, uint32_t index)
{
    auto* table = static_cast<ModeCurrInfo*>(modestate_get_table(type));
    // The pointer carries no size, so these counts are the bound. A type-0 table needs a row for
    // each VGA mode, a type-3 table one for each input source.
    const uint32_t rows = type == 0 ? drvif_mode_table_rows(MODE_TABLE_VGA) : Scaler_GetInputSrcCount();
    return table != nullptr && index < rows ? table + index : nullptr;
}

AdcColorData* ypbpr_row(uint32_t index)
{
    auto* rows = static_cast<AdcColorData*>(modestate_get_table(2));
    // A registered type-2 table must hold SCALER_YPBPR_COLOR_ROWS rows, since the index is checked
    // against that constant alone.
    return rows != nullptr && index < SCALER_YPBPR_COLOR_ROWS ? rows + index : nullptr;
}

// ---- displays

uint8_t cur_type() { return Scaler_GetInputSrcType(); }
bool hdmi_like(uint8_t type) { return type == _SRC_HDMI || type == kSrcType9; }
// Takes no display number and so works on the current display, which select_scan_display may
// change just before; main_state names the main display explicitly.
void set_state(uint8_t state) { Scaler_DispSetInputInfo(SLR_INPUT_STATE, state); }
uint32_t main_state() { return Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_STATE); }

void free_run()
{
    drv_scaler_wait_dline();
    drvif_scaler_set_display_timing_mode(0);
}

// ---- messages 14-24

void aspect_ratio_change(int* m)
{
    // With frame-rate conversion option 1 the picture is hidden and the re-set-up flag raised
    // before the message becomes a re-set-up. With another option the message is rewritten
    // whatever state the main display is in.
    if (Scaler_GetActiveModeFRCOption() == 1) {
        // Without an active main display the change is dropped: 14 has no
        // state handler.
        if (main_state() == _MODE_STATE_ACTIVE) {
            Scaler_ForceBg(SLR_MAIN_DISPLAY, 0, 1);
            Scaler_SetActiveModeResetupFlag(1);
            *m = _UI2FL_MAIN_RESETUP;
            // Free run is skipped when three things hold together: the display is not in frame
            // sync, last-line tuning is enabled, and the last line is already tuned. Frame sync 0,
            // option 1 and done 1 give fs = 0; frame sync 1 gives free run whatever the other two
            // say.
            int fs = 1;
            if (Scaler_DispGetInputInfo(SLR_INPUT_FRAMESYNC) != 1 && Scaler_GetFRCLastLineTuneOption() == 1 &&
                framesync_get_frc_lastline_done() == 1)
                fs = 0;
            if (fs == 1)
                free_run();
        }
    } else {
        *m = _UI2FL_MAIN_RESETUP;
    }
    // State 4 steps back to 3 in both branches, even when the aspect change itself was dropped
    // above.
    if (scaler_2Dcvt3D_get_vgip2CurState() == 4)
        scaler_2Dcvt3D_set_vgip2CurState(3);
}

void swap_sources(int* m)
{
    // The search lets the sub display start after repeated failures of the main one. Starting
    // again from 0 gives the new main source its full number of attempts.
    ucMainDetectFailCount = 0;
    *m = _UI2FL_MAIN_SRC_CHANGE;
    // The main source change goes on through the rewritten message, while the sub one waits in the
    // queue.
    Scaler_PostCommand(_UI2FL_SUB_SRC_CHANGE);
    framesync_resetDoubleDVS();
    CVoSetReleaseFlag(0);
    modestate_release_source(SLR_SUB_DISPLAY);
    modestate_flags = uint8_t(modestate_flags | MODESTATE_SUB_SRC_CHANGE);
    Scaler_PipSetInfo(SLR_PIP_FLAG4, 1);
    if (Scaler_SrcTableGetFrom(Scaler_GetDispSourceIndex(SLR_MAIN_DISPLAY)) == kFromVo ||
        Scaler_SrcTableGetFrom(Scaler_GetDispSourceIndex(SLR_SUB_DISPLAY)) == kFromVo)
        CVoRequestInfo();
}

void select_scan_display()
{
    // The main display wins when both show TV, so one scan drives one display.
    if (Scaler_DispGetInputSrcType(SLR_MAIN_DISPLAY) == _SRC_TV) {
        Scaler_SetCurDisplay(SLR_MAIN_DISPLAY);
        Scaler_PostCommand(_UI2FL_MAIN_TICK);
    } else if (Scaler_DispGetInputSrcType(SLR_SUB_DISPLAY) == _SRC_TV) {
        Scaler_SetCurDisplay(SLR_SUB_DISPLAY);
        Scaler_PostCommand(_UI2FL_SUB_TICK);
    }
    // Also runs when neither display shows TV; the current display then stays selected and still
    // goes to hold.
    set_state(_MODE_STATE_HOLD);
}

constexpr uint32_t kAdcMeasure = 0xb8020200;
// Cleared around the VGA auto adjust and the VGA auto colour and set again afterwards, whatever
// their result. A new exit between the two writes would have to restore it.
constexpr uint32_t kAdcMeasureBit31 = 1u << 31;

void vga_auto_adjust()
{
    const uint32_t source = Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_UI_SOURCE);
    const uint32_t mode = Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_MODE_TABLE_INDEX);
    const ModeCurrInfo* screen = mode_record(3, source);
    ModeCurrInfo* vga = mode_record(0, mode);
    // Both records are checked before the begin message goes out, so a refusal cannot leave the UI
    // with a begin and no end.
    if (screen == nullptr || vga == nullptr) {
        printf("[modestate] VGA auto adjust refused: no screen record %u or VGA mode record %u\n", source, mode);
        return;
    }
    // 100 in both directions stands for no zoom and stays in place if the getter writes nothing.
    // Any other value makes the media size go back to normal before the measurement.
    float h = 100.0f, v = 100.0f;  // no extra-buffer zoom
    Scaler_GetExtraBufferZoom(&h, &v);
    if (h != 100.0f || v != 100.0f)
        Scaler_ResetMediaSize();
    Scaler_SendMessageToUI(_FL2UI_AUTO_ADJUST_BEGIN);
    // Written into the registered type-0 table, so this mode keeps the screen record's horizontal
    // position as the starting value for drvif_auto_config.
    vga->hPosition = screen->hPosition;
    printf("================> Scaler_SendMessageToUI(_FL2UI_AUTO_ADJUST_BEGIN) 2222 ");
    IoReg_ClearBits(kAdcMeasure, kAdcMeasureBit31);
    const uint8_t result = drvif_auto_config(SLR_MAIN_DISPLAY);
    IoReg_SetBits(kAdcMeasure, kAdcMeasureBit31);
    // A lost ADC lock: the main display searches again.
    if (result == AUTO_ABORT)
        Scaler_PostCommand(_UI2FL_MAIN_TICK);
    Scaler_SendMessageToUI(_FL2UI_AUTO_ADJUST_END);
}

constexpr uint32_t kYPbPrColorSplit = 3;  // rows 0-3 and 4-14 share their colour

void adc_auto_color()
{
    printf("######_UI2FL_ADC_AUTOCOLOR_START");
    const uint8_t type = Scaler_DispGetInputSrcType(SLR_MAIN_DISPLAY);
    const uint32_t index = Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_MODE_TABLE_INDEX);
    AdcColorData* row = type == _SRC_YPBPR ? ypbpr_row(index) : nullptr;
    // A refusal comes before busy is raised: the earlier results stay, and no done message is
    // sent.
    if (type == _SRC_YPBPR && row == nullptr) {
        printf("[modestate] ADC auto colour refused: no YPbPr colour row %u\n", index);
        return;
    }
    g_autocolor_busy = 1;
    // A source that is neither leaves both results at their load values.
    int32_t ry = 0, rv = 0;
    if (type == _SRC_YPBPR) {
        ry = YPbPr_Adjustment(SLR_MAIN_DISPLAY, row, 1);
        ADC_SaveInputSelect();
        if (ry == 1) {
            // The found colour goes to the whole group of the measured row. Index 2 fills rows 0
            // to 3; index 7 fills rows 4 up to the last one. A failed adjustment copies nothing.
            const uint32_t first = index > kYPbPrColorSplit ? kYPbPrColorSplit + 1 : 0;
            const uint32_t last = index > kYPbPrColorSplit ? SCALER_YPBPR_COLOR_ROWS - 1 : kYPbPrColorSplit;
            const AdcColorData found = *row;
            for (uint32_t r = first; r <= last; ++r)
                *ypbpr_row(r) = found;
        }
    } else if (type == _SRC_VGA) {
        IoReg_ClearBits(kAdcMeasure, kAdcMeasureBit31);
        rv = drvif_vga_autocolor(SLR_MAIN_DISPLAY);
        IoReg_SetBits(kAdcMeasure, kAdcMeasureBit31);
    }
    // Both results are stored before busy falls, so a thread that sees busy return to 0 reads
    // finished values. A YPbPr run also sets the VGA result to 0 and the reverse, so the reader
    // must pick the result of the source type that ran.
    g_autocolor_ypbpr = ry;
    g_autocolor_vga = rv;
    g_autocolor_busy = 0;
    // The two drivers report success differently, YPbPr with 1 and VGA with 0. The UI hears of
    // success alone; a failure shows only in the stored results.
    if ((type == _SRC_YPBPR && ry == 1) || (type == _SRC_VGA && rv == 0))
        Scaler_SendMessageToUI(_FL2UI_AUTOCOLOR_DONE);
    printf("_UI2FL_ADC_AUTOCOLOR_START usResult=%d, usResult_ypbpr=%d\n", int(rv), int(ry));
}

// ---- 3D commands

bool vo_source() { return cur_type() == _SRC_VO; }

// Display restart of a 3D command: an HDMI input is detected again (state
// 1, tick), any other source runs a full main source change.
void restart(bool hdmi)
{
    // For HDMI this value is replaced at once by the search state. Other sources stay in the init
    // state until the posted source change is handled.
    set_state(_MODE_STATE_INIT);
    if (hdmi) {
        set_state(_MODE_STATE_SEARCH);
        Scaler_PostCommand(_UI2FL_MAIN_TICK);
    } else {
        Scaler_PostCommand(_UI2FL_MAIN_SRC_CHANGE);
    }
}

void off_2dcvt3d()
{
    // Conversion settings are touched on 120 Hz panels alone, so callers need no check of their
    // own.
    if (Panel_Get120HzSupport() == 0)
        return;
    Scaler_Set3DInfo(SLR_3D_DISP3D, 0);
    scaler_2Dcvt3D_set_userEnableStatus(0);
}

uint8_t lr_value(int m)
{
    // Commands 28 to 34 take the left/right order from the panel configuration, 39 and above from
    // the stored initial order. Command 31 reads the configuration byte, 41 the initial order.
    return m <= kCmdStructure9 ? Panel_GetConfigByte55() : uint8_t(Scaler_Get3DInitLROrder());
}

void vo_3d_init(uint8_t structure)
{
    if (vo_source() && drvif_scaler3d_isVo3DEnabled() != 0)
        drvif_scaler3d_init_vo_3d_mode(structure);
}

// Reads the byte as it stands, so the answer depends on whether the caller has already changed
// kind or structure. It selects the cases in which the 3D DMA is stopped or its buffers are
// swapped.
bool no_structure_2d() { return kind() == 0 && structure() == kStructureNone; }

void force_2d(int32_t on)
{
    CLNT clnt;
    prepareCLNT(&clnt, RPC_BLOCK | RPC_INTR_RING, 100, 0);
    // The call returns either a reply that is freed here or the marker RPC_CALL_FAILED, which is
    // no heap pointer and must not reach free.
    HRESULT* reply = VIDEO_RPC_VOUT_ToAgent_Force2D_0(&on, &clnt);
    if (static_cast<void*>(reply) == RPC_CALL_FAILED)
        printf("VIDEO_RPC_VOUT_ToAgent_Force2D_0  fail\n");
    else
        free(reply);
}

// 28, 29, 39: 3D off, 3D mode 1, 3D mode 11.
void three_d_off(int m, bool hdmi)
{
    // With the kind at 0 from here on, no_structure_2d below depends on the structure alone.
    set_kind(0);
    if (hdmi) {
        set_state(_MODE_STATE_SEARCH);
        Scaler_PostCommand(_UI2FL_MAIN_TICK);
    } else {
        // A waiting tick is dropped so that it does not start a detection ahead of the full source
        // change.
        Scaler_RemoveCommand(_UI2FL_MAIN_TICK);
        Scaler_PostCommand(_UI2FL_MAIN_SRC_CHANGE);
    }
    const uint8_t lr = lr_value(m);
    // Set first and cleared again for 29 and 39, so command 28 is the one that leaves the swap bit
    // on.
    set_lr_swap_bit(true);
    if (m == kCmd3DMode1) {
        set_lr_swap_bit(false);
        force_2d(0);
    } else if (m == kCmd3DMode11) {
        set_lr_swap_bit(false);
        // Command 39 forces 2D where the picture is made: in the video output for a VO source
        // without a structure, otherwise in the HDMI input for interlaced 2D.
        // modestate_global_process_msg takes the HDMI setting back at the next 3D command below
        // 48.
        if (vo_source() && no_structure_2d())
            force_2d(1);
        else if (drvif_scaler3d_isHdmiInterlaced2D() != 0)
            drvif_Hdmi_Set3Dto2D(1, 0);
    }
    if (m != kCmd3DMode1)
        vo_3d_init(kStructureReset);
    // Needs the structure of the mode being left, so it has to stand before command 28 resets the
    // structure further down.
    if (structure() == kStructureNone || drvif_scaler3d_isFrameSeqPanel() != 0)
        memory_3ddma_disable();
    if (Panel_Get120HzSupport() != 0) {
        // The conversion state is read before off_2dcvt3d clears the user enable. The first
        // argument is 0 just for a VO source with the conversion idle.
        drvif_scaler_set_measure_guard(vo_source() && scaler_2Dcvt3D_get_vgip2CurState() == 0 ? 0 : 1, 0);
        off_2dcvt3d();
    }
    if (m == kCmd3DOff)
        set_structure(kStructureReset);
    Scaler_Set3DInfo(SLR_3D_TYPE, kind());
    Scaler_Set3DInfo(SLR_3D_LR_SWAP, lr);
    Scaler_Set3DInfo(SLR_3D_DEPTH, 0);
    Scaler_Set3DInfo(SLR_3D_SHIFT, 0);
    drvif_scaler_set_display_valid(0);
    Scaler_SendDisp3DInfo();
}

// 30, 31, 32, 34: a 3D input of the given structure shown in 3D.
void three_d_input(int m, uint8_t wanted, bool hdmi)
{
    // Kind and structure still describe the previous mode here, so this stops the DMA that mode
    // may have used.
    if (no_structure_2d() || drvif_scaler3d_isFrameSeqPanel() != 0)
        memory_3ddma_disable();
    // When the video output handles the 3D itself, the scaler is told of no structure, which makes
    // the kind 0 below. Otherwise the scaler gets the wanted structure.
    if (vo_source() && drvif_scaler3d_isVo3DEnabled() != 0 && scaler_2Dcvt3D_get_vgip2CurState() == 0) {
        drvif_scaler3d_init_vo_3d_mode(wanted);
        set_structure(kStructureNone);
    } else {
        set_structure(wanted);
    }
    set_lr_swap_bit(true);
    const uint8_t lr = lr_value(m);
    // Command 30 from a non-VO source gives kind 2 on a panel for which Panel_Get3DPRPanel is set
    // and kind 1 on others; the video-output path above gives 0. It must follow the structure
    // update.
    set_kind(structure() == kStructureNone ? 0 : Panel_Get3DPRPanel() != 0 ? 2 : 1);
    restart(hdmi);
    off_2dcvt3d();
    Scaler_Set3DInfo(SLR_3D_LR_SWAP, lr);
}

// 33: 2D-to-3D conversion.
void two_d_to_3d()
{
    if (Panel_Get120HzSupport() == 0)
        return;
    if (no_structure_2d() || drvif_scaler3d_isFrameSeqPanel() != 0)
        memory_3ddma_disable();
    // The picture is hidden and the display set to free run before the conversion sources and
    // modes change beneath it.
    Scaler_ForceBg(SLR_MAIN_DISPLAY, 0, 1);
    free_run();
    if (scaler_2Dcvt3D_get_vgip2CurState() != 0)
        scaler_2Dcvt3D_set_srcEnableStatus(0);
    set_kind(0);
    set_structure(kStructureNone);
    // The byte is back to plain 2D by now, and dropping the pending tick makes the source change
    // the next step for the main display.
    Scaler_RemoveCommand(_UI2FL_MAIN_TICK);
    Scaler_PostCommand(_UI2FL_MAIN_SRC_CHANGE);
    scaler_2Dcvt3D_set_userEnableStatus(1);
    vo_3d_init(kStructureReset);
    uint8_t lr = 0;
    // The panel type decides decimation and output together. The first case uses decimation 0 and
    // display mode 2, or 0 when the picture is kept in 2D; 120 Hz shutter-glass output uses
    // decimation 2, and the rest decimation 1 with forced horizontal decimation. Both of the
    // latter use display mode 1 and leave the left/right swap at 0.
    if (Panel_Get3DPRPanel() != 0) {
        scaler_2Dcvt3D_set_picDeciMode(0);
        scaler_2Dcvt3D_set_forceHoriDecimEnableStatus(0);
        Scaler_Set3DInfo(SLR_3D_DISP3D, drvif_scaler3d_is2Dcvt3DKeep2D() != 0 ? 0 : 2);
        lr = Panel_GetConfigByte55();
    } else {
        const bool sg120 = Panel_Get3DSGOutput120Hz() != 0;
        scaler_2Dcvt3D_set_picDeciMode(sg120 ? 2 : 1);
        scaler_2Dcvt3D_set_forceHoriDecimEnableStatus(sg120 ? 0 : 1);
        Scaler_Set3DInfo(SLR_3D_DISP3D, 1);
    }
    Scaler_Set3DInfo(SLR_3D_LR_SWAP, lr);
}

// 40, 41, 42: a 3D input of the given structure shown in 2D.
void three_d_as_2d(int m, uint8_t wanted, bool hdmi)
{
    if (vo_source() || drvif_scaler3d_isFrameSeqPanel() != 0)
        memory_3ddma_disable();
    set_structure(wanted);
    vo_3d_init(kStructureReset);
    set_lr_swap_bit(true);
    const uint8_t lr = lr_value(m);
    // Kind 3 keeps the input's structure in the byte while the picture is shown in 2D.
    set_kind(kKind3DAs2D);
    restart(hdmi);
    off_2dcvt3d();
    Scaler_Set3DInfo(SLR_3D_TYPE, kKind3DAs2D);
    Scaler_Set3DInfo(SLR_3D_LR_SWAP, lr);
}

// 49: a 3D input shown in 2D, structure unchanged.
void three_d_as_2d_kept(int m, bool hdmi)
{
    const uint8_t lr = lr_value(m);
    set_kind(kKind3DAs2D);
    set_state(_MODE_STATE_INIT);
    if (hdmi) {
        // This step is what sets the command apart from restart: an HDMI picture is hidden before
        // it is searched again.
        Scaler_ForceBg(SLR_MAIN_DISPLAY, 0, 1);
        set_state(_MODE_STATE_SEARCH);
        Scaler_PostCommand(_UI2FL_MAIN_TICK);
    } else {
        Scaler_PostCommand(_UI2FL_MAIN_SRC_CHANGE);
    }
    off_2dcvt3d();
    Scaler_Set3DInfo(SLR_3D_TYPE, kKind3DAs2D);
    Scaler_Set3DInfo(SLR_3D_LR_SWAP, lr);
}

uint32_t toggle_lr()
{
    // Any non-zero value counts as swapped and becomes 0; 0 becomes 1. The new value is returned
    // for the callers that log it.
    const uint32_t value = (Scaler_Get3DInfo(SLR_3D_LR_SWAP) == 0 ? 1u : 0u) & 1u;
    Scaler_Set3DInfo(SLR_3D_LR_SWAP, value);
    return value;
}

// 48: left/right inverse.
void lr_inverse()
{
    // The cases are tried in order and the first match wins. Kind 3, shown in 2D, matches none of
    // them, so the command then changes nothing.
    const uint8_t k = kind();
    const int cm = drvif_scaler3d_get_2Dcvt3DMode();
    if (k == 2) {
        if (drvif_scaler3d_isFrameSeqPanel() != 0) {
            toggle_lr();
            memory_3ddma_swap_buffer();
        } else {
            toggle_lr();
            // The field is unsigned but holds a signed amount: 5 becomes 0xfffffffb, that is -5,
            // and a second inverse brings back 5.
            Scaler_Set3DInfo(SLR_3D_FIELD15, uint32_t(-int32_t(Scaler_Get3DInfo(SLR_3D_FIELD15))));
            Scaler_SendDisp3DInfo();
        }
        printf("[3D] LR inverse [%d]\n", int(Scaler_Get3DInfo(SLR_3D_LR_SWAP)));
    } else if (Panel_Get120HzSupport() != 0 && k == 0 && cm == 2) {
        const uint32_t value = toggle_lr();
        if (no_structure_2d())
            memory_3ddma_swap_buffer();
        printf("[2D3D] LR inverse [%d]\n", int(value));
    } else if (no_structure_2d()) {
        const uint32_t value = toggle_lr();
        memory_3ddma_swap_buffer();
        printf("[3D][VO] LR inverse [%d]\n", int(value));
    } else if ((Panel_Get3DSGOutput120Hz() != 0 && k == 1) || (k == 0 && cm == 1)) {
        // Reached by kind 1 on a 120 Hz shutter-glass output, or by kind 0 with conversion mode 1;
        // sending the display information again replaces a buffer swap here.
        toggle_lr();
        Scaler_SendDisp3DInfo();
    }
}

void three_d_command(int m, bool hdmi)
{
    // The command is dropped on a panel without 3D, although the history kept by
    // modestate_global_process_msg has already recorded it.
    if (Panel_Get3DSupport() == 0)
        return;
    switch (m) {
    case kCmd3DOff:
    case kCmd3DMode1:
    case kCmd3DMode11: three_d_off(m, hdmi); break;
    case kCmdSideBySide: three_d_input(m, HDMI3D_SIDE_BY_SIDE_HALF, hdmi); break;
    case kCmdFramePacking: three_d_input(m, HDMI3D_FRAME_PACKING, hdmi); break;
    case kCmdTopBottom: three_d_input(m, HDMI3D_TOP_AND_BOTTOM, hdmi); break;
    case kCmdStructure9: three_d_input(m, HDMI3D_RSV1, hdmi); break;
    case kCmd2Dcvt3D: two_d_to_3d(); break;
    case kCmdAs2DSideBySide: three_d_as_2d(m, HDMI3D_SIDE_BY_SIDE_HALF, hdmi); break;
    case kCmdAs2DFramePacking: three_d_as_2d(m, HDMI3D_FRAME_PACKING, hdmi); break;
    case kCmdAs2DTopBottom: three_d_as_2d(m, HDMI3D_TOP_AND_BOTTOM, hdmi); break;
    case _UI2FL_LR_INVERSE: lr_inverse(); break;
    case _UI2FL_3D_AS_2D: three_d_as_2d_kept(m, hdmi); break;
    default: break;
    }
}

bool three_d_message(int m) { return m >= _UI2FL_3D_MODE_FIRST && m <= _UI2FL_3D_AS_2D; }

}  // namespace

int modestate_is_hdmi_3d_restart(const int* message)
{
    const int m = *message;
    // Compared before the new command is stored below. After 33, a 30 on HDMI gives 0 and so a
    // full source change; a 31 right after it gives 1 and so a plain new search.
    const int restart = three_d_message(m) && m != kCmd2Dcvt3D && hdmi_like(cur_type()) &&
                                ulLast3DMsg != kCmd2Dcvt3D
                            ? 1
                            : 0;
    if (m >= _UI2FL_3D_MODE_FIRST && m <= kCmdLast3DKept)
        ulLast3DMsg = m;
    return restart;
}

void modestate_set_vo_framerate_mode(int message)
{
    if (message == kCmd3DMode1)
        return;
    // Mode 1 needs a VO source and a command from 30 to 33: 31 gives 1, while 28 or 34 gives 0.
    // The comparison with the last mode then keeps an unchanged value from being sent again.
    const uint8_t v = vo_source() && message >= kCmdSideBySide && message <= kCmd2Dcvt3D ? 1 : 0;
    if (v == bVoFrameRateMode)
        return;
    drvif_scaler_voFrameRateControl_set_curMode(v);
    if (drvif_scaler3d_isVo3DEnabled() == 0)
        drvif_scaler3d_voFrameRateControl_set_forceMaxFrameRate(1, v == 0 ? 1 : 0);
    bVoFrameRateMode = v;
}

int modestate_global_process_msg(int* message)
{
    // A reference to the caller's message, so m changes when a handler rewrites it. Code that
    // needs the original number has to run before the switch.
    int& m = *message;
    if (m == _UI2FL_ADC_AUTOCOLOR_START)
        printf("modestate_global_process_msg(),msg=_UI2FL_ADC_AUTOCOLOR_START");
    // Called for each message, because this call also keeps the last 3D command up to date.
    const bool hdmi = modestate_is_hdmi_3d_restart(message) == 1;
    if (three_d_message(m)) {
        if (Panel_Get3DSGOutput120Hz() != 0)
            modestate_set_vo_framerate_mode(m);
        // Uses the previous command, so it must come before the update below. Leaving command 39
        // switches the HDMI 3D-to-2D handling off again, while 48 and 49 leave it on.
        if (ulLastGlobal3DMsg == kCmd3DMode11 && m < _UI2FL_LR_INVERSE)
            drvif_Hdmi_Set3Dto2D(0, 0);
        if (m < _UI2FL_LR_INVERSE)
            ulLastGlobal3DMsg = m;
    }
    // Removed under its original number, before the handlers turn the message into another command
    // or post new ones.
    Scaler_RemoveCommand(m);

    switch (m) {
    case _UI2FL_ASPECT_RATIO: aspect_ratio_change(message); return 0;
    case _UI2FL_PIP_TYPE_CHANGE:
        modestate_chang_mp_type_proc();
        Scaler_PipSetInfo(SLR_PIP_FLAG5, 1);
        Scaler_PipSetInfo(SLR_PIP_FLAG4, 1);
        return 1;
    case _UI2FL_SWAP: swap_sources(message); return 0;
    case _UI2FL_MAIN_ATV_SCAN:
        Scaler_SetTVScanMode(ScalerTvScanState{SCALER_TV_SCANNING, 2});
        select_scan_display();
        return 0;
    case _UI2FL_SUB_ATV_SCAN: select_scan_display(); return 0;
    case _UI2FL_DISPLAY_GATE:
        modestate_flags = uint8_t(modestate_flags | MODESTATE_DISPLAY_GATE);
        return 1;
    case _UI2FL_VGA_AUTO_ADJUST: vga_auto_adjust(); return 0;
    case _UI2FL_ADC_AUTOCOLOR_START: adc_auto_color(); return 0;
    case _UI2FL_RELEASE_SOURCES:
        modestate_release_source(SLR_MAIN_DISPLAY);
        // The sub display's source is released only while picture-in-picture is on; the main one
        // in either case.
        if (Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0)
            modestate_release_source(SLR_SUB_DISPLAY);
        return 0;
    default:
        if (three_d_message(m))
            three_d_command(m, hdmi);
        return 0;
    }
}

int modestate_register_table(int type, void* table)
{
    if (table == nullptr)
        return 0;
    // Registering a kept type again replaces the earlier pointer without freeing it.
    if (kept_type(type))
        g_tables[type] = table;
    return 1;
}

// The range check guards the array index: -1 and 7 both give null.
void* modestate_get_table(int type) { return type >= 0 && type < kTableTypes ? g_tables[type].load() : nullptr; }

int modestate_get_autocolor_busy() { return g_autocolor_busy; }
int modestate_get_autocolor_result_vga() { return g_autocolor_vga; }
int modestate_get_autocolor_result_ypbpr() { return g_autocolor_ypbpr; }
