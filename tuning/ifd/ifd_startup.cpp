// IF demodulator start-up and parameter block.
#include "tuning/ifd/ifd_startup.h"

#include <cstdio>
#include <cstring>

#include "platform/io_reg.h"
#include "tuning/ifd/ifd_channel.h"
#include "tuning/ifd/ifd_debug.h"
#include "tuning/ifd/ifd_globals.h"
#include "tuning/ifd/ifd_regs.h"
#include "tuning/ifd/ifd_tasks.h"

// One record per configured tuner. g_ifd_user_data is a copy of the active one, not a reference: a
// change to the copy does not reach the board record and is lost when a record is copied in again.
IFD_USER_DATA g_ifd_board_user_data[TUNER_MAX_NUMBER];
IFD_USER_DATA g_ifd_user_data;

namespace {

// ---- constant coefficient tables -----------------------------------------------------

const int16_t kVfA[IFD_VIDEO_FILTER_TAPS] = {
    -17,  -30,  21,  45,   -55,   -46,  115,  6,     -178, 98,    197,  -261,  -111, 425,
    -118, -484, 457, 331,  -782,  80,   908,  -664,  -672, 1203,  39,   -1416, 830,  1095,
    -1604, -235, 1910, -905, -1517, 1886, 476, -2271, 861, 1838, -1973, -704, 2404};
const int16_t kVfB[IFD_VIDEO_FILTER_TAPS] = {
    0,   0,    87,  184,  39,   -58,   -42,   183,  -276,  242,  -72,   -147, 282,  -253,
    109, 4,    36,  -197, 301,  -156,  -252,  702,  -870,  590,  -11,   -481, 563,  -262,
    -25, -149, 851, -1582, 1550, -284, -1867, 3757, -4087, 2283, 994,  -4108, 5381};
const int16_t kEqA0[IFD_EQ_A_TAPS] = {
    -1,  10,  25,   2,   -26, 3,    26,   -15, -19,  26,  4,    -29,  16,  19,   -30,  1,   30,   -23,  -13,
    34,  -13, -25,  32,  0,   -33,  27,   13,  -38,  18,  25,   -38,  6,   34,   -35,  -6,  42,   -28,  -19,
    45,  -18, -31,  46,  -6,  -42,  43,   7,   -51,  36,  22,   -56,  26,  37,   -59,  13,  51,   -57,  -3,
    63,  -52, -21,  74,  -42, -41,  81,   -28, -62,  85,  -9,   -83,  83,  15,   -104, 77,  44,   -124, 63,
    79,  -143, 41,  123, -160, 7,   178,  -174, -46, 253, -186, -135, 372, -195, -320, 637, -200, -1015, 2352,
    5260};
const int16_t kEqA1[IFD_EQ_A_TAPS] = {
    -18,  -12, 19,   -8,  -8,   18,   -16,  3,    11,  -19, 17,  -5,  -10,  20,  -20, 10,  6,    -19, 23,
    -17,  2,   15,   -25, 23,   -11,  -7,   23,   -29, 21,  -4,  -16, 30,   -30, 17,  5,   -25,  35,  -30,
    11,   14,  -34,  39,  -27,  2,    25,   -42,  42,  -23, -7,  36,  -51,  43,  -16, -19, 49,   -58, 42,
    -7,   -34, 62,   -65, 39,   6,    -52,  78,   -72, 33,  23,  -74, 96,   -77, 23,  47,  -103, 118, -82,
    5,    83,  -145, 149, -86,  -26,  143,  -214, 199, -88, -89, 269, -370, 322, -90, -306, 794, -1265,
    1605, 6463};
const int16_t kEqB0[IFD_EQ_B_TAPS] = {0, 0, 0,  0, -1, 0, 0,  0,   0, 0,  0,   1,   0,  -1,  1,   1,
                                      -2, 0, 1, -1, 1,  -1, -3, 7, 1, -16, 8, 26, -36, -37, 144, 275};
const int16_t kEqB1[IFD_EQ_B_TAPS] = {0,  -1, 1,  -1, 0, 0, 0,   0,  1,  -1, 0,   0,   -1, 0,  1,  -2,
                                      2, -1, -1, 1,  0, -3, 6, -5, 1, 3, 0, -12, 34, -61, 82, 421};
const int16_t kEqB2[IFD_EQ_B_TAPS] = {1, -1, 2, -2, 2, -1, 1, 0, 0, 1,  -1, 2,  -2, 1,  1,   -2,
                                      3, -2, 1, 0,  0, 1,  -1, 4, -6, 9, -4, -3, 25, -35, 110, 305};

// A block stores the number, not a pointer. The kind has to match as well, because the loaders
// read a fixed count (41, 96 or 32 entries) and no length is kept here.
struct CoefTable {
    uint32_t number;
    IfdCoefKind kind;
    const int16_t* values;
};
const CoefTable kCoefTables[] = {
    {IFD_TABLE_VF_A, IfdCoefKind::VideoFilter, kVfA}, {IFD_TABLE_VF_B, IfdCoefKind::VideoFilter, kVfB},
    {IFD_TABLE_EQA_0, IfdCoefKind::EqA, kEqA0},       {IFD_TABLE_EQA_1, IfdCoefKind::EqA, kEqA1},
    {IFD_TABLE_EQB_0, IfdCoefKind::EqB, kEqB0},       {IFD_TABLE_EQB_1, IfdCoefKind::EqB, kEqB1},
    {IFD_TABLE_EQB_2, IfdCoefKind::EqB, kEqB2},
};

// ---- the default record ----------------------------------------------------------------

template <typename T, size_t N>
void fill(T (&array)[N], T value)
{
    // Sets every entry; the array length comes from the argument type, so a resized field needs no
    // change in the callers.
    for (T& v : array)
        v = value;
}

template <typename T, size_t N, typename V, size_t M>
void copy(T (&array)[N], const V (&values)[M])
{
    // A list that is too short or too long stops the build instead of leaving slots at 0.
    static_assert(M == N, "one value per entry");
    for (size_t i = 0; i < N; ++i)
        array[i] = T(values[i]);
}

void build_default_record(IFD_USER_DATA& u)
{
    // Whatever is not set below stays 0, including the whole tuner entry, which
    // drvif_ifd_user_data_init fills in afterwards.
    memset(&u, 0, sizeof u);
    u.magic = IFD_USER_DATA_MAGIC;
    u.agc_type = 4;
    fill(u.if_agc_band, uint16_t(2560));
    // Bands 0 to 2 are then given lower minimums, so the bands from 3 up keep 34.
    fill(u.pga_min_band, uint16_t(34));
    u.pga_min_band[0] = 0;
    u.pga_min_band[1] = 7;
    u.pga_min_band[2] = 25;
    u.scan_pga_threshold = 90;
    u.scan_rf_agc_max = 3840;
    u.scan_offset_spread_max = 256;
    u.reserved116 = 16;
    // Slot 6 alone takes table B. The register start-up uses slot 4, which is table A.
    copy(u.video_filter, {IFD_TABLE_VF_A, IFD_TABLE_VF_A, IFD_TABLE_VF_A, IFD_TABLE_VF_A, IFD_TABLE_VF_A,
                          IFD_TABLE_VF_A, IFD_TABLE_VF_B, IFD_TABLE_VF_A});
    // Read as one word these are 0x16275927. They are stored one per byte, because the block has a
    // separate field for each nibble.
    const uint8_t r008[] = {1, 6, 2, 7, 5, 9, 2, 7};  // the nibbles from the top
    uint8_t* nibble[] = {&u.r008_b28, &u.r008_b24, &u.r008_b20, &u.r008_b16,
                         &u.r008_b12, &u.r008_b8,  &u.r008_b4,  &u.r008_b0};
    for (size_t i = 0; i < sizeof r008; ++i)
        *nibble[i] = r008[i];
    u.r050_b16 = 8;
    u.reserved128 = 82;
    copy(u.cr_loop_gain_sel, {4, 4, 4, 0, 4});
    copy(u.group_delay_sel, {11, 12, 1, 0});
    copy(u.eq_a_table, {IFD_TABLE_EQA_0, IFD_TABLE_EQA_1, IFD_TABLE_EQA_1, IFD_TABLE_EQA_1, IFD_TABLE_EQA_1});
    copy(u.audio_bp_sel, {23, 22, 0});
    copy(u.r600_b0_sel, {1, 3, 3});
    copy(u.eq_b_table, {IFD_TABLE_EQB_0, IFD_TABLE_EQB_1, IFD_TABLE_EQB_2, IFD_TABLE_EQB_1});
    // The block holds register units, not parameter units: 7424 appears as 7424 >> 5 = 232 through
    // the parameter getter.
    fill(u.rf_agc_max_band, uint16_t(7424));
    fill(u.r184_band, uint16_t(1024));
    u.r130_b16 = 8191;
    u.r108_b13 = 1;
    u.r108_b12 = 1;
    fill(u.r118_sel, uint16_t(768));
    // Register units again: the parameter getter shifts right by 3, so 272 reads as 34 and the
    // 1936 below as 242.
    u.r110_b0 = 272;
    u.r154_b0 = 1936;
    u.r12c_b4 = 23;
    u.r12c_b0 = 1;
    u.r12c_b24 = 5;
    u.r114_b4 = 15;
    u.r1a0_b8 = 1;
    u.r1a0_b20 = 3;
    u.r1a0_b16 = 7;
    u.dgain_step = 15;
    // This fills the 12-bit field, so ifd_set_r1f4_b16 also sets its enable bit. r1f4_b0 stays 0,
    // which leaves the enable of the lower field off.
    u.r1f4_b16 = 4095;
    u.r174_b24 = 6;
    u.r174_b12 = 1;
    u.r174_b0 = 1472;
    u.r178_b0 = 3;
    u.r208_b16 = 127;
    u.r208_b4 = 15;
    u.r208_b0 = 1;
    u.r20c_b0 = 256;
    u.r210_b12 = 16;
    u.r210_b0 = 64;
    u.r214_b12 = 112;
    u.r214_b0 = 8;
    u.r1d4_b0 = 4;
    u.scan_clamp_mode = 6;
    u.clamp_mode = 2;
    u.r040_b4 = 1;
    u.afe04c_b0 = 6;
    u.afc_mislock_steps = 3;
    u.afc_stage_period = 15;
    u.afc_range = 1;
}

// AGC type of the block by the tuner's AGC option.
uint8_t agc_type_of(uint8_t agcOption)
{
    // Options 0 to 3 index the table, and a larger option falls back to 4, the same type the
    // default record starts with.
    const uint8_t kAgcTypes[] = {4, 3, 1, 3};
    return agcOption < sizeof kAgcTypes ? kAgcTypes[agcOption] : 4;
}

// The configured tuner count is capped at the array size, so loops over the board records and
// gTunerData stay in bounds.
uint8_t board_records() { return gTunerNo < TUNER_MAX_NUMBER ? gTunerNo : TUNER_MAX_NUMBER; }

// The tuner entry the default record copies: the first configured tuner of
// the default ID, else the first configured tuner; -1 when none is.
int default_tuner_entry()
{
    // The lowest matching index wins when two tuners share the default ID.
    for (uint8_t i = 0; i < board_records(); ++i)
        if (gTunerData[i].ID == TUNER_DEFAULT_ID)
            return i;
    // Without a match entry 0 serves, provided that a tuner is configured; the caller tests for -1
    // before indexing.
    return board_records() > 0 ? 0 : -1;
}

// The table a block names, or null with a message when it names none of
// that kind.
const uint16_t* named_table(uint32_t ref, IfdCoefKind kind, const char* what)
{
    // A wrong reference gives a message and null. The callers then skip the load, so the
    // coefficients already in the hardware stay in use.
    const uint16_t* table = ifd_coef_table(ref, kind);
    if (table == nullptr)
        printf("[IFD] %s table %u unknown, not loaded\n", what, unsigned(ref));
    return table;
}

// Register values of the initialisation.
constexpr uint32_t kCrFreqRange = 364;
constexpr uint32_t kNcoInvert = 1;
constexpr uint32_t kClampModeInit = 6;
constexpr uint32_t kClampOffsetLimit = 8191;
constexpr uint32_t kClampOffsetPreset = 0x3500;
constexpr uint32_t kAgcHoldStart = 158;  // 0xb8032100 while the AGC is set up
constexpr uint32_t kAgcHoldEnd = 254;    // and after
constexpr uint32_t kDgainSpeed = 4;
constexpr uint32_t kR184Init = 1024;

// Fields of registers the initialisation sets by bits only.
constexpr RegField<> r014_b0{IFD_REG(0x014), 0, 17};
constexpr RegField<> r0a0_b20{IFD_REG(0x0a0), 20, 1};
constexpr RegField<> r0b0_b8{IFD_REG(0x0b0), 8, 1};
constexpr RegField<> r108_b0{IFD_REG(0x108), 0, 12};
constexpr RegField<> r10c_b0{IFD_REG(0x10c), 0, 12};

// The parts are simply joined, so low has to fit in 16 bits or it would change the high half.
uint32_t halves(uint32_t high, uint32_t low) { return (high << 16) | low; }

}  // namespace

