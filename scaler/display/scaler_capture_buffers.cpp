// The capture (write) side of the frame buffers: line sizes, bursts, steps,
// buffer placement in the scaler memory slots, and the free-run set-up that
// chooses the capture and display variants of a display.
#include <cstdio>
#include <cstdlib>

#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "platform/pli.h"
#include "platform/reg_field.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_task.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_3ddma.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_frame_buffers.h"
#include "scaler/display/scaler_input_path.h"
#include "scaler/display/scaler_mem_regs.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/display/scaler_mp.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vo_info.h"

namespace {

// One capture register set per channel.
struct CaptureRegs {
    // Each member holds the address of a register, not its contents, so it is always passed to an
    // IoReg call. address1, address2 and address3 are the registers that take the buffer starts.
    uint32_t burstCount, burstRemain, address1, lineStep, fieldStep, address2, address3, lineCount, control,
        status;
};
// Row 0 belongs to SLR_CH1 and row 1 to the other channel. Some functions below index a row
// directly instead of going through regs_of, so the row order must stay.
constexpr CaptureRegs kCapture[2] = {
    {0xb8027200, 0xb8027204, 0xb8027208, 0xb802720c, 0xb8027210, 0xb8027214, 0xb8027218, 0xb802721c, 0xb8027220,
     0xb8027224},
    {0xb8027228, 0xb802722c, 0xb8027230, 0xb8027234, 0xb8027238, 0xb802723c, 0xb8027240, 0xb8027244, 0xb8027248,
     0xb802724c},
};
// The two limits are reset to the memory region whenever the main display's buffers are set up,
// and third_mem widens one of them when its block lies outside the region.
constexpr uint32_t kCaptureLowLimit = 0xb8027258;
constexpr uint32_t kCaptureHighLimit = 0xb802725c;
constexpr uint32_t kStatusSticky = 0x0004;
// Line and field steps occupy the low 24 bits of their registers. Writes keep the upper 8 bits,
// and a larger step loses its high bits.
constexpr uint32_t kStep24 = 0x00ffffff;

// Control bits.
constexpr uint32_t kWriteOn = 1u << 0;
constexpr uint32_t kFreeze = 1u << 1;
constexpr uint32_t kTwoBuffers = 1u << 5;
constexpr uint32_t kStart = 1u << 7;
constexpr uint32_t kThreeBuffers = 1u << 8;
// This bit goes into the line count register, not into the control register as the bits above do.
constexpr uint32_t kFrameBlock = 1u << 12;

// A word is 8 bytes here, so one full burst carries 512 bytes.
constexpr uint32_t kBurstWords = 64;
constexpr uint32_t kVgipStatusMain = 0xb8022214;
constexpr uint32_t kVgipCaptureEvent = 1u << 25;
constexpr uint32_t kDisplayReadOn = 1u << 0;
constexpr uint32_t kUnusedRead = 0xb8060000;
constexpr uint32_t kSubReadFlag = 1u << 6;
// The line count word: the count in bits 11:0 (written through bits 15:0 by
// the multi-picture set-up), bit 12 the frame block.
constexpr BitField<> kLineCount = field_bits(11, 0), kLineCount16 = field_bits(15, 0);

// Indexed by display, not by channel. placement_failed sets an entry, and a set-up clears it only
// after its placements have succeeded. The multi-picture display set-up reads it to decide whether
// reading may go on.
bool g_capture_failed[2];
// Where the multi-picture windows start in slots 7 and 8: the slot starts
// raised to 2048 and moved up past the fetch margin.
uint32_t g_mp_starts[2] = {SLR_MEM_NO_ADDR, SLR_MEM_NO_ADDR};
constexpr uint32_t kMpAlign = 2048;
constexpr uint32_t kMpMargin = 8192;
constexpr uint32_t kMpShortLineMargin = 3072;

// A channel value other than SLR_CH1 selects the second register set.
const CaptureRegs& regs_of(uint32_t channel) { return kCapture[channel == SLR_CH1 ? 0 : 1]; }
uint8_t cur_display() { return uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY) != 0 ? 1 : 0); }
uint32_t cur_channel() { return Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL); }
uint32_t field(uint8_t display, uint32_t f) { return Scaler_DispGetInputInfoByDisp(display, f); }
bool status(uint8_t display, uint32_t mask) { return Scaler_DispGetStatus(display, mask) != 0; }

uint8_t kind() { return GET_IS3DFMT(Scaler3DMode); }
uint8_t structure() { return GET_HDMI_3DTYPE(Scaler3DMode); }
bool panel_3d() { return Panel_Get3DSupport() != 0; }
bool flipped_vflip(uint8_t display) { return Scaler_GetPanelFlip() != 0 && status(display, SLR_DISP_VFLIP); }
// 2D-to-3D conversion of a 2D picture on a 3D panel.
bool conversion_runs()
{
    return panel_3d() && kind() == 0 && drvif_scaler3d_get_2Dcvt3DMode() != 0 &&
           drvif_scaler3d_is2Dcvt3DKeep2D() == 0;
}
bool sg120_interlaced_2d() { return Panel_Get3DSGOutput120Hz() != 0 && drvif_scaler3d_isHdmiInterlaced2D() != 0; }
// For these picture types extra_bytes adds nothing for the unscaled picture, even when the scaled
// capture is smaller.
bool multi_type_without_extra(uint32_t type) { return type == 8 || type == 10 || type == 16 || type == 20; }

// A capture whose buffer could not be placed stays off, and so does the
// reading of that display: the engines must never run on address -1.
bool placement_failed(uint8_t display, uint32_t channel, uint32_t address)
{
    // The result tells the caller to return at once, before the bad address reaches an address
    // register. The failure flag stays set until a later set-up of that display succeeds.
    if (address != SLR_MEM_NO_ADDR)
        return false;
    printf("[SLR] capture buffer of display %d not placed: capture and display reading off\n", display);
    IoReg_ClearBits(regs_of(channel).control, kStart | kWriteOn);
    IoReg_ClearBits(display == 0 ? kRead[0].control : kRead[1].control, kDisplayReadOn);
    g_capture_failed[display] = true;
    return true;
}

// Burst registers from a line (or frame) of words; the programmed bytes.
uint32_t program_bursts(uint32_t channel, uint32_t words, uint8_t multiple)
{
    // The result comes from the split that was written to the registers, not from words, so the
    // buffer is sized for what the engine will write. A split of 3 bursts and 10 remaining words
    // gives (3 * 64 + 10) * 8 = 1616 bytes.
    const ScalerMemBursts b = drvif_memory_burst_split(words, multiple);
    drvif_memory_set_capture_burst(uint8_t(channel), b.count, b.remain, kBurstWords);
    return (b.count * kBurstWords + b.remain) * 8;
}

// The frame, unscaled and extra bytes of a buffer.
struct BufferSizes {
    // two() holds two frames that share a single extra part. With a frame of 1000 bytes and an
    // extra of 200, one() is 1200 and two() is 2200.
    uint32_t frame;
    uint32_t unscaled;
    uint32_t extra;
    uint32_t one() const { return frame + extra; }
    uint32_t two() const { return 2 * frame + extra; }
};

