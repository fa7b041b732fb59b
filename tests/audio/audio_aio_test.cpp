// The AIO driver: gain table, parameter checks, the limiter and the noise
// gate cycle by cycle on virtual time, the thread's start and stop.
#include <chrono>
#include <cmath>
#include <thread>

#include "aio_fixture.h"
#include "thread_names.h"
#include "audio/audio_tone.h"

namespace audio_aio_test {

namespace {

TEST(GainTable, HalfDecibelStepsBelowFullScale)
{
    EXPECT_EQ(Audio_GainTable[0], 32767u);
    // An entry is half a decibel and 20 dB are a factor of ten, hence the division by 40. The loop
    // starts at 1 because the formula gives 32768 for entry 0, which the table holds as 32767.
    // Entry 76 is -38 dB: 32768 x 0.012589 is 412.5, cut to 412.
    for (uint32_t k = 1; k < AUDIO_GAIN_ENTRIES; ++k)
        EXPECT_EQ(Audio_GainTable[k], uint32_t(std::floor(32768.0 * std::pow(10.0, -double(k) / 40.0)))) << k;
    EXPECT_EQ(Audio_GainTable[1], 30934u);
    EXPECT_EQ(Audio_GainTable[76], 412u);
    EXPECT_EQ(Audio_GainTable[120], 32u);
}

// ---- parameter checks ----------------------------------------------------------------------

TEST_F(AioTest, RefusedRecordsChangeNothing)
{
    struct Case {
        AioOptAvcParam p;
        int32_t result;
        const char* message;
    };
    // Each row breaks one limit by the smallest step: index above 120, attack below 60 or above
    // 30000, release below 60. The messages print the value in hex, so 79 is 121 and 7531 is
    // 30001.
    const Case avc[] = {
        {{0, 0, 121, 60, 180}, AUDIO_ERR_AVC_INDEX, "[AUDIO][AIO] Too small threshold(79) for OptAVC \n"},
        {{0, 0, 80, 59, 180}, AUDIO_ERR_AVC_ATTACK, "[AUDIO][AIO] Invalid atk_time(3b) for OptAVC \n"},
        {{0, 0, 80, 30001, 180}, AUDIO_ERR_AVC_ATTACK, "[AUDIO][AIO] Invalid atk_time(7531) for OptAVC \n"},
        {{0, 0, 80, 60, 59}, AUDIO_ERR_AVC_RELEASE, "[AUDIO][AIO] Invalid rel_time(3b) for OptAVC \n"},
    };
    for (const Case& c : avc) {
        int32_t result = 0;
        EXPECT_EQ(printed([&] { result = Audio_AioSetOptAvc(1, &c.p); }), c.message);
        EXPECT_EQ(result, c.result);
    }
    struct NrCase {
        AioNrParam p;
        int32_t result;
        const char* message;
    };
    // Release and attenuation share AUDIO_ERR_NR_PARAM, so only the message tells those rows
    // apart. An attenuation above 0 is refused, and so is -6 when the field before it is 0.
    const NrCase nr[] = {
        {{0, 0, 121, 100, 1000, 1, 0, 0}, AUDIO_ERR_NR_INDEX,
         "[AUDIO][AIO] Too small threshold(0x00000079) for Noise Reduction \n"},
        {{0, 0, 76, 30001, 1000, 1, 0, 0}, AUDIO_ERR_NR_ATTACK,
         "[AUDIO][AIO] Invalid atk_time(0x00007531) for Noise Reduction \n"},
        {{0, 0, 76, 100, 59, 1, 0, 0}, AUDIO_ERR_NR_PARAM,
         "[AUDIO][AIO] Invalid rel_time(0x0000003b) for Noise Reduction \n"},
        {{0, 0, 76, 100, 1000, 1, 1, 0}, AUDIO_ERR_NR_PARAM,
         "[AUDIO][AIO] Invalid attenuation (0x00000001 ) for Noise Reduction \n"},
        {{0, 0, 76, 100, 1000, 0, -6, 0}, AUDIO_ERR_NR_PARAM,
         "[AUDIO][AIO] Invalid attenuation (0xfffffffa , 0x00000000) for Noise Reduction \n"},
    };
    for (const NrCase& c : nr) {
        int32_t result = 0;
        EXPECT_EQ(printed([&] { result = Audio_AioSetNr(1, &c.p); }), c.message);
        EXPECT_EQ(result, c.result);
    }
    AioNrParam now{};
    ASSERT_EQ(Audio_AioGetNrParam(&now), 0);
    EXPECT_EQ(now.index, 76u);
    EXPECT_EQ(now.rel_time, 1000u);
    // Nothing was enabled: a step with loud peaks changes no gain.
    avc_peaks(0x7fff, 0x7fff);
    // Six cycles hold two limiter steps, at the first and the fourth, so a limiter switched on by
    // mistake would have counted.
    run(6);
    EXPECT_EQ(state_.avcGain, 0);
    EXPECT_EQ(state_.avcSteps, 0u);
}

TEST_F(AioTest, AcceptedRecordsAndTheCurrentOne)
{
    const AioOptAvcParam top = {0, 0, 120, 60, 30000};
    EXPECT_EQ(Audio_AioSetOptAvc(1, &top), 0);
    EXPECT_EQ(Audio_AioSetOptAvc(0, nullptr), 0);  // the current record, switched off
    AioNrParam p = kDefaultNr;
    p.dam = 7;
    EXPECT_EQ(printed([&] { EXPECT_EQ(Audio_AioSetNr(1, &p), 0); }),
              "[AIO] nr 1  sr 0 index 4c \n[AIO] nr um 1 at 0  dam  7\n");
    AioNrParam now{};
    ASSERT_EQ(Audio_AioGetNrParam(&now), 0);
    EXPECT_EQ(now.dam, 7u);
    EXPECT_EQ(Audio_AioGetNrParam(nullptr), AUDIO_ERR_FAIL);
}

TEST_F(AioTest, OperationsRefuseBeforeTheDriverOpens)
{
    Audio_AioClose();
    AioNrParam now{};
    EXPECT_EQ(Audio_AioGetNrParam(&now), AUDIO_ERR_FAIL);
    EXPECT_EQ(Audio_AioSetOptAvc(1, &kDefaultOptAvc), AUDIO_ERR_FAIL);
    EXPECT_EQ(Audio_AioSetNr(1, &kDefaultNr), AUDIO_ERR_FAIL);
    avc_peaks(0x7fff, 0x7fff);
    run(4);
    EXPECT_EQ(state_.avcSteps, 0u);
}

// ---- the limiter --------------------------------------------------------------------------------

TEST_F(AioTest, LimiterStepsEveryThirdCycleByDefault)
{
    ASSERT_EQ(Audio_AioSetOptAvc(1, &kDefaultOptAvc), 0);
    avc_peaks(0x7fff, 0);  // clipping on one side
    // The steps fall on cycles 1, 4, and so on up to 28. That makes ten attacks of 16 eighths of a
    // decibel, 2 dB each, and the final -160.
    for (int n = 1; n <= 30; ++n) {
        int32_t before = state_.avcGain;
        run(1);
        // The cycle counter starts at 3: steps at counts 4, 7, 10, ...
        EXPECT_EQ(state_.avcGain, n % 3 == 1 ? before - 16 : before) << n;
    }
    EXPECT_EQ(gain01(), -160);
}

TEST_F(AioTest, AttackSizeFollowsTheExcess)
{
    struct Case {
        uint32_t index;
        uint16_t l, r;
        int32_t step;
    };
    // The gain counts eighths of a decibel, so a table entry is worth 4. The louder side is taken
    // at the nearest entry that is not below it: 16384 lies between entries 13 and 12, eight
    // entries over 20, and costs 32; 0x7ffe lands on entry 0, 120 over, and costs 480. An excess
    // of four entries costs just 1, as 400 does at entry 76. Only the full 0x7fff counts as
    // clipping, with its fixed 16.
    const Case cases[] = {
        {80, 327, 0, -1},          // exactly the threshold attacks by 1/8 dB
        {80, 0, 400, -1},          // under about 2 dB above
        {80, 420, 0, -4 * 5},      // 420 is above entry 76 (412): five entries over 80
        {20, 16384, 0, -4 * 8},    // -6 dB against -10 dB
        {120, 0, 0x7fff, -16},     // clipping costs 2 dB whatever the threshold
        {0, 0x7fff, 0x7fff, -16},
        {120, 0x7ffe, 0, -480},    // the whole excess
        {80, 326, 326, 0},         // below: no attack
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.l << " " << c.r);
        // A fresh state puts the cycle counter back to 3 and the gain to 0, so the single cycle
        // below is a step and its result is the step size alone.
        state_ = AioThreadState{};
        const AioOptAvcParam p = {0, 0, c.index, 60, 120};
        ASSERT_EQ(Audio_AioSetOptAvc(1, &p), 0);
        avc_peaks(c.l, c.r);
        run(1);
        EXPECT_EQ(state_.avcGain, c.step);
    }
}

TEST_F(AioTest, GainStaysBetweenTheFloorAndZero)
{
    const AioOptAvcParam p = {0, 0, 120, 60, 120};
    ASSERT_EQ(Audio_AioSetOptAvc(1, &p), 0);
    avc_peaks(0x7ffe, 0x7ffe);
    run(1);
    EXPECT_EQ(gain01(), -480);
    // The next step would take another 480, to -960, so the gain stops at -576. The output slot
    // still shows -480 because nothing is sent for the floor.
    run(3);
    EXPECT_EQ(state_.avcGain, -576);  // the floor is kept, not written
    EXPECT_EQ(gain01(), -480);
    // Quiet: a release of 0.5 dB stops at 0.
    avc_peaks(0, 0);
    // With four quiet steps already counted, the next one releases. Adding 4 to -2 would pass 0,
    // so the result is held at 0, and from then on quiet steps are no longer counted.
    state_.avcGain = -2;
    state_.avcRelease = 4;
    run(3);
    EXPECT_EQ(state_.avcGain, 0);
    EXPECT_EQ(gain01(), 0);
    run(30);
    EXPECT_EQ(state_.avcGain, 0);
    EXPECT_EQ(state_.avcRelease, 0u);
}

TEST_F(AioTest, ReleaseEveryFifthQuietStepAndNotNearTheThreshold)
{
    ASSERT_EQ(Audio_AioSetOptAvc(1, &kDefaultOptAvc), 0);
    state_.avcGain = -40;
    // Under the threshold but within 0.5 dB of it (326 x 272 / 256 > 327): no release.
    avc_peaks(326, 300);
    run(60);
    EXPECT_EQ(state_.avcGain, -40);
    EXPECT_EQ(state_.avcRelease, 0u);
    // Well under: +4 at every fifth step (15 cycles).
    avc_peaks(300, 0);
    std::vector<int> releases;
    // 300 x 272 / 256 is 318, below 327, so these steps count. Sixty cycles have passed, which
    // puts steps at 1, 4, 7, 10 and 13 again; the fifth releases, then every fifteenth cycle, and
    // five releases lift -40 to -20.
    for (int n = 1; n <= 75; ++n) {
        int32_t before = state_.avcGain;
        run(1);
        if (state_.avcGain != before) {
            EXPECT_EQ(state_.avcGain, before + 4);
            releases.push_back(n);
        }
    }
    EXPECT_EQ(releases, (std::vector<int>{13, 28, 43, 58, 73}));
    EXPECT_EQ(gain01(), -20);
}

TEST_F(AioTest, SwitchingTheLimiterOffResetsItsSlotOnce)
{
    ASSERT_EQ(Audio_AioSetOptAvc(1, &kDefaultOptAvc), 0);
    avc_peaks(0x7fff, 0x7fff);
    run(4);
    EXPECT_EQ(gain01(), -32);
    ASSERT_EQ(Audio_AioSetOptAvc(0, nullptr), 0);
    // Clearing the log here leaves only what the ten cycles write. Two writes mean that the reset
    // happened once and was not repeated in the cycles after it.
    regs().clear_log();
    run(10);
    EXPECT_EQ(state_.avcGain, 0);
    EXPECT_EQ(gain01(), 0);
    EXPECT_EQ(regs().writes_of(0xb8006708).size(), 2u);  // one write of each channel
}

TEST_F(AioTest, TracesOfTheLimiter)
{
    ASSERT_EQ(Audio_AioSetOptAvc(1, &kDefaultOptAvc), 0);
    Audio_SetOptAvcTrace(1);
    avc_peaks(0x7fff, 0);
    EXPECT_EQ(run(1), "[AUDIO][AIO]  1db [AUDIO][AIO]  atk gain:0x7fff 0x147 \n[AUDIO][AIO] OptAVC atk gain:-2\n");
    state_ = AioThreadState{};
    // The four cycles run below hold two steps. Starting from 48, the second is the fiftieth and
    // also prints the threshold and peak lines, before its own release line. The adjusted peak
    // 0xfffffff8 is the gain -8 in hex.
    state_.avcSteps = 48;
    state_.avcGain = -8;
    avc_peaks(0, 0);
    EXPECT_EQ(run(4), "need to release 0 -8 \n"
                      "opt thd=0x00000147,peak_adj_l=0xfffffff8,peak_mag_l=0x00000000\n"
                      "opt thd=0x00000147,peak_adj_r=0xfffffff8,peak_mag_r=0x00000000\n"
                      "need to release 1 -8 \n");
    Audio_SetOptAvcTrace(0);
}

// ---- the noise gate -------------------------------------------------------------------------

TEST_F(AioTest, GateStepsEveryFifthCycleAndClosesAfterTenQuietSteps)
{
    ASSERT_EQ(Audio_AioSetNr(1, &kDefaultNr), 0);
    nr_peaks(412, 0);  // exactly the threshold is quiet
    // Steps at counts 6, 11, ...: the tenth is cycle 48.
    run(47);
    EXPECT_EQ(state_.quiet, 9u);
    EXPECT_EQ(muted(), 0u);
    // With the default attenuation of 0 the closed gate mutes and slot 3 keeps volume 0. The ten
    // quiet steps come from the release time of 1000 divided by the 100 ms of a step.
    std::string out = run(1);
    EXPECT_NE(out.find("[AUDIO][APP] Mute[2] CH:0x3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[AUDIO][APP] set volume_comp[3] ch=3,vol=0\n"), std::string::npos) << out;
    EXPECT_FALSE(state_.gateOpen);
    EXPECT_EQ(muted(), 0x03u);
    // A loud peak above the open threshold opens at the next step.
    nr_peaks(0, 413);
    run(4);
    EXPECT_EQ(muted(), 0x03u);
    run(1);
    EXPECT_EQ(muted(), 0u);
    EXPECT_TRUE(state_.gateOpen);
}

TEST_F(AioTest, GateStepsAreCountedWithTheTraceOff)
{
    // The trace prints every hundredth step of the gate, counted from the
    // start, whether the trace was on or not.
    ASSERT_EQ(Audio_AioSetNr(1, &kDefaultNr), 0);
    nr_peaks(0, 0);
    run(5 * 99 + 1);  // steps at counts 6, 11, ...: 99 of them
    EXPECT_EQ(state_.nrSteps, 99u);
    Audio_SetNrTrace(1);
    // The 99 steps ended at cycle 493 and the hundredth falls on 498, inside these five cycles. It
    // prints only if the steps before it were counted with the trace off.
    std::string out = run(5);
    Audio_SetNrTrace(0);
    EXPECT_NE(out.find("nr thd=0x0000019c,peak_adj_l=0x00000000,peak_mag_l=0x00000000\n"), std::string::npos) << out;
}

TEST_F(AioTest, GateOpensAboveTheMargin)
{
    AioNrParam p = kDefaultNr;
    p.apply = 1;
    p.um = 0;  // starts closed, muting
    p.dam = 16;  // opens above entry 60, 1036
    p.sr = 5;
    ASSERT_EQ(Audio_AioSetNr(1, &p), 0);
    // 1036 equals the opening entry and the gate needs more than that, yet it is above the closing
    // threshold 412. So the peak neither counts as quiet nor opens the gate, which stays shut.
    nr_peaks(1036, 800);
    std::string out = run(3);
    EXPECT_NE(out.find("peak set source 5\n"), std::string::npos) << out;
    EXPECT_EQ(regs().peek(0xb80061a0) & 0xf, 5u);
    EXPECT_EQ(muted(), 0x03u);
    EXPECT_EQ(state_.quiet, 0u);  // loud, but not enough to open
    AioNrParam now{};
    Audio_AioGetNrParam(&now);
    EXPECT_EQ(now.apply, 0u);  // taken by the thread
    run(5);
    EXPECT_EQ(muted(), 0x03u);
    nr_peaks(0, 1037);
    run(5);
    EXPECT_EQ(muted(), 0u);
}

TEST_F(AioTest, MarginBeyondTheIndexOpensAboveTheTopEntry)
{
    AioNrParam p = kDefaultNr;
    p.apply = 1;
    p.um = 0;
    p.index = 10;
    // 10 - 200 would fall before the start of the table, so entry 0 is used. 32767 equals it and
    // does not open the gate; 32768 does.
    p.dam = 200;
    ASSERT_EQ(Audio_AioSetNr(1, &p), 0);
    nr_peaks(32767, 0);
    run(8);
    EXPECT_EQ(muted(), 0x03u);
    nr_peaks(32768, 0);
    run(5);
    EXPECT_EQ(muted(), 0u);
}

TEST_F(AioTest, AttenuatingGateLowersSlotThree)
{
    AioNrParam p = kDefaultNr;
    p.apply = 1;
    // -6 dB becomes -48 in eighths. Here the closed gate lowers slot 3 and leaves the mute bits at
    // 0, unlike the gate with attenuation 0. Two quiet steps, at cycles 3 and 8, close it, which
    // is why eight cycles are run.
    p.at = -6;
    p.rel_time = 200;  // two quiet steps
    ASSERT_EQ(Audio_AioSetNr(1, &p), 0);
    nr_peaks(0, 0);
    std::string out = run(8);
    EXPECT_NE(out.find("[AUDIO][APP] set volume_comp[3] ch=3,vol=-48\n"), std::string::npos) << out;
    EXPECT_FALSE(state_.gateOpen);
    EXPECT_EQ(muted(), 0u);
    EXPECT_EQ(gain01(), -48);
    // Switched off while closed: the next cycle opens it.
    ASSERT_EQ(Audio_AioSetNr(0, nullptr), 0);
    // This is cycle 9 and the next gate step would be 13, so the opening does not wait for a step.
    out = run(1);
    EXPECT_TRUE(state_.gateOpen);
    EXPECT_NE(out.find("[AUDIO][APP] set volume_comp[3] ch=3,vol=0\n"), std::string::npos) << out;
    EXPECT_EQ(gain01(), 0);
}

TEST_F(AioTest, OverflowFlagsAreClearedEachCycle)
{
    // The bits set here must survive the clearing of the flags. The text is printed once because
    // the second cycle finds no flag.
    regs().poke(0xb8006700, 0x3400);
    block().raise_overflow(0x2);
    EXPECT_EQ(run(1), "of ");
    EXPECT_EQ(block().overflow(), 0u);
    EXPECT_EQ(regs().peek(0xb8006700), 0x3400u);
    EXPECT_EQ(run(1), "");
}

// ---- thread -------------------------------------------------------------------------------------

TEST_F(AioTest, InitStartsTheThreadAndStopJoinsIt)
{
    Audio_AioClose();
    Audio_AppDeinit();
    regs().set_logging(false);
    std::string out = printed([] { EXPECT_EQ(Audio_AioInit(0, nullptr), 0); });
    EXPECT_NE(out.find("[AUDIO][AIO] init aio driver -- start ----\n[AUDIO][AIO] init aio driver -- end ------\n"
                       "[AUDIO][APP] init app driver -- start ----\n"),
              std::string::npos)
        << out;
    EXPECT_NE(regs().peek(0xb80061a0) & 0x10, 0u);
    EXPECT_NE(regs().peek(0xb80061c0) & 0x1, 0u);
    EXPECT_NE(regs().peek(0xb8006910) & (1u << 20), 0u);
    EXPECT_TRUE(audio_test::threads_named("AioThread", 1));
    // The thread runs the limiter.
    avc_peaks(0x7fff, 0x7fff);
    printed([] { ASSERT_EQ(Audio_AioSetOptAvc(1, &kDefaultOptAvc), 0); });
    // The limiter now runs in its own thread, so the test has to wait for the gain instead of
    // counting cycles.
    EXPECT_TRUE(Eventually([] { return gain01() < 0; }));
    EXPECT_EQ(Audio_AioStop(), 0);
    EXPECT_TRUE(audio_test::threads_named("AioThread", 0));
    uint32_t last = regs().peek(0xb8006708);
    EXPECT_EQ(Audio_SetMute(1, 0x01, 0), AUDIO_ERR_FAIL);  // the output control has stopped too
    EXPECT_EQ(regs().peek(0xb8006708), last);
    // A second stop has no thread to join.
    EXPECT_EQ(printed([] { EXPECT_EQ(Audio_AioStop(), 0); }), "");
}

}  // namespace

