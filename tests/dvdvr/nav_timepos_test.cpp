// Time positions: the bounded queue of one record per VOBU, decoder reports
// matched by position id or presentation time, stalls, pauses, still
// pictures held for the disc still time, and the playback status.
#include <gtest/gtest.h>

#include "tests/dvdvr/nav_fixture.h"

namespace nav_timepos_test {

// Feeds the time-position queue from both ends and checks what is left in it. Queue stands for the
// reading side: it places the read position and has xEnQueue_TimePos append a record made from it.
// Report stands for the decoder: UpdateTimePosition matches the reported id or time with a record
// and drops those before it, so the head is the position being presented. Reports depend on one
// another through the last clock, time and id kept in m_oVrNav, so their clocks must move on
// within a test. Most tests clear the queue after loading so that At(0) is their own first record.
class NavTimePosTest : public NavTest {
protected:
    // A record for VOBU `vobu` of cell `cell` at entry point `ep`.
    void Queue(int pg, int cell, int vobu, int ep = 0)
    {
        Place(0, pg, cell, vobu);
        vmgi_.m_oVrNav.oRead.nEP = ep;
        // An ASSERT in a helper leaves only the helper; the test itself runs on after a failure
        // here.
        ASSERT_EQ(vmgi_.xEnQueue_TimePos(), 1);
    }

    // The result is 1 even for a report that gets dropped, so its effect has to be read from the
    // queue, the navigation fields or the log.
    void Report(int64_t clock, int64_t pts, int id)
    {
        VR_DECODER_REPORT r{};
        r.i64Clock = clock;
        r.i64PTS = pts;
        r.nPositionId = id;
        EXPECT_EQ(vmgi_.UpdateTimePosition(&r), 1);
    }

