// The display (read) side of the frame buffers: the memory window read back
// for the main and sub display in plain, bottom-up, 3D and zoom forms, the
// still pictures, the control and format words and the double-buffer apply.
#include <cstdio>

#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "platform/vl_system.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_frame_buffers.h"
#include "scaler/display/scaler_jpeg.h"
#include "scaler/display/scaler_mem_regs.h"
#include "scaler/display/scaler_memory.h"

namespace {

// Replacing the low eleven bits with 7 leaves the rest of this mode word alone, so bit 15, which
// the 2D-to-3D paths of drvif_memory_set_main_display clear, survives a new read set-up.
constexpr uint32_t kMainMode = 0xb8027300;
constexpr uint32_t kMainDrop = 0xb8027310;
constexpr uint32_t kApply = 0xb8027330;
constexpr uint32_t kApplyBit = 1u << 0;
// The apply wait reads the bit at most 31 times with a Vl_Sleep(1) after each failed read, so a
// request that never completes delays the caller for a bounded time.
constexpr int kApplyPolls = 31;
constexpr uint32_t kModeRead = 7;
constexpr uint32_t kModeField = 0x7ff;
constexpr uint32_t kModeBit15 = 1u << 15;
constexpr uint32_t kBurstFlag = 0x4000;
constexpr uint32_t kSubReadFlag = 1u << 6;

// Folds any non-zero display number to 1, because the result indexes the two-entry use of kRead.
uint8_t cur_display() { return uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY) != 0 ? 1 : 0); }
uint32_t field(uint8_t display, uint32_t f) { return Scaler_DispGetInputInfoByDisp(display, f); }
uint32_t main_field(uint32_t f) { return Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, f); }
bool status(uint8_t display, uint32_t mask) { return Scaler_DispGetStatus(display, mask) != 0; }
// Both tests are needed: a display on another channel counts as 8-bit in the line-size sums even
// when SLR_DISP_10BIT is set.
bool ten_bit(uint8_t display)
{
    return field(display, SLR_INPUT_CHANNEL) == SLR_CH1 && status(display, SLR_DISP_10BIT);
}
bool is444(uint8_t display) { return !status(display, SLR_DISP_422CAP); }
uint8_t kind() { return GET_IS3DFMT(Scaler3DMode); }
uint8_t structure() { return GET_HDMI_3DTYPE(Scaler3DMode); }
bool panel_3d() { return Panel_Get3DSupport() != 0; }
bool keep2D() { return drvif_scaler3d_is2Dcvt3DKeep2D() != 0; }
uint32_t slot(uint32_t index) { return drvif_memory_get_slot_addr(index); }
// Structure 3 is handled like the half-width form: the second picture starts half a line step into
// the same memory line.
bool side_by_side(uint8_t s) { return s == HDMI3D_SIDE_BY_SIDE_HALF || s == 3; }

// Reading stays off while the capture of the display has no buffer.
bool reading_refused(uint8_t display, const char* name)
{
    if (drvif_memory_capture_failed(display) == 0)
        return false;
    printf("[SLR] %s: display %d has no capture buffer, reading stays off\n", name, display);
    IoReg_ClearBits(kRead[display].control, 1u);
    return true;
}

// Packs the line's burst split into one word: whole bursts from bit 16 up, the flag at bit 14 and
// the leftover words below it. A count of 2 with 2 words left gives 0x24002. The leftover must
// stay below 0x4000 or it would run into the flag.
void write_bursts(uint32_t reg, uint32_t words)
{
    const ScalerMemBursts b = drvif_memory_burst_split(words, 1);
    IoReg_Write32(reg, b.count << 16 | kBurstFlag | b.remain);
}

void write_main_width(uint32_t width)
{
    reg_update(kRead[0].width, {{kReadMainWidth, width}, {kReadWidthLow, kWidthLow}});
}
void write_sub_width(uint32_t width)
{
    reg_update(kRead[1].width, {kReadSubTop(0), {kReadSubWidth, width}, kReadWidthBit5(1)});
}
void write_lines(uint8_t display, uint32_t lines) { reg_set(kRead[display].lines, kReadLines, lines); }

