// Scaler control API: multi-picture information, the forced background,
// aspect ratio, zoom, magic picture and the application callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_source_table.h"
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

// Brings the library up: display information, queues, ring, timers, memory,
// power, the first picture-quality tables, the task and the panel options.
// 0 when the source table is refused (then nothing else is done), else 1.
int fw_firmware_createTask(const InputSrcTableRow* table, uint8_t count, uint8_t mainIndex, uint8_t subIndex);

// Hands an application table or callback (index 0-71) to the module that
// uses it: 1 when the index is known and the pointer is not null, else 0.
int Scaler_RegTable(int index, void* pointer, uint32_t a = 0, uint32_t b = 0);

// The main capture buffer as the VO and the application address it: slot 4
// of scaler memory in the physical space and in both mapped views of the
// region, with the main display's capture size.
struct SCALER_CAPTURE_INFO {
    uint8_t valid;        // slot 4 is allocated; else every other field is 0
    uint32_t address;     // physical address of slot 4
    uint32_t view1;       // the buffer in the first (cached) view of the region
    uint32_t view2;       // the buffer in the second (uncached) view
    uint16_t alignedWidth;  // capture width rounded up to a multiple of 16
    uint16_t length;
    uint16_t width;
    uint16_t length2;
    uint16_t orgWidth;    // before overscan and zoom
    uint16_t orgLength;   // before overscan and zoom, doubled for a DI display
};
static_assert(sizeof(SCALER_CAPTURE_INFO) == 28, "capture description is 28 bytes");
static_assert(offsetof(SCALER_CAPTURE_INFO, address) == 4, "slot address after the valid byte");
static_assert(offsetof(SCALER_CAPTURE_INFO, alignedWidth) == 16, "sizes after the three addresses");
static_assert(offsetof(SCALER_CAPTURE_INFO, orgLength) == 26, "original length last");
SCALER_CAPTURE_INFO* Scaler_GetCaptureInfo(SCALER_CAPTURE_INFO* info);

// The zoom-size callback (table 59): fills H and V percent.
typedef void (*SCALER_ZOOM_SIZE_CALLBACK)(uint8_t* hv);
// Re-applies the zoom of the extra capture buffer from the zoom-size
// callback (100 x 100 without one) while the extra buffer serves a VO main
// picture outside ratio type 14.
void Scaler_ApplyExtraBufferZoom();
// The memory extra buffer is used (the option, forced off in some 3D modes).
int Scaler_IsMemExtraBufferOn();
// Sets / clears the scaler task's stop flag; the task skips its work while
// stopped.
void Scaler_Stop();
void Scaler_Run();
// The main display's capture and memory control (flag 1 after a still
// picture); start state: how often it was called.
void Scaler_MainMemoryCtrl(uint8_t flag);
int Scaler_startstate_main_memory_ctrl_calls();
// Marks the VO information as failed (the VO handler waits for a new one).
void Scaler_SetVoInfoFail();
// Start state: how often the VO information was marked as failed.
int Scaler_startstate_vo_info_fail_marks();

// The user-mode position record (table 0, one ModeCurrInfo per mode-table
// row) and the per-source position record (table 3, one per source index);
// null while not registered.
ModeCurrInfo* Scaler_GetUserModePositionTable();
ModeCurrInfo* Scaler_GetSourcePositionTable();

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

// The main display's active area from the display timing registers.
uint32_t Scaler_GetActiveHStart();
uint32_t Scaler_GetActiveHEnd();
uint32_t Scaler_GetActiveVStart();
uint32_t Scaler_GetActiveVEnd();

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
