/*
 * Drives the display clock code against simulated registers and compares register contents, logged
 * accesses and printed text with values worked out by hand. Requested clocks go through the cut to
 * the maximum and, in frame sync, the fine tune, and come out as PLL codes and an offset. The
 * simulated line counter moves on as the code polls it, so each logged write carries the line on
 * which it landed. Tests share state through the register model, the display info table and
 * globals such as dclkmaxflag and drvif_clock_dclk_underflow, so inputs have to be set before the
 * call that reads them.
 */
#include "scaler/display/scaler_clock.h"

#include "sim/video/panel_model.h"
#include "tests/scaler_display/scaler_app_fixture.h"

namespace scaler_clock_test {

namespace {

// The codes word holds M - 2 in bits 29:20, N - 2 from bit 12 and the low part of the band from
// bit 8. M 35, N 3 and band 39 (32 + 7) therefore give 0x02101700.
constexpr uint32_t kDpllCodes = 0xb8000530;
constexpr uint32_t kDpllControl = 0xb8000534;
constexpr uint32_t kDdsOffset = 0xb8000540;
// Last active line in the model. A write counts as being in the blanking only if its logged line
// is greater than this, so 101 is the first good line.
constexpr uint32_t kVActiveEnd = 100;

class ScalerClockTest : public ScalerAppTest {
protected:
    void SetUp() override
    {
        ScalerAppTest::SetUp();
        regs().poke(0xb802801c, kVActiveEnd);
        regs().poke(0xb8028014, 1124);
        sim::panel().set_line(0);
    }
    static uint32_t m_code() { return regs().peek(kDpllCodes) >> 20 & 0x3ff; }
    static uint32_t offset() { return regs().peek(kDdsOffset) >> 16 & 0xfff; }
    static std::string run(const std::function<void()>& f) { return captured(f); }
};

TEST_F(ScalerClockTest, BandCodes)
{
    // Counts at both extremes end at code 63: 701 lies past the last step, and a count below 25
    // wraps to a huge unsigned value that lands in the same place.
    struct Case {
        uint32_t f, mode;
        uint8_t code;
    } cases[] = {
        {44, 6, 32},    // count 25
        {1144, 6, 60},  // count 650
        {1234, 6, 63},  // count 701
        {1, 6, 63},     // count 0: below 25 wraps
        {2, 5, 63},     // count 11
        {35, 3, 39},    // M 35, N 3: count 209
        {60, 3, 49},    // count 358
    };
    for (const Case& c : cases)
        EXPECT_EQ(drvif_clock_freq_to_code(c.f, c.mode), c.code) << c.f << "/" << c.mode;
}

// 2200 x 1125 x 60 = 148.5 MHz in free run: no fine tune, M 35, N 3, O 1,
// band 39, offset 1873; every PLL and offset write in the vertical blanking.
TEST_F(ScalerClockTest, Dclk2InFreeRun)
{
    // All ones beforehand, so that the fields expected to be 0 below prove that the code cleared
    // them.
    regs().poke(kDpllControl, 0xffffffff);
    std::string out;
    EXPECT_EQ(drvif_clock_set_dclk2(2200, 1125, 60), 1);
    EXPECT_EQ(drvif_clock_get_last_dclk(), 148500000u);
    EXPECT_EQ(dclkmaxflag, 0);
    auto codes = regs().writes_of(kDpllCodes);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].value, 0x02101700u);
    EXPECT_EQ(offset(), 1873u);
    // 1873 is 0x751 and sits in bits 27:16. Bit 31 marks free run, and the low bits 0x5 are set
    // along with the offset.
    EXPECT_EQ(regs().peek(kDdsOffset), 0x87510005u) << "free run, offset enabled";
    EXPECT_EQ(regs().peek(kDpllControl) >> 12 & 3, 0u) << "O 1";
    // Of these four bits only 17 may remain set once programming has ended; bits 0, 3 and 14
    // started as ones and must have been cleared.
    EXPECT_EQ(regs().peek(kDpllControl) & (1u << 17 | 1u << 0 | 1u << 3 | 1u << 14), 1u << 17);
    EXPECT_EQ(regs().peek(kDpllControl) >> 22 & 3, 2u);
    // The writes are counted because the line check inside the loop would pass without testing
    // anything if the log were empty.
    size_t writes = 0;
    for (uint32_t reg : {kDpllCodes, kDpllControl, kDdsOffset, 0xb8028294u}) {
        for (const sim::RegAccess& w : regs().writes_of(reg)) {
            EXPECT_GT(w.line, kVActiveEnd) << std::hex << reg << " " << w.value;
            ++writes;
        }
    }
    EXPECT_GE(writes, 8u);
}

