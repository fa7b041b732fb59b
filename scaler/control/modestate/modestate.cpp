// The mode state machine of the two displays: the dispatcher of the scaler
// worker's commands, the source change (release the old input, initialise
// the new one), the active and hold states and the release of a source.
#include "scaler/control/modestate/modestate.h"

#include <cstdio>

#include "inputs/input_handlers.h"
#include "platform/panel/panel_parameter.h"
#include "scaler/control/modestate/modestate_2dcvt3d.h"
#include "scaler/control/modestate/modestate_src_handler.h"
#include "scaler/control/modestate/modestate_vo.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_task.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_3ddma.h"
#include "scaler/display/scaler_aclk.h"
#include "scaler/display/scaler_clock.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/pq/color_gamma.h"
#include "scaler/timing/framesync.h"
#include "scaler/timing/mode_measure.h"

// Takes scaler commands one at a time and drives each display through search, active and hold.
// modestate_process_msg picks the display from the command number, turns a source change into
// release, initialisation and a first search step, then passes the message to the handler of the
// display's mode state. Active and hold request the display's next tick after each message, which
// keeps the machine running. The handlerRow of a source table entry indexes this array, so the row
// order must match that table. modestate_flags carries the main-before-sub order between commands.
SRC_HANDLER_ROW SRC_HANDLER[SRC_HANDLER_ROWS] = {
    {CAVSVInitial, CAVSVDetectMode, CAVSVCheckMode, CAVSVInProcSetup, CAVSVRelease},
    {CTVInitial, CTVDetectMode, CTVCheckMode, CTVInProcSetup, CTVRelease},
    {CHDMIInitial, CHDMIDetectMode, CHDMICheckMode, CHDMIInProcSetup, CHDMIRelease},
    {CVGAInitial, CVGADetectMode, CVGACheckMode, CVGAInProcSetup, CVGARelease},
    {CYPbPrInitial, CYPbPrDetectMode, CYPbPrCheckMode, CYPbPrInProcSetup, CYPbPrRelease},
    {CVoInitial, CUSBDetectMode, CVoCheckMode, CVoInProcSetup, CVoRelease},
};

uint8_t modestate_flags;
uint8_t ucMainDetectFailCount;

namespace {

constexpr int kMainTick = _UI2FL_MAIN_TICK;
constexpr int kSubTick = _UI2FL_SUB_TICK;
constexpr uint8_t kTypeCleanup3D = 17;
constexpr uint8_t kSrcType9 = 9;  // the second HDMI-like type of the 2D-to-3D restart
constexpr uint8_t kStructure7 = 7;

// Ticks that found the ring full, posted by a later dispatch (main, sub).
bool g_tick_deferred[2];

// info, set_info and display_d act on the current display, so Scaler_SetCurDisplay has to select
// it first.
uint32_t info(uint32_t field) { return Scaler_DispGetInputInfo(field); }
void set_info(uint32_t field, uint16_t value) { Scaler_DispSetInputInfo(field, value); }
uint8_t display_d() { return uint8_t(info(SLR_INPUT_DISPLAY)); }
int tick_of(uint8_t display) { return display == 1 ? kSubTick : kMainTick; }

bool tick_pending(int tick)
{
    int pending[SCALER_RING_ENTRIES];
    const int count = Scaler_GetPendingCommands(pending, SCALER_RING_ENTRIES);
    // Bounded by the array as well as by count, so a count above SCALER_RING_ENTRIES cannot read
    // past pending.
    for (int i = 0; i < count && i < SCALER_RING_ENTRIES; ++i)
        if (pending[i] == tick)
            return true;
    return false;
}

int pending_count()
{
    int pending[SCALER_RING_ENTRIES];
    return Scaler_GetPendingCommands(pending, SCALER_RING_ENTRIES);
}

void post_deferred_ticks()
{
    for (int d = 0; d < 2; ++d)
        if (g_tick_deferred[d]) {
            // Cleared before posting because modestate_post_tick sets the flag again if the ring
            // is still full; clearing it afterwards would lose that tick.
            g_tick_deferred[d] = false;
            modestate_post_tick(tick_of(uint8_t(d)));
        }
}

// The registered table's row of a source index, or null outside the table.
const InputSrcTableRow* table_row(uint8_t index)
{
    const InputSrcTableRow* table = Scaler_GetInputSrcTable();
    return table != nullptr && index < Scaler_GetInputSrcCount() ? &table[index] : nullptr;
}

// srcId packs the type in its high byte and the source code in its low byte: 0x0203 gives type 2
// here and 3 in from_of. An index outside the table gives 0 in both.
uint8_t type_of(uint8_t index)
{
    const InputSrcTableRow* row = table_row(index);
    return row != nullptr ? uint8_t(row->srcId >> 8) : 0;
}

uint8_t from_of(uint8_t index)
{
    const InputSrcTableRow* row = table_row(index);
    return row != nullptr ? uint8_t(row->srcId & 0xff) : 0;
}

// The recorded source differs from the selected one while a change is under way: the release still
// finds the old input here, and modestate_initial_process stores the new index only after that.
uint8_t source_of(int display) { return uint8_t(Scaler_DispGetInputInfoByDisp(uint8_t(display), SLR_INPUT_SOURCE)); }
// Type and code of a display's current source (0 when it names no row).
uint8_t src_type(int display) { return type_of(source_of(display)); }
uint8_t src_from(int display) { return from_of(source_of(display)); }
// Type of a display's selected source.
uint8_t selected_type(int display) { return type_of(Scaler_GetDispSourceIndex(display)); }

bool type_hdmi_like(uint8_t type) { return type == _SRC_HDMI || type == kSrcType9; }

// Saved source type 8 or 9, user switch on, and the main selected source 8
// or 9, or VO with the VGIP2 state at least 2.
bool restart_2dcvt3d_hdmi_vo()
{
    if (!type_hdmi_like(scaler_2Dcvt3D_get_vgip1SrcType()) || scaler_2Dcvt3D_get_userEnableStatus() == 0)
        return false;
    const uint8_t type = selected_type(0);
    return type_hdmi_like(type) || (type == _SRC_VO && scaler_2Dcvt3D_get_vgip2CurState() >= 2);
}

void resetup(ScalerDispInfo* record, int message, uint8_t d);
void zoom_and_display_on(ScalerDispInfo* record);

}  // namespace