// Bit 0 enables reading, bit 1 marks the sub display, and bit 6 comes with a non-zero flag. Bit 7
// is added only when the panel is flipped and the display has SLR_DISP_VFLIP, the same status that
// makes vFlip write a third address. The main display thus gets 0x01, 0x41 or 0xC1.
uint32_t control_word(uint8_t display, uint8_t flag)
{
    const bool sub = display != 0;
    if (flag == 0)
        return sub ? 3 : 1;
    if (Scaler_GetPanelFlip() != 0 && status(display, SLR_DISP_VFLIP))
        return sub ? 0xC3 : 0xC1;
    return sub ? 0x43 : 0x41;
}

// The common start of the main read set-up: mode, drop, lines, width and
// bursts from the memory window; the start shift and the capture line words.
struct MainStart {
    // The shift is in bytes and is added to the slot addresses as it is. The drop is in pixels. w
    // counts 64-bit words of one captured line, so callers multiply it by 8 for a byte step.
    uint32_t shift;
    uint16_t drop;
    uint32_t w;
};
// Writes the geometry that does not depend on the 3D form and leaves the addresses, line step and
// final drop to the caller. The drop register is cleared first, so a value from an earlier window
// cannot stay in force if the caller returns early.
MainStart main_start(uint8_t display, const char* prefix)
{
    IoReg_Mask32(kMainMode, ~kModeField, kModeRead);
    IoReg_Write32(kMainDrop, 0);
    const uint32_t hStart = field(display, SLR_INPUT_MEM_ACT_HSTA);
    const uint32_t vStart = field(display, SLR_INPUT_MEM_ACT_VSTA);
    const uint32_t width = field(display, SLR_INPUT_MEM_ACT_WID);
    const uint32_t length = field(display, SLR_INPUT_MEM_ACT_LEN);
    write_lines(0, length);
    printf("%smem info %d %d %d %d\n", prefix, int(hStart), int(vStart), int(width), int(length));
    MainStart m = {0, 0, 0};
    uint32_t words;
    if (hStart != 0 || vStart != 0) {
        // Memory can only be entered at a group boundary, so the read starts up to one group too
        // early. The line is widened by those extra pixels, in both the width and the burst count,
        // and the drop register later removes them. Without the widening the right edge would lose
        // as many pixels.
        drvif_memory_get_start_shift(display, uint16_t(hStart), uint16_t(vStart), &m.shift, &m.drop);
        words = drvif_memory_get_line_words(display, width + m.drop);
        write_main_width(width + m.drop);
        printf("%sdrop pixel=%d shift addr=%x\n", prefix, int(m.drop), m.shift);
    } else {
        words = drvif_memory_get_display_line_size(display);
        write_main_width(width);
    }
    write_bursts(kRead[0].bursts, words);
    // The line step follows the captured line, not the window: a window narrower than the capture
    // must still advance by a whole stored line.
    m.w = drvif_memory_get_capture_size(display, 0);
    return m;
}

uint32_t last_line(uint32_t address, uint32_t lines, uint32_t w)
{
    return drvif_memory_last_line_addr(address, lines, w);
}

}  // namespace

// Sets the apply bit and waits for the hardware to clear it. Returns 0 once it is clear and 1 when
// the polls run out. It sleeps between polls, so call it only where blocking is allowed;
// drvif_memory_set_display_mode_nowait is the form that does not wait.
int drvif_memory_apply_display_dbuffer()
{
    IoReg_SetBits(kApply, kApplyBit);
    for (int i = 0; i < kApplyPolls; ++i) {
        if ((IoReg_Read32(kApply) & kApplyBit) == 0)
            return 0;
        Vl_Sleep(1);
    }
    return 1;
}

uint32_t drvif_memory_get_display_line_size(uint8_t display)
{
    return memory_get_line_size(field(display, SLR_INPUT_MEM_ACT_WID), is444(display), ten_bit(display));
}

uint32_t drvif_memory_get_line_words(uint8_t display, uint32_t width)
{
    return memory_get_line_size(width, is444(display), ten_bit(display));
}

// Stored lines begin on multiples of four words, so strides use this rounded size while the burst
// count uses the exact one. A line of 241 words takes up 244.
uint32_t drvif_memory_get_line_words4(uint8_t display, uint32_t width)
{
    return drvif_memory_round_up(drvif_memory_get_line_words(display, width), 4);
}

