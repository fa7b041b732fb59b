// The display timing step before a display is switched on (the frame-sync
// attempt, or the free-run memory and the zoom a set-up asks for) and the
// zoom of the main picture: the FRC zoom, which reprograms windows and
// scalers between input frames at real-time priority, and the zoom of a
// frame-synced VO picture after the video firmware has zoomed its output.
#include <algorithm>
#include <cstdio>
#include <sched.h>

#include "inputs/adc.h"
#include "platform/dtg_regs.h"
#include "platform/board.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "scaler/control/modestate/modestate.h"
#include "scaler/control/modestate/modestate_decide.h"
#include "scaler/control/modestate/modestate_search.h"
#include "scaler/control/modestate/modestate_src_handler.h"
#include "scaler/control/modestate/modestate_vo.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/control/scaler_size_position.h"
#include "scaler/control/scaler_task.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_3ddma.h"
#include "scaler/display/scaler_capture.h"
#include "scaler/display/scaler_clock.h"
#include "scaler/display/scaler_di.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_frame_buffers.h"
#include "scaler/display/scaler_overscan.h"
#include "scaler/display/scaler_ratio.h"
#include "scaler/display/scaler_scale.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/pq/color_scaleup.h"
#include "scaler/timing/framesync.h"
#include "scaler/timing/mode_measure.h"
#include "scaler/timing/syncproc.h"

// High while a frame-synced VO zoom is in progress. modestate_set_zoom raises it before the
// firmware is told to zoom and drops it itself if that command fails; otherwise
// modestate_set_zoom_di_memory drops it as its last step. The FRC zoom does not touch it.
uint8_t bModestateZoomBusy;

