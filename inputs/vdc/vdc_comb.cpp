// Comb filter control: the per-pass 1D/2D/3D decision, the line-rate (Fh)
// watchdog, progressive-scan detection while 3D runs, the per-standard comb
// set-ups from byte-coded register tables, the 3D shutdown and the
// factory-forced comb.
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <vector>

#include "inputs/vdc.h"
#include "inputs/vdc/vdc_reg.h"
#include "scaler/display/scaler_drv_state.h"

namespace vdc {
// Set to 1 by the factory entry points and cleared by drvif_vdc_reset. While it is 1,
// drvif_vdc_select_comb returns before deciding anything, and drvif_vdc_set_hstate and
// drvif_vdc_set_cstate ignore their argument.
uint8_t factory_lock = 0;
// Latched verdict of the line-rate watchdog. It survives between passes, and while it is 1
// drvif_vdc_select_comb picks 1D even if the colour lock is good.
uint8_t fh_1d = 0;
}  // namespace vdc

using namespace vdc;

namespace {

// Selects column 0 of the per-standard tables; any other source value takes column 1. Forced
// set-ups and the 3D shutdown also use it as their source.
constexpr uint8_t kSrcAv = 3;
// Fits the four-bit code field of the recorded comb status and lies outside the 0-7 that
// drvif_vdc_get_mode can return, so a lost signal never looks like a standard.
constexpr uint8_t kNoSignalCode = 15;

// Module state.
uint8_t g_fh_counter = 5;
// Which of the two nominal counts is in use: 1 progressive, 0 normal. Cennum_Counter compares it
// with the live status to notice a change exactly once.
uint8_t g_progressive = 0;
// State of the frame-count drift check. The accumulator sums sample minus nominal and is reported
// and restarted once it reaches either bound. per_standard_3d arms the nominal and the bounds, and
// comb_set zeroes the accumulator after a 3D set-up.
int32_t g_nominal = 0, g_upper = 0, g_lower = 0, g_accumulator = 0;
uint8_t g_comb_table = 0, g_dcti_table = 0;

// ---- register tables ----
// A table as (register offset from kTableBase, byte) pairs, kept in the
// byte-coded form the table loader applies.
using Pairs = std::vector<std::pair<uint16_t, uint8_t>>;

// Works on its own copy of the base and replaces values in place, so the write order of the base
// is kept. A change whose offset is not in the base has no effect; new registers cannot be added
// this way.
Pairs with(Pairs base, std::initializer_list<std::pair<uint16_t, uint8_t>> changes)
{
    for (const auto& c : changes)
        for (auto& p : base)
            if (p.first == c.first)
                p.second = c.second;
    return base;
}

// Turns each pair into one record of total length 4, offset high byte, offset low byte and value.
// For example {0x9280, 0x03} becomes 4, 0x92, 0x80, 0x03.
std::vector<uint8_t> coded(const Pairs& pairs)
{
    std::vector<uint8_t> out;
    for (const auto& p : pairs) {
        out.push_back(4);
        out.push_back(uint8_t(p.first >> 8));
        out.push_back(uint8_t(p.first));
        out.push_back(p.second);
    }
    // A zero length ends the walk in drvif_vdc_load_reg_table; without it the loader would read on
    // past the vector.
    out.push_back(0);
    return out;
}

// Holds the register tables ready for the loader. The index tables further down refer to these
// array positions, so reordering an entry here means changing those as well.
struct CombTables {
    std::vector<uint8_t> d1[3], comb[4], d3[9], dcti[3];
    CombTables()
    {
        // The loader writes a table in list order and replaces the whole register with each byte.
        // Bit-field writers that adjust one of these registers for a standard must therefore run
        // after the load.
        d1[0] = coded({{0x9000, 0x00}, {0x9280, 0x03}, {0x9284, 0x43}, {0x9288, 0x60}, {0x928C, 0x0C}, {0x9290, 0x14},
                       {0x92A0, 0x03}, {0x92A8, 0x01}, {0x92B0, 0x60}, {0x92C8, 0x03}, {0x92D0, 0x0F}, {0x95C0, 0x00}});
        d1[1] = coded({{0x9000, 0x00}, {0x9280, 0x03}, {0x9284, 0x43}, {0x9288, 0x60}, {0x928C, 0x03}, {0x9290, 0x0C},
                       {0x92A0, 0x13}, {0x92A8, 0x49}, {0x92B0, 0x60}, {0x92C8, 0x03}, {0x92D0, 0x0F}, {0x95C0, 0x00}});
        d1[2] = coded({{0x9000, 0x0E}, {0x9280, 0x03}, {0x9284, 0x43}, {0x9288, 0x60}, {0x92A8, 0x49}, {0x92B0, 0x60},
                       {0x92C8, 0x03}, {0x92D0, 0x0F}, {0x95C0, 0x00}});
        const Pairs c0 = {{0x95C0, 0x00}, {0x9000, 0x00}, {0x90FC, 0x20}, {0x9280, 0x00}, {0x9284, 0x65},
                          {0x9288, 0x30}, {0x928C, 0x90}, {0x9290, 0x00}, {0x92A8, 0x01}, {0x92B0, 0x10},
                          {0x92C0, 0xA2}, {0x92C8, 0x02}, {0x92D0, 0x2F}, {0x92D4, 0x05}, {0x92D8, 0x04},
                          {0x92E0, 0x02}, {0x9778, 0xC4}, {0x977C, 0x51}, {0x9780, 0x33}, {0x9784, 0x22}};
        const Pairs c1 = {{0x95C0, 0x00}, {0x9000, 0x00}, {0x90FC, 0x10}, {0x9280, 0x02}, {0x9284, 0x65},
                          {0x9288, 0x31}, {0x928C, 0x88}, {0x9290, 0x35}, {0x92A8, 0x49}, {0x92B0, 0x10},
                          {0x92C0, 0xA2}, {0x92C8, 0x03}, {0x92D0, 0x2F}, {0x92D4, 0x05}, {0x92D8, 0x07},
                          {0x92E0, 0x02}, {0x9778, 0xC4}, {0x977C, 0x51}, {0x9780, 0x03}, {0x9784, 0x22}};
        comb[0] = coded(c0);
        comb[1] = coded(c1);
        // Tables 2 and 3 are tables 0 and 1 with the same four offsets changed, so an edit to c0
        // or c1 reaches two tables unless it touches one of those four.
        comb[2] = coded(with(c0, {{0x928C, 0x00}, {0x9290, 0x77}, {0x92C0, 0x5A}, {0x9778, 0xC5}}));
        comb[3] = coded(with(c1, {{0x928C, 0x00}, {0x9290, 0x77}, {0x92C0, 0x0A}, {0x9778, 0xC5}}));
        const Pairs t0 = {{0x9700, 0x00}, {0x9704, 0x0E}, {0x9708, 0x01}, {0x970C, 0x04}, {0x9710, 0x01},
                          {0x9714, 0x12}, {0x9718, 0x02}, {0x971C, 0x08}, {0x9000, 0x00}, {0x9730, 0x00},
                          {0x95C0, 0x21}, {0x95C8, 0x8A}, {0x95CC, 0x86}, {0x95D0, 0x06}, {0x95D4, 0x06},
                          {0x95D8, 0x0A}, {0x95DC, 0x0E}, {0x95E0, 0x13}, {0x95E4, 0x10}, {0x95E8, 0x0E},
                          {0x95EC, 0x0C}, {0x95F0, 0x85}, {0x95F4, 0x83}, {0x95F8, 0xD8}, {0x95FC, 0x84}};
        // t7 is built on t6, not on t0, and so inherits its changes: offset 0x95DC is 0x06 in
        // both, while 0x95CC becomes 0x0A in t7 only.
        const Pairs t6 = with(t0, {{0x9704, 0x0A}, {0x9714, 0x0E}, {0x95DC, 0x06}});
        const Pairs t7 = with(t6, {{0x95CC, 0x0A}, {0x95D0, 0x04}});
        d3[0] = coded(t0);
        // A short table. Registers it does not name keep what the comb table loaded just before it
        // has written, which is why per_standard_3d loads the two in that order.
        d3[1] = coded({{0x9000, 0x0C}, {0x9280, 0x02}, {0x92A8, 0x49}, {0x95C0, 0x00}, {0x9730, 0x04}});
        d3[2] = coded(with(t0, {{0x9704, 0x10}, {0x9714, 0x14}, {0x95D0, 0x04}, {0x95DC, 0x06}}));
        d3[3] = coded(with(t0, {{0x9704, 0x12}, {0x970C, 0x34}, {0x9714, 0x4C}, {0x971C, 0x6E}, {0x95CC, 0x0A},
                                {0x95D0, 0x04}, {0x95F8, 0xD7}}));
        d3[4] = coded({{0x9000, 0x00}, {0x9280, 0x03}, {0x91D4, 0x00}, {0x95C0, 0x00}, {0x9730, 0x04}, {0x9284, 0x43},
                       {0x9288, 0x60}, {0x92B0, 0x60}});
        d3[5] = coded({{0x9000, 0x0E}, {0x9280, 0x02}, {0x92A8, 0x49}, {0x95C0, 0x00}, {0x9730, 0x04}, {0x9284, 0x43},
                       {0x9288, 0x60}, {0x92B0, 0x60}, {0x95D8, 0x0A}, {0x95DC, 0x0E}});
        d3[6] = coded(t6);
        d3[7] = coded(t7);
        d3[8] = coded(with(t7, {{0x9704, 0x04}, {0x970C, 0x34}, {0x9714, 0x3C}, {0x971C, 0x6E}}));
        // The three tables cover the same nine offsets, so loading one fully replaces another and
        // nothing is left over from the previous choice.
        dcti[0] = coded({{0x9600, 0x1C}, {0x9604, 0x07}, {0x9608, 0x63}, {0x960C, 0x76}, {0x9610, 0x65},
                         {0x9614, 0xFF}, {0x9618, 0x50}, {0x961C, 0x39}, {0x9620, 0x89}});
        dcti[1] = coded({{0x9600, 0x1F}, {0x9604, 0x07}, {0x9608, 0xB8}, {0x960C, 0x76}, {0x9610, 0x65},
                         {0x9614, 0xFF}, {0x9618, 0x00}, {0x961C, 0x27}, {0x9620, 0x33}});
        dcti[2] = coded({{0x9600, 0x1F}, {0x9604, 0x07}, {0x9608, 0x23}, {0x960C, 0x76}, {0x9610, 0x65},
                         {0x9614, 0xFF}, {0x9618, 0x00}, {0x961C, 0x39}, {0x9620, 0x27}});
    }
};

// Builds the tables on the first call and keeps them for the life of the program. They are not
// freed, so the data pointers handed to the loader stay valid.
const CombTables& tables()
{
    static const CombTables* t = new CombTables();
    return *t;
}

// ---- per-standard selection, [column][code]; column 0 composite, 1 other ----
constexpr uint8_t k1dField[2][8] = {{2, 4, 6, 4, 6, 6, 0, 7}, {0, 4, 6, 4, 6, 6, 15, 7}};
// Shared by the 2D and 3D set-ups; the 1D set-up has its own values above. Both are written
// through drvif_vdc_set_r903c_lo.
constexpr uint8_t kCombField[2][8] = {{0, 0, 0, 2, 1, 0, 0, 7}, {0, 0, 0, 2, 1, 0, 15, 7}};
constexpr uint8_t k1dIndex[8] = {0, 1, 0, 1, 0, 2, 1, 0};
// The 255 in the last row lies beyond the four comb tables: drvif_vdc_load_comb_table records it
// but writes no registers.
constexpr uint8_t kCombIndex[8] = {0, 1, 1, 1, 1, 1, 1, 255};
// The columns differ only in rows 0, 1, 3 and 6, the same codes the progressive counter serves.
// Row 0, for instance, takes table 0 for composite and table 6 otherwise.
constexpr uint8_t k3dIndex[2][8] = {{0, 2, 4, 3, 1, 5, 3, 4}, {6, 7, 4, 8, 1, 5, 8, 4}};
constexpr uint8_t k1dDcti[8] = {1, 0, 0, 0, 0, 0, 1, 0};
constexpr uint8_t k2dDcti[2][8] = {{1, 0, 0, 0, 0, 0, 1, 0}, {2, 0, 0, 0, 0, 0, 2, 0}};
constexpr uint8_t k3dDcti[2][8] = {{1, 0, 0, 1, 0, 0, 1, 0}, {2, 0, 0, 1, 0, 0, 1, 0}};
// kR90a0 bits 5:4, the same for every kind.
constexpr uint8_t k90a0[8] = {0, 1, 0, 1, 0, 1, 1, 0};
// 2D and 3D field rows: kIfdPathBits bits 7:5 and kR94c4 bits 3:1.
constexpr uint8_t k2d9018[8] = {2, 0, 0, 0, 0, 3, 0, 0};
// Differs from the 2D row in two places: row 5 drops from 3 to 0 and row 6 rises from 0 to 5.
constexpr uint8_t k3d9018[8] = {2, 0, 0, 0, 0, 0, 5, 0};
constexpr uint8_t k94c4[8] = {6, 0, 0, 0, 0, 0, 0, 0};

// Progressive-counter nominal counts (progressive, normal) of the codes the
// counter serves; other codes are not armed.
bool nominal_counts(uint8_t index, int32_t* progressive, int32_t* normal)
{
    // The outputs are written only when the result is true, so a caller must test it or preset
    // them. In row 0 the progressive count is 910 below the normal one (84534 - 83624).
    switch (index) {
    case 0: *progressive = 83624; *normal = 84534; return true;
    case 1: *progressive = 83100; *normal = 84009; return true;
    case 3: *progressive = 47924; *normal = 48841; return true;
    case 6: *progressive = 52884; *normal = 54019; return true;
    default: return false;
    }
}

// Yields 0-7 from the mode register, or 15 without a signal. Checking the signal first keeps a
// stale mode reading from choosing a table row.
uint8_t current_code()
{
    return drvif_vdc_get_status(VDC_STATUS_NO_SIGNAL) != 0 ? kNoSignalCode : drvif_vdc_get_mode(0);
}

// The table row of a standard code: 8-14 behave as 0, 15 as 6.
uint8_t table_index(uint8_t code) { return code <= 7 ? code : code == kNoSignalCode ? 6 : 0; }

// Must name the same codes as the cases of nominal_counts; otherwise the counter would run on
// counts that belong to another standard.
bool serves_counter(uint8_t code) { return code == 0 || code == 1 || code == 3 || code == 6; }

// Applies the watchdog's 1D settings and latches the verdict. leave_fh_1d drives the same three
// controls back, so a control added to one belongs in the other too.
void enter_fh_1d()
{
    puts("Fh 1D 1D 1D 1D 1D");
    drvif_vdc_set_r939c_b7(1);
    drvif_vdc_set_r9670_b57(1);
    drvif_vdc_set_r904c_op(9);
    fh_1d = 1;
}

void leave_fh_1d()
{
    puts("Fh 3D~~~~~");
    drvif_vdc_set_r939c_b7(0);
    drvif_vdc_set_r9670_b57(0);
    drvif_vdc_set_r904c_op(7);
    fh_1d = 0;
}

// Loads the whole-register table first and then adjusts single fields. The tables also write
// offset 0x9000, so drvif_vdc_set_standard_setup has to follow the load to keep its bits.
void per_standard_1d(uint8_t col, uint8_t i)
{
    drvif_vdc_load_1d_table(k1dIndex[i]);
    drvif_vdc_set_standard_setup(i);
    drvif_vdc_set_r903c_lo(k1dField[col][i]);
    // The 1D tables all load 0x03 at offset 0x9280; for this standard the low three bits go back
    // to 0.
    if (i == VDC_NTSC443)
        drvif_vdc_clear_r9280_b02();
    else if (i == VDC_SECAM)
        drvif_vdc_clear_r935c();
    drvif_vdc_set_r90a0_b45(k90a0[i]);
    drvif_vdc_load_dcti_table(k1dDcti[i]);
}

void per_standard_2d(uint8_t col, uint8_t i)
{
    // The 1D table goes in as a base and the comb table follows, so registers named by both end
    // with the comb table's value.
    if (i == VDC_NTSC50)
        drvif_vdc_load_1d_table(k1dIndex[VDC_NTSC50]);
    drvif_vdc_load_comb_table(kCombIndex[i]);
    drvif_vdc_set_standard_setup(i);
    drvif_vdc_set_r903c_lo(kCombField[col][i]);
    // Comb table 1 loads 0x02 at 0x9280 and 0x49 at 0x92A8. Clearing the low three bits afterwards
    // leaves 0x00 and 0x48, so these calls cannot move ahead of the load.
    if (i == VDC_NTSC443) {
        drvif_vdc_clear_r9280_b02();
        drvif_vdc_set_r92a8_b02(0);
    } else if (i == VDC_PAL) {
        drvif_vdc_set_xcc_threshold(8);
    } else if (i == VDC_SECAM) {
        drvif_vdc_clear_r935c();
    }
    drvif_vdc_set_r9018_b57(k2d9018[i]);
    drvif_vdc_set_r94c4_b13(k94c4[i]);
    drvif_vdc_set_r90a0_b45(k90a0[i]);
    drvif_vdc_load_dcti_table(k2dDcti[col][i]);
}

void per_standard_3d(uint8_t col, uint8_t i)
{
    // SECAM gets its 3D table without a comb table underneath; the other standards need the comb
    // table first because their 3D table overrides part of it. For composite row 0, offset 0x95C0
    // goes from 0x00 to 0x21.
    if (i != VDC_SECAM)
        drvif_vdc_load_comb_table(kCombIndex[i]);
    drvif_vdc_load_3d_table(k3dIndex[col][i]);
    drvif_vdc_set_standard_setup(i);
    drvif_vdc_set_r903c_lo(kCombField[col][i]);
    switch (i) {
    case VDC_NTSC:
        drvif_vdc_set_xcc_threshold(3);
        drvif_vdc_set_r9280_b3(0);
        break;
    case VDC_PAL_M:
    case VDC_PAL_N: drvif_vdc_set_r9280_b3(1); break;
    case VDC_NTSC443:
        drvif_vdc_clear_r9280_b02();
        drvif_vdc_set_r92a8_b02(0);
        break;
    case VDC_PAL: drvif_vdc_set_r9280_b3(0); break;
    case VDC_SECAM:
        drvif_vdc_clear_r935c();
        // Undoes the enable that comb_set issued for every 3D set-up before calling here.
        drvif_vdc_set_xcc_enable(0);
        break;
    default: break;
    }
    drvif_vdc_set_r9018_b57(k3d9018[i]);
    drvif_vdc_set_r94c4_b13(k94c4[i]);
    drvif_vdc_set_r90a0_b45(k90a0[i]);
    drvif_vdc_load_dcti_table(k3dDcti[col][i]);
    if (i == VDC_NTSC) {
        drvif_vdc_set_block9c4c(5);
        drvif_vdc_set_block9c38(0);
        // Loading the preset does not switch the function on, so the enable follows as a separate
        // step. For composite NTSC the switch is left as it was.
        if (col == 1) {
            drvif_vdc_load_dctieh_table(2);
            drvif_vdc_set_tv_dctieh(1);
        }
    } else if (i == VDC_PAL) {
        drvif_vdc_set_block9c4c(5);
        drvif_vdc_set_block9c38(1);
        drvif_vdc_set_tv_dctieh(0);
    } else {
        drvif_vdc_set_tv_dctieh(0);
    }
    int32_t progressive, normal;
    if (nominal_counts(i, &progressive, &normal)) {
        // Arms the counter with the count that fits the scan seen now, so the next Cennum_Counter
        // call does not take the present state for a change. Codes without nominal counts leave
        // the old values in place.
        const bool prog = drvif_vdc_get_status(VDC_STATUS_PROGRESSIVE) != 0;
        g_nominal = prog ? progressive : normal;
        g_progressive = prog ? 1 : 0;
        g_upper = 580;
        g_lower = -1200;
    }
}

// Common path of the 1D, 2D and 3D set-ups: skip if already in force, prepare, load the tables for
// the standard, then record the result. The record is written last and serves as the skip test of
// the next call.
void comb_set(uint8_t dimension, uint8_t source)
{
    const uint8_t code = current_code();
    // The record holds the code in the high nibble and the dimension in the low one; code 3 in 3D
    // is 0x33. The source is not part of it. A record of 0 matches no dimension, so clearing it
    // makes the next call program everything again.
    const uint8_t recorded = Scaler_GetYcSeparationStatus();
    if ((recorded >> 4) == code && (recorded & 0xf) == dimension)
        return;
    const uint8_t col = source == kSrcAv ? 0 : 1;
    drvif_vdc_comb_prepare();
    if (dimension == 1) {
        // per_standard_1d does not write these two fields, so values left by an earlier 2D or 3D
        // set-up have to be cleared here.
        drvif_vdc_set_r9018_b57(0);
        drvif_vdc_set_r94c4_b13(0);
    } else {
        drvif_vdc_3d_memory_off();
    }
    if (dimension == 3) {
        drvif_vdc_set_xcc_enable(1);
        update(kR95ac, 0, 0x80);
    }
    // Only the table row is folded. The record below keeps the raw code, so going from no signal
    // (15, row 6) to code 6 still counts as a change and reprograms.
    const uint8_t i = table_index(code);
    if (dimension == 1)
        per_standard_1d(col, i);
    else if (dimension == 2)
        per_standard_2d(col, i);
    else
        per_standard_3d(col, i);
    const uint8_t status = uint8_t(code << 4 | dimension);
    Scaler_SetYcSeparationStatus(status);
    printf("[vdc] %xD Set: %x\n", dimension, status);
    if (dimension == 3) {
        drvif_vdc_set_r9684_b6();
        // Drift gathered under the previous set-up says nothing about this one, so the count
        // starts from zero.
        g_accumulator = 0;
    }
}

}  // namespace

