// Decoder status types on the board clock, lock, the standard set-up, the
// mode vote and its confirmation, line counts, and the core's switches.
#include <atomic>
#include <thread>

#include "scaler/display/scaler_disp_info.h"
#include "tests/common/eventually.h"
#include "tests/inputs/vdc_fixture.h"
#include "tests/common/console_capture.h"

namespace vdc_status_test {

namespace {

// Feeds the decoder's status and mode registers with fixed values, read scripts or a modelled
// signal, and checks what the driver concludes and writes back. The tests climb from single status
// queries to lock, then to the vote over mode samples and to the confirmation that publishes a
// mode for the scaler. Decided modes are 16 plus the three-bit standard code, so code 6 becomes
// 22, and 255 stands for no mode. Waiting is measured on the board clock. The decided mode and the
// scan flag are driver state that lasts between calls, so some tests set them first.
constexpr uint32_t kReg1 = 0xb8019008, kReg2 = 0xb801900c, kReg3 = 0xb8019010;
constexpr uint32_t kSetMode = 0xb80191c0, kMode = 0xb80191c4;
constexpr uint32_t kCtrl0 = 0xb8019000, kBit91d4 = 0xb80191d4, kDecisionA = 0xb8019140;

class VdcStatusTest : public VdcTest {};

TEST_F(VdcStatusTest, TypesReadTheirRegisterAsOftenAndAsFarApartAsTheyShould)
{
    struct Case {
        uint32_t type, reg;
        std::vector<uint32_t> script;
        uint32_t result;
        size_t reads;
        uint64_t gap_ms;
    };
    // Each row gives the status type, its register, the values of successive reads, the expected
    // result, and the number of reads with the gap between them. Type 6 has three outcomes: 1 when
    // both reads match, 0 after a single read when the first fails, and 255 when only the first
    // matches.
    const Case cases[] = {
        {2, kReg1, {0, 0, 0, 8}, 1, 4, 5},           // colour lock: any of four
        {2, kReg1, {0, 0, 0, 0}, 0, 4, 5},
        {5, kReg1, {1, 1, 1, 0}, 0, 4, 10},          // no signal: all of four
        {5, kReg1, {1, 1, 1, 1}, 1, 4, 10},
        {22, kReg3, {0x10, 0x10, 0, 0, 0}, 0, 5, 0}, // the first two are dropped
        {22, kReg3, {0, 0, 0, 0, 0x10}, 1, 5, 0},
        {6, kReg1, {6, 0}, 255, 2, 10},              // lock only in the first read
        {6, kReg1, {6, 6}, 1, 2, 10},
        {6, kReg1, {0x7}, 0, 1, 0},                  // bits 2:0 differ from 6
        {7, kReg1, {0xe, 0xe}, 1, 2, 10},
        {0, kReg1, {0xa0}, 5, 1, 0},
        {8, kReg1, {0x12345678}, 0x12345678, 1, 0},
        {10, kReg2, {0, 0, 0x80}, 1, 3, 5},
        {17, kReg2, {0, 0, 1}, 1, 3, 0},
        {25, kReg3, {0, 2}, 1, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        regs().script_reads(c.reg, c.script);
        // The log must be empty before the query, since its length is compared with the expected
        // number of reads.
        regs().clear_log();
        EXPECT_EQ(drvif_vdc_get_status(c.type), c.result);
        // The gap is taken between neighbouring entries and cut to whole milliseconds, so a gap of
        // 0 means less than one millisecond.
        const auto log = regs().log_of(c.reg);
        ASSERT_EQ(log.size(), c.reads);
        for (size_t i = 1; i < log.size(); ++i)
            EXPECT_EQ((log[i].time_ns - log[i - 1].time_ns) / 1000000, c.gap_ms);
        // Removes the script so that the next row using the same register starts with its own
        // values.
        regs().script_reads(c.reg, {});
    }
    regs().clear_log();
    // Type 28 lies beyond the known types: it returns 255 without touching a register. The same
    // 255 from type 6 means something else, a lock seen in the first read only.
    EXPECT_EQ(drvif_vdc_get_status(28), 255u);
    EXPECT_TRUE(regs().log().empty());
}

TEST_F(VdcStatusTest, LockCountsALockSeenOnlyInTheFirstRead)
{
    // No-signal clear in four reads, then lock in the first of two.
    regs().script_reads(kReg1, {6, 6, 6, 6, 6, 0});
    // The no-signal query uses up the first four values, and the lock query then reads 6 and 0 and
    // gives 255. The result is still 1, so lock is judged as anything but 0.
    EXPECT_EQ(drvif_vdc_is_locked(), 1);
    regs().script_reads(kReg1, {1});
    EXPECT_EQ(drvif_vdc_is_locked(), 0);
}

TEST_F(VdcStatusTest, NoSignalNeedsEveryReadOfTheModelledSignal)
{
    sim::VdcSignal none;
    model().set_signal(none);
    EXPECT_EQ(drvif_vdc_get_status(5), 1u);
    // The signal comes back 25 ms into the next query: its last read sees it.
    model().set_signal_at(board().clock().uptime_ns() + 25000000, sim::VdcSignal::locked(VDC_PAL));
    // The four reads fall at 0, 10, 20 and 30 ms, so only the one at 30 ms comes after the
    // signal's return at 25 ms. One clear read is enough for the answer 0.
    EXPECT_EQ(drvif_vdc_get_status(5), 0u);
    EXPECT_EQ(drvif_vdc_is_locked(), 1);
    // A drop-out shorter than the gap between two reads.
    model().set_signal_for(5000000, none);
    // The drop-out lasts 5 ms and the reads are 10 ms apart, so at most one of the four can fall
    // into it.
    EXPECT_EQ(drvif_vdc_get_status(5), 0u);
}

TEST_F(VdcStatusTest, SetModeProgramsTheStandardAndItsFieldLines)
{
    struct Case {
        uint8_t m, detected;
        uint32_t setMode;  // bits 7 and 2:0 of 0xb80191c0
        uint16_t lines;
        uint32_t setup;  // bits 3:1 of 0xb8019000
        uint32_t level;  // low byte of 0xb8019130
    };
    // Modes 0 to 7 name the standard directly: the first row gets 263 lines for mode 0 although 6
    // is detected. Mode 8 sets bit 7 and takes the lines from the detected code, as in 0x86 with
    // 313 lines. Mode 12 waits like mode 8 but leaves bit 7 clear.
    const Case cases[] = {
        {0, 6, 0x00, 263, 0, 50}, {6, 0, 0x06, 313, 0, 50}, {7, 0, 0x07, 313, 0, 80},
        {4, 0, 0x04, 263, 5, 50}, {5, 0, 0x05, 263, 7, 50}, {8, 4, 0x84, 263, 5, 50},
        {8, 6, 0x86, 313, 0, 50}, {8, 5, 0x85, 263, 7, 50}, {12, 4, 0x04, 263, 5, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.m) << " detected " << int(c.detected));
        regs().poke(kSetMode, c.detected);  // automatic keeps bits 2:0
        regs().poke(kMode, c.detected);
        // Starts from all ones, so that the zero expected below proves a write.
        regs().poke(0xb80191d0, 0xff);
        const uint64_t before = now_ms();
        drvif_vdc_set_mode(c.m);
        EXPECT_EQ(regs().peek(kSetMode) & 0x87u, c.setMode);
        EXPECT_EQ(drvif_vdc_get_field_lines(), c.lines);
        EXPECT_EQ(field(kCtrl0, 3, 1), c.setup);
        EXPECT_EQ(field(kBit91d4, 5, 5), c.setup != 0 ? 1u : 0u);
        EXPECT_EQ(field(0xb8019130, 7, 0), c.level);
        EXPECT_EQ(field(0xb80191d0, 7, 0), 0u);
        // Modes from 8 upwards take 100 ms of board time, while the fixed ones return without any
        // delay.
        EXPECT_EQ(now_ms() - before, c.m >= 8 ? 100u : 0u);
    }
}

TEST_F(VdcStatusTest, ClampDelayIsKeptWhileOnAndZeroWhenOff)
{
    // The last row passes 7 as the switch: a value other than 1 also counts as on. Switching off
    // drops the delay given in the same call, 208 in the second row.
    const struct {
        uint8_t on, delay, kept;
    } cases[] = {{1, 208, 208}, {0, 208, 0}, {1, 0, 0}, {7, 12, 12}};
    for (const auto& c : cases) {
        regs().clear_log();
        drvif_vdc_set_clamp_delay(c.on, c.delay);
        EXPECT_EQ(drvif_vdc_get_clamp_delay(), c.kept) << int(c.on) << " " << int(c.delay);
        EXPECT_TRUE(regs().log().empty()) << "no decoder register is known for it";
    }
    // The delay is kept in the driver and VdcTest::SetUp does not set it, so the test puts it back
    // to zero itself.
    drvif_vdc_set_clamp_delay(0, 0);
}

// The vote reads the mode register once per sample (the signal stays locked
// and no SECAM flag is up), so a read script on it gives the samples.
class VdcVoteTest : public VdcStatusTest {
protected:
    void SetUp() override
    {
        VdcStatusTest::SetUp();
        // The value 6 satisfies the lock check and keeps bit 0, the no-signal bit, clear, so each
        // sample gets as far as reading the mode register.
        regs().poke(kReg1, 0x6);
    }
    static void samples(std::vector<uint32_t> detected) { regs().script_reads(kMode, std::move(detected)); }
};

TEST_F(VdcVoteTest, MajorityDecidesAndProgramsTheDecoder)
{
    struct Case {
        std::vector<uint32_t> samples;
        uint32_t reg2, reg3;
        uint8_t mode;
        uint32_t family;
        uint32_t bit1;  // 0xb80191d4 bit 1
        uint32_t a;     // low byte of 0xb8019140
    };
    // Samples are judged in passes of three. In the last row 6, 6, 3 is not unanimous, so a second
    // pass reads 3, 3, 6, where 3 has two of three votes: 16 + 3 = 19. Either 3.58 MHz flag turns
    // a vote for code 4 into 16 instead of 20.
    const Case cases[] = {
        {{4, 4, 6, 4, 4, 6}, 0, 0, 20, 1, 0, 34},
        {{4, 4, 6, 4, 4, 6}, 0x80, 0, 16, 1, 0, 34},  // flag358
        {{4, 4, 6, 4, 4, 6}, 0, 0x8, 16, 1, 0, 34},   // second 3.58 MHz flag
        {{6, 6, 6}, 0, 0, 22, 0, 1, 39},              // a full pass ends the sampling
        {{0, 1, 1, 0, 1, 1}, 0, 0, 17, 1, 0, 34},
        {{2, 7, 7, 3, 7, 7}, 0, 0, 23, 0, 0, 42},
        {{6, 6, 3, 3, 3, 6}, 0, 0, 19, 0, 1, 39},    // the second pass counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode));
        regs().poke(kReg2, c.reg2);
        regs().poke(kReg3, c.reg3);
        // Presets bit 1 to the opposite of the expected value, so the row passes only if the vote
        // really writes it.
        regs().poke(kBit91d4, c.bit1 != 0 ? 0 : 2);
        samples(c.samples);
        EXPECT_EQ(drvif_vdc_detect_mode(3), c.mode);
        EXPECT_EQ(drvif_vdc_get_detected_mode(), c.mode);
        EXPECT_EQ(drvif_vdc_is_525_family(), c.family);
        EXPECT_EQ(field(kBit91d4, 1, 1), c.bit1);
        EXPECT_EQ(field(kDecisionA, 7, 0), c.a);
        EXPECT_EQ(drvif_vdc_get_timing_param(0), c.family != 0 ? 858 : 864);
    }
    // Valid indexes run from 0 to 4, and those on either side give 0. The 288 at index 4 belongs
    // to the 625-line set, because the last row decided 19, which is outside the 525 family.
    EXPECT_EQ(drvif_vdc_get_timing_param(-1), 0);
    EXPECT_EQ(drvif_vdc_get_timing_param(5), 0);
    EXPECT_EQ(drvif_vdc_get_timing_param(4), 288);
}

TEST_F(VdcVoteTest, NoMajorityKeepsThePreviousDecisionAndProgramsNothing)
{
    // Stores a decision that none of the samples could produce by majority: neither 0, 1, 2 nor 3,
    // 4, 5 repeats a value. Getting 22 back therefore means that it was kept.
    drvif_vdc_set_detected_mode(22);
    samples({0, 1, 2, 3, 4, 5});
    regs().clear_log();
    EXPECT_EQ(drvif_vdc_detect_mode(3), 22);
    EXPECT_TRUE(regs().writes_of(kBit91d4).empty());
    EXPECT_TRUE(regs().writes_of(kDecisionA).empty());
}

TEST_F(VdcVoteTest, SecamFlagsOn625LinesVoteSecam)
{
    regs().poke(kReg3, 0x6);  // SECAM flag and 625 lines
    samples({6});
    // The sampled code 6 alone would give 22. The flags replace it with code 7, hence 16 + 7 = 23.
    EXPECT_EQ(drvif_vdc_detect_mode(3), 23);
}

TEST_F(VdcVoteTest, TvOutsideAScanCountsTheStandardInUse)
{
    // Bits 6:4 hold the standard in use and bits 2:0 the detected one. Source 1 with the scan flag
    // off votes with the 6 and gets 22; with the flag on it votes with the 4 and gets 20, as
    // source 3 does.
    regs().poke(kMode, 0x64);  // in use PAL, detected NTSC443
    EXPECT_EQ(drvif_vdc_detect_mode(1), 22);
    drvif_vdc_set_scan_flag(1);
    EXPECT_EQ(drvif_vdc_detect_mode(1), 20);
    EXPECT_EQ(drvif_vdc_detect_mode(3), 20);
}

TEST_F(VdcVoteTest, SignalLostAtTheEndDecidesNone)
{
    // One full pass with the signal (four reads a sample), then no signal.
    std::vector<uint32_t> reg1(3 * 4, 0x6);
    // Twelve good values serve three samples of four reads each, so this one is first met by the
    // check after the vote. Without that check the samples of 0 would have decided 16.
    reg1.push_back(0x1);
    regs().script_reads(kReg1, reg1);
    samples({0});
    EXPECT_EQ(drvif_vdc_detect_mode(3), 255);
    EXPECT_EQ(field(kBit91d4, 1, 1), 1u);
}

TEST_F(VdcVoteTest, ConfirmationPublishesTwoAgreeingDecisions)
{
    samples({0});
    // Two decisions in a row must agree. Both are 16 here, and the result has to show up in the
    // scaler's mode info, in the display's input info and as the driver's previous mode.
    EXPECT_EQ(drvif_vdc_check_mode_change(3), 1);
    EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_MODECURR), 16u);
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(Scaler_GetCurDisplay(), SLR_INPUT_MODE_CURR), 16u);
    EXPECT_EQ(drvif_vdc_get_pre_mode(), 16);

    // 16, then 22, then 16 again: the newest is published and refused.
    samples({0, 0, 0, 6, 6, 6, 0});
    ConsoleCapture console;
    EXPECT_EQ(drvif_vdc_check_mode_change(3), 0);
    // The message prints hexadecimal: pre_mode=16 is the decision 22 and cur_mode=10 is the
    // decision 16. The two differ, so the call returns 0 although 16 is published.
    EXPECT_NE(console.End().find("[VDC] --False 1 -- pre_mode=16, cur_mode=10\n"), std::string::npos);
    EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_MODECURR), 16u);

    regs().poke(kReg1, 0x1);
    EXPECT_EQ(drvif_vdc_check_mode_change(3), 0);
    // A lost signal is published too: 255 replaces the earlier 16 even though the call returns 0.
    EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_MODECURR), 255u);
}

