// The HDMI receiver core: the receiver state, the status queries, source
// start and release, and the detection state machine that brings an HDMI
// or DVI source from a TMDS clock to a checked timing handed to the scaler,
// with the on-line check that watches it while it is shown.
#include <cstdio>
#include <mutex>

#include "inputs/hdmi/hdmi_dither.h"
#include "inputs/hdmi/hdmi_regs.h"
#include "inputs/hdmi/hdmi_rx.h"
#include "inputs/hdmi/hdmi_vodma.h"
#include "platform/io_reg.h"
#include "scaler/display/scaler_vgip_regs.h"
#include "scaler/timing/mode_measure.h"
#include "scaler/timing/mode_table.h"

// Detection runs as a small state machine: drvif_Hdmi_DetectMode first asks Hdmi_DetectChange
// whether the source differs from the stored baseline, then steps through set-up, measurement and
// output until a step returns a result. Each step keeps its findings in the shared receiver record
// and in the packed HDMI_STATUS word, and publish() copies three of them into atomics for other
// threads. drvif_Hdmi_InitSrc must have reset that state before detection starts, and
// drvif_Hdmi_Release undoes it. Once a mode is shown, drvif_Hdmi_OnlineCheck compares the live
// signal with the same baseline and mutes the outputs on a mismatch.
std::atomic<uint32_t> HDMI_STATUS{0};

using namespace hdmi_reg;

