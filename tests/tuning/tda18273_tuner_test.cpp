// Module 'M' on the TDA18273 driver stand-in.
#include "tuning/tuner/tda18273_tuner.h"

#include <string>
#include <vector>

#include "sim/audio_tuners/ifd_model.h"
#include "tda18273_standin.h"
#include "tests/tuning/chip_tuner_fixture.h"
#include "tests/common/console_capture.h"

namespace tda18273_tuner_test {

namespace {

namespace tda = sim::tda18273;
using Calls = std::vector<std::string>;

// Runs module 'M' against a model of the driver that records each call as text and can be told to
// fail a named one. The model's state lives outside the fixture, so it is reset before the module
// is built and again after the test.
class Tda18273Test : public ChipTunerTest {
protected:
    void SetUp() override
    {
        ChipTunerTest::SetUp();
        tda::reset();
        m_ = build_chip_tuner('M');
        ASSERT_NE(m_, nullptr);
    }
    void TearDown() override
    {
        // Failures and values set by a test would otherwise stay in force for whatever test runs
        // next in the same process.
        tda::reset();
        ChipTunerTest::TearDown();
    }
    TUNER_MODULE* m_ = nullptr;
};

TEST_F(Tda18273Test, BuildFillsTheModule)
{
    EXPECT_EQ(m_->kind, 2);
    EXPECT_EQ(m_->deviceAddr, 0xC0);
    EXPECT_EQ(m_->freqSet, 0);
    EXPECT_EQ(m_->priv[TDA_PRIV_CFG_A], 0u);
    EXPECT_EQ(m_->priv[TDA_PRIV_UNIT], 0u);
    EXPECT_EQ(m_->priv[TDA_PRIV_CFG_B], 7u);
    EXPECT_EQ(m_->priv[TDA_PRIV_POWER_VALID], 0u);
    EXPECT_EQ(m_->SetRfFreqHzAfc, m_->SetRfFreqHz);
    // The 9 is a marker: before Initialize there is no valid power state, so the getter must
    // return 0 and leave the caller's variable alone.
    uint32_t state = 9;
    EXPECT_EQ(tda18273_power_ops().GetPowerState(m_, &state), 0);
    EXPECT_EQ(state, 9u);
}

TEST_F(Tda18273Test, InitializeReopensInstanceZeroWithTheServices)
{
    EXPECT_EQ(m_->Initialize(m_), 1);
    // The instance is closed before it is opened, so Initialize can be repeated without an older
    // opening in the way. The calls were not cleared after SetUp, which shows that building the
    // module does not touch the driver.
    EXPECT_EQ(tda::calls(), (Calls{"SetLLPowerState(0,0)", "Close(0)", "Open(0)", "HwInit(0)"}));
    tmbslTDA18273_Dependency d;
    ASSERT_TRUE(tda::dependency(&d));
    EXPECT_EQ(d.read, &tda18273_I2cRead);
    EXPECT_EQ(d.write, &tda18273_I2cWrite);
    EXPECT_EQ(d.time, nullptr);
    EXPECT_EQ(d.wait, &tda18273_Wait);
    EXPECT_EQ(d.print, &tda18273_Print);
    for (uint32_t w : d.reserved)
        EXPECT_EQ(w, 0u);
    uint32_t state = 9;
    EXPECT_EQ(tda18273_power_ops().GetPowerState(m_, &state), 1);
    EXPECT_EQ(state, 0u);

    // The result of each of these two steps must reach the caller. The failure is taken back at
    // the end of a turn, so that the second turn fails in HwInit and not already in Open.
    for (const char* which : {"Open", "HwInit"}) {
        tda::fail(which, 3);
        EXPECT_EQ(m_->Initialize(m_), 0) << which;
        tda::fail(which, 0);
    }
}

TEST_F(Tda18273Test, TuningConvertsToHzAndGettersWaitForAGoodTune)
{
    // 77 is a marker too. Until a tune has succeeded, both getters return 0 and do not write to
    // it.
    uint32_t f = 77;
    EXPECT_EQ(m_->GetRfFreqHz(m_, &f), 0);
    EXPECT_EQ(m_->GetRfFreqSearchHz(m_, &f), 0);
    EXPECT_EQ(f, 77u);

    tda::fail("SetRF", 1);
    EXPECT_EQ(m_->SetRfFreqHz(m_, 1282500), 0);
    // curFreq alone therefore does not say that the tuner is on that frequency; callers have to go
    // by the getter's return value.
    EXPECT_EQ(m_->curFreq, 1282500u);  // kept although the driver failed
    EXPECT_EQ(m_->GetRfFreqHz(m_, &f), 0);
    tda::fail("SetRF", 0);

    tda::clear_calls();
    EXPECT_EQ(m_->SetRfFreqHz(m_, 1282500), 1);
    // The module takes units of 100 Hz and the driver takes Hz: 1282500 x 100 = 128250000.
    EXPECT_EQ(tda::calls(), (Calls{"SetRF(0,128250000)"}));
    EXPECT_EQ(sim::ifd_model().tuned_hz(), 128250000u);
    EXPECT_EQ(m_->SetRfFreqSearchHz(m_, 2000000), 1);
    // The search tune to 2000000 must not disturb the normal frequency. The AFC tune further down
    // does replace it.
    EXPECT_EQ(m_->GetRfFreqHz(m_, &f), 1);
    EXPECT_EQ(f, 1282500u);
    EXPECT_EQ(m_->GetRfFreqSearchHz(m_, &f), 1);
    EXPECT_EQ(f, 2000000u);
    EXPECT_EQ(m_->SetRfFreqHzAfc(m_, 1283125), 1);
    EXPECT_EQ(m_->GetRfFreqHz(m_, &f), 1);
    EXPECT_EQ(f, 1283125u);
}

TEST_F(Tda18273Test, StandardPairsChooseDriverCodes)
{
    // For standards 2 and 3 the code stays the same with either kind tried, 17 and 18. For 254 the
    // kind decides: 4 gives 16 and 9 gives 19.
    const struct {
        uint32_t standard, kind, code;
    } cases[] = {{0, 7, 12}, {3, 6, 18}, {2, 5, 17}, {1, 4, 16}, {0, 4, 16},
                 {254, 4, 16}, {0, 0, 12}, {254, 9, 19}, {2, 8, 17}, {3, 7, 18}, {1, 7, 15}};
    for (const auto& c : cases) {
        tda::clear_calls();
        EXPECT_EQ(m_->SetStandardMode(m_, c.standard, c.kind), 1);
        EXPECT_EQ(tda::calls(), (Calls{"SetStandardMode(0," + std::to_string(c.code) + ")"}))
            << c.standard << "," << c.kind;
        EXPECT_EQ(m_->priv[TDA_PRIV_STD_CODE], c.code);
        uint32_t s = 0, k = 0;
        m_->GetStandardMode(m_, &s, &k);
        EXPECT_EQ(s, c.standard);
        EXPECT_EQ(k, c.kind);
    }
    // The new pair may be stored only after the driver has accepted it. The pair that must remain
    // is the last table entry, standard 1 with kind 7.
    tda::fail("SetStandardMode", 2);
    EXPECT_EQ(m_->SetStandardMode(m_, 3, 6), 0);
    uint32_t s = 0, k = 0;
    m_->GetStandardMode(m_, &s, &k);
    EXPECT_EQ(s, 1u);  // the last good pair stays
    EXPECT_EQ(k, 7u);
}

TEST_F(Tda18273Test, IfIsTheDriversHzInHundreds)
{
    // 5000099 / 100 = 50000; the remainder is dropped, not rounded.
    tda::set_if_hz(5000099);
    uint32_t f = 0;
    EXPECT_EQ(m_->GetIfFreqHz(m_, &f), 1);
    EXPECT_EQ(f, 50000u);
    tda::fail("GetIF", 5);
    EXPECT_EQ(m_->GetIfFreqHz(m_, &f), 0);
    // On failure the variable holds the driver's raw value in Hz, without the division, so it must
    // not be used unless the call returned 1.
    EXPECT_EQ(f, 5000099u);
}

TEST_F(Tda18273Test, DriverTransfersGoToTheChipAtC0)
{
    // The bus model uses 7-bit addresses: 0xC0 without its lowest bit, shifted right, is 0x60.
    auto chip = board().i2c().attach(0, 0x60, std::make_shared<sim::I2cRegisterChip>());
    chip->set_reg(0x12, 0x5a);
    chip->set_reg(0x13, 0xa5);
    // The record and the binding are both pointed elsewhere. The driver's transfers must set the
    // fixed address themselves, or they would go to 0xC4 and miss the chip.
    gTunerData[0].i2cAddr = 0xC4;
    m_->i2c->addr = 0xC4;  // whatever the binding says
    ASSERT_EQ(m_->Initialize(m_), 1);

    std::vector<uint8_t> data(2);
    // One sub-address is sent for two bytes, so the second byte comes from the next register,
    // 0x13.
    EXPECT_EQ(tda::call_read({0x12}, &data), 0);
    EXPECT_EQ(data, (std::vector<uint8_t>{0x5a, 0xa5}));
    EXPECT_EQ(m_->i2c->addr, TDA18273_I2C_ADDR);
    EXPECT_EQ(m_->i2c->subAddrWidth, TUNER_SUBADDR_BYTE);
    EXPECT_EQ(tda::call_write({0x00, 0x20}, {1, 2, 3}), 0);  // the low byte goes on the bus
    EXPECT_EQ(chip->reg(0x20), 1);
    EXPECT_EQ(chip->reg(0x22), 3);

    board().i2c().detach(0, 0x60);
    // Reads and writes report different error codes, and the driver gets these codes instead of
    // the 0 that the transfer layer returns on failure.
    EXPECT_EQ(tda::call_read({0x12}, &data), TDA18273_READ_FAILED);
    EXPECT_EQ(tda::call_write({0x12}, {1}), TDA18273_WRITE_FAILED);
}

TEST_F(Tda18273Test, WaitAndPrintServices)
{
    ASSERT_EQ(m_->Initialize(m_), 1);
    const uint64_t before = board_ms();
    EXPECT_EQ(tda::call_wait(30), 0);
    EXPECT_GE(board_ms() - before, 30u);

    // Text appears only with the TUNER bit 0x1 in the debug mask, but the service answers 0 to the
    // driver in both cases.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(tda::call_print("hidden"), 0); }), "");
    ifd_drv_state.debug_mask |= 0x1;
    EXPECT_EQ(Printed([&] { EXPECT_EQ(tda::call_print("calibrated"), 0); }), "\n[IFD_DEBUG][TUNER]calibrated\n");
}

TEST_F(Tda18273Test, DefaultConfigurationRecords)
{
    uint32_t a[3] = {}, b[4] = {};
    EXPECT_EQ(tda18273_DefaultCfg3(a), 0);
    EXPECT_EQ(tda18273_DefaultCfg4(b), 0);
    EXPECT_EQ(std::vector<uint32_t>(a, a + 3), (std::vector<uint32_t>{2, 17, 0}));
    EXPECT_EQ(std::vector<uint32_t>(b, b + 4), (std::vector<uint32_t>{0, 0, 2, 1}));
}

}  // namespace

}  // namespace tda18273_tuner_test
