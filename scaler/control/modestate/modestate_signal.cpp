// Signal checks of the mode state machine: the active state's check of a
// running picture on every tick (TV display-on bookkeeping, restart of the
// search when a non-TV signal is lost) and the no-signal notification of the
// application after failed detections.
#include "scaler/control/modestate/modestate_signal.h"

#include <cstdio>

#include "inputs/atv.h"
#include "inputs/hdmi.h"
#include "inputs/vdc.h"
#include "platform/dtg_regs.h"
#include "platform/audio_util.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "scaler/control/modestate/modestate.h"
#include "scaler/control/modestate/modestate_src_handler.h"
#include "scaler/control/modestate/modestate_vo.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_magnifier.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/control/scaler_task.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_3ddma.h"
#include "scaler/display/scaler_clock.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vo_info.h"
#include "scaler/timing/framesync.h"
#include "scaler/timing/mode_measure.h"

// Compares the running channel's play index, taken once per tick, with the last one announced, and
// turns the source handler's verdict into a display-ready message or a fall back to search. The
// good and the lost path both end in tv_display_on_done for TV, the one place here that moves
// g_ulPlayIndex and g_ulSendDispCount forward. Other sources that lose their signal go back to
// search with cleared counters. The notification step then counts failed detections per input and
// speaks only when a count meets its threshold.
uint32_t g_ulPlayIndex;
uint32_t g_ulSendDispCount;
// Video mode read on the latest tick. The one before it is kept in g_ucPreVideoMode, so the pair
// compares two ticks, not two channels: once a new mode has been read twice, the two are equal
// again.
uint8_t g_ucVideoMode;
uint8_t g_ucPreVideoMode;
// Last result kind seen by modestate_notify_ap_msg. It decides whether a result is new and which
// specific message goes out.
uint8_t ucNotifyTempMsg;
// Counter value at the last failure that was counted, not at the last failure seen.
uint32_t ulNoSignalTick;

