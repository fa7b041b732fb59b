/*
 * Runs the VGA and YPbPr front end on the simulated board and checks the register words it leaves,
 * the order of its writes and the messages it prints. A test picks a source, plants measured line
 * values and register contents, calls the front end, and then reads the registers back or walks
 * the access log. Registers, the sync type and the module state carry over from one call to the
 * next within a test, so several checks depend on the call before them. Clearing the log marks
 * where a checked sequence of writes begins.
 */
#include <utility>

#include "tests/inputs/adc_fixture.h"

namespace adc_frontend_test {

namespace {

using AdcFrontendTest = AdcTest;

constexpr uint32_t kPower = 0xb8020000, kSubDisplay = 0xb8028204;
constexpr uint32_t kClampControl = 0xb802001c, kClampEnable = 0xb8020020, kClampOption = 0xb8020024;
constexpr uint32_t kDcRestore = 0xb8020018, kControl10 = 0xb8020010, kControl28 = 0xb8020028;
// The first word packs two 16-bit sets and the second holds the third set in its low half.
constexpr uint32_t kAblControl = 0xb8020200, kAblWindow = 0xb8020204, kAblSets12 = 0xb8020220,
                   kAblSet3 = 0xb8020224;
// The low half of kSyncPulses gives the sync pulse in 27 MHz ticks, from which the VGA clamp
// window and black-level start are derived.
constexpr uint32_t kSyncSeparation = 0xb8021010, kSyncThreshold = 0xb8021028, kSyncPulses = 0xb8021018;
// kClampApply takes two writes that differ only in bit 7, which is set last, such as 0x10 and then
// 0x90. A peek would show just the second, so the tests compare the list of writes.
constexpr uint32_t kClampApply = 0xb8021038, kClampWindow = 0xb802103c, kSoyClamp = 0xb8020308;

// Each VGA detection moves the sync type on within the allowed types; the
// first one after Initial tries separate sync.
TEST_F(AdcFrontendTest, SyncTypeRotatesThroughTheAllowedTypes)
{
    use_source(_SRC_VGA);
    struct Case {
        int sog, composite;
        std::vector<uint32_t> types;
    };
    // Type 0 is separate sync, 1 is composite and 2 is sync on green. The order is 0, 1, 2 and
    // round again, passing over a type that is not allowed: without composite, 0 goes straight to
    // 2.
    const Case cases[] = {
        {1, 1, {0, 1, 2, 0}},
        {1, 0, {0, 2, 0, 2}},
        {0, 1, {0, 1, 0, 1}},
    };
    Row r(_SRC_VGA, 0, 1, 0);
    for (const Case& c : cases) {
        Scaler_SetVgaSOGSupport(c.sog);
        Scaler_SetVgaCompositeSyncSupport(c.composite);
        // Starting from composite shows that CVGAInitial sets sync on green itself. It does so
        // even in the last case, where sync on green is not allowed, and the first detection then
        // wraps to 0.
        VGA_SetSyncType(VGA_SYNC_COMPOSITE);
        quiet([&] { CVGAInitial(&r.row); });
        EXPECT_EQ(VGA_GetSyncType(), VGA_SYNC_SOG);
        std::vector<uint32_t> seen;
        for (int i = 0; i < 4; ++i) {
            // A detection that finds no signal still moves the type on, which is what lets the
            // next attempt try another kind of sync.
            EXPECT_EQ(captured_u8([&] { return CVGADetectMode(&r.row); }), _MODE_NOSIGNAL);
            seen.push_back(VGA_GetSyncType());
        }
        EXPECT_EQ(seen, c.types) << c.sog << c.composite;
    }
    // Neither allowed: the type stays and the sync processor keeps its
    // separate-sync set-up.
    Scaler_SetVgaSOGSupport(0);
    Scaler_SetVgaCompositeSyncSupport(0);
    VGA_SetSyncType(VGA_SYNC_COMPOSITE);
    quiet([&] { CVGAInitial(&r.row); });
    // Cleared after CVGAInitial, so that the check on 0xb8021040 covers the detection alone.
    regs().clear_log();
    quiet([&] { CVGADetectMode(&r.row); });
    EXPECT_EQ(VGA_GetSyncType(), VGA_SYNC_COMPOSITE);
    // The separate-sync set-up leaves 0 in this register, so a peek could not tell a skipped
    // set-up from a repeated one. The empty log can.
    EXPECT_TRUE(writes(0xb8021040).empty());
}

TEST_F(AdcFrontendTest, SyncTypeSetUpOfTheSyncProcessor)
{
    use_source(_SRC_VGA);
    VGA_SetSyncType(VGA_SYNC_COMPOSITE);  // both allowed: SOG next
    const std::string sog = captured([] { VGA_SyncProc_Init(); });
    EXPECT_TRUE(has(sog, "switch to SOG type!")) << sog;
    EXPECT_EQ(regs().peek(kClampWindow), 0x10151015u);
    EXPECT_EQ(writes(kClampApply), (std::vector<uint32_t>{0x00, 0x80}));
    EXPECT_EQ(regs().peek(0xb8021040), 0x8201u);
    EXPECT_EQ(field(kSyncSeparation, 15, 11), 1u);
    EXPECT_EQ(field(0xb8021000, 2, 0), 4u);
    regs().clear_log();
    // The second call goes on from the sync on green left by the first and wraps to separate sync.
    // An extra call in between would shift the expected type.
    const std::string separate = captured([] { VGA_SyncProc_Init(); });
    EXPECT_TRUE(has(separate, "switch to Separate Sync type!")) << separate;
    EXPECT_EQ(regs().peek(kClampWindow), 0x04100410u);
    EXPECT_EQ(writes(kClampApply), (std::vector<uint32_t>{0x10, 0x90}));
    // The first half left 0x8201 here, so reading 0 shows that the separate-sync set-up removes
    // the sync-on-green value.
    EXPECT_EQ(regs().peek(0xb8021040), 0u);
    EXPECT_EQ(field(0xb8021000, 31, 31), 1u);
    EXPECT_EQ(field(0xb8021000, 2, 0), 2u);
}

// The default sets are written in their order, with the whole ADC reset
// pulse and its 1 ms sleep; the tables hold the pulse's final value.
TEST_F(AdcFrontendTest, DefaultSetsAreWrittenInOrderWithTheResetPulse)
{
    using W = std::pair<uint32_t, uint32_t>;
    struct Case {
        void (*init)();
        const SyncProcRegEntry* (*table)();
        std::vector<W> log;
    };
    // The reset pulse is the run of three writes to 0xb8020104. For VGA, 0x24d to 0x24c drops bit
    // 0, and 0x24c to 0x20c drops bit 6 after the sleep. YPbPr drops the same bits from 0x64d.
    const Case cases[] = {
        {SyncProc_InitVGA, VGA_GetDefaultRegTable,
         {{0xb802106c, 0},          {0xb8021040, 0},          {0xb802000c, 0x030008c2}, {0xb8020100, 0x03030115},
          {0xb8020200, 0},          {0xb8020104, 0x24d},      {0xb8020104, 0x24c},      {0xb8020104, 0x20c},
          {0xb8020108, 0x697},      {0xb802010c, 0x00400000}, {0xb802011c, 0x00ffff00}, {0xb8020120, 0x2a0},
          {0xb8021000, 0x402},      {0xb8021028, 0x980},      {0xb8021038, 0x12},       {0xb802103c, 0x04100410},
          {0xb8021038, 0x92},       {0xb8020028, 0x0100195a}, {0xb8020010, 0x00210001}}},
        {SyncProc_InitYPbPr, YPbPr_GetDefaultRegTable,
         {{0xb802106c, 0},          {0xb8020020, 0x0f001000}, {0xb8020004, 0x5e5d5555}, {0xb8020100, 0x03030103},
          {0xb8020104, 0x64d},      {0xb8020104, 0x64c},      {0xb8020104, 0x60c},      {0xb8020108, 0x359},
          {0xb802010c, 0x00530000}, {0xb802011c, 0x3009a733}, {0xb8020120, 0x2a0},      {0xb8020028, 0x01005950},
          {0xb802000c, 0x030008c2}, {0xb8020010, 0x00210001}}},
    };
    for (const Case& c : cases) {
        regs().clear_log();
        c.init();
        std::vector<W> log;
        std::vector<uint64_t> pulse;
        for (const sim::RegAccess& a : regs().log()) {
            if (a.kind != sim::RegAccess::Write)
                continue;
            log.emplace_back(a.addr, a.value);
            if (a.addr == 0xb8020104)
                pulse.push_back(a.time_ns);
        }
        EXPECT_EQ(log, c.log);
        // This has to stop the test on failure, because the next check indexes the second and
        // third pulse times.
        ASSERT_EQ(pulse.size(), 3u);
        EXPECT_GE(pulse[2] - pulse[1], 1000000u) << "1 ms before the pulse's last write";

        std::vector<W> table;
        const SyncProcRegEntry* e = c.table();
        // Entries with op 1 are register writes and op 0 ends the table. Checking the op that
        // stopped the loop keeps an unexpected entry from passing as the end.
        for (; e->op == 1; ++e)
            table.emplace_back(e->reg, e->value);
        EXPECT_EQ(e->op, 0u);
        std::vector<W> expected = c.log;
        // Removes the first two pulse writes and keeps the third, the only one in the table. They
        // sit at positions 5 and 6 for VGA and 4 and 5 for YPbPr, so a write added ahead of the
        // pulse moves these numbers.
        expected.erase(expected.begin() + (c.table == VGA_GetDefaultRegTable ? 5 : 4),
                       expected.begin() + (c.table == VGA_GetDefaultRegTable ? 7 : 6));
        EXPECT_EQ(table, expected);
    }
}

TEST_F(AdcFrontendTest, PowerOnAndOffKeepTheSubDisplaysBits)
{
    struct Case {
        void (*set)(uint8_t);
        uint8_t on;
        uint32_t sub, before, after;
    };
    // With the sub display's bit set only the low byte changes: 0xabcdff becomes 0xabcd48. Without
    // it, power on also clears bits 8 to 11, and power off leaves just 0x08. Only 1 switches on,
    // as the value 2 gives the same result as off.
    const Case cases[] = {
        {ADC_SetPowerVGA, 1, 0, 0xabcd00, 0xabc06f},   {ADC_SetPowerYPbPr, 1, 0, 0xabcd00, 0xabc0ef},
        {ADC_SetPowerYPbPr, 1, 1, 0xabcd00, 0xabcdef}, {ADC_SetPowerVGA, 0, 0, 0xabcdff, 0x08},
        {ADC_SetPowerVGA, 0, 1, 0xabcdff, 0xabcd48},   {ADC_SetPowerYPbPr, 2, 1, 0xabcdff, 0xabcd48},
    };
    for (const Case& c : cases) {
        regs().poke(kSubDisplay, c.sub);
        regs().poke(kPower, c.before);
        c.set(c.on);
        EXPECT_EQ(regs().peek(kPower), c.after) << int(c.on) << " sub " << c.sub;
    }
}

// Clamp control by source and input selection; bits outside its fields stay.
TEST_F(AdcFrontendTest, ClampControlBySourceAndSelection)
{
    // The zero bits of this pattern are 0 to 8, 16 to 23, 26 and 27. Each control value below must
    // lie within them, or the OR in the check would hide an overlap.
    constexpr uint32_t kOutside = 0xF300FE00;
    struct Case {
        uint8_t type, sel;
        uint32_t control, enables;
    };
    // Each input selection owns three enable bits, 7 shifted left by three times the selection:
    // 0x007, 0x038 and 0x1c0.
    const Case cases[] = {
        {_SRC_VGA, 0, 0x0C410000, 0x007},   {_SRC_VGA, 2, 0x0C440092, 0x1c0},
        {_SRC_YPBPR, 0, 0x0C410000, 0x007}, {_SRC_YPBPR, 1, 0x006A0049, 0x038},
        {_SRC_YPBPR, 2, 0x005C0092, 0x1c0},
    };
    for (const Case& c : cases) {
        use_source(c.type);
        regs().poke(kClampControl, kOutside);
        // Starting from all ones shows that YPbPr clears bit 30 while VGA leaves it set.
        regs().poke(kControl28, 0xffffffff);
        ADC_SetClampCtrl(0, 1, c.sel, 5);
        EXPECT_EQ(regs().peek(kClampControl), kOutside | c.control) << int(c.type) << " " << int(c.sel);
        EXPECT_EQ(field(kClampEnable, 11, 0), c.enables);
        EXPECT_EQ(field(kClampOption, 31, 28), 5u);
        EXPECT_EQ(field(kControl28, 30, 30), c.type == _SRC_YPBPR ? 0u : 1u);
    }
    // Switching the clamp off drops the enables of all selections but still writes the new option.
    ADC_SetClampCtrl(0, 0, 2, 3);
    EXPECT_EQ(field(kClampEnable, 11, 0), 0u);
    EXPECT_EQ(field(kClampOption, 31, 28), 3u);

    // The DC-restore enables, taken from the option bits.
    regs().poke(kClampOption, 0xfff);
    // Switching on moves the three bits of selection 1 from one register to the other: 0x038 is
    // set here, and 0xfff without 0x038 leaves 0xfc7.
    ADC_SetClampEnable(1, 1);
    EXPECT_EQ(field(kDcRestore, 11, 0), 0x038u);
    EXPECT_EQ(field(kClampOption, 11, 0), 0xfc7u);
    ADC_SetClampEnable(0, 1);
    EXPECT_EQ(field(kDcRestore, 11, 0), 0u);
}

// With sync on green allowed but another sync type the clamp part is left
// out and the black level is still set up; a pulse period of 0x30 gives the
// clamp window 0x35-0x42.
TEST_F(AdcFrontendTest, VgaModeSettingClampPartOnlyForSyncOnGreen)
{
    use_source(_SRC_VGA);
    // The clock follows from the whole-number H count, not from the frequency: 270000 / 484 gives
    // 557, and 27 MHz x 1344 / 557 is 65.149 MHz, where 48.4 kHz x 1344 would give 65.05 MHz.
    line(484, 1344);  // 1024 x 768 at 60 Hz: 65.149 MHz
    regs().poke(kSyncPulses, 0x100u << 16 | 0x30);
    Row r(_SRC_VGA, 1, 2, 0);
    for (uint8_t type : {VGA_SYNC_SEPARATE, VGA_SYNC_COMPOSITE}) {
        VGA_SetSyncType(type);
        // Zeroed for each type, so that the second pass cannot succeed on the window left by the
        // first.
        regs().poke(kAblWindow, 0);
        regs().clear_log();
        const std::string out = captured([&] { VGA_ModeSetting(0, &r.row); });
        EXPECT_TRUE(writes(kClampWindow).empty()) << int(type);
        EXPECT_TRUE(writes(ADC_SOG_LEVEL).empty());
        // 48 ticks at 65.149 MHz are 115 pixels, and 10 more.
        EXPECT_EQ(regs().peek(kAblWindow), 0x0E008000u | 125u) << out;
        EXPECT_EQ(regs().peek(kAblControl), 0xF0800100u);
        EXPECT_EQ(regs().peek(kAblSets12), 0x07E407E4u);
        EXPECT_EQ(regs().peek(kAblSet3), 0x000007E4u);
        EXPECT_TRUE(has(out, "ADC Clock = 65149000 in VGA_ModeSetting")) << out;
    }
    VGA_SetSyncType(VGA_SYNC_SOG);
    // All twelve enables are set beforehand, so the 0 checked below must come from the mode
    // setting.
    regs().poke(kDcRestore, 0xfff);
    regs().clear_log();
    const std::string out = captured([&] { VGA_ModeSetting(0, &r.row); });
    EXPECT_EQ(regs().peek(kClampWindow), 0x35423542u);
    EXPECT_EQ(writes(kClampApply), (std::vector<uint32_t>{0x10, 0x90}));
    EXPECT_EQ(field(ADC_SOG_LEVEL, 21, 16), 30u);
    EXPECT_EQ(field(kClampEnable, 11, 0), 0x038u) << "clamp of selection 1";
    EXPECT_EQ(field(kClampOption, 31, 28), 2u);
    EXPECT_EQ(field(kDcRestore, 11, 0), 0u) << "DC restore off";
    EXPECT_TRUE(has(out, "VGA_ModeSetting dv restore ctrl disable")) << out;

    // Without an H count the black-level step is left out.
    info(0, SLR_INPUT_H_COUNT, 0);
    regs().clear_log();
    const std::string none = captured([&] { VGA_ModeSetting(0, &r.row); });
    // The register still holds the window of the earlier runs, so only the log shows that the step
    // was left out.
    EXPECT_TRUE(writes(kAblWindow).empty());
    EXPECT_TRUE(has(none, "no H count")) << none;
}

TEST_F(AdcFrontendTest, YPbPrModeSettingBySyncSeparationAndClampWindowRow)
{
    use_source(_SRC_YPBPR);
    line(450, 1650);
    info(0, SLR_INPUT_ADC_CLOCK, 1650);
    Row r(_SRC_YPBPR, 1, 4, 2);
    struct Case {
        uint16_t mode, tableRow;
        uint32_t separation, threshold, start, end;
    };
    // Modes 92 and 102 take separation 5 with threshold 0, while their neighbours 91 and 103 take
    // 4 and 4, which pins both ends of the range. The clamp window depends on the table row
    // instead: rows 9 and 20 share 69 to 93 under different modes.
    const Case cases[] = {
        {92, 0, 5, 0, 41, 51},  {91, 1, 4, 4, 43, 54}, {102, 4, 5, 0, 77, 114},
        {103, 9, 4, 4, 69, 93}, {96, 20, 5, 0, 69, 93},  // rows beyond 14 take rows 6-14
    };
    for (const Case& c : cases) {
        info(0, SLR_INPUT_MODE_CURR, c.mode);
        info(0, SLR_INPUT_MODE_TABLE_INDEX, c.tableRow);
        // With all ones planted, the 0 in bit 3 and the 1 in bits 21:20 can only come from the
        // call.
        regs().poke(kSyncSeparation, 0xffffffff);
        regs().clear_log();
        quiet([&] { YPbPr_ModeSetting(0, &r.row); });
        EXPECT_EQ(field(kSyncSeparation, 15, 11), c.separation) << c.mode;
        EXPECT_EQ(field(kSyncSeparation, 21, 20), 1u);
        EXPECT_EQ(field(kSyncSeparation, 3, 3), 0u);
        EXPECT_EQ(field(kSyncThreshold, 15, 11), c.threshold) << c.mode;
        EXPECT_EQ(field(kClampWindow, 31, 24), c.start) << c.tableRow;
        EXPECT_EQ(field(kClampWindow, 23, 16), c.end) << c.tableRow;
        EXPECT_EQ(writes(kClampApply), (std::vector<uint32_t>{0x70, 0xf0}));
        EXPECT_EQ(field(0xb802000c, 25, 25), 1u);
        EXPECT_TRUE(writes(ADC_SOG_LEVEL).empty()) << "automatic sync-on-Y leaves the slicer";
    }
    Scaler_SetYPbPrSyncOption(0);
    quiet([&] { YPbPr_ModeSetting(0, &r.row); });
    EXPECT_EQ(field(ADC_SOG_LEVEL, 21, 16), 18u);
    // AdcTest's own set-up and tear-down do not touch this option, so the test puts it back
    // itself.
    Scaler_SetYPbPrSyncOption(1);
}

TEST_F(AdcFrontendTest, SyncOnYClampOnlyForYPbPr)
{
    use_source(_SRC_VGA);
    regs().clear_log();
    YPbPr_SetSOYClamp(0, 1);
    YPbPr_SetSOYClamp(0, 0);
    EXPECT_TRUE(writes(kSoyClamp).empty());
    EXPECT_TRUE(writes(kControl10).empty());

    use_source(_SRC_YPBPR);
    for (auto [mode, value] : {std::pair<uint16_t, uint32_t>{89, 0x00081F05}, {92, 0x00101F05}}) {
        info(0, SLR_INPUT_MODE_CURR, mode);
        YPbPr_SetSOYClamp(0, 1);
        EXPECT_EQ(regs().peek(kSoyClamp), value) << mode;
        EXPECT_EQ(field(kControl10, 16, 16), 1u);
    }
    // The loop left bit 16 set, so reading 0 shows that this call clears it.
    YPbPr_SetSOYClamp(0, 0);
    EXPECT_EQ(field(kControl10, 16, 16), 0u);
}

TEST_F(AdcFrontendTest, BlackLevelSetUpAndChannelParameters)
{
    use_source(_SRC_YPBPR);
    struct Case {
        uint16_t mode;
        uint32_t window;
    };
    for (const Case& c : {Case{88, 0x07818052}, Case{91, 0x12C18056}, Case{93, 0x16818096}, Case{95, 0x10818088},
                          Case{120, 0x22818088}}) {
        info(0, SLR_INPUT_MODE_CURR, c.mode);
        YPbPr_ABL_Setup(0);
        EXPECT_EQ(regs().peek(kAblWindow), c.window) << c.mode;
    }
    EXPECT_EQ(regs().peek(kAblSets12), 0x04440504u);
    EXPECT_EQ(regs().peek(kAblSet3), 0x00000444u);
    EXPECT_EQ(regs().peek(kAblControl), 0xF1800100u);
    // Bit 20 of the clamp control feeds into the black-level control: with it set, bits 19 and 17
    // are added and 0xF1800100 becomes 0xF18A0100.
    regs().poke(kClampControl, 1u << 20);
    YPbPr_ABL_Setup(0);
    EXPECT_EQ(regs().peek(kAblControl), 0xF18A0100u);

    // Offsets to mid-scale, other bits kept.
    regs().poke(0xb8020038, 0xffffffff);
    // The argument is the window's start and lands in the low bits of 0x0E008000. The offsets are
    // two 10-bit fields, so mid-scale is 0x200, and the mask 0xFC00FC00 covers the bits around
    // them.
    VGA_ABL_Setup(0x42);
    EXPECT_EQ(regs().peek(0xb8020038), 0xFC00FC00u | 0x200u << 16 | 0x200u);
    EXPECT_EQ(regs().peek(kAblWindow), 0x0E008042u);

    // Mode init keeps bits 31 and 15 of the first word and 31:15 of the second.
    struct Init {
        void (*run)();
        uint32_t sets12, set3;
    };
    for (const Init& i :
         {Init{VGA_ADC_ModeInit, 0x93E493E4, 0xFFFF93E4}, Init{YPbPr_ADC_ModeInit, 0x80448904, 0xFFFF8044}}) {
        // Kept bits read back as 1 after this, so 0x93E4 is the kept bit 15 plus the programmed
        // 0x13E4.
        regs().poke(kAblSets12, 0xffffffff);
        regs().poke(kAblSet3, 0xffffffff);
        i.run();
        EXPECT_EQ(regs().peek(kAblSets12), i.sets12);
        EXPECT_EQ(regs().peek(kAblSet3), i.set3);
    }

    // Zeros in the top four bits and a pattern below show that enabling sets just bits 31:28 and
    // that clearing the measurement undoes exactly those. The reset then zeroes the whole word.
    regs().poke(kAblControl, 0x0f0f0f0f);
    ADC_SetABLEnable(1);
    EXPECT_EQ(regs().peek(kAblControl), 0xff0f0f0fu);
    ADC_ClearMeasureCtrl();
    EXPECT_EQ(regs().peek(kAblControl), 0x0f0f0f0fu);
    ADC_ResetABLCtrl();
    EXPECT_EQ(regs().peek(kAblControl), 0u);
}

TEST_F(AdcFrontendTest, PhaseTableRegistration)
{
    // The module keeps the pointer and not a copy, as the checks below compare addresses, so a
    // registered table must outlive its use.
    static const ModeCurrInfo table[1] = {};
    EXPECT_EQ(ADC_RegPhaseTable(0, nullptr), 0);
    EXPECT_EQ(ADC_SetPhaseTable(nullptr), 0);
    EXPECT_EQ(ADC_RegPhaseTable(1, table), 1);
    // Sub-index 1 is accepted with a return of 1, so the return value alone does not tell whether
    // the table is in use.
    EXPECT_EQ(adc::state.phaseTable, nullptr) << "only sub-index 0 keeps it";
    EXPECT_EQ(ADC_SetPhaseTable(table), 1);
    EXPECT_EQ(adc::state.phaseTable, table);
    // The scaler's table 3 is the phase table.
    EXPECT_EQ(Scaler_RegTable(3, screenModes_), 1);
    EXPECT_EQ(adc::state.phaseTable, screenModes_);
}

TEST_F(AdcFrontendTest, ZoomCorrectionsOfTheCapture)
{
    // A DVI source on the HDMI receiver: the IVS delay is written back.
    use_source(_SRC_HDMI, 3);
    regs().poke(0xb8022220, 0x00100123);
    regs().clear_log();
    ADC_FixCaptureVStart();
    // The value written equals the one already there, so the write can be seen only in the log.
    EXPECT_EQ(writes(0xb8022220), (std::vector<uint32_t>{0x00100123}));
    // VGA with de-interlacing: bits 18 and 16 of the capture control.
    use_source(_SRC_VGA);
    Scaler_DispSetStatus(0, SLR_DISP_DI, 1);
    regs().poke(0xb8022210, 0);
    ADC_FixCaptureVStart();
    EXPECT_EQ(regs().peek(0xb8022210), (1u << 18) | (1u << 16));

    // A video-output source without position adjust and 2 lines of margin:
    // V start and IVS delay move by 3.
    use_source(_SRC_VO, 3);
    // The margin is total lines less active lines less V start: 525 - 480 - 43 = 2. Moving the
    // start by 3 to 40 makes it 5.
    info(0, SLR_INPUT_V_LEN, 525);
    info(0, SLR_INPUT_IPV_ACT_LEN, 480);
    regs().poke(0xb802221c, 43u << 16 | 480);
    regs().poke(0xb8022220, 0x00100010);
    ADC_FixCaptureVDelay();
    EXPECT_EQ(regs().peek(0xb802221c), 40u << 16 | 480);
    EXPECT_EQ(regs().peek(0xb8022220), 0x00100013u);
    // Five lines of margin change nothing.
    ADC_FixCaptureVDelay();
    EXPECT_EQ(regs().peek(0xb802221c), 40u << 16 | 480);
}

}  // namespace

}  // namespace adc_frontend_test
