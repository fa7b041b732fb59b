/*
 * Checks the corrections that the 2D-to-3D conversion adds to the capture window, the sync delays
 * and the OSD shift. The tests put inputs into the display record and the shared conversion state,
 * run a calculation, then read the result back through getters, registers and the captured console
 * text. Calculations leave their results in that shared state, so a getter, a delay adjuster or a
 * later window call works on what an earlier step stored. The state number, the source type and
 * the user switch carry over from step to step within a test, which makes the order of the steps
 * matter.
 */
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_overscan.h"
#include "tests/scaler_display/scaler_2dcvt3d_fixture.h"

namespace scaler_2dcvt3d_adjust_test {

namespace {

constexpr uint32_t kOsdShift = 0xb80282b4;
constexpr uint32_t kDelay1 = 0xb8022220;
constexpr uint32_t kDelay2 = 0xb8022254;

class Cvt3DAdjustTest : public Cvt3DTest {};

// The line needs active width + active start + blanking + 34. What the H total lacks of that sum
// becomes the adjustment, and a total that is long enough gives 0.
TEST_F(Cvt3DAdjustTest, BlankingByModeAndTheHTotalAdjustment)
{
    struct Case {
        uint8_t mode;
        int32_t blank;
    };
    // With 1080 lines, mode 60 gives 1080 / 32 = 33 in whole numbers, the same division that the
    // window test below makes with 576 lines. Modes 90, 94, 95, 88 and 97 give other values for
    // the same length.
    const Case cases[] = {{90, 43}, {91, 33}, {94, 77}, {95, 77}, {88, 51}, {97, 51}, {100, 33}, {60, 33}};
    state().userEnable = 1;
    info(SLR_MAIN_DISPLAY, SLR_INPUT_IPV_ACT_LEN, 1080);
    info(SLR_MAIN_DISPLAY, SLR_INPUT_IPH_ACT_WID, 1920);
    info(SLR_MAIN_DISPLAY, SLR_INPUT_IPH_ACT_STA, 192);
    info(SLR_MAIN_DISPLAY, SLR_INPUT_H_LEN, 2200);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        info(SLR_MAIN_DISPLAY, SLR_INPUT_MODE_CURR, c.mode);
        quiet([] { scaler_2Dcvt3D_calc_hTotalAdj(); });
        EXPECT_EQ(scaler_2Dcvt3D_get_hBlankMax(), c.blank);
    }
    info(SLR_MAIN_DISPLAY, SLR_INPUT_MODE_CURR, 90);
    EXPECT_EQ(scaler_2Dcvt3D_get_hTotalAdj(), 0) << "1920 + 192 + 43 + 34 fits into 2200";
    // Now the total is too short: 1920 + 192 + 43 + 34 = 2189, and 2189 - 2100 = 89.
    info(SLR_MAIN_DISPLAY, SLR_INPUT_H_LEN, 2100);
    const std::string out = captured([] { scaler_2Dcvt3D_calc_hTotalAdj(); });
    EXPECT_EQ(scaler_2Dcvt3D_get_hTotalAdj(), 89);
    EXPECT_EQ(out, "\n\n** [2D3D]Max/H.cnt/total[43/2189/2100], adj=89 **\n");