    // Refers to the queued record itself, so tests can alter it in place; a test that needs the
    // earlier state takes a copy. The index must be below Size().
    TM_INFO& At(int i) { return *vmgi_.m_aTimePosQueue[i]; }
    int Size() { return vmgi_.m_aTimePosQueue.GetSize(); }
    static int Id(int cell, int vobu) { return cell << 16 | vobu; }
};

TEST_F(NavTimePosTest, TheQueueHoldsAtMost256Records)
{
    Load(nav_area(), 1100);
    vmgi_.xClearTimePosQueue();
    Place(0, 1, 1, 1);
    for (int i = 0; i < 256; ++i) {
        vmgi_.m_oVrNav.oRead.nVOBU = 1 + i % 3;
        ASSERT_EQ(vmgi_.xEnQueue_TimePos(), 1);
    }
    // Marks the head, as the records are otherwise too alike to tell which one was removed.
    At(0).nEP = 42;
    vmgi_.m_nStaleEPEntries = 5;
    // The last record queued in the loop has VOBU 1 (255 % 3 = 0), so VOBU 3 at index 255 can only
    // be the new one.
    vmgi_.m_oVrNav.oRead.nVOBU = 3;
    ASSERT_EQ(vmgi_.xEnQueue_TimePos(), 1);
    EXPECT_EQ(Size(), 256);
    EXPECT_NE(At(0).nEP, 42) << "the head went first";
    EXPECT_EQ(vmgi_.m_nStaleEPEntries, 4u);
    EXPECT_EQ(At(255).nVOBU, 3);
}

TEST_F(NavTimePosTest, ARecordQueuedCarriesThePositionItsStreamTimeAndTheOffset)
{
    Load(nav_area(), 1100);
    vmgi_.xClearTimePosQueue();
    Place(0, 2, 2, 2);
    vmgi_.m_oVrNav.oRead.i64CellFrame = 13;
    vmgi_.m_oVrNav.i64PTSOffset = 1234567;
    ASSERT_EQ(vmgi_.xEnQueue_TimePos(), 1);
    const TM_INFO& r = At(0);
    // A record begins with the same layout as the read position, up to and including byCellType,
    // so that part is compared as bytes. Fields inserted in only one of the two structures would
    // break this.
    EXPECT_EQ(memcmp(&r, &vmgi_.m_oVrNav.oRead, offsetof(TM_INFO, byCellType) + 1), 0);
    EXPECT_EQ(r.nVOBU, 2);
    EXPECT_EQ(r.nVOBUFrameNs, 12);
    // The cell starts at 900000 and its second VOBU 12 frames of 3600 later, at 943200.
    EXPECT_EQ(r.i64StreamTime, 900000 + 12 * 3600);
    EXPECT_EQ(r.i64PTSOffset, 1234567);
    EXPECT_EQ(r.i64Elapsed, 0);
    EXPECT_EQ(r.i64FirstPTS, 0);
}

TEST_F(NavTimePosTest, AReportOfTheThirdRecordDropsTheTwoBeforeIt)
{
    Load(nav_area(), 1100);
    vmgi_.xClearTimePosQueue();
    Queue(1, 1, 1, 1);
    Queue(1, 1, 2, 1);
    Queue(1, 1, 3, 2);
    // Values easy to trace: after both drops the 80 must turn up as the previous stream time of
    // the record that becomes the head.
    At(1).i64StreamTime = 80;
    At(1).i64PosTime = 96;
    vmgi_.m_uPendingCmds = 0;
    Report(1000, 5000000, Id(1, 3));
    ASSERT_EQ(Size(), 1);
    EXPECT_EQ(At(0).nVOBU, 3);
    EXPECT_EQ(At(0).i64PrevStream, 80);
    EXPECT_EQ(At(0).i64FirstPTS, 5000000);
    EXPECT_EQ(vmgi_.m_uPendingCmds, VR_PRIVATEINFO_EP_CHANGE) << "entry point 1 to 2";

    // Each drop hands the removed record's stream and position times on:
    // the position time known for the first record is carried to the new head.
    vmgi_.xClearTimePosQueue();
    Queue(1, 1, 1, 1);
    Queue(1, 1, 2, 1);
    Queue(1, 1, 3, 1);
    At(0).i64PosTime = 96;
    At(1).i64StreamTime = 80;
    // The first drop replaces this 50 with the 96 of the record before it, and the second hands
    // the 96 on to the new head.
    At(1).i64PosTime = 50;
    vmgi_.m_uPendingCmds = 0;
    TM_INFO* head = vmgi_.xDropTimePos(2);
    ASSERT_EQ(head, &At(0));
    EXPECT_EQ(At(0).i64PrevStream, 80);
    EXPECT_EQ(At(0).i64PosTime, 96);
    EXPECT_EQ(vmgi_.m_uPendingCmds, 0u);

    // The same drops without an entry-point change raise nothing.
    vmgi_.xClearTimePosQueue();
    Queue(1, 1, 1, 1);
    Queue(1, 1, 2, 1);
    vmgi_.m_uPendingCmds = 0;
    Report(2000, 6000000, Id(1, 2));
    EXPECT_EQ(Size(), 1);
    EXPECT_EQ(vmgi_.m_uPendingCmds, 0u);
}

TEST_F(NavTimePosTest, AReportWithoutAnIdKeepsTheLastOneAndMatchesByTime)
{
    Load(nav_area(), 1100);
    vmgi_.xClearTimePosQueue();
    Queue(2, 2, 1);
    Queue(2, 2, 2);
    Report(1000, 1000000 + 900000, Id(2, 1));
    EXPECT_EQ(vmgi_.m_oVrNav.nReportVOBU, 1);
    // The id says nothing (0xFFFF, 0xFFFF): the second VOBU's time matches.
    vmgi_.m_oVrNav.nReportCell = 0xFFFF;
    // Cleared by hand, because an id of -1 would otherwise leave cell 2, VOBU 1 from the first
    // report to match by.
    vmgi_.m_oVrNav.nReportVOBU = 0xFFFF;
    // One frame inside the second VOBU, which starts after 12 frames: 1900000 + 46800 = 1946800.
    Report(2000, 1000000 + 900000 + 13 * 3600, -1);
    EXPECT_EQ(vmgi_.m_oVrNav.nReportVOBU, 0xFFFF) << "-1 keeps the last id";
    ASSERT_EQ(Size(), 1);
    EXPECT_EQ(At(0).nVOBU, 2);
}

TEST_F(NavTimePosTest, AFrozenPictureDropsOneRecordASecond)
{
    Load(nav_area(), 1100);
    vmgi_.xClearTimePosQueue();
    Queue(1, 1, 1);
    Queue(1, 1, 2);
    Queue(1, 1, 3);
    // A picture that matches no record stays on screen.
    const int64_t pts = 50;
    const int nowhere = Id(9, 9);
    Report(1000, pts, nowhere);
    // 45000 ticks without a change stay below the limit; the next report makes it 91000, which is
    // over 90090 and costs one record.
    Report(1000 + 45000, pts, nowhere);
    EXPECT_EQ(Size(), 3);
    Report(1000 + 91000, pts, nowhere);
    EXPECT_EQ(Size(), 2) << "stalled longer than 90090 ticks";
    EXPECT_EQ(vmgi_.m_i64Stall, 0);
    // Counted from the drop at 92000 this is 59000 ticks, again below the limit.
    Report(1000 + 150000, pts, nowhere);
    EXPECT_EQ(Size(), 2) << "the count starts over";
    Report(1000 + 160000, pts + 3600, nowhere);
    EXPECT_EQ(vmgi_.m_i64Stall, 0) << "a moving picture clears it";

    // Paused: no stall is counted, the position follows the reported time.
    vmgi_.m_oVrNav.byPlayMode = VR_NAV_PLAY_MODE_PAUSE;
    // The start of VOBU 2 with the offset of 1000000 added, 1133200. VOBU 2 is the head by now, so
    // the id drops nothing.
    const int64_t shown = 1000000 + 90000 + 12 * 3600;
    Report(1000 + 400000, shown, Id(1, 2));
    // 200000 ticks on the same picture, more than two stall limits, yet the pause keeps both
    // records.
    Report(1000 + 600000, shown, Id(1, 2));
    EXPECT_EQ(Size(), 2);
    EXPECT_EQ(vmgi_.m_i64Stall, 0);
    Report(1000 + 700000, shown + 3600, Id(1, 2));
    EXPECT_EQ(Size(), 2);
    EXPECT_EQ(At(0).i64PosTime, shown - 1000000 + 3600);
}

TEST_F(NavTimePosTest, AStillOfKindOneIsHeldForTheDiscStillTime)
{
    Load(nav_area(), 1100, 64, 64);
    vmgi_.xClearTimePosQueue();
    Queue(3, 3, 2);
    ASSERT_EQ(At(0).byStillKind, 1);
    vmgi_.m_oVrNav.byNavState = NAV_STATE_STILL_HOLD;
    const int64_t start = 500000;
    int64_t clock = start;
    Report(clock, 777, Id(3, 2));
    // The picture never changes while the clock moves on in steps of 9000. The bound of ten
    // seconds ends the loop if the record is never released.
    while (Size() > 0 && clock < start + 10 * 90000) {
        clock += 9000;
        Report(clock, 777, Id(3, 2));
    }
    EXPECT_EQ(Size(), 0);
    // 30 steps make exactly 270000, which is not enough, so the release must come between step 31
    // (279000) and step 33 (297000). That is well beyond the 90090 ticks after which a frozen
    // picture loses its record.
    EXPECT_GT(clock - start, 270000);
    EXPECT_LT(clock - start, 300000);
    EXPECT_EQ(vmgi_.m_oVrNav.byNavState, NAV_STATE_RESTARTED) << "reading goes on";
    EXPECT_EQ(vmgi_.m_oVrNav.i64StillLeft, 0);
}

TEST_F(NavTimePosTest, AReportWithTheSameClockChangesNothing)
{
    Load(nav_area(), 1100);
    vmgi_.xClearTimePosQueue();
    Queue(1, 1, 1);
    Report(1000, 5000, Id(1, 1));
    const TM_INFO before = At(0);
    Report(1000, 9000, Id(1, 1));
    EXPECT_EQ(memcmp(&before, &At(0), sizeof before), 0);
    // The new time 9000 is not taken either: a clock that has not moved makes the whole report
    // void.
    EXPECT_EQ(vmgi_.m_oVrNav.i64LastPTS, 5000);
}

TEST_F(NavTimePosTest, AReportOfATimeNoDecoderReachesIsDropped)
{
    Load(nav_area(), 1100);
    vmgi_.xClearTimePosQueue();
    Queue(1, 1, 1);
    Report(1000, 5000, Id(1, 1));
    const TM_INFO before = At(0);
    // The first value beyond the limit on either side, and the extremes of the type. Each is tried
    // once as the clock and once as the time, with the other field in range, so that both checks
    // are reached.
    for (const int64_t t : {INT64_MIN, INT64_MAX, VR_NAV_MAX_TICKS + 1, -VR_NAV_MAX_TICKS - 1}) {
        std::string log;
        log = console([&] { Report(t, 6000, Id(1, 1)); });
        EXPECT_NE(log.find("UpdateTimePosition() failed"), std::string::npos) << log;
        log = console([&] { Report(2000, t, Id(1, 1)); });
        EXPECT_NE(log.find("UpdateTimePosition() failed"), std::string::npos) << log;
    }
    EXPECT_EQ(memcmp(&before, &At(0), sizeof before), 0);
    // A report is taken whole or not at all: the valid clock 2000 that came with a bad time was
    // not kept.
    EXPECT_EQ(vmgi_.m_oVrNav.i64LastClock, 1000);
    EXPECT_EQ(vmgi_.m_oVrNav.i64LastPTS, 5000);
}

TEST_F(NavTimePosTest, StatusWhileRepresentativePicturesDecodeIsRefused)
{
    Load(nav_area(), 1100);
    vmgi_.m_byRepPictMode = 1;
    VR_PLAYBACK_STATUS s;
    // A pattern no status call wrote, to show that the refused call leaves the caller's structure
    // as it was.
    memset(&s, 0xAB, sizeof s);
    EXPECT_EQ(vmgi_.GetPlaybackStatus(&s), 0);
    EXPECT_EQ(s.nWord[0], int32_t(0xABABABAB));
    vmgi_.m_byRepPictMode = 0;
    EXPECT_EQ(vmgi_.GetPlaybackStatus(&s), 1);
    // A stop ends the pictures: the status comes again.
    vmgi_.m_byRepPictMode = 1;
    console([&] { vmgi_.SetNavPlayMode(VR_NAV_PLAY_MODE_STOP); });
    EXPECT_EQ(vmgi_.GetPlaybackStatus(&s), 1);
}

TEST_F(NavTimePosTest, TheQueueStateNamesTheDomainOfThePresentedRecord)
{
    Load(nav_area(), 1100);
    vmgi_.xResetNavState();
    EXPECT_EQ(vmgi_.GetTimePosQueueState(), 255) << "nothing chosen";
    Queue(2, 2, 1);
    EXPECT_EQ(vmgi_.GetTimePosQueueState(), 0);
    // Only the queued record is changed, not the read position, so the answer must come from the
    // head of the queue.
    At(0).nPGC = 1;
    EXPECT_EQ(vmgi_.GetTimePosQueueState(), 1);
}

}  // namespace nav_timepos_test
