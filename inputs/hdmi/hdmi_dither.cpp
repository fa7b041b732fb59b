// The colour-depth dither and the 4xx-to-4xx chroma conversion of the HDMI
// receiver's output: the dither reduces a deep-colour input to the
// generated 10 or 8 bits with fixed spatial, threshold and sequence
// patterns; the conversion resamples the chroma where the rule table
// allows the pair of formats.
#include "inputs/hdmi/hdmi_dither.h"

#include <cstdio>

#include "inputs/hdmi/hdmi_regs.h"
#include "inputs/hdmi/hdmi_rx.h"

using namespace hdmi_reg;

namespace {

// Dither control: bit 10 deep-colour input, bits 6:4 mode, bits 9:8.
constexpr uint32_t kDeepInput = 1u << 10;
constexpr uint32_t kModeBits = 0x70;                                // bits 6:4
constexpr uint32_t kModeClear = (1u << 9) | (1u << 8) | (1u << 6) | (1u << 5);
constexpr uint32_t kMode10 = 0x30, kMode8 = 0x50;                    // bits 6:4 = 3 or 5

// Pattern registers: one pair of words per channel.
constexpr uint32_t kPairStride = 8;

// Conversion control: bits 1:0, 4, 6 options, bit 11 dither enable, bit 12
// 10-bit output; conversion code in bits 1:0 of its second register.
constexpr uint32_t kDitherEnable = 1u << 11;
constexpr uint32_t kOutput10 = 1u << 12;
constexpr uint32_t kConvOptions = (1u << 0) | (1u << 1) | (1u << 4) | (1u << 6);
constexpr uint32_t kRgbOptions = 0x51;  // bits 0, 4, 6

constexpr uint32_t kDepth8 = 0, kDepth10 = 1, kDepth12 = 2, kDepth16 = 3;
constexpr uint32_t kRgb = 0;

constexpr uint8_t kSpatialPattern[3][16] = {
    {13, 0, 6, 3, 14, 7, 13, 9, 2, 4, 12, 15, 3, 0, 12, 5},
    {13, 9, 2, 4, 12, 15, 3, 0, 12, 5, 10, 8, 14, 10, 9, 4},
    {13, 0, 6, 3, 0, 12, 5, 10, 9, 4, 2, 11, 1, 7, 1, 5},
};
// The first 16 values of each channel's threshold block.
constexpr uint8_t kThresholdPattern[3][16] = {
    {0, 48, 32, 16, 41, 25, 57, 9, 62, 14, 30, 46, 23, 39, 7, 55},
    {40, 24, 56, 8, 61, 13, 29, 45, 22, 38, 6, 54, 3, 51, 35, 19},
    {60, 12, 28, 44, 21, 37, 5, 53, 2, 50, 34, 18, 43, 27, 59, 11},
};
constexpr uint8_t kSequence[16] = {0, 3, 2, 1, 2, 1, 3, 0, 3, 0, 1, 2, 1, 2, 0, 3};

// 4xx-to-4xx rules [input][output]: bit 7 not allowed, bits 1:0 the code.
constexpr uint8_t kNotAllowed = 0x80;
constexpr uint8_t kConvertRule[4][4] = {
    {0, 0, 2, 3},
    {kNotAllowed, 0, kNotAllowed, 1},
    {0, 2, 0, 3},
    {kNotAllowed, kNotAllowed, kNotAllowed, 0},
};

// Values 0..7 four bits each into the first word, 8..15 into the second.
void write_nibble_pair(uint32_t addr, const uint8_t (&values)[16], unsigned shift)
{
    uint32_t words[2] = {0, 0};
    for (unsigned k = 0; k < 16; ++k)
        words[k / 8] |= uint32_t((values[k] >> shift) & 0xf) << (4 * (k % 8));
    IoReg_Write32(addr, words[0]);
    IoReg_Write32(addr + 4, words[1]);
}

// Shift of the threshold values, or -1 when the pair needs no dither.
int threshold_shift(uint32_t in, uint32_t out)
{
    if (in == kDepth10)
        return out == kDepth10 ? -1 : 2;
    if (in == kDepth12 || in == kDepth16) {
        if (out == kDepth8)
            return 4;
        if (out == kDepth10)
            return 2;
    }
    return -1;
}

}  // namespace

int Hdmi_Dither(uint32_t inDepth, uint32_t genDepth)
{
    IoReg_Mask32(kDitherCtrl, ~kDeepInput, inDepth != kDepth8 ? kDeepInput : 0);
    IoReg_ClearBits(kConvCtrl, kDitherEnable);
    IoReg_ClearBits(kDitherCtrl, kModeBits);
    if (hdmi_rx().dither_on == 0 || inDepth == kDepth8)
        return 0;
    const int shift = threshold_shift(inDepth, genDepth);
    if (shift < 0)
        return 0;
    const bool out10 = genDepth == kDepth10;
    for (uint32_t ch = 0; ch < 3; ++ch) {
        write_nibble_pair(kSpatial + ch * kPairStride, kSpatialPattern[ch], 0);
        write_nibble_pair((out10 ? kThreshold10 : kThreshold8) + ch * kPairStride, kThresholdPattern[ch],
                          unsigned(shift));
    }
    uint32_t sequence = 0;
    for (unsigned k = 0; k < 16; ++k)
        sequence |= uint32_t(kSequence[k] & 3) << (2 * k);
    IoReg_Write32(out10 ? kSequence10 : kSequence8, sequence);
    IoReg_Mask32(kDitherCtrl, ~kModeClear, out10 ? kMode10 : kMode8);
    IoReg_Mask32(kConvCtrl, ~kOutput10, (genDepth & 1) != 0 ? kOutput10 : 0);
    IoReg_SetBits(kConvCtrl, kDitherEnable);
    return 0;
}

int Hdmi_ChromaConvert(uint32_t inColor, uint32_t genColor)
{
    IoReg_ClearBits(kConvCtrl, field_mask(1, 0));
    if (hdmi_rx().convert_4xx == 0)
        return 0;
    if (genColor == kRgb) {
        printf("4xxto4xx convert in RGB space is not allow\n");
        return HDMI_CONVERT_REFUSED;
    }
    if (inColor == genColor) {
        printf("input no need to do 4xxto4xx\n");
        return 0;
    }
    const uint8_t rule = inColor < 4 && genColor < 4 ? kConvertRule[inColor][genColor] : kNotAllowed;
    if ((rule & kNotAllowed) != 0) {
        printf("convert is not allow 4xxto4xx\n");
        return HDMI_CONVERT_REFUSED;
    }
    IoReg_Mask32(kConvCtrl, ~kConvOptions, inColor == kRgb ? kRgbOptions : 0);
    reg_set(reg_field(kConvCode, 1, 0), rule & 3u);
    return 0;
}