const uint16_t* ifd_coef_table(uint32_t ref, IfdCoefKind kind)
{
    // Number and kind both have to match: a video filter number asked for as equaliser A gives
    // null. The cast keeps the bit patterns, so negative coefficients go out in two's complement.
    for (const CoefTable& t : kCoefTables)
        if (t.number == ref && t.kind == kind)
            return reinterpret_cast<const uint16_t*>(t.values);
    return nullptr;
}

void ifd_load_video_filter_ref(uint32_t enable, uint32_t ref)
{
    // With an unknown reference the enable is not applied either; the filter keeps its previous
    // state.
    if (const uint16_t* table = named_table(ref, IfdCoefKind::VideoFilter, "video filter"))
        ifd_load_video_filter(enable, table);
}

void ifd_load_eq_a_ref(uint32_t enable, uint32_t ref)
{
    if (const uint16_t* table = named_table(ref, IfdCoefKind::EqA, "equaliser A"))
        ifd_load_eq_a(enable, table);
}

bool ifd_load_eq_b_ref(uint32_t ref)
{
    const uint16_t* table = named_table(ref, IfdCoefKind::EqB, "equaliser B");
    // The loader leaves the equaliser off, so the result tells the caller whether there is a fresh
    // table to switch on.
    if (table != nullptr)
        ifd_load_eq_b(table);
    return table != nullptr;
}

