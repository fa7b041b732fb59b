/*
 * Drives the forced background of the main and sub displays and checks the registers, the printed
 * trace and the recorded requests. Each display has a table of requesters: a call to
 * Scaler_ForceBg records one requester's wish and then applies the table, unless the table is
 * frozen. Colour, sub windows and the V total on release are checked through the same path. The 3D
 * mode, panel block and picture-in-picture settings are shared by the process, so tests that
 * change them restore them at the end.
 */
#include "scaler/control/scaler_background.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/panel/panel_parameter.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "sim/video/panel_model.h"
#include "tests/common/board_fixture.h"
#include "tests/common/console_capture.h"

namespace scaler_background_test {

namespace {

constexpr uint32_t kMainControl = 0xb8028100;
constexpr uint32_t kMainBackground = 0xb802810c;
constexpr uint32_t kTimingControl = 0xb8028000;
constexpr uint32_t kVTotal = 0xb8028014;
constexpr uint32_t kPanelBg = 0xb802d04c;
constexpr uint32_t kSubEnable = 0xb8028204;

class ForceBgTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        Scaler_InitForceBg();
        // The display is past its active lines at once.
        regs().poke(0xb802801c, 0);
    }
    // Bit 1 of the main control register is the forced background of the main display.
    bool main_forced() { return (regs().peek(kMainControl) & 2) != 0; }
    // Runs the request with its printed trace captured and dropped; tests that check the text call
    // Scaler_ForceBg themselves.
    void request(int display, int requester, int on)
    {
        Printed([&] { Scaler_ForceBg(display, requester, on); });
    }
};

TEST_F(ForceBgTest, BackgroundShowsWhileAnyRequesterHoldsIt)
{
    request(0, 2, 1);
    EXPECT_TRUE(main_forced());
    request(0, 0, 1);
    request(0, 2, 0);
    EXPECT_TRUE(main_forced()) << "requester 0 still holds it";
    regs().poke(kMainBackground, 0xf0000fff);
    // The shift binds before the or, so this sets bits 18 and 0. The release clears bit 18 and
    // leaves bit 0, hence the 1 expected below.
    regs().poke(kTimingControl, 1u << 18 | 1);
    request(0, 0, 0);
    EXPECT_FALSE(main_forced());
    EXPECT_EQ(regs().peek(kMainBackground), 0x00000000u) << "background colour black, bits 27:12 kept";
    EXPECT_EQ(regs().peek(kTimingControl), 1u);
    EXPECT_EQ(regs().peek(kPanelBg) >> 31, 0u);
}

TEST_F(ForceBgTest, FreezeRecordsWithoutTouchingTheHardware)
{
    // Requester 6 acts as a switch rather than a holder: off freezes the hardware side, on lets it
    // go again.
    std::string out = Printed([] { Scaler_ForceBg(0, 6, 0); });
    EXPECT_NE(out.find("\n $$$$$$$$ 1.Scaler_ForceBg  0xb8028000 = "), std::string::npos) << out;
    EXPECT_NE(out.find("1.Scaler_ForceBg  0xb8027328 = "), std::string::npos);
    request(0, 0, 1);
    EXPECT_EQ(Scaler_GetForceBgEntry(0)->request[0], 1);
    EXPECT_FALSE(main_forced());
    out = Printed([] { Scaler_ForceBg(0, 6, 1); });
    EXPECT_NE(out.find("2.Scaler_ForceBg  0xb8025200 = "), std::string::npos);
    EXPECT_EQ(out.find("======="), std::string::npos) << "the unfreeze records nothing";
    EXPECT_FALSE(main_forced()) << "unfreezing applies nothing by itself";
    // Requester 3 holds nothing, so this release changes no entry; it only makes the table apply,
    // and requester 0, recorded during the freeze, brings up the background.
    request(0, 3, 0);
    EXPECT_TRUE(main_forced()) << "the next request applies the table";
}

TEST_F(ForceBgTest, TracePrintsRequestsUpToTheFirstHolder)
{
    request(0, 3, 1);
    // One digit is printed per requester from 0 up, ending at the first that holds: with requester
    // 3 on that is 0001. The fourth argument, 99, does not appear in the line.
    EXPECT_EQ(Printed([] { Scaler_ForceBg(0, 1, 0, 99); }), "======= Scaler_ForceBg(0, 1, 0 :: 0001 ) =========\n");
    request(0, 3, 0);
    // With no holder the digits run through all seven requesters, 0 to 6.
    EXPECT_EQ(Printed([] { Scaler_ForceBg(1, 0, 0); }), "======= Scaler_ForceBg(1, 0, 0 :: 0000000 ) =========\n");
    EXPECT_NE(Printed([] { Scaler_ForceBg(0, 0, 0); }).find("[3D] Disable Panel Backgrond"), std::string::npos);
}

