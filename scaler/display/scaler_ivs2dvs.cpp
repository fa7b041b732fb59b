// The IVS-to-DVS delay of frame sync: where the memory side stands when the
// display starts, converted from display lines to input lines and pixels,
// with a safety margin, into the D-domain delay registers. Also the small
// frame-sync helpers: the display-clock spread, the off-line measure
// restart, the delay clearing and the under/overflow flags.
#include <cstdio>

#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "platform/reg_field.h"
#include "platform/vl_system.h"
#include "scaler/display/scaler_capture.h"
#include "scaler/display/scaler_clock.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/pq/color_di.h"

namespace {

using namespace dtg_reg;

constexpr uint32_t kDpll = 0xb8000540;
constexpr BitField<> kDpllSpread = field_bits(7, 4);
constexpr uint32_t kDpllLoad = (1u << 2) | (1u << 0);
constexpr BitField<> kDpllSetting = field_bits(13, 8);
constexpr uint32_t kOfflineControl = 0xb8021100;
constexpr uint32_t kOfflineStart = 3u << 9;                 // bits 10:9
constexpr uint32_t kOfflineRestart = 1u << 9;
constexpr uint32_t kOfflineStatus = 0xb802110c;
constexpr uint32_t kOfflineStatusClear = 0x4ff;

// D-domain delay registers.
constexpr uint32_t kIv2DvMeasuring = 0x10000;
// A start and end word: bits 27:16 and 11:0.
constexpr BitField<> kPositionHigh = field_bits(27, 16), kPositionLow = field_bits(11, 0);
// Position measure.
constexpr uint32_t kMeasureScaled = 0x00011001;
constexpr uint32_t kMeasurePlain = 0x00010001;
constexpr int kMeasurePolls = 102;
constexpr uint32_t kCaptureStart = 0xb8027220;
constexpr uint32_t kCaptureStartBit = 1u << 7;
constexpr uint32_t kMemoryApply = 0xb8027330;
constexpr uint32_t kMemoryApplyBit = 1u << 0;
// Scale-down status and control, capture window, DI.
constexpr uint32_t kFrameSyncStatus = 0xb8025200;
constexpr uint32_t kFrameSyncFlags = 0x7;
constexpr uint32_t kScaleDown = 0xb8025204;
constexpr BitField<> kScaleDownMargin = field_bits(9, 8);  // the margin divisor
constexpr uint32_t kVgipStatus = 0xb8022214;
constexpr uint32_t kVgipVsync = 1u << 26;
constexpr uint32_t kVgipUseFirstMeasure = 1u << 7;
constexpr uint32_t kVgipVWindow = 0xb802221c;
constexpr BitField<> kVgipVStartRead = field_bits(27, 16), kVgipVLengthRead = field_bits(10, 0);
constexpr BitField<> kVgipVWindowTop = field_bits(31, 16);  // the start as the window writes it
constexpr uint32_t kVgipDelay = 0xb8022220;
constexpr BitField<> kVgipIvsRead = field_bits(10, 0), kVgipDelayLow = field_bits(15, 0);
constexpr uint32_t kEventPolls = 0x1ffff;
constexpr uint32_t kDiControl = 0xb8024000;
constexpr uint32_t kDi3A = 1u << 4;
constexpr uint16_t kPixelsMax = 4095;

void display_on() { IoReg_Mask32(kMainControl, ~(kMainForceBg | kMainEvents), kMainDisplayEnable); }

struct Position {
    int32_t lines, pixels;
};
Position position_of(uint32_t word)
{
    return Position{int32_t(kPositionHigh.get(word)), int32_t(kPositionLow.get(word))};
}

// Input pixels from the display start to a measured position, x 1000. A
// position above the display start (the media decoder's path may measure
// one) counts as no distance.
int64_t delay_count(const Position& p, int32_t dvst, int64_t panelHTotal, int64_t q)
{
    const int64_t count = (int64_t(p.lines - dvst) * panelHTotal + p.pixels) * ((1000 * q) / panelHTotal);
    return count > 0 ? count : 0;
}

}  // namespace

