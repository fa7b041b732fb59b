// Navigation state: the pending commands handed out one per call in their
// fixed order with their payloads, the open-segment count, the start of a
// segment one VOBU back, the scan mode of each speed, the checked records
// from the application and the settings of the navigator.
#include <gtest/gtest.h>

#include <map>

#include "tests/dvdvr/nav_fixture.h"

namespace nav_state_test {

// Drives the navigator model through raising and handing out commands, segment starts, speed
// changes, and calls made by the application. Most tests load the disc area, place the read
// position, make one call, and compare the model's fields with literal numbers. What a call wants
// from the player becomes a bit in m_uPendingCmds, and xDoDeliverCmd, called directly or through
// Drain, turns those bits into a type, a payload and a size. The open-segment count is a global,
// so it outlives a single model and is checked next to the fields. Table rows often run on the
// same model, so a row may build on the one before it.
TEST_F(NavTest, PendingCommandsComeOnePerCallInTableOrderWithTheirPayloads)
{
    Load(nav_area(), 1100);
    Place(0, 1, 1, 1);
    // The mask comes from the order table itself. A command listed twice there would be one bit
    // here and come out once, leaving the result shorter than the table.
    uint32_t all = 0;
    for (uint32_t cmd : kVrNavCmdOrder)
        all |= cmd;
    vmgi_.xRaise(all);
    std::string log;
    const auto got = Drain(&log);
    ASSERT_EQ(got.size(), sizeof kVrNavCmdOrder / sizeof kVrNavCmdOrder[0]);
    // Payload sizes in bytes. A command not listed here must come out with size 0.
    const std::map<uint32_t, int> payloads = {
        {VR_PRIVATEINFO_SEGMENT_HEADER, 8}, {VR_PRIVATEINFO_DECODE_CHANNEL, 24}, {VR_PRIVATEINFO_NAV_WAIT, 1},
        {VR_PRIVATEINFO_REP_PICT, 44},      {VR_PRIVATEINFO_DECODE_RANGE, 32},   {VR_PRIVATEINFO_PRESENT_RANGE, 24},
        {VR_PRIVATEINFO_VOBU_TIME, 32},     {VR_PRIVATEINFO_SP_PALETTE, 64},
    };
    std::vector<int> sizes;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, kVrNavCmdOrder[i]) << i;
        const auto p = payloads.find(got[i].first);
        EXPECT_EQ(got[i].second, p != payloads.end() ? p->second : 0) << std::hex << got[i].first;
        if (got[i].second > 0)
            sizes.push_back(got[i].second);
    }
    // The loop above compares with the table and so would follow a reordered table. This literal
    // list ties the order of the payload sizes down independently.
    EXPECT_EQ(sizes, (std::vector<int>{8, 24, 1, 44, 32, 24, 32, 64}));
    EXPECT_EQ(vmgi_.m_uPendingCmds, 0u);
    void* payload = nullptr;
    int type = 0, size = 0;
    // The answer is 1 while a command is handed out and 2 once no bit is left, so a caller can
    // loop until it stops being 1.
    EXPECT_EQ(vmgi_.xDoDeliverCmd(&payload, &type, &size), 2) << "nothing pending";
    // The end came before any start: both were unpaired.
    EXPECT_EQ(count_of(log, "command asymmetric"), 2);
}

TEST_F(NavTest, ANewSegmentWhileOneIsOpenEndsItFirst)
{
    Load(nav_area(), 1100);
    Place(0, 2, 2, 1);
    {
        // The guard covers just the queuing. The block ends it, so the lock is free again before
        // Drain runs.
        COsalMutexGuard guard(&vmgi_.m_oLock);
        vmgi_.xQueueSegmentStart(nullptr);
    }
    std::string log;
    auto got = Drain(&log);
    ASSERT_FALSE(got.empty());
    // One start queued and handed out leaves one segment open, and as none was open before, no end
    // had to go first.
    EXPECT_EQ(g_nOpenSegments.load(), 1);
    EXPECT_EQ(count_of(log, "command asymmetric"), 0);

    {
        COsalMutexGuard guard(&vmgi_.m_oLock);
        vmgi_.xQueueSegmentStart(nullptr);
    }
    got = Drain(&log);
    std::vector<uint32_t> order;
    // A queued start also raises the header, range and channel commands, so everything but the end
    // and the start is filtered out before the order is compared.
    for (const auto& c : got)
        if (c.first == VR_PRIVATEINFO_SEGMENT_END || c.first == VR_PRIVATEINFO_SEGMENT_START)
            order.push_back(c.first);
    EXPECT_EQ(order, (std::vector<uint32_t>{VR_PRIVATEINFO_SEGMENT_END, VR_PRIVATEINFO_SEGMENT_START}));
    // The end takes the count from 1 to 0 and the start brings it back to 1, which is why no
    // asymmetry is logged.
    EXPECT_EQ(g_nOpenSegments.load(), 1);
    EXPECT_EQ(count_of(log, "command asymmetric"), 0);

    // Two starts handed out without an end between them.
    vmgi_.xRaise(VR_PRIVATEINFO_SEGMENT_START);
    Drain(&log);
    EXPECT_EQ(count_of(log, "Warning: [rtr_vmgi:"), 1);
    EXPECT_EQ(count_of(log, "xDoDeliverCmd()- command asymmetric"), 1);
    // Raising the bit directly bypasses xQueueSegmentStart, so no end is queued ahead of it and
    // the count goes from 1 to 2.
    EXPECT_EQ(g_nOpenSegments.load(), 2);
}