namespace {

// Display timing generator: V total and V active start (bits 31:16) / end.
// Main VGIP status: bit 26 the input frame event.
constexpr uint32_t kVgipMainStatus = 0xb8022214;
constexpr uint32_t kVgipFrameEvent = 1u << 26;
constexpr int kVoConfirmFrames = 4;
// The free-running counter that spaces failures while 2D-to-3D is on.
constexpr uint32_t kNoSignalCounter = 0xb801b6a8;
constexpr uint32_t kNoSignalSpacing = 27001;

constexpr uint8_t kTypeHdmi2 = 9;
constexpr uint8_t kVideoModeAuto8 = 8;  // video mode that skips the 2D-to-3D check
constexpr uint8_t kCountLimit = 250;    // counters stop counting here
constexpr int kVoNoSignalQuery = 69;    // scaler-driver command
constexpr uint8_t kSrcFromHdmi = 3;
const char kNotifyName[] = "modestate_notify_ap_msg";

uint32_t info(uint32_t field) { return Scaler_DispGetInputInfo(field); }
void set_info(uint32_t field, uint16_t value) { Scaler_DispSetInputInfo(field, value); }
uint8_t display_d() { return uint8_t(info(SLR_INPUT_DISPLAY)); }

// The source type is the high byte of the 16-bit id, so an id of 0x0902 gives type 9. A missing
// table or an index past its end gives 0 instead of reading outside it.
uint8_t type_of_index(uint8_t index)
{
    const InputSrcTableRow* table = Scaler_GetInputSrcTable();
    return table != nullptr && index < Scaler_GetInputSrcCount() ? uint8_t(table[index].srcId >> 8) : 0;
}
uint8_t src_type() { return type_of_index(uint8_t(info(SLR_INPUT_SOURCE))); }

uint8_t kind() { return GET_IS3DFMT(Scaler3DMode); }
uint8_t structure() { return GET_HDMI_3DTYPE(Scaler3DMode); }
bool hz120() { return Panel_Get120HzSupport() != 0; }
bool pip_on() { return Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0; }

void print_play_index_line()
{
    printf("g_ulPlayIndex=%d, fwif_tv_GetPlayIndex()=%d, g_ucVideoMode=%d, g_ucPreVideoMode=%d\n", g_ulPlayIndex,
           fwif_tv_GetPlayIndex(), g_ucVideoMode, g_ucPreVideoMode);
}

// A TV picture is on for the current channel: counts it and tells the
// application that the display is ready.
void tv_display_on_done(uint8_t d, uint32_t checkIndex)
{
    // Storing the index makes modestate_is_play_index_changed return 0 from here on, so a channel
    // is announced once unless the check-fail flag asks for it again.
    g_ulPlayIndex = fwif_tv_GetPlayIndex();
    ++g_ulSendDispCount;
    printf("modestate_check_signal_stable  set display on  g_ulPlayIndex=%d, ulCheckSignalPlayIndex=%d, "
           "g_ulSendDispCount=%d\n",
           g_ulPlayIndex, checkIndex, g_ulSendDispCount);
    // The sub display is announced only while PIP is on. The index and count above advance either
    // way.
    if (d == 0)
        Scaler_SendMessageToUI(_FL2UI_MAIN_DISPLAY_READY);
    else if (pip_on())
        Scaler_SendMessageToUI(_FL2UI_SUB_DISPLAY_READY);
}

void signal_good(uint8_t d, uint8_t type, bool tvRoad, uint32_t checkIndex)
{
    // Announces a TV picture after a channel change or after an earlier failed check. checkIndex
    // was read at the start of the tick; if the channel has moved on since, the verdict belongs to
    // the old channel and nothing is announced until a later tick.
    if (tvRoad && (Scaler_GetPreATVCheckFailFlag() != 0 || modestate_is_play_index_changed() == 1) &&
        checkIndex == fwif_tv_GetPlayIndex()) {
        printf("modestate_check_signal_stable  set display on.  DoesChanChangeWithSameColorStd()=%d, "
               "Scaler_GetPreATVCheckFailFlag()=%d\n",
               DoesChanChangeWithSameColorStd(), Scaler_GetPreATVCheckFailFlag());
        print_play_index_line();
        Scaler_SetPreATVCheckFailFlag(0);
        // Must come before tv_display_on_done, which sets g_ulPlayIndex to the current index and
        // would make this comparison always false.
        if (g_ucVideoMode != kVideoModeAuto8 && scaler_2Dcvt3D_isTvVgip2Active() != 0 &&
            fwif_tv_GetPlayIndex() != g_ulPlayIndex)
            fw_tv_2Dcvt3D_CheckMode(g_ucVideoMode);
        tv_display_on_done(d, checkIndex);
    }

    if (type == _SRC_VO && Scaler_GetVoInfoUnchanged() != 0 &&
        Scaler_VoCheckSupported(Scaler_GetVoInfoVersion()) == 1) {
        // Four waits for the input frame event come before the memory control call and the ready
        // message.
        for (int i = 0; i < kVoConfirmFrames; ++i)
            drv_scaler_wait_event(kVgipMainStatus, kVgipFrameEvent);
        printf("Scaler get Vo Timing Equal during change channel");
        if (Scaler_VOFrom() == 0)
            Scaler_MainMemoryCtrl(0);
        Scaler_SendMessageToUI(d == 1 ? _FL2UI_SUB_DISPLAY_READY : _FL2UI_MAIN_DISPLAY_READY);
        // Ends the one-time announcement. While the flag is set, the caller also leaves out the
        // framesync check, so clearing it brings that check back on the next tick.
        Scaler_SetVoInfoUnchanged(0);
    }
}

void signal_lost(uint8_t d, uint8_t type, bool tvRoad, uint32_t checkIndex)
{
    const bool panel3d = Panel_Get3DSupport() != 0;
    const uint8_t k = kind();
    const bool rsv0_2d = k == 0 && structure() == HDMI3D_RSV0;
    const bool cvtOn = drvif_scaler3d_is2Dcvt3DOn() != 0;
    // Read before the path is disabled, which takes DI away.
    const bool mainDi = Scaler_DispGetStatus(d, SLR_DISP_DI) != 0;

    if (panel3d && rsv0_2d && cvtOn)
        memory_3ddma_disable();
    // Either condition is enough for a non-TV source: a 2D format with the RSV0 structure on its
    // own, or a frame-sequential 3D panel showing kind 1, kind 2 or converted 2D from a source
    // other than VO. In both cases the panel's own vertical timing is written back.
    if (!tvRoad && (rsv0_2d || (panel3d && (k == 1 || k == 2 || cvtOn) && drvif_scaler3d_isFrameSeqPanel() != 0 &&
                                type != _SRC_VO))) {
        IoReg_Write32(dtg_reg::kDtgVTotal, Panel_GetVTotal());
        // Start goes in the upper half and end in the lower: start 10 and end 1090 give
        // 0x000A0442.
        IoReg_Write32(dtg_reg::kDtgVActive, uint32_t(Panel_GetVActiveStart()) << 16 | Panel_GetVActiveEnd());
        Scaler_ForceBg(d, 0, 1);
    }
    Scaler_DisplayOnHook(0);
    if (d == 0 && Scaler_MagnifierOffOnSignalLoss() == 1)
        Scaler_SendMessageToUI(_FL2UI_MAGIC_PICTURE_OFF);

    if (tvRoad) {
        // The TV row's own check decides a re-tune; the state stays active.
        Scaler_SetPreATVCheckFailFlag(1);
        // A new channel is acknowledged even though its check failed, so the application still
        // gets its ready message. With the flag set above, the next good tick announces it once
        // more.
        if (modestate_is_play_index_changed() == 1 && checkIndex == fwif_tv_GetPlayIndex()) {
            printf("modestate_check_signal_stable  set display on.  DoesChanChangeWithSameColorStd()=%d\n",
                   DoesChanChangeWithSameColorStd());
            print_play_index_line();
            tv_display_on_done(d, checkIndex);
        }
        return;
    }

    Scaler_FlushUIMessages(_FL2UI_MAIN_DISPLAY_READY);
    Scaler_SendMessageToUI(_FL2UI_MODE_UNSTABLE);
    // Both counters restart with the search, so modestate_notify_ap_msg measures its thresholds
    // from this loss and not from older failures.
    set_info(SLR_INPUT_STATE, _MODE_STATE_SEARCH);
    set_info(SLR_INPUT_FAIL_COUNT, 0);
    set_info(SLR_INPUT_MSG_COUNT, 0);
    if (hz120() && scaler_2Dcvt3D_get_enableStatus() == 1)
        scaler_2Dcvt3D_set_srcEnableStatus(0);
    drvif_clock_dclk_underflow = 0;
    // A lost sub picture leaves the double DVS state alone while the main display is active,
    // because the main picture is still running.
    if (!(d == 1 && Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_STATE) == _MODE_STATE_ACTIVE))
        framesync_resetDoubleDVS();
    if (Scaler_GetTVScanMode() == 0) {
        printf("Mode unstable for %x in check mode\n", d);
        if (d == 0)
            drvif_scaler_set_display_timing_mode(0);
    }
    if (d == 0 && type != _SRC_VO) {
        printf("check signal stable mute()");
        SetAudioMute(0, 1);
    }
    // The background is forced before the path and its VGIP are disabled, so the picture is
    // covered before its source is taken away.
    Scaler_ForceBg(d, 0, 1);
    drvif_mode_disable_path(d);
    drvif_mode_disable_vgip(d);
    drvif_scalerdisplay_set_main_windows(0, uint16_t(Panel_GetDispWidth() - Panel_GetHStartOffset()), 0,
                                         uint16_t(Panel_GetHeight() - Panel_GetVStartOffset()), 0);
    modestate_post_tick(d == 1 ? _UI2FL_SUB_TICK : _UI2FL_MAIN_TICK);
    // Disabling the main path gives up DI. An interlaced sub picture that was running without DI
    // is covered and set up again, as DI may now be available to it.
    if (mainDi && d == 0 && pip_on() && Scaler_DispGetStatus(1, SLR_DISP_INTERLACE) != 0 &&
        Scaler_DispGetStatus(1, SLR_DISP_DI) == 0) {
        Scaler_ForceBg(1, 0, 1);
        Scaler_PostCommand(_UI2FL_SUB_RESETUP);
    }
}

}  // namespace

