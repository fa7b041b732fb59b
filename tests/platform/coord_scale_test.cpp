/*
 * Checks the integer scaling of coordinates: CoordScale_Set stores a source and a target size per
 * axis, and the later calls use that shared state, which the fixture resets after each test.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/coord_scale.h"

namespace coord_scale_test {

namespace {

// Every test leaves the identity scaling behind it.
class CoordScale : public testing::Test {
protected:
    void TearDown() override { CoordScale_Set(1, 1, 1, 1); }
};

}  // namespace

TEST_F(CoordScale, IdentityUntilSet)
{
    for (int32_t v : {0, 1, -7, 1920, INT_MAX, INT_MIN}) {
        EXPECT_EQ(CoordScale_X(v), v);
        EXPECT_EQ(CoordScale_Width(v), v);
        EXPECT_EQ(CoordScale_Y(v), v);
        EXPECT_EQ(CoordScale_Height(v), v);
    }
}

TEST_F(CoordScale, ScalesAndTruncatesTowardsZero)
{
    ASSERT_TRUE(CoordScale_Set(1920, 1280, 1080, 720));
    // 100 * 1280 / 1920 is 66.67 and gives 66; rounding down would turn the negative case into
    // -67.
    EXPECT_EQ(CoordScale_X(100), 66);
    EXPECT_EQ(CoordScale_X(-100), -66);
    EXPECT_EQ(CoordScale_Width(1920), 1280);
    EXPECT_EQ(CoordScale_Y(1080), 720);
    EXPECT_EQ(CoordScale_Height(-3), -2);
    EXPECT_EQ(CoordScale_GetSourceWidth(), 1920);
    EXPECT_EQ(CoordScale_GetTargetHeight(), 720);
}

TEST_F(CoordScale, ZeroSourceIsRefused)
{
    EXPECT_FALSE(CoordScale_Set(0, 1280, 1080, 720));
    EXPECT_FALSE(CoordScale_Set(1920, 1280, 0, 720));
    // The second refused call had a valid X pair, which would give 3 here if it had been stored.
    EXPECT_EQ(CoordScale_X(5), 5);
}

}  // namespace coord_scale_test
