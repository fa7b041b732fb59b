/*
 * Checks the weights the scaling filter builds and the command words that the stretch, conversion,
 * rotate and blend calls queue. The filter tests call the builder directly and compare its output
 * with fixed values and the raw tables. The SeTest cases make a call, then read the queued blocks
 * back or expect it to stop with a message. The one look into the engine's own bank comes after a
 * flush.
 */
#include "tests/graphics/se_fixture.h"
#include "tests/common/console_capture.h"

namespace se_stretch_test {

TEST(SeFilter, RowChoiceFollowsTheThresholds)
{
    // 0x4800 is the last scale of row 1 and 0x4801 the first of row 2, while 0x30000 still gives
    // row 31 and does not run off the end.
    const struct {
        uint32_t scale;
        int row;
    } cases[] = {{0x3000, 0}, {0x3FFF, 0}, {0x4000, 1}, {0x4800, 1}, {0x4801, 2}, {0xF801, 24}, {0x20000, 31}, {0x30000, 31}};
    for (const auto& c : cases)
        EXPECT_EQ(SE_SelectFilterRow(c.scale), c.row) << std::hex << c.scale;
}

TEST(SeFilter, BypassAndTwoTaps)
{
    uint16_t v[64];
    // A scale 31 above 0x4000 still counts as unscaled: each phase has one tap of 4096, which is
    // 1.0, and zeros elsewhere.
    SE_BuildFilterCoeffs(v, 0x4000 + 31, 0, 4);
    for (int j = 0; j < 32; ++j)
        EXPECT_EQ(v[j], j >= 24 ? 4096 : 0) << j;
    SE_BuildFilterCoeffs(v, 0x4000 + 32, 0, 2);  // just outside the bypass
    // Each weight fills two words, so words 0 and 1 are both 515. Opposite entries add up to 4096,
    // as in 515 + 3581.
    const int16_t two[8] = {515, 744, 1189, 1750, 2346, 2907, 3352, 3581};
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(v[j], uint16_t(two[j / 2])) << j;
}

TEST(SeFilter, FourTapRowZeroLayout)
{
    uint16_t v[64];
    SE_BuildFilterCoeffs(v, 0x3000, 0, 4);
    // Table weights are stored times 16 in two's complement: -4 becomes -64, or 0xFFC0, and -26
    // becomes -416, or 0xFE60.
    EXPECT_EQ(v[0], 0xFFC0);  // tap 3 of phase 0: -4
    EXPECT_EQ(v[8], 0xFE60);  // tap 0 of phase 7: -26
}

// Every phase of every row, as the build lays it out, sums to 1.0.
TEST(SeFilter, EveryPhaseSumsToOne)
{
    for (uint32_t taps : {4u, 8u}) {
        for (int row = 0; row < 32; ++row) {
            uint32_t scale = row == 0 ? 0x3000 : SE_FILTER_THRESHOLDS[row];
            ASSERT_EQ(SE_SelectFilterRow(scale), row);
            uint16_t v[64];
            SE_BuildFilterCoeffs(v, scale, 1, taps);
            for (uint32_t p = 0; p < 8; ++p) {
                int sum = 0;
                // Sixteen words hold two taps: phases run forwards through the first eight words
                // and backwards through the last eight. Phase 2 of group 1 is therefore words 18
                // and 29.
                for (uint32_t g = 0; g < taps / 2; ++g)
                    sum += int16_t(v[16 * g + p]) + int16_t(v[16 * g + 15 - p]);
                EXPECT_EQ(sum, 4096) << taps << " taps, row " << row << ", phase " << p;
            }
        }
        // The raw tables use 256 for 1.0, so the builder's factor of 16 gives the 4096 above.
        for (int row = 0; row < SE_FILTER_ROWS; ++row)
            for (uint32_t p = 0; p < 8; ++p) {
                int sum = 0;
                for (uint32_t t = 0; t < taps; ++t)
                    sum += taps == 4 ? SE_FILTER_4TAP[row][p * 4 + t] : SE_FILTER_8TAP[row][p * 8 + t];
                EXPECT_EQ(sum, 256) << taps << " taps, row " << row << ", phase " << p;
            }
    }
    EXPECT_EQ(SE_FILTER_8TAP[0][3], 256);
    EXPECT_EQ(SE_FILTER_8TAP[31][7 * 8], -23);
    EXPECT_EQ(SE_FILTER_4TAP[31][4 * 4 + 3], -6);
}

TEST_F(SeTest, StretchLoadsTheCoefficientBanks)
{
    SE_RECT a = rect(2, 4, 64, 32, 1);
    SE_RECT b = rect(6, 8, 128, 64, 2);
    SE_Stretch(0, nullptr, a, nullptr, b, 0, 0x4000, 1, 0, 0x8000, 2, 1, 0, 1, 0, nullptr);
    auto bl = blocks();
    // Three register writes, 32 words of 4-tap weights for 0x4000, 64 words of 8-tap weights for
    // 0x8000, then the command block.
    ASSERT_EQ(bl.size(), 3u + 32 + 64 + 1);
    EXPECT_EQ(bl[0], reg_write(0x1DC, 1 << 5 | 2 << 3 | 1 << 2));
    EXPECT_EQ(bl[1], reg_write(0x1F4, 0x4000));
    EXPECT_EQ(bl[2], reg_write(0x1E8, 0x8000));
    EXPECT_EQ(bl[3], reg_write(0x280, 0));
    EXPECT_EQ(bl[4], reg_write(0x5D8, 0));
    EXPECT_EQ(bl[35], reg_write(0x200, SE_FILTER_8TAP[SE_SelectFilterRow(0x8000)][7] * 16u & 0xFFFF));
    const auto& w = bl.back();
    EXPECT_EQ(w[0], 1u << 30 | 1u << 29 | 4u << 16 | 2u << 4 | 6);
    EXPECT_EQ(w[1], 1u << 30 | 32u << 12 | 64);
    EXPECT_EQ(w[2], 2u << 25 | 8u << 12 | 6);
    EXPECT_EQ(w[3], 1u << 25 | 64u << 13 | 128);
    EXPECT_EQ(w[4], 0xFu);
    se_flush(0);
    // This bank holds the upper half of the unscaled 4-tap set, words 16 to 31, hence 4096 from k
    // = 8 on.
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(engine().bank(0, 0x5D8 + 4 * k), k >= 8 ? 4096u : 0u) << k;
}

TEST_F(SeTest, GeometryChecksStop)
{
    SE_SetColorFormat(0, 10, 2, 2, 1, 1, nullptr);
    EXPECT_STOPS(SE_Stretch(0, nullptr, rect(1, 0, 8, 8), nullptr, rect(0, 0, 8, 8), 0, 0x4000, 1, 0, 0x4000, 1, 0, 0,
                            1, 0, nullptr),
                 "CheckStretchWidthAndHeight\\(\\): \\?+ \\(colorFormat=10\\)");
    EXPECT_STOPS(SE_FormatConversion(0, nullptr, rect(0, 0, 101, 10), nullptr, rect(0, 0, 101, 10), 2, 0, 0, 0, 0, 0,
                                     nullptr),
                 "ConversionMode=2,SourceFormat=0,Width=101,Height=10");
    // The same odd width passes once one argument changes from 0 to 1, so the width alone is not
    // refused.
    SE_FormatConversion(0, nullptr, rect(0, 0, 101, 10), nullptr, rect(0, 0, 101, 10), 2, 0, 1, 0, 0, 0, nullptr);
    EXPECT_EQ(pSeDeviceInfo->pending, 7u + 5u);
}

TEST_F(SeTest, RotateChecksRunInOrder)
{
    SE_SetColorFormat(0, 7, 2, 2, 1, 1, nullptr);
    EXPECT_STOPS(SE_Rotate(0, nullptr, rect(0, 0, 0, 0), nullptr, rect(0, 0, 16, 16), 3), "Invalid rotate mode!");
    EXPECT_STOPS(SE_Rotate(0, nullptr, rect(0, 0, 0, 0), nullptr, rect(8, 0, 16, 16), 0), "Invalid X!!");
    EXPECT_STOPS(SE_Rotate(0, nullptr, rect(0, 0, 0, 0), nullptr, rect(0, 0, 16, 24), 0), "Invalid InputHeight/InputWidth!!");
    SE_SetColorFormat(0, 5, 2, 2, 1, 1, nullptr);
    EXPECT_STOPS(SE_Rotate(0, nullptr, rect(0, 0, 0, 0), nullptr, rect(0, 0, 16, 16), 0), "Invalid color format!");
    SE_SetColorFormat(0, 10, 2, 2, 1, 1, nullptr);
    ConsoleCapture console;
    // The warning does not stop the call: the command is still queued and is checked below.
    SE_Rotate(0, nullptr, rect(0, 16, 0, 0, 1), nullptr, rect(16, 2, 32, 16, 2), 1);
    EXPECT_NE(console.End().find("WARNING!! Y and CbCr"), std::string::npos);
    auto b = blocks();
    EXPECT_EQ(b.back(), (std::vector<uint32_t>{1u << 30 | 0xA, 2u << 25 | 2u << 12 | 16, 1u << 25 | 16u << 12, 16u << 16 | 32,
                                        0xF, 0xF, 0xF, 0xF}));
}

TEST_F(SeTest, BlendBltCarriesTheExtraWordForSplitFormats)
{
    SE_SetColorFormat(0, 7, 2, 2, 1, 1, nullptr);
    SE_BlendBlt(0, rect(1, 2, 3, 4), rect(5, 6, 0, 0, 1), rect(7, 8, 0, 0, 2), 0, 0x1FF, 1, 2, 3, nullptr);
    auto b = blocks();
    EXPECT_EQ(b[b.size() - 2], reg_write(0x70, 0xFF));
    EXPECT_EQ(b.back()[4], 0u);
    EXPECT_EQ(b.back()[5], 0xFu);
    uint32_t before = pSeDeviceInfo->pending;
    SE_SetColorFormat(0, 11, 2, 2, 1, 1, nullptr);
    SE_BlendBlt(0, rect(1, 2, 3, 4), rect(5, 6, 0, 0, 1), rect(7, 8, 0, 0, 2), 1, 0, 1, 2, 3, nullptr);
    // With format 11 the arguments 1, 2 and 3 share word 5 as 0x010203, where format 7 had 0xF.
    EXPECT_EQ(blocks().back()[5], 1u << 16 | 2u << 8 | 3);
    EXPECT_EQ(pSeDeviceInfo->pending, before + 7 + 3);
}

}  // namespace se_stretch_test