    // With the switch off the calculation has to clear the 89 of the run before, or a stale
    // correction would still reach the window.
    state().userEnable = 0;
    EXPECT_EQ(captured([] { scaler_2Dcvt3D_calc_hTotalAdj(); }), "\n\n** [2D3D]Max/H.cnt/total[0/0/2100], adj=0 **\n");
    EXPECT_EQ(scaler_2Dcvt3D_get_hTotalAdj(), 0);
}

// The extra is the distance to the next multiple of 64: 1366 goes up to 22 * 64 = 1408, so 42, and
// 1 goes up to 64, so 63. 1920 is 30 * 64 and needs nothing. A VO source is left unaligned, so the
// same 1366 gives 0.
TEST_F(Cvt3DAdjustTest, CaptureWidthAlignment)
{
    struct Case {
        uint8_t type;
        uint16_t width;
        int16_t extra;
    };
    const Case cases[] = {{_SRC_HDMI, 1920, 0}, {_SRC_HDMI, 1366, 42}, {_SRC_HDMI, 1, 63}, {_SRC_VO, 1366, 0}};
    state().userEnable = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.width);
        set_source(SLR_MAIN_DISPLAY, c.type);
        const std::string out = captured([&] { scaler_2Dcvt3D_align_capWidth64(c.width); });
        EXPECT_EQ(scaler_2Dcvt3D_get_capWidthExtra(), c.extra);
        EXPECT_EQ(out.empty(), c.extra == 0);
    }
    // The loop ended on its VO row, so this call still sees a VO source and prints nothing. The
    // same width prints once the source is HDMI again.
    EXPECT_EQ(captured([] { scaler_2Dcvt3D_align_capWidth64(1366); }), "");
    set_source(SLR_MAIN_DISPLAY, _SRC_HDMI);
    EXPECT_EQ(captured([] { scaler_2Dcvt3D_align_capWidth64(1366); }), "[2D3D][64_align] new capWidth[1408(+42)]\n");
    // No alignment runs between this and the getter: the stored 42 stays, and the getter returns
    // it negated because of the state.
    state().vgip2CurState = 3;
    EXPECT_EQ(scaler_2Dcvt3D_get_capWidthExtra(), -42) << "taken off again in state 3";
    state().userEnable = 0;
    quiet([] { scaler_2Dcvt3D_align_capWidth64(1366); });
    EXPECT_EQ(scaler_2Dcvt3D_get_capWidthExtra(), 0);
}

// The progressive VO rows match half the display length less the capture length: 540 - 480 = 60
// and 540 - 535 = 5. The start moves back by half of that, -30 and -2, and start 36 is too small
// for the 480-line case while 41 is enough. TV and YPbPr go the other way and crop, 4 lines down
// and 8 shorter at 576.
TEST_F(Cvt3DAdjustTest, VerticalAdjustments)
{
    struct Case {
        const char* name;
        uint8_t type;
        int32_t state;
        uint16_t dispLen, len, vStart;
        bool interlaced;
        int32_t vSta, vLen;
        const char* message;
    };
    const Case cases[] = {
        {"VO front porch too small", _SRC_VO, 0, 1080, 480, 36, false, 0, 0,
         "[2D3D] WARN: front porch too small, reject v.act sta/len adj"},
        {"VO 480p", _SRC_VO, 0, 1080, 480, 41, false, -30, 60, "[2D3D] Adj V.Sta/Len=[-30/60]\n"},
        {"VO 480i", _SRC_VO, 0, 1080, 240, 41, true, -17, 32, "[2D3D] Adj V.Sta/Len=[-17/32]\n"},
        {"VO small gap", _SRC_VO, 0, 1080, 535, 20, false, -2, 5, "[2D3D] V.Adj.3 VO V.Sta/Len=[-2/5]\n"},
        {"YPbPr odd", _SRC_YPBPR, 0, 1080, 575, 40, false, 3, -6, "[2D3D] V.Adj.1 AV/YPbPr V.Sta/Len=[3/-6]\n"},
        {"YPbPr even", _SRC_YPBPR, 0, 1080, 576, 40, false, 4, -8, "[2D3D] V.Adj.1 AV/YPbPr V.Sta/Len=[4/-8]\n"},
        {"TV", _SRC_TV, 0, 1080, 576, 40, false, 4, -8, "V.Adj.1"},
        {"HDMI", _SRC_HDMI, 0, 1080, 480, 41, false, 0, 0, ""},
        {"VO in state 2", _SRC_VO, 2, 1080, 480, 41, false, 0, 0, ""},
    };
    state().userEnable = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_source(SLR_MAIN_DISPLAY, c.type);
        state().vgip2CurState = c.state;
        // A stale start shows that the rows expecting 0 get it written, rather than keeping what
        // was there.
        state().vStaAdj = 99;
        info(SLR_MAIN_DISPLAY, SLR_INPUT_DISP_LEN, c.dispLen);
        info(SLR_MAIN_DISPLAY, SLR_INPUT_IPV_ACT_LEN, c.len);
        info(SLR_MAIN_DISPLAY, SLR_INPUT_IPV_ACT_STA, c.vStart);
        Scaler_DispSetStatus(SLR_MAIN_DISPLAY, SLR_DISP_INTERLACE, c.interlaced ? 1 : 0);
        const std::string out = captured([] { scaler_2Dcvt3D_calc_vAdj(); });
        EXPECT_EQ(scaler_2Dcvt3D_get_vStaAdj(), c.vSta);
        EXPECT_EQ(scaler_2Dcvt3D_get_vLenAdj(), c.vLen);
        // An empty message matches any text, so the last two rows check the numbers alone.
        EXPECT_TRUE(contains(out, c.message)) << out;
    }

    // State 3 keeps the adjustments of a saved HDMI source and clears those
    // of a saved TV, AV or YPbPr source.
    state().vgip2CurState = 3;
    // Set by hand, because state 3 does not work out new values: it keeps or clears those it
    // finds, going by the saved source type.
    state().vStaAdj = -30;
    state().vLenAdj = 60;
    state().vgip1SrcType = _SRC_HDMI;
    quiet([] { scaler_2Dcvt3D_calc_vAdj(); });
    EXPECT_EQ(scaler_2Dcvt3D_get_vStaAdj(), -30);
    EXPECT_EQ(scaler_2Dcvt3D_get_vLenAdj(), 60);
    state().vgip1SrcType = _SRC_AV;
    quiet([] { scaler_2Dcvt3D_calc_vAdj(); });
    EXPECT_EQ(scaler_2Dcvt3D_get_vStaAdj(), 0);
    EXPECT_EQ(scaler_2Dcvt3D_get_vLenAdj(), 0);
}

