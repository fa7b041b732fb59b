// The 3D DMA engine (0xb802c7xx) and the 3D timing of the D domain
// (0xb80282xx): start, OSD start, eye-buffer swap and stop.
#include "scaler/display/scaler_3ddma.h"

#include <cstdio>
#include <cstdlib>

#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "platform/reg_field.h"
#include "platform/vl_system.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_clock.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/timing/framesync.h"

namespace {

using namespace dtg_reg;

// Engine registers.
struct DmaRegs {
    // The members are register addresses, not values. In these notes B is the base of the memory
    // block, F the bytes of one picture, q the number of full bursts and r the length of the last
    // burst.
    uint32_t control;      // bits 15:0 write burst (length 15:8, last 7:0), 31:16 run code, 24 on, 25
    uint32_t bursts;       // bursts per line 15:0, burst length 20:16
    uint32_t end;          // B + 2F
    uint32_t first0;       // B
    uint32_t first;        // B (first picture)
    uint32_t second;       // B + F
    uint32_t firstLine;    // B + line bytes
    uint32_t secondLine;   // B + F + line bytes
    uint32_t lineBytes;
    uint32_t readStart;    // 0x303
    uint32_t readMode;     // bits 10:0 = 7
    uint32_t readWidth;    // width << 8 | 0x60
    uint32_t readBursts;   // q << 16 | burst length << 8 | r
    uint32_t readLines;
    uint32_t readFirst;    // B
    uint32_t readSecond;   // B + F
};
// Filled by position, so the order must follow the members of DmaRegs exactly.
constexpr DmaRegs kDma = {0xb802c710, 0xb802c714, 0xb802c718, 0xb802c71c, 0xb802c720, 0xb802c724,
                          0xb802c728, 0xb802c72c, 0xb802c730, 0xb802c780, 0xb802c784, 0xb802c788,
                          0xb802c78c, 0xb802c790, 0xb802c7b8, 0xb802c7bc};
constexpr uint32_t kWriteBurst = 0xffff;
constexpr uint32_t kRunCode = 0x0109u << 16;
constexpr uint32_t kRunCodeField = 0xffffu << 16;
constexpr uint32_t kPathOn = 1u << 24;
constexpr uint32_t kPathBit25 = 1u << 25;
constexpr uint32_t kReadStartCode = 0x303;
constexpr uint32_t kReadModeField = 0x7ff;
constexpr uint32_t kReadModeValue = 7;
constexpr uint32_t kReadWidthLow = 0x60;

// VGIP and memory bits of the path.
constexpr uint32_t kVgipMainControl = 0xb8022210;
constexpr uint32_t kVgipBit7 = 1u << 7;
constexpr uint32_t kVgipFrameSync = 1u << 20;
constexpr uint32_t kVgipMainStatus = 0xb8022214;
constexpr uint32_t kVgipStatusPathBits = 0x3020000;  // bits 25, 24, 17
constexpr uint32_t kMainRead = 0xb8027300;
constexpr uint32_t kMainReadBit15 = 1u << 15;
constexpr BitField<> kMainReadLines = field_bits(31, 16);

// Burst lengths count 128-bit units of 16 bytes: 24 units are 384 bytes, 32 units are 512.
constexpr uint32_t kBurst = 24;
constexpr uint32_t kBurstOsd = 32;
constexpr uint32_t kPixelBits = 24;
constexpr uint32_t kUnitBits = 128;
constexpr uint32_t kVTotalExtra = 16;
constexpr int kSwapRounds = 100;
constexpr uint32_t kSwapMargin = 100;

uint32_t width() { return uint32_t(Panel_GetDispWidth() - Panel_GetHStartOffset()); }
uint32_t lines() { return uint32_t(Panel_GetHeight() - Panel_GetVStartOffset()); }
// The subtraction is done in int because an unsigned one would wrap for values below the target:
// 471 against 500 gives 29.
uint32_t near(uint32_t v, uint32_t target) { return uint32_t(std::abs(int(v) - int(target))); }

uint32_t v_window(uint32_t add)
{
    // Start in the high half, end in the low half. The offset moves both, so a shifted window
    // keeps its height.
    return uint32_t(Panel_GetVActiveStart() + add) << 16 | uint32_t(Panel_GetVActiveEnd() + add);
}
uint32_t h_window() { return uint32_t(Panel_GetHActiveStart()) << 16 | Panel_GetHActiveEnd(); }

void write_burst(const Scaler3DDmaGeometry& g, uint32_t k)
{
    // For a 1920-pixel line with bursts of 24 (q 14, r 24) the low half becomes 0x1818 and the
    // bursts register 0x18000e. The upper half, with the run code and the path bit, is left alone.
    IoReg_Mask32(kDma.control, ~kWriteBurst, k << 8 | g.r);
    IoReg_Write32(kDma.bursts, g.q | k << 16);
}

void write_addresses(uint32_t base, const Scaler3DDmaGeometry& g)
{
    // The two pictures lie back to back, each with a second pointer one line further on. At 1920
    // by 1080 a line is 5760 bytes and a picture 6220800, so the second starts at B + 6220800 and
    // the end is B + 12441600.
    IoReg_Write32(kDma.lineBytes, g.lineBytes);
    IoReg_Write32(kDma.end, base + 2 * g.pictureBytes);
    IoReg_Write32(kDma.first0, base);
    IoReg_Write32(kDma.first, base);
    IoReg_Write32(kDma.second, base + g.pictureBytes);
    IoReg_Write32(kDma.firstLine, base + g.lineBytes);
    IoReg_Write32(kDma.secondLine, base + g.pictureBytes + g.lineBytes);
}

void write_3d_windows()
{
    // Both totals are stored minus one. The last-line total sits in the high half here, whereas
    // memory_3ddma_disable writes the 2D register with the halves the other way round.
    IoReg_Write32(kHTotal3D, uint32_t(Panel_GetHTotalLastLine() - 1) << 16 | uint32_t(Panel_GetHTotal() - 1));
    IoReg_Write32(kVWindowFirst3D, v_window(0));
    IoReg_Write32(kHWindowFirst3D, h_window());
    IoReg_Write32(kVWindowSecond3D, v_window(1));
    IoReg_Write32(kHWindowSecond3D, h_window());
}

void run_and_read_addresses(uint32_t base, const Scaler3DDmaGeometry& g)
{
    // The run code covers bit 24, which is kPathOn, so this write is what switches the engine on.
    // The write bursts and addresses have to be in place before it.
    IoReg_Mask32(kDma.control, ~kRunCodeField, kRunCode);
    IoReg_Write32(kDma.readFirst, base);
    IoReg_Write32(kDma.readSecond, base + g.pictureBytes);
}

void read_side(uint32_t q, uint32_t r, uint32_t k, uint32_t readLines)
{
    // The start code goes in last, once mode, width, bursts and line count are set. For 1920
    // pixels with bursts of 24 the width word is 0x78060 and the burst word 0xe1818.
    IoReg_Mask32(kDma.readMode, ~kReadModeField, kReadModeValue);
    IoReg_Write32(kDma.readWidth, width() << 8 | kReadWidthLow);
    IoReg_Write32(kDma.readBursts, q << 16 | r | k << 8);
    IoReg_Write32(kDma.readLines, readLines);
    IoReg_Write32(kDma.readStart, kReadStartCode);
}

void swap_pairs()
{
    // All four are read before any is written, otherwise the second write of a pair would copy
    // back the value just stored. A second call restores the first order.
    const uint32_t a = IoReg_Read32(kDma.first), b = IoReg_Read32(kDma.firstLine);
    const uint32_t c = IoReg_Read32(kDma.second), e = IoReg_Read32(kDma.secondLine);
    IoReg_Write32(kDma.first, b);
    IoReg_Write32(kDma.firstLine, a);
    IoReg_Write32(kDma.second, e);
    IoReg_Write32(kDma.secondLine, c);
}

}  // namespace

