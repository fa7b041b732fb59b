// The analogue TV row of the mode state machine's handler table: the tuner
// and IF demodulator feed the video decoder, whose output the scaler
// captures. Detection never fails for lack of a signal (the decoder free-
// runs and an undecidable standard gives the 480i or 576i defaults); the
// check of the active state tracks the decoder lock, re-detects the colour
// standard in automatic mode, adapts the noise reduction, decides frame sync
// and fits the capture to non-standard line counts.
#include "scaler/control/scaler_tv.h"

#include <cstdio>
#include <cstdlib>

#include "inputs/atv.h"
#include "inputs/vdc.h"
#include "platform/dtg_regs.h"
#include "platform/addr32.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "platform/vl_system.h"
#include "scaler/control/modestate/modestate.h"
#include "scaler/control/modestate/modestate_src_handler.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_avsv.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_task.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/pq/color_di.h"
#include "scaler/pq/color_nr.h"
#include "scaler/pq/color_peaking.h"
#include "scaler/pq/color_rtnr.h"
#include "scaler/pq/scaler_color.h"
#include "scaler/timing/mode_measure.h"
#include "tuning/ifd/ifd_channel.h"
#include "tuning/ifd/ifd_tasks.h"

// Is 1 from CTVInitial until CTVRelease; CTVGetInitFlag hands it out.
uint8_t bCTVInit;
// Raised by CTVIncChangeColorStdCount and lowered by one in each detection that gets past the scan
// check, never below 0. While it is not 0, a detection without full decoder lock may wait 500 ms
// first.
uint32_t g_ulChangeColorStdCount;
// The noise average for which the current row of kNoiseRows was applied. CTVNoiseAdapt compares
// new averages with it, so it must change only together with that set-up.
uint8_t tv_noise_cache;
// Set by tv_regTable with type 0. The table is not copied, so it must stay valid as long as the
// capture fitting can run.
const uint16_t* pTvTimingTable;

