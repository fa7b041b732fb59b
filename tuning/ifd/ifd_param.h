// The IF demodulator parameter interface for tuning applications: one getter
// (ifd_param_get_<name>) and one setter (ifd_param_set_<name>) per tunable
// quantity. Getters read the hardware; setters write it and, for the values
// the start-up applies from the parameter block, record them in the active
// IFD_USER_DATA so that the next standard set-up uses them.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

// Parameter values are 8 or 16 bits wide.
template <unsigned Width>
using ifd_param_t = std::conditional_t<(Width <= 8), uint8_t, uint16_t>;

// The plain parameters, one field each:
//   X(name, value width, getter, setter, copy in IFD_USER_DATA)
// getter: GET the field, SHR3/SHR4/SHR5 the field shifted right, LOW8 its low
//   8 bits, NZ 1 when it is not 0, NOGET none;
// setter: SET the field, SHL3/SHL4/SHL5 the value shifted left, SET150 the
//   field and r1c0_b12, NOSET none or a setter of its own below;
// copy: COPY the written (shifted) value into the block field of that name.
#define IFD_PARAM_FIELDS(X)                          \
    X(r000_b26, 8, GET, SET, NOCOPY)                 \
    X(r000_b25, 8, GET, SET, NOCOPY)                 \
    X(r008_b28, 8, NOGET, SET, COPY)                 \
    X(r008_b24, 8, NOGET, SET, COPY)                 \
    X(r008_b20, 8, NOGET, SET, COPY)                 \
    X(r008_b16, 8, NOGET, SET, COPY)                 \
    X(r008_b12, 8, NOGET, SET, COPY)                 \
    X(r008_b8, 8, NOGET, SET, COPY)                  \
    X(r008_b4, 8, NOGET, SET, COPY)                  \
    X(r008_b0, 8, NOGET, SET, COPY)                  \
    X(cr_lock, 8, GET, NOSET, NOCOPY)                \
    X(r01c_b8, 8, GET, SET, NOCOPY)                  \
    X(r01c_b4, 8, GET, SET, COPY)                    \
    X(r020_b8, 16, GET, NOSET, NOCOPY)               \
    X(cr_loop_gain, 8, GET, NOSET, NOCOPY)           \
    X(video_out_level, 8, GET, SET, NOCOPY)          \
    X(r040_b4, 8, GET, SET, NOCOPY)                  \
    X(soft_reset, 8, GET, SET, NOCOPY)               \
    X(r050_b16, 8, GET, SET, COPY)                   \
    X(r054_b0, 8, GET, SET, NOCOPY)                  \
    X(r058_b8, 16, GET, SET, COPY)                   \
    X(r058_b0, 8, GET, SET, NOCOPY)                  \
    X(freq_error_mean, 16, GET, NOSET, NOCOPY)       \
    X(phase_error_mean, 16, GET, NOSET, NOCOPY)      \
    X(freq_error_var, 16, GET, NOSET, NOCOPY)        \
    X(phase_error_var, 16, GET, NOSET, NOCOPY)       \
    X(r0c8_b0, 8, GET, SET, NOCOPY)                  \
    X(mtd_state, 8, NZ, NOSET, NOCOPY)               \
    X(r0d8_b0, 8, GET, SET, NOCOPY)                  \
    X(r0e0_b20, 8, GET, SET, NOCOPY)                 \
    X(r0e0_b16, 8, GET, SET, NOCOPY)                 \
    X(r0e0_b12, 8, GET, SET, NOCOPY)                 \
    X(r0e0_b8, 8, GET, SET, NOCOPY)                  \
    X(r0e0_b4, 8, GET, SET, NOCOPY)                  \
    X(r0e0_b0, 8, GET, SET, NOCOPY)                  \
    X(r0e4_b16, 16, GET, SET, NOCOPY)                \
    X(r0e4_b0, 16, GET, SET, NOCOPY)                 \
    X(r0e8_b0, 16, GET, SET, NOCOPY)                 \
    X(r0ec_b16, 16, GET, SET, NOCOPY)                \
    X(r0ec_b0, 16, GET, SET, NOCOPY)                 \
    X(r0f0_b16, 16, GET, SET, NOCOPY)                \
    X(r0f0_b0, 16, GET, SET, NOCOPY)                 \
    X(r0f4_b12, 8, GET, SET, NOCOPY)                 \
    X(r0f4_b8, 8, GET, SET, NOCOPY)                  \
    X(r0f4_b4, 8, GET, SET, NOCOPY)                  \
    X(r0f4_b0, 8, GET, SET, NOCOPY)                  \
    X(cr_state, 8, GET, NOSET, NOCOPY)               \
    X(r100_b5, 8, GET, SET, NOCOPY)                  \
    X(r108_b13, 8, GET, SET, NOCOPY)                 \
    X(r110_b0, 16, SHR3, SHL3, COPY)                 \
    X(r114_b4, 8, LOW8, SET, COPY)                   \
    X(r118_b0, 16, SHR3, NOSET, NOCOPY)              \
    X(rf_manual_en, 8, GET, NOSET, NOCOPY)           \
    X(rf_manual_gain, 8, SHR5, SHL5, NOCOPY)         \
    X(r12c_b24, 8, GET, SET, COPY)                   \
    X(r12c_b4, 8, GET, SET, COPY)                    \
    X(r12c_b0, 8, GET, SET, COPY)                    \
    X(rf_agc_min, 16, SHR5, NOSET, NOCOPY)           \
    X(rf_agc_max, 16, SHR5, NOSET, NOCOPY)           \
    X(r13c_b0, 8, GET, SET, NOCOPY)                  \
    X(r140_b4, 8, GET, NOSET, NOCOPY)                \
    X(agc_lock, 8, GET, NOSET, NOCOPY)               \
    X(r150_b12, 8, GET, SET150, NOCOPY)              \
    X(r154_b0, 16, SHR3, SHL3, COPY)                 \
    X(r174_b28, 8, NOGET, SET, COPY)                 \
    X(r174_b24, 8, NOGET, SET, COPY)                 \
    X(r174_b12, 16, NOGET, SET, COPY)                \
    X(r174_b0, 16, NOGET, SET, COPY)                 \
    X(r178_b12, 8, NOGET, SET, COPY)                 \
    X(r178_b4, 8, NOGET, SET, COPY)                  \
    X(r178_b0, 8, NOGET, SET, COPY)                  \
    X(r198_b20, 8, GET, SET, NOCOPY)                 \
    X(r1a0_b20, 8, GET, SET, COPY)                   \
    X(r1a0_b16, 8, GET, SET, COPY)                   \
    X(r1a0_b8, 8, GET, SET, COPY)                    \
    X(r1a0_b0, 8, GET, SET, COPY)                    \
    X(dgain_step, 8, LOW8, SET, COPY)                \
    X(r1f4_b16, 8, SHR4, SHL4, COPY)                 \
    X(r1f4_b0, 8, SHR4, SHL4, COPY)                  \
    X(r208_b16, 16, NOGET, SET, COPY)                \
    X(r208_b4, 16, NOGET, SET, COPY)                 \
    X(r208_b0, 8, NOGET, SET, COPY)                  \
    X(r20c_b0, 16, NOGET, SET, COPY)                 \
    X(r210_b12, 16, NOGET, SET, COPY)                \
    X(r210_b0, 16, NOGET, SET, COPY)                 \
    X(r214_b12, 16, NOGET, SET, COPY)                \
    X(r214_b0, 16, NOGET, SET, COPY)                 \
    X(r220_b20, 16, NOGET, SET, COPY)                \
    X(r220_b8, 16, NOGET, SET, COPY)                 \
    X(r220_b4, 8, NOGET, SET, COPY)                  \
    X(r220_b1, 8, NOGET, SET, COPY)                  \
    X(r220_b0, 8, NOGET, SET, COPY)                  \
    X(r224_b12, 8, NOGET, SET, COPY)                 \
    X(r224_b0, 16, NOGET, SET, COPY)                 \
    X(r230_b12, 16, GET, NOSET, NOCOPY)              \
    X(r230_b0, 16, GET, NOSET, NOCOPY)               \
    X(r234_b12, 16, GET, NOSET, NOCOPY)              \
    X(r234_b0, 16, GET, NOSET, NOCOPY)               \
    X(r238_b12, 8, GET, NOSET, NOCOPY)               \
    X(r238_b8, 8, NOGET, SET, COPY)                  \
    X(r238_b4, 8, NOGET, SET, COPY)                  \
    X(r238_b0, 8, NOGET, SET, COPY)                  \
    X(r23c_b12, 16, NOGET, SET, COPY)                \
    X(r23c_b0, 16, NOGET, SET, COPY)                 \
    X(r240_b12, 16, NOGET, SET, COPY)                \
    X(r240_b0, 16, NOGET, SET, COPY)                 \
    X(clamp_preset_load, 8, GET, SET, NOCOPY)        \
    X(r48c_b4, 8, GET, SET, NOCOPY)                  \
    X(clamp_mode, 8, GET, SET, COPY)                 \
    X(r5c0_b4, 8, GET, NOSET, NOCOPY)                \
    X(r5c4_b8, 8, GET, SET, NOCOPY)                  \
    X(r5c4_b0, 8, GET, SET, NOCOPY)                  \
    X(r600_b12, 8, GET, SET, NOCOPY)                 \
    X(eq_a_enable, 8, GET, SET, NOCOPY)              \
    X(eq_b_enable, 8, GET, SET, NOCOPY)

