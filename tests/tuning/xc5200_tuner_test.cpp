// Module 'S', the XC5200 tuner, on its chip model.
#include "tuning/tuner/xc5200_tuner.h"

#include <string>
#include <vector>

#include "sim/audio_tuners/ifd_model.h"
#include "sim/audio_tuners/xc5200_chip.h"
#include "tests/tuning/chip_tuner_fixture.h"
#include "tests/common/console_capture.h"

namespace xc5200_tuner_test {

namespace {

using Write = sim::Xc5200Chip::Write;

// The search resumes one character after the last hit, so overlapping matches count too: "aa" in
// "aaa" gives 2.
size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The chip model goes on the bus before the module is built, and it is handed the same firmware
// bytes the driver plays. A null module fails an ASSERT in SetUp, so googletest skips the test
// body instead of letting it dereference m_.
class Xc5200Test : public ChipTunerTest {
protected:
    void SetUp() override
    {
        ChipTunerTest::SetUp();
        chip_ = sim::Xc5200Chip::attach(board());
        size_t len = 0;
        const uint8_t* seq = xc5200_firmware(&len);
        chip_->expect_firmware(seq, len);
        build_output_ = Printed([&] { m_ = build_chip_tuner('S'); });
        ASSERT_NE(m_, nullptr);
    }
    // Initialize with its console output kept.
    int init()
    {
        ConsoleCapture console;
        const int r = m_->Initialize(m_);
        init_output_ = console.End();
        // Dropping the load's thousands of writes lets a test count just the writes it causes
        // itself. Tests that look at the load's own writes call m_->Initialize directly.
        chip_->clear_log();
        return r;
    }
    // Board ms that the reset line stayed low, one entry per pulse.
    static std::vector<uint64_t> reset_lows()
    {
        // Pairs a write that clears the reset bit with the next write that sets it. High writes
        // with no low before them are skipped, and a line still low at the end gives no entry.
        // Times are cut to whole milliseconds, so 10.9 ms counts as 10.
        std::vector<uint64_t> lows;
        uint64_t fell = 0;
        bool low = false;
        for (const auto& a : regs().writes_of(XC5200_RESET_REG)) {
            if ((a.value & XC5200_RESET_HIGH) == 0) {
                // A second low write before the line rises moves the start, so the length runs
                // from the last low write.
                fell = a.time_ns;
                low = true;
            } else if (low) {
                lows.push_back((a.time_ns - fell) / 1000000);
                low = false;
            }
        }
        return lows;
    }
    std::shared_ptr<sim::Xc5200Chip> chip_;
    TUNER_MODULE* m_ = nullptr;
    std::string build_output_, init_output_;
};

TEST_F(Xc5200Test, BuildFillsTheModuleAndBindsEverySlot)
{
    EXPECT_EQ(build_output_, "[XC5200] Build  TunerPIF = 35200 KHz, TunerSTD =0x2\n");
    EXPECT_EQ(m_->kind, 2);
    EXPECT_EQ(m_->i2c->subAddrWidth, TUNER_SUBADDR_WORD);
    EXPECT_EQ(m_->priv[XC_PRIV_PIF_KHZ], 35200u);
    // The IF value and the standard index belong together: 62700 goes with index 2, the same pair
    // that SetStandardMode stores for that row.
    EXPECT_EQ(m_->priv[XC_PRIV_IF_VALUE], 62700u);
    EXPECT_EQ(m_->priv[XC_PRIV_STD_INDEX], 2u);
    // The IF demodulator calls the search getter, the AFC retune and the
    // standard getter too.
    EXPECT_NE(m_->GetRfFreqSearchHz, nullptr);
    EXPECT_NE(m_->SetRfFreqHzAfc, nullptr);
    EXPECT_NE(m_->GetStandardMode, nullptr);
}

TEST_F(Xc5200Test, FirmwareSequenceFollowsTheOutline)
{
    size_t len = 0;
    const uint8_t* seq = xc5200_firmware(&len);
    // The total follows from the records below: 14 blocks with 4 bytes of length and address each
    // (56) and 16439 data bytes, plus 2 bytes each for the reset, the two waits and the end record
    // (8), make 16503.
    ASSERT_EQ(len, 16503u);
    struct Rec {
        char kind;  // r reset, w wait, b block, e end
        uint16_t value;
        size_t data;
        bool operator==(const Rec& o) const { return kind == o.kind && value == o.value && data == o.data; }
    };
    std::vector<Rec> recs;
    // Walks the sequence as big-endian words. A word is the end mark, a reset, a wait, or the byte
    // length of a block that follows it.
    for (size_t p = 0; p + 2 <= len;) {
        const uint16_t w = uint16_t(seq[p] << 8 | seq[p + 1]);
        p += 2;
        // The end mark has to be tested before the wait bit: 0xFFFF has bit 15 set as well and
        // would otherwise read as a wait of 32767.
        if (w == 0xFFFF) {
            recs.push_back({'e', 0, 0});
            EXPECT_EQ(p, len);
            break;
        }
        if (w == 0) {
            recs.push_back({'r', 0, 0});
        } else if (w & 0x8000) {
            // The low 15 bits are the wait in milliseconds, so 0x800A is 10 ms.
            recs.push_back({'w', uint16_t(w & 0x7FFF), 0});
        } else {
            // A block's length counts its two address bytes. For 00 03 00 3D 11 the length is 3,
            // the address 0x003D, and one data byte remains; p then moves on by the full 3.
            recs.push_back({'b', uint16_t(seq[p] << 8 | seq[p + 1]), size_t(w - 2)});
            p += w;
        }
    }
    const std::vector<Rec> want = {{'r', 0, 0},       {'b', 0x3D, 1},  {'w', 10, 0},    {'b', 0x02, 1},
                                   {'b', 0x02, 1},    {'b', 0x28, 16386}, {'b', 0x06, 10}, {'b', 0x07, 2},
                                   {'b', 0x09, 16},   {'b', 0x0A, 4},  {'b', 0x0B, 10}, {'b', 0x2D, 1},
                                   {'b', 0x02, 1},    {'b', 0x02, 1},  {'b', 0x00, 3},  {'w', 10, 0},
                                   {'b', 0x0F, 2},    {'e', 0, 0}};
    EXPECT_EQ(recs, want);
}

TEST_F(Xc5200Test, InitializeLoadsTheFirmwareInFiveByteChunks)
{
    // Initialize is called directly because init() would clear the chip log that the checks below
    // read.
    const std::string out = Printed([&] { EXPECT_EQ(m_->Initialize(m_), 0); });
    EXPECT_TRUE(chip_->running());
    EXPECT_TRUE(xc_firmware_loaded());
    // Initialize's own pulse and the load's, then the one of the sequence's
    // first record; each 10 ms low.
    EXPECT_EQ(reset_lows(), (std::vector<uint64_t>{10, 10, 10}));
    EXPECT_EQ(regs().peek(XC5200_RESET_REG) & XC5200_RESET_HIGH, XC5200_RESET_HIGH);
    // A 3-byte block is one write of one data byte.
    EXPECT_EQ(chip_->writes_to(0x003D).size(), 1u);
    EXPECT_EQ(chip_->writes_to(0x003D)[0].data.size(), 1u);
    // The image: 3278 writes at one address, the last with 1 data byte.
    const auto image = chip_->writes_to(0x0028);
    // The image block has 16386 data bytes: 3277 writes of 5 make 16385, and one more write
    // carries the last byte.
    ASSERT_EQ(image.size(), 3278u);
    for (size_t i = 0; i + 1 < image.size(); ++i)
        ASSERT_EQ(image[i].data.size(), 5u) << i;
    EXPECT_EQ(image.back().data.size(), 1u);
    // Register 0, then the row of standard index 2.
    EXPECT_EQ(chip_->writes_to(XC_REG_INIT).back(), (Write{0, {0, 0}}));
    EXPECT_EQ(chip_->reg(XC_REG_VIDEO_MODE), 0x808B);
    EXPECT_EQ(chip_->reg(XC_REG_AUDIO_MODE), 0x00C0);
    EXPECT_NE(out.find("[XC5200] load FW Success!  \n"), std::string::npos) << out;
    EXPECT_NE(out.find("[XC5200]Init done  TunerPIF = 35200 KHz, TunerSTD =0x2\n"), std::string::npos) << out;
    EXPECT_EQ(count_of(out, "[XC5200] wait 10 ms \n"), 5u);  // three pulses and the sequence's two waits
}

TEST_F(Xc5200Test, AFailedFirstPlayIsPlayedOnceMore)
{
    chip_->set_fail_first_play(true);
    EXPECT_EQ(init(), 0);
    // The first play fails and the second succeeds. Initialize still returns 0 and the firmware
    // counts as loaded, but the success message is not printed on this path.
    EXPECT_EQ(chip_->plays(), 2u);
    EXPECT_TRUE(chip_->running());
    EXPECT_TRUE(xc_firmware_loaded());
    EXPECT_NE(init_output_.find("[XC5200] load FW Fail !!!, reload FW \n"), std::string::npos);
    EXPECT_EQ(init_output_.find("Success"), std::string::npos);
    // The load adds no pulse of its own before the second play; the
    // sequence's first record gives one.
    EXPECT_EQ(chip_->reset_pulses(), 4u);
}

TEST_F(Xc5200Test, AFailingBusLeavesTheFirmwareUnloaded)
{
    board().i2c().detach(sim::Xc5200Chip::kBus, sim::Xc5200Chip::kAddress);
    EXPECT_EQ(init(), 0);  // the slot reports nothing
    // Since the return value is 0 even when nothing reached the chip, a caller learns of a failed
    // load from xc_firmware_loaded().
    EXPECT_FALSE(xc_firmware_loaded());
    EXPECT_NE(init_output_.find("load FW Fail"), std::string::npos);
}

TEST_F(Xc5200Test, BusyPollsOfARegisterWrite)
{
    ASSERT_EQ(init(), 0);
    // These values sit on both sides of the poll limit. Four busy answers cost 4 * 50 = 200 ms and
    // the write still succeeds; the fifth uses up the limit, and the write gives up after 250 ms
    // with result 2.
    for (unsigned busy : {4u, 5u}) {
        SCOPED_TRACE(busy);
        chip_->set_busy_polls(busy);
        const uint64_t before = board_ms();
        ConsoleCapture console;
        const int r = xc_write_reg(m_, XC_REG_13, 0x1234);
        const std::string out = console.End();
        EXPECT_EQ(r, busy < 5 ? 0 : 2);
        EXPECT_EQ(count_of(out, "[XC5200] xc_write_reg, busy flag data[0] [1],  0x0, 0x1   \n"), busy);
        EXPECT_EQ(board_ms() - before, 50u * busy);
    }
}

TEST_F(Xc5200Test, StandardPairsChooseTheRow)
{
    ASSERT_EQ(init(), 0);
    // In these cases the type alone decides the row: 0 gives index 0, 5 gives index 1, and 1, 2, 3
    // and 254 give index 2. Unusual kinds such as 9 or 0xFFFFFFFF do not change the choice.
    const struct {
        uint32_t type, kind;
        uint32_t ifValue;
        uint16_t index, video;
    } cases[] = {{254, 4, 62700, 2, 0x808B}, {0, 9, 52700, 0, 0x8082},          {0, 0, 52700, 0, 0x8082},
                 {0, 7, 52700, 0, 0x8082},   {5, 1, 57700, 1, 0x8087},          {5, 2, 57700, 1, 0x8087},
                 {1, 4, 62700, 2, 0x808B},   {3, 6, 62700, 2, 0x808B},          {2, 5, 62700, 2, 0x808B},
                 {3, 9, 62700, 2, 0x808B},   {0, 0xFFFFFFFF, 52700, 0, 0x8082}, {3, 0xFFFFFFFF, 62700, 2, 0x808B}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "," + std::to_string(c.kind));
        chip_->clear_log();
        ConsoleCapture console;
        EXPECT_EQ(m_->SetStandardMode(m_, c.type, c.kind), 0);
        // The index is formatted in decimal here after a 0x prefix, which matches hexadecimal
        // output because the indices stay below 10.
        EXPECT_EQ(console.End(), "[XC5200]Set Standard , IfFreqHz = " + std::to_string(c.ifValue) +
                                     " , STD = 0x" + std::to_string(c.index) + " \n");
        EXPECT_EQ(m_->priv[XC_PRIV_IF_VALUE], c.ifValue);
        EXPECT_EQ(m_->priv[XC_PRIV_STD_INDEX], c.index);
        // The whole log is compared, so a standard change is exactly two register writes, video
        // before audio, high byte first: 0x808B goes out as 0x80, 0x8B.
        EXPECT_EQ(chip_->writes(), (std::vector<Write>{{XC_REG_VIDEO_MODE, {uint8_t(c.video >> 8), uint8_t(c.video)}},
                                                       {XC_REG_AUDIO_MODE, {0x00, 0xC0}}}));
        uint32_t s = 0, k = 0;
        m_->GetStandardMode(m_, &s, &k);
        // The getter hands back the pair as it was given, not the row it led to: 254 and 4 come
        // back although row 2 also serves other pairs.
        EXPECT_EQ(s, c.type);
        EXPECT_EQ(k, c.kind);
    }
}

TEST_F(Xc5200Test, RfSettingOverTheChannelPlan)
{
    ASSERT_EQ(init(), 0);
    m_->SetStandardMode(m_, 0, 0);  // IF value 52700: register 5 = 5396
    for (uint32_t hz : {55250000u, 211250000u, 175250000u, 471250000u, 855250000u, 49750000u}) {
        SCOPED_TRACE(hz);
        chip_->clear_log();
        ConsoleCapture console;
        // The frequency slots take units of 100 Hz, so 55250000 Hz is passed as 552500.
        EXPECT_EQ(m_->SetRfFreqHz(m_, hz / 100), 0);
        EXPECT_EQ(console.End(), "[XC5200] wait 10 ms \n[XC5200]Set RF Freq , RfFreqHz = " +
                                     std::to_string(hz / 100) + " , IfFreqHz = 52700 Hz  \n");
        // One step of the RF register is 15625 Hz: 55250000 / 15625 = 3536.
        EXPECT_EQ(chip_->reg(XC_REG_RF), hz / 15625);
        EXPECT_EQ(chip_->reg(XC_REG_IF), 5396);
        EXPECT_EQ(chip_->reg(XC_REG_SETTLE), 140);
        std::vector<uint16_t> order;
        for (const Write& w : chip_->writes())
            order.push_back(w.addr);
        EXPECT_EQ(order, (std::vector<uint16_t>{XC_REG_IF, XC_REG_RF, XC_REG_SETTLE}));
        // The tolerance is one register step, the most that rounding down to a whole step can
        // lose.
        EXPECT_NEAR(double(sim::ifd_model().tuned_hz()), double(hz), 15625.0);
        uint32_t f = 0;
        m_->GetRfFreqHz(m_, &f);
        EXPECT_EQ(f, hz / 100);
        EXPECT_EQ(m_->freqSet, 1);
    }
}

TEST_F(Xc5200Test, RfOutsideTheChipsRangeIsReported)
{
    ASSERT_EQ(init(), 0);
    // The accepted range is 1 to 1023 MHz with both ends included. At the top, 1023000000 / 15625
    // = 65472 still fits the 16-bit register, while 1024 MHz would need 65536. The last case is 5
    // GHz, which wraps in 32 bits to 705032704 Hz, a value inside the range, so the check must not
    // rely on a wrapped product.
    const struct {
        uint32_t f;  // 100 Hz units
        int result;
    } cases[] = {{9999, 5}, {10000, 0}, {10230000, 0}, {10230001, 5}, {50000000, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        // Cleared for each case, so the check below shows that a refused frequency sets the flag
        // as well.
        m_->freqSet = 0;
        chip_->clear_log();
        Printed([&] { EXPECT_EQ(m_->SetRfFreqHz(m_, c.f), c.result); });
        EXPECT_EQ(chip_->writes_to(XC_REG_RF).size(), c.result == 0 ? 1u : 0u);
        // A refusal skips just the RF write. The IF and settle registers are still written, and
        // curFreq takes the refused value, so neither it nor freqSet proves that the chip was
        // tuned.
        EXPECT_EQ(chip_->writes_to(XC_REG_IF).size(), 1u);
        EXPECT_EQ(chip_->writes_to(XC_REG_SETTLE).size(), 1u);
        EXPECT_EQ(m_->freqSet, 1);
        EXPECT_EQ(m_->curFreq, c.f);
    }
}

TEST_F(Xc5200Test, SearchAndAfcSlotsAndTheGetters)
{
    ASSERT_EQ(init(), 0);
    ConsoleCapture console;
    m_->SetRfFreqSearchHz(m_, 1752500);
    uint32_t f = 0;
    EXPECT_EQ(m_->GetRfFreqSearchHz(m_, &f), 0);
    EXPECT_EQ(f, 1752500u);
    m_->SetRfFreqHzAfc(m_, 1753125);
    // The AFC slot writes the RF register too, 175312500 / 15625 = 11220, and the new value
    // becomes the one GetRfFreqHz returns.
    EXPECT_EQ(chip_->reg(XC_REG_RF), 175312500u / 15625);
    m_->GetRfFreqHz(m_, &f);
    EXPECT_EQ(f, 1753125u);
    uint32_t ifq = 0;
    EXPECT_EQ(m_->GetIfFreqHz(m_, &ifq), 0);
    EXPECT_EQ(ifq, 35200u);
    const std::string out = console.End();
    EXPECT_NE(out.find("[XC5200]Get IF Freq , pIfFreqHz = 35200 KHz\n"), std::string::npos);
    uint16_t div = 0, step = 0;
    EXPECT_EQ(m_->GetDivider(m_, 552500, &div), 0);
    // The divider adds 380000, in 100 Hz units, to the frequency and counts steps of 625: 932500 /
    // 625 = 1492. The offset is not the 35200 kHz that GetIfFreqHz reports.
    EXPECT_EQ(div, (552500 + 380000) / 625);
    // This slot returns 1 with a valid step, unlike the getters above, which return 0.
    EXPECT_EQ(m_->GetFreqStep(m_, &step), 1);
    EXPECT_EQ(step, 625);
}

TEST_F(Xc5200Test, BandIndexWithAndWithoutBands)
{
    // A band's upper limit belongs to it: 1282500 is band 0 and 1282501 is band 1. A frequency
    // above the last limit returns 0 but still yields the last band, 2.
    const struct {
        uint8_t count;
        uint32_t f;
        uint8_t band;
        int result;
    } cases[] = {{3, 1282500, 0, 1}, {3, 1282501, 1, 1}, {3, 8632500, 2, 1}, {3, 9000000, 2, 0}, {0, 552500, 0, 0}};
    for (const auto& c : cases) {
        g_ifd_user_data.tuner.bandCount = c.count;
        // The start value 99 is no valid band, so the check shows that the output is written even
        // when the call returns 0.
        uint8_t b = 99;
        EXPECT_EQ(m_->GetBandIndex(m_, c.f, &b), c.result) << c.f;
        EXPECT_EQ(b, c.band) << c.f;  // never past the bands: 0 without any
    }
}

TEST_F(Xc5200Test, SequenceRecordsAreCheckedAgainstTheBuffer)
{
    // The writes column shows that records are played as they are read: a valid block before a
    // faulty record has already reached the chip when result 2 comes back. A length of 1 is
    // refused because a block needs two address bytes, and a sequence without an end record fails
    // even if its blocks were whole.
    const struct {
        const char* what;
        std::vector<uint8_t> seq;
        int result;
        size_t writes;
    } cases[] = {
        {"whole", {0x00, 0x03, 0x00, 0x3D, 0x11, 0x80, 0x02, 0xFF, 0xFF}, 0, 1},
        {"block past the end", {0x00, 0x03, 0x00, 0x3D, 0x11, 0x00, 0x09, 0x00, 0x02, 0x01}, 2, 1},
        {"block without an address", {0x00, 0x01, 0x00, 0xFF, 0xFF}, 2, 0},
        {"no end record", {0x00, 0x03, 0x00, 0x3D, 0x11}, 2, 1},
        {"half a word", {0x00, 0x03, 0x00, 0x3D, 0x11, 0xFF}, 2, 1},
        {"empty", {}, 2, 0},
    };
    ASSERT_EQ(init(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chip_->clear_log();
        Printed([&] { EXPECT_EQ(xc_play_sequence(m_, c.seq.data(), c.seq.size()), c.result); });
        EXPECT_EQ(chip_->writes().size(), c.writes);
    }
    EXPECT_EQ(xc_play_sequence(m_, nullptr, 0), 2);
}

TEST_F(Xc5200Test, FurtherRegisterOperations)
{
    ASSERT_EQ(init(), 0);
    ConsoleCapture console;
    // Register 15: 1048576000 / a; a divisor of 0 writes nothing.
    EXPECT_EQ(xc_write_reg15(m_, 0), 5);
    EXPECT_TRUE(chip_->writes_to(XC_REG_15).empty());
    EXPECT_EQ(xc_write_reg15(m_, 40000), 0);
    // 1048576000 / 40000 is 26214.4, and the fraction is dropped.
    EXPECT_EQ(chip_->reg(XC_REG_15), 26214);
    // Register 7 sequence.
    EXPECT_EQ(xc_write_sequence(m_, 3), 0);
    std::vector<uint16_t> seven;
    for (const Write& w : chip_->writes_to(XC_REG_SEQUENCE))
        seven.push_back(uint16_t(w.data[0] << 8 | w.data[1]));
    // In hexadecimal these are 0x30, 0x01, 0x12 and 0x23. The last one stays in the register, so
    // the nibble read below returns 0, 0, 2, 3.
    EXPECT_EQ(seven, (std::vector<uint16_t>{48, 1, 18, 35}));
    uint8_t nib[4] = {};
    EXPECT_EQ(xc_get_reg7_nibbles(m_, nib), 0);
    EXPECT_EQ(std::vector<uint8_t>(nib, nib + 4), (std::vector<uint8_t>{0, 0, 2, 3}));
    // Scaled reads.
    xc_write_reg(m_, XC_REG_RF, 0xF123);
    uint32_t rf = 0;
    EXPECT_EQ(xc_get_reg3_scaled(m_, &rf), 0);
    // The top four bits of the register are masked off: 0xF123 leaves 0x123 = 291, and 291 * 763 /
    // 100 = 2220.
    EXPECT_EQ(rf, 0x123u * 763 / 100);
    xc_write_reg(m_, XC_REG_IF, 0xFFFE);
    int32_t ifHz = 0;
    EXPECT_EQ(xc_get_reg5_scaled(m_, &ifHz), 0);
    // The register is read as signed: 0xFFFE is -2, times 15625 gives -31250.
    EXPECT_EQ(ifHz, -31250);
    // Register 16 and the RF write take 1-1023 MHz.
    EXPECT_EQ(xc_write_reg16_hz(m_, 999999), 5);
    EXPECT_EQ(xc_write_reg16_hz(m_, 100000000), 0);
    EXPECT_EQ(chip_->reg(XC_REG_16), 6400);
    // The register 4 wait: at once when it reads 1; 40 reads 5 ms apart at 0.
    xc_write_reg(m_, XC_REG_LOCK, 1);
    EXPECT_TRUE(xc_set_rf_and_wait(m_, 100000000));
    xc_write_reg(m_, XC_REG_LOCK, 0);
    const uint64_t before = board_ms();
    EXPECT_EQ(xc_wait_reg4(m_), 0);
    EXPECT_EQ(board_ms() - before, 200u);
    EXPECT_FALSE(xc_set_rf_and_wait(m_, 100000000));
    // Block read: 2 to 8 bytes, the second kept.
    const uint8_t addr[2] = {0x00, XC_REG_SEQUENCE};
    uint8_t second = 0;
    EXPECT_EQ(xc_block_read(m_, addr, 9, &second), 2);
    EXPECT_EQ(xc_block_read(m_, addr, 1, &second), 2);
    EXPECT_EQ(xc_block_read(m_, addr, 4, &second), 0);
    // Register 7 still holds 0x0023 from the sequence above, and its low byte, 35, is the second
    // byte read.
    EXPECT_EQ(second, 35);
    // Stop: the firmware is loaded again by the next load.
    EXPECT_EQ(xc_stop(m_), 0);
    EXPECT_FALSE(xc_firmware_loaded());
    EXPECT_EQ(chip_->writes_to(XC_REG_STOP).back(), (Write{XC_REG_STOP, {0, 0}}));
    EXPECT_EQ(xc_load_firmware(m_), 0);
    EXPECT_TRUE(xc_firmware_loaded());
    console.End();
}

TEST_F(Xc5200Test, SweepFindsTheScenesCarriers)
{
    ASSERT_EQ(init(), 0);
    const std::vector<uint32_t> scene = scene_carriers();
    // The vectors are compared whole, so a missed carrier, an extra one or a different order fails
    // the test.
    EXPECT_EQ(sweep_carriers(), scene);
}

}  // namespace

}  // namespace xc5200_tuner_test
