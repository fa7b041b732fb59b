// Options and small run-time state of the scaler library, each item behind
// its getter and setter. Getters return the item widened to int; byte
// setters keep the low 8 bits of their argument. Items start at their
// defaults when the program loads; nothing here takes a lock (every item is
// a single byte or an aligned word).
#pragma once

#include <cstddef>
#include <cstdint>

#include "scaler/timing/adc_color.h"

// The 3D mode byte: bits 1:0 the 3D input kind, bits 5:2 the 3D structure
// (see GET_IS3DFMT and GET_HDMI_3DTYPE of the display pipeline).
extern uint8_t Scaler3DMode;

// ---------------------------------------------------------------------------
// Front-end and picture options (all default 1).

// Sync on green is a candidate of the VGA sync-type rotation.
int Scaler_GetVgaSOGSupport();
void Scaler_SetVgaSOGSupport(int on);
// Composite sync is a candidate of the VGA sync-type rotation.
int Scaler_GetVgaCompositeSyncSupport();
void Scaler_SetVgaCompositeSyncSupport(int on);
// Hardware auto black level (VGA and YPbPr).
int Scaler_GetABLEnable();
void Scaler_SetABLEnable(int on);
// 0: sync-on-Y slicer with an extra sync check; 1: plain YPbPr sync.
int Scaler_GetYPbPrSyncOption();
void Scaler_SetYPbPrSyncOption(int option);
// YPbPr auto phase allowed.
int Scaler_GetAutoPhaseEnable();
void Scaler_SetAutoPhaseEnable(int on);
// Edge smoothing allowed.
int Scaler_GetEGSMEnable();
void Scaler_SetEGSMEnable(int on);
// Position shift by moving the capture window (read by
// Scaler_IsCaptureShiftMode).
void Scaler_SetCaptureShiftOption(int on);

// YPbPr ADC phase per timing-mode index 88 to 102. The getter gives 0 for any
// other index; the setter stores nothing there and gives 0, else the stored
// phase.
constexpr int SCALER_YPBPR_PHASE_FIRST_MODE = 88;
constexpr int SCALER_YPBPR_PHASE_MODES = 15;
int Scaler_GetYPbPrModePhase(int mode);
int Scaler_SetYPbPrModePhase(int mode, int phase);

// ---------------------------------------------------------------------------
// Frame-sync, last-line, clock and FRC tuning.

// Frame sync runs its last-line fine tune only while this equals 1.
int Scaler_GetLastLineFinetuneEnable();
void Scaler_SetLastLineFinetuneEnable(int on);
// Last-line variants; each selector sets its own flag and clears the other.
int Scaler_GetSyncLastLineTuneType1();
void Scaler_SetSyncLastLineTuneType1();
int Scaler_GetSyncLastLineTuneType2();
void Scaler_SetSyncLastLineTuneType2();
// DPLL offset step of variant 2 (default 7).
int Scaler_GetSyncLastLineDclkStep();
void Scaler_SetSyncLastLineDclkStep(int step);
// FRC last-line tune option (default 1).
int Scaler_GetFRCLastLineTuneOption();
void Scaler_SetFRCLastLineTuneOption(int option);
// FRC last-line algorithms 1 (default) and 2; each selector picks one.
int Scaler_GetFRCLastLineAlgo1();
void Scaler_SelectFRCLastLineAlgo1();
int Scaler_GetFRCLastLineAlgo2();
void Scaler_SelectFRCLastLineAlgo2();
// The frame-sync module offers its fixed-DCLK selection while non-zero.
int Scaler_GetFRCFixDclkOption();
void Scaler_SetFRCFixDclkOption(int option);
// Display V total limits of the fixed-DCLK FRC algorithm: the switch (a
// byte, applied while it equals 1) and the upper and lower limits (words).
int Scaler_Get_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Enable_Flag();
void Scaler_Set_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Enable_Flag(int on);
int Scaler_Get_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Upper();
void Scaler_Set_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Upper(uint32_t vtotal);
int Scaler_Get_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Lower();
void Scaler_Set_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Lower(uint32_t vtotal);
// Field bit written after FRC algorithm 1 on a flipped panel (default 1):
// stored only while the panel is flipped, read as 0 while it is not.
int Scaler_GetFlipFieldBit();
void Scaler_SetFlipFieldBit(int bit);
// The field bit of an unflipped panel: always 0.
int Scaler_GetNoFlipFieldBit();
// Frame-sync timing sets D-domain bit 29 only while this equals 1.
int Scaler_GetFreeRunDtgOption();
void Scaler_SetFreeRunDtgOption(int option);
// D-domain register double buffering.
int Scaler_GetDDomainDBufEnable();
void Scaler_SetDDomainDBufEnable(int on);
// The FRC algorithms record and limit the display V total.
int Scaler_GetFRCDVTotalTuneEnable();
void Scaler_SetFRCDVTotalTuneEnable(int on);
void Scaler_SetFRCDVTotalTuneArmed(int armed);
// Display PLL fine tune.
int Scaler_GetDclkFineTuneEnable();
void Scaler_SetDclkFineTuneEnable(int on);
void Scaler_SetDclkFineTuneArmed(int armed);
// Auxiliary tune (read by Scaler_IsAuxTuneActive only).
void Scaler_SetAuxTuneEnable(int on);
// Force free run: the flag behind Scaler_IsForceFreeRun.
void Scaler_SetForceFreeRun(int on);
int Scaler_GetForceFreeRunFlag();
// Set around an ADC clock change; the on-line measure then ignores errors.
int Scaler_GetSetAdcClockBusy();
void Scaler_SetSetAdcClockBusy(int busy);
// Set while the display V total register holds the full panel value.
int Scaler_GetDispVTotalFullFlag();
void Scaler_SetDispVTotalFullFlag(int flag);