TEST_F(VdcStatusTest, LineCountCheckWindowsTheLongerField)
{
    regs().poke(kMode, 0);  // NTSC detected
    // Sets bit 7 beforehand, so that finding it clear after an in-window count proves a write.
    regs().poke(0xb8019154, 0x80);
    regs().poke(0xb80193cc, 262);
    regs().poke(0xb80193d0, 263);
    uint16_t lines = 0;
    EXPECT_EQ(drvif_vdc_check_vlines(&lines), 1);
    EXPECT_EQ(lines, 263);
    EXPECT_EQ(field(0xb8019154, 7, 7), 0u);

    // The fields now hold 262 and 265 lines, three apart, where the accepted pairs 262/263 and
    // 312/313 are one apart. A refused count must leave both the caller's variable and the window
    // register untouched.
    regs().poke(0xb80193d0, 265);
    regs().clear_log();
    lines = 0;
    EXPECT_EQ(drvif_vdc_check_vlines(&lines), 0);
    EXPECT_EQ(lines, 0);
    EXPECT_TRUE(regs().log_of(0xb8019154).empty());

    // 313 lines under NTSC are outside its window.
    regs().poke(0xb80193cc, 312);
    regs().poke(0xb80193d0, 313);
    // Returns 1 because the count itself is accepted; that it does not fit the detected standard
    // shows only in bit 7.
    EXPECT_EQ(drvif_vdc_check_vlines(&lines), 1);
    EXPECT_EQ(field(0xb8019154, 7, 7), 1u);
}