namespace {

using namespace dtg_reg;

// Input events of the main capture channel.
constexpr uint32_t kVgipStatusMain = 0xb8022214;
constexpr uint32_t kInputVsyncEvent = 1u << 26;
constexpr uint32_t kCaptureEvent = 1u << 25;
// Capture window of channel 1: H start 28:16, width 12:0; V start 27:16,
// length 11:0.
constexpr uint32_t kCaptureH = 0xb8022218, kCaptureV = 0xb802221c;
constexpr uint32_t kCaptureHStartField = 0x1fffu << 16, kCaptureWidthField = 0x1fff;
constexpr uint32_t kCaptureVStartField = 0xfffu << 16, kCaptureLengthField = 0xfff;
// VGIP delay of each channel: the DI H delay in bits 18:8.
constexpr uint32_t kVgipDelay[2] = {0xb8022224, 0xb8022258};
constexpr uint32_t kDiHDelayShift = 8, kDiHDelayField = 0x7ffu << kDiHDelayShift;
// VGIP-to-DI path: bits 0-3.
constexpr uint32_t kDiPath = 0xb8022284;
constexpr uint32_t kDiPathBit0 = 1u << 0, kDiPathSub = 1u << 1, kDiPathMain = 1u << 2, kDiPathBit3 = 1u << 3;
constexpr uint32_t kVideoPath = 0xb801c404, kVideoPathBit0 = 1u << 0;

// DI block.
constexpr uint32_t kDiControl = 0xb8024000, kDiControl3A = 1u << 4;
constexpr uint32_t kDiSize = 0xb802400c;
constexpr uint32_t kDiSizeKeep = 1u << 31;
constexpr uint32_t kDiWidthShift = 20, kDiField = 0x7ff, kDiLinesShift = 10, kDiLines = 0x3ff;
// Keeps bit 31 and the line count in bits 19:10, so a write through this mask replaces just the
// width in bits 30:20 and the blank in bits 9:0.
constexpr uint32_t kDiSizeReadKeep = 0x800ffc00;  // bit 31 and bits 19:10
constexpr uint32_t kDiReadBlank = 0x40;
constexpr uint32_t kDiReadStart = 0xb8024010;
constexpr uint32_t kDiCut4 = 1u << 6, kDiRtnrRelease = 1u << 19;
constexpr uint32_t kDiReadStartShift = 8, kDiReadStartField = 0x7ffu << kDiReadStartShift;
constexpr uint32_t kDiSource = 0xb802404c, kDiSourceBit0 = 1u << 0, kDiSourceDecoder = 1u << 7;
constexpr uint32_t kDi5A = 0xb8024208, kDi5ABit = 1u << 9;
constexpr uint8_t kFromDecoderRaw = 6;  // 'from' code whose DI source bit 7 is set

// Main scale-down: H factor 23:0, phase 15:8, the step 13:0, the segments
// 11:0 and 27:16.
constexpr uint32_t kSdHFactor = 0xb802520c, kSdPhase = 0xb8025214, kSdStep = 0xb8025218, kSdSegments = 0xb802521c;
constexpr uint32_t kFrameSyncStatus = 0xb8025200, kFrameSyncFlags = 0xff;

// Memory read of the main display: bit 0 apply, bit 2 frame-sync memory,
// bits 6 and 7 the display buffer mode and its flipped form.
constexpr uint32_t kMainDisplayRead = 0xb8027328;
constexpr uint32_t kReadApply = 1u << 0, kReadFrameSync = 1u << 2, kReadBuffer = 1u << 6, kReadFlip = 1u << 7;
constexpr uint32_t kMemoryApply = 0xb8027330, kMemoryApplyBit = 1u << 0;

// Scale-up control of the main display.
constexpr uint32_t kScaleUpControl = 0xb8029004;
constexpr uint32_t kUpH = 1u << 0, kUpV = 1u << 1, kUp422 = 1u << 9, kUpInterlaceNoDi = 1u << 11, kNoVUp = 1u << 22;
constexpr uint32_t kUzuMaxMemWidth = 720, kUzuMinDispWidth = 1280;
// The scale-up registers in the order the FRC zoom writes them.
constexpr uint32_t ScaleUpRegImage::*kScaleUpOrder[] = {
    &ScaleUpRegImage::vFactor, &ScaleUpRegImage::hFactor,     &ScaleUpRegImage::inputSize,
    &ScaleUpRegImage::segment, &ScaleUpRegImage::segmentCopy, &ScaleUpRegImage::centre,
    &ScaleUpRegImage::step2,   &ScaleUpRegImage::step1,       &ScaleUpRegImage::phases,
};
// Entry i here is the address for member i of kScaleUpOrder, so both tables must be reordered
// together. The assertion below catches a difference in length but not a swapped pair.
constexpr uint32_t kScaleUpRegs[] = {0xb802900c, 0xb8029008, 0xb8029028, 0xb8029018, 0xb802901c,
                                     0xb8029020, 0xb8029010, 0xb8029014, 0xb8029024};
static_assert(sizeof kScaleUpOrder / sizeof kScaleUpOrder[0] == sizeof kScaleUpRegs / sizeof kScaleUpRegs[0],
              "one register per image word");

// Scaling flags of a display record.
constexpr uint8_t kScaleVUp = 1, kScaleVDown = 2, kScaleHUp = 4, kScaleHDown = 8;

constexpr uint32_t kRatioNonLinear = 5;
constexpr uint32_t kRatioNarrow34 = 1, kRatioNarrow78 = 20;
constexpr uint8_t kStructureRsv0 = 7;
constexpr uint8_t kVgip2Active = 3;
constexpr int kMode3D1 = 1;
constexpr uint32_t kPipTypeSingleWindow = 1;
constexpr uint32_t kDiMemWidth3A = 960;
// Ratios are percentages with 100 as no zoom. Subtracting from 200 mirrors a ratio about 100,
// which turns a magnification into a crop and back: 120 becomes 80, and 90 becomes 110.
constexpr float kNoZoom = 100.0f, kZoomMirror = 200.0f;

uint32_t info(uint32_t field) { return Scaler_DispGetInputInfo(field); }
// Values are cut to 16 bits on the way in, so a negative or larger result must be dealt with
// before it is stored.
void set_info(uint32_t field, uint32_t value) { Scaler_DispSetInputInfo(field, uint16_t(value)); }
uint8_t display_d() { return uint8_t(info(SLR_INPUT_DISPLAY)); }
uint8_t channel() { return info(SLR_INPUT_CHANNEL) != 0 ? SLR_CH2 : SLR_CH1; }
bool status(uint8_t d, uint32_t bit) { return Scaler_DispGetStatus(d, bit) != 0; }
bool frame_synced() { return info(SLR_INPUT_FRAMESYNC) != 0; }
bool flipped() { return Scaler_GetPanelFlip() != 0; }
bool nonlinear() { return Scaler_IsRatioType(kRatioNonLinear) != 0; }
uint8_t kind() { return GET_IS3DFMT(Scaler3DMode); }
uint8_t structure() { return GET_HDMI_3DTYPE(Scaler3DMode); }
int tick_of(uint8_t d) { return d == SLR_SUB_DISPLAY ? _UI2FL_SUB_TICK : _UI2FL_MAIN_TICK; }
void wait_input_frames(int n)
{
    // Waits on the vsync event once per frame, so the call blocks for n input frames.
    // wait_capture_edges differs in waiting for a pulse of the capture bit in the same register.
    for (int i = 0; i < n; ++i)
        drv_scaler_wait_event(kVgipStatusMain, kInputVsyncEvent);
}
void wait_capture_edges(int n)
{
    for (int i = 0; i < n; ++i)
        drv_scaler_wait_pulse(kVgipStatusMain, kCaptureEvent);
}
void wait_display_lines(int n)
{
    for (int i = 0; i < n; ++i)
        drv_scaler_wait_dline();
}

// The memory line count of the capture: doubled for a de-interlaced
// picture, less the four cut lines where the DI cuts them.
uint32_t memory_lines(uint8_t d)
{
    const uint32_t lines = info(SLR_INPUT_IPV_ACT_LEN);
    if (!status(d, SLR_DISP_DI))
        return lines;
    // For 540 captured lines the de-interlaced picture holds 1080 lines in memory, or 1076 with
    // the cut. Without DI the count stays 540.
    return drv_scaler_is_di_cut4(d) == 1 ? 2 * lines - 4 : 2 * lines;
}

// The pattern-retarder panel's 2D VO or VGIP2 picture without a 3D
// structure: the 3D DMA path carries it.
bool pr_2d_vo_or_vgip2(uint8_t s, uint8_t g2)
{
    return kind() == 0 && structure() == kStructureRsv0 && Panel_Get3DPRPanel() != 0 &&
           ((s == _SRC_VO && g2 == 0) || g2 == kVgip2Active);
}
bool pr_2d_hdmi_mode1(uint8_t s)
{
    return kind() == 0 && structure() == kStructureRsv0 && Panel_Get3DPRPanel() != 0 && s == _SRC_HDMI &&
           Scaler_Get3DMode() == kMode3D1;
}

void check_display_clock()
{
    // In gating mode the underflow check belongs to the second display clock, so the check must
    // follow the mode that is current at the time of the call.
    if (Scaler_IsGatingMode() != 0)
        drvif_clock_check_dclk2_underflow();
    else
        drvif_clock_check_dclk_underflow();
}

// Used wherever a picture is shown gated instead of locked: when gating is already selected, for a
// VO picture in the display timing step, and when a VO lock attempt fails after a zoom. The mode
// is set first, then the video-out DMA ratio is run with 0 and then 1.
void set_gating()
{
    framesync_set_gating_mode();
    framesync_set_vodma_ratio(0);
    framesync_set_vodma_ratio(1);
}

// A changed timing or a failed frame sync: the picture is hidden and the
// capture stopped.
void stop_display(uint8_t d)
{
    // The background goes up before the path and the capture are stopped, so the viewer sees the
    // background and not a broken picture.
    Scaler_ForceBg(d, 0, 1);
    drvif_mode_disable_path(d);
    drvif_mode_disable_vgip(d);
}

// The frame-sync branch of the display timing step: 1 synchronised, 0 when
// a retry or the return to search has been arranged.
uint8_t framesync_display(uint8_t d, uint8_t s, uint8_t g2)
{
    if (s == _SRC_VGA)
        drvif_scaler_update_mode_para();
    drvif_memory_set_main_display_size();
    // Decided once and used twice: the 3D DMA is set up here, and in gating mode its vertical
    // total and the panel background are set after the gating mode itself.
    const bool viaDma = pr_2d_vo_or_vgip2(s, g2);
    if (viaDma)
        memory_3ddma_control();
    if (pr_2d_hdmi_mode1(s))
        memory_3ddma_control();

    if (Scaler_IsGatingMode() != 0) {
        set_gating();
        if (viaDma) {
            drvif_clock_set_dma_dvtotal(2);
            Scaler_SetPanelBg(0);
        }
    } else {
        if (s == _SRC_VO) {
            // A VO picture makes no lock attempt: it is always shown gated.
            set_gating();
        } else if (FrameSync_do() != 0) {
            // One retry of the step, then back to the search.
            drvif_scaler_set_display_timing_mode(0);
            // The fail count lives in the display record and so carries over between calls. The
            // first failed lock stores 1 and posts the display-on command, which brings another
            // attempt; a second failure finds the 1, hides the picture and returns the state
            // machine to search.
            if (info(SLR_INPUT_FAIL_COUNT) != 0) {
                stop_display(d);
                set_info(SLR_INPUT_STATE, _MODE_STATE_SEARCH);
                modestate_post_tick(tick_of(d));
                // Cleared on giving up, so that the next picture found by the search gets its own
                // retry.
                set_info(SLR_INPUT_FAIL_COUNT, 0);
            } else {
                Scaler_PostCommand(_UI2FL_ZOOM_DISPLAY_ON);
                set_info(SLR_INPUT_FAIL_COUNT, 1);
            }
            return 0;
        }
        ADC_FixCaptureVStart();
    }
    // A success also ends the retry sequence. Without this an old failure would make the next
    // single one count as the second and send the display back to search.
    set_info(SLR_INPUT_FAIL_COUNT, 0);
    // The guard is off just for a TV source whose zoom guard option is 0; other sources have it on
    // whatever the option says.
    const uint8_t guard = s != _SRC_TV || Scaler_GetZoomGuardOption() != 0 ? 1 : 0;
    drvif_scaler_set_timing_guard(d, guard);
    return 1;
}

void free_run_display(uint8_t d, uint8_t s, uint8_t g2)
{
    if (s == _SRC_VGA)
        drvif_scaler_update_mode_para();
    drvif_memory_set_frame_buffers();
    if (Scaler_IsMemExtraBufferOn() == 1) {
        if (s == _SRC_VO) {
            // A VO picture skips the extra-buffer zoom when the panel supports both 3D and 120 Hz
            // and the VGIP2 state is 3 or higher. If one of the three is missing, the zoom is
            // applied.
            if (!(Panel_Get3DSupport() != 0 && Panel_Get120HzSupport() != 0 && g2 >= kVgip2Active))
                Scaler_ApplyExtraBufferZoom();
        } else {
            // Both ratios start at 100 so they hold a defined value before the call. The returned
            // ratio is mirrored, so 90 asks for a zoom of 110. As the source is not VO here,
            // modestate_set_zoom takes the FRC path unless it refuses the zoom.
            float h = kNoZoom, v = kNoZoom;
            if (Scaler_GetExtraBufferZoom(&h, &v) == 1) {
                printf("modestate_set_zoom_proc => HsizeValue:%x, VsizeValue:%x\n", unsigned(h), unsigned(v));
                modestate_set_zoom(kZoomMirror - h, kZoomMirror - v);
            }
        }
    }
    ADC_FixCaptureVDelay();
    if (d == SLR_MAIN_DISPLAY)
        drvif_scaler_clear_ivs2dvs_delay();
    modestate_tv_clear_lastline_bit();
}

// The smaller of display and capture width, made even, stands for both in
// the memory; the length is the display length up to the memory lines. Then
// the scaling flags from the sizes.
void fit_memory_sizes(uint8_t d, uint32_t lines)
{
    const uint32_t dispWid = info(SLR_INPUT_DISP_WID), capWid = info(SLR_INPUT_IPH_ACT_WID);
    // Rounds up to even: a 1365-wide display with a 1920-wide capture gives 1366, stored as
    // display, capture and memory width, so the picture is scaled down only. A 719-wide capture on
    // a 1920-wide display gives 720, stored as the input width, and is scaled up only.
    const uint32_t width = (std::min(dispWid, capWid) + 1) & ~1u;
    set_info(dispWid < capWid ? SLR_INPUT_DISP_WID : SLR_INPUT_IPH_ACT_WID, width);
    set_info(SLR_INPUT_CAP_WID, width);
    set_info(SLR_INPUT_MEM_ACT_WID, width);
    const uint32_t dispLen = info(SLR_INPUT_DISP_LEN);
    // The height is not rounded. With 480 memory lines and a 1080-line display the memory keeps
    // 480 lines and scales up; with 1080 memory lines and a 768-line display it keeps 768 and
    // scales down.
    const uint32_t length = dispLen < lines ? dispLen : lines;
    set_info(SLR_INPUT_CAP_LEN, length);
    set_info(SLR_INPUT_MEM_ACT_LEN, length);

    // The flags are worked out from the values just stored, not from the locals, because the
    // rounding may have changed a width. Since the memory size is the smaller of the two sides, a
    // direction never gets both its up and its down flag.
    Scaler_DispSetScaleFlag(d, kScaleHDown, info(SLR_INPUT_CAP_WID) < info(SLR_INPUT_IPH_ACT_WID));
    Scaler_DispSetScaleFlag(d, kScaleVDown, info(SLR_INPUT_CAP_LEN) < lines);
    Scaler_DispSetScaleFlag(d, kScaleHUp, info(SLR_INPUT_MEM_ACT_WID) < info(SLR_INPUT_DISP_WID));
    Scaler_DispSetScaleFlag(d, kScaleVUp, info(SLR_INPUT_MEM_ACT_LEN) < info(SLR_INPUT_DISP_LEN));
}

// The display window of the FRC zoom: the panel area, shrunk by a zoom-out
// ratio and narrowed by the aspect-ratio types 1 and 20, centred on the main
// display.
struct Window {
    uint32_t hOffset, vOffset, width, length;
};

Window zoom_window(uint8_t d, float h, float v)
{
    const uint32_t fullWidth = uint32_t(Panel_GetDispWidth() - Panel_GetHStartOffset());
    const uint32_t fullLength = uint32_t(Panel_GetHeight() - Panel_GetVStartOffset());
    Window w = {0, 0, fullWidth, fullLength};
    // Only ratios below 100 shrink the window; a zoom-in leaves it at full size and is made by
    // cropping the input instead. On a 1920x1080 area a ratio of 90 gives 1728x972.
    if (h < kNoZoom)
        w.width = uint32_t(float(w.width) * h / kNoZoom);
    if (v < kNoZoom)
        w.length = uint32_t(float(w.length) * v / kNoZoom);
    if (d == SLR_MAIN_DISPLAY) {
        // The narrowing applies on top of the zoom-out: 1728 becomes 1296 for the 3/4 type. It
        // must come before the centring, which then gives an offset of (1920 - 1296) / 2 = 312. A
        // sub display keeps zero offsets and is not narrowed.
        if (Scaler_IsRatioType(kRatioNarrow34) != 0)
            w.width = w.width * 3 / 4;
        else if (Scaler_IsRatioType(kRatioNarrow78) != 0)
            w.width = w.width * 7 / 8;
        w.vOffset = (fullLength - w.length) / 2;
        w.hOffset = (fullWidth - w.width) / 2;
    }
    return w;
}

// The display buffer step: the flipped form for a flipped panel's non-VO
// picture.
void display_buffers(uint8_t s, uint8_t twoPictures, uint8_t swap)
{
    if (flipped() && s != _SRC_VO)
        drvif_memory_set_fs_display_flip(twoPictures, swap);
    else
        drvif_memory_set_fs_display(twoPictures, swap);
}

// The worker at the top SCHED_FIFO priority for the scope, back to the
// normal policy at its end. A refused switch (an unprivileged process)
// leaves it at normal priority.
class RealtimeScope {
public:
    RealtimeScope()
    {
        if (board_sched_getscheduler(0) == -1) {
            printf("error");
            return;
        }
        sched_param param = {};
        param.sched_priority = sched_get_priority_max(SCHED_FIFO);
        board_sched_setscheduler(0, SCHED_FIFO, &param);
    }
    // Runs on each way out of the scope, so no later return can leave the worker at real-time
    // priority. The zeroed parameter is needed because SCHED_OTHER accepts no priority but 0.
    ~RealtimeScope()
    {
        sched_param param = {};
        board_sched_setscheduler(0, SCHED_OTHER, &param);
    }
    // A copy would have its own destructor and end the real-time priority while the first object
    // is still in scope.
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;
};

void write_scaleup_image()
{
    for (size_t i = 0; i < sizeof kScaleUpRegs / sizeof kScaleUpRegs[0]; ++i)
        IoReg_Write32(kScaleUpRegs[i], scaleup_reg_image.*kScaleUpOrder[i]);
}

// The DI read start of a de-interlaced picture that the main scale-down
// narrows: the input width the scale-down consumes for its output.
void set_di_scaledown_read()
{
    const uint32_t segments = IoReg_Read32(kSdSegments);
    const uint32_t s1 = segments & 0xfff, s2 = (segments >> 16) & 0xfff;
    // The output width comes from the two segments, the second counted twice: 100 and 200 give
    // 500. This width goes to the size register, and the input pixels consumed beyond it go to the
    // read start.
    const uint32_t y = s1 + 2 * s2;
    const uint32_t n = drvif_scaler_di_hsd_input_width(
        (IoReg_Read32(kSdPhase) >> 8) & 0xff, IoReg_Read32(kSdHFactor) & 0xffffff, IoReg_Read32(kSdStep) & 0x3fff,
        s2, s1);
    IoReg_Mask32(kDiReadStart, ~kDiReadStartField, ((n - y) & kDiField) << kDiReadStartShift);
    // Replaces the width and blank that set_di_memory has just written, while its line count
    // stays. This is why the call must come after that write.
    IoReg_Write32(kDiSize, (IoReg_Read32(kDiSize) & kDiSizeReadKeep) | (y & kDiField) << kDiWidthShift | kDiReadBlank);
}

// The DI or RTNR memory of the zoomed VO picture: the 5A layout below 960
// pixels, the 3A one from there, the RTNR layout without DI.
void set_di_memory(uint8_t d, bool di, bool rtnr)
{
    IoReg_SetBits(kDiReadStart, kDiRtnrRelease);
    const uint32_t capWid = info(SLR_INPUT_IPH_ACT_WID);
    // The width tested is the captured one, before any scale-down: 720 takes the 5A layout, while
    // 960 and 1280 take 3A. The control bits and the status flag must match the layout chosen for
    // the FIFO, so they are changed together.
    if (di && capWid < kDiMemWidth3A) {
        drvif_memory_set_di_fifo(SLR_DI_MEM_5A);
        IoReg_SetBits(kDi5A, kDi5ABit);
        IoReg_ClearBits(kDiControl, kDiControl3A);
        Scaler_DispSetStatus(d, SLR_DISP_DI_3A, 0);
        printf("\nSet ZOOM DI Memory Main 5A");
    } else if (di) {
        drvif_memory_set_di_fifo(SLR_DI_MEM_3A);
        IoReg_ClearBits(kDi5A, kDi5ABit);
        IoReg_SetBits(kDiControl, kDiControl3A);
        Scaler_DispSetStatus(d, SLR_DISP_DI_3A, 1);
        printf("\nSet ZOOM DI Memory Main 3A");
    } else {
        drvif_memory_set_di_fifo(SLR_DI_MEM_RTNR);
        IoReg_ClearBits(kDi5A, kDi5ABit);
        IoReg_ClearBits(kDiControl, kDiControl3A);
        printf("\nSet RTNR Memory");
    }

    if (Scaler_GetInputSrcFrom() == kFromDecoderRaw)
        IoReg_SetBits(kDiSource, kDiSourceDecoder);
    else
        IoReg_ClearBits(kDiSource, kDiSourceDecoder);
    IoReg_SetBits(kDiPath, kDiPathBit3);
    IoReg_SetBits(kDiReadStart, kDiRtnrRelease);
    // Bit 0 of the video path is off while the cut, size, delay and read start are rewritten, and
    // is set again as the last step. New register writes for the DI belong between the two.
    IoReg_ClearBits(kVideoPath, kVideoPathBit0);
    IoReg_Mask32(kDiReadStart, ~kDiCut4, drv_scaler_is_di_cut4(d) != 0 ? kDiCut4 : 0);

    const uint32_t scaledWidth = info(SLR_INPUT_CAP_WID) & kDiField;
    const uint32_t hTotal = info(SLR_INPUT_H_LEN);
    // For a total of 2200 and a scaled width of 1920 the blank field is 280. Each value is masked
    // to its field, because an overlong one would spill into its neighbour.
    IoReg_Write32(kDiSize, (IoReg_Read32(kDiSize) & kDiSizeKeep) | scaledWidth << kDiWidthShift |
                               (info(SLR_INPUT_IPV_ACT_LEN) & kDiLines) << kDiLinesShift |
                               ((hTotal - scaledWidth) & kDiLines));
    // Uses the captured width, not the scaled one: (2200 - 1920) / 8 gives a delay of 35. The
    // subtraction is signed so that a total below the width does not wrap to a huge number before
    // the division.
    const int32_t delay = (int32_t(hTotal) - int32_t(capWid)) / 8;
    IoReg_Mask32(kVgipDelay[channel()], ~kDiHDelayField, (uint32_t(delay) & kDiField) << kDiHDelayShift);

    // Only a picture with DI and no RTNR takes its read start from the scale-down; with RTNR the
    // width and blank written above stay in force.
    if (di && !rtnr && Scaler_DispGetScaleFlag(d, kScaleHDown) != 0)
        set_di_scaledown_read();

    drvif_scaler_di_dbuffer_write(1, 0);
    if (channel() == SLR_CH1)
        IoReg_Mask32(kDiPath, ~kDiPathBit0, kDiPathMain);
    IoReg_SetBits(kVideoPath, kVideoPathBit0);
}

}  // namespace

