/*
 * Answers the display path's questions about 3D and 120 Hz output and sends the matching commands
 * to the video and scaler firmware. The predicates cache nothing: they work out their answers on
 * each call from the panel, the 3D mode byte, the input source and the 2D-to-3D state, and the
 * broader ones are built from the narrower. The frame-rate commands share one record that is
 * edited in place and sent whole, so its init has to run before the first setter or zero rates go
 * out. A small head also keeps references that other modules register and read back.
 */
#include "scaler/display/scaler_3d.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/panel/panel_parameter.h"
#include "rpc/rpc_client.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_overscan.h"
#include "scaler/display/scaler_ratio.h"

namespace {

constexpr int kZoomCommand = 92;        // SCALERIOC_SENDZOOM
constexpr int kPanelInfoCommand = 126;  // SCALERIOC_SET_PANEL_INFO
constexpr uint32_t kVideoAgent = 100;
constexpr uint16_t kVFreq25Hz = 250;    // 0.1 Hz
constexpr uint16_t kVFreq120Hz = 1200;
constexpr uint16_t kNarrowPanelWidth = 1600;
constexpr uint32_t kMaxRate = 120000;   // mHz
constexpr uint32_t kMaxRate60HzFS = 60000;
constexpr uint32_t kDefaultMaxRate = 59940;
constexpr int kVoPaths = 2;

// The pointers are borrowed: nothing here allocates or frees what they refer to, so their owners
// must keep them valid while they are registered.
struct Head3D {
    const ModeCurrInfo* table;
    SCALER3D_WIDTH_CALLBACK widthCallback;
    void* cached;
    void* uncached;
    uint8_t byte;
};
Head3D g_head;

// Edits stay in the record between calls. A setter for one path therefore also resends the last
// values of the other, and a change whose send failed still travels with the next command.
VoFrameRateCtrl g_frc;

// ---- inputs of the decisions

bool sg_panel() { return Panel_Get3DSGOutput120Hz() != 0; }
bool pr_panel() { return Panel_Get3DPRPanel() != 0; }
bool panel_3d() { return Panel_Get3DSupport() != 0; }
bool panel_120hz() { return Panel_Get120HzSupport() != 0; }
// Two bits, so the value is 0 to 3; the rate table in drvif_scaler3d_get_outputFrameRate relies on
// that range for its index.
uint8_t kind() { return GET_IS3DFMT(Scaler3DMode); }
uint8_t structure() { return GET_HDMI_3DTYPE(Scaler3DMode); }
uint8_t source_type() { return Scaler_GetInputSrcType(); }
uint32_t v_freq() { return Scaler_DispGetInputInfo(SLR_INPUT_V_FREQ); }
bool main_interlaced() { return Scaler_DispGetStatus(SLR_MAIN_DISPLAY, SLR_DISP_INTERLACE) != 0; }

bool one_of(uint8_t value, std::initializer_list<uint8_t> set)
{
    for (uint8_t v : set)
        if (v == value)
            return true;
    return false;
}

// ---- commands

int rpc_result(HRESULT* reply, const char* name)
{
    // RPC_CALL_FAILED is a marker in pointer form, not a reply, so it must be caught before
    // anything dereferences or frees the pointer.
    if (static_cast<void*>(reply) == RPC_CALL_FAILED) {
        printf("Send RPC fail@%s\n", name);
        return -1;
    }
    // No reply counts as success and gives 0.
    if (reply == nullptr)
        return 0;
    // The reply belongs to this function; its value is copied out before the memory is released.
    const int value = int(*reply);
    free(reply);
    return value;
}

CLNT video_agent()
{
    CLNT clnt;
    prepareCLNT(&clnt, RPC_BLOCK | RPC_INTR_RING, kVideoAgent, 0);
    return clnt;
}

int send_frame_rate_control(const char* name)
{
    // The name is the calling setter's, so a failure message tells which command was lost.
    CLNT clnt = video_agent();
    return rpc_result(VIDEO_RPC_VOUT_ToAgent_VoFrameRateControl_0(&g_frc, &clnt), name);
}

bool valid_path(uint32_t path, const char* name)
{
    // The comparison is unsigned, so a caller's -1 arrives as 4294967295 and is refused along with
    // 2 and above. The path indexes two-element arrays, so the setters check it before they touch
    // the record.
    if (path < kVoPaths)
        return true;
    printf("[SLR] %s: no VO path %u\n", name, path);
    return false;
}

// The zoom ratio (95 to 100) of the capture the overscan leaves for a 3D
// picture, to the firmware's scaler driver.
void send_zoom_ratio()
{
    const uint32_t ratioType = Scaler_GetDispRatioType();
    const uint32_t length = Scaler_DispGetInputInfo(SLR_INPUT_ORG_IPV_ACT_LEN);
    // The callback trims this window in place. With no callback the height stays equal to the full
    // length and the ratio comes out as 100.
    OverscanWindow window = {uint16_t(Scaler_DispGetInputInfo(SLR_INPUT_ORG_IPH_ACT_STA)),
                             uint16_t(Scaler_DispGetInputInfo(SLR_INPUT_ORG_IPH_ACT_WID)),
                             uint16_t(Scaler_DispGetInputInfo(SLR_INPUT_ORG_IPV_ACT_STA)), uint16_t(length)};
    if (SCALER_OVERSCAN_CALLBACK overscan = drvif_scalerdisplay_GetOverscanCallback())
        overscan(&window, int(ratioType));
    // Only the height counts. 1048 lines left of 1080 give 97; 1000 lines give 92, which the
    // limits below raise to 95. A zero length skips the division and means no zoom.
    int ratio = length == 0 ? 100 : int(100 * uint32_t(window.vLength) / length);
    if (ratio >= 100 || ratio < 0)
        ratio = 100;
    else if (ratio < 96)
        ratio = 95;
    if (uint8_t* slot = static_cast<uint8_t*>(GetRPCShareMemAddr(kZoomCommand)))
        *slot = uint8_t(ratio);
    const int ret = SendScalerCmdByRPC(kZoomCommand, 0, 0);
    if (ret != 0)
        printf("ret=%d, set SCALERIOC_SENDZOOM to driver fail !!!\n", ret);
}

struct StructureMode {
    uint8_t structure;
    VO_3D_MODE mode;
};
// A structure that has no row here, HDMI3D_RSV0 among them, falls through to VO_3D_2D in
// vo_3d_mode.
constexpr StructureMode kVo3DModes[] = {
    {HDMI3D_FRAME_PACKING, VO_3D_FRAME_PACKING},
    {HDMI3D_TOP_AND_BOTTOM, VO_3D_TOP_AND_BOTTOM},
    {HDMI3D_SIDE_BY_SIDE_HALF, VO_3D_SIDE_BY_SIDE},
    {HDMI3D_RSV1, VO_3D_STRUCTURE9},
};

VO_3D_MODE vo_3d_mode(uint8_t s)
{
    for (const StructureMode& m : kVo3DModes)
        if (m.structure == s)
            return m.mode;
    return VO_3D_2D;
}

}  // namespace