void drvif_scaler_set_dclk_spread(uint8_t level)
{
    reg_set(kDpll, kDpllSpread, kDpllSpread.cut(level));
    IoReg_SetBits(kDpll, kDpllLoad);
}

uint8_t drvif_scaler_get_dpll_setting() { return uint8_t(reg_get(kDpll, kDpllSetting)); }

void drvif_scaler_reset_measure()
{
    IoReg_SetBits(kOfflineStatus, kOfflineStatusClear);
    IoReg_Mask32(kOfflineControl, ~kOfflineStart, kOfflineRestart);
}

void drvif_scaler_clear_ivs2dvs_delay()
{
    drv_scaler_wait_dline();
    reg_update(kDtgIv2DvPixels, {kDtgIv2DvPixelsHi(0), kDtgIv2DvPixelsLo(0)});
    IoReg_Write32(kDtgIv2Dv, 0);
}

uint8_t drvif_scaler_get_framesync_flow()
{
    IoReg_SetBits(kFrameSyncStatus, kFrameSyncFlags);
    drv_scaler_wait_event(kVgipStatus, kVgipVsync);
    drv_scaler_wait_event(kVgipStatus, kVgipVsync);
    const uint8_t flags = uint8_t(IoReg_ReadByte0(kFrameSyncStatus) & 3);
    printf("\n FrameSync under/over flow bit =  %x", flags);
    return flags;
}

void drv_adjust_ivs2dvs_carry(uint8_t di, int32_t* line, int32_t* pix, uint16_t hTotal)
{
    if (di == 0 || hTotal == 0)
        return;
    if (*pix > hTotal) {
        const int32_t total = *line * hTotal + *pix;
        *line = total / hTotal;
        *pix = total - *line * hTotal;
    }
    if (*pix + hTotal > kPixelsMax)
        *pix = kPixelsMax - hTotal;
}

namespace {

// What the delay's conversions read from the display information and the
// panel.
struct DelayInputs {
    uint8_t d;
    uint32_t VL, CW, L;
    uint16_t H;
    uint32_t panelVTotal, panelHTotal;
    int32_t DL;
};

DelayInputs delay_inputs()
{
    DelayInputs in{};
    in.d = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY) != 0 ? 1 : 0);
    in.VL = Scaler_DispGetInputInfo(SLR_INPUT_V_LEN);
    in.CW = Scaler_DispGetInputInfo(SLR_INPUT_CAP_WID);
    in.L = Scaler_DispGetInputInfo(SLR_INPUT_IPV_ACT_LEN);
    in.H = uint16_t(Scaler_DispGetInputInfo(SLR_INPUT_H_LEN));
    in.panelVTotal = Panel_GetVTotal();
    in.panelHTotal = Panel_GetHTotal();
    in.DL = int32_t(Panel_GetHeight()) - int32_t(Panel_GetVStartOffset());
    return in;
}

// Notes a mode table whose active lines pass the input's total; false when
// a conversion would divide by zero.
bool delay_inputs_usable(const DelayInputs& in)
{
    const uint32_t ivst = Scaler_DispGetInputInfo(SLR_INPUT_IPV_ACT_STA);
    if (in.VL < ivst + in.L) {
        printf("\n/*================================");
        printf("  Note:Mode Table ERROR!!!\n  (ivst:%d+ivlen:%d)>ivtotal:%d\n", ivst, in.L, in.VL);
        printf("================================*/");
    }
    if (in.CW == 0 || in.H == 0 || in.DL <= 0 || in.panelVTotal == 0 || in.panelHTotal == 0) {
        printf("\n IVS2DVSdelay: no capture width (%u), input H total (%u), display length (%d) or panel "
               "total (%u x %u)\n",
               in.CW, in.H, in.DL, in.panelHTotal, in.panelVTotal);
        return false;
    }
    return true;
}