// The rules differ only on a 3D panel. Full drops the extra bytes for a 3D format, for a set
// conversion mode or when the extra buffer is off. CaptureBuffers ignores the conversion mode once
// lines are repeated. NoPanelStep leaves this step out.
enum class ExtraRule { Full, CaptureBuffers, NoPanelStep };

uint32_t extra_bytes(uint32_t frame, uint32_t unscaled, ExtraRule rule, uint32_t repeat)
{
    uint32_t extra = 0;
    // The comparison guards the unsigned subtraction: a capture at least as large as the unscaled
    // picture needs no extra. A frame of 3000000 bytes against 4000000 unscaled gives 1000000.
    if (frame < unscaled && !multi_type_without_extra(Scaler_PipGetInfo(SLR_PIP_TYPE)))
        extra = unscaled - frame;
    if (rule == ExtraRule::NoPanelStep || !panel_3d())
        return extra;
    const bool conversionMode = drvif_scaler3d_get_2Dcvt3DMode() != 0 && (rule != ExtraRule::CaptureBuffers || repeat == 1);
    if (kind() != 0 || conversionMode || Scaler_IsMemExtraBufferOn() == 0)
        extra = 0;
    return extra;
}

// Sizes of a capture of words (a line, or a frame in frame-block mode) with
// line repeat m; the burst registers are written when program is set.
BufferSizes capture_sizes(uint8_t display, uint32_t channel, uint8_t frameBlock, uint32_t words, uint32_t m,
                          ExtraRule rule, uint8_t multiple, bool program)
{
    uint32_t programmed;
    if (program) {
        programmed = program_bursts(channel, words, multiple);
    } else {
        // This is the same sum as in program_bursts without the register writes, so a buffer can
        // be sized without disturbing the burst settings already in use.
        const ScalerMemBursts b = drvif_memory_burst_split(words, multiple);
        programmed = (b.count * kBurstWords + b.remain) * 8;
    }
    BufferSizes s = {programmed * m, drvif_memory_get_full_capture_size(display, frameBlock) * 8 * m, 0};
    // In line mode both sizes so far cover one line, so they are multiplied by their line counts:
    // the captured length for the frame and the original length for the unscaled picture. In
    // frame-block mode words already covers the frame.
    if (frameBlock == 0) {
        s.frame *= field(display, SLR_INPUT_CAP_LEN);
        s.unscaled *= field(display, SLR_INPUT_ORG_IPV_ACT_LEN);
    }
    s.extra = extra_bytes(s.frame, s.unscaled, rule, m);
    return s;
}

void write_steps(uint32_t channel, uint32_t lineStep, uint32_t fieldStep)
{
    const CaptureRegs& r = regs_of(channel);
    IoReg_Mask32(r.lineStep, ~kStep24, lineStep & kStep24);
    IoReg_Mask32(r.fieldStep, ~kStep24, fieldStep & kStep24);
}

void write_line_count(uint32_t channel, uint8_t frameBlock, uint32_t lines, uint32_t keepMask = ~0x1fffu)
{
    // The default mask clears bits 12:0, so a frame-block flag left by an earlier set-up goes away
    // together with the old count. The count field holds at most 4095 lines.
    IoReg_Mask32(regs_of(channel).lineCount, keepMask, (frameBlock != 0 ? kFrameBlock : 0) | kLineCount.prep(lines));
}

void stop_capture(uint32_t channel)
{
    // The engine is stopped before its sticky status is cleared, and every set-up does this before
    // it changes steps, bursts or addresses. kWriteOn is left alone here and is rewritten with the
    // new control word.
    IoReg_ClearBits(regs_of(channel).control, kStart | kTwoBuffers);
    drvif_memory_clear_capture_status(uint8_t(channel));
}

uint32_t place(uint32_t slot, uint32_t size) { return drvif_memory_alloc_slot(slot, size, 4); }

uint32_t lowest_window(uint32_t mask)
{
    // A mask of 0x0c gives 2. A mask with none of the low 16 bits set gives 16, which is not a
    // valid window number.
    for (uint32_t i = 0; i < 16; ++i)
        if ((mask & (1u << i)) != 0)
            return i;
    return 16;
}

// The frame-packing third buffer of a pattern-retarder panel: the block
// "ThirdMem" outside the region, the capture limits widened to take it.
uint32_t third_mem(uint32_t size)
{
    uint32_t physical = 0;
    // The block is allocated once and its handle kept, so later calls use the same memory again. A
    // failed allocation returns SLR_MEM_NO_ADDR, which the caller passes to placement_failed.
    void* handle = drvif_memory_get_3ddma_block(&physical);
    if (handle == nullptr) {
        handle = pli_allocContinuousMemory("ThirdMem", size, nullptr, &physical);
        if (handle == nullptr)
            return SLR_MEM_NO_ADDR;
        drvif_memory_set_3ddma_block(handle, physical);
    }
    // Only the limit on the side where the block lies is moved. The high limit names the last
    // aligned unit inside the block, hence the subtraction of SLR_MEM_ALIGN.
    if (physical < drvif_memory_get_region_start())
        IoReg_Write32(kCaptureLowLimit, physical);
    else if (physical > drvif_memory_get_region_end())
        IoReg_Write32(kCaptureHighLimit, physical + size - SLR_MEM_ALIGN);
    return physical;
}

}  // namespace

int drvif_memory_capture_failed(uint8_t display) { return g_capture_failed[display != 0 ? 1 : 0] ? 1 : 0; }

// Returns 64-bit words: of one line, or of the whole picture when frameBlock is exactly 1. Callers
// multiply by 8 to get bytes.
uint32_t drvif_memory_get_capture_size(uint8_t display, uint8_t frameBlock)
{
    uint32_t width = field(display, SLR_INPUT_CAP_WID);
    uint32_t length = field(display, SLR_INPUT_CAP_LEN);
    // Ten-bit capture counts only on SLR_CH1. On the other channel the line is sized as 8-bit even
    // if the display's status says 10-bit.
    bool tenBit = field(display, SLR_INPUT_CHANNEL) == SLR_CH1 && status(display, SLR_DISP_10BIT);
    const bool is444 = !status(display, SLR_DISP_422CAP);
    // With the conversion enabled on a 120 Hz panel and its state at 1, the captured size follows
    // the conversion's own settings instead of the display's capture size. Decimation gives the
    // width directly; otherwise it is the original width plus the extra. This road is also sized
    // without 10-bit.
    if (Panel_Get120HzSupport() != 0 && scaler_2Dcvt3D_get_userEnableStatus() != 0 &&
        scaler_2Dcvt3D_get_vgip2CurState() == 1) {
        width = scaler_2Dcvt3D_isHoriDecimation() != 0
                    ? scaler_2Dcvt3D_get_decimWidth()
                    : field(display, SLR_INPUT_ORG_IPH_ACT_WID) + uint32_t(abs(scaler_2Dcvt3D_get_capWidthExtra()));
        length = scaler_2Dcvt3D_isHalfLength() != 0 && scaler_2Dcvt3D_get_fixedHalfLengthOption() != 0
                     ? scaler_2Dcvt3D_get_halfLengthTarget()
                     : field(display, SLR_INPUT_ORG_IPV_ACT_LEN) - uint32_t(abs(scaler_2Dcvt3D_get_vLenAdj()));
        printf("[2D3D] Cap Wid/Len/10B/422[%d/%d/%d/%d]\n", int(width), int(length),
               int(status(display, SLR_DISP_10BIT)), int(status(display, SLR_DISP_422CAP)));
        tenBit = false;
        if (frameBlock == 1 && scaler_2Dcvt3D_isDoubleLength() != 0)
            length *= 2;
    }
    // The line is rounded to a multiple of 4 words before it is multiplied by the length, so each
    // line of a frame carries the rounding: 722 words become 724.
    const uint32_t words = drvif_memory_round_up(memory_get_line_size(width, is444, tenBit), 4);
    return frameBlock == 1 ? words * length : words;
}