namespace {

// Carries a result from check to detection: check_locked sets it after retuning to a found
// standard, and the next CTVDetectMode then skips its wait and its own standard search before
// clearing it.
uint8_t g_bCheckModeGetColorStd;
// Build option: 0 counts the automatic standard as the 525-line family.
uint32_t g_bVDCFreeRunWithNoSignal = 1;
// Consecutive locked checks, held at kVloopChecks once that many have passed; an unlocked check or
// a new detection restarts it.
uint8_t ucVloopCheckCount;
uint8_t ucPanelBgCount;
// Stable calls counted by CTVFrameSyncDecide, up to kFrameSyncChecks. It stays at the limit while
// lock holds, so later calls act at once.
uint8_t ucFrameSyncWaitCount;
uint8_t bTvFrameSync;
uint8_t bDecoderModeForced;
// Standard bits read just before PAL was forced; meaningful only while bDecoderModeForced is 1.
uint8_t ucDecoderModeSaved = VDC_PAL;
CTV_CHECK_MODE_HOOK pCTVCheckModeHook;
const void* pTvTable1;

constexpr uint8_t kModeId480i = 88, kModeId576i = 89;
constexpr uint8_t kVideoModeAuto = ZAUTO;
constexpr uint8_t kHStateNormal = 5;
constexpr uint8_t kVloopLocked = 7, kVloopUnlocked = 8;
constexpr uint8_t kVloopChecks = 6;
constexpr uint8_t kFrameSyncChecks = 20;
constexpr uint8_t kFailCountMax = 250;
constexpr int kUiNoSignalState = 2;
constexpr uint32_t kVdcInterruptOff = 5;
constexpr uint32_t kFieldModeAuto = 0, kFieldMode625 = 2;
constexpr uint8_t kSrcTv = _SRC_TV;
constexpr uint8_t kVgipSourceDecoder = 2;
constexpr uint8_t kReg916cTv = 3;
constexpr uint8_t kMemFlag = 4;
constexpr int kDetectWaitMs = 500;
constexpr int kInitWaitMs = 100;
// The comparison is strict, so 471 to 529 counts as 50 Hz and 571 to 629 as 60 Hz.
constexpr uint32_t kVFreq50 = 500, kVFreq60 = 600, kVFreqTolerance = 30;  // 0.1 Hz

// Decoder: the standard in use (bits 2:0) and automatic detection (bit 7).
constexpr uint32_t kVdcSetMode = 0xb80191c0;
constexpr uint32_t kVdcSetModeStd = 0x7, kVdcSetModeAuto = 1u << 7;
// Display control: bit 1 the colour lock the forced standard waits for.
// Panel background enable (bit 31).
constexpr uint32_t kPanelBgCtrl = 0xb802d04c;
constexpr uint32_t kPanelBgOn = 1u << 31;
// On-line measure status of each path: bits 7:0, write 1 to clear.
constexpr uint32_t kOnlineStatus[2] = {0xb802120c, 0xb8021220};
constexpr uint32_t kOnlineClear3D = 0x3FF;
constexpr uint32_t kOnlineClear = 27;
// Decoder 3D comb control: bit 29 follows the detected standard.
constexpr uint32_t kVdc3DCtrl = 0xb8005204;
constexpr uint32_t kVdc3DBit29 = 1u << 29;
// Capture V start (bits 27:16) of the main path.
constexpr uint32_t kCaptureVMain = 0xb802221c;
// Noise adaptation: the peaking bypass (bit 4) and the filter path (bits
// 3:1) of the peaking block.
constexpr uint32_t kPeakingBypass = 0xb802a650;
constexpr uint32_t kPeakingBypassBit = 1u << 4;
constexpr uint32_t kPeakingPath = 0xb802a534;
constexpr uint32_t kPeakingPathBits = 0x7u << 1;
constexpr uint32_t kNoiseNoFrameSync = 31;
constexpr uint32_t kNoiseFitMax = 64;
constexpr uint8_t kNoiseStep = 5;
constexpr uint8_t kDnrLowLevel = 4;
constexpr uint8_t kStructure7 = 7, kStructure8 = 8;

// The default 480i and 576i timings of an undecidable signal.
struct DefaultTiming {
    uint8_t modeId;
    uint32_t hTotal, hStart, hWidth, vStart, vHeight;
    uint16_t fieldLines;
};
// Heights and line counts are per field: 480i has 240 active lines and 525 / 2 rounded up to 263
// in total, 576i has 288 and 625 / 2 rounded up to 313. CTVDetectMode picks the entry by position,
// so 480i must stay first.
constexpr DefaultTiming kDefaultTimings[] = {
    {kModeId480i, 858, 0, 720, 0, 240, 263},
    {kModeId576i, 864, 0, 720, 0, 288, 313},
};

// Noise-reduction set-up by noise level (rows up to `maxNoise`). A path of
// kPathFromTable takes the scan-mode table's filter path.
constexpr uint8_t kPathFromTable = 0xff;
struct NoiseRow {
    uint8_t maxNoise;
    uint32_t stepWord;
    uint8_t thresholds[RTNR_THRESHOLDS];
    uint8_t bypass, path, luma, chroma;
};
// CTVNoiseAdapt takes the first row whose maxNoise is not below the average. The rows must
// therefore stay in ascending order, and the last must reach 255 so that the unbounded search ends
// for every 8-bit value.
constexpr NoiseRow kNoiseRows[] = {
    {4, 0x77777652, {6, 8, 10, 10, 10, 10, 10}, 1, kPathFromTable, 1, 1},
    {7, 0x77765432, {10, 20, 30, 48, 100, 100, 100}, 1, 2, 3, 3},
    {10, 0x77765432, {10, 20, 30, 48, 100, 100, 100}, 0, 2, 3, 3},
    {20, 0x77776542, {30, 60, 88, 100, 100, 100, 100}, 0, 1, 1, 6},
    {66, 0x77776542, {40, 75, 150, 150, 150, 150, 150}, 0, 0, 2, 10},
    {255, 0x77777652, {6, 8, 10, 10, 10, 10, 10}, 0, 0, 1, 1},
};

constexpr int kTimingRowValues = 9;
constexpr int kTimingCaptureLength = 4;

uint32_t info(uint32_t field) { return Scaler_DispGetInputInfo(field); }
void set_info(uint32_t field, uint16_t value) { Scaler_DispSetInputInfo(field, value); }
uint8_t display_d() { return uint8_t(info(SLR_INPUT_DISPLAY)); }
uint8_t channel() { return info(SLR_INPUT_CHANNEL) != 0 ? 1 : 0; }
bool hv_locked() { return drvif_vdc_get_status(VDC_STATUS_HV_LOCK) == 1; }
bool auto_standard() { return fw_tv_getvideomode() == kVideoModeAuto; }
uint8_t structure() { return GET_HDMI_3DTYPE(Scaler3DMode); }
uint8_t kind() { return GET_IS3DFMT(Scaler3DMode); }
int tick_of_path() { return channel() == 1 ? _UI2FL_SUB_TICK : _UI2FL_MAIN_TICK; }
int resetup_of_path() { return channel() == 1 ? _UI2FL_SUB_RESETUP : _UI2FL_MAIN_RESETUP; }

void set_hstate_normal()
{
    if (drvif_vdc_get_hstate() != kHStateNormal)
        drvif_vdc_set_hstate(kHStateNormal);
}

// Tunes the current frequency again with a newly detected standard.
void retune(uint8_t standard)
{
    // The record is changed in place through the returned pointer. Standard and frequency are both
    // written before the channel is set, so the tuner gets a matching pair.
    IFD_CHANNEL_PARAM* channelParam = fw_tv_channel_param();
    channelParam->standard = standard;
    channelParam->frequency = fw_tv_getfreq();
    drvif_ifd_set_setchannel(channelParam);
}

// The decoder input of the tuner: the row's input data points at the word
// holding the path record's address.
void init_tv_input(const InputSrcTableRow* row)
{
    const VdcPathRecord* record =
        row != nullptr && row->words != nullptr ? static_cast<const VdcPathRecord*>(addr32_to_ptr(row->words[0]))
                                                : nullptr;
    if (record == nullptr) {
        printf("[CTVInitial] no decoder input path for the TV row\n");
        return;
    }
    drvif_vdc_set_input_path(kSrcTv, &record);
}

// The panel background of the boot picture is cleared on the second
// consecutive check that finds it on.
void clear_panel_background()
{
    if ((IoReg_Read32(kPanelBgCtrl) & kPanelBgOn) == 0) {
        ucPanelBgCount = 0;
        return;
    }
    // The count is still 0 on the first check that finds the background on, so nothing is cleared
    // until the next one. A check that finds it off restarts the count.
    if (ucPanelBgCount != 0) {
        printf("Clear panel BG");
        // Structure 8 keeps its panel background, but its on-line measure status is still cleared
        // below.
        if (structure() != kStructure8)
            Scaler_SetPanelBg(0);
        if (structure() == kStructure7)
            IoReg_Write32(kOnlineStatus[1], kOnlineClear3D);
        else
            IoReg_Mask32(kOnlineStatus[channel()], ~0xffu, kOnlineClear);
    }
    ++ucPanelBgCount;
}

// Bit 29 of the decoder's 3D control follows whether the detected standard
// is the one set.
void follow_standard_in_3d()
{
    // Argument 1 reads the detected standard and argument 0 the one set.
    const bool same = drvif_vdc_get_mode(1) == drvif_vdc_get_mode(0);
    const bool bit29 = (IoReg_Read32(kVdc3DCtrl) & kVdc3DBit29) != 0;
    // The bit is set again only when the cleared flag is 1, which the branch below records when it
    // clears the bit. A bit that was off for another reason is left off.
    if (same && Scaler_GetTvVdcBit29Cleared() == 1 && !bit29) {
        IoReg_SetBits(kVdc3DCtrl, kVdc3DBit29);
    } else if (!same && bit29) {
        IoReg_ClearBits(kVdc3DCtrl, kVdc3DBit29);
        Scaler_SetTvVdcBit29Cleared(1);
    }
}

void call_hook()
{
    if (pCTVCheckModeHook != nullptr)
        pCTVCheckModeHook();
}

// Work of an active-state check with H/V lock. It returns 0 only when a newly found colour
// standard sends the path back to search; otherwise it returns 1, even if the capture fitting has
// posted a new set-up.
uint8_t check_locked()
{
    CTVNoiseAdapt();
    set_info(SLR_INPUT_FAIL_COUNT, 0);
    // Undoes the 625-line field mode that check_unlocked or the default 576i timing may have set
    // while there was no lock.
    if (CTVGetModeIndex() == kModeId576i)
        drvif_vdc_set_field_mode(kFieldModeAuto);

    // The loop is switched to its locked setting on the seventh locked check in a row: the count
    // goes to 7, exceeds 6 and is put back to 6. Each later locked check therefore tests the loop
    // again, and the 8-bit count cannot wrap.
    if (++ucVloopCheckCount > kVloopChecks) {
        if (drvif_vdc_get_vloop() != kVloopLocked) {
            printf("vloop : %x \n", drvif_vdc_get_vloop());
            drvif_vdc_set_vloop(kVloopLocked);
        }
        ucVloopCheckCount = kVloopChecks;
    }
    fw_tv_steer_hstate();

    if (auto_standard()) {
        if (drvif_vdc_is_locked() != 0) {
            const uint8_t s = fw_tv_getcolorstandard();
            // 0 means there is nothing to act on. VDC_MODE_NONE still restarts the search, but
            // without a retune and without the flag, so the next detection looks for the standard
            // itself.
            if (s != 0) {
                printf("\n[CTVCheckMode]@@@ucVideoMode=%x\n", s);
                if (s != VDC_MODE_NONE) {
                    retune(s);
                    g_bCheckModeGetColorStd = 1;
                }
                // Frame sync is dropped before the state changes, so the display does not follow
                // the input while the search runs. The posted tick starts that search, and the
                // early return skips the hook and the remaining steps of this check.
                CTVFrameSyncDecide(0, 1);
                Scaler_SetYcSeparationStatus(0);
                set_info(SLR_INPUT_STATE, _MODE_STATE_SEARCH);
                Scaler_PostCommand(tick_of_path());
                return 0;
            }
        } else {
            if (fw_av_GetMode() == 0)
                drvif_vdc_set_mode(VDC_AUTO);
            printf("[2D3D] vdc no lock");
        }
    }
    call_hook();
    drvif_vdc_secam_adjust();

    if (channel() == 0) {
        const bool same = drvif_vdc_get_mode(1) == drvif_vdc_get_mode(0);
        // Frame sync needs a main path with noise of at most 31 and a detected standard equal to
        // the one set. Noise of 32 or a mismatch restarts the 20-call wait in CTVFrameSyncDecide.
        if (drvif_vdc_get_noise_level() > kNoiseNoFrameSync) {
            CTVFrameSyncDecide(0, 1);
            if (structure() == kStructure7)
                follow_standard_in_3d();
        } else if (same) {
            CTVFrameSyncDecide(1, 1);
        } else {
            CTVFrameSyncDecide(0, 1);
            printf("VDC detect != VDC set");
        }
    }
    drvif_vdc_select_comb(kSrcTv, uint8_t(Scaler_Get3DEnable()));
    if (channel() == 0)
        modestate_tv_fit_capture_lines();
    // Closed captions follow the display: they are stopped when this path shows on display 1 and
    // started when it shows on display 0.
    if (Scaler_GetVbiCCPlaying(0) != 0) {
        if (display_d() == 1)
            Scaler_StopVbiCC(0);
    } else if (display_d() == 0) {
        Scaler_PlayVbiCC(0);
    }
    return 1;
}

// Work of an active-state check without H/V lock: it puts the decoder loops into their unlocked
// settings and drops frame sync. On the main path it also tells the UI and returns 0.
uint8_t check_unlocked()
{
    if (CTVGetModeIndex() == kModeId576i)
        drvif_vdc_set_field_mode(kFieldMode625);
    set_hstate_normal();
    tv_goodsignal_count = 0;
    if (drvif_vdc_get_vloop() != kVloopUnlocked) {
        printf("[h/v unlocked]vloop : %x\n", drvif_vdc_get_vloop());
        drvif_vdc_set_vloop(kVloopUnlocked);
    }
    if (drvif_vdc_get_vsync_cntl_mode() != 0) {
        drvif_vdc_set_vsync_cntl_mode(0);
        printf("reset vsync mode ");
    }
    ucVloopCheckCount = 0;
    Scaler_StopVbiCC(0);
    call_hook();
    CTVFrameSyncDecide(0, 1);

    // The sub path neither notifies the UI nor counts failures; the multi-picture setting alone
    // decides whether it still counts as good.
    if (channel() == 1)
        return Scaler_MpGetParam(SLR_MP_ENABLE) != 0 ? 1 : 0;
    const uint8_t fails = uint8_t(info(SLR_INPUT_FAIL_COUNT));
    // The message goes out on the first failure and again on each check until the UI reports the
    // no-signal state. From then on only a fail count of 0, left by a locked check, makes it go
    // out again.
    if (!(fails != 0 && Scaler_GetUiSignalState() == kUiNoSignalState)) {
        printf("Scaler_SendMessageToUI(_FL2UI_MAIN_NO_SIGNAL);");
        Scaler_SendMessageToUI(_FL2UI_MAIN_NO_SIGNAL);
    }
    // The count stops at 250. It is read back as 8 bits, so a wrap to 0 would look like a first
    // failure and send the message again.
    if (fails < kFailCountMax)
        set_info(SLR_INPUT_FAIL_COUNT, uint16_t(fails + 1));
    return 0;
}

// The capture length before overscan for a changed decoder line count.
uint8_t apply_field_lines(uint16_t lines, uint16_t captureLength)
{
    // Length and line count are stored before the re-setup is posted, because the posted command
    // is what applies them. The return value 0 is passed on as the fitting's "changed" answer.
    set_info(SLR_INPUT_ORG_IPV_ACT_LEN, captureLength);
    drvif_vdc_set_field_lines(lines);
    CTVFrameSyncDecide(0, 1);
    Scaler_PostCommand(resetup_of_path());
    return 0;
}

bool standard_lines(uint16_t lines) { return lines == 262 || lines == 263 || lines == 312 || lines == 313; }

}  // namespace

