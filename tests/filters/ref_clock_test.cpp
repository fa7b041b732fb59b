// The reference clock and its record shared with the DSPs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "../common/board_fixture.h"
#include "filters/CFlowManager.h"
#include "filters/CReferenceClock.h"
#include "platform/board.h"
#include "filters_fixture.h"

namespace ref_clock_test {

namespace {

using namespace filters_test;

// Creates a clock for each test and looks at its record from the DSPs' side, through the memory at
// the physical address. Tests either call the clock and compare raw big-endian words at fixed
// offsets, or write words as a DSP would and read them back through the clock. The board has to be
// set up before the clock and torn down after it, because the clock's record lives in board
// memory.
class RefClockTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        clock = std::make_unique<CReferenceClock>();
        long physical = 0;
        BYTE* nonCached = nullptr;
        clock->GetClockRecord(&physical, nullptr, &nonCached);
        ASSERT_NE(nonCached, nullptr);
        phys = uint32_t(physical);
        // What a DSP reads: the memory at the physical address.
        dsp = board().mem().at(phys, sizeof(REFCLOCK_RECORD));
        ASSERT_NE(dsp, nullptr);
    }
    void TearDown() override
    {
        // The destructor gives the record back to the board's memory, so it has to run while the
        // board is still up.
        clock.reset();
        BoardTest::TearDown();
    }

    // Puts the word together byte by byte, most significant first, so the result does not depend
    // on the host's byte order. The bytes 00 00 10 02 give 0x1002.
    uint32_t Word(unsigned offset) const
    {
        return uint32_t(dsp[offset]) << 24 | uint32_t(dsp[offset + 1]) << 16 | uint32_t(dsp[offset + 2]) << 8 |
               dsp[offset + 3];
    }
    // The high word comes first, at the lower address.
    uint64_t Long(unsigned offset) const { return uint64_t(Word(offset)) << 32 | Word(offset + 4); }
    // A DSP writes a word into the record.
    void DspWrite(unsigned offset, uint32_t value)
    {
        const BYTE bytes[4] = {BYTE(value >> 24), BYTE(value >> 16), BYTE(value >> 8), BYTE(value)};
        memcpy(dsp + offset, bytes, 4);
    }
    // 90000 ticks make one second, so a tick is 100000/9 ns. Multiplying first keeps multiples of
    // 9 exact: 9 ticks are 100000 ns and 900 are 10 ms. Other counts are rounded down.
    static void AdvanceTicks(uint64_t ticks) { BoardClock().advance_ns(ticks * 100000 / 9); }

    std::unique_ptr<CReferenceClock> clock;
    uint32_t phys = 0;
    BYTE* dsp = nullptr;
};

TEST_F(RefClockTest, RecordAfterConstruction)
{
    // All ones, or -1 as a signed value, marks a time that has not been set. The start time at
    // offset 16 is the exception and begins at 0.
    for (unsigned offset : {0u, 24u, 32u, 40u, 48u, 80u})
        EXPECT_EQ(Long(offset), ~uint64_t(0)) << "offset " << offset;
    EXPECT_EQ(Long(16), 0u);
    for (unsigned offset : {56u, 60u, 104u})
        EXPECT_EQ(Word(offset), 0xFFFFFFFFu) << "offset " << offset;
    const BYTE mode[4] = {0, 1, 1, 0};
    EXPECT_EQ(memcmp(dsp + 64, mode, 4), 0);
    // The words that SetThresholds writes begin at the largest positive 32-bit value.
    EXPECT_EQ(Word(68), 0x7FFFFFFFu);
    EXPECT_EQ(Word(72), 0x7FFFFFFFu);
    for (unsigned offset : {96u, 100u, 112u})
        EXPECT_EQ(Word(offset), 0u) << "offset " << offset;

    // The three views of one record.
    long physical = 0;
    BYTE *cached = nullptr, *nonCached = nullptr;
    clock->GetClockRecord(&physical, &cached, &nonCached);
    // The cached view is the platform's start address plus the physical address, and the uncached
    // view lies a fixed distance above it. The comparison is made in 32 bits.
    EXPECT_EQ(uint32_t(reinterpret_cast<uintptr_t>(cached)), pli_getStartAddress() + uint32_t(physical));
    EXPECT_EQ(nonCached, cached + PLI_UNCACHED_OFFSET);
    BYTE got[4] = {};
    EXPECT_EQ(clock->GetClockMode(got), S_OK);
    EXPECT_EQ(memcmp(got, mode, 4), 0);
}

TEST_F(RefClockTest, PresentationTimeBeforeAndAfterTheStart)
{
    // Starts at 5 so that the 0 is seen to be written.
    int64_t t = 5;
    ASSERT_EQ(clock->GetPresentationTime(&t), S_OK);
    EXPECT_EQ(t, 0);  // no offset, no start

    ASSERT_EQ(clock->ScheduleStart(900), S_OK);
    int64_t now = 0;
    clock->GetSystemTime(&now);
    // ScheduleStart takes a delay from now, but the record holds the absolute time.
    EXPECT_EQ(int64_t(Long(16)), now + 900);
    clock->GetPresentationTime(&t);
    EXPECT_EQ(t, -1);
    // The start itself still counts as before: the counter has to be greater than the stored time,
    // not equal to it.
    AdvanceTicks(900);  // the counter reaches the start
    clock->GetPresentationTime(&t);
    EXPECT_EQ(t, -1);
    // The result is 0 and not 9, because no offset has been set yet.
    AdvanceTicks(9);  // and passes it
    clock->GetPresentationTime(&t);
    EXPECT_EQ(t, 0);
}