TEST_F(Cvt3DAdjustTest, AdjustWindowAddsTheCorrectionsToTheDeltas)
{
    state().userEnable = 1;
    set_source(SLR_MAIN_DISPLAY, _SRC_YPBPR);
    info(SLR_MAIN_DISPLAY, SLR_INPUT_IPH_ACT_WID, 1360);
    info(SLR_MAIN_DISPLAY, SLR_INPUT_IPH_ACT_STA, 200);
    info(SLR_MAIN_DISPLAY, SLR_INPUT_IPV_ACT_LEN, 576);
    info(SLR_MAIN_DISPLAY, SLR_INPUT_DISP_LEN, 1080);
    info(SLR_MAIN_DISPLAY, SLR_INPUT_H_LEN, 1500);
    info(SLR_MAIN_DISPLAY, SLR_INPUT_MODE_CURR, 60);
    Scaler2Dcvt3DAdjustData a = {};
    // The caller's width delta counts towards the alignment: 1360 + 6 = 1366 needs 42 more, where
    // 1360 alone would need 48. The result is added to the 6 already there.
    a.hWidth = 6;
    quiet([&] { scaler_2Dcvt3D_adjust_window(&a); });
    // a = 1360 + 200 + 576 / 32 + 34 = 1612: 112 more than the H total.
    EXPECT_EQ(a.hStart, -112);
    EXPECT_EQ(a.hWidth, 6 + 42) << "1366 aligned to 1408";
    EXPECT_EQ(a.vStart, 4);
    EXPECT_EQ(a.vLength, -8);
    EXPECT_EQ(regs().peek(0xb8005098), 0x1fff0000u);
    EXPECT_EQ(regs().peek(0xb80050a4), 0x00808000u);

    // In state 3 the extra width comes off and nothing else moves.
    state().vgip2CurState = 3;
    state().vgip1SrcType = _SRC_HDMI;
    Scaler2Dcvt3DAdjustData b = {};
    quiet([&] { scaler_2Dcvt3D_adjust_window(&b); });
    EXPECT_EQ(b.hStart, 0);
    // This is the 42 stored by the first call. Aligning 1360 afresh would have given 48, so state
    // 3 takes off what was added before.
    EXPECT_EQ(b.hWidth, -42);
    EXPECT_EQ(b.vStart, 4);

    // No V adjustment off a pattern-retarder panel.
    use_panel(panel_sg());
    // Back in state 0 the vertical values are worked out again. The YPbPr source with 576 lines
    // gave 4 and -8 above, so the zeros below come from the panel.
    state().vgip2CurState = 0;
    Scaler2Dcvt3DAdjustData c = {};
    quiet([&] { scaler_2Dcvt3D_adjust_window(&c); });
    EXPECT_EQ(c.vStart, 0);
    EXPECT_EQ(c.vLength, 0);
}

