/*
 * Checks how colour gains and offsets reach the ADC, from the writer of a single ten-bit field up
 * to the complete automatic adjustment, and how a captured frame is dumped to memory. The colour
 * records belong to the fixture and the driver works on them in place, so a test fills a record,
 * applies it to load the registers, and then compares record and registers. The adjustment
 * measures a simulated front end whose white and black levels each test sets. Record and ADC have
 * to agree before a measuring step, which is why drvif_adc_apply_color comes first in those tests.
 */
#include "tests/scaler_timing/auto_fixture.h"

namespace adc_color_test {

namespace {

class AdcColorTest : public AutoTest {
protected:
    // Reads back one ten-bit field by channel number: 0 to 2 are the gains, 3 to 5 the offsets,
    // and 6 and 7 the upper halves of the third gain and offset words. There is no range check, so
    // the channel must be below 8.
    static uint16_t field_of(uint8_t channel)
    {
        static const std::pair<uint32_t, unsigned> f[8] = {{ADC_GAIN_01, 0}, {ADC_GAIN_01, 16}, {ADC_GAIN_2, 0},
                                                           {ADC_OFFSET_01, 0}, {ADC_OFFSET_01, 16}, {ADC_OFFSET_2, 0},
                                                           {ADC_GAIN_2, 16}, {ADC_OFFSET_2, 16}};
        return uint16_t((regs().peek(f[channel].first) >> f[channel].second) & 0x3ff);
    }
    void use_ypbpr()
    {
        use_source(_SRC_YPBPR);
        set_vga(800, 640);
    }
};

TEST_F(AdcColorTest, FieldWriterStaysWithin10Bits)
{
    struct Case {
        uint8_t channel;
        uint16_t value;
        uint8_t delta;
        uint16_t written;
    };
    // Bit 7 of the delta is its sign and the rest its size: 0x85 means minus 5, so 500 becomes
    // 495. Clamping follows the sum: 1000 + 30 gives 1023, 10 - 11 gives 0, and 1100 - 5 is still
    // too large and gives 1023.
    const Case cases[] = {{0, 1000, 30, 1023}, {1, 5, 0x85, 0},   {2, 10, 0x8b, 0},  {3, 1100, 0x85, 1023},
                          {4, 500, 0x85, 495}, {5, 500, 0, 500},   {6, 7, 1, 8},      {7, 1022, 0, 1022}};
    for (const Case& c : cases) {
        regs().poke(ADC_GAIN_01, 0);
        regs().poke(ADC_GAIN_2, 0);
        regs().poke(ADC_OFFSET_01, 0);
        regs().poke(ADC_OFFSET_2, 0);
        drvif_adc_set_gain_offset(c.channel, c.value, c.delta);
        // All eight fields are read each time, because two channels share a word and writing one
        // half must not disturb the other.
        for (uint8_t ch = 0; ch < 8; ++ch)
            EXPECT_EQ(field_of(ch), ch == c.channel ? c.written : 0) << int(c.channel) << " " << int(ch);
    }
    regs().clear_log();
    drvif_adc_set_gain_offset(8, 100, 0);
    EXPECT_TRUE(regs().log().empty());
}

TEST_F(AdcColorTest, StepperClampsAtTheEnds)
{
    struct Case {
        uint16_t value, step;
        uint8_t decrease;
        uint16_t result;
        uint8_t flags;
    };
    // The flag reports that an end was reached, not only that a value was cut: 1020 + 3 is exactly
    // 1023 and sets it, 1020 + 2 does not.
    const Case cases[] = {{1020, 3, 0, 1023, 4}, {1020, 2, 0, 1022, 0}, {5, 5, 1, 0, 4}, {5, 4, 1, 1, 0}};
    for (const Case& c : cases) {
        uint16_t v = c.value;
        EXPECT_EQ(drvif_adc_adjust_value(4, c.step, c.decrease, 0, &v), c.flags) << c.value << " " << c.step;
        EXPECT_EQ(v, c.result);
    }
    uint16_t v = 0;
    // The first argument is the flag to raise and the fourth the flags so far: 1 with 2 added
    // gives 3.
    EXPECT_EQ(drvif_adc_adjust_value(2, 1, 1, 1, &v), 3);  // flags collect
}

TEST_F(AdcColorTest, GainRoutingBySwapSelector)
{
    // Gains 0, 1, 2 of the VGA record to the ADC channels of the table;
    // selector 6 routes like 3, 7 like 2.
    const uint8_t route[8][3] = {{0, 1, 2}, {1, 0, 2}, {2, 1, 0}, {2, 0, 1}, {0, 2, 1}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    vgaColour_ = AdcColorData{{100, 200, 300}, {11, 22, 33}};
    // The selector sits in bits 14:12. An entry route[s][k] is the channel that receives gain k:
    // with selector 3, gain 0 (100) goes to channel 2, gain 1 (200) to channel 0 and gain 2 (300)
    // to channel 1.
    for (uint32_t s = 0; s < 8; ++s) {
        regs().poke(ADC_SWAP_CONTROL, s << 12);
        quiet([] { drvif_adc_apply_color(0); });
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(field_of(route[s][k]), vgaColour_.gain[k]) << s << " " << k;
        // Offsets are never swapped.
        EXPECT_EQ(field_of(3), 11);
        EXPECT_EQ(field_of(5), 33);
    }
}

TEST_F(AdcColorTest, YPbPrRecordOfTheModeRow)
{
    use_ypbpr();
    ypbprColour_[0] = AdcColorData{{100, 200, 300}, {11, 22, 33}};
    regs().poke(ADC_SWAP_CONTROL, 0);  // Y 1, Pb 2, Pr 0
    std::string out = captured([] { drvif_adc_apply_color(0); });
    EXPECT_NE(out.find("adc_ctl_reg.regValue"), std::string::npos);
    EXPECT_EQ((regs().peek(0xb8020018) >> 20) & 0xfu, 0xau);
    EXPECT_EQ(field_of(0), 100);
    EXPECT_EQ(field_of(1), 200);
    EXPECT_EQ(field_of(2), 300);
    // No channel is numbered 9, so an output left unwritten would show.
    uint8_t y = 9, u = 9, v = 9;
    regs().poke(ADC_SWAP_CONTROL, 4u << 12);
    drvif_adc_get_channel_order(&y, &u, &v);
    EXPECT_EQ((std::vector<int>{y, u, v}), (std::vector<int>{2, 1, 0}));
    // A row outside the YPbPr table is neither read nor written.
    info(0, SLR_INPUT_MODE_TABLE_INDEX, 3);
    EXPECT_EQ(drvif_adc_get_color_record(0), nullptr);
    regs().clear_log();
    // With no record for the row the gain step has to return before it writes.
    quiet([] { drvif_adc_apply_gain(0); });
    EXPECT_TRUE(regs().writes_of(ADC_GAIN_01).empty());
    // Sources off the ADC path are left alone.
    use_source(_SRC_YPBPR, 3);
    regs().clear_log();
    quiet([] { drvif_adc_apply_color(0); });
    EXPECT_TRUE(regs().log().empty());
}

TEST_F(AdcColorTest, OffsetSteps)
{
    struct Case {
        bool ypbpr;
        uint8_t colour;
        uint16_t black0;
        uint16_t offset;  // after one step from 512
    };
    // VGA: 44 above the target of 4 raises by 32 (not 40); 0 lowers by
    // 4 + 16. YPbPr Pr is referenced to 512: 530 raises by 18, 500 lowers by 12.
    const Case cases[] = {{false, AUTO_COLOR_RED, 44, 544}, {false, AUTO_COLOR_RED, 0, 492},
                          {false, AUTO_COLOR_GREEN, 6, 514}, {true, AUTO_COLOR_RED, 530, 530},
                          {true, AUTO_COLOR_RED, 500, 500},  {true, AUTO_COLOR_GREEN, 50, 514}};
    // A small error is corrected in full: black 6 against the target 4 raises the offset by 2 to
    // 514, and so does 50 against 48 for YPbPr green.
    for (const Case& c : cases) {
        // Nothing switches back to VGA inside the loop, so the VGA cases must stand before the
        // YPbPr ones in the table.
        if (c.ypbpr)
            use_ypbpr();
        AdcColorData& r = c.ypbpr ? ypbprColour_[0] : vgaColour_;
        // Starting at mid-scale leaves room for a step in either direction.
        r = AdcColorData{{512, 512, 512}, {512, 512, 512}};
        quiet([] { drvif_adc_apply_color(0); });
        fe().set_colour_levels(c.colour == AUTO_COLOR_RED ? 0 : 1, 700, c.black0);
        uint16_t P = 0, B = 0, b = 0;
        drvif_auto_color_get_target(0, &P, &B, c.colour);
        EXPECT_EQ(run([&] { return drvif_auto_color_offset_step(0, c.colour, &b, B); }), 0);
        EXPECT_EQ(b, c.black0);
        EXPECT_EQ(r.offset[c.colour == AUTO_COLOR_RED ? 0 : 1], c.offset) << c.black0;
    }
}

TEST_F(AdcColorTest, Targets)
{
    uint16_t p = 0, b = 0;
    drvif_auto_color_get_target(0, &p, &b, AUTO_COLOR_BLUE);
    EXPECT_EQ(p, 1016);
    EXPECT_EQ(b, 4);
    use_ypbpr();
    drvif_auto_color_get_target(0, &p, &b, AUTO_COLOR_GREEN);
    EXPECT_EQ(p, 1016);
    EXPECT_EQ(b, 48);
    // Blue carries Pb here, whose zero level is the middle of the ten-bit range, 512, where green
    // carries Y with black near the bottom at 48.
    drvif_auto_color_get_target(0, &p, &b, AUTO_COLOR_BLUE);
    EXPECT_EQ(p, 960);
    EXPECT_EQ(b, 512);
}

TEST_F(AdcColorTest, VgaAutoColourConverges)
{
    for (const bool gainOnly : {false, true}) {
        // Bit 31 restricts the run to the gains. The black level is then not checked, and the
        // record must still hold its starting offset of 540 at the end.
        regs().poke(0xb8020200, gainOnly ? 1u << 31 : 0);
        vgaColour_ = AdcColorData{{1, 2, 3}, {540, 540, 540}};
        quiet([] { drvif_adc_apply_color(0); });
        EXPECT_EQ(run([] { return drvif_vga_autocolor(0); }), 0) << gainOnly;
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(fe().colour_peak(regs(), c), 1016, 2) << gainOnly << " " << c;
            if (!gainOnly) {
                EXPECT_NEAR(fe().colour_black(regs(), c), 4, 2) << c;
            }
        }
        // The record holds what the ADC has.
        EXPECT_EQ(vgaColour_.gain[0], field_of(0));
        EXPECT_EQ(vgaColour_.offset[2], field_of(5));
        EXPECT_EQ(vgaColour_.offset[0], gainOnly ? 540 : field_of(3));
    }
}

TEST_F(AdcColorTest, VgaAutoColourFailures)
{
    // No usable white on green.
    fe().set_colour_levels(1, 200, 40);
    std::string out;
    // The peak of 200 is below the 0x180 (384) named in the message.
    EXPECT_EQ(run([] { return drvif_vga_autocolor(0); }, &out), 255);
    EXPECT_NE(out.find("ERROR_ABORT rev < 0x180!"), std::string::npos);
    // No usable white on red: no message.
    fe().set_colour_levels(1, 780, 36);
    fe().set_colour_levels(0, 200, 40);
    EXPECT_EQ(run([] { return drvif_vga_autocolor(0); }, &out), 255);
    // Blue has already passed when red fails, so the log has the blue line but not the red one.
    EXPECT_NE(out.find("blue check ok!"), std::string::npos);
    EXPECT_EQ(out.find("red check ok!"), std::string::npos);
    // A white too weak for any gain ends with gain 0: failure.
    fe().set_colour_levels(0, 250, 150);
    // Runs with gains only, so the offsets are not adjusted and the gain alone has to make up for
    // the weak white.
    regs().poke(0xb8020200, 1u << 31);
    EXPECT_EQ(run([] { return drvif_vga_autocolor(0); }, &out), 255);
    EXPECT_EQ(vgaColour_.gain[0], 0);
    EXPECT_NE(out.find("VGA Auto color fail!"), std::string::npos);
    // A measure that never finishes.
    fe().set_autofit_polls(-1);
    // The stalled measure comes last because the front end is not put back to normal within this
    // test.
    EXPECT_EQ(run([] { return drvif_vga_autocolor(0); }), 255);
}

TEST_F(AdcColorTest, TableHooks)
{
    AdcColorData* before = drvif_adc_get_color_record(0);
    // A refused registration returns 0 and leaves the record in use as it was.
    EXPECT_EQ(drvif_autocolor_regTable(1, nullptr), 0);
    EXPECT_EQ(drvif_adc_get_color_record(0), before);
    EXPECT_EQ(drvif_autocolor_regTable(9, &vgaColour_), 1);
    // The driver hands out the registered record itself, not a copy; the tests above depend on
    // this when they edit vgaColour_ directly.
    EXPECT_EQ(before, &vgaColour_);
}

}  // namespace

namespace {

constexpr uint32_t kDumpControl = 0xb8022278;

TEST_F(AdcColorTest, CaptureDump)
{
    std::string out;
    // Refused on a frame-locked display and for more than the 14 MiB slot.
    info(0, SLR_INPUT_FRAMESYNC, 1);
    regs().clear_log();
    out = captured([] { drvif_dump_capture(100, 100); });
    EXPECT_NE(out.find("ERROR !!  framesync mode, can't dump data"), std::string::npos);
    info(0, SLR_INPUT_FRAMESYNC, 0);
    // 3 * 1125 * 4400 is 14,850,000, just over the 14,680,064 bytes of 14 MiB, so this is refused
    // before the control register is touched.
    out = captured([] { drvif_dump_capture(3 * 1125, 4400); });
    EXPECT_TRUE(regs().writes_of(kDumpControl).empty());
    // Without scaler memory the slot cannot be had: nothing is started.
    quiet([] { drvif_memory_release(); });
    out = captured([] { drvif_dump_capture(3 * 525, 800); });
    EXPECT_NE(out.find("no memory for the dump"), std::string::npos);
    // The set-up word goes out before the memory is requested, so one write remains even though no
    // dump starts. The two refusals above have added none to the same log.
    ASSERT_EQ(regs().writes_of(kDumpControl).size(), 1u);  // the set-up word only
    // With memory the sequence runs; a done bit that stays set ends the
    // wait after its bound.
    quiet([] { drvif_memory_init(); });
    info(0, SLR_INPUT_V_LEN, 525);
    info(0, SLR_INPUT_H_LEN, 800);
    regs().clear_log();
    out = captured([] { drvif_dump_current_frame(); });
    std::vector<uint32_t> writes;
    for (const sim::RegAccess& a : regs().writes_of(kDumpControl))
        writes.push_back(a.value);
    // The size starts at bit 4, which leaves the low bits free for control. In the expected
    // sequence bit 1 is raised and dropped twice, first with bit 2 clear and then with it set,
    // while bit 0 stays on from the third write.
    const uint32_t size = (3u * 525 * 800) << 4;
    EXPECT_EQ(writes, (std::vector<uint32_t>{0x2a300, size, size | 1, size | 1, size | 3, size | 1, size | 5,
                                             size | 5, size | 7, size | 5}));
    EXPECT_NE(out.find("the dump did not finish"), std::string::npos);
    drvif_dump_stop();
    EXPECT_EQ(regs().peek(kDumpControl), 0u);
    // Gives back the memory taken above, so that this test does not leave it allocated.
    quiet([] { drvif_memory_release(); });
}

}  // namespace

}  // namespace adc_color_test