// This is the reference that extra_bytes compares with: the size the picture would take with its
// original width and length, each capped at the visible panel size. It has the same units and the
// same frameBlock rule as drvif_memory_get_capture_size.
uint32_t drvif_memory_get_full_capture_size(uint8_t display, uint8_t frameBlock)
{
    const bool tenBit = field(display, SLR_INPUT_CHANNEL) == SLR_CH1 && status(display, SLR_DISP_10BIT);
    const bool is444 = !status(display, SLR_DISP_422CAP);
    const uint32_t panelWidth = uint32_t(Panel_GetDispWidth() - Panel_GetHStartOffset());
    const uint32_t panelHeight = uint32_t(Panel_GetHeight() - Panel_GetVStartOffset());
    const uint32_t orgWidth = field(display, SLR_INPUT_ORG_IPH_ACT_WID);
    const uint32_t width = orgWidth < panelWidth ? orgWidth : panelWidth;
    const uint32_t words = drvif_memory_round_up(memory_get_line_size(width, is444, tenBit), 4);
    if (frameBlock != 1)
        return words;
    const uint32_t orgLength = field(display, SLR_INPUT_ORG_IPV_ACT_LEN);
    uint32_t length = orgLength < panelHeight ? orgLength : panelHeight;
    const bool vgip2Capture = Panel_Get120HzSupport() != 0 && scaler_2Dcvt3D_get_userEnableStatus() != 0 &&
                              scaler_2Dcvt3D_get_vgip2CurState() == 1;
    const bool interlaced = vgip2Capture ? scaler_2Dcvt3D_get_vgip1Interlace() != 0 : status(display, SLR_DISP_INTERLACE);
    // The doubling comes after the cap at the panel height, because the original length counts one
    // field: 540 lines on a 1080-line panel stay 540 and then become 1080.
    if (interlaced)
        length *= 2;
    return words * length;
}

void drvif_memory_clear_capture_status(uint8_t channel)
{
    const uint32_t reg = regs_of(channel).status;
    // Only the sticky bit is written back, and only when it reads as set, so no other status bit
    // is written as 1.
    if ((IoReg_Read32(reg) & kStatusSticky) != 0)
        IoReg_Write32(reg, kStatusSticky);
}

void drvif_memory_set_capture_burst(uint8_t channel, uint32_t q, uint32_t r, uint32_t burst)
{
    const CaptureRegs& regs = regs_of(channel);
    // With a burst of 64, a count of 3 and a remainder of 10, the two registers receive 0x00200003
    // and 0x0000400a. The remainder has only 8 bits, so it must stay below 256.
    IoReg_Write32(regs.burstCount, field_prep({{field_bits(31, 16), burst / 2}, {field_bits(15, 0), q}}));
    IoReg_Write32(regs.burstRemain, field_prep({{field_bits(15, 8), burst}, {field_bits(7, 0), r}}));
}

void drvif_memory_set_capture_addr(uint8_t channel, uint32_t address1, uint32_t address2)
{
    IoReg_Write32(regs_of(channel).address1, address1);
    IoReg_Write32(regs_of(channel).address2, address2);
}

