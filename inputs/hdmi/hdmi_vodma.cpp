// The video-out DMA hand-over of the HDMI 3D path: two procedures of the
// video agent describe the frame buffers and the eyes to show, and the
// scaler's VO-information read tells when the video output has taken the
// new format. Also the capture path's input colour set-up, the receiver's
// extension hooks, its lock entry and the output clock start-up sequence.
#include "inputs/hdmi/hdmi_vodma.h"

#include <cstdio>
#include <cstdlib>

#include "inputs/hdmi/hdmi_fields.h"
#include "platform/vl_system.h"
#include "rpc/agents/video_agent.h"
#include "rpc/rpc_client.h"
#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/pq/color_conv.h"

namespace {

// DMA bank registers of the 3D frame buffers: left 0, left 1, right 0, right 1.
constexpr uint32_t kBankRegs[4] = {0xb8005820, 0xb8005824, 0xb8005828, 0xb800582c};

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

// The output clock start-up: {register, value} in order, a wait after the
// marked entries.
struct ClockStep {
    uint32_t addr, value, wait_ms;
};
constexpr ClockStep kOutputClock[] = {
    {0xb8000500, 0x11100000, 0}, {0xb8000504, 0xf80, 0},        {0xb8000508, 3, 0},
    {0xb8000518, 8, 0},          {0xb8000510, 0x19100, 0},      {0xb8000524, 12, 0},
    {0xb800041c, 0x555800, 0},   {0xb8000420, 0x36f00005, 0},   {0xb8000424, 3, 0},
    {0xb80004e0, 0x7e20430, 0},  {0xb80004e8, 0xff000002, 0},   {0xb8000800, 0xf8f8f898, 0},
    {0xb800080c, 0xf8b8b8b8, 50}, {0xb8006918, 0x3fffff, 0},    {0xb8006938, 0x2a2462c, 0},
    {0xb8006904, 0x800000, 0},   {0xb8006900, 0xc0004440, 0},   {0xb8006910, 0x1fcfbe, 0},
    {0xb800693c, 0x60010, 0},    {0xb8006100, 0x44000000, 0},   {0xb8006004, 0xf8000000, 0},
    {0xb8006130, 0x44000000, 0}, {0xb8000528, 4, 0},            {0xb8006008, 0x2008000, 0},
    {0xb8006004, 0xf0111010, 10}, {0xb8006004, 0xf0131010, 0},  {0xb8006554, 0x55550002, 0},
};
constexpr uint32_t kOutputSelect = 0xb8000878;  // bits 31:28
constexpr uint32_t kOutputMode = 0xb8006170;    // bits 31:30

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
    set_field(kOutputSelect, 31, 28, 9);
    set_field(kOutputMode, 31, 30, 2);
}

void Hdmi_InitHook() {}
void Hdmi_InitHook2() {}
void Hdmi_InitSrcHook() {}
int Hdmi_ResetHookEnabled() { return 1; }
