// Multi-channel pins and ring allocators.
#include <gtest/gtest.h>

#include <memory>

#include "../common/board_fixture.h"
#include "filters/Include/Filters/AudioFilter_c/CMultiPin.h"
#include "filters_fixture.h"

namespace multi_pin_test {

namespace {

using namespace filters_test;

using MultiIn = CMultiInputPin<TestInputPin>;
using MultiOut = CMultiOutputPin<TestOutputPin>;

// Puts a multi-channel input pin, a multi-channel output pin, three sub-pins for each and one
// plain input pin into a single stopped filter. The tests fill the sub-pin lists, connect or hand
// over an allocator through the multi pin, and then look at each sub-pin to see how far the call
// was passed on.
class MultiPinTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        // Connect answers E_NOT_STOPPED unless the filter is stopped, and also for a pin outside
        // any filter, so both steps come before every test.
        filter.SetState(FILTER_STOPPED);
        for (CBasePin* pin : std::initializer_list<CBasePin*>{&in, &out, &inSub[0], &inSub[1], &inSub[2], &outSub[0],
                                                              &outSub[1], &outSub[2], &plainIn})
            ASSERT_TRUE(AddPin(filter, *pin, "pin" + std::to_string(count++)));
    }
    // With both outputs null the result alone tells the state: S_OK for connected, S_FALSE for
    // not. With outputs given, an unconnected pin would answer S_OK too.
    static bool Connected(IPin& pin) { return pin.ConnectedPins(nullptr, nullptr) == S_OK; }

    // Declared ahead of the pins, so it is destroyed after them.
    TestFilter filter;
    int count = 0;
    MultiIn in;
    MultiOut out;
    TestInputPin inSub[3];
    TestOutputPin outSub[3];
    TestInputPin plainIn;
};

TEST_F(MultiPinTest, SubPinListsChangeOnlyWhileUnconnected)
{
    for (auto& sub : inSub)
        EXPECT_EQ(in.AddSubPin(&sub), S_OK);
    for (auto& sub : outSub)
        EXPECT_EQ(out.AddSubPin(&sub), S_OK);
    EXPECT_EQ(in.GetSubPinCount(), 3u);
    IPin* got = nullptr;
    EXPECT_EQ(in.GetSubPin(2, &got), S_OK);
    EXPECT_EQ(got, &inSub[2]);
    // Valid indexes are 0 to 2. The failing call also clears the pointer left by the previous one.
    EXPECT_EQ(in.GetSubPin(3, &got), E_FAIL);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(in.RemoveSubPin(&plainIn), S_OK);  // not in the list
    EXPECT_EQ(in.GetSubPinCount(), 3u);
    EXPECT_EQ(in.ConnectSelf(&out, nullptr), E_WRONG_DIRECTION);

    // One Connect on the multi pin links the sub-pins by index, outSub[i] to inSub[i].
    ASSERT_EQ(out.Connect(&in, nullptr), S_OK);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Connected(inSub[i])) << i;
        IPin** peers = nullptr;
        ULONG n = 0;
        ASSERT_EQ(outSub[i].ConnectedPins(&peers, &n), S_OK);
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(peers[0], &inSub[i]);
        delete[] peers;
    }
    // While connected, both lists are frozen: adding and removing fail and the counts stay at 3.
    EXPECT_EQ(in.AddSubPin(&plainIn), E_FAIL);
    EXPECT_EQ(out.RemoveSubPin(&outSub[0]), E_FAIL);
    EXPECT_EQ(in.GetSubPinCount(), 3u);
    EXPECT_EQ(out.GetSubPinCount(), 3u);

    // Disconnecting the input side takes the sub-pins along.
    EXPECT_EQ(in.Disconnect(), S_OK);
    EXPECT_FALSE(Connected(in));
    for (auto& sub : inSub)
        EXPECT_FALSE(Connected(sub));
    EXPECT_EQ(in.RemoveSubPin(&inSub[1]), S_OK);
    EXPECT_EQ(in.GetSubPinCount(), 2u);
}

TEST_F(MultiPinTest, OutputRefusesAPlainInputPin)
{
    out.AddSubPin(&outSub[0]);
    EXPECT_EQ(out.Connect(&plainIn, nullptr), E_WRONG_CLASS);
    // Null gets the same answer as a pin of the wrong class, unlike a plain output pin, which
    // answers E_NULL_ARGUMENT.
    EXPECT_EQ(out.Connect(nullptr, nullptr), E_WRONG_CLASS);
    EXPECT_FALSE(Connected(out));
    EXPECT_FALSE(Connected(plainIn));
    EXPECT_FALSE(Connected(outSub[0]));
}

TEST_F(MultiPinTest, DisconnectStopsAtTheFirstUnconnectedSubPin)
{
    for (int i = 0; i < 3; ++i) {
        in.AddSubPin(&inSub[i]);
        out.AddSubPin(&outSub[i]);
    }
    ASSERT_EQ(out.Connect(&in, nullptr), S_OK);
    // With inSub[0] already unconnected, the walk over the sub-pins ends at index 0. The multi pin
    // still reports S_OK for itself, while sub-pins 1 and 2 keep their links.
    EXPECT_EQ(inSub[0].Disconnect(), S_OK);
    EXPECT_EQ(in.Disconnect(), S_OK);
    EXPECT_FALSE(Connected(in));
    EXPECT_TRUE(Connected(inSub[1]));
    EXPECT_TRUE(Connected(inSub[2]));
    // An input pin that is not connected answers its own result.
    EXPECT_EQ(in.Disconnect(), S_FALSE);
}