namespace {

constexpr uint32_t kVsyncSeen = 1u << 3;
// Same bit position as kInterlaceProbe but in another register: this one is tested in kMacStatus,
// the probe bit in kMacVideo.
constexpr uint32_t kAvMute = 1u << 6;
constexpr uint32_t kInterlaceProbe = 1u << 6;
constexpr uint32_t kVideoOutput = 1u << 3;
constexpr uint32_t kVgipReady = 3u << 8;


// The choice follows rx.sub_channel, which Hdmi_MeasureTiming refreshes, so code that touches the
// capture registers depends on a measurement having been made for the current source.
const VgipRegs& vgip() { return kVgip[hdmi_rx().sub_channel != 0 ? 1 : 0]; }

uint32_t status() { return HDMI_STATUS.load(); }
uint32_t status_interlaced() { return (status() & HDMI_STATUS_INTERLACED) != 0 ? 1 : 0; }
uint32_t status_hdmi() { return (status() & HDMI_STATUS_HDMI) != 0 ? 1 : 0; }
uint32_t status_depth() { return (status() & HDMI_STATUS_DEPTH) >> HDMI_STATUS_DEPTH_SHIFT; }
uint32_t status_color() { return status() & HDMI_STATUS_COLOR_SPACE; }
uint32_t status_channel() { return (status() & HDMI_STATUS_CHANNEL) >> HDMI_STATUS_CHANNEL_SHIFT; }
bool av_mute() { return (IoReg_Read32(kMacStatus) & kAvMute) != 0; }
// Subtracts the smaller from the larger so that the unsigned result cannot wrap: 3 against 5 gives
// 2, not a huge number that would fail every tolerance test.
uint32_t distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// The timing words the status queries of other threads read.
struct Published {
    std::atomic<uint32_t> gen_color{0}, tx_fmt3d{HDMI3D_NONE}, gen_fmt3d{0};
};
// Created on first use and not deleted, so the words stay valid for threads that still query them
// while the process shuts down.
Published& published()
{
    static Published* p = new Published;
    return *p;
}
// Three separate stores, not one snapshot: a reader on another thread can briefly see a new colour
// beside an old 3D format. Call it after changing gen.color, tx.fmt3d or gen.fmt3d, or the queries
// keep returning the old values.
void publish()
{
    const HdmiRxState& rx = hdmi_rx();
    published().gen_color.store(rx.gen.color);
    published().tx_fmt3d.store(rx.tx.fmt3d);
    published().gen_fmt3d.store(rx.gen.fmt3d);
}

// A PHY set-up since the last check (the record's flag may have been taken
// by another reader of the record).
bool new_phy_setup(const HDMI_ISR_INFO& info)
{
    HdmiRxState& rx = hdmi_rx();
    const uint32_t count = Hdmi_PhySetupCount();
    const bool seen = info.setup != 0 || count != rx.setups_seen;
    rx.setups_seen = count;
    return seen;
}

const char* name_of(const char* const* names, size_t count, uint32_t value)
{
    return value < count ? names[value] : "UNDEFINED";
}

const char* const kColorNames[] = {"COLOR_RGB", "COLOR_YUV422", "COLOR_YUV444", "COLOR_YUV411", "COLOR_UNKNOW"};
const char* const kDepthNames[] = {"HDMI_COLOR_DEPTH_8B", "HDMI_COLOR_DEPTH_10B", "HDMI_COLOR_DEPTH_12B",
                                   "HDMI_COLOR_DEPTH_16B"};
const char* const kColorimetryNames[] = {
    "HDMI_COLORIMETRY_NOSPECIFIED", "HDMI_COLORIMETRY_601",          "HDMI_COLORIMETRY_709",
    "HDMI_COLORIMETRY_XYYCC601",    "HDMI_COLORIMETRY_XYYCC709",     "HDMI_COLORIMETRY_SYCC601",
    "HDMI_COLORIMETRY_ADOBE_YCC601", "HDMI_COLORIMETRY_ADOBE_RGB"};
const char* const k3DNames[] = {"HDMI3D_FRAME_PACKING",     "HDMI3D_FIELD_ALTERNATIVE", "HDMI3D_LINE_ALTERNATIVE",
                                "HDMI3D_SIDE_BY_SIDE_FULL", "HDMI3D_L_DEPTH",           "HDMI3D_L_DEPTH_GPX",
                                "HDMI3D_TOP_AND_BOTTOM",    "HDMI3D_RESERVED7",    "HDMI3D_SIDE_BY_SIDE_HALF",
                                "HDMI3D_RESERVED9",          "HDMI3D_2D_ONLY"};
template <size_t N>
const char* name(const char* const (&names)[N], uint32_t value)
{
    return name_of(names, N, value);
}

// Negative so that it cannot equal a mode code, which is returned as uint8_t. Callers must test
// for it before they cast.
constexpr int kContinue = -1;

// State 0: reset the path, take the clock count, detect interlace and
// depth, lock the video PLL, tell HDMI from DVI. 0 when the PLL is set.
int setup_step()
{
    HdmiRxState& rx = hdmi_rx();
    rx.audio_tracking = 0;
    IoReg_ClearBits(kMacOutput, field_mask(19, 16) | field_mask(11, 8));
    IoReg_Mask32(kMacVideo, ~bit_mask(7), bit_mask(12) | bit_mask(16));
    IoReg_ClearBits(kPtgSelect, bit_mask(3));
    rx.gen = HDMI_TIMING_INFO{};
    publish();
    Hdmi_Setup3DDMA(nullptr, HDMI_3D_OPMODE_DISABLE);

    HDMI_ISR_INFO info;
    Hdmi_PhyGetStatus(&info);
    // The baseline is taken here, after the status read, so that the set-up now being handled does
    // not count as a change when Hdmi_DetectChange or drvif_Hdmi_OnlineCheck next looks. The same
    // holds for rx.b, against which both measure a distance.
    rx.setups_seen = Hdmi_PhySetupCount();
    rx.b = info.b;
    printf("b = %x\n", unsigned(rx.b));

    // Mode 0 waits for a fresh probe result instead of returning the remembered one, because the
    // PLL set-up below takes the interlace flag as an argument.
    const int interlaced = Hdmi_DetectInterlace(0);
    rx.tx.progressive = interlaced != 0 ? 0 : 1;
    Hdmi_SetStatusBits(HDMI_STATUS_INTERLACED, interlaced != 0 ? HDMI_STATUS_INTERLACED : 0);
    // The raw code must be in the status word before the next line, since drvif_Hdmi_GetColorDepth
    // decodes it from there and not from the register.
    Hdmi_SetStatusBits(HDMI_STATUS_DEPTH, (IoReg_Read32(kMacDepth) & 0xf) << HDMI_STATUS_DEPTH_SHIFT);
    rx.tx.depth = drvif_Hdmi_GetColorDepth();
    printf(interlaced != 0 ? "Interlace ........\n" : "Progressive ........\n");
    // On failure the state is left at set-up, so the next drvif_Hdmi_DetectMode call tries the
    // whole step again.
    if (Hdmi_SetVideoPLL(rx.b, rx.tx.depth, interlaced) == 0)
        return HDMI_MODE_NOSIGNAL;

    Hdmi_Wait(30);
    Hdmi_SetStatusBits(HDMI_STATUS_HDMI, Hdmi_IsHdmiMode() != 0 ? HDMI_STATUS_HDMI : 0);
    if (status_hdmi() == 0) {
        printf("DVI mode setting\n");
        IoReg_ClearBits(kMacVideo, bit_mask(16) | bit_mask(12) | field_mask(3, 0));
        Hdmi_Wait(20);
        IoReg_ClearBits(kMacVideo, bit_mask(16) | bit_mask(15) | bit_mask(14) | bit_mask(12) | field_mask(3, 0));
        Hdmi_Wait(20);
    }
    Hdmi_Get3DFormat(3);
    // Opens a new probe window, so that the later mode 2 calls can follow the signal without
    // blocking.
    Hdmi_DetectInterlace(1);
    Hdmi_SetVideoState(MAIN_FSM_HDMI_MEASURE);
    return 0;
}

// Sends the machine back to set-up on a mismatch, because the PLL was programmed for the old scan
// type. measure_step calls it both before and after measuring, so a timing taken across a change
// is dropped.
bool interlace_changed()
{
    if (uint32_t(Hdmi_DetectInterlace(2)) != status_interlaced()) {
        printf("interlace change in measure mode\n");
        Hdmi_SetVideoState(MAIN_FSM_HDMI_SETUP_PLL);
        return true;
    }
    return false;
}

// State 1: measure and cross-check the timing; kContinue when accepted.
int measure_step()
{
    HdmiRxState& rx = hdmi_rx();
    Hdmi_VideoOutputEnable();
    const bool mute = av_mute();
    if (mute) {
        printf("AV Mute\n");
        Hdmi_PhyHoldIdlePatch(2);
    } else {
        Hdmi_PhyHoldIdlePatch(0);
    }
    if (interlace_changed())
        return HDMI_MODE_DETECTING;
    const uint8_t r = Hdmi_MeasureTiming();
    if (r != HDMI_MODE_SUCCESS) {
        Hdmi_SetVideoState(MAIN_FSM_HDMI_SETUP_PLL);
        // A failed measurement during AV mute is reported as still detecting rather than as an
        // unsupported mode, since the picture may be missing only because of the mute.
        return mute ? HDMI_MODE_DETECTING : r;
    }
    if (interlace_changed())
        return HDMI_MODE_DETECTING;
    Hdmi_PhyHoldIdlePatch(1);
    // Started only once the timing has been accepted, with rx.tx as the reference. Later checks
    // pass a null pointer and just ask whether the signal still agrees.
    Hdmi_OnlineMeasure(&rx.tx, HDMI_MS_CONTINUOUS_START);
    // DVI carries no AVI InfoFrame, so its colour space is fixed at 0, which is RGB in
    // kColorNames.
    Hdmi_SetStatusBits(HDMI_STATUS_COLOR_SPACE, status_hdmi() != 0 ? Hdmi_GetAviColorSpace() : 0);
    rx.tx.fmt3d = Hdmi_Supported3DStructure(uint32_t(Hdmi_Get3DFormat(0)));
    publish();
    Hdmi_SetVideoState(MAIN_FSM_HDMI_SETUP_OUTPUT);
    return kContinue;
}

int av_mute_restart()
{
    printf("#################### AV mute ####################\n");
    Hdmi_SetVideoState(MAIN_FSM_HDMI_SETUP_PLL);
    return HDMI_MODE_DETECTING;
}

// State 4: colour, 3D and capture set-up.
int output_step()
{
    HdmiRxState& rx = hdmi_rx();
    // Mute is tested here and again just before the blank colour and capture are programmed,
    // because the set-up between the two takes time and a mute may begin during it.
    if (av_mute())
        return av_mute_restart();
    if (status_hdmi() != 0) {
        Hdmi_AudioFsm();
        Hdmi_AudioFsm();
        Hdmi_SetStatusBits(HDMI_STATUS_COLOR_SPACE, Hdmi_GetAviColorSpace());
    } else {
        Hdmi_SetStatusBits(HDMI_STATUS_COLOR_SPACE, 0);
    }
    if (interlace_changed())
        return HDMI_MODE_DETECTING;
    // These fields are refreshed from the live status before Hdmi_Set3DTiming receives tx and gen,
    // since colour or depth may have been updated after the timing was measured.
    rx.tx.colorimetry = Hdmi_GetColorimetry();
    rx.tx.color = status_color();
    rx.tx.progressive = status_interlaced() != 0 ? 0 : 1;
    rx.tx.depth = drvif_Hdmi_GetColorDepth();
    Hdmi_Set3DTiming(&rx.tx, &rx.gen);
    Hdmi_SetScalerTiming();
    mode_searchmode_hdmi();
    // With the pattern generator on, its timing replaces the source's, so the reference for the
    // continuous measurement is started anew. wait_ready_step and drvif_Hdmi_OnlineCheck skip the
    // on-line measurement in this case.
    if (rx.ptg_on != 0) {
        hdmi_ptg_setup(&rx.tx, &rx.gen, rx.ptg_pattern);
        rx.tx.polarity = rx.gen.polarity = 8;
        IoReg_ClearBits(vgip().control, field_mask(3, 2));
        IoReg_ClearBits(kOnmsControl, field_mask(4, 3));
        IoReg_SetBits(kPtgSelect, bit_mask(3));
        Hdmi_OnlineMeasure(&rx.tx, HDMI_MS_CONTINUOUS_START);
    }
    Hdmi_SetOutputColorFormat(&rx.tx, &rx.gen);
    Hdmi_Dither(rx.tx.depth, rx.gen.depth);
    Hdmi_ChromaConvert(rx.tx.color, rx.gen.color);
    // True for the modes that route the picture through the video-out DMA. It decides on the frame
    // doubling, on who starts the capture and on the next state.
    const bool dma = rx.opmode != HDMI_3D_OPMODE_DISABLE && rx.opmode != HDMI_3D_OPMODE_HW_NODMA;
    if (dma) {
        // Slow inputs are shown at twice their rate: with tx and gen both at 240, gen becomes 480
        // and frame_double is set. An input at 500 is above 310 and keeps its rate.
        if (rx.tx.IVFreq > 310) {
            rx.frame_double = 0;
        } else {
            rx.frame_double = 1;
            rx.gen.IVFreq *= 2;
        }
    }
    publish();
    Hdmi_DumpStatus();
    if (av_mute())
        return av_mute_restart();
    IoReg_Write32(kMacStatus, IoReg_Read32(kMacStatus));
    // The blank colour must match the colour space: RGB black is zero in all three registers,
    // while YUV needs its chroma at mid-scale, 0x8000 in 16 bits. Zeros there would show as a tint
    // instead of black.
    if (status_color() == 0) {
        IoReg_SetBits(kBlankControl, bit_mask(7));
        IoReg_Write32(kBlank0, 0);
        IoReg_Write32(kBlank1, 0);
        IoReg_Write32(kBlank2, 0);
    } else {
        IoReg_ClearBits(kBlankControl, bit_mask(7));
        IoReg_Write32(kBlank0, 0x8000);
        IoReg_Write32(kBlank1, 0x1000);
        IoReg_Write32(kBlank2, 0x8000);
    }
    if (!dma) {
        const VgipRegs& v = vgip();
        // Bit 0 is cleared before the other control bits change and is set again only in the last
        // control write, together with bits 31, 18 and 16.
        IoReg_ClearBits(v.control, bit_mask(0));
        IoReg_ClearBits(v.control, field_mask(31, 28) | bit_mask(1));
        IoReg_Mask32(v.control, ~(bit_mask(31) | bit_mask(21) | bit_mask(18) | bit_mask(16) | bit_mask(0)),
                     bit_mask(31) | bit_mask(18) | bit_mask(16) | bit_mask(0));
        IoReg_Write32(v.delay, 0);
        Hdmi_ApplyPolarity(rx.tx.polarity);
        // Without the DMA there is nothing left to wait for, so the machine is already back at
        // set-up for the next detection. The DMA path goes to wait_ready_step instead.
        Hdmi_SetVideoState(MAIN_FSM_HDMI_SETUP_PLL);
    } else {
        Hdmi_SetVideoState(MAIN_FSM_HDMI_WAIT_READY);
    }
    switch (rx.opmode) {
    case HDMI_3D_OPMODE_DISABLE: Hdmi_Setup3DDMA(nullptr, rx.opmode); break;
    case HDMI_3D_OPMODE_HW:
        Hdmi_Setup3DDMA(nullptr, rx.opmode);
        Hdmi_ForceVODMA2D(0, 0);
        break;
    case HDMI_3D_OPMODE_HW_2DONLY_L:
        Hdmi_Setup3DDMA(nullptr, rx.opmode);
        // The first argument forces 2D output and the second picks the view: 1 in the left-only
        // mode, 0 in the right-only mode below.
        Hdmi_ForceVODMA2D(1, 1);
        break;
    case HDMI_3D_OPMODE_HW_2DONLY_R:
        Hdmi_Setup3DDMA(nullptr, rx.opmode);
        Hdmi_ForceVODMA2D(1, 0);
        break;
    case HDMI_3D_OPMODE_HW_NODMA: Hdmi_Setup3DDMA(nullptr, rx.opmode); break;
    default: printf("unknow HDMI 3D DMA mode\n"); break;
    }
    return HDMI_MODE_SUCCESS;
}

// State 3: wait for the video-out DMA of the 3D path.
int wait_ready_step()
{
    HdmiRxState& rx = hdmi_rx();
    printf("MAIN_FSM_HDMI_WAIT_READY\n");
    if (rx.ptg_on == 0 && Hdmi_OnlineMeasure(nullptr, HDMI_MS_MODE_CONTINUOUS) != 0) {
        Hdmi_SetVideoState(MAIN_FSM_HDMI_SETUP_PLL);
        return HDMI_MODE_DETECTING;
    }
    // The flag is only read here. Hdmi_DetectChange and drvif_Hdmi_OnlineCheck are the ones that
    // clear it, by exchange.
    if (rx.settings_changed.load() != 0) {
        Hdmi_SetVideoState(MAIN_FSM_HDMI_MEASURE);
        return HDMI_MODE_DETECTING;
    }
    if (rx.gen.fmt3d < HDMI3D_NONE && Hdmi_WaitVODMA_Ready() != 0)
        return HDMI_MODE_DETECTING;
    if (!av_mute()) {
        Hdmi_SetVideoState(MAIN_FSM_HDMI_SETUP_PLL);
        return HDMI_MODE_SUCCESS;
    }
    return HDMI_MODE_DETECTING;
}

}  // namespace

