// The navigator while the program it plays is being recorded: the short
// waits near the write position, fast playback catching the recording and
// the play commands' guard. The last cell of the original chain is the one
// being recorded (the recording appends' cell count).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/dvdvr/nav_play_fixture.h"

namespace nav_recording_test {

namespace {

// One program being recorded: a cell of four 25-frame VOBUs and a last cell
// of thirty 12-frame VOBUs of one block each (360 frames) from block 104,
// with an entry point at its second VOBU.
dvr_area::Area recording_area()
{
    using namespace dvr_area;
    Area a;
    a.movie_streams = {Stream{1}};
    a.vobs = {Vob{90000, uint32_t(90000 + 99 * kNavFrame), 64, std::vector<Vobu>(4, Vobu{10, 50, 2}), {}},
              Vob{900000, uint32_t(900000 + 359 * kNavFrame), 104, std::vector<Vobu>(30, Vobu{1, 24, 1}), {}}};
    a.programs = {Program{2}};
    a.cells = {movie_cell(1, 90000, 90000 + 99 * kNavFrame),
               movie_cell(2, 900000, 900000 + 359 * kNavFrame, {uint32_t(900000 + 12 * kNavFrame)})};
    return a;
}

}  // namespace

class NavRecordingTest : public NavPlayTest {
protected:
    void SetUp() override
    {
        NavPlayTest::SetUp();
        Load(recording_area(), 200);
        vmgi_.m_nRecordingPG = 1;
        vmgi_.m_nTimeshiftGuard = 12;
    }

    // The read position on VOBU `vobu` of the last cell, playing forward.
    void At(int vobu, VR_NAV_STATE state)
    {
        Place(0, 1, 2, vobu);
        vmgi_.m_oVrNav.nSpeed = VR_NAV_NORMAL_SPEED;
        vmgi_.m_oVrNav.byNavState = state;
    }