uint8_t CTVGetModeIndex()
{
    // With g_bVDCFreeRunWithNoSignal at 1 the automatic standard falls in the 625-line family, so
    // an undecided signal gets mode 89. At 0 it would get mode 88.
    const uint8_t mode = fw_tv_getvideomode();
    const bool family525 = mode == ZNTSC || mode == ZPAL_M || mode == ZNTSC_443 || mode == ZPAL_60 ||
                           (mode == kVideoModeAuto && g_bVDCFreeRunWithNoSignal == 0);
    return family525 ? kModeId480i : kModeId576i;
}

uint8_t CTVGetInitFlag() { return bCTVInit; }
void CTVIncChangeColorStdCount() { ++g_ulChangeColorStdCount; }

CTV_CHECK_MODE_HOOK CTVSetCheckModeHook(CTV_CHECK_MODE_HOOK hook)
{
    pCTVCheckModeHook = hook;
    return hook;
}

// Returns 0 and keeps the earlier table when given null. The pointer is stored as it is, so the
// caller keeps ownership and must not free the table while it is in use.
int tv_regTable(int type, void* table)
{
    if (table == nullptr)
        return 0;
    if (type == 0)
        pTvTimingTable = static_cast<const uint16_t*>(table);
    else if (type == 1)
        pTvTable1 = table;
    return 1;
}

