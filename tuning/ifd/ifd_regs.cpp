// IF demodulator register fields, table loaders and the front end's start-up.
#include "tuning/ifd/ifd_regs.h"

#include <cstddef>
#include <initializer_list>

#include "platform/io_reg.h"
#include "platform/reg_field.h"

namespace f = ifd_field;

// The cast loses nothing, because the return type is chosen from the same field width.
#define IFD_DEFINE_R(name) \
    ifd_field_t<f::name.width()> ifd_get_##name() { return ifd_field_t<f::name.width()>(reg_get(f::name)); }
// The value is cut to the field width before the write, so excess high bits cannot spill into
// neighbouring fields.
#define IFD_DEFINE_W(name) \
    void ifd_set_##name(uint32_t value) { reg_set(f::name, f::name.cut(value)); }
#define IFD_DEFINE_RW(name) IFD_DEFINE_R(name) IFD_DEFINE_W(name)
// A setter written by hand below, such as ifd_set_r1f4_b16, needs an access class that generates
// no writer for its field; otherwise the function would be defined twice.
#define IFD_DEFINE_NA(name)
#define IFD_DEFINE(access, name, reg, hi, lo) IFD_DEFINE_##access(name)
IFD_REG_FIELDS(IFD_DEFINE)
#undef IFD_DEFINE

namespace {

// A register of two 16-bit halves, written whole.
constexpr BitField<> kHigh16 = field_bits(31, 16), kLow16 = field_bits(15, 0);
// Nothing is read first, so the caller has to supply both halves; the old contents are lost.
void write_halves(uint32_t reg, uint32_t high, uint32_t low)
{
    IoReg_Write32(reg, field_prep({{kHigh16, high}, {kLow16, low}}));
}

constexpr uint32_t kVideoFilterEnableValue = 6;  // r000_b28 with the filter on or off

// Debug output: the three port registers, and the code and enable field of each.
struct DebugPort {
    RegField<> enable;
    RegField<> code;
};
const DebugPort kDebugPorts[] = {{f::probe0_en, f::probe0_sel}, {f::probe1_en, f::probe1_sel},
                                 {f::probe2_en, f::probe2_sel}};
const uint32_t kDebugPortRegs[] = {IFD_REG(0x340), IFD_REG(0x344), IFD_REG(0x544)};

// IF input modes: the IF input select bit, the AFE input bits and the AFE
// input word.
struct IfInputMode {
    uint32_t r368_b0;
    uint32_t afe030_b16;
    uint32_t afe048;
};
// Indexed by mode. Modes 1 and 2 both set the input select bit and differ in the AFE bits and
// word.
const IfInputMode kIfInputModes[] = {{0, 0, 0}, {1, 1, 1}, {1, 2, 0}};

// AFE power: the clock enables of the demodulator in two system registers,
// and the AFE's block enables in 0xb8033020.
const uint32_t kIfdClockRegs[] = {0xb8000104u, 0xb8000114u};
constexpr uint32_t kIfdClockBits = (1u << 23) | (1u << 15);
constexpr uint32_t kAfePowerReg = IFD_AFE_REG(0x020);
// Bits 24, 12, 8 and 4, together 0x01001110; the bias bits below make 0x10100000, so the two masks
// do not overlap and can be switched in separate steps.
constexpr uint32_t kAfeBlockBits = (1u << 24) | (1u << 12) | (1u << 8) | (1u << 4);
constexpr uint32_t kAfeBiasBits = (1u << 28) | (1u << 20);
constexpr uint32_t kAfeClockReg = IFD_AFE_REG(0x010);
constexpr uint32_t kAfeClockOn = 0x101;

struct RegWrite {
    uint32_t reg;
    uint32_t value;
};

// AFE start-up: the demodulator's system clock set-up, then the AFE's own
// registers (whole writes).
const RegWrite kAfeSystemSetup[] = {
    {0xb8000500u, 0x11100001u},
    {0xb8000504u, 0x00000f00u},
    {0xb8000508u, 0x00000003u},
};
// Entries are written from top to bottom. The word for 0x010 equals kAfeClockOn, so this set-up
// leaves the AFE clock register as ifd_afe_power(1) does.
const RegWrite kAfeSetup[] = {
    {IFD_AFE_REG(0x030), 0x00800200u}, {IFD_AFE_REG(0x03c), 0x00080000u}, {IFD_AFE_REG(0x040), 0x00011111u},
    {IFD_AFE_REG(0x044), 0x01010101u}, {IFD_AFE_REG(0x04c), 0x00000006u}, {IFD_AFE_REG(0x050), 0x000aaa08u},
    {IFD_AFE_REG(0x054), 0x00000202u}, {IFD_AFE_REG(0x010), 0x00000101u}, {IFD_AFE_REG(0x00c), 0x00000000u},
};
constexpr uint32_t kAfeResetReg = IFD_AFE_REG(0x000);
constexpr uint32_t kAfeResetBit = 1u << 0;
constexpr uint32_t kAfeTimingReg = IFD_AFE_REG(0x004);
constexpr uint32_t kAfeTimingValue = 0x06020504u;

void write_all(const RegWrite* writes, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        IoReg_Write32(writes[i].reg, writes[i].value);
}

}  // namespace

