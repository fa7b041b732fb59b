// Module 'Q', the MxL601 adapter, over the driver stand-in and the chip model.
#include "tuning/tuner/mxl601_tuner.h"

#include <string>
#include <vector>

#include "mxl601_standin.h"
#include "sim/audio_tuners/ifd_model.h"
#include "sim/audio_tuners/mxl601_chip.h"
#include "tests/tuning/chip_tuner_fixture.h"
#include "tests/common/console_capture.h"

namespace mxl601_tuner_test {

namespace {

using Params = std::vector<uint32_t>;
using ChipWrite = sim::Mxl601Chip::Write;

// The device id in 8-bit form, with the address in the upper seven bits: 0xC0 >> 1 = 0x60, the
// address seen on the bus.
constexpr uint8_t kDevId = 0xC0;

// One driver request in a form that can be compared and printed. Equality covers the whole
// parameter list, so values left over in slots a request has no use for must match as well.
struct Req {
    uint32_t code;
    Params p;
    bool operator==(const Req& o) const { return code == o.code && p == o.p; }
};

// GoogleTest finds this operator by argument-dependent lookup and prints a mismatching list as
// codes and parameters; without it a failure would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Req& r)
{
    os << r.code << ":";
    for (uint32_t v : r.p)
        os << " " << v;
    return os;
}

std::vector<Req> logged()
{
    std::vector<Req> out;
    for (const MXL601_REQUEST& r : sim::mxl601::requests()) {
        // The device id is checked here for every request because Req does not carry it.
        EXPECT_EQ(r.devId, kDevId);
        out.push_back({r.code, Params(r.p, r.p + MXL601_PARAMS)});
    }
    return out;
}

// The function name and line number are part of the compared text, so a change to the number the
// adapter prints breaks the tests that use this helper.
std::string error_text(const char* function, int line, const char* text)
{
    return std::string("[TUNER][MXL601]Error: In Function ") + function + " (Line " + std::to_string(line) +
           "):\n==> " + text + "\n";
}

class Mxl601Test : public ChipTunerTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the lines below use the board it provides.
        ChipTunerTest::SetUp();
        sim::mxl601::reset();
        // The adapter keeps its state in this global, so it must be set back for each test. The
        // values are positional: a field added or moved in Mxl601State shifts them.
        g_mxl601 = Mxl601State{nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255};
        chip_ = board().i2c().attach(sim::Mxl601Chip::kBus, sim::Mxl601Chip::kAddress,
                                     std::make_shared<sim::Mxl601Chip>());
        m_ = build_chip_tuner('Q');
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test calls
        // through a null module.
        ASSERT_NE(m_, nullptr);
    }
    void TearDown() override
    {
        sim::mxl601::reset();
        ChipTunerTest::TearDown();
    }
    void init()
    {
        ConsoleCapture console;
        // In a helper, ASSERT returns from the helper and not from the test; after a failed
        // Initialize the output stays unset and the test goes on.
        ASSERT_EQ(m_->Initialize(m_), 1);
        init_output_ = console.End();
        // Tests that call init() first then see the requests of their own calls only.
        sim::mxl601::clear_requests();
    }
    // Builds the pair of requests that ends each tune and standard change: start-tune with p[0] =
    // 0, then with 1. The other slots keep what the request before them held, which is why the
    // caller passes that request's parameters.
    static std::vector<Req> start_tunes(Params p)
    {
        p[0] = 0;
        // The copy in `off` is complete before p[0] changes to 1, so the two requests do not
        // affect each other.
        Req off = {MXL_TUNER_START_TUNE_CFG, p};
        p[0] = 1;
        return {off, {MXL_TUNER_START_TUNE_CFG, p}};
    }
    std::shared_ptr<sim::Mxl601Chip> chip_;
    TUNER_MODULE* m_ = nullptr;
    std::string init_output_;
};