void modestate_check_signal_stable(ScalerDispInfo*, int)
{
    // Taken before any other call so that the whole tick is judged against one channel.
    const uint32_t checkIndex = fwif_tv_GetPlayIndex();
    // Shifted before the early returns below, so the mode history advances even on ticks that give
    // no verdict.
    g_ucPreVideoMode = g_ucVideoMode;
    g_ucVideoMode = fw_tv_getvideomode();

    const uint8_t d = display_d();
    // A frozen picture or a running zoom gives no verdict at all: neither the good nor the lost
    // path runs.
    if (Scaler_DispGetStatus(d, SLR_DISP_FREEZE) != 0 || bModestateZoomBusy == 1)
        return;

    const bool road = scaler_2Dcvt3D_get_userEnableStatus() != 0 && hz120() &&
                      scaler_2Dcvt3D_get_vgip2CurState() >= 4;
    // With the 2D-to-3D road at state 4 or above, the handler row comes from the VGIP1 source
    // index instead of the display's own source. The type used further down still comes from the
    // display's source.
    const uint8_t index = road ? scaler_2Dcvt3D_get_vgip1SrcIdx() : uint8_t(info(SLR_INPUT_SOURCE));
    const InputSrcTableRow* row = nullptr;
    const SRC_HANDLER_ROW* handler = modestate_handler_of(index, &row);
    if (handler == nullptr) {
        printf("[modestate] signal check of display %d has no handler row\n", d);
        return;
    }

    const uint8_t type = src_type();
    uint8_t r = handler->CheckMode(row);
    if (r == 0)
        Scaler_DisplayOnHook(0);
    else if (info(SLR_INPUT_FRAMESYNC) != 0 && Scaler_GetVoInfoUnchanged() == 0)
        r = framesync_check_status();
    if (r == 0 && type == _SRC_VO)
        CVoRequestInfo();

    // TV handling also applies when VGIP2 carries TV for the conversion, whatever the display's
    // own type is.
    const bool tvRoad = type == _SRC_TV || scaler_2Dcvt3D_isTvVgip2Active() != 0;
    // Only exactly 1 counts as good. Any other result, including one from the framesync check,
    // takes the lost path.
    if (r == 1)
        signal_good(d, type, tvRoad, checkIndex);
    else
        signal_lost(d, type, tvRoad, checkIndex);
}

