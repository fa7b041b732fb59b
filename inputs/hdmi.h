// The HDMI input as the scaler asks about it.
#pragma once

#include <cstdint>

// The receiver's status word: bits 1:0 colour space, bit 2 interlaced,
// bit 3 HDMI (clear for DVI), bits 7:4 colour depth, bits 9:8 channel,
// bits 30:29 screen mode. Written by the receiver only.
extern uint32_t HDMI_STATUS;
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
// Start state only: the video format and audio lock the receiver reports
// (0 and 0 at start).
void drvif_Hdmi_set_startstate_video(uint32_t format, int audioLock);
// The screen mode (status bits 30:29), and the one the scaler uses where
// the screen mode reads 0 (always 1).
uint32_t drvif_Hdmi_GetScreenMode();
uint32_t drvif_Hdmi_GetScreenModeDefault();
// 1 when the HDMI input is interlaced.
int drvif_Hdmi_GetInterlace();
// 1 when the receiver's re-measure agrees with the current timing.
int drvif_Hdmi_OnlineMeasureOK();

// Global initialisation of the HDMI receiver (library start).
void drvif_Hdmi_Init();
// The HDMI tables of types 0-2 (Scaler_RegTable 41-43).
void drvif_Hdmi_regTable(int type, void* table, uint32_t a, uint32_t b);
