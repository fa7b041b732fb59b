// The DI field memory: the bits stored per pixel by memory mode, the read
// and write FIFO lengths of one field, the optional 4:2:0 DMA storage and
// the field base addresses in scaler memory slot 3.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "scaler/control/modestate/modestate_decide.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_di.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/pq/scaler_color.h"
#include "scaler/pq/vip_source.h"

namespace {

constexpr uint32_t kFieldAddr = 0xb8027000;    // + 4 i, i = 0-3
// Four registers like the first set, written only when needs_second_eye asks for fields of their
// own.
constexpr uint32_t kFieldAddr3D = 0xb8027030;  // second eye, + 4 i
constexpr uint32_t kFieldAddrMask = 0x7fffffff;
constexpr uint32_t kReadFifo = 0xb8027010;
constexpr uint32_t kWriteFifo = 0xb8027014;
constexpr uint32_t kFifoRemain = 0xb8027018;  // bits 6:0 read, 14:8 write
constexpr uint32_t kFifoHighShift = 24;       // bits 31:24
constexpr uint32_t kFifoMidShift = 16;        // bits 22:16
constexpr uint32_t kFifoBurst = 0x20;
constexpr uint32_t kFifoReadHigh3A = 0x60;
constexpr uint32_t kFifoUnits = 0xffff;
constexpr uint32_t kFifoRemainRead = 0x7f;
constexpr uint32_t kFifoRemainWriteShift = 8;
constexpr uint32_t kFifoUnitBits = 4096;
constexpr uint32_t kFifoRemainBits = 128;
constexpr uint32_t kFifoFullRemain = 32;

constexpr uint32_t kDma420 = 0xb8024058;
// These bits survive when the line lengths are rewritten; the two length fields and the enable bit
// are replaced.
constexpr uint32_t kDma420Keep = 0x3fc00c00;  // bits 29:22 and 11:10
constexpr uint32_t kDma420Enable = 1u << 30;
constexpr uint32_t kDma420EvenShift = 12;     // bits 21:12
constexpr uint32_t kDma420Words = 0x3ff;      // 10-bit fields
constexpr uint8_t kDma420Saving = 4;

constexpr uint32_t kDiControl = 0xb8024000;
constexpr uint32_t kDiOn = 1u << 28;
constexpr uint32_t kSlotGuard = 512;
constexpr uint32_t kFieldAlign = 32;
constexpr uint8_t kRtnrStyleItem = 13;

// Chooses the 3A pixel size: on gives 24 or 26 bits and off gives 20 or 22, the larger of each
// pair with an RTNR style set.
int g_btr = 1;
int g_dma420 = 0;

uint32_t info(uint32_t field) { return Scaler_DispGetInputInfo(field); }

uint8_t rtnr_style()
{
    // Without a quality table the style counts as 0, which selects the smaller pixel sizes.
    const VipTable* table = fwif_color_get_vip_quality_table(fwif_vip_source_check(3, 0));
    return table != nullptr ? table->item[kRtnrStyleItem] : 0;
}

// Field bits split into 4096-bit units and a 128-bit remainder of 1-32.
struct Fifo {
    uint32_t units, remain;
};
// The remainder is rounded up and may not be 0, so an exact multiple gives one unit back: 12288
// bits become 2 units and 32, not 3 and 0, while 5000 bits become 1 and 8. The input must be above
// 0, since units would wrap otherwise.
Fifo fifo_of(uint32_t bits)
{
    Fifo f{bits / kFifoUnitBits, 0};
    f.remain = (bits - f.units * kFifoUnitBits + kFifoRemainBits - 1) / kFifoRemainBits;
    if (f.remain == 0) {
        f.units -= 1;
        f.remain = kFifoFullRemain;
    }
    return f;
}

uint32_t fifo_word(uint32_t high, uint32_t units)
{
    return high << kFifoHighShift | kFifoBurst << kFifoMidShift | (units & kFifoUnits);
}

// The read FIFO taken from the 4:2:0 DMA line words: half of each line pair.
Fifo fifo_of_dma420(uint32_t lines)
{
    // Reads back what drv_memory_DMA420_config wrote, so that call has to come first.
    const uint32_t word = IoReg_Read32(kDma420);
    const uint32_t even = (word >> kDma420EvenShift) & kDma420Words;
    const uint32_t odd = word & kDma420Words;
    const uint32_t x = (even + 1) / 2 + (odd + 1) / 2;
    // The lengths are in 64-bit words, so 64 words make a 4096-bit unit and 2 words a 128-bit
    // step. With 540 lines, even 480 and odd 720, x is 600 and the result is 5062 units and 16,
    // the same as fifo_of gives for 540 * 1920 * 20 bits.
    Fifo f{lines * x / 64, (lines * x / 2) & 0x1f};
    if (f.remain == 0) {
        f.units -= 1;
        f.remain = kFifoFullRemain;
    }
    return f;
}

void write_fifos(uint8_t mode, const Fifo& read, const Fifo& write)
{
    // The read and write words differ only in their top byte and units; 5A uses the burst value
    // there for reading too, the other modes use 0x60.
    IoReg_Write32(kReadFifo, fifo_word(mode == SLR_DI_MEM_5A ? kFifoBurst : kFifoReadHigh3A, read.units));
    IoReg_Write32(kWriteFifo, fifo_word(kFifoBurst, write.units));
    IoReg_Write32(kFifoRemain, (read.remain & kFifoRemainRead) |
                                   (write.remain & kFifoRemainRead) << kFifoRemainWriteShift);
}

uint8_t field_count(uint8_t mode) { return mode == SLR_DI_MEM_5A ? 4 : 2; }

// The unscaled field of the original capture, limited to the panel width.
uint32_t unscaled_field_bytes(uint8_t bits)
{
    // The picture is never stored wider than the panel shows it: 1920 pixels at 20 bits and 540
    // lines take 2592000 bytes, and a panel 1366 wide lowers that to 1844100.
    const uint32_t panelWidth = uint32_t(Panel_GetDispWidth() - Panel_GetHStartOffset());
    const uint32_t width = std::min(info(SLR_INPUT_ORG_IPH_ACT_WID), panelWidth);
    return bits * width * info(SLR_INPUT_ORG_IPV_ACT_LEN) / 8;
}

// Slot 3 for count fields of S bytes (S doubled for the second eye); the
// field addresses from its start. 0 when the slot cannot be placed: DI
// stays off then, with no address pointing outside the region.
int place_fields(uint8_t mode, uint32_t S, bool secondEye, const char* tag)
{
    const uint32_t count = field_count(mode);
    const uint32_t eyes = secondEye ? 2 : 1;
    // RTNR needs a single field per eye, so its size leaves out the count, although two address
    // registers are still written. For 5A and one eye the size is 4 * S + 512.
    const uint32_t size = mode == SLR_DI_MEM_RTNR ? S * eyes + kSlotGuard : count * S * eyes + kSlotGuard;
    uint32_t address = drvif_memory_alloc_slot(SLR_MEM_DI, size, 0);
    if (address == SLR_MEM_NO_ADDR) {
        drvif_memory_free_slot(SLR_MEM_DI);
        IoReg_ClearBits(kDiControl, kDiOn);
        printf("%s[DI] no field memory (%u bytes), DI stays off\n", tag, size);
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        printf("%s IP address%x = %x\n", tag, i, address);
        IoReg_Write32(kFieldAddr + 4 * i, address & kFieldAddrMask);
        // In 3A and 5A the fields follow each other S bytes apart, and a second eye carries on
        // after the last field of the first. For RTNR the address stands still, so both registers
        // point at the same field.
        if (mode != SLR_DI_MEM_RTNR)
            address += S;
    }
    if (secondEye) {
        for (uint32_t i = 0; i < count; ++i) {
            printf(" 3D IP address%x = %x\n", i, address);
            IoReg_Write32(kFieldAddr3D + 4 * i, address & kFieldAddrMask);
            if (mode != SLR_DI_MEM_RTNR)
                address += S;
        }
    }
    return 1;
}

// The second eye gets fields of its own for a 3D picture of the media
// decoder on a 3D panel.
bool needs_second_eye()
{
    const uint8_t kind = GET_IS3DFMT(Scaler3DMode);
    // These conditions apply to every source: 3D kind 0 or 1, structure HDMI3D_RSV0 and a 3D
    // panel.
    if ((kind != 0 && kind != 1) || GET_HDMI_3DTYPE(Scaler3DMode) != HDMI3D_RSV0 || Panel_Get3DSupport() != 1)
        return false;
    const uint8_t type = Scaler_GetInputSrcType();
    const uint8_t vgip2 = scaler_2Dcvt3D_get_vgip2CurState();
    // Besides decoder pictures, conversion state 3 asks for a second set whatever the source, and
    // so does HDMI in 3D mode 1.
    return (type == _SRC_VO && vgip2 == 0) || vgip2 == 3 || (type == _SRC_HDMI && Scaler_Get3DMode() == 1);
}

}  // namespace

