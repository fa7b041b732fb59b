// The tables of operations the layers above fill: calls go to what was
// filled; a table that nobody filled stops the program with its name rather
// than calling through an empty entry.
#include <gtest/gtest.h>

#include "platform/upper_ops.h"

namespace layer_ops_test {

namespace {

TEST(LayerOpsDeathTest, CallsGoToTheFilledEntriesAndAnEmptyTableStops)
{
    LayerOps<PLATFORM_RECORDING_OPS> table("the recording operations of a test");
    EXPECT_FALSE(table.filled());
    EXPECT_DEATH(table->mediaSubtypeToAudioCodec(14),
                 "the recording operations of a test:.*Assertion `filled_ && \"filled by the layer above at "
                 "start-up\"' failed");

    table.fill({.mediaSubtypeToAudioCodec = [](long subtype) { return subtype + 1; }});
    EXPECT_TRUE(table.filled());
    EXPECT_EQ(table->mediaSubtypeToAudioCodec(14), 15);

    table.reset();
    EXPECT_FALSE(table.filled());
    EXPECT_DEATH(table->mediaSubtypeToAudioCodec(14), "the recording operations of a test");
}

}  // namespace

}  // namespace layer_ops_test