// ---------------------------------------------------------------------------
// Display, UI and task state.

// What the UI last heard about the main display (word): 0 after a source
// change, 1 display ready, 2 no signal.
int Scaler_GetUiSignalState();
void Scaler_SetUiSignalState(int state);
// 1 after the no-support report.
int Scaler_GetUiNoSupportFlag();
void Scaler_SetUiNoSupportFlag(int flag);
// The test pattern last requested, 0 = off; stored by the test-pattern call.
int Scaler_GetTestPattern();
void Scaler_StoreTestPattern(int pattern);
// The scaler task skips its cycles while set; stored by Scaler_Stop and
// Scaler_Run.
int Scaler_IsTaskStopped();
void Scaler_StoreTaskStopped(int stopped);
// VO display (word, default 1): 1 when non-zero. The setter keeps the low
// byte and prints it.
int Scaler_GetVoDisp();
void Scaler_SetVoDisp(int on);
// Boot-up: set while the picture the boot loader left is still shown
// (1 when non-zero).
int Scaler_GetBootupFlag();
void Scaler_SetBootupFlag(int flag);
// Closed captions playing on channel 0 or 1 (0 for any other channel);
// stored by the play and stop calls.
int Scaler_GetVbiCCPlaying(int channel);
void Scaler_StoreVbiCCPlaying(int channel, int playing);
// Panel mounted flipped.
int Scaler_GetPanelFlip();
void Scaler_SetPanelFlip(int flipped);
// Active-mode re-setup in place (taken only while it equals 1).
int Scaler_GetActiveModeFRCOption();
void Scaler_SetActiveModeFRCOption(int option);
// Raised while the active state re-runs display on.
int Scaler_GetActiveModeResetupFlag();
void Scaler_SetActiveModeResetupFlag(int flag);
// Active-mode FRC tune (read by Scaler_IsActiveModeFRCTune).
void Scaler_SetActiveModeFRCTuneEnable(int on);
// The user positions are re-applied after a set-up while set.
int Scaler_GetPositionRestoreEnable();
void Scaler_SetPositionRestoreEnable(int on);
// Zoom through the memory extra buffer.
int Scaler_GetExtraBufferZoomEnable();
void Scaler_SetExtraBufferZoomEnable(int on);
// Memory extra buffer wanted (read through Scaler_IsMemExtraBufferOn).
int Scaler_GetMemExtraBufferOption();
void Scaler_SetMemExtraBufferOption(int on);
// 3D output pin of a shutter-glass 120 Hz panel: its board pin descriptor
// {0x01010803, 1} (GPIO 8, output, inverted, then its second word) and
// whether the panel has it.
constexpr uint64_t SCALER_3D_OUTPUT_PIN = 0x01010803ull | (1ull << 32);
int Scaler_Get3DOutputPinEnable();
void Scaler_Set3DOutputPinEnable(int on);
// Reset the 3D mode on the next source change (3D panels).
int Scaler_Get3DResetOnSrcChange();
void Scaler_Set3DResetOnSrcChange(int on);
// Source-change flags A and B, cleared by the initial state.
int Scaler_GetSrcChangeFlagA();
void Scaler_SetSrcChangeFlagA(int flag);
int Scaler_GetSrcChangeFlagB();
void Scaler_SetSrcChangeFlagB(int flag);
// Set after every command the task dispatches.
int Scaler_GetMsgDone();
void Scaler_SetMsgDone(int done);
// The TV check cleared bit 29 of the decoder register 0xb8005204.
int Scaler_GetTvVdcBit29Cleared();
void Scaler_SetTvVdcBit29Cleared(int cleared);
// Copy of the last TV scan flag sent to the firmware.
int Scaler_GetATVScanState();
void Scaler_SetATVScanState(int state);
// The return from 3D to 2D has finished (default 1).
int Scaler_Get3D2DFinishFlag();
void Scaler_Set3D2DFinishFlag(int finished);

