/*
 * Tests the scaler registry through its plain C setters and getters: load values first, then
 * storage, then predicates that combine several stored items, and last the calls that reach
 * registers or a device. The registry's state belongs to the process, so tests write the load
 * values back before they end, and those that cannot do so call first_state::Mark. DisplayTest
 * supplies a source table and per-display records for the predicates, while RegistryBoardTest
 * works on a simulated board whose registers, clock and device nodes can be inspected. Printed and
 * ConsoleCapture collect console text, either to compare it or to keep it out of the test output.
 */
#include "scaler/control/scaler_registry.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdma_util.h"
#include "platform/panel/panel_parameter.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/display/scaler_disp_info.h"
#include "sim/board/device.h"
#include "tests/common/board_fixture.h"
#include "tests/scaler_control/first_state.h"
#include "tests/common/console_capture.h"

namespace scaler_registry_test {

namespace {

// ---------------------------------------------------------------------------
// Defaults and storage.

struct Default {
    const char* name;
    // A plain function pointer. Getters that take an argument or return another type are adapted
    // by lambdas without captures, since only those convert to a pointer.
    int (*get)();
    // Compared as an int, so a signed item such as 2DCvt3D_Depth is listed with its sign, -8.
    int want;
};

// Every getter before any setter ran (each test runs in a process of its own).
const Default kDefaults[] = {
    {"VgaSOGSupport", Scaler_GetVgaSOGSupport, 1},
    {"VgaCompositeSyncSupport", Scaler_GetVgaCompositeSyncSupport, 1},
    {"ABLEnable", Scaler_GetABLEnable, 1},
    {"YPbPrSyncOption", Scaler_GetYPbPrSyncOption, 1},
    {"AutoPhaseEnable", Scaler_GetAutoPhaseEnable, 1},
    {"EGSMEnable", Scaler_GetEGSMEnable, 1},
    {"LastLineFinetuneEnable", Scaler_GetLastLineFinetuneEnable, 0},
    {"SyncLastLineTuneType1", Scaler_GetSyncLastLineTuneType1, 0},
    {"SyncLastLineTuneType2", Scaler_GetSyncLastLineTuneType2, 0},
    {"SyncLastLineDclkStep", Scaler_GetSyncLastLineDclkStep, 7},
    {"FRCLastLineTuneOption", Scaler_GetFRCLastLineTuneOption, 1},
    {"FRCLastLineAlgo1", Scaler_GetFRCLastLineAlgo1, 1},
    {"FRCLastLineAlgo2", Scaler_GetFRCLastLineAlgo2, 0},
    {"FRCFixDclkOption", Scaler_GetFRCFixDclkOption, 0},
    {"DVTotalLimitEnable", Scaler_Get_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Enable_Flag, 0},
    {"DVTotalLimitUpper", Scaler_Get_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Upper, 0},
    {"DVTotalLimitLower", Scaler_Get_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Lower, 0},
    {"FlipFieldBit (panel not flipped)", Scaler_GetFlipFieldBit, 0},
    {"NoFlipFieldBit", Scaler_GetNoFlipFieldBit, 0},
    {"FreeRunDtgOption", Scaler_GetFreeRunDtgOption, 0},
    {"DDomainDBufEnable", Scaler_GetDDomainDBufEnable, 0},
    {"FRCDVTotalTuneEnable", Scaler_GetFRCDVTotalTuneEnable, 0},
    {"DclkFineTuneEnable", Scaler_GetDclkFineTuneEnable, 0},
    {"ForceFreeRunFlag", Scaler_GetForceFreeRunFlag, 0},
    {"SetAdcClockBusy", Scaler_GetSetAdcClockBusy, 0},
    {"DispVTotalFullFlag", Scaler_GetDispVTotalFullFlag, 0},
    {"UiSignalState", Scaler_GetUiSignalState, 0},
    {"UiNoSupportFlag", Scaler_GetUiNoSupportFlag, 0},
    {"TestPattern", Scaler_GetTestPattern, 0},
    {"IsTaskStopped", Scaler_IsTaskStopped, 0},
    {"VoDisp", Scaler_GetVoDisp, 1},
    {"BootupFlag", Scaler_GetBootupFlag, 0},
    {"VbiCCPlaying(0)", [] { return Scaler_GetVbiCCPlaying(0); }, 0},
    {"VbiCCPlaying(1)", [] { return Scaler_GetVbiCCPlaying(1); }, 0},
    {"PanelFlip", Scaler_GetPanelFlip, 0},
    {"ActiveModeFRCOption", Scaler_GetActiveModeFRCOption, 0},
    {"ActiveModeResetupFlag", Scaler_GetActiveModeResetupFlag, 0},
    {"PositionRestoreEnable", Scaler_GetPositionRestoreEnable, 0},
    {"ExtraBufferZoomEnable", Scaler_GetExtraBufferZoomEnable, 0},
    {"MemExtraBufferOption", Scaler_GetMemExtraBufferOption, 0},
    {"3DOutputPinEnable", Scaler_Get3DOutputPinEnable, 0},
    {"3DResetOnSrcChange", Scaler_Get3DResetOnSrcChange, 0},
    {"SrcChangeFlagA", Scaler_GetSrcChangeFlagA, 0},
    {"SrcChangeFlagB", Scaler_GetSrcChangeFlagB, 0},
    {"MsgDone", Scaler_GetMsgDone, 0},
    {"TvVdcBit29Cleared", Scaler_GetTvVdcBit29Cleared, 0},
    {"ATVScanState", Scaler_GetATVScanState, 0},
    {"3D2DFinishFlag", Scaler_Get3D2DFinishFlag, 1},
    {"3DMode", Scaler_Get3DMode, 0},
    {"3D_Depth", Scaler_Get3D_Depth, 0},
    {"3DOsdShiftValue", Scaler_Get3DOsdShiftValue, 0},
    {"3DOsdShiftEnable", Scaler_Get3DOsdShiftEnable, 0},
    {"3DOsdShiftWay", Scaler_Get3DOsdShiftWay, 0},
    {"2DCvt3DVgip2Flag", Scaler_Get2DCvt3DVgip2Flag, 0},
    {"3DForceSupport", Scaler_Get3DForceSupport, 0},
    {"3DCmdTaken", Scaler_Get3DCmdTaken, 1},
    {"3DInitLROrder", Scaler_Get3DInitLROrder, 1},
    {"2DCvt3D_Depth", Scaler_Get2DCvt3D_Depth, -8},
    {"2DCvt3D_Strength", Scaler_Get2DCvt3D_Strength, 0},
    {"AppValue1", Scaler_GetAppValue1, 0},
    {"AppValue2", Scaler_GetAppValue2, 2},
    {"AppValue3", Scaler_GetAppValue3, 1},
    {"AppValue4", Scaler_GetAppValue4, 0},
    {"AppValue5", Scaler_GetAppValue5, 0},
    {"AppValue6", Scaler_GetAppValue6, 0},
    {"AppValue7", Scaler_GetAppValue7, 1},
    {"ConstantZero", Scaler_GetConstantZero, 0},
    {"Constant16", Scaler_GetConstant16, 16},
    {"Constant10", Scaler_GetConstant10, 10},
    {"YPbPrPositionFlag", Scaler_GetYPbPrPositionFlag, 1},
    {"TVPositionFlag", Scaler_GetTVPositionFlag, 1},
    {"AVPositionFlag", Scaler_GetAVPositionFlag, 1},
    {"SVPositionFlag", Scaler_GetSVPositionFlag, 1},
    {"HdmiPositionFlag", Scaler_GetHdmiPositionFlag, 1},
    {"YPbPrHPositionRange", Scaler_GetYPbPrHPositionRange, 10},
    {"TVVPositionRange", Scaler_GetTVVPositionRange, 10},
    {"AVHPositionRange", Scaler_GetAVHPositionRange, 10},
    {"SVVPositionRange", Scaler_GetSVVPositionRange, 10},
    {"HdmiHPositionRange", Scaler_GetHdmiHPositionRange, 10},
    {"HdmiVPositionRange", Scaler_GetHdmiVPositionRange, 10},
    {"YPbPrVPositionTrim", Scaler_GetYPbPrVPositionTrim, 0},
    {"TVHPositionTrim", Scaler_GetTVHPositionTrim, 0},
    {"HdmiVPositionTrim", Scaler_GetHdmiVPositionTrim, 0},
    {"HPositionLevel", Scaler_GetHPositionLevel, 5},
    {"VPositionLevel", Scaler_GetVPositionLevel, 5},
    {"PositionShiftStep", Scaler_GetPositionShiftStep, 2},
    {"HSizeCentre", SrMediaTable_GetHSizeCentre, 5},
    {"VSizeCentre", SrMediaTable_GetVSizeCentre, 5},
    {"HDefaultLevel", SrMediaTable_GetHDefaultLevel, 5},
    {"VDefaultLevel", SrMediaTable_GetVDefaultLevel, 5},
    {"SizeRatioChangeFlag", Scaler_GetSizeRatioChangeFlag, 0},
    {"FixDclkMode", Scaler_GetFixDclkMode, 0},
    {"FixDclk", [] { return int(Scaler_GetFixDclk()); }, 0},
    {"DcrEnable", Scaler_GetDcrEnable, 0},
    {"DcrMode", Scaler_GetDcrMode, 0},
    {"DcrUserLevel", Scaler_GetDcrUserLevel, 10},
    {"DcrContrastLink", Scaler_GetDcrContrastLink, 0},
    {"DcrLevelReport", Scaler_GetDcrLevelReport, 0},
    {"DcrPeriod", [] { return int(Scaler_GetDcrPeriod()); }, 100},
    {"DcrTimerId", Scaler_GetDcrTimerId, 9},
    {"MagnifierMode (no record)", Scaler_GetMagnifierMode, 0},
    {"HistogramBin(0)", [] { return Scaler_GetHistogramBin(0); }, 0},
};

// Holds only while no setter has run in the process. The mark named here is the one
// PairedSelectorsClearTheirPartner sets, because that test cannot bring both last-line variants
// back to 0 as this table expects.
TEST(ScalerRegistry, DefaultsAtLoad)
{
    RUN_ALONE_ONCE_MARKED(first_state::kLastLineVariant);
    // EXPECT rather than ASSERT, so one wrong default does not hide the others; the name tells
    // which row failed.
    for (const Default& d : kDefaults)
        EXPECT_EQ(d.get(), d.want) << d.name;
    // Checked apart from the table because this getter returns a pointer, not an int.
    EXPECT_EQ(Scaler_GetAppPointer(), nullptr);
    // The size presets: one step per level, bases by kind.
    const int bases[SR_MEDIA_KIND_COUNT] = {100, 100, 96, 96, 95, 95, 95};
    // H and V share the same presets, so one base array serves both axes. Kinds 0 and 1 start at
    // 100, kinds 2 and 3 at 96 and the remaining three at 95.
    for (int kind = 0; kind < SR_MEDIA_KIND_COUNT; ++kind) {
        EXPECT_EQ(SrMediaTable_GetHSizeStep(kind), 1) << kind;
        EXPECT_EQ(SrMediaTable_GetVSizeStep(kind), 1) << kind;
        EXPECT_EQ(SrMediaTable_GetHSizeBase(kind), bases[kind]) << kind;
        EXPECT_EQ(SrMediaTable_GetVSizeBase(kind), bases[kind]) << kind;
    }
}

// One setter and getter pair with its load value. Only setters that store silently and getters
// that hand back the stored bits fit here; AppValue6, VoDisp and the flip field bit behave
// differently and have tests of their own.
struct Item {
    const char* name;
    // Setters with a second argument or another signature are wrapped in a lambda. HPositionLevel
    // passes 0 as its second argument, because with 1 the level is not stored.
    void (*set)(int);
    int (*get)();
    // Written back after the test, so it has to agree with the matching row of kDefaults where
    // there is one.
    int initial;
    bool word;  // keeps all 32 bits; byte items keep the low 8
};

// Items a setter stores and a getter reads back unchanged.
const Item kItems[] = {
    {"VgaSOGSupport", Scaler_SetVgaSOGSupport, Scaler_GetVgaSOGSupport, 1, false},
    {"VgaCompositeSyncSupport", Scaler_SetVgaCompositeSyncSupport, Scaler_GetVgaCompositeSyncSupport, 1, false},
    {"ABLEnable", Scaler_SetABLEnable, Scaler_GetABLEnable, 1, false},
    {"YPbPrSyncOption", Scaler_SetYPbPrSyncOption, Scaler_GetYPbPrSyncOption, 1, false},
    {"AutoPhaseEnable", Scaler_SetAutoPhaseEnable, Scaler_GetAutoPhaseEnable, 1, false},
    {"EGSMEnable", Scaler_SetEGSMEnable, Scaler_GetEGSMEnable, 1, false},
    {"LastLineFinetuneEnable", Scaler_SetLastLineFinetuneEnable, Scaler_GetLastLineFinetuneEnable, 0, false},
    {"SyncLastLineDclkStep", Scaler_SetSyncLastLineDclkStep, Scaler_GetSyncLastLineDclkStep, 7, false},
    {"FRCLastLineTuneOption", Scaler_SetFRCLastLineTuneOption, Scaler_GetFRCLastLineTuneOption, 1, false},
    {"FRCFixDclkOption", Scaler_SetFRCFixDclkOption, Scaler_GetFRCFixDclkOption, 0, false},
    {"DVTotalLimitEnable", Scaler_Set_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Enable_Flag,
     Scaler_Get_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Enable_Flag, 0, false},
    {"DVTotalLimitUpper", [](int v) { Scaler_Set_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Upper(uint32_t(v)); },
     Scaler_Get_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Upper, 0, true},
    {"DVTotalLimitLower", [](int v) { Scaler_Set_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Lower(uint32_t(v)); },
     Scaler_Get_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Lower, 0, true},
    {"FreeRunDtgOption", Scaler_SetFreeRunDtgOption, Scaler_GetFreeRunDtgOption, 0, false},
    {"DDomainDBufEnable", Scaler_SetDDomainDBufEnable, Scaler_GetDDomainDBufEnable, 0, false},
    {"FRCDVTotalTuneEnable", Scaler_SetFRCDVTotalTuneEnable, Scaler_GetFRCDVTotalTuneEnable, 0, false},
    {"DclkFineTuneEnable", Scaler_SetDclkFineTuneEnable, Scaler_GetDclkFineTuneEnable, 0, false},
    {"ForceFreeRun", Scaler_SetForceFreeRun, Scaler_GetForceFreeRunFlag, 0, false},
    {"SetAdcClockBusy", Scaler_SetSetAdcClockBusy, Scaler_GetSetAdcClockBusy, 0, false},
    {"DispVTotalFullFlag", Scaler_SetDispVTotalFullFlag, Scaler_GetDispVTotalFullFlag, 0, false},
    {"UiSignalState", Scaler_SetUiSignalState, Scaler_GetUiSignalState, 0, true},
    {"UiNoSupportFlag", Scaler_SetUiNoSupportFlag, Scaler_GetUiNoSupportFlag, 0, false},
    {"TestPattern", Scaler_StoreTestPattern, Scaler_GetTestPattern, 0, false},
    {"TaskStopped", Scaler_StoreTaskStopped, Scaler_IsTaskStopped, 0, false},
    {"PanelFlip", Scaler_SetPanelFlip, Scaler_GetPanelFlip, 0, false},
    {"ActiveModeFRCOption", Scaler_SetActiveModeFRCOption, Scaler_GetActiveModeFRCOption, 0, false},
    {"ActiveModeResetupFlag", Scaler_SetActiveModeResetupFlag, Scaler_GetActiveModeResetupFlag, 0, false},
    {"PositionRestoreEnable", Scaler_SetPositionRestoreEnable, Scaler_GetPositionRestoreEnable, 0, false},
    {"ExtraBufferZoomEnable", Scaler_SetExtraBufferZoomEnable, Scaler_GetExtraBufferZoomEnable, 0, false},
    {"MemExtraBufferOption", Scaler_SetMemExtraBufferOption, Scaler_GetMemExtraBufferOption, 0, false},
    {"3DOutputPinEnable", Scaler_Set3DOutputPinEnable, Scaler_Get3DOutputPinEnable, 0, false},
    {"3DResetOnSrcChange", Scaler_Set3DResetOnSrcChange, Scaler_Get3DResetOnSrcChange, 0, false},
    {"SrcChangeFlagA", Scaler_SetSrcChangeFlagA, Scaler_GetSrcChangeFlagA, 0, false},
    {"SrcChangeFlagB", Scaler_SetSrcChangeFlagB, Scaler_GetSrcChangeFlagB, 0, false},
    {"MsgDone", Scaler_SetMsgDone, Scaler_GetMsgDone, 0, false},
    {"TvVdcBit29Cleared", Scaler_SetTvVdcBit29Cleared, Scaler_GetTvVdcBit29Cleared, 0, false},
    {"ATVScanState", Scaler_SetATVScanState, Scaler_GetATVScanState, 0, false},
    {"3D2DFinishFlag", Scaler_Set3D2DFinishFlag, Scaler_Get3D2DFinishFlag, 1, false},
    {"3DMode", Scaler_Set3DModeRecord, Scaler_Get3DMode, 0, false},
    {"3DOsdShiftValue", [](int v) { Scaler_Store3DOsdShiftValue(v); }, Scaler_Get3DOsdShiftValue, 0, true},
    {"3DOsdShiftEnable", Scaler_Store3DOsdShiftEnable, Scaler_Get3DOsdShiftEnable, 0, false},
    {"3DOsdShiftWay", Scaler_Store3DOsdShiftWay, Scaler_Get3DOsdShiftWay, 0, false},
    {"2DCvt3DVgip2Flag", Scaler_Store2DCvt3DVgip2Flag, Scaler_Get2DCvt3DVgip2Flag, 0, false},
    {"3DForceSupport", Scaler_Set3DForceSupport, Scaler_Get3DForceSupport, 0, false},
    {"3DCmdTaken", Scaler_Set3DCmdTaken, Scaler_Get3DCmdTaken, 1, false},
    {"3DInitLROrder", Scaler_Set3DInitLROrder, Scaler_Get3DInitLROrder, 1, false},
    {"2DCvt3D_Strength", [](int v) { Scaler_Set2DCvt3D_StrengthValue(uint32_t(v)); }, Scaler_Get2DCvt3D_Strength, 0,
     true},
    {"AppValue1", Scaler_SetAppValue1, Scaler_GetAppValue1, 0, false},
    {"AppValue2", [](int v) { Scaler_SetAppValue2(v); }, Scaler_GetAppValue2, 2, true},
    {"AppValue3", Scaler_SetAppValue3, Scaler_GetAppValue3, 1, false},
    {"AppValue4", Scaler_SetAppValue4, Scaler_GetAppValue4, 0, false},
    {"AppValue5", Scaler_SetAppValue5, Scaler_GetAppValue5, 0, false},
    {"AppValue7", Scaler_SetAppValue7, Scaler_GetAppValue7, 1, false},
    {"YPbPrPositionFlag", Scaler_SetYPbPrPositionFlag, Scaler_GetYPbPrPositionFlag, 1, false},
    {"YPbPrHPositionRange", Scaler_SetYPbPrHPositionRange, Scaler_GetYPbPrHPositionRange, 10, false},
    {"YPbPrHPositionTrim", Scaler_SetYPbPrHPositionTrim, Scaler_GetYPbPrHPositionTrim, 0, false},
    {"YPbPrVPositionRange", Scaler_SetYPbPrVPositionRange, Scaler_GetYPbPrVPositionRange, 10, false},
    {"YPbPrVPositionTrim", Scaler_SetYPbPrVPositionTrim, Scaler_GetYPbPrVPositionTrim, 0, false},
    {"TVPositionFlag", Scaler_SetTVPositionFlag, Scaler_GetTVPositionFlag, 1, false},
    {"TVHPositionRange", Scaler_SetTVHPositionRange, Scaler_GetTVHPositionRange, 10, false},
    {"TVHPositionTrim", Scaler_SetTVHPositionTrim, Scaler_GetTVHPositionTrim, 0, false},
    {"TVVPositionRange", Scaler_SetTVVPositionRange, Scaler_GetTVVPositionRange, 10, false},
    {"TVVPositionTrim", Scaler_SetTVVPositionTrim, Scaler_GetTVVPositionTrim, 0, false},
    {"AVPositionFlag", Scaler_SetAVPositionFlag, Scaler_GetAVPositionFlag, 1, false},
    {"AVHPositionRange", Scaler_SetAVHPositionRange, Scaler_GetAVHPositionRange, 10, false},
    {"AVHPositionTrim", Scaler_SetAVHPositionTrim, Scaler_GetAVHPositionTrim, 0, false},
    {"AVVPositionRange", Scaler_SetAVVPositionRange, Scaler_GetAVVPositionRange, 10, false},
    {"AVVPositionTrim", Scaler_SetAVVPositionTrim, Scaler_GetAVVPositionTrim, 0, false},
    {"SVPositionFlag", Scaler_SetSVPositionFlag, Scaler_GetSVPositionFlag, 1, false},
    {"SVHPositionRange", Scaler_SetSVHPositionRange, Scaler_GetSVHPositionRange, 10, false},
    {"SVHPositionTrim", Scaler_SetSVHPositionTrim, Scaler_GetSVHPositionTrim, 0, false},
    {"SVVPositionRange", Scaler_SetSVVPositionRange, Scaler_GetSVVPositionRange, 10, false},
    {"SVVPositionTrim", Scaler_SetSVVPositionTrim, Scaler_GetSVVPositionTrim, 0, false},
    {"HdmiPositionFlag", Scaler_SetHdmiPositionFlag, Scaler_GetHdmiPositionFlag, 1, false},
    {"HdmiHPositionRange", Scaler_SetHdmiHPositionRange, Scaler_GetHdmiHPositionRange, 10, false},
    {"HdmiHPositionTrim", Scaler_SetHdmiHPositionTrim, Scaler_GetHdmiHPositionTrim, 0, false},
    {"HdmiVPositionRange", Scaler_SetHdmiVPositionRange, Scaler_GetHdmiVPositionRange, 10, false},
    {"HdmiVPositionTrim", Scaler_SetHdmiVPositionTrim, Scaler_GetHdmiVPositionTrim, 0, false},
    {"HPositionLevel", [](int v) { Scaler_SetHPositionLevel(v, 0); }, Scaler_GetHPositionLevel, 5, false},
    {"VPositionLevel", Scaler_StoreVPositionLevel, Scaler_GetVPositionLevel, 5, false},
    {"PositionShiftStep", Scaler_SetPositionShiftStep, Scaler_GetPositionShiftStep, 2, false},
    {"SizeRatioChangeFlag", Scaler_SetSizeRatioChangeFlag, Scaler_GetSizeRatioChangeFlag, 0, false},
    {"FixDclk", [](int v) { Scaler_SetFixDclk(uint32_t(v)); }, [] { return int(Scaler_GetFixDclk()); }, 0, true},
    {"DcrEnable", Scaler_SetDcrEnable, Scaler_GetDcrEnable, 0, false},
    {"DcrMode", [](int v) { Scaler_SetDcrMode(v); }, Scaler_GetDcrMode, 0, true},
    {"DcrUserLevel", Scaler_SetDcrUserLevel, Scaler_GetDcrUserLevel, 10, false},
    {"DcrContrastLink", Scaler_SetDcrContrastLink, Scaler_GetDcrContrastLink, 0, false},
    {"DcrLevelReport", Scaler_SetDcrLevelReport, Scaler_GetDcrLevelReport, 0, false},
};

// Catches setters wired to the wrong item as well as wrong storage widths. Row 0 stores 0x12314: a
// word item must return 0x12314, a byte item 0x14. The low bytes start at 20, above every load
// value in the table, so an item that was never written cannot pass by chance.
TEST(ScalerRegistry, EverySetterReachesItsOwnItem)
{
    // Distinct values above a byte: each getter must give back its own, bytes
    // cut to their low 8 bits.
    const int n = int(sizeof kItems / sizeof kItems[0]);
    // All items are written before the first is read. With a set and get per row, two setters
    // sharing one item would both pass; here the later write replaces the earlier value and the
    // earlier row fails. This needs distinct low bytes, which holds while 20 + i stays below 256.
    for (int i = 0; i < n; ++i)
        kItems[i].set(0x12300 + 20 + i);
    // The expected value repeats the formula of the loop above, so both must change together.
    for (int i = 0; i < n; ++i) {
        const int stored = 0x12300 + 20 + i;
        EXPECT_EQ(kItems[i].get(), kItems[i].word ? stored : (stored & 0xff)) << kItems[i].name;
    }
    // Puts the load values back, since the registry outlives the test.
    for (const Item& item : kItems)
        item.set(item.initial);
}

// Covers items that kItems cannot describe: signed values, setters that return what they were
// given, a getter that reduces its item to 0 or 1, and a pointer.
TEST(ScalerRegistry, SignedAndNonZeroItems)
{
    // A negative number must come back with its sign; the next store returns the item to its load
    // value, -8.
    Scaler_Set2DCvt3D_DepthValue(-15);
    EXPECT_EQ(Scaler_Get2DCvt3D_Depth(), -15);
    Scaler_Set2DCvt3D_DepthValue(-8);
    // 0xF9 is 249, and read as a signed byte that is 249 - 256 = -7.
    Scaler_Store3D_Depth(0xF9);  // a signed byte
    EXPECT_EQ(Scaler_Get3D_Depth(), -7);
    Scaler_Store3D_Depth(0);
    // The return value is checked as well as the store: the setter answers with the value it was
    // passed.
    EXPECT_EQ(Scaler_Set2DCvt3D_StrengthValue(30), 30u);
    Scaler_Set2DCvt3D_StrengthValue(0);
    EXPECT_EQ(Scaler_SetFixDclk(74250000), 74250000u);
    Scaler_SetFixDclk(0);

    // Read as 1 whenever the stored byte is non-zero.
    struct Case {
        // The byte is cut first and tested for non-zero afterwards. So 2 reads as 1, but 0x100 has
        // a low byte of 0 and reads as 0. The last row stores 0, which is also the load value.
        int set;
        int get;
    } flags[] = {{2, 1}, {0x100, 0}, {1, 1}, {0, 0}};
    for (const Case& c : flags) {
        Scaler_SetAppValue6(c.set);
        EXPECT_EQ(Scaler_GetAppValue6(), c.get) << c.set;
    }
    int value = 0;
    // The registry keeps the address itself, which here is that of a local variable. It must be
    // cleared before the test returns, both to leave no dangling pointer and to restore the null
    // load value.
    Scaler_SetAppPointer(&value);
    EXPECT_EQ(Scaler_GetAppPointer(), &value);
    Scaler_SetAppPointer(nullptr);
    // For both flag values the hook hands its argument back.
    EXPECT_EQ(Scaler_DisplayOnHook(1), 1);
    EXPECT_EQ(Scaler_DisplayOnHook(0), 0);
}

// The stored byte and the reading differ: the message shows the byte, while the getter reduces it
// to 0 or 1. Thus 2 prints as 2 but reads as 1, and 0x100 is already 0 when printed.
TEST(ScalerRegistry, VoDispKeepsTheLowByteAndPrintsIt)
{
    EXPECT_EQ(Printed([] { Scaler_SetVoDisp(0x100); }), "[SLR] VoDisp=0\n");
    EXPECT_EQ(Scaler_GetVoDisp(), 0);
    EXPECT_EQ(Printed([] { Scaler_SetVoDisp(2); }), "[SLR] VoDisp=2\n");
    EXPECT_EQ(Scaler_GetVoDisp(), 1);
    // Returns to the load value 1; Printed is used here just to swallow the message.
    Printed([] { Scaler_SetVoDisp(1); });
}

// No selector clears both last-line variants again: this test leaves
// variant 1 selected.
TEST(ScalerRegistry, PairedSelectorsClearTheirPartner)
{
    // Records that the last-line variants no longer have their load values, since DefaultsAtLoad
    // expects both to be 0.
    first_state::Mark(first_state::kLastLineVariant);
    // Type 2 goes first so that the switch to type 1 has a partner to clear. At load both are 0,
    // and selecting type 1 alone would prove nothing about the clearing.
    Scaler_SetSyncLastLineTuneType2();
    EXPECT_EQ(Scaler_GetSyncLastLineTuneType2(), 1);
    EXPECT_EQ(Scaler_GetSyncLastLineTuneType1(), 0);
    Scaler_SetSyncLastLineTuneType1();
    EXPECT_EQ(Scaler_GetSyncLastLineTuneType1(), 1);
    EXPECT_EQ(Scaler_GetSyncLastLineTuneType2(), 0);

    // Algorithm 1 is selected at load, so going to 2 and back checks both directions and ends in
    // the load state. Unlike the pair above, this one leaves no trace.
    Scaler_SelectFRCLastLineAlgo2();
    EXPECT_EQ(Scaler_GetFRCLastLineAlgo1(), 0);
    EXPECT_EQ(Scaler_GetFRCLastLineAlgo2(), 1);
    Scaler_SelectFRCLastLineAlgo1();
    EXPECT_EQ(Scaler_GetFRCLastLineAlgo1(), 1);
    EXPECT_EQ(Scaler_GetFRCLastLineAlgo2(), 0);
}

// The bit can be stored and seen only while the panel is flipped; otherwise the getter reports 0
// whatever is stored.
TEST(ScalerRegistry, FlipFieldBitOnlyOnAFlippedPanel)
{
    // Stops the test if the panel is already flipped, because the next call would then really
    // store the 0.
    ASSERT_EQ(Scaler_GetPanelFlip(), 0);
    // The 0 read on the next line would appear even if this call had stored it. The proof comes
    // after the flip, when the bit reads 1: the load value has survived.
    Scaler_SetFlipFieldBit(0);  // not flipped: not stored
    EXPECT_EQ(Scaler_GetFlipFieldBit(), 0);
    Scaler_SetPanelFlip(1);
    EXPECT_EQ(Scaler_GetFlipFieldBit(), 1);
    Scaler_SetFlipFieldBit(0);
    EXPECT_EQ(Scaler_GetFlipFieldBit(), 0);
    // The bit must go back to 1 before the panel is unflipped, as the setter ignores calls after
    // that.
    Scaler_SetFlipFieldBit(1);
    Scaler_SetPanelFlip(0);
    EXPECT_EQ(Scaler_GetNoFlipFieldBit(), 0);
}

// The phases sit in a table whose first entry belongs to mode 88, so its 15 entries serve modes 88
// to 102. Modes outside that range read as 0 and cannot be written.
TEST(ScalerRegistry, YPbPrPhasePerTimingMode)
{
    const int defaults[SCALER_YPBPR_PHASE_MODES] = {40, 32, 64, 12, 60, 60, 24, 24, 48, 61, 32, 32, 32, 32, 32};
    for (int i = 0; i < SCALER_YPBPR_PHASE_MODES; ++i)
        EXPECT_EQ(Scaler_GetYPbPrModePhase(88 + i), defaults[i]) << 88 + i;
    // 87 and 103 are the direct neighbours of the range; 0, -1 and 255 lie far from it and include
    // a negative index.
    for (int outside : {87, 103, 0, -1, 255})
        EXPECT_EQ(Scaler_GetYPbPrModePhase(outside), 0) << outside;
    // A refused store returns 0 instead of the value. The two edge modes are read afterwards to
    // show that neither write landed in the table.
    EXPECT_EQ(Scaler_SetYPbPrModePhase(103, 9), 0);
    EXPECT_EQ(Scaler_SetYPbPrModePhase(87, 9), 0);
    EXPECT_EQ(Scaler_GetYPbPrModePhase(102), 32);
    EXPECT_EQ(Scaler_GetYPbPrModePhase(88), 40);
    // A phase is one byte: 0x1C8 is stored and returned as 0xC8. Mode 91 is read next to show that
    // the neighbouring entry was left alone.
    EXPECT_EQ(Scaler_SetYPbPrModePhase(90, 0x1C8), 0xC8);
    EXPECT_EQ(Scaler_GetYPbPrModePhase(90), 0xC8);
    EXPECT_EQ(Scaler_GetYPbPrModePhase(91), 12);
    // 64 is the load value of mode 90, entry 2 of the defaults above.
    Scaler_SetYPbPrModePhase(90, 64);
}

// ---------------------------------------------------------------------------
// Predicates over the per-display records.

// One source-table row per source type the registry tells apart.
constexpr uint8_t kTypes[] = {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 14, 16, 17};
// sizeof equals the number of rows only because the elements are one byte wide.
constexpr int kTypeCount = int(sizeof kTypes);

// What Scaler_InitDispInfo writes besides the table and its row count, so
// that a test can give the rows their count and leave the records as it
// found them.
struct DispRecords {
    // Indexed by display, then by input info field.
    uint32_t field[2][SLR_INPUT_INFO_COUNT];
    uint8_t selected[2];
    uint32_t pip, mp;
    // SLR_3D_FIELD15 is itself a valid index, hence the + 1 here and the <= in the loops below.
    uint32_t info3d[SLR_3D_FIELD15 + 1];

