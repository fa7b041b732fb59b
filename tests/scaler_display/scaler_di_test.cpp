/*
 * Checks how de-interlacing (DI) and RTNR are set up for a captured field: which memory mode is
 * chosen, how large the field memory is, where its addresses point and which enable bits end up
 * set. A test normally picks a panel, creates the memory region, describes the captured field and
 * then runs a set-up call that reads all three. The field memory lives in slot SLR_MEM_DI, so the
 * slot address shows whether memory is held or was released. Memory settings and the PIP type
 * outlast a test and are put back in TearDown.
 */
#include "scaler/display/scaler_di.h"

#include "scaler/display/scaler_memory.h"
#include "tests/scaler_display/scaler_2dcvt3d_fixture.h"

namespace scaler_di_test {

namespace {

// Bit 28 of this word switches DI on and bit 4 selects the 3A mode. The 5A mode has its own bit 9
// in 0xb8024208, so a mode change has to update both registers.
constexpr uint32_t kDiControl = 0xb8024000;
constexpr uint32_t kDiOn = 1u << 28;
constexpr uint32_t kDi3A = 1u << 4;
constexpr uint32_t kDiSize = 0xb802400c;
constexpr uint32_t kDiReadStart = 0xb8024010;
constexpr uint32_t kRtnrRelease = 1u << 19;
constexpr uint32_t kDi5A = 0xb8024208;
constexpr uint32_t kReadFifo = 0xb8027010;
constexpr uint32_t kWriteFifo = 0xb8027014;
constexpr uint32_t kFifoRemain = 0xb8027018;
constexpr uint32_t kField0 = 0xb8027000;
constexpr uint32_t kField1 = 0xb8027004;
constexpr uint32_t kDma420 = 0xb8024058;

class DiTest : public ScalerAppTest {
protected:
    // These settings live outside the register model, so a value left behind would change field
    // sizes or handshakes in later tests. They are restored before the base class tears down.
    void TearDown() override
    {
        sim::scaler().set_di_pending_reads(0);
        drvif_memory_set_btr(1);
        drvif_memory_set_dma420(0);
        Scaler_PipSetInfo(SLR_PIP_TYPE, 0);
        ScalerAppTest::TearDown();
    }
    static uint32_t peek(uint32_t a) { return regs().peek(a); }
    // Slots can be placed only after this call. Tests that need a failed placement leave it out.
    static void region() { quiet([] { drvif_memory_init(); }); }
    // Display d captures a field of w x l, unscaled, with the status bits.
    static void field(uint8_t d, uint16_t w, uint16_t l, uint32_t status)
    {
        info(d, SLR_INPUT_CAP_WID, w);
        info(d, SLR_INPUT_IPH_ACT_WID, w);
        info(d, SLR_INPUT_IPV_ACT_LEN, l);
        info(d, SLR_INPUT_ORG_IPH_ACT_WID, w);
        info(d, SLR_INPUT_ORG_IPV_ACT_LEN, l);
        info(d, SLR_INPUT_H_LEN, uint16_t(w + 280));
        info(d, SLR_INPUT_STATUS, uint16_t(status));
    }
};

TEST_F(DiTest, FieldMemoryOf3AFieldWithAndWithout420Storage)
{
    use_panel(panel_2d());
    region();
    field(0, 1920, 540, SLR_DISP_DI);
    // The 20 bits per pixel expected below go with this setting of 0; TearDown returns it to 1.
    drvif_memory_set_btr(0);

    const std::string out = captured([] { EXPECT_EQ(drvif_memory_set_di_fifo(SLR_DI_MEM_3A), 1); });
    EXPECT_NE(out.find("B.bitNum=0x14"), std::string::npos) << out;  // 20 bits
    // T = 20736000 bits: 5062 units of 4096 and 16 of 128.
    EXPECT_EQ(peek(kReadFifo), 0x60200000u | 5062);
    EXPECT_EQ(peek(kWriteFifo), 0x20200000u | 5062);
    // 1920 x 540 x 20 = 20736000 bits is 5062 units of 4096 with 2048 bits left over, and 2048 /
    // 128 = 16. The same remainder is stored for reading and for writing.
    EXPECT_EQ(peek(kFifoRemain), 16u | 16u << 8);
    const ScalerMemSlot slot = drvif_memory_get_slot(SLR_MEM_DI);
    // 2 x 2592000 + 512 = 5184512, so the guard is 512 bytes, added once behind both fields.
    EXPECT_EQ(slot.size, 5184512u);  // two fields of 2592000 bytes and the guard
    EXPECT_EQ(peek(kField0), slot.start & 0x7fffffff);
    // The second field starts one field size after the first, without a gap. Bit 31 is not part of
    // the address field and is masked off.
    EXPECT_EQ(peek(kField1), (slot.start + 2592000) & 0x7fffffff);

    drvif_memory_set_dma420(1);
    const std::string out420 = captured([] { drvif_memory_set_di_fifo(SLR_DI_MEM_3A); });
    // 360 equals 1920 x 12 / 64 and 600 equals 1920 x 20 / 64. The mean of 12 and 20 bits is the
    // 16 bits per pixel printed for this storage.
    EXPECT_EQ((peek(kDma420) >> 12) & 0x3ff, 360u);
    EXPECT_EQ(peek(kDma420) & 0x3ff, 600u);
    EXPECT_NE(peek(kDma420) & (1u << 30), 0u);
    EXPECT_NE(out420.find("B.bitNum=0x10"), std::string::npos) << out420;
    // 1920 x 540 x 16 bits is exactly 4050 units. The remainder may not be 0, so one unit is given
    // back: 4049 units and 32 pieces of 128 bits.
    EXPECT_EQ(peek(kReadFifo) & 0xffff, 4049u);
    EXPECT_EQ(peek(kFifoRemain) & 0x7f, 32u);
}

TEST_F(DiTest, ProgressiveFieldsShareTheSlotStartAndUnknownModeTouchesNothing)
{
    use_panel(panel_2d());
    region();
    // With RTNR alone on progressive input both field addresses are the same, unlike the
    // interlaced case, where the second lies one field further on.
    field(0, 720, 576, SLR_DISP_RTNR);
    quiet([] { drvif_memory_set_di_fifo(SLR_DI_MEM_RTNR); });
    const uint32_t start = drvif_memory_get_slot_addr(SLR_MEM_DI);
    EXPECT_EQ(peek(kField0), start & 0x7fffffff);
    EXPECT_EQ(peek(kField1), start & 0x7fffffff);

    // The slot is freed first, so a placement made by the rejected mode would show up as a valid
    // address at the end.
    drvif_memory_free_slot(SLR_MEM_DI);
    regs().clear_log();
    EXPECT_EQ(captured([] { EXPECT_EQ(drvif_memory_set_di_fifo(5), 0); }),
              "\n Error accept parameter in memory fifo ");
    for (const sim::RegAccess& a : regs().log())
        EXPECT_NE(a.kind, sim::RegAccess::Write) << std::hex << a.addr;
    EXPECT_EQ(drvif_memory_get_slot_addr(SLR_MEM_DI), SLR_MEM_NO_ADDR);
}

// Without a region slot 3 cannot be placed: no field address may point at
// the failure value, and the set-up leaves DI off.
TEST_F(DiTest, UnplacedFieldMemoryLeavesDiOff)
{
    use_panel(panel_2d());
    field(0, 1920, 540, SLR_DISP_DI);
    // DI is switched on beforehand, so the bit reading 0 afterwards proves that the failed set-up
    // cleared it.
    regs().poke(kDiControl, kDiOn);
    const std::string out = captured([] { EXPECT_EQ(drvif_memory_set_di_fifo(SLR_DI_MEM_3A), 0); });
    EXPECT_NE(out.find("DI stays off"), std::string::npos) << out;
    EXPECT_EQ(peek(kDiControl) & kDiOn, 0u);
    EXPECT_TRUE(regs().writes_of(kField0).empty());
    EXPECT_EQ(drvif_memory_get_slot_addr(SLR_MEM_DI), SLR_MEM_NO_ADDR);

    // The full set-up meets the same failure and must not switch DI back on after the memory call
    // has turned it off.
    quiet([] { drvif_scaler_setup_di_3d(); });
    EXPECT_EQ(peek(kDiControl) & kDiOn, 0u);
    EXPECT_TRUE(regs().writes_of(kField0).empty());
}

TEST_F(DiTest, MemoryModeByWidthSourceAnd3DStructure)
{
    use_panel(panel_2d());
    region();
    // 3A is expected for the 1920 wide field, and for 720 wide only when the source is VO, the
    // length is 294 and the 3D kind is 0. Changing any one of those three gives 5A, as the last
    // four cases show.
    struct Case {
        uint16_t width, lines;
        uint8_t type, kind, structure;
        bool is3A;
    };
    const Case cases[] = {
        {1920, 540, _SRC_HDMI, 0, HDMI3D_2D, true},
        {720, 294, _SRC_VO, 0, HDMI3D_RSV0, true},
        {720, 288, _SRC_VO, 0, HDMI3D_RSV0, false},
        {720, 294, _SRC_AV, 0, HDMI3D_RSV0, false},
        {720, 288, _SRC_AV, 0, HDMI3D_RSV0, false},
        {720, 294, _SRC_VO, 1, HDMI3D_RSV0, false},
    };
    for (const Case& c : cases) {
        set_source(0, c.type);
        set_3d(c.kind, c.structure, 0);
        field(0, c.width, c.lines, SLR_DISP_DI);
        const std::string out = captured([] { drvif_scaler_setup_di_3d(); });
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.lines) + " type " +
                                 std::to_string(c.type) + " kind " + std::to_string(c.kind);
        // Both mode bits are checked because exactly one of them may be set. The display status
        // has to agree with the hardware, since later set-ups read it.
        EXPECT_EQ((peek(kDiControl) & kDi3A) != 0, c.is3A) << what;
        EXPECT_EQ((peek(kDi5A) & (1u << 9)) != 0, !c.is3A) << what;
        EXPECT_EQ(Scaler_DispGetStatus(0, SLR_DISP_DI_3A) != 0, c.is3A) << what;
        EXPECT_NE(out.find(c.is3A ? "Set DI Memory Main 3A" : "Set DI Memory Main 5A"), std::string::npos) << what;
        EXPECT_NE(peek(kDiControl) & kDiOn, 0u) << what;
        // DI size: capture width, field length, H blank.
        EXPECT_EQ(peek(kDiSize) & 0x7fffffff, uint32_t(c.width) << 20 | uint32_t(c.lines) << 10 | 280u) << what;
    }
}

TEST_F(DiTest, RtnrOnlyKeepsThe3AStatusAndStillSetsTheReadStart)
{
    use_panel(panel_2d());
    region();
    set_source(0, _SRC_HDMI);
    // The status carries the 3A bit from an earlier interlaced set-up. RTNR alone leaves that
    // status bit in place but clears the 3A bit in the hardware.
    field(0, 1920, 1080, SLR_DISP_RTNR | SLR_DISP_DI_3A);
    Scaler_DispSetScaleFlag(0, 8, 1);
    // Scale-down 1920 -> 1280: factor 1.5, one segment of 1280.
    regs().poke(0xb802520c, 0x180000);
    regs().poke(0xb802521c, 1280);
    const std::string out = captured([] { drvif_scaler_setup_di_3d(); });
    EXPECT_NE(out.find("Set RTNR Memory"), std::string::npos) << out;
    EXPECT_NE(Scaler_DispGetStatus(0, SLR_DISP_DI_3A), 0u);
    EXPECT_EQ(peek(kDiControl) & kDi3A, 0u);
    // a = (0x180000 x 1279) >> 20 + 1 = 1919, b = 1280.
    EXPECT_EQ((peek(kDiReadStart) >> 8) & 0x7ff, 639u);
    // After the scale-down the DI works on the 1280 output pixels, not on the captured 1920.
    EXPECT_EQ((peek(kDiSize) >> 20) & 0x7ff, 1280u);
    // RTNR is kept: the release bit ends clear, the video path bit set.
    EXPECT_EQ(peek(kDiReadStart) & kRtnrRelease, 0u);
    EXPECT_NE(peek(0xb801c404) & 1u, 0u);
    EXPECT_NE(drvif_memory_get_slot_addr(SLR_MEM_DI), SLR_MEM_NO_ADDR);
}

TEST_F(DiTest, SubDisplayOfHdmi1080iReleasesRtnr)
{
    use_panel(panel_2d());
    region();
    set_source(1, _SRC_HDMI);
    HDMI_STATUS = HDMI_STATUS_INTERLACED | HDMI_STATUS_HDMI;
    field(1, 1920, 540, SLR_DISP_DI | SLR_DISP_RTNR);
    // The set-up works on the current display, so this has to select the sub display whose field
    // was described above.
    Scaler_SetCurDisplay(SLR_SUB_DISPLAY);
    quiet([] { drvif_scaler_setup_di_3d(); });
    EXPECT_NE(peek(kDiReadStart) & kRtnrRelease, 0u);
    // Releasing RTNR goes together with holding no field memory; a slot still in use here would
    // take space from other users of the region.
    EXPECT_EQ(drvif_memory_get_slot_addr(SLR_MEM_DI), SLR_MEM_NO_ADDR);
    EXPECT_EQ(peek(0xb8022284) & 3u, 3u);  // sub path
}

TEST_F(DiTest, MultiPictureOverFullHdVgaReleasesRtnrOfTheMainDisplay)
{
    use_panel(panel_2d());
    region();
    set_source(0, _SRC_VGA);
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    struct Case {
        uint32_t pipType;
        bool released;
    };
    // Type 9 with this VGA mode gives up RTNR and its memory, while type 12 keeps both under
    // otherwise equal conditions.
    for (const Case& c : {Case{9, true}, Case{12, false}}) {
        Scaler_PipSetInfo(SLR_PIP_TYPE, c.pipType);
        // Written again for each case, because the released case clears the RTNR status bit that
        // the next one needs.
        field(0, 1920, 1080, SLR_DISP_DI | SLR_DISP_RTNR);
        info(0, SLR_INPUT_MODE_CURR, 95);
        // Cleared so that a release bit left by the previous case cannot be taken for one set by
        // this call.
        regs().poke(kDiReadStart, 0);
        quiet([] { drvif_scaler_setup_di_3d(); });
        EXPECT_EQ(Scaler_DispGetStatus(0, SLR_DISP_RTNR) == 0, c.released) << c.pipType;
        EXPECT_EQ((peek(kDiReadStart) & kRtnrRelease) != 0, c.released) << c.pipType;
        EXPECT_EQ(drvif_memory_get_slot_addr(SLR_MEM_DI) == SLR_MEM_NO_ADDR, c.released) << c.pipType;
    }
}

TEST_F(DiTest, ReadStartFromTheMainScaleDown)
{
    region();
    // A factor of exactly 1.0: (0x100000 x 719) >> 20, plus 1, is 720, and less the segment of 720
    // it leaves 0. The default panel starts at 2 for the same scaling.
    regs().poke(0xb802520c, 0x100000);
    regs().poke(0xb802521c, 720);  // seg1 0, seg2 720
    struct Case {
        PANEL_PARAMETER panel;
        uint32_t start;
    };
    for (const Case& c : {Case{panel_2d(), 0}, Case{default_panel(), 2}}) {
        use_panel(c.panel);
        // Sets all 11 bits of the read start field, so an expected 0 has to come from a real
        // write.
        regs().poke(kDiReadStart, 0x7ff00);
        quiet([] { Modify_DI_RdStart(0, 1, 0, 1); });
        EXPECT_EQ((peek(kDiReadStart) >> 8) & 0x7ff, c.start);
        // The mask leaves out the length field in bits 19:10, which this call is not expected to
        // set up.
        EXPECT_EQ(peek(kDiSize) & 0x7ff003ff, 720u << 20 | 64u);
    }
    // No horizontal scale-down (or neither DI nor RTNR): nothing written.
    regs().clear_log();
    quiet([] {
        Modify_DI_RdStart(0, 1, 1, 0);
        Modify_DI_RdStart(0, 0, 0, 1);
    });
    EXPECT_TRUE(regs().writes_of(kDiReadStart).empty());
    EXPECT_TRUE(regs().writes_of(kDiSize).empty());
}

TEST_F(DiTest, DoubleBufferHandshakeWaitsForThePendingWrite)
{
    // A count of 3 lets the pending write finish on a later check; -1 keeps it pending for good,
    // so the retry limit has to end the loop.
    struct Case {
        int pendingReads;
        bool fails;
    };
    for (const Case& c : {Case{3, false}, Case{-1, true}}) {
        regs().poke(kDiControl, 0);
        regs().poke(kDiReadStart, 0);
        sim::scaler().set_di_pending_reads(c.pendingReads);
        regs().clear_log();
        const std::string out = captured([] { drvif_scaler_di_dbuffer_write(1, 1); });
        EXPECT_EQ(out == "DI Double Buffer Write Error !!!!!!!!!!!!!!!!!!", c.fails) << out;
        // Both bits are in the registers even when the handshake fails: the error is printed, but
        // the values are not taken back.
        EXPECT_NE(peek(kDiControl) & kDiOn, 0u);
        EXPECT_NE(peek(kDiReadStart) & kRtnrRelease, 0u);
        // One write of the DI switch per failed check.
        EXPECT_EQ(regs().writes_of(kDiControl).size(), c.fails ? 31u : 3u) << c.pendingReads;
        EXPECT_NE(peek(0xb802228c) & 8u, 0u);
    }
}

TEST_F(DiTest, DisableDiClearsThePathDiAndFieldMemory)
{
    use_panel(panel_2d());
    region();
    field(0, 1920, 540, SLR_DISP_DI);
    quiet([] { drvif_scaler_setup_di_3d(); });
    // Confirms that DI and its path bit were really on, since the checks after the switch-off
    // would otherwise pass without proving anything.
    ASSERT_NE(peek(kDiControl) & kDiOn, 0u);
    ASSERT_NE(peek(0xb8022284) & 4u, 0u);
    quiet([] { drvif_scaler_disable_di(0); });
    EXPECT_EQ(peek(kDiControl) & kDiOn, 0u);
    EXPECT_EQ(peek(0xb8022284) & 4u, 0u);
    EXPECT_EQ(peek(0xb8022210) & (1u << 25), 0u);
    EXPECT_EQ(drvif_memory_get_slot_addr(SLR_MEM_DI), SLR_MEM_NO_ADDR);
}

}  // namespace