void modestate_notify_ap_msg(uint8_t r, ScalerDispInfo*)
{
    if ((modestate_flags & MODESTATE_DISPLAY_GATE) == 0)
        return;
    const uint8_t d = display_d();
    const uint8_t s = src_type();
    const bool cm = drvif_scaler3d_get_2Dcvt3DMode() != 0;
    const bool hdmi = s == _SRC_HDMI || s == kTypeHdmi2;
    // The thresholds below are tested on these local copies, which keep their value even after the
    // stored counters have been set to 0.
    uint8_t fail = uint8_t(info(SLR_INPUT_FAIL_COUNT));
    uint8_t msg = uint8_t(info(SLR_INPUT_MSG_COUNT));

    // The failure count alone closes this block: once it reaches 250, neither counter moves, so it
    // cannot wrap to 0 and meet a threshold again.
    if (fail < kCountLimit) {
        // VGA and YPbPr are handled first, so the mute exception and the spacing rule below do not
        // apply to them.
        if (s == _SRC_VGA || s == _SRC_YPBPR) {
            if (r == _MODE_NOSUPPORT)
                ++msg;
            else
                ++fail;
        } else if (hdmi && drvif_Hdmi_IsAVMute() != 0) {
            // A muted HDMI source is not counted.
        } else if (r == _MODE_NOSUPPORT) {
            ++msg;
        } else if (!cm) {
            ++fail;
        } else {
            // With 2D-to-3D on, failures close together count once.
            const uint32_t now = IoReg_Read32(kNoSignalCounter);
            // The distance is taken without sign, so a counter that has restarted below the stored
            // value does not underflow. With 100000 stored, a failure at 120000 is ignored and
            // leaves the stored value alone; one at 127001 counts.
            const uint32_t apart = now >= ulNoSignalTick ? now - ulNoSignalTick : ulNoSignalTick - now;
            if (apart >= kNoSignalSpacing) {
                ++fail;
                ulNoSignalTick = now;
            }
        }
        set_info(SLR_INPUT_FAIL_COUNT, fail);
        set_info(SLR_INPUT_MSG_COUNT, msg);
    }

    // VGA follows every result directly and never takes the reset below, so its counts carry on
    // when the result changes.
    if (s == _SRC_VGA) {
        ucNotifyTempMsg = r;
    } else if ((r == _MODE_NOCABLE || r == _MODE_NOSUPPORT || r == _MODE_NOSIGNAL) && r != ucNotifyTempMsg) {
        // The first result of a new kind is only recorded.
        ucNotifyTempMsg = r;
        set_info(SLR_INPUT_FAIL_COUNT, 0);
        set_info(SLR_INPUT_MSG_COUNT, 0);
        return;
    }

    switch (s) {
    case _SRC_VO:
        // The test is for equality, so the driver is asked only at the fifth failure. If that
        // command fails, the count moves on to 6 and the query is not repeated until the counter
        // has been reset.
        if (fail != 5 || SendScalerCmdByRPC(kVoNoSignalQuery, 0, 0) < 0)
            return;
        printf("[%s] No signal status\n", kNotifyName);
        break;
    case _SRC_HDMI:
    case kTypeHdmi2: {
        // The first result of a new kind sets the counts to 0, so without conversion it takes
        // eight further counted ones to get past this point. The matching counter is then cleared,
        // and the next eight lead here again.
        const uint8_t n = cm ? 12 : 8;
        if (fail == n)
            set_info(SLR_INPUT_FAIL_COUNT, 0);
        else if (msg == n)
            set_info(SLR_INPUT_MSG_COUNT, 0);
        else
            return;
        break;
    }
    case _SRC_VGA:
    case _SRC_YPBPR: {
        if (s == _SRC_VGA)
            printf("_SRC_VGA nDetectRes msg= %x !!!!!!!!!!\n", r);
        const uint8_t n = s == _SRC_VGA ? 3 : cm ? 12 : 3;
        // These counters are not cleared, so a lasting no-signal or unsupported result passes
        // once, at exactly n. Other results are not held back by a count.
        if ((r == _MODE_NOSIGNAL && fail != n) || (r == _MODE_NOSUPPORT && msg != n))
            return;
        break;
    }
    default:
        // Passes on the first counted failure, or when the result is none of the three recorded
        // kinds and so differs from the remembered one.
        if (fail != 1 && r == ucNotifyTempMsg)
            return;
        break;
    }

    // Stops only the messages. The counters and the remembered result have already been updated
    // for the sub display and during a TV scan.
    if (Scaler_GetTVScanMode() != 0 || d == 1)
        return;
    Scaler_SendMessageToUI(_MAIN_DISPLAY_NOSIGNAL_MESSAGE);
    printf("TempMsg=%x,Scaler_SendMessageToUI(_MAIN_DISPLAY_NOSIGNAL_MESSAGE\n", ucNotifyTempMsg);
    // Detection still in progress is reported as no signal for this input origin, since the switch
    // below has no case for it.
    if (Scaler_GetInputSrcFrom() == kSrcFromHdmi && r == _MODE_DETECTING)
        ucNotifyTempMsg = _MODE_NOSIGNAL;
    if (Scaler_Get3DMode() == 0) {
        Scaler_SetPanelBg(0);
        printf("panel bg OFF@%s\n", kNotifyName);
    }
    switch (ucNotifyTempMsg) {
    case _MODE_NOSUPPORT:
        printf("_MODE_NOSUPPORT ");
        Scaler_SendMessageToUI(_FL2UI_MAIN_NOT_SUPPORT);
        break;
    case _MODE_NOSIGNAL:
        printf("_MODE_NOSIGNAL ");
        if (info(SLR_INPUT_FAIL_COUNT) != 0)
            Scaler_SendMessageToUI(_FL2UI_MAIN_NO_SIGNAL);
        break;
    case _MODE_NOCABLE:
        printf("_MODE_NOCABLE ");
        Scaler_SendMessageToUI(_FL2UI_MAIN_NO_CABLE);
        break;
    default:
        break;
    }
}

int DoesChanChangeWithSameColorStd()
{
    // The modes compared are those of the last two ticks, so the answer is 1 only between a
    // channel change and its announcement.
    return fwif_tv_GetPlayIndex() != g_ulPlayIndex && g_ucVideoMode == g_ucPreVideoMode ? 1 : 0;
}

int modestate_is_play_index_changed()
{
    // Compares the index alone. The video mode plays no part here, unlike in
    // DoesChanChangeWithSameColorStd.
    if (fwif_tv_GetPlayIndex() == g_ulPlayIndex)
        return 0;
    printf("DoesChanChangeWithSameColorStd = true  g_ulPlayIndex=%d, fwif_tv_GetPlayIndex()=%d\n", g_ulPlayIndex,
           fwif_tv_GetPlayIndex());
    return 1;
}

int modestate_is_same_display_on(uint32_t count)
{
    // The caller passes a count it saved earlier. If 7 was saved and a display-on has been
    // announced since, the count is 8 and the answer is 0; it is also 0 when the channel has
    // changed but is not yet announced.
    return count == g_ulSendDispCount && fwif_tv_GetPlayIndex() == g_ulPlayIndex ? 1 : 0;
}

int modestate_get_send_disp_count() { return int(g_ulSendDispCount); }
