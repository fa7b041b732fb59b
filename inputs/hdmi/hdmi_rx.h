// The HDMI receiver's own records and steps, shared by the receiver's
// modules (core and detection, MAC/PHY/PLL set-up, timing measurement, PHY
// monitor). Other subsystems use inputs/hdmi.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "inputs/hdmi.h"
#include "inputs/hdmi/hdmi_3d_structure.h"

// ---------------------------------------------------------------------------
// Records.

// One timing record: the measured input timing (`tx timing`) or the timing
// after 3D conversion (`gen timing`).
struct HDMI_TIMING_INFO {
    uint32_t depth;        // tx: MAC depth index 0..3; gen: 0 8 bit, 1 10 bit
    uint32_t color;        // 0 RGB, 1 YCbCr 4:2:2, 2 YCbCr 4:4:4, 3 the 3D path's format
    uint32_t colorimetry;  // HDMI_COLORIMETRY_* order
    uint8_t progressive;   // 1 progressive, 0 interlaced
    uint32_t fmt3d;        // 3D structure, 15 for 2D
    uint32_t IVTotal, IHTotal;
    uint32_t v_act_len, h_act_len;
    uint32_t IVStart, IHStart;
    uint32_t IVFreq;  // 0.1 Hz
    uint32_t IHFreq;  // 100 Hz
    uint32_t polarity;  // 1 H,V negative, 2 V negative, 4 H negative, 8 positive
    uint32_t v_act_space1, v_act_space2;
    uint32_t sbs_word1, sbs_word2;
};
static_assert(offsetof(HDMI_TIMING_INFO, progressive) == 12 && offsetof(HDMI_TIMING_INFO, fmt3d) == 16 &&
                  offsetof(HDMI_TIMING_INFO, polarity) == 52 && sizeof(HDMI_TIMING_INFO) == 72,
              "field order of the timing record");

// One channel's port configuration, registered by the application and
// referenced, not copied.
struct HDMI_PORT_CONFIG {
    uint32_t word0;
    uint32_t phy_port;  // 0..2; 3 disabled
    uint32_t switch_ic;
    uint32_t switch_port;
    uint32_t switch_edid_port;
    int32_t ddc;
    uint32_t edid_type;
    uint8_t edid_preloaded;
    uint32_t hpd_type;
    int32_t hotplug_index;
    uint8_t hotplug_level;
    uint8_t spare[5];
    uint8_t edid[256];
    uint16_t max_vfreq;  // 0.1 Hz; 0 no limit
};
static_assert(offsetof(HDMI_PORT_CONFIG, ddc) == 20 && offsetof(HDMI_PORT_CONFIG, edid_preloaded) == 28 &&
                  offsetof(HDMI_PORT_CONFIG, hotplug_index) == 36 && offsetof(HDMI_PORT_CONFIG, edid) == 46 &&
                  offsetof(HDMI_PORT_CONFIG, max_vfreq) == 302 && sizeof(HDMI_PORT_CONFIG) == 304,
              "field order of the port configuration");

// The PHY monitor's status record, copied whole to callers.
struct HDMI_ISR_INFO {
    uint16_t b;             // clock count the PHY is set up for; 0 no clock
    uint16_t clock;         // last measured clock count
    uint16_t stable;        // measurements in a row within 4 of `clock`
    uint16_t lost;          // ticks in a row without a valid measurement
    uint8_t setup;          // 1 after a PHY set-up; cleared by a read
    uint8_t packet;         // MAC packet bit seen within the last 200 ticks
    uint16_t packet_ticks;  // ticks since it was last seen
    uint16_t reserved;
    int16_t countdown;      // decremented each tick while non-zero
    uint8_t reserved2[2];
};
static_assert(offsetof(HDMI_ISR_INFO, setup) == 8 && offsetof(HDMI_ISR_INFO, packet_ticks) == 10 &&
                  offsetof(HDMI_ISR_INFO, countdown) == 14 && sizeof(HDMI_ISR_INFO) == 18,
              "the 18-byte status record");

enum HDMI_3D_OPMODE : uint32_t {
    HDMI_3D_OPMODE_DISABLE = 0,
    HDMI_3D_OPMODE_HW = 1,
    HDMI_3D_OPMODE_HW_2DONLY_L = 2,
    HDMI_3D_OPMODE_HW_2DONLY_R = 3,
    HDMI_3D_OPMODE_HW_NODMA = 5,
};

constexpr uint32_t HDMI_3D_SUPPORT_MASK = 0x804d;

enum HDMI_MS_MODE : int {
    HDMI_MS_ONESHOT = 0,
    HDMI_MS_CONTINUOUS_START = 1,
    HDMI_MS_MODE_CONTINUOUS = 2,
    HDMI_MS_POLARITY = 5,
};