TEST_F(VdcStatusTest, FactoryLockStopsTheStateSettersUntilTheReset)
{
    // This call sets the lock. Its own register writes are cleared from the log, so that only
    // those of the two setters would be found.
    drvif_vdc_comb_force(2);
    regs().clear_log();
    ConsoleCapture console;
    drvif_vdc_set_hstate(21);
    drvif_vdc_set_cstate(2);
    EXPECT_EQ(console.End().find("Set_Hstate"), std::string::npos);
    EXPECT_TRUE(regs().writes_of(0xb80190b0).empty());
    EXPECT_TRUE(regs().writes_of(0xb80190a0).empty());

    // The reset has to come before the second pair of calls, as it lifts the lock. The getters
    // return the state numbers, while the registers hold their own codes: 0x25 for state 21 and
    // 0x5 for state 18.
    drvif_vdc_reset();
    drvif_vdc_set_hstate(21);
    drvif_vdc_set_cstate(18);
    EXPECT_EQ(drvif_vdc_get_hstate(), 21);
    EXPECT_EQ(field(0xb80190b0, 5, 0), 0x25u);
    EXPECT_EQ(drvif_vdc_get_cstate(), 18);
    EXPECT_EQ(field(0xb80190a0, 3, 0), 0x5u);
}

TEST_F(VdcStatusTest, FullResetLoadsDctiehTableTwoAndSwitchesItOff)
{
    // The switch register follows directly after the ten table registers, 0xb8019624 to
    // 0xb8019648. It is set first so that the driver has something to switch off, and again before
    // table 0 is loaded.
    regs().poke(0xb801964c, 1);
    drvif_vdc_reset();
    const uint32_t table2[10] = {0x00, 0xde, 0x0e, 0x44, 0x00, 0xdc, 0x0f, 0x67, 0x00, 0x5f};
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(regs().peek(0xb8019624 + 4 * i), table2[i]) << i;
    EXPECT_EQ(drvif_vdc_get_dctieh_table(), 2);
    EXPECT_EQ(field(0xb801964c, 0, 0), 0u);
    EXPECT_EQ(regs().peek(0xb80191d4), 1u);
    EXPECT_EQ(Scaler_GetYcSeparationStatus(), 0);
    EXPECT_EQ(Scaler_Get3DEnable(), 1);

    regs().poke(0xb801964c, 1);
    drvif_vdc_load_dctieh_table(0);
    EXPECT_EQ(drvif_vdc_get_dctieh_table(), 0);
    EXPECT_EQ(field(0xb801964c, 0, 0), 0u);
}