TEST_F(NavTest, DecodeChannelBytesFollowTheChannel)
{
    Load(nav_area(), 1100);
    // The rows share one model and must stay in this order: the first sees channel 1, the first
    // swap gives 2, the second swap gives 1 again. Channel 1 sets the first two mask bytes,
    // channel 2 the last two.
    const struct {
        bool swap;
        int32_t channel;
        uint8_t mask[4];
    } cases[] = {{false, 1, {0xFF, 0xFF, 0, 0}}, {true, 2, {0, 0, 0xFF, 0xFF}}, {true, 1, {0xFF, 0xFF, 0, 0}}};
    for (const auto& c : cases) {
        if (c.swap)
            vmgi_.SwapDecodeChannel(true);
        vmgi_.xRaise(VR_PRIVATEINFO_DECODE_CHANNEL);
        void* payload = nullptr;
        int type = 0, size = 0;
        ASSERT_EQ(vmgi_.xDoDeliverCmd(&payload, &type, &size), 1);
        // The size is asserted before the payload is read as a record, so a wrong command cannot
        // be read past its end.
        ASSERT_EQ(size, int(sizeof(VR_DECODE_CHANNEL)));
        const auto* rec = static_cast<const VR_DECODE_CHANNEL*>(payload);
        EXPECT_EQ(rec->nChannel, c.channel);
        EXPECT_EQ(memcmp(rec->abMask, c.mask, 4), 0) << c.channel;
    }
}

TEST_F(NavTest, ASegmentStartedInsideACellStepsBackOneVobu)
{
    // present-from grows by half a second of frames: 12 × 3600 at 25
    // frames/s, 15 × 3003 at 30.
    const struct {
        uint8_t tv;
        int64_t half_second;
        int64_t frame;
    } cases[] = {{1, 43200, 3600}, {0, 45045, 3003}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.tv));
        dvr_area::Area area = nav_area();
        area.movie_streams = {dvr_area::Stream{c.tv}};
        area.still_streams = {dvr_area::Stream{c.tv}};
        Load(area, 1100);
        Place(0, 1, 1, 3);
        VR_NAV_POS& r = vmgi_.m_oVrNav.oRead;
        // Frames of a cell count from 1 here: with 12-frame VOBUs the third one starts at frame 25
        // and the second at 13, the value expected after the step back.
        r.i64CellFrame = 25;
        r.i64PGFrame = 25;
        {
            COsalMutexGuard guard(&vmgi_.m_oLock);
            vmgi_.xQueueSegmentStart(nullptr);
        }
        EXPECT_EQ(r.nVOBU, 2);
        EXPECT_EQ(vmgi_.m_oVrNav.nReadBlk, 74);
        EXPECT_EQ(r.nVOBUBlkNs, 30);
        EXPECT_EQ(r.i64CellFrame, 13);
        const int64_t skip = vmgi_.m_oDecodeRange.i64Skip;
        EXPECT_EQ(skip, 12 * c.frame) << "the whole stepped-back VOBU, from the cell's first frame";
        // Presentation starts half a second after the skipped part: at 25 frames/s the skip is
        // 43200 and i64From 43200 + 43200 = 86400, at 30 it is 36036 + 45045 = 81081.
        EXPECT_EQ(vmgi_.m_oPresentRange.i64From - skip, c.half_second);
        EXPECT_EQ(vmgi_.m_oDecodeRange.bIPicture, 0);
        EXPECT_EQ(vmgi_.m_oDecodeRange.i64Length, vmgi_.m_oDecodeChannel.i64Length);
        EXPECT_EQ(vmgi_.m_oPresentRange.i64Length, vmgi_.m_oDecodeRange.i64Length);
        // Exactly these five bits. No segment is open, so no end is among them, and as nothing is
        // drained the second row starts with none open as well.
        EXPECT_EQ(vmgi_.m_uPendingCmds, VR_PRIVATEINFO_PRESENT_RANGE | VR_PRIVATEINFO_SEGMENT_HEADER |
                                            VR_PRIVATEINFO_DECODE_RANGE | VR_PRIVATEINFO_DECODE_CHANNEL |
                                            VR_PRIVATEINFO_SEGMENT_START);
        // The next row loads an area with another TV system, so the model is closed first.
        vmgi_.Close();
    }
}

