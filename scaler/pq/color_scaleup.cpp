// Scale-up factors, non-linear curve, scale-up peaking, filter mode and
// unsharp mask.
#include "scaler/pq/color_scaleup.h"

#include <algorithm>
#include <cstdio>

#include "platform/reg_field.h"
#include "scaler/pq/color_peaking.h"
#include "scaler/pq/color_sharpness.h"

// Works out the scale-up factors and the optional non-linear horizontal curve, and programs
// scale-up peaking, the filter mode and the unsharp mask. The factor calculation reads the
// registers into the shared scaleup_reg_image and changes the image there without writing the
// registers back. The other functions write their registers directly. Peaking and filter mode
// share two words, so each merges its own fields into the current value.
const uint32_t kScaleUpImageRegs[9] = {0xb8029008, 0xb802900c, 0xb8029010, 0xb8029014, 0xb8029018,
                                       0xb802901c, 0xb8029020, 0xb8029024, 0xb8029028};
ScaleUpRegImage scaleup_reg_image;

namespace {

// Stored as the factor of a direction that is not enlarged, including equal sizes.
constexpr uint32_t kNoScale = 0xFFFFFF;
constexpr BitField<> kStep = field_bits(12, 0);
constexpr BitField<> kSegment = field_bits(10, 0);
constexpr BitField<> kCentre = field_bits(11, 0);
constexpr BitField<> kHPhase = field_bits(15, 8), kVPhase = field_bits(7, 0);
constexpr BitField<> kInWidth = field_bits(27, 16), kInLength = field_bits(10, 0);
// Factor 1.0: factors carry 20 fraction bits, so 1280 to 1920 gives 699051, about 0.667 of this.
constexpr uint32_t kCurveLimit = 0x100000;
constexpr uint32_t kNarrowInput = 1024;

constexpr UINT32 kUzuPeak = 0xb802902c;
constexpr UINT32 kUzuPeak2 = 0xb8029030;
constexpr BitField<> kPeakOn = field_bit(16), kPeakB0 = field_bits(15, 8), kPeakB1 = field_bits(7, 0);
constexpr BitField<> kPeakMul = field_bits(23, 16), kPeakB2 = field_bits(15, 12), kPeakB3 = field_bits(11, 8),
                     kPeakB4 = field_bits(7, 4), kPeakB5 = field_bits(3, 0);
constexpr uint8_t kUzuTableFirst = 6;
constexpr uint8_t kUzuMaxLevel = 10;

constexpr BitField<> kMode1 = field_bits(29, 25), kMode2 = field_bits(24, 21), kMode3 = field_bits(20, 17),
                     kMode4 = field_bits(29, 26);
constexpr uint8_t kFilterModes[7][4] = {
    {8, 15, 15, 15}, {2, 2, 15, 15}, {2, 15, 2, 15}, {4, 0, 0, 15}, {4, 1, 1, 14}, {8, 1, 1, 13}, {2, 15, 0, 0},
};

constexpr UINT32 kUnsharp80 = 0xb8029080, kUnsharp84 = 0xb8029084, kUnsharp88 = 0xb8029088;
constexpr UINT32 kUnsharp90 = 0xb8029090, kUnsharp98 = 0xb8029098, kUnsharp9c = 0xb802909c;
constexpr UINT32 kUnsharpA0 = 0xb80290a0;
constexpr uint8_t kUnsharpPreset = 100;

// ((x << 21) / d + 1) >> 1 in 64 bits: the shift overflows 32 bits from 2048 on.
uint32_t factor(uint32_t x, uint32_t d) { return uint32_t(((uint64_t(x) << 21) / d + 1) >> 1); }

// Called only with in below out, so the quotient is at most 127 and the result lies between 127
// and 254. For 1280 to 1920 it is 326400 / 3840 = 85, plus 127 = 212.
uint32_t phase(uint32_t in, uint32_t out) { return ((255u * in / (2 * out)) % 256 + 127) % 256; }

}  // namespace

