// The simulated playback application against the model: the answers it
// pulls, and the reports its decoder sends.
#include <gtest/gtest.h>

#include "sim/video/vr_player/vr_player.h"
#include "tests/dvdvr/nav_fixture.h"

namespace vr_player_test {

class VrPlayerTest : public NavTest {};

TEST_F(VrPlayerTest, IdleAnswersCarryWhetherTheRecordingPlays)
{
    Load(nav_area(), 1100);
    sim::VrPlayer player(&vmgi_);
    EXPECT_EQ(vmgi_.m_pCacheBuf != nullptr, true);
    // Nothing chosen and the first title already started once.
    vmgi_.m_oVrNav.bAutoStarted = 1;
    console([&] { player.Pull(3); });
    ASSERT_EQ(player.answers().size(), 3u);
    for (const auto& a : player.answers()) {
        EXPECT_EQ(a.type, VR_PRIVATEINFO_NAV_IDLE);
        ASSERT_EQ(a.payload.size(), 1u);
        EXPECT_EQ(a.payload[0], 0);
    }
    // Program 2 being recorded and played, read to its end: the position is
    // far enough from the write position (no guard) and nothing is pending.
    vmgi_.m_nRecordingPG = 2;
    vmgi_.m_nTimeshiftGuard = 0;
    Place(0, 2, 2, 1);
    vmgi_.m_oVrNav.byNavState = NAV_STATE_END;
    vmgi_.m_uPendingCmds = 0;
    player.ClearAnswers();
    console([&] { player.PullUntilIdle(10, 2); });
    ASSERT_EQ(player.answers().size(), 2u);
    EXPECT_EQ(player.answers()[0].payload[0], 1);
    EXPECT_TRUE(player.data().empty());
}

TEST_F(VrPlayerTest, AFrozenPictureMakesTheModelDropRecords)
{
    Load(nav_area(), 1100);
    sim::VrPlayer player(&vmgi_);
    vmgi_.xClearTimePosQueue();
    for (int v = 1; v <= 3; ++v) {
        Place(0, 1, 1, v);
        vmgi_.xEnQueue_TimePos();
    }
    player.StartPresentation(12345);
    player.SetFrozen(true);
    const int64_t clock = player.clock();
    EXPECT_EQ(player.Decode(90000, 9000), 10);
    EXPECT_EQ(player.clock() - clock, 90000);
    EXPECT_EQ(player.pts(), 12345);
    EXPECT_EQ(vmgi_.m_aTimePosQueue.GetSize(), 3) << "not yet a second";
    player.Decode(18000, 9000);
    EXPECT_EQ(vmgi_.m_aTimePosQueue.GetSize(), 2);

    // Paused: the clock runs, the picture stays, nothing is dropped.
    player.SetFrozen(false);
    player.SetPaused(true);
    vmgi_.m_oVrNav.byPlayMode = VR_NAV_PLAY_MODE_PAUSE;
    player.Decode(5 * 90000, 9000);
    EXPECT_EQ(vmgi_.m_aTimePosQueue.GetSize(), 2);
    EXPECT_EQ(player.pts(), 12345);
}

}  // namespace vr_player_test