// The D domain made ready to measure: capture started and the memory
// applied, the timing guard off, the delay registers cleared with the
// measuring bit set.
void prepare_measure(uint8_t d)
{
    IoReg_SetBits(kCaptureStart, kCaptureStartBit);
    IoReg_SetBits(kMemoryApply, kMemoryApplyBit);
    drvif_scaler_set_timing_guard(d, 0);
    printf("\n Modify IVS2DVSdelay Start  !!!!!!!!!!!!!!!!!!!!!!!!!!!!");

    drvif_scaler_set_display_timing_mode(0);
    drv_scaler_wait_dline();
    reg_update(kDtgIv2DvPixels, {kDtgIv2DvPixelsHi(0), kDtgIv2DvPixelsLo(0)});
    IoReg_Write32(kDtgIv2Dv, kIv2DvMeasuring);
    drvif_scaler_set_display_timing_mode(1);
}

// The display stopped for the measure: the display's vertical start (what
// the delay counts from), read before the display goes off.
int32_t stop_display_for_measure()
{
    const int32_t dvst = int32_t(reg_get(kDtgVActive, kDtgActiveStart));
    IoReg_Write32(kDtgDoubleBuffer, kDtgDoubleBufferApply.mask());
    IoReg_ClearBits(kMainControl, kMainDisplayEnable | kMainEvents);

    if (drvif_scaler_get_framesync_flow() < 2)
        printf("\n Measure  fail====> Not overflow  **********************");
    return dvst;
}

// The margin kept between the measured position and the delay, in capture
// lines and pixels: half of the scale-down margin's count and of a capture
// width (scaled up, or the DNR open) or 7680. With how the picture path
// runs, which the measure uses too.
struct Margin {
    uint32_t lines, pixels;
    bool scaledUp, dnrOpen;
};

Margin safety_margin(uint8_t d, uint32_t CW)
{
    static const uint32_t kDivisors[4] = {16, 24, 20, 30};
    const uint32_t base = 98304 / kDivisors[reg_get(kScaleDown, kScaleDownMargin)];
    Margin m{};
    m.scaledUp = Scaler_DispGetScaleFlag(d, 4) != 0 || Scaler_DispGetScaleFlag(d, 1) != 0;
    m.dnrOpen = drvif_color_get_DNR_open() != 0;
    uint32_t t;
    if (m.scaledUp) {
        printf("\n GET_HSCALE_UP/GET_VSCALE_UP **********************");
        t = base + CW;
    } else if (m.dnrOpen) {
        printf("\n NO SCALE UP & DNR OPEN **********************");
        t = base + CW;
    } else {
        t = base + 7680;
    }
    const uint32_t half = t / 2;
    m.lines = half / CW;
    m.pixels = half - CW * m.lines;
    printf("\n SLines=%x ", m.lines);
    printf("\n SPixels=%x ", m.pixels);
    return m;
}

// The front porch the input keeps at least, in input lines.
uint16_t min_front_porch(const DelayInputs& in)
{
    uint16_t fp = uint16_t((in.VL * 300) / in.panelVTotal);
    if (fp != 0)
        fp = uint16_t(fp / 100 + 1);
    printf("\n [ drv_adjust_measureivs2dvsdelay ] Min_Front_Porch=%x ", fp);
    return fp;
}

// A scaled-up capture window that reaches into the front porch moves up by
// as much, and the IVS delay grows by as much.
void keep_front_porch(uint32_t VL, uint16_t fp)
{
    const uint32_t window = IoReg_Read32(kVgipVWindow);
    const uint32_t vs = kVgipVStartRead.get(window);
    const uint32_t vl = kVgipVLengthRead.get(window);
    if (VL < vs + vl + fp) {
        const uint32_t over = vs + vl + fp - VL;
        const uint16_t start = uint16_t(vs - over);
        Scaler_DispSetInputInfo(SLR_INPUT_ORG_IPV_ACT_STA, start);
        Scaler_DispSetInputInfo(SLR_INPUT_IPV_ACT_STA, start);
        reg_set(kVgipVWindow, kVgipVWindowTop, start);
        reg_set(kVgipDelay, kVgipDelayLow, reg_get(kVgipDelay, kVgipIvsRead) + over);
        printf("\n [ drv_adjust_measureivs2dvsdelay ] Modify IVST=%x ", start);
    }
}

