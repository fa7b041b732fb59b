// Still pictures and the full-screen OSD plane: capture of a picture in
// memory through a fixed internal input timing, display of a picture
// straight from memory with its own display clock, the display-side flip of
// the two-buffer scheme, the exit back to live video, and the vertical flip
// of a rotated panel sent to the firmware.
#include "scaler/display/scaler_jpeg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "platform/reg_field.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_picture_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/display/scaler_clock.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_frame_buffers.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/display/scaler_mp.h"
#include "scaler/display/scaler_scale.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vgip_regs.h"
#include "scaler/display/scaler_vo_info.h"
#include "scaler/pq/color_conv.h"
#include "scaler/pq/scaler_color.h"
#include "scaler/timing/mode_measure.h"

// Captures a still picture through the input path into memory, or shows one straight from memory,
// and later hands the scaler back to live video. Capture routines stop the scaler task, load a
// fixed timing, open a VGIP window, set the scale-down and pass the target to
// scaler_jpeg_set_capture_mem. Display routines share show_from_memory, then place the window; the
// main display also gets a new clock. This toggle names the slot the next two-buffer capture
// fills; drv_scaler_toggle_disp_buffer shows that slot and then flips the toggle. After a capture,
// scaler_jpeg_exit restores the limits and restarts the task.
uint8_t g_ucDispBufToggle;