// Splits a line of w pixels into bursts of k units and sizes a picture of n lines. A line of 1366
// pixels is 32784 bits, rounded up to 257 units: with k 24 that is q 10, r 17 and 4112 bytes. Both
// w and k must be non-zero.
Scaler3DDmaGeometry memory_3ddma_geometry(uint32_t w, uint32_t n, uint32_t k)
{
    const uint32_t bits = w * kPixelBits;
    const uint32_t units = (bits + kUnitBits - 1) / kUnitBits;
    Scaler3DDmaGeometry g{units / k, units % k, units * kUnitBits / 8, 0};
    // The last burst is always programmed by its own length, 1 to k, so an even split gives one
    // full burst back: 1920 pixels are 360 units, 15 bursts of 24 with none over, stored as q 14
    // and r 24.
    if (g.r == 0) {
        g.r = k;
        g.q -= 1;
    }
    // q * k + r is the unit count again, so this equals n times lineBytes.
    g.pictureBytes = n * (g.q * k + g.r) * 16;
    return g;
}

uint32_t memory_3ddma_vtotal(uint8_t framesync, uint32_t vFreq)
{
    // Under frame sync the input rate plays no part.
    if (framesync != 0)
        return Panel_GetVTotal() + kVTotalExtra;
    // Rates are in 0.1 Hz, so 471 to 529 and 971 to 1029 count as the 50 Hz family, and 571 to 629
    // and 1171 to 1229 below as the 60 Hz one. Each takes the midpoint of the panel's range:
    // limits of 1100 and 1300 give 1216 with the extra lines.
    if (near(vFreq, 500) <= 29 || near(vFreq, 1000) <= 29)
        return (Panel_GetVTotalMin50Hz() + Panel_GetVTotalMax50Hz()) / 2 + kVTotalExtra;
    if (near(vFreq, 600) <= 29 || near(vFreq, 1200) <= 29)
        return (Panel_GetVTotalMin60Hz() + Panel_GetVTotalMax60Hz()) / 2 + kVTotalExtra;
    return Panel_GetVTotal() + kVTotalExtra;
}

