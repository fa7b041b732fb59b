// IF demodulator channel set-up and scan on the simulated board.
#include "tuning/ifd/ifd_channel.h"

#include <thread>

#include "platform/board.h"
#include "tests/tuning/ifd_driver_fixture.h"
#include "tests/common/eventually.h"

namespace ifd_channel_test {

namespace {

using IfdChannelTest = IfdDriverTest;

// Sends a table of channel requests through the three driver entries and reads back the standard
// and kind the tuner ended up with. The entry matters as well as the standard: 31 gives 0/7
// through Set and Auto but 1/4 through Scan, so a change to one dispatch path must not be copied
// blindly to the others.
TEST_F(IfdChannelTest, StandardDispatchGivesTheTunerItsPair)
{
    enum Entry { Set, Scan, Auto };
    struct Case {
        Entry entry;
        uint8_t standard, sub;
        uint32_t tunerStd, tunerKind;
        uint32_t clampPreset;  // first clamp preset value written
    };
    const Case cases[] = {
        {Set, 16, 0, 0, 4, 0x3a00},   {Set, 16, 5, 0, 0, 0x3a00},  {Set, 17, 0, 0, 0, 0x3a00},
        {Set, 31, 0, 0, 7, 0x3a00},   {Scan, 31, 0, 1, 4, 0x3a00}, {Auto, 31, 0, 0, 7, 0x3a00},
        {Set, 39, 0, 2, 5, 0x100},    {Set, 55, 0, 3, 6, 0x100},   {Scan, 55, 0, 3, 6, 0x100},
        {Set, 22, 0, 1, 4, 0x3a00},   {Scan, 16, 0, 254, 4, 0},    {Auto, 16, 0, 0, 0, 0x3a00},
    };
    // Grows by 7 MHz before use, so the first row tunes to 62.25 MHz and the twelfth to 139.25
    // MHz. A repeated channel can make an entry return early, as later tests show, and the row
    // would then exercise no set-up.
    uint32_t hz = 55250000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry << " " << int(c.standard) << "/" << int(c.sub));
        ifd_drv_state.scan_positive_mod = 2;  // the scan presets the clamp on any change
        regs().clear_log();
        IFD_CHANNEL_PARAM p = channel(c.standard, c.sub, hz += 7000000);
        (c.entry == Set ? drvif_ifd_set_setchannel : c.entry == Scan ? drvif_ifd_set_scanchannel
                                                                      : drvif_ifd_set_automode)(&p);
        EXPECT_EQ(tuner_pair(), std::make_pair(c.tunerStd, c.tunerKind));
        auto presets = regs().writes_of(IFD_REG(0x494));
        if (c.clampPreset == 0) {
            // A negative-modulation scan after a negative one leaves the clamp.
            ifd_drv_state.scan_positive_mod = 0;
            regs().clear_log();
            drvif_ifd_set_scanchannel(&p);
            EXPECT_TRUE(regs().writes_of(IFD_REG(0x494)).empty());
        } else {
            ASSERT_FALSE(presets.empty());
            // The first write has to come from the log: the register ends at 0x3500 in all these
            // rows, so a peek could not tell a 0x3a00 preset from a 0x100 one. The mask keeps bits
            // 13:0, the field compared here.
            EXPECT_EQ(presets.front().value & 0x3fff, c.clampPreset);
            EXPECT_EQ(regs().peek(IFD_REG(0x494)) & 0x3fff, 0x3500u);
        }
        // A scan leaves no current standard behind, while Set and Auto store the one requested.
        EXPECT_EQ(ifd_drv_state.cur_standard, c.entry == Scan ? IFD_STANDARD_NONE : c.standard);
    }
}