// ---------------------------------------------------------------------------
// 3D and 2D-to-3D state.

// The application's 3D mode: 0 is 2D, 1 to 6 and 11 to 14 are 3D modes.
int Scaler_Get3DMode();
void Scaler_Set3DModeRecord(int mode);
// Last requested 3D depth (signed byte); stored by Scaler_Set3D_Depth.
int Scaler_Get3D_Depth();
void Scaler_Store3D_Depth(int depth);
// 3D OSD shift value (word), on/off and direction (0 right, else left);
// stored by their setters among the driver command wrappers.
int Scaler_Get3DOsdShiftValue();
void Scaler_Store3DOsdShiftValue(int32_t value);
int Scaler_Get3DOsdShiftEnable();
void Scaler_Store3DOsdShiftEnable(int on);
int Scaler_Get3DOsdShiftWay();
void Scaler_Store3DOsdShiftWay(int way);
// 2D-to-3D VGIP2 flag; stored by Scaler_Set2DCvt3DVgip2Flag.
int Scaler_Get2DCvt3DVgip2Flag();
void Scaler_Store2DCvt3DVgip2Flag(int flag);
// A pattern-retarder panel answers 3D supported at once while set.
int Scaler_Get3DForceSupport();
void Scaler_Set3DForceSupport(int on);
// A 3D command has been taken by the dispatcher (default 1).
int Scaler_Get3DCmdTaken();
void Scaler_Set3DCmdTaken(int taken);
// Left/right order loaded when a 3D mode is entered (default 1).
int Scaler_Get3DInitLROrder();
void Scaler_Set3DInitLROrder(int order);
// 2D-to-3D depth (signed byte, default -8); stored only.
int Scaler_Get2DCvt3D_Depth();
void Scaler_Set2DCvt3D_DepthValue(int depth);
// 2D-to-3D strength (word); stored only, the value returned.
int Scaler_Get2DCvt3D_Strength();
uint32_t Scaler_Set2DCvt3D_StrengthValue(uint32_t strength);
// The source type the 2D-to-3D path saved from the main path, signed byte.
int Scaler_Get2DCvt3DSavedSrcType();

// ---------------------------------------------------------------------------
// Values the application keeps here for itself.

int Scaler_GetAppValue1();
void Scaler_SetAppValue1(int value);
void* Scaler_GetAppPointer();
void Scaler_SetAppPointer(void* pointer);
int Scaler_GetAppValue2();
void Scaler_SetAppValue2(int32_t value);
int Scaler_GetAppValue3();
void Scaler_SetAppValue3(int value);
int Scaler_GetAppValue4();
void Scaler_SetAppValue4(int value);
int Scaler_GetAppValue5();
void Scaler_SetAppValue5(int value);
int Scaler_GetAppValue6();  // 1 when non-zero
void Scaler_SetAppValue6(int value);
int Scaler_GetAppValue7();
void Scaler_SetAppValue7(int value);
void Scaler_SetAppValue8(int value);
void Scaler_SetAppValue9(int value);
void Scaler_SetAppValue10(int value);

// ---------------------------------------------------------------------------
// Hooks and constant queries.

// Called with 1 at display on and 0 at signal loss; returns its argument.
int Scaler_DisplayOnHook(int on);
void Scaler_InProcSetupDoneHook();
void Scaler_VgaSelectHook();
void Scaler_HdmiPortSelectHook(int port);
void Scaler_Set3DModeHook();
int Scaler_GetConstantZero();
int Scaler_GetConstant16();
int Scaler_GetConstant10();