TEST_F(ForceBgTest, OutOfRangeRequestsAreRefused)
{
    // Valid displays are 0 and 1 and valid requesters 0 to 6; each pair steps just outside one of
    // these bounds.
    for (auto [display, requester] : {std::pair{2, 0}, {-1, 0}, {0, 7}, {1, -1}}) {
        // The bindings are copied into named captures because C++17 does not let a lambda capture
        // a structured binding directly.
        std::string out = Printed([d = display, r = requester] { Scaler_ForceBg(d, r, 1); });
        EXPECT_NE(out.find("Scaler_ForceBg: no display"), std::string::npos) << out;
    }
    EXPECT_FALSE(main_forced());
    EXPECT_EQ(regs().peek(kSubEnable), 0u);
}

TEST_F(ForceBgTest, ColourOfTheFirstRequesterInPriorityOrder)
{
    EXPECT_EQ(Scaler_SetForceBgColor(0, 0, 0x00010203), 1);
    EXPECT_EQ(Scaler_SetForceBgColor(0, 4, 0x000a0b0c), 1);
    EXPECT_EQ(Scaler_SetForceBgColor(0, 2, 0x00040506), 1);
    // Requester 5 takes no colour of its own and display 2 does not exist, so both calls answer 0.
    EXPECT_EQ(Scaler_SetForceBgColor(0, 5, 0x00ffffff), 0);
    EXPECT_EQ(Scaler_SetForceBgColor(2, 0, 0x00ffffff), 0);
    // The requests add up, so each row must win over those before it: 4 beats 0, and 2 beats both.
    // The register has four bits a channel: 0x00010203 becomes 0x123 and 0x000a0b0c becomes 0xabc.
    struct Case {
        int requester;
        uint32_t rgb;  // background register, bits 11:0
    } cases[] = {{0, 0x123}, {4, 0xabc}, {2, 0x456}};
    for (const Case& c : cases) {
        request(0, c.requester, 1);
        EXPECT_EQ(regs().peek(kMainBackground) & 0xfff, c.rgb) << c.requester;
    }
    // The input info holds the winner's colour as whole bytes: requester 2 set 0x00040506, so red
    // is 4 and blue 6.
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_BG_COLOR_R), 4u);
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_BG_COLOR_B), 6u);
}

TEST_F(ForceBgTest, SubDisplayWindowsFollowTheRequests)
{
    Scaler_MpSetParam(SLR_MP_WINDOW_MASK_LO, 0x05);
    // The window mask 0x05 lands in bits 19:16, next to the bits already set there: 0xf0 becomes
    // 0xf5. The release takes the mask out again and clears bit 1, so the low digit goes from 3 to
    // 1.
    regs().poke(kSubEnable, 0x00f00003);
    request(1, 1, 1);
    EXPECT_EQ(regs().peek(kSubEnable), 0x00f50003u);
    EXPECT_FALSE(main_forced());
    request(1, 1, 0);
    EXPECT_EQ(regs().peek(kSubEnable), 0x00f00001u) << "windows and bit 1 cleared, bits 15:0 kept";
}