// One request structure is reused throughout, so a slot keeps its value until a step overwrites
// it. The 11 and 1 that step d has in p[4] and p[5] still show in e and f, and the 1 lasts to the
// final request. The lock reply is written into the same slots and turns p[1] from 2 to 1.
TEST_F(Mxl601Test, InitializeRequestsCarryTheirParametersOver)
{
    const uint64_t before = board_ms();
    init();
    EXPECT_EQ(board_ms() - before, 30u);
    EXPECT_EQ(init_output_, "[TUNER][MXL601]mxl601_Initialize\nTuner locked\n");
    // The second Initialize starts with an empty log, and its first request holds zeros again:
    // nothing carries over from one Initialize to the next.
    sim::mxl601::reset();
    Printed([&] { m_->Initialize(m_); });
    const Params g = {0, 2, 66000000, 3, 0, 1};
    const std::vector<Req> want = {
        {MXL_DEV_SOFT_RESET_CFG, {0, 0, 0, 0, 0, 0}},     // a
        {MXL_DEV_OVERWRITE_DEFAULT_CFG, {0, 0, 0, 0, 0, 0}},  // b
        {MXL_DEV_XTAL_SET_CFG, {0, 12, 0, 0, 0, 0}},      // c
        {MXL_DEV_IF_OUT_CFG, {4, 12, 0, 1, 11, 1}},       // d
        {MXL_TUNER_AGC_CFG, {1, 1, 66, 0, 11, 1}},        // e
        {MXL_TUNER_MODE_CFG, {3, 4, 0, 11, 11, 1}},       // f
        {MXL_TUNER_CHAN_TUNE_CFG, g},                     // g
        {MXL_TUNER_POWER_UP_CFG, {1, 2, 66000000, 3, 0, 1}},  // h
        {MXL_TUNER_START_TUNE_CFG, {1, 2, 66000000, 3, 0, 1}},  // i
        {MXL_TUNER_LOCK_STATUS_REQ, {1, 2, 66000000, 3, 0, 1}},
        {MXL_DEV_ID_VERSION_REQ, {1, 1, 66000000, 3, 0, 1}},  // p1, p2: the lock reply
        {MXL_TUNER_AGC_LOCK_REQ, {1, 1, 66000000, 3, 0, 1}},
        {MXL_TUNER_RX_PWR_REQ, {1, 1, 66000000, 3, 0, 1}},
    };
    EXPECT_EQ(logged(), want);
    EXPECT_EQ(g_mxl601.carrierOffset, 2750000);
    // The IF word is the carrier offset plus the IF code, 2750000 + 4. Reported in units of 100 Hz
    // it is 27500, the code being lost in the division.
    EXPECT_EQ(g_mxl601.ifWord, 2750004);
    uint32_t ifq = 0;
    m_->GetIfFreqHz(m_, &ifq);
    EXPECT_EQ(ifq, 27500u);
}

// Both reply values must be 1 for the locked line; one of them alone gives the unlocked line. If
// the request itself fails, neither line is printed, yet Initialize still returns 1, as init()
// asserts.
TEST_F(Mxl601Test, LockReplyDecidesTheLine)
{
    const struct {
        uint32_t p1, p2;
        int failure;
        const char* line;
    } cases[] = {{1, 1, 0, "Tuner locked\n"}, {1, 0, 0, "Tuner unlocked\n"}, {0, 1, 0, "Tuner unlocked\n"},
                 {1, 1, 3, ""}};
    for (const auto& c : cases) {
        sim::mxl601::set_lock_answer(c.p1, c.p2);
        sim::mxl601::fail(MXL_TUNER_LOCK_STATUS_REQ, c.failure);
        init();
        EXPECT_EQ(init_output_, std::string("[TUNER][MXL601]mxl601_Initialize\n") + c.line);
    }
}

