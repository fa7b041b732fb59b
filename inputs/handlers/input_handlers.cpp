// The handler rows of composite/S-video, HDMI, VGA and YPbPr: each turns
// the mode state machine's common steps (start, detect, check, capture
// set-up, release) into calls on the video decoder, the HDMI receiver, the
// sync processor and the ADC front end, and decides its source's capture
// options: capture source and channel registers, 4:2:2 capture, frame-sync
// display, captions on 480i and the decoder's 3D comb memory.
#include <cstdio>

#include "inputs/adc/adc_internal.h"
#include "inputs/atv.h"
#include "inputs/handlers/handlers_state.h"
#include "inputs/hdmi.h"
#include "inputs/input_handlers.h"
#include "inputs/vdc.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "platform/vl_system.h"
#include "scaler/control/modestate/modestate_decide.h"
#include "scaler/control/scaler_avsv.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_3ddma.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vgip_regs.h"
#include "scaler/timing/mode_measure.h"
#include "scaler/timing/mode_table.h"
#include "scaler/timing/syncproc.h"
#include "tuning/ifd/ifd_startup.h"
#include "tuning/tuner/tuner.h"

namespace handlers {
// Answers the mode state machine for four kinds of source, with one group of functions for each:
// Initial prepares the front end, DetectMode looks for a signal, CheckMode watches it, InProcSetup
// opens the capture and Release shuts the source down. The groups share decision helpers that read
// display, channel, width and mode through Scaler_DispGetInputInfo, so those values must be in
// place before a set-up runs. The counters and the comb-memory flag in state carry results from
// one call to the next. The two accessors at the end only read the active tuner's frequency
// limits.
HandlerState state;
}

using handlers::state;

