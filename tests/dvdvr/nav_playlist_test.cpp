// Playlists and segments through the navigator: the playlist play commands,
// a scene that starts inside its VOB, a program segment, and the pump's
// playlist domain with its end and the repeat wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/dvdvr/nav_play_fixture.h"

namespace nav_playlist_test {

namespace {

constexpr int64_t kFrame = kNavFrame;
constexpr uint32_t kVob1 = 90000, kVob2 = 900000, kVob3 = 2000000;

// Three movie VOBs of four 25-frame VOBUs of 10 blocks each from block 64
// (VOB 1 at 64, VOB 2 at 104, VOB 3 at 144), each an original program of
// one cell of 100 frames. Playlist 1 has no entry points: a scene of VOB 3
// from frame 56 (inside its third VOBU, block 164) to its end, then VOB 1's
// frames 1 to 50. Playlist 2: VOB 3 from frame 56 and VOB 2 whole, with
// entry points at both scenes' starts and at frame 51 of VOB 2.
dvr_area::Area playlist_area()
{
    using namespace dvr_area;
    Area a;
    a.movie_streams = {Stream{1}};
    const std::vector<Vobu> vobus(4, Vobu{10, 50, 2});
    const uint32_t starts[] = {kVob1, kVob2, kVob3};
    for (int k = 0; k < 3; ++k) {
        a.vobs.push_back(Vob{starts[k], uint32_t(starts[k] + 99 * kFrame), uint32_t(64 + 40 * k), vobus, {}});
        a.programs.push_back(Program{1});
        a.cells.push_back(movie_cell(uint16_t(k + 1), starts[k], starts[k] + 99 * kFrame));
    }
    const uint32_t scene = kVob3 + 55 * kFrame;
    a.playlists = {
        Playlist{{movie_cell(3, scene, kVob3 + 99 * kFrame), movie_cell(1, kVob1, kVob1 + 49 * kFrame)}},
        Playlist{{movie_cell(3, scene, kVob3 + 99 * kFrame, {scene}),
                  movie_cell(2, kVob2, kVob2 + 99 * kFrame, {kVob2, kVob2 + 50 * kFrame})}},
    };
    return a;
}

}  // namespace

class NavPlaylistTest : public NavPlayTest {
protected:
    void SetUp() override
    {
        NavPlayTest::SetUp();
        Load(playlist_area(), 300);
    }

    // The payload of the first command `type` handed out.
    template <typename T>
    static T first_payload(const sim::VrPlayer& player, uint32_t type)
    {
        T out{};
        for (const auto& a : player.answers()) {
            if (a.type == int(type) && a.payload.size() == sizeof out) {
                memcpy(&out, a.payload.data(), sizeof out);
                break;
            }
        }
        return out;
    }

