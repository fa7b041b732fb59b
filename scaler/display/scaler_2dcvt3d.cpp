// 2D-to-3D conversion: the state record, the road decisions, the VGIP2 state
// machine with its set-up and teardown, the VO configuration and the scaler
// driver commands that tell the firmware the conversion is on.
#include "scaler/display/scaler_2dcvt3d.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "platform/reg_field.h"
#include "rpc/agents/video_agent.h"
#include "rpc/rpc_client.h"
#include "scaler/control/modestate/modestate_2dcvt3d.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/display/scaler_2dcvt3d_state.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_di.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_frame_buffers.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/display/scaler_overscan.h"
#include "scaler/display/scaler_ratio.h"
#include "scaler/display/scaler_scale.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vgip_regs.h"
#include "scaler/pq/color_conv.h"
#include "scaler/pq/scaler_pq.h"

// Captures the real input through VGIP channel 2 into memory slots, then makes VO the main source
// so the picture comes back from those slots at a doubled frame rate. One shared record holds the
// user flags, a snapshot of the real input and the channel 2 state. Setup on a real input takes
// the snapshot, programs channel 2 and switches to VO; setup on VO applies shift and depth. The
// size and rate decisions read the snapshot, because live queries describe VO after the switch.
// Turning off undoes this path and returns to the saved source, unless the source has changed
// meanwhile.
Scaler2Dcvt3DState g_2dcvt3d = Scaler2Dcvt3DState::start();

