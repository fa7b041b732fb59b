// Working-file layout under both limit sets, the format limits, the packed
// date-time and the record arena.
#include <gtest/gtest.h>

#include <cstring>

#include "dvdfile/dvr_ifo.h"
#include "dvdvr/crtr_vmgi.h"

namespace ifo_layout_test {

namespace {

// Each entry is the sum of the area sizes before it. Area 5 spans 15884 - 584 = 15300 bytes, 255
// slots of 60, and area 10 spans 24000000, 2000 slots of 12000. Changing a default limit or a
// record size shifts the entries after it.
constexpr int32_t kDefaultColumn[TY_MAP_AREA_COUNT] = {
    0, 514, 526, 544, 572, 584, 15884, 113884, 137884, 169884,
    2969884, 26969884, 26983654, 26984164, 27028164, 27668164, 28820164, 28840164, 29480164, 29622022,
    29634022, 29678022, 31878022, 31886022, 31890022, 31894022};
// The first six offsets equal the default ones, since limits only size the areas from index 5 on.
// There 30 slots of 60 bytes take 1800, so area 6 starts at 584 + 1800 = 2384.
constexpr int32_t kLivePauseColumn[TY_MAP_AREA_COUNT] = {
    0, 514, 526, 544, 572, 584, 2384, 3854, 4214, 4694,
    14144, 95144, 96764, 96824, 96846, 96851, 96860, 96870, 96875, 97017,
    97197, 97857, 98187, 98307, 98367, 98369};

// Puts the default limits back whatever a test switched to.
class IfoLayoutTest : public ::testing::Test {
protected:
    // The limits are global to the process, and GoogleTest calls this even when an ASSERT ends the
    // body early, so a test failing under the live-pause limits does not pass them on.
    void TearDown() override { SetVmgiMaxNs(nullptr, false); }

