// The decoder's flat accessor set for applications and factory tools: field
// readers and writers, fixed-value switches, forwarding readers, two module
// bytes, and the colour code's fixed-point helpers.
#include <cstdio>

#include "inputs/color_math.h"
#include "inputs/vdc.h"
#include "inputs/vdc/vdc_reg.h"

using namespace vdc;

namespace {

// Kept in memory only, so it is 0 again after a restart. drvif_vdc_set_saved_byte and its getter
// share it.
uint8_t g_saved_byte = 0;

// The mask writers keep the low byte's masked bits, OR the value in unmasked
// and leave bits 31:8 at 0.
void mask_write(uint32_t addr, uint32_t keep, uint32_t value)
{
    // With keep 0xF0 and a register of 0xA5, the value 0x03 gives 0xA3, while 0x13 gives 0xB3
    // because its upper bit is ORed in too. The final 0xff drops whatever a shifted value pushes
    // past bit 7.
    update(addr, 0xffffffffu, ((IoReg_Read32(addr) & keep) | value) & 0xff);
}

}  // namespace

// ---- field readers ----
uint8_t drvif_vdc_get_r94d4_b7() { return uint8_t(reg_get(reg_field(kR94d4, 7, 7))); }
uint8_t drvif_vdc_get_r92d8_b02() { return uint8_t(reg_get(reg_field(kR92d8, 2, 0))); }
uint8_t drvif_vdc_get_r92d4() { return uint8_t(reg_get(reg_field(kR92d4, 7, 0))); }
uint8_t drvif_vdc_get_r92d0() { return uint8_t(reg_get(reg_field(kR92d0, 7, 0))); }
uint8_t drvif_vdc_get_r92c8() { return uint8_t(reg_get(reg_field(kR92c8, 7, 0))); }
uint8_t drvif_vdc_get_r9290_lo() { return uint8_t(reg_get(reg_field(kR9290, 3, 0))); }
uint8_t drvif_vdc_get_r9290_hi() { return uint8_t(reg_get(reg_field(kR9290, 7, 4))); }
uint8_t drvif_vdc_get_r9288_lo() { return uint8_t(reg_get(reg_field(kR9288, 3, 0))); }
uint8_t drvif_vdc_get_r9288_hi() { return uint8_t(reg_get(reg_field(kR9288, 7, 4))); }
uint8_t drvif_vdc_get_r9284_lo() { return uint8_t(reg_get(reg_field(kR9284, 3, 0))); }
uint8_t drvif_vdc_get_r9284_hi() { return uint8_t(reg_get(reg_field(kR9284, 7, 4))); }
uint8_t drvif_vdc_get_r9074_b67() { return uint8_t(reg_get(reg_field(kR9074, 7, 6))); }
uint8_t drvif_vdc_get_r92a8_b3() { return uint8_t(reg_get(reg_field(kR92a8, 3, 3))); }
uint8_t drvif_vdc_get_r92a8_b02() { return uint8_t(reg_get(reg_field(kR92a8, 2, 0))); }
// Goes through the same accessor pair as drvif_vdc_set_r9094_lo, so reader and writer agree on the
// field.
uint8_t drvif_vdc_get_r9094_lo() { return drvif_vdc_get_9094_low(); }
uint8_t drvif_vdc_get_r9028() { return uint8_t(reg_get(reg_field(kR9028, 7, 0))); }
uint8_t drvif_vdc_get_r9024() { return uint8_t(reg_get(reg_field(kR9024, 7, 0))); }
uint8_t drvif_vdc_get_r9020() { return uint8_t(reg_get(reg_field(kR9020, 7, 0))); }
uint8_t drvif_vdc_get_hstate_read() { return uint8_t(reg_get(reg_field(kHStateRead, 2, 0))); }
uint8_t drvif_vdc_get_cstate_read() { return uint8_t(reg_get(reg_field(kCStateRead, 2, 0))); }
uint8_t drvif_vdc_get_r9090() { return uint8_t(reg_get(reg_field(kR9090, 7, 0))); }
uint8_t drvif_vdc_get_r9050() { return uint8_t(reg_get(reg_field(kR9050, 7, 0))); }
uint8_t drvif_vdc_get_r904c_b1() { return uint8_t(reg_get(reg_field(kR904c, 1, 1))); }
uint8_t drvif_vdc_get_r904c_b0() { return uint8_t(reg_get(reg_field(kR904c, 0, 0))); }
uint8_t drvif_vdc_get_r92f8_b4() { return uint8_t(reg_get(reg_field(kR92f8, 4, 4))); }
uint8_t drvif_vdc_get_r9158_b0() { return uint8_t(reg_get(reg_field(kR9158, 0, 0))); }

