// The table-driven tuner on the board's PLL tuner chip.
#include "tuning/tuner/table_tuner.h"

#include "sim/audio_tuners/ifd_model.h"
#include "tests/tuning/tuning_fixture.h"
#include "tests/common/console_capture.h"

namespace table_tuner_test {

namespace {

// Each test starts from the default record with its module already started. The tests then change
// the working copy of that record or the behaviour of the PLL chip, and compare the exact messages
// on the bus.
class TableTunerTest : public TuningTest {
protected:
    void SetUp() override
    {
        TuningTest::SetUp();
        m_ = start_default_tuner();
        ASSERT_NE(m_, nullptr);
    }

    // Returns the record the running module reads, by reference. A change made here takes effect
    // at the next call, without building the module again.
    TUNER_DATA& copy() { return g_ifd_user_data.tuner; }

    TUNER_MODULE* m_ = nullptr;
};

TEST_F(TableTunerTest, TuneWritesSearchBytesThenNormalBytes)
{
    EXPECT_EQ(m_->SetRfFreqHz(m_, 1282500), 1);
    // The divider is (1282500 + 380000) / 625 = 2660 = 0x0A64, all in units of 100 Hz. It leads
    // both messages. The two bytes after it belong to the band, first from bandBytesSearch (CE 01)
    // and then from bandBytes (8E 01).
    EXPECT_EQ(chip_->messages(), (Messages{{0x0A, 0x64, 0xCE, 0x01}, {0x0A, 0x64, 0x8E, 0x01}}));
    EXPECT_EQ(chip_->status_reads(), 1u);  // locked at the first poll
    EXPECT_EQ(m_->freqSet, 1);
    uint32_t f = 0;
    m_->GetRfFreqHz(m_, &f);
    EXPECT_EQ(f, 1282500u);
    // The chip is at divider x 62.5 kHz - 38 MHz.
    EXPECT_EQ(chip_->tuned_hz(), 128250000u);
    EXPECT_EQ(sim::ifd_model().tuned_hz(), 128250000u);

    // The recorded length counts the address byte too: one address and four data bytes make 5. The
    // record holds the last message, the one with the normal bytes.
    EXPECT_EQ(tuner_raw_write.raw_len, 5);
    EXPECT_EQ(tuner_raw_write.raw_addr, 0xC0);
    EXPECT_EQ(Bytes(tuner_raw_write.raw_data, tuner_raw_write.raw_data + 4), (Bytes{0x0A, 0x64, 0x8E, 0x01}));
}

TEST_F(TableTunerTest, BandsByFrequency)
{
    // A band's upper limit belongs to the band itself: 1282500 is still band 0 and 1282501 is band
    // 1. Above the last limit the call returns 0 but still stores the last band, which the tune
    // below relies on.
    const struct {
        uint32_t freq;
        uint8_t band;
        int found;
    } cases[] = {{0, 0, 1}, {1282500, 0, 1}, {1282501, 1, 1}, {4162500, 1, 1}, {8632500, 2, 1}, {9000000, 2, 0}};
    for (const auto& c : cases) {
        uint8_t band = 0xff;
        EXPECT_EQ(m_->GetBandIndex(m_, c.freq, &band), c.found) << c.freq;
        EXPECT_EQ(band, c.band) << c.freq;
    }
    m_->SetRfFreqHz(m_, 9000000);  // above the last limit: the last band
    // (9000000 + 380000) / 625 = 15008 = 0x3AA0, followed by the normal bytes of band 2.
    EXPECT_EQ(chip_->messages().back(), (Bytes{0x3A, 0xA0, 0x8E, 0x08}));
}

TEST_F(TableTunerTest, Standard3TunesLowerAndReportsTheRequest)
{
    m_->SetStandardMode(m_, 3, 6);
    uint32_t standard = 0, kind = 0, f = 0, ifFreq = 0;
    m_->GetStandardMode(m_, &standard, &kind);
    EXPECT_EQ(standard, 3u);
    EXPECT_EQ(kind, 6u);
    m_->SetRfFreqHz(m_, 1282500);
    // (1282500 - 58000 + 380000) / 625 = 2567 = 0x0A07
    EXPECT_EQ(chip_->messages().back(), (Bytes{0x0A, 0x07, 0x8E, 0x01}));
    m_->GetRfFreqHz(m_, &f);
    EXPECT_EQ(f, 1282500u);
    m_->GetIfFreqHz(m_, &ifFreq);
    // Standard 3 lowers the IF by the same 58000 that the tune subtracts: 380000 - 58000 = 322000.
    // In the divider the quotient is really 2567.2 and the fraction is dropped.
    EXPECT_EQ(ifFreq, 322000u);

    m_->SetStandardMode(m_, 0, 7);
    m_->GetIfFreqHz(m_, &ifFreq);
    EXPECT_EQ(ifFreq, 380000u);
    // Initialize forgets the chosen pair. Both halves then read 255 until SetStandardMode is
    // called again.
    m_->Initialize(m_);
    m_->GetStandardMode(m_, &standard, &kind);
    EXPECT_EQ(standard, 255u);
    EXPECT_EQ(kind, 255u);
}

TEST_F(TableTunerTest, BandBitFollowsTheChannelFlag)
{
    // The mask 0x10 is applied to byte 1 of the chosen band, so 0x01 becomes 0x11 in both tables.
    copy().bandBitEnable = 1;
    copy().bandBitByte = 1;
    copy().bandBitMask = 0x10;
    m_->channelFlag = 1;
    m_->SetRfFreqHz(m_, 1282500);
    EXPECT_EQ(chip_->messages(), (Messages{{0x0A, 0x64, 0xCE, 0x11}, {0x0A, 0x64, 0x8E, 0x11}}));
    EXPECT_EQ(copy().bandBytes[1], 0x11);  // changed in the copy itself
    EXPECT_EQ(copy().bandBytesSearch[1], 0x11);

    // The bit was stored in the tables, so a tune with the flag at 0 has to clear it again. Merely
    // not setting it would leave 0x11 in place from the tune before.
    m_->channelFlag = 0;
    m_->SetRfFreqHz(m_, 1282500);
    EXPECT_EQ(chip_->messages().back(), (Bytes{0x0A, 0x64, 0x8E, 0x01}));
    EXPECT_EQ(copy().bandBytesSearch[1], 0x01);
}

TEST_F(TableTunerTest, NeverLockingChipWaitsTenTimes)
{
    // With -1 the chip never reports lock. The tune must still finish, send the normal bytes and
    // return 1, so a missing lock does not count as a failure.
    chip_->set_lock_after(-1);
    ifd_drv_state.debug_mask = 0x4;
    uint64_t t0 = board_ms();
    std::string out = Printed([&] { EXPECT_EQ(m_->SetRfFreqHz(m_, 1282500), 1); });
    // Ten polls at 20 ms each give the 200 ms. The printed count starts at zero, which is why the
    // last one is 9.
    EXPECT_EQ(board_ms() - t0, 200u);
    EXPECT_EQ(chip_->status_reads(), 10u);
    EXPECT_EQ(chip_->messages().back(), (Bytes{0x0A, 0x64, 0x8E, 0x01}));
    EXPECT_NE(out.find("\n[IFD_DEBUG][SET_CH]\n[IFD] Tuner FL state still not ready at  9 times!!\n"),
              std::string::npos)
        << out;

    // Now the lock comes after three waits, 3 x 20 = 60 ms, and the loop ends early.
    chip_->set_lock_after(3);
    t0 = board_ms();
    out = Printed([&] { m_->SetRfFreqHz(m_, 1282500); });
    EXPECT_EQ(board_ms() - t0, 60u);
    EXPECT_NE(out.find("[IFD] Tuner FL state OK at  3 times!!\n"), std::string::npos) << out;
}

TEST_F(TableTunerTest, ChipTunerTypeWritesOnceWithoutWaiting)
{
    // With this type the search bytes are left out, and with them the wait for lock. The chip is
    // set never to lock so that a poll loop would show up as time on the board clock.
    copy().tunerType = 1;
    chip_->set_lock_after(-1);
    uint64_t t0 = board_ms();
    m_->SetRfFreqHz(m_, 1282500);
    EXPECT_EQ(chip_->messages(), (Messages{{0x0A, 0x64, 0x8E, 0x01}}));
    EXPECT_EQ(board_ms(), t0);
}

TEST_F(TableTunerTest, SearchTuneWritesTableBOnce)
{
    copy().bandBitEnable = 1;
    copy().bandBitMask = 0x80;
    m_->channelFlag = 1;
    EXPECT_EQ(m_->SetRfFreqSearchHz(m_, 4162500), 1);
    // (4162500 + 380000) / 625 = 7268 = 0x1C64, then the search bytes of band 1. A search stops
    // after this one message and does not go on to the normal bytes.
    EXPECT_EQ(chip_->messages(), (Messages{{0x1C, 0x64, 0xCE, 0x02}}));
    EXPECT_EQ(copy().bandBytesSearch[2], 0xCE);  // bandBitByte 0 of band 1: already set
    EXPECT_EQ(copy().bandBytes[2], 0x8E);         // table A untouched
    uint32_t f = 0;
    m_->GetRfFreqSearchHz(m_, &f);
    EXPECT_EQ(f, 4162500u);
    m_->GetRfFreqHz(m_, &f);
    // A search leaves the normal frequency at 0, because the two are remembered separately.
    EXPECT_EQ(f, 0u);
    EXPECT_EQ(tuner_raw_write.raw_len, IFD_RAW_WRITE_MAX);  // no record of a search
}

TEST_F(TableTunerTest, WideBandBytesSplitAndTheRawRecordKeepsNineBytes)
{
    // The three bands now take 3 x 8 = 24 bytes, which is what the loop fills. The different
    // starting values, 0x10 and 0x40, show which table a byte on the bus came from.
    copy().bandBytesPerBand = 8;
    for (int i = 0; i < 24; ++i) {
        copy().bandBytes[i] = uint8_t(0x10 + i);
        copy().bandBytesSearch[i] = uint8_t(0x40 + i);
    }
    m_->SetRfFreqHz(m_, 1282500);
    // Ten bytes go as seven and three.
    EXPECT_EQ(chip_->messages(),
              (Messages{{0x0A, 0x64, 0x40, 0x41, 0x42, 0x43, 0x44}, {0x45, 0x46, 0x47},
                        {0x0A, 0x64, 0x10, 0x11, 0x12, 0x13, 0x14}, {0x15, 0x16, 0x17}}));
    // The bus message has ten bytes, but the record stops at nine with the address included, so it
    // keeps eight data bytes and loses the last two, 0x16 and 0x17.
    EXPECT_EQ(tuner_raw_write.raw_len, 9);
    EXPECT_EQ(Bytes(tuner_raw_write.raw_data, tuner_raw_write.raw_data + 8),
              (Bytes{0x0A, 0x64, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15}));
}

TEST_F(TableTunerTest, RecordsOutsideTheTablesAreRefused)
{
    // Each entry breaks one rule. 25 bands of two bytes would fit into 96 bytes, so the band count
    // has a limit of its own, while 13 x 8 = 104 runs past the tables. The default band has two
    // bytes, so a bandBitByte of 2 points just outside it.
    const struct {
        const char* what;
        void (*spoil)(TUNER_DATA&);
    } cases[] = {
        {"no band", [](TUNER_DATA& t) { t.bandCount = 0; }},
        {"25 bands", [](TUNER_DATA& t) { t.bandCount = 25; }},
        {"no band bytes", [](TUNER_DATA& t) { t.bandBytesPerBand = 0; }},
        {"9 band bytes", [](TUNER_DATA& t) { t.bandBytesPerBand = 9; }},
        {"past the 96-byte tables", [](TUNER_DATA& t) { t.bandCount = 13, t.bandBytesPerBand = 8; }},
        {"no step", [](TUNER_DATA& t) { t.freqStep = 0; }},
        {"band bit outside the band", [](TUNER_DATA& t) { t.bandBitEnable = 1, t.bandBitByte = 2; }},
    };
    // The intact record is put back before each case, so that a refusal can come only from that
    // case's own change.
    const TUNER_DATA good = copy();
    for (const auto& c : cases) {
        copy() = good;
        c.spoil(copy());
        ConsoleCapture console;
        EXPECT_EQ(m_->SetRfFreqHz(m_, 1282500), 0) << c.what;
        EXPECT_EQ(m_->SetRfFreqSearchHz(m_, 1282500), 0) << c.what;
        std::string out = console.End();
        EXPECT_NE(out.find("[IFD] tuner record refused"), std::string::npos) << c.what;
        // The record must be checked before the first transfer. A refused tune sends nothing and
        // leaves freqSet at 0.
        EXPECT_TRUE(chip_->messages().empty()) << c.what;
        EXPECT_EQ(m_->freqSet, 0) << c.what;
    }
    copy() = good;
    copy().bandCount = 12;
    copy().bandBytesPerBand = 8;  // exactly the 96 bytes
    EXPECT_EQ(m_->SetRfFreqHz(m_, 1282500), 1);

    copy().freqStep = 0;
    // Starting from 0xffff shows that the getter itself stores the 0. With a step of 0 it must not
    // divide, and it answers 0 instead.
    uint16_t divider = 0xffff;
    EXPECT_EQ(m_->GetDivider(m_, 1282500, &divider), 0);
    EXPECT_EQ(divider, 0);
    copy().bandCount = 0;
    uint8_t band = 0xff;
    EXPECT_EQ(m_->GetBandIndex(m_, 1282500, &band), 0);
    EXPECT_EQ(band, 0);
}

TEST_F(TableTunerTest, FailedWritesAreReported)
{
    // Without a chip at the address no write is acknowledged, and both kinds of tune must pass
    // that on as 0.
    board().i2c().detach(0, sim::PllTunerChip::kAddress);
    EXPECT_EQ(m_->SetRfFreqHz(m_, 1282500), 0);
    EXPECT_EQ(m_->SetRfFreqSearchHz(m_, 1282500), 0);

    // Only the last write fails, after three attempts.
    board().i2c().attach(0, sim::PllTunerChip::kAddress, chip_);
    board().i2c().clear_log();
    for (unsigned nth : {3u, 4u, 5u})
        board().i2c().fail_transfer(0, nth);  // table B write, status read, then table A three times
    EXPECT_EQ(m_->SetRfFreqHz(m_, 1282500), 0);
    // Failed transfers are missing from the chip's messages, so the search bytes are the one write
    // that arrived. The chip is left on them, and the return value of 0 tells the caller.
    EXPECT_EQ(chip_->messages(), (Messages{{0x0A, 0x64, 0xCE, 0x01}}));
}

TEST_F(TableTunerTest, DividerAndBandGetters)
{
    uint16_t divider = 0, step = 0;
    m_->GetDivider(m_, 8632500, &divider);
    // (8632500 + 380000) / 625 = 14420. The way back below gives Hz and not 100 Hz units: 14420 x
    // 62500 - 38000000 = 863250000.
    EXPECT_EQ(divider, 14420);
    m_->GetFreqStep(m_, &step);
    EXPECT_EQ(step, 625);
    EXPECT_EQ(table_tuner_DividerToFreqHz(14420), 863250000u);
    EXPECT_EQ(table_tuner_GetFreqMin(), 497500u);
    EXPECT_EQ(table_tuner_GetFreqBand1(), 1282500u);
    EXPECT_EQ(table_tuner_GetFreqBand2(), 4162500u);
    EXPECT_EQ(table_tuner_GetFreqMax(), 8632500u);
    m_->SetRfFreqHz(m_, 1282500);
    table_tuner_ClearRfFreq();
    // The value starts at 1 so that the 0 must come from the getter after the clear.
    uint32_t f = 1;
    m_->GetRfFreqHz(m_, &f);
    EXPECT_EQ(f, 0u);
    EXPECT_EQ(m_->SetRfFreqHzAfc, m_->SetRfFreqHz);
}

}  // namespace

}  // namespace table_tuner_test
