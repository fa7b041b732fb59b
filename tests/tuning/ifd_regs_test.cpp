// IF demodulator register fields, table loaders, debug output and AFE sequences.
#include "tuning/ifd/ifd_regs.h"

#include <vector>

#include "sim/audio_tuners/ifd_model.h"
#include "tests/common/board_fixture.h"

namespace ifd_regs_test {

namespace {

using sim::RegAccess;

// Checks the register layer by putting a known background into a simulated register, calling one
// accessor or loader, and comparing the final value and often the exact accesses. Plain fields are
// tested in loops over a table expanded from IFD_REG_FIELDS; accessors with side effects have rows
// of their own. The loaders write a coefficient sequence through a single register, so their tests
// check the order of the logged writes and then what the simulated model took in. The log is
// cleared after the preparation, so that it holds the tested call alone.
class IfdRegsTest : public BoardTest {
protected:
    std::vector<uint32_t> written(uint32_t reg) const
    {
        std::vector<uint32_t> out;
        for (const RegAccess& a : regs().writes_of(reg))
            out.push_back(a.value);
        return out;
    }
};

// Every plain accessor of the field table, with what it should touch.
struct PlainField {
    const char* name;
    uint32_t reg;
    unsigned hi, lo;
    uint32_t (*get)();
    // Size of the getter's own return type, kept because the call through get widens the result to
    // 32 bits; 0 where there is no getter.
    size_t getSize;
    void (*set)(uint32_t);
};

// sizeof does not evaluate its operand, so filling the table reads no register.
#define FIELD_R(name, reg, hi, lo) \
    {#name, reg, hi, lo, [] { return uint32_t(ifd_get_##name()); }, sizeof(ifd_get_##name()), nullptr},
#define FIELD_W(name, reg, hi, lo) {#name, reg, hi, lo, nullptr, 0, ifd_set_##name},
#define FIELD_RW(name, reg, hi, lo) \
    {#name, reg, hi, lo, [] { return uint32_t(ifd_get_##name()); }, sizeof(ifd_get_##name()), ifd_set_##name},
// Entries marked NA expand to nothing and so drop out of the table.
#define FIELD_NA(name, reg, hi, lo)
#define FIELD(access, name, reg, hi, lo) FIELD_##access(name, reg, hi, lo)
const PlainField kPlainFields[] = {IFD_REG_FIELDS(FIELD)};
#undef FIELD

uint32_t mask_of(const PlainField& f)
{
    unsigned width = f.hi - f.lo + 1;
    // A 32-bit field is treated apart because shifting a 32-bit value by 32 is undefined. Bits
    // 11:4 give a width of 8 and a mask of 0xff << 4 = 0xff0.
    return (width == 32 ? 0xffffffffu : (1u << width) - 1) << f.lo;
}

TEST_F(IfdRegsTest, PlainWritersReplaceOnlyTheirBitsAndDropHigherOnes)
{
    // Zeros, ones and the two alternating patterns show a neighbouring bit in both states, so
    // neither a stray set nor a stray clear stays hidden.
    const uint32_t backgrounds[] = {0, 0xffffffffu, 0xa5a5a5a5u, 0x5a5a5a5au};
    unsigned writers = 0;
    for (const PlainField& f : kPlainFields) {
        if (f.set == nullptr)
            continue;
        ++writers;
        const uint32_t mask = mask_of(f);
        const unsigned width = f.hi - f.lo + 1;
        for (uint32_t bg : backgrounds) {
            regs().poke(f.reg, bg);
            regs().clear_log();
            f.set(0xffffffffu);
            EXPECT_EQ(regs().peek(f.reg), bg | mask) << f.name;
            // One read and one write of the register, nothing else.
            EXPECT_EQ(regs().log(), (std::vector<RegAccess>{{RegAccess::Read, f.reg, bg},
                                                            {RegAccess::Write, f.reg, bg | mask}}))
                << f.name;
            // The field still holds ones from the first call, so the 1 left here also proves that
            // old bits are cleared. For a 4-bit field the value is 0x11 and 1 remains; a 32-bit
            // field has no bit above it.
            f.set(width < 32 ? (1u << width) | 1u : 1u);  // the bit above the field is dropped
            EXPECT_EQ(regs().peek(f.reg), (bg & ~mask) | (1u << f.lo)) << f.name;
        }
    }
    EXPECT_GT(writers, 100u);  // the table is there
}

TEST_F(IfdRegsTest, PlainReadersZeroExtendTheirField)
{
    const uint32_t patterns[] = {0xffffffffu, 0xa5a5a5a5u, 0x5a5a5a5au, 0x12345678u};
    for (const PlainField& f : kPlainFields) {
        if (f.get == nullptr)
            continue;
        const unsigned width = f.hi - f.lo + 1;
        // The return type is the narrowest of 1, 2 or 4 bytes that holds the field, so a 9-bit
        // field needs 2.
        EXPECT_EQ(f.getSize, width <= 8 ? 1u : width <= 16 ? 2u : 4u) << f.name;
        for (uint32_t p : patterns) {
            regs().poke(f.reg, p);
            EXPECT_EQ(f.get(), (p & mask_of(f)) >> f.lo) << f.name;
        }
    }
}

TEST_F(IfdRegsTest, FieldPositionsByName)
{
    // Addresses and values are written out here, so a wrong position in the field table itself is
    // noticed for these fields.
    regs().poke(0xb8032008, 0x12345678);
    ifd_set_r008_b4(0x1f);
    EXPECT_EQ(regs().peek(0xb8032008), 0x123456f8u);
    // Two layouts share this register: the frequency pair uses bits 31:16 and 15:0, the phase pair
    // 23:12 and 11:0, so the same word gives 0xabcd with 0xef12 and 0xcde with 0xf12.
    regs().poke(0xb8032094, 0xabcdef12);
    EXPECT_EQ(ifd_get_freq_error_mean(), 0xabcd);
    EXPECT_EQ(ifd_get_phase_error_mean(), 0xcde);
    EXPECT_EQ(ifd_get_freq_error_var(), 0xef12);
    EXPECT_EQ(ifd_get_phase_error_var(), 0xf12);
    ifd_set_afe04c_b0(0xff);
    EXPECT_EQ(regs().peek(0xb803304c), 7u);
    regs().poke(0xb80321e8, 0);
    // Both values are one bit too wide: 0x1ab leaves 0xab in bits 31:24 and 0x14 leaves 4 in bits
    // 23:20.
    ifd_set_pga_min(0x1ab);
    ifd_set_dgain_speed(0x14);
    EXPECT_EQ(regs().peek(0xb80321e8), 0xab400000u);
}

TEST_F(IfdRegsTest, SpecialAccessors)
{
    // These accessors do more than replace one field. eq_a_enable overwrites the whole register,
    // so a background of ones leaves no trace; r1f4_b16 ties an enable to its value, 0x123 giving
    // 0x123 << 16 plus bit 28; r000_b25 also forces bits 31:28 to 6. A reg of 0 selects
    // 0xb80321f4.
    struct Case {
        const char* what;
        uint32_t reg;
        uint32_t before;
        void (*run)();
        uint32_t after;
    } cases[] = {
        {"r1f4_b16 0 clears bit 28", 0xb80321f4, 0xffffffff, [] { ifd_set_r1f4_b16(0); }, 0xe000ffff},
        {"r1f4_b16 sets bit 28", 0, 0, [] { ifd_set_r1f4_b16(0x123); }, 0x11230000},
        {"r1f4_b0 0 clears bit 12", 0xb80321f4, 0xffffffff, [] { ifd_set_r1f4_b0(0); }, 0xffffe000},
        {"r1f4_b0 sets bit 12", 0xb80321f4, 0, [] { ifd_set_r1f4_b0(0xabc); }, 0x1abc},
        {"r000_b25", 0xb8032000, 0x0fffffff, [] { ifd_set_r000_b25(0); }, 0x6dffffff},
        {"eq_a_enable whole", 0xb8032610, 0xffffffff, [] { ifd_set_eq_a_enable(1); }, 0x30000000},
        {"eq_a_enable off", 0xb8032610, 0xffffffff, [] { ifd_set_eq_a_enable(0); }, 0x20000000},
        {"r084 whole", 0xb8032084, 0xffffffff, [] { ifd_set_r084(0x8000, 4096); }, 0x80001000},
        {"r148 whole", 0xb8032148, 0, [] { ifd_set_r148(32896, 2451); }, 0x80800993},
        {"r144 keeps 31:16", 0xb8032144, 0xffffffff, [] { ifd_set_r144(181, 197); }, 0xffffb5c5},
        {"r1a0", 0xb80321a0, 0, [] { ifd_set_r1a0(1, 0, 3, 7); }, 0x00370100},
        {"r200", 0xb8032200, 0, [] { ifd_set_r200(0xfff, 1, 7); }, 0x0fff0107},
        {"r01c", 0xb803201c, 0xffffffff, [] { ifd_set_r01c(0, 8, 1); }, 0xfffffd81},
        {"r0cc", 0xb80320cc, 0, [] { ifd_set_r0cc(7, 0x7ff, 0x7ff); }, 0x077ff7ff},
        {"if_nco", 0xb8032010, 0, [] { ifd_set_if_nco(1, 310689); }, 0x100000 | 310689},
        {"r5c0", 0xb80325c0, 0, [] { ifd_set_r5c0(0xab, 3); }, 0xab3},
        {"pga_fix", 0xb8032170, 0, [] { ifd_set_pga_fix(1, 0xfff); }, 0x10fff},
        {"r11c_b9_b5", 0xb803211c, 0, [] { ifd_set_r11c_b9_b5(1, 1); }, 0x220},
        {"r1dc strict 1", 0xb80321dc, 0, [] { ifd_set_r1dc_b0_strict(1); }, 1},
        {"r1dc strict 2 writes nothing", 0xb80321dc, 0, [] { ifd_set_r1dc_b0_strict(2); }, 0},
        {"r5c4_b8 1 clears 5:0", 0xb80325c4, 0x3f, [] { ifd_set_r5c4_b8(1); }, 0x100},
    };
    for (const Case& c : cases) {
        uint32_t reg = c.reg != 0 ? c.reg : 0xb80321f4;
        regs().poke(reg, c.before);
        c.run();
        EXPECT_EQ(regs().peek(reg), c.after) << c.what;
    }

    // 0 takes the live value of 0xb80325c8 into bits 5:0.
    regs().poke(0xb80325c4, 0x100);
    // Bits 5:0 of this value, 0x2a, replace the field in 0xb80325c4 while bit 8 goes off; the ones
    // above bit 5 are masked away.
    regs().poke(0xb80325c8, 0xffffff2a);
    ifd_set_r5c4_b8(0);
    EXPECT_EQ(regs().peek(0xb80325c4), 0x2au);

    regs().poke(0xb803211c, 0);
    regs().poke(0xb8032124, 0xffffffff);
    ifd_set_r11c_b3_r124(1, 0x3fff);
    EXPECT_EQ(regs().peek(0xb803211c), 0x8u);
    EXPECT_EQ(regs().peek(0xb8032124), 0xffffffffu);

    regs().poke(0xb8032204, 0x12345678);
    uint16_t var = 0, mean = 0;
    ifd_get_agc_var_mean(&var, &mean);
    EXPECT_EQ(var, 0x1234);
    EXPECT_EQ(mean, 0x5678);
    regs().poke(0xb80321dc, 3);
    EXPECT_EQ(ifd_test_r1dc_b0(), 1);
}

TEST_F(IfdRegsTest, PgaCodesDecodeToGainIndexes)
{
    // A higher code is not always a higher gain: 0x00f gives 15 but the next code, 0x010, gives
    // 12, and 0x02f gives 2 * 12 + 15 = 39. Gains have to be compared after decoding.
    const struct {
        uint32_t code;
        uint8_t gain;
    } cases[] = {{0xfff, 131}, {0x02f, 39}, {0x00f, 15}, {0x010, 12}, {0x000, 0}, {0x5a3, 75}};
    for (const auto& c : cases) {
        regs().poke(0xb8032188, 0xfffff000 | c.code);
        EXPECT_EQ(ifd_get_pga_gain(), c.gain) << std::hex << c.code;
        regs().poke(0xb8032170, 0xfffff000 | c.code);
        EXPECT_EQ(ifd_get_pga_fix_gain(), c.gain) << std::hex << c.code;
    }
}

TEST_F(IfdRegsTest, AfeGainModeAndInputModes)
{
    regs().poke(0xb8033020, 0);
    // The gain mode lives in two registers: its number in bits 1:0 of 0xb8033044 and a switch in
    // bit 16 of 0xb8033020, on for mode 1 and off for mode 2.
    ifd_set_afe044_b0(1);
    EXPECT_EQ(regs().peek(0xb8033044) & 3, 1u);
    EXPECT_EQ(regs().peek(0xb8033020), 0x10000u);
    ifd_set_afe044_b0(2);
    EXPECT_EQ(regs().peek(0xb8033044) & 3, 2u);
    EXPECT_EQ(regs().peek(0xb8033020), 0u);

    // Starting from ones, modes 0 to 2 leave their number in bits 17:16 of 0xb8033030, and
    // 0xb8033048 is replaced as a whole. The unknown mode 7 leaves the three values as they were.
    struct Case {
        uint32_t mode;
        uint32_t r368, afe030, afe048;
    } cases[] = {{0, 0xfffffffe, 0xfffcffff, 0}, {1, 0xffffffff, 0xfffdffff, 1}, {2, 0xffffffff, 0xfffeffff, 0},
                 {7, 0xffffffff, 0xffffffff, 0xffffffff}};
    for (const Case& c : cases) {
        regs().poke(0xb8032368, 0xffffffff);
        regs().poke(0xb8033030, 0xffffffff);
        regs().poke(0xb8033048, 0xffffffff);
        regs().clear_log();
        ifd_set_if_input_mode(c.mode);
        EXPECT_EQ(regs().peek(0xb8032368), c.r368) << c.mode;
        EXPECT_EQ(regs().peek(0xb8033030), c.afe030) << c.mode;
        EXPECT_EQ(regs().peek(0xb8033048), c.afe048) << c.mode;
        EXPECT_EQ(regs().writes_of(0xb8033048).size(), 1u) << c.mode;  // written back also for mode 7
    }
}

TEST_F(IfdRegsTest, DebugOutputPorts)
{
    // The code goes out with bit 7 set, 0x80 | 0x55 = 0xd5, and port 2 places it one byte higher.
    // The registers of the other ports are cleared, so one port is selected at a time; port 3
    // clears them and selects none.
    struct Case {
        uint32_t port, code;
        uint32_t r340, r344, r544;
    } cases[] = {{0, 0x55, 0xd5, 0, 0}, {1, 32, 0, 0, 0xa0}, {2, 0x7f, 0, 0xff00, 0}, {3, 5, 0, 0, 0}};
    for (const Case& c : cases) {
        for (uint32_t reg : {0xb8032340u, 0xb8032344u, 0xb8032544u})
            regs().poke(reg, 0xffffffff);
        ifd_set_debug_out_select(c.port, c.code);
        EXPECT_EQ(regs().peek(0xb8032340), c.r340) << c.port;
        EXPECT_EQ(regs().peek(0xb8032344), c.r344) << c.port;
        EXPECT_EQ(regs().peek(0xb8032544), c.r544) << c.port;
    }
    regs().poke(0xb803204c, 0);
    regs().poke(0xb803244c, 0xffffffff);
    ifd_set_debug_out_enable(0);
    EXPECT_EQ(regs().peek(0xb803204c), 0xf3u);
    EXPECT_EQ(regs().peek(0xb803244c), 0xfffffcffu);
}

TEST_F(IfdRegsTest, EqualiserALoad)
{
    uint16_t table[IFD_EQ_A_TAPS];
    for (int i = 0; i < IFD_EQ_A_TAPS; ++i)
        table[i] = uint16_t(-i - 1);  // negative coefficients keep their low 14 bits
    ifd_load_eq_a(1, table);
    auto w = written(0xb8032610);
    // One opening write, two for each of the 96 taps and one closing write: 1 + 2 * 96 + 1 = 194.
    // Tap n, counted from 1, is loaded by w[2n - 1], so tap 96 is w[191], and a write of 0 ends
    // it. The enable comes with the last write, after the table is complete.
    ASSERT_EQ(w.size(), 194u);
    EXPECT_EQ(w[0], 0x20000000u);
    EXPECT_EQ(w[1], 0x21010000u | 0x3fffu);  // index 1 first
    EXPECT_EQ(w[191], 0x21600000u | (uint16_t(-96) & 0x3fffu));
    EXPECT_EQ(w[192], 0u);
    EXPECT_EQ(w[193], 0x30000000u);
    auto loaded = sim::ifd_model().eq_a();
    EXPECT_EQ(loaded[95], uint16_t(-96) & 0x3fff);

    regs().clear_log();
    ifd_load_eq_a(0, nullptr);  // the table is not read
    EXPECT_EQ(written(0xb8032610), (std::vector<uint32_t>{0}));
}

TEST_F(IfdRegsTest, GroupDelayLoad)
{
    uint16_t table[IFD_GROUP_DELAY_TAPS];
    for (int i = 0; i < IFD_GROUP_DELAY_TAPS; ++i)
        table[i] = uint16_t(i * 100 - 1000);
    // Unlike equaliser A, the table is loaded for enable 0 as well, and the argument decides just
    // the last of the 1 + 2 * 34 + 1 writes.
    for (uint32_t enable : {1u, 0u}) {
        regs().clear_log();
        ifd_load_group_delay(enable, table);
        auto w = written(0xb8032604);
        ASSERT_EQ(w.size(), 70u);
        EXPECT_EQ(w[0], 0u);
        EXPECT_EQ(w[1], 0x00101000u | (table[0] & 0x7ffu));
        EXPECT_EQ(w[67], 0x00122000u | (table[33] & 0x7ffu));  // index 34 last
        EXPECT_EQ(w[68], 0u);
        EXPECT_EQ(w[69], enable << 24);
    }
    auto loaded = sim::ifd_model().group_delay();
    for (int i = 0; i < IFD_GROUP_DELAY_TAPS; ++i)
        EXPECT_EQ(loaded[size_t(i)], table[i] & 0x7ff) << i;
}

TEST_F(IfdRegsTest, EqualiserBLoadAndReadBack)
{
    uint16_t table[IFD_EQ_B_TAPS];
    for (int i = 0; i < IFD_EQ_B_TAPS; ++i)
        table[i] = uint16_t(i * 37 - 500);
    // Bit 24 is set beforehand and the load ends on 0, so loading leaves equaliser B off. With no
    // closing enable write the count is 1 + 2 * 32 = 65, and the indexes run from 0 to 31.
    regs().poke(0xb8032620, 0x01000000);
    ifd_load_eq_b(table);
    auto w = written(0xb8032620);
    ASSERT_EQ(w.size(), 65u);
    EXPECT_EQ(w[1], 0x00100000u | (table[0] & 0x3ffu));
    EXPECT_EQ(w[63], 0x0011f000u | (table[31] & 0x3ffu));  // index 31 last
    EXPECT_EQ(w[64], 0u);
    EXPECT_EQ(ifd_get_eq_b_enable(), 0);

    uint16_t back[IFD_EQ_B_TAPS] = {};
    regs().clear_log();
    ifd_read_eq_b(back);
    for (int i = 0; i < IFD_EQ_B_TAPS; ++i)
        EXPECT_EQ(back[i], table[i] & 0x3ff) << i;
    auto rb = written(0xb8032624);
    ASSERT_EQ(rb.size(), 33u);
    EXPECT_EQ(rb[5] & 0x1f000u, 5u << 12);
    EXPECT_EQ(rb[32], 0u);
}

TEST_F(IfdRegsTest, VideoFilterLoad)
{
    uint16_t table[IFD_VIDEO_FILTER_TAPS];
    for (int i = 0; i < IFD_VIDEO_FILTER_TAPS; ++i)
        table[i] = uint16_t(-3 * i);
    regs().poke(0xb8032000, 0x0a808000);  // bits 31:26, 23 and 15 kept; 25 cleared first
    ifd_load_video_filter(1, table);
    auto w = written(0xb8032000);
    // Tap writes follow each other without a 0 between them: the opening write, 41 taps, one that
    // drops the strobe and index, and the final settings.
    ASSERT_EQ(w.size(), 1u + 41u + 1u + 1u);
    EXPECT_EQ(w[0], 0x08808000u);
    EXPECT_EQ(w[41], 0x08808000u | 0x01000000u | (40u << 16) | (uint16_t(-120) & 0x7fffu));
    EXPECT_EQ(w[42], 0x08808000u);
    EXPECT_EQ(regs().peek(0xb8032000), 0x6a808000u);  // bits 31:28 = 6, bit 25 = 1, fields 0
    EXPECT_EQ(sim::ifd_model().video_filter()[40], uint16_t(-120) & 0x7fff);
}

TEST_F(IfdRegsTest, AfeStartUpAndPowerOrder)
{
    regs().poke(0xb8033000, 0xffffffff);
    ifd_afe_init();
    EXPECT_EQ(regs().peek(0xb8000500), 0x11100001u);
    EXPECT_EQ(regs().peek(0xb8033020), 0x01001110u);
    EXPECT_EQ(regs().peek(0xb8033044), 0x01010101u);
    EXPECT_EQ(regs().peek(0xb8033000), 0xfffffffeu);
    EXPECT_EQ(regs().peek(0xb8033004), 0x06020504u);

    regs().clear_log();
    ifd_afe_power(1);
    EXPECT_EQ(regs().peek(0xb8000104) & 0x808000, 0x808000u);
    EXPECT_EQ(regs().peek(0xb8033020), 0x11111110u);
    EXPECT_EQ(regs().peek(0xb8033010), 0x101u);
    // Entry 0 is the read half of the first read-modify-write, so entry 1 is the first write.
    auto first_write = regs().log()[1];
    EXPECT_EQ(first_write.addr, 0xb8000104u);  // clocks first on the way up

    // Powering down runs the other way: the AFE register is written first and the clock register
    // last, so the AFE keeps its clock while it is switched off.
    regs().clear_log();
    ifd_afe_power(0);
    EXPECT_EQ(regs().peek(0xb8033020), 0u);
    EXPECT_EQ(regs().peek(0xb8000114) & 0x808000, 0u);
    auto log = regs().log();
    EXPECT_EQ(log.back().addr, 0xb8000114u);  // and last on the way down
    EXPECT_EQ(log[1].addr, 0xb8033020u);
}

}  // namespace

}  // namespace ifd_regs_test