// ---------------------------------------------------------------------------
// Per-source position limits (YPbPr, TV, AV, SV, HDMI): a flag (default 1),
// the H and V ranges (default 10) and their trims (default 0).

int Scaler_GetYPbPrPositionFlag();      void Scaler_SetYPbPrPositionFlag(int flag);
int Scaler_GetYPbPrHPositionRange();    void Scaler_SetYPbPrHPositionRange(int range);
int Scaler_GetYPbPrHPositionTrim();     void Scaler_SetYPbPrHPositionTrim(int trim);
int Scaler_GetYPbPrVPositionRange();    void Scaler_SetYPbPrVPositionRange(int range);
int Scaler_GetYPbPrVPositionTrim();     void Scaler_SetYPbPrVPositionTrim(int trim);
int Scaler_GetTVPositionFlag();         void Scaler_SetTVPositionFlag(int flag);
int Scaler_GetTVHPositionRange();       void Scaler_SetTVHPositionRange(int range);
int Scaler_GetTVHPositionTrim();        void Scaler_SetTVHPositionTrim(int trim);
int Scaler_GetTVVPositionRange();       void Scaler_SetTVVPositionRange(int range);
int Scaler_GetTVVPositionTrim();        void Scaler_SetTVVPositionTrim(int trim);
int Scaler_GetAVPositionFlag();         void Scaler_SetAVPositionFlag(int flag);
int Scaler_GetAVHPositionRange();       void Scaler_SetAVHPositionRange(int range);
int Scaler_GetAVHPositionTrim();        void Scaler_SetAVHPositionTrim(int trim);
int Scaler_GetAVVPositionRange();       void Scaler_SetAVVPositionRange(int range);
int Scaler_GetAVVPositionTrim();        void Scaler_SetAVVPositionTrim(int trim);
int Scaler_GetSVPositionFlag();         void Scaler_SetSVPositionFlag(int flag);
int Scaler_GetSVHPositionRange();       void Scaler_SetSVHPositionRange(int range);
int Scaler_GetSVHPositionTrim();        void Scaler_SetSVHPositionTrim(int trim);
int Scaler_GetSVVPositionRange();       void Scaler_SetSVVPositionRange(int range);
int Scaler_GetSVVPositionTrim();        void Scaler_SetSVVPositionTrim(int trim);
int Scaler_GetHdmiPositionFlag();       void Scaler_SetHdmiPositionFlag(int flag);
int Scaler_GetHdmiHPositionRange();     void Scaler_SetHdmiHPositionRange(int range);
int Scaler_GetHdmiHPositionTrim();      void Scaler_SetHdmiHPositionTrim(int trim);
int Scaler_GetHdmiVPositionRange();     void Scaler_SetHdmiVPositionRange(int range);
int Scaler_GetHdmiVPositionTrim();      void Scaler_SetHdmiVPositionTrim(int trim);

// Position levels (default 5) and the pixels per position step (default 2).
// The H level is stored only when apply is 0; the V level is stored by
// Scaler_SetVPositionLevel of the control API.
int Scaler_GetHPositionLevel();
void Scaler_SetHPositionLevel(int level, int apply);
int Scaler_GetVPositionLevel();
void Scaler_StoreVPositionLevel(int level);
int Scaler_GetPositionShiftStep();
void Scaler_SetPositionShiftStep(int step);

// ---------------------------------------------------------------------------
// Size preset tables: one for the H size and one for the V size, each a
// centre level and a step and base per input kind.

enum SR_MEDIA_KIND {
    SR_MEDIA_VGA = 0,    // source type 10
    SR_MEDIA_DVI = 1,    // source type 9, and HDMI in DVI mode
    SR_MEDIA_YPBPR = 2,  // source type 11
    SR_MEDIA_HDMI = 3,   // HDMI in HDMI mode
    SR_MEDIA_TV = 4,     // source type 1
    SR_MEDIA_AV = 5,     // source type 3, and every type not listed
    SR_MEDIA_SV = 6,     // source type 4
    SR_MEDIA_KIND_COUNT = 7,
};