// ---------------------------------------------------------------------------
// State.

HdmiRxState& hdmi_rx()
{
    static HdmiRxState* s = new HdmiRxState;
    return *s;
}

uint8_t Hdmi_VideoState() { return hdmi_rx().state.load() & 0xf; }
// One byte holds both state machines, video in the low four bits and audio in the high four. The
// compare-exchange loop retries with the reloaded value, so a concurrent audio update is not lost:
// 0x14 with video state 1 becomes 0x11.
void Hdmi_SetVideoState(uint8_t state)
{
    std::atomic<uint8_t>& s = hdmi_rx().state;
    uint8_t old = s.load();
    while (!s.compare_exchange_weak(old, uint8_t((old & 0xf0) | (state & 0xf)))) {
    }
}
uint8_t Hdmi_AudioState() { return hdmi_rx().state.load() >> 4; }
void Hdmi_SetAudioState(uint8_t state)
{
    std::atomic<uint8_t>& s = hdmi_rx().state;
    uint8_t old = s.load();
    while (!s.compare_exchange_weak(old, uint8_t((old & 0x0f) | (state << 4)))) {
    }
}

// The value must already be shifted into place, and bits outside the mask are ignored. The retry
// loop keeps fields that another thread changes at the same moment.
void Hdmi_SetStatusBits(uint32_t mask, uint32_t value)
{
    uint32_t old = HDMI_STATUS.load();
    while (!HDMI_STATUS.compare_exchange_weak(old, (old & ~mask) | (value & mask))) {
    }
}