enum MAIN_FSM_HDMI : uint8_t {
    MAIN_FSM_HDMI_SETUP_PLL = 0,
    MAIN_FSM_HDMI_MEASURE = 1,
    MAIN_FSM_HDMI_WAIT_READY = 3,
    MAIN_FSM_HDMI_SETUP_OUTPUT = 4,
};

// Detection results.
constexpr uint8_t HDMI_MODE_DETECTING = 251;
constexpr uint8_t HDMI_MODE_SUCCESS = 252;
constexpr uint8_t HDMI_MODE_NOSUPPORT = 254;
constexpr uint8_t HDMI_MODE_NOSIGNAL = 255;

// Status word fields (HDMI_STATUS, inputs/hdmi.h).
constexpr uint32_t HDMI_STATUS_COLOR_SPACE = 3u;  // bits 1:0
constexpr uint32_t HDMI_STATUS_DEPTH_SHIFT = 4;
constexpr uint32_t HDMI_STATUS_DEPTH = 0xfu << HDMI_STATUS_DEPTH_SHIFT;  // bits 7:4
constexpr uint32_t HDMI_STATUS_CHANNEL_SHIFT = 8;
constexpr uint32_t HDMI_STATUS_CHANNEL = 3u << HDMI_STATUS_CHANNEL_SHIFT;  // bits 9:8

// One 3D frame buffer: uncached view, allocator's address (null = none),
// physical address, size.
struct HDMI_3DDMA_BUF {
    void* uncached;
    void* address;
    uint32_t physical;
    uint32_t size;
};

// The 3D DMA's timings and buffers; the frame-doubling flag is the
// receiver state's `frame_double`.
struct HDMI_3DDMA_CTX {
    HDMI_TIMING_INFO* tx;
    HDMI_TIMING_INFO* gen;
    HDMI_3DDMA_BUF buf[4];
    uint32_t mode_2d;  // last mode of `Hdmi_Setup3DDMA` (1..3)
};

// ---------------------------------------------------------------------------
// Receiver state: one instance, private to the receiver's modules. The
// status word is HDMI_STATUS; words that the PHY monitor or other threads
// read are atomic.

struct HdmiRxState {
    std::atomic<uint8_t> state{0};  // bits 3:0 video state, 7:4 audio state
    uint16_t b = 0;                 // clock count taken at the start of a detection
    uint8_t sub_channel = 0;
    HDMI_PORT_CONFIG* ports[4] = {};
    HDMI_TIMING_INFO tx = {}, gen = {};
    uint8_t raw_3d = 0;  // low byte of the last 3D-enable value
    std::atomic<uint32_t> buffers_3d_pending{0};  // 3D setting for the worker to apply to the buffers
    uint32_t off_3d = 1, force_3d = 0, force_fmt = 15, to_2d = 0, left_eye = 0, output_3d = 1;
    uint32_t policy_3d = 1;
    uint32_t opmode = HDMI_3D_OPMODE_HW;
    std::atomic<uint32_t> buffers_3d{0};  // 3D buffers allocated (read by the settings calls)
    HDMI_3DDMA_CTX dma3d = {};
    uint32_t frame_double = 0;   // frame-doubling flag of the 3D DMA path
    uint32_t ptg_on = 0, ptg_pattern = 1;
    std::atomic<uint32_t> settings_changed{0};
    uint32_t audio_tracking = 0;
    uint32_t vsync_count = 0;
    // Interlace detector.
    bool il_started = false;
    uint32_t il_progressive = 1, il_last = 0, il_deadline = 0;
    uint8_t il_wrap = 0;
    // PHY set-ups the change checks have seen (Hdmi_PhySetupCount).
    uint32_t setups_seen = 0;
    // Colour stages: the dither setting and the 4xx-conversion permission
    // (both off unless set).
    uint32_t dither_on = 0, convert_4xx = 0;
    std::mutex lock;  // Hdmi_Lock
};
HdmiRxState& hdmi_rx();

uint8_t Hdmi_VideoState();
void Hdmi_SetVideoState(uint8_t state);
uint8_t Hdmi_AudioState();
void Hdmi_SetAudioState(uint8_t state);
// Status word field write (one atomic read-modify-write).
void Hdmi_SetStatusBits(uint32_t mask, uint32_t value);

// ---------------------------------------------------------------------------
// Core and detection helpers.

int Hdmi_DetectInterlace(int mode);
uint32_t Hdmi_CountVsync();
void Hdmi_WaitVsync(int n);
void Hdmi_ResetVsyncCount();
int Hdmi_WaitVgipReady();
int Hdmi_DetectChange();
void Hdmi_SetOutputColorFormat(HDMI_TIMING_INFO* tx, HDMI_TIMING_INFO* gen);
void Hdmi_DumpStatus();
uint8_t Hdmi_MeasureTiming();
// The port configuration of the current channel, or null.
HDMI_PORT_CONFIG* Hdmi_CurrentPort();