void SrMediaTable_SetSizeCentre(int hCentre, int vCentre);
int SrMediaTable_GetHSizeCentre();
int SrMediaTable_GetVSizeCentre();
// Default size levels (5), stored only when keep is 0.
void SrMediaTable_SetHDefaultLevel(int level, int keep);
void SrMediaTable_SetVDefaultLevel(int level, int keep);
int SrMediaTable_GetHDefaultLevel();
int SrMediaTable_GetVDefaultLevel();
// Seven bytes ordered by SR_MEDIA_KIND; a null array changes nothing.
void SrMediaTable_SetHSizeStep(const uint8_t* steps);
void SrMediaTable_SetHSizeBase(const uint8_t* bases);
void SrMediaTable_SetVSizeStep(const uint8_t* steps);
void SrMediaTable_SetVSizeBase(const uint8_t* bases);
// A kind's step and base; 0 for a kind outside the table.
int SrMediaTable_GetHSizeStep(int kind);
int SrMediaTable_GetHSizeBase(int kind);
int SrMediaTable_GetVSizeStep(int kind);
int SrMediaTable_GetVSizeBase(int kind);
// 10 - level, as a byte.
int SrMediaTable_HLevelToDefault(int level);
int SrMediaTable_VLevelToDefault(int level);
// Prints the levels; when keep is 0 stores 10 - H level and 10 - V level as
// the default size levels.
void SrMediaTable_SetSizeInitialValue(int keep, int hLevel, int vLevel);
// Set by the application: the next size query recomputes HDMI and YPbPr.
int Scaler_GetSizeRatioChangeFlag();
void Scaler_SetSizeRatioChangeFlag(int flag);

// ---------------------------------------------------------------------------
// Fixed display clock for FRC mode.

// Stores the flag; loads the fixed clock with the panel pixel clock while it
// is still 0.
int Scaler_GetFixDclkMode();
void Scaler_SetFixDclkMode(int flag);
// The fixed display clock in Hz; the setter returns the value.
uint32_t Scaler_GetFixDclk();
uint32_t Scaler_SetFixDclk(uint32_t hz);
// Fixed clock allowed per source type (default 1).
void Scaler_SetFixDclkTV(int on);     // type 1
void Scaler_SetFixDclkVO(int on);     // type 2
void Scaler_SetFixDclkAV(int on);     // type 3
void Scaler_SetFixDclkSV(int on);     // type 4
void Scaler_SetFixDclkType6(int on);  // type 6
void Scaler_SetFixDclkHDMI(int on);   // type 8
void Scaler_SetFixDclkVGA(int on);    // types 9 and 10
void Scaler_SetFixDclkYPbPr(int on);  // type 11
void Scaler_SetFixDclkType16(int on); // type 16
// The allowed flag of a source type; 0 for a type without one.
int Scaler_GetFixDclkAllowed(int srcType);

// The display PLL option (1 from load): on 0xb8000540 clears bits 7:4, then
// sets bits 7 and 3, then bit 2, each its own read-modify-write.
void Scaler_ApplyDpllOption();

// ---------------------------------------------------------------------------
// Dynamic backlight (DCR) parameters.

int Scaler_GetDcrEnable();
void Scaler_SetDcrEnable(int on);
// 0-2 follow the picture, 3 fixed step, 4 backlight control off.
int Scaler_GetDcrMode();
void Scaler_SetDcrMode(int32_t mode);
// Backlight in steps of 10 percent for mode 3 (default 10).
int Scaler_GetDcrUserLevel();
void Scaler_SetDcrUserLevel(int level);
// 1: the cycle also lowers the RGB-to-YUV conversion field.
int Scaler_GetDcrContrastLink();
void Scaler_SetDcrContrastLink(int on);
int Scaler_GetDcrLevelReport();
void Scaler_SetDcrLevelReport(int level);
// Cycle parameters; only the period (ms, default 100) is read.
void Scaler_SetDcrParams(uint32_t word, uint16_t half, uint8_t byte, uint32_t periodMs);
uint32_t Scaler_GetDcrPeriod();
// The scaler timer of the cycle: 9.
int Scaler_GetDcrTimerId();
// level x p / 100 as a byte: p = 45 + 4 x step (mode 3, level at most 50),
// 45 + 6 x step (mode 3, level above 50), else 90 - 20 x step.
int Scaler_ScaleLevelByMode(uint16_t level, int mode, uint8_t step);

// ---------------------------------------------------------------------------
// Derived predicates (0 or 1).