TEST_F(ScalerClockTest, Dclk2AboveTheMaximumIsCutFirst)
{
    // A product past 32 bits is cut too, not wrapped.
    quiet([] { drvif_clock_set_dclk2(65535, 65535, 65535); });
    // Free run skips the fine tune, so the result is exactly the 154 MHz maximum.
    EXPECT_EQ(drvif_clock_get_last_dclk(), 154000000u);

    // Frame sync turns the fine tune on. 2200 x 1125 x 70 = 173250000 is first cut to 154000000,
    // then lowered to 154000000 / 10375 x 10000 = 148430000, with the division truncated to 14843.
    info(0, SLR_INPUT_FRAMESYNC, 1);
    std::string out = run([] { drvif_clock_set_dclk2(2200, 1125, 70); });
    EXPECT_EQ(drvif_clock_get_last_dclk(), 148430000u) << "154 MHz, then the fine tune";
    EXPECT_EQ(dclkmaxflag, 1);
    EXPECT_NE(out.find("over dclk, get fine tune dclk"), std::string::npos);
    EXPECT_EQ(regs().peek(kDdsOffset), 0x4u | offset() << 16 | 1u) << "frame sync: bit 31 clear";
}

// At the top of the M range (F clamped to 5120, M 60) 16 R no longer fits
// 32 bits; the offset is still that of the clock.
TEST_F(ScalerClockTest, OffsetAtTheTopOfTheMRange)
{
    PANEL_PARAMETER p = default_panel();
    // The maximum is raised above 254 MHz; otherwise the request would be cut and M would not
    // reach the top of its range.
    p.iDCLK_MAX_MHZ = 255;
    use_panel(p);
    quiet([] { drvif_clock_set_dclk2(2540, 1000, 100); });  // 254 MHz
    EXPECT_EQ(m_code(), 58u) << "M 60";
    // The difference of 875600 Hz divided by 8239 Hz per step truncates to 106 steps, and 2048 -
    // 106 = 1942.
    EXPECT_EQ(offset(), 1942u) << "2048 - (254000000 - 253124400) / 8239";
}

TEST_F(ScalerClockTest, DclkFromTheInputLineRate)
{
    set_source(0, _SRC_HDMI);
    info(0, SLR_INPUT_FRAMESYNC, 1);
    info(0, SLR_INPUT_V_FREQ, 600);  // 60 Hz: no double DVS
    // 2200 x 675 x 200 / 1080 x 1080 = 297000000, halved, over the maximum
    // with its margin.
    std::string out = run([] { EXPECT_EQ(drvif_clock_set_dclk(675, 1080, 0), 0); });
    EXPECT_EQ(drvif_clock_get_last_dclk(), 148430000u);
    EXPECT_EQ(dclkmaxflag, 1);
    EXPECT_NE(out.find("\n pre finetune  DClk = 148500000 Hz  &  Max DClk = 154000000 Hz\n"), std::string::npos);
    // The margin is 148500000 x 75 / 2000 = 5568750. Clock plus margin is 154068750, just over the
    // 154000000 maximum, so the clock is cut although it is itself below the maximum.
    EXPECT_NE(out.find("dclk debug 148500000 5568750 75 1\n"), std::string::npos);

    out = run([] { drvif_clock_set_dclk(675, 0, 0); });
    EXPECT_NE(out.find("ERROR!! [drvif_clock_set_dclk] get niVActLen = 0, set to default 60 MHz"), std::string::npos);
    EXPECT_EQ(drvif_clock_get_last_dclk(), 148430000u) << "157 x 200 / 231 lines is over the maximum too";

    // A given clock only reports a frame rate of 66 Hz or more.
    info(0, SLR_INPUT_V_LEN, 1000);
    info(0, SLR_INPUT_FRAMESYNC, 0);
    out = run([] { EXPECT_EQ(drvif_clock_set_dclk(675, 0, 140000000), 1); });
    EXPECT_NE(out.find("Warning !! frame rate = 67  over 65"), std::string::npos);
    EXPECT_EQ(drvif_clock_get_last_dclk(), 140000000u);
    info(0, SLR_INPUT_V_LEN, 1125);
    out = run([] { EXPECT_EQ(drvif_clock_set_dclk(675, 0, 140000000), 0); });

    // A VO picture of the video output: the VO clock counter is set.
    set_source(0, _SRC_VO);
    // The upper four bits of this word must survive the counter write, so it starts as all ones
    // and ends as 0xf0000000 with 10000 below.
    regs().poke(0xb802804c, 0xffffffff);
    regs().poke(0xb8028050, 0x1234);
    quiet([] { drvif_clock_set_dclk(0, 1080, 0); });
    EXPECT_EQ(regs().peek(0xb802804c), 0xf0000000u | 10000);
    EXPECT_EQ(regs().peek(0xb8028050), 0u);
}