// May be null when no port is configured for the current channel, so callers have to check.
HDMI_PORT_CONFIG* Hdmi_CurrentPort() { return hdmi_rx().ports[status_channel()]; }

// ---------------------------------------------------------------------------
// Status queries.

int drvif_IsHDMI() { return int(status_hdmi()); }
int drvif_Hdmi_GetInterlace() { return int(status_interlaced()); }
// Status codes 4 to 7 map to 0 to 3, the order of kDepthNames: code 6 gives 2, 12 bits. Codes
// below 4 count as 8 bits, which also keeps the unsigned subtraction from wrapping.
uint32_t drvif_Hdmi_GetColorDepth()
{
    const uint32_t code = status_depth();
    return code < 4 ? 0 : code - 4;
}
uint32_t drvif_Hdmi_GetScreenMode() { return (status() & HDMI_STATUS_SCREEN_MODE) >> HDMI_STATUS_SCREEN_MODE_SHIFT; }
uint32_t drvif_Hdmi_GetScreenModeDefault() { return 1; }
uint32_t drvif_Hdmi_GetVideoFormat() { return published().gen_color.load(); }
uint32_t drvif_Hdmi_GetInput3DFormat() { return published().tx_fmt3d.load(); }
uint32_t drvif_Hdmi_GetOutput3DFormat() { return published().gen_fmt3d.load(); }
// Formats numbered below HDMI3D_NONE are the 3D ones. The same comparison is used wherever this
// code asks for 3D.
int drvif_Hdmi_IsOutput3D() { return published().gen_fmt3d.load() < HDMI3D_NONE ? 1 : 0; }
int drvif_Hdmi_IsVodmaPath()
{
    const uint32_t policy = hdmi_rx().policy_3d;
    return policy != 0 && policy != 1 && drvif_Hdmi_IsOutput3D() != 0 ? 1 : 0;
}
// The settings rank in this order: 3D off wins over a forced format, which wins over conversion to
// 2D, and only then does the detected format count. drvif_Hdmi_Init sets off_3d, so the answer is
// HDMI3D_NONE until that is cleared.
uint32_t drvif_Hdmi_GetEffective3DFormat()
{
    const HdmiRxState& rx = hdmi_rx();
    if (rx.off_3d != 0)
        return HDMI3D_NONE;
    if (rx.force_3d != 0)
        return rx.force_fmt;
    if (rx.to_2d != 0)
        return HDMI3D_NONE;
    return published().tx_fmt3d.load();
}
int drvif_Hdmi_IsAVMute() { return av_mute() ? 1 : 0; }
int drvif_Hdmi_IsAudioLock() { return Hdmi_AudioState() != 0 ? 1 : 0; }
int drvif_Hdmi_OnlineMeasureOK() { return Hdmi_OnlineMeasure(nullptr, HDMI_MS_MODE_CONTINUOUS) == 0 ? 1 : 0; }