// Enable non-zero, the current display not the sub display and in frame sync.
int Scaler_IsLastLineFinetuneActive();
// 1 while the main display is in frame sync, else the capture-shift option.
int Scaler_IsCaptureShiftMode();
// Enabled and armed, and the main display not in frame sync.
int Scaler_IsDclkFineTuneActive();
int Scaler_IsFRCDVTotalTuneActive();
// Enabled, and the main display not in frame sync.
int Scaler_IsAuxTuneActive();
// Enabled, FRC last-line tune option set, and a source other than VO or 14.
int Scaler_IsActiveModeFRCTune();
// A TV, AV, SV, YPbPr or type 6/7 source in mode 88 (480i).
int Scaler_IsVbiCCMode();
// The main display's mode, low 8 bits.
int Scaler_GetMainModeCurr();
// 1 when the last auto colour of the current VGA or YPbPr source succeeded.
int Scaler_GetAutoColorResult();

// ---------------------------------------------------------------------------
// Views onto registered and allocated data.

// Rows of the YPbPr ADC colour table.
constexpr int SCALER_YPBPR_COLOR_ROWS = 15;

// Keep the application's VGA record (table 1), YPbPr table (table 2, 15
// rows) and magnifier record (table 54); the tables must stay valid. The ADC
// setters write into the colour records.
void Scaler_StoreADCColorTable1(AdcColorData* record);
void Scaler_StoreADCColorTable2(AdcColorData* rows);
void Scaler_StoreMagnifierTable(void* record);
// The current source's record: VGA the table 1 record; YPbPr the table 2
// row of the main display's mode table index for modes 88 to 97, else row 0;
// anything else (or a table not registered) a library record cleared on each
// call. Prints the source type.
AdcColorData* Scaler_GetADCColorData();
int Scaler_GetADCGain0();
int Scaler_GetADCGain1();
int Scaler_GetADCGain2();
int Scaler_GetADCOffset0();
int Scaler_GetADCOffset1();
int Scaler_GetADCOffset2();
// The magic-picture mode (first byte of the magnifier record); 0 before
// the record is registered.
int Scaler_GetMagnifierMode();
// The application's magnifier record (table 54).
struct ScalerMagnifierRecord {
    uint8_t mode;    // magic-picture mode 0-8, 0 off
    uint8_t active;  // 1 while a mode with a window is programmed
    uint8_t flags;
    uint8_t reserved;
    int16_t window[4];  // x1, y1, x2, y2 of the magnified window
    int16_t split[4];   // x1, y1, x2, y2 of the split area
    uint16_t panelWidth;
    uint8_t appliedMode;
    uint8_t reserved2;
};
static_assert(sizeof(ScalerMagnifierRecord) == 24, "magnifier record is 24 bytes");
static_assert(offsetof(ScalerMagnifierRecord, window) == 4, "window after the mode bytes");
static_assert(offsetof(ScalerMagnifierRecord, panelWidth) == 20, "panel width after the windows");
// The registered magnifier record; null before it is registered.
ScalerMagnifierRecord* Scaler_GetMagnifierRecord();
// The 32-bin luminance histogram; bins outside 0-31 read 0 and store nothing.
constexpr int SCALER_HISTOGRAM_BINS = 32;
int Scaler_GetHistogramBin(int bin);
void Scaler_StoreHistogramBin(int bin, uint16_t value);

// The closed-caption ring block: cached address when cached is non-zero,
// else uncached; and its physical address.
void* Scaler_GetVbiRingAddr(int cached);
uint32_t Scaler_GetVbiRingPhysAddr();

// ---------------------------------------------------------------------------
// Wrappers over other modules.

// The second OSD plane on or off; always off on a panel with shutter-glass
// 120 Hz output.
void Scaler_SetOsd2Enable(int on);
// Colour block A: on clears bit 1 of 0xb802a100, off sets it.
void Scaler_SetColorBlockA(int on);
// Colour block B: on sets bit 0 of 0xb802a000, off clears it.
void Scaler_SetColorBlockB(int on);
// Programs the capture memory bounds from the scaler memory block.
void Scaler_ApplyCaptureMemBounds();
// Reports the memory slots still held and frees the scaler memory region.
uint32_t Scaler_ReportMemoryLeaks();
// For a TV source of the 2D-to-3D path: waits in steps of 100 ms, at most 31,
// for the scaler task's display-ready flag.
void WaitDisplayReady();