// Goes through the active record, so the answer changes as soon as another record is activated. It
// can be null, as drvif_ifd_user_data_select allows for.
TUNER_MODULE* ifd_active_tuner() { return tuner_module_get(g_ifd_user_data.tuner.module); }

void drvif_ifd_init()
{
    ifd_debug(IFD_DEBUG_INIT, "drvif_ifd_init()");
    // The order matters. The default record copies gTunerData, so the tuner data has to be filled
    // before the user data, and the activation has to come before anything that reads
    // g_ifd_user_data, such as ifd_active_tuner and the register start-up.
    drvif_ifd_reset_state();
    drv_ifd_tuner_data_init();
    drv_ifd_tuner_BuildTuner();
    drvif_ifd_user_data_init();
    drvif_ifd_user_data_activate(g_tuner_selected_id);
    // Without a ready tuner the demodulator registers are left alone, and the module calls below
    // are not reached.
    if (!drvif_ifd_tuner_ready())
        return;
    TUNER_MODULE* m = ifd_active_tuner();
    m->Initialize(m);
    drvif_ifd_init_registers();
    // Preset to a value other than 0, so a module that does not fill it in is not taken for kind
    // 0.
    uint8_t kind = 0xff;
    m->GetTunerType(m, &kind);
    // A tuner of kind 0 is parked at the top of its frequency range until a channel is set.
    if (kind == 0)
        m->SetRfFreqHz(m, g_ifd_user_data.tuner.freqMax);
}