    // Reads everything through the public getters, so it sees the records as other callers do. It
    // has to run before Scaler_InitDispInfo, which overwrites them.
    static DispRecords save()
    {
        DispRecords r;
        for (uint8_t d = 0; d < 2; ++d) {
            for (uint32_t f = 0; f < SLR_INPUT_INFO_COUNT; ++f)
                r.field[d][f] = Scaler_DispGetInputInfoByDisp(d, f);
            r.selected[d] = Scaler_GetDispSourceIndex(d);
        }
        r.pip = Scaler_PipGetInfo(SLR_PIP_ENABLE);
        r.mp = Scaler_MpGetParam(SLR_MP_ENABLE);
        for (uint32_t f = 0; f <= SLR_3D_FIELD15; ++f)
            r.info3d[f] = Scaler_Get3DInfo(f);
        return r;
    }
    // Writes back what save() took, in the same order. The input fields are held as 32 bits but
    // the setter is given 16, so the upper half of a field is not restored.
    void restore() const
    {
        for (uint8_t d = 0; d < 2; ++d) {
            for (uint32_t f = 0; f < SLR_INPUT_INFO_COUNT; ++f)
                Scaler_DispSetInputInfoByDisp(d, f, uint16_t(field[d][f]));
            Scaler_SetDispSourceIndex(d, selected[d]);
        }
        Scaler_PipSetInfo(SLR_PIP_ENABLE, pip);
        Scaler_MpSetParam(SLR_MP_ENABLE, mp);
        for (uint32_t f = 0; f <= SLR_3D_FIELD15; ++f)
            Scaler_Set3DInfo(f, info3d[f]);
    }
};

// Registers rows with their count, keeping every record.
void register_rows(const InputSrcTableRow* rows, uint8_t count)
{
    // The save and the restore must enclose the init call: it is used here to register the table
    // and its count, and its effect on the records is undone straight afterwards. Its console
    // output is dropped.
    const DispRecords kept = DispRecords::save();
    Printed([&] { Scaler_InitDispInfo(rows, count, 0, 0); });
    kept.restore();
}

// Gives each test a source table with one row per entry of kTypes and both displays showing TV.
// Tests then choose a source by type through show(), and set frame sync or mode through the other
// helpers. The fixture puts back the previously registered table and count, but it sets the
// touched record fields to 0 instead of restoring them.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Row i stands for kTypes[i]. The type goes into the upper byte of the second member and
        // into the third; the remaining members stay zero or null.
        for (int i = 0; i < kTypeCount; ++i)
            rows_[i] = {0, uint16_t(kTypes[i] << 8), uint16_t(kTypes[i]), 0, 0, nullptr, 0};
        // Table and count must be read before register_rows replaces them.
        saved_table_ = Scaler_GetInputSrcTable();
        saved_count_ = Scaler_GetInputSrcCount();
        register_rows(rows_, kTypeCount);
        show(SLR_MAIN_DISPLAY, _SRC_TV);
        show(SLR_SUB_DISPLAY, _SRC_TV);
    }
    void TearDown() override
    {
        // Clears the fields the helpers write on both displays, so that no source index, frame
        // sync or mode of this test is left behind.
        for (uint32_t display : {0u, 1u})
            for (uint32_t field : {SLR_INPUT_SOURCE, SLR_INPUT_DISPLAY, SLR_INPUT_FRAMESYNC, SLR_INPUT_MODE_CURR,
                                   SLR_INPUT_MODE_TABLE_INDEX})
                Scaler_DispSetInputInfoByDisp(display, field, 0);
        // Some tests select the sub display as current, so the main display is made current again
        // here.
        Scaler_SetCurDisplay(SLR_MAIN_DISPLAY);
        // Two steps, in this order. The call brings the saved count back but registers rows_ along
        // with it; the next line then replaces that pointer with the saved table. Reversed, the
        // registry would go on pointing at rows_, which is gone once the fixture is destroyed.
        register_rows(rows_, saved_count_);
        Scaler_RegInputSrcTable(saved_table_);
    }
    // The display shows a source of that type.
    static void show(uint32_t display, uint8_t type)
    {
        // The record holds a row index, not a type, so the type is looked up in kTypes first. TV
        // is entry 0 and is stored as 0. A type missing from kTypes leaves the previous source in
        // place without any message.
        for (int i = 0; i < kTypeCount; ++i)
            if (kTypes[i] == type)
                Scaler_DispSetInputInfoByDisp(display, SLR_INPUT_SOURCE, uint16_t(i));
        Scaler_DispSetInputInfoByDisp(display, SLR_INPUT_DISPLAY, uint16_t(display));
    }
    static void frame_sync(uint32_t display, uint16_t value)
    {
        Scaler_DispSetInputInfoByDisp(display, SLR_INPUT_FRAMESYNC, value);
    }
    // A call without a table index resets the index to 0 and does not keep the earlier one.
    static void mode(uint32_t display, uint16_t modeCurr, uint16_t tableIndex = 0)
    {
        Scaler_DispSetInputInfoByDisp(display, SLR_INPUT_MODE_CURR, modeCurr);
        Scaler_DispSetInputInfoByDisp(display, SLR_INPUT_MODE_TABLE_INDEX, tableIndex);
    }

