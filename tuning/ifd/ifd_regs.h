// IF demodulator register fields: the table of ifd_reg_fields.h names each
// field once on the shared field type, and gives one reader (ifd_get_<field>,
// one read) and one read-modify-write writer (ifd_set_<field>) per field,
// the accessors that write several fields or registers at once, the four
// coefficient table loaders, the debug output selector and the analogue
// front end's start-up and power sequences. Nothing here checks arguments:
// values are cut to the field width, as the hardware would.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/reg_field.h"
#include "tuning/ifd/ifd_reg_fields.h"

// Readers return the field zero-extended in the smallest of 8, 16, 32 bits.
template <unsigned Width>
using ifd_field_t = std::conditional_t<(Width <= 8), uint8_t, std::conditional_t<(Width <= 16), uint16_t, uint32_t>>;

namespace ifd_field {
#define IFD_FIELD_DESCRIPTOR(access, name, reg, hi, lo) constexpr RegField<> name = reg_field(reg, hi, lo);
IFD_REG_FIELDS(IFD_FIELD_DESCRIPTOR)
#undef IFD_FIELD_DESCRIPTOR
}  // namespace ifd_field

#define IFD_DECLARE_R(name) ifd_field_t<ifd_field::name.width()> ifd_get_##name();
#define IFD_DECLARE_W(name) void ifd_set_##name(uint32_t value);
#define IFD_DECLARE_RW(name) IFD_DECLARE_R(name) IFD_DECLARE_W(name)
#define IFD_DECLARE_NA(name)
#define IFD_DECLARE(access, name, reg, hi, lo) IFD_DECLARE_##access(name)
IFD_REG_FIELDS(IFD_DECLARE)
#undef IFD_DECLARE
#undef IFD_DECLARE_NA
#undef IFD_DECLARE_RW
#undef IFD_DECLARE_W
#undef IFD_DECLARE_R

// ---- accessors of several fields ------------------------------------------------------

// One read of 0xb8032204: bits 31:16 and 15:0.
void ifd_get_agc_var_mean(uint16_t* agcVar, uint16_t* agcMean);
// PGA gain index 0-131 of pga_code and of pga_fix_code.
uint8_t ifd_get_pga_gain();
uint8_t ifd_get_pga_fix_gain();
// The decoding of a 12-bit PGA code into a gain index 0-131.
uint8_t ifd_pga_code_to_gain(uint32_t code);
// 1 when r1dc_b0 is set.
uint8_t ifd_test_r1dc_b0();
// r1dc_b0 for v 0 or 1; any other value writes nothing.
void ifd_set_r1dc_b0_strict(uint32_t v);
void ifd_set_r0cc(uint32_t a, uint32_t b, uint32_t c);
// Whole writes of high << 16 | low.
void ifd_set_r084(uint32_t high, uint32_t low);
void ifd_set_r148(uint32_t high, uint32_t low);
void ifd_set_r1e0(uint32_t high, uint32_t low);
void ifd_set_r1e4(uint32_t high, uint32_t low);
void ifd_set_r1a4(uint32_t high, uint32_t low);
void ifd_set_r144(uint32_t a, uint32_t b);
void ifd_set_r1a0(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void ifd_set_r200(uint32_t a, uint32_t b, uint32_t c);
void ifd_set_r01c(uint32_t a, uint32_t b, uint32_t c);
void ifd_set_if_nco(uint32_t invert, uint32_t freq);
void ifd_set_r5c0(uint32_t a, uint32_t b);
void ifd_set_pga_fix(uint32_t enable, uint32_t code);
void ifd_set_r11c_b9_b5(uint32_t a, uint32_t b);
// rf_manual_en = flag, then if_agc_manual = v.
void ifd_set_r11c_b3_r124(uint32_t flag, uint32_t v);
// Bits 27:16 (11:0) = v with their enable bit 28 (12) set for a non-zero v;
// 0 clears both.
void ifd_set_r1f4_b16(uint32_t v);
void ifd_set_r1f4_b0(uint32_t v);
// on = 1: bit 8 set and bits 5:0 cleared; on = 0: bit 8 cleared and bits 5:0
// take the live value r5c8_b0.
void ifd_set_r5c4_b8(uint32_t on);
// Bits 31:28 = 6 and bit 25 = v.
void ifd_set_r000_b25(uint32_t v);
// Whole write: table access on, enable bit 28 = on.
void ifd_set_eq_a_enable(uint32_t on);
// 0 digital IF, 1 and 2 the other inputs; another mode writes the three
// registers back unchanged.
void ifd_set_if_input_mode(uint32_t mode);
// AFE gain mode bits 1:0 = v, then AFE 0xb8033020 bit 16 = (v == 1).
void ifd_set_afe044_b0(uint32_t v);
void ifd_set_debug_out_enable(uint32_t on);
// Port 0-2 with a 7-bit code; every other debug port register reads 0 after.
void ifd_set_debug_out_select(uint32_t port, uint32_t code);

// ---- coefficient tables (signed coefficients in two's complement) ---------------------

constexpr int IFD_VIDEO_FILTER_TAPS = 41;
constexpr int IFD_EQ_A_TAPS = 96;
constexpr int IFD_GROUP_DELAY_TAPS = 34;
constexpr int IFD_EQ_B_TAPS = 32;

void ifd_load_video_filter(uint32_t enable, const uint16_t table[IFD_VIDEO_FILTER_TAPS]);
void ifd_load_eq_a(uint32_t enable, const uint16_t table[IFD_EQ_A_TAPS]);
void ifd_load_group_delay(uint32_t enable, const uint16_t table[IFD_GROUP_DELAY_TAPS]);
// Leaves eq_b_enable 0; callers switch it on after loading.
void ifd_load_eq_b(const uint16_t table[IFD_EQ_B_TAPS]);
void ifd_read_eq_b(uint16_t out[IFD_EQ_B_TAPS]);

// ---- analogue front end -----------------------------------------------------------------

void ifd_afe_init();
// Clocks first on the way up, last on the way down.
void ifd_afe_power(uint32_t on);
