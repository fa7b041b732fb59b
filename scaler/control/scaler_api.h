// Scaler control API: multi-picture information, the forced background,
// aspect ratio, zoom, magic picture and the application callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/timing/mode_table.h"

// Multi-picture type, value and third field, the type also into the sub
// display's record; 1.
int Scaler_SetPipInfo(uint32_t type, uint32_t value, uint8_t extra);
uint8_t Scaler_GetPipValue();
uint8_t Scaler_GetPipType();

// Applies an aspect ratio, restarting the mode handling as needed.
void Scaler_SetAspectRatio(int ratio);
// Zoom levels 1 to 5 give 110 to 150 percent.
void Scaler_SetZoomRatio(int level);
// Switches the magic-picture mode (nothing when unchanged).
void Scaler_SetMagicPicture(int mode);

// An application callback of the scaler: 9 per group.
typedef int (*SCALER_APP_CALLBACK)(int);
SCALER_APP_CALLBACK Scaler_RegCallback(int group, int index, SCALER_APP_CALLBACK function);

// ModeCurrInfo, the per-mode user record of the application's tables, is
// kept with the mode tables.

// Hands an application table or callback (index 0-71) to the module that
// uses it: 1 when the index is known and the pointer is not null, else 0.
int Scaler_RegTable(int index, void* pointer, uint32_t a = 0, uint32_t b = 0);

// Copies the VGA ModeCurrInfo record of a mode-table row into the screen
// record of the current display's UI source (nothing when either record is
// not registered or the row or source is outside its table).
void Scaler_LoadUserModePosition(uint8_t row);

// Sends the auto-MA flag to the firmware (with 0 the DI preset is reset too).
void Scaler_SetEnterAutoMA(uint8_t flag);

// The H and V position ranges of the main display's source type: the
// kind's range minus its trim for TV, AV, SV, HDMI (types 8 and 9) and
// YPbPr, else 0.
uint8_t Scaler_GetHPositionRange();
uint8_t Scaler_GetVPositionRange();
// 0 for a main display showing the video output (_SRC_VO), else 1.
int Scaler_IsPositionAdjustable();

// Frame-sync tuning values for the current panel and main-display mode: the
// offset added after the last-line tune (4 or 7), the 6-bit DPLL tuning
// value (32, 31 or 47), and whether the FRC last-line tune may run.
int Scaler_GetSyncLastLineDclkOffset();
int Scaler_GetSyncLastLineDpllParam();
int Scaler_IsFRCLastLineTuneAllowed();
// The spread-spectrum level of a source's picture-quality record (0
// without one).
uint8_t Scaler_GetDpllSscLevel(uint8_t source);
// OSD above the video (the OSD manager's switch).
void Scaler_SetOsdOnTop(uint8_t on);

// The HDMI 3D frame-packing kind of the current display's capture: 1 1280 x
// 1470, 2 1920 x 2205, 3 interlaced 1920 x 540, 0 none.
int Scaler_GetFramePackingType();

// EyeGuard: 1 when the EyeGuard flag is set (index 0), or the curtain or
// EyeGuard flag (index 1); any other index prints "EG Index Error!" and
// gives 0.
int Scaler_IsEyeGuardOn(uint8_t index);
// Stores one of the three saved contrast bytes (type 0-2).
void Scaler_SetEyeGuardContrast(uint8_t type, uint8_t value);

// The main display's active area from the display timing registers.
uint32_t Scaler_GetActiveHStart();
uint32_t Scaler_GetActiveHEnd();
uint32_t Scaler_GetActiveVStart();
uint32_t Scaler_GetActiveVEnd();

// Sends the coring level to the firmware (command 59, immediate).
void Scaler_SetCoring_LV(uint8_t level);

// 1 when the force-free-run flag is set, the 2D-to-3D path of a TV source is
// not active and the main display is not frame-synced.
int Scaler_IsForceFreeRun();

// The memory extra-buffer option as the memory set-up and the zoom see it:
// 0 in the 3D modes 1-5 and 11-14 of a 3D panel and for ratio type 14.
int Scaler_IsMemExtraBufferOn();
// 1 when the extra buffer is on, the current display is not frame-synced
// ("frame sync mode....") and the main source is not HDMI carrying DVI.
int Scaler_IsExtraBufferUsable();

// Switches the main display to a source row of the input-source table, with
// a mode record or null and the aspect-ratio type: 1.
int Scaler_ChangeMainSource(uint8_t index, void* mode, uint32_t ratioType);

// The 2D-to-3D depth (-15..15) and strength (0..30): stored, and routed to
// the conversion while it runs.
void Scaler_Set2DCvt3D_Depth(int depth);
void Scaler_Set2DCvt3D_Strength(uint32_t strength);
