// Register access of the decoder driver: field writes are read-modify-writes
// under one lock, so that the IF demodulator's AGC task and the scaler worker
// never lose each other's updates of a shared register. Fields are read with
// the shared field helper directly.
#pragma once

#include <cstdint>

#include "inputs/vdc/vdc_regs.h"
#include "platform/io_reg.h"
#include "platform/reg_field.h"

namespace vdc {

// The field := value (its low bits); the other bits stay as read.
void write(const RegField<>& field, uint32_t value);
// register := (register & ~clear) | set.
void update(uint32_t addr, uint32_t clear, uint32_t set);
// Reads and writes the register back unchanged.
void rewrite(uint32_t addr);

// State shared by the core and the comb control: the factory comb lock
// (while 1 the automatic comb decision and the H and C state setters do
// nothing; the full reset clears it) and the Fh-1D flag (the register reset
// clears it).
extern uint8_t factory_lock;
extern uint8_t fh_1d;

}  // namespace vdc
