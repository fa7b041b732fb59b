// The play commands and the block delivery on the model's own program and
// playlist queries: an ffmpeg-made recording and programs played to their
// end through the playback application, a cell change, the command table,
// title positions, the entry-point step back, the playback status and
// representative pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/common/command_output.h"
#include "tests/dvdvr/nav_play_fixture.h"
#include "tests/dvdvr/vr_streams.h"

namespace nav_play_test {

namespace {

constexpr int64_t kFrame = kNavFrame;

// Four movie VOBs of four 25-frame VOBUs of 10 blocks each, stored one after
// the other from block 64, each a cell of 100 frames (its end PTM at the
// last frame); program 1 is the first two cells, program 2 the third with
// entry points at its second, third and fourth VOBU, program 3 the fourth
// with one entry point at its start.
dvr_area::Area play_area()
{
    using namespace dvr_area;
    Area a;
    a.movie_streams = {Stream{1}};
    const std::vector<Vobu> vobus(4, Vobu{10, 50, 2});
    const uint32_t starts[] = {90000, 900000, 2000000, 3000000};
    for (int k = 0; k < 4; ++k)
        a.vobs.push_back(Vob{starts[k], uint32_t(starts[k] + 99 * kFrame), uint32_t(64 + 40 * k), vobus, {}});
    a.programs = {Program{2}, Program{1}, Program{1}};
    a.cells = {movie_cell(1, starts[0], starts[0] + 99 * kFrame), movie_cell(2, starts[1], starts[1] + 99 * kFrame),
               movie_cell(3, starts[2], starts[2] + 99 * kFrame,
                          {uint32_t(starts[2] + 25 * kFrame), uint32_t(starts[2] + 50 * kFrame),
                           uint32_t(starts[2] + 75 * kFrame)}),
               movie_cell(4, starts[3], starts[3] + 99 * kFrame, {starts[3]})};
    return a;
}

// A picture list played to its end: each picture came as one segment with
// its picture command, and the navigator ended with every segment closed.
void ExpectPicturesShown(const CRTR_VMGI& vmgi, const std::vector<int>& cmds, long pictures)
{
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), int(VR_PRIVATEINFO_REP_PICT)), pictures);
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), int(VR_PRIVATEINFO_SEGMENT_START)), pictures);
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), int(VR_PRIVATEINFO_SEGMENT_END)), pictures);
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.back(), int(VR_PRIVATEINFO_PLAYBACK_END));
    EXPECT_EQ(vmgi.m_oVrNav.byNavState, NAV_STATE_END);
    EXPECT_EQ(g_nOpenSegments, 0);
}

}  // namespace

TEST_F(NavPlayTest, TheLastProgramPlaysToItsEnd)
{
    Load(play_area(), 300);
    sim::VrPlayer player(&vmgi_);
    ASSERT_EQ(Call([&] { return vmgi_.PlayAtPG(3); }), 1);
    console([&] { player.PullUntilIdle(200, 3); });

    // The start commands come in table order before any data.
    const std::vector<int> starts = commands_before_data(player.answers());
    ASSERT_GE(starts.size(), 5u);
    for (size_t k = 1; k < starts.size(); ++k)
        EXPECT_LT(order_of(starts[k - 1]), order_of(starts[k])) << k;
    EXPECT_NE(std::find(starts.begin(), starts.end(), int(VR_PRIVATEINFO_SEGMENT_START)), starts.end());
    EXPECT_NE(std::find(starts.begin(), starts.end(), int(VR_PRIVATEINFO_START)), starts.end());

    // The chunks joined are the program's blocks.
    int first = 0, sectors = 0;
    ASSERT_EQ(vmgi_.GetOrgPGAddr(3, &first, &sectors), 1);
    EXPECT_EQ(first, 184);
    EXPECT_EQ(sectors, 40);
    EXPECT_EQ(player.data().size(), size_t(sectors) * VLDVD_BLOCK_SIZE);
    EXPECT_TRUE(player.data() == blocks(movie_, first, sectors));

    // Then the segment end before the playback end, and idle answers of a
    // recording not played.
    const std::vector<int> cmds = player.commands();
    const auto segEnd = std::find(cmds.begin(), cmds.end(), int(VR_PRIVATEINFO_SEGMENT_END));
    const auto pbEnd = std::find(cmds.begin(), cmds.end(), int(VR_PRIVATEINFO_PLAYBACK_END));
    ASSERT_NE(segEnd, cmds.end());
    ASSERT_NE(pbEnd, cmds.end());
    EXPECT_LT(segEnd, pbEnd);
    EXPECT_EQ(vmgi_.m_oVrNav.byNavState, NAV_STATE_END);
    const auto& last = player.answers().back();
    EXPECT_EQ(last.type, VR_PRIVATEINFO_NAV_IDLE);
    ASSERT_EQ(last.payload.size(), 1u);
    EXPECT_EQ(last.payload[0], 0);
    EXPECT_EQ(g_nOpenSegments, 0);
}