void drvif_ifd_reset_state()
{
    // Resets software state alone and writes no register, so it can run before the demodulator has
    // power.
    ifd_drv_state.cur_standard = IFD_STANDARD_NONE;
    ifd_drv_state.group_delay_mode = IFD_GROUP_DELAY_NONE;
    g_afc_stage_count = 0;
    g_afc_curr_freq = 0;
    g_afc_base_freq = 0;
    g_afc_direction = 0;
}

void drvif_ifd_user_data_init()
{
    ifd_debug(IFD_DEBUG_INIT, "\n[IFD] user data init ");
    // Just record 0 is given defaults here; the other board records are not touched.
    int entry = default_tuner_entry();
    IFD_USER_DATA def;
    build_default_record(def);
    IFD_USER_DATA& board = g_ifd_board_user_data[0];
    // The magic marks a record that has already been filled in. It is kept whole, with its tuner
    // entry and AGC type.
    if (board.magic == IFD_USER_DATA_MAGIC)
        return;  // a record placed before start-up stays
    board = def;
    // With no tuner configured the record keeps its zeroed tuner entry and AGC type 4. Otherwise
    // the type follows the tuner's option, for example option 2 gives type 1.
    if (entry >= 0) {
        board.tuner = gTunerData[entry];
        board.agc_type = agc_type_of(board.tuner.agcOption);
    }
}