TEST_F(Mxl601Test, MissingBindingOrDelaySendsNothing)
{
    // The working bindings are kept because each case removes one or both of them and the next
    // case needs the other back.
    TUNER_I2C* i2c = m_->i2c;
    TUNER_DELAY_FUNC* delay = m_->delay;
    const struct {
        TUNER_I2C* i2c;
        TUNER_DELAY_FUNC* delay;
        std::string errors;
    } cases[] = {
        {nullptr, delay, error_text("mxl601_Initialize", 181, "pI2CModule is NULL")},
        {i2c, nullptr, error_text("mxl601_Initialize", 183, "pSYSModule is NULL")},
        {nullptr, nullptr,
         error_text("mxl601_Initialize", 181, "pI2CModule is NULL") +
             error_text("mxl601_Initialize", 183, "pSYSModule is NULL")},
    };
    for (const auto& c : cases) {
        m_->i2c = c.i2c;
        m_->delay = c.delay;
        EXPECT_EQ(Printed([&] { EXPECT_EQ(m_->Initialize(m_), 0); }), "[TUNER][MXL601]mxl601_Initialize\n" + c.errors);
        EXPECT_TRUE(sim::mxl601::requests().empty());
    }
}

// Type 254 gives one setting whatever the kind. For type 0 the kind decides: 0, 1 and 2 give
// offsets of 1.75, 2.25 and 2.75 MHz. Kinds 7 and 0xFFFFFFFF fall back on the type, so (2, 7)
// equals (2, 5), (3, 7) equals (3, 6) and (0, 7) equals (0, 0).
TEST_F(Mxl601Test, StandardSettingsByPair)
{
    init();
    const struct {
        uint32_t type, kind;
        uint32_t signal, ifCode, bw;
        int32_t offset;
    } cases[] = {
        {254, 4, 3, 4, 2, 2750000}, {254, 0, 3, 4, 2, 2750000},  {254, 6, 3, 4, 2, 2750000},
        {0, 0, 0, 1, 0, 1750000},   {0, 1, 1, 4, 1, 2250000},    {0, 2, 1, 1, 2, 2750000},
        {0, 3, 2, 4, 2, 2750000},   {1, 4, 3, 4, 2, 2750000},    {2, 5, 4, 4, 2, 2750000},
        {3, 6, 5, 1, 2, -2750000},  {2, 7, 4, 4, 2, 2750000},    {3, 7, 5, 1, 2, -2750000},
        {0, 7, 0, 1, 0, 1750000},   {3, 0xFFFFFFFF, 5, 1, 2, -2750000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "," + std::to_string(c.kind));
        sim::mxl601::clear_requests();
        EXPECT_EQ(m_->SetStandardMode(m_, c.type, c.kind), 1);
        EXPECT_EQ(g_mxl601.signalType, c.signal);
        EXPECT_EQ(g_mxl601.ifCode, c.ifCode);
        EXPECT_EQ(g_mxl601.bandwidth, c.bw);
        EXPECT_EQ(g_mxl601.carrierOffset, c.offset);
        EXPECT_EQ(g_mxl601.ifWord, c.offset + int32_t(c.ifCode));
        // The 11 in p[3] belongs to the mode request but stays in place for the two start-tune
        // requests, so they are built from the same list.
        const Params mode = {c.signal, c.ifCode, 0, 11, 0, 0};
        std::vector<Req> want = {{MXL_TUNER_MODE_CFG, mode}};
        for (const Req& r : start_tunes(mode))
            want.push_back(r);
        EXPECT_EQ(logged(), want);
        uint32_t s = 0, k = 0;
        m_->GetStandardMode(m_, &s, &k);
        EXPECT_EQ(s, c.type);
        EXPECT_EQ(k, c.kind);
    }
    // Kind 6: IF word -2750000 + 1, reported / 100 toward zero.
    m_->SetStandardMode(m_, 3, 6);
    EXPECT_EQ(g_mxl601.ifWord, -2749999);
    uint32_t ifq = 0;
    EXPECT_EQ(m_->GetIfFreqHz(m_, &ifq), 1);
    // The offset is negative for this kind and is returned through an unsigned pointer, so it has
    // to be cast back. -2749999 / 100 truncates to -27499; rounding would give -27500.
    EXPECT_EQ(int32_t(ifq), -27499);
}