void drvif_scaleup_set_nonlinear(uint8_t display, const ScaleUpSize& in, const ScaleUpSize& out, uint8_t nonlinear)
{
    if (display != 0)
        return;
    ScaleUpRegImage& img = scaleup_reg_image;
    // Reading first preserves the bits around the fields replaced below, and keeps the old phase
    // of a direction that is not enlarged.
    img.phases = IoReg_Read32(kScaleUpImageRegs[7]);
    img.vFactor = IoReg_Read32(kScaleUpImageRegs[1]);
    img.hFactor = IoReg_Read32(kScaleUpImageRegs[0]);
    img.step2 = IoReg_Read32(kScaleUpImageRegs[2]);
    img.step1 = IoReg_Read32(kScaleUpImageRegs[3]);
    img.segment = IoReg_Read32(kScaleUpImageRegs[4]);
    img.segmentCopy = IoReg_Read32(kScaleUpImageRegs[5]);
    img.centre = IoReg_Read32(kScaleUpImageRegs[6]);

    const uint32_t u = in.width, t = out.width;
    uint32_t h = kNoScale, c = 0, v = t & 0xffff, step1 = 0, step2 = 0;
    if (u < t) {
        const uint32_t p = phase(u, t);
        img.phases = kHPhase.put(img.phases, p);
        const uint32_t a = u <= kNarrowInput ? 8 : 15;
        h = factor(u, t);
        if (nonlinear != 0) {
            // Four side segments of this width surround a centre that takes the rest: an output of
            // 1920 from 720 splits into five parts of 384.
            const uint32_t cc = (u <= kNarrowInput ? t / 5 : t / 6) & 0xffff;
            // Too narrow an output for five segments keeps the linear factor.
            if (cc != 0) {
                const uint32_t vv = (t - 4 * cc) & 0xffff;
                const uint64_t num = (uint64_t(u) << 21) - (uint64_t(p) << 13);
                // Sums the curve over the output in units of q / a. The factor starts at q, rises
                // by 2q/a over the edge segment and by q/a over the next, and stays at q(1 + 3/a)
                // in the centre, mirrored on the other side. Both ramps together weigh 4a + 7 per
                // segment width, the centre a + 3.
                const uint64_t den = uint64_t(4 * a + 7) * cc + uint64_t(a + 3) * vv - a;
                // q still carries one extra bit, which the rounding below removes. For 720 to 1920
                // it is 78601 * 8 = 628808, giving steps 205 and 102 and a start factor of 314404,
                // against 393216 for linear scaling.
                uint64_t q = (num / den) * a;
                const uint32_t s2 = uint32_t((((2 * q) / cc) / a + 1) >> 1);
                const uint32_t s1 = uint32_t(((q / cc) / a + 1) >> 1);
                q = (q + 1) >> 1;
                // The centre has the largest factor and must stay below 1.0. For 1900 to 1920 it
                // would be 1087947, so the linear factor stays, with zero steps and the centre as
                // wide as the output.
                if (q + 3 * q / a < kCurveLimit) {
                    h = uint32_t(q);
                    c = cc;
                    v = vv;
                    step1 = s1;
                    step2 = s2;
                }
            }
        }
    }
    img.hFactor = h;
    img.step2 = kStep.put(img.step2, step2);
    img.step1 = kStep.put(img.step1, step1);
    img.segment = kSegment.put(img.segment, c);
    img.segmentCopy = kSegment.put(img.segmentCopy, c);
    img.centre = kCentre.put(img.centre, v);

    const uint32_t l = in.length, m = out.length;
    if (l < m) {
        img.vFactor = factor(l, m);
        img.phases = kVPhase.put(img.phases, phase(l, m));
    } else {
        img.vFactor = kNoScale;
    }
    img.inputSize = field_put(IoReg_Read32(kScaleUpImageRegs[8]), {{kInWidth, u & 0xfff}, {kInLength, l & 0x7ff}});
}