// Stops the capture, programs steps and bursts, places the buffers, then writes the line count and
// control and starts the engine last. Each early return therefore leaves the capture stopped. The
// control flow below differs by 3D mode mainly in how many buffers are placed and whether each
// holds one frame or two.
void drvif_memory_set_capture_buffers(uint8_t twoBuffers, uint8_t frameBlock)
{
    const uint8_t display = cur_display();
    const uint32_t channel = cur_channel();
    const CaptureRegs& r = regs_of(channel);
    const uint32_t srcType = Scaler_GetInputSrcType();
    const bool conversion = conversion_runs();

    // Line repeat of a short VO picture in the 2D-to-3D conversion.
    uint32_t m = 1;
    bool repeat = false;
    // An interlaced input reports the lines of one field, so the length is doubled before it is
    // compared.
    const uint32_t inputLength = field(display, SLR_INPUT_IPV_ACT_LEN) * (status(display, SLR_DISP_INTERLACE) ? 2 : 1);
    if (conversion && srcType == _SRC_VO && scaler_2Dcvt3D_get_lineRepeatStatus() != 0 && inputLength < 540) {
        repeat = true;
        // A 240-line picture is stored three times over and a 480-line one twice, while 540 lines
        // or more keep m at 1. The repeat enlarges the line step, the field step and the buffer,
        // but not the bursts.
        m = inputLength < 270 ? 3 : 2;
    }

    stop_capture(channel);
    const uint32_t words = drvif_memory_get_capture_size(display, frameBlock);
    if (frameBlock == 0) {
        printf("[2D3D] Rpt/Multi[%d/x%d], LineWidth/Size[%d/%d]\n", int(repeat), int(m), int(words), int(words * m));
        // Both steps are in bytes. With 720 words, m of 2 and 480 lines, the line step is 11520
        // and the field step 5529600.
        write_steps(channel, words * m * 8, field(display, SLR_INPUT_CAP_LEN) * words * m * 8);
    } else {
        // A frame block is written as one run of bursts, so it needs no line step. The field step
        // register keeps its earlier value.
        IoReg_Mask32(r.lineStep, ~kStep24, 0);
    }
    const BufferSizes s = capture_sizes(display, channel, frameBlock, words, m, ExtraRule::CaptureBuffers, 2, true);

    if (display == SLR_SUB_DISPLAY) {
        // The slots are released before anything is placed, so the old buffers do not take room
        // from the new ones. Sub buffers are placed without the extra bytes.
        drvif_memory_free_slot(SLR_MEM_SUB1);
        drvif_memory_free_slot(SLR_MEM_SUB2);
        drvif_memory_free_slot(SLR_MEM_SUB3);
        const uint32_t a1 = place(SLR_MEM_SUB1, s.frame);
        if (placement_failed(display, channel, a1))
            return;
        IoReg_Write32(r.address1, a1);
        if (twoBuffers != 0) {
            const uint32_t a2 = place(SLR_MEM_SUB2, s.frame);
            if (placement_failed(display, channel, a2))
                return;
            IoReg_Write32(r.address2, a2);
        }
    } else {
        // This undoes any widening by an earlier third_mem call, so it has to come before the
        // placement below that may widen a limit again.
        IoReg_Write32(kCaptureLowLimit, drvif_memory_get_region_start());
        IoReg_Write32(kCaptureHighLimit, drvif_memory_get_region_end() - SLR_MEM_ALIGN);
        drvif_memory_free_slot(SLR_MEM_MAIN1);
        drvif_memory_free_slot(SLR_MEM_MAIN2);
        // With the picture flipped and two buffers in use, slot MAIN3 already holds the buffer
        // that drvif_memory_set_third_buffer placed just before this call, and its address is in
        // address3. Freeing it here would hand that memory to another buffer.
        if (!(flipped_vflip(display) && twoBuffers != 0))
            drvif_memory_free_slot(SLR_MEM_MAIN3);

        const bool threeD = panel_3d() && (kind() == 1 || kind() == 2 || drvif_scaler3d_is2Dcvt3DOn() != 0 ||
                                           sg120_interlaced_2d());
        const bool fs = panel_3d() && (kind() == 1 || kind() == 2) && structure() == HDMI3D_RSV0;
        uint32_t second = 0;
        uint32_t third = 0;
        bool storeSecond = false;
        bool storeThird = false;
        // The second buffer's address goes to the capture engine only in this case. In the
        // single-buffer 3D cases the further buffers are made known through Scaler_Set3DInfo
        // instead.
        if (twoBuffers != 0) {
            second = place(SLR_MEM_MAIN2, s.one());
            if (placement_failed(display, channel, second))
                return;
            IoReg_Write32(r.address2, second);
        } else if (threeD && structure() != HDMI3D_RSV0) {
            // Other flow values place no second or third buffer, and the capture goes on with the
            // main buffer alone.
            const int flow = drvif_scaler3d_decide_3d_flow();
            if (flow == 1 || flow == 3) {
                third = place(SLR_MEM_MAIN3, s.one());
                printf("[3D]scaler_memory main third = %x\n", third);
                second = place(SLR_MEM_MAIN2, s.one());
                printf("[3D]scaler_memory main second = %x\n", second);
                storeSecond = storeThird = true;
            }
        } else if (threeD) {
            const bool pr = Panel_Get3DPRPanel() != 0;
            bool placed = true;
            // Only this combination takes the third buffer from the block outside the region; the
            // other cases use slot MAIN3. If neither applies, placed turns false and just the main
            // buffer is set up.
            if (pr && kind() == 2 && srcType == _SRC_HDMI && Scaler_Get3DMode() == 1)
                third = third_mem(s.two());
            else if (pr || sg120_interlaced_2d())
                third = place(SLR_MEM_MAIN3, s.two());
            else
                placed = false;
            if (placed) {
                printf("[3D][FS]scaler_memory main third = %x size = %d\n", third, int(s.two()));
                second = place(SLR_MEM_MAIN2, s.two());
                printf("[3D][FS]scaler_memory main second = %x size= %d \n", second, int(s.two()));
                storeSecond = storeThird = true;
            }
        } else if (conversion) {
            printf("[2D3D] src/st[%d/%d], BuffSize=%d(X%d)+%d, len1/after/di[%d/%d/%d]\n", int(srcType),
                   int(scaler_2Dcvt3D_get_vgip2CurState()), int(s.frame), int(m), int(s.extra),
                   int(field(display, SLR_INPUT_IPV_ACT_LEN)), int(inputLength),
                   int(status(display, SLR_DISP_INTERLACE)));
            drvif_memory_free_slot(SLR_MEM_MAIN3);
            // This return comes after the capture was stopped and the main slots were freed, so
            // the capture stays off with no buffer until a later set-up.
            if (srcType != _SRC_VO && scaler_2Dcvt3D_get_vgip2CurState() == 0) {
                printf("[2D3D] SKIP MEM_SET_CAP IN FLOW1");
                return;
            }
            third = place(SLR_MEM_MAIN3, s.two());
            printf("[2Dcvt3D]scaler_memory main third = %x\n", third);
            second = place(SLR_MEM_MAIN2, s.two());
            printf("[2Dcvt3D]scaler_memory main second = %x\n", second);
            storeSecond = storeThird = true;
        }
        // Both addresses are checked before either is published, so a failed placement never
        // leaves one new and one old address in the 3D info.
        if ((storeThird && placement_failed(display, channel, third)) ||
            (storeSecond && placement_failed(display, channel, second)))
            return;
        if (storeThird)
            Scaler_Set3DInfo(SLR_3D_BUF_THIRD, third);
        if (storeSecond)
            Scaler_Set3DInfo(SLR_3D_BUF_SECOND, second);

        uint32_t main;
        // The conversion, the RSV0 structure and the interlaced 2D case need two frames in the
        // main buffer; the others need one. The main buffer is placed last, after the second and
        // third.
        if (conversion) {
            main = place(SLR_MEM_MAIN1, s.two());
            printf("[2Dcvt3D]scaler_memory main = %x size=%d \n", main, int(s.two()));
        } else if (fs) {
            main = place(SLR_MEM_MAIN1, s.two());
            printf("[3D][FS]scaler_memory main = %x size=%d \n", main, int(s.two()));
        } else if (sg120_interlaced_2d()) {
            main = place(SLR_MEM_MAIN1, s.two());
            printf("[3D][FS][FP-1080i] scaler_memory main = %x size=%d \n", main, int(s.two()));
        } else {
            main = place(SLR_MEM_MAIN1, s.one());
            printf("[3D]scaler_memory main = %x\n", main);
        }
        if (placement_failed(display, channel, main))
            return;
        if (panel_3d())
            Scaler_Set3DInfo(SLR_3D_BUF_MAIN, main);
        IoReg_Write32(r.address1, main);
    }

    // Reached only when every needed buffer was placed, so the flag cannot be cleared by a partial
    // set-up.
    g_capture_failed[display] = false;
    write_line_count(channel, frameBlock, field(display, SLR_INPUT_CAP_LEN));
    uint32_t control = twoBuffers != 0 ? (kWriteOn | kTwoBuffers) : kWriteOn;
    if (flipped_vflip(display))
        control |= kThreeBuffers;
    // The whole word is written first, which also drops a freeze left over, and the start bit
    // follows in a separate write, so the engine starts with its mode already set. Two buffers
    // give 0x21 and then 0xa1; a flipped picture gives 0x121 and then 0x1a1.
    IoReg_Write32(r.control, control);
    IoReg_SetBits(r.control, kStart);
}