// The driver gets the channel centre, which is the carrier plus the offset of the standard, while
// the adapter and the IF model keep the carrier itself. With standard (0, 0) a tune to 55.25 MHz
// sends 55250000 + 1750000 = 57000000.
TEST_F(Mxl601Test, TunesSendTheChannelCentre)
{
    uint32_t f = 7;
    EXPECT_EQ(m_->GetRfFreqHz(m_, &f), 1);  // nothing tuned yet
    EXPECT_EQ(f, 0u);
    init();
    // Before a standard is set: signal type 0, bandwidth 0, offset 2.75 MHz.
    m_->SetRfFreqHz(m_, 552500);
    EXPECT_EQ(logged().front(), (Req{MXL_TUNER_CHAN_TUNE_CFG, {0, 0, 58000000, 0, 0, 0}}));
    m_->SetStandardMode(m_, 0, 0);
    sim::mxl601::clear_requests();
    EXPECT_EQ(m_->SetRfFreqHz(m_, 552500), 1);
    const Params tune = {0, 0, 57000000, 0, 0, 0};
    std::vector<Req> want = {{MXL_TUNER_CHAN_TUNE_CFG, tune}};
    for (const Req& r : start_tunes(tune))
        want.push_back(r);
    EXPECT_EQ(logged(), want);
    EXPECT_EQ(sim::ifd_model().tuned_hz(), 55250000u);
    m_->GetRfFreqHz(m_, &f);
    EXPECT_EQ(f, 552500u);
    // The search tune: p1 = 1, its own frequency; the AFC retune is a normal tune.
    m_->SetStandardMode(m_, 1, 4);
    sim::mxl601::clear_requests();
    EXPECT_EQ(m_->SetRfFreqSearchHz(m_, 1752500), 1);
    // 175250000 + 2750000 = 178000000. Bandwidth 2 and signal type 3 come from the standard set
    // just before.
    EXPECT_EQ(logged().front(), (Req{MXL_TUNER_CHAN_TUNE_CFG, {1, 2, 178000000, 3, 0, 0}}));
    EXPECT_EQ(m_->GetRfFreqSearchHz(m_, &f), 1);
    EXPECT_EQ(f, 1752500u);
    // The search frequency is stored apart, so the normal one still reads 552500; the AFC retune
    // below does replace it.
    m_->GetRfFreqHz(m_, &f);
    EXPECT_EQ(f, 552500u);
    sim::mxl601::clear_requests();
    EXPECT_EQ(m_->SetRfFreqHzAfc(m_, 1752600), 1);
    EXPECT_EQ(logged().front().p[0], 0u);
    m_->GetRfFreqHz(m_, &f);
    EXPECT_EQ(f, 1752600u);
    EXPECT_EQ(sim::ifd_model().tuned_hz(), 175260000u);
}