// Pins the sequence of the register writes, not their values. Registers outside the set are
// ignored and adjacent repeats are folded, so writing a listed register twice running passes, but
// moving it past another listed one fails.
TEST_F(IfdChannelTest, SetUpRoutinesWriteTheirRowsInOrder)
{
    const std::set<uint32_t> rows = {IFD_REG(0x000), IFD_REG(0x010), IFD_REG(0x020), IFD_REG(0x040), IFD_REG(0x084),
                                     IFD_REG(0x0cc), IFD_REG(0x100), IFD_REG(0x110), IFD_REG(0x114), IFD_REG(0x118),
                                     IFD_REG(0x144), IFD_REG(0x148), IFD_REG(0x368), IFD_REG(0x480), IFD_REG(0x600),
                                     IFD_REG(0x604), IFD_REG(0x610), IFD_REG(0x620)};
    auto R = [](std::initializer_list<uint32_t> offs) {
        std::vector<uint32_t> v;
        for (uint32_t o : offs)
            v.push_back(IFD_REG(o));
        return v;
    };
    // Shared by both std16 routines. 0x040 stands in it twice because writes to other listed
    // registers come between, which keeps write_order from folding the two.
    const std::vector<uint32_t> std16 =
        R({0x368, 0x040, 0x020, 0x000, 0x010, 0x084, 0x610, 0x600, 0x040, 0x480, 0x620, 0x114, 0x118, 0x0cc, 0x144,
           0x148, 0x100, 0x604});
    struct Case {
        const char* name;
        void (*run)();
        std::vector<uint32_t> order;
    };
    const Case cases[] = {
        {"std31", drvif_ifd_setup_std31,
         R({0x368, 0x000, 0x010, 0x620, 0x480, 0x610, 0x600, 0x040, 0x114, 0x118, 0x144, 0x148, 0x100, 0x604})},
        {"std55", drvif_ifd_setup_std55,
         R({0x368, 0x084, 0x000, 0x010, 0x620, 0x040, 0x480, 0x610, 0x600, 0x110, 0x114, 0x144, 0x148, 0x118, 0x0cc,
            0x100, 0x604})},
        {"std39", drvif_ifd_setup_std39,
         R({0x368, 0x084, 0x000, 0x010, 0x620, 0x040, 0x480, 0x610, 0x600, 0x114, 0x144, 0x148, 0x118, 0x0cc, 0x100,
            0x604})},
        {"default", drvif_ifd_setup_default,
         R({0x368, 0x084, 0x000, 0x010, 0x620, 0x040, 0x480, 0x610, 0x600, 0x114, 0x144, 0x148, 0x118, 0x0cc, 0x100,
            0x604})},
        {"std16_sub0", drvif_ifd_setup_std16_sub0, std16},
        {"std16", drvif_ifd_setup_std16, std16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        regs().clear_log();
        c.run();
        EXPECT_EQ(write_order(rows), c.order);
    }
    // The default set-up's writes of 0xb8032100: the AGC hold, then r100 bit 0.
    regs().clear_log();
    drvif_ifd_setup_default();
    auto w = regs().writes_of(IFD_REG(0x100));
    // 254 is 0xfe, so both writes have bit 0 clear and the value alone cannot show that the second
    // one took place; the count does. In the order table above the pair appears as a single 0x100,
    // since no other listed register is written between them.
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].value, 254u);
    EXPECT_EQ(w[1].value, 254u);
    // With a group-delay mode chosen only std31 loads a group delay.
    ifd_drv_state.group_delay_mode = 2;
    regs().clear_log();
    drvif_ifd_setup_std39();
    // The same routine ends its row in the table above with 0x604, so an empty list here shows
    // that the chosen mode suppressed the load.
    EXPECT_TRUE(regs().writes_of(IFD_REG(0x604)).empty());
}

TEST_F(IfdChannelTest, IfPathSpectrumAndNco)
{
    struct Case {
        uint32_t ifFreq;
        void (*run)();
        uint32_t lowIfPath, spectrum, nco;
    };
    // The expected NCO words fit IF * 2^20 / 540000, with the IF in units of 100 Hz, and 2^20
    // minus that from 27 MHz up. For 380000 this is 1048576 - 737886.8, or 310689; for 269999 it
    // is 524286 directly. At exactly 270000 both forms give 524288, so the path and spectrum bits
    // have to show which side was taken.
    const Case cases[] = {
        {380000, drvif_ifd_setup_default, 0, 0, 310689},
        {270000, drvif_ifd_setup_default, 0, 0, 524288},  // 27 MHz is not low IF
        {269999, drvif_ifd_setup_default, 1, 1, 524286},
        {380000, drvif_ifd_setup_std39, 0, 0, 310689},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ifFreq);
        g_ifd_user_data.tuner.ifFreq[5] = c.ifFreq;
        g_ifd_user_data.tuner.ifFreq[6] = c.ifFreq;
        c.run();
        EXPECT_EQ(field(IFD_REG(0x368), 4, 4), c.lowIfPath);
        EXPECT_EQ(field(IFD_REG(0x040), 0, 0), c.spectrum);
        EXPECT_EQ(field(IFD_REG(0x010), 19, 0), c.nco);
        EXPECT_EQ(field(IFD_REG(0x010), 20, 20), 1u);
    }
    // std55 takes the tuner's IF (32.2 MHz for its standard) and inverts the
    // spectrum for a high IF.
    drvif_ifd_setup_std55();
    EXPECT_EQ(field(IFD_REG(0x040), 0, 0), 1u);
    // The loop left ifFreq[5] and ifFreq[6] at 380000, which would give 310689. Getting 1048576 -
    // 625262 = 423314 instead shows that std55 does not take its IF from those entries.
    EXPECT_EQ(field(IFD_REG(0x010), 19, 0), drvif_ifd_if_to_nco(322000));
    EXPECT_EQ(drvif_ifd_if_to_nco(322000), 423314u);
}