TEST_F(VdcStatusTest, OutOfRangeOperationsChangeNoRegister)
{
    regs().clear_log();
    drvif_vdc_set_interrupt(28);
    drvif_vdc_set_ctrl_op(0);
    drvif_vdc_set_ctrl_op(12);
    drvif_vdc_set_vloop(9);
    // Reads are allowed, so the log is searched for writes instead of being required to be empty.
    for (const auto& a : regs().log())
        EXPECT_NE(a.kind, sim::RegAccess::Write) << std::hex << a.addr;

    struct Case {
        uint32_t op, reg, bit;
        bool set;
    };
    // In these rows the even operations set a bit and the odd ones clear it. Operation 27 is the
    // neighbour of the refused 28 and so marks the upper end of the range.
    const Case ints[] = {{4, 0xb801975c, 5, true}, {5, 0xb801975c, 5, false}, {14, 0xb801975c, 0, true},
                         {16, 0xb8019760, 5, true}, {27, 0xb8019760, 0, false}};
    for (const Case& c : ints) {
        // Starts from the opposite state, and the whole register is compared, so a change to a
        // neighbouring bit fails too. Operation 5, for example, must turn 0xff into 0xdf.
        regs().poke(c.reg, c.set ? 0 : 0xff);
        drvif_vdc_set_interrupt(c.op);
        EXPECT_EQ(regs().peek(c.reg), c.set ? 1u << c.bit : 0xffu & ~(1u << c.bit)) << c.op;
    }
}

