// Register fields, the one helper every driver and device model composes
// register words with. A field is a run of bits of a register word: its
// lowest bit and width (BitField), and, where it belongs to one register,
// that register (RegField): the chip register's address, or the index of a
// register in a tuner chip's 8- or 16-bit shadow. The word width is the
// template argument.
//
//   BitField   a layout: mask, get (the field shifted down), prep (a value
//              placed into the field, cut to its width, as the hardware
//              cuts it), put (a word with the field replaced), fits, cut
//              (a value's low bits that the field holds), low (the field
//              with those low bits, for a list of fields).
//   field_bits(hi, lo), field_bit(n)  the layout of bits hi:lo / bit n,
//              the way register tables write them; field_mask(hi, lo) and
//              bit_mask(n) their masks.
//   reg_get / reg_set   one field of a chip register (a RegField, or a
//              register and a BitField): one read; one read and one write.
//   reg_update(reg, {{F, v}, ...})  several fields of one register in one
//              read and one write, in the order listed.
//   field_put(word, {{F, v}, ...})  the same on a word in hand.
//   field_const<F, V>()  a constant for field F, refused at compile time
//              unless it fits.
// A field that does not lie inside its word (width 0, or lowest bit plus
// width past the word) is refused at compile time when it is a constant.
//
// A value given for a field (F(v), {F, v}, reg_set, shadow_set) must fit
// it. A constant that does not is refused where the call is written: clang
// judges the condition at the call site (diagnose_if), gcc once the call is
// inlined in an optimised build (every gcc build of this tree is one). A
// computed value that does not fit stops the program in the sanitizer
// builds, naming the field; elsewhere the field takes its low bits, as the
// hardware does. Code that means to drop the high bits says so (F.cut(v),
// or prep and put, which cut by design).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "platform/io_reg.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define REG_FIELD_CHECKS_VALUES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define REG_FIELD_CHECKS_VALUES 1
#endif
#endif
#ifndef REG_FIELD_CHECKS_VALUES
#define REG_FIELD_CHECKS_VALUES 0
#endif

#if REG_FIELD_CHECKS_VALUES
#include <cstdio>
#endif

// On a function taking a field's value: a call whose constant value does
// not fit is an error (clang).
#if defined(__clang__)
#define REG_FIELD_REFUSES(too_wide) __attribute__((diagnose_if(too_wide, "the value does not fit its field", "error")))
#else
#define REG_FIELD_REFUSES(too_wide)
#endif

namespace reg_field_detail {

// Reached only through a field outside its word or a value too wide for
// its field: a constant expression that gets here does not compile; at run
// time it stops the program, since the caller computed a field that cannot
// exist.
[[noreturn]] inline void field_outside_word() { __builtin_trap(); }
[[noreturn]] inline void value_too_wide() { __builtin_trap(); }

// gcc: a call that is left once a constant value was found too wide.
#if !defined(__clang__) && defined(__OPTIMIZE__)
void constant_too_wide() __attribute__((error("the value does not fit its field")));
#endif

// A computed value too wide for bits hi:lo (the sanitizer builds).
[[noreturn]] inline void computed_too_wide(uint32_t value, unsigned hi, unsigned lo)
{
#if REG_FIELD_CHECKS_VALUES
    fprintf(stderr, "reg_field: the value 0x%x does not fit its field (bits %u:%u)\n", unsigned(value), hi, lo);
#else
    (void)value, (void)hi, (void)lo;
#endif
    __builtin_trap();
}

}  // namespace reg_field_detail

template <typename Word = uint32_t>
class BitField {
    static_assert(std::is_same<Word, uint8_t>::value || std::is_same<Word, uint16_t>::value ||
                      std::is_same<Word, uint32_t>::value,
                  "register words are 8, 16 or 32 bits");

    uint8_t lo_;
    uint8_t width_;

public:
    static constexpr unsigned kWordBits = 8 * sizeof(Word);

    explicit constexpr BitField(unsigned lo, unsigned width) : lo_(uint8_t(lo)), width_(uint8_t(width))
    {
        if (width == 0 || lo >= kWordBits || width > kWordBits - lo)
            reg_field_detail::field_outside_word();
    }