// Both the source index and the row number it names are checked, so a non-null result can be used
// without further range tests. row is optional and is written only on success; callers set it to
// null beforehand.
const SRC_HANDLER_ROW* modestate_handler_of(uint8_t index, const InputSrcTableRow** row)
{
    const InputSrcTableRow* entry = table_row(index);
    if (entry == nullptr) {
        printf("[modestate] source index %d outside the source table\n", index);
        return nullptr;
    }
    if (entry->handlerRow >= SRC_HANDLER_ROWS) {
        printf("[modestate] source index %d names handler row %d\n", index, entry->handlerRow);
        return nullptr;
    }
    if (row != nullptr)
        *row = entry;
    return &SRC_HANDLER[entry->handlerRow];
}

void modestate_post_tick(int tick)
{
    const int d = tick == kSubTick ? 1 : 0;
    if (tick_pending(tick))
        return;
    // Counts as full one entry early: with a ring of 8 entries, 7 waiting commands would already
    // defer the tick. The flag remembers one tick per display, however often this happens.
    if (pending_count() >= SCALER_RING_ENTRIES - 1) {
        g_tick_deferred[d] = true;
        return;
    }
    Scaler_PostCommand(tick);
}

void modestate_process_msg(int command)
{
    int m = command;
    post_deferred_ticks();
    // Recomputed on each dispatch: the fetch is held only while the VO information has failed and
    // VO is not ready, and is let go once either condition ends.
    CVoSetInfoFetchHold(CVoGetInfoFailFlag() != 0 && CVoGetVoReadyFlag() == 0 ? 1 : 0);

    // The global handler gets the address of m and may replace the command; the tests below use
    // the value it leaves. A result of 1 ends the dispatch here.
    if (modestate_global_process_msg(&m) == 1)
        return;

    if (m >= 1 && m <= 5) {
        Scaler_SetCurDisplay(0);
    } else if (m >= 7 && m <= 12) {
        // Commands 7 to 12 belong to the sub display and go no further while the multi-picture
        // mode is off.
        if (Scaler_PipGetInfo(SLR_PIP_ENABLE) == 0)
            return;
        Scaler_SetCurDisplay(1);
    } else if (m == _UI2FL_MAIN_LEAVE_HOLD || m == _UI2FL_SUB_LEAVE_HOLD) {
        Scaler_SetATVScanFlag(2);
        // Either leave-hold command goes to the main display if that is on hold, otherwise to the
        // sub display; the number of the command does not decide it.
        Scaler_SetCurDisplay(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_STATE) == _MODE_STATE_HOLD ? 0 : 1);
    } else if (m >= _UI2FL_3D_MODE_FIRST && m <= _UI2FL_3D_AS_2D) {
        Scaler_Set3DCmdTaken(1);
    }

    if (m == _UI2FL_MAIN_SRC_CHANGE || m == _UI2FL_SUB_SRC_CHANGE) {
        const uint8_t d = display_d();
        // Checked before anything is released, so an index without a handler leaves the old source
        // and its state untouched.
        if (modestate_handler_of(Scaler_GetDispSourceIndex(d), nullptr) == nullptr) {
            printf("[modestate] source change of display %d refused\n", d);
            Scaler_RemoveCommand(m);
            return;
        }
        Scaler_RemoveCommand(m);
        modestate_initial_process();
        // Set after the initialisation, so the switch below already runs the first search step in
        // this same dispatch, with the message number following the source change.
        set_info(SLR_INPUT_STATE, _MODE_STATE_SEARCH);
        Scaler_SendDispInfo();
        set_info(SLR_INPUT_FAIL_COUNT, 0);
        m = m + 1;
        // VGIP2 state 2 survives modestate_release_source, which resets only higher states. It
        // moves to 3 here, once the VO configuration has been prepared.
        if (Panel_Get120HzSupport() != 0 && scaler_2Dcvt3D_get_vgip2CurState() == 2) {
            scaler_2Dcvt3D_init_voConfig();
            scaler_2Dcvt3D_set_vgip2CurState(3);
        }
    }

    // Looks at the main source whichever display the command was for. The mode state handlers are
    // skipped, so no further tick is requested from here.
    if (src_type(0) == kTypeCleanup3D) {
        framesync_set_vodma_ratio(0);
        memory_3ddma_disable();
        Scaler_SetPanelBg(0);
        Scaler_SetMsgDone(1);
        return;
    }

    ScalerDispInfo* record = Scaler_GetCurDispInfo();
    const uint8_t d = display_d();
    switch (info(SLR_INPUT_STATE)) {
    case _MODE_STATE_SEARCH:
        modestate_search_process_msg(record, m);
        break;
    case _MODE_STATE_ACTIVE:
        // Removed before handling because the active handler may post the same number again, as a
        // sub re-set-up does while it waits for the main display; a later removal would take that
        // new request away.
        Scaler_RemoveCommand(m);
        modestate_active_process_msg(record, m);
        modestate_post_tick(tick_of(d));
        break;
    case _MODE_STATE_HOLD:
        modestate_hold_process_msg(record, m);
        modestate_post_tick(tick_of(d));
        break;
    default:
        break;
    }
    Scaler_SetMsgDone(1);
}