int drvif_memory_get_btr() { return g_btr; }
void drvif_memory_set_btr(int on) { g_btr = on; }
int drvif_memory_get_dma420() { return g_dma420; }
void drvif_memory_set_dma420(int on) { g_dma420 = on; }

void drv_memory_DMA420_config(uint8_t* bits)
{
    if (bits == nullptr) {
        printf("ERR: NULL PTR@%s\n", "drv_memory_DMA420_config");
        return;
    }
    // When off, only the enable bit is cleared and the caller's bits stay unchanged, so later
    // sizes use the full pixel size.
    if (g_dma420 == 0) {
        IoReg_ClearBits(kDma420, kDma420Enable);
        return;
    }
    const uint32_t w = info(SLR_INPUT_CAP_WID);
    // Even lines store 8 bits per pixel fewer than odd ones, each rounded up to 64-bit words: 1920
    // pixels at 24 bits give 480 and 720. The average over a line pair is 4 bits less, hence the
    // change to *bits. The value passed in must be above 8.
    const uint32_t even = ((w * (*bits - 8u) - 1) / 64 + 1) & 0x3ffffff;
    const uint32_t odd = ((w * *bits - 1) / 64 + 1) & 0x3ffffff;
    printf("[DI] DMA 420 Enable, bit/line wid/even/odd[%d/%d/%d/%d]\n", *bits, w, even, odd);
    IoReg_Write32(kDma420, (IoReg_Read32(kDma420) & kDma420Keep) | (odd & kDma420Words) |
                               (even & kDma420Words) << kDma420EvenShift | kDma420Enable);
    *bits = uint8_t(*bits - kDma420Saving);
}

