// Dynamic contrast curve driver.
#include "scaler/pq/color_dcc.h"

#include <cstdio>

#include "platform/reg_field.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_vgip_regs.h"

// Programs the contrast curve block by reading its shared control words, changing the fields
// concerned and writing them back. DCC_init only tests whether any of a display's three bytes here
// is nonzero; it does not load their values into the hardware. Setting a level runs the usage
// method, the curve set-up and the RGB-level coupling, in that order.
uint8_t dcc_level_main, dcl_b_main, dcl_w_main;
uint8_t dcc_level_sub, dcl_b_sub, dcl_w_sub;

namespace {

constexpr int kUsageMethodCommand = 41;

// Master control: DCC enable and the two path enables.
constexpr UINT32 kVipControl = 0xb802a000;
constexpr uint32_t kVipDccEnable = 1u << 0;
constexpr uint32_t kVipMainPath = 1u << 30;
constexpr uint32_t kVipSubPath = 1u << 31;

// D-domain RGB control: its level.
constexpr UINT32 kRgbControl = 0xb802a800;
constexpr BitField<> kRgbLevel = field_bits(31, 27);

// DCC control and its companion.
constexpr UINT32 kDccControl = 0xb802e400;
constexpr BitField<> kCurveEnable = field_bit(28);
constexpr BitField<> kSubDclMode = field_bits(27, 26);
constexpr BitField<> kMainDclMode = field_bits(25, 24);
constexpr uint32_t kMainDclOn = 1, kSubDclOn = 2;
constexpr UINT32 kDccControl2 = 0xb802e404;

// Curve segments: 8 per display, written whole.
constexpr UINT32 kSegmentsMain = 0xb802e410;
constexpr UINT32 kSegmentsSub = 0xb802e4b0;
constexpr int kSegments = 8;

// I-domain histogram controls: bit 22 measure enable.
constexpr UINT32 kHistogramMain = 0xb8023200;
constexpr UINT32 kHistogramSub = 0xb8023260;
constexpr BitField<> kHistogramEnable = field_bit(22);

uint8_t g_usage_method;
void* g_table4;
void* g_table7;

int keep(void*& slot, void* table)
{
    if (table == nullptr)
        return 0;
    // The pointer is kept, not a copy of the table, so the caller's table must outlive its
    // registration.
    slot = table;
    return 1;
}

}  // namespace

uint8_t drvif_color_get_DCC_Usage_Method() { return g_usage_method; }

void drvif_color_set_DCC_Usage_Method(uint8_t method)
{
    g_usage_method = method;
    // The slot is filled before the command goes out, because the command's own arguments are both
    // zero and do not carry the method.
    if (uint8_t* slot = static_cast<uint8_t*>(GetRPCShareMemAddr(kUsageMethodCommand)))
        *slot = method;
    const int ret = SendScalerCmdByRPC(kUsageMethodCommand, 0, 0);
    if (ret != 0)
        printf("ret = %d, set DCC_Usage_Method to driver fail !!!\n", ret);
}

void drvif_color_DCC_init(uint8_t display)
{
    const bool main = display == 0;
    uint32_t dcc = IoReg_Read32(kDccControl);
    uint32_t vip = IoReg_Read32(kVipControl);
    const UINT32 base = main ? kSegmentsMain : kSegmentsSub;
    for (int i = 0; i < kSegments; ++i) {
        // The cast keeps the value inside the upper half-word: segment 0 gives -1, stored as
        // 0xFFFF, segment 1 gives 127 and the word 0x007F4040, segment 7 gives 895.
        const uint32_t end = uint16_t(128 * i - 1);
        IoReg_Write32(base + 4u * uint32_t(i), end << 16 | 0x40u << 8 | 0x40u);
    }
    const bool recorded = main ? (dcc_level_main | dcl_b_main | dcl_w_main) != 0
                               : (dcc_level_sub | dcl_b_sub | dcl_w_sub) != 0;
    if (main) {
        // With nothing recorded the mode goes to 0, but the path enable is left as it was; this
        // function only ever sets it.
        dcc = kMainDclMode.put(dcc, recorded ? kMainDclOn : 0);
        if (recorded)
            vip |= kVipMainPath;
    } else {
        dcc = kSubDclMode.put(dcc, recorded ? kSubDclOn : 0);
        if (recorded)
            vip |= kVipSubPath;
    }
    reg_update(kDccControl2, {{field_bits(4, 0), 1}, {field_bits(25, 16), 16}});
    vip |= kVipDccEnable;
    dcc = kCurveEnable.put(dcc, 1);
    // The curve settings reach the block before the master control word that enables it.
    IoReg_Write32(kDccControl, dcc);
    IoReg_Write32(kVipControl, vip);
}

void drvif_color_set_DCC_enable(uint8_t on)
{
    if (on != 0)
        IoReg_SetBits(kVipControl, kVipDccEnable);
    else
        IoReg_ClearBits(kVipControl, kVipDccEnable);
}

void drvif_color_set_DCC_level(uint8_t display, uint8_t level)
{
    printf(">>>>>>>>>>>>>>>>> DCC_level = %d <<<<<<<<<<<<<<<< \n", level);
    // Level 4 still selects method 0 and level 5 selects method 1; beyond this choice the level is
    // only printed.
    drvif_color_set_DCC_Usage_Method(level >= 5 ? 1 : 0);
    const uint32_t vgip = IoReg_Read32(vgip_channel(display).control);
    if ((vgip & kVgipRun) != 0 && (vgip & kVgipEnable) != 0) {
        const uint8_t current = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY));
        drvif_color_DCC_init(current);
        printf(">>>>>>>>>>>>>>>>> DCC_init pass <<<<<<<<<<<<<<<< ");
        printf(">>>>>>>>>>>>>>>>> display =%d <<<<<<<<<<<<<<<< \n", current);
    }
    printf(">>>>>>>>>>>>>>>>> DCC_setlevel pass <<<<<<<<<<<<<<<< ");
    // Must follow DCC_init, which switches the curve on unconditionally; this call switches it off
    // again when the RGB control level is not 0.
    drvif_color_set_DCC_by_rgb_level();
}

void drvif_color_set_DCC_by_rgb_level()
{
    const uint32_t level = kRgbLevel.get(IoReg_Read32(kRgbControl));
    uint32_t dcc = IoReg_Read32(kDccControl);
    // Only level 0 lets the curve run, and it also forces the sub DCL mode to 2. Other levels
    // clear the enable and leave that mode alone.
    if (level == 0)
        dcc = field_put(dcc, {{kCurveEnable, 1}, {kSubDclMode, 2}});
    else
        dcc = kCurveEnable.put(dcc, 0);
    IoReg_Write32(kDccControl, dcc);
}

void drvif_color_set_histogram_enable(uint8_t display, uint8_t on)
{
    reg_update(display == 0 ? kHistogramMain : kHistogramSub, {{kHistogramEnable, on & 1u}});
}

int drvif_color_regTable4(void* table) { return keep(g_table4, table); }
int drvif_color_regTable7(void* table) { return keep(g_table7, table); }