// Places only the third buffer and leaves steps, bursts and the other addresses alone. For a
// flipped picture it must run before drvif_memory_set_capture_buffers, which keeps the slot and
// sets the three-buffer bit again in its own control word.
void drvif_memory_set_third_buffer(uint8_t allocate, uint8_t frameBlock)
{
    const uint8_t display = cur_display();
    const uint32_t channel = cur_channel();
    const CaptureRegs& r = regs_of(channel);
    const BufferSizes s = capture_sizes(display, channel, frameBlock, drvif_memory_get_capture_size(display, frameBlock),
                                        1, ExtraRule::Full, 2, false);
    if (display == SLR_SUB_DISPLAY) {
        drvif_memory_free_slot(SLR_MEM_SUB3);
        if (allocate != 0) {
            const uint32_t a3 = place(SLR_MEM_SUB3, s.frame);
            if (placement_failed(display, channel, a3))
                return;
            IoReg_Write32(r.address3, a3);
        }
    } else {
        drvif_memory_free_slot(SLR_MEM_MAIN3);
        if (allocate != 0) {
            const uint32_t a3 = place(SLR_MEM_MAIN3, s.one());
            if (placement_failed(display, channel, a3))
                return;
            IoReg_Write32(r.address3, a3);
        }
    }
    IoReg_SetBits(r.control, kThreeBuffers);
}

// Places a buffer of one frame plus extra in the given slot and returns its address without
// touching the capture registers. The slot is not freed first. The sub display gets 0, while a
// failed placement comes back as SLR_MEM_NO_ADDR, so a caller has to tell the two apart.
uint32_t drvif_memory_alloc_capture_buffer(uint8_t frameBlock, uint32_t slot, uint32_t, uint32_t)
{
    const uint8_t display = cur_display();
    if (display == SLR_SUB_DISPLAY)
        return 0;
    const BufferSizes s = capture_sizes(display, cur_channel(), frameBlock,
                                        drvif_memory_get_capture_size(display, frameBlock), 1, ExtraRule::NoPanelStep,
                                        2, false);
    return place(slot, s.one());
}

// Sets up a capture with one newly placed buffer. secondAddress chooses which address register
// gets it and also turns on two-buffer mode, in which the engine relies on the address already
// held in the other register.
void drvif_memory_set_capture(uint8_t secondAddress, uint8_t frameBlock, uint8_t useSlot5)
{
    const uint8_t display = cur_display();
    const uint32_t channel = cur_channel();
    const CaptureRegs& r = regs_of(channel);
    stop_capture(channel);
    const uint32_t words = drvif_memory_get_capture_size(display, frameBlock);
    if (frameBlock == 1)
        IoReg_Mask32(r.lineStep, ~kStep24, 0);
    else
        write_steps(channel, words * 8, field(display, SLR_INPUT_CAP_LEN) * words * 8);
    const BufferSizes s = capture_sizes(display, channel, frameBlock, words, 1, ExtraRule::Full, 4, true);
    if (s.extra == 0)
        printf("TOTAL SIZE1 == 0");
    // Only the main display gets a new buffer here. For the sub display the address registers keep
    // what they held.
    if (display == SLR_MAIN_DISPLAY) {
        const uint32_t slot = useSlot5 != 0 ? SLR_MEM_MAIN2 : SLR_MEM_MAIN1;
        drvif_memory_free_slot(slot);
        const uint32_t address = place(slot, s.one());
        if (placement_failed(display, channel, address))
            return;
        IoReg_Write32(secondAddress != 0 ? r.address2 : r.address1, address);
    }
    g_capture_failed[display] = false;
    write_line_count(channel, frameBlock, field(display, SLR_INPUT_CAP_LEN));
    IoReg_Write32(r.control, secondAddress != 0 ? (kWriteOn | kTwoBuffers) : kWriteOn);
    IoReg_SetBits(r.control, kStart);
}

void drvif_memory_set_raw_capture(uint32_t address, uint32_t lines, uint32_t pixels)
{
    const uint32_t channel = cur_channel();
    const CaptureRegs& main = kCapture[0];
    stop_capture(channel);
    // The two ones ask for the line size of 4:4:4 at 10 bits. The lines are joined into one frame
    // block, so the caller's memory must hold words * 8 bytes; no slot is placed or checked here.
    const uint32_t words = drvif_memory_round_up(memory_get_line_size(pixels, 1, 1), 4) * lines;
    IoReg_Mask32(main.lineStep, ~kStep24, 0);
    program_bursts(SLR_CH1, words, 2);
    IoReg_Write32(main.address1, address);
    write_line_count(SLR_CH1, 1, lines);
    IoReg_Write32(main.control, kWriteOn);
    IoReg_SetBits(main.control, kStart);
}

// The raw-data dump of the timing code: width x height raw samples.
void drvif_memory_set_dump_capture(uint32_t address, uint16_t width, uint16_t height)
{
    // The order of the last two arguments changes: the raw capture takes lines before pixels.
    drvif_memory_set_raw_capture(address, height, width);
}

