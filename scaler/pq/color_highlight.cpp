// Highlight window driver.
#include "scaler/pq/color_highlight.h"

#include <algorithm>
#include <cstdio>

#include "platform/reg_field.h"
#include "scaler/control/scaler_api.h"
#include "scaler/display/scaler_vgip.h"

namespace {

constexpr UINT32 kControl = 0xb8028128;
constexpr UINT32 kHorizontal = 0xb802812c;
constexpr UINT32 kVertical = 0xb8028130;
constexpr UINT32 kOffsets = 0xb8028134;
constexpr UINT32 kRefHorizontal = 0xb8028138;
constexpr UINT32 kRefVertical = 0xb802813c;
constexpr UINT32 kControl2 = 0xb8028148;
constexpr UINT32 kBorder = 0xb802814c;
constexpr UINT32 kSize = 0xb8028150;
constexpr UINT32 kApply = 0xb8028154;

constexpr BitField<> kEnableBits = field_bits(2, 0);
constexpr uint32_t kEnable = 1u << 0;
constexpr BitField<> kHStartField = field_bits(27, 16), kHWidthField = field_bits(11, 0);  // bits 27 and 11 written 0
constexpr BitField<> kVStartField = field_bits(26, 16), kVHeightField = field_bits(10, 0);
constexpr uint32_t kPosMask = 0x7ff;
constexpr BitField<> kRefHStart = field_bits(27, 16), kRefHEnd = field_bits(11, 0);
constexpr BitField<> kRefVStart = field_bits(26, 16), kRefVEnd = field_bits(10, 0);
constexpr uint32_t kControl2Off = 0x3F0;
constexpr BitField<> kBorderSide[4] = {field_bits(29, 24), field_bits(21, 16), field_bits(13, 8), field_bits(5, 0)};
constexpr uint8_t kBorderNone = 5;
constexpr BitField<> kSizeFirst = field_bits(27, 16), kSizeSecond = field_bits(10, 0);

}  // namespace

void drvif_color_set_highlight_border(uint8_t width, uint8_t side)
{
    uint32_t word = 0;
    for (uint8_t s = 0; s < 4; ++s)
        if (side == s || (side > 3 && side != kBorderNone))
            word = kBorderSide[s].put(word, width);
    IoReg_Write32(kBorder, word);
    IoReg_Write32(kApply, 1);
}

void drvif_color_set_highlight_size(uint16_t first, uint16_t second)
{
    reg_update(kSize, {{kSizeFirst, first}, {kSizeSecond, second}});
}

void drvif_color_set_highlight_offsets(int32_t a, int32_t b, int32_t c, int32_t d)
{
    (void)IoReg_Read32(kOffsets);
    IoReg_Write32(kOffsets, (uint32_t(a) & 0xff) << 24 | (uint32_t(b) & 0xff) << 16 | (uint32_t(c) & 0xff) << 8 |
                                (uint32_t(d) & 0xff));
}

void drvif_color_set_highlight_window(uint8_t enable, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                                      uint16_t min_width)
{
    if (enable == 0) {
        const uint32_t control = IoReg_Read32(kControl);
        IoReg_Write32(kHorizontal, 0);
        IoReg_Write32(kVertical, 0);
        IoReg_Write32(kControl2, kControl2Off);
        IoReg_Write32(kControl, control & ~kEnable);
        IoReg_Write32(kApply, 1);
        drv_scaler_wait_dline();
        return;
    }
    printf("Enable Highlight window x1:%d y1:%d x2:%d y2:%d\n", x1, y1, x2, y2);
    reg_update(kControl, {{kEnableBits, 1}});
    const uint16_t hs = uint16_t(Scaler_GetActiveHStart());
    const uint16_t he = uint16_t(Scaler_GetActiveHEnd());
    const uint16_t vs = uint16_t(Scaler_GetActiveVStart());
    const uint16_t ve = uint16_t(Scaler_GetActiveVEnd());
    reg_update(kRefHorizontal, {{kRefHStart, hs}, {kRefHEnd, he}});
    reg_update(kRefVertical, {{kRefVStart, vs}, {kRefVEnd, ve}});
    x1 = std::max(x1, hs);
    x2 = std::min(x2, he);
    y1 = std::max(y1, vs);
    y2 = std::min(y2, ve);
    if (int32_t(x2) - int32_t(x1) < int32_t(min_width))
        return;
    reg_update(kHorizontal, {{kHStartField, x1 & kPosMask}, {kHWidthField, uint32_t(x2 - x1) & kPosMask}});
    reg_update(kVertical, {{kVStartField, y1}, {kVHeightField, uint32_t(y2 - y1)}});
    IoReg_Write32(kApply, 1);
    drv_scaler_wait_dline();
}