void CTVInitial(const InputSrcTableRow* row)
{
    printf("[CTVInitial]");
    Scaler_SetDisplayReadyGate(0);
    fwif_tv_IncPlayIndex();
    bCTVInit = 1;
    tv_goodsignal_count = 0;
    drvif_vdc_set_adc_power(1);
    drvif_vdc_3d_disable();

    // The decoder's 3D function is switched off above before its slot is freed, so it does not
    // work in memory that has been given back. Freeing first also lets a repeated CTVInitial
    // replace its own block.
    drvif_memory_free_slot(SLR_MEM_VDC);
    const uint32_t address = drvif_memory_alloc_slot(SLR_MEM_VDC, SLR_MEM_VDC_SIZE, kMemFlag);
    printf("VDC get addr = %x, _SDRAM_3D_COM_USE = %x\n", address, SLR_MEM_VDC_SIZE);
    // A block that could not be placed is not handed to the decoder's DMA.
    if (address != SLR_MEM_NO_ADDR)
        drvif_vdc_set_memory(address);
    else
        printf("[CTVInitial] no comb memory for the decoder\n");

    // A missing path record is only logged; the remaining steps still run with whatever input path
    // the decoder has.
    init_tv_input(row);
    drvif_vdc_reg916c_init();
    drvif_vdc_set_r916c_lo(kReg916cTv);
    Vl_Sleep(kInitWaitMs);
    fw_tv_GetAndSetVideoMode();
}

