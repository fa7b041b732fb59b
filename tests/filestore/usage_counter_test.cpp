// Usage counters of the recording store.
#include <gtest/gtest.h>

#include "filestore/usage_counter.h"

namespace usage_counter_test {

TEST(UsageCounterTest, CountsUpAndDownNeverBelowZero)
{
    // The count may not start at zero, so the checks on kind 3 are relative to this reading.
    const int before = UsageCounterGet(3);
    EXPECT_EQ(UsageCounterAdd(3), 1);
    EXPECT_EQ(UsageCounterAdd(3), 1);
    EXPECT_EQ(UsageCounterGet(3), before + 2);
    EXPECT_EQ(UsageCounterRemove(3), 1);
    EXPECT_EQ(UsageCounterRemove(3), 1);
    EXPECT_EQ(UsageCounterGet(3), before);
    // Drained first, so the next remove meets an empty counter: it must return 0 and leave the
    // count at 0.
    while (UsageCounterGet(5) > 0)
        UsageCounterRemove(5);
    EXPECT_EQ(UsageCounterRemove(5), 0);
    EXPECT_EQ(UsageCounterGet(5), 0);
    // ACTIVITY_KINDS itself is out of range as a kind, so both calls return 0.
    EXPECT_EQ(UsageCounterAdd(ACTIVITY_KINDS), 0);
    EXPECT_EQ(UsageCounterRemove(ACTIVITY_KINDS), 0);
}

// The counter a recording raises is the one the activity checks read.
TEST(UsageCounterTest, ARecordingHoldsTheActivityOfItsKind)
{
    ASSERT_EQ(activity_allowed(3), 1);
    EXPECT_EQ(UsageCounterAdd(3), 1);
    EXPECT_EQ(activity_allowed(3), 0);
    // Takes back the count UsageCounterAdd raised, so the remove below finds nothing left and
    // returns 0.
    EXPECT_EQ(activity_leave(3), 1);
    EXPECT_EQ(UsageCounterRemove(3), 0);
    EXPECT_EQ(activity_enter(3), 1);
    EXPECT_EQ(UsageCounterGet(3), 1);
    EXPECT_EQ(UsageCounterRemove(3), 1);
    EXPECT_EQ(activity_allowed(3), 1);
}

}  // namespace usage_counter_test