// Writes the control and format words and waits for the apply. Call it after the buffers are
// settled, since a display without a capture buffer gets its enable bit removed here too.
void drvif_memory_set_display_mode(uint8_t display, uint8_t flag)
{
    const uint8_t d = display != 0 ? 1 : 0;
    uint32_t control = control_word(d, flag);
    // Bit 5 is set for the main display when one start address serves two pictures: a 3D source on
    // a panel that is not frame sequential, or 2D-to-3D mode 2 while the picture is not kept 2D.
    // These cases rely on the second offset that drvif_memory_set_main_display writes.
    if (d == 0 && panel_3d() &&
        ((kind() == 2 && drvif_scaler3d_isFrameSeqPanel() == 0) ||
         (kind() == 0 && drvif_scaler3d_get_2Dcvt3DMode() == 2 && !keep2D())))
        control |= 0x20;
    // The format word starts from 0x0C for main and 0x08 for sub. Bit 1 means 4:4:4 and bit 0,
    // main only, means 10-bit, so a 10-bit 4:4:4 main picture gets 0x0F and a 4:2:2 sub picture
    // 0x08.
    uint32_t format = d == 0 ? 0x0C : 0x08;
    if (!status(d, SLR_DISP_422CAP))
        format |= 2;
    if (d == 0 && status(d, SLR_DISP_10BIT))
        format |= 1;
    if (drvif_memory_capture_failed(d) != 0) {
        printf("[SLR] display %d has no capture buffer, reading stays off\n", d);
        control &= ~1u;
    }
    IoReg_Write32(kRead[d].control, control);
    IoReg_Write32(kRead[d].format, format);
    drvif_memory_apply_display_dbuffer();
}

// Changes the control word alone and waits for the apply; the format word keeps what an earlier
// drvif_memory_set_display_mode wrote, and bit 5 is not added here.
void drvif_memory_set_display_ctrl(uint8_t display, uint8_t flag)
{
    const uint8_t d = display != 0 ? 1 : 0;
    uint32_t control = control_word(d, flag);
    if (drvif_memory_capture_failed(d) != 0)
        control &= ~1u;
    IoReg_Write32(kRead[d].control, control);
    drvif_memory_apply_display_dbuffer();
}

// Requests the apply without polling, so the new words may not be in force yet on return. For the
// sub display just the control word is written.
void drvif_memory_set_display_mode_nowait(uint8_t display, uint8_t flag)
{
    const uint8_t d = display != 0 ? 1 : 0;
    uint32_t control = control_word(d, flag);
    if (drvif_memory_capture_failed(d) != 0)
        control &= ~1u;
    IoReg_Write32(kRead[d].control, control);
    if (d == 0) {
        uint32_t format = 0x0C;
        if (!status(0, SLR_DISP_422CAP))
            format |= 2;
        if (status(0, SLR_DISP_10BIT))
            format |= 1;
        IoReg_Write32(kRead[0].format, format);
        IoReg_SetBits(kApply, kApplyBit);
    }
}

// Splits a window start into a byte address and a pixel remainder. The horizontal start is cut
// down to a whole group, and the pixels left over are returned in drop. Either output pointer may
// be null when the caller needs only the other value.
void drvif_memory_get_start_shift(uint8_t display, uint16_t hStart, uint16_t vStart, uint32_t* shift, uint16_t* drop)
{
    struct Unit {
        uint32_t u, b;
    };
    // Each u is the smallest bit count that is a multiple of both 128 and the pixel size b, so a
    // group holds whole pixels and whole 64-bit words. For 8-bit 4:4:4 that is 384 bits: 16 pixels
    // in 6 words.
    static constexpr Unit kUnits[2][2] = {{{128, 16}, {640, 20}}, {{384, 24}, {1920, 30}}};  // [4:4:4][10-bit]
    // The stride comes from the capture width, because the rows to skip were stored at that width.
    const uint32_t lineWords = drvif_memory_get_line_words4(display, field(display, SLR_INPUT_CAP_WID));
    const Unit unit = kUnits[is444(display)][ten_bit(display)];
    // With 8-bit 4:4:4, hStart 100 is 2400 bits: n is 6 groups (2304 bits, 36 words) and d is 96 /
    // 24 = 4 pixels. With vStart 2 and 720 words per line the shift is (1440 + 36) * 8 = 11808
    // bytes.
    const uint32_t bits = uint32_t(hStart) * unit.b;
    const uint16_t n = uint16_t(bits / unit.u);
    const uint16_t d = uint16_t((bits - uint32_t(n) * unit.u) / unit.b);
    if (shift != nullptr)
        *shift = (uint32_t(vStart) * lineWords + uint16_t(uint32_t(n) * unit.u / 64)) * 8;
    if (drop != nullptr)
        *drop = d;
}