uint8_t CTVDetectMode(const InputSrcTableRow*)
{
    printf("[CTVDetectMode]");
    const bool cvt = scaler_2Dcvt3D_get_userEnableStatus() != 0;
    if (cvt)
        Scaler_SetPreATVCheckFailFlag(0);
    // During a channel scan the detection leaves the decoder and the pending counters alone. This
    // is the only way it reports no signal.
    if (Scaler_GetTVScanState() != 0)
        return _MODE_NOSIGNAL;

    tv_goodsignal_count = 0;
    drvif_vdc_set_hstate(kHStateNormal);
    ucVloopCheckCount = 0;
    printf("g_bCheckModeGetColorStd=%d, g_ulChangeColorStdCount=%d, fw_tv_getvideomode()=%x\n",
           g_bCheckModeGetColorStd, int(g_ulChangeColorStdCount), fw_tv_getvideomode());
    // The wait gives an unlocked decoder time to settle, and is needed only when a standard change
    // is pending or the standard is automatic. It is skipped when the preceding check has already
    // found and tuned the standard.
    if (g_bCheckModeGetColorStd == 0 && (g_ulChangeColorStdCount != 0 || auto_standard()) &&
        drvif_vdc_get_status(VDC_STATUS_ALL_LOCK) == 0) {
        printf("[CTVDetectMode]delay 500ms");
        Vl_Sleep(kDetectWaitMs);
    }
    // The standard is searched only when the decoder reports a mode change, and the tuner is
    // touched only for a usable answer: neither 0 nor VDC_MODE_NONE.
    if (auto_standard() && g_bCheckModeGetColorStd == 0 && drvif_vdc_check_mode_change(kSrcTv) != 0) {
        printf("start  fw_tv_getcolorstandard()");
        const uint8_t s = fw_tv_getcolorstandard();
        printf("\n[CTVDetectMode]@@@ucVideoMode=%x\n", s);
        if (s != 0 && s != VDC_MODE_NONE)
            retune(s);
    }
    // The flag is good for one detection. Left set, it would keep later detections from waiting
    // and from looking for a new standard.
    g_bCheckModeGetColorStd = 0;
    if (g_ulChangeColorStdCount != 0)
        --g_ulChangeColorStdCount;

    if (VDC_Detect() == _MODE_SUCCESS) {
        drvif_vdc_secam_adjust();
        if (display_d() == 0 && Scaler_IsVbiCCMode() == 1) {
            Scaler_VbiCCSlotEnable();
            Scaler_PlayVbiCC(0);
        }
        return _MODE_SUCCESS;
    }

    printf("fw_tv_getvideomode()=0x%x, g_bVDCFreeRunWithNoSignal=0x%x\n", fw_tv_getvideomode(),
           g_bVDCFreeRunWithNoSignal);
    // No mode was recognised, so a fixed timing stands in and success is still reported. For
    // example, automatic with the build option at 1 gives mode 89, 313 lines and a 720 by 288
    // capture.
    const DefaultTiming& t = kDefaultTimings[CTVGetModeIndex() == kModeId480i ? 0 : 1];
    if (t.modeId == kModeId576i)
        drvif_vdc_set_field_mode(kFieldMode625);
    set_info(SLR_INPUT_MODE_CURR, t.modeId);
    drvif_vdc_set_field_lines(t.fieldLines);
    const char* name = t.modeId == kModeId480i ? "480i" : "576i";
    if (cvt)
        printf("[2D3D][ATV] DETECT FAIL@%s", name);
    printf("%s", name);
    Scaler_ModeSetModeInfo(SLR_MODE_IHTOTAL, t.hTotal);
    Scaler_ModeSetModeInfo(SLR_MODE_IHSTARTPOS, t.hStart);
    Scaler_ModeSetModeInfo(SLR_MODE_IHWIDTH, t.hWidth);
    Scaler_ModeSetModeInfo(SLR_MODE_IVSTARTPOS, t.vStart);
    Scaler_ModeSetModeInfo(SLR_MODE_IVHEIGHT, t.vHeight);
    return _MODE_SUCCESS;
}

