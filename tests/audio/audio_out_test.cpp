// Output control: gain encoding, handshakes, mute requesters, compensation
// slots, balances, control words and start.
#include <atomic>
#include <thread>

#include "audio/audio_aio.h"
#include "audio_fixture.h"
#include "tests/common/eventually.h"

namespace audio_out_test {

namespace {

// Checks the output control by calling it and then reading the registers, the access log and the
// console text of the simulated board. A volume or mute update waits for the control register's
// apply bit to clear, changes the 16-bit halves of the volume registers and sets the bit again,
// and the tests count these handshakes. Mute requesters, compensation slots and balance all end in
// the same halves, so a test often sets one and looks for its effect on another. The TS path has
// registers and state of its own and differs in a few details.
constexpr uint32_t kCtrl = 0xb8006704;
constexpr uint32_t kTsCtrl = 0xb8006800;
constexpr uint32_t kVol01 = 0xb8006708;
constexpr uint32_t kVol10 = 0xb8006710;
constexpr uint32_t kTsVol = 0xb8006808;
// Set to start an update; it reads as set for as long as the block is busy.
constexpr uint32_t kApply = 1u << 31;

using OutputTest = AudioTest;

// ---- volume writes -------------------------------------------------------------------------

TEST_F(OutputTest, VolumeWritesEncodeTheClampedGainInTheirHalf)
{
    struct Case {
        bool ts;
        uint32_t type;
        int32_t gain;
        uint32_t reg;
        bool upper;
        uint32_t half;  // with bits 13 and 11 preset, which every write keeps
    };
    // Gains count eighths of a dB. The value -20 is -1 * 48 + 28, and 28 is 3 whole dB and 4
    // eighths: coarse 0x1f << 6 is 0x7c0, 3 << 3 | 4 is 0x1c, together 0x7dc. With the preset
    // 0x2800 and bits 14 and 12 (0x5000) the half is 0x7fdc. A gain of 1000 is first clamped to
    // 376, which is 7 * 48 + 40.
    const Case cases[] = {
        {false, 1, 1000, kVol01, true, 0x79e8},    // +47 dB: coarse 7, whole 5
        {false, 1, -1000, kVol01, true, 0x7d00},   // -72 dB: coarse 0x14
        {false, 2, -1, kVol01, false, 0x7fef},     // -0.125 dB: coarse -1, whole 5, 7 eighths
        {false, 16, 0, kVol10, true, 0x7800},
        {false, 32, -20, kVol10, false, 0x7fdc},
        {true, 1, 1000, kTsVol, true, 0x39e8},     // TS: bit 12 only, bit 14 kept clear
        {true, 2, -20, kTsVol, false, 0x3fdc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.ts ? "TS " : "") << c.type << ", " << c.gain);
        // Both halves get the same preset, so the check on the opposite half shows that it was
        // kept.
        regs().poke(c.reg, 0x28002800);
        // The rows share one block, so only the difference in the count means anything.
        int before = block().applies(c.ts ? kTsCtrl : kCtrl);
        printed([&] { c.ts ? HwpSetVolumeTS(c.type, c.gain) : HwpSetVolume(c.type, c.gain); });
        EXPECT_EQ(half(c.reg, c.upper), c.half);
        EXPECT_EQ(half(c.reg, !c.upper), 0x2800u);
        EXPECT_EQ(block().applies(c.ts ? kTsCtrl : kCtrl), before + 1);
        EXPECT_EQ(regs().peek(c.ts ? kTsCtrl : kCtrl) & 0x8000, 0u);  // a volume update
    }
}

TEST_F(OutputTest, EveryGainInRangeReadsBackAsWritten)
{
    // The loop makes a register update for each gain in the range; none of them needs logging.
    regs().set_logging(false);
    for (int32_t g = AUDIO_VOLUME_MIN; g <= AUDIO_VOLUME_MAX; ++g) {
        HwpSetVolume(2, g);
        uint32_t h = half(kVol01, false);
        ASSERT_EQ(gain_of(h), g);
        // 6 dB is one coarse step, so a whole part of 6 would be a second code for the same gain:
        // coarse 0 with 6 and coarse 1 with 0 are both 48. gain_of() would accept either, hence
        // this check.
        ASSERT_LE(h >> 3 & 7, 5u) << g;  // whole dB 0..5
    }
}

TEST_F(OutputTest, TsVolumeWriteTracesItsCode)
{
    // -1 is -1 * 48 + 47, and 47 is 5 * 8 + 7.
    EXPECT_EQ(printed([] { HwpSetVolumeTS(2, -1); }), "[AUDIO][APP] ts_vol=-1, a=-1,b=5,c=7\n");
}

TEST_F(OutputTest, UnknownTypeMarksAVolumeUpdateAndAppliesNothing)
{
    // Bit 15 marks a mute update; it is set here so that its clearing can be seen.
    regs().poke(kCtrl, 0x8000);
    HwpSetVolume(4, 100);
    EXPECT_EQ(regs().peek(kCtrl), 0u);  // bit 15 cleared, bit 31 not set
    EXPECT_EQ(block().applies(kCtrl), 0);
    // 0xb800670c is included because mute updates do write it.
    for (uint32_t reg : {kVol01, 0xb800670cu, kVol10})
        EXPECT_TRUE(regs().writes_of(reg).empty()) << std::hex << reg;
}

TEST_F(OutputTest, EachUpdateWaitsForThePreviousOne)
{
    block().set_busy_reads(kCtrl, 3);
    // Starts an update that keeps the path busy; its own accesses are then dropped from the log,
    // which begins with the second call's wait.
    HwpSetVolume(1, 0);
    regs().clear_log();
    HwpSetVolume(1, 8);
    // Three busy reads and the idle one, then bit 15 and the apply.
    auto ctrl = regs().log_of(kCtrl);
    // Guards the four indexed reads below.
    ASSERT_GE(ctrl.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(ctrl[i].value & kApply, 0u);
    EXPECT_EQ(ctrl[3].value & kApply, 0u);
    // No write reached the control register while an update was still running.
    EXPECT_EQ(block().busy_writes(kCtrl), 0);
}

// A stuck apply bit: a volume write gives up without writing, a mute update
// reports the time-out, and the requester keeps its mask (the requester code
// is one for both paths; the TS path's shorter wait shows it).
TEST_F(OutputTest, StuckApplyBitTimesOut)
{
    regs().set_logging(false);
    block().set_busy_reads(kCtrl, sim::AudioBlock::kStuck);
    // This call finds the path idle and sets the apply bit, which then never clears, so the next
    // call is the first that has to time out.
    HwpSetVolume(1, 0);  // the last update the path takes
    uint32_t before = regs().peek(kVol01);
    EXPECT_EQ(printed([] { HwpSetVolume(1, -80); }), "[AUDIO][APP] HwpSetVolume() TimeOut(0x00800001)!!!\n");
    // The wait comes before the volume write, so a time-out leaves the old gain in place.
    EXPECT_EQ(regs().peek(kVol01), before);
}

TEST_F(OutputTest, StuckTsApplyBitTimesOut)
{
    block().set_busy_reads(kTsCtrl, sim::AudioBlock::kStuck);
    // Leaves the TS apply bit stuck for the two calls below.
    printed([] { HwpSetVolumeTS(1, 0); });
    uint32_t before = regs().peek(kTsVol);
    regs().set_logging(false);
    EXPECT_EQ(printed([] { HwpSetVolumeTS(1, -80); }), "[AUDIO][APP] HwpSetVolumeTS() TimeOut(0x00080001)!!!\n");
    int32_t result = 0;
    std::string out = printed([&] { result = Audio_SetMuteTS(1, 0x01, 3); });
    EXPECT_NE(out.find("[AUDIO][DRV] set_mute_ts() TimeOut(0x00080001)!!!\n"), std::string::npos) << out;
    // The call fails, yet the mask is recorded before the register update: the status below shows
    // channel 0x01 as muted although the register is unchanged.
    EXPECT_EQ(result, AUDIO_ERR_FAIL);
    uint32_t ts = 0;
    Audio_GetMuteStatusTS(0x03, &ts);
    EXPECT_EQ(ts, 0x01u);
    EXPECT_EQ(regs().peek(kTsVol), before);
}

TEST_F(OutputTest, EmptyMuteMaskTouchesNothingOnTheMainPathOnly)
{
    // The main path returns early on an empty mask, before any register access. The TS path still
    // goes through one handshake but leaves the volume register alone.
    EXPECT_EQ(set_mute(1, 0), 0);
    EXPECT_TRUE(regs().log().empty());
    EXPECT_EQ(set_mute_ts(1, 0), 0);
    EXPECT_EQ(block().applies(kTsCtrl), 1);
    EXPECT_TRUE(regs().writes_of(kTsVol).empty());
}

TEST_F(OutputTest, MuteUpdateSetsItsBitsInEveryMaskedHalf)
{
    // The preset bits 13 and 11 must survive: 0x2800 joined with the mute half 0xd000 gives
    // 0xf800.
    regs().poke(0xb800670c, 0x28002800);
    EXPECT_EQ(set_mute(1, 0x3f), 0);
    // 0xd000 is the mute bit 15 with bits 14 and 12, which a mute update sets too.
    for (uint32_t reg : {kVol01, kVol10})
        EXPECT_EQ(regs().peek(reg), 0xd000d000u);
    EXPECT_EQ(regs().peek(0xb800670c), 0xf800f800u);
    EXPECT_NE(regs().peek(kCtrl) & 0x8000, 0u);  // a mute update
    EXPECT_EQ(set_mute(0, 0x10), 0);
    // Channel 0x10 is the upper half. Unmuting drops bit 15 only, and 0x20 in the lower half stays
    // muted.
    EXPECT_EQ(regs().peek(kVol10), 0x5000d000u);
    EXPECT_EQ(set_mute_ts(1, 0x3f), 0);
    EXPECT_EQ(regs().peek(kTsVol), 0x90009000u);  // bit 12 only beside the mute
}

// Handshakes of two writers on one path never interleave.
TEST_F(OutputTest, ConcurrentWritersKeepTheHandshake)
{
    regs().set_logging(false);
    // Keeps the path busy for a while after each update, so that writers which did not wait for
    // each other would show up as busy writes.
    block().set_busy_reads(kCtrl, 2);
    std::atomic<bool> go{false};
    auto writer = [&](uint32_t type) {
        // Holds both threads until the two exist, so that their loops overlap.
        EXPECT_TRUE(Eventually([&] { return go.load(); }));
        for (int i = 0; i < 200; ++i)
            HwpSetVolume(type, -i);
    };
    // Types 1 and 2 are the two halves of one register, the case in which writers can get in each
    // other's way.
    std::thread a(writer, 1), b(writer, 2);
    go = true;
    for (int i = 0; i < 200; ++i)
        set_mute(i & 1, 0x10);
    a.join();
    b.join();
    // 200 updates from each of the three writers; a skipped or timed-out one would lower the
    // count.
    EXPECT_EQ(block().applies(kCtrl), 600);
    EXPECT_EQ(block().busy_writes(kCtrl), 0);
}

// ---- mute requesters ----------------------------------------------------------------------------

TEST_F(OutputTest, ChannelPlaysOnlyWhenNoRequesterHoldsIt)
{
    // Requester 1 holds channel 0x01 before requester 4 asks for both.
    Audio_SetMute(1, 0x01, 1);
    EXPECT_EQ(printed([] { Audio_SetMute(1, 0x03, 4); }),
              "[AUDIO][APP] Mute[4] CH:0x3\n[AUDIO][USR] Mute \n"
              "[AUDIO][LIB] Mute (0:0x0)(1:0x1)(2:0x0)(3:0x0)(4:0x3)(5:0x0)\n");
    EXPECT_EQ(regs().peek(kVol01) & 0x80008000, 0x80008000u);
    EXPECT_EQ(printed([] { Audio_SetMute(0, 0x03, 4); }),
              "[AUDIO][APP] Unmute[4] CH:0x2\n[AUDIO][USR] Mute \n"
              "[AUDIO][LIB] Mute (0:0x0)(1:0x1)(2:0x0)(3:0x0)(4:0x0)(5:0x0)\n");
    // Requester 4 has released both channels, but 0x01 is still held by requester 1, so only the
    // lower half loses its mute bit. That is also why the trace above says CH:0x2.
    EXPECT_EQ(regs().peek(kVol01) & 0x80008000, 0x80000000u);
    EXPECT_EQ(muted(), 0x01u);
    // Takes a channel number, not a mask: 0 is the channel of mask 0x01.
    EXPECT_EQ(Audio_IsMuted(0), 1);
    EXPECT_EQ(Audio_IsMuted(1), 0);
    Audio_SetMute(0, 0x01, 1);
    EXPECT_EQ(Audio_IsMuted(0), 0);
}

TEST_F(OutputTest, RequesterOutOfRangeChangesNothing)
{
    // The values just outside 0 to 5, the requesters listed in the trace.
    for (int32_t requester : {6, -1}) {
        EXPECT_EQ(Audio_SetMute(1, 0x01, requester), AUDIO_ERR_REQUESTER);
        EXPECT_EQ(Audio_SetMuteTS(1, 0x01, requester), AUDIO_ERR_REQUESTER);
    }
    EXPECT_EQ(muted(), 0u);
    // The requester is checked before the handshake, so not even a control register is read.
    EXPECT_TRUE(regs().log().empty());
}

TEST_F(OutputTest, TraceSwitchQuietsTheMainPathOnly)
{
    Audio_SetMuteTrace(0);
    EXPECT_EQ(printed([] { Audio_SetMute(1, 0x01, 2); }), "");
    EXPECT_EQ(printed([] { Audio_SetMuteTS(1, 0x02, 3); }),
              "[AUDIO][APP] TS_Mute[3] CH:0x2\n[AUDIO][USR] TS_Mute \n"
              "[AUDIO][LIB] TS_Mute (0:0x0)(1:0x0)(2:0x0)(3:0x2)(4:0x0)(5:0x0)\n");
    // Back to the setting the fixture starts with.
    Audio_SetMuteTrace(1);
    uint32_t ts = 0;
    Audio_GetMuteStatusTS(0x03, &ts);
    EXPECT_EQ(ts, 0x02u);
    EXPECT_EQ(regs().peek(kTsVol), 0x00009000u);
}

// ---- compensation ---------------------------------------------------------------------------

TEST_F(OutputTest, SlotZeroAtTheFloorMutesAndLeavesTheGains)
{
    Audio_SetVolumeCompensation(0x03, -40);
    // The eleven gain bits of both halves, 5 coarse and 6 fine, without the mute and marker bits.
    uint32_t gains = regs().peek(kVol01) & 0x07ff07ff;
    // -576 is the floor. In slot 0 it mutes as requester 0 and skips the gain write, so the -40
    // stays in the register.
    std::string out = printed([] { EXPECT_EQ(Audio_SetVolumeCompensation(0x03, -576), 0); });
    EXPECT_NE(out.find("[AUDIO][APP] set volume_comp[0] ch=3,vol=-576\n[AUDIO][APP] Mute[0] CH:0x3\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(regs().peek(kVol01) & 0x07ff07ff, gains);
    EXPECT_EQ(muted(), 0x03u);

    // A value above the floor releases requester 0 again and writes the gain.
    out = printed([] { Audio_SetVolumeCompensation(0x03, 0); });
    EXPECT_NE(out.find("[AUDIO][APP] Unmute[0] CH:0x3\n"), std::string::npos) << out;
    EXPECT_EQ(regs().peek(kVol01), 0x50005000u);  // 0 dB, playing
    EXPECT_EQ(muted(), 0u);
}

TEST_F(OutputTest, ChannelsGetTheSumOfTheirSlots)
{
    // Mask 0x33 covers four channels in two registers. Slots 0, 2 and 3 add up to -104 and slot 1
    // is clamped to 376, so each channel should read 272.
    printed([] {
        Audio_SetVolumeCompensationSlot(0x33, -40, 0);
        Audio_SetVolumeCompensationSlot(0x33, -16, 2);
        Audio_SetVolumeCompensationSlot(0x33, -48, 3);
        Audio_SetVolumeCompensationSlot(0x33, 500, 1);  // clamped to 376
    });
    for (auto [reg, upper] : {std::pair{kVol01, true}, {kVol01, false}, {kVol10, true}, {kVol10, false}})
        EXPECT_EQ(gain_of(half(reg, upper)), 376 - 104);
    // The floor in a slot writes nothing; a sum beyond the range is written
    // as its limit.
    printed([] { Audio_SetVolumeCompensationSlot(0x01, -576, 2); });
    EXPECT_EQ(gain_of(half(kVol01, true)), 376 - 104);
    // -575 is one above the floor, so this time a write takes place. With the -40 and -48 of the
    // other slots the sum falls below the range and is held at -576.
    printed([] { Audio_SetVolumeCompensationSlot(0x01, -575, 1); });
    EXPECT_EQ(gain_of(half(kVol01, true)), -576);
}

TEST_F(OutputTest, SlotOutOfRangeAndTheLimiterSlotTrace)
{
    int32_t result = 0;
    // The trace comes before the slot check, so a refused slot is still printed, while the valid
    // slot 2 below prints nothing.
    EXPECT_EQ(printed([&] { result = Audio_SetVolumeCompensationSlot(0x01, 0, 4); }),
              "[AUDIO][APP] set volume_comp[4] ch=1,vol=0\n");
    EXPECT_EQ(result, AUDIO_ERR_SLOT);
    EXPECT_TRUE(regs().writes_of(kVol01).empty());
    EXPECT_EQ(printed([] { Audio_SetVolumeCompensationSlot(0x01, -8, 2); }), "");
}

// ---- balance --------------------------------------------------------------------------------

TEST_F(OutputTest, BalanceAttenuatesOneChannelOfThePair)
{
    // 80 on both channels, so that a balance of 100 gives -20 on one side.
    printed([] { Audio_SetVolumeCompensation(0x03, 80); });
    regs().clear_log();
    // After the release of requester 1 (one mute update of both halves) come
    // the two volume writes.
    printed([] { Audio_SetBalance(100); });
    auto writes = regs().writes_of(kVol01);
    ASSERT_EQ(writes.size(), 4u);
    // The attenuated channel is written before the other. -20 encodes as 0x7dc and 80 as 1 * 48 +
    // 32, or 0x060; bits 14 and 12 add 0x5000.
    EXPECT_EQ(writes[2].value >> 16, 0x57dcu);     // 0x01 at -20 first
    EXPECT_EQ(writes[3].value & 0xffff, 0x5060u);  // then 0x02 at 80

    regs().clear_log();
    printed([] { Audio_SetBalance(-100); });
    writes = regs().writes_of(kVol01);
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[2].value & 0xffff, 0x57dcu);  // 0x02 at -20 first
    EXPECT_EQ(writes[3].value >> 16, 0x5060u);     // 0x01 back at 80
    // The compensation writes keep the balance.
    printed([] { Audio_SetVolumeCompensation(0x03, 40); });
    EXPECT_EQ(gain_of(half(kVol01, true)), 40);
    // 40 less the stored balance of 100; channel 0x01 gets the plain 40.
    EXPECT_EQ(gain_of(half(kVol01, false)), -60);
}

TEST_F(OutputTest, BalanceEndStopsMuteAsRequesterOne)
{
    // 450 is clamped to 400 for the gain, while the trace prints the value as passed.
    std::string out = printed([] { Audio_SetBalance(450); });
    EXPECT_NE(out.find("[AUDIO][APP] set balance L/R : 450\n[AUDIO][APP] Mute[1] CH:0x1\n"), std::string::npos)
        << out;
    EXPECT_EQ(gain_of(half(kVol01, true)), -400);  // stored 400
    EXPECT_EQ(muted(), 0x01u);
    // Straight to the other stop: only the far channel stays muted.
    printed([] { Audio_SetBalance(-400); });
    EXPECT_EQ(muted(), 0x02u);
    // The upper half has lost its mute bit, so going from stop to stop also releases the channel
    // muted before.
    EXPECT_EQ(regs().peek(kVol01) & 0x80008000, 0x00008000u);
    out = printed([] { Audio_SetBalance(0); });
    EXPECT_NE(out.find("[AUDIO][APP] Unmute[1] CH:0x3\n"), std::string::npos) << out;
    EXPECT_EQ(muted(), 0u);
}

TEST_F(OutputTest, TsBalanceAndVolumes)
{
    std::string out = printed([] { Audio_SetVolumeTS(0x03, 80); });
    EXPECT_NE(out.find("[AUDIO][APP] set ts_volume ch=3,vol=80\n"), std::string::npos);
    out = printed([] { Audio_SetBalanceTS(100); });
    EXPECT_NE(out.find("[AUDIO][APP] set ts_balance L/R : 100\n"), std::string::npos);
    // As on the main path, a positive balance lowers channel 0x01: 80 - 100.
    EXPECT_EQ(gain_of(half(kTsVol, true)), -20);
    EXPECT_EQ(gain_of(half(kTsVol, false)), 80);
    printed([] { Audio_SetVolumeTS(0x01, 40); });
    EXPECT_EQ(gain_of(half(kTsVol, true)), -60);
    // The floor is stored, not written.
    printed([] { Audio_SetVolumeTS(0x02, -1000); });
    EXPECT_EQ(gain_of(half(kTsVol, false)), 80);
    // Clamped to -400, which mutes channel 0x02 and rewrites both gains. The stored floor now
    // reaches the register: -576 - 400 is held at -576. Channel 0x01 returns to its own 40.
    printed([] { Audio_SetBalanceTS(-500); });
    uint32_t ts = 0;
    Audio_GetMuteStatusTS(0x03, &ts);
    EXPECT_EQ(ts, 0x02u);
    EXPECT_EQ(gain_of(half(kTsVol, false)), -576);
    EXPECT_EQ(gain_of(half(kTsVol, true)), 40);
}

// ---- control words and start ----------------------------------------------------------------

TEST_F(OutputTest, StartWritesControlWordsAndEnablesOnly)
{
    // Zeroed first, so that what is read afterwards can only come from the start.
    for (uint32_t reg : {kCtrl, 0xb8006700u, kTsCtrl, 0xb8006804u})
        regs().poke(reg, 0);
    EXPECT_EQ(printed([] { EXPECT_EQ(Audio_AppInit(), 0); }),
              "[AUDIO][APP] init app driver -- start ----\n[AUDIO][APP] init app driver -- end ------\n");
    EXPECT_EQ(regs().peek(kCtrl), 0x00401410u);      // high F5 64; low F3 1, F4 1, F5 16
    // 3, plus 31 << 4 (0x1f0), plus 0x7800 for bits 14:11.
    EXPECT_EQ(regs().peek(0xb8006700), 0x79f3u);     // F1 3, F2 31, bits 14:11
    EXPECT_EQ(regs().peek(kTsCtrl), 0x00401410u);
    EXPECT_EQ(regs().peek(0xb8006804), 0x5f3u);      // F1 3, F2 31, bit 10
    for (uint32_t reg : {kVol01, 0xb800670cu, kVol10, kTsVol})
        EXPECT_TRUE(regs().writes_of(reg).empty()) << std::hex << reg;
}

TEST_F(OutputTest, LowControlWordIsKeptForTheNextStart)
{
    const AudioCtrlWord low{0x0c000000};  // F5 48, F3 and F4 0
    EXPECT_EQ(Audio_SetCtrlLow(&low), 0);
    EXPECT_EQ(regs().peek(kCtrl) & 0x7fff, 0x30u);
    // Wipes the register, so the low word below must come from the value the driver kept.
    regs().poke(kCtrl, 0);
    printed([] { Audio_AppInit(); });
    EXPECT_EQ(regs().peek(kCtrl), 0x00400030u);
    const AudioCtrlWord start{AUDIO_CTRL_LOW_START};
    // The word outlives a start, so the usual value is put back for the starts that follow.
    Audio_SetCtrlLow(&start);
    EXPECT_EQ(Audio_SetCtrlLow(nullptr), AUDIO_ERR_FAIL);
}

TEST_F(OutputTest, StartClearsRequestersSlotsAndBalance)
{
    printed([] {
        Audio_SetMute(1, 0x3f, 5);
        Audio_SetMuteTS(1, 0x03, 5);
        Audio_SetVolumeCompensationSlot(0x01, -100, 1);
        Audio_SetBalance(200);
        Audio_AppInit();
        // Sets slot 0 only. A leftover slot 1 would take 100 off the gain and a leftover balance
        // another 200, so reading exactly 8 proves both cleared.
        Audio_SetVolumeCompensation(0x01, 8);
    });
    EXPECT_EQ(muted(), 0u);
    uint32_t ts = 0;
    Audio_GetMuteStatusTS(0x03, &ts);
    EXPECT_EQ(ts, 0u);
    EXPECT_EQ(gain_of(half(kVol01, true)), 8);
}

TEST_F(OutputTest, LockedOperationsRefuseBeforeTheStart)
{
    // The fixture's TearDown calls this a second time, so it has to accept being called when
    // already stopped.
    Audio_AppDeinit();
    EXPECT_EQ(Audio_SetMute(1, 0x01, 0), AUDIO_ERR_FAIL);
    EXPECT_EQ(Audio_SetMuteTS(1, 0x01, 0), AUDIO_ERR_FAIL);
    // The trace line is printed before the refusal.
    EXPECT_EQ(printed([] { EXPECT_EQ(Audio_SetVolumeCompensation(0x01, 8), AUDIO_ERR_FAIL); }),
              "[AUDIO][APP] set volume_comp[0] ch=1,vol=8\n");
    const AudioCtrlWord low{AUDIO_CTRL_LOW_START};
    EXPECT_EQ(Audio_SetCtrlLow(&low), AUDIO_ERR_FAIL);
    EXPECT_EQ(muted(), 0u);
    EXPECT_TRUE(regs().writes_of(kVol01).empty());
    EXPECT_TRUE(regs().writes_of(kCtrl).empty());
}

// ---- services ----------------------------------------------------------------------------------

TEST_F(OutputTest, GainTableIndexOfAMagnitude)
{
    // The indexes run in steps of half a dB down from 32768. Index 80 is -40 dB, 32768 / 100 =
    // 327.68, so 328 still gives 79 and 327 gives 80. Larger magnitudes stay at 0, and 120 is the
    // last index, also for zero.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {40000, 0}, {32768, 0}, {30934, 1}, {30935, 0}, {328, 79}, {327, 80}, {33, 119}, {32, 120}, {0, 120},
    };
    for (auto [magnitude, index] : cases)
        EXPECT_EQ(Audio_GainTableIndex(magnitude), index) << magnitude;
}

TEST_F(OutputTest, ChannelMaskTableByLowestSetBit)
{
    // 0x18 takes the entry of bit 3 and 0x30000 that of bit 16, as higher bits are ignored. A
    // selector of 0 gives the same entry as bit 0.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 0x003f003f},      {1, 0x003f003f},     {0x18, 0x003f002f}, {0x10, 0x003f0037},
        {0x40, 0},            {1u << 16, 0x0021003f}, {0x30000, 0x0021003f}, {1u << 20, 0x0030003f},
        {1u << 21, 0x003f003f}, {1u << 31, 0},
    };
    for (auto [selector, entry] : cases) {
        // A value no entry has, so that an entry of 0 is known to have been written.
        uint32_t out = 0xdead;
        EXPECT_EQ(Audio_LookupChannelMasks(selector, &out), 0);
        EXPECT_EQ(out, entry) << std::hex << selector;
    }
    EXPECT_EQ(Audio_LookupChannelMasks(1, nullptr), AUDIO_ERR_FAIL);
}

int32_t g_a = 0, g_b = 0;
int32_t callback_a(int32_t a, int32_t b)
{
    g_a = a;
    g_b = b;
    // Call functions return 0 all the same: a callback's result is not passed on.
    return 7;
}
int32_t callback_b(int32_t a)
{
    g_a = a;
    return 7;
}

TEST_F(OutputTest, CallbacksAndContext)
{
    Audio_SetCallbackA(nullptr);
    Audio_SetCallbackB(nullptr);
    EXPECT_EQ(Audio_CallCallbackA(1, 2), AUDIO_ERR_FAIL);
    EXPECT_EQ(Audio_CallCallbackB(1), AUDIO_ERR_FAIL);
    EXPECT_EQ(Audio_SetCallbackA(callback_a), callback_a);
    EXPECT_EQ(Audio_CallCallbackA(3, 4), 0);
    EXPECT_EQ(g_a, 3);
    EXPECT_EQ(g_b, 4);
    EXPECT_EQ(Audio_SetCallbackB(callback_b), callback_b);
    EXPECT_EQ(Audio_CallCallbackB(5), 0);
    EXPECT_EQ(g_a, 5);
    int context = 0;
    EXPECT_EQ(Audio_SetContext(&context), &context);
    // Unregistered again, so that these functions are not called by later users of the hooks.
    Audio_SetCallbackA(nullptr);
    Audio_SetCallbackB(nullptr);
}

}  // namespace

}  // namespace audio_out_test
