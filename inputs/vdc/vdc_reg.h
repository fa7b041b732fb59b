// Register access of the decoder driver: field reads, and read-modify-writes
// of named bits under one lock, so that the IF demodulator's AGC task and the
// scaler worker never lose each other's updates of a shared register.
#pragma once

#include <cstdint>

#include "platform/io_reg.h"

namespace vdc {

constexpr uint32_t mask(unsigned hi, unsigned lo) { return uint32_t((uint64_t(2) << hi) - (uint64_t(1) << lo)); }

// Bits hi:lo of the register, shifted down.
uint32_t field(uint32_t addr, unsigned hi, unsigned lo);
// Bits hi:lo := value (its low bits).
void set_field(uint32_t addr, unsigned hi, unsigned lo, uint32_t value);
// register := (register & ~clear) | set.
void update(uint32_t addr, uint32_t clear, uint32_t set);
inline void set_bits(uint32_t addr, uint32_t bits) { update(addr, 0, bits); }
inline void clear_bits(uint32_t addr, uint32_t bits) { update(addr, bits, 0); }
// Reads and writes the register back unchanged.
void rewrite(uint32_t addr);

// Decoder status registers.
constexpr uint32_t kReg1 = 0xb8019008, kReg2 = 0xb801900c, kReg3 = 0xb8019010;
constexpr uint32_t kSetMode = 0xb80191c0, kModeStatus = 0xb80191c4;
constexpr uint32_t kFifoStatus = 0xb8019394;
constexpr uint32_t kCombKind = 0xb80195c0, kCombMemory = 0xb8019730;
constexpr uint32_t kCapture = 0xb80193f0;

// State shared by the core and the comb control: the factory comb lock
// (while 1 the automatic comb decision and the H and C state setters do
// nothing; the full reset clears it) and the Fh-1D flag (the register reset
// clears it).
extern uint8_t factory_lock;
extern uint8_t fh_1d;

}  // namespace vdc