TEST_F(NavTest, SpeedsGiveTheirScanStepAndFramesPerStep)
{
    Load(nav_area(), 1100);
    // The numbers fit a step of scan / 1024, at least 1, and frames of |speed| / 256 times the
    // step: speed 1024 with scan 4096 gives step 4 and 4 × 4 = 16 frames. The rows share the
    // model, so the last one still shows step 1 and 2 frames from the row before. Result 0 stands
    // for both "nothing to change" and "refused".
    const struct {
        int speed, scan;
        int result;
        uint32_t step, frames;
    } cases[] = {
        {256, 256, 0, 0, 0},      // the current values: nothing changes
        {512, 256, 1, 1, 2},      // 2x
        {1024, 256, 1, 1, 4},     // 4x
        {1024, 4096, 1, 4, 16},   // a scan of 4 VOBUs a step
        {-512, 256, 1, 1, 2},     // backward
        {0, 256, 0, 1, 2},        // no speed: refused, nothing changes
    };
    for (const auto& c : cases) {
        int result = -1;
        console([&] { result = vmgi_.SetSpeed(c.speed, c.scan); });
        EXPECT_EQ(result, c.result) << c.speed << "," << c.scan;
        EXPECT_EQ(vmgi_.m_oVrNav.nScanStep, c.step) << c.speed << "," << c.scan;
        EXPECT_EQ(vmgi_.m_oVrNav.nSkipFrames, c.frames) << c.speed << "," << c.scan;
    }
    // The refused speed 0 was not stored; the backward speed of the row before it stays.
    EXPECT_EQ(vmgi_.m_oVrNav.nSpeed, -512);
}

TEST_F(NavTest, PlayingAPlaylistFromATimeIsRefusedAndChangesNothing)
{
    Load(nav_area(), 1100);
    Place(0, 1, 1, 2);
    const VR_NAV before = vmgi_.m_oVrNav;
    int result = -1;
    const std::string out = console([&] { result = vmgi_.PlayAtPLTime(1, 10, 0); });
    EXPECT_EQ(result, 0);
    EXPECT_NE(out.find("PlayAtPLTime() failed"), std::string::npos);
    // Comparing the bytes of the whole structure covers the read position, the speed and the state
    // together, without a list of fields to keep up to date.
    EXPECT_EQ(memcmp(&before, &vmgi_.m_oVrNav, sizeof before), 0);
    EXPECT_EQ(vmgi_.m_uPendingCmds, 0u);
}