namespace {

struct RegValue {
    uint32_t reg, value;
};
// The fixed input timings of the main (A) and sub (B) capture, in the order
// written; the capture limits follow.
constexpr RegValue kTimingA[] = {
    {0xb8020000, 0x1ff},      {0xb8022100, 0x035a020d}, {0xb8022104, 0x008102d0}, {0xb8022108, 0x001001e0},
    {0xb802210c, 0x43},       {0xb8022114, 0x008102d0}, {0xb8022118, 0x001001e0}, {0xb802211c, 0x80},
    {0xb8022120, 0x59},       {0xb8022144, 0x07000fff}, {0xb8020100, 0x03030103}, {0xb8020108, 0x359},
    {0xb802010c, 0x00530000}, {0xb8020110, 0x20},       {0xb8020114, 0x10},       {0xb8020118, 0x2},
    {0xb802011c, 0x3009a733}, {0xb8020120, 0x2a0},      {0xb8020124, 0x8},        {0xb8020128, 0x4f},
    {0xb802012c, 0xf7},       {0xb8020130, 0},          {0xb8020134, 0},          {0xb8020138, 0},
    {0xb802013c, 0x40},       {0xb8020104, 0x608},      {0xb8021000, 0x80a30001}, {0xb802106c, 0x1},
    {0xb8020120, 0x2a1},      {0xb802804c, 0x80000},    {0xb8028050, 0x7f0000},   {0xb8027258, 0},
    {0xb802725c, 0xffffffff},
};
// In both tables 0xb8020120 appears twice, first with bit 0 clear and later with it set, after the
// timing registers around it hold their values. Sorting or merging entries would lose that order.
// The last two entries open a pair of capture limits to 0 and 0xffffffff, so the buffer need not
// lie inside the scaler region.
constexpr RegValue kTimingB[] = {
    {0xb8020000, 0x1ff},      {0xb8022100, 0x08980464}, {0xb8022104, 0x008c0780}, {0xb8022108, 0x00160438},
    {0xb802210c, 0x1},        {0xb8022114, 0x008c0780}, {0xb8022118, 0x00160438}, {0xb802211c, 0x3},
    {0xb8022120, 0xf0},       {0xb8020100, 0x0305111e}, {0xb8020108, 0x897},      {0xb802010c, 0x0060002a},
    {0xb8020110, 0x120},      {0xb8020114, 0x40},       {0xb8020118, 0x2},        {0xb802011c, 0x060a3c33},
    {0xb8020120, 0x2a0},      {0xb8020124, 0x8},        {0xb8020128, 0x1e},       {0xb802012c, 0x15},
    {0xb8020130, 0x161},      {0xb8020134, 0},          {0xb8020138, 0},          {0xb802013c, 0x40},
    {0xb8020104, 0x608},      {0xb8021000, 0x80a30001}, {0xb802106c, 0x1},        {0xb8020120, 0x2a1},
    {0xb802804c, 0x80000},    {0xb8028050, 0x7f0000},   {0xb8027264, 0},          {0xb8027268, 0xffffffff},
};

// N is deduced from the array, so a table can grow without a count to update. Entries are written
// strictly from first to last, repeated addresses included.
template <size_t N>
void write_table(const RegValue (&table)[N])
{
    for (const RegValue& r : table)
        IoReg_Write32(r.reg, r.value);
}

// VGIP windows of the two channels.
constexpr uint32_t kVgipHWindow[2] = {0xb8022218, 0xb802224c};  // H start 28:16, width 12:0
constexpr uint32_t kVgipVWindow[2] = {0xb802221c, 0xb8022250};  // V start 27:16, length 11:0
constexpr uint32_t kDiPath = 0xb8022284;
// Scale-down control of the main and sub channel.
constexpr uint32_t kSdControl = 0xb8025204;
// The main and sub control registers share these positions for the scale flags. The V mode at bits
// 3:2 is 2 when the height shrinks and 0 otherwise.
constexpr uint32_t kSdHDown = 1u << 0, kSdVDown = 1u << 1, kSdVMode = 3u << 2, kSdBit8 = 1u << 8;
constexpr uint32_t kSdBit9 = 1u << 9, kSdBit11 = 1u << 11, kSdBit12 = 1u << 12, kSdBit13 = 1u << 13;
constexpr BitField<> kSdByte = field_bits(23, 16);
constexpr uint32_t kSdPhase = 0xb8025214;
constexpr uint32_t kSdSize = 0xb802522c;
constexpr BitField<> kSdSizeLength = field_bits(27, 16),
                     kSdSizeWidth = field_bits(11, 0);  // input length, output width
constexpr uint32_t kSubSdControl = 0xb8025400;
constexpr uint32_t kSubSdBit6 = 1u << 6;
constexpr uint32_t kSubSdPhase = 0xb8025410;
constexpr uint32_t kSubSdSize = 0xb802542c;
// Main capture.
constexpr uint32_t kCapLineStep = 0xb802720c;
constexpr uint32_t kCapStep = 0x00ffffff;
constexpr uint32_t kCapAddress = 0xb8027208;
constexpr uint32_t kCapLines = 0xb802721c;
// The line count sits in bits 11:0 and the frame-block flag in bit 12, so one masked write
// replaces both.
constexpr uint32_t kCapLinesField = 0x1fff;
constexpr uint32_t kCapFrameBlock = 0x1000;
constexpr uint32_t kCapControl = 0xb8027220;
constexpr uint32_t kCapStart = 1u << 7, kCapTwo = 1u << 5;
constexpr uint32_t kBurstCountMax = 0xffff;  // bits 15:0 of 0xb8027200
constexpr uint32_t kCaptureLow = 0xb8027258, kCaptureHigh = 0xb802725c;
constexpr uint32_t kMainDisplayRead = 0xb8027328;
constexpr uint32_t kMainDisplayAddress = 0xb802730c;
// Scale-up control and the display path.
constexpr uint32_t kUzuControl[2] = {0xb8029004, 0xb8029200};
constexpr uint32_t kUzuHUp = 1u << 0, kUzuVUp = 1u << 1, kUzuBit9 = 1u << 9, kUzuBit11 = 1u << 11;
constexpr uint32_t kUzuDnr = 1u << 22;
constexpr uint32_t kUzuExtra[2] = {0xb8029024, 0xb802920c};
constexpr uint32_t kSubMpFetch = 0xb802745c;
constexpr uint32_t kMainReadMode = 0xb802732c;
constexpr uint32_t kFrameSyncStatus = 0xb8025200;
constexpr BitField<> kFrameSyncStatusBits = field_bits(7, 0);

constexpr uint16_t kCentreWidth = 1280, kCentreHeight = 720;
constexpr int64_t kVgipSizeMax = 0x1fff;  // the 13-bit H start and width fields
// Added to the caller's window position in setting 2. Setting 3 uses only the vertical part, and
// the two-buffer captures take the pair as the whole position.
constexpr uint16_t kMoveX = 140, kMoveY = 23;

void send_vflip()
{
    int ret;
    {
        // The lock covers both the argument byte in shared memory and the command sent after it,
        // so another sender holding to the same lock cannot change the byte in between. A null
        // slot skips the byte, but the command still goes out.
        ScalerChannelGuard channel(Scaler_ChannelLock());
        if (void* slot = GetRPCShareMemAddr(SCALERIOC_SENDVFLIP))
            *static_cast<uint8_t*>(slot) = 1;
        ret = SendScalerCmdByRPC(SCALERIOC_SENDVFLIP, 0, 0);
    }
    // Printed outside the guarded block, so the channel lock is already released.
    if (ret < 0)
        printf("ret=%d, set SCALERIOC_SENDVFLIP to driver fail !!!\n", ret);
}

void vgip_window(uint8_t channel, uint16_t x, uint16_t y, uint16_t w, uint16_t h)
{
    // Both registers are written whole rather than merged with their old contents. The channel
    // indexes two-entry tables and must be 0 or 1.
    IoReg_Write32(kVgipHWindow[channel], field_prep({{kVgipHStart, x}, {kVgipHWidth, w}}));
    IoReg_Write32(kVgipVWindow[channel], field_prep({{kVgipVStart, y}, {kVgipVLength, h}}));
}

// Scale flags and the V scale-down status of a display: the status value.
uint32_t scale_flags(uint8_t display, JpegSize src, JpegSize dst)
{
    // Only shrinking counts: an equal or larger destination gives 0. For 1920 x 1080 to 1280 x 720
    // both sides shrink, so the result is 0x2 | 2 << 2 | 0x1 = 0xb.
    const bool hDown = dst.width < src.width, vDown = dst.height < src.height;
    Scaler_DispSetScaleFlag(display, 8, hDown ? 1 : 0);
    Scaler_DispSetScaleFlag(display, 2, vDown ? 1 : 0);
    const uint32_t mode = vDown ? 2 : 0;
    // The same mode goes to the display status and to bits 3:2 of the result, which keeps the
    // software record and the register in step.
    Scaler_DispSetStatus(display, SLR_DISP_VSCALE_MODE, uint16_t(mode));
    return (vDown ? kSdVDown : 0) | mode << 2 | (hDown ? kSdHDown : 0);
}

void scale_down(uint8_t display, JpegSize src, JpegSize dst)
{
    const uint32_t in[2] = {src.width, src.height};
    const uint32_t out[2] = {dst.width, dst.height};
    drvif_scaler_set_scaledown_factor(display, in, out, 0);
}

// The main capture path's scale-down of setting2/3 (with a byte) and of the
// two-buffer capture (without).
void main_scale_down(JpegSize src, JpegSize dst, bool withByte, uint8_t byte)
{
    const uint32_t flags = scale_flags(0, src, dst);
    // The scale bits are cleared before the new flags are merged, so a flag left by an earlier
    // picture that shrank does not carry over to one that does not.
    uint32_t control = IoReg_Read32(kSdControl) & ~(kSdVDown | kSdVMode | kSdHDown | kSdBit9 | kSdBit11 | kSdBit13);
    if (withByte)
        control = kSdByte.put(control, byte) | kSdBit12;
    else
        control &= ~kSdBit12;
    IoReg_Write32(kSdControl, control | flags | kSdBit8);
    IoReg_Write32(kSdPhase, 0);
    // The register pairs the input height with the output width; the other two sizes reach the
    // hardware set-up through the factors below.
    reg_update(kSdSize, {{kSdSizeLength, src.height}, {kSdSizeWidth, dst.width}});
    scale_down(0, src, dst);
    IoReg_ClearBits(kDiPath, (1u << 0) | (1u << 2));
}

void start_main_capture()
{
    // The task stays stopped once the capture is set up; scaler_jpeg_restore_capture is where it
    // runs again.
    Scaler_Stop();
    Scaler_SetVOFromLocal();
}

// Setting 2 and 3 after their window choice.
void capture_window(uint32_t buffer, uint16_t x, uint16_t y, JpegSize src, JpegSize dst, uint8_t byte, uint32_t step)
{
    // The caller has already added the timing offsets to x and y. The destination is the size
    // written to memory, which setting 3 may have widened beyond the picture itself.
    vgip_window(0, x, y, src.width, src.height);
    printf("%s--%d   psrc_rect->src_wid=%d,psrc_rect->src_height=%d\n", "scaler_jpeg_im_domain_setting3", x,
           src.width, src.height);
    printf("%s--%d   pdst_rect->dst_wid=%d,pdst_rect->dst_height=%d\n", "scaler_jpeg_im_domain_setting3", y,
           dst.width, dst.height);
    main_scale_down(src, dst, true, byte);
    scaler_jpeg_set_capture_mem(buffer, JpegCaptureSize{dst.width, dst.height}, 0, step);
    // main_timing_a left the VGIP on source 1. The switch to source 4 waits until the window, the
    // scale-down and the capture memory are programmed.
    drv_scaler_set_vgip_source(0, 4, 0);
    drv_scaler_vgip_enable(0, 1);
    drvif_scaler_set_display_timing_mode(0);
}

// The argument goes straight to the colour transfer: settings 2 and 3 pass 0, the two-buffer
// capture passes 1.
void main_timing_a(uint8_t rangeArg)
{
    write_table(kTimingA);
    drvif_color_set_input_422(0, 0);
    ColorSpaceRGB2YUVTransfer(0, 2, 0, rangeArg);
    drv_scaler_set_vgip_source(0, 1, 0);
    drv_scaler_vgip_enable(0, 1);
}

uint32_t toggle_slot() { return g_ucDispBufToggle != 0 ? SLR_MEM_SUB1 : SLR_MEM_MAIN1; }

// Gives each slot of the two-buffer scheme memory if it has none. Slots already placed are kept,
// so repeated captures go on alternating.
void place_double_buffer()
{
    if (drvif_memory_get_slot_addr(SLR_MEM_SUB1) == SLR_MEM_NO_ADDR) {
        // A newly placed SUB1 resets the toggle to 1, which makes toggle_slot send the next
        // capture there.
        g_ucDispBufToggle = 1;
        drvif_memory_alloc_capture_buffer(1, SLR_MEM_SUB1);
    }
    if (drvif_memory_get_slot_addr(SLR_MEM_MAIN1) == SLR_MEM_NO_ADDR)
        drvif_memory_alloc_capture_buffer(1, SLR_MEM_MAIN1);
}

}  // namespace