// ---- decision ----

void drvif_vdc_select_comb(uint8_t source, uint8_t enable3d)
{
    // A factory-forced comb stays in place because the decision ends here, before the watchdog
    // runs.
    if (factory_lock == 1)
        return;
    const uint32_t flags = (drvif_vdc_get_flag(6) | drvif_vdc_get_flag(7)) & 0xff;
    const uint8_t colorLock = uint8_t(drvif_vdc_get_status(VDC_STATUS_COLOR_LOCK));
    // Called even when the flags or the colour lock already demand 1D, so the watchdog's counter
    // advances on every unlocked-by-factory pass.
    const uint8_t fh = drvif_vdc_fh_check();
    if (flags != 0 || colorLock == 0 || fh == 1)
        drvif_vdc_comb_set_1d(source);
    else
        drvif_vdc_select_comb_2d3d(enable3d, source);
}

// Checks whether cdto minus hdto lies inside the window of the standard and debounces the answer
// with a counter. Once settled, it takes two more passes one way than the other to flip the
// verdict, so alternating readings change nothing.
uint8_t drvif_vdc_fh_check()
{
    const uint32_t locked = drvif_vdc_get_status(VDC_STATUS_HV_LOCK);
    // Without h/v lock the measurement is meaningless; the last verdict and the counter are kept
    // as they are.
    if (locked == 0) {
        printf("[Fh] h/v unlock return : %x\n", locked);
        return fh_1d;
    }
    const uint8_t standard = drvif_vdc_get_mode(0);
    const uint8_t noise = drvif_vdc_get_noise_level();
    struct Window {
        uint32_t low, high;
    };
    // A window left at zero marks a standard that is not watched; such a standard drops a latched
    // 1D verdict at once.
    Window w{0, 0};
    switch (standard) {
    case VDC_NTSC: w = {0x1D18000, 0x20F6000}; break;
    case VDC_PAL_M: w = {0x1C79F00, 0x2062A00}; break;
    case VDC_PAL_N: w = {0x1DD0000, 0x210D000}; break;
    case VDC_PAL: w = {0x9F08EAC, 0xA208000}; break;
    default: break;
    }
    if (noise < 18 && w.high != 0) {
        const uint32_t hdto = drvif_vdc_get_hdto();
        // Unsigned subtraction: a cdto just below hdto wraps to a huge value and so counts as
        // outside the window. For NTSC a difference of 0x1F00000 is inside.
        const uint32_t d = drvif_vdc_get_cdto() - hdto;
        if (d > w.low && d < w.high) {
            // The counter is held at 1 after good passes and at 2 after bad ones. From 2, two good
            // passes (1, then 0) leave 1D; from 1, two bad passes (2, then 3) enter it. Starting
            // at 5, the very first bad pass enters 1D.
            if (--g_fh_counter == 0) {
                g_fh_counter = 1;
                if (fh_1d != 0)
                    leave_fh_1d();
            }
        } else if (++g_fh_counter >= 3) {
            g_fh_counter = 2;
            if (fh_1d != 1)
                enter_fh_1d();
        }
    } else if (fh_1d != 0) {
        leave_fh_1d();
    }
    return fh_1d;
}