TEST_F(NavPlayTest, ACellChangeMovesThePresentationOffset)
{
    Load(play_area(), 300);
    sim::VrPlayer player(&vmgi_);
    ASSERT_EQ(Call([&] { return vmgi_.PlayAtPG(1); }), 1);
    const int64_t before = vmgi_.GetPTSOffset();
    EXPECT_EQ(before, VR_NAV_PTS_BASE);
    // Past the start commands (the first of them a cell change) to the
    // first data, then on to the next cell change.
    console([&] { PullUntil(player, VR_NAV_DATA, 40); });
    console([&] { PullUntil(player, int(VR_PRIVATEINFO_CELL_CHANGE), 200); });
    // The first cell's blocks, then the change.
    EXPECT_TRUE(player.data() == blocks(movie_, 64, 40));
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nCell, 2);
    const std::vector<int> cmds = player.commands();
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_EQ(cmds[cmds.size() - 2], int(VR_PRIVATEINFO_SEGMENT_END));
    EXPECT_EQ(cmds.back(), int(VR_PRIVATEINFO_CELL_CHANGE));
    // Old end less new start.
    EXPECT_EQ(vmgi_.GetPTSOffset(), before + (90000 + 99 * kFrame) - 900000);

    // Then the segment start and the VOBU commands of the new cell, before its data.
    player.ClearAnswers();
    console([&] { PullUntil(player, VR_NAV_DATA, 40); });
    const std::vector<int> next = commands_before_data(player.answers());
    for (uint32_t want : {VR_PRIVATEINFO_SEGMENT_START, VR_PRIVATEINFO_CELL_START, VR_PRIVATEINFO_VOBU_TIME})
        EXPECT_NE(std::find(next.begin(), next.end(), int(want)), next.end()) << std::hex << want;
    for (size_t k = 1; k < next.size(); ++k)
        EXPECT_LT(order_of(next[k - 1]), order_of(next[k])) << k;
    EXPECT_TRUE(player.data() == blocks(movie_, 104, 10));
}

TEST_F(NavPlayTest, AProgramNotTheLastWaitsForTheDecoder)
{
    Load(play_area(), 300);
    sim::VrPlayer player(&vmgi_);
    ASSERT_EQ(Call([&] { return vmgi_.PlayAtPG(2); }), 1);
    console([&] { player.PullUntilIdle(200, 3); });
    EXPECT_TRUE(player.data() == blocks(movie_, 144, 40));
    EXPECT_EQ(vmgi_.m_oVrNav.byNavState, NAV_STATE_WAITFORPLAYTOPGEND);
    const std::vector<int> cmds = player.commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), int(VR_PRIVATEINFO_PLAYBACK_END)), 0);
    // Idle while the decoder has not played to the end.
    player.ClearAnswers();
    console([&] { player.Pull(3); });
    for (const auto& a : player.answers())
        EXPECT_EQ(a.type, VR_PRIVATEINFO_NAV_IDLE);

    // The decoder plays the program: the next one starts with a flush.
    player.ClearAnswers();
    player.StartPresentation(2000000 + vmgi_.GetPTSOffset());
    console([&] { player.Decode(100 * kFrame + 20000, kFrame); });
    EXPECT_EQ(vmgi_.m_oVrNav.byNavState, NAV_STATE_RESTARTED);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nPG, 3);
    console([&] { player.Pull(1); });
    ASSERT_EQ(player.answers().size(), 1u);
    EXPECT_EQ(player.answers()[0].type, int(VR_PRIVATEINFO_FLUSH));
}