// Releases the old input while the display record still names it, then stores the new index,
// resets the per-source status and calls the new input's Initial. Reversing the first two steps
// would make the release act on the new source.
void modestate_initial_process()
{
    // The reset request works once: it is cleared as soon as the 3D mode has been reset.
    if (Panel_Get3DSupport() != 0 && Scaler_Get3DResetOnSrcChange() == 1) {
        fw_modestate_reset_3D_mode();
        Scaler_Set3DResetOnSrcChange(0);
    }
    Scaler_SetSrcChangeFlagA(0);
    if (Scaler_Get3DMode() == 0)
        Scaler_SetSrcChangeFlagB(0);
    drvif_color_set_srgb(0, 0, 50);

    const uint8_t d = display_d();
    uint8_t s = Scaler_GetDispSourceIndex(d);
    const bool hz120 = Panel_Get120HzSupport() != 0;
    // Taken before the release below, which can set this state back to 0; the restore decision
    // needs the earlier value.
    const uint8_t vgip2 = scaler_2Dcvt3D_get_vgip2CurState();
    // With the conversion switched on by the user, no source change flagged and VGIP2 in use in a
    // state other than 2, the saved source replaces the selected one. With 5 selected, 2 saved and
    // state 3, s becomes 2.
    if (hz120 && scaler_2Dcvt3D_get_userEnableStatus() != 0 && scaler_2Dcvt3D_get_srcChangeFlag() == 0 &&
        vgip2 != 0 && vgip2 != 2) {
        printf("[2D3D] restore iptSrc[%d->%d]@ST[%d]\n", s, scaler_2Dcvt3D_get_vgip1SrcIdx(), vgip2);
        s = scaler_2Dcvt3D_get_vgip1SrcIdx();
        if (scaler_2Dcvt3D_get_vgip1SrcType() == _SRC_TV && vgip2 == 4)
            Scaler_ForceBg(0, 0, 1);
    }

    if (d == 0) {
        modestate_release_source(0);
        modestate_flags = uint8_t(modestate_flags & ~MODESTATE_MAIN_SET_UP);
    } else if ((modestate_flags & MODESTATE_SUB_SRC_CHANGE) != 0) {
        modestate_flags = uint8_t(modestate_flags & ~MODESTATE_SUB_SRC_CHANGE);
        CVoSetReleaseFlag(1);
    } else if (Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_SOURCE) !=
               Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_SOURCE)) {
        if (src_from(0) == src_from(1))
            printf("!!! warning: main & sub source from is the same\n");
        modestate_release_source(1);
    }

    const InputSrcTableRow* row = nullptr;
    const SRC_HANDLER_ROW* handler = modestate_handler_of(s, &row);
    // s may be the saved index rather than the one checked by the dispatcher, so it is looked up
    // again. On failure the record keeps its former source.
    if (handler == nullptr)
        return;
    set_info(SLR_INPUT_SOURCE, s);
    set_info(SLR_INPUT_UI_SOURCE, s);
    set_info(SLR_INPUT_STATUS, 0);
    Scaler_SetUiSignalState(0);
    Scaler_SetUiNoSupportFlag(0);
    set_info(SLR_INPUT_INIT_SOURCE, s);
    printf("\n Initial State: disp = %d,  src = %d \n", d, s);
    set_info(SLR_INPUT_FRAMESYNC, 0);
    Scaler_DispSetStatus(d, SLR_DISP_422CAP, 1);
    drvif_clock_dclk_underflow = 0;
    drvif_clock_dclk_divider = 1;

    // During a 2D-to-3D switch the source is already open, so Initial is skipped. The exception is
    // a selected VO source with conversion state 0 and VGIP2 state 2 or more, where VO itself
    // still has to be initialised. Both cases also bypass the ADC and DVS steps below.
    if (hz120 && (modestate_get_2Dcvt3D_state() != 0 || restart_2dcvt3d_hdmi_vo())) {
        if (modestate_get_2Dcvt3D_state() == 0 && selected_type(0) == _SRC_VO &&
            scaler_2Dcvt3D_get_vgip2CurState() >= 2)
            handler->Initial(row);
        return;
    }
    modestate_power_down_idle_adc(1);
    // A sub source change leaves the double DVS setting alone while the main display is active, so
    // the running main picture keeps it.
    if (!(d == 1 && Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_STATE) == _MODE_STATE_ACTIVE))
        framesync_resetDoubleDVS();
    if (src_type(0) == kTypeCleanup3D) {
        Scaler_ForceBg(0, 0, 1);
        drvif_scaler_set_display_timing_mode(0);
    } else {
        handler->Initial(row);
    }
}

