// Options and small run-time state of the scaler library: options, tuning
// flags, display and UI state, 3D state, the application's values, hooks and
// the predicates derived from them.
#include "scaler/control/scaler_registry.h"

#include <atomic>
#include <cstdio>

#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_disp_info.h"

// Keeps the library's options and run-time flags in one static object of atomics, beside a table
// of YPbPr phases, and puts getters and setters in front of them. Macros generate the plain byte
// items, while items that need a range check, a sign, a full word or a partner flag have
// hand-written functions. The predicates near the end combine these flags with display information
// queried on the call, so their results are not cached. Each access is atomic by itself, but
// nothing makes two items change together. Scaler3DMode stays outside that object as a plain
// global byte.
uint8_t Scaler3DMode;

namespace {

// Every item with its load-time default. Items are read and written from
// several threads without a lock; each is an atomic byte or word.
struct RegistryState {
    // Front-end and picture options.
    std::atomic<uint8_t> vgaSog{1};
    std::atomic<uint8_t> vgaCompositeSync{1};
    std::atomic<uint8_t> abl{1};
    std::atomic<uint8_t> ypbprSyncOption{1};
    std::atomic<uint8_t> autoPhase{1};
    std::atomic<uint8_t> egsm{1};
    std::atomic<uint8_t> captureShift{1};

    // Frame-sync, last-line, clock and FRC tuning.
    std::atomic<uint8_t> lastLineFinetune{0};
    // Both variant flags start at 0, so neither last-line variant is selected until one of the
    // selectors runs.
    std::atomic<uint8_t> lastLineType1{0};
    std::atomic<uint8_t> lastLineType2{0};
    std::atomic<uint8_t> lastLineDclkStep{7};
    std::atomic<uint8_t> frcLastLineTune{1};
    // This pair must start with exactly one flag set, because its selectors only move the choice
    // from one algorithm to the other.
    std::atomic<uint8_t> frcAlgo1{1};
    std::atomic<uint8_t> frcAlgo2{0};
    std::atomic<uint8_t> frcFixDclk{0};
    std::atomic<uint8_t> dvTotalLimitEnable{0};
    // The limits are line counts that can exceed 255, so they are words and do not go through the
    // byte macros.
    std::atomic<uint32_t> dvTotalLimitUpper{0};
    std::atomic<uint32_t> dvTotalLimitLower{0};
    std::atomic<uint8_t> flipFieldBit{1};
    std::atomic<uint8_t> freeRunDtg{0};
    std::atomic<uint8_t> dDomainDBuf{0};
    std::atomic<uint8_t> frcDVTotalTune{0};
    // Second gate of the V total tune: enabling it has no effect on the predicate until this is
    // non-zero too.
    std::atomic<uint8_t> frcDVTotalArmed{0};
    std::atomic<uint8_t> dclkFineTune{0};
    std::atomic<uint8_t> dclkFineArmed{0};
    std::atomic<uint8_t> auxTune{0};
    std::atomic<uint8_t> forceFreeRun{0};
    std::atomic<uint8_t> adcClockBusy{0};
    std::atomic<uint8_t> dispVTotalFull{0};

    // Display, UI and task state.
    std::atomic<int32_t> uiSignalState{0};
    std::atomic<uint8_t> uiNoSupport{0};
    std::atomic<uint8_t> testPattern{0};
    std::atomic<uint8_t> taskStopped{0};
    // A word, although its setter stores only the low byte of the argument.
    std::atomic<uint32_t> voDisp{1};
    std::atomic<uint8_t> bootup{0};
    std::atomic<uint8_t> vbiCCPlaying[2] = {};
    std::atomic<uint8_t> panelFlip{0};
    std::atomic<uint8_t> activeModeFRC{0};
    std::atomic<uint8_t> activeModeResetup{0};
    std::atomic<uint8_t> activeModeFRCTune{0};
    std::atomic<uint8_t> positionRestore{0};
    std::atomic<uint8_t> extraBufferZoom{0};
    std::atomic<uint8_t> memExtraBuffer{0};
    std::atomic<uint8_t> outputPin3D{0};
    std::atomic<uint8_t> resetOnSrcChange3D{0};
    std::atomic<uint8_t> srcChangeA{0};
    std::atomic<uint8_t> srcChangeB{0};
    std::atomic<uint8_t> msgDone{0};
    std::atomic<uint8_t> tvVdcBit29Cleared{0};
    std::atomic<uint8_t> atvScanState{0};
    std::atomic<uint8_t> finish3D2D{1};