// Rounds up to a whole 64-bit word: 3 pixels give (96 + 63) / 64 = 2 words, and 1280 pixels give
// 640.
uint32_t scaler_jpeg_line_words(uint32_t pixels) { return (pixels * 32 + 63) / 64; }

JpegDispRect* scaler_jpeg_im_domain_setting3(JpegDispRect* out, uint32_t buffer, JpegPoint position, JpegSize src,
                                             JpegSize dst, uint8_t scaleDown, uint32_t lineStep)
{
    // The width is a divisor further down. Refusing 0 here, before the task is stopped, leaves the
    // running picture and the caller's record untouched.
    if (dst.width == 0) {
        printf("scaler_jpeg_im_domain_setting3: destination width 0, window left as it was\n");
        return out;
    }
    start_main_capture();
    if (Scaler_GetPanelFlip() != 0)
        send_vflip();
    main_timing_a(0);

    // The horizontal offset depends on the source width: with position.x 0 a 1920-wide source
    // starts at 1000 and a 2560-wide one at 700.
    uint16_t x = uint16_t(position.x + (src.width < 2000 ? 1000 : 700));
    const uint16_t y = uint16_t(position.y + kMoveY);
    // Filled before the destination is widened to 1280, so the caller gets the picture's own size
    // and not that of the captured frame.
    JpegDispRect rect{0, 0, dst.width, dst.height};
    if (dst.width != kCentreWidth && dst.height == kCentreHeight) {
        // Signed: a destination wider than the frame has a negative margin,
        // and the capture narrows to the frame's share of the source. The
        // window never starts before the source timing nor outgrows its
        // field, and the picture never starts left of the frame.
        const int64_t f = int64_t(kCentreWidth) - int64_t(dst.width);
        // Widening the source by r keeps the horizontal scale. For 1440 x 1080 to 960 x 720, f is
        // 320 and r is 480: the source becomes 1920 wide, x moves left by 240, the offset is 160,
        // and 1920 to 1280 is still 1.5 to 1. The even r splits into two equal halves.
        const int64_t r = (int64_t(src.width) * f / int64_t(dst.width) + 1) & ~int64_t(1);
        rect.hOffset = uint16_t(std::max<int64_t>(f / 2, 0));
        src.width = uint16_t(std::clamp<int64_t>(int64_t(src.width) + r, 1, kVgipSizeMax));
        x = uint16_t(std::clamp<int64_t>(int64_t(x) - r / 2, 0, kVgipSizeMax));
        dst.width = kCentreWidth;
    } else if (dst.width < kCentreWidth && dst.height < kCentreHeight && src.width == dst.width && lineStep != 0) {
        // Source and destination widths are equal here, so both grow to 1280 and the picture stays
        // unscaled across. A 640-wide picture gets offset 320 and its window starts 320 earlier.
        rect.hOffset = uint16_t((kCentreWidth - dst.width) >> 1);
        src.width = kCentreWidth;
        x = uint16_t(x - rect.hOffset);
        dst.width = kCentreWidth;
    }
    // A null record is allowed: the capture still runs and null is returned. The unused field is
    // left alone.
    if (out != nullptr) {
        out->hOffset = rect.hOffset;
        out->width = rect.width;
        out->height = rect.height;
    }
    capture_window(buffer, x, y, src, dst, scaleDown, lineStep);
    return out;
}