    // The registry is handed a pointer to this array, so it is a member and lives for as long as
    // the test runs.
    InputSrcTableRow rows_[kTypeCount] = {};
    const InputSrcTableRow* saved_table_ = nullptr;
    uint8_t saved_count_ = 0;
};

// The predicate needs three things together: a non-zero enable, the main display in the current
// display's record, and a frame sync other than 0. Frame sync 2 therefore counts here, although
// the tune gates of the next test react to 1 alone.
TEST_F(DisplayTest, LastLineFinetuneFollowsTheCurrentDisplay)
{
    struct Case {
        int enable;
        int current;       // display selected as current
        uint16_t display;  // its SLR_INPUT_DISPLAY
        uint16_t fs;       // its SLR_INPUT_FRAMESYNC
        int want;
    } cases[] = {
        {1, 0, 0, 1, 1}, {2, 0, 0, 1, 1},  // any non-zero enable counts here
        {0, 0, 0, 1, 0}, {1, 0, 0, 0, 0}, {1, 0, 0, 2, 1},
        {1, 1, 1, 1, 0},                   // the sub display
    };
    for (const Case& c : cases) {
        Scaler_SetLastLineFinetuneEnable(c.enable);
        Scaler_SetCurDisplay(c.current);
        // Removes the frame sync left by the previous case. For display 0 it is set again below,
        // so the reset matters for the sub display row, where the main display must stay at 0.
        frame_sync(0, 0);
        Scaler_DispSetInputInfoByDisp(uint32_t(c.current), SLR_INPUT_DISPLAY, c.display);
        frame_sync(uint32_t(c.current), c.fs);
        EXPECT_EQ(Scaler_IsLastLineFinetuneActive(), c.want)
            << c.enable << "/" << c.current << "/" << c.display << "/" << c.fs;
    }
    // Evaluating the predicate leaves the stored enable alone: it still holds the 1 of the last
    // case.
    EXPECT_EQ(Scaler_GetLastLineFinetuneEnable(), 1);
    Scaler_SetLastLineFinetuneEnable(0);
}

