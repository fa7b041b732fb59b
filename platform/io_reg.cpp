/*
 * Reaches hardware registers by their bus address through the platform window. IoReg_Read32 and
 * IoReg_Write32 translate the address once window_ready() agrees, and the bit functions build on
 * them as a read followed by a write. No lock joins the two steps, so callers that change the same
 * register concurrently need their own exclusion. The pulse functions raise and lower bits and
 * then poll the same register.
 */
#include "platform/io_reg.h"

#include <atomic>
#include <cstdio>

#include "platform/board.h"
#include "platform/dtg_regs.h"
#include "platform/pli.h"
#include "platform/reg_field.h"

namespace {

// Without a registered window there is nothing to reach: reads give 0,
// writes are dropped, and the first such access says so.
bool window_ready()
{
    if (pli_getStartAddress() != 0)
        return true;
    static std::atomic<bool> reported{false};
    // The exchange lets exactly one thread print, even when several arrive together.
    if (!reported.exchange(true))
        printf("register access without the platform window...\n");
    return false;
}

// Registers whose pulse must leave bits 25..24 written as 0.
bool is_scaler_status(UINT32 addr) { return addr == 0xb8022214 || addr == 0xb8022248; }
constexpr uint32_t kScalerStatusKeep0 = field_mask(25, 24);

// The half-words and bytes of a register word.
constexpr BitField<> kHi16(16, 16), kLo16(0, 16);
constexpr BitField<> kByte3(24, 8), kByte2(16, 8), kByte1(8, 8), kByte0(0, 8);

// A pulse that is dropped is not reported; the callers go on to poll regardless.
void pulse(UINT32 addr, UINT32 mask)
{
    // No pulse of the main display control while the display runs.
    if (addr == dtg_reg::kMainControl && (IoReg_Read32(addr) & dtg_reg::kMainRunning) != 0)
        return;
    if (is_scaler_status(addr)) {
        // Such a mask would itself write a 1 to the protected bits, so nothing is written.
        if ((mask & kScalerStatusKeep0) != 0)
            return;
        // Clears bits 25..24 in the same write that raises the mask; IoReg_SetBits would write
        // them back as read. With 0x03000001 in the register and mask 0x10, the writes are
        // 0x00000011 and then 0x00000001.
        IoReg_Mask32(addr, ~kScalerStatusKeep0, mask);
        IoReg_ClearBits(addr, mask | kScalerStatusKeep0);
        return;
    }
    IoReg_SetBits(addr, mask);
    IoReg_ClearBits(addr, mask);
}

// Reads up to polls + 1 times, so 0 still gives one read. There is no delay between reads: the
// limit is a count, not a time.
template <typename Done>
int poll(UINT32 addr, UINT32 polls, Done done)
{
    for (;;) {
        if (done(IoReg_Read32(addr)))
            return 1;
        if (polls == 0)
            return 0;
        --polls;
    }
}

}  // namespace

void IoReg_Write32(UINT32 addr, UINT32 value)
{
    if (window_ready())
        board_reg_write32(pli_getIOAddress(addr), value);
}

UINT32 IoReg_Read32(UINT32 addr)
{
    if (!window_ready())
        return 0;
    return board_reg_read32(pli_getIOAddress(addr));
}

void IoReg_WriteHi16(UINT32 addr, UINT32 value) { reg_set(RegField<>(addr, kHi16), kHi16.cut(value)); }
void IoReg_WriteLo16(UINT32 addr, UINT32 value) { reg_set(RegField<>(addr, kLo16), kLo16.cut(value)); }
void IoReg_WriteByte3(UINT32 addr, UINT32 value) { reg_set(RegField<>(addr, kByte3), kByte3.cut(value)); }
void IoReg_WriteByte2(UINT32 addr, UINT32 value) { reg_set(RegField<>(addr, kByte2), kByte2.cut(value)); }
void IoReg_WriteByte1(UINT32 addr, UINT32 value) { reg_set(RegField<>(addr, kByte1), kByte1.cut(value)); }
void IoReg_WriteByte0(UINT32 addr, UINT32 value) { reg_set(RegField<>(addr, kByte0), kByte0.cut(value)); }

UINT32 IoReg_ReadHi16(UINT32 addr) { return reg_get(RegField<>(addr, kHi16)); }
UINT32 IoReg_ReadLo16(UINT32 addr) { return reg_get(RegField<>(addr, kLo16)); }
UINT32 IoReg_ReadByte3(UINT32 addr) { return reg_get(RegField<>(addr, kByte3)); }
UINT32 IoReg_ReadByte2(UINT32 addr) { return reg_get(RegField<>(addr, kByte2)); }
UINT32 IoReg_ReadByte1(UINT32 addr) { return reg_get(RegField<>(addr, kByte1)); }
UINT32 IoReg_ReadByte0(UINT32 addr) { return reg_get(RegField<>(addr, kByte0)); }

void IoReg_ClearBits(UINT32 addr, UINT32 mask) { IoReg_Mask32(addr, ~mask, 0); }
void IoReg_SetBits(UINT32 addr, UINT32 mask) { IoReg_Mask32(addr, 0xFFFFFFFF, mask); }
void IoReg_Mask32(UINT32 addr, UINT32 and_mask, UINT32 or_value)
{
    // The OR comes last, so a bit named in both arguments ends up set: 0xFF with and_mask 0xF0 and
    // or_value 0x01 gives 0xF1.
    IoReg_Write32(addr, (IoReg_Read32(addr) & and_mask) | or_value);
}

int IoReg_PulseWaitClear(UINT32 addr, UINT32 mask, UINT32 polls)
{
    pulse(addr, mask);
    // Every bit of the mask must read 0. Without the window, reads give 0 and this reports success
    // at once.
    return poll(addr, polls, [mask](UINT32 v) { return (v & mask) == 0; });
}

int IoReg_PulseWaitSet(UINT32 addr, UINT32 mask, UINT32 polls)
{
    pulse(addr, mask);
    // One set bit of the mask is enough. Without the window this uses up all its polls and returns
    // 0.
    return poll(addr, polls, [mask](UINT32 v) { return (v & mask) != 0; });
}

UINT32 AlignUp(UINT32 value, UINT32 alignment)
{
    // The alignment must be a power of two for the mask to work. With 0x100, 0x1234 becomes 0x1300
    // and 0x1200 stays. A value above the last multiple that fits in 32 bits wraps to 0.
    if ((value & (alignment - 1)) == 0)
        return value;
    return (value & ~(alignment - 1)) + alignment;
}

int Panel_GetBuildOption() { return 1; }