// ---- accessors of several fields ------------------------------------------------------

void ifd_get_agc_var_mean(uint16_t* agcVar, uint16_t* agcMean)
{
    // Both results come from the same read, so they belong to the same moment; two reads could
    // pair a new variance with an old mean.
    uint32_t v = IoReg_Read32(f::agc_var.reg);
    *agcVar = uint16_t(f::agc_var.get(v));
    *agcMean = uint16_t(f::agc_mean.get(v));
}

// The code has three coarse parts (bits 11:10, 9:7 and 6:4) worth 12 gain steps per unit, and a
// fine part in bits 3:0. For example 0x4a5 splits into 1, 1, 2 and 5, giving 12 * 4 + 5 = 53.
// Different codes can give the same gain: 0x400, 0x080 and 0x010 all decode to 12. Bits above 11
// are ignored.
uint8_t ifd_pga_code_to_gain(uint32_t code)
{
    constexpr uint32_t kStep = 12;
    constexpr uint32_t kMaxGain = 131;
    uint32_t coarse = ((code >> 10) & 3) + ((code >> 7) & 7) + ((code >> 4) & 7);
    uint32_t gain = (code & 0xf) + kStep * coarse;
    // The largest code, 0xfff, would give 15 + 12 * 17 = 219, so the sum is limited to the top
    // index.
    return uint8_t(gain > kMaxGain ? kMaxGain : gain);
}

uint8_t ifd_get_pga_gain() { return ifd_pga_code_to_gain(ifd_get_pga_code()); }

// Decodes the stored fixed code without looking at pga_fix_en, so the result may be a gain that is
// not in use.
uint8_t ifd_get_pga_fix_gain() { return ifd_pga_code_to_gain(reg_get(f::pga_fix_code)); }

uint8_t ifd_test_r1dc_b0() { return ifd_get_r1dc_b0() != 0 ? 1 : 0; }

// The plain setter would cut an out-of-range value to the field and write something; here such a
// value leaves the register untouched.
void ifd_set_r1dc_b0_strict(uint32_t v)
{
    if (v == 0 || v == 1)
        ifd_set_r1dc_b0(v);
}

void ifd_set_r0cc(uint32_t a, uint32_t b, uint32_t c)
{
    reg_update(f::r0cc_b24.reg, {{f::r0cc_b24, a}, {f::r0cc_b12, b}, {f::r0cc_b0, c}});
}

void ifd_set_r084(uint32_t high, uint32_t low) { write_halves(f::r084_b0.reg, high, low); }
void ifd_set_r148(uint32_t high, uint32_t low) { write_halves(f::r148_b0.reg, high, low); }
void ifd_set_r1e0(uint32_t high, uint32_t low) { write_halves(f::r1e0_b0.reg, high, low); }
void ifd_set_r1e4(uint32_t high, uint32_t low) { write_halves(f::r1e4_b0.reg, high, low); }
void ifd_set_r1a4(uint32_t high, uint32_t low) { write_halves(f::r1a4_b0.reg, high, low); }

void ifd_set_r144(uint32_t a, uint32_t b) { reg_update(f::r144_b8.reg, {{f::r144_b8, a}, {f::r144_b0, b}}); }