// Checks that the input is still stable, programs the window and scale-up, then takes the
// frame-sync or free-run branch by the display's frame-sync field. Returns 1 when the display can
// be switched on and 0 when it stopped early, in which case a tick or a repeated command brings
// the state machine back, except for the sub display of a single-window layout.
int modestate_set_zoom_proc(ScalerDispInfo*)
{
    const uint8_t d = display_d();
    printf("\n Set DisplayTiming State: display:%x, state = %x, failcount = %x\n", d, info(SLR_INPUT_STATE),
           info(SLR_INPUT_FAIL_COUNT));
    if (d == SLR_SUB_DISPLAY && Scaler_PipGetInfo(SLR_PIP_TYPE) == kPipTypeSingleWindow)
        return 0;
    // Zero means the measured timing no longer matches. Nothing below may run on such sizes, so
    // the display is stopped, and the retry count is cleared because this is not a failed lock.
    if (drvif_mode_onlinemeasure_check(0, 0) == 0) {
        stop_display(d);
        modestate_post_tick(tick_of(d));
        set_info(SLR_INPUT_FAIL_COUNT, 0);
        return 0;
    }
    if (frame_synced())
        check_display_clock();
    drvif_scalerdisplay_set_sub_window(d);
    drvif_scaler_set_scaleup(uint8_t(nonlinear()));
    if (flipped())
        modestate_set_hflip();

    const uint8_t s = Scaler_GetInputSrcType();
    const uint8_t g2 = scaler_2Dcvt3D_get_vgip2CurState();
    if (frame_synced()) {
        if (framesync_display(d, s, g2) == 0)
            return 0;
    } else {
        free_run_display(d, s, g2);
    }
    // The position steps come last because they work on the finished zoom; an attempt that is to
    // be repeated has returned before them.
    Scaler_ApplyPositionOnZoom();
    Scaler_SaveZoomPosition();
    Scaler_CheckHdmiZoomPosition();
    return 1;
}