TEST_F(VdcStatusTest, AdcPowerOffClearsTheBitsUnlessTheSubDisplayUsesThem)
{
    constexpr uint32_t kAdc = 0xb8020000, kSub = 0xb8028204;
    // Bit 0 is set beforehand and must survive both directions: power on adds 0x14e to give 0x14f,
    // and power off takes the same bits away again. While the sub display's bit is set, power off
    // changes nothing.
    regs().poke(kAdc, 0x1);
    drvif_vdc_set_adc_power(1);
    EXPECT_EQ(regs().peek(kAdc), 0x14fu);
    regs().poke(kSub, 1);
    drvif_vdc_set_adc_power(0);
    EXPECT_EQ(regs().peek(kAdc), 0x14fu);
    regs().poke(kSub, 0);
    drvif_vdc_set_adc_power(0);
    EXPECT_EQ(regs().peek(kAdc), 0x1u);
}

TEST_F(VdcStatusTest, AgcTaskAndWorkerNeverLoseEachOthersFieldOf9044)
{
    constexpr uint32_t kAgc = 0xb8019044;
    // Every write may change only the writer's own field against what the
    // register holds at that moment.
    std::atomic<int> foreign{0};
    // The hook sees the register's value at the moment of the write. Both setters alternate their
    // values, so a writer storing a stale copy would change its own field and the other's in one
    // write, which is what gets counted.
    regs().on_write(kAgc, [&](uint32_t, uint32_t old, uint32_t v) {
        const uint32_t changed = old ^ v;
        if ((changed & 0x30u) != 0 && (changed & 0x08u) != 0)
            ++foreign;
        return v;
    });
    // Logging is off during the 40000 calls and comes back on once the thread has ended.
    regs().set_logging(false);
    std::atomic<bool> go{false};
    // The thread waits for the flag so that both loops run at the same time instead of one
    // finishing while the other is still starting.
    std::thread agc([&go] {
        EXPECT_TRUE(Eventually([&go] { return go.load(); }));
        for (int i = 0; i < 20000; ++i)
            drvif_vdc_set_agc_mode(i % 2 != 0 ? 3 : 0);
    });
    go = true;
    for (int i = 0; i < 20000; ++i)
        drvif_vdc_set_r9044_b3(uint8_t(i % 2));
    agc.join();
    regs().set_logging(true);
    // The hook holds a reference to the local counter, so it must be gone before the test returns.
    // It is removed after the join, when no writer is left.
    regs().clear_hook(kAgc);
    EXPECT_EQ(foreign.load(), 0);
    // Both loops end with i = 19999, which is odd, so the last values written are mode 3 and bit
    // 1. A lost update would show here as well.
    EXPECT_EQ(field(kAgc, 5, 4), 3u);
    EXPECT_EQ(field(kAgc, 3, 3), 1u);
}

}  // namespace

}  // namespace vdc_status_test
