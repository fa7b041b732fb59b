// The media-playback (VO) source handler: the picture of the media decoder
// fed into the scaler, whose timing the video firmware describes in the VO
// information record (command 18) rather than the scaler measuring it. Row 5
// of the handler table, its flags, the VO frame-sync decision, the video-out
// DMA switch and the OSD on-top switch.
#include "scaler/control/modestate/modestate_vo.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gdma_util.h"
#include "platform/panel/panel_parameter.h"
#include "platform/vl_system.h"
#include "rpc/agents/video_agent.h"
#include "rpc/rpc_client.h"
#include "scaler/control/modestate/modestate_decide.h"
#include "scaler/control/modestate/modestate_src_handler.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/control/scaler_task.h"
#include "scaler/control/upper_ops.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_jpeg.h"
#include "scaler/display/scaler_ratio.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vo_info.h"
#include "scaler/timing/framesync.h"

namespace {

// Flags of the handler: the firmware's callback and the application set
// some of them from their own threads.
struct VoFlags {
    // CVoRelease switches the video-out DMA off only when this is exactly 1.
    std::atomic<uint8_t> release{0};
    // Set when the VO record could not be fetched while voReady was 0; it stays set until
    // CVoClearInfoFailFlag.
    std::atomic<uint8_t> infoFailed{0};
    // Cleared by a detection that has read the record. While it is set, a failed read does not
    // raise infoFailed.
    std::atomic<uint8_t> voReady{0};
    // While not 0, detection reports no signal at the slow task period and sends no command to the
    // driver.
    std::atomic<uint8_t> fetchHold{0};
    // While not 0, the check reports a good signal without asking the driver.
    std::atomic<uint8_t> checkHold{0};
    // A one-time request: the next CVoCheckMode uses it up, whatever its result.
    std::atomic<uint8_t> forceUnstable{0};
};
VoFlags g;

constexpr int kPeriodIdleMs = 100;
constexpr int kPeriodRunningMs = 10;
constexpr int kInitialWaitMs = 200;
constexpr uint8_t kVgipSourceVo = 4;
constexpr uint32_t kClientFlags = RPC_BLOCK | RPC_INTR_RING;

constexpr uint8_t kStructureRsv0 = 7;
constexpr uint8_t kStructureNone = 15;
constexpr uint8_t kModeId1080i = 95;
constexpr uint32_t kMode3dFrameSeq = 1;
constexpr uint32_t kWide3dWidth = 900;
constexpr uint32_t kFull3dWidth = 1800;
constexpr uint32_t kFast3dVFreq = 1100;  // 0.1 Hz
constexpr int kSmallPipTypes = 8;

uint32_t info(uint32_t field) { return Scaler_DispGetInputInfo(field); }
void set_info(uint32_t field, uint16_t value) { Scaler_DispSetInputInfo(field, value); }
uint8_t kind() { return GET_IS3DFMT(Scaler3DMode); }
uint8_t structure() { return GET_HDMI_3DTYPE(Scaler3DMode); }
// The structure sits in bits 5:2 of Scaler3DMode, so 7 is stored as 0x1c; the kind in bits 1:0 and
// the upper bits are kept.
void set_structure(uint8_t s) { Scaler3DMode = uint8_t((Scaler3DMode & ~0x3cu) | uint32_t(s & 0xf) << 2); }
void set_kind(uint8_t k) { Scaler3DMode = uint8_t((Scaler3DMode & ~0x3u) | (k & 0x3u)); }

// Puts the record back to its defaults, so no values of a failed read remain, and slows the task
// from 10 ms to 100 ms until a picture arrives.
void clear_record()
{
    Scaler_GetVoInfo() = ScalerVoInfo{};
    Scaler_SetTaskPeriod(kPeriodIdleMs);
}

// The 3D side of a VO picture: its structure and mode record, a 1080i mode
// id for fast interlaced frame-sequential pictures, and the 3D kind.
void decide_vo_3d(const ScalerVoInfo& vo)
{
    // A forced 2D picture only gets structure 15; the kind bits and the 3D information are left as
    // they are.
    if (vo.force2d != 0) {
        set_structure(kStructureNone);
        return;
    }
    set_structure(kStructureRsv0);
    struct Mode3D {
        uint32_t voMode, record, minWidth;
    };
    // Columns are the record's mode_3d, the 3D mode to store and the width above which an
    // interlaced picture becomes mode 95; width 0 means no such change. For example mode_3d 1, 960
    // wide, interlaced at 1200 (120 Hz) stores mode 2 and sets id 95.
    static constexpr Mode3D kModes[] = {{3, 1, 0}, {1, 2, kWide3dWidth}, {2, 3, kFull3dWidth}, {4, 6, kFull3dWidth}};
    for (const Mode3D& m : kModes) {
        if (vo.mode_3d != m.voMode)
            continue;
        Scaler_Set3DModeRecord(int(m.record));
        if (m.minWidth != 0 && vo.h_width > m.minWidth && vo.progressive == 0 && vo.v_freq > kFast3dVFreq)
            set_info(SLR_INPUT_MODE_CURR, kModeId1080i);
    }
    // Frame packing gives kind 0; otherwise the panel type chooses 2 or 1.
    const uint8_t k = drvif_scaler3d_isVoFramePacking() != 0 ? 0 : Panel_Get3DPRPanel() != 0 ? 2 : 1;
    set_kind(k);
    Scaler3DMode = uint8_t(Scaler3DMode & ~0x40u);
    if (Panel_Get120HzSupport() != 0) {
        Scaler_Set3DInfo(SLR_3D_DISP3D, 0);
        scaler_2Dcvt3D_set_userEnableStatus(0);
    }
    Scaler_Set3DInfo(SLR_3D_TYPE, k);
    Scaler_Set3DInfo(SLR_3D_LR_SWAP, Panel_GetConfigByte55());
    Scaler_Set3DInfo(SLR_3D_DEPTH, 0);
    drvif_scaler_set_display_valid(0);
    Scaler_SendDisp3DInfo();
}

// The 3D panel's part of the frame-sync decision: true when it decided.
bool decide_3d_panel_framesync()
{
    // True means only that the caller must stop. Several cases, such as a 3D kind other than 0,
    // return true without writing, so the frame-sync value already stored stays in force.
    const uint8_t k = kind();
    const int cm = drvif_scaler3d_get_2Dcvt3DMode();
    if (Panel_Get3DSGOutput120Hz() != 0 && drvif_scaler3d_isVo2D120Hz() != 0) {
        set_info(SLR_INPUT_FRAMESYNC, 1);
        printf("[3D][VO] Force Frame Sync");
        return true;
    }
    if (k != 0)
        return true;
    if (cm == 2 && drvif_scaler3d_is2Dcvt3DKeep2D() == 0)
        return true;
    // Conversion mode 1 is decided here in both cases, but frame sync is set only when the 3D
    // driver does not ask for its own.
    if (cm == 1) {
        if (drvif_scaler3d_need2Dcvt3DFS() == 0)
            set_info(SLR_INPUT_FRAMESYNC, 1);
        return true;
    }
    const int m = Scaler_Get3DMode();
    if (drvif_scaler3d_isVo3DEnabled() != 0 && structure() == kStructureRsv0 &&
        scaler_2Dcvt3D_get_userEnableStatus() == 0 && m != 1 && m != 11) {
        if (info(SLR_INPUT_MODE_CURR) == kModeId1080i && Scaler_GetVoInfo().mode_3d == kMode3dFrameSeq) {
            set_info(SLR_INPUT_FRAMESYNC, 1);
            printf("***VO 1080I Framesync***");
        }
        return true;
    }
    return false;
}

}  // namespace