namespace {

// Forces the background first, so the picture is covered while memory and timing change. The 3D
// decision has to precede modestate_setup_state, and the display is switched on last. In the
// active-mode FRC case the memory is released, and a VO source runs its InProcSetup again before
// the set-up.
void resetup(ScalerDispInfo* record, int message, uint8_t d)
{
    Scaler_ForceBg(d, 0, 1);
    if (Scaler_GetActiveModeFRCOption() == 1) {
        drvif_mode_release_memory(record->display);
        if (Scaler_GetActiveModeResetupFlag() == 0)
            framesync_resetDoubleDVS();
        if (src_type(Scaler_GetCurDisplay()) == _SRC_VO) {
            const SRC_HANDLER_ROW* handler = modestate_handler_of(uint8_t(info(SLR_INPUT_SOURCE)), nullptr);
            if (handler != nullptr)
                handler->InProcSetup();
        }
    } else {
        framesync_resetDoubleDVS();
    }
    modestate_decide_3d_display(record);
    modestate_setup_state(record, message);
    zoom_and_display_on(record);
}

// A 0 from modestate_set_zoom_proc leaves the display off, because another attempt follows. The
// re-set-up flag is cleared either way; resetup reads it earlier to decide whether the double DVS
// is reset.
void zoom_and_display_on(ScalerDispInfo* record)
{
    if (modestate_set_zoom_proc(record) != 0) {
        if ((scaler_2Dcvt3D_get_userEnableStatus() != 0 && scaler_2Dcvt3D_get_enableStatus() != 0) ||
            drvif_scaler3d_is2Dcvt3DOn() != 0)
            drvif_scaler_update_2Dcvt3D_depth();
        const uint8_t kind = GET_IS3DFMT(Scaler3DMode);
        // Writes the current depth back so that it is applied again after the set-up. This covers
        // 3D formats 1 and 2 on a frame-sequential panel, VO excepted.
        if ((kind == 1 || kind == 2) && drvif_scaler3d_isFrameSeqPanel() != 0 &&
            src_type(Scaler_GetCurDisplay()) != _SRC_VO)
            Scaler_Set3D_Depth(int8_t(Scaler_Get3D_Depth()));
        if (Scaler_GetActiveModeFRCOption() == 1)
            modestate_set_display_on_active_mode(record);
        else
            modestate_set_display_on(record);
    }
    Scaler_SetActiveModeResetupFlag(0);
}

}  // namespace