    // 3D and 2D-to-3D state.
    std::atomic<uint32_t> mode3D{0};
    // Signed, so that a negative depth survives the widening to int in the getter.
    std::atomic<int8_t> depth3D{0};
    std::atomic<int32_t> osdShiftValue{0};
    std::atomic<uint8_t> osdShiftEnable{0};
    std::atomic<uint8_t> osdShiftWay{0};
    std::atomic<uint8_t> vgip2Flag{0};
    std::atomic<uint8_t> forceSupport3D{0};
    std::atomic<uint8_t> cmdTaken3D{1};
    std::atomic<uint8_t> initLROrder3D{1};
    std::atomic<int8_t> depth2Dcvt3D{-8};
    std::atomic<uint32_t> strength2Dcvt3D{0};

    // The application's values.
    std::atomic<uint8_t> app1{0};
    // Only the address is held here; the object behind it is neither read nor freed, so its
    // lifetime stays the application's business.
    std::atomic<void*> appPointer{nullptr};
    std::atomic<int32_t> app2{2};
    std::atomic<uint8_t> app3{1};
    std::atomic<uint8_t> app4{0};
    std::atomic<uint8_t> app5{0};
    std::atomic<uint8_t> app6{0};
    std::atomic<uint8_t> app7{1};
    std::atomic<uint8_t> app8{0};
    std::atomic<uint8_t> app9{0};
    std::atomic<uint8_t> app10{0};
};
// The single instance behind the accessors below. The unnamed namespace hides it, so other source
// files can reach an item only through its functions.
RegistryState g;

// YPbPr ADC phase of timing modes 88 to 102 at load.
constexpr uint8_t kYPbPrPhaseDefaults[SCALER_YPBPR_PHASE_MODES] = {
    40, 32, 64, 12, 60, 60, 24, 24, 48, 61, 32, 32, 32, 32, 32,
};

// A wrapper whose constructor fills the slots, because an array of atomics cannot be copied from a
// plain byte array in one assignment.
struct PhaseTable {
    std::atomic<uint8_t> phase[SCALER_YPBPR_PHASE_MODES];
    PhaseTable()
    {
        // Slot i belongs to timing mode 88 + i, so the order of the defaults must follow the mode
        // numbers.
        for (int i = 0; i < SCALER_YPBPR_PHASE_MODES; ++i)
            phase[i] = kYPbPrPhaseDefaults[i];
    }
};
PhaseTable g_phase;

// The phase slot of a mode index, or null outside 88-102.
std::atomic<uint8_t>* phase_of(int mode)
{
    // The index is signed so that modes below 88 turn negative and fail the range test. Mode 90
    // gives slot 2, whose default is 64; mode 87 gives -1 and mode 103 gives 15, and both yield
    // null.
    const int i = mode - SCALER_YPBPR_PHASE_FIRST_MODE;
    return i >= 0 && i < SCALER_YPBPR_PHASE_MODES ? &g_phase.phase[i] : nullptr;
}

// Asks about the main display explicitly, whichever display is current, and accepts only the exact
// value 1 as frame sync.
bool main_in_frame_sync() { return Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_FRAMESYNC) == 1; }

}  // namespace

// A byte item: the getter widens it, the setter keeps the low 8 bits.
#define BYTE_ITEM(getter, setter, field)             \
    int getter() { return g.field; }                 \
    void setter(int value) { g.field = uint8_t(value); }
// For items whose value is read only inside a predicate, or whose getter needs its own code. The
// cast wraps: 256 is stored as 0 and so switches a flag off, and -1 is stored as 255.
#define BYTE_SETTER(setter, field) \
    void setter(int value) { g.field = uint8_t(value); }