TEST_F(IfdChannelTest, SetChannelToWhereTheTunerIsOnlySetsTheFlag)
{
    int group = start_timers();
    tuner_->SetStandardMode(tuner_, 22, 3);
    tuner_->SetRfFreqHz(tuner_, 552500);
    regs().clear_log();
    // The tuner holds its frequency in units of 100 Hz, so 55250099 Hz drops to 552500 and counts
    // as the frequency set above. One hertz more would give 552501.
    IFD_CHANNEL_PARAM p = channel(22, 3, 55250099, 1);
    drvif_ifd_set_setchannel(&p);
    EXPECT_EQ(tuner_->channelFlag, 1u);
    EXPECT_EQ(writes_in(0xb8000000, 0xb8070000), 0u);
    // The early return also comes before the AGC task is started, so no timer may be left armed.
    EXPECT_EQ(Vl_TimerGetActiveCount(group), 0);
}

// Measures the spacing of the AGC task in board time. Two read hooks act as probes: a read of
// 0xb8032204 on the timer thread marks the start of a run, and reads of the decoder status are
// counted against the latest run. Both hooks fire on the timer thread while this thread polls the
// vectors, hence the mutex.
TEST_F(IfdChannelTest, SetChannelRestartsTheAgcTaskEvery20Ms)
{
    int group = start_timers();
    Vl_TimerSetPollPeriod(group, 10);
    add_carrier(55250000);
    std::mutex lock;
    std::vector<uint64_t> runs;  // board ms of the timer thread's runs
    std::vector<int> vdcReads;   // decoder status reads of each run
    const std::thread::id self = std::this_thread::get_id();
    regs().on_read(0xb8032204, [&](uint32_t, uint32_t stored) {
        // The thread check leaves out reads made by the test thread itself, because enabling the
        // task also runs it once on the caller. Counting that run would spoil the first interval.
        if (std::this_thread::get_id() != self) {
            std::lock_guard<std::mutex> g(lock);
            runs.push_back(board_ms());
            vdcReads.push_back(0);
        }
        return stored;
    });
    regs().on_read(0xb8019008, [&](uint32_t, uint32_t stored) {
        std::lock_guard<std::mutex> g(lock);
        // The empty check covers a decoder read that arrives before any run has been recorded,
        // when back() would be undefined.
        if (std::this_thread::get_id() != self && !vdcReads.empty())
            ++vdcReads.back();
        return stored;
    });
    IFD_CHANNEL_PARAM p = channel(22, 0, 55250000);
    const uint64_t before = board_ms();
    drvif_ifd_set_setchannel(&p);
    EXPECT_EQ(Vl_TimerGetActiveCount(group), 1);
    EXPECT_EQ(regs().peek(IFD_REG(0x00c)) >> 20, 606u);
    EXPECT_EQ(field(IFD_REG(0x48c), 4, 4), 0u);
    EXPECT_EQ(field(IFD_REG(0x0f4), 0, 0), 1u);  // tracking on
    EXPECT_EQ(g_afc_base_freq, 552500u);
    EXPECT_EQ(g_afc_hv_unlock_cnt, 25);

    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> g(lock);
        return runs.size() >= 6;
    }));
    // The timers stop first because the checks below index the vectors without the lock. The hooks
    // go next, as they capture locals of this test by reference and must not outlive it.
    stop_timers();
    regs().clear_hook(0xb8032204);
    regs().clear_hook(0xb8019008);
    EXPECT_GE(runs[0] - before, 30u);
    // A run that asks the decoder for lock is 30 ms longer: its no-signal
    // status takes four reads 10 ms apart.
    constexpr uint64_t kVdcLockQueryMs = 30;
    // A long run delays the start of the one after it, so the gap before run i depends on the
    // decoder reads of run i - 1: 20 ms without any, 50 ms with them.
    for (size_t i = 1; i < 6; ++i)
        EXPECT_EQ(runs[i] - runs[i - 1], 20u + (vdcReads[i - 1] != 0 ? kVdcLockQueryMs : 0)) << i;
}

