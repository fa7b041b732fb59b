// IF demodulator start-up and its parameter block IFD_USER_DATA: the default
// record, the board area that keeps a record placed there before start-up,
// the active block all driver code reads, and the register initialisation of
// the demodulator and its analogue front end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tuning/tuner/tuner.h"

constexpr uint32_t IFD_USER_DATA_MAGIC = 0x69666421;  // "!dfi"

// The constant coefficient tables a block refers to, by number; 0 is none.
enum IfdCoefTableNo : uint32_t {
    IFD_TABLE_NONE = 0,
    IFD_TABLE_VF_A = 1,
    IFD_TABLE_VF_B = 2,
    IFD_TABLE_EQA_0 = 3,
    IFD_TABLE_EQA_1 = 4,
    IFD_TABLE_EQB_0 = 5,
    IFD_TABLE_EQB_1 = 6,
    IFD_TABLE_EQB_2 = 7,
};
// What a table reference must name: a video filter (41 coefficients), an
// equaliser A (96) or an equaliser B (32) table.
enum class IfdCoefKind { VideoFilter, EqA, EqB };

// The table a reference names, or null when the number is unknown or names a
// table of another kind.
const uint16_t* ifd_coef_table(uint32_t ref, IfdCoefKind kind);

// The loaders of ifd_regs.h on the table a reference names; an unknown
// reference loads nothing (printed). The equaliser B loader answers whether
// it loaded.
void ifd_load_video_filter_ref(uint32_t enable, uint32_t ref);
void ifd_load_eq_a_ref(uint32_t enable, uint32_t ref);
bool ifd_load_eq_b_ref(uint32_t ref);

constexpr int IFD_BANDS = TUNER_BAND_MAX;

// The IF demodulator's parameter block. Fields named like a register field
// hold the value for that field; per-band arrays are indexed by the tuner's
// band index; table references are IfdCoefTableNo numbers.
struct IFD_USER_DATA {
    uint32_t magic;
    uint8_t agc_type;  // above 3: gain through the PGA; 1, 3, 5: AFE gain mode 2
    uint8_t reserved5;
    uint16_t if_agc_band[IFD_BANDS];
    uint16_t pga_min_band[IFD_BANDS];
    uint16_t scan_settle_ms;
    uint8_t scan_offset_check;
    uint8_t scan_ntsc_option;  // 2: a scan's NTSC-family result is tuned again with standard 16
    uint16_t scan_pga_threshold;
    uint16_t scan_rf_agc_max;
    uint16_t scan_offset_spread_max;
    uint16_t tune_settle_ms;
    uint16_t r058_b8;
    uint8_t reserved116;
    uint8_t r008_b28;
    uint8_t r008_b24;
    uint8_t r008_b20;
    uint8_t r008_b16;
    uint8_t r008_b12;
    uint8_t r008_b8;
    uint8_t r008_b4;
    uint8_t r008_b0;
    uint8_t r050_b16;
    uint8_t r01c_b4;
    uint8_t reserved127;
    uint32_t reserved128;
    uint32_t video_filter[8];
    uint8_t cr_loop_gain_sel[5];
    uint8_t group_delay_sel[4];
    uint8_t reserved173[3];
    uint32_t eq_a_table[5];
    uint8_t audio_bp_sel[3];
    uint8_t r600_b0_sel[3];
    uint8_t reserved202[2];
    uint32_t eq_b_table[4];
    uint16_t rf_agc_max_band[IFD_BANDS];
    uint16_t rf_agc_min_band[IFD_BANDS];
    uint16_t r184_band[IFD_BANDS];
    uint16_t r130_b16;
    uint16_t r130_b0;
    uint8_t r108_b13;
    uint8_t r108_b12;
    uint16_t r118_sel[3];
    uint16_t r110_b0;
    uint16_t r154_b0;
    uint8_t r12c_b4;
    uint8_t r12c_b0;
    uint8_t r12c_b24;
    uint8_t reserved383;
    uint16_t r114_b4;
    uint16_t r1f4_b0;
    uint8_t r1a0_b8;
    uint8_t r1a0_b0;
    uint8_t r1a0_b20;
    uint8_t r1a0_b16;
    uint16_t dgain_step;
    uint16_t r1f4_b16;
    uint8_t r174_b28;
    uint8_t r174_b24;
    uint16_t r174_b12;
    uint16_t r174_b0;
    uint8_t r178_b12;
    uint8_t r178_b4;
    uint8_t r178_b0;
    uint8_t reserved405;
    uint16_t r208_b16;
    uint16_t r208_b4;
    uint8_t r208_b0;
    uint8_t reserved411;
    uint16_t r20c_b0;
    uint16_t r210_b12;
    uint16_t r210_b0;
    uint16_t r214_b12;
    uint16_t r214_b0;
    uint16_t r220_b20;
    uint16_t r220_b8;
    uint8_t r220_b4;
    uint8_t r220_b1;
    uint8_t r220_b0;
    uint8_t r224_b12;
    uint16_t r224_b0;
    uint8_t r238_b8;
    uint8_t r238_b4;
    uint8_t r238_b0;
    uint8_t reserved435;
    uint16_t r23c_b12;
    uint16_t r23c_b0;
    uint16_t r240_b12;
    uint16_t r240_b0;
    uint8_t r1d4_b0;
    uint8_t scan_clamp_mode;
    uint8_t clamp_mode;
    uint8_t r040_b4;
    uint8_t afe04c_b0;
    uint8_t afc_mislock_steps;
    uint8_t afc_stage_period;
    uint8_t afc_range;
    TUNER_DATA tuner;
};
static_assert(sizeof(IFD_USER_DATA) == 828, "IFD_USER_DATA layout");
static_assert(offsetof(IFD_USER_DATA, agc_type) == 4 && offsetof(IFD_USER_DATA, if_agc_band) == 6 &&
                  offsetof(IFD_USER_DATA, pga_min_band) == 54 && offsetof(IFD_USER_DATA, scan_settle_ms) == 102 &&
                  offsetof(IFD_USER_DATA, scan_offset_check) == 104 &&
                  offsetof(IFD_USER_DATA, scan_ntsc_option) == 105 &&
                  offsetof(IFD_USER_DATA, scan_pga_threshold) == 106 &&
                  offsetof(IFD_USER_DATA, tune_settle_ms) == 112 && offsetof(IFD_USER_DATA, r008_b28) == 117 &&
                  offsetof(IFD_USER_DATA, r008_b0) == 124 && offsetof(IFD_USER_DATA, r01c_b4) == 126,
              "IFD_USER_DATA layout");