// ---------------------------------------------------------------------------
// 3D head

int drvif_scaler3d_RegTable(const ModeCurrInfo* table)
{
    if (table == nullptr)
        return 0;
    g_head.table = table;
    return 1;
}

int drvif_scaler3d_RegWidthCallback(SCALER3D_WIDTH_CALLBACK callback)
{
    if (callback == nullptr)
        return 0;
    g_head.widthCallback = callback;
    return 1;
}

const ModeCurrInfo* drvif_scaler3d_GetTable() { return g_head.table; }
SCALER3D_WIDTH_CALLBACK drvif_scaler3d_GetWidthCallback() { return g_head.widthCallback; }
// Drops the references without freeing anything behind them.
void drvif_scaler3d_InitHead() { g_head = Head3D{}; }

void drvif_scaler3d_SetRegion(void* cached, void* uncached)
{
    g_head.cached = cached;
    g_head.uncached = uncached;
}
void* drvif_scaler3d_get_table2() { return g_head.uncached; }
void* drvif_scaler3d_get_table3() { return g_head.cached; }

void drvif_scaler3d_SetByte(uint8_t value) { g_head.byte = value; }
uint8_t drvif_scaler3d_GetByte() { return g_head.byte; }
int32_t drvif_scaler3d_min(int32_t a, int32_t b) { return a < b ? a : b; }
void drvif_scaler3d_capture_shift_hook(uint8_t, int8_t, int8_t) {}