void scaler_jpeg_im_domain_setting2(uint32_t buffer, JpegRect* src, const JpegSize* dst, uint8_t scaleDown,
                                    uint32_t lineStep)
{
    // Checked before the task is stopped, so a null argument has no effect.
    if (src == nullptr || dst == nullptr)
        return;
    start_main_capture();
    if (Scaler_GetPanelFlip() != 0)
        send_vflip();
    main_timing_a(0);
    // The caller's rectangle is moved in place. A record used for a second call must have its
    // position set again, or the offsets add up.
    src->x = uint16_t(src->x + kMoveX);
    src->y = uint16_t(src->y + kMoveY);
    capture_window(buffer, src->x, src->y, JpegSize{src->width, src->height}, *dst, scaleDown, lineStep);
}

void scaler_jpeg_im_domain_setting1(JpegRect* src, const JpegSize* dst)
{
    if (src == nullptr || dst == nullptr)
        return;
    // Both slots need their memory before the address of the toggle's slot is read for the capture
    // below.
    place_double_buffer();
    start_main_capture();
    main_timing_a(1);
    // The caller's position is replaced, not offset; only its width and height count.
    src->x = kMoveX;
    src->y = kMoveY;
    vgip_window(0, kMoveX, kMoveY, src->width, src->height);
    main_scale_down(JpegSize{src->width, src->height}, *dst, false, 0);
    // Line step 0 captures the picture as one continuous block into the slot the toggle names.
    scaler_jpeg_set_capture_mem(drvif_memory_get_slot_addr(toggle_slot()), JpegCaptureSize{dst->width, dst->height},
                                0, 0);
    drv_scaler_set_vgip_source(0, 4, 0);
    drv_scaler_vgip_enable(0, 1);
    reg_set(dtg_reg::kDtgIv2DvLines, 0x20);
    IoReg_SetBits(dtg_reg::kDtgDoubleBuffer, dtg_reg::kDtgDoubleBufferOn.mask());
}