void drvif_scaler_set_uzu_peaking(uint8_t display, uint8_t level)
{
    if (display != 0) {
        drvif_color_set_ch2_input_peaking(1, uint8_t(4 * level));
        return;
    }
    // These words also hold the filter mode fields, so the old contents are needed for the merge.
    const uint32_t w1 = IoReg_Read32(kUzuPeak);
    const uint32_t w2 = IoReg_Read32(kUzuPeak2);
    level = std::min(level, kUzuMaxLevel);
    // Levels up to 5 use this built-in row, where the product below equals the level: 3 * (8 - 4)
    // / 4 = 3.
    uint8_t row[6] = {4, 8, 5, 5, level, level};
    if (level >= kUzuTableFirst) {
        const UzuPeakingRow* table = drvif_color_get_uzu_peaking_table();
        // Without the application's table these levels have no values.
        if (table == nullptr)
            return;
        // The table starts at level 6, so level 10 reads its fifth and last row.
        std::copy(table[level - kUzuTableFirst].value, table[level - kUzuTableFirst].value + 6, row);
    }
    // Signed, because the second byte may be smaller than the first; the register then takes the
    // low eight bits of the negative result.
    const int32_t mul = int32_t(row[4]) * (int32_t(row[1]) - int32_t(row[0])) / 4;
    // The table's bytes, each field taking its low bits.
    IoReg_Write32(kUzuPeak, field_put(w1, {{kPeakOn, level != 0 ? 1u : 0u}, kPeakB0.low(row[0]), kPeakB1.low(row[1])}));
    IoReg_Write32(kUzuPeak2, field_put(w2, {{kPeakMul, uint32_t(mul) & 0xff},
                                            kPeakB2.low(row[2]),
                                            kPeakB3.low(row[3]),
                                            kPeakB4.low(row[4]),
                                            kPeakB5.low(row[5])}));
}

void drvif_color_set_picture_item13(uint8_t display, uint8_t mode)
{
    if (display != 0)
        return;
    // Modes from 7 up use row 0, which keeps the index inside the table.
    const uint8_t* f = kFilterModes[mode < 7 ? mode : 0];
    const uint32_t w1 = IoReg_Read32(kUzuPeak);
    const uint32_t w2 = IoReg_Read32(kUzuPeak2);
    IoReg_Write32(kUzuPeak, field_put(w1, {{kMode1, f[0]}, {kMode2, f[1]}, {kMode3, f[2]}}));
    IoReg_Write32(kUzuPeak2, field_put(w2, {{kMode4, f[3]}}));
}

void drvif_color_set_unsharp_mask(uint8_t level)
{
    printf("UNSHARP_mask = %d", level);
    const bool on = level != 0;
    reg_update(kUnsharp80, {{field_bits(26, 24), on ? 7u : 0u},
                            {field_bits(23, 16), 255},
                            {field_bits(15, 8), 4},
                            {field_bits(7, 0), (4u * level + 16) % 256}});
    reg_update(kUnsharp84, {{field_bits(15, 8), 30}, {field_bits(7, 0), 25}});
    IoReg_Write32(kUnsharp88, 0xDCC8B4A0);
    reg_update(kUnsharp9c,
               {{field_bits(5, 0), 4}, {field_bits(13, 8), 4}, {field_bits(21, 16), 4}, {field_bits(29, 24), 2}});
    reg_update(kUnsharpA0, {{field_bit(20), on ? 1u : 0u}});
    // Must follow the general writes, since it replaces several of the same words whole. The
    // enable values survive: bits 26:24 remain 7 and bit 20 of the last word remains 1.
    if (level == kUnsharpPreset) {
        IoReg_Write32(kUnsharp80, 0x07FF0E36);
        IoReg_Write32(kUnsharp88, 0x70605040);
        IoReg_SetBits(kUnsharp90, 1u << 0);
        IoReg_SetBits(kUnsharp90, 1u << 1);
        IoReg_Write32(kUnsharp98, 0x7090A019);
        IoReg_Write32(kUnsharp9c, 0x10080604);
        IoReg_Write32(kUnsharpA0, 0x41375939);
    } else {
        // Clears the two bits that the preset sets, so leaving level 100 does not keep them on.
        IoReg_ClearBits(kUnsharp90, 1u << 0);
        IoReg_ClearBits(kUnsharp90, 1u << 1);
    }
}