TEST_F(NavPlayTest, PlayCommandsAsATable)
{
    Load(play_area(), 300);
    EXPECT_EQ(Call([&] { return vmgi_.PlayAtPG(0); }), 0);
    EXPECT_EQ(Call([&] { return vmgi_.PlayAtPG(4); }), 0);

    // Entry point 0 plays from the program's start.
    ASSERT_EQ(Call([&] { return vmgi_.PlayAtPGEP(2, 0); }), 1);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nPG, 2);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nCell, 3);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nVOBU, 1);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.i64CellFrame, 1);

    // Entry point 3 of three is taken, 4 is refused.
    vmgi_.m_uPendingCmds = 0;
    ASSERT_EQ(Call([&] { return vmgi_.PlayAtPGEP(2, 3); }), 1);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nEP, 3);
    // Its picture is in VOBU 4: the read starts one VOBU earlier.
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nVOBU, 3);
    // The same title: no title change.
    EXPECT_EQ(vmgi_.m_uPendingCmds & VR_PRIVATEINFO_TITLE_CHANGE, 0u);
    EXPECT_EQ(Call([&] { return vmgi_.PlayAtPGEP(2, 4); }), 0);

    // -1 is the title shown.
    vmgi_.m_uPendingCmds = 0;
    ASSERT_EQ(Call([&] { return vmgi_.PlayAtPGEP(-1, 2); }), 1);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nPG, 2);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nEP, 2);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nVOBU, 2);
    EXPECT_EQ(vmgi_.m_uPendingCmds & VR_PRIVATEINFO_TITLE_CHANGE, 0u);

    // Another title raises the title change.
    vmgi_.m_uPendingCmds = 0;
    ASSERT_EQ(Call([&] { return vmgi_.PlayAtPGEP(3, 1); }), 1);
    EXPECT_NE(vmgi_.m_uPendingCmds & VR_PRIVATEINFO_TITLE_CHANGE, 0u);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nCell, 4);
}

TEST_F(NavPlayTest, TitleFramesToCells)
{
    Load(play_area(), 300);
    uint8_t type = 9;
    int cell = 0, frame = 0;
    // Each movie cell counts 99 frames.
    ASSERT_EQ(Call([&] { return vmgi_.GetPbInfoFromPGLPbTime(false, 1, 100, &type, &cell, &frame); }), 1);
    EXPECT_EQ(cell, 2);
    EXPECT_EQ(frame, 1);
    EXPECT_EQ(type, DVR_CELL_MOVIE);
    ASSERT_EQ(Call([&] { return vmgi_.GetPbInfoFromPGLPbTime(false, 1, 99, &type, &cell, &frame); }), 1);
    EXPECT_EQ(cell, 1);
    EXPECT_EQ(frame, 99);
    // Frame 0 counts as 1.
    ASSERT_EQ(Call([&] { return vmgi_.GetPbInfoFromPGLPbTime(false, 1, 0, &type, &cell, &frame); }), 1);
    EXPECT_EQ(cell, 1);
    EXPECT_EQ(frame, 1);
    EXPECT_EQ(Call([&] { return vmgi_.GetPbInfoFromPGLPbTime(false, 1, 199, &type, &cell, &frame); }), 0);
    EXPECT_EQ(cell, 0);
    EXPECT_EQ(Call([&] { return vmgi_.GetPbInfoFromPGLPbTime(false, 4, 1, &type, &cell, &frame); }), 0);
}

TEST_F(NavPlayTest, TheEntryPointBeforeTheFirstIsThePreviousProgramsLast)
{
    Load(play_area(), 300);
    ASSERT_EQ(Call([&] { return vmgi_.PlayAtPGEP(3, 1); }), 1);
    ASSERT_EQ(vmgi_.m_oVrNav.oRead.nEP, 1);
    ASSERT_EQ(Call([&] { return vmgi_.PlayPrevEP(); }), 1);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nPG, 2);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nEP, 3);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nCell, 3);
    // Stepped back from the entry point's VOBU 4.
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nVOBU, 3);
}