// The arguments do not follow the bit order: a goes to bit 8, b to bit 0, c to bit 20 and d to bit
// 16. Keep this in mind when adding a caller.
void ifd_set_r1a0(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    reg_update(f::r1a0_b8.reg, {{f::r1a0_b8, a}, {f::r1a0_b0, b}, {f::r1a0_b20, c}, {f::r1a0_b16, d}});
}

void ifd_set_r200(uint32_t a, uint32_t b, uint32_t c)
{
    reg_update(f::r200_b16.reg, {{f::r200_b16, a}, {f::r200_b8, b}, {f::r200_b0, c}});
}

void ifd_set_r01c(uint32_t a, uint32_t b, uint32_t c)
{
    reg_update(f::r01c_b9.reg, {{f::r01c_b9, a}, {f::r01c_b4, b}, {f::r01c_b0, c}});
}

// Sign and frequency share one update, so the oscillator does not run with a new frequency and the
// old inversion in between.
void ifd_set_if_nco(uint32_t invert, uint32_t freq)
{
    reg_update(f::if_nco_freq.reg, {{f::if_nco_invert, invert}, {f::if_nco_freq, freq}});
}

void ifd_set_r5c0(uint32_t a, uint32_t b) { reg_update(f::r5c0_b4.reg, {{f::r5c0_b4, a}, {f::r5c0_b0, b}}); }

// The code goes in together with the enable, so the fixed gain is not switched on with a stale
// code.
void ifd_set_pga_fix(uint32_t enable, uint32_t code)
{
    reg_update(f::pga_fix_en.reg, {{f::pga_fix_en, enable}, {f::pga_fix_code, code}});
}

void ifd_set_r11c_b9_b5(uint32_t a, uint32_t b) { reg_update(f::r11c_b9.reg, {{f::r11c_b9, a}, {f::r11c_b5, b}}); }

void ifd_set_r11c_b3_r124(uint32_t flag, uint32_t v)
{
    ifd_set_rf_manual_en(flag);
    ifd_set_if_agc_manual(v);
}

void ifd_set_r1f4_b16(uint32_t v)
{
    // For example v = 0x1000 has no bit inside the 12-bit field, so the field becomes 0 and the
    // enable stays off, although v itself is not 0.
    uint32_t value = f::r1f4_b16.put(0, v);  // the enable follows the value within the field
    reg_update(f::r1f4_b16.reg, {{f::r1f4_b16, v}, {f::r1f4_b28, value != 0 ? 1u : 0u}});
}

void ifd_set_r1f4_b0(uint32_t v)
{
    uint32_t value = f::r1f4_b0.put(0, v);
    reg_update(f::r1f4_b0.reg, {{f::r1f4_b0, v}, {f::r1f4_b12, value != 0 ? 1u : 0u}});
}

void ifd_set_r5c4_b8(uint32_t on)
{
    // Only bit 0 of the argument counts, so 2 acts as off. The live value is fetched before the
    // update, so that switching off carries on from the current level instead of jumping to 0.
    uint32_t bit = on & 1u;
    uint32_t live = bit != 0 ? 0u : ifd_get_r5c8_b0();
    reg_update(f::r5c4_b8.reg, {{f::r5c4_b8, bit}, {f::r5c4_b0, live}});
}

void ifd_set_r000_b25(uint32_t v)
{
    reg_update(f::r000_b25.reg, {{f::r000_b28, kVideoFilterEnableValue}, {f::r000_b25, v}});
}

void ifd_set_eq_a_enable(uint32_t on)
{
    // Starting from 0 also clears the strobe, index and coefficient fields, so switching the
    // equaliser does not store a table entry. The word has the same form as the last write of
    // ifd_load_eq_a.
    IoReg_Write32(f::eq_a_enable.reg, field_put(0, {{f::eq_a_access, 1}, {f::eq_a_enable, on}}));
}

void ifd_set_if_input_mode(uint32_t mode)
{
    uint32_t r368 = IoReg_Read32(f::r368_b0.reg);
    uint32_t afe030 = IoReg_Read32(f::afe030_b16.reg);
    uint32_t afe048 = IoReg_Read32(f::afe048.reg);
    // The bound check protects the table lookup. The first two registers change in one field,
    // while the third is replaced whole.
    if (mode < sizeof kIfInputModes / sizeof kIfInputModes[0]) {
        const IfInputMode& m = kIfInputModes[mode];
        r368 = f::r368_b0.put(r368, m.r368_b0);
        afe030 = f::afe030_b16.put(afe030, m.afe030_b16);
        afe048 = m.afe048;
    }
    IoReg_Write32(f::r368_b0.reg, r368);
    IoReg_Write32(f::afe030_b16.reg, afe030);
    IoReg_Write32(f::afe048.reg, afe048);
}