namespace {

// Alias for the shared record: a write through it is seen by whoever uses g_2dcvt3d.
Scaler2Dcvt3DState& st = g_2dcvt3d;

// Scaler-driver commands of the conversion.
constexpr int kCmdEnable = 117;
constexpr int kCmdForceHoriDecim = 118;
constexpr int kCmdKeep2D = 119;
constexpr int kCmdZoom = 92;             // SCALERIOC_SENDZOOM
constexpr int kCmdPosFineTune = 93;      // SCALERIOC_SENDPOSFINETUNE

// The VO block's control word: bit 29 is cleared for a frame-rate-converted
// source and on teardown.
constexpr uint32_t kVoControl = 0xb8005204;
constexpr uint32_t kVoControlBit29 = 1u << 29;

// The VGIP2 capture control (channel 2's VGIP control word).
constexpr uint32_t kVgip2CaptureEnable = 1u << 31;
constexpr uint32_t kVgipStatusBit17 = 1u << 17;

// Second scale-down register set, built from the main one.
struct ScaleDownRegs {
    // An address of 0 means that the set has no such register, so it must not be read or written.
    // The main set has no vFactor or outWidth and keeps its output width in segments; the VGIP2
    // set has no nonLinear or segments.
    uint32_t control, control2, hFactor, vFactor, phase, nonLinear, segments, outWidth, extra;
};
// The output width in bits 11:0 of the VGIP2 set's output-width word.
constexpr BitField<> kScaleDownOutWidth = field_bits(11, 0);
constexpr ScaleDownRegs kMainScaleDown = {0xb8025204, 0xb8025208, 0xb802520c, 0,          0xb8025214,
                                          0xb8025218, 0xb802521c, 0,          0xb802522c};
constexpr ScaleDownRegs kVgip2ScaleDown = {0xb8025400, 0xb8025404, 0xb8025408, 0xb802540c, 0xb8025410,
                                           0,          0,          0xb8025414, 0xb802542c};
// Scale factors take the low 24 bits; the upper byte of a factor register must survive an update,
// hence the masked writes.
constexpr uint32_t kScaleFactorField = 0xffffff;
constexpr uint32_t kScaleDownHEnable = 1u << 0;

constexpr uint32_t kHalfLengthTarget = 540;

int cur_type() { return Scaler_GetInputSrcType(); }
int main_type() { return Scaler_DispGetInputSrcType(SLR_MAIN_DISPLAY); }
// Type of the table row selected for the main display. During a source change this row can differ
// from the input still being shown, which is why it is kept apart from main_type.
int main_row_type() { return Scaler_SrcTableGetType(Scaler_GetDispSourceIndex(SLR_MAIN_DISPLAY)); }
bool keep2D() { return drvif_scaler3d_is2Dcvt3DKeep2D() != 0; }
// HDMI covers two adjacent type values, so comparing with _SRC_HDMI alone would miss the second.
bool hdmi(int type) { return type == _SRC_HDMI || type == _SRC_HDMI + 1; }
uint32_t info(uint32_t field) { return Scaler_DispGetInputInfo(field); }
bool main_status(uint32_t mask) { return Scaler_DispGetStatus(SLR_MAIN_DISPLAY, mask) != 0; }
// Widens to 64 bits before negating, because -INT32_MIN overflows an int32_t; that input gives
// 2147483648.
uint32_t abs_u(int32_t v) { return uint32_t(v < 0 ? -int64_t(v) : v); }
const char* on_text(uint8_t on) { return on != 0 ? "Enable" : "Disable"; }

uint32_t slot_start(int slot) { return drvif_memory_get_slot(uint32_t(slot)).start; }

// Sends a value command; a negative reply prints the flag's message.
bool send_immediate(int command, uint32_t value, const char* what)
{
    const int ret = SendScalerCmdByRPC(command, value, 1);
    if (ret < 0) {
        printf("ret = %d, set %s to driver fail !!!\n", ret, what);
        return false;
    }
    return true;
}

// Copies bytes into a command's share slot and sends it; a non-zero reply
// prints the command's message.
bool send_slot(int command, const void* bytes, size_t size, const char* name)
{
    if (void* slot = GetRPCShareMemAddr(command))
        std::memcpy(slot, bytes, size);
    const int ret = SendScalerCmdByRPC(command, 0, 0);
    if (ret != 0) {
        printf("ret=%d, set %s to driver fail !!!\n", ret, name);
        return false;
    }
    return true;
}

uint32_t enable_command_value(uint8_t on)
{
    // Bit 0 is the on flag, bit 1 line repeat and the zoom mode starts at bit 2. With zoom 1, line
    // repeat 1 and on 1 the value is 4 + 2 + 1 = 7; a TV main source drops bit 0 and sends 6.
    uint32_t value = uint32_t(st.zoomMode) << 2 | uint32_t(st.lineRepeat) << 1 | (on != 0 ? 1u : 0u);
    if (main_type() == _SRC_TV)
        value &= ~1u;
    return value;
}

// The guarded flags: stored only on a pattern-retarder panel.
uint8_t pr_guard(uint8_t value, const char* warning)
{
    // On other panels the request is replaced by 0, so the stored flag can differ from the value
    // the caller passed.
    if (Panel_Get3DPRPanel() != 0)
        return value;
    printf("%s", warning);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Plain accessors.

uint8_t scaler_2Dcvt3D_get_userEnableStatus() { return st.userEnable; }
// Needs both the user's wish and the flag from setup. In hardware shift mode setup stores 0 in
// srcEnable, so this reports 0 even while the user flag is on.
uint8_t scaler_2Dcvt3D_get_enableStatus() { return st.srcEnable != 0 && st.userEnable != 0 ? 1 : 0; }
uint8_t scaler_2Dcvt3D_get_vgip2EnableStatus() { return st.vgip2Enable; }
uint8_t scaler_2Dcvt3D_get_lineRepeatStatus() { return st.lineRepeat; }
uint8_t scaler_2Dcvt3D_get_ddEnableStatus() { return st.ddEnable; }
uint8_t scaler_2Dcvt3D_get_zoomMode() { return st.zoomMode; }
uint8_t scaler_2Dcvt3D_get_vgip2CurState() { return uint8_t(st.vgip2CurState); }
uint8_t scaler_2Dcvt3D_get_vgip1SrcType() { return uint8_t(st.vgip1SrcType); }
uint8_t scaler_2Dcvt3D_get_vgip1SrcFrom() { return st.vgip1SrcFrom; }
uint8_t scaler_2Dcvt3D_get_vgip1SrcIdx() { return st.vgip1SrcIdx; }
int32_t scaler_2Dcvt3D_get_vgip1ModeCurr() { return st.vgip1ModeCurr; }
// The record keeps this as 32 bits; the getter returns the low 16, so a total above 65535 would
// wrap.
uint16_t scaler_2Dcvt3D_get_vgip1IHTotal() { return uint16_t(st.vgip1IHTotal); }
uint16_t scaler_2Dcvt3D_get_vgip1IHCount() { return uint16_t(st.vgip1IHCount); }
uint16_t scaler_2Dcvt3D_get_vgip1IVTotal() { return uint16_t(st.vgip1IVTotal); }
uint32_t scaler_2Dcvt3D_get_vgip1Width() { return st.vgip1Width; }
uint32_t scaler_2Dcvt3D_get_vgip1Length() { return st.vgip1Length; }
uint32_t scaler_2Dcvt3D_get_vgip1FrameRate() { return st.vgip1FrameRate; }
int32_t scaler_2Dcvt3D_get_vgip1Interlace() { return st.vgip1Interlace; }
uint8_t scaler_2Dcvt3D_get_srcChangeFlag() { return st.srcChangeFlag; }
// A non-zero flag tells teardown not to go back to the saved source. start_vgip2 clears it just
// before it switches to VO.
void scaler_2Dcvt3D_set_srcChangeFlag(uint8_t flag) { st.srcChangeFlag = flag; }
uint8_t scaler_2Dcvt3D_get_vgip2SrcOpen() { return st.vgip2SrcOpen; }
void scaler_2Dcvt3D_set_vgip2SrcOpen(uint8_t open) { st.vgip2SrcOpen = open; }
uint32_t scaler_2Dcvt3D_get_vdcFreeRunFrameRate() { return st.vdcFreeRunFrameRate; }
void scaler_2Dcvt3D_set_vdcFreeRunFrameRate(uint32_t rate) { st.vdcFreeRunFrameRate = rate; }
uint32_t scaler_2Dcvt3D_get_picDeciMode() { return st.picDeciMode; }

void scaler_2Dcvt3D_set_picDeciMode(uint32_t mode)
{
    printf("[2D3D] PicDeciMode %d -> %d\n", int(st.picDeciMode), int(mode));
    st.picDeciMode = mode;
}

void scaler_2Dcvt3D_set_vgip2EnableStatus(uint8_t on)
{
    st.vgip2Enable = on;
    printf("[2D3D] %s VGIP2\n", on_text(on));
}

uint8_t scaler_2Dcvt3D_get_osdShiftEnable() { return st.osdShiftEnable; }
uint8_t scaler_2Dcvt3D_get_osdShiftWay() { return st.osdShiftWay; }
int32_t scaler_2Dcvt3D_get_hTotalAdj() { return st.hTotalAdj; }
int32_t scaler_2Dcvt3D_get_hBlankMax() { return st.hBlankMax; }
int32_t scaler_2Dcvt3D_get_vStaAdj() { return st.vStaAdj; }
int16_t scaler_2Dcvt3D_get_vLenAdj() { return int16_t(st.vLenAdj); }
uint8_t scaler_2Dcvt3D_get_shiftStepEnable() { return st.shiftStepEnable; }
uint8_t scaler_2Dcvt3D_set_shiftStepEnable(uint8_t on) { return st.shiftStepEnable = on; }

void scaler_2Dcvt3D_set_zoomMode(uint8_t mode)
{
    st.zoomMode = pr_guard(mode, "[2D3D] WARNING: ZOOM MODE WILL NOT ENABLED IN NON-PR PANEL MODE!!");
    printf("[2D3D] Set ZoomMode=%d\n", mode);
}

void scaler_2Dcvt3D_set_ddEnableStatus(uint8_t on)
{
    st.ddEnable = pr_guard(on, "[2D3D] WARNING: D-Domain 2D cvt 3D WILL NOT ENABLED IN NON-PR PANEL MODE!!");
    printf("[2D3D] DD 2Dcvt3D=%d\n", on);
}

void scaler_2Dcvt3D_set_lineRepeatStatus(uint8_t on)
{
    st.lineRepeat = pr_guard(on, "[2D3D] WARNING: LINE REPEAT MODE WILL NOT ENABLED IN NON-PR PANEL MODE!!");
    printf("[2D3D] %s Line Repeat\n", on_text(on));
}

// With 0 here, a keep-2D interlaced source is not doubled in length, and the VO config reports it
// as interlaced.
uint8_t scaler_2Dcvt3D_get_keep2DDiOption() { return 0; }
// With 0 here the VGIP2 vertical factor stays at one, and a half-length picture is obtained by
// halving the length in the VO configuration instead of scaling to the fixed target.
uint8_t scaler_2Dcvt3D_get_fixedHalfLengthOption() { return 0; }
uint32_t scaler_2Dcvt3D_get_halfLengthTarget() { return kHalfLengthTarget; }

// ---------------------------------------------------------------------------
// Decisions.

int scaler_2Dcvt3D_isHwShiftMode()
{
    // Hardware shift needs the D-domain flag and a real input; once VO is the source the answer is
    // 0.
    if (st.ddEnable == 0 || cur_type() == _SRC_VO)
        return 0;
    const uint32_t m = info(SLR_INPUT_MODE_CURR);
    // These modes depend on the VGIP2 hardware being off, while the next group depends on panel
    // flip. A mode in neither group, such as 76, gives 0.
    if (m == 82 || m == 83 || m == 94 || m == 95)
        return scaler_2Dcvt3D_get_vgip2HwEnable() == 0 && scaler_2Dcvt3D_get_keep2DDiOption() == 0 ? 1 : 0;
    if (m == 84 || m == 85 || (m >= 71 && m <= 75) || (m >= 96 && m <= 105))
        return Scaler_GetPanelFlip() != 0 ? 1 : 0;
    return 0;
}

int scaler_2Dcvt3D_isMainSrcHdmi() { return hdmi(main_row_type()) ? 1 : 0; }

// Decides whether init_voConfig clears or sets bit 29 of the VO control word. A TV source counts
// at any rate; others count from 606, so 600 gives 0.
int scaler_2Dcvt3D_isTimingFrc()
{
    return st.userEnable != 0 && st.vgip2CurState > 0 && (st.vgip1SrcType == _SRC_TV || st.vgip1FrameRate >= 606)
               ? 1
               : 0;
}

int scaler_2Dcvt3D_isUserEnabled3D() { return !keep2D() && st.userEnable != 0 ? 1 : 0; }

int scaler_2Dcvt3D_isTvVgip2Active()
{
    return Panel_Get120HzSupport() != 0 && st.userEnable != 0 && st.vgip1SrcType == _SRC_TV && st.vgip2CurState >= 3
               ? 1
               : 0;
}

int scaler_2Dcvt3D_isTvAvVgip2Active()
{
    return Panel_Get120HzSupport() != 0 && st.userEnable != 0 &&
                   (st.vgip1SrcType == _SRC_TV || st.vgip1SrcType == _SRC_AV) && st.vgip2CurState >= 3
               ? 1
               : 0;
}

// While the selected row is still HDMI the state does not matter. Once the row is VO, the state
// must be at least 2, otherwise VO was not started from here.
int scaler_2Dcvt3D_isHdmiVgip2Active()
{
    const int row = main_row_type();
    return hdmi(st.vgip1SrcType) && st.userEnable != 0 && (hdmi(row) || (row == _SRC_VO && st.vgip2CurState >= 2))
               ? 1
               : 0;
}

// Tells teardown whether the captured input is still needed. The row must either match the saved
// type or be VO in state 2 or higher; saved types other than TV and HDMI give 0.
int scaler_2Dcvt3D_isVgip2SrcInUse()
{
    if (st.userEnable == 0)
        return 0;
    const int row = main_row_type();
    const bool voRunning = row == _SRC_VO && st.vgip2CurState > 1;
    if (st.vgip1SrcType == _SRC_TV)
        return row == _SRC_TV || voRunning ? 1 : 0;
    if (hdmi(st.vgip1SrcType))
        return hdmi(row) || voRunning ? 1 : 0;
    return 0;
}

int scaler_2Dcvt3D_isVoSrcIdle() { return cur_type() == _SRC_VO && st.vgip2CurState == 0 ? 1 : 0; }

// Uses the saved size, where an interlaced length is that of one field. With bit 0 of picDeciMode
// clear, 1920x1080 progressive is decimated unless 2D is kept, and 1280x720 progressive is not.
// With bit 0 set, width must reach 1367, and an interlaced source also needs the force flag.
int scaler_2Dcvt3D_isHoriDecimation()
{
    const uint32_t w = st.vgip1Width, l = st.vgip1Length;
    const bool interlaced = st.vgip1Interlace != 0;
    if ((st.picDeciMode & 1) != 0)
        return w >= 1367 && (st.forceHoriDecim != 0 || !interlaced) ? 1 : 0;
    return w > 1920 || (l <= 288 && interlaced) || (w >= 1920 && l >= 1080 && !interlaced && !keep2D()) ||
                   (w >= 1920 && l >= 540 && interlaced && !keep2D())
               ? 1
               : 0;
}

int scaler_2Dcvt3D_isKeep2DCfg() { return st.keep2DCfg != 0 && keep2D() ? 1 : 0; }

// Needs bit 1 of picDeciMode and a progressive source: 1920x1080 qualifies, while 1280x720 does
// not, as it is under 1367 wide and under 1001 lines. The kept-2D configuration rules it out.
int scaler_2Dcvt3D_isHalfLength()
{
    const uint32_t w = st.vgip1Width, l = st.vgip1Length;
    return scaler_2Dcvt3D_isKeep2DCfg() == 0 && (st.picDeciMode & 2) != 0 && st.vgip1Interlace == 0 &&
                   ((w >= 1367 && l >= 541) || l >= 1001)
               ? 1
               : 0;
}

// An interlaced source delivers fields, so its length has to be doubled to make a frame, for
// example 540 to 1080. When 2D is kept this also depends on the DI option.
int scaler_2Dcvt3D_isDoubleLength()
{
    if (!keep2D())
        return st.vgip1Interlace != 0 ? 1 : 0;
    return st.vgip1Interlace != 0 && scaler_2Dcvt3D_get_keep2DDiOption() != 0 ? 1 : 0;
}

// Full-HD input outside keep-2D goes to 1680; everything else takes half of the original active
// width, so 1440 gives 720. The full-HD test must stay in step with the one in isHoriDecimation.
uint32_t scaler_2Dcvt3D_get_decimWidth()
{
    const uint32_t w = st.vgip1Width, l = st.vgip1Length;
    const bool interlaced = st.vgip1Interlace != 0;
    if (w >= 1920 && !keep2D() && ((l >= 1080 && !interlaced) || (l >= 540 && interlaced)))
        return 1680;
    return Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_ORG_IPH_ACT_WID) / 2;
}

// Only the rows of the registered table are looked at.
int scaler_2Dcvt3D_find_voSrcIndex()
{
    // A missing table counts as zero rows, so the search falls through to -1. The cap of 108 also
    // keeps the index within uint8_t.
    const int rows = Scaler_GetInputSrcTable() != nullptr ? Scaler_GetInputSrcCount() : 0;
    for (int i = 0; i < rows && i < 108; ++i) {
        if (Scaler_SrcTableGetType(uint8_t(i)) == _SRC_VO) {
            printf("[2D3D]Got VO Src in[%d]\n", i);
            return i;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------
// State machine and set-up.

void scaler_2Dcvt3D_set_vgip2CurState(int32_t state)
{
    // State 0 is off, 1 means start_vgip2 is preparing and 2 is set just before the switch to VO.
    // From 3 on, the predicates above treat channel 2 as running.
    const int32_t old = st.vgip2CurState;
    printf("[2D3D][VGIP2] State=[%d->%d]\n", old, state);
    if (state == 0)
        scaler_2Dcvt3D_set_vgip2EnableStatus(0);
    // Hardware is shut down only on a real transition to 0, so repeated resets cost nothing. On
    // panels without 120 Hz support just the enable flag and the state change.
    if (Panel_Get120HzSupport() != 0 && state == 0 && old != 0) {
        if (old >= 3)
            printf("[2D3D] JPEG Finidhed@%s!!\n", "scaler_2Dcvt3D_set_vgip2CurState");
        drvif_scaler_setup_di_2Dcvt3D(0, 0);
        drvif_scaler_disable_di(SLR_SUB_DISPLAY);
        IoReg_ClearBits(kVgip[SLR_CH2].control, kVgip2CaptureEnable);
        // The saved type describes a source that is no longer selected, so it is replaced by a
        // marker; otherwise the TV and HDMI predicates would go on matching the old input.
        if (st.srcChangeFlag != 0)
            st.vgip1SrcType = SCALER_2DCVT3D_SRC_REPLACED;
    }
    st.vgip2CurState = state;
}

void scaler_2Dcvt3D_set_forceHoriDecimEnableStatus(uint8_t on)
{
    // Stored before sending, so isHoriDecimation uses the new value even when the driver refuses
    // the command.
    st.forceHoriDecim = on;
    if (!send_immediate(kCmdForceHoriDecim, on, "disp3d_info"))
        return;
    printf("[2D3D] forceHoriDec[%d] OK\n", on);
}

void scaler_2Dcvt3D_set_userEnableStatus(uint8_t on)
{
    const uint8_t selected = Scaler_GetDispSourceIndex(SLR_MAIN_DISPLAY);
    const uint32_t current = Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_SOURCE);
    // The selected row and the displayed input differ while a source change is under way; in that
    // case no change state is requested for turning on.
    const bool pending = selected != current;
    const bool hdmiNow = hdmi(main_type());
    const bool hdmiSaved = hdmi(st.vgip1SrcType);

    // Only a repeated off is dropped. A repeated on runs through again and resends the commands
    // with the current zoom and line-repeat flags.
    if (on == st.userEnable && on == 0)
        return;
    st.userEnable = on;
    printf("[2D3D] Set_USER=[%d], src=%d/%d\n", on, selected, int(current));

    // The change state is 1 for an HDMI start, 2 for an HDMI stop and 0 for everything else. It
    // must be worked out before the source is disabled below, because that resets the channel 2
    // state tested here.
    modestate_set_2Dcvt3D_changeState(0);
    if (on != 0) {
        if (!pending && st.vgip2CurState == 0 && hdmiNow)
            modestate_set_2Dcvt3D_changeState(1);
    } else if (st.srcChangeFlag == 0 &&
               ((scaler_2Dcvt3D_isHwShiftMode() != 0 && hdmiNow) || (st.vgip2CurState >= 3 && hdmiSaved))) {
        modestate_set_2Dcvt3D_changeState(2);
    }
    // Comes before the disable below, which may switch the main source and with it the timing
    // being backed up.
    if (modestate_get_2Dcvt3D_state() != 0)
        modestate_backup_2Dcvt3D_timing(1, modestate_get_2Dcvt3D_state());

    // userEnable is already 0 at this point, so isVgip2SrcInUse reports 0 inside the teardown and
    // an open source gets released.
    if (on == 0)
        scaler_2Dcvt3D_set_srcEnableStatus(0);

    const uint32_t enable = enable_command_value(on);
    if (!send_immediate(kCmdEnable, enable, "disp3d_info"))
        return;
    if (!send_immediate(kCmdKeep2D, keep2D() ? 1 : 0, "3d PR enter 3DDMA"))
        return;

    // Turning off, or having no overscan callback, sends 100 with zeroed fine-tune words. Only the
    // vertical ratio from the callback is sent; the horizontal one is discarded.
    uint8_t ratio = 100;
    Scaler2Dcvt3DPosFineTune fineTune = {};
    if (on != 0) {
        if (SCALER_OVERSCAN_RATIO_CALLBACK ratioCallback = drvif_scalerdisplay_GetOverscanRatioCallback()) {
            uint8_t h = 0, v = 0;
            ratioCallback(&h, &v);
            ratio = v;
        }
        Scaler2Dcvt3DAdjustData adjust;
        std::memset(&adjust, 0, sizeof adjust);
        if (SCALER_ADJUST_CALLBACK adjustCallback = drvif_scalerdisplay_GetAdjustCallback())
            adjustCallback(&adjust);
        printf("2d cvt 3d adjust data %d %d %d %d\n", adjust.hStart, adjust.hWidth, adjust.vLength, adjust.vStart);
        // The values are widened to 32 bits before the byte swap, so a negative one keeps its
        // sign: -2 becomes 0xfffffffe and is stored as 0xfeffffff. The one-byte ratio needs no
        // swap.
        fineTune.word[2] = SwapEndian32(uint32_t(int32_t(adjust.vStart)));
        fineTune.word[3] = SwapEndian32(uint32_t(int32_t(adjust.vLength)));
        printf("ratio =%d\n", ratio);
    } else if (cur_type() == _SRC_VO && GET_HDMI_3DTYPE(Scaler3DMode) == HDMI3D_RSV0 && Scaler_Get3DMode() != 1 &&
               Scaler_Get3DMode() != 11 && info(SLR_INPUT_MODE_CURR) == 95) {
        // In this one VO case, turning off leaves the last zoom and fine-tune values in place; the
        // enable and keep-2D commands have already gone out.
        return;
    }

    if (!send_slot(kCmdZoom, &ratio, sizeof ratio, "SCALERIOC_SENDZOOM"))
        return;
    if (!send_slot(kCmdPosFineTune, &fineTune, sizeof fineTune, "SCALERIOC_SENDPOSFINETUNE"))
        return;
    printf("[2D3D] enable/LineRpt[%d/%d@%x] OK\n", on, st.lineRepeat, enable);
}

// Turning on just records the flag. Turning off is the whole teardown, and how far it goes depends
// on the channel 2 state.
void scaler_2Dcvt3D_set_srcEnableStatus(uint8_t on)
{
    st.srcEnable = on;
    if (on != 0)
        return;
    drv_scaler_wait_dline();
    scaler_2Dcvt3D_set_vgip2CaptureEnable(0);

    const bool hwShift = scaler_2Dcvt3D_isHwShiftMode() != 0;
    if (hwShift && Scaler_Get3DInfo(SLR_3D_SHIFT) != 0) {
        // The shift is cleared and the 3D info sent while ddEnable is 0, then the flag is put
        // back. isHwShiftMode requires ddEnable, so its result is taken once before this toggle.
        Scaler_Set3DInfo(SLR_3D_SHIFT, 0);
        scaler_2Dcvt3D_set_ddEnableStatus(0);
        Scaler_SendDisp3DInfo();
        scaler_2Dcvt3D_set_ddEnableStatus(1);
    }
    if (hwShift) {
        drvif_memory_free_slot(SLR_MEM_DI);
    } else {
        // These three slots are the ones whose addresses init_voConfig hands to VO; hardware shift
        // uses the DI slot instead.
        drvif_memory_free_slot(SLR_MEM_SUB1);
        drvif_memory_free_slot(SLR_MEM_SUB2);
        drvif_memory_free_slot(SLR_MEM_SUB3);
    }

    // Below state 2 the main source was not switched to VO, so there is no source to restore.
    if (st.vgip2CurState < 2)
        return;
    Scaler_ForceBg(SLR_MAIN_DISPLAY, 0, 1, 0);
    drv_scaler_wait_dline();
    IoReg_ClearBits(kVoControl, kVoControlBit29);
    IoReg_ClearBits(kVgip[SLR_CH2].control, kVgip2CaptureEnable);
    IoReg_Write32(kVgip[SLR_CH1].delay, 0);
    // Must run before the state is reset, because isVgip2SrcInUse recognises a running VO by a
    // state above 1.
    if (st.vgip2SrcOpen != 0 && scaler_2Dcvt3D_isVgip2SrcInUse() == 0)
        modestate_release_2Dcvt3D_src();
    printf("[2D3D][VGIP2.OFF] Change SrcIdx[%d->%d]\n", int(info(SLR_INPUT_SOURCE)), st.vgip1SrcIdx);
    scaler_2Dcvt3D_set_vgip2CurState(0);
    drvif_scaler_set_measure_guard(SLR_CH2, 0);
    // Somebody has already chosen another source; going back to the saved index would override
    // that choice. The check follows the state reset, which reads the same flag.
    if (st.srcChangeFlag != 0) {
        printf("[2D3D] SRC CHANGED!!");
        return;
    }
    Scaler_ChangeMainSource(st.vgip1SrcIdx, nullptr, Scaler_GetEffectiveRatioType());
}

// Has two roles. On a real input it starts channel 2, which ends by switching to VO; on VO it
// applies the strength as pixel shift and the depth. Hardware shift mode leaves at the enable
// check, since srcEnable is 0 there.
int scaler_2Dcvt3D_setup(ScalerDispInfo* record, int strength, int depth)
{
    printf("[2D3D]Src[%d] FRC/W/H/Freq/Prog[%d/%d/%d/%d/%d(di=%d)]\n", cur_type(), record->frameSync == 0 ? 1 : 0,
           record->iphActWid, record->ipvActLen, record->vFreq, main_status(SLR_DISP_INTERLACE) ? 0 : 1,
           main_status(SLR_DISP_DI) ? 1 : 0);
    // A real input starts from state 0. That also makes the teardown call below, made for hardware
    // shift, stop before it would change the main source.
    if (cur_type() != _SRC_VO)
        scaler_2Dcvt3D_set_vgip2CurState(0);
    scaler_2Dcvt3D_set_srcEnableStatus(scaler_2Dcvt3D_isHwShiftMode() == 0 ? 1 : 0);
    if (scaler_2Dcvt3D_get_enableStatus() == 0)
        return 0;

    // The right-hand windows take over channel 1's capture windows, so both cover the same area.
    IoReg_Write32(kVgipRightHWindow, IoReg_Read32(kVgip[SLR_CH1].hWindow));
    IoReg_Write32(kVgipRightVWindow, IoReg_Read32(kVgip[SLR_CH1].vWindow));

    if (cur_type() == _SRC_VO) {
        scaler_2Dcvt3D_set_pixelShiftStep(strength);
        scaler_2Dcvt3D_set_depth(record, int8_t(depth));
        if (st.osdShiftEnable != 0)
            scaler_2Dcvt3D_set_osdShiftValue(Scaler_Get3DOsdShiftValue());
        printf("[2D3D]Mode[%d], PixelShiftCount/RStaOffset[%d/%d]\n", record->modeCurr, strength, depth);
        return 0;
    }
    scaler_2Dcvt3D_set_vgip2EnableStatus(1);
    if (st.vgip2Enable == 1) {
        printf("[2D3D] VGIP2 double clk config...");
        scaler_2Dcvt3D_start_vgip2(record);
        printf("[2D3D] MEM DONE!!");
    }
    return 0;
}

// The order matters: the snapshot feeds the decimation and length decisions, channel 2 is then
// programmed from channel 1, and the source switch comes last because afterwards live queries
// describe VO.
void scaler_2Dcvt3D_start_vgip2(ScalerDispInfo* record)
{
    scaler_2Dcvt3D_set_vgip2CurState(1);
    scaler_2Dcvt3D_save_vgip1Info();
    scaler_2Dcvt3D_copy_vgip1ToVgip2();

    drvif_color_set_input_422(SLR_CH2, main_status(SLR_DISP_422) ? 1 : 0);
    // The flag is 1 above 480 lines, so 480 gives 0 while 576 and 720 give 1.
    ColorSpaceRGB2YUVTransfer(SLR_CH2, uint8_t(main_type()), record->ipvActLen > 480 ? 1 : 0, 0);

    scaler_2Dcvt3D_set_vgip2ScaleDown();
    if (scaler_2Dcvt3D_isDoubleLength() != 0 && (!keep2D() || scaler_2Dcvt3D_get_keep2DDiOption() != 0))
        drvif_scaler_setup_di_2Dcvt3D(1, 1);
    drvif_memory_set_2d3d_sub_capture();

    const int vo = scaler_2Dcvt3D_find_voSrcIndex();
    if (vo < 0) {
        printf("** ERR: Can't Find VO index!! **");
        // The state stays at 1 and the main source is untouched, so a later teardown has no source
        // switch to undo.
        return;
    }
    printf("[2D3D][VGIP2] Change SrcIdx[%d->%d]\n", st.vgip1SrcIdx, vo);
    const uint8_t selected = Scaler_GetDispSourceIndex(SLR_MAIN_DISPLAY);
    const uint32_t current = Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_SOURCE);
    // Another source change is pending, and switching to VO now would overwrite the new selection.
    if (selected != current) {
        printf("[2D3D] SRC_CHANGED(%d->%d)!!\n", int(current), selected);
        return;
    }
    st.srcChangeFlag = 0;
    // Set before the switch, so that isVgip2SrcInUse already holds when VO becomes the selected
    // row.
    scaler_2Dcvt3D_set_vgip2CurState(2);
    Scaler_ChangeMainSource(uint8_t(vo), nullptr, Scaler_GetEffectiveRatioType());
    st.vgip2SrcOpen = 1;
}

// Does not store the interlace flag, which scaler_2Dcvt3D_diOffForVo records earlier, before it
// clears the live status.
void scaler_2Dcvt3D_save_vgip1Info()
{
    st.vgip1SrcType = cur_type();
    st.vgip1SrcFrom = Scaler_GetInputSrcFrom();
    st.vgip1SrcIdx = uint8_t(info(SLR_INPUT_SOURCE));
    st.vgip1ModeCurr = int32_t(info(SLR_INPUT_MODE_CURR));
    // The extra capture width is taken off here and added back for VO when no decimation applies.
    st.vgip1Width = uint32_t(int32_t(info(SLR_INPUT_IPH_ACT_WID)) - st.capWidthExtra);
    // Stores the length without the vertical trim. With 1070 active lines and an adjustment of -10
    // it keeps 1080, and users needing the captured length subtract the 10 again.
    st.vgip1Length = info(SLR_INPUT_IPV_ACT_LEN) + abs_u(st.vLenAdj);
    st.vgip1IHTotal = int32_t(info(SLR_INPUT_H_LEN));
    st.vgip1IHCount = int32_t(info(SLR_INPUT_H_COUNT));
    st.vgip1IVTotal = int32_t(info(SLR_INPUT_V_LEN));
    st.vgip1Is422 = int32_t(Scaler_DispGetStatus(SLR_MAIN_DISPLAY, SLR_DISP_422CAP));
    st.vgip1FrameRate = info(SLR_INPUT_V_FREQ);
    // For TV in free run the measured rate is replaced by the set one, which then drives the VO
    // frame rate.
    if (st.vgip1SrcType == _SRC_TV && st.vdcFreeRunFrameRate != 0) {
        st.vgip1FrameRate = st.vdcFreeRunFrameRate;
        printf("[WARN][2D3D] VDC FREE RUN");
    }
    printf("[2D3D] VGIP1 type/from/Idx/mode, wid/len/Fr[%d/%d/%d/%d, %d/%d/%d]\n", st.vgip1SrcType, st.vgip1SrcFrom,
           st.vgip1SrcIdx, st.vgip1ModeCurr, int(st.vgip1Width), int(st.vgip1Length), int(st.vgip1FrameRate));
}

void scaler_2Dcvt3D_copy_vgip1ToVgip2()
{
    // Bits 25:24 are forced to 2; the rest, including capture enable in bit 31, comes from channel
    // 1.
    IoReg_Write32(kVgip[SLR_CH2].control, field_bits(25, 24).put(IoReg_Read32(kVgip[SLR_CH1].control), 2));
    IoReg_Write32(kVgip[SLR_CH2].hWindow, IoReg_Read32(kVgip[SLR_CH1].hWindow));
    IoReg_Write32(kVgip[SLR_CH2].vWindow, IoReg_Read32(kVgip[SLR_CH1].vWindow));
    IoReg_Write32(kVgip[SLR_CH2].delay, IoReg_Read32(kVgip[SLR_CH1].delay));
    IoReg_Write32(kVgip[SLR_CH2].delay + 4, IoReg_Read32(kVgip[SLR_CH1].delay + 4));
}

// Starts from the main scale-down settings and then overrides the width and factors where
// decimation or fixed half length applies. Needs the snapshot from save_vgip1Info.
void scaler_2Dcvt3D_set_vgip2ScaleDown()
{
    const bool fixedHalf = scaler_2Dcvt3D_get_fixedHalfLengthOption() != 0;
    const bool decim = scaler_2Dcvt3D_isHoriDecimation() != 0;
    const uint32_t main = IoReg_Read32(kMainScaleDown.control);
    // Bits of the main control move to their place in the VGIP2 one.
    const uint32_t control = field_prep({{field_bit(0), decim},
                                         {field_bit(1), fixedHalf},
                                         {field_bits(3, 2), fixedHalf ? 2u : 0u},
                                         {field_bit(4), field_bit(8).get(main)},
                                         {field_bit(5), field_bit(10).get(main)},
                                         {field_bit(6), field_bit(11).get(main)},
                                         {field_bit(8), field_bit(12).get(main)},
                                         {field_bit(9), field_bit(13).get(main)},
                                         {field_bits(19, 12), field_bits(23, 16).get(main)},
                                         {field_bits(31, 28), field_bits(31, 28).get(main)}});
    IoReg_Write32(kVgip2ScaleDown.control, control);
    IoReg_Write32(kVgip2ScaleDown.control2,
                  field_bit(8).prep(field_bit(25).get(IoReg_Read32(kMainScaleDown.control2))));
    IoReg_Write32(kVgip2ScaleDown.hFactor, IoReg_Read32(kMainScaleDown.hFactor));
    // The factor is input over output, so 2 means two lines in for one line out.
    IoReg_Write32(kVgip2ScaleDown.vFactor, fixedHalf ? 2 * SCALER_FACTOR_ONE : SCALER_FACTOR_ONE);
    IoReg_Write32(kVgip2ScaleDown.phase, IoReg_Read32(kMainScaleDown.phase) | (fixedHalf ? 0xffu : 0u));
    IoReg_Write32(kVgip2ScaleDown.outWidth, kScaleDownOutWidth.get(IoReg_Read32(kMainScaleDown.segments)));
    IoReg_Write32(kVgip2ScaleDown.extra, IoReg_Read32(kMainScaleDown.extra));
    // Replaces the copied width and horizontal factor, for example 1920 in and 1680 out for full
    // HD. A zero width gives no usable ratio, so the copied factor stays.
    if (decim) {
        const uint32_t width = scaler_2Dcvt3D_get_decimWidth();
        reg_set(kVgip2ScaleDown.outWidth, kScaleDownOutWidth, width);
        if (width != 0) {
            const uint32_t factor = drvif_scaler_factor(st.vgip1Width, width);
            IoReg_Mask32(kVgip2ScaleDown.hFactor, ~kScaleFactorField, factor & kScaleFactorField);
        } else {
            printf("[2D3D] no decimation width, H factor kept\n");
        }
    }
    if (scaler_2Dcvt3D_isHalfLength() != 0 && fixedHalf) {
        // The vertical trim is removed first, so that the ratio is based on the lines really
        // captured.
        const uint32_t factor = drvif_scaler_factor(st.vgip1Length - abs_u(st.vLenAdj), kHalfLengthTarget);
        IoReg_Mask32(kVgip2ScaleDown.vFactor, ~kScaleFactorField, factor & kScaleFactorField);
    }
}

void scaler_2Dcvt3D_set_vgip2CaptureEnable(uint8_t on)
{
    const uint32_t w = info(SLR_INPUT_IPH_ACT_WID);
    const uint32_t dw = info(SLR_INPUT_DISP_WID);
    if (on != 0) {
        // 0x880 is bits 11 and 7, the same pair that the off branch clears. Outside keep-2D, bit
        // 11 may be cleared again just below.
        IoReg_SetBits(kVgip[SLR_CH1].control, 0x880);
        if (!keep2D()) {
            // A panel with 120 Hz output keeps the main channel's bit 11 while channel 2 is still
            // in state 0.
            if (!(Panel_Get3DSGOutput120Hz() != 0 && st.vgip2CurState == 0))
                drv_scaler_set_vgip_bit11(SLR_MAIN_DISPLAY, 0);
            drv_scaler_set_vgip_bit11(SLR_SUB_DISPLAY, 0);
        }
        if (scaler_2Dcvt3D_get_pixelShiftCount() != 0)
            IoReg_SetBits(0xb8022294, 1);
    } else {
        IoReg_ClearBits(kVgip[SLR_CH1].control, kVgipBit11 | 1u << 7);
        IoReg_ClearBits(kVgip[SLR_CH1].status, kVgipStatusFlags | kVgipStatusBit17);
        IoReg_ClearBits(0xb8022294, 1);
    }
    const uint32_t count = scaler_2Dcvt3D_get_pixelShiftCount();
    // With no pixel shift, no shrinking on the main path and a VGIP2 factor of one, horizontal
    // scale-down has nothing to do and is switched off. A non-zero shift while turning on needs it
    // running; otherwise the bit is left alone.
    if (st.userEnable != 0 && dw >= w && count == 0 &&
        (IoReg_Read32(kVgip2ScaleDown.hFactor) & kScaleFactorField) == SCALER_FACTOR_ONE)
        IoReg_ClearBits(kMainScaleDown.control, kScaleDownHEnable);
    else if (on != 0 && count != 0)
        IoReg_SetBits(kMainScaleDown.control, kScaleDownHEnable);
}

// Describes the captured picture to the video firmware. For an interlaced 1920x540 input at rate
// 600, outside keep-2D and without trim, it sends width 1680, length 540 * 2 = 1080, rate 1200 and
// progressive 1.
void scaler_2Dcvt3D_init_voConfig()
{
    printf("[2D3D][VO] Init ...");
    CLNT clnt;
    prepareCLNT(&clnt, RPC_BLOCK | RPC_INTR_RING, 100, 0);

    VIDEO_RPC_VO_CONFIG config = {};
    config.width = scaler_2Dcvt3D_isHoriDecimation() != 0
                       ? scaler_2Dcvt3D_get_decimWidth()
                       : uint32_t(int32_t(st.vgip1Width) + scaler_2Dcvt3D_get_capWidthExtra());
    uint32_t length = st.vgip1Length - abs_u(st.vLenAdj);
    // Half and double length cannot both apply, since the first needs a progressive source and the
    // second an interlaced one. A progressive 1080 becomes 540.
    if (scaler_2Dcvt3D_isHalfLength() != 0)
        length = scaler_2Dcvt3D_get_fixedHalfLengthOption() != 0 ? kHalfLengthTarget : length / 2;
    else if (scaler_2Dcvt3D_isDoubleLength() != 0)
        length *= 2;
    config.length = length;
    // Capped before doubling, so 500 gives 1000, while 606 gives 1200 rather than 1212.
    config.frameRate = (st.vgip1FrameRate < 600 ? st.vgip1FrameRate : 600) * 2;
    // Outside keep-2D fields are merged into frames, so the output is progressive; kept 2D follows
    // the source.
    config.progressive = scaler_2Dcvt3D_get_keep2DDiOption() != 0 || !keep2D() ? 1 : (st.vgip1Interlace == 0 ? 1 : 0);
    config.chroma = st.vgip1Is422 != 0 ? 1 : 2;
    config.bits = 8;
    config.slotAddress[0] = slot_start(SLR_MEM_SUB1);
    config.slotAddress[1] = slot_start(SLR_MEM_SUB2);
    config.slotAddress[2] = slot_start(SLR_MEM_SUB3);
    Scaler_SendDisp3DInfo();

    if (scaler_2Dcvt3D_isTimingFrc() != 0) {
        printf("** [2D3D] SRC[%d] TIMING FRC, Fr=%d->%d!! **\n", st.vgip1SrcType, int(st.vgip1FrameRate),
               int(config.frameRate));
        IoReg_ClearBits(kVoControl, kVoControlBit29);
    } else {
        IoReg_SetBits(kVoControl, kVoControlBit29);
    }
    printf("[2D3D] chroma/Wid/Len/FR/Interlace[%d/%d/%d/%d(X%d)/%d(di=%d)]\n", int(config.chroma), int(config.width),
           int(config.length), int(config.frameRate), 2, config.progressive != 0 ? 0 : 1,
           main_status(SLR_DISP_DI) ? 1 : 0);

    HRESULT* reply = VIDEO_RPC_ToAgent_Set2Dcvt3DVOConfig_0(&config, &clnt);
    // The failure marker is not a real reply and must be neither read nor freed. A real reply is
    // heap memory owned here and is freed after its result is checked; a null one is passed over
    // silently.
    if (static_cast<void*>(reply) == RPC_CALL_FAILED) {
        printf("ret = %d, Set2Dcvt3DVOConfig to VODMA driver fail !!!\n", -1);
    } else if (reply != nullptr) {
        if (int32_t(*reply) < 0)
            printf("ret = %d, Set2Dcvt3DVOConfig to VODMA driver fail !!!\n", int(int32_t(*reply)));
        free(reply);
    }
    printf("[2D3D][VO] Init done!!");
}

namespace {

// True in the window before channel 2 starts: the user wants the conversion, hardware shift does
// not handle it and the state is still 0.
bool vo_off_applies()
{
    return st.userEnable != 0 && scaler_2Dcvt3D_isHwShiftMode() == 0 && st.vgip2CurState == 0;
}

}  // namespace

int scaler_2Dcvt3D_rtnrOffForVo()
{
    if (!vo_off_applies() || cur_type() == _SRC_VO)
        return 0;
    Scaler_DispSetStatus(SLR_MAIN_DISPLAY, SLR_DISP_RTNR, 0);
    return 1;
}

// Turns off interlace and DI for the main path, since VO will supply the picture. Returns 1 when
// it changed the status.
int scaler_2Dcvt3D_diOffForVo()
{
    if (!vo_off_applies())
        return 0;
    // Must be saved before the status is cleared below, because the decimation and length
    // decisions need the input's true interlace state later. It is saved for a VO source too.
    st.vgip1Interlace = int32_t(Scaler_DispGetStatus(SLR_MAIN_DISPLAY, SLR_DISP_INTERLACE));
    if (cur_type() == _SRC_VO)
        return 0;
    Scaler_DispSetStatus(SLR_MAIN_DISPLAY, SLR_DISP_INTERLACE, 0);
    Scaler_DispSetStatus(SLR_MAIN_DISPLAY, SLR_DISP_DI, 0);
    return 1;
}

// Puts the conversion in its off state. The D-domain flag and zoom mode follow keep-2D, but stay 0
// on a panel that is not a pattern retarder.
int scaler_2Dcvt3D_init()
{
    scaler_2Dcvt3D_set_userEnableStatus(0);
    scaler_2Dcvt3D_set_forceHoriDecimEnableStatus(0);
    scaler_2Dcvt3D_set_lineRepeatStatus(0);
    scaler_2Dcvt3D_set_ddEnableStatus(uint8_t(drvif_scaler3d_is2Dcvt3DKeep2D()));
    scaler_2Dcvt3D_set_zoomMode(uint8_t(drvif_scaler3d_is2Dcvt3DKeep2D()));
    scaler_2Dcvt3D_set_osdShiftEnable(1);
    Scaler_Set2DCvt3D_Depth(0);
    Scaler_Set2DCvt3D_Strength(0);
    scaler_2Dcvt3D_set_shiftCtrlBit1(0);
    scaler_2Dcvt3D_set_osdShiftWay(0);
    scaler_2Dcvt3D_set_osdShiftValue(0);
    scaler_2Dcvt3D_reset_hwShift();
    scaler_2Dcvt3D_set_hwShiftEnable(0);
    return 0;
}
