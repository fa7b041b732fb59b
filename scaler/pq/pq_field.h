// A bit field of a picture-quality register word, by its high and low bit:
// the drivers name each field once and read or replace it in a register
// copy, so every other bit of the word stays as read.
#pragma once

#include <cstdint>

struct PqField {
    uint8_t hi, lo;

    constexpr uint32_t mask() const
    {
        return (hi - lo >= 31 ? 0xffffffffu : ((1u << (hi - lo + 1)) - 1u)) << lo;
    }
    // The value's low bits into the field of word.
    constexpr uint32_t put(uint32_t word, uint32_t value) const
    {
        return (word & ~mask()) | ((value << lo) & mask());
    }
    constexpr uint32_t get(uint32_t word) const { return (word & mask()) >> lo; }
};

constexpr PqField pq_bit(uint8_t bit) { return PqField{bit, bit}; }

static_assert(PqField{27, 18}.put(0, 37) == 37u << 18, "field placement");
static_assert(PqField{31, 0}.mask() == 0xffffffffu, "whole word");
static_assert(PqField{7, 0}.put(0xffffffffu, 0x1ff) == 0xffffffffu, "value cut to the field");

#include <initializer_list>

#include "platform/io_reg.h"

// A field and the value it gets.
struct PqFieldValue {
    PqField field;
    uint32_t value;
};

// The word with every listed field replaced, in order.
inline uint32_t pq_put(uint32_t word, std::initializer_list<PqFieldValue> fields)
{
    for (const PqFieldValue& f : fields)
        word = f.field.put(word, f.value);
    return word;
}

// Read-modify-write of the listed fields of a register: one read, one write.
inline void pq_update(UINT32 reg, std::initializer_list<PqFieldValue> fields)
{
    IoReg_Write32(reg, pq_put(IoReg_Read32(reg), fields));
}