// Build options of this system.
int drvif_scaler3d_get_optionA() { return 0; }
// The keep-2D option is off in this build; a board build with it on is
// played by setting it.
namespace {
int g_keep2D;
}  // namespace
int drvif_scaler3d_is2Dcvt3DKeep2D() { return g_keep2D; }
void drvif_scaler3d_set_2Dcvt3DKeep2D(int on) { g_keep2D = on != 0 ? 1 : 0; }
int drvif_scaler3d_get_optionSG() { return 1; }
int drvif_scaler3d_get_optionC() { return 0; }
int drvif_scaler3d_get_optionB() { return 0; }
int drvif_scaler3d_get_doubleDvsEnable() { return 0; }
int drvif_scaler3d_get_optionD() { return 0; }
int drvif_scaler3d_is60HzFSPanel() { return 0; }
// Frame-packing output is not built into this system.
int drvif_scaler3d_isVoFramePacking() { return 0; }

// ---------------------------------------------------------------------------
// Decisions

int drvif_scaler3d_get_caps()
{
    // The result is 1 or 3: a 3D panel 1366 pixels wide gives 3, one 1920 wide gives 1.
    return 1 | (panel_3d() && Panel_GetDispWidth() < kNarrowPanelWidth ? 2 : 0);
}

int drvif_scaler3d_get_outputFrameRate()
{
    static constexpr int kRateByKind[4] = {60, 120, 60, 120};
    // The conversion overrides the table: kind 0 would give 60, but a 120 Hz panel with the user's
    // switch at 1 gives 120.
    if (panel_120hz() && scaler_2Dcvt3D_get_userEnableStatus() == 1)
        return 120;
    return kRateByKind[kind()];
}

int drvif_scaler3d_is2Dcvt3DOn()
{
    // Stricter than the user's switch alone, since the hardware shift mode must be active as well.
    return panel_120hz() && scaler_2Dcvt3D_get_userEnableStatus() != 0 && scaler_2Dcvt3D_isHwShiftMode() != 0;
}

int drvif_scaler3d_get_2Dcvt3DMode()
{
    if (!panel_120hz() || scaler_2Dcvt3D_get_userEnableStatus() != 1)
        return 0;
    return pr_panel() ? 2 : 1;
}

int drvif_scaler3d_isPROutput()
{
    // Either the input is already of kind 2, or a kind 0 input is being converted for a pattern
    // retarder panel.
    return panel_3d() && (kind() == 2 || (kind() == 0 && drvif_scaler3d_get_2Dcvt3DMode() == 2));
}

int drvif_scaler3d_isFrameSeqPanel() { return sg_panel() || drvif_scaler3d_isVoFramePacking() != 0; }

int drvif_scaler3d_isVo3DEnabled()
{
    return sg_panel() ? drvif_scaler3d_get_optionSG() == 1 : drvif_scaler3d_isVoFramePacking() != 0;
}

int drvif_scaler3d_is3DOutput()
{
    // Application mode 0 and kind 3 never ask for a 3D timing, whatever the structure says.
    if (Scaler_Get3DMode() == 0 || kind() == 3)
        return 0;
    const uint8_t s = structure();
    if (source_type() == _SRC_VO) {
        if (drvif_scaler3d_isVoFramePacking() != 0)
            return s == HDMI3D_RSV0;
        // HDMI3D_FRAME_PACKING is absent from the VO list, while the list for the other sources
        // below accepts it.
        return one_of(s, {HDMI3D_RSV0, HDMI3D_TOP_AND_BOTTOM, HDMI3D_SIDE_BY_SIDE_HALF, HDMI3D_RSV1});
    }
    if (kind() == 1 || kind() == 2)
        return one_of(s, {HDMI3D_TOP_AND_BOTTOM, HDMI3D_SIDE_BY_SIDE_HALF, HDMI3D_FRAME_PACKING, HDMI3D_RSV1});
    // Only kind 0 gets this far, because kind 3 left at the top and kinds 1 and 2 have just
    // returned.
    return s == HDMI3D_RSV0;
}

int drvif_scaler3d_isPRType2Panel() { return panel_3d() && pr_panel() && Panel_GetDisplayPort() == 2; }

int drvif_scaler3d_isFR120Panel() { return sg_panel() || drvif_scaler3d_isPRType2Panel() != 0; }