namespace {

TEST_F(DiTest, ZoomSetUpSwitchesDiOnDirectly)
{
    use_panel(panel_2d());
    region();
    field(0, 720, 288, SLR_DISP_DI);
    const std::string out = captured([] { drvif_scaler_setup_di(); });
    EXPECT_NE(out.find("Set DI Memory Main 5A"), std::string::npos);
    EXPECT_EQ(out.find("force 3A"), std::string::npos);
    EXPECT_NE(peek(kDiControl) & kDiOn, 0u);
    EXPECT_NE(peek(0xb802404c) & 1u, 0u);
    EXPECT_EQ(peek(0xb8022284) & 7u, 4u);
    // The zoom set-up leaves the video path register alone, whereas drvif_scaler_setup_di_3d sets
    // bit 0 in it.
    EXPECT_TRUE(regs().writes_of(0xb801c404).empty());

    // Neither DI nor RTNR: DI off and the path bit of the display set.
    field(0, 720, 288, 0);
    quiet([] { drvif_scaler_setup_di(); });
    EXPECT_EQ(peek(kDiControl) & kDiOn, 0u);
}

// The zoom set-up leaves RTNR as it runs: the tuning the picture-quality
// code wrote survives every zoom.
TEST_F(DiTest, ZoomSetUpLeavesRtnrAsItRuns)
{
    // The RTNR control, ranges, defaults and the new RTNR block.
    const std::vector<std::pair<uint32_t, uint32_t>> kRtnr = {{0xb80241a0, 0xb80241c0}, {0xb80242a0, 0xb8024400}};
    const auto rtnr_register = [&](uint32_t a) {
        return std::any_of(kRtnr.begin(), kRtnr.end(), [a](auto r) { return a >= r.first && a < r.second; });
    };
    use_panel(panel_2d());
    region();
    // Runs with and without the RTNR status bit, because clearing the status must not make the
    // zoom set-up switch RTNR off either.
    for (uint32_t status : {SLR_DISP_DI | SLR_DISP_RTNR, uint32_t(SLR_DISP_DI)}) {
        SCOPED_TRACE(status);
        field(0, 720, 288, status);
        regs().poke(0xb80241a0, 0x5a5a0003);  // RTNR on with its own tuning
        regs().poke(0xb80242d4, 0x00a5a5a5);
        regs().clear_log();
        quiet([] { drvif_scaler_setup_di(); });
        EXPECT_NE(peek(kDiControl) & kDiOn, 0u);
        // The log is checked as well as the final values: a write that switched RTNR off and on
        // again would leave the same contents but still disturb the running filter.
        for (const sim::RegAccess& a : regs().log())
            EXPECT_FALSE(a.kind == sim::RegAccess::Write && rtnr_register(a.addr)) << std::hex << a.addr;
        EXPECT_EQ(peek(0xb80241a0), 0x5a5a0003u);
        EXPECT_EQ(peek(0xb80242d4), 0x00a5a5a5u);
    }
}

class DiVgip2Test : public Cvt3DTest {};

TEST_F(DiVgip2Test, FieldMemoryAndSizeFromTheSavedMainCapture)
{
    use_panel(panel_2d());
    quiet([] { drvif_memory_init(); });
    // The width, length and H total come from this saved state rather than from the display info.
    // The H blank is 858 - 720 = 138, which appears in the low bits of the DI size.
    state().vgip1Width = 720;
    state().vgip1Length = 288;
    state().vgip1IHTotal = 858;
    info(0, SLR_INPUT_IPV_ACT_LEN, 288);
    std::string out = captured([] { drvif_scaler_setup_di_2Dcvt3D(1, 0); });
    EXPECT_NE(out.find("[2D3D] Set DI Memory Main 5A(w=720)"), std::string::npos) << out;
    EXPECT_NE(out.find("[2D3D] IP address3"), std::string::npos) << out;
    // 288 lines of 720 pixels at 20 bits: 1012 units and 16 of 128 bits.
    EXPECT_EQ(regs().peek(kWriteFifo) & 0xffff, 1012u);
    EXPECT_EQ(regs().peek(kDiSize) & 0x7fffffff, 720u << 20 | 288u << 10 | 138u);
    EXPECT_NE(regs().peek(kDiControl) & kDiOn, 0u);
    EXPECT_EQ(regs().peek(0xb8022284) & 0xbu, 0xbu);  // sub path, bit 0 and the memory bit

    // A first argument of 0 takes the switch-off branch: DI goes off and path bit 1 is cleared.
    quiet([] { drvif_scaler_setup_di_2Dcvt3D(0, 0); });
    EXPECT_EQ(regs().peek(kDiControl) & kDiOn, 0u);
    EXPECT_EQ(regs().peek(0xb8022284) & 2u, 0u);
    // A null argument is reported and the function returns without using it.
    EXPECT_EQ(captured([] { drv_memory_DMA420_config(nullptr); }), "ERR: NULL PTR@drv_memory_DMA420_config\n");
}

}  // namespace

}  // namespace scaler_di_test