void CTVInProcSetup()
{
    if (Scaler_GetTVScanState() != 0)
        return;
    CAVSVMeasureSetup();
    drv_scaler_set_vgip_source(channel(), kVgipSourceDecoder, 0);
    drv_scaler_vgip_enable(display_d(), 1);

    Scaler_Set_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Enable_Flag(1);
    // The panel's vertical total limits are chosen by the input rate: 598 lies within 30 of 600
    // and takes the 60 Hz pair. At 550 neither range fits and the limit is switched off again
    // rather than left with old bounds.
    if (Scaler_Get_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Enable_Flag() == 1) {
        const uint32_t v = Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_V_FREQ);
        // The larger value comes first in the subtraction because both are unsigned; a negative
        // difference would wrap to a huge number.
        const auto near = [v](uint32_t f) { return (v > f ? v - f : f - v) < kVFreqTolerance; };
        if (near(kVFreq50)) {
            Scaler_Set_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Upper(Panel_GetVTotalMax50Hz());
            Scaler_Set_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Lower(Panel_GetVTotalMin50Hz());
        } else if (near(kVFreq60)) {
            Scaler_Set_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Upper(Panel_GetVTotalMax60Hz());
            Scaler_Set_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Lower(Panel_GetVTotalMin60Hz());
        } else {
            Scaler_Set_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Enable_Flag(0);
        }
    }
    bDecoderModeForced = 0;
}

uint8_t CTVCheckMode(const InputSrcTableRow*)
{
    // Cleared on every check, so that only a standard found in this very check can make the next
    // detection skip its search.
    g_bCheckModeGetColorStd = 0;
    clear_panel_background();
    if (Scaler_GetTVScanState() != 0) {
        printf("222222222222222!");
        return 0;
    }
    // While the VO record is valid the check reports a good signal without looking at the decoder,
    // so lost lock does not end the state.
    if (Scaler_GetVoValid() == 1)
        return 1;
    return hv_locked() ? check_locked() : check_unlocked();
}

void CTVRelease(const InputSrcTableRow* row)
{
    bCTVInit = 0;
    printf("\n[CTVRelease]");
    printf("Disable VDC mode change interrupt");
    drvif_vdc_set_interrupt(kVdcInterruptOff);
    drvif_vdc_set_field_mode(kFieldModeAuto);
    Scaler_Set_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Enable_Flag(0);
    drvif_vdc_set_afe_path(0);
    Scaler_TimerCancel(SCALER_TIMER_TV);
    Scaler_Set3DEnable(0);
    drvif_vdc_3d_disable();
    drvif_memory_free_slot(SLR_MEM_VDC);

    drvif_ifd_release();
    Scaler_StopVbiCC(0);
    Scaler_VbiCCSlotDisable();

    // The source type is the high byte of srcId. The converter stays powered when the row's type
    // is TV or VO and is switched off for other types; a null row counts as type 0.
    const uint8_t type = row != nullptr ? uint8_t(row->srcId >> 8) : 0;
    if (type != _SRC_TV && type != _SRC_VO)
        drvif_vdc_set_adc_power(0);
}