// Starts the position measure and polls it: false, with the display back
// on, when it does not finish.
bool run_position_measure(const Margin& path, bool di)
{
    if (path.scaledUp && di)
        IoReg_PulseWaitSet(kVgipStatus, kVgipVsync, kEventPolls);
    IoReg_Write32(kMeasureStart, path.scaledUp || path.dnrOpen ? kMeasureScaled : kMeasurePlain);
    printf("\n PPOVERLAY_SRAM_OK_MAIN_SET_VADDR=%x ", IoReg_Read32(kMeasureStart) & 0xffff);
    bool finished = false;
    for (int i = 0; i < kMeasurePolls && !finished; ++i) {
        Vl_Sleep(1);
        finished = (IoReg_Read32(kMeasureStart) & kMeasureBusy) == 0;
    }
    if (!finished) {
        display_on();
        printf("SRAM_OK_MIAN_FAIL");
    }
    return finished;
}

// The measured positions: both with DI, otherwise the one the VGIP status
// names (the other stays at zero).
void read_positions(bool di, Position* m, Position* m1)
{
    if (di) {
        *m = position_of(IoReg_Read32(kMeasure1));
        *m1 = position_of(IoReg_Read32(kMeasure2));
        printf("\n MLines1=%x ,MPixels1=%x", m1->lines, m1->pixels);
        printf("\n MLines=%x ,MPixels=%x", m->lines, m->pixels);
    } else if ((IoReg_Read32(kVgipStatus) & kVgipUseFirstMeasure) != 0) {
        *m = position_of(IoReg_Read32(kMeasure1));
        printf("\n MLines=%x ,MPixels=%x", m->lines, m->pixels);
    } else {
        *m1 = position_of(IoReg_Read32(kMeasure2));
        printf("\n MLines1=%x ,MPixels1=%x", m1->lines, m1->pixels);
    }
}

// The position the delay counts from, in *m: the second measure's where
// the first lies above the display start. False when the measure failed
// (an HDMI line past half the panel, or both above the display start
// outside the media decoder's path, the display then back on).
bool choose_position(const DelayInputs& in, int32_t dvst, Position* m, const Position& m1)
{
    if (Scaler_DispGetInputSrcType(in.d) == _SRC_HDMI && uint32_t(m->lines) > in.panelVTotal / 2) {
        printf("HDMI Delay Line Measure Error");
        return false;
    }
    if (Scaler_GetInputSrcType() != _SRC_VO && dvst >= m->lines && dvst >= m1.lines) {
        display_on();
        printf("MLines[%d] <Dvst[%d] =>frame sync measure fail", m->lines, dvst);
        return false;
    }
    if (dvst >= m->lines) {
        printf("\nChange  MLines=%x ,MPixels=%x", m1.lines, m1.pixels);
        *m = m1;
    }
    return true;
}

struct Delay {
    int32_t line, pix;
};

