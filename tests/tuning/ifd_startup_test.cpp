// IF demodulator start-up end to end on the simulated board, and its
// parameter block.
#include "tuning/ifd/ifd_startup.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sim/audio_tuners/ifd_model.h"
#include "tests/tuning/tuning_fixture.h"
#include "tests/common/console_capture.h"
#include "tuning/ifd/ifd_regs.h"
#include "tuning/tuner/table_tuner.h"

namespace ifd_startup_test {

namespace {

// Runs the demodulator start-up on the simulated board and checks what it leaves in memory, in the
// registers and on the tuner bus. The init builds the tuner data and module, makes a default board
// record unless one with the magic is already there, copies the selected record to
// g_ifd_user_data, programs the registers from that copy and makes the first tune. Some tests run
// these steps one by one to change data between them. Records and tuner data are globals shared by
// the steps, so a test that needs a fresh record wipes the old one first.
class IfdStartupTest : public TuningTest {
protected:
    std::vector<uint32_t> written(uint32_t reg) const
    {
        std::vector<uint32_t> out;
        for (const auto& a : regs().writes_of(reg))
            out.push_back(a.value);
        return out;
    }

    // Writes of the demodulator and AFE banks.
    size_t ifd_writes() const
    {
        size_t n = 0;
        for (const auto& a : regs().log())
            n += a.kind == sim::RegAccess::Write && a.addr >= 0xb8032000 && a.addr < 0xb8034000;
        return n;
    }
};

TEST_F(IfdStartupTest, InitBuildsActivatesProgramsAndTunes)
{
    drvif_ifd_init();

    ASSERT_EQ(gTunerNo, 1);
    EXPECT_EQ(g_tuner_selected_id, 18);
    const IFD_USER_DATA& board = g_ifd_board_user_data[0];
    EXPECT_EQ(board.magic, IFD_USER_DATA_MAGIC);
    EXPECT_EQ(board.agc_type, 4);
    EXPECT_EQ(board.tuner.active, 1);
    EXPECT_EQ(board.tuner.module, gTunerData[0].module);
    // Active is set in the expected copy because activation marks the record; the other bytes must
    // come over unchanged.
    TUNER_DATA entry = gTunerData[0];
    entry.active = 1;
    EXPECT_EQ(memcmp(&board.tuner, &entry, sizeof entry), 0);
    EXPECT_EQ(memcmp(&g_ifd_user_data, &board, sizeof board), 0);

    // The NCO of the 38 MHz IF, inverted; the AGC hold around the AGC set-up.
    EXPECT_EQ(regs().peek(0xb8032010) & 0x1fffff, 0x100000u | 310689u);
    EXPECT_EQ(written(0xb8032100), (std::vector<uint32_t>{158, 254}));
    EXPECT_EQ(regs().peek(0xb8032008), 0x16275927u);
    EXPECT_EQ(regs().peek(0xb8032134), 7424u);
    EXPECT_EQ(regs().peek(0xb8032130), 8191u << 16);
    EXPECT_EQ(regs().peek(0xb8032174), 0x060015c0u);
    EXPECT_EQ(regs().peek(0xb8032114), 15u << 4);
    EXPECT_EQ(regs().peek(0xb80321f4), 0x1fff0000u);
    EXPECT_EQ(regs().peek(0xb803200c) >> 20, 364u);
    EXPECT_EQ(ifd_get_r1dc_b0(), 1);                // AGC type 4: through the PGA
    EXPECT_EQ(regs().peek(0xb8033044) & 3, 1u);     // AFE gain mode 1
    EXPECT_EQ(regs().peek(0xb803211c) & 1, 0u);     // RF AGC output option 1
    EXPECT_EQ(sim::ifd_model().video_filter()[0], uint16_t(-17) & 0x7fff);  // VF-A
    EXPECT_EQ(regs().peek(0xb8032000) >> 28, 6u);

    // The first tune of the table-driven module: the top of the range.
    EXPECT_EQ(chip_->messages(), (Messages{{0x38, 0x54, 0xCE, 0x08}, {0x38, 0x54, 0x8E, 0x08}}));
    // The first two message bytes are the divider: 0x3854 = 14420 steps of 62.5 kHz make 901.25
    // MHz, which is 863.25 MHz plus the 38 MHz IF.
    EXPECT_EQ(sim::ifd_model().tuned_hz(), 863250000u);
}

// The script knows the block by byte offsets alone, little-endian and without padding of its own,
// so moving or resizing a field it reads fails here even while the C++ code still agrees with
// itself.
TEST_F(IfdStartupTest, PythonReadsTheBlockByItsLayout)
{
    drvif_ifd_init();
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a string
    // literal.
    char dir[] = "/tmp/ombrelt-ifd-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string block = std::string(dir) + "/block.bin";
    const std::string script = std::string(dir) + "/read.py";
    {
        // The enclosing scope closes and flushes both files before python opens them.
        std::ofstream f(block, std::ios::binary);
        f.write(reinterpret_cast<const char*>(&g_ifd_user_data), sizeof g_ifd_user_data);
        std::ofstream s(script);
        s << "import struct, sys\n"
             "b = open(sys.argv[1], 'rb').read()\n"
             "print(len(b), b[0:4].hex(), struct.unpack_from('<B', b, 4)[0],\n"
             "      ','.join(map(str, struct.unpack_from('<4H', b, 54))),\n"
             "      struct.unpack_from('<H', b, 220)[0], hex(struct.unpack_from('<B', b, 452)[0]),\n"
             "      struct.unpack_from('<B', b, 820)[0], struct.unpack_from('<I', b, 452 + 16)[0])\n";
    }
    std::string out;
    if (FILE* p = popen(("python3 " + script + " " + block).c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p) != nullptr)
            out += buf;
        EXPECT_EQ(pclose(p), 0);
    }
    std::filesystem::remove_all(dir);
    // 828 is the size of the whole block, and 8632500 is the 863250000 Hz of the first tune in
    // units of 100 Hz.
    EXPECT_EQ(out, "828 21646669 4 0,7,25,34 7424 0xc0 18 8632500\n");
}

TEST_F(IfdStartupTest, AgcOptionGivesTheAgcType)
{
    // Options 1 and 3 give the same type, and 9, outside the known options, is taken like 0. Of
    // the types here, 4 alone goes with AFE gain mode 1 and r1dc 1.
    const struct {
        uint8_t option, agcType, afeGainMode, r1dc;
    } cases[] = {{0, 4, 1, 1}, {1, 3, 2, 0}, {2, 1, 2, 0}, {3, 3, 2, 0}, {9, 4, 1, 1}};
    for (const auto& c : cases) {
        // A record that already carries the magic would be kept with the type of the previous
        // case, so the records are wiped first.
        memset(g_ifd_board_user_data, 0, sizeof g_ifd_board_user_data);
        drv_ifd_tuner_data_init();
        // The option has to be changed between these steps: the data init fills the entry, and the
        // user data init derives the type from it.
        gTunerData[0].agcOption = c.option;
        drv_ifd_tuner_BuildTuner();
        drvif_ifd_user_data_init();
        drvif_ifd_user_data_activate(18);
        drvif_ifd_init_registers();
        EXPECT_EQ(g_ifd_user_data.agc_type, c.agcType) << int(c.option);
        EXPECT_EQ(regs().peek(0xb8033044) & 3, c.afeGainMode) << int(c.option);
        EXPECT_EQ(ifd_get_r1dc_b0(), c.r1dc) << int(c.option);
    }
}

TEST_F(IfdStartupTest, BoardRecordWithTheMagicIsKept)
{
    drvif_ifd_init();
    IFD_USER_DATA& board = g_ifd_board_user_data[0];
    board.agc_type = 3;
    board.r050_b16 = 0x42;
    board.tuner.bandBytes[5] = 0x04;
    board.tuner.agcOption = 0;  // would give type 4 if the record were rebuilt
    const IFD_USER_DATA placed = board;
    chip_->set_lock_after(0);
    regs().clear_log();

    drvif_ifd_init();  // again: the data and module are rebuilt, the record stays
    EXPECT_EQ(memcmp(&board, &placed, sizeof placed), 0);
    EXPECT_EQ(memcmp(&g_ifd_user_data, &placed, sizeof placed), 0);
    EXPECT_EQ(regs().peek(0xb8032050) >> 16 & 0xff, 0x42u);
    EXPECT_EQ(regs().peek(0xb8033044) & 3, 2u);  // AGC type 3
    // The band byte 0x04 comes from the record, where the default data sends 0x08, so the tune
    // follows the kept record and not the freshly built gTunerData.
    EXPECT_EQ(chip_->messages().back(), (Bytes{0x38, 0x54, 0x8E, 0x04}));
}

TEST_F(IfdStartupTest, WithoutATunerModuleNothingIsTouched)
{
    const struct {
        const char* what;
        void (*prepare)();
    } cases[] = {
        {"no record with the selected ID", [] { g_tuner_selected_id = 'M'; }},
        {"the record's tuner copy has no module",
         [] {
             IFD_USER_DATA& r = g_ifd_board_user_data[0];
             // Without the magic the init would rebuild the record and give it a working module.
             r.magic = IFD_USER_DATA_MAGIC;
             r.tuner.ID = 18;
             r.tuner.module = 0;
         }},
        {"a module handle nobody issued",
         [] {
             IFD_USER_DATA& r = g_ifd_board_user_data[0];
             r.magic = IFD_USER_DATA_MAGIC;
             r.tuner.ID = 18;
             r.tuner.module = 77;
         }},
    };
    for (const auto& c : cases) {
        memset(g_ifd_board_user_data, 0, sizeof g_ifd_board_user_data);
        memset(&g_ifd_user_data, 0, sizeof g_ifd_user_data);
        g_tuner_selected_id = 0;
        c.prepare();
        // 0x8000 lets the message group OTHERS through and leaves INIT silent, so the output is
        // this one text.
        ifd_drv_state.debug_mask = 0x8000;
        regs().clear_log();
        size_t sent = chip_->messages().size();
        std::string out = Printed([&] { drvif_ifd_init(); });
        EXPECT_EQ(out, "\n[IFD_DEBUG][OTHERS]pTuner is NULL\n") << c.what;
        EXPECT_EQ(drvif_ifd_tuner_ready(), 0) << c.what;
        EXPECT_EQ(ifd_writes(), 0u) << c.what;
        EXPECT_EQ(chip_->messages().size(), sent) << c.what;
    }
}

TEST_F(IfdStartupTest, DefaultCopyComesFromTheFirstTunerWithoutId18)
{
    drv_ifd_tuner_data_init();
    // With ID 18 gone, the copy is taken from the first entry, and its option 2 gives type 1.
    gTunerData[0].ID = 5;
    gTunerData[0].agcOption = 2;
    drvif_ifd_user_data_init();
    EXPECT_EQ(g_ifd_board_user_data[0].tuner.ID, 5);
    EXPECT_EQ(g_ifd_board_user_data[0].agc_type, 1);
    EXPECT_EQ(drvif_ifd_user_data_find(5), 0);
    // The result 0 stands for the first record as well as for no match, so it does not prove that
    // the ID exists.
    EXPECT_EQ(drvif_ifd_user_data_find(18), 0);  // none matches: 0 too

    // No configured tuner at all: the defaults without a tuner copy.
    memset(g_ifd_board_user_data, 0, sizeof g_ifd_board_user_data);
    gTunerNo = 0;
    drvif_ifd_user_data_init();
    EXPECT_EQ(g_ifd_board_user_data[0].magic, IFD_USER_DATA_MAGIC);
    EXPECT_EQ(g_ifd_board_user_data[0].tuner.i2cAddr, 0);
    EXPECT_EQ(g_ifd_board_user_data[0].agc_type, 4);
}

TEST_F(IfdStartupTest, SelectActivatesAndInitialisesWithinTheCount)
{
    drvif_ifd_init();
    TUNER_MODULE* m = ifd_active_tuner();
    ASSERT_NE(m, nullptr);
    // Standard 3 is a marker in the module, as r050_b16 0x33 is in the board record. They tell an
    // untouched module and working copy from ones that were set up again.
    m->SetStandardMode(m, 3, 6);
    g_ifd_board_user_data[0].r050_b16 = 0x33;

    ConsoleCapture console;
    // An index equal to the record count is already out of range; neither the working copy nor the
    // module changes.
    drvif_ifd_user_data_select(1);  // one record only
    EXPECT_EQ(console.End(), "[IFD] user data 1 out of range (1 records)\n");
    EXPECT_NE(g_ifd_user_data.r050_b16, 0x33);
    uint32_t standard = 0, kind = 0;
    m->GetStandardMode(m, &standard, &kind);
    EXPECT_EQ(standard, 3u);

    // A valid index copies the record to g_ifd_user_data, marks it active and initialises the
    // module, which puts the standard to 255.
    drvif_ifd_user_data_select(0);
    EXPECT_EQ(g_ifd_user_data.r050_b16, 0x33);
    EXPECT_EQ(g_ifd_user_data.tuner.active, 1);
    m->GetStandardMode(m, &standard, &kind);
    EXPECT_EQ(standard, 255u);  // the module was initialised
}

TEST_F(IfdStartupTest, InitTextAndStateReset)
{
    ifd_drv_state.cur_standard = 16;
    ifd_drv_state.group_delay_mode = 2;
    g_afc_base_freq = g_afc_curr_freq = 1234;
    g_afc_stage_count = g_afc_direction = 3;
    ifd_drv_state.debug_mask = 0x400;
    std::string out = Printed([&] { drvif_ifd_init(); });
    // rfind with position 0 can match at the start alone, which makes this a check for a prefix.
    EXPECT_EQ(out.rfind("\n[IFD_DEBUG][INIT]drvif_ifd_init()\n[IFD_DEBUG][INIT]drv_ifd_tuner_data_init", 0), 0u)
        << out;
    EXPECT_NE(out.find("\n[IFD_DEBUG][INIT]\n[IFD] user data init "), std::string::npos) << out;
    EXPECT_EQ(ifd_drv_state.cur_standard, 0xff);
    EXPECT_EQ(ifd_drv_state.group_delay_mode, 0xff);
    EXPECT_EQ(g_afc_base_freq + g_afc_curr_freq + g_afc_stage_count + g_afc_direction, 0u);
}

TEST_F(IfdStartupTest, TableReferencesAreLookedUp)
{
    // The lookup takes a reference and a kind and returns null unless both fit, which keeps a
    // table of the wrong length from reaching a loader.
    EXPECT_NE(ifd_coef_table(IFD_TABLE_VF_B, IfdCoefKind::VideoFilter), nullptr);
    EXPECT_NE(ifd_coef_table(IFD_TABLE_EQA_1, IfdCoefKind::EqA), nullptr);
    EXPECT_NE(ifd_coef_table(IFD_TABLE_EQB_2, IfdCoefKind::EqB), nullptr);
    EXPECT_EQ(ifd_coef_table(IFD_TABLE_EQA_0, IfdCoefKind::VideoFilter), nullptr);  // a table of another kind
    EXPECT_EQ(ifd_coef_table(IFD_TABLE_NONE, IfdCoefKind::EqB), nullptr);
    EXPECT_EQ(ifd_coef_table(0x40001000, IfdCoefKind::EqA), nullptr);
    // The indexes 40, 95 and 31 are the last coefficients of 41, 96 and 32 taps, so a table that
    // is too short or shifted is noticed.
    EXPECT_EQ(ifd_coef_table(IFD_TABLE_VF_B, IfdCoefKind::VideoFilter)[40], uint16_t(5381));
    EXPECT_EQ(ifd_coef_table(IFD_TABLE_EQA_0, IfdCoefKind::EqA)[95], uint16_t(5260));
    EXPECT_EQ(ifd_coef_table(IFD_TABLE_EQB_1, IfdCoefKind::EqB)[31], uint16_t(421));

    // A record naming an unknown video filter: the filter is not loaded.
    drvif_ifd_init();
    // The working copy is changed, not the board record, because the register init reads
    // g_ifd_user_data.
    g_ifd_user_data.video_filter[4] = 99;
    regs().clear_log();
    EXPECT_EQ(Printed([&] { drvif_ifd_init_registers(); }), "[IFD] video filter table 99 unknown, not loaded\n");
    EXPECT_EQ(written(0xb8032000).size(), 1u);  // r000_b26 alone
}

TEST_F(IfdStartupTest, RfAgcOutputOptions)
{
    // Option 2 clears bit 9, option 6 bit 5, and options 0, 1 and 9 bit 0. Because the bits start
    // set, 0x221 cannot tell an option that sets them from one that leaves them alone.
    const struct {
        uint8_t option;
        uint32_t bits;  // 0xb803211c bits 9, 5 and 0, all set before
    } cases[] = {{0, 0x220}, {1, 0x220}, {2, 0x021}, {5, 0x221}, {6, 0x201}, {7, 0x221}, {8, 0x221}, {9, 0x220}};
    for (const auto& c : cases) {
        regs().poke(0xb803211c, 0x221);
        drvif_ifd_set_rf_agc_output(c.option);
        EXPECT_EQ(regs().peek(0xb803211c), c.bits) << int(c.option);
    }
}

TEST_F(IfdStartupTest, PowerAndAnalogInit)
{
    drvif_ifd_init();
    drvif_ifd_power_on(0);
    EXPECT_EQ(regs().peek(0xb8033010), 0u);
    EXPECT_EQ(regs().peek(0xb8000104) & 0x808000, 0u);
    // Analog init writes the stored band value as it is: 5 goes into bits 28:16 next to the
    // maximum of 7424. It also powers the AFE up again after the power-off above.
    g_ifd_user_data.rf_agc_min_band[0] = 5;
    regs().clear_log();
    drvif_ifd_analog_init();
    EXPECT_EQ(regs().peek(0xb8032134), (5u << 16) | 7424u);
    EXPECT_EQ(regs().peek(0xb8033010), 0x101u);
    EXPECT_EQ(regs().peek(0xb803304c), 6u);
}

}  // namespace

}  // namespace ifd_startup_test
