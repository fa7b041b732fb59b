// Panel and input-side dither tables.
#include "scaler/pq/color_dither.h"

#include "platform/io_reg.h"
#include "scaler/pq/color_conv.h"

namespace {

// Loads fixed ordered-dither tables into the panel output block and the input-side block, and
// switches each block on or off. The panel level is only stored by its setter; the hardware
// changes when drvif_color_set_dither runs and reads it. The input side has no level: the caller
// gives on or off, and rgb_source_flag picks the control word. Both sides load the same packed
// temporal order and write their control word last, after the tables it puts to use.
constexpr UINT32 kPanelDitherControl = 0xb802c500;
constexpr UINT32 kPanelSequence[3] = {0xb802c504, 0xb802c514, 0xb802c524};
constexpr UINT32 kPanelPattern[3] = {0xb802c534, 0xb802c574, 0xb802c5b4};
constexpr UINT32 kPanelTemporal = 0xb802c5f4;
constexpr uint32_t kPanelDitherOn = 0x30;  // bits 5 and 4

constexpr UINT32 kInputDitherControl = 0xb8023600;
constexpr UINT32 kInputTemporal[2] = {0xb8023604, 0xb8023608};
constexpr uint32_t kInputDitherRgb = 0x230;    // mode 1, bit 4, bit 9
constexpr uint32_t kInputDitherVideo = 0x238;  // the same with bit 3

constexpr uint8_t kDitherOff = 3;

constexpr uint8_t kTemporal[16] = {0, 3, 2, 1, 2, 1, 3, 0, 3, 0, 1, 2, 1, 2, 0, 3};

constexpr uint8_t kSequence[3][16] = {
    {173, 128, 230, 163, 158, 71, 45, 185, 18, 116, 28, 95, 243, 176, 108, 133},
    {45, 185, 18, 116, 28, 95, 243, 176, 108, 133, 10, 104, 62, 234, 121, 212},
    {173, 128, 230, 243, 176, 108, 133, 234, 121, 212, 146, 43, 65, 199, 241, 53},
};

constexpr uint8_t kPattern[3][16][4] = {
    {{0, 48, 32, 16}, {41, 25, 57, 9}, {62, 14, 30, 46}, {23, 39, 7, 55}, {12, 60, 44, 28}, {37, 21, 53, 5},
     {50, 2, 18, 34}, {27, 43, 11, 59}, {8, 56, 40, 24}, {45, 29, 61, 13}, {54, 6, 22, 38}, {19, 35, 3, 51},
     {4, 52, 36, 20}, {33, 17, 49, 1}, {58, 10, 26, 42}, {31, 47, 15, 63}},
    {{40, 24, 56, 8}, {61, 13, 29, 45}, {22, 38, 6, 54}, {3, 51, 35, 19}, {36, 20, 52, 4}, {49, 1, 17, 33},
     {26, 42, 10, 58}, {15, 63, 47, 31}, {44, 28, 60, 12}, {53, 5, 21, 37}, {18, 34, 2, 50}, {11, 59, 43, 27},
     {32, 16, 48, 0}, {57, 9, 25, 41}, {30, 46, 14, 62}, {7, 55, 39, 23}},
    {{60, 12, 28, 44}, {21, 37, 5, 53}, {2, 50, 34, 18}, {43, 27, 59, 11}, {48, 0, 16, 32}, {25, 41, 9, 57},
     {14, 62, 46, 30}, {39, 23, 55, 7}, {52, 4, 20, 36}, {17, 33, 1, 49}, {10, 58, 42, 26}, {47, 31, 63, 15},
     {56, 8, 24, 40}, {29, 45, 13, 61}, {6, 54, 38, 22}, {35, 19, 51, 3}},
};

// Two bits per entry, entry 0 lowest: the first four entries 0, 3, 2, 1 give the low byte 0x6C.
constexpr uint32_t temporal_word()
{
    uint32_t w = 0;
    for (int i = 0; i < 16; ++i)
        w |= uint32_t(kTemporal[i]) << (2 * i);
    return w;
}
static_assert(temporal_word() == 0xC993366C, "packed temporal order");

// Starts at 0, so full amplitude applies until another level is stored.
uint8_t g_dither_level;

}  // namespace

void drvif_color_set_dither_level(uint8_t level)
{
    if (level <= kDitherOff)
        g_dither_level = level;
}

uint8_t drvif_color_get_dither_level() { return g_dither_level; }

void drvif_color_set_dither()
{
    // Off leaves the tables as they are; the on path reloads all of them.
    if (g_dither_level == kDitherOff) {
        IoReg_Write32(kPanelDitherControl, 0);
        return;
    }
    for (int c = 0; c < 3; ++c)
        for (int w = 0; w < 4; ++w) {
            // Four bytes per word, the first one lowest: 173, 128, 230, 163 become 0xA3E680AD.
            uint32_t word = 0;
            for (int b = 0; b < 4; ++b)
                word |= uint32_t(kSequence[c][4 * w + b]) << (8 * b);
            IoReg_Write32(kPanelSequence[c] + 4 * w, word);
        }
    // Each level drops two more low bits of the 6-bit pattern values: 41 stays 41 at level 0,
    // becomes 10 at level 1 and 2 at level 2. The fields stay six bits apart.
    const int shift = 2 * g_dither_level;
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 16; ++j) {
            uint32_t word = 0;
            for (int k = 0; k < 4; ++k)
                word |= uint32_t(kPattern[c][j][k] >> shift) << (6 * k);
            IoReg_Write32(kPanelPattern[c] + 4 * j, word);
        }
    IoReg_Write32(kPanelTemporal, temporal_word());
    IoReg_Write32(kPanelDitherControl, kPanelDitherOn);
}

void drvif_color_set_I_dither(uint8_t on)
{
    if (on == 0) {
        IoReg_Write32(kInputDitherControl, 0);
        return;
    }
    for (UINT32 reg : kInputTemporal)
        IoReg_Write32(reg, temporal_word());
    // The flag is read at this moment, so a later change of it needs another call to take effect.
    IoReg_Write32(kInputDitherControl, rgb_source_flag == 1 ? kInputDitherRgb : kInputDitherVideo);
}