int drvif_memory_set_di_fifo(uint8_t mode)
{
    if (mode > SLR_DI_MEM_RTNR) {
        printf("\n Error accept parameter in memory fifo ");
        return 0;
    }
    const int display = Scaler_GetCurDisplay();
    const uint8_t style = rtnr_style();
    const bool tenBit = Scaler_DispGetStatus(display, SLR_DISP_10BIT) != 0;
    printf("\n DI Memory set FIFO !");
    printf("\n 10bit mode Y/N=%x \n", tenBit ? 1 : 0);
    printf("\n RTNR style = %x", style);

    uint8_t bits;
    // The 10-bit status counts only in 5A. The 3A size follows the BTR flag instead, and RTNR
    // alone depends on the style only.
    if (mode == SLR_DI_MEM_5A) {
        printf("\n 5A mode ");
        bits = uint8_t((tenBit ? 24 : 20) + (style != 0 ? 2 : 0));
    } else if (mode == SLR_DI_MEM_3A) {
        printf("\n 3A mode ");
        bits = style != 0 ? (g_btr != 0 ? 26 : 22) : (g_btr != 0 ? 24 : 20);
    } else {
        printf("\n progress mode ");
        bits = style != 0 ? 18 : 16;
        printf("\n A.bitNum=%x \n", bits);
    }
    // This has to come before T is computed, as it may lower bits by 4, and before the read FIFO,
    // which is taken from the register it writes.
    drv_memory_DMA420_config(&bits);
    printf("\n=============");
    printf("\n B.bitNum=0x%x, BTR/420=%d/%d\n", bits, g_btr, g_dma420);

    const uint32_t lines = info(SLR_INPUT_IPV_ACT_LEN);
    const uint32_t T = lines * info(SLR_INPUT_CAP_WID) * bits;
    const Fifo write = fifo_of(T);
    const Fifo read = g_dma420 != 0 ? fifo_of_dma420(lines) : write;
    printf("\n value = %x, tmp = %x in setting DI Read FIFO \n", read.units, read.remain);
    write_fifos(mode, read, write);

    uint32_t S;
    // S is the bytes of one field. T / 8 is the captured field, used on a 3D panel without the
    // extra buffer and for four picture types on other panels; the remaining cases reserve the
    // unscaled field, limited to the panel width.
    if (Panel_Get3DSupport() == 1) {
        S = Scaler_IsMemExtraBufferOn() == 1 ? unscaled_field_bytes(bits) : T / 8;
    } else {
        const uint32_t type = Scaler_PipGetInfo(SLR_PIP_TYPE);
        S = (type == 8 || type == 10 || type == 16 || type == 20) ? T / 8 : unscaled_field_bytes(bits);
    }
    // The old slot is freed before the new request, so that slot 3 is not held twice when the mode
    // or size changes.
    drvif_memory_free_slot(SLR_MEM_DI);
    S = drvif_memory_round_up(S, kFieldAlign);
    return place_fields(mode, S, needs_second_eye(), "");
}