uint8_t drvif_vdc_get_r9510_mode()
{
    // Read once, so that bit 3 and bits 2:1 come from the same moment.
    const uint32_t v = IoReg_Read32(kR9510);
    // Bit 3 overrides the two-bit number: 0x06 gives 3, but 0x0E gives 4 although its bits 2:1 are
    // the same. The result 0 to 4 is in the numbering that drvif_vdc_select_r9510 passes on.
    return (v & 0x8) != 0 ? 4 : uint8_t((v >> 1) & 3);
}

uint8_t drvif_vdc_get_tv_dctieh() { return uint8_t(reg_get(reg_field(kTvDctieh, 0, 0))); }
uint8_t drvif_vdc_get_yc_separation() { return uint8_t(reg_get(reg_field(kYcSeparation, 0, 0))); }
uint8_t drvif_vdc_get_r972c_b8() { return uint8_t(reg_get(reg_field(kR972c, 8, 8))); }

// ---- field writers ----
void drvif_vdc_set_r92d4(uint8_t v) { IoReg_Write32(kR92d4, v); }
// A plain write without reading first. It suits a value that fills the low byte, and bits 31:8
// become 0.
void drvif_vdc_set_r92d0(uint8_t v) { IoReg_Write32(kR92d0, v); }
void drvif_vdc_set_r92c8(uint8_t v) { IoReg_Write32(kR92c8, v); }
void drvif_vdc_set_r92d8_b02(uint8_t v) { mask_write(kR92d8, 0xF8, v); }
void drvif_vdc_set_r9290_lo(uint8_t v) { mask_write(kR9290, 0xF0, v); }
void drvif_vdc_set_r9288_lo(uint8_t v) { mask_write(kR9288, 0xF0, v); }
void drvif_vdc_set_r9284_lo(uint8_t v) { mask_write(kR9284, 0xF0, v); }
// With the register at 0x35 and v at 0x0A, the kept 0x05 and the shifted 0xA0 give 0xA5. For v of
// 0x12 the shift gives 0x120, of which mask_write keeps 0x20.
void drvif_vdc_set_r9290_hi(uint8_t v) { mask_write(kR9290, 0x0F, uint32_t(v) << 4); }
void drvif_vdc_set_r9288_hi(uint8_t v) { mask_write(kR9288, 0x0F, uint32_t(v) << 4); }
void drvif_vdc_set_r9284_hi(uint8_t v) { mask_write(kR9284, 0x0F, uint32_t(v) << 4); }
void drvif_vdc_set_r9094_lo(uint8_t v) { drvif_vdc_set_9094_low(v); }
void drvif_vdc_set_r9090(uint8_t v) { write(reg_field(kR9090, 7, 0), v); }
void drvif_vdc_set_r9050(uint8_t v) { write(reg_field(kR9050, 7, 0), v); }

void drvif_vdc_set_r9158_b0(uint8_t v)
{
    // Skips the write when the bit already has the wanted value. The comparison uses the whole of
    // v, so a value above 1 never matches and is written each time as its lowest bit, 2 as 0 and 3
    // as 1.
    if (reg_get(reg_field(kR9158, 0, 0)) != v)
        write(reg_field(kR9158, 0, 0), v & 1u);
}

// The two bytes differ in bit 0 alone, but the whole low byte is written, so its other bits end up
// fixed whatever they held before.
void drvif_vdc_set_r912c(uint8_t on) { write(reg_field(kR912c, 7, 0), on != 0 ? 0x4F : 0x4E); }