int modestate_set_zoom(float hRatio, float vRatio)
{
    if (Scaler_IsRatioType(SCALER_RATIO_POINT_TO_POINT) != 0) {
        printf("zoom exit for P2P!");
        return 0;
    }
    if (Scaler_Get3DMode() != 0) {
        printf("zoom exit for 3D Mode!");
        return 0;
    }
    // The path is chosen from the memory-read register, that is, from how the picture is really
    // being read, and not from the frame-sync field. A source other than VO goes to the FRC zoom
    // whatever the bit says.
    if (Scaler_GetInputSrcType() != _SRC_VO || (IoReg_Read32(kMainDisplayRead) & kReadFrameSync) == 0) {
        printf("zoom frc mode");
        return modestate_set_zoom_frc(hRatio, vRatio);
    }

    printf("zoom frame sync mode");
    // Only the horizontal ratio reaches the firmware, as a whole number in one byte, so 110.5 is
    // sent as 110 and a different vertical ratio has no effect.
    if (hRatio != vRatio)
        printf("warning ratio is not the same");
    const uint8_t d = display_d();
    Scaler_ForceBg(d, 0, 1);
    bModestateZoomBusy = 1;
    framesync_set_vodma_ratio(0);
    if (d == SLR_MAIN_DISPLAY)
        drvif_scaler_set_display_timing_mode(0);
    int ret;
    {
        // The lock covers both filling the shared slot and sending the command, so another sender
        // using it cannot replace the ratio in between. The inner scope releases it before the
        // long DI set-up that follows.
        ScalerChannelGuard guard(Scaler_ChannelLock());
        if (uint8_t* slot = static_cast<uint8_t*>(GetRPCShareMemAddr(SCALERIOC_SENDZOOM)))
            *slot = uint8_t(int(hRatio));
        ret = SendScalerCmdByRPC(SCALERIOC_SENDZOOM, 0, 0);
    }
    if (ret != 0) {
        printf("ret=%d, set SCALERIOC_SENDZOOM to driver fail !!!\n", ret);
        // Left set, the flag would stop the signal checks for good.
        bModestateZoomBusy = 0;
        return 0;
    }
    // Must follow the accepted command, since it reads back the picture information of the output
    // the firmware has zoomed. The background stays up until it is done.
    modestate_set_zoom_di_memory();
    Scaler_ForceBg(d, 0, 0);
    return 1;
}