void memory_3ddma_control()
{
    // Checked before any register is touched, so a build without frame packing leaves the display
    // as it was.
    if (drvif_scaler3d_isVoFramePacking() == 0) {
        printf("[1xDDR] cannot use 3ddma");
        return;
    }
    printf("memory_3ddma_control");
    Scaler_SetPanelBg(1);
    const uint8_t channel = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL));
    // Selects the frame-sequential variant, which needs bit 11 off and moves the active window up
    // by two lines further down. VO sources never take it.
    const bool sg = (GET_IS3DFMT(Scaler3DMode) == 2 || drvif_scaler3d_is2Dcvt3DOn() != 0) &&
                    drvif_scaler3d_isFrameSeqPanel() != 0 && Scaler_GetInputSrcType() != _SRC_VO;
    if (sg) {
        drv_scaler_set_vgip_bit11(channel, 0);
    } else {
        drv_scaler_set_vgip_bit11(channel, 1);
        IoReg_SetBits(kVgipMainControl, kVgipBit7);
    }
    const bool framesync = Scaler_DispGetInputInfo(SLR_INPUT_FRAMESYNC) != 0;
    IoReg_Mask32(kVgipMainControl, ~kVgipFrameSync, framesync ? kVgipFrameSync : 0);
    IoReg_ClearBits(kVgipMainStatus, kVgipStatusPathBits);
    IoReg_ClearBits(kMainRead, kMainReadBit15);
    // The engine is stopped before its bursts and addresses change; run_and_read_addresses starts
    // it again.
    IoReg_ClearBits(kDma.control, kPathOn);

    const Scaler3DDmaGeometry g = memory_3ddma_geometry(width(), lines(), kBurst);
    write_burst(g, kBurst);
    uint32_t base = 0;
    // Without a block, bit 11, bit 7 and the background are put back, and the engine stays off
    // because its path bit was cleared above.
    if (drvif_memory_get_3ddma_block(&base) == nullptr) {
        printf("Allocate 3D DMA fail");
        drv_scaler_set_vgip_bit11(channel, 0);
        IoReg_ClearBits(kVgipMainControl, kVgipBit7);
        Scaler_SetPanelBg(0);
        return;
    }
    printf("The allocate memory addr is %x\n", base);
    reg_set(kMainRead, kMainReadLines, Scaler_DispGetInputInfo(SLR_INPUT_CAP_LEN) / 2);
    write_addresses(base, g);

    IoReg_Write32(kVTotal3D, memory_3ddma_vtotal(framesync ? 1 : 0,
                                                 Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_V_FREQ)));
    write_3d_windows();
    IoReg_Write32(kTiming3D, kTiming3DOn);

    // The active window ends after half the lines, in step with the halved V total below: a start
    // of 20 with 1080 lines ends at 560. The frame-sequential variant uses 18 and 558.
    const uint32_t middle = kDtgActiveEnd.get(Panel_GetVActiveStart() + lines() / 2);
    if (sg)
        // The start goes in uncut: a panel start below 2 also sets bits 31:28.
        IoReg_Mask32(kDtgVActive, ~(kDtgActiveStart.mask() | kDtgActiveEnd.mask()),
                     uint32_t(Panel_GetVActiveStart() - 2) << kDtgActiveStart.lo() | kDtgActiveEnd.prep(middle - 2));
    else
        reg_set(kDtgVActive, kDtgActiveEnd, middle);
    if (Scaler_GetDispVTotalFullFlag() == 0)
        IoReg_Write32(kDtgVTotal, Panel_GetVTotal() / 2);

    run_and_read_addresses(base, g);
    read_side(g.q, g.r, kBurst, lines());
    drvif_scalerdisplay_dbuffer_apply(1);
    Scaler_SetOsdOnTop(1);
    // Comes last because it compares and may exchange the addresses written above, and rewrites
    // the 3D windows to match.
    memory_3ddma_swap_buffer();
}