void drvif_ifd_user_data_activate(uint8_t id)
{
    // The loop does not stop at a match: if two records share the ID, both are marked active and
    // the later one is copied. With no match the flags end up 0 and g_ifd_user_data keeps its old
    // contents.
    for (uint8_t i = 0; i < board_records(); ++i) {
        IFD_USER_DATA& r = g_ifd_board_user_data[i];
        r.tuner.active = 0;
        if (r.tuner.ID == id) {
            // Set before the copy, so that the active record carries the flag too.
            r.tuner.active = 1;
            g_ifd_user_data = r;
        }
    }
}

void drvif_ifd_user_data_select(uint8_t index)
{
    // Refused before the flags are cleared, so a bad index leaves the current selection intact.
    if (index >= board_records()) {
        printf("[IFD] user data %d out of range (%d records)\n", index, board_records());
        return;
    }
    for (uint8_t i = 0; i < board_records(); ++i)
        g_ifd_board_user_data[i].tuner.active = 0;
    g_ifd_board_user_data[index].tuner.active = 1;
    // The copy replaces the active record, including parameter values recorded in it since the
    // last activation. The tuner is initialised again afterwards, but the demodulator registers
    // are not rewritten here.
    g_ifd_user_data = g_ifd_board_user_data[index];
    if (TUNER_MODULE* m = ifd_active_tuner())
        m->Initialize(m);
}

uint8_t drvif_ifd_user_data_find(uint8_t id)
{
    // The first match wins. The result is 0 both for a match in record 0 and for no match, so it
    // does not tell a caller whether the ID exists.
    for (uint8_t i = 0; i < board_records(); ++i)
        if (g_ifd_board_user_data[i].tuner.ID == id)
            return i;
    return 0;
}