#define IFD_PARAM_DECL_GET(name, w) ifd_param_t<w> ifd_param_get_##name();
#define IFD_PARAM_DECL_SET(name, w) void ifd_param_set_##name(ifd_param_t<w> value);
#define IFD_PARAM_DECL_GET_GET IFD_PARAM_DECL_GET
#define IFD_PARAM_DECL_GET_SHR3 IFD_PARAM_DECL_GET
#define IFD_PARAM_DECL_GET_SHR4 IFD_PARAM_DECL_GET
#define IFD_PARAM_DECL_GET_SHR5 IFD_PARAM_DECL_GET
#define IFD_PARAM_DECL_GET_LOW8 IFD_PARAM_DECL_GET
#define IFD_PARAM_DECL_GET_NZ IFD_PARAM_DECL_GET
#define IFD_PARAM_DECL_GET_NOGET(name, w)
#define IFD_PARAM_DECL_SET_SET IFD_PARAM_DECL_SET
#define IFD_PARAM_DECL_SET_SHL3 IFD_PARAM_DECL_SET
#define IFD_PARAM_DECL_SET_SHL4 IFD_PARAM_DECL_SET
#define IFD_PARAM_DECL_SET_SHL5 IFD_PARAM_DECL_SET
#define IFD_PARAM_DECL_SET_SET150 IFD_PARAM_DECL_SET
#define IFD_PARAM_DECL_SET_NOSET(name, w)
#define IFD_PARAM_DECL(name, w, get, set, copy) IFD_PARAM_DECL_GET_##get(name, w) IFD_PARAM_DECL_SET_##set(name, w)
IFD_PARAM_FIELDS(IFD_PARAM_DECL)
#undef IFD_PARAM_DECL