// Each gate is open when it is enabled, armed where arming exists, and the main display's frame
// sync is not exactly 1. The three gates share one set of checks through the arm and active
// pointers.
TEST_F(DisplayTest, TuneGatesCloseInMainFrameSync)
{
    struct Gate {
        const char* name;
        // Sets both conditions at once. The aux gate has no armed state and ignores the second
        // argument.
        void (*arm)(int enable, int armed);
        int (*active)();
    } gates[] = {
        {"dclk fine tune",
         [](int e, int a) {
             Scaler_SetDclkFineTuneEnable(e);
             Scaler_SetDclkFineTuneArmed(a);
         },
         Scaler_IsDclkFineTuneActive},
        {"FRC DV total",
         [](int e, int a) {
             Scaler_SetFRCDVTotalTuneEnable(e);
             Scaler_SetFRCDVTotalTuneArmed(a);
         },
         Scaler_IsFRCDVTotalTuneActive},
        {"aux", [](int e, int) { Scaler_SetAuxTuneEnable(e); }, Scaler_IsAuxTuneActive},
    };
    for (const Gate& g : gates) {
        // 2 is included to show that the gate compares with 1 and does not just test for non-zero.
        for (uint16_t fs : {0, 1, 2}) {
            frame_sync(0, fs);
            g.arm(1, 1);
            EXPECT_EQ(g.active(), fs != 1 ? 1 : 0) << g.name << " fs=" << fs;
            // Armed but disabled must be closed for every frame sync value, including those that
            // would leave the gate open.
            g.arm(0, 1);
            EXPECT_EQ(g.active(), 0) << g.name << " fs=" << fs;
        }
        // Only the main display's frame sync closes the gate.
        frame_sync(0, 0);
        // The sub display goes into frame sync while the main one is out of it, and the gate has
        // to stay open.
        frame_sync(1, 1);
        g.arm(1, 1);
        EXPECT_EQ(g.active(), 1) << g.name;
        frame_sync(1, 0);
        // Disarms as well as disables. The checks after the loop rely on this: they switch on one
        // condition and expect the other to be off.
        g.arm(0, 0);
    }
    frame_sync(0, 0);
    // Each half is tried alone, enable on the first gate and armed on the second, since the loop
    // never had enable without armed.
    Scaler_SetDclkFineTuneEnable(1);
    EXPECT_EQ(Scaler_IsDclkFineTuneActive(), 0) << "enabled but not armed";
    Scaler_SetDclkFineTuneEnable(0);
    Scaler_SetFRCDVTotalTuneArmed(1);
    EXPECT_EQ(Scaler_IsFRCDVTotalTuneActive(), 0) << "armed but not enabled";
    Scaler_SetFRCDVTotalTuneArmed(0);
}

