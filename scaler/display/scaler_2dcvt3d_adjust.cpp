// 2D-to-3D picture adjustments: the capture width rounded up to 64 pixels,
// the H delay that makes room for the blanking the conversion needs, the V
// start and length moves of VO, AV and YPbPr sources, and the 3D OSD shift
// register that moves the on-screen display between the eyes.
#include <cstdio>

#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_2dcvt3d_state.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_overscan.h"
#include "scaler/display/scaler_vgip_regs.h"

namespace {

// Turns the current input timing into moves of the capture window and the sync delays. The window
// routine runs the H, width and V calculations, which leave their results in the shared state
// record, and adds them to the caller's deltas. The two delay routines add the stored H and V
// moves to a channel's delay register, so they rely on a calculation having run before. In VGIP2
// state 3 the H and width calculations are skipped and earlier results are reused. The OSD shift
// routines share only the record and one register.
Scaler2Dcvt3DState& st = g_2dcvt3d;

// The 3D OSD shift register, named in platform/dtg_regs.h.
using dtg_reg::kOsdShift3D;
using dtg_reg::kOsdShiftL;
using dtg_reg::kOsdShiftR;
using dtg_reg::kOsdDirL;
using dtg_reg::kOsdDirR;
constexpr int32_t kOsdShiftMax = 25;
constexpr int32_t kOsdShiftMin = -29;

// Video-output window registers written while the user switch is on.
struct VoWindowWrite {
    uint32_t reg;
    uint32_t value;
};
constexpr VoWindowWrite kVoWindow[] = {
    {0xb8005098, 0x1fff0000},
    {0xb800509c, 0x07ff0000},
    {0xb80050a0, 0x07ff0000},
    {0xb80050a4, 0x00808000},
};

constexpr uint32_t kDelayField = 0xfff;  // both delays, 12 bits as used here

uint32_t info(uint32_t field) { return Scaler_DispGetInputInfo(field); }
int cur_type() { return Scaler_GetInputSrcType(); }
// In calc_vAdj these types get a fixed trim instead of one derived from the display length.
bool analogue_or_ypbpr(int type) { return type == _SRC_YPBPR || type == _SRC_AV || type == _SRC_TV; }

// The blanking divisor of a mode id.
uint32_t blank_divisor(uint32_t mode)
{
    // The active line count is divided by this to get the blanking, so a smaller divisor asks for
    // more: 1080 lines give 43 in mode 90 and 33 in a default mode.
    switch (mode) {
    case 88: case 89: case 92: case 93: case 96: case 97: return 21;
    case 90: return 25;
    case 94: case 95: return 14;
    default: return 32;
    }
}

}  // namespace

void scaler_2Dcvt3D_calc_hTotalAdj()
{
    st.hTotalAdj = 0;
    st.hBlankMax = 0;
    uint32_t a = 0;
    const uint32_t hLen = info(SLR_INPUT_H_LEN);
    if (st.userEnable != 0) {
        st.hBlankMax = int32_t(info(SLR_INPUT_IPV_ACT_LEN) / blank_divisor(info(SLR_INPUT_MODE_CURR)));
        // Width 1920, start 192 and blanking 33 need 1920 + 192 + 33 + 34 = 2179. An H length of
        // 2100 gives an adjustment of 79, one of 2200 gives 0.
        a = info(SLR_INPUT_IPH_ACT_WID) + info(SLR_INPUT_IPH_ACT_STA) + uint32_t(st.hBlankMax) + 34;
        // The operands are unsigned, so this test also keeps the subtraction from wrapping.
        if (hLen < a)
            st.hTotalAdj = int32_t(a - hLen);
    }
    printf("\n\n** [2D3D]Max/H.cnt/total[%d/%d/%d], adj=%d **\n", st.hBlankMax, int(a), int(hLen), st.hTotalAdj);
}

void scaler_2Dcvt3D_align_capWidth64(uint16_t width)
{
    uint16_t aligned = width;
    if (st.userEnable != 0 && (width % 64) != 0 && scaler_2Dcvt3D_isHwShiftMode() == 0 && cur_type() != _SRC_VO) {
        // A width of 1366 becomes 1408 and leaves 42 in capWidthExtra; a multiple of 64 leaves 0.
        aligned = uint16_t((width + 63) & 0xffc0);
        printf("[2D3D][64_align] new capWidth[%d(+%d)]\n", aligned, aligned - width);
    }
    st.capWidthExtra = int16_t(aligned - width);
}