// Sets up the second channel for the conversion, with two buffers, or three when the frame rate is
// converted. It claims the slots of both displays, so the first channel cannot go on capturing
// beside it.
void drvif_memory_set_2d3d_sub_capture()
{
    const CaptureRegs& sub = kCapture[1];
    const uint8_t display = cur_display();
    const bool frc = scaler_2Dcvt3D_isTimingFrc() != 0;
    // With frame rate conversion of an interlaced source each slot is given room for two frames.
    const uint32_t n = frc && scaler_2Dcvt3D_get_vgip1Interlace() != 0 ? 2 : 1;
    const bool half = scaler_2Dcvt3D_isHalfLength() != 0;
    const bool fixed = scaler_2Dcvt3D_get_fixedHalfLengthOption() != 0;
    // Half length without a fixed target is the only case stored line by line; the others use one
    // frame block.
    const bool halfUnfixed = half && !fixed;
    uint32_t length = half && fixed ? scaler_2Dcvt3D_get_halfLengthTarget()
                                    : scaler_2Dcvt3D_get_vgip1Length() - uint32_t(abs(scaler_2Dcvt3D_get_vLenAdj()));
    const uint8_t frameBlock = halfUnfixed ? 0 : 1;
    if (frameBlock == 1 && scaler_2Dcvt3D_isDoubleLength() != 0)
        length *= 2;

    stop_capture(SLR_CH2);
    const uint32_t words = drvif_memory_get_capture_size(display, frameBlock);
    if (frameBlock == 1) {
        IoReg_Mask32(sub.lineStep, ~kStep24, 0);
    } else {
        IoReg_Mask32(sub.lineStep, ~kStep24, (words * 8) & kStep24);
        IoReg_Mask32(sub.fieldStep, ~kStep24, (words * length) & kStep24);
    }
    // In the half-length case the bursts cover two lines at once, and the byte count is halved
    // again to size a single line. With 720 words the split is made for 1440; if it leaves them
    // unchanged, 11520 bytes come back as 5760 per line, and a length of 1080 gives 540 lines, or
    // 3110400 bytes.
    uint32_t programmed = program_bursts(SLR_CH2, halfUnfixed ? words * 2 : words, 4);
    if (halfUnfixed)
        programmed /= 2;
    const uint32_t lines = halfUnfixed ? length / 2 : length;
    const uint32_t frame = frameBlock == 0 ? programmed * lines : programmed;
    printf("[2D3D]debug frc totalsize/total1 = %d/%d, len/vDec=%d/%d\n", int(frame), 0, int(length), int(half));

    // The first channel is stopped before its slots are released, since it would otherwise go on
    // writing into memory that is about to be given away. The loop relies on the slot numbers from
    // SLR_MEM_MAIN1 to SLR_MEM_SUB3 being consecutive.
    IoReg_ClearBits(kCapture[0].control, kStart | kTwoBuffers);
    for (uint32_t slot = SLR_MEM_MAIN1; slot <= SLR_MEM_SUB3; ++slot)
        drvif_memory_free_slot(slot);
    const uint32_t a1 = place(SLR_MEM_SUB1, frame * n);
    // The sub display and SLR_CH2 are passed outright, because this road uses the second channel
    // whichever display is current.
    if (placement_failed(SLR_SUB_DISPLAY, SLR_CH2, a1))
        return;
    IoReg_Write32(sub.address1, a1);
    Scaler_Set3DInfo(SLR_3D_VO_BUF0, a1);
    const uint32_t a2 = place(SLR_MEM_SUB2, frame * n);
    if (placement_failed(SLR_SUB_DISPLAY, SLR_CH2, a2))
        return;
    IoReg_Write32(sub.address2, a2);
    Scaler_Set3DInfo(SLR_3D_VO_BUF1, a2);
    // The third buffer is published through the 3D info only and is not written to address3. In
    // this mode the control word below also leaves two-buffer mode off.
    if (frc) {
        const uint32_t a3 = place(SLR_MEM_SUB3, frame * n);
        if (placement_failed(SLR_SUB_DISPLAY, SLR_CH2, a3))
            return;
        Scaler_Set3DInfo(SLR_3D_VO_BUF2, a3);
    }
    const auto slot_text = [](uint32_t i) { return drvif_memory_get_slot(i); };
    printf("[2D3D] Main1/2[%x.%d/%x.%d]\n", slot_text(SLR_MEM_MAIN1).start, int(slot_text(SLR_MEM_MAIN1).placement),
           slot_text(SLR_MEM_MAIN2).start, int(slot_text(SLR_MEM_MAIN2).placement));
    printf("[2D3D] Sub1/2/3[%x.%d/%x.%d/%x.%d]\n", slot_text(SLR_MEM_SUB1).start,
           int(slot_text(SLR_MEM_SUB1).placement), slot_text(SLR_MEM_SUB2).start,
           int(slot_text(SLR_MEM_SUB2).placement), slot_text(SLR_MEM_SUB3).start,
           int(slot_text(SLR_MEM_SUB3).placement));
    g_capture_failed[SLR_SUB_DISPLAY] = false;
    write_line_count(SLR_CH2, frameBlock, lines);
    IoReg_Write32(sub.control, frc ? kWriteOn : (kWriteOn | kTwoBuffers));
    IoReg_SetBits(sub.control, kStart);
}

// Several small windows share slot SUB1, one after another, with a common line pitch and window
// size. Both values are stored as multi-picture parameters, because the window switch and the
// display set-up compute their addresses and steps from them.
void drvif_memory_set_mp_capture()
{
    const CaptureRegs& sub = kCapture[1];
    const uint8_t display = cur_display();
    IoReg_ClearBits(sub.control, kStart);
    drvif_memory_clear_capture_status(SLR_CH2);
    const uint32_t capLen = field(display, SLR_INPUT_CAP_LEN);
    const uint16_t b = uint16_t(program_bursts(SLR_CH2, drvif_memory_get_capture_size(display, 0), 4));
    // Lines start on 512-byte boundaries: a line of 1400 bytes gets a pitch of 1536, which is 3
    // units.
    const uint32_t pitch = drvif_memory_round_up(b, 512);
    Scaler_MpSetParam(SLR_MP_LINE_PITCH, pitch);
    IoReg_Mask32(sub.lineStep, ~kStep24, (pitch * 8) & kStep24);

    const uint16_t units = uint16_t(uint8_t(pitch / 512) * capLen);
    static constexpr uint32_t kPadByLength[4] = {2, 1, 0, 3};
    uint32_t pad;
    if (b > 1024)
        pad = 4;
    else if (b > 512)
        pad = 2;
    else if (Scaler_PipGetInfo(SLR_PIP_TYPE) == 13)
        pad = 1;
    else
        pad = kPadByLength[capLen % 4];
    // The window size counts units of 512 bytes. A pitch of 3 units and 270 lines give 810, and
    // the pad of 4 for lines over 1024 bytes makes 814. With one-unit lines the table brings the
    // total to 2 above a multiple of 4: 268, 269 and 270 lines all give 270, and 271 gives 274.
    const uint32_t windowUnits = units + pad;
    Scaler_MpSetParam(SLR_MP_WINDOW_SIZE, windowUnits);

    drvif_memory_free_slot(SLR_MEM_SUB1);
    drvif_memory_free_slot(SLR_MEM_SUB2);
    // Each slot is asked for the room its moved start takes as well, so the
    // windows stay inside the slot.
    const uint32_t move8 = kMpAlign + kMpMargin + (b < 512 ? kMpShortLineMargin : 0);
    uint32_t s7 = place(SLR_MEM_SUB1, drvif_memory_round_up(windowUnits * 512 * Scaler_MpGetParam(SLR_MP_WINDOW_COUNT),
                                                            512) + kMpAlign + kMpMargin);
    if (placement_failed(display, SLR_CH2, s7))
        return;
    // The start is raised to the next 2048-byte boundary and then moved by the margin: 0x100200
    // becomes 0x100800 and then 0x102800. The placement above asked for these bytes on top of the
    // windows.
    s7 = drvif_memory_round_up(s7, kMpAlign) + kMpMargin;
    uint32_t s8 = place(SLR_MEM_SUB2, windowUnits * capLen + move8);
    if (placement_failed(display, SLR_CH2, s8))
        return;
    // Lines shorter than 512 bytes move the start a further 3072 bytes. The condition must match
    // the one in move8, or the moved window could run past its slot.
    s8 = drvif_memory_round_up(s8, kMpAlign) + kMpMargin + (b < 512 ? kMpShortLineMargin : 0);
    g_mp_starts[0] = s7;
    g_mp_starts[1] = s8;

    const uint32_t i = lowest_window(Scaler_MpGetParam(SLR_MP_WINDOW_MASK_LO) & 0xffff);
    // Capturing begins in the lowest window of the mask. With 270 units per window, window 2
    // starts 276480 bytes after the first.
    IoReg_Write32(sub.address1, s7 + windowUnits * i * 512);
    IoReg_Write32(sub.address2, s8);
    g_capture_failed[display] = false;
    // The 16-bit field is written with a count cut to 12 bits, so the frame-block bit is cleared
    // as well; this capture runs line by line.
    reg_set(sub.lineCount, kLineCount16, capLen & kLineCount.mask());
    IoReg_Write32(sub.control, 17);
    IoReg_Write32(sub.control, 81);
}

void drvif_memory_set_mp_window(uint32_t windowMask)
{
    const uint32_t i = lowest_window(windowMask & 0xffff);
    // Only the first address moves to the chosen window; the second stays as
    // drvif_memory_set_mp_capture left it. That function must have run before, since it fills both
    // the starts and the window size used here.
    IoReg_Write32(kCapture[1].address1, g_mp_starts[0] + (i & 0xf) * Scaler_MpGetParam(SLR_MP_WINDOW_SIZE) * 512);
    reg_set(kSubMpWindow, kMpWindowIndex, i);
    drvif_memory_apply_display_dbuffer();
}