TEST_F(ScalerClockTest, FineTuneLimits)
{
    // The usable window is narrower than the panel limits by 3.75 percent at each end: 148430000
    // at the top and 130900000 at the bottom. 128 MHz is above the 126 MHz minimum but inside the
    // margin, so it is raised. Only a cut from above sets the flag.
    struct Case {
        uint32_t dclk, want;
        uint8_t maxflag;
    } cases[] = {
        {148500000, 148430000, 1},
        {140000000, 140000000, 0},
        {128000000, 130900000, 0},  // 126000000 / 9625 x 10000
        {100000000, 130900000, 0},
    };
    for (const Case& c : cases) {
        uint32_t got = 0;
        quiet([&] { got = drvif_clock_dclk_fine_tune(c.dclk); });
        EXPECT_EQ(got, c.want) << c.dclk;
        EXPECT_EQ(dclkmaxflag, c.maxflag) << c.dclk;
    }
    drvif_clock_dclk_divider = 2;  // the limits are halved: 77 and 63 MHz
    uint32_t got = 0;
    quiet([&] { got = drvif_clock_dclk_fine_tune(100000000); });
    // The division comes first and truncates: 77000000 / 10375 = 7421, which gives 74210000.
    EXPECT_EQ(got, 77000000u / 10375 * 10000);
}

// Stepped programming keeps the current M code and glides to the target, one
// code per frame-sync step.
TEST_F(ScalerClockTest, SteppedPllGlides)
{
    // Enable and armed together select the glide. With armed off, the same call walks the M field
    // to its target before it returns.
    Scaler_SetDclkFineTuneEnable(1);
    Scaler_SetDclkFineTuneArmed(1);
    regs().poke(kDpllCodes, 40u << 20);
    quiet([] { drvif_clock_set_dpll(39, 3, 1, 39); });
    EXPECT_EQ(m_code(), 40u);
    // N and band take their new values at once while M stays at code 40; only M is left for the
    // steps.
    EXPECT_EQ(regs().peek(kDpllCodes), 40u << 20 | 1u << 12 | 7u << 8);
    std::vector<int> states;
    // M 39 means code 37, three codes below 40. Three calls return 2 while the code moves, and the
    // fourth finds the target reached and returns 3, as do later calls.
    for (int i = 0; i < 4; ++i)
        states.push_back(drvif_clock_dclk_step_tune());
    EXPECT_EQ(states, (std::vector<int>{2, 2, 2, 3}));
    EXPECT_EQ(m_code(), 37u);
    EXPECT_EQ(drvif_clock_dclk_step_tune(), 3);

    // Not armed: the field moves at once, one write per code.
    Scaler_SetDclkFineTuneArmed(0);
    // Clearing the log here leaves only the writes of the next call: one for N and band with M
    // still at 37, then five single-code moves up to 42, the code of M 44.
    regs().clear_log();
    quiet([] { drvif_clock_set_dpll(44, 3, 2, 39); });
    EXPECT_EQ(m_code(), 42u);
    EXPECT_EQ(regs().writes_of(kDpllCodes).size(), 1u + 5u) << "37 to 42";
    EXPECT_EQ(regs().peek(kDpllControl) >> 12 & 3, 1u) << "O 2";
    EXPECT_EQ(drvif_clock_dclk_step_tune(), 3) << "not active";
}

// The 3D DMA switch-off runs with the PLL change and selects the clock (1, 1).
TEST_F(ScalerClockTest, ThreeDDmaSwitchOffWithThePll)
{
    regs().poke(0xb8028298, 0x40);
    regs().poke(0xb802c780, 0x1);
    drvif_clock_3ddma_off = 1;
    std::string out = run([] { drvif_clock_set_dpll(35, 3, 1, 39); });
    EXPECT_NE(out.find("set 3d....\n"), std::string::npos);
    EXPECT_EQ(regs().peek(0xb8028298), 0u);
    EXPECT_EQ(regs().peek(0xb802c780), 0u);
    // The mask picks bits 0, 1 and 3. Bits 0 and 3 carry the selection (1, 1), and bit 1 has to be
    // 0 when the call returns.
    EXPECT_EQ(regs().peek(0xb8028294) & 0xb, 0x9u) << "select (1, 1)";
}