int drvif_scaler3d_isFR120()
{
    // The 3D timing takes precedence: a 120 Hz capable panel counts here only while no 3D output
    // is called for and the source is not VO.
    return drvif_scaler3d_isFR120Panel() != 0 && drvif_scaler3d_is3DOutput() == 0 && source_type() != _SRC_VO;
}

int drvif_scaler3d_isType1HighRate()
{
    return kind() == 1 && drvif_scaler3d_isFR120Panel() == 0 && v_freq() >= kVFreq25Hz;
}

int drvif_scaler3d_isHdmiInterlacedMode11()
{
    return Scaler_Get3DMode() == 11 && kind() == 0 && structure() == HDMI3D_FRAME_PACKING &&
           source_type() == _SRC_HDMI && main_interlaced();
}

int drvif_scaler3d_isHdmiInterlaced2D()
{
    return drvif_scaler3d_get_2Dcvt3DMode() == 0 && kind() == 0 && structure() == HDMI3D_RSV0 &&
           source_type() == _SRC_HDMI && main_interlaced();
}

int drvif_scaler3d_isVo2D120Hz()
{
    // The rate has to match exactly unless the panel is a 60 Hz frame-sequential one: 1200 passes,
    // 1199 does not.
    return sg_panel() && source_type() == _SRC_VO && scaler_2Dcvt3D_get_vgip2CurState() == 0 &&
           structure() == HDMI3D_RSV0 && (drvif_scaler3d_is60HzFSPanel() != 0 || v_freq() == kVFreq120Hz);
}

int drvif_scaler3d_need2Dcvt3DFS()
{
    // Gives 0 in one case only, when the VO picture already arrives at 120 Hz on a
    // frame-sequential panel under conversion mode 1.
    return !(kind() == 0 && drvif_scaler3d_get_2Dcvt3DMode() == 1 && sg_panel() && drvif_scaler3d_isVo2D120Hz());
}