BYTE_ITEM(Scaler_GetVgaSOGSupport, Scaler_SetVgaSOGSupport, vgaSog)
BYTE_ITEM(Scaler_GetVgaCompositeSyncSupport, Scaler_SetVgaCompositeSyncSupport, vgaCompositeSync)
BYTE_ITEM(Scaler_GetABLEnable, Scaler_SetABLEnable, abl)
BYTE_ITEM(Scaler_GetYPbPrSyncOption, Scaler_SetYPbPrSyncOption, ypbprSyncOption)
BYTE_ITEM(Scaler_GetAutoPhaseEnable, Scaler_SetAutoPhaseEnable, autoPhase)
BYTE_ITEM(Scaler_GetEGSMEnable, Scaler_SetEGSMEnable, egsm)
BYTE_SETTER(Scaler_SetCaptureShiftOption, captureShift)

int Scaler_GetYPbPrModePhase(int mode)
{
    // The slot pointer stays valid for the whole run, since the table is static; only its content
    // can change under another thread.
    const std::atomic<uint8_t>* phase = phase_of(mode);
    // A result of 0 can mean either a mode outside the table or a stored phase of 0.
    return phase != nullptr ? phase->load() : 0;
}

int Scaler_SetYPbPrModePhase(int mode, int phase)
{
    // The range test comes before the store, so a bad mode cannot write beside the table.
    std::atomic<uint8_t>* slot = phase_of(mode);
    if (slot == nullptr)
        return 0;
    *slot = uint8_t(phase);
    // Returns what the slot holds after narrowing, not the argument: a phase of 300 comes back as
    // 44.
    return slot->load();
}

BYTE_ITEM(Scaler_GetLastLineFinetuneEnable, Scaler_SetLastLineFinetuneEnable, lastLineFinetune)
BYTE_ITEM(Scaler_GetSyncLastLineDclkStep, Scaler_SetSyncLastLineDclkStep, lastLineDclkStep)
BYTE_ITEM(Scaler_GetFRCLastLineTuneOption, Scaler_SetFRCLastLineTuneOption, frcLastLineTune)
BYTE_ITEM(Scaler_GetFRCFixDclkOption, Scaler_SetFRCFixDclkOption, frcFixDclk)
BYTE_ITEM(Scaler_Get_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Enable_Flag,
          Scaler_Set_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Enable_Flag, dvTotalLimitEnable)
BYTE_ITEM(Scaler_GetFreeRunDtgOption, Scaler_SetFreeRunDtgOption, freeRunDtg)
BYTE_ITEM(Scaler_GetDDomainDBufEnable, Scaler_SetDDomainDBufEnable, dDomainDBuf)
BYTE_ITEM(Scaler_GetFRCDVTotalTuneEnable, Scaler_SetFRCDVTotalTuneEnable, frcDVTotalTune)
BYTE_SETTER(Scaler_SetFRCDVTotalTuneArmed, frcDVTotalArmed)
BYTE_ITEM(Scaler_GetDclkFineTuneEnable, Scaler_SetDclkFineTuneEnable, dclkFineTune)
BYTE_SETTER(Scaler_SetDclkFineTuneArmed, dclkFineArmed)
BYTE_SETTER(Scaler_SetAuxTuneEnable, auxTune)
BYTE_ITEM(Scaler_GetForceFreeRunFlag, Scaler_SetForceFreeRun, forceFreeRun)
BYTE_ITEM(Scaler_GetSetAdcClockBusy, Scaler_SetSetAdcClockBusy, adcClockBusy)
BYTE_ITEM(Scaler_GetDispVTotalFullFlag, Scaler_SetDispVTotalFullFlag, dispVTotalFull)

// The paired selectors: one flag of the pair on, then the other off.
namespace {
// Takes references so that both pairs share one order of stores. The two stores are separate, so
// the switch as a whole is not atomic.
void select_one(std::atomic<uint8_t>& on, std::atomic<uint8_t>& off)
{
    // Setting comes before clearing, so a reader that looks between the two stores finds both
    // flags set instead of no variant at all.
    on = 1;
    off = 0;
}
}  // namespace

int Scaler_GetSyncLastLineTuneType1() { return g.lastLineType1; }
int Scaler_GetSyncLastLineTuneType2() { return g.lastLineType2; }
// Once a selector has run, no function here returns the pair to its initial state with both flags
// clear.
void Scaler_SetSyncLastLineTuneType1() { select_one(g.lastLineType1, g.lastLineType2); }
void Scaler_SetSyncLastLineTuneType2() { select_one(g.lastLineType2, g.lastLineType1); }