    static bool has(const std::vector<int>& cmds, uint32_t type)
    {
        return std::find(cmds.begin(), cmds.end(), int(type)) != cmds.end();
    }
};

TEST_F(NavPlaylistTest, PlaylistNumbersAndEntryPointsAreChecked)
{
    struct Case {
        const char* name;
        std::function<int(CRTR_VMGI&)> play;
        int result;
    };
    const Case cases[] = {
        {"playlist 0", [](CRTR_VMGI& m) { return m.PlayAtPL(0); }, 0},
        {"playlist 3", [](CRTR_VMGI& m) { return m.PlayAtPL(3); }, 0},
        {"playlist 2", [](CRTR_VMGI& m) { return m.PlayAtPL(2); }, 1},
        {"entry point 3 of 3", [](CRTR_VMGI& m) { return m.PlayAtPLEP(2, 3); }, 1},
        {"entry point 4 of 3", [](CRTR_VMGI& m) { return m.PlayAtPLEP(2, 4); }, 0},
        {"entry point -1", [](CRTR_VMGI& m) { return m.PlayAtPLEP(2, -1); }, 0},
        {"entry point 0", [](CRTR_VMGI& m) { return m.PlayAtPLEP(1, 0); }, 1},
        {"no playlist 3", [](CRTR_VMGI& m) { return m.PlayAtPLEP(3, 1); }, 0},
        {"segment of playlist 3", [](CRTR_VMGI& m) { return m.PlayPLSegment(3, 0, 0, -1, 0); }, 0},
        {"segment of program 4", [](CRTR_VMGI& m) { return m.PlayPGSegment(4, 0, 0, -1, 0); }, 0},
        {"segment past the program", [](CRTR_VMGI& m) { return m.PlayPGSegment(3, 0, 0, 5, 0); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console([&] { vmgi_.SetNavPlayMode(VR_NAV_PLAY_MODE_STOP); });
        int result = -1;
        const std::string log = console([&] { result = c.play(vmgi_); });
        EXPECT_EQ(result, c.result);
        if (c.result == 0) {
            EXPECT_NE(log.find("failed"), std::string::npos) << log;
            EXPECT_EQ(vmgi_.m_uPendingCmds, 0u) << "a refusal starts nothing";
            EXPECT_EQ(vmgi_.m_oVrNav.oRead.nCell, 0);
        } else {
            EXPECT_NE(vmgi_.m_uPendingCmds & VR_PRIVATEINFO_NEW_PLAYBACK, 0u);
        }
    }
}

TEST_F(NavPlaylistTest, EntryPointsOfAPlaylistStartTheirVobu)
{
    struct Case {
        int ep;
        int cell;
        int vobu;  // read first: the one before the entry point's, when it has one
        int block;
    };
    const Case cases[] = {
        {1, 1, 2, 154},  // the scene's start, frame 56 of VOB 3 in VOBU 3
        {2, 2, 1, 104},
        {3, 2, 2, 114},  // frame 51 of VOB 2, in VOBU 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ep);
        ASSERT_EQ(Call([&] { return vmgi_.PlayAtPLEP(2, c.ep); }), 1);
        const VR_NAV_POS& r = vmgi_.m_oVrNav.oRead;
        EXPECT_EQ(r.nPL, 2);
        EXPECT_EQ(r.nPGC, 2);
        EXPECT_EQ(r.nEP, c.ep);
        EXPECT_EQ(r.nCell, c.cell);
        EXPECT_EQ(r.nVOBU, c.vobu);
        EXPECT_EQ(vmgi_.m_oVrNav.nReadBlk, c.block);
        EXPECT_NE(vmgi_.m_uPendingCmds & VR_PRIVATEINFO_EP_CHANGE, 0u);
    }
    // -1 is the playlist shown.
    vmgi_.SetNavDomain(2);
    ASSERT_EQ(Call([&] { return vmgi_.PlayAtPLEP(-1, 2); }), 1);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nPL, 2);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nCell, 2);
}

TEST_F(NavPlaylistTest, AScenePlaysFromTheVobuHoldingItsStart)
{
    // Playlist 1 without entry points, and the whole playlist as a segment:
    // both read from VOBU 2 of VOB 3 (the one before the scene's VOBU 3)
    // and skip to the scene's frame 56, then play VOB 1's frames 1 to 50
    // to the playlist's end.
    struct Case {
        const char* name;
        std::function<int(CRTR_VMGI&)> play;
        int64_t length;  // of the first range
    };
    const Case cases[] = {
        {"playlist", [](CRTR_VMGI& m) { return m.PlayAtPL(1); }, 44 * kFrame},
        {"segment", [](CRTR_VMGI& m) { return m.PlayPLSegment(1, 0, 0, -1, 0); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console([&] { vmgi_.SetNavPlayMode(VR_NAV_PLAY_MODE_STOP); });
        vmgi_.SetNavDomain(2);
        sim::VrPlayer player(&vmgi_);
        ASSERT_EQ(Call([&] { return c.play(vmgi_); }), 1);
        console([&] { player.PullUntilIdle(400, 3); });
        EXPECT_TRUE(player.data() == blocks(movie_, 154, 30) + blocks(movie_, 64, 20));
        // VOBU 2's 25 frames and 5 of VOBU 3 are skipped; the picture shows
        // from frame 56 on.
        const auto range = first_payload<VR_DECODE_RANGE>(player, VR_PRIVATEINFO_DECODE_RANGE);
        EXPECT_EQ(range.i64Skip, 30 * kFrame);
        EXPECT_EQ(range.i64Length, c.length);
        EXPECT_EQ(first_payload<VR_PRESENT_RANGE>(player, VR_PRIVATEINFO_PRESENT_RANGE).i64From,
                  30 * kFrame + 12 * kFrame);
        EXPECT_TRUE(has(player.commands(), VR_PRIVATEINFO_PLAYBACK_END));
        EXPECT_EQ(vmgi_.m_oVrNav.byNavState, NAV_STATE_END);
    }
}

TEST_F(NavPlaylistTest, APlaylistSegmentFromAnotherStartStartsNothing)
{
    ASSERT_EQ(Call([&] { return vmgi_.PlayAtPG(1); }), 1);
    vmgi_.m_uPendingCmds = 0;
    int result = -1;
    const std::string log = console([&] { result = vmgi_.PlayPLSegment(1, 1, 0, -1, 0); });
    EXPECT_EQ(result, 1);
    EXPECT_NE(log.find("PlayPLSegment() failed"), std::string::npos) << log;
    EXPECT_EQ(vmgi_.m_uPendingCmds, VR_PRIVATEINFO_NEW_PLAYBACK);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nPG, 1) << "the program plays on";
    EXPECT_EQ(vmgi_.m_bySegment, 0);
}

TEST_F(NavPlaylistTest, AProgramSegmentPlaysFromItsFrameToItsEnd)
{
    struct Case {
        const char* name;
        int startSec, startFrame, endSec;
        int firstBlock, blocks;
        int64_t skip;
    };
    const Case cases[] = {
        // The whole program: from its first VOBU on.
        {"whole", 0, 0, -1, 144, 40, 0},
        // Frames 60 to 75: VOBU 3 read from VOBU 2 on, 25 + 9 frames skipped.
        {"frames 60 to 75", 2, 10, 3, 154, 20, 34 * kFrame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console([&] { vmgi_.SetNavPlayMode(VR_NAV_PLAY_MODE_STOP); });
        sim::VrPlayer player(&vmgi_);
        ASSERT_EQ(Call([&] { return vmgi_.PlayPGSegment(3, c.startSec, c.startFrame, c.endSec, 0); }), 1);
        EXPECT_EQ(vmgi_.m_bySegment, 1);
        console([&] { player.PullUntilIdle(400, 3); });
        EXPECT_TRUE(player.data() == blocks(movie_, c.firstBlock, c.blocks));
        EXPECT_EQ(first_payload<VR_DECODE_RANGE>(player, VR_PRIVATEINFO_DECODE_RANGE).i64Skip, c.skip);
        EXPECT_EQ(first_payload<VR_DECODE_RANGE>(player, VR_PRIVATEINFO_DECODE_RANGE).i64Length, -1);
        EXPECT_TRUE(has(player.commands(), VR_PRIVATEINFO_PLAYBACK_END));
        EXPECT_EQ(vmgi_.m_oVrNav.byNavState, NAV_STATE_END);
    }
    // -1 is the program shown.
    ASSERT_EQ(Call([&] { return vmgi_.PlayAtPG(2); }), 1);
    ASSERT_EQ(Call([&] { return vmgi_.PlayPGSegment(-1, 0, 0, -1, 0); }), 1);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nPG, 2);
    EXPECT_EQ(vmgi_.m_oSegment.nEndCell, 2);
}

TEST_F(NavPlaylistTest, InRepeatThePlaylistEndWaitsForTheDecoderAndStartsAgain)
{
    vmgi_.SetNavDomain(2);
    sim::VrPlayer player(&vmgi_);
    ASSERT_EQ(Call([&] { return vmgi_.PlayAtPL(1); }), 1);
    ASSERT_EQ(vmgi_.SetRepeatMode(1), 1);
    EXPECT_EQ(vmgi_.m_nRepeatPL, 1);
    console([&] { player.PullUntilIdle(400, 3); });
    EXPECT_TRUE(player.data() == blocks(movie_, 154, 30) + blocks(movie_, 64, 20));
    EXPECT_EQ(vmgi_.m_oVrNav.byNavState, NAV_STATE_WAITFORPLAYTOPGEND);
    EXPECT_FALSE(has(player.commands(), VR_PRIVATEINFO_PLAYBACK_END));

    // The decoder plays what it was handed: the playlist starts again.
    player.StartPresentation(kVob3 + 50 * kFrame + vmgi_.GetPTSOffset());
    console([&] { player.Decode(20 * 90000, kFrame); });
    EXPECT_EQ(vmgi_.m_oVrNav.byNavState, NAV_STATE_RESTARTED);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nPL, 1);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nCell, 1);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nVOBU, 2);
    player.ClearAnswers();
    console([&] { player.Pull(2); });
    ASSERT_EQ(player.answers().size(), 2u);
    EXPECT_EQ(player.answers()[0].type, int(VR_PRIVATEINFO_FLUSH));
    EXPECT_EQ(player.answers()[1].type, int(VR_PRIVATEINFO_SEGMENT_END)) << "the playlist's segment closes";
    console([&] { PullUntil(player, VR_NAV_DATA, 60); });
    EXPECT_TRUE(player.data() == blocks(movie_, 154, 6)) << "from the scene's VOBU again, to its 32-block unit";
}

}  // namespace nav_playlist_test