TEST_F(NavPlayTest, EntryPointStepsAcrossPrograms)
{
    Load(play_area(), 300);
    // The last entry point of program 2: the next is program 3's first,
    // another title.
    ASSERT_EQ(Call([&] { return vmgi_.PlayAtPGEP(2, 3); }), 1);
    vmgi_.m_uPendingCmds = 0;
    ASSERT_EQ(Call([&] { return vmgi_.PlayNextEP(); }), 1);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nPG, 3);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nEP, 1);
    EXPECT_NE(vmgi_.m_uPendingCmds & VR_PRIVATEINFO_TITLE_CHANGE, 0u);
    EXPECT_NE(vmgi_.m_uPendingCmds & VR_PRIVATEINFO_EP_CHANGE, 0u);
    // Nothing after the last program's last entry point.
    std::string log;
    int r = -1;
    log = console([&] { r = vmgi_.PlayNextEP(); });
    EXPECT_EQ(r, 0);
    EXPECT_NE(log.find("PlayNextEP() failed"), std::string::npos) << log;
    // Within a program: entry point 1 to 2, and back.
    ASSERT_EQ(Call([&] { return vmgi_.PlayAtPGEP(2, 1); }), 1);
    vmgi_.m_uPendingCmds = 0;
    ASSERT_EQ(Call([&] { return vmgi_.PlayNextEP(); }), 1);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nEP, 2);
    EXPECT_EQ(vmgi_.m_uPendingCmds & VR_PRIVATEINFO_TITLE_CHANGE, 0u);
    ASSERT_EQ(Call([&] { return vmgi_.PlayPrevEP(); }), 1);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nEP, 1);
    // Program 1 has no entry point and none before it.
    ASSERT_EQ(Call([&] { return vmgi_.PlayAtPGEP(1, 0); }), 1);
    log = console([&] { r = vmgi_.PlayPrevEP(); });
    EXPECT_EQ(r, 0);
    EXPECT_NE(log.find("PlayPrevEP() failed"), std::string::npos) << log;
}

TEST_F(NavPlayTest, StatusOfAnEntryPointPlayed)
{
    Load(play_area(), 300);
    ASSERT_EQ(Call([&] { return vmgi_.PlayAtPGEP(2, 3); }), 1);
    VR_PLAYBACK_STATUS s{};
    ASSERT_EQ(Call([&] { return vmgi_.GetPlaybackStatus(&s); }), 1);
    EXPECT_EQ(s.nWord[VR_STATUS_KIND], VR_STATUS_KIND_PG);
    EXPECT_EQ(s.nWord[VR_STATUS_TITLE_NS], 3);
    EXPECT_EQ(s.nWord[VR_STATUS_TITLE], 2);
    EXPECT_EQ(s.nWord[VR_STATUS_EP_NS], 3);
    EXPECT_EQ(s.nWord[VR_STATUS_EP], 3);
    // Entry point 3 is frame 76 of the program: 3 s and 1 frame.
    EXPECT_EQ(s.nWord[VR_STATUS_ELAPSED_SEC], 3);
    EXPECT_EQ(s.nWord[VR_STATUS_ELAPSED_FRAMES], 1);
    EXPECT_EQ(s.nWord[VR_STATUS_EP_START_SEC], 3);
    EXPECT_EQ(s.nWord[VR_STATUS_EP_START_FRAMES], 1);
    // The program is one cell of 100 frames: 4 s.
    EXPECT_EQ(s.nWord[VR_STATUS_LENGTH_SEC], 4);
    EXPECT_EQ(s.nWord[VR_STATUS_MARK], VR_STATUS_MARK_VALUE);
}

TEST_F(NavPlayTest, InLivePauseTheTitleLengthCountsTheDroppedFront)
{
    Load(play_area(), 300);
    int h = 0, m = 0, sec = 0, f = 0;
    ASSERT_EQ(vmgi_.GetOrgPGLength(1, &h, &m, &sec, &f), 1);
    const int length = h * 3600 + m * 60 + sec;
    // The ring dropped 250 frames, 10 s, from its front; program 1 is
    // being recorded and played.
    vmgi_.m_bLivePause = 1;
    vmgi_.m_nLivePauseOffset = 250;
    vmgi_.m_nRecordingPG = 1;
    ASSERT_EQ(Call([&] { return vmgi_.PlayAtPGEP(1, 0); }), 1);
    struct Case {
        const char* name;
        bool queued;
    };
    for (const Case& c : {Case{"just started", true}, Case{"nothing queued", false}}) {
        SCOPED_TRACE(c.name);
        if (!c.queued)
            vmgi_.xClearTimePosQueue();
        VR_PLAYBACK_STATUS s{};
        ASSERT_EQ(Call([&] { return vmgi_.GetPlaybackStatus(&s); }), 1);
        EXPECT_EQ(s.nWord[VR_STATUS_TITLE], 1);
        EXPECT_EQ(s.nWord[VR_STATUS_LENGTH_SEC], length + 10);
    }
}