void drvif_vdc_select_comb_2d3d(uint8_t enable3d, uint8_t source)
{
    // The counter runs only if the comb recorded by an earlier pass is 3D. A noise level of 49 or
    // more, or a code without counts, discards the sum so far so that doubtful samples do not add
    // up.
    if ((Scaler_GetYcSeparationStatus() & 0xf) == 3) {
        const uint8_t code = current_code();
        if (serves_counter(code) && drvif_vdc_get_noise_level() < 49)
            Cennum_Counter(code);
        else
            g_accumulator = 0;
    }
    if (enable3d != 0)
        drvif_vdc_comb_set_3d(source);
    else
        drvif_vdc_comb_set_2d(source);
}

// Adds the difference between the measured and nominal count on each call and watches the sum. A
// single odd sample is tolerated, while a small constant error eventually reaches a bound.
void Cennum_Counter(uint8_t code)
{
    const bool prog = drvif_vdc_get_status(VDC_STATUS_PROGRESSIVE) != 0;
    int32_t progressive = 83624, normal = 84534;
    nominal_counts(code, &progressive, &normal);
    // On a change of scan type the sum is dropped together with the old nominal, since differences
    // against two nominals cannot be mixed.
    if (prog && g_progressive == 0) {
        g_nominal = progressive;
        g_accumulator = 0;
        g_progressive = 1;
        puts("\n===== progressive scan detected ===== ");
    } else if (!prog && g_progressive == 1) {
        g_nominal = normal;
        g_accumulator = 0;
        g_progressive = 0;
        puts("\n  proscan to normal setting ");
    }
    const int32_t sample = int32_t(reg_get(reg_field(kR9740, 15, 0)) + reg_get(reg_field(kR9744, 15, 0)));
    // The unsigned arithmetic keeps an overflow well defined. With a nominal of 84534 and samples
    // of 84634 the sum grows by 100 a call: 500 after five calls is within bounds, 600 after six
    // reaches the upper one of 580.
    g_accumulator = int32_t(uint32_t(g_accumulator) + uint32_t(sample) - uint32_t(g_nominal));
    if (g_lower < g_accumulator && g_accumulator < g_upper)
        return;
    printf("\n [Cennum_Counter] %d\n", g_accumulator);
    // Only the sum restarts; the nominal count, the bounds and the comb set-up stay.
    g_accumulator = 0;
    puts("\n memory reset !!");
}