TEST_F(MultiPinTest, MultiAllocatorGoesToAsManySubPinsAsItHasSubAllocators)
{
    for (auto& sub : inSub)
        in.AddSubPin(&sub);
    CMemRingAllocator before(true), a0(true), a1(true);
    inSub[2].SetAllocator(&before);
    // Two sub-allocators meet three sub-pins: a0 goes to inSub[0], a1 to inSub[1], and inSub[2]
    // keeps the allocator it had.
    CMultiRingAllocator multi(true);
    multi.AddAllocator(&a0);
    multi.AddAllocator(&a1);
    EXPECT_EQ(multi.GetCount(), 2u);
    IMemRingAllocator* got = nullptr;
    EXPECT_EQ(multi.GetAllocator(2, &got), E_FAIL);
    EXPECT_EQ(got, nullptr);

    EXPECT_EQ(in.SetAllocator(&multi), S_OK);
    IMemAllocator* held = nullptr;
    in.GetAllocator(&held);
    EXPECT_EQ(held, &multi);
    inSub[0].GetAllocator(&held);
    EXPECT_EQ(held, &a0);
    inSub[1].GetAllocator(&held);
    EXPECT_EQ(held, &a1);
    inSub[2].GetAllocator(&held);
    EXPECT_EQ(held, &before);

    EXPECT_EQ(multi.RemoveAllocator(&before), S_OK);  // not in the list
    EXPECT_EQ(multi.RemoveAllocator(&a0), S_OK);
    // Removing a0 moves a1 down from index 1 to 0.
    ASSERT_EQ(multi.GetAllocator(0, &got), S_OK);
    EXPECT_EQ(got, &a1);
}

TEST_F(MultiPinTest, MultiAllocatorCommitsAndSizesEverySubAllocator)
{
    CMultiRingAllocator multi(false);
    CMemRingAllocator ready(false), fresh(false), later(false);
    ASSERT_EQ(ready.SetBuffer(nullptr, 128), S_OK);
    ASSERT_EQ(ready.Commit(), S_OK);  // its Commit fails below
    multi.AddAllocator(&ready);
    multi.AddAllocator(&fresh);
    // The size goes to each sub-allocator as it is, not divided. One that keeps its old buffer
    // does not spoil the S_OK.
    ASSERT_EQ(multi.SetBuffer(nullptr, 4096, "multi"), S_OK);
    EXPECT_EQ(fresh.GetBufferSize(), 4096);
    EXPECT_EQ(ready.GetBufferSize(), 128);  // had its buffer already
    EXPECT_EQ(multi.Commit(), S_OK);
    EXPECT_EQ(multi.IsCommitted(), S_OK);
    EXPECT_EQ(fresh.IsCommitted(), S_OK);  // reached after ready's S_FALSE

    // Joins after the commit and is never committed itself, yet the S_OK of the next Decommit is
    // not affected by it.
    multi.AddAllocator(&later);
    EXPECT_EQ(multi.Decommit(false), S_OK);
    EXPECT_EQ(ready.IsCommitted(), S_FALSE);
    EXPECT_EQ(fresh.IsCommitted(), S_FALSE);
    EXPECT_EQ(multi.Decommit(false), S_FALSE);  // the own result

    CMultiRingAllocator two(false);
    CMemRingAllocator sub(false);
    two.AddAllocator(&sub);
    EXPECT_EQ(two.SetBuffer(nullptr, 256), S_OK);
    EXPECT_EQ(sub.GetBufferSize(), 256);
    EXPECT_EQ(two.Commit(), S_OK);
    EXPECT_EQ(sub.IsCommitted(), S_OK);
}

TEST_F(MultiPinTest, MultiAllocatorWithAPoolIndex)
{
    int index = 19;  // this test's own pool entry
    {
        CMultiRingAllocator first(index, false);
        ASSERT_EQ(first.SetBuffer(nullptr, 512), S_OK);
        ASSERT_EQ(first.Commit(), S_OK);
    }
    CMultiRingAllocator second(index, false);
    EXPECT_EQ(index, 19);
    // The pool entry outlives the first allocator: the second asks for 64 but ends up with the 512
    // bytes set before.
    ASSERT_EQ(second.SetBuffer(nullptr, 64), S_OK);
    ASSERT_EQ(second.Commit(), S_OK);
    EXPECT_EQ(second.GetBufferSize(), 512);
}

using MultiPinDeathTest = MultiPinTest;

TEST_F(MultiPinDeathTest, InputPinGivenAPlainRingStops)
{
    CMemRingAllocator plain(true);
    // The pattern names the exact place of the check in the header, so moving that check means
    // updating it here. The death runs in a child process and leaves this fixture intact.
    EXPECT_DEATH(in.SetAllocator(&plain), "CMultiPin.h:162");
}

}  // namespace

}  // namespace multi_pin_test