// Either condition is enough: a non-zero option, or a main frame sync of exactly 1. With option 0,
// a frame sync of 2 gives 0.
TEST_F(DisplayTest, CaptureShiftModeInFrameSyncOrByOption)
{
    struct Case {
        int option;
        uint16_t fs;
        int want;
    } cases[] = {{0, 1, 1}, {0, 0, 0}, {0, 2, 0}, {1, 0, 1}, {1, 1, 1}};
    for (const Case& c : cases) {
        Scaler_SetCaptureShiftOption(c.option);
        frame_sync(0, c.fs);
        EXPECT_EQ(Scaler_IsCaptureShiftMode(), c.want) << c.option << "/" << c.fs;
    }
    Scaler_SetCaptureShiftOption(1);
}

// The source type, the enable and the last-line option must all agree. TV, VGA and HDMI qualify
// while VO and type 14 do not, even with both settings on; the option may be any non-zero value,
// as the row with 2 shows.
TEST_F(DisplayTest, ActiveModeFRCTuneBySourceAndOptions)
{
    struct Case {
        uint8_t type;
        int enable;
        int option;
        int want;
    } cases[] = {
        {_SRC_TV, 1, 1, 1}, {_SRC_VGA, 1, 1, 1}, {_SRC_HDMI, 1, 2, 1}, {_SRC_VO, 1, 1, 0},
        {14, 1, 1, 0},      {_SRC_TV, 0, 1, 0},  {_SRC_TV, 1, 0, 0},
    };
    for (const Case& c : cases) {
        show(0, c.type);
        Scaler_SetActiveModeFRCTuneEnable(c.enable);
        Scaler_SetFRCLastLineTuneOption(c.option);
        EXPECT_EQ(Scaler_IsActiveModeFRCTune(), c.want) << int(c.type) << "/" << c.enable << "/" << c.option;
    }
    Scaler_SetActiveModeFRCTuneEnable(0);
    // 1 is the load value of this option; the last case left it at 0.
    Scaler_SetFRCLastLineTuneOption(1);
}