namespace {

// ---- the tone interface's switches ------------------------------------------------------------

TEST_F(AioTest, LimiterSwitch)
{
    regs().poke(0xb80061a0, 0x1a3);
    std::string out = printed([] { EXPECT_EQ(Audio_SetLimiter(1, 40), 0); });
    EXPECT_NE(out.find("*** set Audio limit 40 \n"), std::string::npos) << out;
    avc_peaks(3276, 0);  // entry 40
    out = run(1);
    // The trace shows whole decibels: a gain of -1 eighth divides to 0, while -16 gave -2 in
    // TracesOfTheLimiter.
    EXPECT_NE(out.find("[AUDIO][AIO] OptAVC atk gain:0\n"), std::string::npos) << out;  // traced
    EXPECT_EQ(state_.avcGain, -1);
    EXPECT_EQ(printed([] { EXPECT_EQ(Audio_SetLimiter(1, 121), AUDIO_ERR_AVC_INDEX); }),
              "[AUDIO][AIO] Too small threshold(79) for OptAVC \n*** set Audio limit 121 \n");
    EXPECT_EQ(printed([] { EXPECT_EQ(Audio_SetLimiter(0, 40), 0); }), "*** set Audio limit off \n");
    run(1);
    EXPECT_EQ(state_.avcGain, 0);
    Audio_SetOptAvcTrace(0);
}

TEST_F(AioTest, NoiseReductionSwitch)
{
    std::string out = printed([] { EXPECT_EQ(Audio_SetNoiseReduction(1, 50), 0); });
    EXPECT_NE(out.find("*** set NR 50 \n"), std::string::npos) << out;
    AioNrParam now{};
    ASSERT_EQ(Audio_AioGetNrParam(&now), 0);
    // No cycle has run since the switch, so the record has not been taken yet and apply is still
    // 1.
    EXPECT_EQ(now.apply, 1u);
    EXPECT_EQ(now.index, 50u);
    EXPECT_EQ(now.rel_time, kDefaultNr.rel_time);
    // Both traces are on: the hundredth gate step prints its line.
    state_.nrSteps = 99;
    nr_peaks(0, 0);
    // The first gate step comes at the third cycle and is then the hundredth. Entry 50 is 1842,
    // printed as 0x732.
    out = run(3);
    EXPECT_NE(out.find("nr thd=0x00000732,peak_adj_l=0x00000000,peak_mag_l=0x00000000\n"), std::string::npos)
        << out;
    EXPECT_EQ(printed([] { EXPECT_EQ(Audio_SetNoiseReduction(0, 60), 0); }),
              "[AIO] nr 0  sr 0 index 3c \n[AIO] nr um 1 at 0  dam  0\n*** set Audio NR off \n");
    Audio_SetNrTrace(0);
}

}  // namespace

}  // namespace audio_aio_test