void drvif_ifd_init_registers()
{
    // The values come from the active record, so a record has to be activated before this runs.
    const IFD_USER_DATA& u = g_ifd_user_data;
    const uint32_t ifFreq = u.tuner.ifFreq[5];

    // Power and clocks come before the other register writes, and ifd_afe_init follows because
    // power-up does not load the AFE words.
    ifd_afe_power(1);
    ifd_afe_init();
    ifd_set_afe04c_b0(u.afe04c_b0);

    ifd_set_r000_b26(1);
    ifd_load_video_filter_ref(1, u.video_filter[4]);
    ifd_set_cr_freq_range(kCrFreqRange);
    ifd_set_cr_enable(1);
    ifd_set_if_nco(kNcoInvert, drvif_ifd_if_to_nco(ifFreq));

    reg_set(r014_b0, 0xa000);

    // Sets bit 9 to 0, the field at bit 4 to 8 and the field at bit 0 to 1; the next line sets bit
    // 8, which this call does not cover.
    ifd_set_r01c(0, 8, 1);
    ifd_set_r01c_b8(1);
    ifd_set_r050_b16(u.r050_b16);
    ifd_set_r054_b0(1);
    ifd_set_r058_b0(0);

    ifd_set_r008_b28(u.r008_b28);
    ifd_set_r008_b24(u.r008_b24);
    ifd_set_r008_b20(u.r008_b20);
    ifd_set_r008_b16(u.r008_b16);
    ifd_set_r008_b12(u.r008_b12);
    ifd_set_r008_b8(u.r008_b8);
    ifd_set_r008_b4(u.r008_b4);
    ifd_set_r008_b0(u.r008_b0);

    reg_set(r0a0_b20, 1);
    ifd_set_r040_b4(u.r040_b4);
    ifd_set_spectrum_invert(0);
    reg_set(r0b0_b8, 1);
    ifd_set_video_out_level(0);

    ifd_set_clamp_mode(kClampModeInit);
    ifd_set_clamp_offset_limit(kClampOffsetLimit);
    ifd_set_clamp_offset_preset(kClampOffsetPreset);
    IoReg_Write32(IFD_REG(0x428), 7680);

    ifd_set_r084(0x8000, 4096);
    ifd_set_r080_b20(1);
    ifd_set_r600_b0(u.r600_b0_sel[1]);
    // This has to follow ifd_afe_power and ifd_afe_init, since both write registers that hold the
    // gain mode and its AFE input bit.
    drvif_ifd_set_agc_type(u.agc_type);

    // The AGC settings up to the matching kAgcHoldEnd write belong inside this pair; a new AGC
    // field should be added between them.
    IoReg_Write32(IFD_REG(0x100), kAgcHoldStart);
    reg_set(r108_b0, 32);
    reg_set(r10c_b0, 32);
    // The block holds a byte, and any non-zero value is turned into 1 so that cutting to the field
    // cannot make it 0.
    ifd_set_r108_b13(u.r108_b13 != 0 ? 1 : 0);
    ifd_set_r108_b12(u.r108_b12 != 0 ? 1 : 0);
    ifd_set_r110_b0(u.r110_b0);
    // A whole write, so the rest of the register becomes 0. The default 15 goes out as 0xf0.
    IoReg_Write32(IFD_REG(0x114), uint32_t(u.r114_b4) << 4);
    ifd_set_r118_b0(u.r118_sel[1]);
    // Cleared first because drvif_ifd_set_rf_agc_output changes just the bits its option names;
    // bits from an earlier option would otherwise remain.
    IoReg_Write32(IFD_REG(0x11c), 0);
    drvif_ifd_set_rf_agc_output(u.tuner.rfAgcOption);
    // The same pattern: clear the register, then set its three fields one by one.
    IoReg_Write32(IFD_REG(0x12c), 0);
    ifd_set_r12c_b4(u.r12c_b4);
    ifd_set_r12c_b0(u.r12c_b0);
    ifd_set_r12c_b24(u.r12c_b24);

    // Band 0 is used until a channel is set. The minimum is the high half and the maximum the low
    // half: the defaults 0 and 7424 give 0x00001d00.
    IoReg_Write32(IFD_REG(0x134), halves(u.rf_agc_min_band[0], u.rf_agc_max_band[0]));
    IoReg_Write32(IFD_REG(0x130), halves(u.r130_b16, u.r130_b0));
    IoReg_Write32(IFD_REG(0x13c), 6160);
    ifd_set_r144(181, 197);
    ifd_set_r148(32896, 2451);

    // 0x150 and r1c0 are given the same value and the same bit 12. 3504 is 0xdb0, below bit 12, so
    // the register holds 0x1db0 once that bit is set. The whole write has to come before the bit,
    // or it would clear it.
    IoReg_Write32(IFD_REG(0x150), 3504);
    ifd_set_r1c0_b0(3504);
    ifd_set_r150_b12(1);
    ifd_set_r1c0_b12(1);
    ifd_set_r154_b0(u.r154_b0);
    ifd_set_r184_b0(kR184Init);
    IoReg_Write32(IFD_REG(0x198), 112);
    IoReg_Write32(IFD_REG(0x19c), 0x10010);
    // The arguments follow the parameter order of ifd_set_r1a0, not the bit order; the defaults
    // are 1, 0, 3 and 7.
    ifd_set_r1a0(u.r1a0_b8, u.r1a0_b0, u.r1a0_b20, u.r1a0_b16);
    IoReg_Write32(IFD_REG(0x1ac), 0xfff0);

    ifd_set_dgain_step(u.dgain_step);
    ifd_set_r1e4(0x7f00, 0xfff0);
    IoReg_Write32(IFD_REG(0x1e8), 0x20401388);
    ifd_set_dgain_speed(kDgainSpeed);
    ifd_set_r180_b0(u.if_agc_band[0]);
    ifd_set_pga_min(u.pga_min_band[0]);
    // The setter derives the enable bit from the value, so a 0 in the block switches this field
    // off without a separate write.
    ifd_set_r1f4_b0(u.r1f4_b0);
    ifd_set_r1f4_b16(u.r1f4_b16);
    // Written after the AGC limits and gains above, so the loop goes on with the complete set.
    IoReg_Write32(IFD_REG(0x100), kAgcHoldEnd);

    ifd_set_r1d4_b4(1);
    ifd_set_r1d4_b8(0);
    ifd_set_r1d4_b0(u.r1d4_b0);
    // The parts are joined without being cut, so each one has to fit below the next: r174_b0 must
    // stay under 4096. The defaults 0, 6, 1 and 1472 give 0x060015c0.
    IoReg_Write32(IFD_REG(0x174), (uint32_t(u.r174_b28) << 28) | (uint32_t(u.r174_b24) << 24) |
                                      (uint32_t(u.r174_b12) << 12) | u.r174_b0);
    IoReg_Write32(IFD_REG(0x178), (uint32_t(u.r178_b12) << 12) | (uint32_t(u.r178_b4) << 4) | u.r178_b0);

    ifd_set_r208_b16(u.r208_b16);
    ifd_set_r208_b4(u.r208_b4);
    ifd_set_r208_b0(1);
    ifd_set_r20c_b0(u.r20c_b0);
    ifd_set_r210_b12(u.r210_b12);
    ifd_set_r210_b0(u.r210_b0);
    ifd_set_r214_b12(u.r214_b12);
    ifd_set_r214_b0(u.r214_b0);

    drvif_ifd_route_debug_node(0);
}

