// Scaler control API: multi-picture information, the forced background,
// aspect ratio, zoom, magic picture and the application callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/control/scaler_noise_reduction.h"
#include "scaler/control/scaler_picture_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_source_table.h"
#include "scaler/timing/mode_table.h"

// Multi-picture type, value and third field, the type also into the sub
// display's record; 1.
int Scaler_SetPipInfo(uint32_t type, uint32_t value, uint8_t extra);
uint8_t Scaler_GetPipValue();
uint8_t Scaler_GetPipType();

// Applies an aspect ratio, restarting the mode handling as needed; 1, or 0
// with nothing changed when the command ring is full.
uint8_t Scaler_SetAspectRatio(int ratio);
// Zoom levels 1 to 5 give 110 to 150 percent, any other the zoom-size
// callback's (200 - H, 200 - V); the zoom's result (1 applied, 0 refused).
uint8_t Scaler_SetZoomRatio(uint8_t level);
// Switches the magic-picture mode (nothing when unchanged, refused while no
// magnifier record is registered). Called without the scaler mutex.
void Scaler_SetMagicPicture(int mode);

// ---------------------------------------------------------------------------
// 3D mode, effects and test pattern

// Accepts a 3D mode (0 2D, 1-6, 11-14) and posts it: true when accepted; a
// refused mode releases the main background request 0. False with nothing
// changed when the command ring is full.
bool Scaler_Set3DMode(int mode, int apply);
// Kind 1 EyeGuard, 2 curtain; with powerOn 1 only the first call per start
// runs.
void Scaler_PowerEffect(int kind, int enable, int powerOn);
void Scaler_Power_On_Curtain(uint8_t on);
void Scaler_Power_On_EyeGuard(uint8_t on);
void Scaler_Power_Off_Curtain(uint8_t on);
void Scaler_Power_Off_EyeGuard(uint8_t on);
// 0 off, 1-5 colours, 6 and 7 generator patterns; the number is stored.
void Scaler_SetTestPattern(int pattern, int x = 0, int a = 0, int b = 0);

// Sends the VO aspect mode of a ratio (13 is taken as 17): 1 when the
// display must be restarted.
int Scaler_SendVoAspectRatio(uint8_t index, int ratio);
// Switches the sub display to a source row, with a mode record or null: 1;
// 0 with nothing changed when PIP is on and the command ring is full.
int Scaler_ChangeSubSource(uint8_t index, void* mode);
// Exchanges the two displays' sources while PIP shows two different inputs;
// false with nothing changed when the command ring is full.
bool Scaler_SwapMainSub();
// The multi-picture mode (above 1: PIP on): 1; 0 with nothing changed when
// a new mode finds the command ring full.
int Scaler_PipSetMode(int mode);
// The sub-window value of multi-picture types 3-7: true when stored.
bool Scaler_SetSubWindowInfo(uint32_t value);

// The hardware semaphore shared with the video firmware, read a bounded
// number of times: true once held; false (logged with the caller's name)
// when it was never granted. Released by a write of 0.
bool Scaler_TakeHwSemaphore(const char* name);
void Scaler_GiveHwSemaphore();
// The VIP contrast preset and the magnifier's saved levels, written under
// the hardware semaphore; a semaphore never granted skips the write.
void Scaler_PresetVipLevels();
void Scaler_SaveMagnifierLevels();
void Scaler_RestoreMagnifierLevels();
void Scaler_ApplyMagnifierPreset();
// Step counts and sizes of the magnifier for the record's panel width.
struct ScalerMagnifierSizes {
    int32_t nAx, nAy, nBx, nBy;
    int32_t aw, ah, bw, bh;
};
void Scaler_InitMagnifierSizes();
const ScalerMagnifierSizes& Scaler_GetMagnifierSizes();
// 1 for a still, two-level, evenly spread picture.
int Scaler_DetectStillBlackWhitePattern();

// ---------------------------------------------------------------------------
// Display window, depth and task control

uint32_t Scaler_GetDispActiveHStart();
uint32_t Scaler_GetDispActiveHEnd();
uint16_t Scaler_GetDispActiveWidth();
uint32_t Scaler_GetDispActiveVStart();
// The 3D depth, clamped to -15..15, stored and applied (the inset it gives
// the main window held to what the window takes).
void Scaler_Set3D_Depth(int depth);
// 1 after posting the left/right swap (3D panel, 3D modes 1-5), else 0 (also
// when the command ring is full).
int Scaler_Set3DLRInverse();
void Scaler_StartAutoAdjust();
void Scaler_SetMainBgEnable(uint8_t on);
void Scaler_SetTvDecoderBit29(uint8_t on);
int Scaler_IsMainFrozen();
int Scaler_IsTvAvVgaYPbPrSource();
uint8_t Scaler_GetMainSourceIndex();

// Raw-data dumps of the scaler memory block to the USB stick, at most the
// block's length.
void xDumpVDRawData(uint32_t size);
void xDumpIFDRawData(uint32_t size);

// ---------------------------------------------------------------------------
// User positions of the current source's screen-mode record

