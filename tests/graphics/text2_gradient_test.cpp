// Gradient brush: channel blends, corner normalisation, the gradients and the
// coverage blend, attachment, and diagonal boxes without area.
#include <gtest/gtest.h>

#include "graphics/text/gradient_brush.h"
#include "tests/graphics/dg_fixture.h"

namespace text2_gradient_test {

namespace {

// The weight belongs to the first value: 255 yields a and 0 yields b, except that a rise over the
// full range ends one short, at 254. Equal inputs come back unchanged at any weight.
TEST(GradientBrush, ChannelAndPixelBlends)
{
    struct Case {
        int a, b, t, expected;
    } const cases[] = {
        {0, 255, 255, 0}, {0, 255, 0, 254}, {255, 0, 255, 254}, {255, 0, 0, 0}, {7, 7, 0, 7}, {7, 7, 200, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GradientBrush::BlendChannel(c.a, c.b, static_cast<uint8_t>(c.t)), c.expected)
            << c.a << " " << c.b << " " << c.t;
    // At weight 0 the blue channel goes from 0 to 30 instead of 31, the same loss of one as in the
    // table, here in a 5-bit channel.
    EXPECT_EQ(GradientBrush::BlendPixel(0xF800, 0x001F, 0, RGB565), 0x001Eu);
    EXPECT_EQ(GradientBrush::BlendPixel(0xFFFFFFFF, 0, 0, INDEX_2), 0u) << "no layout";
    // ARGB1555: red 31 towards 0 at weight 128 is 15, in bits 14-10.
    EXPECT_EQ(GradientBrush::BlendPixel(0x7C00, 0x0000, 128, ARGB1555), 15u << 10);
}

// The corners may come in any order; the brush stores them left to right. (100, 0) to (0, 50)
// becomes (0, 50) to (100, 0), and y falling from left to right makes it kDiagonalUp.
TEST(GradientBrush, DiagonalCornersAreNormalised)
{
    struct Case {
        int x0, y0, x1, y1;
        uint32_t type;
        int ex0, ey0, ex1, ey1;
        bool swapped;
    } const cases[] = {
        {0, 0, 100, 50, GradientBrush::kDiagonalDown, 0, 0, 100, 50, false},
        {100, 0, 0, 50, GradientBrush::kDiagonalUp, 0, 50, 100, 0, true},
        {100, 50, 0, 0, GradientBrush::kDiagonalDown, 0, 0, 100, 50, true},
        {0, 50, 100, 0, GradientBrush::kDiagonalUp, 0, 50, 100, 0, false},
    };
    for (const Case& c : cases) {
        GradientBrush brush;
        EXPECT_EQ(brush.SetDiagonal(c.x0, c.y0, c.x1, c.y1, 1, 2, 3, 4), S_OK);
        EXPECT_EQ(brush.type(), c.type);
        int x0, y0, x1, y1;
        brush.corners(&x0, &y0, &x1, &y1);
        EXPECT_EQ((std::vector<int>{x0, y0, x1, y1}), (std::vector<int>{c.ex0, c.ey0, c.ex1, c.ey1}));
        uint32_t f0, f1, b0, b1;
        brush.colours(&f0, &f1, &b0, &b1);
        // When the corners change places, both colour pairs must do so too, or the gradient would
        // run backwards: 1, 2, 3, 4 becomes 2, 1, 4, 3.
        EXPECT_EQ((std::vector<uint32_t>{f0, f1, b0, b1}),
                  c.swapped ? (std::vector<uint32_t>{2, 1, 4, 3}) : (std::vector<uint32_t>{1, 2, 3, 4}));
    }
}

class GradientBrushTest : public DgTest {};

TEST_F(GradientBrushTest, HorizontalGradientBlendedByCoverage)
{
    surface_info_t* s = make(200, 20, ARGB8888);
    ASSERT_NE(s, nullptr);
    GradientBrush brush;
    EXPECT_EQ(brush.GetPixel(50, 5, 255), 0u) << "no gradient yet";
    brush.SetHorizontal(0xFF0000FF, 0xFFFF0000, 0xFF000000, 0xFFFFFFFF);
    ASSERT_EQ(brush.Attach(s, 10, 0, 100, 20), S_OK);
    EXPECT_TRUE(brush.attached());
    // The box runs from x 10 to 110. At both ends GetPixel gives the background colour, even
    // though a coverage of 200 would otherwise mix in the foreground.
    EXPECT_EQ(brush.GetPixel(10, 5, 200), 0xFF000000u);
    EXPECT_EQ(brush.GetPixel(110, 5, 200), 0xFFFFFFFFu);
    // At x = 60 both gradients are taken at weight 127.
    const uint32_t fg = brush.ForegroundAt(60, 5);
    const uint32_t bg = brush.BackgroundAt(60, 5);
    // The weight is (60 - 10) * 255 / 100 = 127, rounded down. It belongs to the end colour, which
    // is therefore the first argument.
    EXPECT_EQ(fg, GradientBrush::BlendPixel(0xFFFF0000, 0xFF0000FF, 127, ARGB8888));
    EXPECT_EQ(bg, GradientBrush::BlendPixel(0xFFFFFFFF, 0xFF000000, 127, ARGB8888));
    EXPECT_EQ(brush.GetPixel(60, 5, 90), GradientBrush::BlendPixel(fg, bg, 90, ARGB8888));

    brush.SetVertical(0xFF0000FF, 0xFFFF0000, 0xFF000000, 0xFFFFFFFF);
    // The new gradient uses the existing attachment, so no second Attach is needed. Now y decides,
    // with the ends at 0 and 20.
    EXPECT_EQ(brush.GetPixel(60, 0, 255), 0xFF000000u);
    EXPECT_EQ(brush.GetPixel(60, 20, 255), 0xFFFFFFFFu);

    GradientBrush detached;
    EXPECT_EQ(detached.Attach(nullptr, 0, 0, 10, 10), E_FAIL);
    EXPECT_FALSE(detached.attached());
}

TEST_F(GradientBrushTest, DiagonalWeightsAndBoxesWithoutArea)
{
    surface_info_t* s = make(64, 64, ARGB8888);
    ASSERT_NE(s, nullptr);
    GradientBrush brush;
    ASSERT_EQ(brush.Attach(s, 0, 0, 64, 64), S_OK);
    brush.SetDiagonal(0, 0, 60000, 60000, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF);
    // The weight's product runs past 32 bits: (40000 x 40000 x 255) / 3.6e9 = 113.
    EXPECT_EQ(brush.ForegroundAt(40000, 40000), GradientBrush::BlendPixel(0xFFFFFFFF, 0xFF000000, 113, ARGB8888));
    // A box of zero height: the background.
    brush.SetDiagonal(0, 10, 100, 10, 0xFF0000FF, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00);
    // Width times height, the divisor of the weight, is 0 here. GetPixel answers with the
    // background even at full coverage, while ForegroundAt still gives the foreground. Both ends
    // share a colour, so the position does not matter.
    EXPECT_EQ(brush.GetPixel(5, 5, 255), 0xFF00FF00u);
    EXPECT_EQ(brush.ForegroundAt(5, 5), 0xFF0000FFu);
}

}  // namespace

}  // namespace text2_gradient_test