void drvif_memory_set_disp_addr(uint8_t sub, uint32_t address1, uint32_t address2)
{
    const ReadRegs& r = kRead[sub != 0 ? 1 : 0];
    IoReg_Write32(r.address1, address1);
    IoReg_Write32(r.address2, address2);
}

// The register set follows the current display and the first argument has no effect. Like the
// two-address form it requests no apply.
void drvif_memory_set_disp_addr3(uint8_t, uint32_t address1, uint32_t address2, uint32_t address3)
{
    const ReadRegs& r = kRead[cur_display()];
    IoReg_Write32(r.address1, address1);
    IoReg_Write32(r.address2, address2);
    IoReg_Write32(r.address3, address3);
}

// Sets the main read top to bottom: main_start writes the geometry, then the 3D kind and structure
// decide how the two pictures of a frame are reached. Either two buffer addresses are written, or
// one address plus a signed second offset. No apply is requested here, unlike in the sub display's
// set-up.
void drvif_memory_set_main_display(uint8_t secondOffset)
{
    const uint8_t d = cur_display();
    if (reading_refused(d, "drvif_memory_set_main_display"))
        return;
    const MainStart m = main_start(d, "");
    const uint32_t w = m.w;
    const uint8_t k = kind();
    const uint8_t s = structure();
    const int mode2D3D = drvif_scaler3d_get_2Dcvt3DMode();
    // While the conversion's VGIP2 state is 0 the addresses and line step stay as they are, but
    // main_start has already written the window geometry and a drop of 0.
    if (panel_3d() && k == 0 && mode2D3D != 0 && !keep2D() && Scaler_GetInputSrcType() != _SRC_VO &&
        scaler_2Dcvt3D_get_vgip2CurState() == 0) {
        printf("[2D3D] SKIP MEM_SET_MAIN IN FLOW1");
        return;
    }
    const ReadRegs& r = kRead[0];
    IoReg_Write32(r.lineStep, w * 8);
    uint32_t a1 = slot(SLR_MEM_MAIN1) + m.shift;
    uint32_t a2 = slot(SLR_MEM_MAIN2) + m.shift;
    IoReg_Write32(kMainDrop, m.drop);
    Scaler_Set3DInfo(SLR_3D_LINE_SIZE, drvif_memory_get_display_line_size(d));
    const uint32_t lrSwap = Scaler_Get3DInfo(SLR_3D_LR_SWAP);

    // Kind 3 shows one eye of a 3D source as 2D. Both buffers move by the same distance to the
    // second picture: half a line for side by side, or whole lines for the stacked forms. For
    // frame packing with 2205 captured lines and a 1080-line window that is 1125 lines, the first
    // picture and its gap.
    if (panel_3d() && k == 3) {
        if (lrSwap == 0) {
            printf("[3Dcvt2D] display R frame");
            int32_t o = 0;
            if (side_by_side(s))
                o = int32_t(w / 2);
            else if (s == HDMI3D_FRAME_PACKING)
                o = int32_t((field(d, SLR_INPUT_CAP_LEN) - field(d, SLR_INPUT_MEM_ACT_LEN)) * w);
            else if (s == HDMI3D_TOP_AND_BOTTOM)
                o = int32_t(field(d, SLR_INPUT_MEM_ACT_LEN) * w);
            a1 += uint32_t(o * 8);
            a2 += uint32_t(o * 8);
        } else {
            printf("[3Dcvt2D] display L frame");
        }
        drvif_memory_set_disp_addr(0, a1, a2);
    } else if (panel_3d() && k == 2 && s != HDMI3D_RSV0) {
        uint32_t swap = lrSwap;
        int32_t o;
        if (side_by_side(s)) {
            o = int32_t(w / 2);
        } else if (s == HDMI3D_FRAME_PACKING) {
            o = int32_t((field(d, SLR_INPUT_CAP_LEN) - field(d, SLR_INPUT_DISP_LEN) / 2) * w);
        } else if (s == HDMI3D_TOP_AND_BOTTOM) {
            // For a VO source on a flipped panel the two halves trade places, so the swap is
            // inverted in this local copy; the stored 3D setting is untouched.
            if (Scaler_GetPanelFlip() != 0 && Scaler_GetInputSrcType() == _SRC_VO)
                swap = swap != 0 ? 0 : 1;
            o = int32_t((field(d, SLR_INPUT_CAP_LEN) / 2) * w);
        } else {
            o = int32_t(w * 8);
        }
        // With swap the read begins at the second picture and steps back to the first. Side by
        // side with w = 720 gives o = 360 words: address a1 + 2880 and offset -2880 bytes, instead
        // of a1 and +2880.
        if (swap == 1) {
            a1 += uint32_t(o * 8);
            o = -o;
        }
        drvif_memory_set_disp_addr(0, a1, a1);
        IoReg_Write32(r.secondOffset, uint32_t(o * 8));
        // The 3D record holds the distance in words, while the register above takes bytes.
        Scaler_Set3DInfo(SLR_3D_FIELD15, uint32_t(o));
    } else if (panel_3d() && k == 0 && mode2D3D == 2 && !keep2D()) {
        IoReg_ClearBits(kMainMode, kModeBit15);
        drvif_memory_set_disp_addr(0, a1, a1);
        // Half the distance between the two main slots, rounded down to a multiple of 8: slots
        // 0x600000 apart give 0x300000.
        IoReg_Write32(r.secondOffset, ((slot(SLR_MEM_MAIN2) - slot(SLR_MEM_MAIN1)) / 16) * 8);
    } else if (panel_3d() && k == 2 && s == HDMI3D_RSV0) {
        drvif_memory_set_disp_addr(0, a1, a1);
        reg_set(r.secondOffset, kReadOffset, (slot(SLR_MEM_MAIN2) - slot(SLR_MEM_MAIN1)) / 2);
    } else {
        if (panel_3d() && k == 0 && mode2D3D == 1 && !keep2D())
            IoReg_ClearBits(kMainMode, kModeBit15);
        drvif_memory_set_disp_addr(0, a1, a2);
    }
    // Comes last because it must override any second offset chosen by the 3D branches: the second
    // picture then lies one whole window height below the first.
    if (secondOffset == 1)
        IoReg_Write32(r.secondOffset, main_field(SLR_INPUT_MEM_ACT_LEN) * w * 8);
}