int modestate_set_zoom_frc(float hRatio, float vRatio)
{
    if (frame_synced() || Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0) {
        printf("framesync mode and pip not support zoom in & zoom out");
        return 0;
    }
    // Placed after the refusal above, so a rejected zoom leaves the scheduling alone. From here on
    // the register writes have to keep pace with the input frames and display lines.
    RealtimeScope realtime;
    const uint8_t d = display_d();
    const bool active = info(SLR_INPUT_STATE) == _MODE_STATE_ACTIVE;
    // A doubled display vsync needs longer waits: below, 4 capture edges instead of 2 and 6 input
    // frames instead of 3.
    const bool dbl = modestate_decide_doubleDVS() != 0;
    const uint8_t s = Scaler_GetInputSrcType();
    const bool vflip = flipped() && status(d, SLR_DISP_VFLIP);

    drv_scaler_set_vgip_capture_enable(0, SLR_MAIN_DISPLAY);
    drvif_scaler_set_display_valid(0);

    bool restore = false;
    uint32_t savedTiming = 0;
    if (active && Scaler_IsForceFreeRun() == 0) {
        // Saves only the timing mode bits, for the restore near the end. The zoom runs with the
        // frame-sync bit set and the free-run option cleared, plus the last-line lock for a non-VO
        // source when dclkmaxflag is set. The write waits for a display line first.
        savedTiming = IoReg_Read32(kDtgControl) & kDtgTimingModeBits;
        const uint32_t fast = s != _SRC_VO && dclkmaxflag != 0 ? kDtgLastLineLock.mask() : 0;
        drv_scaler_wait_dline();
        IoReg_Mask32(kDtgControl, ~kDtgFreeRunOption.mask(), kDtgFrameSync.mask() | fast);
        restore = true;
    }

    display_buffers(s, 0, 1);
    drvif_memory_set_capture(0, 1, 0);
    drvif_memory_set_display_mode(d, 0);

    // Ratios below 100 are raised to 100 first, so a zoom-out crops nothing: 120 gives a window of
    // 80, while 90 gives 100. The shrinking for a zoom-out is done by zoom_window instead.
    drvif_scalerdisplay_set_zoom_window(kZoomMirror - std::max(hRatio, kNoZoom), kZoomMirror - std::max(vRatio, kNoZoom));
    drvif_scalerdisplay_set_zoom_overscan();
    fw_scaler_set_vgip_capture();
    if (s == _SRC_VGA) {
        SyncProc_SetHPosition(0);
        SyncProc_SetVPosition(0);
    }

    const Window w = zoom_window(d, hRatio, vRatio);
    set_info(SLR_INPUT_DISP_WID, w.width);
    set_info(SLR_INPUT_DISP_LEN, w.length);
    // Needs the new display size stored just above and the capture size left by the overscan step.
    // The scale flags it sets decide the scale-up control below and are stale before this call.
    fit_memory_sizes(d, memory_lines(d));

    const bool vUp = Scaler_DispGetScaleFlag(d, kScaleVUp) != 0, hUp = Scaler_DispGetScaleFlag(d, kScaleHUp) != 0;
    // The value is only prepared here and written after the waits, together with the window and
    // the factors, so that little is left to do at the moment of change. Bits outside the listed
    // ones keep their state.
    uint32_t control = IoReg_Read32(kScaleUpControl) & ~(kUpH | kUpV | kUp422 | kUpInterlaceNoDi | kNoVUp);
    control |= (vUp ? kUpV : 0) | (hUp ? kUpH : 0) | (vUp ? 0 : kNoVUp);
    if (!frame_synced() && status(d, SLR_DISP_422CAP))
        control |= kUp422;
    if (status(d, SLR_DISP_INTERLACE_NO_DI))
        control |= kUpInterlaceNoDi;
    // True for a narrow memory picture on a wide display: 720 to 1920 qualifies, 960 to 1920 does
    // not.
    const uint8_t uzu = info(SLR_INPUT_MEM_ACT_WID) <= kUzuMaxMemWidth && info(SLR_INPUT_DISP_WID) >= kUzuMinDispWidth;

    drvif_scaleup_set_nonlinear(d, {info(SLR_INPUT_MEM_ACT_WID), info(SLR_INPUT_MEM_ACT_LEN)},
                                {info(SLR_INPUT_DISP_WID), info(SLR_INPUT_DISP_LEN)}, uint8_t(nonlinear()));
    modestate_set_vsd_mode();
    modestate_set_scaledown_ctrl(uint8_t(Scaler_DispGetStatus(d, SLR_DISP_VSCALE_MODE)));
    drvif_scaler_set_scaledown(uint8_t(nonlinear()));
    drvif_scaler_setup_di();

    if (vflip)
        drvif_memory_set_third_buffer(1, 1);
    drvif_memory_set_capture(0, 1, 0);

    if (active) {
        // On an active display the old picture must run out before the buffer step changes; an
        // inactive one changes at once, without waiting for input.
        wait_capture_edges(dbl ? 4 : 2);
        wait_display_lines(dbl ? 4 : 3);
        display_buffers(s, 0, 0);
        drv_scaler_wait_dline();
    } else {
        display_buffers(s, 0, 0);
    }

    IoReg_SetBits(kMainDisplayRead, kReadApply);
    IoReg_SetBits(kMemoryApply, kMemoryApplyBit);
    // The end is start plus width, so a 1728-wide window at offset 96 ends at 1824. Horizontal and
    // vertical limits are both written before the double buffer is told to apply.
    IoReg_Mask32(kMainPictureWindowH, ~(kWindowHStart.mask() | kWindowHEnd.mask()),
                 field_prep({{kWindowHStart, w.hOffset}, {kWindowHEnd, uint32_t(w.hOffset + w.width)}}));
    IoReg_Mask32(kMainPictureWindowV, ~(kWindowVStart.mask() | kWindowVEnd.mask()),
                 field_prep({{kWindowVStart, w.vOffset}, {kWindowVEnd, uint32_t(w.vOffset + w.length)}}));
    IoReg_SetBits(kDtgDoubleBuffer, kDtgDoubleBufferOnApply);

    IoReg_Write32(kScaleUpControl, control);
    write_scaleup_image();
    drvif_scaler_set_uzu_enable(d, uzu, 0);

    if (vflip)
        drvif_memory_set_third_buffer(1, 1);
    drvif_memory_set_capture(1, 1, 1);
    if (active) {
        // Gives the restarted capture time to put pictures of the new size into memory before the
        // display goes back to two pictures. Shortening this wait risks showing memory still laid
        // out for the old size.
        wait_input_frames(dbl ? 6 : 3);
        wait_display_lines(dbl ? 3 : 2);
    }
    display_buffers(s, 1, 1);
    // A full write, not a mask, so the frame-sync memory bit is cleared as well;
    // modestate_set_zoom tests that bit to choose its path. The flipped form needs both a flipped
    // panel and the display's own flip status.
    IoReg_Write32(kMainDisplayRead, kReadApply | kReadBuffer | (vflip ? kReadFlip : 0));
    IoReg_SetBits(kMemoryApply, kMemoryApplyBit);

    if (status(d, SLR_DISP_DI) || status(d, SLR_DISP_RTNR)) {
        IoReg_ClearBits(kDiSource, kDiSourceBit0);
        drv_scaler_mask_wait_vsync(d, kDiReadStart, ~kDiRtnrRelease, 0);
    }
    if (restore) {
        // The saved bits go back only if they were replaced, and again at a display line. Display
        // and capture are enabled after this, in the reverse order of their switching off.
        drv_scaler_wait_dline();
        IoReg_Mask32(kDtgControl, ~kDtgTimingModeBits, savedTiming);
    }
    drvif_scaler_set_display_valid(1);
    drv_scaler_set_vgip_capture_enable(1, SLR_MAIN_DISPLAY);
    return 1;
}