void scaler_jpeg_im_domain_setting_sub(JpegRect* src, const JpegSize* dst)
{
    if (src == nullptr || dst == nullptr)
        return;
    place_double_buffer();
    start_main_capture();
    write_table(kTimingB);
    drvif_color_set_input_422(1, 0);
    ColorSpaceRGB2YUVTransfer(1, 2, 0, 1);
    drv_scaler_set_vgip_source(1, 1, 0);
    drv_scaler_vgip_enable(1, 1);
    src->x = kMoveX;
    src->y = kMoveY;
    vgip_window(1, kMoveX, kMoveY, src->width, src->height);
    const JpegSize in{src->width, src->height};
    const uint32_t flags = scale_flags(1, in, *dst);
    // The sub channel takes the same flags but clears bit 8, which main_scale_down sets, and its
    // own bit 6.
    IoReg_Write32(kSubSdControl, (IoReg_Read32(kSubSdControl) &
                                  ~(kSdBit8 | kSdBit9 | kSdVDown | kSdVMode | kSdHDown | kSubSdBit6)) |
                                     flags);
    IoReg_Write32(kSubSdPhase, 0);
    reg_update(kSubSdSize, {{kSdSizeLength, in.height}, {kSdSizeWidth, dst->width}});
    scale_down(1, in, *dst);
    IoReg_ClearBits(kDiPath, (1u << 0) | (1u << 1));
    // The sub channel goes through the same capture set-up as the main one, so both share the two
    // slots and the toggle.
    scaler_jpeg_set_capture_mem(drvif_memory_get_slot_addr(toggle_slot()), JpegCaptureSize{dst->width, dst->height},
                                0, 0);
    drv_scaler_set_vgip_source(1, 5, 0);
    drv_scaler_vgip_enable(1, 1);
}