void drvif_Hdmi_ApplyTimingInfo()
{
    Hdmi_SetScalerTiming();
    Hdmi_SetColorSpace();
}

// Seeds the colour and audio answers without running detection. The colour lasts only until the
// next publish(), which overwrites it from rx.gen.
void drvif_Hdmi_set_startstate_video(uint32_t format, int audioLock)
{
    published().gen_color.store(format);
    Hdmi_SetAudioState(audioLock != 0 ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Entry points.

void drvif_Hdmi_Init()
{
    HdmiRxState& rx = hdmi_rx();
    printf("%s \n", "drvif_Hdmi_Init");
    rx.policy_3d = 1;
    rx.opmode = HDMI_3D_OPMODE_HW;
    rx.off_3d = 1;
    rx.force_3d = 0;
    rx.force_fmt = HDMI3D_NONE;
    rx.to_2d = 0;
    rx.output_3d = 1;
    rx.buffers_3d = 0;
    rx.ptg_on = 0;
    rx.ptg_pattern = 1;
    Hdmi_InitHook();
    for (int ch = 0; ch < 4; ++ch) {
        const HDMI_PORT_CONFIG* port = rx.ports[ch];
        // A port whose phy_port is 3 is treated as disabled throughout this code. Ports with a
        // preloaded EDID or EDID type 1 keep what they have.
        if (port != nullptr && port->phy_port != 3 && port->edid_preloaded == 0 && port->edid_type != 1)
            drvif_Hdmi_LoadEDID(int8_t(ch), port->edid, sizeof port->edid);
    }
    Hdmi_SetStatusBits(HDMI_STATUS_CHANNEL, 0);
    // Ports with a hot-plug line start with it low and their EDID off. drvif_Hdmi_InitSrc raises
    // them for the chosen channel alone.
    for (int ch = 0; ch < 4; ++ch) {
        const HDMI_PORT_CONFIG* port = rx.ports[ch];
        if (port != nullptr && port->phy_port != 3 && port->hotplug_index >= 0) {
            drvif_Hdmi_SetHotPlug(int8_t(ch), 0);
            drvif_Hdmi_EnableEDID(int8_t(ch), 0);
        }
    }
    Hdmi_PhyCalibrate();
    Hdmi_InitHook2();
}

// A channel of 4 or more, an unconfigured port or a disabled one returns before any register or
// state is touched, so the previous source's state is left in place.
void drvif_Hdmi_InitSrc(uint8_t channel, int)
{
    HdmiRxState& rx = hdmi_rx();
    printf("%s %d\n", "drvif_Hdmi_InitSrc", channel);
    if (channel >= 4) {
        printf("Wrong Channel Number: %d\n", channel);
        return;
    }
    const HDMI_PORT_CONFIG* port = rx.ports[channel];
    if (port == nullptr)
        return;
    if (port->phy_port == 3) {
        printf("This channel %d is Disable\n", channel);
        return;
    }
    Hdmi_MacSetup();
    Hdmi_MacInit();
    reg_set(reg_field(kMacVideo, 23, 22), uint32_t(port->ddc) & 3);
    Hdmi_ExtMuxInit(port->switch_ic);
    const int8_t ch = int8_t(channel);
    // The port is taken fully down, held for 500 and brought up again, which makes the source see
    // a disconnect. The EDID must answer before hot plug rises, because a source normally reads it
    // as soon as it sees the line go high.
    drvif_Hdmi_PhyPortEnable(ch, 0, 0);
    drvif_Hdmi_SetHotPlug(ch, 0);
    drvif_Hdmi_EnableEDID(ch, 0);
    Hdmi_Wait(500);
    drvif_Hdmi_EnableEDID(ch, 1);
    drvif_Hdmi_SetHotPlug(ch, 1);
    drvif_Hdmi_PhyPortEnable(ch, 1, 0);
    Hdmi_AudioOutputDisable();
    rx.tx.progressive = 1;
    // Clears the low ten status bits in the same update that sets the channel, so flags in that
    // range left by the previous source do not survive.
    Hdmi_SetStatusBits(field_mask(9, 0), uint32_t(channel) << HDMI_STATUS_CHANNEL_SHIFT);
    rx.state.store(0);
    Hdmi_3DBufferAlloc();
    // With a zero baseline the first Hdmi_DetectChange reports a change whatever the new count is:
    // below 10 it fails the minimum, and from 10 up it is at least 5 away.
    rx.b = 0;
    rx.tx.fmt3d = HDMI3D_NONE;
    publish();
    Hdmi_ResetVsyncCount();
    Hdmi_InitSrcHook();
    // Comes last, so the PHY thread starts only after the state, buffers and V sync count have
    // been reset.
    Hdmi_PhyThreadEnable(1);
}

// Outputs and on-line measurement stop first, then the PHY thread, and the 3D buffers are freed
// last so that they are not released while the path may still use them. A disabled port returns
// early, as drvif_Hdmi_InitSrc allocated no buffers and started no thread for it.
void drvif_Hdmi_Release()
{
    HdmiRxState& rx = hdmi_rx();
    const uint32_t channel = status_channel();
    printf("%s \n", "drvif_Hdmi_Release");
    printf("Release Channel %d\n", int(channel));
    Hdmi_PhyHoldIdlePatch(4);
    Hdmi_AudioOutputDisable();
    Hdmi_VideoOutputDisable();
    IoReg_Write32(kOnmsTolerance, 0);
    IoReg_ClearBits(kOnmsControl, 3u);
    IoReg_Write32(kOnmsStatus, 0xffffffff);
    const HDMI_PORT_CONFIG* port = rx.ports[channel];
    if (port != nullptr && port->phy_port == 3) {
        printf("This channel %d is Disable\n", int(channel));
        return;
    }
    if (port != nullptr)
        drvif_Hdmi_SetHotPlug(int8_t(channel), 0);
    Hdmi_Wait(300);
    Hdmi_PhyThreadEnable(0);
    Hdmi_3DBufferFree();
}

uint8_t drvif_Hdmi_DetectMode()
{
    Hdmi_Apply3DBufferSetting();
    // One set-up per call: a source that still shows a change right after
    // its set-up (a clock count below 10, say) would otherwise keep the
    // worker in this loop for good; the next call starts it again.
    bool setUp = false;
    for (;;) {
        // Runs on every pass, including the one between measurement and output, so a source that
        // changes during measurement does not reach output_step with a stale timing.
        if (Hdmi_DetectChange() != 0) {
            Hdmi_SetVideoState(MAIN_FSM_HDMI_SETUP_PLL);
            if (setUp)
                return HDMI_MODE_DETECTING;
        }
        switch (Hdmi_VideoState()) {
        case MAIN_FSM_HDMI_SETUP_PLL: {
            setUp = true;
            const int r = setup_step();
            if (r != 0)
                return uint8_t(r);
            const int m = measure_step();
            if (m != kContinue)
                return uint8_t(m);
            break;
        }
        case MAIN_FSM_HDMI_MEASURE: {
            const int m = measure_step();
            if (m != kContinue)
                return uint8_t(m);
            break;
        }
        case MAIN_FSM_HDMI_WAIT_READY: return uint8_t(wait_ready_step());
        case MAIN_FSM_HDMI_SETUP_OUTPUT: return uint8_t(output_step());
        default: Hdmi_SetVideoState(MAIN_FSM_HDMI_SETUP_PLL); return HDMI_MODE_DETECTING;
        }
    }
}

int drvif_Hdmi_InProcStep()
{
    drvif_mode_onlinemeasure_start();
    if (status_hdmi() != 0) {
        Hdmi_AudioFsm();
        Hdmi_AudioFsm();
        IoReg_SetBits(kMacOutput, bit_mask(7));
    }
    return 1;
}

// Returns 1 while the picture may stay and 0 once it is lost. It leaves the video state alone: on
// a loss the caller has to run detection again.
int drvif_Hdmi_OnlineCheck()
{
    HdmiRxState& rx = hdmi_rx();
    auto lost = [](const char* message, bool video) {
        // The video is left alone in the one case where the check found it already disabled.
        if (video)
            Hdmi_VideoOutputDisable();
        Hdmi_AudioOutputDisable();
        printf("%s\n", message);
        Hdmi_SetAudioState(0);
        return 0;
    };
    Hdmi_PhyHoldIdlePatch(3);
    if (status_hdmi() != 0) {
        // A new colour space does not cost the picture: the status is updated and the conversion
        // is set again in place. The other differences tested below end in lost().
        const uint32_t space = Hdmi_GetAviColorSpace();
        if (space != status_color()) {
            printf("Color Space Change\n");
            Hdmi_SetStatusBits(HDMI_STATUS_COLOR_SPACE, space);
            Hdmi_SetColorSpace();
        }
        Hdmi_AudioFsm();
        if (av_mute())
            return lost("AVMute ON----> Force re-detect signal", true);
    }
    if (uint32_t(Hdmi_DetectInterlace(2)) != status_interlaced())
        return lost("IsInterlaced change", true);
    if (Hdmi_IsHdmiMode() != status_hdmi() || (IoReg_Read32(kMacDepth) & 0xf) != status_depth())
        return lost("bIsHDMIDVI change", true);
    HDMI_ISR_INFO info;
    Hdmi_PhyGetStatus(&info);
    // Small drift is accepted: with a baseline of 100 a reading of 104 passes and 105 counts as a
    // new signal. Hdmi_DetectChange uses the same limit.
    if (distance(info.b, rx.b) >= 5)
        return lost("isr_info.b change", true);
    if (new_phy_setup(info))
        return lost("b change", true);
    if (rx.ptg_on == 0 && Hdmi_OnlineMeasure(nullptr, HDMI_MS_MODE_CONTINUOUS) != 0)
        return lost("hdmi online measure error", true);
    if (rx.settings_changed.exchange(0) != 0)
        return lost("hdmi user resume", true);
    if ((IoReg_Read32(AVMCR) & kVideoOutput) == 0)
        return lost("hdmi video output disable", false);
    return 1;
}

uint8_t Hdmi_MeasureTiming()
{
    HdmiRxState& rx = hdmi_rx();
    rx.sub_channel = Hdmi_IsSubChannel();
    HDMI_TIMING_INFO& t = rx.tx;
    Hdmi_MeasurePolarity(&t);
    Hdmi_SelectIhsEdge();
    if (Hdmi_MeasureActive(&t, rx.b) == 0) {
        printf("Hdmi_MeasureTiming Error\n");
        return HDMI_MODE_NOSUPPORT;
    }
    // Rejects readings that cannot be a real frame: zero starts, an active area that runs past the
    // total, or one smaller than 120 by 240. A line of 2200 with start 192 and 1920 active passes,
    // since 2112 fits.
    const bool plausible = t.IVStart != 0 && t.IHStart != 0 && t.IVTotal >= t.IVStart && t.IHTotal >= t.IHStart &&
                           t.IVTotal >= t.v_act_len + t.IVStart && t.IHTotal >= t.h_act_len + t.IHStart &&
                           t.h_act_len >= 120 && t.v_act_len >= 240;
    if (!plausible)
        return HDMI_MODE_NOSUPPORT;
    const HDMI_PORT_CONFIG* port = Hdmi_CurrentPort();
    // A max_vfreq of 0 means the port sets no limit.
    if (port != nullptr && port->max_vfreq != 0 && port->max_vfreq < t.IVFreq)
        return HDMI_MODE_NOSUPPORT;
    // Three more readings are each compared with the first, so slow drift cannot add up unnoticed
    // from one to the next. Line total, line start and active size must match exactly, while the
    // vertical start may differ by 1 and the vertical total and both frequencies by 5.
    for (int i = 0; i < 3; ++i) {
        HDMI_TIMING_INFO again = t;
        if (Hdmi_MeasureActive(&again, rx.b) == 0) {
            printf("Hdmi_MeasureTiming Error\n");
            return HDMI_MODE_NOSUPPORT;
        }
        const bool same = again.IHTotal == t.IHTotal && distance(again.IVTotal, t.IVTotal) <= 5 &&
                          again.IHStart == t.IHStart && distance(again.IVStart, t.IVStart) <= 1 &&
                          again.h_act_len == t.h_act_len && again.v_act_len == t.v_act_len &&
                          distance(again.IHFreq, t.IHFreq) <= 5 && distance(again.IVFreq, t.IVFreq) <= 5;
        if (!same)
            return HDMI_MODE_NOSUPPORT;
    }
    // Makes the width even, 1921 becoming 1920. It is done after the repeats because they compare
    // the width exactly as measured.
    if ((t.h_act_len & 1) != 0)
        --t.h_act_len;
    return HDMI_MODE_SUCCESS;
}

int Hdmi_DetectChange()
{
    HdmiRxState& rx = hdmi_rx();
    HDMI_ISR_INFO info;
    Hdmi_PhyGetStatus(&info);
    // Evaluated outside the condition below, whose earlier tests could otherwise skip it and leave
    // the set-up to be reported again on the next call.
    const bool setup = new_phy_setup(info);
    const char* message = nullptr;
    if (info.b < 10 || distance(info.b, rx.b) >= 5 || setup)
        message = "b change";
    else if ((IoReg_Read32(kMacDepth) & 0xf) != status_depth())
        message = "color depth";
    else if (uint32_t(Hdmi_DetectInterlace(2)) != status_interlaced())
        message = "interlace change";
    else if (Hdmi_IsHdmiMode() != status_hdmi())
        message = "HDMI/DVI change";
    else if (rx.settings_changed.exchange(0) != 0)
        message = "user resume";
    if (message == nullptr)
        return 0;
    printf("%s\n", message);
    return 1;
}

void Hdmi_SetOutputColorFormat(HDMI_TIMING_INFO* tx, HDMI_TIMING_INFO* gen)
{
    const HdmiRxState& rx = hdmi_rx();
    // The output is either 10 or 8 bits: any deep input gives 1, an 8-bit input gives 0.
    gen->depth = tx->depth != 0 ? 1 : 0;
    // A 3D picture that goes through the DMA has colours 0 to 2 turned into 3, COLOR_YUV411 in
    // kColorNames. In other cases gen keeps the colour it already had.
    if (gen->fmt3d < HDMI3D_NONE && rx.opmode != HDMI_3D_OPMODE_DISABLE && rx.opmode != HDMI_3D_OPMODE_HW_NODMA &&
        tx->color <= 2)
        gen->color = 3;
}

// ---------------------------------------------------------------------------
// Interlace detector and V sync helpers.

int Hdmi_DetectInterlace(int mode)
{
    HdmiRxState& rx = hdmi_rx();
    if (!rx.il_started) {
        // The first call starts from the status word, so a mode 1 or 2 call made before any probe
        // does not report a false change.
        rx.il_progressive = status_interlaced() == 0 ? 1 : 0;
        rx.il_started = true;
    }
    auto arm = [&rx] {
        IoReg_SetBits(kMacVideo, kInterlaceProbe);
        Hdmi_ResetVsyncCount();
        rx.il_last = Hdmi_CountVsync();
        // The window closes four V syncs later, normally at count 4 or 5 as the counter has just
        // been reset. If the sum overflows, il_wrap holds the window open until the counter itself
        // has wrapped, which mode 2 detects by a count lower than the last.
        rx.il_deadline = rx.il_last + 4;
        if (rx.il_deadline < rx.il_last)
            rx.il_wrap = 1;
    };
    switch (mode) {
    case 0: {
        IoReg_SetBits(kMacVideo, kInterlaceProbe);
        Hdmi_WaitVsync(4);
        // The bit was set by software before the wait. Still set afterwards means interlaced,
        // cleared means progressive.
        const bool interlaced = (IoReg_Read32(kMacVideo) & kInterlaceProbe) != 0;
        rx.il_progressive = interlaced ? 0 : 1;
        return interlaced ? 1 : 0;
    }
    case 1: arm(); break;
    case 2:
        if (Hdmi_CountVsync() < rx.il_last)
            rx.il_wrap = 0;
        rx.il_last = Hdmi_CountVsync();
        if (rx.il_last >= rx.il_deadline && rx.il_wrap == 0) {
            rx.il_progressive = (IoReg_Read32(kMacVideo) & kInterlaceProbe) == 0 ? 1 : 0;
            arm();
        }
        break;
    default: break;
    }
    return rx.il_progressive == 0 ? 1 : 0;
}

// The flag is a single bit, so one call adds at most one V sync however many have passed. The
// count advances only as fast as it is polled, and writing the bit back clears it for the next
// one.
uint32_t Hdmi_CountVsync()
{
    HdmiRxState& rx = hdmi_rx();
    if ((IoReg_Read32(kMacTmdsStatus) & kVsyncSeen) != 0) {
        IoReg_Write32(kMacTmdsStatus, kVsyncSeen);
        ++rx.vsync_count;
    }
    return rx.vsync_count;
}

// Clears a stale flag first, so that only a V sync arriving after the call ends the wait. It gives
// up silently after 40 polls of 10, which keeps a dead source from blocking the caller.
void Hdmi_WaitVsync(int n)
{
    IoReg_Write32(kMacTmdsStatus, kVsyncSeen);
    if (n <= 0)
        return;
    for (int i = 0; i < 40; ++i) {
        Hdmi_Wait(10);
        if ((IoReg_Read32(kMacTmdsStatus) & kVsyncSeen) != 0)
            return;
    }
}

void Hdmi_ResetVsyncCount() { hdmi_rx().vsync_count = 0; }

// Both status bits must be set in the same read. Returns 0 if that has not happened after six
// polls of 10.
int Hdmi_WaitVgipReady()
{
    for (int i = 0; i < 6; ++i) {
        Hdmi_Wait(10);
        if ((IoReg_Read32(vgip().status) & kVgipReady) == kVgipReady)
            return 1;
    }
    return 0;
}

void Hdmi_DumpStatus()
{
    const HdmiRxState& rx = hdmi_rx();
    printf("bHDMIColorSpace = %s\n", name(kColorNames, rx.tx.color));
    printf("IsInterlaced = %u\n", unsigned(status_interlaced()));
    printf("bIsHDMIDVI = %u\n", unsigned(status_hdmi()));
    printf("VedioFSMState = %u\n", unsigned(Hdmi_VideoState()));
    printf("AudioFSMState = %u\n", unsigned(Hdmi_AudioState()));
    printf("ColorDepth = %s\n", name(kDepthNames, rx.tx.depth));
    printf("ColorMetry = %s\n", name(kColorimetryNames, rx.tx.colorimetry));
    printf("3D Format  = %s\n", name(k3DNames, rx.tx.fmt3d));
    printf("FW 3D Format  = %s\n", name(k3DNames, rx.gen.fmt3d));
    if (rx.gen.fmt3d < HDMI3D_NONE) {
        printf("FW ColorDepth = %s\n", name(kDepthNames, rx.gen.depth));
        printf(" FW ColorMetry = %s\n", name(kColorimetryNames, rx.gen.colorimetry));
    }
}