void CVoSetReleaseFlag(int flag) { g.release = uint8_t(flag); }
void CVoSetInfoFailFlag() { g.infoFailed = 1; }
void CVoClearInfoFailFlag() { g.infoFailed = 0; }
int CVoGetInfoFailFlag() { return g.infoFailed; }
void CVoSetVoReadyFlag() { g.voReady = 1; }
void CVoClearVoReadyFlag() { g.voReady = 0; }
int CVoGetVoReadyFlag() { return g.voReady; }
void CVoSetInfoFetchHold(uint8_t hold) { g.fetchHold = hold; }
void CVoSetCheckHold(uint8_t hold) { g.checkHold = hold; }
void CVoForceUnstable() { g.forceUnstable = 1; }

void CVoRequestInfo()
{
    const int ret = SendScalerCmdByRPC(SCALERIOC_VO_INFO_RESEND, 0, 0);
    if (ret < 0)
        printf("ret=%d, request VO to resend VO info fail !!!\n", ret);
}

int CVoVodmaEnable(int on)
{
    // Asks the video agent to switch the DMA: 1 turns it on, any other value off. The return value
    // is 1 even after a logged failure, so callers cannot use it as a success test.
    CLNT clnt;
    prepareCLNT(&clnt, kClientFlags, RPC_PROG_VIDEO_AGENT, 0);
    VIDEO_RPC_LONG_BYTE arg{};
    arg.value = 0;
    arg.byte = on == 1 ? 1 : 0;
    HRESULT* result = VIDEO_RPC_VOUT_ToAgent_VodmaEnable_0(&arg, &clnt);
    // RPC_CALL_FAILED is a marker, not an address, so it is tested before the result is read. For
    // the same reason only a real result is freed below.
    if (static_cast<void*>(result) == RPC_CALL_FAILED || (result != nullptr && int32_t(*result) == -1))
        printf("VIDEO_RPC_VOUT_ToAgent_VodmaEnable_0  fail\n");
    if (result != nullptr && static_cast<void*>(result) != RPC_CALL_FAILED)
        free(result);
    return 1;
}