void drvif_vdc_comb_set_3d(uint8_t source) { comb_set(3, source); }
void drvif_vdc_comb_set_2d(uint8_t source) { comb_set(2, source); }
void drvif_vdc_comb_set_1d(uint8_t source) { comb_set(1, source); }

void drvif_vdc_3d_disable()
{
    // Bit 2 reads 0 while the memory is in use, because drvif_vdc_3d_memory_off writes 4. The comb
    // kind is cleared before the memory is switched off.
    if (reg_get(reg_field(kCombMemory, 2, 2)) == 0) {
        update(kCombKind, 0x3, 0);
        drvif_vdc_3d_memory_off();
        puts("\n [VDC] 3D disable!! memory off ");
    }
    // Compares the whole byte, so only code 0 in 2D is skipped here. For other codes, such as
    // 0x32, comb_set makes its own check and returns if nothing changed.
    if (Scaler_GetYcSeparationStatus() != 2)
        drvif_vdc_comb_set_2d(kSrcAv);
}

void drvif_vdc_comb_force(uint8_t type)
{
    // Set before the comb is programmed, so the normal decision no longer replaces the forced
    // choice.
    factory_lock = 1;
    switch (type) {
    case 3: drvif_vdc_comb_set_3d(kSrcAv); break;
    case 4:
        // Type 4 starts from the full 3D set-up and then overrides the kind. Recording dimension
        // 4, which comb_set never asks for, makes the next set-up run in full.
        drvif_vdc_comb_set_3d(kSrcAv);
        IoReg_Write32(kCombKind, 2);
        Scaler_SetYcSeparationStatus(4);
        break;
    case 2: drvif_vdc_comb_set_2d(kSrcAv); break;
    default:
        IoReg_Write32(kCombKind, 0);
        drvif_vdc_comb_set_1d(kSrcAv);
        break;
    }
}