TEST_F(RefClockTest, PresentationTimeFollowsTheOffset)
{
    ASSERT_EQ(clock->SetPresentationTime(1000000), S_OK);
    int64_t now = 0;
    clock->GetSystemTime(&now);
    // What is stored is the distance to the system time. Asked for 1000000 at a system time of
    // 400000, the record would hold 600000, and later reads add the current system time to it.
    EXPECT_EQ(int64_t(Long(0)), 1000000 - now);
    AdvanceTicks(450);
    int64_t t = 0;
    clock->GetPresentationTime(&t);
    EXPECT_EQ(t, 1000000 + 450);

    ASSERT_EQ(clock->SetTimeOffset(-90000), S_OK);
    int64_t offset = 0;
    clock->GetTimeOffset(&offset);
    EXPECT_EQ(offset, -90000);

    // -1 means unset here, so it is stored as it is, without subtracting the system time.
    ASSERT_EQ(clock->SetPresentationTime(-1), S_OK);
    clock->GetTimeOffset(&offset);
    EXPECT_EQ(offset, -1);
    EXPECT_EQ(Long(0), ~uint64_t(0));
}

TEST_F(RefClockTest, TimesFromTheBoardCounters)
{
    int64_t before = 0, after = 0, t27 = 0;
    clock->GetSystemTime(&before);
    AdvanceTicks(90000);
    clock->GetSystemTime(&after);
    EXPECT_EQ(after - before, 90000);

    ASSERT_EQ(clock->GetTime27MHz(&t27), S_OK);
    timeval tv;
    board_gettimeofday(&tv);
    // Microseconds times 27: 2.5 s would give 67500000. The exact match relies on board time
    // standing still between the two reads.
    EXPECT_EQ(t27, (int64_t(tv.tv_sec) * 1000000 + tv.tv_usec) * 27);
}

// The words the DSPs write reach the main processor in its byte order; the
// resets write the DSPs' start values back.
TEST_F(RefClockTest, InformationStatusAndResets)
{
    // Each time stamp gets its own value, 0x1000 to 0x1003 in the low word, so a mixed-up index
    // would show.
    for (unsigned i = 0; i < 4; ++i) {
        DspWrite(24 + 8 * i, 0);
        DspWrite(28 + 8 * i, 0x1000 + i);
    }
    DspWrite(56, 7);
    DspWrite(60, 8);
    DspWrite(104, 9);
    // Four different bytes reveal a wrong byte order, and 0xFFFFFFFE has to come back as -2, which
    // shows that the word is read as signed.
    DspWrite(96, 0x12345678);
    DspWrite(100, 0xFFFFFFFE);
    // Wider than 32 bits, so losing the high word would be noticed.
    clock->SetTimeOffset(0x123456789LL);

    REFCLOCK_INFO info;
    ASSERT_EQ(clock->GetClockInfo(&info), S_OK);
    EXPECT_EQ(info.presentationOffset, 0x123456789LL);
    int64_t now = 0;
    clock->GetSystemTime(&now);
    EXPECT_EQ(info.systemTime, now);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(info.timeStamp[i], int64_t(0x1000 + i));
    EXPECT_EQ(info.dspWord0, 7);
    EXPECT_EQ(info.dspWord1, 8);
    EXPECT_EQ(info.dspWord2, 9);

    long status0 = 0, status1 = 0;
    int64_t offset = 0;
    ASSERT_EQ(clock->GetStatusWords(&status0, &status1, &offset), S_OK);
    EXPECT_EQ(status0, 0x12345678);
    EXPECT_EQ(status1, -2);
    EXPECT_EQ(offset, 0x123456789LL);

    ASSERT_EQ(clock->ResetTimeStamps(), S_OK);
    ASSERT_EQ(clock->ResetStatusWords(), S_OK);
    // Between them the two resets return the time stamps and the three DSP words to all ones, but
    // the two status words to 0.
    for (unsigned offset32 : {24u, 32u, 40u, 48u})
        EXPECT_EQ(Long(offset32), ~uint64_t(0));
    for (unsigned offset32 : {56u, 60u, 104u})
        EXPECT_EQ(Word(offset32), 0xFFFFFFFFu);
    EXPECT_EQ(Word(96), 0u);
    EXPECT_EQ(Word(100), 0u);
    EXPECT_EQ(Long(0), 0x123456789ULL);  // the offset stays
}