void CVoInitial(const InputSrcTableRow*)
{
    printf("CVoInitial\n");
    // The record is requested and the DMA started before the wait, so the driver has 200 ms to
    // deliver before detection reads the record.
    CVoRequestInfo();
    CVoVodmaEnable(1);
    Vl_Sleep(kInitialWaitMs);
}

uint8_t CUSBDetectMode(const InputSrcTableRow*)
{
    if (g.fetchHold != 0) {
        Scaler_SetTaskPeriod(kPeriodIdleMs);
        return _MODE_NOSIGNAL;
    }

    ScalerVoInfo& vo = Scaler_GetVoInfo();
    bool readOk;
    {
        // The lock covers both the command and the reading of its slot, so no other user of the
        // channel can overwrite the answer in between.
        ScalerChannelGuard channel(Scaler_ChannelLock());
        const int ret = SendScalerCmdByRPC(SCALERIOC_GETVOINFO, 0, 0);
        readOk = ret >= 0;
        if (!readOk) {
            if (g.voReady == 0)
                CVoSetInfoFailFlag();
            printf("ret=%d, get VO info from driver fail !!!\n", ret);
        }
        Scaler_ReadVoInfoSlot(&vo);
    }
    if (!readOk) {
        // An answer of 0 or more resets the fail count. The lock has been released by now, and the
        // record is cleared whatever the answer.
        if (SendScalerCmdByRPC(SCALERIOC_VO_NO_SIGNAL, 0, 0) >= 0)
            set_info(SLR_INPUT_FAIL_COUNT, 0);
        clear_record();
        return _MODE_NOSIGNAL;
    }

    Scaler_SetTaskPeriod(kPeriodRunningMs);
    printf("+++version=%d\n", int(Scaler_GetVoInfoVersion()));
    CVoClearVoReadyFlag();
    // A record that cannot be decoded counts as no signal; clear_record also takes back the 10 ms
    // period set just above.
    if (Scaler_DecodeVoInfo(vo) == 0) {
        clear_record();
        return _MODE_NOSIGNAL;
    }
    if (Panel_Get3DSupport() != 0 && vo.mode_3d != 0)
        decide_vo_3d(vo);

    printf("CUSBDetectMode done!!\n");
    Scaler_PrintVoInfo(vo);
    printf("mode_3d=%d\n", int(vo.mode_3d));
    printf("force2d=%d\n", int(vo.force2d));
    // Saved last, after decoding and the 3D decision, so a failed detection leaves the previous
    // good copy in place.
    Scaler_GetSavedVoInfo() = vo;
    return _MODE_SUCCESS;
}

uint8_t CVoCheckMode(const InputSrcTableRow*)
{
    // The pending request is dropped too, so it does not end the state once the hold is lifted.
    if (g.checkHold != 0) {
        g.forceUnstable = 0;
        return 1;
    }
    uint8_t result = 1;
    // An answer of 0 or more means there is a version to compare; a negative one leaves the result
    // at 1. The new version number must be stored first, because the support test below uses it.
    if (SendScalerCmdByRPC(SCALERIOC_VO_INFO_UNCHANGED, 0, 0) >= 0) {
        Scaler_SetVoInfoVersion(uint32_t(Scaler_GetVoNewVersion()));
        const uint8_t unchanged = Scaler_UpdateVoInfo();
        const bool sourceUnchecked = Scaler_GetVoInfo().source == 0 &&
                                     (Scaler_GetVoInfoValid() == 0 ||
                                      Scaler_VoCheckSupported(Scaler_GetVoInfoVersion()) == 0);
        // A record from source 0 that is invalid or of an unsupported version is treated like an
        // unchanged one, so it does not restart the search.
        if (unchanged == 1 || sourceUnchecked) {
            printf("enter the same timing valid/vo/idx[%d/%d/%d]\n", Scaler_GetVoInfoValid(),
                   int(Scaler_GetVoInfoVersion()), Scaler_GetVoNewVersion());
        } else {
            result = 0;
            printf("[%s] new vo info[%d/%d]\n", "CVoCheckMode", int(Scaler_GetVoInfoVersion()),
                   Scaler_GetVoNewVersion());
        }
    }
    if (SendScalerCmdByRPC(SCALERIOC_VO_NO_SIGNAL, 0, 0) >= 0) {
        printf("[%s] No signal status\n", "CVoCheckMode");
        result = 0;
    }
    if (g.forceUnstable != 0) {
        printf("[%s] AP force to unstable\n", "CVoCheckMode");
        result = 0;
    }
    // Clearing the unchanged mark makes sure the next detection does not take the old record as
    // current.
    if (result == 0)
        Scaler_SetVoInfoUnchanged(0);
    g.forceUnstable = 0;
    return result;
}

