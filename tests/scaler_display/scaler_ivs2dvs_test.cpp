/*
 * Checks how the scaler derives and programs the delay between input and display sync, using
 * simulated registers. The measuring tests give display 0 a picture, poke the measured display
 * positions, run the measurement, then compare the returned line count, the delay registers and
 * the console text. The delay is the distance measured past the display start plus a margin that
 * depends on the capture width. The picture must be described before the measurement runs, and
 * table rows share one register set, so rows poke again what they depend on. The remaining tests
 * cover the pixel carry and small frame-sync helpers.
 */
#include "scaler/display/scaler_capture.h"

#include "scaler/display/scaler_clock.h"
#include "scaler/display/scaler_vgip.h"
#include "tests/scaler_display/scaler_app_fixture.h"

namespace scaler_ivs2dvs_test {

namespace {

// Bits 25:16 hold the line delay plus one whenever the measurement writes them, so a returned 8 is
// programmed as 9 and a returned 0 as 1. Bit 3 is set on the DI road.
constexpr uint32_t kIv2Dv = 0xb802804c;
constexpr uint32_t kIv2DvLineDi = 0xb8028044;
// Two 12-bit pixel delays, at bits 27:16 and 11:0.
constexpr uint32_t kIv2DvPixels = 0xb8028050;
constexpr uint32_t kDisplayVTiming = 0xb802801c;
constexpr uint32_t kDisplayControl = 0xb8028100;
constexpr uint32_t kMeasure1 = 0xb8028230;
constexpr uint32_t kMeasure2 = 0xb8028234;
constexpr uint32_t kVgipStatus = 0xb8022214;
// Display start line. Test positions are written relative to it, since the distance past it is
// what counts towards the delay.
constexpr uint32_t kDvst = 30;

class Ivs2DvsTest : public ScalerAppTest {
protected:
    void SetUp() override
    {
        ScalerAppTest::SetUp();
        use_panel(panel_2d());
        // The upper half of this register carries the display start line and must agree with
        // kDvst, or the expected distances shift.
        regs().poke(kDisplayVTiming, kDvst << 16 | 1096);
    }
    // Display 0 shows a picture of w x l in an input of hTotal x vTotal.
    static void picture(uint8_t type, uint16_t w, uint16_t l, uint16_t hTotal, uint16_t vTotal, uint32_t status = 0)
    {
        set_source(0, type);
        info(0, SLR_INPUT_CAP_WID, w);
        info(0, SLR_INPUT_IPV_ACT_LEN, l);
        info(0, SLR_INPUT_IPV_ACT_STA, 20);
        info(0, SLR_INPUT_H_LEN, hTotal);
        info(0, SLR_INPUT_V_LEN, vTotal);
        // Status is written even when it is 0, so a picture cannot inherit the DI flag of an
        // earlier one.
        info(0, SLR_INPUT_STATUS, uint16_t(status));
    }
    // Packs a position the way the measure registers hold it, lines above pixels. Pixels must stay
    // below 65536 or they spill into the lines.
    static uint32_t position(uint32_t lines, uint32_t pixels) { return lines << 16 | pixels; }
    // Returns the driver's line delay and, if asked, the text it printed on the way.
    static uint8_t measure(std::string* out = nullptr)
    {
        uint8_t line = 0;
        const std::string text = captured([&] { line = drv_adjust_measureivs2dvsdelay(); });
        if (out != nullptr)
            *out = text;
        return line;
    }
    static uint32_t peek(uint32_t a) { return regs().peek(a); }
};

TEST_F(Ivs2DvsTest, MarginByDivisorScaleUpAndDnr)
{
    struct Case {
        uint32_t divisorBits;  // 0xb8025204 bits 9:8
        bool scaledUp, dnrOpen;
        const char* lines;
        const char* pixels;
    };
    // The divisor bits pick the first term, 6144 or 4096. Either a scale-up or an open DNR alone
    // lowers the second from 7680 to 720. Half the sum is split by the 720-pixel width: 5888 is 8
    // x 720 + 128, printed as hex 80, and 3432 is 4 x 720 + 552, printed as 228.
    const Case cases[] = {
        {0, false, false, "SLines=9 ", "SPixels=1b0 "},  // (6144 + 7680) / 2 = 6912 = 9 x 720 + 432
        {1, false, false, "SLines=8 ", "SPixels=80 "},   // (4096 + 7680) / 2 = 5888
        {0, true, false, "SLines=4 ", "SPixels=228 "},   // (6144 + 720) / 2 = 3432
        {0, false, true, "SLines=4 ", "SPixels=228 "},
    };
    for (const Case& c : cases) {
        picture(_SRC_YPBPR, 720, 240, 858, 1125);
        // A position past the display start lets the measure succeed; one before it would end in a
        // failure for this source.
        regs().poke(kMeasure2, position(kDvst + 3, 0));
        regs().poke(0xb8025204, c.divisorBits << 8);
        regs().poke(0xb8029004, c.dnrOpen ? 1u << 22 : 0);
        Scaler_DispSetScaleFlag(0, 4, c.scaledUp ? 1 : 0);
        std::string out;
        measure(&out);
        EXPECT_NE(out.find(c.lines), std::string::npos) << c.divisorBits << c.scaledUp << c.dnrOpen << out;
        EXPECT_NE(out.find(c.pixels), std::string::npos) << c.divisorBits << c.scaledUp << c.dnrOpen;
        // 1125 lines on a 1125-line panel: (1125 x 300) / 1125 / 100 + 1.
        EXPECT_NE(out.find("Min_Front_Porch=4 "), std::string::npos);
    }
}

TEST_F(Ivs2DvsTest, DelayWithoutDiFromTheSelectedPosition)
{
    // 5 display lines and 100 pixels past DVST at 2200 pixels a line, plus
    // the margin of 3 lines and 1152 pixels of a 1920-pixel capture.
    struct Case {
        bool useFirst;  // VGIP status bit 7
        uint32_t first, second;
    };
    // The register that is not selected holds 0, which lies before the display start, so reading
    // the wrong one would return 0 instead of 8.
    for (const Case& c : {Case{false, 0, position(kDvst + 5, 100)}, Case{true, position(kDvst + 5, 100), 0}}) {
        picture(_SRC_YPBPR, 1920, 1080, 2200, 1125);
        regs().poke(kMeasure1, c.first);
        regs().poke(kMeasure2, c.second);
        regs().poke(kVgipStatus, c.useFirst ? 0x80 : 0);
        // Starts with the display off, so the enable bit checked below has to come from the
        // measurement.
        regs().poke(kDisplayControl, 0);
        // The margin is 6912 pixels, or 3 x 1920 + 1152. Added to 5 lines and 100 pixels it gives
        // 8 lines and 1252 pixels, with nothing to carry.
        EXPECT_EQ(measure(), 8) << c.useFirst;
        EXPECT_EQ((peek(kIv2Dv) >> 16) & 0x3ff, 9u);
        EXPECT_EQ(peek(kIv2Dv) & 8u, 0u);
        EXPECT_EQ(peek(kIv2DvPixels) & 0x0fff0fff, 1252u << 16 | 1252u);
        EXPECT_EQ(peek(kDisplayControl) & 0xc03, 1u);  // display on
        EXPECT_EQ(drvif_scaler_get_timing_mode(), 1);
    }
}

TEST_F(Ivs2DvsTest, DelayWithDiIsTheMeanOfBothPositions)
{
    picture(_SRC_YPBPR, 1920, 1080, 2200, 1125, SLR_DISP_DI);
    regs().poke(kMeasure1, position(kDvst + 5, 0));
    regs().poke(kMeasure2, position(kDvst + 6, 0));
    // The DI drops 2 of the 1080 lines: 10 lines and 2139 pixels of the
    // mean, plus 3 lines and 1152 pixels of margin, carried into 14 lines
    // and 1091 pixels; 5A mode adds the H total to the first pixel delay.
    EXPECT_EQ(measure(), 14);
    // Without the carry the result would be 13 lines and 3291 pixels; taking one 2200-pixel line
    // off gives 14 and 1091. Adding the H total back for the low field makes 3291 again, which
    // still fits 12 bits.
    EXPECT_EQ(peek(kIv2Dv) & 0x03ff0008u, 15u << 16 | 8u);
    EXPECT_EQ(peek(kIv2DvLineDi) & 0x3ff, 15u);
    EXPECT_EQ(peek(kIv2DvPixels) & 0x0fff0fff, 1091u << 16 | (1091u + 2200));
}

TEST_F(Ivs2DvsTest, PixelCarryOnlyOnTheDiRoad)
{
    struct Case {
        uint8_t di;
        int32_t line, pix;
        int32_t expLine, expPix;
    };
    // On the DI road the first row takes one H total off 2300 and adds a line. The last row holds
    // less than a line, but the H total is added to it later and the field ends at 4095, so it is
    // held at 4095 - 2200 = 1895. Without DI neither adjustment applies, even to 2300.
    const Case cases[] = {
        {1, 10, 2300, 11, 100},
        {0, 10, 2300, 10, 2300},
        {0, 10, 2000, 10, 2000},
        {1, 10, 2000, 10, 1895},  // 2000 + 2200 passes 4095
    };
    for (const Case& c : cases) {
        int32_t line = c.line, pix = c.pix;
        drv_adjust_ivs2dvs_carry(c.di, &line, &pix, 2200);
        EXPECT_EQ(line, c.expLine) << int(c.di) << " " << c.pix;
        EXPECT_EQ(pix, c.expPix) << int(c.di) << " " << c.pix;
    }
}

TEST_F(Ivs2DvsTest, FailedMeasuresReturnZeroAndLeaveTheDelay)
{
    struct Case {
        const char* name;
        uint8_t type;
        uint32_t second;
        int measureReads;
        const char* message;
    };
    const Case cases[] = {
        {"busy", _SRC_YPBPR, position(kDvst + 5, 0), -1, "SRAM_OK_MIAN_FAIL"},
        {"behind DVST", _SRC_YPBPR, position(kDvst - 5, 0), 2, "MLines[0] <Dvst[30] =>frame sync measure fail"},
    };
    for (const Case& c : cases) {
        picture(c.type, 1920, 1080, 2200, 1125);
        regs().poke(kMeasure2, c.second);
        sim::scaler().set_position_measure_reads(c.measureReads);
        std::string out;
        EXPECT_EQ(measure(&out), 0) << c.name;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << out;
        // Line field 1 with both pixel fields 0 is the programmed form of a zero delay. The
        // display enable bit must be set after a failure too.
        EXPECT_EQ(peek(kIv2Dv), 0x10000u) << c.name;
        EXPECT_EQ(peek(kIv2DvPixels) & 0x0fff0fff, 0u) << c.name;
        EXPECT_EQ(peek(kDisplayControl) & 1u, 1u) << c.name;
    }

    // HDMI: a measure beyond half the panel frame.
    sim::scaler().set_position_measure_reads(2);
    picture(_SRC_HDMI, 1920, 1080, 2200, 1125);
    regs().poke(kVgipStatus, 0x80);
    regs().poke(kMeasure1, position(600, 0));
    std::string out;
    EXPECT_EQ(measure(&out), 0);
    EXPECT_NE(out.find("HDMI Delay Line Measure Error"), std::string::npos);
    EXPECT_EQ(peek(kIv2Dv), 0x10000u);
}

// The media decoder's path may measure above the display start: no
// failure, and no wrapped distance, only the margin.
TEST_F(Ivs2DvsTest, VoPositionAboveTheDisplayStartGivesTheMargin)
{
    picture(_SRC_VO, 1920, 1080, 2200, 1125);
    regs().poke(kMeasure2, position(kDvst - 10, 0));
    std::string out;
    EXPECT_EQ(measure(&out), 3);
    EXPECT_EQ(out.find("frame sync measure fail"), std::string::npos);
    EXPECT_EQ((peek(kIv2Dv) >> 16) & 0x3ff, 4u);
}

// 160 display lines of an input with a 30000-pixel H total: the count is
// 4444000000, past 32 bits.
TEST_F(Ivs2DvsTest, LargeCountsDoNotWrap)
{
    picture(_SRC_YPBPR, 1920, 1000, 30000, 1125);
    // Taken as thousandths of a pixel, the count is 4444000 pixels, or 148 lines of 30000 and a
    // part line. Cut to 32 bits it would be 149032704, less than 5 lines. The margin adds the
    // other 3.
    regs().poke(kMeasure2, position(kDvst + 160, 0));
    EXPECT_EQ(measure(), 148 + 3);
}

TEST_F(Ivs2DvsTest, MissingTotalsReturnZeroWithoutTouchingTheDelay)
{
    struct Case {
        const char* name;
        uint16_t width, hTotal;
        uint16_t panelVTotal;
    };
    for (const Case& c : {Case{"capture width", 0, 2200, 1125}, Case{"input H total", 1920, 0, 1125}}) {
        picture(_SRC_YPBPR, c.width, 1080, c.hTotal, 1125);
        // Emptied after the picture is set, so the log holds what the measurement does. A failed
        // measure still programs a line field of 1; this refusal must come before the first
        // register write.
        regs().clear_log();
        std::string out;
        EXPECT_EQ(measure(&out), 0) << c.name;
        EXPECT_NE(out.find("IVS2DVSdelay: no capture width"), std::string::npos) << c.name;
        for (const sim::RegAccess& a : regs().log())
            EXPECT_NE(a.kind, sim::RegAccess::Write) << c.name << std::hex << a.addr;
    }
}

TEST_F(Ivs2DvsTest, FrameSyncHelpers)
{
    struct Case {
        uint32_t condition;
        uint8_t flow;
    };
    for (const Case& c : {Case{0, 0}, Case{2, 2}, Case{3, 3}}) {
        sim::scaler().set_framesync_flags(c.condition);
        regs().poke(0xb8025200, 7);  // stale flags from before
        uint8_t flow = 0;
        const std::string out = captured([&] { flow = drvif_scaler_get_framesync_flow(); });
        // The stale 7 must not show through: a condition of 0 has to read as 0, so old flags must
        // be cleared before the new ones are sampled.
        EXPECT_EQ(flow, c.flow);
        EXPECT_NE(out.find("FrameSync under/over flow bit =  " + std::to_string(c.flow)), std::string::npos);
    }

    regs().poke(0xb8000540, 0x2a00ff00);
    drvif_scaler_set_dclk_spread(0x1c);  // level & 0xf
    // 0x1c is cut to 0xc, which lands in bits 7:4; the upper 24 bits stay as they were.
    EXPECT_EQ(peek(0xb8000540), 0x2a00ffc5u);
    EXPECT_EQ(drvif_scaler_get_dpll_setting(), 0x3f);

    regs().poke(0xb8021100, 0x600);
    drvif_scaler_reset_measure();
    EXPECT_EQ(peek(0xb8021100) & 0x600, 0x200u);

    regs().poke(kIv2Dv, 0x00090008);
    regs().poke(kIv2DvPixels, 0xffffffff);
    quiet([] { drvif_scaler_clear_ivs2dvs_delay(); });
    EXPECT_EQ(peek(kIv2Dv), 0u);
    // Just the two 12-bit fields are cleared; bits 31:28 and 15:12 keep their ones.
    EXPECT_EQ(peek(kIv2DvPixels), 0xf000f000u);
}

}  // namespace

}  // namespace scaler_ivs2dvs_test