// Both conditions are needed: mode 88 exactly, and a source out of TV, AV, SV, YPbPr, 6 and 7. The
// rows with 87 and 89 pin the mode from both sides, and HDMI, VGA, VO and type 9 fail even in mode
// 88.
TEST_F(DisplayTest, VbiCCModeIsSdSourcesIn480i)
{
    struct Case {
        uint8_t type;
        uint16_t mode;
        int want;
    } cases[] = {
        {_SRC_TV, 88, 1},    {_SRC_AV, 88, 1},   {_SRC_SV, 88, 1},    {_SRC_YPBPR, 88, 1}, {6, 88, 1},
        {7, 88, 1},          {_SRC_HDMI, 88, 0}, {_SRC_VGA, 88, 0},   {_SRC_VO, 88, 0},    {9, 88, 0},
        {_SRC_TV, 87, 0},    {_SRC_TV, 89, 0},   {_SRC_YPBPR, 90, 0}, {_SRC_HDMI, 90, 0},
    };
    for (const Case& c : cases) {
        show(0, c.type);
        mode(0, c.mode);
        EXPECT_EQ(Scaler_IsVbiCCMode(), c.want) << int(c.type) << "/" << c.mode;
    }
    // The current display's source and mode decide.
    mode(0, 88);
    show(1, _SRC_HDMI);
    mode(1, 88);
    Scaler_SetCurDisplay(SLR_SUB_DISPLAY);
    EXPECT_EQ(Scaler_IsVbiCCMode(), 0);
    EXPECT_EQ(Scaler_GetMainModeCurr(), 88);
    // The sub display is current here and its mode is still 88, so a reading of 95 can only come
    // from the main display's record.
    mode(0, 95);
    EXPECT_EQ(Scaler_GetMainModeCurr(), 95);
}

TEST_F(DisplayTest, AutoColorResultOnlyForVgaAndYPbPr)
{
    // No auto colour has run: both results hold their load values (VGA 0 is
    // success, YPbPr wants 1).
    RUN_ALONE_ONCE_MARKED(first_state::kAutoColour);
    // The signal state matters too: VGA reports success for states 0 and 1 but not for 2. YPbPr
    // fails at state 0 because its stored result is not yet 1, and the other sources have no
    // result to report.
    struct Case {
        uint8_t type;
        int signal;
        int want;
    } cases[] = {
        {_SRC_VGA, 0, 1}, {_SRC_VGA, 1, 1}, {_SRC_VGA, 2, 0}, {_SRC_YPBPR, 0, 0},
        {_SRC_TV, 0, 0},  {_SRC_HDMI, 0, 0},
    };
    for (const Case& c : cases) {
        show(0, c.type);
        Scaler_SetUiSignalState(c.signal);
        EXPECT_EQ(Scaler_GetAutoColorResult(), c.want) << int(c.type) << "/" << c.signal;
    }
    Scaler_SetUiSignalState(0);
}

// Follows the lookup through its three outcomes: the registered VGA record, one row of the YPbPr
// table, or a cleared record owned by the library. The six single-value getters are checked
// against the same records.
TEST_F(DisplayTest, ADCColorDataFollowsTheSource)
{
    // Gains 1 to 3 and offsets 4 to 6, so that the six getters, called in order, must return 1 to
    // 6 and any swapped pair shows up.
    AdcColorData vga = {{1, 2, 3}, {4, 5, 6}};
    AdcColorData ypbpr[SCALER_YPBPR_COLOR_ROWS];
    // The row number is built into the values: row 2 has gain 201 and offset 206, which the single
    // getters must return further down.
    for (int r = 0; r < SCALER_YPBPR_COLOR_ROWS; ++r)
        ypbpr[r] = {{uint16_t(100 * r + 1), 0, 0}, {0, 0, uint16_t(100 * r + 6)}};

    // Nothing registered: a cleared record.
    show(0, _SRC_VGA);
    // Even with no table the result is a usable pointer rather than null. The type is printed in
    // hexadecimal: 0xa is 10.
    AdcColorData* none = nullptr;
    EXPECT_EQ(Printed([&] { none = Scaler_GetADCColorData(); }), "nSrcType = 0xa\n");
    EXPECT_EQ(none->gain[0], 0);

    // The tables are kept by address, as the pointer comparisons below require, so both locals
    // have to outlive their registration.
    Scaler_StoreADCColorTable1(&vga);
    Scaler_StoreADCColorTable2(ypbpr);
    ConsoleCapture console;
    EXPECT_EQ(Scaler_GetADCColorData(), &vga);
    const int values[6] = {Scaler_GetADCGain0(), Scaler_GetADCGain1(),   Scaler_GetADCGain2(),
                           Scaler_GetADCOffset0(), Scaler_GetADCOffset1(), Scaler_GetADCOffset2()};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(values[i], i + 1) << i;

    // YPbPr: the row of the main display's mode table index for modes 88-97.
    struct Case {
        // Modes 88 and 97 are both inside the range and use the index; 87 and 98 fall back to row
        // 0 although the index is 4. Inside the range, index 14 still finds its row, while 15 and
        // 200 lead to the cleared record instead of a read past the table.
        uint16_t mode;
        uint16_t index;
        int row;  // -1: the cleared record
    } cases[] = {{88, 4, 4}, {97, 4, 4}, {87, 4, 0}, {98, 4, 0}, {90, 14, 14}, {90, 15, -1}, {90, 200, -1}};
    show(0, _SRC_YPBPR);
    for (const Case& c : cases) {
        mode(0, c.mode, c.index);
        AdcColorData* got = Scaler_GetADCColorData();
        if (c.row >= 0) {
            EXPECT_EQ(got, &ypbpr[c.row]) << c.mode << "/" << c.index;
        } else {
            // A cleared record is told from a table row by its first gain: row r holds 100 * r + 1
            // there, which is not 0 for any row.
            EXPECT_NE(got, nullptr);
            EXPECT_EQ(got->gain[0], 0) << c.mode << "/" << c.index;
        }
    }
    mode(0, 90, 2);
    EXPECT_EQ(Scaler_GetADCGain0(), 201);
    EXPECT_EQ(Scaler_GetADCOffset2(), 206);

    // Any other source: the library's record, cleared again on each call.
    show(0, _SRC_TV);
    AdcColorData* scratch = Scaler_GetADCColorData();
    // Writes into the library's own record through the returned pointer. The 77 must be gone at
    // the next lookup, so callers cannot keep data there between calls.
    scratch->gain[1] = 77;
    EXPECT_EQ(Scaler_GetADCGain1(), 0);
    // Ends the capture begun above; the text is dropped.
    console.End();

    // Unregisters both tables before the locals they point to go out of scope.
    Scaler_StoreADCColorTable1(nullptr);
    Scaler_StoreADCColorTable2(nullptr);
}

// ---------------------------------------------------------------------------
// Other views and tables.

TEST(ScalerRegistry, MagnifierModeAndHistogramBins)
{
    // The leading 3 is the mode that the getter reports once the record is registered. Without a
    // record the mode is 0, which is why the pointer is set back to null afterwards.
    static ScalerMagnifierRecord magnifier = {3, 9, 9, 0, {}, {}, 0, 0, 0};
    EXPECT_EQ(Scaler_GetMagnifierMode(), 0);
    Scaler_StoreMagnifierTable(&magnifier);
    EXPECT_EQ(Scaler_GetMagnifierMode(), 3);
    Scaler_StoreMagnifierTable(nullptr);

    // Each bin gets its own number, so that bin 31 must read 1000 + 31 = 1031.
    for (int bin = 0; bin < SCALER_HISTOGRAM_BINS; ++bin)
        Scaler_StoreHistogramBin(bin, uint16_t(1000 + bin));
    // 32 and -1 lie just outside the bins. Such a store is dropped and such a read gives 0, and
    // bins 0 and 31, next to the edges, must keep their values.
    Scaler_StoreHistogramBin(32, 5);
    Scaler_StoreHistogramBin(-1, 5);
    EXPECT_EQ(Scaler_GetHistogramBin(0), 1000);
    EXPECT_EQ(Scaler_GetHistogramBin(31), 1031);
    EXPECT_EQ(Scaler_GetHistogramBin(32), 0);
    EXPECT_EQ(Scaler_GetHistogramBin(-1), 0);
    for (int bin = 0; bin < SCALER_HISTOGRAM_BINS; ++bin)
        Scaler_StoreHistogramBin(bin, 0);
}