// Factory mode locks the comb whatever the value; only the decoder reset
// unlocks it.
int scaler_3d_talbe_Factory_Mode(uint32_t value)
{
    factory_lock = 1;
    return printf("enter scaler_3d_talbe_Factory_Mode value==%d\n", int(uint8_t(value)));
}

int drvif_vdc_3d_table_factory_mode(uint32_t value) { return scaler_3d_talbe_Factory_Mode(value); }

uint8_t drvif_vdc_get_comb_mode()
{
    // Kind 0 covers both 1D and 2D, which are told apart by the low bits of kR9280: the 1D tables
    // load 3 there, the comb tables 0 or 2.
    switch (reg_get(reg_field(kCombKind, 1, 0))) {
    case 2: return 4;
    case 1: return 3;
    case 3: return 0;
    default: return reg_get(reg_field(kR9280, 1, 0)) == 3 ? 1 : 2;
    }
}

// ---- table loaders and small writers ----

void drvif_vdc_load_1d_table(uint8_t index)
{
    drvif_vdc_load_reg_table(tables().d1[index == 1 || index == 2 ? index : 0].data());
}

// The index is recorded even if it is above 3 and nothing is loaded, so the getter reports what
// was asked for, not what the registers hold.
void drvif_vdc_load_comb_table(uint8_t index)
{
    g_comb_table = index;
    if (index <= 3)
        drvif_vdc_load_reg_table(tables().comb[index].data());
}

