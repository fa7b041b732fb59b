#include <gtest/gtest.h>

#include <vector>

#include "platform/reg_field.h"
#include "tests/common/board_fixture.h"

namespace reg_field_test {

using sim::RegAccess;

namespace {

RegAccess R(uint32_t a, uint32_t v) { return {RegAccess::Read, a, v}; }
RegAccess W(uint32_t a, uint32_t v) { return {RegAccess::Write, a, v}; }

// The mask of `width` bits from `lo`, computed apart in 64 bits.
uint64_t reference_mask(unsigned lo, unsigned width) { return ((uint64_t(1) << width) - 1) << lo; }

constexpr uint32_t kReg = 0xb8001240;
constexpr RegField<> kLow{kReg, 0, 4};
constexpr RegField<> kMid = reg_field(kReg, 15, 8);
constexpr RegField<> kTop = reg_bit(kReg, 31);
constexpr RegField<> kWhole{kReg, 0, 32};

static_assert(kMid.lo() == 8 && kMid.width() == 8 && kMid.hi() == 15, "");
static_assert(kMid.fits(255) && !kMid.fits(256), "");
static_assert(kWhole.fits(0xffffffffu) && kWhole.mask() == 0xffffffffu, "");
static_assert(kTop.mask() == 0x80000000u && !kTop.fits(2), "");
static_assert(BitField<uint8_t>(4, 4).fits(15) && !BitField<uint8_t>(4, 4).fits(16), "");
static_assert(field_const<kMid, 0xab>().bits() == 0xab00u, "");
static_assert(field_prep({{kLow, 9}, {kTop, 1}}) == 0x80000009u, "");

}  // namespace

// Every width at every place in a 32-bit word: the mask, the largest value,
// placing, reading back and replacing, against masks computed apart.
TEST(RegFieldTest, EveryWidthAndPlaceOfA32BitWord)
{
    const uint32_t words[] = {0, 0xffffffffu, 0xa5c3e1f0u, 0x5a3c1e0fu};
    const uint32_t values[] = {0, 1, 0x2d, 0x7fffffffu, 0xffffffffu, 0xdeadbeefu};
    for (unsigned width = 1; width <= 32; ++width) {
        for (unsigned lo = 0; lo + width <= 32; ++lo) {
            const BitField<> f(lo, width);
            const uint32_t m = uint32_t(reference_mask(lo, width));
            const uint32_t max = uint32_t(reference_mask(0, width));
            ASSERT_EQ(f.mask(), m) << width << "@" << lo;
            ASSERT_EQ(f.max(), max) << width << "@" << lo;
            ASSERT_EQ(f.hi(), lo + width - 1);
            for (uint32_t word : words) {
                ASSERT_EQ(f.get(word), (word & m) >> lo) << width << "@" << lo;
                for (uint32_t v : values) {
                    ASSERT_EQ(f.fits(v), v <= max);
                    ASSERT_EQ(f.prep(v), uint32_t((uint64_t(v) << lo) & m)) << width << "@" << lo;
                    const uint32_t put = f.put(word, v);
                    ASSERT_EQ(put & ~m, word & ~m) << width << "@" << lo;
                    ASSERT_EQ(f.get(put), v & max) << width << "@" << lo;
                }
            }
        }
    }
}

// The shadows of the tuner chips: 8- and 16-bit words keep their other bits
// and their other registers.
TEST(RegFieldTest, EightAndSixteenBitWordsAndShadows)
{
    for (unsigned width = 1; width <= 16; ++width) {
        for (unsigned lo = 0; lo + width <= 16; ++lo) {
            const BitField<uint16_t> f(lo, width);
            ASSERT_EQ(f.mask(), uint16_t(reference_mask(lo, width)));
            ASSERT_EQ(f.put(uint16_t(0xffff), 0), uint16_t(~reference_mask(lo, width)));
            ASSERT_EQ(f.get(f.put(0, 0xffffu)), uint32_t(reference_mask(0, width)));
            if (lo + width > 8)
                continue;
            const BitField<uint8_t> b(lo, width);
            ASSERT_EQ(b.mask(), uint8_t(reference_mask(lo, width)));
            ASSERT_EQ(b.put(uint8_t(0xff), 0), uint8_t(~reference_mask(lo, width)));
            ASSERT_EQ(b.put(uint8_t(0), 0x1ff), uint8_t(reference_mask(lo, width)));
        }
    }

    uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
    constexpr RegField<uint8_t> kByteField = reg_field<uint8_t>(2, 6, 3);
    shadow_set(bytes, kByteField, 0xf);
    EXPECT_EQ(bytes[2], 0x7b);
    EXPECT_EQ(shadow_get(bytes, kByteField), 0xfu);
    EXPECT_EQ(bytes[1], 0x22);
    EXPECT_EQ(bytes[3], 0x44);

    uint16_t halves[2] = {0x1234, 0xffff};
    constexpr RegField<uint16_t> kHalfField{1, 4, 8};
    shadow_set(halves, kHalfField, 0x5a);
    EXPECT_EQ(halves[1], 0xf5af);
    EXPECT_EQ(shadow_get(halves, kHalfField), 0x5au);
    EXPECT_EQ(halves[0], 0x1234);
    EXPECT_EQ(field_put(uint8_t(0), {{BitField<uint8_t>(0, 4), 3}, {BitField<uint8_t>(4, 4), 0xc}}), 0xc3);
}

TEST(RegFieldTest, PackedFieldsByIndex)
{
    const BitField<> select(0, 4);
    EXPECT_EQ(select.at(0).mask(), 0xfu);
    EXPECT_EQ(select.at(3).mask(), 0xf000u);
    EXPECT_EQ(select.at(7).mask(), 0xf0000000u);
    EXPECT_EQ(BitField<>(8, 2).at(2).lo(), 12u);
}

class RegFieldRegisterTest : public BoardTest {};

TEST_F(RegFieldRegisterTest, OneFieldIsOneReadAndOneReadAndWrite)
{
    regs().poke(kReg, 0x12345678);
    regs().clear_log();
    EXPECT_EQ(reg_get(kMid), 0x56u);
    reg_set(kMid, 0xab);
    reg_set(kWhole, 0xcafef00d);
    reg_set(kTop, 0);
    EXPECT_EQ(regs().log(), (std::vector<RegAccess>{R(kReg, 0x12345678), R(kReg, 0x12345678), W(kReg, 0x1234ab78),
                                                    R(kReg, 0x1234ab78), W(kReg, 0xcafef00d), R(kReg, 0xcafef00d),
                                                    W(kReg, 0x4afef00d)}));
}

// A layout given with its register reads and writes as a register field
// does; the index-th packed field lies in the same register.
TEST_F(RegFieldRegisterTest, LayoutInARegisterAndPackedFieldsOfIt)
{
    regs().poke(kReg, 0xffffffff);
    regs().clear_log();
    reg_set(kReg, BitField<>(4, 4), 0x3);
    EXPECT_EQ(reg_get(kReg, BitField<>(4, 4)), 0x3u);
    reg_set(kLow.at(2), 0);
    EXPECT_EQ(regs().log(), (std::vector<RegAccess>{R(kReg, 0xffffffff), W(kReg, 0xffffff3f), R(kReg, 0xffffff3f),
                                                    R(kReg, 0xffffff3f), W(kReg, 0xfffff03f)}));
}

// Several fields of one register: one read, one write, applied in order so
// that a later field over an earlier one wins.
TEST_F(RegFieldRegisterTest, SeveralFieldsInOneReadAndOneWrite)
{
    regs().poke(kReg, 0x0000ffff);
    regs().clear_log();
    reg_update(kReg, {{kLow, 0x3}, {kMid, 0x42}, {kTop, 1}, {field_bits(15, 12), 0x9}});
    EXPECT_EQ(regs().log(), (std::vector<RegAccess>{R(kReg, 0x0000ffff), W(kReg, 0x800092f3)}));

    regs().clear_log();
    reg_update(kReg, {field_const<kLow, 0xf>(), kTop(0)});
    EXPECT_EQ(regs().log(), (std::vector<RegAccess>{R(kReg, 0x800092f3), W(kReg, 0x000092ff)}));
}

// Whether this is a sanitizer build, told apart from the header's own test.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define REG_FIELD_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define REG_FIELD_TEST_SANITIZED 1
#endif
#endif

// A computed value too wide for its field: the sanitizer builds stop at the
// call, naming the field; the others give the field the value's low bits,
// as the hardware does. Every form that takes a field's value checks it.
TEST_F(RegFieldRegisterTest, AComputedValueTooWideStopsTheSanitizerBuilds)
{
    // Each form writes bits 15:8 with v (bits 7:0 of a shadow word from
    // 0x78), from 0x12345678, and gives the word it changed.
    struct Form {
        const char* name;
        uint32_t (*call)(uint32_t v);
    };
    const Form forms[] = {
        {"reg_set", [](uint32_t v) { return reg_set(kMid, v), IoReg_Read32(kReg); }},
        {"reg_set of a layout", [](uint32_t v) { return reg_set(kReg, BitField<>(8, 8), v), IoReg_Read32(kReg); }},
        {"reg_update F(v)", [](uint32_t v) { return reg_update(kReg, {kMid(v)}), IoReg_Read32(kReg); }},
        {"reg_update {F, v}", [](uint32_t v) { return reg_update(kReg, {{kMid, v}}), IoReg_Read32(kReg); }},
        {"field_put", [](uint32_t v) { return field_put(0x12345678u, {{kMid, v}}); }},
        {"shadow_set",
         [](uint32_t v) {
             uint16_t shadow[1] = {0x5678};
             shadow_set(shadow, RegField<uint16_t>(0, 8, 8), v);
             return uint32_t(0x12340000u | shadow[0]);
         }},
    };
    volatile uint32_t wide = 0x1ab;  // not a constant to the compiler
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        regs().poke(kReg, 0x12345678);
        EXPECT_EQ(f.call(wide & 0xff), 0x1234ab78u);
        regs().poke(kReg, 0x12345678);
#ifdef REG_FIELD_TEST_SANITIZED
        EXPECT_DEATH(f.call(wide), "reg_field: the value 0x1ab does not fit its field \\(bits 15:8\\)");
#else
        EXPECT_EQ(f.call(wide), 0x1234ab78u);
#endif
    }
}

}  // namespace reg_field_test