void scaler_jpeg_set_capture_mem(uint32_t buffer, JpegCaptureSize size, uint8_t flag3D, uint32_t lineStep)
{
    // The capture is stopped before its address, burst and line registers change, so it does not
    // run on a half-written set-up.
    IoReg_ClearBits(kCapControl, kCapStart | kCapTwo);
    drvif_memory_clear_capture_status(0);
    // Lines are padded to a multiple of 4 words: 1283 pixels need 642 words and take 644.
    const uint32_t words = drvif_memory_round_up(scaler_jpeg_line_words(size.width), 4);
    uint32_t total;
    if (lineStep == 0) {
        total = words * size.height;
        IoReg_Mask32(kCapLineStep, ~kCapStep, 0);
    } else {
        // With a line step the bursts describe one line, and the step register gives the distance
        // between lines. Without one they cover the whole frame.
        total = words;
        IoReg_Mask32(kCapLineStep, ~kCapStep, lineStep & kCapStep);
    }
    // A 1280 x 720 frame is 640 * 720 = 460800 words, exactly 7200 bursts of 64, which the split
    // returns as count 7199 and remainder 64.
    const ScalerMemBursts b = drvif_memory_burst_split(total, 4);
    if (b.count > kBurstCountMax) {
        printf("scaler_jpeg: a %u x %u capture needs %u bursts, more than the burst count holds: capture off\n",
               unsigned(size.width), unsigned(size.height), unsigned(b.count));
        // The start bit was cleared on entry and is not set again on this path, and the display
        // read registers keep their values.
        return;
    }
    drvif_memory_set_capture_burst(0, b.count, b.remain, 64);
    IoReg_Write32(kCapAddress, buffer);
    // The height is cut to 12 bits. A 720-line frame block gives 0x2d0 | 0x1000 = 0x12d0; with a
    // line step it is just 0x2d0.
    const uint32_t lines = (size.height & 0xfff) | (lineStep == 0 ? kCapFrameBlock : 0);
    IoReg_Mask32(kCapLines, ~kCapLinesField, lines);
    IoReg_Write32(kCapControl, flag3D != 0 ? 0x21 : 0x01);
    uint32_t read = 0x01;
    // The 0xc1 value needs both a flipped panel and the display's V flip status; either one alone
    // gives 0x41.
    if (flag3D != 0)
        read = Scaler_GetPanelFlip() != 0 && Scaler_DispGetStatus(0, SLR_DISP_VFLIP) != 0 ? 0xc1 : 0x41;
    IoReg_Write32(kMainDisplayRead, read);
    drvif_memory_apply_display_dbuffer();
    // The start bit goes in last, once the target, the sizes and the display side are all in
    // place.
    IoReg_SetBits(kCapControl, kCapStart);
}