void drvif_vdc_set_r20008_b12_14(uint8_t on)
{
    // One mask for both bits, so that they change in the same update and never disagree.
    constexpr uint32_t kBits = (1u << 12) | (1u << 14);
    update(kAdcInput, kBits, on != 0 ? kBits : 0);
}

void drvif_vdc_set_r20018_level(uint8_t level)
{
    // Level 0 gives 1, levels 1 to 3 give 3, 4 to 6 give 8, 7 to 9 give 11, and anything higher
    // gives 1 again.
    const uint32_t v = level == 0 ? 1 : level <= 3 ? 3 : level <= 6 ? 8 : level <= 9 ? 11 : 1;
    // The same four-bit number goes into both fields, so level 5 sets 0x80800000. The number is
    // unsigned, which keeps the shift of 8 or 11 into bit 31 well defined.
    update(kAdcDcRestore, field_mask(23, 20) | field_mask(31, 28), (v << 20) | (v << 28));
}

void drvif_vdc_set_yc_separation(uint8_t on)
{
    printf("YC separation set %x\n", on);
    write(reg_field(kYcSeparation, 0, 0), on != 0 ? 1 : 0);
}

// ---- switches and mapped writers ----
void drvif_vdc_set_r9128_on(uint8_t on) { drvif_vdc_set_r9128(on != 0 ? 227 : 218); }
void drvif_vdc_set_r9080_on(uint8_t on) { drvif_vdc_set_r9080_b0(on != 0 ? 0 : 1); }
void drvif_vdc_set_r94d4_on(uint8_t on) { drvif_vdc_set_r94d4_b7(on != 0 ? 1 : 0); }
// Type 3 passes through, while 4 or 255 becomes 0, so an out-of-range type cannot spill out of the
// two-bit field.
void drvif_vdc_select_r9074(uint8_t type) { drvif_vdc_set_r9074_b67(type >= 1 && type <= 3 ? type : 0); }
void drvif_vdc_select_vsync_cntl_mode(uint8_t type) { drvif_vdc_set_vsync_cntl_mode(type >= 1 && type <= 3 ? type : 0); }

int drvif_vdc_set_xcc_threshold_log(uint8_t value)
{
    // Set before the print below, so that the register value shown is the one after the change.
    drvif_vdc_set_xcc_threshold(value);
    return printf("XCC Threshold:%x\n", IoReg_Read32(kR92f8));
}

void drvif_vdc_select_xcc_enable(uint8_t on) { drvif_vdc_set_xcc_enable(on); }

void drvif_vdc_select_r904c_b1(uint8_t value)
{
    // Both registers have to follow the same choice: value 1 sends operations 4 and 1, any other
    // value 3 and 2. Changing one call without the other would leave the pair inconsistent.
    drvif_vdc_set_r904c_op(value == 1 ? 4 : 3);
    drvif_vdc_set_r91d4_bit(value == 1 ? 1 : 2);
}

void drvif_vdc_select_r904c_b0(uint8_t value)
{
    drvif_vdc_set_r904c_op(value == 1 ? 2 : 1);
    drvif_vdc_set_r91d4_bit(value == 1 ? 9 : 10);
}

void drvif_vdc_select_r9094_b67(uint8_t type) { drvif_vdc_set_9094_mode(type == 1 || type == 2 ? type : 0); }
void drvif_vdc_select_r9510(uint8_t type) { drvif_vdc_set_r9510_b13(type <= 3 ? type : 4); }
// Types 0 to 5 become 16 to 21. The fallback 3 goes out without the added 16, so type 3 sends 19
// but type 6 sends 3.
void drvif_vdc_select_cstate(uint8_t type) { drvif_vdc_set_cstate(type <= 5 ? uint8_t(16 + type) : 3); }
void drvif_vdc_select_hstate(uint8_t type) { drvif_vdc_set_hstate(type <= 5 ? type : 5); }
void drvif_vdc_select_hstate_hi(uint8_t type) { drvif_vdc_set_hstate(type <= 5 ? uint8_t(16 + type) : 5); }
void drvif_vdc_select_tv_dctieh(uint8_t on) { drvif_vdc_set_tv_dctieh(on != 0 ? 1 : 0); }