void drvif_ifd_power_on(uint8_t on)
{
    ifd_debug(IFD_DEBUG_INIT, "drvif_ifd_power_on(%d)\n", on);
    ifd_afe_power(on);
}

void drvif_ifd_analog_init()
{
    const IFD_USER_DATA& u = g_ifd_user_data;
    ifd_debug(IFD_DEBUG_INIT, "drvif_ifd_analog_init()");
    // The same front end and RF AGC steps as in drvif_ifd_init_registers, without the rest of the
    // demodulator. The AGC type is not applied here.
    ifd_afe_power(1);
    ifd_afe_init();
    ifd_set_afe04c_b0(u.afe04c_b0);
    // Whole writes from the active record, with the band 0 limits, so limits set for another band
    // are replaced.
    IoReg_Write32(IFD_REG(0x134), halves(u.rf_agc_min_band[0], u.rf_agc_max_band[0]));
    IoReg_Write32(IFD_REG(0x130), halves(u.r130_b16, u.r130_b0));
}

void drvif_ifd_set_agc_type(uint8_t agcType)
{
    // Types 1, 3 and 5 take the AFE gain mode 2 (IF AGC, no signal strength).
    bool afeGainMode2 = agcType == 1 || agcType == 3 || agcType == 5;
    // Mode 1 also sets the AFE input bit and mode 2 clears it, through ifd_set_afe044_b0. The
    // default type 4 takes mode 1 here and r1dc_b0 = 1 below; type 3 takes mode 2 and 0.
    ifd_set_afe044_b0(afeGainMode2 ? 2 : 1);
    // Types above 3 work with the fixed PGA gain. Type 5 is the one that combines this with gain
    // mode 2.
    ifd_set_r1dc_b0_strict(agcType > 3 ? 1 : 0);
}

void drvif_ifd_set_rf_agc_output(uint8_t option)
{
    // The cases write different bits and leave the others as they were: 2 and 6 do not touch bit
    // 0, and the rest do not touch bits 9 and 5. The result for an option therefore depends on the
    // register's state, which the start-up clears first.
    switch (option) {
    case 2: ifd_set_r11c_b9_b5(0, 1); break;
    case 6: ifd_set_r11c_b9_b5(1, 0); break;
    case 5:
    case 7:
    case 8: ifd_set_r11c_b0(1); break;
    default: ifd_set_r11c_b0(0); break;
    }
}