void drvif_memory_set_mp_display()
{
    // Reading is switched off, and the change applied, before addresses and steps are replaced. If
    // the capture buffers could not be placed, the function stops here with reading still off.
    IoReg_ClearBits(kRead[1].control, kDisplayReadOn);
    drvif_memory_apply_display_dbuffer();
    if (g_capture_failed[SLR_SUB_DISPLAY]) {
        printf("[SLR] no multi-picture buffer: sub display reading stays off\n");
        return;
    }
    const uint8_t display = cur_display();
    drvif_memory_set_disp_addr(1, g_mp_starts[0], g_mp_starts[1]);
    reg_update(kRead[1].width,
               {kReadSubTop(0), {kReadSubWidth, field(display, SLR_INPUT_MEM_ACT_WID)}, kReadWidthBit5(1)});
    const uint32_t type = Scaler_PipGetInfo(SLR_PIP_TYPE);
    // Types 14 to 20 read four times the display length, so 180 lines become 720. The other types
    // read the visible panel height.
    if (type >= 14 && type <= 20)
        reg_set(kRead[1].lines, kMpLow16, (field(display, SLR_INPUT_DISP_LEN) & 0x3ff) * 4);
    else
        reg_set(kRead[1].lines, kMpLow16, uint32_t(Panel_GetHeight() - Panel_GetVStartOffset()) & kLineCount.mask());
    IoReg_Write32(kRead[1].bursts, 0xffff40ff);
    const uint32_t step = Scaler_MpGetParam(SLR_MP_WINDOW_SIZE) * 8;
    IoReg_Write32(kRead[1].lineStep, step);
    IoReg_Write32(kRead[1].secondOffset, step);
    IoReg_SetBits(kRead[1].control, kSubReadFlag);
    drvif_memory_apply_display_dbuffer();
    drvif_memory_set_mp_fetch();
}

void drvif_memory_set_mp_fetch()
{
    const uint8_t display = cur_display();
    reg_set(kSubMpMask, kMpLow16, drvif_scaler_get_mp_window_mask(uint8_t(Scaler_PipGetInfo(SLR_PIP_TYPE))));
    // The current window index is read back and written again unchanged, so setting up the fetch
    // does not move the picture to another window. Only bits 3:2 of the last window number are
    // stored: window 13 gives 3.
    const uint32_t old = IoReg_Read32(kSubMpWindow);
    const uint32_t last = Scaler_MpGetParam(SLR_MP_LAST_WINDOW);
    reg_update(kSubMpWindow, {{kMpWindowIndex, kMpWindowIndex.get(old)},
                              kMpWindowBit3(1),
                              {kMpLastPair, field_bits(3, 2).get(last)},
                              kMpWindowOn(1)});
    reg_set(kSubMpLength, kMpLow16, field(display, SLR_INPUT_CAP_LEN));
    const uint16_t b = uint16_t(drvif_memory_get_display_line_size(display) * 4);
    const uint32_t c = drvif_memory_round_up(b, 4);
    uint32_t fetch;
    // The line length picks one of three ranges, and the excess over the lower bound of that range
    // is combined with a fixed pattern. 1400 bytes give 375 | 0x1800 = 0x1977, 800 give 0x151f and
    // 400 give 0x1f8f. b is already a multiple of 4, so c equals b and the first two subtractions
    // cannot go below zero.
    if (c > 1024)
        fetch = uint32_t(b - 1025) | 0x1800;
    else if (c > 512)
        fetch = uint32_t(b - 513) | 0x1400;
    else
        fetch = uint32_t(b - 1) | 0x1E00;
    reg_set(kSubMpFetch, kMpLow16, fetch);
    drvif_memory_apply_display_dbuffer();
}

// Sets up the capture of the current display, then its reading, then the display mode, and finally
// the 3D DMA where it is needed. The capture comes first because the display side uses the buffers
// it placed.
void drvif_memory_set_frame_buffers()
{
    const uint8_t display = cur_display();
    const uint32_t srcType = Scaler_GetInputSrcType();
    const bool vo1 = srcType == _SRC_VO && Scaler_VOFrom() == 1;
    const bool flipped = Scaler_GetPanelFlip() != 0;
    const bool keep2D = drvif_scaler3d_is2Dcvt3DKeep2D() != 0;
    const int mode2D3D = drvif_scaler3d_get_2Dcvt3DMode();
    const bool voIdle = srcType == _SRC_VO && scaler_2Dcvt3D_get_vgip2CurState() == 0;
    uint8_t flag = 1;

    if (display == SLR_MAIN_DISPLAY) {
        if (vo1) {
            drvif_memory_set_capture_buffers(0, 1);
        } else {
            (void)IoReg_Read32(kUnusedRead);
            // The first matching case wins, so the received 3D formats take precedence over the
            // conversion modes. The last case is the ordinary picture with two buffers in
            // frame-block mode.
            if (panel_3d() && kind() == 1)
                drvif_memory_set_capture_buffers(0, 1);
            else if (sg120_interlaced_2d())
                drvif_memory_set_capture_buffers(0, 1);
            else if (panel_3d() && kind() == 2)
                drvif_memory_set_capture_buffers(0, 0);
            else if (scaler_2Dcvt3D_get_userEnableStatus() != 0 && scaler_2Dcvt3D_isHwShiftMode() != 0)
                drvif_memory_set_capture_buffers(0, 1);
            else if (panel_3d() && kind() == 0 && mode2D3D == 2)
                drvif_memory_set_capture_buffers(keep2D ? 1 : 0, keep2D ? 1 : 0);
            else if (panel_3d() && kind() == 0 && mode2D3D == 1 && drvif_scaler3d_need2Dcvt3DFS() == 1)
                drvif_memory_set_capture_buffers(0, 1);
            else {
                // The third buffer has to be placed first: the call after it leaves the slot alone
                // for a flipped picture and starts the engine with three-buffer mode on.
                if (flipped_vflip(display))
                    drvif_memory_set_third_buffer(1, 1);
                drvif_memory_set_capture_buffers(1, 1);
            }
        }

        // The reading variant is chosen by its own chain of tests, separate from the capture chain
        // above. A change to one chain does not carry over to the other, so both need to be kept
        // in step.
        if (vo1) {
            drvif_memory_set_main_display(0);
            flag = 0;
        } else if (panel_3d() && (kind() == 1 || kind() == 2 || drvif_scaler3d_is2Dcvt3DOn() != 0)) {
            if (flipped && srcType != _SRC_VO)
                vFlip(0);
            else
                drvif_memory_set_main_display(0);
            flag = 0;
        } else if (panel_3d() && kind() == 0 && mode2D3D != 0) {
            if (!flipped)
                drvif_memory_set_main_display(keep2D ? 1 : 0);
            else if (voIdle)
                drvif_memory_set_main_display(0);
            else
                vFlip(0);
            // Keeping the picture 2D retains the value 1 used for ordinary pictures, while a
            // running conversion passes 0 to drvif_memory_set_display_mode.
            flag = keep2D ? 1 : 0;
        } else if (sg120_interlaced_2d()) {
            drvif_memory_set_main_display(0);
            flag = 0;
        } else if (!flipped) {
            printf("c.....");
            drvif_memory_set_main_display(1);
        } else if (voIdle) {
            drvif_memory_set_main_display(1);
        } else {
            vFlip(1);
        }
    } else if (Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0) {
        const uint32_t type = Scaler_PipGetInfo(SLR_PIP_TYPE);
        // Types up to 10 are a single sub picture with two buffers, and 11 to 20 are multi-picture
        // layouts. A higher type sets no buffers, yet the display mode below is still set.
        if (type <= 10) {
            drvif_memory_set_capture_buffers(1, 1);
            if (flipped && srcType != _SRC_VO)
                drvif_memory_set_sub_display_flip();
            else
                drvif_memory_set_sub_display();
        } else if (type <= 20) {
            // The capture must be set up before the display, which takes the window starts, the
            // window size and the failure flag from it.
            drvif_memory_set_mp_capture();
            drvif_memory_set_mp_display();
            Scaler_TimerStart(1, 1000, &drvif_scaler_mp_next_window);
            Scaler_MpSetParam(SLR_MP_ENABLE, 1);
        }
    }
    drvif_memory_set_display_mode(display, flag);

    const bool pr = Panel_Get3DPRPanel() != 0;
    const uint32_t vgip2 = scaler_2Dcvt3D_get_vgip2CurState();
    const bool a = kind() == 0 && structure() == HDMI3D_RSV0 && pr &&
                   (voIdle || vgip2 == 3 || (srcType == _SRC_HDMI && Scaler_Get3DMode() == 1));
    const bool b = panel_3d() && (kind() == 2 || drvif_scaler3d_is2Dcvt3DOn() != 0) &&
                   drvif_scaler3d_isFrameSeqPanel() != 0;
    // The two conditions are independent, but one call covers both when they hold together.
    if (a || b)
        memory_3ddma_control();
}

