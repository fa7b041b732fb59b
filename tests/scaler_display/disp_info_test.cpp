/*
 * Exercises the per-display input records, the smaller PIP, 3D, mode and MP records, and the
 * start-up call that fills both displays from a source table and sends the source list to the
 * simulated video driver. The records outlive a single test, so tests set the values they depend
 * on or put zeros back afterwards. The first tests call setters and getters directly, while the
 * later ones go through Scaler_InitDispInfo and set up the RPC shared memory before a successful
 * init. Refused calls are recognised by their console text, collected with Printed.
 */
#include "scaler/display/scaler_disp_info.h"

#include "scaler/control/scaler_rpc.h"
#include "sim/video/video_scaler_driver.h"
#include "tests/rpc/rpc_fixture.h"
#include "tests/common/console_capture.h"

namespace disp_info_test {

namespace {

// The second member is the id that goes out in the source list, high byte first, and the fourth is
// what a display on that row reports as its UI source. Row 1 therefore sends 0x01, 0x02 and
// reports 6.
const InputSrcTableRow kRows[2] = {
    {7, 0x0801, 0x0108, 4, 2, nullptr, 10},
    {9, 0x0102, 0x0201, 6, 1, nullptr, 10},
};

// The table again with this many rows (0: none, as at load).
void quiet_init(uint8_t count) { Printed([count] { Scaler_InitDispInfo(kRows, count, 0, 1); }); }

TEST(DispInfo, MemberWidths)
{
    // This member is one byte wide, so 0x1234 keeps only its low byte, 0x34. The two members after
    // it hold 16 bits.
    Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_MODE_CURR, 0x1234);
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_MODE_CURR), 0x34u);
    Scaler_DispSetInputInfoByDisp(1, SLR_INPUT_VO_AFD, 0xffff);
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_VO_AFD), 0xffffu);
    Scaler_DispSetInputInfoByDisp(1, SLR_INPUT_DISP_WID, 1920);
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_DISP_WID), 1920u);
    // The width went to display 1, so display 0 must still read zero. That also needs display 0 to
    // hold no width from another test.
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_DISP_WID), 0u);
    // Every field is its own member.
    for (uint32_t f = 0; f < SLR_INPUT_INFO_COUNT; ++f)
        Scaler_DispSetInputInfoByDisp(0, f, uint16_t(f + 1));
    // Reading starts after the last write, so two fields sharing storage would show up as the
    // earlier one holding the later one's value. The values are small enough to fit the byte-wide
    // members too.
    for (uint32_t f = 0; f < SLR_INPUT_INFO_COUNT; ++f)
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(0, f), f + 1) << f;
}

TEST(DispInfo, BadDisplayOrField)
{
    // Starting from 1 makes the zero below prove that the call returned it, not that v was left
    // alone.
    uint32_t v = 1;
    EXPECT_EQ(Printed([&] { v = Scaler_DispGetInputInfoByDisp(2, 0); }), "[disp_info] Invalid channel\n");
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(Printed([&] { v = Scaler_DispGetInputInfoByDisp(0, 50); }),
              "[disp_info] Don't know how to get disp_info!!!\n");
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(Printed([] { Scaler_DispSetInputInfoByDisp(0, 50, 1); }),
              "[disp_info] Don't know how to set disp_info!!!\n");
    EXPECT_EQ(Printed([&] { v = Scaler_Get3DInfo(16); }), "[disp3d_info] Don't know how to get disp3d_info!!!\n");
}

TEST(DispInfo, StatusWord)
{
    // Mask 0x40 is not a plain bit test: it answers 1 for 0x0100, but 0 once bit 0 is also set or
    // when bit 8 is clear. The other masks return the field shifted down, so 0x0021 under 0x30 is
    // 0x20 >> 4 = 2.
    struct Case {
        uint16_t status;
        uint32_t mask;
        uint32_t want;
    } gets[] = {{0x0100, 0x40, 1}, {0x0101, 0x40, 0}, {0, 0x40, 0}, {0x0021, 0x30, 2}, {0x0200, 0x200, 1}};
    for (const Case& c : gets) {
        Scaler_DispSetInputInfoByDisp(1, SLR_INPUT_STATUS, c.status);
        EXPECT_EQ(Scaler_DispGetStatus(1, c.mask), c.want) << c.status << "/" << c.mask;
    }
    Scaler_DispSetInputInfoByDisp(1, SLR_INPUT_STATUS, 0x0031);
    // The two-bit field is replaced, not ORed in: 0x0031 loses 0x30 and gains 2 << 4, giving
    // 0x0021. An OR would have left 0x0031.
    Scaler_DispSetStatus(1, 0x30, 2);
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_STATUS), 0x0021u);
    // A value that is neither 0 nor 1 leaves this single-bit flag as it was. The valid calls after
    // it set 0x200 and clear bit 0, so 0x0021 becomes 0x0220.
    Scaler_DispSetStatus(1, 0x200, 5);
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_STATUS), 0x0021u);
    Scaler_DispSetStatus(1, 0x200, 1);
    Scaler_DispSetStatus(1, 0x01, 0);
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_STATUS), 0x0220u);
}