// ---------------------------------------------------------------------------
// MAC, PHY and video PLL.

int Hdmi_MacInit();
int Hdmi_MacSetup();
void Hdmi_PhySetPort(uint32_t port, int enable);
void Hdmi_PhyCalibrate();
int Hdmi_SetVideoPLL(int32_t b, uint32_t depth, int doubled);
uint32_t Hdmi_IsHdmiMode();
uint32_t Hdmi_GetRawColorDepth();
uint32_t Hdmi_GetPixelRepeat();
uint32_t Hdmi_GetAviColorSpace();
uint8_t Hdmi_ReadMacReg(uint8_t index);
uint32_t Hdmi_ReadAFD();
uint32_t Hdmi_GetColorimetry();
uint8_t Hdmi_GetMacReg27();
uint32_t Hdmi_GetPacketField();
void Hdmi_VideoOutputEnable();
void Hdmi_VideoOutputDisable();
uint32_t HdmiClearColorSpace();
[[noreturn]] void Hdmi_TmdsMonitor();

// The colour-depth clock table: row = depth index 0..3.
struct HdmiDepthClock {
    uint8_t p, q;      // pixel clock : TMDS clock
    uint8_t num, den;  // the same, reduced
};
extern const HdmiDepthClock kHdmiDepthClock[4];

// ---------------------------------------------------------------------------
// Timing measurement.

void Hdmi_Wait(uint32_t count);
int Hdmi_OnlineMeasure(HDMI_TIMING_INFO* timing, int mode);
int Hdmi_MeasureActive(HDMI_TIMING_INFO* timing, int computeFreq);
int Hdmi_MeasurePolarity(HDMI_TIMING_INFO* timing);
void Hdmi_SelectIhsEdge();
int Hdmi_VgipMeasure(HDMI_TIMING_INFO* timing, int flag);
void Hdmi_MacCrcCheck(int mode);
int Hdmi_Get3DFormat(int mode);
// The input's 3D structure as the receiver takes it: the structure when
// HDMI_3D_SUPPORT_MASK holds it, else "3D mode %d not support" and 2D (15).
uint32_t Hdmi_Supported3DStructure(uint32_t structure);
// Chooses the generated timing's structure and the 3D operation mode, and
// derives the generated timing; an input structure the receiver does not
// support is taken as 2D, whatever the policy.
void Hdmi_Set3DTiming(HDMI_TIMING_INFO* tx, HDMI_TIMING_INFO* gen);
int Hdmi_FramePackingTiming(HDMI_TIMING_INFO* tx, HDMI_TIMING_INFO* gen);
void hdmi_ptg_setup(HDMI_TIMING_INFO* tx, HDMI_TIMING_INFO* gen, uint32_t pattern);
uint8_t Hdmi_IsSubChannel();
void Hdmi_SetScalerTiming();
// Capture channel and on-line measure sync inversion for a polarity code
// (1, 2, 4, 8); another code changes nothing.
void Hdmi_ApplyPolarity(uint32_t polarity);

// ---------------------------------------------------------------------------
// PHY monitor.

int xCreateHdmiPhyThread();
int Hdmi_PhyThreadStop();
int Hdmi_PhyThreadEnable(uint8_t on);
int Hdmi_PhyThreadDisable();
int Hdmi_PhyControl(uint32_t command, void* arg);
int Hdmi_PhyControl5();
int Hdmi_PhyControl6();
int Hdmi_PhyControl7();
void Hdmi_PhyGetStatus(HDMI_ISR_INFO* out);
void Hdmi_PhyHoldIdlePatch(uint32_t hold);
uint16_t Hdmi_PhyGetCountdown();
int Hdmi_PhySetCountdown(uint16_t value);
void Hdmi_PhySetup(uint32_t clock, uint8_t force);
void Hdmi_PhyEqCalibrate();
int Hdmi_PhyClockValid();
uint32_t Hdmi_PhyClockCount();
void Hdmi_PhyClockRestart();
uint32_t Hdmi_PhyIsHdmiMode();
// One monitor tick, as the thread runs it every 10 ms.
void Hdmi_PhyTick();
// PHY set-ups since start; each change check compares it with the count it
// saw last, so a set-up is seen even when another reader of the status
// record consumed its flag.
uint32_t Hdmi_PhySetupCount();
// The current hold word.
uint32_t Hdmi_PhyGetHold();

// ---------------------------------------------------------------------------
// Steps of the receiver's other modules (audio, ports and EDID, 3D DMA,
// external switch); the video-out DMA and the dither and chroma stages
// have their own headers (hdmi_vodma.h, hdmi_dither.h).