// Each of the three operations ends with a start-tune request, and that request's result is the
// one returned. The settings are stored before it is known, so a failure does not roll them back.
TEST_F(Mxl601Test, AFailedLastStartTune)
{
    init();
    m_->SetStandardMode(m_, 0, 0);
    sim::mxl601::fail(MXL_TUNER_START_TUNE_CFG, 1);
    const struct {
        const char* what;
        // A plain function pointer is enough here because the lambdas capture nothing and get the
        // module as their argument.
        int (*op)(TUNER_MODULE*);
        std::string error;
    } cases[] = {
        {"tune", [](TUNER_MODULE* m) { return m->SetRfFreqHz(m, 552500); },
         error_text("mxl601_SetRfFreqHz", 366, "mxl601_SetRfFreqHz FAIL")},
        {"search", [](TUNER_MODULE* m) { return m->SetRfFreqSearchHz(m, 1752500); },
         error_text("mxl601_SetRfFreqSearchHz", 418, "mxl601_SetRfFreqHz FAIL")},
        {"standard", [](TUNER_MODULE* m) { return m->SetStandardMode(m, 254, 4); },
         error_text("mxl601_SetStandardMode", 614, "Set StandardMode FAIL")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Printed([&] { EXPECT_EQ(c.op(m_), 0); }), c.error);
    }
    // The frequencies are kept; the pair is not recorded, the settings are.
    uint32_t f = 0, s = 0, k = 0;
    m_->GetRfFreqHz(m_, &f);
    EXPECT_EQ(f, 552500u);
    m_->GetRfFreqSearchHz(m_, &f);
    EXPECT_EQ(f, 1752500u);
    m_->GetStandardMode(m_, &s, &k);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(k, 0u);
    // Signal type 3 comes from the failed change to (254, 4), while the pair read back above is
    // still the (0, 0) set before it.
    EXPECT_EQ(g_mxl601.signalType, 3u);
    // Only the last request counts.
    sim::mxl601::fail(MXL_TUNER_START_TUNE_CFG, 0);
    sim::mxl601::fail(MXL_TUNER_MODE_CFG, 1);
    sim::mxl601::fail(MXL_TUNER_CHAN_TUNE_CFG, 1);
    // Mode and channel-tune requests fail here and the calls still return 1, because the closing
    // start-tune succeeds.
    EXPECT_EQ(m_->SetStandardMode(m_, 1, 4), 1);
    EXPECT_EQ(m_->SetRfFreqHz(m_, 552500), 1);
}

// These services return 0 for success and 1 for failure, the opposite of the module's methods,
// which return 1 for success.
TEST_F(Mxl601Test, ByteServicesOnTheChip)
{
    init();
    EXPECT_EQ(mxl601_I2cWriteByte(kDevId, 0x21, 0x5A), 0);
    EXPECT_EQ(chip_->writes(), (std::vector<ChipWrite>{{0x21, 0x5A}}));
    uint8_t v = 0;
    EXPECT_EQ(mxl601_I2cReadByte(kDevId, 0x21, &v), 0);
    EXPECT_EQ(v, 0x5A);
    EXPECT_EQ(chip_->reads(), std::vector<uint8_t>{0x21});
    // The bus messages: {register, value}; {0xFB, register} then one byte.
    std::vector<sim::I2cBuses::Message> msgs = board().i2c().messages();
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0].addr, 0x60);
    EXPECT_EQ(msgs[0].data, (std::vector<uint8_t>{0x21, 0x5A}));
    EXPECT_EQ(msgs[1].data, (std::vector<uint8_t>{0xFB, 0x21}));
    EXPECT_EQ(msgs[2].data, std::vector<uint8_t>{0x5A});
    // Without the chip: both report a failure, the read with a byte of 0.
    board().i2c().detach(sim::Mxl601Chip::kBus, sim::Mxl601Chip::kAddress);
    // A value other than 0 beforehand proves that the failed read stores 0 and does not leave the
    // byte as it was.
    v = 0x77;
    EXPECT_EQ(mxl601_I2cReadByte(kDevId, 0x21, &v), 1);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(mxl601_I2cWriteByte(kDevId, 0x21, 0x5A), 1);
}