void memory_3ddma_control_OSD()
{
    printf("memory_3ddma_control_OSD");
    const uint8_t channel = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL));
    drv_scaler_set_vgip_bit11(channel, 1);
    IoReg_ClearBits(kDma.control, kPathOn);
    // With bursts of 32 a 1920-pixel line splits into q 11 and r 8; its byte count is the same as
    // with 24.
    const Scaler3DDmaGeometry g = memory_3ddma_geometry(width(), lines(), kBurstOsd);
    write_burst(g, kBurstOsd);
    uint32_t base = 0;
    if (drvif_memory_get_3ddma_block(&base) == nullptr) {
        printf("Allocate 3D DMA fail");
        drv_scaler_set_vgip_bit11(channel, 0);
        return;
    }
    printf("The allocate memory addr is %x\n", base);
    write_addresses(base, g);
    IoReg_Write32(kVTotal3D, Panel_GetVTotal());
    write_3d_windows();
    // Halved from the 3D total just written, without the full-total flag that memory_3ddma_control
    // honours; an odd 1125 gives 562.
    IoReg_Write32(kDtgVTotal, IoReg_Read32(kVTotal3D) / 2);
    reg_set(kDtgVActive, kDtgActiveEnd, Panel_GetVActiveStart() + lines() / 2);
    IoReg_Write32(kTiming3D, kTiming3DOn);
    run_and_read_addresses(base, g);
    // The read side fetches the whole picture as one line.
    const Scaler3DDmaGeometry whole = memory_3ddma_geometry(width() * lines(), 1, kBurstOsd);
    // For 1920 by 1080 the single line is 388800 units, an even 12150 bursts, so q is 12149 and r
    // 32. q must stay below 65536 to fit its half of the burst register.
    read_side(whole.q, whole.r, kBurstOsd, lines());
    drvif_clock_set_dclk_sel(1, 1);
    drvif_scalerdisplay_dbuffer_apply(1);
    Scaler_SetOsdOnTop(1);
    const uint32_t first = IoReg_Read32(kDma.first), firstLine = IoReg_Read32(kDma.firstLine);
    // A non-zero config byte wants the first pointer above its partner, zero wants it below; the
    // pairs are exchanged only when the present order differs.
    if ((Panel_GetConfigByte55() != 0 && first < firstLine) || (Panel_GetConfigByte55() == 0 && firstLine < first))
        swap_pairs();
}

