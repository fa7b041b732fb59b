// Analogue-TV sound detection on virtual time: the standard scan, the
// detection steps of each kind with the requester-3 mute, the select field
// and the clocks at the audio DSP, the carrier scan, the blocking detection
// and AtvThread.


#include "atv_fixture.h"
#include "thread_names.h"
#include "audio/audio_aio.h"

namespace atv_detect_test {

namespace {

constexpr const char* kMute3 = "[AUDIO][APP] Mute[3] CH:0x3\n";
constexpr const char* kUnmute3 = "[AUDIO][APP] Unmute[3] CH:0x3\n";

TEST_F(AtvTest, ReportedStandardIsAppliedAfterTwentyEqualReadings)
{
    Audio_AtvSetAutoChange(1);
    printed([] { Audio_AtvSelectA2(1); });
    demod().set_detected(8);
    demod().set(0xb8006240, 0x2000);
    demod().set(0xb800624c, 0x1000);
    demod().set(0xb8006308, 1);  // A2 stereo
    printed([] { Audio_AtvSetSoundStandard(0, 7); });
    tv_on();

    // The application's standard at once, muted until its detection ends.
    std::string out = step();
    EXPECT_NE(out.find("std change [AUDIO][ATV] tv Mute = 2 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("[AUDIO][ATV] change sound std(7)\n"), std::string::npos);
    EXPECT_EQ(g_atv.current, 7);
    EXPECT_EQ(clocks(), (std::vector<int32_t>{0, 10}));
    for (int i = 1; i <= 6; ++i) {
        out = step();
        EXPECT_EQ(count(out, kUnmute3), i == 6 ? 1u : 0u) << i;
    }
    EXPECT_FALSE(atv_muting());
    EXPECT_EQ(Audio_AtvIsDetectionDone(), 1);

    // The hardware's 8 takes over on the step after its 21st reading.
    for (int i = 7; i <= 22; ++i) {
        out = step();
        ASSERT_EQ(out.find("std change"), std::string::npos) << i;
    }
    out = step();
    EXPECT_NE(out.find("std change "), std::string::npos);
    EXPECT_NE(out.find("[AUDIO][ATV] change sound std(8)\n"), std::string::npos);
    EXPECT_EQ(count(out, kMute3), 1u);
    EXPECT_EQ(g_atv.current, 8);
    EXPECT_EQ(set_standard(), 8u);
    EXPECT_EQ(clocks(), (std::vector<int32_t>{0, 10, 0}));
    EXPECT_TRUE(atv_muting());
    EXPECT_EQ(Audio_AtvIsDetectionDone(), 0);

    // The A2 detection votes for 30 steps, then plays stereo and unmutes.
    for (int i = 1; i <= 29; ++i)
        EXPECT_EQ(count(step(), kUnmute3), 0u) << i;
    out = step();
    EXPECT_NE(out.find("a r p s 1  1e\n"), std::string::npos) << out;
    EXPECT_EQ(count(out, kUnmute3), 1u);
    EXPECT_FALSE(atv_muting());
    EXPECT_EQ(select_field(), 2u);
    EXPECT_EQ(regs().peek(0xb8006300) & 3, 1u);
    EXPECT_EQ(g_atv.a2Mode, 1);
    AtvSoundInfo info;
    Audio_AtvGetSoundInfo(&info);
    EXPECT_EQ(info.kind, 2);
    EXPECT_EQ(info.output, 1);
}

TEST_F(AtvTest, BtscDebounceAndSapLoss)
{
    printed([] { Audio_AtvSelectBtsc(1); });
    demod().set_detected(1);
    demod().set(0xb8006404, 0x10000);  // pilot
    demod().set(0xb8006418, 0);
    demod().set(0xb800640c, 0x10);
    printed([] { Audio_AtvSetSoundStandard(3, 1); });
    tv_on();
    std::string out = step();
    EXPECT_NE(out.find("[AUDIO][ATV] change sound std(1)\n"), std::string::npos);
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(count(step(), kUnmute3), 0u) << i;
    out = step();
    EXPECT_NE(out.find("b r p s 1  8\n"), std::string::npos) << out;
    EXPECT_EQ(count(out, kUnmute3), 1u);
    EXPECT_EQ(g_atv.btscState, 1);
    EXPECT_EQ(select_field(), 2u);
    EXPECT_EQ(regs().peek(0xb8006300) & 3, 1u);
    EXPECT_EQ(regs().peek(0xb8006550) >> 16 & 0xf, 1u);
    EXPECT_EQ(Audio_AtvIsBtscSelectDone(), 1);

    // A SAP appears: taken on its 22nd reading, without a mute.
    demod().set(0xb8006418, 0x4100);
    for (int i = 1; i <= 21; ++i) {
        out = step();
        ASSERT_EQ(out.find("btsc new sound mode"), std::string::npos) << i;
        EXPECT_EQ(g_atv.btscState, 1);
    }
    out = step();
    EXPECT_NE(out.find(" btsc new sound mode 4\n"), std::string::npos) << out;
    EXPECT_EQ(g_atv.btscState, 4);
    EXPECT_EQ(count(out, "Mute[3]"), 0u);
    EXPECT_EQ(regs().peek(0xb8006300) & 3, 3u);
    EXPECT_EQ(select_field(), 2u);  // SAP not selected

    // Selecting SAP re-applies the state under the mute.
    printed([] { Audio_AtvSelectBtsc(2); });
    out = step();
    EXPECT_EQ(count(out, kMute3), 1u);
    EXPECT_EQ(count(out, kUnmute3), 1u);
    EXPECT_EQ(select_field(), 3u);
    EXPECT_EQ(g_atv.sapActive, 1);
    EXPECT_EQ(count(step(), "Mute[3]"), 0u);  // nothing differs

    // The SAP fades to 4 over the noise: left at once.
    demod().set(0xb8006418, 0x14);
    demod().set(0xb800640c, 0x10);
    out = step();
    EXPECT_NE(out.find(" no sap m 0x14 th 0x30  \n"), std::string::npos) << out;
    EXPECT_EQ(g_atv.btscState, 1);
    EXPECT_EQ(select_field(), 2u);
    EXPECT_EQ(g_atv.sapActive, 0);
    EXPECT_EQ(count(out, "Mute[3]"), 0u);
}

TEST_F(AtvTest, NicamQualityDebounceAndFallback)
{
    printed([] { Audio_AtvSelectNicam(1); });
    demod().set_detected(11);
    demod().set(0xb8006514, 0x1000 | 300);  // NICAM stereo, many errors
    printed([] { Audio_AtvSetSoundStandard(0, 11); });
    tv_on();
    step(15);  // restart, five counted calls, eight votes, then the decision
    EXPECT_EQ(g_atv.nicamDe, 0);
    EXPECT_EQ(g_atv.nicamStable, 0);
    EXPECT_EQ(g_atv.nicamMode, 1);
    EXPECT_EQ(Audio_AtvIsDetectionDone(), 1);
    EXPECT_FALSE(atv_muting());
    EXPECT_EQ(select_field(), 0u);  // the FM carrier
    EXPECT_EQ(clocks(), (std::vector<int32_t>{0, 0}));

    // Fewer errors: stable once de reaches 30, then the digital path.
    demod().set(0xb8006514, 0x1000 | 100);
    for (int i = 1; i <= 29; ++i)
        ASSERT_EQ(step().find("3 to dig"), std::string::npos) << i;
    std::string out = step();
    EXPECT_NE(out.find("3 to dig un mute"), std::string::npos);
    EXPECT_EQ(count(out, kMute3), 1u);
    EXPECT_EQ(count(out, kUnmute3), 1u);
    EXPECT_EQ(g_atv.nicamStable, 1);
    EXPECT_EQ(select_field(), 2u);
    EXPECT_EQ((regs().peek(0xb8006554) >> 16) & 0xf, 1u);
    EXPECT_EQ(clocks().back(), 9);
    AtvSoundInfo info;
    Audio_AtvGetSoundInfo(&info);
    EXPECT_EQ(info.digital, 1);
    EXPECT_EQ(info.output, 1);

    // Many errors again: stable until de falls below 1, then back to FM.
    demod().set(0xb8006514, 0x1000 | 300);
    for (int i = 1; i <= 29; ++i)
        ASSERT_EQ(step().find("4 to ana"), std::string::npos) << i;
    out = step();
    EXPECT_NE(out.find("4 to ana"), std::string::npos);
    EXPECT_EQ(count(out, kMute3), 1u);
    EXPECT_EQ(count(out, kUnmute3), 1u);
    EXPECT_EQ(select_field(), 0u);
    EXPECT_EQ(clocks(), (std::vector<int32_t>{0, 0, 9, 0}));
}

TEST_F(AtvTest, TiedVotesGiveMono)
{
    g_atv.current = 8;
    g_atv.a2On = 1;
    g_atv.phase = 0;
    Audio_AtvDetectA2();
    std::string out = printed([] {
        for (int i = 1; i <= 30; ++i) {
            regs().poke(0xb8006308, uint32_t(i % 2));
            Audio_AtvDetectA2();
        }
    });
    EXPECT_NE(out.find("a r p s 0  f\n"), std::string::npos) << out;
    EXPECT_EQ(g_atv.a2Mode, 0);
    EXPECT_EQ(regs().peek(0xb8006300) & 3, 0u);

    g_atv.current = 1;
    g_atv.phase = 0;
    Audio_AtvDetectBtsc();
    out = printed([] {
        for (int i = 1; i <= 8; ++i) {
            regs().poke(0xb8006404, i % 2 != 0 ? 0x10000 : 0);
            Audio_AtvDetectBtsc();
        }
    });
    EXPECT_NE(out.find("b r p s 0  4\n"), std::string::npos) << out;
    EXPECT_EQ(g_atv.btscState, 0);
}

TEST_F(AtvTest, CarrierScanProgramsGroupsAndFindsTheCarrier)
{
    demod().clear_programmed();
    Audio_AtvCarrierScan(7, 1, 0, nullptr);
    auto code = [](uint32_t khz) { return 2 * khz / 3; };
    EXPECT_EQ(demod().programmed_codes(),
              (std::vector<uint32_t>{code(6000), code(6050), code(6100), code(6150), code(6500)}));
    EXPECT_EQ(regs().peek(0xb8006054) & (1u << 26), 0u);

    demod().add_carrier(6500, 5000);
    demod().clear_programmed();
    uint32_t level = 0xffff;
    Audio_AtvCarrierScan(7, 0, 0, &level);
    EXPECT_EQ(level, 5000u);
    EXPECT_EQ(g_atv.carriers[0].level, 0x40u);  // the floor at 6000 kHz
    EXPECT_EQ(demod().programmed_codes(),
              (std::vector<uint32_t>{code(6200), code(6250), code(6300), code(6350), code(6500)}));
    EXPECT_EQ(g_atv.carrierRead, 5);
    EXPECT_EQ(g_atv.carrierWrite, 10);
}

TEST_F(AtvTest, DecidedNoneGoesToTheCarrierScanOnlyWithScanTrace)
{
    auto decide_none = [] {
        for (int32_t& w : g_atvConfig.scanWords)
            w = 31;
        g_atv.current = 7;
        g_atv.scanState = 3;
        g_atv.scanTicks = 0;
        printed([] { Audio_AtvScanStandard(); });
        return g_atv.scanState;
    };
    EXPECT_EQ(decide_none(), 1);
    printed([] { Audio_AtvSetScanTrace(1); });
    EXPECT_EQ(decide_none(), 4);

    // In the carrier scan a weak carrier is not skipped with the trace on.
    std::string out;
    for (int i = 0; i < 6; ++i) {
        board().clock().advance_ns(50'000'000);
        out += printed([] { Audio_AtvScanStandard(); });
    }
    EXPECT_EQ(out.find("skip scan"), std::string::npos);
    EXPECT_EQ(g_atv.scanState, 1);  // back after six ticks

    printed([] { Audio_AtvSetScanTrace(0); });
    g_atv.scanState = 4;
    g_atv.scanTicks = 0;
    printed([] { Audio_AtvScanStandard(); });
    board().clock().advance_ns(50'000'000);
    out = printed([] { Audio_AtvScanStandard(); });
    EXPECT_EQ(out, "skip scan  40  \n");
    EXPECT_EQ(g_atv.scanState, 1);
}

TEST_F(AtvTest, VideoLossMutesAndRestarts)
{
    g_atv.current = 7;
    g_atv.scanState = 0;
    set_video_locked(false);
    std::string out;
    for (int i = 0; i < 15; ++i)
        out += printed([] { Audio_AtvScanStandard(); });
    EXPECT_EQ(g_atv.noSignal, 1);
    EXPECT_NE(out.find("no tv signal [AUDIO][ATV] tv Mute = 1 \n"), std::string::npos) << out;
    EXPECT_TRUE(atv_muting());
    set_video_locked(true);
    out.clear();
    for (int i = 0; i < 4; ++i)
        out += printed([] { Audio_AtvScanStandard(); });
    EXPECT_NE(out.find("restart std change "), std::string::npos) << out;
    EXPECT_EQ(g_atv.scanState, 1);
    EXPECT_EQ(g_atv.current, 7);
}

TEST_F(AtvTest, BlockingDetectionWithTheLowThreshold)
{
    printed([] { Audio_AtvSetLowThreshold(1); });
    demod().set(0xb8006288, 6000u << 16 | 5800u);
    demod().script(0xb8006204, {31u << 8, 31u << 8, 31u << 8, 14u << 8});
    demod().set(0xb8006514, 0x1000 | 0x200);
    int32_t out = -1;
    std::string text = printed([&] { EXPECT_EQ(Audio_AtvDetectStandard(&out), 0); });
    EXPECT_EQ(out, 11);
    EXPECT_NE(text.find("low thd case "), std::string::npos) << text;
    EXPECT_NE(text.find("low thd ok 9 200  \n"), std::string::npos) << text;
    EXPECT_EQ(regs().writes_of(0xb8006204).back().value, 11u);

    // Errors above 768 for all ten tries leave the detected I standard.
    demod().set(0xb8006514, 0x1000 | 0x400);
    demod().set_detected(15);
    text = printed([&] { Audio_AtvDetectStandard(&out); });
    EXPECT_EQ(out, 15);
    EXPECT_EQ(count(text, "low thd "), 11u);  // the case line and ten tries

    // Without the flag the normal thresholds poll the standard.
    printed([] { Audio_AtvSetLowThreshold(0); });
    demod().set_detected(7);
    text = printed([&] { Audio_AtvDetectStandard(&out); });
    EXPECT_EQ(out, 7);
    EXPECT_EQ(regs().peek(0xb800620c), 5376u << 16 | 3200u);
}

TEST_F(AtvTest, BlockingDetectionIsRefusedWhileTheTvDetectionRuns)
{
    g_atvTv.inForce.store(1);
    int32_t out = 0;
    std::string text = printed([&] { Audio_AtvDetectStandard(&out); });
    EXPECT_EQ(out, 31);
    EXPECT_EQ(text, "[AUDIO][ATV] detect standard refused: the TV detection runs\n");
    for (const sim::RegAccess& a : regs().log())
        EXPECT_NE(a.kind, sim::RegAccess::Write) << std::hex << a.addr;
}

size_t register_writes()
{
    size_t n = 0;
    for (const sim::RegAccess& a : sim::Board::get().regs().log())
        n += a.kind == sim::RegAccess::Write;
    return n;
}

TEST_F(AtvTest, BlockingDetectionStopsWhenTheTvStateBecomesOneAndTheStepWaitsForIt)
{
    // The TV front end enters ATV while the detection runs (the hook stands
    // for the moment after the hardware restart): the thread takes the TV
    // state but runs no step, and the detection stops at its next stage
    // without another write.
    g_atv.requested = 7;
    g_atv.scanRestart = 1;
    size_t writes_when_taken = 0;
    regs().on_read(ATV_REG_IFD_BP, [&](uint32_t, uint32_t stored) {
        g_atvTv.requested.store(1);
        g_atvTv.pending.store(1);
        for (int i = 0; i < 4; ++i)
            Audio_AtvCycle(&thread_);
        writes_when_taken = register_writes();
        return stored;
    });
    int32_t out = 0;
    std::string text = printed([&] { Audio_AtvDetectStandard(&out); });
    regs().clear_hook(ATV_REG_IFD_BP);
    EXPECT_EQ(out, ATV_STD_NONE);
    EXPECT_EQ(g_atvTv.inForce.load(), 1);
    EXPECT_EQ(g_atv.scanRestart, 1);  // no step ran during the detection
    EXPECT_NE(text.find("[AUDIO][ATV] detect standard refused: the TV detection runs\n"), std::string::npos) << text;
    EXPECT_EQ(register_writes(), writes_when_taken);
    // Once it has stopped, the thread steps again.
    text = printed([&] {
        Audio_AtvCycle(&thread_);
        Audio_AtvCycle(&thread_);
    });
    EXPECT_NE(text.find("std change "), std::string::npos) << text;
}

TEST_F(AtvTest, ThreadTickTakesTheTvStateAndStepsEverySecondTick)
{
    g_atv.requested = 7;
    g_atv.scanRestart = 1;
    tv_on();
    auto start = board().clock().uptime_ns();
    std::string out = printed([&] { Audio_AtvCycle(&thread_); });
    EXPECT_EQ(g_atvTv.pending.load(), 0);
    EXPECT_EQ(g_atvTv.inForce.load(), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(board().clock().uptime_ns() - start, 25'000'000u);
    out = printed([&] { Audio_AtvCycle(&thread_); });
    EXPECT_NE(out.find("std change "), std::string::npos);

    // TV state 0: the state is taken, no step runs.
    g_atvTv.requested.store(0);
    g_atvTv.pending.store(1);
    g_atv.scanRestart = 1;
    out = printed([&] {
        for (int i = 0; i < 4; ++i)
            Audio_AtvCycle(&thread_);
    });
    EXPECT_EQ(g_atvTv.inForce.load(), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(g_atv.scanRestart, 1);
}

TEST_F(AtvTest, AioStartAndStopRunTheNamedThread)
{
    Audio_AtvRelease();
    Audio_AppDeinit();
    regs().set_logging(false);
    std::string out = printed([] { EXPECT_EQ(Audio_AioInit(0, nullptr), 0); });
    EXPECT_NE(out.find("[AUDIO][ATV] init atv driver -- end ------"), std::string::npos) << out;
    EXPECT_TRUE(audio_test::threads_named("AtvThread", 1));
    // The thread takes a posted state.
    printed([] { Audio_AtvEnterAtv(); });
    EXPECT_EQ(g_atvTv.inForce.load(), 1);
    printed([] { EXPECT_EQ(Audio_AioStop(), 0); });
    EXPECT_TRUE(audio_test::threads_named("AtvThread", 0));
    EXPECT_EQ(regs().peek(0xb800691c) & (1u << 12), 0u);
}

}  // namespace

}  // namespace atv_detect_test