// The bottom-up counterpart of drvif_memory_set_main_display. Each start address is moved to the
// last line of its picture and the line step is negative, so the hardware walks upwards. The two
// belong together: one without the other would read outside the picture.
void vFlip(uint8_t secondOffset)
{
    const uint8_t d = cur_display();
    if (reading_refused(d, "vFlip"))
        return;
    const MainStart m = main_start(d, "[vFlip] ");
    const uint32_t w = m.w;
    const uint8_t k = kind();
    const uint8_t s = structure();
    const ReadRegs& r = kRead[0];
    const bool three = status(d, SLR_DISP_VFLIP);
    const uint32_t capLen = field(d, SLR_INPUT_CAP_LEN);
    const uint32_t memLen = field(d, SLR_INPUT_MEM_ACT_LEN);
    // The negative step in two's complement: 720 words per line give -5760, written as 0xFFFFE980.
    const uint32_t back = uint32_t(-int32_t(w * 8));

    printf("line step=%x\n", w);
    IoReg_Write32(r.lineStep, back);
    uint32_t a1 = slot(SLR_MEM_MAIN1) + m.shift;
    uint32_t a2 = slot(SLR_MEM_MAIN2) + m.shift;
    uint32_t a3 = three ? slot(SLR_MEM_MAIN3) + m.shift : 0;
    IoReg_Write32(kMainDrop, m.drop);
    Scaler_Set3DInfo(SLR_3D_LINE_SIZE, drvif_memory_get_display_line_size(d));
    const uint32_t lrSwap = Scaler_Get3DInfo(SLR_3D_LR_SWAP);
    // Captures the addresses by reference, so it must be called after the branches have moved them
    // to the last line.
    const auto write_addresses = [&] {
        if (three)
            drvif_memory_set_disp_addr3(0, a1, a2, a3);
        else
            drvif_memory_set_disp_addr(0, a1, a2);
    };

    if (panel_3d() && k == 3) {
        // The capture holds both eyes, so the walk starts at the end of the whole capture, not of
        // the memory window.
        a1 = last_line(a1, capLen, w);
        a2 = last_line(a2, capLen, w);
        if (three)
            a3 = last_line(a3, s == HDMI3D_TOP_AND_BOTTOM ? capLen : memLen, w);
        if (lrSwap == 0) {
            printf("[3Dcvt2D][vFlip] display R frame");
            int32_t o = 0;
            // Here the offset is already in bytes, unlike in the kind 2 branch, where it is in
            // words and multiplied later. For top and bottom it is negative and moves the start up
            // by one picture.
            if (side_by_side(s))
                o = int32_t((w / 2) * 8);
            else if (s == HDMI3D_TOP_AND_BOTTOM)
                o = -int32_t(memLen * w * 8);
            a1 += uint32_t(o);
            a2 += uint32_t(o);
            a3 += three ? uint32_t(o) : 0;
        } else {
            printf("[3Dcvt2D][vFlip] display L frame");
        }
        write_addresses();
    } else if (panel_3d() && k == 2) {
        int32_t o;
        if (side_by_side(s))
            o = int32_t(w / 2);
        else if (s == HDMI3D_FRAME_PACKING)
            o = int32_t((capLen - 540) * w);
        else if (s == HDMI3D_TOP_AND_BOTTOM)
            o = int32_t((capLen / 2) * w);
        else
            o = int32_t(w * 8);
        // With swap, the stacked forms start at the end of the whole capture, which is the second
        // picture's last line, and the offset turns negative to reach the first. Without it they
        // start at the last line of the first picture, so the offset stays positive.
        if (lrSwap == 1) {
            if (side_by_side(s)) {
                a1 = last_line(a1, capLen, w) + uint32_t(o * 8);
                o = -o;
            } else if (s == HDMI3D_FRAME_PACKING || s == HDMI3D_TOP_AND_BOTTOM) {
                a1 = last_line(a1, capLen, w);
                o = -o;
            }
        } else if (s == HDMI3D_SIDE_BY_SIDE_HALF) {
            a1 = last_line(a1, capLen, w);
        } else if (s == HDMI3D_FRAME_PACKING) {
            a1 = last_line(a1, 540, w);
        } else {
            a1 = last_line(a1, capLen / 2, w);
        }
        IoReg_Write32(r.lineStep, back);
        printf("after line step=%x %x\n", uint32_t(-int32_t(w)), back);
        drvif_memory_set_disp_addr(0, a1, a1);
        IoReg_Write32(r.secondOffset, uint32_t(o * 8));
        Scaler_Set3DInfo(SLR_3D_FIELD15, uint32_t(o));
    } else {
        printf("before address %x %x\n", a1, a2);
        a1 = last_line(a1, memLen, w);
        a2 = last_line(a2, memLen, w);
        if (three)
            a3 = last_line(a3, memLen, w);
        printf("after address %x %x\n", a1, a2);
        write_addresses();
        IoReg_Write32(r.secondOffset, main_field(SLR_INPUT_MEM_ACT_LEN) * w * 8);
    }
    if (secondOffset == 1)
        IoReg_Write32(r.secondOffset, main_field(SLR_INPUT_MEM_ACT_LEN) * w * 8);
}

