// The HDMI input as the scaler asks about it.
#pragma once

#include <atomic>
#include <cstdint>

// The receiver's status word: bits 1:0 colour space, bit 2 interlaced,
// bit 3 HDMI (clear for DVI), bits 7:4 colour depth, bits 9:8 channel,
// bits 30:29 screen mode. Written by the receiver only; one atomic word, so
// that the queries of other threads are plain loads.
extern std::atomic<uint32_t> HDMI_STATUS;
constexpr uint32_t HDMI_STATUS_INTERLACED = 1u << 2;
constexpr uint32_t HDMI_STATUS_HDMI = 1u << 3;
constexpr uint32_t HDMI_STATUS_SCREEN_MODE_SHIFT = 29;
constexpr uint32_t HDMI_STATUS_SCREEN_MODE = 3u << HDMI_STATUS_SCREEN_MODE_SHIFT;

// 1 for an HDMI signal, 0 for DVI.
int drvif_IsHDMI();
// The HDMI video format (colour space) code of the input.
uint32_t drvif_Hdmi_GetVideoFormat();
// 1 when the HDMI audio is locked.
int drvif_Hdmi_IsAudioLock();
// For tests of the receiver's users: the video format and audio lock the
// receiver reports (0 and 0 at start).
void drvif_Hdmi_set_startstate_video(uint32_t format, int audioLock);
// The screen mode (status bits 30:29), and the one the scaler uses where
// the screen mode reads 0 (always 1).
uint32_t drvif_Hdmi_GetScreenMode();
uint32_t drvif_Hdmi_GetScreenModeDefault();
// 1 when the HDMI input is interlaced.
int drvif_Hdmi_GetInterlace();
// 1 when the receiver's re-measure agrees with the current timing.
int drvif_Hdmi_OnlineMeasureOK();

// Colour-depth index 0..3 (8, 10, 12, 16 bit) from status bits 7:4.
uint32_t drvif_Hdmi_GetColorDepth();
// 3D structures: input, output, and the one in effect after the settings;
// 15 for 2D.
uint32_t drvif_Hdmi_GetInput3DFormat();
uint32_t drvif_Hdmi_GetOutput3DFormat();
uint32_t drvif_Hdmi_GetEffective3DFormat();
int drvif_Hdmi_IsOutput3D();
// 1 when the capture comes from the video-out DMA path.
int drvif_Hdmi_IsVodmaPath();
int drvif_Hdmi_IsAVMute();
// Publishes the input timing to the scaler again.
void drvif_Hdmi_ApplyTimingInfo();

// Global initialisation of the HDMI receiver (library start).
void drvif_Hdmi_Init();
// The handler row's steps: select a channel 0..3, detect (251 detecting,
// 252 found, 254 not supported, 255 no signal), arm the on-line measure,
// check the shown signal (1 unchanged, 0 lost or changed), release.
void drvif_Hdmi_InitSrc(uint8_t channel, int unused);
uint8_t drvif_Hdmi_DetectMode();
int drvif_Hdmi_InProcStep();
int drvif_Hdmi_OnlineCheck();
void drvif_Hdmi_Release();
// The AVI infoframe's active format and colorimetry index.
uint32_t drvif_Hdmi_GetAFD();
uint32_t drvif_Hdmi_GetColorimetry();
// Registers the port configuration (HDMI_PORT_CONFIG) of channel `type`
// 0..3 (Scaler_RegTable 41-43 give 0-2): 1, or 0 for a null table or
// another type.
int drvif_Hdmi_regTable(uint32_t type, void* table);

// Receiver settings. Most mark the settings changed, so that the
// detection runs again.
int drvif_Hdmi_Set3DEnable(uint32_t value, uint32_t unused);
int drvif_Hdmi_SetForce2Dto3D(uint32_t enable, uint32_t structure);
int drvif_Hdmi_Set3Dto2D(uint32_t enable, uint32_t left);
int drvif_Hdmi_Set3DOutput(uint32_t flag);
int drvif_Hdmi_SetPatternGen(uint32_t on);
void drvif_Hdmi_SetPatternType(uint32_t pattern);
void drvif_HDMI_SetScreenMode(uint32_t mode);
void drvif_Hdmi_HdmiMuxFunc(uint32_t word);
int drvif_Hdmi_Set3DDmaHw();