// Holds the captured picture still so that it can be dumped. With frame sync on it prints an error
// and returns without freezing, and the caller gets no result to tell the difference.
void drvif_memory_freeze_capture()
{
    if (Scaler_DispGetInputInfo(SLR_INPUT_FRAMESYNC) != 0) {
        printf("ERROR !!  framesync mode, can't dump data");
        return;
    }
    const uint32_t channel = cur_channel();
    // The freeze bit is set only after a capture event, and the VGIP capture is disabled only
    // after a further display line wait, so neither step falls at an arbitrary point of the
    // picture.
    drv_scaler_wait_event(kVgipStatusMain, kVgipCaptureEvent);
    IoReg_SetBits(regs_of(channel).control, kFreeze);
    drv_scaler_wait_dline();
    drv_scaler_set_vgip_capture_enable(0, uint8_t(channel));
}

void drvif_memory_unfreeze_capture()
{
    const uint32_t channel = cur_channel();
    // The memory side is released before the VGIP capture feeds it again, the reverse of the
    // freeze.
    IoReg_ClearBits(regs_of(channel).control, kFreeze);
    drv_scaler_set_vgip_capture_enable(1, uint8_t(channel));
}

namespace {

// The capture buffer of the current display and its cached address.
uint32_t dump_buffer(uint32_t* physical, void** virt)
{
    // The first buffer is the one reported, even when the display captures into two or three.
    const uint32_t slot = cur_display() == SLR_SUB_DISPLAY ? SLR_MEM_SUB1 : SLR_MEM_MAIN1;
    const uint32_t start = drvif_memory_get_slot_addr(slot);
    void* cached = drvif_scaler3d_get_table3();
    if (physical != nullptr)
        *physical = start;
    // The mapping begins at the region start, so the slot's distance from there is added to its
    // base: a slot 0x200000 bytes into the region is found at cached + 0x200000. Without a mapping
    // or a placed buffer the pointer is null.
    if (virt != nullptr)
        *virt = cached != nullptr && start != SLR_MEM_NO_ADDR
                    ? static_cast<uint8_t*>(cached) + (start - drvif_memory_get_region_start())
                    : nullptr;
    return slot;
}

}  // namespace

void drvif_memory_get_input_dump_info(uint32_t* physical, void** virt, uint32_t* size, uint32_t* hTotal,
                                      uint32_t* vTotal3)
{
    dump_buffer(physical, virt);
    const uint32_t h = Scaler_DispGetInputInfo(SLR_INPUT_H_LEN);
    const uint32_t v = Scaler_DispGetInputInfo(SLR_INPUT_V_LEN);
    // The size allows 90 bits for each position of the H and V totals, equal to three times V
    // lines of 30-bit samples, and is cut down to a multiple of 4 bytes. 2200 x 1125 gives
    // 27843748. The product is formed in 64 bits so that it does not wrap before the division.
    const uint64_t bytes = (uint64_t(v) * h * 90 / 8) & ~uint64_t(3);
    // The message is only a warning: the size is still returned, and the caller has to check that
    // the buffer can hold it.
    if (bytes > 0xffffff)
        printf("Error !! memory size is not enough !!!");
    if (size != nullptr)
        *size = uint32_t(bytes);
    if (hTotal != nullptr)
        *hTotal = h;
    if (vTotal3 != nullptr)
        *vTotal3 = 3 * v;
}

void drvif_memory_get_capture_dump_info(uint32_t* physical, void** virt, uint32_t* size, uint32_t* lineWidth,
                                        uint32_t* length)
{
    const uint32_t slot = dump_buffer(physical, virt);
    const uint8_t display = cur_display();
    const uint32_t width = field(display, SLR_INPUT_CAP_WID);
    const bool is422 = status(display, SLR_DISP_422CAP);
    const bool tenBit = status(display, SLR_DISP_10BIT);
    // The line width stays unrounded for the 10-bit formats, which only print that they are not
    // supported. For the 8-bit formats it is rounded to whole memory units: 1366 pixels become
    // 1376 in 4:2:2 and 1368 in 4:4:4.
    uint32_t line = width;
    if (is422 && !tenBit) {
        printf("@@@422 8bit...");
        line = drvif_memory_round_up(width, 16);
    } else if (is422) {
        printf("@@@not support 422 10bit...");
    } else if (tenBit) {
        printf("@@@not support 444 10bit...");
    } else {
        // Whole 64-bit words of 24-bit pixels: a multiple of 8 pixels.
        printf("@@@444 8bit...");
        line = drvif_memory_round_up(width, 8);
    }
    // The size comes from the slot's record, so it can be larger than the line width times the
    // length suggests, for example when extra bytes were placed with the frame.
    if (size != nullptr)
        *size = drvif_memory_get_slot(slot).size;
    if (lineWidth != nullptr)
        *lineWidth = line;
    if (length != nullptr)
        *length = field(display, SLR_INPUT_CAP_LEN);
}