void memory_3ddma_swap_buffer()
{
    // The present eye order is read from the address registers, not from a stored flag, so
    // repeating the call with the same setting exchanges nothing.
    const bool swap = Scaler_Get3DInfo(SLR_3D_LR_SWAP) != 0;
    const uint32_t a = IoReg_Read32(kDma.first), b = IoReg_Read32(kDma.firstLine);
    bool safe = false;
    // Each round waits for the region and then tests the busy bit, giving up after 100 rounds.
    for (int i = 0; i < kSwapRounds && !safe; ++i) {
        drv_scaler_wait_region(kSwapMargin);
        safe = (IoReg_Read32(kTiming3D) & kTiming3DBusy) == 0;
        if (!safe)
            Vl_Sleep(1);
    }
    // Running out of rounds is only reported; the exchange below still goes ahead.
    if (!safe)
        printf("[ERROR] modify 3DDMA buffer doesn't at the safe region");
    if ((swap && a < b) || (!swap && b < a))
        swap_pairs();
    // Read again because swap_pairs may have just changed the order. The window without the
    // one-line offset goes to the side whose pointer is the lower one.
    if (IoReg_Read32(kDma.first) < IoReg_Read32(kDma.firstLine)) {
        IoReg_Write32(kVWindowFirst3D, v_window(0));
        IoReg_Write32(kVWindowSecond3D, v_window(1));
    } else {
        IoReg_Write32(kVWindowFirst3D, v_window(1));
        IoReg_Write32(kVWindowSecond3D, v_window(0));
    }
}

void memory_3ddma_disable()
{
    uint32_t base = 0;
    // With no block there is no 3D path to take down, and only the open-cell reset runs.
    if (drvif_memory_get_3ddma_block(&base) == nullptr) {
        framesync_opencell_reset();
        return;
    }
    // The bit was set through the run code, so a stopped engine, or a second call, leaves here
    // with nothing changed.
    if ((IoReg_Read32(kDma.control) & kPathOn) == 0)
        return;
    if (Scaler_GetBootupFlag() != 0) {
        printf("\n Bootup not to do memory_3ddma_disable ");
        return;
    }
    if (drvif_scaler3d_isVoFramePacking() == 0) {
        printf("[1xDDR] cannot use 3ddma");
        return;
    }
    printf("memory_3ddma_disable ");
    // The background goes up first and comes down last, hiding the change. The line waits in
    // between separate the steps, so keep their order.
    Scaler_SetPanelBg(1);
    drv_scaler_wait_dline();
    drv_scaler_wait_dline();
    Scaler_SetOsdOnTop(0);
    drv_scaler_wait_dline();
    drv_scaler_set_vgip_bit11(uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL)), 0);
    drv_scaler_wait_dline();
    IoReg_ClearBits(kVgipMainControl, kVgipBit7);
    IoReg_ClearBits(kVgipMainStatus, kVgipStatusPathBits);
    IoReg_ClearBits(kDma.control, kPathOn | kPathBit25);

    // Brings back the full V total and active window, which the start routines had cut to half.
    IoReg_Write32(kDtgVTotal, Panel_GetVTotal());
    IoReg_Write32(kDtgHTotals, uint32_t(Panel_GetHTotal() - 1) << 16 | uint32_t(Panel_GetHTotalLastLine() - 1));
    IoReg_Write32(kDtgVActive, v_window(0));
    if (drvif_scaler3d_isFrameSeqPanel() != 0)
        framesync_resetDoubleDVS();
    // The flag is raised only around the clock call and must return to 0 afterwards; the divider
    // has to be 1 before the call as well.
    drvif_clock_3ddma_off = 1;
    drvif_clock_dclk_divider = 1;
    drvif_clock_set_dclk2(Panel_GetHTotal(), Panel_GetVTotal(), 60);
    drvif_clock_3ddma_off = 0;
    drvif_scalerdisplay_dbuffer_apply(1);
    Scaler_SetPanelBg(0);
    printf("memory_3ddma_disable DONE");
}