TEST_F(ScalerClockTest, UnderflowChecks)
{
    set_source(0, _SRC_HDMI);
    // The flag is set beforehand, so a result of 0 shows that the check clears it for a source it
    // does not handle.
    drvif_clock_dclk_underflow = 1;
    drvif_clock_check_dclk_underflow();
    EXPECT_EQ(drvif_clock_dclk_underflow, 0) << "only VO pictures";

    set_source(0, _SRC_VO);
    info(0, SLR_INPUT_H_LEN, 2200);
    info(0, SLR_INPUT_IPV_ACT_LEN, 1080);
    info(0, SLR_INPUT_IPH_ACT_WID, 1920);
    struct Case {
        uint32_t pixelClock;
        uint8_t flag;
        const char* line;
    } cases[] = {
        {148500000, 0, "ulFreq="},
        {100000000, 1, "dclk is under flow ,  tune dhtotal to rising dclk"},
        {0, 0, "[check dclk ] no frame time"},
    };
    for (const Case& c : cases) {
        Scaler_GetVoInfo().pixel_clk = c.pixelClock;
        // Starts from the opposite of the expected flag, so a check that leaves the flag untouched
        // fails in both directions.
        drvif_clock_dclk_underflow = 1 - c.flag;
        std::string out = run([] { drvif_clock_check_dclk_underflow(); });
        EXPECT_EQ(drvif_clock_dclk_underflow, c.flag) << c.pixelClock;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }

    // The required clock takes the whole Hz of the input rate plus one: 49.0 Hz gives 2200 x 1125
    // x 50 = 123750000, under the 126 MHz minimum, while 50.0 Hz gives 126225000 and passes.
    struct Case2 {
        uint16_t vFreq;
        uint8_t kind, structure;
        uint8_t flag;
        const char* line;
    } cases2[] = {
        {500, 1, 0, 0, nullptr},  // 2200 x 1125 x 51
        {490, 1, 0, 1, "dclk2 (div=1) is under flow"},
        {490, 0, HDMI3D_RSV0, 1, "dclk2 (div=2)  is under flow"},  // half of 123.75 MHz against 63
        {600, 0, HDMI3D_RSV0, 0, nullptr},
    };
    for (const Case2& c : cases2) {
        info(0, SLR_INPUT_V_FREQ, c.vFreq);
        set_3d(c.kind, c.structure, 0);
        drvif_clock_dclk_underflow = 0;  // the panel H total stays 2200
        std::string out = run([] { drvif_clock_check_dclk2_underflow(); });
        EXPECT_EQ(drvif_clock_dclk_underflow, c.flag) << c.vFreq << "/" << int(c.kind);
        if (c.line != nullptr) {
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        }
    }
    drvif_clock_dclk_underflow = 0;
}

TEST_F(ScalerClockTest, DmaDisplayVTotal)
{
    // Measured: the display's V total + 1.
    regs().poke(0xb802803c, 1125u << 16);
    std::string out = run([] { drvif_clock_set_dma_dvtotal(2); });
    EXPECT_EQ(regs().peek(0xb802829c), 2251u);
    EXPECT_NE(out.find("hardware measure dvtotal=0x465\ndma dvtotal=0x8cb\n"), std::string::npos) << out;

    // Computed for a 1080p frame-packing picture on a frame-sequential panel.
    PANEL_PARAMETER p = panel_sg();
    p.i3D_PR_PANEL = 1;
    use_panel(p);
    set_source(0, _SRC_HDMI);
    set_3d(2, HDMI3D_FRAME_PACKING, 1);
    info(0, SLR_INPUT_ORG_IPH_ACT_WID, 1920);
    info(0, SLR_INPUT_ORG_IPV_ACT_LEN, 2205);
    // Sets the 148.5 MHz clock from which the total is computed, so it has to come before the
    // calls below.
    quiet([] { drvif_clock_set_dclk2(2200, 1125, 60); });
    info(0, SLR_INPUT_V_FREQ, 0);
    // A marker value: with an input rate of 0 the call must skip the division and leave this word
    // as it was.
    regs().poke(0xb802829c, 77);
    out = run([] { drvif_clock_set_dma_dvtotal(1); });
    EXPECT_EQ(regs().peek(0xb802829c), 77u) << "no frame rate to divide by";
    EXPECT_NE(out.find("0x4d kept"), std::string::npos) << out;
    info(0, SLR_INPUT_V_FREQ, 599);
    out = run([] { drvif_clock_set_dma_dvtotal(1); });
    EXPECT_NE(out.find("WARNING !!! DVI == 1.............."), std::string::npos);
    EXPECT_NEAR(double(regs().peek(0xb802829c)), 1130.0, 1.0) << "148.5 MHz trimmed by 0.5 percent";
}