TEST_F(NavPlayTest, ThreeRepresentativePicturesAreThreeSegments)
{
    Load(play_area(), 300);
    sim::VrPlayer player(&vmgi_);
    // Each program's picture: frame 10 of cell 1, frame 31 of cell 3 (VOBU
    // 2), the first frame of cell 4.
    const int cells[] = {1, 3, 4};
    const uint32_t ptms[] = {90000 + 9 * kFrame, 2000000 + 30 * kFrame, 3000000};
    for (int k = 0; k < 3; ++k) {
        PGI* p = &dvrIfoPtr<PGI>(dvrIfoPtr<PGCI>(vmgi_.m_pIfoHandle->pORG_PGCI)->pPGI)[k];
        p->i16REP_CN = uint16_t(cells[k]);
        DVR_PTM ptm{};
        ptm.base = ptms[k];
        memcpy(p->REP_PTM, &ptm, sizeof p->REP_PTM);
    }
    VR_REP_PICT_REQ req[3] = {};
    for (int k = 0; k < 3; ++k) {
        req[k].nPG = k + 1;
        req[k].nPlace[0] = 10 + k;
    }
    const VR_REP_PICT_LIST list{3, req};
    ASSERT_EQ(Call([&] { return vmgi_.DecodeMultipleRepPict(&list); }), 1);
    console([&] { player.Pull(400, int(VR_PRIVATEINFO_PLAYBACK_END)); });
    ExpectPicturesShown(vmgi_, player.commands(), 3);
}

TEST_F(NavPlayTest, ProgramsWithoutAPictureArePassedOver)
{
    Load(play_area(), 300);
    sim::VrPlayer player(&vmgi_);
    // Program 2 has a picture at frame 31 of cell 3; programs 1 and 3 none.
    auto* pgi = dvrIfoPtr<PGI>(dvrIfoPtr<PGCI>(vmgi_.m_pIfoHandle->pORG_PGCI)->pPGI);
    for (int k = 0; k < 3; ++k)
        pgi[k].i16REP_CN = 0xFFFF;  // no picture
    pgi[1].i16REP_CN = 3;
    DVR_PTM ptm{};
    ptm.base = 2000000 + 30 * kFrame;
    memcpy(pgi[1].REP_PTM, &ptm, sizeof pgi[1].REP_PTM);
    VR_REP_PICT_REQ req[3] = {};
    for (int k = 0; k < 3; ++k)
        req[k].nPG = k + 1;
    const VR_REP_PICT_LIST list{3, req};
    ASSERT_EQ(Call([&] { return vmgi_.DecodeMultipleRepPict(&list); }), 1);
    console([&] { player.Pull(400, int(VR_PRIVATEINFO_PLAYBACK_END)); });
    ExpectPicturesShown(vmgi_, player.commands(), 1);
    EXPECT_EQ(vmgi_.m_pRepPicts, nullptr);
    // The picture's VOBU 2 of cell 3, read from VOBU 1.
    EXPECT_TRUE(player.data() == blocks(movie_, 144, 20));
}

// ---- an ffmpeg-made program stream -----------------------------------------------------------------

namespace {

// The packs of a DVD program stream that start a VOBU: a navigation pack
// (the system header behind the 14-byte pack header).
std::vector<int> vobu_starts(const std::vector<uint8_t>& vob)
{
    std::vector<int> out;
    for (size_t p = 0; p + VLDVD_BLOCK_SIZE <= vob.size(); p += VLDVD_BLOCK_SIZE) {
        const uint8_t* b = vob.data() + p;
        if (b[14] == 0 && b[15] == 0 && b[16] == 1 && b[17] == 0xBB)
            out.push_back(int(p / VLDVD_BLOCK_SIZE));
    }
    return out;
}

}  // namespace