TEST_F(IfdChannelTest, ScanLeavesTheTaskStoppedAndAutoModeArmsNoTimer)
{
    int group = start_timers();
    IFD_CHANNEL_PARAM p = channel(22, 0, 55250000);
    drvif_ifd_set_automode(&p);
    EXPECT_EQ(Vl_TimerGetActiveCount(group), 0);
    EXPECT_EQ(tuner_freq(), 552500u);
    drvif_ifd_set_scanchannel(&p);
    EXPECT_EQ(Vl_TimerGetActiveCount(group), 0);
    EXPECT_EQ(field(IFD_REG(0x0c8), 0, 0), 0u);
    EXPECT_EQ(field(IFD_REG(0x0f4), 0, 0), 0u);
    // Scanning the same channel again returns early, with r0c8 bit 0 cleared too.
    regs().clear_log();
    drvif_ifd_set_scanchannel(&p);
    auto r0c8 = regs().writes_of(IFD_REG(0x0c8));
    // Two writes show that the early return still touches r0c8; the final value alone would not,
    // as bit 0 was already clear from the first scan.
    ASSERT_EQ(r0c8.size(), 2u);
    EXPECT_EQ(field(IFD_REG(0x0c8), 0, 0), 0u);
}

TEST_F(IfdChannelTest, AudioBandPassAndBandAgc)
{
    g_ifd_user_data.audio_bp_sel[2] = 0x33;
    regs().poke(IFD_REG(0x5c0), 0);
    // Standard 24 selects entry 2: its value lands in bits 11:4 and the index itself in bits 1:0.
    // The call returns 0 when it programs the filter and 1 when the same standard is asked for
    // again.
    EXPECT_EQ(drvif_ifd_set_audio_bp(24), 0);
    EXPECT_EQ(field(IFD_REG(0x5c0), 11, 4), 0x33u);
    EXPECT_EQ(field(IFD_REG(0x5c0), 1, 0), 2u);
    EXPECT_EQ(drvif_ifd_set_audio_bp(24), 1);
    EXPECT_EQ(drvif_ifd_set_audio_bp(16), 0);
    EXPECT_EQ(field(IFD_REG(0x5c0), 11, 4), 23u);

    // A band index past the 24 entries takes the last one.
    g_ifd_user_data.rf_agc_max_band[23] = 0x1234;
    g_ifd_user_data.pga_min_band[23] = 0x55;
    auto saved = tuner_->GetBandIndex;
    // Stands in for the tuner's own lookup and reports band 40. Having no captures, the lambda
    // converts to the plain function pointer the module holds. The saved pointer goes back before
    // the checks, so nothing later sees the stub.
    tuner_->GetBandIndex = [](TUNER_MODULE*, uint32_t, uint8_t* b) {
        *b = 40;
        return 1;
    };
    drvif_ifd_set_band_agc();
    tuner_->GetBandIndex = saved;
    EXPECT_EQ(field(IFD_REG(0x134), 12, 0), 0x1234u);
    EXPECT_EQ(field(IFD_REG(0x1e8), 31, 24), 0x55u);
}

TEST_F(IfdChannelTest, GroupDelayModeBySoundGroup)
{
    struct Case {
        int group;
        uint8_t standard;
        bool writes;
        uint32_t crLoopGain;
    };
    const Case cases[] = {
        {1, 23, false, 0}, {1, 22, true, 4}, {2, 23, true, 4}, {0, 16, false, 0}, {5, 19, true, 0}, {3, 55, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.group << "/" << int(c.standard));
        ifd_drv_state.cur_standard = c.standard;
        // Starting from zero makes a loop gain of 4 prove a write. The row with group 5 and
        // standard 19 writes registers yet leaves this field at 0.
        regs().poke(IFD_REG(0x020), 0);
        regs().clear_log();
        drvif_ifd_group_delay_mode(c.group);
        // The mode is stored even in the rows that write no register, so later set-up routines
        // still see it.
        EXPECT_EQ(ifd_drv_state.group_delay_mode, c.group);
        EXPECT_EQ(writes_in(0xb8032000, 0xb8034000) > 0, c.writes);
        EXPECT_EQ(field(IFD_REG(0x020), 2, 0), c.crLoopGain);
    }
    // Group 2 with standard 23 switches the group delay off with entry 0.
    ifd_drv_state.cur_standard = 23;
    drvif_ifd_group_delay_mode(2);
    EXPECT_EQ(field(IFD_REG(0x604), 24, 24), 0u);
    EXPECT_EQ(sim::ifd_model().group_delay()[0], 42u);
    drvif_ifd_load_group_delay_sel(15);  // no such entry
    EXPECT_EQ(sim::ifd_model().group_delay()[0], 42u);
}

}  // namespace

}  // namespace ifd_channel_test
