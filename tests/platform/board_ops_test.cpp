/*
 * Checks the board_* calls, which go through a table of optional entries that board_init installs
 * and board_clear removes. Without a table, or with a slot left empty, a call answers its own
 * fallback or leaves the caller's buffers alone. The fixture does not initialise the board, so a
 * test can look at the empty state or write pin files first, which board_init then loads. Effects
 * are read back from the simulated GPIO and registers, and the source tables from substitute
 * display operations that record the pointers they receive.
 */
#include "platform/board_ops.h"

#include <cstring>
#include <fcntl.h>

#include "platform/board.h"
#include "platform/pcb_mgr.h"
#include "platform/upper_ops.h"
#include "sim/board/gpio_model.h"
#include "tests/platform/pcb_board_root.h"
#include "tests/common/console_capture.h"

namespace board_ops_test {

namespace {

class BoardOpsTest : public BoardRootTest {
protected:
    void SetUp() override
    {
        BoardRootTest::SetUp();
        make_pin_dir();
    }
    // The set-up prints to stdout; the text is captured and dropped to keep the test log short.
    void init() { quiet(board_init); }
    static void quiet(void (*fn)()) { stdout_of(fn); }
};

TEST_F(BoardOpsTest, EmptyTableAnswersTheFallbacks)
{
    EXPECT_EQ(board_getTable(), nullptr);
    // Fallbacks differ from call to call (4, 0, 1 or -1 here), so a caller cannot use one common
    // value to detect a missing entry.
    EXPECT_EQ(board_slot0(1), 4);
    EXPECT_EQ(board_slot1(), 4);
    EXPECT_EQ(board_isSourcePresent(1), 0);
    EXPECT_EQ(board_getINFMT(5), 0u);
    EXPECT_EQ(board_getINFMT(19), 0u);  // no assertion without the entry
    EXPECT_EQ(board_slot6(0), 1);
    EXPECT_EQ(getTVE(), 0);
    EXPECT_EQ(board_getVoutFlags(), 0);
    EXPECT_EQ(board_slot11(1, 2), 0);
    EXPECT_EQ(board_slot15(), 0);
    EXPECT_EQ(board_slot23(1), -1);
    EXPECT_EQ(board_getVersionNumber(), -1);
    char text[8] = "x";
    EXPECT_EQ(board_getVersionText(text), -1);
    EXPECT_EQ(board_slot26(0), 0);
    EXPECT_EQ(board_slot27(0), 0);
    EXPECT_EQ(board_slot30(), 0);
    HDMI_RX_PORT_CONFIG c;
    EXPECT_EQ(board_getHDMIRxPortConfig(0, &c), 0);
    EXPECT_EQ(board_slot33(), 0);
    EXPECT_EQ(board_setupGpioInterrupt(-1), 0);
    EXPECT_EQ(board_slot35('N'), -1);
    EXPECT_EQ(board_slot36(), 1);
    EXPECT_EQ(board_slot40(), 0);
    EXPECT_EQ(board_slot41(), -1);

    // The nines and fives below are markers: without an entry the output arguments must keep what
    // the caller put there.
    uint32_t words[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(board_getSourceRecord(0, words), 0);
    EXPECT_EQ(words[0], 9u);
    int standard = 5, flag = 5;
    board_getVideoStandard(3, &standard, &flag);
    EXPECT_EQ(standard, 5);
    EXPECT_EQ(flag, 5);

    board_slot3(1);  // empty: no pin driven
    board_setHDMIRx_HotPlug(0, 1);
    EXPECT_TRUE(regs().log().empty());
    for (int s = 0; s < BOARD_OPS_SLOT_COUNT; ++s)
        EXPECT_EQ(board_getSlot(s), nullptr) << s;
}

TEST_F(BoardOpsTest, RecordQueriesBeforeAndAfterSetUp)
{
    BOARD_RECORD r = board_getRecord28();
    EXPECT_EQ(r.value0, -1);
    EXPECT_EQ(r.value1, 0);
    // Compares all 32 bytes, so the padding after the text must be zero as well.
    EXPECT_EQ(std::string(r.text, sizeof r.text), std::string(32, '\0'));
    r = board_getRecord29();
    EXPECT_EQ(r.value0, 0);
    EXPECT_EQ(r.value1, 8);
    EXPECT_EQ(std::string(r.text, sizeof r.text), "1" + std::string(31, '\0'));

    init();
    // Slot 28 is filled by the set-up, so its answer changes from -1 and 0 to 0 and 68. Slot 29
    // stays empty and keeps its fallback.
    r = board_getRecord28();
    EXPECT_EQ(r.value0, 0);
    EXPECT_EQ(r.value1, 68);
    EXPECT_EQ(std::string(r.text, sizeof r.text), "1" + std::string(31, '\0'));
    EXPECT_EQ(board_getRecord29().value1, 8);  // still the fallback
}

TEST_F(BoardOpsTest, SetUpNamesTheBoardAndInstallsItsEntries)
{
    init();
    BOARD_OPS_TABLE* t = board_getTable();
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "QMX5100_BREXTON_V1");
    // The loop checks both directions: a listed slot must be filled and an unlisted one must be
    // null. Adding an entry to the board means adding its number here.
    const int installed[] = {3, 4, 5, 6, 7, 9, 24, 25, 28, 31, 32, 33, 34, 35, 38};
    for (int s = 0; s < BOARD_OPS_SLOT_COUNT; ++s) {
        bool want = std::find(std::begin(installed), std::end(installed), s) != std::end(installed);
        EXPECT_EQ(board_getSlot(s) != nullptr, want) << s;
    }
    // A slot number is checked before use, so a negative one gives null instead of reading in
    // front of the table.
    EXPECT_EQ(board_getSlot(-1), nullptr);
    EXPECT_EQ(board_getSlot(49), nullptr);

    EXPECT_EQ(board_slot6(0), 1);
    EXPECT_EQ(board_slot6(3), 0);
    // The same -1 as with no table, whereas the version text now reports success (0) yet writes
    // nothing into the buffer.
    EXPECT_EQ(board_getVersionNumber(), -1);
    char text[8] = "keep";
    EXPECT_EQ(board_getVersionText(text), 0);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(board_slot35('N'), 1);
    // 78 + 256 = 334, whose low byte is 78 again, so the entry sees 'N'.
    EXPECT_EQ(board_slot35('N' + 256), 1);  // passed on as a byte
    EXPECT_EQ(board_slot35('Y'), -1);
    EXPECT_EQ(getTVE(), 0);

    board_clear();
    EXPECT_EQ(board_getTable(), nullptr);
    EXPECT_EQ(board_getSlot(5), nullptr);
}

TEST_F(BoardOpsTest, SourcesPresentAndInputFormats)
{
    init();
    const SourceOption present[] = {0, 1, 3, 5, 6, 9, 13, 16, 17, 23};
    for (SourceOption o = 0; o < 30; ++o) {
        bool want = std::find(std::begin(present), std::end(present), o) != std::end(present);
        EXPECT_EQ(board_isSourcePresent(o), want ? 1 : 0) << o;
    }
    // The format does not depend on the source being present: option 7 is absent from the list
    // above and still answers 3.
    struct Case {
        SourceOption option;
        ENUM_TVD_INPUT_FORMAT format;
    } cases[] = {{0, 21}, {1, 0}, {2, 0}, {3, 19}, {4, 19}, {5, 1}, {7, 3}, {11, 11},
                 {14, 18}, {15, 13}, {18, 16}, {21, 9}, {22, 10}, {23, 20}};
    for (const Case& c : cases)
        EXPECT_EQ(board_getINFMT(c.option), c.format) << c.option;
}

TEST_F(BoardOpsTest, OptionWithoutFormatIsAnAssertion)
{
    init();
    // With the entry installed, an option that has no format ends the process, while the empty
    // table answers 0 for the same 19. Each death check runs in a child process, so the second can
    // follow the first.
    EXPECT_DEATH(board_getINFMT(19), "ENUM_TVD_INPUT_FORMAT myboard::getINFMT\\(SourceOption\\)");
    EXPECT_DEATH(board_getINFMT(24), "board");
}

TEST_F(BoardOpsTest, SourceRecords)
{
    init();
    struct Case {
        SourceOption option;
        int result;
        uint32_t w0, w4;
    } cases[] = {{0, 1, 255, 0}, {3, 1, 255, 0}, {23, 1, 255, 0}, {1, 1, 0, 255}, {5, 1, 1, 64},
                 {13, 1, 1, 2},  {16, 1, 2, 1},  {24, 1, 1, 32},  {2, 0, 7, 7}};
    for (const Case& c : cases) {
        // Filled with sevens to show which words are written. Option 5 sets word 0 to 1, words 1
        // and 3 to 255 and word 4 to 64; option 2 returns 0 and leaves the sevens.
        uint32_t w[5] = {7, 7, 7, 7, 7};
        EXPECT_EQ(board_getSourceRecord(c.option, w), c.result) << c.option;
        EXPECT_EQ(w[0], c.w0) << c.option;
        EXPECT_EQ(w[4], c.w4) << c.option;
        uint32_t mid = c.result ? 255 : 7;
        EXPECT_EQ(w[1], mid);
        EXPECT_EQ(w[3], mid);
    }
}

TEST_F(BoardOpsTest, VideoStandards)
{
    init();
    // Indexed by the code. Codes 6 to 9 give the same standard as code 0.
    const int want[] = {1, 7, 14, 28, 19, 27, 1, 1, 1, 1};
    for (int code = 0; code < 10; ++code) {
        int standard = 0, flag = 0;
        board_getVideoStandard(code, &standard, &flag);
        EXPECT_EQ(standard, want[code]) << code;
        EXPECT_EQ(flag, 1);
    }
    int standard = 99;
    // With one null pointer nothing is written through the other either: code 3 would give 28, but
    // the 99 stays.
    board_getVideoStandard(3, &standard, nullptr);
    EXPECT_EQ(standard, 99);
}

TEST_F(BoardOpsTest, PinEntriesDriveTheBoard)
{
    // The pin files must exist before init(), which reads them into the pin table.
    write_pin("HDMI1_PHY_PORT", "1");
    write_pin("HDMI1_DDC", "2");
    write_pin("PIN_HDMI1_HOTPLUG", "0x0000000000011403");  // GPIO 20, output
    init();
    // The level is inverted: 1 drives GPIO 106 low and 0 drives it high.
    board_slot3(1);
    EXPECT_EQ(sim::gpio().output(106), 0);
    board_slot3(0x100);  // reduced to a byte: 0
    EXPECT_EQ(sim::gpio().output(106), 1);

    sim::gpio().set_iso_input(2, 1);
    EXPECT_EQ(board_slot33(), 1);
    sim::gpio().set_iso_input(2, 0);
    EXPECT_EQ(board_slot33(), 0);

    HDMI_RX_PORT_CONFIG c = {};
    ConsoleCapture console;
    EXPECT_EQ(board_getHDMIRxPortConfig(0, &c), 1);
    // Flushed while the capture is still active, so that buffered text ends up there and not in
    // the test's own output.
    fflush(stdout);
    console.End();
    EXPECT_EQ(c.phy_port, 1u);
    board_setHDMIRx_HotPlug(0, 1);
    EXPECT_EQ(sim::gpio().output(20), 1);

    int fd = board_open(sim::kGpioIrqDevice, O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(board_setupGpioInterrupt(fd), 1);
    EXPECT_EQ(sim::gpio().irq_requests().size(), 3u);
    board_close(fd);
}

TEST_F(BoardOpsTest, SetUpReloadsThePinTableAndItsOpenCellRule)
{
    // Written before init(), so the open-cell setting is already in the table when the set-up acts
    // on it and the register holds the expected value afterwards.
    write_pin("BREXTON_OPEN_CELL_PANEL", "1");
    init();
    EXPECT_EQ(regs().peek(0xb80008a0), 0x43000000u);
    EXPECT_EQ(pcbMgr("BREXTON_OPEN_CELL_PANEL", nullptr), 0);
}

TEST_F(BoardOpsTest, RemoteCallEntries)
{
    EXPECT_EQ(board_getRpcEntry(BOARD_SLOT_HDMI_SETTING), nullptr);
    init();
    // Null has several causes: no table yet, a remote-call slot this board leaves empty, or a slot
    // of another kind. Slot 5 is filled, but its function has a different signature and must not
    // be handed out as a remote call.
    EXPECT_EQ(board_getRpcEntry(BOARD_SLOT_HDMI_MUTE), nullptr);
    EXPECT_EQ(board_getRpcEntry(BOARD_SLOT_USB_AUDIO_IN), nullptr);
    EXPECT_EQ(board_getRpcEntry(5), nullptr);  // not a remote-call slot
    BOARD_RPC_ENTRY e = board_getRpcEntry(BOARD_SLOT_HDMI_SETTING);
    ASSERT_NE(e, nullptr);
    // Starts as a failure code, so S_OK afterwards proves that the entry stored its result as well
    // as returning success.
    HRESULT result = E_FAIL;
    uint32_t arg = 0;
    EXPECT_EQ(e(&arg, nullptr, &result), S_OK);
    EXPECT_EQ(result, S_OK);
}

TEST_F(BoardOpsTest, BoardDataTables)
{
    ASSERT_EQ(board_getSourceCodeCount(), 10);
    const InputSrcTableRow* rows = board_getInputSrcTable();
    EXPECT_EQ(rows[0].inputFormat, 0u);
    EXPECT_EQ(rows[0].srcId, 0x0102);
    EXPECT_EQ(rows[0].srcKey, 0x0101);
    EXPECT_EQ(rows[0].handlerRow, 1);
    EXPECT_EQ(rows[0].words[0], 15u);
    EXPECT_EQ(rows[4].inputFormat, 17u);
    EXPECT_EQ(rows[4].srcKey, 0x010A);
    EXPECT_EQ(rows[6].srcKey, 0x0308);
    // A row may have no words, so code that walks the table has to test the pointer first.
    EXPECT_EQ(rows[6].words, nullptr);
    EXPECT_EQ(rows[9].srcId, 0x1107);
    EXPECT_EQ(rows[9].finalWord, 10u);

    auto defaults = board_getSourceDefaults();
    const uint8_t row0[12] = {0x80, 0, 0x80, 0x80, 0x80, 0x80, 0, 0x5F, 0x5F, 0, 0, 0};
    EXPECT_EQ(memcmp(defaults[0], row0, 12), 0);
    EXPECT_EQ(defaults[3][7], 0x61);
    EXPECT_EQ(defaults[4][8], 0x64);
    EXPECT_EQ(defaults[9][9], 0x01);
    const uint8_t zero[12] = {};
    // Index 10 lies one past the ten source codes, and its defaults are zeros.
    EXPECT_EQ(memcmp(defaults[10], zero, 12), 0);

    // The board hands both tables to whatever the scaler filled in (the
    // scaler's own keeping: BoardSourceTables in the scaler display suite).
    static const InputSrcTableRow* given[2];
    PLATFORM_SCALER_DISPLAY_OPS scaler = {};
    // These lambdas become plain function pointers and so cannot capture; they reach the array
    // because it is static.
    scaler.regInputSrcTable = [](const InputSrcTableRow* table) { given[0] = table; };
    scaler.regSrcAuxTable = [](const InputSrcTableRow* table) { return given[1] = table; };
    g_platformScalerDisplayOps.fill(scaler);
    board_registerSourceTables();
    // Reset before the checks, so that a failing assertion cannot leave these functions installed
    // for later tests.
    g_platformScalerDisplayOps.reset();
    // The same address, not a copy: the table stays the board's own and must outlive its use by
    // the scaler.
    EXPECT_EQ(given[0], rows);
    const InputSrcTableRow* aux = given[1];
    ASSERT_NE(aux, nullptr);
    EXPECT_EQ(aux->srcKey, 0x0104);
    EXPECT_EQ(aux->words[4], 1u);
}

}  // namespace

}  // namespace board_ops_test