static_assert(offsetof(IFD_USER_DATA, video_filter) == 132 && offsetof(IFD_USER_DATA, cr_loop_gain_sel) == 164 &&
                  offsetof(IFD_USER_DATA, group_delay_sel) == 169 && offsetof(IFD_USER_DATA, eq_a_table) == 176 &&
                  offsetof(IFD_USER_DATA, audio_bp_sel) == 196 && offsetof(IFD_USER_DATA, r600_b0_sel) == 199 &&
                  offsetof(IFD_USER_DATA, eq_b_table) == 204 && offsetof(IFD_USER_DATA, rf_agc_max_band) == 220 &&
                  offsetof(IFD_USER_DATA, rf_agc_min_band) == 268 && offsetof(IFD_USER_DATA, r184_band) == 316 &&
                  offsetof(IFD_USER_DATA, r130_b16) == 364 && offsetof(IFD_USER_DATA, r118_sel) == 370,
              "IFD_USER_DATA layout");
static_assert(offsetof(IFD_USER_DATA, r110_b0) == 376 && offsetof(IFD_USER_DATA, r12c_b24) == 382 &&
                  offsetof(IFD_USER_DATA, r114_b4) == 384 && offsetof(IFD_USER_DATA, dgain_step) == 392 &&
                  offsetof(IFD_USER_DATA, r174_b28) == 396 && offsetof(IFD_USER_DATA, r178_b0) == 404 &&
                  offsetof(IFD_USER_DATA, r208_b16) == 406 && offsetof(IFD_USER_DATA, r208_b0) == 410 &&
                  offsetof(IFD_USER_DATA, r20c_b0) == 412 && offsetof(IFD_USER_DATA, r220_b20) == 422 &&
                  offsetof(IFD_USER_DATA, r224_b0) == 430 && offsetof(IFD_USER_DATA, r238_b8) == 432 &&
                  offsetof(IFD_USER_DATA, r23c_b12) == 436 && offsetof(IFD_USER_DATA, r1d4_b0) == 444 &&
                  offsetof(IFD_USER_DATA, afc_range) == 451 && offsetof(IFD_USER_DATA, tuner) == 452,
              "IFD_USER_DATA layout");

// The board area (one record per possible tuner) and the active block.
extern IFD_USER_DATA g_ifd_board_user_data[TUNER_MAX_NUMBER];
extern IFD_USER_DATA g_ifd_user_data;

// The module of the active block's tuner copy, or null.
TUNER_MODULE* ifd_active_tuner();

// Start-up of the driver: tuner data and module, default block, activation,
// tuner initialisation, register initialisation and the first tune of a
// table-driven module.
void drvif_ifd_init();
void drvif_ifd_reset_state();
// The default record; the board record takes it (with the tuner copy and its
// AGC type) unless it already holds the magic.
void drvif_ifd_user_data_init();
// Activates the board record whose tuner copy has this ID.
void drvif_ifd_user_data_activate(uint8_t id);
// Activates board record `index` (refused at or above the tuner count) and
// initialises its tuner module.
void drvif_ifd_user_data_select(uint8_t index);
// The first board record whose tuner copy has this ID; 0 when none has.
uint8_t drvif_ifd_user_data_find(uint8_t id);
void drvif_ifd_init_registers();
void drvif_ifd_power_on(uint8_t on);
void drvif_ifd_analog_init();
void drvif_ifd_set_agc_type(uint8_t agcType);
void drvif_ifd_set_rf_agc_output(uint8_t option);