namespace {

struct Window {
    uint16_t hStart, hEnd, vStart, vEnd;
};

// Scale-up and display memory of a memory picture; its panel window.
Window show_from_memory(uint8_t display, const jpeg_info& info, bool mainTwin)
{
    // This path only enlarges. A destination smaller than the source on one side is replaced by
    // the source size on that side.
    const uint16_t outW = std::max(info.srcWidth, info.dstWidth);
    const uint16_t outH = std::max(info.srcHeight, info.dstHeight);
    const bool vUp = info.srcHeight < outH, hUp = info.srcWidth < outW;
    // The old scale bits are dropped first. kUzuDnr is the opposite of the V scale-up bit: it is
    // set just when the height is not enlarged.
    uint32_t control = IoReg_Read32(kUzuControl[display]) & ~(kUzuVUp | kUzuHUp | kUzuBit11 | kUzuDnr);
    control = mainTwin ? control | kUzuBit9 : control & ~kUzuBit9;
    control |= (vUp ? kUzuVUp : 0) | (hUp ? kUzuHUp : 0) | (vUp ? 0 : kUzuDnr);
    IoReg_Write32(kUzuControl[display], control);
    IoReg_Write32(kUzuExtra[display], 0);

    // The main-only twin leaves these two status values as they are.
    if (!mainTwin) {
        Scaler_DispSetStatus(display, SLR_DISP_10BIT, 0);
        Scaler_DispSetStatus(display, SLR_DISP_422CAP, 0);
    }
    if (display == SLR_MAIN_DISPLAY)
        drvif_memory_set_jpeg_disp_mem(&info);
    else
        drvif_memory_set_jpeg_disp_mem_sub(&info);
    drv_scaler_wait_dline();
    drvif_memory_set_display_mode(display, 0);
    const uint32_t in[2] = {info.srcWidth, info.srcHeight};
    const uint32_t out[2] = {outW, outH};
    drvif_scaler_set_uzu_factor(display, in, out, 0);

    Window w;
    // The panel's start offsets are added to the picture's position. Each end is start plus size,
    // so it lies one past the last pixel or line.
    w.hStart = uint16_t(info.hPosition + Panel_GetHStartOffset());
    w.hEnd = uint16_t(w.hStart + outW);
    w.vStart = uint16_t(info.vPosition + Panel_GetVStartOffset());
    w.vEnd = uint16_t(w.vStart + outH);
    return w;
}

// The display clock of the picture's frame rate on the panel's totals, then
// the main window; nothing without the picture's V total.
void main_clock_and_window(const jpeg_info& info, const Window& w)
{
    if (info.vTotal == 0) {
        printf("scaler_jpeg: picture V total 0, display clock and window left as they were\n");
        return;
    }
    // hFreq is in 100 Hz units, so the factor 200 gives twice the clock per panel line, and the
    // halving below rounds. With panel totals 2200 x 1125, hFreq 675 and vTotal 1125: 297000000 /
    // 1125 = 264000, times 1125 and halved is 148500000 Hz. The first product must stay within 32
    // bits.
    const uint32_t perLine = uint32_t(Panel_GetHTotal()) * info.hFreq * 200 / info.vTotal;
    const uint32_t dclk = (perLine * Panel_GetVTotal() + 1) / 2;
    drvif_clock_set_dclk(info.hFreq, info.vTotal, dclk);
    drv_scaler_wait_dline();
    drv_scaler_wait_dline();
    drvif_scaler_set_display_timing_mode(0);
    drvif_scalerdisplay_set_main_active_window(w.hStart, w.hEnd, w.vStart, w.vEnd);
}

}  // namespace