void modestate_active_process_msg(ScalerDispInfo* record, int message)
{
    const uint8_t d = display_d();
    switch (message) {
    case _UI2FL_MAIN_TICK:
    case _UI2FL_SUB_TICK:
        modestate_check_signal_stable(record, message);
        break;
    case _UI2FL_MAIN_RESETUP:
        // Cleared for the time of the main re-set-up, which makes sub set-ups wait until the flag
        // is set again.
        modestate_flags = uint8_t(modestate_flags & ~MODESTATE_MAIN_SET_UP);
        resetup(record, message, d);
        break;
    case _UI2FL_SUB_RESETUP:
        // The sub display may only follow a main display that is set up. Until then the command
        // posts itself again and is retried on a later dispatch.
        if ((modestate_flags & MODESTATE_MAIN_SET_UP) == 0)
            Scaler_PostCommand(_UI2FL_SUB_RESETUP);
        else
            resetup(record, message, d);
        break;
    case _UI2FL_ZOOM_DISPLAY_ON:
        zoom_and_display_on(record);
        break;
    case _UI2FL_SUB_SETUP:
        if ((modestate_flags & MODESTATE_MAIN_SET_UP) == 0)
            Scaler_PostCommand(_UI2FL_SUB_SETUP);
        else
            modestate_setup_state(record, _UI2FL_SUB_SETUP);
        break;
    case _UI2FL_DISPLAY_ON_AGAIN:
        modestate_set_display_on(record);
        break;
    default:
        break;
    }
}

// Ticks are taken off the ring without any signal check, and the dispatcher requests the next one.
// Leaving hold sends the main display back to search, while the sub display resumes as active
// without a new search.
void modestate_hold_process_msg(ScalerDispInfo*, int message)
{
    switch (message) {
    case _UI2FL_MAIN_TICK:
    case _UI2FL_SUB_TICK:
        Scaler_RemoveCommand(message);
        break;
    case _UI2FL_MAIN_LEAVE_HOLD:
        Scaler_SetATVScanFlag(2);
        set_info(SLR_INPUT_STATE, _MODE_STATE_SEARCH);
        break;
    case _UI2FL_SUB_LEAVE_HOLD:
        set_info(SLR_INPUT_STATE, _MODE_STATE_ACTIVE);
        break;
    default:
        break;
    }
}

// The saved source has to match the selected one: TV with TV, or the HDMI-like types with each
// other. VO matches either when the VGIP2 state is at least 2. Saved HDMI with VO selected in
// state 2 gives 1; saved TV with HDMI selected gives 0.
int scaler_2Dcvt3D_isVgip2SrcKept()
{
    if (scaler_2Dcvt3D_get_userEnableStatus() == 0)
        return 0;
    const uint8_t saved = scaler_2Dcvt3D_get_vgip1SrcType();
    const uint8_t type = selected_type(0);
    const bool voRoad = type == _SRC_VO && scaler_2Dcvt3D_get_vgip2CurState() >= 2;
    if (saved == _SRC_TV && (type == _SRC_TV || voRoad))
        return 1;
    if (type_hdmi_like(saved) && (type_hdmi_like(type) || voRoad))
        return 1;
    return 0;
}