void drvif_vdc_set_comb_table(uint8_t index) { drvif_vdc_load_comb_table(index); }

void drvif_vdc_load_3d_table(uint8_t index) { drvif_vdc_load_reg_table(tables().d3[index <= 8 ? index : 0].data()); }

void drvif_vdc_load_dcti_table(uint8_t index)
{
    // Keeps the raw index; values other than 1 and 2 load table 0 but are still returned unchanged
    // by drvif_vdc_get_dcti_table.
    g_dcti_table = index;
    drvif_vdc_load_reg_table(tables().dcti[index == 1 || index == 2 ? index : 0].data());
}

void drvif_vdc_select_dcti_table(uint8_t index) { drvif_vdc_load_dcti_table(index); }
uint8_t drvif_vdc_get_comb_table() { return g_comb_table; }
uint8_t drvif_vdc_get_dcti_table() { return g_dcti_table; }

void drvif_vdc_comb_prepare()
{
    // Every set-up starts with 8 here; the SECAM branches clear it to 0 later, so this has to come
    // first.
    write(reg_field(kR935c, 7, 0), 8);
    drvif_vdc_set_r9340_b01(0);
}

void drvif_vdc_3d_memory_off()
{
    // The value read is discarded. The write replaces the whole register, and its bit 2 is what
    // drvif_vdc_3d_disable tests.
    IoReg_Read32(kCombMemory);
    IoReg_Write32(kCombMemory, 4);
}

