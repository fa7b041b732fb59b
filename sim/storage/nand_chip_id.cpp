// The chip identification register of the system-on-chip (0xb801a200): the
// boot-code writer checks it before it touches the NAND.
#include "sim/board/board.h"
#include "sim/board/reg_file.h"

namespace {

constexpr uint32_t kChipIdReg = 0xb801a200;
constexpr uint32_t kChipId = 0x1186;

sim::ModelRegistration reg([](sim::Board& b) { b.regs().poke(kChipIdReg, kChipId); });

}  // namespace