// Switches the display between free run (0) and following the input (1). Unstable input takes
// effect at once, whereas stable input must last for 20 counted calls before the next one
// switches. A stable of 0 also restarts that count.
void CTVFrameSyncDecide(uint8_t stable, uint8_t fromCheck)
{
    if (scaler_2Dcvt3D_isTvVgip2Active() != 0) {
        drvif_scaler_set_display_timing_mode(1);
        return;
    }
    // Calls from the periodic check leave the timing mode alone while last-line tuning or a forced
    // free run is in charge; calls with another fromCheck value skip this test.
    if (fromCheck == 1 && (Scaler_IsFRCLastLineTuneAllowed() == 1 || Scaler_IsForceFreeRun() == 1))
        return;
    if (channel() == 1)
        return;
    if (stable == 0) {
        drvif_scaler_set_display_timing_mode(0);
        bTvFrameSync = 0;
        ucFrameSyncWaitCount = 0;
        return;
    }
    // Calls 1 to 20 only count; call 21 is the first to go on to the lock test.
    if (ucFrameSyncWaitCount < kFrameSyncChecks) {
        ++ucFrameSyncWaitCount;
        return;
    }
    if (hv_locked()) {
        const uint8_t k = kind();
        // For 3D kinds 1 and 2 the timing mode comes from the 3D driver's flag, not from a fixed
        // 1. bTvFrameSync is set either way, so a later loss of lock returns the display to mode
        // 0.
        drvif_scaler_set_display_timing_mode(k == 1 || k == 2 ? uint8_t(drvif_scaler3d_get_frameSyncFlag()) : 1);
        bTvFrameSync = 1;
        return;
    }
    if (bTvFrameSync == 1) {
        drvif_scaler_set_display_timing_mode(0);
        bTvFrameSync = 0;
    }
    ucFrameSyncWaitCount = 0;
}

// Fits the capture when the decoder delivers a different number of lines than it was set for.
// Returns 0 when a new length was stored and a re-setup posted, 1 when nothing changed.
uint8_t modestate_tv_fit_capture_lines()
{
    uint16_t measured = 0;
    const uint8_t detected = drvif_vdc_get_mode(1);
    // The line count is trusted only for a locked NTSC or PAL signal with noise of at most 64. The
    // measuring call comes last, so it runs only when the other conditions hold.
    if (drvif_vdc_is_locked() == 0 || drvif_vdc_get_noise_level() > kNoiseFitMax ||
        (detected != VDC_NTSC && detected != VDC_PAL) || drvif_vdc_check_vlines(&measured) == 0)
        return 1;

    const int s = int((IoReg_Read32(kCaptureVMain) >> 16) & 0xfff);
    const int l = int(info(SLR_INPUT_IPV_ACT_LEN));
    const int a = int(drvif_vdc_get_field_lines());
    const int d = measured;
    const uint32_t m = info(SLR_INPUT_MODE_CURR);
    // Here s is the capture start, l its length, a the lines the decoder is set to and d the lines
    // measured. A capture that already reaches a is left alone.
    if (s + l >= a)
        return 1;

    // The input has a normal line count for its mode. If the decoder is set to one as well there
    // is nothing to do; otherwise an earlier fit is undone with the table's capture length.
    if ((m == kModeId480i && (d == 262 || d == 263)) || (m == kModeId576i && (d == 312 || d == 313))) {
        if (standard_lines(uint16_t(a)))
            return 1;
        if (pTvTimingTable == nullptr) {
            printf("[TV] no TV timing table: capture lines kept\n");
            return 1;
        }
        // Value 4 of the mode's nine-value row: index 4 for mode 88, and 9 + 4 = 13 for mode 89.
        const uint16_t length = pTvTimingTable[(m - kModeId480i) * kTimingRowValues + kTimingCaptureLength];
        return apply_field_lines(uint16_t(d), length);
    }
    // The length changes by as much as the line count, which keeps the gap below the capture. With
    // s = 20, l = 240, a = 263 and d = 260 it becomes 237, and the gap stays 3 lines.
    if (d <= s + l + 5)
        return apply_field_lines(uint16_t(d), uint16_t(l - a + d));
    // For a longer field that is still short of the standard, five extra lines are kept free. With
    // s = 20, l = 230, a = 255 and d = 261 the lower bound is 260, the length becomes 231 and the
    // gap grows from 5 to 10.
    if (((m == kModeId480i && d < 263) || (m == kModeId576i && d < 313)) && d >= 2 * a - s - l)
        return apply_field_lines(uint16_t(d), uint16_t(l - a + d - 5));
    return 1;
}