TEST(DispInfo, ModuleRecords)
{
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    // Bit 7 of 0x85 does not fit the field and is dropped, leaving 5. The enable flag is read
    // afterwards to show that the excess did not spill into it.
    Scaler_PipSetInfo(SLR_PIP_VALUE, 0x85);
    EXPECT_EQ(Scaler_PipGetInfo(SLR_PIP_VALUE), 5u);
    EXPECT_EQ(Scaler_PipGetInfo(SLR_PIP_ENABLE), 1u);
    EXPECT_EQ(Scaler_PipGetInfo(9), 0u);
    // Depth is a signed byte that is sign-extended on reading, so 0xff comes back as -1.
    Scaler_Set3DInfo(SLR_3D_DEPTH, 0xff);
    EXPECT_EQ(int32_t(Scaler_Get3DInfo(SLR_3D_DEPTH)), -1);
    Scaler_ModeSetModeInfo(SLR_MODE_IVFREQ, 0x12345);
    EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_IVFREQ), 0x2345u);
    EXPECT_EQ(Scaler_ModeGetModeInfo(13), 0u);
    Scaler_MpSetParam(SLR_MP_WINDOW_SIZE, 0x1ffff);
    EXPECT_EQ(Scaler_MpGetParam(SLR_MP_WINDOW_SIZE), 0xffffu);
    // Two flags are set by one mask and one is cleared again. The getter answers 0 or 1 rather
    // than the masked bits, hence 1 for mask 4.
    Scaler_DispSetScaleFlag(0, 4 | 8, 1);
    Scaler_DispSetScaleFlag(0, 8, 0);
    EXPECT_EQ(Scaler_DispGetScaleFlag(0, 4), 1);
    EXPECT_EQ(Scaler_DispGetScaleFlag(0, 8), 0);
}

// Every accessor that takes a display: display 2 has no record, so each
// answers 0, writes nothing and says so.
TEST(DispInfo, DisplayPastOneAnswersZeroAndWritesNothing)
{
    Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_DISP_WID, 1280);
    Scaler_DispSetInputInfoByDisp(1, SLR_INPUT_DISP_WID, 720);
    Scaler_SetDispSourceIndex(0, 1);
    Scaler_SetDispSourceIndex(1, 1);
    // The setters return nothing, so their lambdas supply the 0 themselves. For those calls the
    // evidence is the printed text and the loop at the end, which looks for stray writes in
    // displays 0 and 1.
    const std::function<uint32_t()> calls[] = {
        [] { return Scaler_DispGetInputInfoByDisp(2, SLR_INPUT_DISP_WID); },
        [] { Scaler_DispSetInputInfoByDisp(2, SLR_INPUT_DISP_WID, 99); return 0u; },
        [] { Scaler_DispSetStatus(2, SLR_DISP_DI, 1); return 0u; },
        [] { return Scaler_DispGetStatus(2, SLR_DISP_DI); },
        [] { Scaler_DispSetScaleFlag(2, 0xff, 1); return 0u; },
        [] { return uint32_t(Scaler_DispGetScaleFlag(2, 0xff)); },
        [] { return uint32_t(Scaler_DispSetClockAdjust(2, 7)); },
        [] { return uint32_t(Scaler_DispGetClockAdjust(2)); },
        [] { Scaler_SetDispSourceIndex(2, 9); return 0u; },
        [] { return uint32_t(Scaler_GetDispSourceIndex(2)); },
        [] { return uint32_t(Scaler_DispGetInputSrcType(2)); },
        [] { return Scaler_DispGetInputSrcFormat(2); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        uint32_t v = 1;
        EXPECT_EQ(Printed([&] { v = calls[i](); }), "[disp_info] Invalid channel\n") << i;
        EXPECT_EQ(v, 0u) << i;
    }
    for (uint8_t d = 0; d < 2; ++d) {
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(d, SLR_INPUT_DISP_WID), d == 0 ? 1280u : 720u);
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(d, SLR_INPUT_STATUS) & SLR_DISP_DI, 0u);
        EXPECT_EQ(Scaler_GetDispSourceIndex(d), 1);
    }
    // The records are shared with the other tests, and MemberWidths expects display 0 to have no
    // width, so both displays go back to zero.
    for (uint8_t d = 0; d < 2; ++d) {
        Scaler_DispSetInputInfoByDisp(d, SLR_INPUT_DISP_WID, 0);
        Scaler_SetDispSourceIndex(d, 0);
    }
}

// Tests that let the init call succeed, which sends through the RPC shared memory. They set that
// memory up first, and return to an empty table before freeing it.
class DispInfoInitTest : public RpcTest {};