// Argument 0 selects the first delay word and 1 the second. The vertical start goes into the low
// field and the H total into the high one: 0xffe + 4 wraps to 0x002, and 0xff0 + 0x20 wraps to
// 0x010.
TEST_F(Cvt3DAdjustTest, DelayAdjustersAddOnlyNonNegativeAdjustments)
{
    regs().poke(kDelay1, 0x0ff00ffe);
    regs().poke(kDelay2, 0x00100010);
    state().vStaAdj = 4;
    state().hTotalAdj = 0x20;
    scaler_2Dcvt3D_adjust_ivsDelay(0);
    scaler_2Dcvt3D_adjust_ihsDelay(0);
    EXPECT_EQ(regs().peek(kDelay1), 0x00100002u) << "both 12-bit delays wrap";
    scaler_2Dcvt3D_adjust_ivsDelay(1);
    EXPECT_EQ(regs().peek(kDelay2), 0x00100014u);

    // Negative adjustments are skipped, so the second word keeps the 0x14 from the step above.
    state().vStaAdj = -3;
    state().hTotalAdj = -1;
    scaler_2Dcvt3D_adjust_ivsDelay(1);
    scaler_2Dcvt3D_adjust_ihsDelay(1);
    EXPECT_EQ(regs().peek(kDelay2), 0x00100014u);
}

TEST_F(Cvt3DAdjustTest, OsdShift)
{
    struct Case {
        uint8_t enable;
        int32_t asked;
        bool written;
        uint32_t field;
    };
    // The value is limited to -29..25 and stored as 11 bits, so -29 reads 0x7e3, which is 2048 -
    // 29. With the shift off, 0 is still written but 5 is refused, which lets the shift be cleared
    // at any time.
    const Case cases[] = {
        {1, 30, true, 25}, {1, 26, true, 25}, {1, 25, true, 25}, {1, -29, true, 0x7e3},
        {1, -40, true, 0x7e3}, {0, 5, false, 0}, {0, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.enable) << " " << c.asked);
        state().osdShiftEnable = c.enable;
        // The seed tells the outcomes apart: a refused call leaves 0x555, while an accepted one
        // replaces both value fields and keeps bit 23.
        regs().poke(kOsdShift, 0x00800555);
        const std::string out = captured([&] { scaler_2Dcvt3D_set_osdShiftValue(c.asked); });
        if (c.written) {
            EXPECT_EQ(regs().peek(kOsdShift), 0x00800000u | c.field << 12 | c.field);
            EXPECT_TRUE(contains(out, "[2D3D] OSD Value="));
        } else {
            EXPECT_EQ(regs().peek(kOsdShift), 0x00800555u);
            EXPECT_EQ(out, "");
        }
    }
    uint32_t l = 0, r = 0;
    scaler_2Dcvt3D_get_3dOsdShiftOffset(&l, &r);
    EXPECT_EQ(l, 0u);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(captured([&] { scaler_2Dcvt3D_get_3dOsdShiftOffset(nullptr, &r); }),
              "** ERROR NULL PTR@scaler_2Dcvt3D_get_3dOsdShiftOffset ***\n");

    // The last case left both fields 0, so just the direction bits remain in the word: way 1
    // clears bit 23 and sets bit 11.
    EXPECT_EQ(captured([] { scaler_2Dcvt3D_set_osdShiftWay(1); }), "[2D3D] OSD shiftWay=R/L[0/1]\n");
    EXPECT_EQ(regs().peek(kOsdShift), 0x00000800u);
    EXPECT_EQ(scaler_2Dcvt3D_get_osdShiftWay(), 1);

    // Switching the shift on applies the stored value, off writes 0.
    Scaler_Store3DOsdShiftValue(-10);
    quiet([] { scaler_2Dcvt3D_set_osdShiftEnable(1); });
    EXPECT_EQ(regs().peek(kOsdShift) & 0x7ff, uint32_t(-10) & 0x7ff);
    quiet([] { scaler_2Dcvt3D_set_osdShiftEnable(0); });
    EXPECT_EQ(regs().peek(kOsdShift) & 0x7ff, 0u);
    EXPECT_EQ(scaler_2Dcvt3D_get_osdShiftEnable(), 0);
    // The reset in Cvt3DTest makes no call for the stored shift, so the test puts 0 back itself.
    Scaler_Store3DOsdShiftValue(0);
}

}  // namespace

}  // namespace scaler_2dcvt3d_adjust_test