void Scaler_SetVPositionLevel(uint8_t level, uint8_t apply);
int8_t Scaler_GetVPosition();
int8_t Scaler_GetHPosition();
uint8_t Scaler_GetVgaVPositionPercent(uint8_t value);
uint8_t Scaler_GetVPosition_Initial();
uint8_t Scaler_GetHPosition_Initial();
uint8_t Scaler_GetADCClock();
uint8_t Scaler_GetADCPhase();
uint8_t Scaler_GetHdmiUserByte();
int Scaler_ResetZoomSize();
// The last H and V position levels the getters kept.
int8_t Scaler_GetLastHPositionLevel();
int8_t Scaler_GetLastVPositionLevel();

// ---------------------------------------------------------------------------
// Dynamic backlight, firmware callback, ADC

// One DCR cycle; re-arms scaler timer 9 while the cycle goes on.
int Scaler_DcrTimerCallback(int key, uint32_t value);
// The DCR cycle's own state.
struct ScalerDcrState {
    int32_t appliedMode;
    uint8_t appliedLink;
    uint8_t backlight;   // percent
    uint8_t lastFixed;
    uint8_t apl;         // percent
};
ScalerDcrState& Scaler_DcrState();
void Scaler_SetVoReady();
uint8_t Scaler_SetPipRgbLevel(uint8_t level);
int Scaler_IsGatingMode();
// The main display window and the multi-picture sub window.
void Scaler_GetDisplayWindows(ScalerWindow* main, ScalerWindow* sub);
void Scaler_SetADCGain0(uint16_t value);
void Scaler_SetADCGain1(uint16_t value);
void Scaler_SetADCGain2(uint16_t value);
void Scaler_SetADCOffset0(uint16_t value);
void Scaler_SetADCOffset1(uint16_t value);
void Scaler_SetADCOffset2(uint16_t value);
void Scaler_SetADCClock(uint8_t clock);
void Scaler_SetADCPhase(uint8_t phase);
// Posts the ADC auto colour and marks it pending: 1; 0 with nothing pending
// when the command ring is full.
int Scaler_AutoColor();

// Picture-quality items of the main source's records (setters store nothing
// and getters give 0 while the application has no record).
uint8_t Scaler_GetPicModeItem13();
uint8_t Scaler_SetPicModeItem13(uint8_t value);
void Scaler_SetDpllSscLevel(uint8_t source, uint8_t level);
uint8_t Scaler_GetVipA034Level();
void Scaler_SetVipA034Level(uint8_t value);
uint8_t Scaler_GetVipA034Enable();
void Scaler_SetVipA034Enable(uint8_t value);
void Scaler_SetDCC_Sindex(uint8_t value);
uint8_t Scaler_GetDCC_Sindex();
void Scaler_SetDCC_Slow(uint8_t value);
uint8_t Scaler_GetDCC_Slow();
void Scaler_SetDCC_Shigh(uint8_t value);
uint8_t Scaler_GetDCC_Shigh();
void Scaler_SetDCL_B(uint8_t value);
uint8_t Scaler_GetDCL_B();
void Scaler_SetDCL_W(uint8_t value);
uint8_t Scaler_GetDCL_W();
void Scaler_SetMpegNR(uint8_t level);
// Copies the firmware's 4 MPEG NR bytes into buffer: the DCC mode byte, or
// 0 when the request fails (buffer untouched).
uint8_t Scaler_GetMpegNR(uint8_t* buffer);
uint8_t Scaler_GetPicModeDccMode();
void Scaler_SetSubContrast(uint8_t value);
void Scaler_SetSubBrightness(uint8_t value);
uint8_t Scaler_GetSourceContrast(uint8_t source);
uint8_t Scaler_GetSourceBrightness(uint8_t source);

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
// Zooms to (200 - H, 200 - V) of the zoom-size callback (100 x 100 without
// one): the zoom's result.
int Scaler_ZoomToCallbackSize();
// Sets / clears the scaler task's stop flag; the task skips its work while
// stopped.
void Scaler_Stop();
void Scaler_Run();
// Marks the VO information as failed (the VO handler waits for a new one).
void Scaler_SetVoInfoFail();

// The user-mode position record (table 0, one ModeCurrInfo per mode-table
// row) and the per-source position record (table 3, one per source index);
// null while not registered.
ModeCurrInfo* Scaler_GetUserModePositionTable();
ModeCurrInfo* Scaler_GetSourcePositionTable();

// Copies the VGA ModeCurrInfo record of a mode-table row into the screen
// record of the current display's UI source (nothing when either record is
// not registered or the row or source is outside its table).
void Scaler_LoadUserModePosition(uint8_t row);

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
// a mode record or null and the aspect-ratio type: 1; 0 with nothing changed
// when the command ring is full.
int Scaler_ChangeMainSource(uint8_t index, void* mode, uint32_t ratioType);

// The 2D-to-3D depth (-15..15) and strength (0..30): stored, and routed to
// the conversion while it runs.
void Scaler_Set2DCvt3D_Depth(int depth);
void Scaler_Set2DCvt3D_Strength(uint32_t strength);