// A table is applied entry by entry up to the all-zero entry. A partial mask means read, merge,
// write: register 0x30 goes from 0xF0 to (0xF0 & ~0x0F) | 0x05 = 0xF5. A table that holds just the
// end entry counts as a failure.
TEST_F(Mxl601Test, RegisterTableAndMaskedRegister)
{
    init();
    chip_->set_reg(0x30, 0xF0);
    chip_->set_reg(0x31, 0xFF);
    const MXL601_REG_ENTRY table[] = {{0x30, 0x0F, 0x05}, {0x31, 0xFF, 0x12}, {0, 0, 0}};
    EXPECT_EQ(mxl601_ApplyRegisterTable(kDevId, table), 0);
    EXPECT_EQ(chip_->reg(0x30), 0xF5);
    EXPECT_EQ(chip_->reg(0x31), 0x12);
    EXPECT_EQ(chip_->reads(), std::vector<uint8_t>{0x30});  // a full mask needs no read
    const MXL601_REG_ENTRY empty[] = {{0, 0, 0}};
    EXPECT_EQ(mxl601_ApplyRegisterTable(kDevId, empty), 1);
    // A masked entry keeps its data within the mask; the zero entry is a no-op.
    const MXL601_REG_ENTRY masked = {0x30, 0x30, 0xFF};
    EXPECT_EQ(mxl601_ApplyMaskedRegister(kDevId, &masked), 0);
    EXPECT_EQ(chip_->reg(0x30), 0xF5);
    chip_->clear_log();
    EXPECT_EQ(mxl601_ApplyMaskedRegister(kDevId, &empty[0]), 1);
    EXPECT_TRUE(chip_->writes().empty() && chip_->reads().empty());
    // A failed access ends the table with its result.
    board().i2c().detach(sim::Mxl601Chip::kBus, sim::Mxl601Chip::kAddress);
    EXPECT_EQ(mxl601_ApplyRegisterTable(kDevId, table), 1);
    EXPECT_EQ(mxl601_ApplyMaskedRegister(kDevId, &masked), 1);
}