int drvif_memory_set_di_fifo_2d3d(uint8_t mode)
{
    if (mode > SLR_DI_MEM_RTNR)
        return 0;
    const int display = Scaler_GetCurDisplay();
    const uint8_t style = rtnr_style();
    const bool tenBit = Scaler_DispGetStatus(display, SLR_DISP_10BIT) != 0;
    printf("\n [2D3D] DI Memory set FIFO !");
    printf("\n [2D3D] 10bit mode Y/N=%x \n", tenBit ? 1 : 0);
    printf("\n [2D3D] RTNR style = %x", style);

    // The width comes from the conversion's own capture, not from the input information, which is
    // still used for the line count below.
    const uint32_t W = (scaler_2Dcvt3D_isHoriDecimation() != 0 ? scaler_2Dcvt3D_get_decimWidth()
                                                                : scaler_2Dcvt3D_get_vgip1Width()) +
                       uint32_t(std::abs(int(scaler_2Dcvt3D_get_capWidthExtra())));
    uint8_t bits;
    // Unlike the main path, 5A adds nothing for the RTNR style here, and the RTNR mode has a fixed
    // 20 bits.
    if (mode == SLR_DI_MEM_5A)
        bits = tenBit ? 24 : 20;
    else if (mode == SLR_DI_MEM_3A)
        bits = style != 0 ? (g_btr != 0 ? 26 : 22) : (g_btr != 0 ? 24 : 20);
    else
        bits = 20;
    drv_memory_DMA420_config(&bits);
    printf("\n[2D3D] =============");
    printf("\n[2D3D] B.bitNum=0x%x, BTR/420=%d/%d\n", bits, g_btr, g_dma420);

    const uint32_t T = info(SLR_INPUT_IPV_ACT_LEN) * W * bits;
    const Fifo f = fifo_of(T);
    // Both FIFOs use the length from T, even with 4:2:0 DMA on, where the reduced bits already
    // lower T.
    write_fifos(mode, f, f);

    uint32_t S;
    if (modestate_get_mem_by_panel_width() != 0) {
        const uint32_t panelWidth = uint32_t(Panel_GetDispWidth() - Panel_GetHStartOffset());
        S = bits * std::min(W, panelWidth) * info(SLR_INPUT_ORG_IPV_ACT_LEN) / 8;
    } else {
        S = T / 8;
    }
    drvif_memory_free_slot(SLR_MEM_DI);
    S = drvif_memory_round_up(S, kFieldAlign);
    // The conversion path always has one set of fields, so the second-eye registers are not
    // written.
    return place_fields(mode, S, false, "[2D3D]");
}