TEST_F(ScalerClockTest, SubDisplayVTotal)
{
    quiet([] { drvif_clock_set_dclk2(2200, 1125, 60); });  // 148.5 MHz
    // 148500000 / 2200 is 67500 lines per second; dividing by the sub input rate and taking off
    // one gives the total, so 50 Hz gives 1349. 70 Hz would give 963, but the result is 1124, the
    // same value SetUp puts in 0xb8028014, and a rate of 0 gives that too.
    struct Case {
        uint16_t vFreq;
        uint32_t lines;
    } cases[] = {{700, 1124}, {600, 1124}, {500, 1349}, {300, 2249}, {640, 1053}, {0, 1124}};
    for (const Case& c : cases) {
        info(1, SLR_INPUT_V_FREQ, c.vFreq);
        uint32_t lines = 0;
        quiet([&] { lines = drvif_clock_get_sub_dvtotal(); });
        EXPECT_EQ(lines, c.lines) << c.vFreq;
    }
}

TEST_F(ScalerClockTest, VodmaPresets)
{
    // The preset depends on end minus start: 1018 lines take the first one, 1019 and 1029 the
    // second, 1080 the third. The difference is signed, so -50 takes the smallest preset instead
    // of wrapping to the largest.
    struct Case {
        uint32_t active;  // start << 16 | end
        uint32_t codes, offset;
    } cases[] = {
        {16u << 16 | 1034, 0x11023323, 0x07930005},  // 1018 lines
        {16u << 16 | 1035, 0x18024323, 0x09d90005},
        {16u << 16 | 1045, 0x18024323, 0x09d90005},
        {16u << 16 | 1096, 0x21024323, 0x07b80005},
        {100u << 16 | 50, 0x11023323, 0x07930005},  // negative
    };
    for (const Case& c : cases) {
        regs().poke(0xb802801c, c.active);
        regs().clear_log();
        drvif_clock_vodma_dclk();
        // The whole list of writes is compared, which fixes the order of codes, control and offset
        // and rules out a write to any other register.
        const std::vector<sim::RegAccess> want = {{sim::RegAccess::Write, kDpllCodes, c.codes},
                                                  {sim::RegAccess::Write, kDpllControl, 0x00821001},
                                                  {sim::RegAccess::Write, kDdsOffset, c.offset}};
        std::vector<sim::RegAccess> got;
        for (const sim::RegAccess& a : regs().log())
            if (a.kind == sim::RegAccess::Write)
                got.push_back(a);
        EXPECT_EQ(got, want) << std::hex << c.active;
    }
}

TEST_F(ScalerClockTest, OffsetWrittenAfterTheActiveLines)
{
    regs().poke(kDdsOffset, 0xFFFFFFFF);
    // The argument has 13 significant bits but the field has 12, so 0x1ABC is stored as 0xABC and
    // the bits above the field keep their ones.
    drvif_clock_set_dclk_offset(0x1ABC);
    EXPECT_EQ(regs().peek(kDdsOffset), 0xF0000000u | 0xABCu << 16 | 0xFFFEu | 0x5u);
    EXPECT_EQ(regs().log_of(0xb8028248).size(), 101u);  // lines 1..101
    EXPECT_EQ(regs().writes_of(kDdsOffset).back().line, 101u);
}

TEST_F(ScalerClockTest, OffsetWaitGivesUpOnTheLineAndTakesTheDisplayEvent)
{
    // The wait ends only when the line counter is greater than this value, so 0xFFF makes it run
    // through its whole budget of reads.
    regs().poke(0xb802801c, 0xFFF);  // the counter never passes it
    std::string out = run([] { drvif_clock_set_dclk_offset(0x123); });
    EXPECT_EQ(regs().log_of(0xb8028248).size(), 206081u);
    EXPECT_NE(out.find("\n ERROR not wait the correct line "), std::string::npos);
    // The offset is still written after the failed wait: a timeout delays the update but does not
    // drop it.
    EXPECT_EQ(offset(), 0x123u);
}

}  // namespace

}  // namespace scaler_clock_test