int16_t scaler_2Dcvt3D_get_capWidthExtra()
{
    // State 3 takes the earlier widening off again, because adjust_window does not recompute it
    // there.
    return st.vgip2CurState == 3 ? int16_t(-st.capWidthExtra) : st.capWidthExtra;
}

void scaler_2Dcvt3D_calc_vAdj()
{
    const int32_t dl = int32_t(info(SLR_INPUT_DISP_LEN));
    const int32_t l = int32_t(info(SLR_INPUT_IPV_ACT_LEN));
    const int32_t vs = int32_t(info(SLR_INPUT_IPV_ACT_STA));
    const bool interlaced = Scaler_DispGetStatus(SLR_MAIN_DISPLAY, SLR_DISP_INTERLACE) != 0;
    const int type = cur_type();

    // State 3 keeps the moves of the earlier pass, except that a saved analogue or YPbPr source
    // has them cleared.
    if (st.vgip2CurState == 3) {
        if (analogue_or_ypbpr(st.vgip1SrcType))
            st.vLenAdj = st.vStaAdj = 0;
        return;
    }
    st.vLenAdj = st.vStaAdj = 0;
    if (st.userEnable == 0 || scaler_2Dcvt3D_isHwShiftMode() != 0)
        return;

    // Lines missing to fill half the display length, counted in frame lines: 1080 displayed and
    // 480 progressive lines give 540 - 480 = 60.
    const int32_t c = (dl >> 1) - (l << (interlaced ? 1 : 0));
    if (st.lineRepeat == 0 && type == _SRC_VO && st.vgip2CurState == 0 && c >= 11) {
        if (vs - c / 2 <= 10) {
            printf("[2D3D] WARN: front porch too small, reject v.act sta/len adj");
            printf("[2D3D] V.Len Pic/Disp[%d/%d], Pic V.Sta[%d]\n", l, dl, vs);
            return;
        }
        st.vStaAdj = -(c / 2);
        st.vLenAdj = c;
        // The gap was in frame lines but the registers count field lines, hence the halving: c =
        // 60 ends as start -17 and length 32.
        if (interlaced) {
            st.vStaAdj = (st.vStaAdj >> 1) - 2;
            st.vLenAdj = (st.vLenAdj >> 1) + 2;
        }
        printf("[2D3D] Adj V.Sta/Len=[%d/%d]\n", st.vStaAdj, st.vLenAdj);
    } else if (st.vgip2CurState == 0 && type == _SRC_VO && c > 0 && c < 11) {
        // A gap of 1 to 10 lines is closed whatever the line repeat or porch: c = 7 gives start -3
        // and length 7.
        st.vStaAdj = -(c >> 1);
        st.vLenAdj = c;
        printf("[2D3D] V.Adj.3 VO V.Sta/Len=[%d/%d]\n", st.vStaAdj, st.vLenAdj);
    } else if (st.vgip2CurState == 0 && analogue_or_ypbpr(type)) {
        // Trims k lines at the top and k at the bottom: 288 lines become 280, 243 become 237.
        const int32_t k = (l & 1) != 0 ? 3 : 4;
        st.vStaAdj = k;
        st.vLenAdj = -2 * k;
        printf("[2D3D] V.Adj.1 AV/YPbPr V.Sta/Len=[%d/%d]\n", st.vStaAdj, st.vLenAdj);
    }
}

void scaler_2Dcvt3D_adjust_ivsDelay(uint8_t channel)
{
    // Upward moves reach the capture through the window start only; the delay is left as it is.
    if (st.vStaAdj < 0)
        return;
    const uint32_t reg = vgip_channel(channel).delay;
    const uint32_t ivs = (IoReg_Read32(reg) + uint32_t(st.vStaAdj)) & kDelayField;
    IoReg_Mask32(reg, ~kDelayField, ivs);
}

void scaler_2Dcvt3D_adjust_ihsDelay(uint8_t channel)
{
    if (st.hTotalAdj < 0)
        return;
    const uint32_t reg = vgip_channel(channel).delay;
    // The H delay sits in bits 27:16. Cutting the sum to 12 bits keeps a carry out of the bits
    // above.
    const uint32_t ihs = (((IoReg_Read32(reg) >> 16) & kDelayField) + uint32_t(st.hTotalAdj)) & kDelayField;
    IoReg_Mask32(reg, ~(kDelayField << 16), ihs << 16);
}

