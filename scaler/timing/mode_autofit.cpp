// Auto-fit: the first active pixel and line of the sampled picture, from
// the auto-function block of the analogue capture.
#include <cstdio>

#include "inputs/adc.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "platform/reg_field.h"
#include "platform/vl_system.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vgip_regs.h"
#include "scaler/timing/mode_measure.h"

namespace {

constexpr uint32_t kAutoControl = 0xb8022000;  // bit 5 capture path
constexpr uint32_t kAutoHWindow = 0xb8022004;  // 28:16 start, 12:0 end
constexpr uint32_t kAutoVWindow = 0xb8022008;  // 27:16 start, 11:0 end
constexpr uint32_t kAutoThresholds = 0xb802200c;
constexpr uint32_t kAutoStart = 0xb8022010;  // bit 0 start / busy
constexpr uint32_t kAutoFirstLine = 0xb8022014;   // 27:16
constexpr uint32_t kAutoFirstPixel = 0xb8022018;  // 28:16, 2 past the position
constexpr unsigned kAutoPathBit = 5;
constexpr uint32_t kAutoGo = bit_mask(7) | bit_mask(0);
constexpr int kAutoPolls = 20, kAutoPollMs = 10;
constexpr uint16_t kFirstPixelOffset = 2;

// Packs three 6-bit levels into bits 31:26, 23:18 and 15:10. A level must not exceed 0x3f, or it
// spills into the bits above its field. thresholds(0x10, 0x10, 0x10) gives 0x40404000.
uint32_t thresholds(uint32_t t1, uint32_t t2, uint32_t t3) { return t1 << 26 | t2 << 18 | t3 << 10; }

// Sleeps before each read, so even a finished run costs 10 ms; a stuck busy bit is given up after
// 20 * 10 = 200 ms.
bool wait_auto_done()
{
    for (int i = 0; i < kAutoPolls; ++i) {
        Vl_Sleep(kAutoPollMs);
        if ((IoReg_Read32(kAutoStart) & bit_mask(0)) == 0)
            return true;
    }
    printf("\n Smart Fit error ");
    return false;
}

}  // namespace

// Returns the register field as read, without taking off kFirstPixelOffset as drvif_mode_autofit
// does, and stores nothing in the mode info. A result of 0 can therefore also mean a time-out.
uint16_t drvif_mode_autofit_hstart()
{
    const uint8_t display = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY));
    uint8_t path = Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL) == 0 ? 0 : 1;
    uint32_t hTotal = Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_H_LEN);
    uint32_t vTotal = Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_V_LEN);
    uint8_t type = Scaler_GetInputSrcType();
    // While the second capture serves the 2D-to-3D conversion, the totals and source type come
    // from its own records and path 1 is measured instead of the current channel.
    if (Panel_Get120HzSupport() != 0 && scaler_2Dcvt3D_get_vgip2EnableStatus() != 0 &&
        scaler_2Dcvt3D_get_vgip2CurState() > 3) {
        hTotal = scaler_2Dcvt3D_get_vgip1IHTotal();
        vTotal = scaler_2Dcvt3D_get_vgip1IVTotal();
        type = scaler_2Dcvt3D_get_vgip1SrcType();
        path = 1;
    }
    Vl_Sleep(10);
    // VGA uses 0x10 for all three levels; other types raise the first and third to 0x3f, the top
    // of a 6-bit field.
    const uint32_t levels = type == _SRC_VGA ? thresholds(0x10, 0x10, 0x10) : thresholds(0x3f, 0x10, 0x3f);
    IoReg_Mask32(kAutoThresholds, ~(field_mask(31, 26) | field_mask(23, 18) | field_mask(15, 10)), levels);
    reg_set(reg_bit(kAutoControl, kAutoPathBit), (path & 1) != 0);
    IoReg_Write32(kAutoHWindow, uint32_t(YPbPr_GetABLHStart() & 0xfff) << 16 | (hTotal & 0x1fff));
    IoReg_Write32(kAutoVWindow, vTotal & 0xfff);
    // Bit 0 both starts the run and reads back as busy, which is why wait_auto_done polls the same
    // register.
    IoReg_Mask32(kAutoStart, ~(bit_mask(7) | bit_mask(1) | bit_mask(0)), kAutoGo);
    if (!wait_auto_done())
        return 0;
    return uint16_t(field_bits(28, 16).get(IoReg_Read32(kAutoFirstPixel)));
}

// Takes the active size and the totals from the mode info, so they must be filled in beforehand:
// drvif_mode_offlinemeasure stores the V total with kind 0, and the width, height and H total with
// the other kind.
uint8_t drvif_mode_autofit()
{
    const uint8_t path = Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL) == 0 ? 0 : 1;
    const VgipRegs& vgip = vgip_channel(path);
    drv_scaler_set_vgip_source(path, 0, 1);
    drv_scaler_vgip_enable(path, 1);
    IoReg_SetBits(vgip.control, bit_mask(1));
    // The mask clears 28:16 and 12:0, so the capture window starts at 0 and the width lands in the
    // low field. The vertical mask does the same for 27:16 and 11:0.
    IoReg_Mask32(vgip.hWindow, 0xE000E000u, Scaler_ModeGetModeInfo(SLR_MODE_IHWIDTH) & 0x1fff);
    IoReg_Mask32(vgip.vWindow, 0xF000F000u, Scaler_ModeGetModeInfo(SLR_MODE_IVHEIGHT) & 0xfff);
    reg_set(reg_bit(kAutoControl, kAutoPathBit), path == 1);
    IoReg_Mask32(kAutoHWindow, 0xE000E000u, Scaler_ModeGetModeInfo(SLR_MODE_IHTOTAL) & 0x1fff);
    IoReg_Mask32(kAutoVWindow, 0xF000F000u, Scaler_ModeGetModeInfo(SLR_MODE_IVTOTAL) & 0xfff);
    IoReg_SetBits(kAutoStart, kAutoGo);
    if (!wait_auto_done())
        return 0;
    const uint16_t vStart = uint16_t(field_bits(27, 16).get(IoReg_Read32(kAutoFirstLine)));
    // The hardware reports the pixel 2 past its position: a reading of 0x92 is stored as 0x90. The
    // line needs no such correction.
    const uint16_t hStart = uint16_t(field_bits(28, 16).get(IoReg_Read32(kAutoFirstPixel)) - kFirstPixelOffset);
    Scaler_ModeSetModeInfo(SLR_MODE_IVSTARTPOS, vStart);
    Scaler_DispSetInputInfo(SLR_INPUT_AUTOFIT_IVSTA, vStart);
    Scaler_ModeSetModeInfo(SLR_MODE_IHSTARTPOS, hStart);
    Scaler_DispSetInputInfo(SLR_INPUT_AUTOFIT_IHSTA, hStart);
    printf("smart fit IHStartPos:%x\n", hStart);
    printf("smart fit IVStartPos:%x\n", vStart);
    drv_scaler_vgip_enable(path, 0);
    drv_scaler_set_vgip_source(path, 0, 0);
    return 1;
}