// An entry matches when the frequency is at most 500000 Hz away on either side: 100500000 takes
// the 100 MHz entry, 100500001 the default. The default is the entry with frequency 1, and
// matching starts after it, which is why 300000000 gets the default although the table has that
// very frequency.
TEST_F(Mxl601Test, FrequencySettingsChooseTheEntry)
{
    init();
    const MXL601_FREQ_ENTRY table[] = {{300000000, {0xA0, 0xA1, 0xA2, 0xA3}},  // before the default: never used
                                       {1, {0xD0, 0xD1, 0xD2, 0xD3}},
                                       {400000, {0xE0, 0xE1, 0xE2, 0xE3}},
                                       {100000000, {0xB0, 0xB1, 0xB2, 0xB3}},
                                       {200000000, {0xC0, 0xC1, 0xC2, 0xC3}},
                                       {0, {0, 0, 0, 0}}};
    const struct {
        uint32_t f;
        uint8_t first;
    } cases[] = {{100500000, 0xB0}, {99500000, 0xB0}, {100500001, 0xD0}, {200000000, 0xC0},
                 {300000000, 0xD0}, {800000, 0xE0},   {900001, 0xD0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        chip_->clear_log();
        EXPECT_EQ(mxl601_ApplyFrequencySettings(kDevId, c.f, table), 0);
        // The values in an entry count up from its first one, so that byte is enough to tell which
        // entry was written and in which order.
        const uint8_t b = c.first;
        const std::vector<ChipWrite> want = {
            {0x49, b}, {0xDB, uint8_t(b + 1)}, {0xEA, uint8_t(b + 2)}, {0xEB, uint8_t(b + 3)}};
        EXPECT_EQ(chip_->writes(), want);
    }
    // Without a table, or a table without its default entry: nothing written, failure.
    const MXL601_FREQ_ENTRY noDefault[] = {{100000000, {1, 2, 3, 4}}, {0, {0, 0, 0, 0}}};
    chip_->clear_log();
    EXPECT_NE(mxl601_ApplyFrequencySettings(kDevId, 100000000, noDefault), 0);
    EXPECT_NE(mxl601_ApplyFrequencySettings(kDevId, 100000000, nullptr), 0);
    EXPECT_TRUE(chip_->writes().empty());
    // Every write is tried; the results ORed.
    board().i2c().detach(sim::Mxl601Chip::kBus, sim::Mxl601Chip::kAddress);
    EXPECT_EQ(mxl601_ApplyFrequencySettings(kDevId, 1, table), 1);
}

TEST_F(Mxl601Test, StatusFlagRequest)
{
    init();
    // The flag is bit 4 of the status register. 0x10 has that bit alone and 0xEF has all the
    // others, so a test of the wrong bit or of the whole byte would fail.
    for (uint8_t reg : {0x10, 0xEF, 0xFF, 0x00}) {
        chip_->set_reg(sim::Mxl601Chip::kStatusReg, reg);
        MXL601_REQUEST r = {};
        r.code = MXL_TUNER_STATUS_FLAG_REQ;
        r.devId = kDevId;
        // 9 is neither result, so the request has to write both the 0 and the 1 itself.
        r.p[0] = 9;
        EXPECT_EQ(MxLWare601_API_GetTunerStatus(&r), 0);
        EXPECT_EQ(r.p[0], (reg & 0x10) ? 1u : 0u) << int(reg);
    }
    EXPECT_EQ(chip_->reads(), (std::vector<uint8_t>(4, 0x1E)));
}

TEST_F(Mxl601Test, DrivingModeReachesTheChip)
{
    // Driving mode is switched on before init(), so the initial requests run against the chip
    // model too.
    sim::mxl601::set_driving(true);
    init();
    m_->SetStandardMode(m_, 1, 4);
    // The register writes of the initialization and the standard change are dropped; the list
    // below is that of one tune.
    chip_->clear_log();
    EXPECT_EQ(m_->SetRfFreqHz(m_, 1002500), 1);  // centre 103 MHz: the 100 MHz entry is 3 MHz away
    // The centre is 100250000 + 2750000 = 103000000. No entry is within 500000 Hz of it, so the
    // expected values come from table[0].
    const MXL601_FREQ_ENTRY* table = sim::mxl601::frequency_table();
    std::vector<ChipWrite> want;
    for (int i = 0; i < 4; ++i)
        want.push_back({MXL601_FREQ_REGS[i], table[0].values[i]});
    want.push_back({0x13, 0x01});
    // The two writes to 0x12 are the start-tune pair as it appears on the chip, 0 and then 1,
    // after the frequency registers are set.
    want.push_back({0x12, 0x00});
    want.push_back({0x12, 0x01});
    EXPECT_EQ(chip_->writes(), want);
    EXPECT_EQ(sim::ifd_model().tuned_hz(), 100250000u);
    // Without the chip the driver's requests fail, and so does the tune.
    board().i2c().detach(sim::Mxl601Chip::kBus, sim::Mxl601Chip::kAddress);
    const std::string out = Printed([&] { EXPECT_EQ(m_->SetRfFreqHz(m_, 552500), 0); });
    EXPECT_NE(out.find(error_text("mxl601_SetRfFreqHz", 366, "mxl601_SetRfFreqHz FAIL")), std::string::npos);
}

TEST_F(Mxl601Test, BandIndexDividerAndStep)
{
    uint8_t b = 99;
    EXPECT_EQ(m_->GetBandIndex(m_, 1282501, &b), 1);
    EXPECT_EQ(b, 1);
    // Without bands the call fails and still stores index 0, in place of the 1 from the call
    // before, so a caller that ignores the result stays at the first index.
    g_ifd_user_data.tuner.bandCount = 0;
    EXPECT_EQ(m_->GetBandIndex(m_, 552500, &b), 0);
    EXPECT_EQ(b, 0);  // never an index past the bands
    uint16_t div = 0, step = 0;
    EXPECT_EQ(m_->GetDivider(m_, 552500, &div), 1);
    // 932500 / 625 = 1492 with no remainder; 625 is also the step reported below, both in units of
    // 100 Hz.
    EXPECT_EQ(div, (552500 + 380000) / 625);
    EXPECT_EQ(m_->GetFreqStep(m_, &step), 1);
    EXPECT_EQ(step, 625);
    EXPECT_EQ(m_->kind, 2);
    EXPECT_EQ(m_->i2c->subAddrWidth, TUNER_SUBADDR_BYTE);
}

// The vectors are compared whole, so the sweep must find the same carriers in the same order, with
// none missed and none found twice.
TEST_F(Mxl601Test, SweepFindsTheScenesCarriers)
{
    init();
    const std::vector<uint32_t> scene = scene_carriers();
    EXPECT_EQ(sweep_carriers(), scene);
}

}  // namespace

}  // namespace mxl601_tuner_test
