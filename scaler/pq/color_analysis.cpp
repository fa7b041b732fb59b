// Colour analysis flows.
#include "scaler/pq/color_analysis.h"

#include <cstdint>
#include <cstdio>

#include "platform/reg_field.h"
#include "platform/vl_system.h"
#include "scaler/pq/color_icm.h"
#include "scaler/pq/color_peaking_regs.h"

namespace {

// ICM registers, written whole.
constexpr UINT32 kIcmControl = 0xb802a100;
constexpr UINT32 kIcmItem0 = 0xb802a104;
constexpr UINT32 kIcmSaturation = 0xb802a17c;
constexpr UINT32 kIcmLevel = 0xb802a180;
constexpr uint32_t kSaturationNeutral = 0x800;
constexpr uint32_t kTableMode = 1u << 31;
constexpr uint32_t kAllItems = 0x7F, kItem0Only = 0x40;
constexpr uint32_t kParamsAllFive = 0x55550000;

// Items lie 16 bytes apart, with four 4-byte registers in each, so item 1, register 3 is
// 0xb802a104 + 16 + 12 = 0xb802a120.
UINT32 item_reg(int k, int r) { return kIcmItem0 + 16u * UINT32(k) + 4u * UINT32(r); }

// The caller supplies registers 0 and 3; registers 1 and 2 are zeroed so that no value from an
// earlier table stays in the item.
void write_item(int k, uint32_t r0, uint32_t r3)
{
    IoReg_Write32(item_reg(k, 0), r0);
    IoReg_Write32(item_reg(k, 1), 0);
    IoReg_Write32(item_reg(k, 2), 0);
    IoReg_Write32(item_reg(k, 3), r3);
}

// The edge values written to the peaking registers, by strength.
constexpr int kEdgeValues = 14;
// The rows differ only in the fifth value (-32, -25, -23), which goes to kCoefC2, so that one
// coefficient is what changes between steps.
constexpr int16_t kEdgeSteps[3][kEdgeValues] = {
    {0, 0, 34, 12, -32, -12, -2, 0, 0, 255, 255, 1023, 1023, 0},
    {0, 0, 34, 12, -25, -12, -2, 0, 0, 255, 255, 1023, 1023, 0},
    {0, 0, 34, 12, -23, -12, -2, 0, 0, 255, 255, 1023, 1023, 0},
};

constexpr uint32_t kEdgeStepMs = 1000, kFieldStepMs = 500, kColorStepMs = 500;
constexpr uint32_t kSceneStepMs = 200, kSceneEndMs = 500;
constexpr int kSceneSteps = 10, kColorSteps = 6;
// Steps 1 to 9 give -204 to -1836. The last step has its own value because 10 * -204 is -2040,
// just short of the 12-bit minimum of -2048.
constexpr int kSceneStepLevel = -204, kSceneLastLevel = -2048;

void line(const char* text) { printf("\n----------------------%s\n", text); }
void index_line(int i) { printf("\n----------------------color index = %d\n", i); }

}  // namespace

void drvif_color_edge_analy_flow()
{
    line("Enter edge analy flow, run by peaking");
    IoReg_Write32(kIcmSaturation, kSaturationNeutral);
    for (const int16_t* s : kEdgeSteps) {
        // Signed steps, each field taking its two's complement.
        auto v = [s](int i) { return uint32_t(int32_t(s[i])); };
        reg_update(kPeakingFilter, {kFilterSelA.low(v(0)), kFilterSelB.low(v(1)),
                                    kCoefC0.low(v(2)), kCoefC1.low(v(3))});
        reg_update(kPeakingCoef, {kCoefC2.low(v(4)), kCoefC3.low(v(5)),
                                  kCoefC4.low(v(6)), kCoefScale.low(v(7))});
        reg_update(kPeakingMainGain, {kGainHigh.low(v(8)), kGain1.low(v(9)), kGain2.low(v(10))});
        reg_update(kPeakingMainRange, {{kRangePos, v(11)}, {kRangeNeg, v(12)}, {kCoring, v(13)}});
        Vl_Sleep(kEdgeStepMs);
    }
    line("finish edge analy flow, restore original peaking table");
}

// Loads the items with their index from bit 8 up in register 0 (item 3 gets 0x55550300), then
// zeroes register 3 of one item per step. The control register is not touched again, so the items
// end switched on with a zero there.
void drvif_color_field_analy_flow()
{
    line("Enter color field analy flow, run field by icm");
    IoReg_Write32(kIcmControl, kAllItems);
    for (int k = 0; k < ICM_ITEMS; ++k)
        write_item(k, kParamsAllFive | uint32_t(k) << 8, 0xC00u << 12);
    for (int k = 0; k < ICM_ITEMS; ++k) {
        // Sleeping before the clear leaves the full set of items on screen for the first 500 ms.
        Vl_Sleep(kFieldStepMs);
        index_line(k);
        IoReg_Write32(item_reg(k, 3), 0);
    }
    line("finish color field analy flow, restore original ICM table");
}

void drvif_color_scene_analy_flow()
{
    line("Enter color analy flow, run scene by icm");
    // A whole-register write, so item bits left by another flow are dropped as table mode is set.
    IoReg_Write32(kIcmControl, kTableMode);
    IoReg_Write32(kIcmSaturation, kSaturationNeutral);
    Vl_Sleep(kSceneStepMs);
    for (int i = 1; i <= kSceneSteps; ++i) {
        Vl_Sleep(kSceneStepMs);
        index_line(i);
        const int level = i == kSceneSteps ? kSceneLastLevel : kSceneStepLevel * i;
        // The mask keeps the 12-bit two's complement: -204 becomes 0xF34 and -2048 becomes 0x800.
        IoReg_Write32(kIcmLevel, uint32_t(level) & 0xFFFu);
    }
    Vl_Sleep(kSceneEndMs);
    line("finish color analy flow, restore original ICM table");
}

void drvif_color_color_analy_flow()
{
    line("Enter color analy flow, first run color by icm");
    IoReg_Write32(kIcmControl, kItem0Only);
    // Position 0 is shown first; the loop then writes positions 1 to 6.
    write_item(0, kParamsAllFive, 0x800u << 12);
    Vl_Sleep(kColorStepMs);
    for (int i = 1; i <= kColorSteps; ++i) {
        Vl_Sleep(kColorStepMs);
        index_line(i);
        IoReg_Write32(item_reg(0, 0), kParamsAllFive | uint32_t(i) << 8);
    }
    line("finish color analy flow, restore original ICM table");
}