void ifd_set_afe044_b0(uint32_t v)
{
    reg_set(f::afe044_b0, v);
    // The test uses the same two bits that the gain mode field holds: v = 1 or 5 sets the AFE
    // input bit, v = 2 clears it.
    reg_set(f::afe020_b16, (v & 3u) == 1 ? 1u : 0u);
}

void ifd_set_debug_out_enable(uint32_t on)
{
    // Every bit of both fields set.
    reg_update(f::r04c_b0.reg, {{f::r04c_b0, f::r04c_b0.max()}, {f::r04c_b4, f::r04c_b4.max()}});
    // Only this bit follows the argument; the two fields above are filled even when on is 0.
    reg_set(f::r44c_b8, on);
}

void ifd_set_debug_out_select(uint32_t port, uint32_t code)
{
    // Clearing the ports first keeps two of them from driving the debug output together.
    for (uint32_t reg : kDebugPortRegs)
        IoReg_Write32(reg, 0);
    // A port number past the table ends here with the ports cleared, which is how a caller
    // switches the debug output off.
    if (port >= sizeof kDebugPorts / sizeof kDebugPorts[0])
        return;
    const DebugPort& p = kDebugPorts[port];
    // Enable and code go out in one whole write, which relies on both fields lying in the same
    // port register.
    IoReg_Write32(p.code.reg, field_put(0, {{p.enable, 1}, {p.code, code}}));
    for (const DebugPort& other : kDebugPorts)
        if (other.code.reg != p.code.reg)
            IoReg_Write32(other.code.reg, 0);
}

// ---- coefficient tables --------------------------------------------------------------------

void ifd_load_video_filter(uint32_t enable, const uint16_t table[IFD_VIDEO_FILTER_TAPS])
{
    // The filter is switched off before its table changes, so video does not pass through a
    // half-loaded set. v keeps the other bits of the register for the writes that follow.
    uint32_t v = f::r000_b25.put(IoReg_Read32(f::vf_coef.reg), 0);
    IoReg_Write32(f::vf_coef.reg, v);
    for (uint32_t i = 0; i < IFD_VIDEO_FILTER_TAPS; ++i) {
        // Entries count from 0 here and the strobe stays high throughout. low() keeps the low bits
        // of the two's complement value, so the sign bits of a negative coefficient such as -17
        // (0xffef) do not run into the index or strobe.
        v = field_put(v, {{f::vf_strobe, 1}, {f::vf_index, i}, f::vf_coef.low(table[i])});
        IoReg_Write32(f::vf_coef.reg, v);
    }
    // The strobe falls before the filter is enabled, so the enabling write cannot store one more
    // entry.
    IoReg_Write32(f::vf_coef.reg, field_put(v, {{f::vf_strobe, 0}, {f::vf_index, 0}, {f::vf_coef, 0}}));
    ifd_set_r000_b25(enable);
}

void ifd_load_eq_a(uint32_t enable, const uint16_t table[IFD_EQ_A_TAPS])
{
    const uint32_t port = f::eq_a_coef.reg;
    // Switching off clears the whole port and returns without reading the table.
    if (enable == 0) {
        IoReg_Write32(port, 0);
        return;
    }
    const uint32_t access = field_put(0, {{f::eq_a_access, 1}});
    for (uint32_t i = 0; i < IFD_EQ_A_TAPS; ++i) {
        // This write drops the strobe while keeping table access on, so the next one gives a new
        // strobe edge for the entry.
        IoReg_Write32(port, access);
        // Entries are numbered from 1.
        IoReg_Write32(port,
                      field_put(access, {{f::eq_a_strobe, 1}, {f::eq_a_index, i + 1}, f::eq_a_coef.low(table[i])}));
    }
    // The port is cleared between the last entry and the enable, so the strobe is down when the
    // equaliser starts.
    IoReg_Write32(port, 0);
    IoReg_Write32(port, field_put(access, {{f::eq_a_enable, 1}}));
}