// PGA gain index 0-131 to its 12-bit code; the inverse of ifd_pga_code_to_gain.
constexpr int IFD_PGA_GAIN_MAX = 131;
extern const std::array<uint16_t, IFD_PGA_GAIN_MAX + 1> ifd_pga_code_table;

// ---- parameters of their own ----------------------------------------------------------

// Gain index 0-131 (the fixed PGA gain on agc_type above 3, else the manual
// IF AGC value); indexes above 131 set 131.
uint8_t ifd_param_get_pga_gain();
void ifd_param_set_pga_gain(uint8_t gain);
// Manual gain: on freezes the live gain, off releases it.
uint8_t ifd_param_get_pga_manual();
void ifd_param_set_pga_manual(uint8_t on);
void ifd_param_set_rf_manual_en(uint8_t on);
// Per-band values, in the band of the tuner's frequency (band 0 without a
// tuner module; at most band 23).
void ifd_param_set_rf_agc_min(uint16_t value);
void ifd_param_set_rf_agc_max(uint16_t value);
uint16_t ifd_param_get_if_agc();
void ifd_param_set_if_agc(uint16_t value);
uint8_t ifd_param_get_r1dc_b0();
uint8_t ifd_param_get_r150_r1c0_b16();
// Per-standard copies in the slot of the current standard's group.
void ifd_param_set_r5c0_b4(uint8_t value);
void ifd_param_set_r118_b0(uint16_t value);
void ifd_param_set_cr_loop_gain(uint8_t value);
// 1: r480_b16 on with r114_b0 and r100_b0 off; any other value the reverse.
uint8_t ifd_param_get_r480_group();
void ifd_param_set_r480_group(uint8_t on);
void ifd_param_set_eq_a_table(uint8_t type);
void ifd_param_set_eq_b_table(uint8_t type);
// The group-delay slot of the current sound standard.
uint8_t ifd_param_get_group_delay_index();
void ifd_param_set_group_delay_index(uint8_t index);
// The clamp level can be set only while the clamp is frozen.
uint8_t ifd_param_get_clamp_level();
void ifd_param_set_clamp_level(uint8_t level);
uint8_t ifd_param_get_clamp_freeze();
void ifd_param_set_clamp_freeze(uint8_t on);
// kHz.
uint16_t ifd_param_get_cr_freq_range();
void ifd_param_set_cr_freq_range(uint16_t khz);
int32_t ifd_param_get_freq_offset();