void drvif_vdc_set_r9340_b01(uint8_t v) { write(reg_field(kR9340, 1, 0), v); }
void drvif_vdc_set_r9280_b3(uint8_t v) { write(reg_field(kR9280, 3, 3), v); }
void drvif_vdc_clear_r9280_b02() { write(reg_field(kR9280, 2, 0), 0); }
void drvif_vdc_clear_r935c() { write(reg_field(kR935c, 7, 0), 0); }
void drvif_vdc_set_r92a8_b02(uint8_t v) { write(reg_field(kR92a8, 2, 0), v); }
void drvif_vdc_set_r90a0_b45(uint8_t v) { write(reg_field(kR90a0, 5, 4), v); }
void drvif_vdc_set_r9684_b6() { update(kR9684, 0, 1u << 6); }
uint8_t drvif_vdc_get_r9684_b6() { return uint8_t(reg_get(reg_field(kR9684, 6, 6))); }
uint8_t drvif_vdc_read_r9684_b6() { return drvif_vdc_get_r9684_b6(); }

// Reads all five registers, changes the fields and then writes them back, keeping bits outside the
// fields. The last register is replaced whole. The low seven bits of the first become 0x62 for 0
// and 0x63 for any other argument.
void drvif_vdc_set_block9c38(uint8_t on)
{
    constexpr uint32_t kRegs[5] = {kR9c38, kR9c3c, kR9c40, kR9c44, kR9c48};
    uint32_t v[5];
    for (int i = 0; i < 5; ++i)
        v[i] = IoReg_Read32(kRegs[i]);
    v[0] = (v[0] & ~field_mask(6, 0)) | (3u << 5) | (1u << 1) | (on != 0 ? 1u : 0u);
    v[1] = (v[1] & ~field_mask(15, 0)) | 0x2814;
    v[2] = (v[2] & ~field_mask(7, 0)) | 0x32;
    v[3] = (v[3] & ~field_mask(23, 0)) | 0x2D2823;
    v[4] = 0x1E19140F;
    for (int i = 0; i < 5; ++i)
        IoReg_Write32(kRegs[i], v[i]);
}