// The measured position as input lines and pixels of delay; with DI the
// mean of both fields' counts.
Delay delay_of(const DelayInputs& in, bool di, int32_t dvst, const Position& m, const Position& m1)
{
    const int64_t k = di ? 2 : 1;
    const uint16_t H = in.H;
    printf("(ipvActLen,ihTotal) = (%d, %d)\n", in.L, H);
    const int64_t L2 = (di && drv_scaler_is_di_cut4(in.d) == 1) ? int64_t(in.L) - 2 : int64_t(in.L);
    const int64_t q = (L2 * H * k) / in.DL;
    const int64_t cnt = delay_count(m, dvst, in.panelHTotal, q);
    Delay delay{uint8_t((cnt / 1000) / H), 0};
    delay.pix = uint16_t(cnt / 1000 - int64_t(delay.line) * H);
    printf("\n ivs2dvsdelay_cnt=%x", uint32_t(cnt));
    printf("\n iv2dv_line=%x", delay.line);
    printf("\n iv2dv_16p1=%x", delay.pix);
    if (di) {
        const int64_t cnt1 = delay_count(m1, dvst, in.panelHTotal, q);
        const int32_t line1 = uint8_t((cnt1 / 1000) / H);
        printf("\n ivs2dvsdelay_cnt1=%x", uint32_t(cnt1));
        printf("\n iv2dv_line1=%x", line1);
        printf("\n iv2dv_16p2=%x", uint16_t(cnt1 / 1000 - int64_t(line1) * H));
        const int64_t a = (cnt + cnt1) / 2000;
        delay.line = int32_t(a / H);
        delay.pix = int32_t(a - int64_t(H) * delay.line);
    }
    return delay;
}

// The delay into the D-domain registers (one line more than counted).
void write_delay(bool di, const Delay& delay, uint16_t H)
{
    const uint32_t line = uint32_t(delay.line + 1), pix = uint32_t(delay.pix);
    if (di) {
        reg_update(kDtgIv2Dv, {{kDtgIv2DvLines, line}, kDtgIv2DvDi(1)});
        reg_set(kDtgIv2DvLineDiDelay, line);
        const uint32_t first = (IoReg_Read32(kDiControl) & kDi3A) != 0 ? pix : uint32_t(delay.pix + H);
        reg_update(kDtgIv2DvPixels, {{kDtgIv2DvPixelsHi, pix}, {kDtgIv2DvPixelsLo, first}});
    } else {
        reg_set(kDtgIv2DvLines, line);
        reg_update(kDtgIv2DvPixels, {kDtgIv2DvPixelsHi.low(pix), kDtgIv2DvPixelsLo.low(pix)});
        drvif_scaler_set_display_timing_mode(1);
    }
}

}  // namespace

uint8_t drv_adjust_measureivs2dvsdelay()
{
    const DelayInputs in = delay_inputs();
    if (!delay_inputs_usable(in))
        return 0;
    prepare_measure(in.d);
    const bool di = Scaler_DispGetStatus(in.d, SLR_DISP_DI) != 0;
    const int32_t dvst = stop_display_for_measure();
    const Margin margin = safety_margin(in.d, in.CW);
    const uint16_t fp = min_front_porch(in);
    if (margin.scaledUp && in.VL != 0)
        keep_front_porch(in.VL, fp);
    if (!run_position_measure(margin, di))
        return 0;

    Position m{0, 0}, m1{0, 0};
    read_positions(di, &m, &m1);
    printf("\n Dvst=%x ,Dhtotal=%x", dvst, in.panelHTotal);
    printf("\n DI_Factor=%x ,_DISP_LEN=%x\n", di ? 2u : 1u, in.DL);
    if (!choose_position(in, dvst, &m, m1))
        return 0;

    Delay delay = delay_of(in, di, dvst, m, m1);
    printf("\n Before modify  iv2dv_p1=%x", delay.pix);
    delay.line += int32_t(margin.lines);
    delay.pix += int32_t(margin.pixels);
    drv_adjust_ivs2dvs_carry(di ? 1 : 0, &delay.line, &delay.pix, in.H);
    printf("\n Set iv2dv_16p1=%x", delay.pix);
    printf("\n Set ivs2dvsdelay_line=%x", delay.line);
    write_delay(di, delay, in.H);
    display_on();
    printf("\n IVS2DVSDELAY setting value=%x", IoReg_Read32(kDtgIv2Dv));
    printf("\n Modify IVS2DVSdelay End  !!!!!!!!!!!!!!!!!!!!!!!!!!!!");
    return uint8_t(delay.line);
}