void scaler_jpeg_md_domain_setting(uint8_t display, const jpeg_info* info)
{
    if (info == nullptr)
        return;
    // Any non-zero display becomes 1, since the value indexes two-entry register tables.
    display = display != 0 ? 1 : 0;
    const Window w = show_from_memory(display, *info, false);
    if (display == SLR_SUB_DISPLAY) {
        drvif_scalerdisplay_set_sub_act_window(w.hStart, w.hEnd, w.vStart, w.vEnd);
        drvif_scalerdisplay_set_sub_border_window(w.hStart, w.hEnd, w.vStart, w.vEnd, 0, 0);
        IoReg_ClearBits(dtg_reg::kSubEnable, dtg_reg::kSubLastWindow.mask());
        IoReg_Write32(kSubMpFetch, 0);
        drvif_scalerdisplay_dbuffer_apply(1);
        IoReg_Write32(dtg_reg::kSubControl, 0x00010001);
        // One gain, taken from the contrast of the sub display's own source, is used for all three
        // colours.
        const uint8_t g = Scaler_PercentToGain(fwif_color_get_contrast(
            uint8_t(Scaler_DispGetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_UI_SOURCE))));
        drvif_color_set_rgb_gain(1, g, g, g, 8, 0);
        drvif_color_set_rgb_ctrl_level(8);
        drvif_scalerdisplay_set_display_enable(1, 1);
        return;
    }
    main_clock_and_window(*info, w);
}

void scaler_jpeg_md_domain_setting_main(const jpeg_info* info)
{
    if (info == nullptr)
        return;
    const Window w = show_from_memory(SLR_MAIN_DISPLAY, *info, true);
    IoReg_Write32(kMainReadMode, 8);
    reg_set(kFrameSyncStatus, kFrameSyncStatusBits, 0xff);
    main_clock_and_window(*info, w);
}

void scaler_OSD_md_domain(uint32_t address)
{
    printf("scaler_OSD_md_domain osd start addr =%x\n", address);
    // Source and destination are equal, so no scale-up is set. The values follow the field order
    // of jpeg_info, and the sub branch derives no clock from the 1125 and 675.
    const jpeg_info info = {1125, 675, address, 1920, 1080, 0, 0, 1920, 1080};
    scaler_jpeg_md_domain_setting(SLR_SUB_DISPLAY, &info);
    IoReg_SetBits(0xb8027400, (1u << 13) | (1u << 14));
    IoReg_SetBits(0xb8027330, (1u << 0) | (1u << 2));
    drvif_scalerdisplay_force_bg(1, 0);
    IoReg_ClearBits(0xb8048408, 1u << 0);
    IoReg_SetBits(0xb804846c, 1u << 3);
    IoReg_Write32(0xb8048100, 0);
    IoReg_ClearBits(0xb802a000, 1u << 31);
    IoReg_ClearBits(0xb802a700, 1u << 1);
}

void drv_scaler_toggle_disp_buffer()
{
    drv_scaler_wait_dline();
    IoReg_Write32(kMainDisplayAddress, drvif_memory_get_slot_addr(toggle_slot()));
    // Flipped after the address is written: with toggle 1 the display moves to SUB1 and the next
    // capture goes to MAIN1.
    g_ucDispBufToggle = g_ucDispBufToggle != 0 ? 0 : 1;
    drvif_memory_apply_display_dbuffer();
}

void scaler_jpeg_restore_capture()
{
    // The capture stops before the VGIP returns to source 1, so no live input is written into the
    // picture buffer.
    IoReg_ClearBits(kCapControl, kCapStart | kCapTwo);
    drv_scaler_set_vgip_source(0, 1, 0);
    drv_scaler_vgip_enable(0, 0);
    IoReg_ClearBits(kSdControl, kSdBit12);
    // The region held since the memory start-up is kept; only without one
    // is a region taken again, so that one region is held afterwards.
    if (drvif_memory_get_region_start() == 0)
        drvif_memory_reinit();
    // Read again because the reinit may just have set it.
    const uint32_t start = drvif_memory_get_region_start();
    if (start == 0)
        return;  // the reinit reported it; the task stays stopped
    // Replaces the wide-open limits that kTimingA wrote to this pair.
    IoReg_Write32(kCaptureLow, start);
    IoReg_Write32(kCaptureHigh, drvif_memory_get_region_end());
    Scaler_Run();
}

void scaler_jpeg_exit()
{
    // Both paths are switched off before the capture is restored, because the restore may start
    // the scaler task again.
    drvif_mode_disable_path(0);
    drvif_mode_disable_vgip(0);
    drvif_mode_disable_path(1);
    scaler_jpeg_restore_capture();
    Scaler_MainMemoryCtrl(1);
}