// ---- forwarding readers ----
uint8_t drvif_vdc_get_status_2() { return uint8_t(drvif_vdc_get_status(2)); }
uint8_t drvif_vdc_get_status_3() { return uint8_t(drvif_vdc_get_status(3)); }
uint8_t drvif_vdc_get_status_4() { return uint8_t(drvif_vdc_get_status(4)); }
uint8_t drvif_vdc_get_status_22() { return uint8_t(drvif_vdc_get_status(22)); }
uint8_t drvif_vdc_read_vsync_cntl_mode() { return drvif_vdc_get_vsync_cntl_mode(); }
uint16_t drvif_vdc_read_vline1() { return drvif_vdc_get_vline1(); }
uint16_t drvif_vdc_read_vline2() { return drvif_vdc_get_vline2(); }
uint8_t drvif_vdc_read_r9510_b45() { return drvif_vdc_get_r9510_b45(); }
uint8_t drvif_vdc_read_xcc_threshold() { return drvif_vdc_get_xcc_threshold(); }
uint32_t drvif_vdc_read_hdto() { return drvif_vdc_get_hdto(); }
uint32_t drvif_vdc_read_cdto() { return drvif_vdc_get_cdto(); }
uint16_t drvif_vdc_read_dgain() { return uint16_t(drvif_vdc_get_dgain()); }
uint16_t drvif_vdc_read_cgain() { return uint16_t(drvif_vdc_get_cgain()); }

uint8_t drvif_vdc_read_r9094_b67()
{
    // Two is tested first and the mode is then asked for again to test for 1. The remaining value
    // of the field, 3, is reported as 0, just as drvif_vdc_select_r9094_b67 maps it.
    if (drvif_vdc_get_9094_mode() == 2)
        return 2;
    return drvif_vdc_get_9094_mode() == 1 ? 1 : 0;
}

uint8_t drvif_vdc_read_cstate()
{
    const uint8_t s = drvif_vdc_get_cstate();
    // Taking the low four bits removes the 16 that drvif_vdc_select_cstate adds, so 18 reads as 2
    // and 16 as 0. A raw 0 would look the same as 16, so it gets the separate answer 6.
    return s == 0 ? 6 : s & 0xf;
}

uint8_t drvif_vdc_read_hstate()
{
    const uint8_t s = drvif_vdc_get_hstate();
    // States 3 and 19 both read as 3, so the answer does not tell which of the two H state
    // selectors was used. A raw 0 answers 6.
    return s == 0 ? 6 : s & 0xf;
}

// ---- module bytes ----
uint8_t drvif_vdc_get_zero() { return 0; }

uint8_t drvif_vdc_set_saved_byte(uint8_t value)
{
    g_saved_byte = value;
    return value;
}

uint8_t drvif_vdc_get_saved_byte() { return g_saved_byte; }
uint8_t drvif_vdc_passthrough(uint8_t a, uint8_t) { return a; }

// ---- colour helpers ----
void matrix3x3_mul_q14(const int16_t m[3][3], const int16_t n[3][3], int16_t p[3][3])
{
    // Sums in 64 bits (three full 16 x 16 products can pass 32 bits), into a
    // temporary so that P may share storage with M or N.
    int16_t t[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Widening the first factor makes each product 64 bits wide. Three products of -32768
            // by -32768 add up to 3221225472, which is beyond a signed 32-bit sum.
            const int64_t sum = int64_t(m[i][0]) * n[0][j] + int64_t(m[i][1]) * n[1][j] + int64_t(m[i][2]) * n[2][j];
            // In this format 16384 is 1.0, and 16384 times 16384 shifted right by 14 is 16384
            // again. The shift rounds down, and a result outside 16 bits wraps instead of
            // saturating, so 32768 becomes -32768.
            t[i][j] = int16_t(uint16_t(uint64_t(sum >> 14) & 0xffff));
        }
    // Copied only after all nine sums are finished, since an earlier store could overwrite an
    // input that is still needed.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p[i][j] = t[i][j];
}

// Negating in 32 bits avoids overflow for -32768, but 32768 does not fit the result type, so that
// one input comes back as -32768.
int16_t abs_s16(int16_t value) { return value < 0 ? int16_t(uint16_t(-int32_t(value))) : value; }