// Covers the picture and shuts the display path and VGIP before the input itself is released. A
// source without a valid handler still gets the display part; only the input's own Release is left
// out.
void modestate_release_source(uint8_t display)
{
    const uint8_t index = uint8_t(Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_SOURCE));
    const InputSrcTableRow* row = nullptr;
    const SRC_HANDLER_ROW* handler = modestate_handler_of(index, &row);
    const bool hz120 = Panel_Get120HzSupport() != 0;
    if (hz120) {
        printf("[2D3D]Release src[%d].idx[%d], vgip2.st[%d]\n", index, row != nullptr ? row->handlerRow : 0xff,
               scaler_2Dcvt3D_get_vgip2CurState());
        // Happens before the tests below, so they see 0 for any state that was above 2. A VO
        // selection therefore keeps the VGIP2 source at the end only in state 2.
        if (scaler_2Dcvt3D_get_vgip2CurState() > 2)
            scaler_2Dcvt3D_set_vgip2CurState(0);
    }

    Scaler_ForceBg(display, 0, 1);
    if (Panel_Get3DSupport() != 0)
        drvif_scaler_set_display_valid(0);
    if (src_type(0) == _SRC_VO)
        drv_scaler_set_vgip_source(uint8_t(Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_CHANNEL)), 1, 0);
    if ((GET_IS3DFMT(Scaler3DMode) == 0 && GET_HDMI_3DTYPE(Scaler3DMode) == kStructure7) ||
        drvif_scaler3d_isFrameSeqPanel() != 0)
        memory_3ddma_disable();

    drvif_mode_disable_path(display);
    drvif_mode_disable_vgip(display);
    // Opens the main window to the usable panel area: a width of 1920 with a start offset of 8
    // ends at 1912. The release of the sub display does this too.
    drvif_scalerdisplay_set_main_windows(0, uint16_t(Panel_GetDispWidth() - Panel_GetHStartOffset()), 0,
                                         uint16_t(Panel_GetHeight() - Panel_GetVStartOffset()), 0);

    // The input stays open in VGIP2 state 2 and while the conversion is being switched off, since
    // the same source goes on being used.
    if (handler != nullptr && handler->Release != nullptr && scaler_2Dcvt3D_get_vgip2CurState() != 2 &&
        modestate_get_2Dcvt3D_state() != 1) {
        if (scaler_2Dcvt3D_isMainSrcHdmi() != 0 && scaler_2Dcvt3D_get_srcChangeFlag() == 0 &&
            scaler_2Dcvt3D_isHwShiftMode() != 0 && modestate_get_2Dcvt3D_state() == 2) {
            printf("[2D3D][DD] IGNORE SRC RELEASE");
            // Leaves the function altogether, so the VGIP2 release at the end is skipped as well.
            return;
        }
        // A TV-to-TV change keeps the tuner path.
        if (src_type(Scaler_GetCurDisplay()) != _SRC_TV || selected_type(Scaler_GetCurDisplay()) != _SRC_TV)
            handler->Release(row);
    }

    if (hz120 && scaler_2Dcvt3D_get_vgip2SrcOpen() != 0 && scaler_2Dcvt3D_isVgip2SrcKept() == 0)
        modestate_release_2Dcvt3D_src();
}

// Only ever switches the APLL off. With initial 1 the sources are not examined: multi-picture mode
// off and no VGIP2 use of a type 1 source is enough to power it down, which is why
// modestate_initial_process calls this before the new input's Initial. Otherwise a main or sub
// source with code 1 keeps it running.
void modestate_power_down_idle_adc(uint8_t initial)
{
    const bool road = Panel_Get120HzSupport() != 0 && scaler_2Dcvt3D_get_vgip2CurState() > 0 &&
                      scaler_2Dcvt3D_get_vgip1SrcType() == 1;
    bool need;
    if (initial == 1)
        need = Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0 || road;
    else
        need = src_from(0) == 1 || src_from(1) == 1 || road;
    if (!need)
        drvif_clock_apll_power(0);
}