int Scaler_GetFRCLastLineAlgo1() { return g.frcAlgo1; }
int Scaler_GetFRCLastLineAlgo2() { return g.frcAlgo2; }
// The roles of the two arguments decide the choice: the first flag is set and the second cleared,
// so the other selector passes them swapped.
void Scaler_SelectFRCLastLineAlgo1() { select_one(g.frcAlgo1, g.frcAlgo2); }
void Scaler_SelectFRCLastLineAlgo2() { select_one(g.frcAlgo2, g.frcAlgo1); }

// The limit is unsigned in storage but returned as int, so a value above 0x7fffffff would read as
// negative.
int Scaler_Get_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Upper() { return int(g.dvTotalLimitUpper); }
void Scaler_Set_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Upper(uint32_t vtotal) { g.dvTotalLimitUpper = vtotal; }
int Scaler_Get_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Lower() { return int(g.dvTotalLimitLower); }
void Scaler_Set_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Lower(uint32_t vtotal) { g.dvTotalLimitLower = vtotal; }

// The field bit matters only on a flipped panel.
int Scaler_GetFlipFieldBit() { return g.panelFlip != 0 ? g.flipFieldBit.load() : 0; }
// The panel flip must be recorded before the field bit, because a bit given earlier is dropped
// without notice.
void Scaler_SetFlipFieldBit(int bit)
{
    // A bit stored while flipped is kept when the flip is turned off, and the getter shows it
    // again once the flip returns.
    if (g.panelFlip != 0)
        g.flipFieldBit = uint8_t(bit);
}
int Scaler_GetNoFlipFieldBit() { return 0; }

int Scaler_GetUiSignalState() { return g.uiSignalState; }
// Stores the whole signed word, unlike the byte items around it, so no value is narrowed here.
void Scaler_SetUiSignalState(int state) { g.uiSignalState = state; }
BYTE_ITEM(Scaler_GetUiNoSupportFlag, Scaler_SetUiNoSupportFlag, uiNoSupport)
BYTE_ITEM(Scaler_GetTestPattern, Scaler_StoreTestPattern, testPattern)
BYTE_ITEM(Scaler_IsTaskStopped, Scaler_StoreTaskStopped, taskStopped)

int Scaler_GetVoDisp() { return g.voDisp != 0 ? 1 : 0; }
// The getter reduces the item to 0 or 1, while the setter keeps the byte itself: 2 is stored and
// printed as 2 but read as 1.
void Scaler_SetVoDisp(int on)
{
    // Narrowing happens before the zero test in the getter, so 256 counts as off.
    g.voDisp = uint8_t(on);
    printf("[SLR] VoDisp=%d\n", int(g.voDisp.load()));
}

int Scaler_GetBootupFlag() { return g.bootup != 0 ? 1 : 0; }
// The byte is kept as given; turning it into 0 or 1 is left to the getter.
void Scaler_SetBootupFlag(int flag) { g.bootup = uint8_t(flag); }

int Scaler_GetVbiCCPlaying(int channel)
{
    // The channel is the array index, so both accessors test it first. Any other channel, negative
    // ones included, reads as not playing.
    return channel == 0 || channel == 1 ? g.vbiCCPlaying[channel].load() : 0;
}
void Scaler_StoreVbiCCPlaying(int channel, int playing)
{
    // A store to any other channel is ignored, and the caller gets no sign of it.
    if (channel == 0 || channel == 1)
        g.vbiCCPlaying[channel] = uint8_t(playing);
}