    sim::VrPlayer::Answer Next(sim::VrPlayer& player)
    {
        console([&] { player.Pull(1); });
        return player.answers().back();
    }
};

TEST_F(NavRecordingTest, AShortWaitNearTheWritePosition)
{
    sim::VrPlayer player(&vmgi_);
    // Twelve VOBUs before the write position: a short wait on every call.
    At(18, NAV_STATE_PLAY);
    for (int k = 0; k < 3; ++k) {
        const auto a = Next(player);
        EXPECT_EQ(a.type, int(VR_PRIVATEINFO_NAV_WAIT)) << k;
        ASSERT_EQ(a.payload.size(), 1u);
        EXPECT_EQ(a.payload[0], 1);
        EXPECT_EQ(vmgi_.m_oVrNav.byNavState, NAV_STATE_WAITFORPLAYTOPGEND);
    }
    // Fourteen before: not near, but not far enough to read on.
    At(16, NAV_STATE_WAITFORPLAYTOPGEND);
    auto a = Next(player);
    EXPECT_EQ(a.type, VR_PRIVATEINFO_NAV_IDLE);
    ASSERT_EQ(a.payload.size(), 1u);
    EXPECT_EQ(a.payload[0], 1);
    EXPECT_EQ(vmgi_.m_oVrNav.byNavState, NAV_STATE_WAITFORPLAYTOPGEND);
    // Fifteen before: reading resumes.
    At(15, NAV_STATE_WAITFORPLAYTOPGEND);
    a = Next(player);
    EXPECT_EQ(vmgi_.m_oVrNav.byNavState, NAV_STATE_PLAY);
    EXPECT_EQ(a.type, VR_NAV_DATA);
    EXPECT_TRUE(player.data() == blocks(movie_, 104 + 14, 1));
}

TEST_F(NavRecordingTest, FastPlaybackCatchingTheRecordingDropsToNormalSpeed)
{
    // The owner's 2x rate: the decoder plays every picture faster, the
    // navigator reads as at normal speed (no I-picture scan).
    sim::VrPlayer player(&vmgi_);
    At(18, NAV_STATE_PLAY);
    vmgi_.m_oVrNav.nPlayRate = 512;
    EXPECT_EQ(Next(player).type, int(VR_PRIVATEINFO_NEW_PLAYBACK));
    EXPECT_EQ(vmgi_.m_oVrNav.nSpeed, VR_NAV_NORMAL_SPEED);
    EXPECT_EQ(vmgi_.m_oVrNav.nPlayRate, uint32_t(VR_NAV_NORMAL_SPEED));
    EXPECT_NE(vmgi_.m_uPendingCmds & VR_PRIVATEINFO_PLAYBACK_CATCH_RECORD, 0u);
    // Still near at normal speed: the short wait goes first (table order),
    // on every call, and the catch-up report waits behind it.
    EXPECT_EQ(Next(player).type, int(VR_PRIVATEINFO_NAV_WAIT));
    EXPECT_EQ(Next(player).type, int(VR_PRIVATEINFO_NAV_WAIT));
    // The recording has moved on: the catch-up report comes out.
    At(15, NAV_STATE_WAITFORPLAYTOPGEND);
    vmgi_.m_uPendingCmds = VR_PRIVATEINFO_PLAYBACK_CATCH_RECORD;
    EXPECT_EQ(Next(player).type, int(VR_PRIVATEINFO_PLAYBACK_CATCH_RECORD));
}

TEST_F(NavRecordingTest, PlayCommandsKeepAwayFromTheWritePosition)
{
    // 360 frames less 12 guard VOBUs of 12 frames: frame 215 of the last
    // cell may be played, 216 not (the first cell counts 99 frames).
    EXPECT_EQ(Call([&] { return vmgi_.PlayAtPGTime(1, 0, 99 + 215); }), 1);
    EXPECT_EQ(Call([&] { return vmgi_.PlayAtPGTime(1, 0, 99 + 216); }), 0);
    EXPECT_EQ(Call([&] { return vmgi_.PlayAtPGTime(1, 0, 50); }), 1);
    // The entry point in the last cell: refused when the cell has fewer
    // VOBUs than the guard.
    EXPECT_EQ(Call([&] { return vmgi_.PlayAtPGEP(1, 1); }), 1);
    vmgi_.m_nTimeshiftGuard = 31;
    EXPECT_EQ(Call([&] { return vmgi_.PlayAtPGEP(1, 1); }), 0);
    // The step to that entry point logs the cell and its VOBUs.
    ASSERT_EQ(Call([&] { return vmgi_.PlayAtPGEP(1, 0); }), 1);
    vmgi_.m_oVrNav.oRead.nEP = 0;
    int r = -1;
    const std::string log = console([&] { r = vmgi_.PlayNextEP(); });
    EXPECT_EQ(r, 0);
    EXPECT_NE(log.find("PlayNextEP()- c:2 / 2, vobu of cell = 30"), std::string::npos) << log;
    EXPECT_NE(log.find("PlayNextEP()- the EP to play is within the safe range of timeshift!!"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("#######"), std::string::npos) << log;
    // Not the recording: no guard.
    vmgi_.m_nRecordingPG = 0;
    EXPECT_EQ(Call([&] { return vmgi_.PlayAtPGEP(1, 1); }), 1);
}


TEST_F(NavRecordingTest, TheGuardsHoldOnlyWhileTheRecordingIsPlayed)
{
    // A guard longer than the last cell: every target in it is too near.
    vmgi_.m_nTimeshiftGuard = 31;
    struct Case {
        const char* name;
        std::function<int(CRTR_VMGI&)> play;
    };
    const Case cases[] = {
        {"entry point", [](CRTR_VMGI& m) { return m.PlayAtPGEP(1, 1); }},
        {"time", [](CRTR_VMGI& m) { return m.PlayAtPGTime(1, 0, 99 + 100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing played: the jump into the recording is the pump's to hold
        // back near the write position, not the command's.
        console([&] { vmgi_.SetNavPlayMode(VR_NAV_PLAY_MODE_STOP); });
        ASSERT_FALSE(vmgi_.xIsPlayingRecording());
        EXPECT_EQ(Call([&] { return c.play(vmgi_); }), 1);
        EXPECT_EQ(vmgi_.m_oVrNav.oRead.nCell, 2);
        // Now the recording plays: the same command is refused.
        ASSERT_TRUE(vmgi_.xIsPlayingRecording());
        EXPECT_EQ(Call([&] { return c.play(vmgi_); }), 0);
    }
}

}  // namespace nav_recording_test
