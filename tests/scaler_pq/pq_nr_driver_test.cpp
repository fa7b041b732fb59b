// Spatial and MPEG noise reduction driver.
#include "scaler/pq/color_nr.h"
#include "tests/scaler_pq/pq_fixture.h"

namespace pq_nr_driver_test {

namespace {

// Chroma and luma share these registers: in kStrength the chroma strength is byte 0, and the luma
// level sets bytes 1 and 3.
constexpr uint32_t kCtl = 0xb8029404, kStrength = 0xb8029410, kLuma2 = 0xb8029414, kLuma3 = 0xb8029418;
constexpr uint32_t kChroma = 1u << 3, kLuma = 1u << 4;
constexpr uint32_t kMpegH = 0xb8023128, kMpegV = 0xb802942c;

using NrDriverTest = PqTest;

TEST_F(NrDriverTest, ChromaLevelSetsStrengthAndEnable)
{
    std::string out = captured([] { drvif_color_noisereduction_spatialc(0, 5, 0); });
    EXPECT_EQ(regs().peek(kCtl), kChroma);
    // The chroma strength is twice the level, so 5 gives 10.
    EXPECT_EQ(regs().peek(kStrength), 10u);
    EXPECT_NE(out.find("spatialc reg write setting [OK]"), std::string::npos) << out;

    quiet([] { drvif_color_noisereduction_spatialc(0, 0, 0); });
    EXPECT_EQ(regs().peek(kCtl), 0u);
    EXPECT_EQ(regs().peek(kStrength), 0u);

    // Display 1 has no block.
    regs().clear_log();
    drvif_color_noisereduction_spatialc(1, 5, 0);
    drvif_color_noisereduction_spatialy(1, 5, 0);
    EXPECT_TRUE(written_registers().empty());
}

TEST_F(NrDriverTest, LumaLevelRows)
{
    // The luma class follows the level up to 7. Byte 1 is twice the level and byte 3 one more, as
    // in level 9 with 18 and 19. The nibble falls in the rows from level 8 on and stays at 4 for
    // levels 10 and 12.
    struct Case {
        uint8_t level;
        uint32_t lumaClass, byte1, byte3, luma2, nibble;
    } cases[] = {
        {1, 1, 2, 3, 12, 15}, {3, 3, 6, 7, 13, 15}, {8, 7, 16, 17, 15, 11}, {9, 7, 18, 19, 15, 8},
        {10, 7, 20, 21, 15, 4}, {12, 7, 24, 25, 15, 4},
    };
    for (const Case& c : cases) {
        quiet([&] { drvif_color_noisereduction_spatialy(0, c.level, 0); });
        const uint32_t ctl = regs().peek(kCtl), s = regs().peek(kStrength);
        EXPECT_EQ((ctl >> 24) & 7, c.lumaClass) << int(c.level);
        EXPECT_NE(ctl & kLuma, 0u) << int(c.level);
        EXPECT_EQ((s >> 8) & 0xff, c.byte1) << int(c.level);
        EXPECT_EQ(s >> 24, c.byte3) << int(c.level);
        EXPECT_EQ((regs().peek(kLuma2) >> 8) & 0xff, c.luma2) << int(c.level);
        EXPECT_EQ((regs().peek(kLuma3) >> 20) & 0xf, c.nibble) << int(c.level);
    }
    // Level 0 clears only the luma enable.
    const uint32_t ctl = regs().peek(kCtl), s = regs().peek(kStrength);
    // Luma is switched off by its enable alone, so the strengths of level 12 stay in the register.
    quiet([] { drvif_color_noisereduction_spatialy(0, 0, 0); });
    EXPECT_EQ(regs().peek(kCtl), ctl & ~kLuma);
    EXPECT_EQ(regs().peek(kStrength), s);
}

TEST_F(NrDriverTest, LumaUpdateKeepsTheChromaEnable)
{
    quiet([] {
        drvif_color_noisereduction_spatialc(0, 4, 0);
        drvif_color_noisereduction_spatialy(0, 3, 0);
    });
    EXPECT_NE(regs().peek(kCtl) & kChroma, 0u);
    // Byte 0 still holds 2 * 4 = 8 from the chroma call, so the luma update must change its own
    // bytes and not rewrite the whole word.
    EXPECT_EQ(regs().peek(kStrength) & 0xff, 8u);
}

TEST_F(NrDriverTest, ThreeDModesGateTheEnables)
{
    struct Case {
        int mode;
        bool on;
    } cases[] = {{3, false}, {12, true}, {0, true}, {6, false}};
    // Mode 6 comes last, when both enables are already set, so its zero shows that they are
    // actively cleared.
    for (const Case& c : cases) {
        set_3d(0, 0, c.mode);
        quiet([] {
            drvif_color_noisereduction_spatialc(0, 4, 0);
            drvif_color_noisereduction_spatialy(0, 4, 0);
        });
        EXPECT_EQ(regs().peek(kCtl) & (kChroma | kLuma), c.on ? kChroma | kLuma : 0u) << c.mode;
    }
}

TEST_F(NrDriverTest, RefusedWritesAreRetriedAfterCaptureEvents)
{
    // The fault swallows two writes to kStrength. The first two attempts therefore report an error
    // and the third succeeds, which makes three logged writes in all.
    regs().inject({sim::RegFault::WriteIgnored, kStrength, 0, 2});
    std::string out = captured([] { drvif_color_noisereduction_spatialy(0, 5, 0); });
    const std::string err = "spatialy reg write error =2\n";
    size_t first = out.find(err);
    ASSERT_NE(first, std::string::npos) << out;
    size_t second = out.find(err, first + 1);
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_EQ(out.find(err, second + 1), std::string::npos) << out;
    EXPECT_NE(out.find("spatialy reg write setting [OK]", second), std::string::npos) << out;
    EXPECT_EQ((regs().peek(kStrength) >> 8) & 0xff, 10u);
    EXPECT_EQ(writes(kStrength).size(), 3u);

    // A register that never takes its value: six attempts, then silence.
    regs().clear_faults();
    // A count of -1 keeps the fault in force, so the driver has to give up by itself.
    regs().inject({sim::RegFault::WriteIgnored, kLuma2, 0, -1});
    out = captured([] { drvif_color_noisereduction_spatialy(0, 1, 0); });
    size_t errors = 0;
    // Searching again from at + 1 finds every message once and stops at npos.
    for (size_t at = out.find("spatialy reg write error"); at != std::string::npos;
         at = out.find("spatialy reg write error", at + 1))
        ++errors;
    EXPECT_EQ(errors, 6u) << out;
    EXPECT_EQ(out.find("[OK]"), std::string::npos);
    regs().clear_faults();
}

TEST_F(NrDriverTest, SecondLumaMapping)
{
    regs().clear_log();
    // Only a third argument of 1 makes this function write; 0 and 2 leave every register alone.
    drvif_color_noisereduction_spatialy2(0, 4, 0);
    drvif_color_noisereduction_spatialy2(0, 4, 2);
    EXPECT_TRUE(written_registers().empty());

    quiet([] { drvif_color_noisereduction_spatialy2(0, 7, 1); });
    EXPECT_EQ(regs().peek(kCtl), kChroma | kLuma | 7u << 24);
    // Unlike the first luma mapping, this one also sets byte 0, the chroma strength, and turns on
    // both enables.
    EXPECT_EQ(regs().peek(kStrength), 9u << 24 | 6u << 8 | 128u);
    EXPECT_EQ(regs().peek(kLuma2), 17u << 8);

    // A 3D-capable panel with 3D input kind 2 clears bits 2-4 at any level.
    set_3d(2, 0, 0);
    regs().poke(kCtl, 0x7);
    quiet([] { drvif_color_noisereduction_spatialy2(0, 2, 1); });
    // Of the poked value 7 only bit 2 is cleared, while bits 0 and 1 stay; the level 2 has no
    // effect on the enables here.
    EXPECT_EQ(regs().peek(kCtl) & 0x1f, 0x3u);
}

TEST_F(NrDriverTest, MpegNrHorizontalAndVertical)
{
    struct Case {
        int mode3d;
        uint8_t level;
        uint32_t taps, strength;
    } cases[] = {
        {0, 1, 2, 0}, {0, 3, 7, 0}, {0, 4, 2, 2}, {0, 5, 4, 3}, {0, 6, 7, 4}, {0, 15, 7, 13}, {0, 16, 7, 15},
        {0, 200, 7, 15}, {2, 9, 0, 0}, {12, 9, 7, 7},
    };
    for (const Case& c : cases) {
        set_3d(0, 0, c.mode3d);
        // Bit 0 is set by hand because the driver never sets it; it only has to disappear when the
        // taps are 0.
        regs().poke(kMpegH, 1);
        drvif_color_mpegnr_set_h(0, c.level);
        const uint32_t w = regs().peek(kMpegH);
        EXPECT_EQ((w >> 1) & 7, c.taps) << int(c.level) << " 3D " << c.mode3d;
        EXPECT_EQ(w >> 28, c.strength) << int(c.level) << " 3D " << c.mode3d;
        EXPECT_EQ(w & 1, c.taps == 0 ? 0u : 1u) << "bit 0 is only cleared";
    }
    set_3d(0, 0, 0);
    // The vertical level is limited to 7, so 9 gives 7. Level 0 also clears bit 0, while bit 12
    // and the value 2 in bits 2 and 3 are written at every level.
    const std::pair<uint8_t, uint32_t> vertical[] = {{0, 0}, {3, 3}, {6, 6}, {9, 7}};
    for (const auto& v : vertical) {
        regs().poke(kMpegV, 1);
        drvif_color_mpegnr_set_v(0, v.first);
        const uint32_t w = regs().peek(kMpegV);
        EXPECT_EQ((w >> 4) & 7, v.second) << int(v.first);
        EXPECT_EQ(w & (1u << 12 | 3u << 2), 1u << 12 | 2u << 2);
        EXPECT_EQ(w & 1, v.first == 0 ? 0u : 1u);
    }
}

TEST_F(NrDriverTest, WindowsThresholdsAndDefaults)
{
    info(0, SLR_INPUT_IPH_ACT_STA, 100);
    info(0, SLR_INPUT_IPH_ACT_WID, 1920);
    info(0, SLR_INPUT_IPV_ACT_STA, 20);
    info(0, SLR_INPUT_IPV_ACT_LEN, 1080);
    info(0, SLR_INPUT_CAP_WID, 1280);
    info(0, SLR_INPUT_CAP_LEN, 720);
    regs().poke(kMpegH, 1);
    drvif_color_mpegnr_window_setup(0, 0);
    // The end, start plus size, goes into the upper half: 100 + 1920 = 2020. The second pair of
    // windows has the same start but takes the capture size, so its end is 100 + 1280 = 1380.
    EXPECT_EQ(regs().peek(0xb802312c), 2020u << 16 | 100u);
    EXPECT_EQ(regs().peek(0xb8023130), 1100u << 16 | 20u);
    EXPECT_EQ(regs().peek(0xb8024230), 1380u << 16 | 100u);
    EXPECT_EQ(regs().peek(0xb8024234), 740u << 16 | 20u);
    EXPECT_EQ(regs().peek(0xb8023134), 1u);
    EXPECT_EQ(regs().peek(0xb8024240), 1u);
    EXPECT_EQ(regs().peek(kMpegH), 0u);

    regs().poke(kCtl, 1u << 2);
    drvif_color_nr_set_level_thresholds(0, 0, 0x10);
    EXPECT_EQ(regs().peek(kCtl), 0u);
    EXPECT_EQ(regs().peek(0xb8029408) & 0xffffff, 0xffffffu);
    EXPECT_EQ(regs().peek(0xb802940c), 0u);

    drvif_color_spatialnr_init();
    // Only the low nibble of 0x1c is used. The C lands in bits 24 to 27, and the upper 1 must not
    // reach bit 28.
    drvif_color_spatialnr_set_nibble6(0x1c);
    EXPECT_EQ(regs().peek(kLuma3), 0x0CF84100u);
}

TEST_F(NrDriverTest, ChannelControlPairs)
{
    drvif_color_nr_set_channel_ctrl(1, 0, 3, 0, 9);
    EXPECT_EQ(regs().peek(0xb8029438), 43u << 26 | 24u << 18 | 38u << 10 | 2u << 4 | 1u << 2 | 1u);
    // The last argument is limited to 7 in bits 8 to 10, so 9 becomes 7 here, while the 2 of the
    // next call passes unchanged.
    EXPECT_EQ(regs().peek(0xb802943c), 1u << 12 | 7u << 8 | 1u | 2u << 16);
    drvif_color_nr_set_channel_ctrl(1, 5, 12, 20, 2);
    EXPECT_EQ(regs().peek(0xb8029444), 15u << 12 | 2u << 8 | 1u | 7u << 16);
    // A third argument of 0 clears bit 0 of the second word, which the first call had set.
    drvif_color_nr_set_channel_ctrl(1, 0, 0, 5, 5);
    EXPECT_EQ(regs().peek(0xb802943c) & 1, 0u);
    regs().clear_log();
    drvif_color_nr_set_channel_ctrl(0, 0, 3, 3, 3);
    EXPECT_TRUE(written_registers().empty());
}

}  // namespace

}  // namespace pq_nr_driver_test