TEST_F(RefClockTest, ThresholdsModeAndPauseWords)
{
    // A negative threshold is not clamped; -1 arrives as all ones.
    ASSERT_EQ(clock->SetThresholds(4500, -1), S_OK);
    EXPECT_EQ(Word(68), 4500u);
    EXPECT_EQ(Word(72), 0xFFFFFFFFu);

    const BYTE mode[4] = {0, 1, 0, 0};
    ASSERT_EQ(clock->SetClockMode(mode), S_OK);
    EXPECT_EQ(memcmp(dsp + 64, mode, 4), 0);  // raw bytes

    clock->SetPauseFlags(1, 0);
    EXPECT_EQ(Word(88), 1u);
    EXPECT_EQ(Word(92), 0u);
    // Changes the second word behind the clock's back; the getter has to read the record and not a
    // remembered value.
    DspWrite(92, 1);
    long word0 = 0, word1 = 0;
    clock->GetPauseFlags(&word0, &word1);
    EXPECT_EQ(word0, 1);
    EXPECT_EQ(word1, 1);
    clock->GetPauseFlags(nullptr, &word1);  // each output only where given
}

// The record goes back to the platform with the clock.
TEST_F(RefClockTest, DestructorFreesTheRecord)
{
    // Counted with the fixture's own clock in place, so the difference of one belongs to the
    // second clock alone.
    size_t blocks = board().mem().blocks();
    auto second = std::make_unique<CReferenceClock>();
    EXPECT_EQ(board().mem().blocks(), blocks + 1);
    second.reset();
    EXPECT_EQ(board().mem().blocks(), blocks);
}

// Without platform memory the clock answers E_FAIL and writes nothing.
TEST_F(RefClockTest, ClockWithoutRecord)
{
    // Memory is refused only while the clock is constructed. The constructor still completes,
    // reports the failure and leaves a clock without a record.
    board().auth().refuse_allocation(true);
    std::unique_ptr<CReferenceClock> bare;
    std::string printed = Printed([&] { bare = std::make_unique<CReferenceClock>(); });
    board().auth().refuse_allocation(false);
    EXPECT_NE(printed.find("CReferenceClock::no memory for the clock record"), std::string::npos);

    long physical = 5;
    // Starts as a valid pointer, so that the null is seen to be written by the call.
    BYTE* nonCached = dsp;
    bare->GetClockRecord(&physical, nullptr, &nonCached);
    EXPECT_EQ(nonCached, nullptr);
    // Marker values: after the failing getters, 77 and 9 must still be there.
    int64_t t = 77;
    BYTE mode[4] = {9, 9, 9, 9};
    REFCLOCK_INFO info{};
    EXPECT_EQ(bare->GetPresentationTime(&t), E_FAIL);
    EXPECT_EQ(bare->SetPresentationTime(5), E_FAIL);
    EXPECT_EQ(bare->GetTimeOffset(&t), E_FAIL);
    EXPECT_EQ(bare->ScheduleStart(5), E_FAIL);
    EXPECT_EQ(bare->GetClockMode(mode), E_FAIL);
    EXPECT_EQ(bare->SetClockMode(mode), E_FAIL);
    EXPECT_EQ(bare->GetClockInfo(&info), E_FAIL);
    EXPECT_EQ(bare->ResetTimeStamps(), E_FAIL);
    EXPECT_EQ(t, 77);
    EXPECT_EQ(mode[0], 9);
    // There is no result to check; the call just has to survive without a record.
    bare->SetPauseFlags(1, 1);
    EXPECT_EQ(bare->GetSystemTime(&t), S_OK);  // the counters need no record
}

// A flow that owns its clock hands it to its filters; one that does not
// takes the clock it is given.
TEST_F(RefClockTest, FlowsHoldTheirClock)
{
    // With true the flow creates its own clock; with false it has none until one is set.
    CFlowManager owner(true);
    TestFilter filter;
    char name[] = "Decoder";
    ASSERT_EQ(owner.AddFilter(&filter, name), S_OK);
    IReferenceClock* got = nullptr;
    ASSERT_EQ(filter.GetRefClock(&got), S_OK);
    ASSERT_NE(got, nullptr);
    EXPECT_NE(dynamic_cast<CReferenceClock*>(got), nullptr);

    HRESULT hr = S_OK;
    // A filter passes the request on to its flow, as the flow's message shows. The flow keeps the
    // clock it owns and answers S_FALSE.
    std::string printed = Printed([&] { hr = filter.SetRefClock(clock.get()); });
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_NE(printed.find("CFlowManager::Already has Reference Clock, can't set again"), std::string::npos);
    filter.GetRefClock(&got);
    EXPECT_NE(got, clock.get());

    CFlowManager borrower(false);
    TestFilter other;
    ASSERT_EQ(borrower.AddFilter(&other, name), S_OK);
    other.GetRefClock(&got);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(other.SetRefClock(clock.get()), S_OK);
    other.GetRefClock(&got);
    EXPECT_EQ(got, clock.get());
    // Null is accepted as well, which lets the flow drop the borrowed clock before the fixture
    // destroys it.
    EXPECT_EQ(borrower.SetRefClock(nullptr), S_OK);
}

}  // namespace

}  // namespace ref_clock_test