namespace {

// Source types and capture sources.
constexpr uint8_t kSrcVo = 2, kSrcHdmi = 8, kSrcYPbPr = 11;
constexpr uint8_t kCaptureHdmi = 0, kCaptureAdc = 1, kCaptureVdc = 2, kCaptureVodma = 4;
constexpr uint8_t kStructureNone = 7;  // HDMI3D_RSV0

// The decoder's 3D comb buffer in scaler memory slot 0.
constexpr uint32_t kCombSlot = SLR_MEM_VDC;
constexpr uint32_t kCombBytes = 3548000;
constexpr uint8_t kCombAlign = 4;

constexpr uint32_t kVdcInputGate = 0xb8000508;
constexpr uint32_t kVdcSignalLost = 0xb8019168;
constexpr uint8_t kVdcHStateUnlocked = 5;
constexpr uint32_t HDMI_3D_DMA_LR_SEPARATE_CTRL2_VADDR = 0xb8005204;  // bit 29
constexpr uint32_t kPanelBackground = 0xb802d04c;  // bit 31
// Indexed by capture channel: entry 0 for channel 0, entry 1 for any other.
constexpr uint32_t kOnlineStatus[2] = {0xb802120c, 0xb8021220};
constexpr uint32_t kOnlineErrors = 0x1b;         // bits 0, 1, 3 and 4
constexpr uint32_t kClearAllOnlineFlags = 0x3ff;
constexpr uint32_t kCaptureClock[2] = {0xb8022224, 0xb8022258};  // bits 19:8
constexpr uint32_t kCaptureClockValue = 0x080;
constexpr uint32_t kSubCapturePath = 0xb8022288;  // bit 28

// The caption field of the YPbPr row: bits 5:4 of 0xb8030800 (both set),
// written while holding the hardware semaphore the video firmware shares.
constexpr uint32_t kHwSemaphore = 0xb801a000;
constexpr uint32_t kCaptionField = 0xb8030800;
constexpr uint32_t kCaptionFieldBits = field_mask(5, 4);
constexpr uint32_t kSemaphoreWaitMs = 200;

// HDMI port words and their receiver channels.
struct HdmiPort {
    uint16_t portWord;
    uint8_t channel;
};
// The whole port word has to match: 0x0208 selects receiver channel 1, and a word that is not
// listed selects none.
constexpr HdmiPort kHdmiPorts[] = {{0x0108, 0}, {0x0208, 1}, {0x0308, 2}};

// ADC input bandwidth of the YPbPr mode ids.
struct BandwidthRow {
    uint16_t firstMode, lastMode;
    uint8_t code;
};
// Both ends of a range are included and the ranges do not overlap, which matters because the
// lookup runs through the whole table and would keep the last match.
constexpr BandwidthRow kYPbPrBandwidth[] = {{88, 89, 0}, {90, 91, 1}, {92, 93, 2}, {94, 95, 4}, {96, 102, 6}};
constexpr uint8_t kYPbPrBandwidthOther = 4;

uint32_t info(uint32_t field) { return Scaler_DispGetInputInfo(field); }
uint8_t display() { return uint8_t(info(SLR_INPUT_DISPLAY)); }
uint8_t channel() { return uint8_t(info(SLR_INPUT_CHANNEL)); }
bool main_display() { return display() == 0; }
// The type is the high byte of srcId, so 0x0801 gives 8. A null row gives type 0.
uint8_t row_type(const InputSrcTableRow* row) { return row != nullptr ? uint8_t(row->srcId >> 8) : 0; }
// Scaler3DMode packs two values: the kind in bits 1:0 and the structure in bits 5:2. The value
// 0x1e, for example, is kind 2 with structure 7, which is kStructureNone.
uint8_t kind_3d() { return uint8_t(Scaler3DMode & 0x3); }
uint8_t structure_3d() { return uint8_t((Scaler3DMode >> 2) & 0xf); }
bool panel_3d() { return Panel_Get3DSupport() != 0; }
bool cvt_2d3d() { return drvif_scaler3d_get_2Dcvt3DMode() != 0; }
bool sog_or_composite() { return Scaler_GetVgaSOGSupport() == 1 || Scaler_GetVgaCompositeSyncSupport() == 1; }
uint32_t width() { return info(SLR_INPUT_ORG_IPH_ACT_WID); }
void set_status(uint32_t mask, bool on) { Scaler_DispSetStatus(display(), mask, on ? 1 : 0); }

// Sets the flip status but never clears it: when flipping is not allowed, or the panel is not
// flipped, the bit keeps its earlier value.
void set_flip_status(bool allowed)
{
    if (Scaler_GetPanelFlip() != 0 && allowed)
        set_status(SLR_DISP_VFLIP, true);
}

// The port record's three values to the sync processor.
void set_input_port(const InputSrcTableRow* row)
{
    const AdcPortRecord p = adc_port_record(row);
    SyncProc_SetInputPort(uint8_t(p.inputSelect), uint8_t(p.clampOption), uint8_t(p.syncInput));
}

// Capture channel clock bits 19:8 and bit 3 of the control register.
void set_capture_channel()
{
    const uint8_t ch = channel() == 0 ? 0 : 1;
    reg_set(reg_field(kCaptureClock[ch], 19, 8), kCaptureClockValue);
    IoReg_ClearBits(kVgip[ch].control, kVgipBit3);
}

// Makes bits 5:4 of 0xb8030800 select the caption field under the hardware
// semaphore (a read that returns non-zero grants it, a write of 0 gives it
// back). When the firmware keeps it for 200 ms the field is left as it is,
// and the semaphore, never granted, is not written.
void caption_field_step()
{
    bool granted = IoReg_Read32(kHwSemaphore) != 0;
    // granted is tested before each further read, because the read that returns non-zero has
    // already taken the semaphore. The loop sleeps 1 ms before every retry, 200 times at most.
    for (uint32_t waited = 0; !granted && waited < kSemaphoreWaitMs; ++waited) {
        Vl_Sleep(1);
        granted = IoReg_Read32(kHwSemaphore) != 0;
    }
    if (!granted) {
        printf("[YPbPr] hardware semaphore not granted within %u ms, caption field left as it is\n",
               kSemaphoreWaitMs);
        return;
    }
    // The test and the change both happen while the semaphore is held, so the firmware that shares
    // it cannot alter the field in between. Nothing is written when both bits are already set.
    if ((IoReg_Read32(kCaptionField) & kCaptionFieldBits) != kCaptionFieldBits)
        IoReg_SetBits(kCaptionField, kCaptionFieldBits);
    IoReg_Write32(kHwSemaphore, 0);
}

bool either_display_shows_vo()
{
    return Scaler_DispGetInputSrcType(0) == kSrcVo || Scaler_DispGetInputSrcType(1) == kSrcVo;
}

// 4:2:2 capture; the first rule that applies decides.
bool capture_422(bool hdmi)
{
    const bool pip = Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0;
    if (hdmi && drvif_IsHDMI() != 0)
        return true;
    // This rule decides even when the width is too small: an 800-wide picture next to a VO source
    // gives false, and the 3D rules below are not reached.
    if (pip && (hdmi || Scaler_PipGetInfo(SLR_PIP_TYPE) == 10) && either_display_shows_vo())
        return width() >= 1024;
    // The sub display has a limit of its own, 1280 instead of 1024, and this rule too ends the
    // decision either way.
    if (!main_display() && pip)
        return width() >= 1280;
    if (panel_3d() && kind_3d() == 0 && cvt_2d3d())
        return true;
    // Kind 1 is covered by neither 3D rule and goes on to the width test below.
    if (panel_3d() && (kind_3d() == 2 || kind_3d() == 3))
        return true;
    // Reached for HDMI only when drvif_IsHDMI() returned 0. A width of 1920 then gives true and
    // exactly 1600 gives false; for a caller passing hdmi = false the result is false.
    return hdmi && width() > 1600;
}

enum class FrameSyncSource { Hdmi, Vga, YPbPr };

// Both limits are included. Only the type is looked at, not whether PIP is enabled.
bool pip_type_in(uint32_t low, uint32_t high)
{
    const uint32_t type = Scaler_PipGetInfo(SLR_PIP_TYPE);
    return type >= low && type <= high;
}

// Frame-sync display; the rules run in order, and a rule that stops ends
// the decision.
void decide_frame_sync(FrameSyncSource s)
{
    const bool vga = s == FrameSyncSource::Vga;
    if (Panel_Get3DSGOutput120Hz() != 0 && drvif_scaler3d_isFR120() != 0) {
        Scaler_DispSetInputInfo(SLR_INPUT_FRAMESYNC, 0);
        return;
    }
    if (Scaler_GetPanelFlip() != 0) {
        Scaler_DispSetInputInfo(SLR_INPUT_FRAMESYNC, 0);
        return;
    }
    // On a 3D panel showing 3D or converted 2D, only the VGA row forces the value to 0; HDMI and
    // YPbPr return without writing.
    if (panel_3d() && (kind_3d() != 0 || cvt_2d3d())) {
        if (vga)
            Scaler_DispSetInputInfo(SLR_INPUT_FRAMESYNC, 0);
        return;
    }
    if (!vga && modestate_decide_doubleDVS() != 0) {
        Scaler_DispSetInputInfo(SLR_INPUT_FRAMESYNC, 0);
        return;
    }
    if (!main_display() || (vga && width() < 1024))
        return;
    const uint32_t mode = info(SLR_INPUT_MODE_CURR);
    bool on = false;
    switch (s) {
    case FrameSyncSource::Hdmi: {
        // The length is made signed so that both differences work below and above 540. Lengths
        // from 531 to 549 pass; 530 and 550 do not.
        const int len = int(info(SLR_INPUT_IPV_ACT_LEN));
        on = pip_type_in(2, 7) && ((len - 540 < 10 && 540 - len < 10) || mode == 96 || mode == 97);
        break;
    }
    // For VGA a PIP type from 2 to 8 or one of the two modes is enough, whereas HDMI and YPbPr
    // need the PIP type and the mode or length condition together.
    case FrameSyncSource::Vga: on = pip_type_in(2, 8) || mode == 82 || mode == 83; break;
    case FrameSyncSource::YPbPr: on = pip_type_in(2, 7) && mode >= 94 && mode <= 97; break;
    }
    // Only a positive result is written. A false one does not switch frame sync off.
    if (on)
        Scaler_DispSetInputInfo(SLR_INPUT_FRAMESYNC, 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Row 0: composite and S-video through the decoder.

void CAVSVInitial(const InputSrcTableRow* row)
{
    printf("Enable VDC mode change interrupt");
    drvif_vdc_set_interrupt(4);
    drvif_vdc_set_adc_power(1);
    const uint8_t type = row_type(row);
    // The decoder's 3D is switched off before its slot is given back, so it does not go on using
    // memory that is no longer its own. The slot is then requested afresh.
    drvif_vdc_3d_disable();
    drvif_memory_free_slot(kCombSlot);
    const uint32_t address = drvif_memory_alloc_slot(kCombSlot, kCombBytes, kCombAlign);
    printf("VDC get addr = %x, _SDRAM_3D_COM_USE = %x\n", address, kCombBytes);
    // The flag outlives this call: CAVSVCheckMode reads it to keep 3D off, and CAVSVRelease clears
    // it.
    state.avNoCombMemory = address == SLR_MEM_NO_ADDR;
    if (state.avNoCombMemory)
        printf("[VDC] no scaler memory for the 3D comb: 3D comb stays off\n");
    else
        drvif_vdc_set_memory(address);
    IoReg_Write32(kVdcInputGate, 3);
    // The address of row->words is passed on as a pointer to a path record pointer, so both the
    // row and its words must be present. Otherwise the input path stays as it was.
    if (row != nullptr && row->words != nullptr)
        drvif_vdc_set_input_path(type, reinterpret_cast<const VdcPathRecord* const*>(&row->words));
    else
        printf("[VDC] source row without a path record: input path unchanged\n");
    drvif_vdc_reg916c_init();
    drvif_vdc_set_std_levels(8);
    // The decoder's register reset switches 3D on again.
    if (state.avNoCombMemory)
        Scaler_Set3DEnable(0);
    Vl_Sleep(60);
    printf("CAVSVInitial done!!");
}

// Captions start only after a successful detection on the main display, and the slot is enabled
// before playing begins. Caption source 0 belongs to this row and 1 to YPbPr.
uint8_t CAVSVDetectMode(const InputSrcTableRow*)
{
    const uint8_t result = VDC_Detect();
    if (result == _MODE_SUCCESS && main_display() && Scaler_IsVbiCCMode() == 1) {
        Scaler_VbiCCSlotEnable();
        Scaler_PlayVbiCC(0);
    }
    return result;
}

// Reading byte 0 is enough, because the error mask 0x1b lies entirely within it.
uint8_t AVSV_IsOnlineMeasureError()
{
    return (IoReg_ReadByte0(kOnlineStatus[channel() == 0 ? 0 : 1]) & kOnlineErrors) != 0 ? 1 : 0;
}

uint8_t CAVSVCheckMode(const InputSrcTableRow* row)
{
    uint8_t type = row_type(row);
    // When the second capture path serves the main display, the type comes from the first path's
    // source instead of the row.
    if (adc::vgip2_serves_main())
        type = scaler_2Dcvt3D_get_vgip1SrcType();
    // Repeated on every check because 3D can be switched on again after Initial, and the decoder
    // has no buffer for it.
    if (state.avNoCombMemory && Scaler_Get3DEnable() != 0)
        Scaler_Set3DEnable(0);
    const uint8_t check = VDC_CheckSignal(type);
    // On signal loss the decoder is put in its unlocked state and the function returns at once;
    // the 3D bit, the error counter and the captions are not handled in that call.
    if (check == 0) {
        IoReg_Write32(kVdcSignalLost, 0xb0);
        drvif_vdc_set_hstate(kVdcHStateUnlocked);
        return 0;
    }

    const bool lrSeparate = (IoReg_Read32(HDMI_3D_DMA_LR_SEPARATE_CTRL2_VADDR) & bit_mask(29)) != 0;
    // Bit 29 follows the comparison of the two decoder modes: set while they agree, cleared while
    // they differ, and only with kStructureNone. Its current value is tested first, so the
    // register is written only on a change.
    if (drvif_vdc_get_mode(1) == drvif_vdc_get_mode(0)) {
        if (structure_3d() == kStructureNone && !lrSeparate) {
            printf("Set HDMI_3D_DMA_LR_SEPARATE_CTRL2_VADDR, _BIT29");
            IoReg_SetBits(HDMI_3D_DMA_LR_SEPARATE_CTRL2_VADDR, bit_mask(29));
        }
    } else if (structure_3d() == kStructureNone && lrSeparate) {
        printf("Clear HDMI_3D_DMA_LR_SEPARATE_CTRL2_VADDR, _BIT29");
        IoReg_ClearBits(HDMI_3D_DMA_LR_SEPARATE_CTRL2_VADDR, bit_mask(29));
    }

    // The first check that meets a condition is tolerated; each further
    // consecutive one acts.
    if ((IoReg_Read32(kPanelBackground) & bit_mask(31)) != 0 && structure_3d() == kStructureNone) {
        // Both conditions share one counter. A background hit followed by a measure error
        // therefore counts as the second in a row, and the error flags are cleared on that check.
        if (state.avCheckCount != 0) {
            printf("Clear panel BG");
            Scaler_SetPanelBg(0);
            IoReg_Write32(kOnlineStatus[1], kClearAllOnlineFlags);
        }
        ++state.avCheckCount;
    } else if (AVSV_IsOnlineMeasureError() == 1) {
        if (state.avCheckCount != 0) {
            printf("Clear online measure flag");
            IoReg_WriteByte0(kOnlineStatus[channel() == 0 ? 0 : 1], kOnlineErrors);
        }
        ++state.avCheckCount;
    } else {
        state.avCheckCount = 0;
    }

    // Brings the captions in line with the display this source is on now: they stop when it is no
    // longer the main one and start again when it is.
    const bool playing = Scaler_GetVbiCCPlaying(0) != 0;
    if (playing && !main_display())
        Scaler_StopVbiCC(0);
    else if (!playing && main_display())
        Scaler_PlayVbiCC(0);
    return check;
}

// The measurement is set up and the capture source chosen before the measurement starts and the
// channel is enabled, so capture does not begin on the previous source.
void CAVSVInProcSetup()
{
    printf("CAVSVInProcSetup !");
    CAVSVMeasureSetup();
    drv_scaler_set_vgip_source(channel(), kCaptureVdc, 0);
    drvif_mode_onlinemeasure_start();
    drv_scaler_vgip_enable(channel(), 1);
    drvif_vdc_set_9094_mode(0);
    drvif_vdc_set_9094_low(8);
}

// As in Initial, 3D goes off before the comb slot is freed. The decoder's ADC loses power last,
// after the steps that still address the decoder.
void CAVSVRelease(const InputSrcTableRow*)
{
    printf("Disable VDC mode change interrupt");
    drvif_vdc_set_interrupt(5);
    drvif_vdc_set_afe_path(0);
    drvif_vdc_3d_disable();
    drvif_memory_free_slot(kCombSlot);
    state.avNoCombMemory = false;
    Scaler_Set3DEnable(0);
    Scaler_StopVbiCC(0);
    Scaler_VbiCCSlotDisable();
    drvif_vdc_set_adc_power(0);
}

// ---------------------------------------------------------------------------
// Row 2: HDMI.

void CHDMIInitial(const InputSrcTableRow* row)
{
    // A null row gives port word 0. The hook still receives it, but no table entry matches, so no
    // receiver channel is initialised and the error is printed.
    const uint16_t portWord = row != nullptr ? row->srcKey : 0;
    Scaler_HdmiPortSelectHook(portWord);
    for (const HdmiPort& p : kHdmiPorts) {
        if (p.portWord == portWord) {
            drvif_Hdmi_InitSrc(p.channel, 0);
            return;
        }
    }
    printf("ERROR: unknow HDMI input source!!!!!");
}

uint8_t CHDMIDetectMode(const InputSrcTableRow*) { return drvif_Hdmi_DetectMode(); }

uint8_t CHDMICheckMode(const InputSrcTableRow*)
{
    const int result = drvif_Hdmi_OnlineCheck();
    if (result != 0)
        return uint8_t(result);
    // A failed check also takes down 3D processing. Here only the kind bits are cleared and the
    // structure stays: 0x1d becomes 0x1c. The frame-sequential branch below stops the DMA but
    // keeps Scaler3DMode whole.
    if (structure_3d() == kStructureNone && Panel_Get3DPRPanel() != 0 && Scaler_Get3DMode() == 1) {
        memory_3ddma_disable();
        Scaler3DMode = uint8_t(Scaler3DMode & ~0x3u);
    } else if (panel_3d() && (kind_3d() == 1 || kind_3d() == 2) && drvif_scaler3d_isFrameSeqPanel() != 0) {
        memory_3ddma_disable();
    }
    printf("HDMI checkMode error");
    return 0;
}

void CHDMIDecide422Capture() { set_status(SLR_DISP_422CAP, capture_422(true)); }
void CHDMIDecideFrameSync() { decide_frame_sync(FrameSyncSource::Hdmi); }

void CHDMIInProcSetup()
{
    if (drvif_Hdmi_IsVodmaPath() != 0) {
        drv_scaler_set_vgip_source(channel(), kCaptureVodma, 0);
    } else {
        // The last argument is 1 only when kind 0 or 2, no structure, an HDMI source type and 3D
        // mode 1 all hold together.
        const bool flag = (kind_3d() == 0 || kind_3d() == 2) && structure_3d() == kStructureNone &&
                          Scaler_GetInputSrcType() == kSrcHdmi && Scaler_Get3DMode() == 1;
        drv_scaler_set_vgip_source(channel(), kCaptureHdmi, flag ? 1 : 0);
    }
    drv_scaler_vgip_enable(channel(), 1);
    CHDMIDecideFrameSync();
    CHDMIDecide422Capture();
    drvif_Hdmi_InProcStep();
    set_flip_status(true);
    Scaler_InProcSetupDoneHook();
}

void CHDMIRelease(const InputSrcTableRow* row)
{
    Scaler_HdmiPortSelectHook(row != nullptr ? row->srcKey : 0);
    drvif_Hdmi_Release();
}

// ---------------------------------------------------------------------------
// Row 3: VGA.

void CVGAClearABL()
{
    IoReg_Write32(adc::kAblControl, 0);
    IoReg_Write32(adc::kAblWindow, 0);
}

void CVGAInitial(const InputSrcTableRow* row)
{
    Scaler_VgaSelectHook();
    SyncProc_InitSrc(row);
    CVGAClearABL();
    // Each DetectMode moves the type on before it detects: the first tries
    // separate sync, the next ones the allowed types in turn.
    if (sog_or_composite())
        VGA_SetSyncTypeSOG();
}

// Power, reset pulse and input port are set on every attempt, before SyncProc_DetectMode measures,
// so each attempt starts from the same front-end state.
uint8_t CVGADetectMode(const InputSrcTableRow* row)
{
    ADC_SetPowerVGA(1);
    adc::reset_pulse(0x20c);
    if (sog_or_composite())
        VGA_SyncProc_Init();
    set_input_port(row);
    return SyncProc_DetectMode(row);
}

uint8_t CVGACheckMode(const InputSrcTableRow*) { return drvif_mode_onlinemeasure_check(0, 0); }

// Derives the pixel clock from the measured line frequency and length, so detection must have
// stored both. At 65 MHz the first code is 5 (38 to 67) and the second 1 (50 and up); at 25 MHz
// they are 4 and 0.
void CVGASetAdcBandwidth()
{
    const uint16_t p = adc::pixel_clock_mhz(info(SLR_INPUT_H_FREQ), info(SLR_INPUT_H_LEN));
    reg_set(reg_field(adc::kDcRestore, 18, 16), p < 38 ? 4 : p < 68 ? 5 : p < 160 ? 6 : 7);
    reg_set(reg_field(adc::kBandwidth110, 9, 8), p < 50 ? 0 : 1);
    IoReg_ClearBits(adc::kControl14, field_mask(18, 16) | field_mask(10, 8) | field_mask(2, 0));
    IoReg_ClearBits(adc::kControl124, bit_mask(6));
}

uint8_t CVGAStartMeasure()
{
    drvif_mode_onlinemeasure_start();
    CVGASetAdcBandwidth();
    set_status(SLR_DISP_422, false);
    return 1;
}

void CVGADecide422Capture() { set_status(SLR_DISP_422CAP, capture_422(false)); }
void CVGADecideFrameSync() { decide_frame_sync(FrameSyncSource::Vga); }

// The source is selected before the measurement starts, and the channel is enabled only after its
// clock and delay are set. Frame sync and 4:2:2 capture are decided afterwards.
void CVGAInProcSetup()
{
    const uint8_t ch = channel() == 0 ? 0 : 1;
    drv_scaler_set_vgip_source(ch, kCaptureAdc, 0);
    CVGAStartMeasure();
    set_capture_channel();
    IoReg_Write32(kVgip[ch].delay, 0);
    drv_scaler_vgip_enable(ch, 1);
    CVGADecideFrameSync();
    CVGADecide422Capture();
    // Flipping is allowed up to a width of 1600; a 1680-wide picture leaves the flip status
    // untouched.
    set_flip_status(width() <= 1600);
    Scaler_InProcSetupDoneHook();
}

void CVGARelease(const InputSrcTableRow*)
{
    Scaler_VgaSelectHook();
    SyncProc_ReleaseSrc();
}

// ---------------------------------------------------------------------------
// Row 4: YPbPr.

void CYPbPrInitial(const InputSrcTableRow* row)
{
    SyncProc_InitSrc(row);
    YPbPr_ADC_MeasureCompensation();
}

// The ADC is powered and its port chosen before any sync search. Depending on the sync option, the
// level is found automatically or set to 18, and only then does the sync processor detect the
// mode.
uint8_t CYPbPrDetectMode(const InputSrcTableRow* row)
{
    ADC_ResetABLCtrl();
    ADC_SetPowerYPbPr(1);
    set_input_port(row);
    if (Scaler_GetABLEnable() == 1)
        ADC_ClearMeasureCtrl();
    if (Scaler_GetYPbPrSyncOption() == 1) {
        // Without a level found, bit 0 of the control register is cleared and no signal is
        // reported; the sync processor is not asked.
        if (ADC_AutoSOYDetect() == 0) {
            IoReg_ClearBits(adc::kSoyControl, bit_mask(0));
            return _MODE_NOSIGNAL;
        }
    } else {
        ADC_AutoSOYRefreshTable();
        ADC_SetSOGCompareLevel(0, 18);
    }
    const uint8_t result = SyncProc_DetectMode(row);
    if (result != _MODE_SUCCESS)
        return result;
    // Written only after a successful detection: set for the sub display, cleared for the main
    // one.
    reg_set(reg_bit(kSubCapturePath, 28), !main_display());
    if (info(SLR_INPUT_MODE_CURR) == 88 && main_display()) {
        // The caption field is selected before the captions start, and it is selected even when
        // caption mode is off.
        caption_field_step();
        if (Scaler_IsVbiCCMode() == 1) {
            Scaler_VbiCCSlotEnable();
            Scaler_PlayVbiCC(1);
        }
    }
    return result;
}

uint8_t CYPbPrCheckMode(const InputSrcTableRow*)
{
    if (drvif_mode_onlinemeasure_check(0, 0) == 0) {
        state.ypbprCheckCount = 0;
        return 0;
    }
    // The clamp window is re-tuned on every twelfth consecutive good check.
    if (state.ypbprCheckCount >= 11) {
        state.ypbprCheckCount = 0;
        YPbPr_TuneClampWindow(display());
    } else {
        ++state.ypbprCheckCount;
    }
    if (Scaler_GetVbiCCPlaying(1) != 0) {
        if (!main_display())
            Scaler_StopVbiCC(1);
    } else if (main_display()) {
        // This may hold up the check: the call waits for at least 200 ms if the firmware does not
        // release the semaphore.
        caption_field_step();
        Scaler_PlayVbiCC(1);
    }
    return 1;
}

// Does nothing unless the current input is YPbPr. Mode 88 gives code 0 and mode 97 gives 6, while
// a mode outside the table, such as 103, keeps the default 4.
void CYPbPrSetAdcBandwidth()
{
    if (Scaler_GetInputSrcType() != kSrcYPbPr)
        return;
    const uint32_t mode = info(SLR_INPUT_MODE_CURR);
    uint8_t code = kYPbPrBandwidthOther;
    for (const BandwidthRow& r : kYPbPrBandwidth)
        if (mode >= r.firstMode && mode <= r.lastMode)
            code = r.code;
    reg_set(reg_field(adc::kDcRestore, 18, 16), code);
}

uint8_t CYPbPrStartMeasure()
{
    drvif_mode_onlinemeasure_start();
    IoReg_WriteByte1(adc::kControl14, 0x40);
    set_status(SLR_DISP_422, false);
    return 1;
}

void CYPbPrDecideFrameSync() { decide_frame_sync(FrameSyncSource::YPbPr); }

// The bandwidth depends on the detected mode, so detection must come first. Source, measurement
// and capture clock follow, and the channel is enabled after them.
void CYPbPrInProcSetup()
{
    CYPbPrSetAdcBandwidth();
    drv_scaler_set_vgip_source(channel(), kCaptureAdc, 0);
    CYPbPrStartMeasure();
    set_flip_status(true);
    set_capture_channel();
    drv_scaler_vgip_enable(channel(), 1);
    CYPbPrDecideFrameSync();
}

// The captions are stopped before their slot is disabled, and the sync processor is released last.
void CYPbPrRelease(const InputSrcTableRow*)
{
    Scaler_StopVbiCC(1);
    Scaler_VbiCCSlotDisable();
    SyncProc_ReleaseSrc();
}

// ---------------------------------------------------------------------------
// Tuner layer accessors.

uint32_t Tuner_GetActiveConfigWord1()
{
    const TUNER_MODULE* m = ifd_active_tuner();
    return m != nullptr ? m->maxFreq : 0;
}

uint32_t Tuner_GetActiveConfigWord2()
{
    const TUNER_MODULE* m = ifd_active_tuner();
    return m != nullptr ? m->minFreq : 0;
}