BYTE_ITEM(Scaler_GetPanelFlip, Scaler_SetPanelFlip, panelFlip)
BYTE_ITEM(Scaler_GetActiveModeFRCOption, Scaler_SetActiveModeFRCOption, activeModeFRC)
BYTE_ITEM(Scaler_GetActiveModeResetupFlag, Scaler_SetActiveModeResetupFlag, activeModeResetup)
BYTE_SETTER(Scaler_SetActiveModeFRCTuneEnable, activeModeFRCTune)
BYTE_ITEM(Scaler_GetPositionRestoreEnable, Scaler_SetPositionRestoreEnable, positionRestore)
BYTE_ITEM(Scaler_GetExtraBufferZoomEnable, Scaler_SetExtraBufferZoomEnable, extraBufferZoom)
BYTE_ITEM(Scaler_GetMemExtraBufferOption, Scaler_SetMemExtraBufferOption, memExtraBuffer)
BYTE_ITEM(Scaler_Get3DOutputPinEnable, Scaler_Set3DOutputPinEnable, outputPin3D)
BYTE_ITEM(Scaler_Get3DResetOnSrcChange, Scaler_Set3DResetOnSrcChange, resetOnSrcChange3D)
BYTE_ITEM(Scaler_GetSrcChangeFlagA, Scaler_SetSrcChangeFlagA, srcChangeA)
BYTE_ITEM(Scaler_GetSrcChangeFlagB, Scaler_SetSrcChangeFlagB, srcChangeB)
BYTE_ITEM(Scaler_GetMsgDone, Scaler_SetMsgDone, msgDone)
BYTE_ITEM(Scaler_GetTvVdcBit29Cleared, Scaler_SetTvVdcBit29Cleared, tvVdcBit29Cleared)
BYTE_ITEM(Scaler_GetATVScanState, Scaler_SetATVScanState, atvScanState)
BYTE_ITEM(Scaler_Get3D2DFinishFlag, Scaler_Set3D2DFinishFlag, finish3D2D)

int Scaler_Get3DMode() { return int(g.mode3D); }
// Only the low 8 bits reach the word, so the getter returns 0 to 255 and never a negative mode.
void Scaler_Set3DModeRecord(int mode) { g.mode3D = uint8_t(mode); }
int Scaler_Get3D_Depth() { return g.depth3D; }
// The depth wraps to a signed byte: -8 reads back as -8, but 200 reads back as -56.
void Scaler_Store3D_Depth(int depth) { g.depth3D = int8_t(depth); }
int Scaler_Get3DOsdShiftValue() { return g.osdShiftValue; }
void Scaler_Store3DOsdShiftValue(int32_t value) { g.osdShiftValue = value; }
BYTE_ITEM(Scaler_Get3DOsdShiftEnable, Scaler_Store3DOsdShiftEnable, osdShiftEnable)
BYTE_ITEM(Scaler_Get3DOsdShiftWay, Scaler_Store3DOsdShiftWay, osdShiftWay)
BYTE_ITEM(Scaler_Get2DCvt3DVgip2Flag, Scaler_Store2DCvt3DVgip2Flag, vgip2Flag)
BYTE_ITEM(Scaler_Get3DForceSupport, Scaler_Set3DForceSupport, forceSupport3D)
BYTE_ITEM(Scaler_Get3DCmdTaken, Scaler_Set3DCmdTaken, cmdTaken3D)
BYTE_ITEM(Scaler_Get3DInitLROrder, Scaler_Set3DInitLROrder, initLROrder3D)
int Scaler_Get2DCvt3D_Depth() { return g.depth2Dcvt3D; }
// Narrowed to a signed byte like the 3D depth, so values outside -128 to 127 do not read back
// unchanged.
void Scaler_Set2DCvt3D_DepthValue(int depth) { g.depth2Dcvt3D = int8_t(depth); }
int Scaler_Get2DCvt3D_Strength() { return int(g.strength2Dcvt3D); }
// The result is the argument itself, not a fresh read, so a store from another thread at the same
// moment does not show in it.
uint32_t Scaler_Set2DCvt3D_StrengthValue(uint32_t strength)
{
    g.strength2Dcvt3D = strength;
    return strength;
}
// The narrowing to a signed byte comes before the widening to int, so a saved type of 255 is
// returned as -1.
int Scaler_Get2DCvt3DSavedSrcType() { return int8_t(scaler_2Dcvt3D_get_vgip1SrcType()); }