// Fetches the new VO picture information, refits sizes, capture, DI memory and scalers to it, and
// then locks or gates the display again. It raises the busy flag itself, so it does not depend on
// modestate_set_zoom having done so.
void modestate_set_zoom_di_memory()
{
    bModestateZoomBusy = 1;
    set_info(SLR_INPUT_FRAMESYNC, 1);
    drvif_clock_dclk_underflow = 0;
    CVoRequestInfo();
    // The request is answered by the firmware later, so three input frames pass before DetectMode
    // reads the information.
    wait_input_frames(3);

    const uint8_t d = display_d();
    const InputSrcTableRow* row = nullptr;
    const SRC_HANDLER_ROW* handler = modestate_handler_of(uint8_t(info(SLR_INPUT_SOURCE)), &row);
    // A missing handler and a failed detection are only reported. The function still runs to its
    // end, where the busy flag is cleared.
    if (handler == nullptr || handler->DetectMode(row) != _MODE_SUCCESS)
        printf("zoom in fail .........");

    drvif_scalerdisplay_set_overscan();
    fit_memory_sizes(d, memory_lines(d));
    // Written after fit_memory_sizes because that step may have rounded the input width, for
    // example from 719 to 720, and the capture window has to agree with the memory.
    IoReg_Mask32(kCaptureH, ~(kCaptureHStartField | kCaptureWidthField),
                 (info(SLR_INPUT_IPH_ACT_STA) & 0x1fff) << 16 | (info(SLR_INPUT_IPH_ACT_WID) & kCaptureWidthField));
    IoReg_Mask32(kCaptureV, ~(kCaptureVStartField | kCaptureLengthField),
                 (info(SLR_INPUT_IPV_ACT_STA) & 0xfff) << 16 | (info(SLR_INPUT_IPV_ACT_LEN) & kCaptureLengthField));
    modestate_set_vsd_mode();
    drvif_scaler_set_scaledown(uint8_t(nonlinear()));

    const bool di = status(d, SLR_DISP_DI), rtnr = status(d, SLR_DISP_RTNR);
    if (di || rtnr) {
        set_di_memory(d, di, rtnr);
    } else {
        drvif_scaler_di_dbuffer_write(0, 1);
        // With neither DI nor RTNR this display's path bit is cleared; set_di_memory sets the main
        // one for channel 1.
        IoReg_ClearBits(kDiPath, d == SLR_SUB_DISPLAY ? kDiPathSub : kDiPathMain);
    }

    const uint8_t s = Scaler_GetInputSrcType();
    if (s != _SRC_VO)
        wait_display_lines(4);
    drv_scaler_wait_dline();
    check_display_clock();
    drvif_scaler_set_scaleup(uint8_t(nonlinear()));
    drvif_memory_set_main_display_size();

    if (Scaler_IsGatingMode() != 0) {
        printf("[zoom] gating mode");
        set_gating();
    } else {
        // Unlike the display timing step, a VO picture does try to lock here. If it fails it falls
        // back to gating and the result is cleared, so the final message appears only for other
        // sources. On success the ratio steps still run, as they do inside set_gating.
        uint8_t result = FrameSync_do();
        if (result != 0) {
            printf("[zoom] frames sync error....");
            if (s == _SRC_VO) {
                set_gating();
                result = 0;
            }
        } else if (s == _SRC_VO) {
            framesync_set_vodma_ratio(0);
            framesync_set_vodma_ratio(1);
        }
        if (result != 0)
            printf("[zoom]final frames sync error....");
    }

    IoReg_Mask32(kFrameSyncStatus, ~kFrameSyncFlags, kFrameSyncFlags);
    drvif_scaler_set_timing_guard(d, 1);
    drvif_scaler_set_measure_guard(channel(), 1);
    // Dropped last, once the timing and measure guards are on again, so the signal checks do not
    // see the half-changed timing.
    bModestateZoomBusy = 0;
}