// Averages three noise readings and loads the matching row of kNoiseRows into peaking, spatial and
// temporal noise reduction, but only when the average has moved far enough from the last one
// applied.
void CTVNoiseAdapt()
{
    const VIP_SOURCE_TIMING w = drvif_color_sharpness_source_check(0);
    const ScanModeRow* table = drvif_color_get_scan_mode_table();
    const bool haveRow = table != nullptr && w < SCAN_MODE_ROWS;
    const uint32_t tablePath = haveRow ? uint32_t(table[w].value[1]) & 7 : 0;
    // Three readings of up to 255 each: the sum needs more than 8 bits.
    uint16_t sum = 0;
    for (int i = 0; i < 3; ++i)
        sum = uint16_t(sum + drvif_vdc_get_noise_level());
    const uint8_t n = uint8_t(sum / 3);

    const uint8_t source = scaler_2Dcvt3D_get_vgip2EnableStatus() != 0
                               ? scaler_2Dcvt3D_get_vgip1SrcIdx()
                               : uint8_t(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_UI_SOURCE));
    // Below noise-reduction level 4 the peaking is bypassed and the scan-mode table's path is
    // used; no noise row is loaded and the cached average stays as it was.
    if (fwif_color_get_DNR_level(source) < kDnrLowLevel) {
        IoReg_SetBits(kPeakingBypass, kPeakingBypassBit);
        if (haveRow)
            IoReg_Mask32(kPeakingPath, ~kPeakingPathBits, tablePath << 1);
        return;
    }
    // A change of less than 5 is ignored, so that the filters do not flip at a row limit. With 18
    // cached, 22 changes nothing although it belongs to the next row, while 23 loads that row.
    if (std::abs(int(n) - int(tv_noise_cache)) < kNoiseStep)
        return;
    printf("which_source=%d, Pre_Vd_noise_status=%d,Current_Vd_noise_status=%d\n", int(w), tv_noise_cache, n);

    const NoiseRow* row = &kNoiseRows[0];
    while (n > row->maxNoise)
        ++row;
    tv_noise_cache = n;
    IoReg_Mask32(kPeakingBypass, ~kPeakingBypassBit, row->bypass != 0 ? kPeakingBypassBit : 0);
    if (row->path != kPathFromTable)
        IoReg_Mask32(kPeakingPath, ~kPeakingPathBits, uint32_t(row->path) << 1);
    else if (haveRow)
        IoReg_Mask32(kPeakingPath, ~kPeakingPathBits, tablePath << 1);
    drvif_color_noisereduction_spatialc(0, row->chroma, 1);
    drvif_color_noisereduction_spatialy(0, row->luma, 1);
    drvif_color_rtnr_set_y_coef(0, row->stepWord);
    drvif_color_rtnr_set_y_thresholds(0, row->thresholds);
}

// Forces the decoder to PAL, with automatic detection off, while the standard is automatic and the
// display's forced background is off. Returns 1 as long as the forced mode applies and 0
// otherwise; restore = 1 ends it.
int CTVForceDecoderMode(uint8_t restore)
{
    const auto write_mode = [](uint8_t standard, bool autoBit) {
        // Only bits 2:0 and bit 7 are replaced; the other bits of the register keep their values.
        IoReg_Mask32(kVdcSetMode, ~(kVdcSetModeStd | kVdcSetModeAuto),
                     (standard & kVdcSetModeStd) | (autoBit ? kVdcSetModeAuto : 0));
    };
    const bool autoMode = auto_standard();
    if (restore == 1) {
        if (bDecoderModeForced != 0 && autoMode)
            write_mode(ucDecoderModeSaved, true);
        bDecoderModeForced = 0;
        return 0;
    }
    if (!autoMode) {
        // The user has left automatic mode while PAL was forced: the saved standard goes back with
        // the automatic bit clear.
        if (bDecoderModeForced != 0) {
            write_mode(ucDecoderModeSaved, false);
            bDecoderModeForced = 0;
        }
        return 0;
    }
    if ((IoReg_Read32(dtg_reg::kMainControl) & dtg_reg::kMainForceBg) == 0) {
        // The standard is saved only on the first call. A later call would read back the forced
        // PAL and lose the value to restore.
        if (bDecoderModeForced == 0) {
            ucDecoderModeSaved = uint8_t(IoReg_Read32(kVdcSetMode) & kVdcSetModeStd);
            write_mode(VDC_PAL, false);
            bDecoderModeForced = 1;
        }
        return 1;
    }
    if (bDecoderModeForced != 0) {
        write_mode(ucDecoderModeSaved, true);
        bDecoderModeForced = 0;
    }
    return 0;
}

void CTVRestartDisplay(uint8_t display)
{
    // The background covers the picture before its path is disabled, and the posted re-setup later
    // brings the path up again.
    Scaler_ForceBg(display, 0, 1);
    drvif_mode_disable_path(display);
    drvif_vdc_set_field_mode(kFieldModeAuto);
    drvif_vdc_3d_disable();
    Scaler_TimerCancel(SCALER_TIMER_TV);
    Scaler_PostCommand(display == 1 ? _UI2FL_SUB_RESETUP : _UI2FL_MAIN_RESETUP);
}