// There are two channels, 0 and 1. Stores to 2 and -1 are dropped, and channel 0 still reads 0, so
// none of the three stores reached it.
TEST(ScalerRegistry, VbiCCChannels)
{
    Scaler_StoreVbiCCPlaying(1, 1);
    Scaler_StoreVbiCCPlaying(2, 1);
    Scaler_StoreVbiCCPlaying(-1, 1);
    EXPECT_EQ(Scaler_GetVbiCCPlaying(0), 0);
    EXPECT_EQ(Scaler_GetVbiCCPlaying(1), 1);
    EXPECT_EQ(Scaler_GetVbiCCPlaying(2), 0);
    EXPECT_EQ(Scaler_GetVbiCCPlaying(-1), 0);
    Scaler_StoreVbiCCPlaying(1, 0);
}

// The level is mirrored as 10 - level and kept as a byte: 3 becomes 7, and 12 becomes -2, which
// reads as 254. The functions do not limit the level to the range 0 to 10.
TEST(ScalerRegistry, SizeInitialValueStoresTheMirroredLevels)
{
    EXPECT_EQ(SrMediaTable_HLevelToDefault(12), 254);
    EXPECT_EQ(SrMediaTable_VLevelToDefault(12), 254);
    EXPECT_EQ(SrMediaTable_HLevelToDefault(3), 7);

    ConsoleCapture console;
    // A non-zero first argument suppresses the store but not the message, which shows the levels
    // as passed and not mirrored.
    SrMediaTable_SetSizeInitialValue(1, 3, 7);  // kept: nothing changes
    EXPECT_EQ(console.End(), "SrMediaTable_SetSizeInitialValue H:3, V:7\n");
    EXPECT_EQ(SrMediaTable_GetHDefaultLevel(), 5);
    EXPECT_EQ(SrMediaTable_GetVDefaultLevel(), 5);
    // With 0 the levels are stored mirrored: H 3 becomes 7 and V 7 becomes 3. Unequal arguments
    // make a swap of the two axes visible only together with the message, since here 3 and 7
    // mirror each other.
    EXPECT_EQ(Printed([&] { SrMediaTable_SetSizeInitialValue(0, 3, 7); }),
              "SrMediaTable_SetSizeInitialValue H:3, V:7\n");
    EXPECT_EQ(SrMediaTable_GetHDefaultLevel(), 7);
    EXPECT_EQ(SrMediaTable_GetVDefaultLevel(), 3);

    // In these setters the second argument works the same way: 1 keeps the old level, 0 stores the
    // new one.
    SrMediaTable_SetHDefaultLevel(9, 1);
    SrMediaTable_SetVDefaultLevel(9, 1);
    EXPECT_EQ(SrMediaTable_GetHDefaultLevel(), 7);
    EXPECT_EQ(SrMediaTable_GetVDefaultLevel(), 3);
    SrMediaTable_SetHDefaultLevel(5, 0);
    SrMediaTable_SetVDefaultLevel(5, 0);
    EXPECT_EQ(SrMediaTable_GetHDefaultLevel(), 5);
    EXPECT_EQ(SrMediaTable_GetVDefaultLevel(), 5);
}

// Sets one table on each axis and leaves the other table alone, then reads all four. A setter that
// reached the wrong axis or the wrong table would change one that should still hold its load
// values.
TEST(ScalerRegistry, SizeTablesKeepEachAxisAndKind)
{
    const uint8_t steps[SR_MEDIA_KIND_COUNT] = {2, 3, 4, 5, 6, 7, 8};
    const uint8_t bases[SR_MEDIA_KIND_COUNT] = {90, 91, 92, 93, 94, 95, 96};
    const uint8_t defaultSteps[SR_MEDIA_KIND_COUNT] = {1, 1, 1, 1, 1, 1, 1};
    const uint8_t defaultBases[SR_MEDIA_KIND_COUNT] = {100, 100, 96, 96, 95, 95, 95};
    SrMediaTable_SetHSizeStep(steps);
    SrMediaTable_SetVSizeBase(bases);
    // A null table is ignored, so the H bases keep their load values.
    SrMediaTable_SetHSizeBase(nullptr);
    SrMediaTable_SetSizeCentre(4, 6);
    for (int kind = 0; kind < SR_MEDIA_KIND_COUNT; ++kind) {
        EXPECT_EQ(SrMediaTable_GetHSizeStep(kind), steps[kind]) << kind;
        EXPECT_EQ(SrMediaTable_GetHSizeBase(kind), defaultBases[kind]) << kind;
        EXPECT_EQ(SrMediaTable_GetVSizeStep(kind), 1) << kind;
        EXPECT_EQ(SrMediaTable_GetVSizeBase(kind), bases[kind]) << kind;
    }
    EXPECT_EQ(SrMediaTable_GetHSizeCentre(), 4);
    EXPECT_EQ(SrMediaTable_GetVSizeCentre(), 6);
    // The kinds just below and just above the valid range read as 0, not as a neighbouring entry.
    for (int outside : {-1, int(SR_MEDIA_KIND_COUNT)}) {
        EXPECT_EQ(SrMediaTable_GetHSizeStep(outside), 0);
        EXPECT_EQ(SrMediaTable_GetVSizeBase(outside), 0);
    }
    // The tables have no reset call, so the load values are passed in again as ordinary tables.
    SrMediaTable_SetHSizeStep(defaultSteps);
    SrMediaTable_SetVSizeBase(defaultBases);
    SrMediaTable_SetSizeCentre(5, 5);
}

// The second argument decides: with 1 the stored level stays at 5, with 0 the 8 is kept.
TEST(ScalerRegistry, HPositionLevelStoredOnlyWithoutApply)
{
    Scaler_SetHPositionLevel(8, 1);
    EXPECT_EQ(Scaler_GetHPositionLevel(), 5);
    Scaler_SetHPositionLevel(8, 0);
    EXPECT_EQ(Scaler_GetHPositionLevel(), 8);
    Scaler_SetHPositionLevel(5, 0);
}

// The result is level * factor / 100, rounded down for positive values and cut to 8 bits. Level 50
// in mode 3 with step 1 has factor 49, and 2450 / 100 gives 24; level 51 has factor 51, and 2601 /
// 100 gives 26. So the factor jumps between 50 and 51.
TEST(ScalerRegistry, ScaleLevelByMode)
{
    struct Case {
        uint16_t level;
        int mode;
        uint8_t step;
        int want;
    } cases[] = {
        {50, 3, 1, 24},     // 45 + 4 x 1 up to level 50
        {51, 3, 1, 26},     // 45 + 6 x 1 above it
        {100, 0, 1, 70},    // 90 - 20 x 1 for every other mode
        {100, 4, 0, 90},    {50, 3, 0, 22},  {0, 3, 5, 0},
        {1000, 3, 10, 26},  // 1050 cut to 8 bits
        {100, 0, 5, 246},   // a negative factor: -10 as a byte
        {65535, 3, 255, uint8_t(65535 * 1575 / 100)},
    };
    // The last row uses the largest level and step: the factor is 45 + 6 * 255 = 1575, the
    // quotient 1032176 and its low byte 240. The product, 103217625, still fits a 32-bit int.
    for (const Case& c : cases)
        EXPECT_EQ(Scaler_ScaleLevelByMode(c.level, c.mode, c.step), c.want)
            << c.level << "/" << c.mode << "/" << int(c.step);
}

// The fourth argument is the period, the only one of the four that is read back here. The last
// call returns it to its load value, 100.
TEST(ScalerRegistry, DcrParamsKeepThePeriod)
{
    Scaler_SetDcrParams(1, 2, 3, 40);
    EXPECT_EQ(Scaler_GetDcrPeriod(), 40u);
    Scaler_SetDcrParams(2500, 33, 170, 100);
}

// A fixed clock of 0 means that none has been set. Setting the mode then takes the clock from the
// panel parameters; once a clock is there, later mode changes leave it alone even if the panel has
// changed.
TEST(ScalerRegistry, FixDclkModeLoadsThePanelClockOnce)
{
    PANEL_PARAMETER panel = {};
    panel.iDCLK_HZ = 148500000;
    Panel_SetParameter(&panel, sizeof panel);
    Scaler_SetFixDclkMode(1);
    EXPECT_EQ(Scaler_GetFixDclkMode(), 1);
    EXPECT_EQ(Scaler_GetFixDclk(), 148500000u);
    // The panel now has another clock, so the next mode change would show it if the stored clock
    // were replaced.
    panel.iDCLK_HZ = 74250000;
    Panel_SetParameter(&panel, sizeof panel);
    Scaler_SetFixDclkMode(0);  // a clock is set: kept
    EXPECT_EQ(Scaler_GetFixDclkMode(), 0);
    EXPECT_EQ(Scaler_GetFixDclk(), 148500000u);
    // Clearing the clock makes the next mode call read the panel again, which now yields 74250000.
    Scaler_SetFixDclk(0);
    Scaler_SetFixDclkMode(1);
    EXPECT_EQ(Scaler_GetFixDclk(), 74250000u);

    // The mode goes first, while a clock is still set, and the clock is cleared last. That leaves
    // both at their load value of 0.
    Scaler_SetFixDclkMode(0);
    Scaler_SetFixDclk(0);
    Panel_SetParameter(nullptr, 0);
}

