// The video-out DMA hand-over of the HDMI 3D path: two procedures of the
// video agent describe the frame buffers and the eyes to show, and the
// scaler's VO-information read tells when the video output has taken the
// new format. Also the capture path's input colour set-up, the receiver's
// extension hooks, its lock entry and the output clock start-up sequence.
#include "inputs/hdmi/hdmi_vodma.h"

#include <cstdio>
#include <cstdlib>

#include "inputs/hdmi/hdmi_regs.h"
#include "platform/vl_system.h"
#include "rpc/agents/video_agent.h"
#include "rpc/rpc_client.h"
#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/pq/color_conv.h"

using namespace hdmi_reg;

namespace {

// DMA bank registers of the 3D frame buffers: left 0, left 1, right 0, right 1.
constexpr uint32_t kBankRegs[4] = {kLeft0, kLeft1, kRight0, kRight1};

// Pixel format word of procedure 3015 by `color`.
constexpr VO_CHROMA_FORMAT kPixelFormat[4] = {4, 1, 2, 6};
constexpr uint32_t kBits8 = 8, kBits10 = 10;
constexpr uint32_t kFrameRateScale = 100;  // 0.1 Hz to 0.001 Hz
constexpr uint32_t kClientFlags = RPC_BLOCK | RPC_INTR_RING;

constexpr int kNotReady = 11;
constexpr uint32_t kHdLines = 720;

// A reply of a sent call is freed; false when the message did not go out.
bool sent(HRESULT* reply, const char* who, uint32_t procedure)
{
    if (static_cast<void*>(reply) == RPC_CALL_FAILED) {
        printf("%s: procedure %u send fail\n", who, unsigned(procedure));
        return false;
    }
    free(reply);
    return true;
}

CLNT video_agent()
{
    CLNT clnt;
    prepareCLNT(&clnt, kClientFlags, RPC_PROG_VIDEO_AGENT, 0);
    return clnt;
}

}  // namespace

int Hdmi_SetupVODMA(HDMI_TIMING_INFO* gen)
{
    printf("%s\n", "Hdmi_SetupVODMA");
    CLNT clnt = video_agent();
    VIDEO_RPC_VO_HDMI_DMA r{};
    r.plane = 0;
    r.width = gen->h_act_len;
    r.height = gen->v_act_len;
    r.timing = gen->progressive != 0 ? 1 : 0;
    r.frequency = gen->IVFreq * kFrameRateScale;
    r.chroma = kPixelFormat[gen->color & 3];
    r.bits = gen->depth == 0 ? kBits8 : kBits10;
    r.one = 1;
    for (int i = 0; i < 4; ++i)
        r.regs[i] = IoReg_Read32(kBankRegs[i]);
    if (gen->fmt3d == HDMI3D_SIDE_BY_SIDE_HALF) {
        r.extra[0] = gen->sbs_word1;
        r.extra[1] = gen->sbs_word2;
    }
    return sent(VIDEO_RPC_VOUT_ToAgent_Proc3015_0(&r, &clnt), "Hdmi_SetupVODMA", 3015) ? 1 : 0;
}

int Hdmi_ForceVODMA2D(int force, int left)
{
    printf("%s\n", "Hdmi_ForceVODMA2D");
    CLNT clnt = video_agent();
    VIDEO_RPC_PLANE_BYTES r{};
    r.plane = 0;
    r.first = force != 0 ? 1 : 0;
    r.second = left != 0 ? 1 : 0;
    return sent(VIDEO_RPC_VOUT_ToAgent_Proc3016_0(&r, &clnt), "Hdmi_ForceVODMA2D", 3016) ? 1 : 0;
}

int Hdmi_WaitVODMA_Ready()
{
    if (Scaler_GetVoInfoFromDriver() == 1) {
        printf("%s \n", "Hdmi_WaitVODMA_Ready");
        return 0;
    }
    printf("%s\n", "Hdmi_WaitVODMA_Ready");
    return kNotReady;
}

void Hdmi_SetColorSpace()
{
    const HdmiRxState& rx = hdmi_rx();
    if (rx.gen.fmt3d < HDMI3D_NONE && rx.output_3d != 0)
        return;
    const uint8_t display = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY));
    drvif_color_set_input_422(display, Scaler_DispGetStatus(display, SLR_DISP_422) != 0 ? 1 : 0);
    ColorSpaceRGB2YUVTransfer(display, _SRC_HDMI, Scaler_DispGetInputInfo(SLR_INPUT_IPV_ACT_LEN) > kHdLines ? 1 : 0,
                              0);
}

void Hdmi_Lock() { hdmi_rx().lock.lock(); }

void Hdmi_OutputClockInit()
{
    for (const ClockStep& s : kOutputClock) {
        IoReg_Write32(s.addr, s.value);
        if (s.wait_ms != 0)
            Vl_Sleep(s.wait_ms);
    }
    reg_set(reg_field(kOutputSelect, 31, 28), 9);
    reg_set(reg_field(kOutputMode, 31, 30), 2);
}

void Hdmi_InitHook() {}
void Hdmi_InitHook2() {}
void Hdmi_InitSrcHook() {}
int Hdmi_ResetHookEnabled() { return 1; }