BYTE_ITEM(Scaler_GetAppValue1, Scaler_SetAppValue1, app1)
void* Scaler_GetAppPointer() { return g.appPointer; }
// Replacing the pointer does not release the earlier one; a caller that owns that object must keep
// track of it.
void Scaler_SetAppPointer(void* pointer) { g.appPointer = pointer; }
int Scaler_GetAppValue2() { return g.app2; }
void Scaler_SetAppValue2(int32_t value) { g.app2 = value; }
BYTE_ITEM(Scaler_GetAppValue3, Scaler_SetAppValue3, app3)
BYTE_ITEM(Scaler_GetAppValue4, Scaler_SetAppValue4, app4)
BYTE_ITEM(Scaler_GetAppValue5, Scaler_SetAppValue5, app5)
int Scaler_GetAppValue6() { return g.app6 != 0 ? 1 : 0; }
// Generated as a setter alone because the getter is written by hand to return 0 or 1 in place of
// the stored byte.
BYTE_SETTER(Scaler_SetAppValue6, app6)
BYTE_ITEM(Scaler_GetAppValue7, Scaler_SetAppValue7, app7)
BYTE_SETTER(Scaler_SetAppValue8, app8)
BYTE_SETTER(Scaler_SetAppValue9, app9)
BYTE_SETTER(Scaler_SetAppValue10, app10)

#undef BYTE_ITEM
#undef BYTE_SETTER

int Scaler_DisplayOnHook(int on) { return on; }
// The hooks that follow have empty bodies: calling them changes no state, and the port number
// passed to one of them is ignored.
void Scaler_InProcSetupDoneHook() {}
void Scaler_VgaSelectHook() {}
void Scaler_HdmiPortSelectHook(int) {}
void Scaler_Set3DModeHook() {}
int Scaler_GetConstantZero() { return 0; }
int Scaler_GetConstant16() { return 16; }
int Scaler_GetConstant10() { return 10; }

// Unlike the predicates below, this one looks at the current display, so its result can change
// when the current display does.
int Scaler_IsLastLineFinetuneActive()
{
    // The option is tested first, so the display information is not queried while the tune is off.
    // Any non-zero frame-sync value counts here, not just 1.
    return g.lastLineFinetune != 0 && Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY) != SLR_SUB_DISPLAY &&
           Scaler_DispGetInputInfo(SLR_INPUT_FRAMESYNC) != 0;
}

// Frame sync on the main display overrides the option. Without it the option byte is returned as
// stored, not reduced to 0 or 1.
int Scaler_IsCaptureShiftMode() { return main_in_frame_sync() ? 1 : g.captureShift.load(); }

int Scaler_IsDclkFineTuneActive()
{
    // Both flags start at 0, so enabling alone does not activate the tune; it must be armed as
    // well. Entering frame sync suspends it without clearing either flag, and it becomes active
    // again when frame sync ends.
    return g.dclkFineTune != 0 && g.dclkFineArmed != 0 && !main_in_frame_sync();
}

int Scaler_IsFRCDVTotalTuneActive()
{
    // The same rule as for the DCLK fine tune, with its own enable and armed flags; arming one
    // tune does not arm the other.
    return g.frcDVTotalArmed != 0 && g.frcDVTotalTune != 0 && !main_in_frame_sync();
}

// This tune has no armed flag, so the enable alone decides while the main display is out of frame
// sync.
int Scaler_IsAuxTuneActive() { return g.auxTune != 0 && !main_in_frame_sync(); }

int Scaler_IsActiveModeFRCTune()
{
    // Both options must be non-zero. The last-line option starts at 1 and the active-mode option
    // at 0, so the latter normally turns this on.
    if (g.activeModeFRCTune == 0 || g.frcLastLineTune == 0)
        return 0;
    // The type is read once into a local, so both comparisons below judge the same source even if
    // it changes meanwhile.
    const uint8_t type = Scaler_GetInputSrcType();
    return type != _SRC_VO && type != 14;
}

int Scaler_IsVbiCCMode()
{
    // Source types for which captions are considered; a type missing from this list gives 0 in any
    // mode.
    static constexpr uint8_t kCaptionTypes[] = {_SRC_TV, _SRC_AV, _SRC_SV, _SRC_YPBPR, 6, 7};
    const uint8_t type = Scaler_GetInputSrcType();
    bool captioned = false;
    // The loop collects a match from the whole list, and the mode is queried afterwards only if
    // one was found.
    for (uint8_t t : kCaptionTypes)
        captioned = captioned || t == type;
    // Both conditions are needed: a TV source in mode 89 gives 0, and so does a type outside the
    // list in mode 88.
    return captioned && Scaler_DispGetInputInfo(SLR_INPUT_MODE_CURR) == 88;
}

// The mask drops anything above the low byte, so a stored 0x158 would be reported as mode 88.
int Scaler_GetMainModeCurr() { return int(Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_MODE_CURR) & 0xff); }
