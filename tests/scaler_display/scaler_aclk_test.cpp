/*
 * Checks the sampling clock set-up for analogue inputs: the ADC divider, the PLL codes worked out
 * from the measured line, the read-back loop, and the power sequences of ADC and PLL. A test
 * describes the input with input(), runs the set-up through set_aclk() and compares registers, the
 * order of writes and the printed text. H total, line period and H frequency must be in place
 * before the call, since the codes are computed from them. Simulated wrong reads and a simulated
 * clock make retries and timeouts testable.
 */
#include "scaler/display/scaler_aclk.h"

#include "tests/scaler_display/scaler_app_fixture.h"

namespace scaler_aclk_test {

namespace {

constexpr uint32_t kAdcPower = 0xb8020000;
constexpr uint32_t kPllInput = 0xb8020004;
// Packs the PLL codes: M less 3 in the low byte and K in bits 15:12.
constexpr uint32_t kCodes = 0xb8020100;
constexpr uint32_t kApllPower = 0xb8020104;
constexpr uint32_t kDivider = 0xb8020108;
constexpr uint32_t kMode = 0xb802010c;
constexpr uint32_t kRange = 0xb8020114;
constexpr uint32_t kLoop = 0xb802011c;
constexpr uint32_t kICode = 0xb8020128;
constexpr uint32_t kPCode = 0xb802012c;
constexpr uint32_t kDdsControl = 0xb802013c;
constexpr uint32_t kSumI = 0xb8020140;
constexpr uint32_t kTiming = 0xb8028000;
constexpr uint32_t kTimingGuard = 1u << 20;
constexpr uint32_t kSubDisplay = 0xb8028204;

// Fixture with helpers that describe an input, run the clock set-up and look through the register
// log.
class AclkTest : public ScalerAppTest {
protected:
    // An analogue input on the main display: H total, the measured line
    // period in crystal ticks and the H frequency in 100 Hz.
    static void input(uint8_t type, uint16_t hTotal, uint16_t hCount, uint16_t hFreq)
    {
        set_source(0, type);
        info(0, SLR_INPUT_H_LEN, hTotal);
        info(0, SLR_INPUT_H_COUNT, hCount);
        info(0, SLR_INPUT_H_FREQ, hFreq);
    }
    // Gives the values written to one register in order, which shows short-lived steps that a peek
    // at the end would miss.
    static std::vector<uint32_t> writes(uint32_t reg)
    {
        std::vector<uint32_t> out;
        for (const sim::RegAccess& a : regs().writes_of(reg))
            out.push_back(a.value);
        return out;
    }
    static size_t write_count()
    {
        size_t n = 0;
        for (const sim::RegAccess& a : regs().log())
            n += a.kind == sim::RegAccess::Write ? 1 : 0;
        return n;
    }
    // Runs the set-up for display 0. The text replaces what was in out, so counts made on it cover
    // this call alone.
    static int set_aclk(uint16_t clock, uint8_t dds = 0, std::string* out = nullptr)
    {
        int result = -1;
        const std::string text = captured([&] { result = drvif_clock_set_aclk(0, clock, dds); });
        if (out != nullptr)
            *out = text;
        return result;
    }
};

TEST_F(AclkTest, DividerFollowsTheSamplingClock)
{
    struct Case {
        uint16_t hTotal, hCount;
        uint8_t divider;
    };
    // The sampling clock is H total x 27 MHz / H count, and from 100 MHz up the divider is 2,
    // below it 4. 2200 x 27 / 400 = 148.5 and 1000 x 27 / 270 = 100 give 2; a count of 271 gives
    // 99.6 and 800 x 27 / 858 gives 25.2, both 4.
    const Case cases[] = {{2200, 400, 2}, {800, 858, 4}, {1000, 270, 2}, {1000, 271, 4}};
    for (const Case& c : cases) {
        input(_SRC_VGA, c.hTotal, c.hCount, 300);
        const std::string out = captured([] { drvif_clock_select_adc_clk_div(0); });
        EXPECT_EQ(select_adc_clk_div, c.divider) << c.hTotal << "/" << c.hCount;
        EXPECT_EQ(out, "@@disp_info[display].IHTotal =" + std::to_string(c.hTotal) + "\n@@select_adc_clk_div=" +
                           std::to_string(c.divider) + "\n");
    }
    // No line period measured: nothing to divide by, the divider stays.
    input(_SRC_VGA, 2200, 0, 300);
    const std::string out = captured([] { drvif_clock_select_adc_clk_div(0); });
    // The 4 is left over from the last row above.
    EXPECT_EQ(select_adc_clk_div, 4);
    EXPECT_NE(out.find("no H count"), std::string::npos) << out;
}

TEST_F(AclkTest, PllCodesOf1080pSampling)
{
    input(_SRC_YPBPR, 2200, 400, 675);
    // Ones are placed in the registers beforehand so that the bits the set-up must keep can be
    // told from those it clears: the top byte of the codes register has to survive.
    regs().poke(kCodes, 0xff000000);
    regs().poke(kMode, 0xffffffff);
    std::string out;
    EXPECT_EQ(set_aclk(2200, 0, &out), 0);
    // M = 33, K = 0 from 148500 kHz x 3 x 2 over 27 MHz.
    EXPECT_EQ(regs().peek(kCodes), 0xff000000 | 5u << 16 | 0u << 12 | 1u << 8 | 30u);
    // The divider register holds the clock count less one.
    EXPECT_EQ(regs().peek(kDivider) & 0xfff, 2199u);
    EXPECT_EQ(regs().peek(kPllInput), 1u << 30 | 3u << 27 | 3u << 24 | 7u << 18);
    EXPECT_EQ(regs().peek(kMode), 0xffc0e080u) << "bit 22 set, 21 and 20 clear, 19:16, 12:8, 6, 5:0 cleared";
    EXPECT_EQ(regs().peek(kLoop), 3u << 26 | 0xa3cu << 8);
    EXPECT_EQ(regs().peek(kICode), 35u);
    EXPECT_EQ(regs().peek(kDdsControl), 1u << 6) << "no DDS: only the run bit";
    EXPECT_TRUE(writes(kSumI).empty());
    EXPECT_NE(out.find("tmpclock=148500\n"), std::string::npos);
    EXPECT_NE(out.find("\n mcode = 21\n kcode = 0"), std::string::npos) << out;
    EXPECT_NE(out.find("\n mcode after = 1e\n kcode after = 0"), std::string::npos) << out;
    EXPECT_NE(out.find("\n Clock match !"), std::string::npos);
    EXPECT_EQ(regs().peek(kAdcPower) & 0xff, 0xefu) << "YPbPr ADC powered";
    EXPECT_EQ(regs().peek(0xb8022214) & 0x7000, 0x7000u);
    EXPECT_EQ(regs().peek(0xb8025200) & 7, 7u);
}

TEST_F(AclkTest, KcodeOfNineRoundsMUp)
{
    // 151100 kHz: the ratio is 33 and 0.58, K = 9.
    input(_SRC_YPBPR, 1511, 270, 675);
    std::string out;
    set_aclk(1511, 1, &out);
    EXPECT_EQ(regs().peek(kCodes) & 0xff, 31u) << "M + 1 - 3";
    EXPECT_EQ((regs().peek(kCodes) >> 12) & 0xf, 9u) << "-7 in four bits";
    EXPECT_NE(out.find("\n kcode = 9"), std::string::npos) << out;
    EXPECT_NE(out.find("\n mcode after = 1f\n kcode after = fffffff9"), std::string::npos) << out;
    // The DDS variant: start, divider and run codes, and the fraction.
    EXPECT_EQ(writes(kDdsControl), (std::vector<uint32_t>{0x20, 0x22, 0x60}));
    EXPECT_EQ(regs().peek(kSumI), 1025216u);
    EXPECT_NE(out.find("\n SUM_I1:fa4c0"), std::string::npos) << out;
}

TEST_F(AclkTest, PcodeAbove255IsBroughtIntoRange)
{
    struct Case {
        uint16_t clock, hCount, hFreq;
        uint32_t pcode, range;
    };
    // The P code has to fit in 8 bits. 255 fits and keeps range 1; 300 is divided by 4 with range
    // 2, and 1633 by 64 with range 4, where 25.5 is cut to 25.
    const Case cases[] = {
        {1344, 1000, 314, 75, 2 << 4},    // 300 / 4
        {1000, 1000, 123, 255, 1 << 4},   // kept
        {2200, 400, 675, 25, 4 << 4},     // 1633 / 64
    };
    for (const Case& c : cases) {
        input(_SRC_VGA, c.clock, c.hCount, c.hFreq);
        set_aclk(c.clock);
        EXPECT_EQ(regs().peek(kPCode), c.pcode) << c.clock;
        EXPECT_EQ(regs().peek(kRange), c.range) << c.clock;
    }
}

TEST_F(AclkTest, DividerThatNeverReadsBackGivesUpAfter16Checks)
{
    input(_SRC_VGA, 1344, 1000, 484);
    // With -1 the divider does not read back correctly at all, so the loop has to end by its own
    // limit and return 1.
    sim::scaler().set_aclk_wrong_reads(-1);
    std::string out;
    EXPECT_EQ(set_aclk(1344, 0, &out), 1);
    EXPECT_EQ(writes(kDivider).size(), 17u) << "the set-up and 16 attempts";
    EXPECT_EQ(count(out, "\n Clock no match !"), 16u);
    EXPECT_EQ(regs().peek(kAdcPower) & 0xff, 0x6fu) << "the ADC is powered all the same";

    // Six wrong reads: the set-up's write and its print read the divider
    // once each, every attempt twice (its write and its check): two checks
    // fail, the third matches.
    regs().clear_log();
    sim::scaler().set_aclk_wrong_reads(6);
    EXPECT_EQ(set_aclk(1344, 0, &out), 0);
    EXPECT_EQ(count(out, "\n Clock no match !"), 2u);
    // One write from the set-up and one for each of the three attempts.
    EXPECT_EQ(writes(kDivider).size(), 4u);
}

TEST_F(AclkTest, NothingIsProgrammedWithoutALineRate)
{
    input(_SRC_VGA, 1344, 1000, 0);
    regs().clear_log();
    std::string out;
    // A result of 0 does not prove that the clock was programmed: an H frequency of 0 returns 0
    // with no write and no text, while an H count of 0 returns 1 with a message.
    EXPECT_EQ(set_aclk(1344, 0, &out), 0);
    EXPECT_EQ(write_count(), 0u);
    EXPECT_EQ(out, "");

    // No line period: nothing to divide by.
    input(_SRC_VGA, 1344, 0, 484);
    regs().clear_log();
    EXPECT_EQ(set_aclk(1344, 0, &out), 1);
    EXPECT_EQ(write_count(), 0u);
    EXPECT_NE(out.find("no H count"), std::string::npos) << out;
}

TEST_F(AclkTest, FrameSyncDropsTheTimingGuardUnlessAutoAdjustRuns)
{
    input(_SRC_VGA, 1344, 1000, 484);
    info(0, SLR_INPUT_FRAMESYNC, 1);
    regs().poke(kTiming, kTimingGuard);
    // The guard bit survives while auto adjust runs, so the second call starts with it still set
    // and must be the one that drops it. The status is a global and ends at 0.
    ucAutoAdjustStatus = AUTO_ADJUST_RUNNING;
    set_aclk(1344);
    EXPECT_EQ(regs().peek(kTiming) & kTimingGuard, kTimingGuard);
    ucAutoAdjustStatus = 0;
    set_aclk(1344);
    EXPECT_EQ(regs().peek(kTiming) & kTimingGuard, 0u);
}

TEST_F(AclkTest, VgaCaptureOptionsFollowTheDi)
{
    input(_SRC_VGA, 1344, 1000, 484);
    Scaler_DispSetStatus(0, SLR_DISP_DI, 1);
    set_aclk(1344);
    // With DI on, bits 18 and 16 are both set; the second call must clear them again and not just
    // leave them.
    EXPECT_EQ(regs().peek(0xb8022210), 1u << 18 | 1u << 16);
    Scaler_DispSetStatus(0, SLR_DISP_DI, 0);
    set_aclk(1344);
    EXPECT_EQ(regs().peek(0xb8022210), 0u);

    // The sub channel's status and scale-down guard.
    info(0, SLR_INPUT_CHANNEL, SLR_CH2);
    set_aclk(1344);
    EXPECT_EQ(regs().peek(0xb8022248) & 0x7000, 0x7000u);
    EXPECT_EQ(regs().peek(0xb8025428) & 7, 7u);
}

TEST_F(AclkTest, PeValueFromTheMeasuredCount)
{
    sim::scaler().set_pe_measure(5, 0x12b);
    drvif_clock_measure_pe_value();
    EXPECT_EQ(usPE_Value_qmx3300, 123);

    // The measurement does not finish here. The function polls with sleeps for about a second (254
    // x 4 ms = 1.016 s) of simulated time and then falls back to 70.
    sim::scaler().set_pe_measure(-1, 0);
    const uint64_t before = board().clock().uptime_ns();
    drvif_clock_measure_pe_value();
    EXPECT_EQ(usPE_Value_qmx3300, 70);
    EXPECT_GE(board().clock().uptime_ns() - before, 254u * 4000000u) << "254 sleeps of 4 ms";

    // A count of 0: nothing to divide by, the value stays.
    sim::scaler().set_pe_measure(1, 0);
    // The value was already 70, so the message is what tells this case from another timeout.
    const std::string out = captured([] { drvif_clock_measure_pe_value(); });
    EXPECT_EQ(usPE_Value_qmx3300, 70);
    EXPECT_NE(out.find("count 0"), std::string::npos) << out;
}

TEST_F(AclkTest, AdcAndPllPower)
{
    struct Case {
        uint8_t type;
        uint32_t before, after;
    };
    // VGA and YPbPr power on clears the further enables 11:8 while the sub
    // display is off.
    const Case on[] = {{_SRC_VGA, 0xabcd00, 0xabc06f}, {_SRC_YPBPR, 0xabcd00, 0xabc0ef}, {_SRC_TV, 0xabcd00, 0xabcdff}};
    // The low byte depends on the source: 0x6f for VGA, bit 7 added for YPbPr, and all ones for
    // TV, which also keeps the d in bits 11:8.
    for (const Case& c : on) {
        set_source(0, c.type);
        regs().poke(kAdcPower, c.before);
        drvif_clock_adc_power(1);
        EXPECT_EQ(regs().peek(kAdcPower), c.after) << int(c.type);
    }
    regs().poke(kAdcPower, 0xabcdff);
    drvif_clock_adc_power(0);
    EXPECT_EQ(regs().peek(kAdcPower), 8u);
    // With the sub display on, power-off may not clear the whole register: 0xabcdff becomes
    // 0xabcd48, whereas the same value went to 8 just before.
    regs().poke(kSubDisplay, 1);
    regs().poke(kAdcPower, 0xabcdff);
    drvif_clock_adc_power(0);
    EXPECT_EQ(regs().peek(kAdcPower), 0xabcd48u) << "bit 6 and the upper bits kept, bit 3 set";

    regs().poke(kApllPower, 0x1);
    const uint64_t before = board().clock().uptime_ns();
    drvif_clock_apll_power(1);
    // Starting from 1, bit 6 is raised first, then bit 0 is cleared, then bit 6 is dropped, with
    // at least 1 ms passing in all. Bit 0 set means off, as the last check shows.
    EXPECT_EQ(writes(kApllPower), (std::vector<uint32_t>{0x41, 0x40, 0x00}));
    EXPECT_GE(board().clock().uptime_ns() - before, 1000000u);
    drvif_clock_apll_power(0);
    EXPECT_EQ(regs().peek(kApllPower), 1u);
}

}  // namespace

}  // namespace scaler_aclk_test