namespace {

// Shared by the plain and the flipped form. Unlike main_start it does not widen the line for a
// drop and does not write the drop register.
void fs_display(uint8_t twoPictures, uint8_t swap, bool flip)
{
    const uint8_t d = cur_display();
    if (reading_refused(d, "drvif_memory_set_fs_display"))
        return;
    const ReadRegs& r = kRead[0];
    IoReg_Mask32(kMainMode, ~kModeField, kModeRead);
    write_main_width(field(d, SLR_INPUT_MEM_ACT_WID));
    const uint32_t memLen = field(d, SLR_INPUT_MEM_ACT_LEN);
    write_lines(0, memLen);
    write_bursts(r.bursts, drvif_memory_get_display_line_size(d));
    const uint32_t w = drvif_memory_get_capture_size(d, 0);
    IoReg_Write32(r.lineStep, flip ? uint32_t(-int32_t(w * 8)) : w * 8);
    const uint32_t offset = field(d, SLR_INPUT_MEM_ACT_HSTA) + field(d, SLR_INPUT_MEM_ACT_VSTA) * w * 8;
    // Yields the first line to read of a slot: the window's top, or for a flip its last line, to
    // match the negative step above.
    const auto buffer = [&](uint32_t index) {
        const uint32_t b = slot(index) + offset;
        return flip ? last_line(b, memLen, w) : b;
    };
    const uint32_t b4 = buffer(SLR_MEM_MAIN1);
    const uint32_t b5 = buffer(SLR_MEM_MAIN2);
    uint32_t a1;
    uint32_t a2;
    // For one picture both addresses are the first main buffer, and swap turns the first address
    // to the second buffer. For two pictures the order is second then first, and swap reverses it.
    if (twoPictures == 0) {
        a1 = swap != 0 ? b5 : b4;
        a2 = b4;
    } else {
        a1 = swap != 0 ? b4 : b5;
        a2 = swap != 0 ? b5 : b4;
    }
    if (flip && status(d, SLR_DISP_VFLIP)) {
        drvif_memory_set_disp_addr3(0, a1, a2, buffer(SLR_MEM_MAIN3));
    } else {
        drvif_memory_set_disp_addr(0, b5, b4);
        drvif_memory_set_disp_addr(0, a1, a2);
    }
    // With one picture the second-offset register keeps its earlier value.
    if (twoPictures != 0)
        IoReg_Write32(r.secondOffset, main_field(SLR_INPUT_MEM_ACT_LEN) * w * 8);
}

// Sizes are taken from the current display but written to the sub display's registers, so the sub
// display has to be the current one when this is called.
void sub_display(bool flip)
{
    const uint8_t d = cur_display();
    if (reading_refused(SLR_SUB_DISPLAY, "drvif_memory_set_sub_display"))
        return;
    const ReadRegs& r = kRead[1];
    write_sub_width(field(d, SLR_INPUT_MEM_ACT_WID));
    const uint32_t memLen = field(d, SLR_INPUT_MEM_ACT_LEN);
    write_lines(1, memLen);
    const uint32_t words = drvif_memory_get_display_line_size(d);
    write_bursts(r.bursts, words);
    const ScalerMemBursts b = drvif_memory_burst_split(words, 1);
    // Rebuilds the line length from the burst split and rounds it to four words for the stride: 3
    // bursts and 5 words are 197, rounded to 200, so the step is 1600 bytes.
    const uint32_t c = drvif_memory_round_up(b.count * 64 + b.remain, 4);
    uint32_t a1 = slot(SLR_MEM_SUB1);
    uint32_t a2 = slot(SLR_MEM_SUB2);
    if (flip) {
        a1 = last_line(a1, memLen, c);
        a2 = last_line(a2, memLen, c);
        IoReg_Write32(r.lineStep, uint32_t(-int32_t(c * 8)));
        IoReg_Write32(r.secondOffset, 0);
    } else {
        IoReg_Write32(r.lineStep, c * 8);
        reg_set(r.secondOffset, kReadOffset, 0);
    }
    drvif_memory_set_disp_addr(1, a1, a2);
    reg_set(kSubMpMask, kMpLow16, 0);
    reg_set(kSubMpWindow, kMpWindowByte, kMpWindowBit3.mask());
    // The read flag goes in after the addresses and geometry, and the apply then hands them over
    // together.
    IoReg_SetBits(r.control, kSubReadFlag);
    drvif_memory_apply_display_dbuffer();
}

}  // namespace