// A sub index past the two rows: the display keeps the index, but its row
// is the empty one, and so is every row the table does not have.
TEST_F(DispInfoInitTest, SourceIndexPastTheRowsAnswersTheEmptyRow)
{
    ASSERT_EQ(Printed([] { InitRPCShareMem(); }).find("Fail"), std::string::npos);
    // Display 0 gets row 1 and display 1 gets index 2, one past the last row. The call still
    // returns 1 and prints nothing, so a bad index is not an init failure.
    ASSERT_EQ(Printed([] { EXPECT_EQ(Scaler_InitDispInfo(kRows, 2, 1, 2), 1); }), "");
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_UI_SOURCE), 6u);
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_SOURCE), 2u);
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_UI_SOURCE), 0u);
    EXPECT_EQ(Scaler_DispGetInputSrcType(1), 0);
    EXPECT_EQ(Scaler_DispGetInputSrcFormat(1), 0u);
    EXPECT_EQ(Scaler_SrcTableGetType(2), 0);
    EXPECT_EQ(Scaler_SrcTableGetSource(2), 0);
    EXPECT_EQ(Scaler_SrcTableGetRow(2)->handlerRow, 0);
    // Without rows nothing is read from the table at all.
    quiet_init(0);
    EXPECT_EQ(Scaler_GetInputSrcType(), 0);
    EXPECT_EQ(Scaler_SrcTableGetType(0), 0);
    FreeRPCShareMem();
}

// The slot holds ten rows on this board: twelve registered rows send ten,
// and word 0 says ten.
TEST_F(DispInfoInitTest, SourceListCountsTheRowsItSends)
{
    // Static storage zeroes the members not set here and keeps the rows alive after the test body
    // returns.
    static InputSrcTableRow rows[12];
    for (uint16_t i = 0; i < 12; ++i)
        rows[i].srcId = uint16_t(0x0100 + i);
    ASSERT_EQ(Printed([] { InitRPCShareMem(); }).find("Fail"), std::string::npos);
    ASSERT_EQ(Scaler_InitDispInfo(rows, 12, 0, 1), 1);
    const sim::ScalerDrvCommand sent = sim::video_scaler_driver().commands().back();
    EXPECT_EQ(sent.command, 11u);
    // The slot is 22 bytes: a two-byte count followed by ten ids of two bytes. Both are sent high
    // byte first, so id 0x0103 travels as 0x01, 0x03.
    ASSERT_EQ(sent.slot.size(), 22u);
    std::vector<uint8_t> want = {0x00, 0x0a};
    for (uint8_t i = 0; i < 10; ++i) {
        want.push_back(0x01);
        want.push_back(i);
    }
    EXPECT_EQ(sent.slot, want);
    quiet_init(0);
    FreeRPCShareMem();
}

TEST_F(DispInfoInitTest, InitSetsBothDisplaysAndSendsTheSourceList)
{
    // A null table and a count of 109 are both refused with 0. These calls come before the shared
    // memory exists.
    EXPECT_EQ(Scaler_InitDispInfo(nullptr, 1, 0, 0), 0);
    EXPECT_EQ(Scaler_InitDispInfo(kRows, 109, 0, 0), 0);
    ASSERT_EQ(Printed([] { InitRPCShareMem(); }).find("Fail"), std::string::npos);
    ASSERT_EQ(Scaler_InitDispInfo(kRows, 2, 0, 1), 1);
    EXPECT_EQ(Scaler_GetCurDispInfo()->display, 0);
    EXPECT_EQ(Scaler_DispGetInputInfo(SLR_INPUT_STATE), 1u);
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_STATE), 0u);
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_PIP_MODE), 1u);
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_CHANNEL), uint32_t(SLR_CH2));
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_UI_SOURCE), 6u);
    EXPECT_EQ(Scaler_GetDispSourceIndex(1), 1);
    EXPECT_EQ(Scaler_SrcTableGetType(0), _SRC_HDMI);
    EXPECT_EQ(Scaler_SrcTableGetFrom(0), 1);
    EXPECT_EQ(Scaler_GetInputSrcType(), _SRC_HDMI);
    EXPECT_EQ(Scaler_DispGetInputSrcType(1), _SRC_TV);
    const sim::ScalerDrvCommand sent = sim::video_scaler_driver().commands().back();
    EXPECT_EQ(sent.command, 11u);
    EXPECT_TRUE(sent.ok);
    ASSERT_EQ(sent.slot.size(), 22u);
    // The slot keeps its 22 bytes even for two rows, so only the count and the two ids are
    // compared: 0x0002, 0x0801, 0x0102.
    EXPECT_EQ(std::vector<uint8_t>(sent.slot.begin(), sent.slot.begin() + 6),
              (std::vector<uint8_t>{0x00, 0x02, 0x08, 0x01, 0x01, 0x02}));
    quiet_init(0);
    FreeRPCShareMem();
}

}  // namespace

}  // namespace disp_info_test