void drvif_Hdmi_LoadEDID(int8_t channel, const uint8_t* edid, uint32_t length);
void drvif_Hdmi_EnableEDID(int8_t channel, int on);
void drvif_Hdmi_PhyPortEnable(int8_t channel, int on, int unused);
void drvif_Hdmi_SetHotPlug(int8_t channel, int on);

// ---------------------------------------------------------------------------
// EDID memories and the external switch.

int Hdmi_EdidHeaderOk(const uint8_t* edid);
// Loads memory n (8 to 256 bytes with a valid header): 1, else 0 with
// nothing written.
int Hdmi_EdidWrite(uint32_t n, const uint8_t* edid, uint32_t length);
int Hdmi_EdidEnable(uint32_t n, int on);
void Hdmi_EdidSetDdc(uint32_t n, int flag);
// Register and EDID transfers of the switch: 0, or -1 on a bus error.
int xHdmiMux_I2C_Read(uint8_t reg, uint8_t* value);
int xHdmiMux_I2C_Write(uint8_t reg, uint8_t value);
int xHdmiMux_EDID_Write(uint8_t addr, uint8_t value);
// A read-change-write of the switch's register: 1, or 0 when a transfer
// failed (an unknown subfunction sends nothing: 1).
int Hdmi_ExtMuxControl(uint32_t sub, uint32_t value);
int Hdmi_ExtMuxGetStatus(uint32_t item, uint32_t* out);
void Hdmi_ExtMuxInit(uint32_t type);
// 1 when done (or no switch installed), 0 for a port out of range or a
// failed transfer.
int Hdmi_ExtMuxHotPlug(uint32_t port, uint32_t level);
int Hdmi_ExtMuxEdidEnable(uint32_t port, uint32_t on);
// 256 bytes or more with a valid header; 0 when refused or a write failed.
int Hdmi_ExtMuxEdidLoad(uint32_t port, const uint8_t* edid, uint32_t length);
int Hdmi_ExtMuxSelectPort(uint32_t type, uint32_t enable);

// Worker side of the 3D setting: stops the 3D DMA, then frees or allocates
// the buffers (once per setting call).
void Hdmi_Apply3DBufferSetting();

// ---------------------------------------------------------------------------
// Audio clock recovery and output.

struct HDMI_AUDIO_FREQ {
    uint32_t acr_freq;  // from N, CTS and the TMDS clock, snapped; 0 none
    uint32_t reserved;
    uint32_t cs_freq;   // from the channel-status code; 0 none
};
static_assert(sizeof(HDMI_AUDIO_FREQ) == 12, "three words");

// One step of the audio state machine (audio state bits 7:4 of the state
// byte): 1 when it switched the output on.
int Hdmi_AudioFsm();
void Hdmi_AudioOutputDisable();
void Hdmi_MeasureAudioFreq(HDMI_AUDIO_FREQ* freq, uint8_t* flag);
// The standard rate within the tolerance of `rate` (Hz), or 0.
uint32_t Hdmi_ClassifyAudioFreq(uint32_t rate, uint32_t clock, uint8_t* flag);
// 1 programmed, 0 rate not in the PLL table.
int Hdmi_SetAudioPLL(uint32_t rate, int mode);
int Hdmi_WaitAudioPacket();
int Hdmi_WaitAcrPacket();

// ---------------------------------------------------------------------------
// 3D capture and DMA. A null context is the receiver's own.

void Hdmi_3DBufferAlloc();
void Hdmi_3DBufferFree();
// 0 done (a timing the DMA cannot carry leaves it off), 7 unknown mode.
int Hdmi_Setup3DDMA(void* context, uint32_t opmode);
void Hdmi_3DCaptureSetup(const HDMI_TIMING_INFO* tx, const HDMI_TIMING_INFO* gen);
void Hdmi_3DDmaSetSplit(const HDMI_TIMING_INFO* timing, uint32_t frameDouble);
int Hdmi_3DDmaSetBuffers(const HDMI_3DDMA_BUF* buf, const HDMI_TIMING_INFO* gen, uint32_t mode);
int Hdmi_Get3DReadBuffers(void* context, uint32_t* left, uint32_t* right);
uint32_t Hdmi_Get3DDmaFlag();
int Hdmi_3DReserved();
// Each poll gives up after 200 ms of board time.
int Hdmi_WaitInputVsync();
int Hdmi_CheckGenVsync();
uint8_t Hdmi_IsFpInterlaced();
uint8_t Hdmi_SetFpInterlaced(const HDMI_TIMING_INFO* gen);
uint8_t Hdmi_IsVStartShifted();
uint8_t Hdmi_SetVStartShifted(uint8_t value);
