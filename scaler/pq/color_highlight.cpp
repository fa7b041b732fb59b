// Highlight window driver.
#include "scaler/pq/color_highlight.h"

#include <algorithm>
#include <cstdio>

#include "platform/dtg_regs.h"
#include "platform/reg_field.h"
#include "scaler/control/scaler_api.h"
#include "scaler/display/scaler_vgip.h"

namespace {

using namespace dtg_reg;

// Only the horizontal start and width are cut to these 11 bits before the update; the vertical
// pair is passed without this mask.
constexpr uint32_t kPosMask = 0x7ff;
constexpr uint8_t kBorderNone = 5;

}  // namespace

// Builds the whole border word from zero, so choosing one side clears the others: side 2 with
// width 3 leaves sides 0, 1 and 3 at width 0. Side 5 matches neither condition and writes zero for
// every side.
void drvif_color_set_highlight_border(uint8_t width, uint8_t side)
{
    uint32_t word = 0;
    for (uint8_t s = 0; s < 4; ++s)
        if (side == s || (side > 3 && side != kBorderNone))
            word = kHighlightBorderSide[s].put(word, width);
    IoReg_Write32(kHighlightBorder, word);
    IoReg_Write32(kHighlightApply, 1);
}

void drvif_color_set_highlight_size(uint16_t first, uint16_t second)
{
    reg_update(kHighlightSize, {{kHighlightSizeFirst, first}, {kHighlightSizeSecond, second}});
}

void drvif_color_set_highlight_offsets(int32_t a, int32_t b, int32_t c, int32_t d)
{
    (void)IoReg_Read32(kHighlightOffsets);
    // The word is built from the four arguments alone; the value read just before is not merged
    // in. The casts keep the two's-complement bits, so -1 becomes 0xFFFFFFFF before its low bits
    // are taken.
    IoReg_Write32(kHighlightOffsets, field_prep({kHighlightOffsetA.low(uint32_t(a)),
                                                 kHighlightOffsetB.low(uint32_t(b)),
                                                 kHighlightOffsetC.low(uint32_t(c)),
                                                 kHighlightOffsetD.low(uint32_t(d))}));
}

void drvif_color_set_highlight_window(uint8_t enable, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                                      uint16_t min_width)
{
    // Switching off clears the positions and the border-side controls first, then writes back the
    // control word sampled at entry without its enable bit, and latches last.
    if (enable == 0) {
        const uint32_t control = IoReg_Read32(kHighlightControl);
        IoReg_Write32(kHighlightHorizontal, 0);
        IoReg_Write32(kHighlightVertical, 0);
        IoReg_Write32(kHighlightControl2, kHighlightControl2Off);
        IoReg_Write32(kHighlightControl, control & ~kHighlightEnable);
        IoReg_Write32(kHighlightApply, 1);
        drv_scaler_wait_dline();
        return;
    }
    // Prints the corners as requested, before they are clamped to the active area.
    printf("Enable Highlight window x1:%d y1:%d x2:%d y2:%d\n", x1, y1, x2, y2);
    reg_update(kHighlightControl, {{kHighlightMode, 1}});
    const uint16_t hs = uint16_t(Scaler_GetActiveHStart());
    const uint16_t he = uint16_t(Scaler_GetActiveHEnd());
    const uint16_t vs = uint16_t(Scaler_GetActiveVStart());
    const uint16_t ve = uint16_t(Scaler_GetActiveVEnd());
    reg_update(kHighlightRefHorizontal, {{kHighlightRefHStart, hs}, {kHighlightRefHEnd, he}});
    reg_update(kHighlightRefVertical, {{kHighlightRefVStart, vs}, {kHighlightRefVEnd, ve}});
    // Each corner is pulled inside the active area: with hs = 100, a request of x1 = 40 becomes
    // 100.
    x1 = std::max(x1, hs);
    x2 = std::min(x2, he);
    y1 = std::max(y1, vs);
    y2 = std::min(y2, ve);
    // The subtraction is signed so that a window wholly outside the picture is refused: x1 = 500
    // and x2 = 300 give -200, below even a min_width of 0. The mode and the reference edges are
    // already written by then, but nothing is latched.
    if (int32_t(x2) - int32_t(x1) < int32_t(min_width))
        return;
    reg_update(kHighlightHorizontal,
               {{kHighlightHStart, x1 & kPosMask}, {kHighlightHWidth, uint32_t(x2 - x1) & kPosMask}});
    reg_update(kHighlightVertical, {{kHighlightVStart, y1}, {kHighlightVHeight, uint32_t(y2 - y1)}});
    IoReg_Write32(kHighlightApply, 1);
    drv_scaler_wait_dline();
}