void ifd_load_group_delay(uint32_t enable, const uint16_t table[IFD_GROUP_DELAY_TAPS])
{
    const uint32_t port = f::gd_coef.reg;
    // The table is loaded even when enable is 0; that argument decides just the final write. The
    // pointer therefore has to be valid in both cases.
    for (uint32_t i = 0; i < IFD_GROUP_DELAY_TAPS; ++i) {
        IoReg_Write32(port, 0);
        // Entries are numbered from 1.
        IoReg_Write32(port, field_put(0, {{f::gd_strobe, 1}, {f::gd_index, i + 1}, f::gd_coef.low(table[i])}));
    }
    IoReg_Write32(port, 0);
    IoReg_Write32(port, field_put(0, {{f::gd_enable, enable}}));
}

void ifd_load_eq_b(const uint16_t table[IFD_EQ_B_TAPS])
{
    const uint32_t port = f::eq_b_coef.reg;
    // Indexes run from 0 to 31 here, unlike the 1-based equaliser A and group delay tables. The
    // zero writes drop the strobe between entries and also keep eq_b_enable off during the load.
    for (uint32_t i = 0; i < IFD_EQ_B_TAPS; ++i) {
        IoReg_Write32(port, 0);
        IoReg_Write32(port, field_put(0, {{f::eq_b_strobe, 1}, {f::eq_b_index, i}, f::eq_b_coef.low(table[i])}));
    }
    IoReg_Write32(port, 0);
}

void ifd_read_eq_b(uint16_t out[IFD_EQ_B_TAPS])
{
    const uint32_t port = f::eq_b_rb_coef.reg;
    uint32_t v = 0;
    for (uint32_t i = 0; i < IFD_EQ_B_TAPS; ++i) {
        v = f::eq_b_rb_index.put(v, i);  // the next index goes into the value just read
        IoReg_Write32(port, v);
        // The read has to follow the index write, which selects the entry to show. The coefficient
        // is returned without sign extension, so a negative one comes back as its bit pattern.
        v = IoReg_Read32(port);
        out[i] = uint16_t(f::eq_b_rb_coef.get(v));
    }
    IoReg_Write32(port, 0);
}

// ---- analogue front end ------------------------------------------------------------------

void ifd_afe_init()
{
    // The system clock registers come first, then the block enables, then the AFE's own words.
    write_all(kAfeSystemSetup, sizeof kAfeSystemSetup / sizeof kAfeSystemSetup[0]);
    IoReg_Mask32(kAfePowerReg, ~kAfeBlockBits, kAfeBlockBits);
    write_all(kAfeSetup, sizeof kAfeSetup / sizeof kAfeSetup[0]);
    // The reset bit is cleared only after the set-up words are in place, so the AFE starts from
    // them.
    IoReg_ClearBits(kAfeResetReg, kAfeResetBit);
    IoReg_Write32(kAfeTimingReg, kAfeTimingValue);
    // This has to come after kAfeSetup, whose whole write of 0x030 would overwrite the input bits
    // chosen here.
    ifd_set_if_input_mode(0);
    ifd_set_low_if_path(0);
}

void ifd_afe_power(uint32_t on)
{
    // ifd_set_afe044_b0 drives this bit too. Power-up sets it whatever the gain mode, so the gain
    // mode has to be applied after power-up.
    const uint32_t afeInputBit = f::afe020_b16.mask();
    if (on != 0) {
        for (uint32_t reg : kIfdClockRegs)
            IoReg_Mask32(reg, ~kIfdClockBits, kIfdClockBits);
        // Separate writes bring up the blocks first, then the bias, then the input.
        IoReg_SetBits(kAfePowerReg, kAfeBlockBits);
        IoReg_SetBits(kAfePowerReg, kAfeBiasBits);
        IoReg_SetBits(kAfePowerReg, afeInputBit);
        IoReg_Write32(kAfeClockReg, kAfeClockOn);
        return;
    }
    // The bias goes off before the blocks it was added to, the reverse of power-up.
    IoReg_ClearBits(kAfePowerReg, kAfeBiasBits);
    IoReg_ClearBits(kAfePowerReg, kAfeBlockBits);
    IoReg_ClearBits(kAfePowerReg, afeInputBit);
    IoReg_Write32(kAfeClockReg, 0);
    for (uint32_t reg : kIfdClockRegs)
        IoReg_ClearBits(reg, kIfdClockBits);
}