// A 3D picture without structure on a pattern-retarder panel halves the
// display V total again when its background is released.
TEST_F(ForceBgTest, ReleaseRestoresTheHalfVTotal)
{
    static const InputSrcTableRow rows[] = {{7, 0x0801, 0x0108, 4, 2, nullptr, 10}};  // HDMI
    ASSERT_NE(Scaler_InitDispInfo(rows, 1, 0, 0), 0);
    PANEL_PARAMETER panel;
    memset(&panel, 0, sizeof panel);
    panel.iV_TOTAL = 1125;
    // Only a pattern-retarder panel in mode 1 gets the halved total, 1125 / 2 = 562 cut down, and
    // has its flag cleared. The other rows miss one condition each and keep both the register and
    // the flag.
    struct Case {
        uint8_t pr_panel;
        int mode;
        uint32_t want;
        int flag_after;
    } cases[] = {{1, 1, 562, 0}, {0, 1, 0xabc, 1}, {1, 3, 0xabc, 1}};
    for (const Case& c : cases) {
        panel.i3D_PR_PANEL = c.pr_panel;
        Panel_SetParameter(&panel, sizeof panel);
        // The 3D structure sits above the two lowest bits of this byte, hence the shift.
        Scaler3DMode = uint8_t(HDMI3D_RSV0 << 2);
        Scaler_Set3DModeRecord(c.mode);
        // Set again for each row, since a release that halves the total clears it.
        Scaler_SetDispVTotalFullFlag(1);
        // A marker value: finding it afterwards proves that the release did not write the V total.
        regs().poke(kVTotal, 0xabc);
        request(0, 0, 1);
        request(0, 0, 0);
        EXPECT_EQ(regs().peek(kVTotal), c.want) << int(c.pr_panel) << "/" << c.mode;
        EXPECT_EQ(Scaler_GetDispVTotalFullFlag(), c.flag_after);
    }
    // The display state as later tests expect it: no sources, no panel
    // block, the full V total flag clear.
    Scaler3DMode = 0;
    Scaler_Set3DModeRecord(0);
    Scaler_SetDispVTotalFullFlag(0);
    Panel_SetParameter(nullptr, 0);
    ASSERT_NE(Scaler_InitDispInfo(rows, 0, 0, 0), 0);
    Scaler_RegInputSrcTable(nullptr);
}

TEST_F(ForceBgTest, PanelBackgroundChangesInTheBlanking)
{
    // Moves the end of the active lines to 700, replacing the 0 from SetUp, so that the change
    // really has to wait for the line counter.
    regs().poke(0xb802801c, 700);
    sim::panel().set_line(0);
    Scaler_SetPanelBg(1);
    EXPECT_EQ(regs().peek(kPanelBg) >> 31, 1u);
    auto lines = regs().log_of(0xb8028248);
    ASSERT_FALSE(lines.empty());
    EXPECT_GT(lines.back().value & 0xfff, 700u) << "written after the active lines";
    // A line counter that never leaves the active area: the wait ends on
    // its budget and then on the display event.
    regs().inject({sim::RegFault::ReadValue, 0xb8028248, 5});
    std::string out = Printed([] { Scaler_SetPanelBg(0); });
    EXPECT_NE(out.find("\n ERROR not wait the correct line "), std::string::npos);
    EXPECT_EQ(regs().peek(kPanelBg) >> 31, 0u);
    Scaler_Set3DModeRecord(1);
    EXPECT_NE(Printed([] { Scaler_SetPanelBg(1); }).find("[3D] panelBg=1\n"), std::string::npos);
    Scaler_Set3DModeRecord(0);
}

TEST(PipInfo, TypeValueAndThirdField)
{
    const uint32_t before[4] = {Scaler_PipGetInfo(SLR_PIP_ENABLE), Scaler_PipGetInfo(SLR_PIP_TYPE),
                                Scaler_PipGetInfo(SLR_PIP_VALUE), Scaler_PipGetInfo(SLR_PIP_FIELD3)};
    // Saved apart from the four values above because Scaler_SetPipInfo also writes the type's low
    // byte into the sub display's record.
    const uint32_t subMode = Scaler_DispGetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_PIP_MODE);
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    // The type keeps its low byte, 0x1234 to 0x34, and the value its low seven bits, 0x185 & 0x7f
    // = 5.
    EXPECT_EQ(Scaler_SetPipInfo(0x1234, 0x185, 7), 1);
    EXPECT_EQ(Scaler_GetPipType(), 0x34);
    EXPECT_EQ(Scaler_GetPipValue(), 5) << "7-bit value";
    EXPECT_EQ(Scaler_PipGetInfo(SLR_PIP_FIELD3), 7u);
    EXPECT_EQ(Scaler_PipGetInfo(SLR_PIP_ENABLE), 1u);
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_PIP_MODE), 0x34u) << "the sub record's byte field";
    // A picture-in-picture left on would refuse later zooms.
    Scaler_SetPipInfo(before[1], before[2], uint8_t(before[3]));
    // Comes after Scaler_SetPipInfo, which writes this field itself and would overwrite the
    // restored mode.
    Scaler_DispSetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_PIP_MODE, uint16_t(subMode));
    Scaler_PipSetInfo(SLR_PIP_ENABLE, before[0]);
}

}  // namespace

}  // namespace scaler_background_test