class NavEndToEndTest : public NavPlayTest {};

TEST_F(NavEndToEndTest, PlayingARecordedProgram)
{
    const vr_streams::Streams& s = vr_streams::get();
    if (!s.made)
        GTEST_SKIP() << "no ffmpeg";
    // 2 s of 625/50 in closed GOPs of 15: VOBUs of 15, 15, 15 and 5 frames.
    const std::vector<uint8_t>& vob = s.pal.vob;
    ASSERT_EQ(vob.size() % VLDVD_BLOCK_SIZE, 0u);
    const int packs = int(vob.size() / VLDVD_BLOCK_SIZE);
    const std::vector<int> starts = vobu_starts(vob);
    ASSERT_EQ(starts.size(), 4u);
    ASSERT_EQ(starts[0], 0);
    constexpr int kFrames = 50;
    using namespace dvr_area;
    Area a;
    a.movie_streams = {Stream{1}};
    Vob v{90000, uint32_t(90000 + (kFrames - 1) * kFrame), 0, {}, {}};
    for (size_t k = 0; k < starts.size(); ++k) {
        const int end = k + 1 < starts.size() ? starts[k + 1] : packs;
        const int frames = std::min(15, kFrames - int(k) * 15);
        ASSERT_LE(end - starts[k], 1023);
        v.vobus.push_back(Vobu{uint16_t(end - starts[k]), uint8_t(2 * frames), 1});
    }
    a.vobs = {v};
    a.programs = {Program{1}};
    a.cells = {movie_cell(1, v.start_ptm, v.end_ptm)};
    Load(a, packs);
    // The recording as the movie VRO, the model opened on it again.
    vmgi_.Close();
    movie_.assign(reinterpret_cast<const char*>(vob.data()), vob.size());
    put_file(std::string(kTree) + "/VR_MOVIE.VRO", movie_);
    int opened = 0;
    console([&] { opened = vmgi_.Open(kTree, DVR_DISC_OTHER_TREE, nullptr, 0); });
    ASSERT_EQ(opened, 1);
    vmgi_.SetReadBuffer(buffer_);

    sim::VrPlayer player(&vmgi_);
    ASSERT_EQ(Call([&] { return vmgi_.PlayAtPG(1); }), 1);
    console([&] { player.PullUntilIdle(2000, 3); });

    // Start commands in table order, then data.
    const std::vector<int> first = commands_before_data(player.answers());
    ASSERT_GE(first.size(), 5u);
    for (size_t k = 1; k < first.size(); ++k)
        EXPECT_LT(order_of(first[k - 1]), order_of(first[k])) << k;
    // The chunks joined are the program's VRO bytes.
    int at = -1, sectors = 0;
    ASSERT_EQ(vmgi_.GetOrgPGAddr(1, &at, &sectors), 1);
    EXPECT_EQ(at, 0);
    EXPECT_EQ(sectors, packs);
    EXPECT_EQ(player.data().size(), vob.size());
    EXPECT_TRUE(player.data() == blocks(movie_, at, sectors));
    // ffprobe counts the recording's frames in them.
    const std::string out = host("/played.vob");
    put_file("/played.vob", player.data());
    const std::string probe = test_command::Probe(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" + out +
        "'");
    EXPECT_EQ(probe.rfind(std::to_string(kFrames), 0), 0u) << probe;
    // The segment end before the playback end; the end state, idle answers
    // with payload byte 0.
    const std::vector<int> cmds = player.commands();
    const auto segEnd = std::find(cmds.begin(), cmds.end(), int(VR_PRIVATEINFO_SEGMENT_END));
    const auto pbEnd = std::find(cmds.begin(), cmds.end(), int(VR_PRIVATEINFO_PLAYBACK_END));
    ASSERT_NE(pbEnd, cmds.end());
    EXPECT_LT(segEnd, pbEnd);
    EXPECT_EQ(vmgi_.m_oVrNav.byNavState, NAV_STATE_END);
    ASSERT_EQ(player.answers().back().payload.size(), 1u);
    EXPECT_EQ(player.answers().back().payload[0], 0);
}

}  // namespace nav_play_test