void scaler_2Dcvt3D_adjust_window(Scaler2Dcvt3DAdjustData* adjust)
{
    // These writes come before the keep-2D exit, so they happen even when the window itself is
    // left alone.
    if (st.userEnable != 0)
        for (const VoWindowWrite& w : kVoWindow)
            IoReg_Write32(w.reg, w.value);
    if (drvif_scaler3d_is2Dcvt3DKeep2D() != 0)
        return;
    if (st.vgip2CurState != 3) {
        scaler_2Dcvt3D_calc_hTotalAdj();
        // The start gives back what adjust_ihsDelay adds to the delay, so calc_hTotalAdj has to
        // run first.
        adjust->hStart = int16_t(adjust->hStart - st.hTotalAdj);
        scaler_2Dcvt3D_align_capWidth64(uint16_t(info(SLR_INPUT_IPH_ACT_WID) + adjust->hWidth));
    }
    adjust->hWidth = int16_t(adjust->hWidth + scaler_2Dcvt3D_get_capWidthExtra());
    if (Panel_Get3DPRPanel() != 0) {
        scaler_2Dcvt3D_calc_vAdj();
        adjust->vStart = int16_t(adjust->vStart + st.vStaAdj);
        adjust->vLength = int16_t(adjust->vLength + st.vLenAdj);
    }
}

void scaler_2Dcvt3D_set_osdShiftR(uint32_t value)
{
    IoReg_Mask32(kOsdShift3D, ~kOsdShiftR.mask(), kOsdShiftR.prep(value));
}

void scaler_2Dcvt3D_set_osdShiftL(uint32_t value)
{
    IoReg_Mask32(kOsdShift3D, ~kOsdShiftL.mask(), kOsdShiftL.prep(value));
}

void scaler_2Dcvt3D_get_3dOsdShiftOffset(uint32_t* left, uint32_t* right)
{
    if (left == nullptr || right == nullptr) {
        printf("** ERROR NULL PTR@%s ***\n", "scaler_2Dcvt3D_get_3dOsdShiftOffset");
        return;
    }
    // One read serves both eyes, so the pair belongs to the same register state.
    const uint32_t word = IoReg_Read32(kOsdShift3D);
    *left = kOsdShiftL.get(word);
    *right = kOsdShiftR.get(word);
}

void scaler_2Dcvt3D_set_osdShiftValue(int32_t value)
{
    const int32_t requested = value;
    if (value >= kOsdShiftMax + 1)
        value = kOsdShiftMax;
    if (value < kOsdShiftMin)
        value = kOsdShiftMin;
    // Zero passes even while the shift is off, which lets set_osdShiftEnable clear both fields
    // after dropping the flag.
    if (st.osdShiftEnable == 0 && requested != 0)
        return;
    scaler_2Dcvt3D_set_osdShiftR(uint32_t(value));
    scaler_2Dcvt3D_set_osdShiftL(uint32_t(value));
    printf("[2D3D] OSD Value=%d\n", value);
}

void scaler_2Dcvt3D_set_osdShiftWay(uint8_t way)
{
    st.osdShiftWay = way;
    // Both direction bits are cleared first, so exactly one is set in the single write below.
    uint32_t word = IoReg_Read32(kOsdShift3D) & ~(kOsdDirL | kOsdDirR);
    if (way == 0)
        word |= kOsdDirR;
    else
        word |= kOsdDirL;
    IoReg_Write32(kOsdShift3D, word);
    printf("[2D3D] OSD shiftWay=R/L[%d/%d]\n", (word & kOsdDirR) != 0 ? 1 : 0, (word & kOsdDirL) != 0 ? 1 : 0);
}

void scaler_2Dcvt3D_set_osdShiftEnable(uint8_t on)
{
    // The flag must be stored before the call, since set_osdShiftValue drops non-zero values while
    // it is 0.
    st.osdShiftEnable = on;
    scaler_2Dcvt3D_set_osdShiftValue(on != 0 ? Scaler_Get3DOsdShiftValue() : 0);
}