void CVoInProcSetup()
{
    drv_scaler_set_vgip_source(uint8_t(info(SLR_INPUT_CHANNEL)), kVgipSourceVo, 0);
    drv_scaler_vgip_enable(uint8_t(info(SLR_INPUT_DISPLAY)), 1);
    // Must follow detection, because it uses the mode id and the 3D kind that CUSBDetectMode has
    // stored.
    CVoDecideFrameSync();
    if (Scaler_VOFrom() == 1) {
        g_ucDispBufToggle = 1;
        Scaler_DispSetStatus(Scaler_GetCurDisplay(), SLR_DISP_422CAP, 0);
    }
}

void CVoRelease(const InputSrcTableRow*)
{
    // The ratio is reset on every release, while the DMA stops only if CVoSetReleaseFlag asked for
    // it.
    framesync_set_vodma_ratio(0);
    if (g.release == 1)
        CVoVodmaEnable(0);
}

void CVoDecideFrameSync()
{
    const uint8_t g2 = scaler_2Dcvt3D_get_vgip2CurState();
    const bool flipped = Scaler_GetPanelFlip() != 0;
    if (flipped && g2 == 0) {
        // The flip value travels in the shared command slot, so the lock is held from writing it
        // until the command has been sent.
        ScalerChannelGuard channel(Scaler_ChannelLock());
        if (uint8_t* s = static_cast<uint8_t*>(GetRPCShareMemAddr(SCALERIOC_SENDVFLIP)))
            *s = 1;
        const int ret = SendScalerCmdByRPC(SCALERIOC_SENDVFLIP, 0, 0);
        if (ret < 0)
            printf("ret=%d, set SCALERIOC_SENDVFLIP to driver fail !!!\n", ret);
    }
    // The rules run in order and the first match ends the decision. A plain return leaves the
    // stored frame-sync value alone, so only the branches that call set_info change it.
    if (Panel_Get3DSupport() != 0 && decide_3d_panel_framesync())
        return;
    if (Scaler_VOFrom() == 1)
        return;
    if ((flipped && g2 > 2) || modestate_decide_doubleDVS() != 0) {
        set_info(SLR_INPUT_FRAMESYNC, 0);
        return;
    }
    const uint32_t ratio = Scaler_GetEffectiveRatioType();
    // Ratio types 8 and 9 turn frame sync off on panels with these configuration bits, even for
    // the 1080i ids accepted further down.
    if (Panel_GetConfigHighBits() != 0 && (ratio == 8 || ratio == 9)) {
        set_info(SLR_INPUT_FRAMESYNC, 0);
        return;
    }
    if (info(SLR_INPUT_DISPLAY) == 1)
        return;
    const uint32_t id = info(SLR_INPUT_MODE_CURR);
    if (Scaler_PipGetInfo(SLR_PIP_TYPE) >= uint32_t(kSmallPipTypes))
        return;
    // Only mode ids 94 to 97 switch frame sync on here; other ids keep the value already stored.
    if (id == 94 || id == 95) {
        set_info(SLR_INPUT_FRAMESYNC, 1);
        printf("***VO 1080I Framesync***");
    } else if (id == 96 || id == 97) {
        set_info(SLR_INPUT_FRAMESYNC, 1);
    }
}

// g_scalerControlGraphicsOps must be set before this is called, as it is used without a test.
OsdManagerTopView* Scaler_GetOsdManager() { return g_scalerControlGraphicsOps->osdManager(); }

void Scaler_SetOsdOnTop(uint8_t on)
{
    // Without a manager only its view order is skipped; the top view plane is configured in either
    // case.
    if (OsdManagerTopView* manager = Scaler_GetOsdManager())
        g_scalerControlGraphicsOps->setTopView(manager, on != 0);
    CGdmaUtil::GetInstance()->ConfigTopViewPlane(on != 0);
}