int drvif_scaler3d_get_frameSyncFlag()
{
    // Tested ahead of the kind, so a display already in frame sync keeps it on such a panel even
    // for kinds that would answer 0 below.
    if (sg_panel() && structure() == HDMI3D_RSV0 && Scaler_DispGetInputInfo(SLR_INPUT_FRAMESYNC) != 0)
        return 1;
    switch (kind()) {
    case 0:
        // Needs the keep-2D option, so a converted picture runs free while that option is off.
        return drvif_scaler3d_get_2Dcvt3DMode() == 2 && structure() == HDMI3D_RSV0 &&
               drvif_scaler3d_is2Dcvt3DKeep2D() != 0;
    case 1:
        // 120 Hz panels sync only to a 120 Hz VO picture; on other panels 25 Hz or more is enough.
        if (drvif_scaler3d_isFR120Panel() != 0)
            return drvif_scaler3d_isVo2D120Hz();
        return v_freq() >= kVFreq25Hz;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Commands

void drvif_scaler_voFrameRateControl_init()
{
    // Clearing first leaves curMode, setCurMode and the forced-rate flags at 0; the loop then
    // gives both paths the same values, with bandwidth saving off.
    g_frc = VoFrameRateCtrl{};
    for (int path = 0; path < kVoPaths; ++path) {
        g_frc.maxFrameRate[path] = kDefaultMaxRate;
        g_frc.noBwSaving[path] = 1;
        g_frc.rateA[path] = 31000;
        g_frc.enableB[path] = 1;
        g_frc.rateB[path] = 60000;
        g_frc.rateC[path] = 60000;
        g_frc.noBwSaving2[path] = 1;
        g_frc.rateD[path] = 50000;
        g_frc.rateE[path] = 59940;
    }
}

const VoFrameRateCtrl& drvif_scaler_voFrameRateControl_get() { return g_frc; }

int drvif_scaler_voFrameRateControl_set_curMode(uint32_t curMode)
{
    printf("[SLR] voFrCtrl curMode=[%d]@Src[%d]\n", int(curMode), source_type());
    // Only the low byte is kept, so 256 would be sent as 0.
    g_frc.curMode = uint8_t(curMode);
    g_frc.setCurMode = 1;
    return send_frame_rate_control(__func__);
}

int drvif_scaler_voFrameRateControl_set_bwSavingMode(uint32_t path, uint8_t saving)
{
    if (!valid_path(path, __func__))
        return -1;
    printf("[SLR] Mode[%d], BW Saving=%d\n", int(path), saving);
    g_frc.forceMaxFrameRate[path] = 0;
    // The sense is inverted: saving 1 stores 0 in both enables. They are kept equal here, and the
    // forced-rate flag is dropped with them.
    g_frc.noBwSaving[path] = saving != 0 ? 0 : 1;
    g_frc.noBwSaving2[path] = g_frc.noBwSaving[path];
    g_frc.setCurMode = 0;
    return send_frame_rate_control(__func__);
}

int drvif_scaler3d_voFrameRateControl_set_forceMaxFrameRate(uint32_t path, uint8_t force)
{
    if (!valid_path(path, __func__))
        return -1;
    // A caller's 0 is overridden here, so the maximum stays forced as long as the panel is frame
    // sequential and FR120 holds.
    if (sg_panel() && drvif_scaler3d_isFR120() != 0)
        force = 1;
    printf("[SLR] Mode[%d], ForceMaxFrameRate=%d\n", int(path), force);
    if (force != 0) {
        g_frc.forceMaxFrameRate[path] = 1;
        g_frc.maxFrameRate[path] = drvif_scaler3d_is60HzFSPanel() != 0 ? kMaxRate60HzFS : kMaxRate;
    } else {
        g_frc.forceMaxFrameRate[path] = 0;
        g_frc.maxFrameRate[path] = kDefaultMaxRate;
    }
    // Clears the request a previous set_curMode left in the record; otherwise this send would
    // carry a mode change again.
    g_frc.setCurMode = 0;
    return send_frame_rate_control(__func__);
}

void drvif_scaler3d_init_vo_3d_mode(uint8_t s)
{
    if (drvif_scaler3d_isVo3DEnabled() == 0)
        return;
    if (one_of(s, {HDMI3D_TOP_AND_BOTTOM, HDMI3D_SIDE_BY_SIDE_HALF, HDMI3D_RSV1}))
        send_zoom_ratio();
    // Only a warning: the frame-packing mode is still sent below.
    if (s == HDMI3D_FRAME_PACKING)
        printf("Warning:%s(%d) means FP or MVC?\n", __func__, 6018);
    VIDEO_RPC_VOUT_3D_MODE argument = {};
    argument.mode = vo_3d_mode(s);
    printf("[RPC]Send to VCPU Set 3D Mode(%d)\n", int(argument.mode));
    CLNT clnt = video_agent();
    HRESULT* reply = VIDEO_RPC_VOUT_ToAgent_Set_3D_Mode_0(&argument, &clnt);
    // Starting at -1 lets a failed call and a negative firmware reply end in the same message.
    int status = -1;
    if (static_cast<void*>(reply) != RPC_CALL_FAILED) {
        status = reply != nullptr ? int(*reply) : 0;
        free(reply);
    }
    if (status < 0)
        printf("ret = %d, Set_3D_Mode to VODMA driver fail !!!\n", status);
}

int drvif_scaler3d_set_panel_info()
{
    // The order is the message layout: the words land at byte offsets 0, 4, 8 and 12 of the slot.
    const uint32_t words[4] = {Panel_GetVTotal(), Panel_GetVActiveStart(), Panel_GetVActiveEnd(),
                               uint32_t(Panel_Get3DPanelType())};
    // Declared outside the block so that the lock is released before the result is printed.
    // Filling the slot and sending must stay under one hold of the lock.
    int ret;
    {
        // Start-up sends this while the worker may be sending its own.
        ScalerChannelGuard channel(Scaler_ChannelLock());
        if (uint8_t* slot = static_cast<uint8_t*>(GetRPCShareMemAddr(kPanelInfoCommand))) {
            for (size_t i = 0; i < 4; ++i) {
                // Each word is byte-swapped for the firmware and copied bytewise, since the slot
                // is addressed as plain bytes. The zoom ratio needs no swap because it is a single
                // byte.
                const uint32_t big = SwapEndian32(words[i]);
                memcpy(slot + 4 * i, &big, sizeof big);
            }
        }
        ret = SendScalerCmdByRPC(kPanelInfoCommand, 0, 0);
    }
    if (ret != 0)
        printf("ret=%d, send SCALERIOC_SET_PANEL_INFO to driver fail !!!\n", ret);
    return ret;
}