// Builds six register images from defaults, lets the level adjust them and writes each register
// once. A level of 0 or less clears bit 0 of the first register, 1 to 10 scales the fields, and
// anything higher puts both bytes of the fifth at 0xFF.
void drvif_vdc_set_block9c4c(int32_t level)
{
    uint32_t v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = IoReg_Read32(kR9c4c + 4 * uint32_t(i));
    v[0] = field_bits(9, 9).put(v[0], 0);
    v[0] = field_bits(8, 8).put(v[0], 1);
    v[0] = field_bits(5, 5).put(v[0], 0);
    v[0] = field_bits(4, 4).put(v[0], 1);
    v[0] = field_bits(3, 2).put(v[0], 2);
    v[0] = field_bits(1, 1).put(v[0], 1);
    v[1] = field_bits(26, 24).put(v[1], 0);
    v[1] = field_bits(23, 16).put(v[1], 0x1E);
    v[1] = field_bits(10, 8).put(v[1], 1);
    v[1] = field_bits(7, 0).put(v[1], 0x1E);
    v[2] = field_bits(23, 16).put(v[2], 0xFF);
    v[2] = field_bits(10, 8).put(v[2], 5);
    v[2] = field_bits(7, 0).put(v[2], 0x0A);
    v[3] = field_bits(28, 20).put(v[3], 0x7E);
    v[3] = field_bits(16, 8).put(v[3], 0x0A);
    v[3] = field_bits(7, 0).put(v[3], 0xB7);
    v[4] = field_bits(15, 8).put(v[4], 0x20);
    v[4] = field_bits(7, 0).put(v[4], 0x20);
    v[5] = field_bits(27, 18).put(v[5], 8);
    v[5] = field_bits(17, 8).put(v[5], 0x10);
    v[5] = field_bits(7, 0).put(v[5], 1);
    if (level <= 0) {
        v[0] = field_bits(0, 0).put(v[0], 0);
    } else if (level <= 10) {
        const uint32_t l = uint32_t(level);
        v[0] = field_bits(0, 0).put(v[0], 1);
        // Level 5 gives 32, 8 and 16, exactly the defaults set above. Level 10 gives 57, 13 and
        // 26, and from level 6 on the low byte of the last register is 0 instead of 1.
        v[4] = field_bits(15, 8).put(v[4], 5 * l + 7);
        v[4] = field_bits(7, 0).put(v[4], 5 * l + 7);
        v[5] = field_bits(27, 18).put(v[5], l + 3);
        v[5] = field_bits(17, 8).put(v[5], 2 * l + 6);
        if (level >= 6)
            v[5] = field_bits(7, 0).put(v[5], 0);
    } else {
        v[0] = field_bits(0, 0).put(v[0], 1);
        v[4] = field_bits(15, 8).put(v[4], 0xFF);
        v[4] = field_bits(7, 0).put(v[4], 0xFF);
    }
    for (int i = 0; i < 6; ++i)
        IoReg_Write32(kR9c4c + 4 * uint32_t(i), v[i]);
}