    constexpr unsigned lo() const { return lo_; }
    constexpr unsigned width() const { return width_; }
    constexpr unsigned hi() const { return lo_ + width_ - 1u; }

    // The largest value the field holds.
    constexpr uint32_t max() const { return width_ >= 32 ? 0xffffffffu : (1u << width_) - 1u; }
    constexpr Word mask() const { return Word(max() << lo_); }
    constexpr bool fits(uint32_t value) const { return value <= max(); }
    // The low bits of value that the field holds: for a value the hardware
    // takes modulo the field (a two's-complement number, a count that wraps),
    // said where it is given.
    constexpr uint32_t cut(uint32_t value) const { return value & max(); }

    // The check of a value given for the field: a constant that does not
    // fit does not compile; a computed one stops the sanitizer builds. The
    // helpers that take a value are inlined, so that gcc sees the caller's
    // constant.
    __attribute__((always_inline)) constexpr void check(uint32_t value) const
    {
#if !defined(__clang__) && defined(__OPTIMIZE__)
        // Asked before the value is compared, so that only a value that is a
        // constant where the call is made counts, not one that the
        // comparison below narrows to a single value; and only for a field
        // that is a constant there too.
        bool constant = __builtin_constant_p(value) && __builtin_constant_p(width_);
#endif
        if (fits(value))
            return;
        if (__builtin_is_constant_evaluated())
            reg_field_detail::value_too_wide();
#if !defined(__clang__) && defined(__OPTIMIZE__)
        if (constant)
            reg_field_detail::constant_too_wide();
#endif
        if (REG_FIELD_CHECKS_VALUES)
            reg_field_detail::computed_too_wide(value, hi(), lo());
    }

    // The field of word, shifted down.
    constexpr uint32_t get(Word word) const { return (uint32_t(word) >> lo_) & max(); }
    // The low bits of value in the field's place, every other bit 0.
    constexpr Word prep(uint32_t value) const { return Word((value & max()) << lo_); }
    // word with the field replaced by the low bits of value.
    constexpr Word put(Word word, uint32_t value) const { return Word((word & Word(~mask())) | prep(value)); }

    // The index-th field of this width above this one (fields of equal
    // width packed from lo up, as per-channel selects are).
    constexpr BitField at(unsigned index) const { return BitField(lo_ + index * width_, width_); }

    // A field and its value, for reg_update and field_put ({F, v} or F(v)).
    // A constant value that does not fit is refused at compile time.
    struct Value;
    constexpr Value operator()(uint32_t value) const REG_FIELD_REFUSES(!fits(value));
    // The field with the low bits of value (cut), for a list of fields.
    constexpr Value low(uint32_t value) const;
};

template <typename Word>
struct BitField<Word>::Value {
    BitField field;
    uint32_t value;
    __attribute__((always_inline)) constexpr Value(BitField f, uint32_t v) REG_FIELD_REFUSES(!f.fits(v))
        : field(f), value(v)
    {
        field.check(value);
    }
    constexpr Word bits() const { return field.prep(value); }
};

template <typename Word>
__attribute__((always_inline)) constexpr typename BitField<Word>::Value BitField<Word>::operator()(uint32_t value) const
{
    return Value(*this, value);
}

template <typename Word>
constexpr typename BitField<Word>::Value BitField<Word>::low(uint32_t value) const
{
    return Value(*this, cut(value));
}

template <typename Word = uint32_t>
using FieldValue = typename BitField<Word>::Value;

// The layout of bits hi:lo, or of bit n.
template <typename Word = uint32_t>
constexpr BitField<Word> field_bits(unsigned hi, unsigned lo)
{
    if (hi < lo)
        reg_field_detail::field_outside_word();
    return BitField<Word>(lo, hi - lo + 1u);
}
template <typename Word = uint32_t>
constexpr BitField<Word> field_bit(unsigned n)
{
    return BitField<Word>(n, 1);
}