    static void ExpectColumn(const DVR_IFO_HANDLE& h, const int32_t* column, int32_t size)
    {
        for (int i = 0; i < TY_MAP_AREA_COUNT; ++i)
            EXPECT_EQ(h.i32MapTableOfs[i], column[i]) << "area " << i;
        EXPECT_EQ(h.i32MapSize, size);
    }
};

TEST_F(IfoLayoutTest, LimitSets)
{
    // Entries 14 to 18 are byte sizes that follow from entries 10 to 13: 4000 x 3 = 12000, 200 x 7
    // = 1400, 64 x 5 = 320, 64 x 9 = 576 and 100 x 11 = 1100. The live-pause set keeps the same
    // ratios, as in 900 x 3 = 2700.
    const int defaults[] = {255, 2000, 2000, 2000, 2000, 2000, 2000, 999, 999, 999,
                            4000, 200, 64, 100, 12000, 1400, 320, 576, 1100};
    const int live[] = {30, 30, 30, 30, 1, 30, 1, 1, 1, 1, 900, 45, 1, 1, 2700, 315, 5, 9, 11};
    SetVmgiMaxNs(nullptr, true);
    for (int i = 0; i < VMGI_MAX_NS_COUNT; ++i)
        EXPECT_EQ(GetVmgiMaxNs(static_cast<uint8_t>(i)), live[i]) << i;
    // Index 19 is the first past the table; it yields 0 under both sets.
    EXPECT_EQ(GetVmgiMaxNs(19), 0);
    SetVmgiMaxNs(nullptr, false);
    for (int i = 0; i < VMGI_MAX_NS_COUNT; ++i)
        EXPECT_EQ(GetVmgiMaxNs(static_cast<uint8_t>(i)), defaults[i]) << i;
    EXPECT_EQ(GetVmgiMaxNs(19), 0);
    EXPECT_EQ(GetVmgiMaxNs(255), 0);
}

TEST_F(IfoLayoutTest, OffsetsFollowTheCurrentLimits)
{
    DVR_IFO_HANDLE h{};
    EXPECT_EQ(dvrSetMmapTableOfs(&h), 1);
    ExpectColumn(h, kDefaultColumn, 31899648);
    // The size is a whole number of 4096-byte pages, 7788 here and 25 for live pause. The handle
    // is reused below, so the second call has to overwrite the offsets of the first.
    EXPECT_EQ(h.i32MapSize, 0x1E6C000);

    SetVmgiMaxNs(nullptr, true);
    EXPECT_EQ(dvrSetMmapTableOfs(&h), 1);
    ExpectColumn(h, kLivePauseColumn, 102400);
}

TEST_F(IfoLayoutTest, DefaultLayoutWhateverTheLimits)
{
    for (bool live : {false, true}) {
        SetVmgiMaxNs(nullptr, live);
        DVR_IFO_HANDLE h{};
        EXPECT_EQ(dvrSetMmapTableOfsDefault(&h), 1);
        ExpectColumn(h, kDefaultColumn, 31899648);
    }
}

bool same(const DVR_DATE_TIME& a, const DVR_DATE_TIME& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

struct DateCase {
    DVR_DATE_TIME dt;
    uint8_t packed[5];
};

TEST(IfoDateTime, WorkedExamplesPackAndUnpack)
{
    // The 40 bits hold year 14, month 4, day 5, hour 5, minute 6 and second 6, high bits first.
    // For 2009 the year's top eight bits give 0x1F; its last six, 011001, and the top two of month
    // 7, 01, give 0x65.
    const DateCase cases[] = {
        {{2009, 7, 15, 13, 45, 30}, {0x1F, 0x65, 0xDE, 0xDB, 0x5E}},
        {{2000, 1, 1, 0, 0, 0}, {0x1F, 0x40, 0x42, 0x00, 0x00}},
        {{2024, 12, 31, 23, 59, 59}, {0x1F, 0xA3, 0x3F, 0x7E, 0xFB}},
    };
    for (const DateCase& c : cases) {
        uint8_t out[5] = {};
        dvrPackDateTime(&c.dt, out);
        EXPECT_EQ(memcmp(out, c.packed, 5), 0) << c.dt.year;
        DVR_DATE_TIME back{};
        dvrUnpackDateTime(c.packed, &back);
        EXPECT_TRUE(same(back, c.dt)) << c.dt.year;
    }
}

TEST(IfoDateTime, EveryInRangeValueRoundTrips)
{
    // Every value of each field, the others varied with it.
    for (int k = 0; k < 16384; ++k) {
        // The bound 16384 is 2^14, the whole range of the year field. The other fields cycle at
        // their own lengths, so impossible dates such as 30 February occur too: packing checks no
        // calendar.
        const DVR_DATE_TIME dt{static_cast<uint16_t>(k), static_cast<uint8_t>(1 + k % 12),
                               static_cast<uint8_t>(1 + k % 31), static_cast<uint8_t>(k % 24),
                               static_cast<uint8_t>(k % 60), static_cast<uint8_t>((k / 60) % 60)};
        uint8_t packed[5];
        dvrPackDateTime(&dt, packed);
        DVR_DATE_TIME back{};
        dvrUnpackDateTime(packed, &back);
        ASSERT_TRUE(same(back, dt)) << k;
    }
}

TEST(IfoDateTime, FieldsAreCutToTheirWidth)
{
    // Only the low four bits of a month are kept: 16 is 10000 in binary and comes back as 0, 17 as
    // 1.
    const struct {
        uint8_t month_in, month_out;
    } cases[] = {{13, 13}, {15, 15}, {16, 0}, {17, 1}};
    for (const auto& c : cases) {
        const DVR_DATE_TIME dt{2009, c.month_in, 15, 13, 45, 30};
        uint8_t packed[5];
        dvrPackDateTime(&dt, packed);
        DVR_DATE_TIME back{};
        dvrUnpackDateTime(packed, &back);
        EXPECT_EQ(back.month, c.month_out) << int(c.month_in);
        EXPECT_EQ(back.year, 2009);
        EXPECT_EQ(back.day, 15);
    }
}

TEST(IfoArena, BlocksLieBelow4GiBAndFailureIsReachable)
{
    void* a = dvrIfoAlloc(514);
    ASSERT_NE(a, nullptr);
    const uint32_t addr = dvrIfoAddr(a);
    EXPECT_NE(addr, 0u);
    EXPECT_EQ(dvrIfoPtr<void>(addr), a);
    EXPECT_EQ(dvrIfoAddr(nullptr), 0u);

    // One more allocation succeeds and the next returns null; -1 lifts the limit again. Blocks
    // taken earlier stay valid and are freed as usual.
    dvrIfoAllocFailAfter(1);
    void* b = dvrIfoAlloc(16);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(dvrIfoAlloc(16), nullptr);
    dvrIfoAllocFailAfter(-1);
    void* c = dvrIfoAlloc(16);
    EXPECT_NE(c, nullptr);
    dvrIfoFree(a);
    dvrIfoFree(b);
    dvrIfoFree(c);
}

}  // namespace

}  // namespace ifo_layout_test
