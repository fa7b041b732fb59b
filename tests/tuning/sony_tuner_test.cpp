// Module 'O', the Sony terrestrial tuner, on its chip model.
#include "tuning/tuner/sony_tuner.h"

#include <string>
#include <vector>

#include "sim/audio_tuners/ifd_model.h"
#include "sim/audio_tuners/sony_tuner_chip.h"
#include "tests/tuning/chip_tuner_fixture.h"
#include "tests/common/console_capture.h"

namespace sony_tuner_test {

namespace {

using Write = sim::SonyTunerChip::Write;
using Writes = std::vector<Write>;

// Each test gets a chip model attached to the simulated bus and then a fresh module 'O'. The model
// goes on before the build, so that a transfer made while building would find it and show up in
// its write log. The console text of the build is kept in build_output_, because the build is over
// before a test body could capture it.
class SonyTunerTest : public ChipTunerTest {
protected:
    void SetUp() override
    {
        ChipTunerTest::SetUp();
        chip_ = board().i2c().attach(sim::SonyTunerChip::kBus, sim::SonyTunerChip::kAddress,
                                     std::make_shared<sim::SonyTunerChip>());
        build_output_ = Printed([&] { m_ = build_chip_tuner('O'); });
        // A fatal failure in SetUp makes GoogleTest skip the test body, which is why the tests use
        // m_ without checking it again.
        ASSERT_NE(m_, nullptr);
    }
    std::shared_ptr<sim::SonyTunerChip> chip_;
    TUNER_MODULE* m_ = nullptr;
    std::string build_output_;
};

TEST_F(SonyTunerTest, BuildStartsInMode12)
{
    EXPECT_NE(build_output_.find("[SONY]Build  TunerPIF = 82000 KHz, TunerMode =0x12\n"), std::string::npos)
        << build_output_;
    const SonyPriv p = sony_priv(m_);
    EXPECT_EQ(p.sonyCfg, 2);
    EXPECT_EQ(p.region, 0);
    EXPECT_EQ(p.mode, 0x12);
    EXPECT_EQ(p.pif, 82000u);
    // The mode is 0x12, yet the table expected is the one the lookup returns for 0x13.
    EXPECT_EQ(p.modeTable, terr_tuner_setparam(0x13));
    EXPECT_EQ(m_->kind, 2);
    EXPECT_EQ(m_->i2c->subAddrWidth, TUNER_SUBADDR_BYTE);
    EXPECT_EQ(sony_ops().IfPort, &sony_IfPort);
}

TEST_F(SonyTunerTest, InitializeSetsUpSleepsWakesAndSelectsPort2)
{
    // The board clock is read around the call because Initialize has to let at least 100 ms pass.
    // This is a lower bound, so longer waits also pass.
    const uint64_t before = board_ms();
    EXPECT_EQ(m_->Initialize(m_), 0);
    EXPECT_GE(board_ms() - before, 100u);
    // The log has not been cleared since the chip was attached, so this exact list also shows that
    // the build wrote nothing. The two 0x14 writes with two data bytes are the ones that Sleep and
    // Wakeup send, in that order, and the port is selected last.
    EXPECT_EQ(chip_->writes(), (Writes{{0x01, {0x04}},
                                       {0x04, {0x40}},
                                       {0x14, {0xFB}},
                                       {0x21, {0x18}},
                                       {0x07, {0x04}},
                                       {0x04, {0x00}},
                                       {0x03, {0xC0}},
                                       {0x14, {0x00, 0x04}},
                                       {0x14, {0xFB, 0x0F}},
                                       {0x05, {0x0C}}}));
}

TEST_F(SonyTunerTest, TuneWritesKhzWithTheModeParameter)
{
    // Frequencies are passed in units of 100 Hz, so 1282500 is 128.25 MHz. In kHz that is 128250 =
    // 0x01F4FA, sent low byte first as FA, F4, 01. The third byte reads 0xA1 because it also
    // carries 0xA0 above the top bits of the frequency.
    EXPECT_EQ(m_->SetRfFreqHz(m_, 1282500), 0);
    EXPECT_EQ(chip_->writes(), (Writes{{0x10, {0xFA, 0xF4, 0xA1, 0xFF, 0xFF}}, {0x04, {0x00}}, {0x03, {0xC0}}}));
    EXPECT_EQ(chip_->tuned_hz(), 128250000u);
    EXPECT_EQ(sim::ifd_model().tuned_hz(), 128250000u);
    EXPECT_EQ(m_->freqSet, 1);
    uint32_t f = 0;
    m_->GetRfFreqHz(m_, &f);
    EXPECT_EQ(f, 1282500u);
}

TEST_F(SonyTunerTest, Region1ModeRewritesRegister0C)
{
    chip_->clear_log();
    EXPECT_EQ(m_->SetStandardMode(m_, 3, 6), 0);
    EXPECT_EQ(chip_->writes(), (Writes{{0x05, {0x0C}},
                                       {0x06, {0x04, 0x02, 0x02}},
                                       {0x0B, {0x0F, 0x15, 0x20, 0xF8, 0x07}},
                                       {0x03, {0xC4, 0x40}}}));
    const SonyPriv p = sony_priv(m_);
    EXPECT_EQ(p.mode, 0x15);
    EXPECT_EQ(p.region, 1);
    EXPECT_EQ(p.pif, 22000u);
    // Comparing the whole list means that register 0x0C is written exactly once per tune, at both
    // frequencies and with the same value.
    for (uint32_t f : {1282500u, 4000000u}) {
        chip_->clear_log();
        m_->SetRfFreqHz(m_, f);
        EXPECT_EQ(chip_->writes_to(0x0C), (std::vector<std::vector<uint8_t>>{{0x05}})) << f;
    }
}

TEST_F(SonyTunerTest, StandardPairsChooseModeRegionAndIf)
{
    // With standards 2 and 3 the kind makes no difference in the pairs tried, and the region is 1.
    // With the others the kind matters: standard 5 gives mode 0x11 for kinds 1 and 2 but 0x13 for
    // kind 3.
    const struct {
        uint32_t standard, kind;
        uint16_t mode;
        uint8_t region;
        uint32_t pif;
    } cases[] = {{0, 7, 0x10, 0, 57500},  {0, 0, 0x10, 0, 57500},  {3, 6, 0x15, 1, 22000}, {2, 5, 0x14, 1, 82000},
                 {1, 4, 0x12, 0, 82000},  {0, 4, 0x12, 0, 82000},  {254, 4, 0x12, 0, 82000},
                 {5, 1, 0x11, 0, 73000},  {5, 2, 0x11, 0, 73000},  {5, 3, 0x13, 0, 82000},
                 {2, 9, 0x14, 1, 82000},  {3, 7, 0x15, 1, 22000},  {254, 7, 0x13, 0, 82000}};
    for (const auto& c : cases) {
        m_->SetStandardMode(m_, c.standard, c.kind);
        const SonyPriv p = sony_priv(m_);
        EXPECT_EQ(p.mode, c.mode) << c.standard << "," << c.kind;
        EXPECT_EQ(p.region, c.region) << c.standard << "," << c.kind;
        uint32_t pif = 0, s = 0, k = 0;
        // This IF is in kHz, as the printed text says, and not in the 100 Hz units of the tuning
        // calls. The call runs inside the capture, which also fills pif for the next check.
        EXPECT_EQ(Printed([&] { m_->GetIfFreqHz(m_, &pif); }),
                  "Get IF Freq , pIfFreqHz = " + std::to_string(c.pif) + " KHz\n");
        EXPECT_EQ(pif, c.pif);
        m_->GetStandardMode(m_, &s, &k);
        EXPECT_EQ(s, c.standard);
        EXPECT_EQ(k, c.kind);
    }
}

TEST_F(SonyTunerTest, IllegalPortAndModeFallBack)
{
    for (uint32_t port : {1u, 3u}) {
        chip_->clear_log();
        const std::string out = Printed([&] { terr_tuner_ifport(m_, port); });
        // The two sides are compared as booleans, so port 3 must print the complaint and port 1
        // must not, although both end in the same register write.
        EXPECT_EQ(out.find("port is Illegal Params.") != std::string::npos, port == 3) << out;
        EXPECT_EQ(chip_->writes(), (Writes{{0x05, {0x00}}})) << port;
    }
    ConsoleCapture console;
    // An unknown mode falls back to the table of mode 0 instead of returning nothing, and the
    // message is the only sign of it.
    EXPECT_EQ(terr_tuner_setparam(0x08), terr_tuner_setparam(0x00));
    EXPECT_NE(console.End().find("m_mode is Illegal Params."), std::string::npos);
}

TEST_F(SonyTunerTest, SearchAndAfcSlotsAnswer)
{
    // The search frequency and the normal one are stored apart. The AFC tune below replaces the
    // normal value, and the search value must survive it.
    m_->SetRfFreqSearchHz(m_, 2000000);
    uint32_t f = 0;
    m_->GetRfFreqSearchHz(m_, &f);
    EXPECT_EQ(f, 2000000u);
    EXPECT_EQ(chip_->tuned_hz(), 200000000u);
    // 2000625 x 100 Hz is 200062.5 kHz. The chip is given 200062 and the half is dropped, while
    // the getter still reports the request in full.
    m_->SetRfFreqHzAfc(m_, 2000625);
    EXPECT_EQ(chip_->tuned_hz(), 200062000u);  // whole kHz
    m_->GetRfFreqHz(m_, &f);
    EXPECT_EQ(f, 2000625u);
    m_->GetRfFreqSearchHz(m_, &f);
    EXPECT_EQ(f, 2000000u);
}

TEST_F(SonyTunerTest, SleepAndWakeup)
{
    ConsoleCapture console;
    sony_ops().Sleep(m_);
    sony_ops().Wakeup(m_);
    const std::string out = console.End();
    EXPECT_NE(out.find("Enter cmd_sleep"), std::string::npos);
    EXPECT_NE(out.find("Enter cmd_wakeup"), std::string::npos);
    // Sleep and Wakeup use the same register with different data, so the order of the two entries
    // matters.
    EXPECT_EQ(chip_->writes(), (Writes{{0x14, {0x00, 0x04}}, {0x14, {0xFB, 0x0F}}}));
}

}  // namespace

}  // namespace sony_tuner_test