void drvif_memory_set_fs_display(uint8_t twoPictures, uint8_t swap) { fs_display(twoPictures, swap, false); }
void drvif_memory_set_fs_display_flip(uint8_t twoPictures, uint8_t swap) { fs_display(twoPictures, swap, true); }

// Shrinks the main read to a width field of 0x40 and zero lines with no drop. The addresses stay,
// and no apply is requested.
void drvif_memory_set_main_display_size()
{
    const ReadRegs& r = kRead[0];
    reg_update(r.width, {kReadMainWidth(0x40), {kReadWidthLow, kWidthLow}});
    write_lines(0, 0);
    write_bursts(r.bursts, drvif_memory_get_display_line_size(cur_display()));
    IoReg_Write32(kMainDrop, 0);
}

void drvif_memory_set_sub_display() { sub_display(false); }
void drvif_memory_set_sub_display_flip() { sub_display(true); }

// Counts the still picture as 4:4:4 and takes the depth from the main display's status bit alone,
// without the channel test of ten_bit. Null information gives 0.
uint32_t memory_get_jpeg_display_size(const jpeg_info* info)
{
    if (info == nullptr) {
        printf("[memory_get_jpeg_display_size] jpeg_info cannot be NULL.");
        return 0;
    }
    return memory_get_line_size(info->srcWidth, 1, status(SLR_MAIN_DISPLAY, SLR_DISP_10BIT));
}