TEST_F(NavTest, TimePositionRecordsFromTheApplicationAreCheckedAgainstTheTables)
{
    Load(nav_area(), 1100);
    // A record that agrees with the tables: program 2 holds cell 2, and its second VOBU starts 12
    // frames after the cell's 900000, at 943200.
    auto good = [] {
        TM_INFO r{};
        r.nPG = 2;
        r.nPGC = 0;
        r.nCell = 2;
        r.byCellType = DVR_CELL_MOVIE;
        r.nVOBU = 2;
        r.i64StreamTime = 900000 + 12 * 3600;
        r.i64PTSOffset = 777;
        return r;
    };
    struct Case {
        const char* what;
        void (*spoil)(TM_INFO&);
        int result;
    };
    // Nearly every refused row spoils a single field, so the refusal can be put down to that
    // field. The still row has to change four: program, cell and type must fit each other, or the
    // record would be refused before its entry 7 mattered. The last row shows that
    // VR_NAV_MAX_TICKS itself is still allowed.
    const Case cases[] = {
        {"valid", [](TM_INFO&) {}, 1},
        {"cell beyond the PGC", [](TM_INFO& r) { r.nCell = 9; }, 0},
        {"cell 0", [](TM_INFO& r) { r.nCell = 0; }, 0},
        {"VOBU beyond the VOB", [](TM_INFO& r) { r.nVOBU = 3; }, 0},
        {"wrong cell type", [](TM_INFO& r) { r.byCellType = DVR_CELL_STILL; }, 0},
        {"program that does not hold the cell", [](TM_INFO& r) { r.nPG = 1; }, 0},
        {"program beyond the count", [](TM_INFO& r) { r.nPG = 40; }, 0},
        {"PGC that does not exist", [](TM_INFO& r) { r.nPGC = 3; }, 0},
        {"still entry beyond the group", [](TM_INFO& r) {
             r.nPG = 3; r.nCell = 3; r.byCellType = DVR_CELL_STILL; r.nVOBU = 7; }, 0},
        {"negative title frame", [](TM_INFO& r) { r.i64PGFrame = -1; }, 0},
        {"title frame past 32 bits", [](TM_INFO& r) { r.i64PGFrame = int64_t(INT32_MAX) + 1; }, 0},
        {"position time no title reaches", [](TM_INFO& r) { r.i64PosTime = VR_NAV_MAX_TICKS + 1; }, 0},
        {"offset no decoder reaches", [](TM_INFO& r) { r.i64PTSOffset = INT64_MIN; }, 0},
        {"largest position time", [](TM_INFO& r) { r.i64PosTime = VR_NAV_MAX_TICKS; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both branches below rely on this reset: a refused record must leave cell 0 and an empty
        // queue, and an accepted one must be the only record queued.
        vmgi_.xResetNavState();
        TM_INFO rec = good();
        c.spoil(rec);
        int result = -1;
        console([&] { result = vmgi_.SetTmInfo(&rec, sizeof rec); });
        EXPECT_EQ(result, c.result);
        if (c.result == 1) {
            EXPECT_EQ(vmgi_.m_oVrNav.oRead.nCell, 2);
            EXPECT_EQ(vmgi_.m_oVrNav.oRead.nVOBU, 1) << "one VOBU back for the segment start";
            EXPECT_EQ(vmgi_.m_oVrNav.nReadBlk, 1000);
            EXPECT_EQ(vmgi_.m_oVrNav.i64PTSOffset, 777);
            EXPECT_EQ(vmgi_.m_aTimePosQueue.GetSize(), 1);
        } else {
            EXPECT_EQ(vmgi_.m_oVrNav.oRead.nCell, 0);
            EXPECT_EQ(vmgi_.m_aTimePosQueue.GetSize(), 0);
        }
    }
    TM_INFO rec = good();
    // The size must cover the whole record; one byte less is refused, and so is a null pointer.
    EXPECT_EQ(vmgi_.SetTmInfo(&rec, int(sizeof rec) - 1), 0);
    EXPECT_EQ(vmgi_.SetTmInfo(nullptr, sizeof rec), 0);

    int size = 0;
    TM_INFO copy{};
    vmgi_.xResetNavState();
    EXPECT_EQ(vmgi_.GetTmInfo(&copy, sizeof copy, &size), 0) << "nothing queued";
    console([&] { vmgi_.SetTmInfo(&rec, sizeof rec); });
    // The refused short copy does not use up the record: the next call still gets it.
    EXPECT_EQ(vmgi_.GetTmInfo(&copy, int(sizeof copy) - 1, &size), 0);
    EXPECT_EQ(vmgi_.GetTmInfo(&copy, sizeof copy, &size), 1);
    // A literal rather than sizeof, so that a change to the record's layout shows up here.
    EXPECT_EQ(size, 112);
    EXPECT_EQ(copy.nCell, 2);
}

TEST_F(NavTest, RepresentativePictureRequestsAreCheckedFirst)
{
    Load(nav_area(), 1100);
    int result = -1;
    console([&] { result = vmgi_.DecodeMultipleRepPict(nullptr); });
    EXPECT_EQ(result, 0);
    // Entry 0 stays all zero throughout, which the last call accepts, so each refusal below comes
    // from entry 1. The list points at this array and sees later changes to it.
    VR_REP_PICT_REQ entries[2] = {};
    entries[1].nPG = 12;  // no such program
    const VR_REP_PICT_LIST list = {2, entries};
    console([&] { result = vmgi_.DecodeMultipleRepPict(&list); });
    EXPECT_EQ(result, 0);
    // One bad entry refuses the whole list, and nothing of it is kept.
    EXPECT_EQ(vmgi_.m_pRepPicts, nullptr);
    // The program is put right again, leaving the negative playlist number as the only fault.
    entries[1].nPG = 0;
    entries[1].nPL = -1;
    console([&] { result = vmgi_.DecodeMultipleRepPict(&list); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(vmgi_.m_uPendingCmds, 0u);

    // The disc has no representative picture: the list is taken, nothing decoded.
    entries[1].nPL = 0;
    console([&] { result = vmgi_.DecodeMultipleRepPict(&list); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(vmgi_.m_nRepPictNs, 2);
    EXPECT_EQ(vmgi_.m_uPendingCmds, 0u);
}

TEST_F(NavTest, SettingsOfTheNavigator)
{
    Load(nav_area(), 1100);
    Place(0, 2, 2, 2);
    int id = 0;
    EXPECT_EQ(vmgi_.GetPositionId(&id), 1);
    // The cell is in the upper 16 bits and the VOBU in the lower: 2 × 65536 + 2 = 131074.
    EXPECT_EQ(id, 2 << 16 | 2);
    EXPECT_EQ(vmgi_.GetCurTitleNo(), 2);

    vmgi_.m_oVrNav.byNavState = NAV_STATE_WAITFORPLAYTOPGEND;
    EXPECT_EQ(vmgi_.SetRepeatMode(2), 1);
    EXPECT_EQ(vmgi_.m_nRepeatPG, 2);
    EXPECT_EQ(vmgi_.m_oVrNav.byNavState, NAV_STATE_WAITFORPLAYTOPGEND);
    // Turning repeat on left the navigator waiting, whereas turning it off sends it back to
    // playing.
    EXPECT_EQ(vmgi_.SetRepeatMode(0), 1);
    EXPECT_EQ(vmgi_.m_nRepeatPG, 0);
    EXPECT_EQ(vmgi_.m_oVrNav.byNavState, NAV_STATE_PLAY);

    // The argument counts domains from 1 and the field from 0, so 2 is stored as 1.
    EXPECT_EQ(vmgi_.SetNavDomain(2), 1);
    EXPECT_EQ(vmgi_.m_byDomain, 1);
    EXPECT_EQ(vmgi_.SetNavDomain(1), 1);
    EXPECT_EQ(vmgi_.m_byDomain, 0);

    EXPECT_EQ(vmgi_.RequestSPStream(), 1);
    EXPECT_EQ(vmgi_.m_uPendingCmds, VR_PRIVATEINFO_SP_STREAM);

    // Three open segments, so that a stop which merely counted one down would be noticed. The
    // sub-picture request raised above is still pending and has to go as well.
    g_nOpenSegments = 3;
    vmgi_.m_nRepeatEP = 4;
    EXPECT_EQ(vmgi_.SetNavPlayMode(VR_NAV_PLAY_MODE_STOP), 1);
    EXPECT_EQ(g_nOpenSegments.load(), 0);
    EXPECT_EQ(vmgi_.m_uPendingCmds, 0u);
    EXPECT_EQ(vmgi_.m_nRepeatEP, 0);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nCell, 0);
    EXPECT_EQ(vmgi_.m_oVrNav.byPlayMode, VR_NAV_PLAY_MODE_STOP);
    EXPECT_EQ(vmgi_.SetNavPlayMode(VR_NAV_PLAY_MODE_PLAY), 1);
    EXPECT_EQ(vmgi_.m_uPendingCmds & VR_PRIVATEINFO_NEW_PLAYBACK, VR_PRIVATEINFO_NEW_PLAYBACK) << "leaving stop";
    EXPECT_EQ(vmgi_.m_oVrNav.bAutoStarted, 1);
    EXPECT_EQ(vmgi_.SetNavPlayMode(VR_NAV_PLAY_MODE_PAUSE), 1);
    EXPECT_EQ(vmgi_.m_oVrNav.byPlayMode, VR_NAV_PLAY_MODE_PAUSE);

    // Live pause: near the cell limit two cells before it.
    vmgi_.SetLivePauseState(true, 4);
    // With a limit of 4, cell 2 is near and answers 1, while cell 1 answers 2. Both answers are
    // nonzero, so callers must compare with 1 and not test for true.
    vmgi_.m_oVrNav.oRead.nCell = 2;
    EXPECT_EQ(vmgi_.IsNearLivePauseCellLimit(), 1);
    vmgi_.m_oVrNav.oRead.nCell = 1;
    EXPECT_EQ(vmgi_.IsNearLivePauseCellLimit(), 2);
}

}  // namespace nav_state_test
