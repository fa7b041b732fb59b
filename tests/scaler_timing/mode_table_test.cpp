/*
 * Checks how measured frequencies are matched to the registered mode tables and how a found row
 * reaches the input info. A test registers its rows with use_tables, sets the measured frequencies
 * and searches; the result is the row index or a no-support code, while the mode id is stored
 * separately. Application callbacks can skip or refuse a row during the search. Registered tables
 * outlive a test within one process, so the test of the unregistered state depends on running
 * first.
 */
#include <cstddef>

#include "inputs/hdmi.h"
#include "tests/scaler_timing/timing_fixture.h"

namespace mode_table_test {

namespace {

class ModeTableTest : public TimingTest {
protected:
    void SetUp() override
    {
        TimingTest::SetUp();
        use_source(_SRC_VGA);
    }
};

// Runs in a process of its own (as CTest runs every test); in a run of the
// whole binary the tables of earlier tests are already registered.
TEST_F(ModeTableTest, WithoutRegisteredTablesTheSearchReadsNoRow)
{
    // Registration cannot be taken back here, so the test is skipped, not failed, when an earlier
    // one has already registered its tables.
    if (g_timing_tables_registered)
        GTEST_SKIP() << "needs a fresh process";
    measured(315, 600);
    EXPECT_EQ(quiet_search(), _MODE_NOSUPPORT);
    EXPECT_EQ(SyncProc_GetVgaModeCurrInfo(0), nullptr);
    EXPECT_EQ(SyncProc_GetScreenModeCurrInfo(0), nullptr);
    use_source(_SRC_HDMI, 3);
    // With this status the search would consult the HDMI table and then the VGA one, so both
    // missing tables are covered.
    HDMI_STATUS = HDMI_STATUS_HDMI;
    captured([] { mode_searchmode_hdmi(); });
    EXPECT_EQ(cur(SLR_INPUT_MODE_CURR), MODE_NOT_IN_TABLE);
    // The setters leave the hardware alone.
    use_source(_SRC_VGA);
    // Selecting the source may write registers; the log is emptied so that it holds the writes of
    // the two setters alone.
    regs().clear_log();
    captured([] {
        SyncProc_SetVPosition(0);
        SyncProc_SetClock(0, 1);
    });
    EXPECT_TRUE(regs().log().empty());
}

TEST(ModeRecords, LayoutsAreTheApplications)
{
    // Registration accepts a pointer to a plain int as readily as one to a table, so the compiler
    // cannot catch a differing record layout. A field added, resized or moved has to show up in
    // these sizes and offsets.
    EXPECT_EQ(sizeof(ModeTableEntry), 22u);
    EXPECT_EQ(sizeof(ModeCurrInfo), 12u);
    EXPECT_EQ(offsetof(ModeTableEntry, vFreq), 10u);
    EXPECT_EQ(offsetof(ModeTableEntry, vTotal), 16u);
    EXPECT_EQ(offsetof(ModeCurrInfo, vPosition), 4u);
    EXPECT_EQ(offsetof(ModeCurrInfo, adcClock), 5u);
}

TEST_F(ModeTableTest, RegistrationRefusesNullAndKeepsNothingForUnknownTypes)
{
    EXPECT_EQ(drvif_mode_regtable(MODE_TABLE_VGA, nullptr), 0);
    EXPECT_EQ(drvif_mode_regcallback(MODE_CB_VGA_CHECK, nullptr), 0);
    EXPECT_EQ(SyncProc_RegTable(0, nullptr), 0);
    int dummy = 0;
    // An unknown type is still answered with 1, so that value means the pointer was not null, not
    // that a table was stored. The address must not be kept, as dummy ends with the test.
    EXPECT_EQ(drvif_mode_regtable(9, &dummy), 1);
    EXPECT_EQ(SyncProc_RegTable(7, &dummy), 1);
}

// The edges of the frequency window: equal to the tolerance matches.
TEST_F(ModeTableTest, ToleranceEdgesMatchOneUnitFurtherNot)
{
    // Tolerances of 5 and 8 give the windows 310 to 320 and 592 to 608, both ends included.
    use_tables({mode_row(10, 315, 600, 5, 8)});
    struct Case {
        uint16_t h, v;
        bool match;
    };
    const Case cases[] = {
        {315, 600, true}, {320, 600, true},  {310, 600, true},  {321, 600, false}, {309, 600, false},
        {315, 608, true}, {315, 592, true},  {315, 609, false}, {315, 591, false},
    };
    for (const Case& c : cases) {
        measured(c.h, c.v);
        EXPECT_EQ(quiet_search(), c.match ? 0 : _MODE_NOSUPPORT) << c.h << " " << c.v;
    }
}

TEST_F(ModeTableTest, EarlierOverlappingRowWinsUnlessSkipped)
{
    // Both rows cover 315/600, the second one unit off in each value, so the order of the rows
    // decides, not the closeness of the match.
    use_tables({mode_row(10, 315, 600), mode_row(11, 316, 601)});
    measured(315, 600);
    EXPECT_EQ(quiet_search(), 0);
    EXPECT_EQ(mode(SLR_MODE_MODECURR), 10u);
    vgaSkip = [](int row) { return row == 0 ? 1 : 0; };
    EXPECT_EQ(quiet_search(), 1);
    EXPECT_EQ(mode(SLR_MODE_MODECURR), 11u);
}

TEST_F(ModeTableTest, VgaCheckGetsRowSyncTypeAndPulseAndCanPassARowOver)
{
    use_tables({mode_row(10, 315, 600), mode_row(11, 315, 600)});
    // The check callback is to receive the lower part, 0x5a; the set bits in the upper half would
    // show up in the pulse if they were passed along.
    regs().poke(SYNCPROC_STABLE_RESULT, 0x0123005a);
    VGA_SetSyncType(VGA_SYNC_COMPOSITE);
    std::vector<std::vector<int>> seen;
    vgaCheck = [&](int row, int type, int pulse) {
        seen.push_back({row, type, pulse});
        // Refusing row 0 makes the search go on, so both identical rows are offered and row 1 is
        // the result.
        return row == 1 ? 1 : 0;
    };
    measured(315, 600);
    EXPECT_EQ(quiet_search(), 1);
    EXPECT_EQ(seen, (std::vector<std::vector<int>>{{0, 1, 0x5a}, {1, 1, 0x5a}}));
    EXPECT_TRUE(callsOf[MODE_CB_SOG_NOTIFY].empty());
    // Sync on green tells the application before every row.
    VGA_SetSyncType(VGA_SYNC_SOG);
    quiet_search();
    // The check still refuses row 0, so the search visits both rows and notifies once for each.
    EXPECT_EQ(callsOf[MODE_CB_SOG_NOTIFY].size(), 2u);
}

TEST_F(ModeTableTest, TableSizesOutsideOneTo254ReadNoRow)
{
    use_tables({mode_row(10, 315, 600)});
    measured(315, 600);
    // The row itself would match, so just the size can stop the search. Cut to eight bits, 300
    // would become 44 and -1 would become 255.
    for (int size : {0, -1, 255, 300}) {
        tableSize = [size](int) { return size; };
        EXPECT_EQ(quiet_search(), _MODE_NOSUPPORT) << size;
        // The skip callback is asked per row, so no call shows that the loop over the rows was not
        // entered.
        EXPECT_TRUE(callsOf[MODE_CB_VGA_SKIP].empty()) << size;
    }
}

TEST_F(ModeTableTest, YPbPrInterlacedIdsSetTheStatusBit)
{
    use_source(_SRC_YPBPR);
    // Id 89 counts as interlaced and id 90 does not; the empty first list leaves the VGA table
    // without rows.
    use_tables({}, {mode_row(89, 337, 600), mode_row(90, 450, 600)});
    measured(337, 600);
    EXPECT_EQ(quiet_search(), 0);
    EXPECT_EQ(Scaler_DispGetStatus(0, SLR_DISP_INTERLACE), 1u);
    // Set by hand to show that a new search result clears the 10-bit status as well as the old
    // interlace bit.
    Scaler_DispSetStatus(0, SLR_DISP_10BIT, 1);
    measured(450, 600);
    EXPECT_EQ(quiet_search(), 1);
    EXPECT_EQ(Scaler_DispGetStatus(0, SLR_DISP_INTERLACE), 0u);
    EXPECT_EQ(Scaler_DispGetStatus(0, SLR_DISP_10BIT), 0u);
    // The argument picks the row: row 0 still gives 89 although the last search ended on row 1.
    EXPECT_EQ(drvif_mode_get_ypbpr_mode_id(0), 89);
}

TEST_F(ModeTableTest, HdmiSkipsId98FallsBackToVgaElseMode106)
{
    use_source(_SRC_HDMI, 3);
    // Both HDMI rows match by frequency, so result 1 comes from passing over id 98. The VGA row
    // matches too but is not used while an HDMI row is accepted.
    use_tables({mode_row(20, 315, 600)}, {}, {mode_row(98, 315, 600), mode_row(99, 315, 600)});
    HDMI_STATUS = HDMI_STATUS_HDMI;
    measured(315, 600);
    EXPECT_EQ(captured_u8([] { return mode_searchmode_hdmi(); }), 1);
    EXPECT_EQ(cur(SLR_INPUT_MODE_CURR), 99u);
    EXPECT_EQ(drvif_mode_get_hdmi_table_sel(), 1);
    // The HDMI check refuses: the VGA table names it.
    hdmiCheck = [](int) { return 0; };
    EXPECT_EQ(captured_u8([] { return mode_searchmode_hdmi(); }), 0);
    EXPECT_EQ(cur(SLR_INPUT_MODE_CURR), 20u);
    EXPECT_EQ(drvif_mode_get_hdmi_table_sel(), 0);
    // 500 is outside the windows of all the registered rows, so the fallback fails too.
    measured(500, 600);
    captured([] { mode_searchmode_hdmi(); });
    EXPECT_EQ(cur(SLR_INPUT_MODE_CURR), MODE_NOT_IN_TABLE);
}

TEST_F(ModeTableTest, DviSearchesTheVgaTableOnly)
{
    use_source(_SRC_HDMI, 3);
    // The HDMI row fits the first measurement and the VGA row the second, so a search of the wrong
    // table would change either result.
    use_tables({mode_row(20, 450, 600)}, {}, {mode_row(30, 315, 600)});
    HDMI_STATUS = 0;
    measured(315, 600);
    captured([] { mode_searchmode_hdmi(); });
    EXPECT_EQ(cur(SLR_INPUT_MODE_CURR), MODE_NOT_IN_TABLE);
    EXPECT_TRUE(callsOf[MODE_CB_HDMI_CHECK].empty());
    measured(450, 600);
    captured([] { mode_searchmode_hdmi(); });
    EXPECT_EQ(cur(SLR_INPUT_MODE_CURR), 20u);
}

TEST_F(ModeTableTest, FoundRowFillsDispInfoWithTheAdjustedStartAndUserRecord)
{
    use_tables({mode_row(10, 315, 600), mode_row(11, 483, 600, 10, 10, 1344, 806, 1024, 768, 296, 35)});
    // The adjusted mark makes the record's start, 300, replace the row's 296, in the original
    // start as well. The vertical start stays at the row's 35; the position 131 is just copied to
    // the screen record.
    vgaModes_[1].adjusted = 1;
    vgaModes_[1].hStart = 300;
    vgaModes_[1].vPosition = 131;
    // The row is chosen by index directly, so no measured frequency or search is involved.
    info(0, SLR_INPUT_MODE_TABLE_INDEX, 1);
    captured([] { drvif_mode_set_timing_info(); });
    EXPECT_EQ(cur(SLR_INPUT_IPH_ACT_STA), 300u);
    EXPECT_EQ(cur(SLR_INPUT_ORG_IPH_ACT_STA), 300u);
    EXPECT_EQ(cur(SLR_INPUT_IPH_ACT_WID), 1024u);
    EXPECT_EQ(cur(SLR_INPUT_IPV_ACT_STA), 35u);
    EXPECT_EQ(cur(SLR_INPUT_ORG_IPV_ACT_LEN), 768u);
    EXPECT_EQ(cur(SLR_INPUT_H_FREQ), 483u);
    EXPECT_EQ(cur(SLR_INPUT_ADC_CLOCK), 1344u);
    EXPECT_EQ(cur(SLR_INPUT_H_LEN), 1344u);
    EXPECT_EQ(cur(SLR_INPUT_V_LEN), 806u);
    // The VGA record went to the screen record of UI source 0.
    EXPECT_EQ(screenModes_[0].vPosition, 131);
    EXPECT_EQ(screenModes_[0].hStart, 300);
}

TEST_F(ModeTableTest, InconsistentRowIsReportedAndStillApplied)
{
    // The start 36 plus 1080 lines is 1116, more than the total of 1100. This yields a printed
    // note but no correction: the values are stored as the row has them.
    use_tables({mode_row(10, 675, 600, 10, 10, 2200, 1100, 1920, 1080, 192, 36)});
    info(0, SLR_INPUT_MODE_TABLE_INDEX, 0);
    const std::string out = captured([] { drvif_mode_set_timing_info(); });
    EXPECT_NE(out.find("  Note:Mode Table ERROR!!!\n  (ivst:36+ivlen:1080)>ivtotal:1100\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n/*================================"), std::string::npos);
    EXPECT_EQ(cur(SLR_INPUT_IPV_ACT_STA), 36u);
    EXPECT_EQ(cur(SLR_INPUT_V_LEN), 1100u);
}

TEST_F(ModeTableTest, LoadUserModePositionStaysInsideBothTables)
{
    use_tables({mode_row(10, 315, 600)});
    vgaModes_[0].vPosition = 140;
    // The record array is longer than the registered table. Row 1 has a record but no table row,
    // so a 150 in the screen record would mean that the bound was missed.
    vgaModes_[1].vPosition = 150;
    Scaler_LoadUserModePosition(1);  // outside the one-row VGA table
    EXPECT_EQ(screenModes_[0].vPosition, 128);
    info(0, SLR_INPUT_UI_SOURCE, 2);  // outside the two-row source table
    Scaler_LoadUserModePosition(0);
    EXPECT_EQ(screenModes_[2].vPosition, 128);
    // With both indexes inside their tables the copy takes place, which shows that the two
    // refusals above came from the bounds.
    info(0, SLR_INPUT_UI_SOURCE, 0);
    Scaler_LoadUserModePosition(0);
    EXPECT_EQ(screenModes_[0].vPosition, 140);
}

}  // namespace

}  // namespace mode_table_test
