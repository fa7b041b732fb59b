// The analogue-TV sound interface: standard choice, status record,
// selections, counted mute, hand-shakes and signal watches.
#include <chrono>

#include "atv_fixture.h"

namespace atv_interface_test {

namespace {

// Walks the standard choice through mono-only replacement, the path bits and the "none" standard.
// No thread runs here, so what is checked is the effect of the call itself, before any detection
// step.
TEST_F(AtvTest, SetSoundStandardWithMonoOnlyAndRegionGroup)
{
    Audio_AtvSetMonoOnly(1);
    std::string out = printed([] { EXPECT_EQ(Audio_AtvSetSoundStandard(7, 6), 0); });
    EXPECT_NE(out.find("[AUDIO][ATV] set sound std( 7 6 )\n[AUDIO][ATV] ( Mono 1 0)\n"), std::string::npos) << out;
    // Mono-only replaces the requested 6 by 4, and the register field gets the replacement too, so
    // the driver state and the hardware agree.
    EXPECT_EQ(g_atv.requested, 4);
    EXPECT_EQ(g_atv.regionGroup, 1);
    EXPECT_EQ(set_standard(), 4u);
    // The call only asks for a restart, which a later step carries out. The mute is taken at once
    // and counted, so the sound is already off while the old detection is being replaced.
    EXPECT_EQ(g_atv.scanRestart, 1);
    EXPECT_EQ(g_atv.muteCount, 1);
    EXPECT_TRUE(atv_muting());
    EXPECT_EQ(count(out, "[AUDIO][APP] Mute[3] CH:0x3\n"), 1u);
    EXPECT_EQ(clocks(), (std::vector<int32_t>{0}));
    EXPECT_EQ(regs().peek(0xb80325c4), 0x100u);
    // Path: bit 8 clear for a standard other than L, bits 10:9 = 2 without BTSC.
    EXPECT_EQ((regs().peek(0xb8006200) >> 8) & 7, 4u);

    Audio_AtvSetMonoOnly(0);
    printed([] { Audio_AtvSetSoundStandard(5, 13); });
    EXPECT_EQ(g_atv.requested, 13);
    // 5 is binary 101: standard 13 sets bit 8, while bits 10:9 stay at 2. The BTSC standard below
    // clears all three bits.
    EXPECT_EQ((regs().peek(0xb8006200) >> 8) & 7, 5u);
    printed([] { Audio_AtvSetSoundStandard(3, 1); });
    EXPECT_EQ((regs().peek(0xb8006200) >> 8) & 7, 0u);

    // No standard: no restart and no clock.
    g_atv.scanRestart = 0;
    printed([] { Audio_AtvSetSoundStandard(0, 31); });
    EXPECT_EQ(g_atv.scanRestart, 0);
    // The three real standards above sent one clock each, and 31 added none.
    EXPECT_EQ(clocks().size(), 3u);
}

// One row sets the driver state and registers, then names the status record expected from them. In
// the rows, output 0 is mono or nothing special, 1 stereo, 2 and 3 the single dual channels, 4
// both of them and 5 SAP.
struct InfoCase {
    const char* what;
    int32_t standard;
    int32_t mode;      // NICAM mode, BTSC state or A2 mode
    // Goes into bits 5:4 of 0xb8006200. For NICAM, 0 means the FM carrier is heard, so the same
    // stereo mode gives output 0 and digital 0 there, but output 1 and digital 1 with select 2.
    uint32_t select;
    bool monoOutput;   // both output selectors at 2
    int32_t kind;
    int32_t output;
    int32_t analogMode;
    int32_t nicamMode;
    uint8_t digital;
};

// The BTSC state 4 rows show the precedence: select 3 gives SAP whatever the state's stereo part,
// and with select 2 the output selectors decide between stereo and mono.
const InfoCase kInfo[] = {
    {"MN FM2", 3, 0, 2, false, 4, 0, 0, 0, 0},
    {"none", 31, 0, 0, false, 4, 0, 0, 0, 0},
    {"D/K mono", 7, 0, 2, false, 0, 0, 0, 0, 0},
    {"NICAM stereo on FM", 11, 1, 0, false, 1, 0, 0, 1, 0},
    {"NICAM stereo", 11, 1, 2, false, 1, 1, 0, 1, 1},
    {"NICAM dual A", 6, 2, 2, false, 1, 2, 0, 2, 1},
    {"NICAM dual B", 6, 2, 3, false, 1, 3, 0, 2, 1},
    {"NICAM dual both", 15, 2, 1, false, 1, 4, 0, 2, 1},
    {"NICAM mono", 15, 0, 2, false, 1, 0, 0, 0, 1},
    {"BTSC SAP off", 1, 3, 2, false, 3, 0, 3, 0, 0},
    {"BTSC SAP", 1, 3, 3, false, 3, 5, 3, 0, 0},
    {"BTSC stereo SAP", 1, 4, 3, false, 3, 5, 4, 0, 0},
    {"BTSC stereo SAP main mono", 1, 4, 2, true, 3, 0, 4, 0, 0},
    {"BTSC stereo SAP main", 1, 4, 2, false, 3, 1, 4, 0, 0},
    {"BTSC stereo", 1, 1, 2, false, 3, 1, 1, 0, 0},
    {"BTSC stereo as mono", 1, 1, 2, true, 3, 0, 1, 0, 0},
    {"BTSC mono", 1, 0, 2, false, 3, 0, 0, 0, 0},
    {"A2 stereo", 8, 1, 2, false, 2, 1, 1, 0, 0},
    {"A2 stereo off", 8, 1, 0, false, 2, 0, 1, 0, 0},
    {"A2 dual B", 5, 2, 3, false, 2, 3, 2, 0, 0},
    {"A2 dual both", 2, 2, 1, false, 2, 4, 2, 0, 0},
};

TEST_F(AtvTest, SoundInfoByKindStateAndSelect)
{
    for (const InfoCase& c : kInfo) {
        SCOPED_TRACE(c.what);
        g_atv.current = c.standard;
        // All three modes get the same value, so a record that took the mode of another kind would
        // fail: the NICAM stereo row has an A2 mode of 1 as well, yet expects analogMode 0.
        g_atv.nicamMode = g_atv.btscState = g_atv.a2Mode = c.mode;
        regs().poke(0xb8006200, c.select << 4);
        // 0xa in bits 19:16 is two 2-bit selectors, each at 2; 0x1 is the setting used for
        // ordinary output.
        regs().poke(0xb8006550, c.monoOutput ? 0xa0000 : 0x10000);
        AtvSoundInfo info{};
        EXPECT_EQ(Audio_AtvGetSoundInfo(&info), 0);
        EXPECT_EQ(info.standard, c.standard);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.output, c.output);
        EXPECT_EQ(info.analog_mode, c.analogMode);
        EXPECT_EQ(info.nicam_mode, c.nicamMode);
        EXPECT_EQ(info.digital, c.digital);
        EXPECT_EQ(info.nicam, c.kind == 1 ? 1 : 0);
        // No row expects -1, so a getter that leaves its result unwritten fails.
        int32_t play = -1, mode = -1, sap = -1;
        Audio_AtvGetPlayCode(&play);
        Audio_AtvGetPlayMode(&mode);
        Audio_AtvGetStereoSap(&sap);
        // The play code is the output plus one for 1 to 4, so stereo gives 2. Otherwise it falls
        // back to the digital flag: NICAM mono gives 1, and SAP, output 5, gives 0.
        EXPECT_EQ(play, c.output >= 1 && c.output <= 4 ? c.output + 1 : c.digital);
        EXPECT_EQ(mode, c.output >= 1 && c.output <= 4 ? c.output : 0);
        EXPECT_EQ(sap, c.output == 1 ? 1 : c.output == 5 ? 2 : 0);
    }
}

TEST_F(AtvTest, CountedMuteOfTheAtvPath)
{
    // The count goes 1, 2, 1. Only the step from 0 to 1 reaches requester 3, so the log holds one
    // mute and no unmute yet.
    std::string out = printed([] {
        Audio_AtvTvMute(1, 3);
        Audio_AtvTvMute(1, 3);
        Audio_AtvTvMute(0, 3);
    });
    EXPECT_EQ(g_atv.muteCount, 1);
    EXPECT_TRUE(atv_muting());
    EXPECT_EQ(count(out, "[AUDIO][APP] Mute[3] CH:0x3\n"), 1u);
    EXPECT_EQ(count(out, "Unmute[3]"), 0u);
    EXPECT_NE(out.find("[AUDIO][ATV] tv Mute = 2 \n[AUDIO][ATV] tv Mute = 1 \n"), std::string::npos) << out;

    // This unmute takes the count from 1 to 0 and therefore releases the requester.
    out = printed([] { Audio_AtvTvMute(0, 3); });
    EXPECT_FALSE(atv_muting());
    EXPECT_EQ(count(out, "[AUDIO][APP] Unmute[3] CH:0x3\n"), 1u);
    // At count 0 an unmute is passed on again.
    out = printed([] { Audio_AtvTvMute(0, 3); });
    // The count stops at 0 instead of going negative, which would swallow the next mute.
    EXPECT_EQ(g_atv.muteCount, 0);
    EXPECT_EQ(count(out, "[AUDIO][APP] Unmute[3] CH:0x3\n"), 1u);

    // After the reset the count and the requester disagree on purpose: count 0, mute still held.
    // Because an unmute at count 0 is passed on, a later one can still release it.
    printed([] {
        Audio_AtvTvMute(1, 3);
        Audio_AtvTvMute(1, 3);
        Audio_AtvResetTvMute();
    });
    EXPECT_EQ(g_atv.muteCount, 0);
    EXPECT_TRUE(atv_muting());  // the reset touches no mute
}

TEST_F(AtvTest, Selections)
{
    // For BTSC, on and choice stand for the stereo and SAP flags; for the other kinds they are the
    // on flag and the channel choice.
    struct Case {
        int kind;  // 0 A2, 1 NICAM, 2 BTSC
        uint32_t v;
        int32_t on, choice;
    };
    // Zero switches a kind off. Above that the choice is the value less an offset: A2 value 4
    // gives 4 - 2 = 2, NICAM value 5 gives 5 - 3 = 2.
    const Case cases[] = {
        {0, 0, 0, 0}, {0, 2, 1, 0}, {0, 3, 1, 1}, {0, 4, 1, 2}, {1, 0, 0, 0}, {1, 3, 1, 0},
        {1, 4, 1, 1}, {1, 5, 1, 2}, {2, 0, 0, 0}, {2, 1, 1, 0}, {2, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.v);
        // Cleared for each case, so a "not done" answer below can only come from the selection
        // just made. No step runs to complete it.
        g_atv.a2Pending = g_atv.nicamPending = g_atv.btscPending = 0;
        std::string out;
        if (c.kind == 0) {
            out = printed([&] { EXPECT_EQ(Audio_AtvSelectA2(c.v), 0); });
            EXPECT_EQ(g_atv.a2On, c.on);
            EXPECT_EQ(g_atv.a2Choice, c.choice);
            EXPECT_EQ(Audio_AtvIsA2SelectDone(), 0);
        } else if (c.kind == 1) {
            out = printed([&] { EXPECT_EQ(Audio_AtvSelectNicam(c.v), 0); });
            EXPECT_EQ(g_atv.nicamOn, c.on);
            EXPECT_EQ(g_atv.nicamChoice, c.choice);
            EXPECT_EQ(Audio_AtvIsNicamSelectDone(), 0);
        } else {
            out = printed([&] { EXPECT_EQ(Audio_AtvSelectBtsc(c.v), 0); });
            EXPECT_EQ(g_atv.btscStereo, c.on);
            EXPECT_EQ(g_atv.btscSap, c.choice);
            EXPECT_EQ(Audio_AtvIsBtscSelectDone(), 0);
        }
        EXPECT_FALSE(out.empty());
    }
    // An unsupported BTSC value still returns 0, but leaves the flags of the last case (1 and 1)
    // and raises no pending selection, so the done query answers 1.
    g_atv.btscPending = 0;
    EXPECT_EQ(printed([] { EXPECT_EQ(Audio_AtvSelectBtsc(3), 0); }), " not yet implement  sound selec");
    EXPECT_EQ(g_atv.btscStereo, 1);
    EXPECT_EQ(g_atv.btscSap, 1);
    EXPECT_EQ(Audio_AtvIsBtscSelectDone(), 1);
    EXPECT_EQ(printed([] { Audio_AtvSelectA2(5); }), "sound sel A2l 1 2 \n");
    // The choice is still 2, as value 4 left it in the table.
    EXPECT_EQ(g_atv.a2Choice, 2);
}

TEST_F(AtvTest, Settings)
{
    // Bit 0x200 is named in both arguments and is set in the result 0x6bf, so the second argument
    // wins.
    EXPECT_EQ(printed([] { Audio_AtvChangeCapabilities(0x200, 0x600); }),
              "[AUDIO][ATV] change flag 200  600 \n[AUDIO][ATV] new flag 6bf  \n");
    // The low threshold is flag 0x800: 0x6421000 becomes 0x6421800, and switching it off restores
    // the former word.
    EXPECT_EQ(printed([] { Audio_AtvSetLowThreshold(1); }), "[AUDIO][ATV] flag 6421800  \n");
    printed([] { Audio_AtvSetLowThreshold(0); });
    EXPECT_EQ(g_atvConfig.flags, 0x06421000u);
    Audio_AtvSetAutoChange(1);
    EXPECT_EQ(g_atv.autoChange, 127);
    // Only 1 is shown to enable the automatic change, stored as 127; 2 is not taken as true but
    // stores 0.
    Audio_AtvSetAutoChange(2);
    EXPECT_EQ(g_atv.autoChange, 0);
    EXPECT_EQ(printed([] { Audio_AtvSetScanTrace(1); }), "audio tv sw scan 1 \n");
    EXPECT_EQ(printed([] { Audio_AtvSetPrintTrace(1); }), "audio tv printf 1 \n");
    // The scan trace is bit 0 and the print trace bit 1, so clearing the first leaves 2.
    EXPECT_EQ(g_atv.trace, 3u);
    printed([] { Audio_AtvSetScanTrace(0); });
    EXPECT_EQ(g_atv.trace, 2u);
}

TEST_F(AtvTest, PostTvStateGivesUpAfter3000Waits)
{
    // With no thread to take the state, each wait advances virtual time by 10 ms: 3000 waits make
    // 30000 ms. The caller then goes on and still prints the finish line.
    auto start = board().clock().uptime_ns();
    std::string out = printed([] { Audio_AtvPostTvState(1); });
    EXPECT_EQ(count(out, "TVwait change status 1 \n"), 3000u);
    const std::string last = "TV change  1 finish \n";
    EXPECT_EQ(out.rfind(last), out.size() - last.size());
    EXPECT_EQ((board().clock().uptime_ns() - start) / 1'000'000, 30'000u);
    EXPECT_EQ(g_atvTv.pending.load(), 1);  // still pending for the thread
    // Stands in for the thread's tick: the request comes into force and the pending mark is
    // cleared.
    Audio_AtvTakeTvState();
    EXPECT_EQ(g_atvTv.inForce.load(), 1);
    EXPECT_EQ(g_atvTv.pending.load(), 0);
}

// The hand-shakes against a thread that takes the state.
TEST_F(AtvTest, HandShakesWithTheThread)
{
    // Starts the real thread, which the fixture leaves out. The posting calls below wait until it
    // takes the state, so inForce can be checked as soon as they return.
    ASSERT_EQ(printed([] { Audio_AtvInit(nullptr); }).find("creation failed"), std::string::npos);
    std::string out = printed([] { Audio_AtvEnterAtv(); });
    EXPECT_EQ(out.find("[audio ] enter atv  TV wait change status 1 \n"), 0u) << out;
    EXPECT_EQ(g_atvTv.inForce.load(), 1);

    // A count of 2 shows that cleaning the source drops the whole count and unmutes, rather than
    // undoing one mute.
    g_atv.muteCount = 2;
    printed([] { Audio_AtvSetIfdInit(); });
    out = printed([] { Audio_AtvCleanTvSource(); });
    EXPECT_EQ(out.find("clean TV source TV wait change status 0 \n"), 0u) << out;
    EXPECT_EQ(g_atvTv.inForce.load(), 0);
    EXPECT_EQ(g_atv.muteCount, 0);
    EXPECT_EQ(g_atv.current, 31);
    EXPECT_EQ(g_atv.requested, 31);
    EXPECT_EQ(regs().peek(0xb8006550) >> 16 & 0xf, 1u);
    EXPECT_NE(out.find("[AUDIO][APP] Unmute[3] CH:0x3\n"), std::string::npos);

    // Leaving the auto scan puts TV state 1 back in force, and entering it posts 0. The order
    // matters to the blocking detection, which refuses to run while state 1 is in force.
    out = printed([] { Audio_AtvExitAutoScan(); });
    EXPECT_EQ(out.find("[audio ] exit auto scan"), 0u);
    EXPECT_EQ(regs().peek(0xb800620c), 5376u << 16 | 3200u);
    EXPECT_EQ(g_atvTv.inForce.load(), 1);
    // Sets bits 22:20 beforehand, so the check after the call proves that entering the scan clears
    // them.
    regs().poke(0xb8006200, 0x700000);
    printed([] { Audio_AtvEnterAutoScan(); });
    EXPECT_EQ(g_atvTv.inForce.load(), 0);
    EXPECT_EQ(regs().peek(0xb8006200) & 0x700000, 0u);

    // The change is refused in this state and accepted again only after the reset.
    EXPECT_EQ(printed([] { Audio_AtvSetIfdInit(); }), "[AUDIO][ATV] error change wait ifd state");
    Audio_AtvResetIfdInit();
    EXPECT_EQ(printed([] { Audio_AtvSetIfdInit(); }), "[AUDIO][ATV] chang  IFD init to first time ");
    Audio_AtvRelease();
}

TEST_F(AtvTest, SignalWatches)
{
    // Both watches start at their top of 300 and count down on good readings, so a signal must
    // hold for 300 calls before it is reported.
    printed([] { Audio_AtvResetDetection(); });
    EXPECT_EQ(g_atv.goodCounter, 300);
    EXPECT_EQ(g_atv.strongCounter, 300);
    // Without lock the level counts as 46: the counter stays at its top.
    set_video_locked(false);
    demod().set(0xb800691c, 0x3f);
    EXPECT_EQ(Audio_AtvIsSignalGood(), 0);
    EXPECT_EQ(g_atv.goodCounter, 300);
    set_video_locked(true);
    // 299 good readings take the counter from 300 to 1, still answering 0; the next one reaches 0
    // and answers 1.
    for (int i = 0; i < 299; ++i)
        EXPECT_EQ(Audio_AtvIsSignalGood(), 0);
    EXPECT_EQ(Audio_AtvIsSignalGood(), 1);
    EXPECT_EQ(Audio_AtvIsSignalGood(), 1);  // not below 0
    // A single reading of 47 is too low: the counter rises to 1 and the answer drops to 0 at once.
    demod().set(0xb800691c, 47);
    EXPECT_EQ(Audio_AtvIsSignalGood(), 0);
    EXPECT_EQ(g_atv.goodCounter, 1);

    // Unlocked, the strength is 0 and the strong watch counts up.
    set_video_locked(false);
    // Starting at 1, well below the top, makes the upward count visible.
    g_atv.strongCounter = 1;
    EXPECT_EQ(Audio_AtvIsSignalStrong(), 0);
    EXPECT_EQ(g_atv.strongCounter, 2);
}

}  // namespace

}  // namespace atv_interface_test