// The mask of bits hi:lo, and of bit n, of a 32-bit word.
constexpr uint32_t field_mask(unsigned hi, unsigned lo) { return field_bits(hi, lo).mask(); }
constexpr uint32_t bit_mask(unsigned n) { return field_bit(n).mask(); }

// A field of one register: the chip register's address or a shadow's index.
template <typename Word = uint32_t>
struct RegField : BitField<Word> {
    uint32_t reg;

    constexpr RegField(uint32_t r, unsigned lo, unsigned width) : BitField<Word>(lo, width), reg(r) {}
    constexpr RegField(uint32_t r, BitField<Word> bits) : BitField<Word>(bits), reg(r) {}

    constexpr const BitField<Word>& bits() const { return *this; }
    // The index-th field of this width above this one, in the same register.
    constexpr RegField at(unsigned index) const { return RegField(reg, BitField<Word>::at(index)); }
};

// The register of bits hi:lo, or of bit n, of register r.
template <typename Word = uint32_t>
constexpr RegField<Word> reg_field(uint32_t r, unsigned hi, unsigned lo)
{
    return RegField<Word>(r, field_bits<Word>(hi, lo));
}
template <typename Word = uint32_t>
constexpr RegField<Word> reg_bit(uint32_t r, unsigned n)
{
    return RegField<Word>(r, n, 1);
}

// word with every listed field replaced, in order: a 32-bit word, or the
// 8- or 16-bit word of a shadow.
constexpr uint32_t field_put(uint32_t word, std::initializer_list<FieldValue<>> fields)
{
    for (const FieldValue<>& f : fields)
        word = f.field.put(word, f.value);
    return word;
}
template <typename Word,
          typename = std::enable_if_t<std::is_same<Word, uint8_t>::value || std::is_same<Word, uint16_t>::value>>
constexpr Word field_put(Word word, std::initializer_list<FieldValue<Word>> fields)
{
    for (const FieldValue<Word>& f : fields)
        word = f.field.put(word, f.value);
    return word;
}

// The listed values placed into their fields, every other bit 0.
constexpr uint32_t field_prep(std::initializer_list<FieldValue<>> fields) { return field_put(0u, fields); }

// A constant for field F, refused at compile time unless it fits.
template <const auto& F, uint32_t V>
constexpr auto field_const()
{
    static_assert(F.fits(V), "the constant does not fit its field");
    return F(V);
}

// ---- chip registers (32-bit words through the register helpers) ---------------------------

// One read.
inline uint32_t reg_get(const RegField<>& f) { return f.get(IoReg_Read32(f.reg)); }
// One read and one write; the other bits stay as read.
inline __attribute__((always_inline)) void reg_set(const RegField<>& f, uint32_t value)
    REG_FIELD_REFUSES(!f.fits(value))
{
    f.check(value);
    IoReg_Mask32(f.reg, ~f.mask(), f.prep(value));
}
// The same for a field layout in register reg.
inline uint32_t reg_get(uint32_t reg, const BitField<>& f) { return f.get(IoReg_Read32(reg)); }
inline __attribute__((always_inline)) void reg_set(uint32_t reg, const BitField<>& f, uint32_t value)
    REG_FIELD_REFUSES(!f.fits(value))
{
    f.check(value);
    IoReg_Mask32(reg, ~f.mask(), f.prep(value));
}
// Several fields of register reg: one read and one write.
inline void reg_update(uint32_t reg, std::initializer_list<FieldValue<>> fields)
{
    IoReg_Write32(reg, field_put(IoReg_Read32(reg), fields));
}

// ---- register shadows (a chip's registers kept in memory, indexed by f.reg) ----------------

template <typename Word>
constexpr uint32_t shadow_get(const Word* shadow, const RegField<Word>& f)
{
    return f.get(shadow[f.reg]);
}
template <typename Word>
__attribute__((always_inline)) constexpr void shadow_set(Word* shadow, const RegField<Word>& f, uint32_t value)
    REG_FIELD_REFUSES(!f.fits(value))
{
    f.check(value);
    shadow[f.reg] = f.put(shadow[f.reg], value);
}
