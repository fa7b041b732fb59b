// Usage counters of the recording store.
#include <gtest/gtest.h>

#include "filestore/usage_counter.h"

TEST(UsageCounterTest, CountsUpAndDownNeverBelowZero)
{
    const int before = UsageCounterGet(3);
    EXPECT_EQ(UsageCounterAdd(3), 1);
    EXPECT_EQ(UsageCounterAdd(3), 1);
    EXPECT_EQ(UsageCounterGet(3), before + 2);
    EXPECT_EQ(UsageCounterRemove(3), 1);
    EXPECT_EQ(UsageCounterRemove(3), 1);
    EXPECT_EQ(UsageCounterGet(3), before);
    while (UsageCounterGet(5) > 0)
        UsageCounterRemove(5);
    EXPECT_EQ(UsageCounterRemove(5), 0);
    EXPECT_EQ(UsageCounterGet(5), 0);
    EXPECT_EQ(UsageCounterAdd(USAGE_COUNTER_KINDS), 0);
    EXPECT_EQ(UsageCounterRemove(USAGE_COUNTER_KINDS), 0);
}