// One switch per source group, all on at the start. VGA's switch governs types 9 and 10 together,
// while the others own a single type each.
TEST(ScalerRegistry, FixDclkAllowedPerSourceType)
{
    struct Case {
        const char* name;
        void (*set)(int);
        std::vector<int> types;
    } cases[] = {
        {"TV", Scaler_SetFixDclkTV, {1}},        {"VO", Scaler_SetFixDclkVO, {2}},
        {"AV", Scaler_SetFixDclkAV, {3}},        {"SV", Scaler_SetFixDclkSV, {4}},
        {"Type6", Scaler_SetFixDclkType6, {6}},  {"HDMI", Scaler_SetFixDclkHDMI, {8}},
        {"VGA", Scaler_SetFixDclkVGA, {9, 10}},  {"YPbPr", Scaler_SetFixDclkYPbPr, {11}},
        {"Type16", Scaler_SetFixDclkType16, {16}},
    };
    const std::vector<int> allowed = {1, 2, 3, 4, 6, 8, 9, 10, 11, 16};
    // Types without a switch are refused. Negative, unused and out-of-range numbers are included,
    // as is 7, which does occur in the source table.
    for (int type : {-1, 0, 5, 7, 12, 13, 14, 15, 17, 255})
        EXPECT_EQ(Scaler_GetFixDclkAllowed(type), 0) << type;
    for (const Case& c : cases) {
        // With just this switch off, its own types must be refused and all other listed types
        // still allowed, which shows that no two groups share a flag.
        c.set(0);
        for (int type : allowed) {
            const bool own = std::find(c.types.begin(), c.types.end(), type) != c.types.end();
            EXPECT_EQ(Scaler_GetFixDclkAllowed(type), own ? 0 : 1) << c.name << " type " << type;
        }
        // The next case expects every other switch to be on.
        c.set(1);
    }
}

// ---------------------------------------------------------------------------
// Register operations and wrappers.

class RegistryBoardTest : public BoardTest {};

// The OSD mode words the plane driver receives.
std::vector<uint32_t> g_osd_modes;

// Stands in for the plane driver and keeps the OSD mode words in the order they arrive. They go to
// a global because the node creates the device itself and the test holds no pointer to it.
class OsdModeDevice : public sim::Device {
public:
    int ioctl(unsigned long code, unsigned long arg) override
    {
        // For this code the argument is the address of a 32-bit word. Other codes are not recorded
        // and, like this one, return 0.
        if (code == GDMA_OSD_MODE)
            g_osd_modes.push_back(*reinterpret_cast<const uint32_t*>(arg));
        return 0;
    }
};

TEST_F(RegistryBoardTest, Osd2EnableIsOffOnAShutterGlassPanel)
{
    // The list is global and has to be emptied, or words from earlier use would spoil the exact
    // comparison below.
    g_osd_modes.clear();
    // The node must exist before the first enable call, as that call has to reach the device.
    board().devices().add_node(GDMA_UTIL_DEVICE,
                               [](const sim::OpenRequest&) { return std::make_shared<OsdModeDevice>(); });
    PANEL_PARAMETER panel;
    memset(&panel, 0, sizeof panel);
    Panel_SetParameter(&panel, sizeof panel);
    // Both calls see a panel with the shutter-glass flag at 0, so the argument alone decides: 1
    // sends 4, while 0x100 has a low byte of 0 and sends 3.
    Scaler_SetOsd2Enable(1);
    Scaler_SetOsd2Enable(0x100);  // a byte: off
    panel.i3D_SG_OUTPUT_120HZ_ON = 1;
    Panel_SetParameter(&panel, sizeof panel);
    // The same argument that sent 4 before now sends 3, because the panel flag overrides it.
    Scaler_SetOsd2Enable(1);
    EXPECT_EQ(g_osd_modes, (std::vector<uint32_t>{4, 3, 3}));
    // Ends the instance within this test, while the board with its device node still exists.
    CGdmaUtil::DestroyInstance();
    // The panel getters' defaults again, which later tests read.
    Panel_SetParameter(nullptr, 0);
}

TEST_F(RegistryBoardTest, DpllOptionIsThreeReadModifyWrites)
{
    constexpr uint32_t kDpll = 0xb8000540;
    // The start value has bits 7:4 all set, so clearing them is visible, and a pattern above bit 7
    // that each of the three writes must carry along unchanged.
    regs().poke(kDpll, 0x123456F3);
    regs().clear_log();
    Scaler_ApplyDpllOption();
    const std::vector<sim::RegAccess> writes = regs().writes_of(kDpll);
    // ASSERT, because the lines below index the writes and would read past the vector if there
    // were fewer.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].value, 0x12345603u);  // bits 7:4 cleared
    EXPECT_EQ(writes[1].value, 0x1234568Bu);  // bits 7 and 3 set
    EXPECT_EQ(writes[2].value, 0x1234568Fu);  // bit 2 set
}

// The two blocks have opposite polarity: turning A on clears bit 1 of its register, while turning
// B on sets bit 0. The other bits in each start value must survive.
TEST_F(RegistryBoardTest, ColorBlocksDriveTheirBits)
{
    constexpr uint32_t kA100 = 0xb802a100, kA000 = 0xb802a000;
    regs().poke(kA100, 0xF0000003);
    Scaler_SetColorBlockA(1);
    EXPECT_EQ(regs().peek(kA100), 0xF0000001u);
    Scaler_SetColorBlockA(0);
    EXPECT_EQ(regs().peek(kA100), 0xF0000003u);

    regs().poke(kA000, 0x80000010);
    Scaler_SetColorBlockB(1);
    EXPECT_EQ(regs().peek(kA000), 0x80000011u);
    Scaler_SetColorBlockB(0x100);  // a byte argument: off
    EXPECT_EQ(regs().peek(kA000), 0x80000010u);
}

// With no memory region the bounds call prints its failure and gives up before writing, so none of
// the four registers may show a write.
TEST_F(RegistryBoardTest, MemoryWrappersWithoutAMemoryRegion)
{
    regs().clear_log();
    EXPECT_EQ(Printed([] { Scaler_ApplyCaptureMemBounds(); }), "fail to get memory information\n");
    for (uint32_t reg : {0xb8027258u, 0xb802725cu, 0xb8027264u, 0xb8027268u})
        EXPECT_TRUE(regs().writes_of(reg).empty()) << std::hex << reg;
    // Without a region the leak report still returns a number, 0x7fffff.
    EXPECT_EQ(Scaler_ReportMemoryLeaks(), 0x7fffffu);
}

TEST_F(RegistryBoardTest, WaitDisplayReadyReturnsAtOnceForNonTvSources)
{
    // A precondition of the test: the immediate return is expected only while the saved source
    // type is not TV.
    ASSERT_NE(Scaler_Get2DCvt3DSavedSrcType(), _SRC_TV);
    const uint64_t before = board().clock().uptime_ns();
    EXPECT_EQ(Printed(WaitDisplayReady), "");
    // The board's clock must not have moved at all, which shows that no simulated time was spent
    // waiting.
    EXPECT_EQ(board().clock().uptime_ns(), before);
}

// A slot starts at the current size rounded up to a multiple of 4, and the total grows to the end
// of that slot without trailing padding. With start 0, the 6-byte slot ends at 6, the next begins
// at 8 and the total becomes 12.
TEST(ScalerRegistry, CommandSlotsStartOnWordBoundaries)
{
    first_state::Mark(first_state::kSlotLayout);
    // The layout cursor of a fresh process is at 0: a 6-byte slot, then a
    // 4-byte one on the next word boundary.
    const uint32_t start = (GetRPCShareMemSize() + 3u) & ~3u;
    // Slots must be allocated in this order, because each takes its offset from the total left by
    // the one before.
    AllocRPCShareMemSlot(0, 6);
    AllocRPCShareMemSlot(1, 4);
    EXPECT_EQ(GetRPCShareMemSlot(0).offset, start);
    EXPECT_EQ(GetRPCShareMemSlot(0).size, 6u);
    EXPECT_EQ(GetRPCShareMemSlot(1).offset, start + 8);
    EXPECT_EQ(GetRPCShareMemSlot(1).size, 4u);
    EXPECT_EQ(GetRPCShareMemSize(), start + 12);
}

}  // namespace

}  // namespace scaler_registry_test