// frame 1 gives the words of the whole picture, any other value those of one stored line. A line
// of 513 words is stored as 516.
uint32_t memory_get_jpeg_capture_size(const jpeg_info* info, uint8_t frame)
{
    if (info == nullptr) {
        printf("[memory_get_jpeg_capture_size] jpeg_info cannot be NULL.");
        return 0;
    }
    const uint32_t words = drvif_memory_round_up(memory_get_jpeg_display_size(info), 4);
    return frame == 1 ? words * info->srcHeight : words;
}

// Four bytes per pixel, rounded up to whole 64-bit words: 1365 pixels are 43680 bits and take 683
// words.
uint32_t memory_get_jpeg_display_size_argb(const jpeg_info* info)
{
    if (info == nullptr)
        return 0;
    return drvif_memory_round_up(uint32_t(info->srcWidth) * 32, 64) / 64;
}

// The picture is read from info->address rather than a capture slot, so the capture-buffer check
// is not made. The caller still has to enable reading and request the apply.
void drvif_memory_set_jpeg_disp_mem(const jpeg_info* info)
{
    if (info == nullptr) {
        printf("[drvif_memory_set_jpeg_disp_mem] jpeg_info cannot be NULL.");
        return;
    }
    const ReadRegs& r = kRead[0];
    reg_update(r.width, {{kReadMainWidth, info->srcWidth}, {kReadWidthLow, kWidthLow}});
    write_lines(0, info->srcHeight);
    write_bursts(r.bursts, memory_get_jpeg_display_size(info));
    reg_set(r.lineStep, kReadLineStep, memory_get_jpeg_capture_size(info, 0) * 8);
    IoReg_Write32(r.address1, info->address);
}

// Reads the still picture at 32 bits per pixel, and unlike the main form it sets the read flag and
// waits for the apply itself.
void drvif_memory_set_jpeg_disp_mem_sub(const jpeg_info* info)
{
    if (info == nullptr) {
        printf("[drvif_memory_set_jpeg_disp_mem] jpeg_info cannot be NULL.");
        return;
    }
    const ReadRegs& r = kRead[1];
    reg_update(r.width, {{kReadMainWidth, info->srcWidth}, {kReadWidthLow, kWidthLow}});
    write_lines(1, info->srcHeight);
    const uint32_t words = memory_get_jpeg_display_size_argb(info);
    write_bursts(r.bursts, words);
    const ScalerMemBursts b = drvif_memory_burst_split(words, 1);
    IoReg_Write32(r.lineStep, drvif_memory_round_up(b.count * 64 + b.remain, 4) * 8);
    IoReg_Write32(r.address1, info->address);
    IoReg_Write32(r.secondOffset, 0);
    reg_set(kSubMpMask, kMpLow16, 0);
    reg_set(kSubMpWindow, kMpWindowByte, kMpWindowBit3.mask());
    IoReg_SetBits(r.control, kSubReadFlag);
    drvif_memory_apply_display_dbuffer();
}
