#include "platform/io_reg.h"

#include <atomic>
#include <cstdio>

#include "platform/board.h"
#include "platform/pli.h"

namespace {

// Without a registered window there is nothing to reach: reads give 0,
// writes are dropped, and the first such access says so.
bool window_ready()
{
    if (pli_getStartAddress() != 0)
        return true;
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        printf("register access without the platform window...\n");
    return false;
}

// Registers whose pulse must leave bits 25..24 written as 0.
bool is_scaler_status(UINT32 addr) { return addr == 0xb8022214 || addr == 0xb8022248; }

constexpr UINT32 DTG_EVENT_REG = 0xb8028100;

void write_field(UINT32 addr, UINT32 keep, UINT32 value)
{
    IoReg_Write32(addr, (IoReg_Read32(addr) & keep) | value);
}

void pulse(UINT32 addr, UINT32 mask)
{
    if (addr == DTG_EVENT_REG && (IoReg_Read32(addr) & 0x300) != 0)
        return;
    if (is_scaler_status(addr)) {
        if ((mask & 0x03000000) != 0)
            return;
        write_field(addr, 0xFCFFFFFF, mask);
        IoReg_ClearBits(addr, mask | 0x03000000);
        return;
    }
    IoReg_SetBits(addr, mask);
    IoReg_ClearBits(addr, mask);
}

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

void IoReg_WriteHi16(UINT32 addr, UINT32 value) { write_field(addr, 0x0000FFFF, (value & 0xFFFF) << 16); }
void IoReg_WriteLo16(UINT32 addr, UINT32 value) { write_field(addr, 0xFFFF0000, value & 0xFFFF); }
void IoReg_WriteByte3(UINT32 addr, UINT32 value) { write_field(addr, 0x00FFFFFF, (value & 0xFF) << 24); }
void IoReg_WriteByte2(UINT32 addr, UINT32 value) { write_field(addr, 0xFF00FFFF, (value & 0xFF) << 16); }
void IoReg_WriteByte1(UINT32 addr, UINT32 value) { write_field(addr, 0xFFFF00FF, (value & 0xFF) << 8); }
void IoReg_WriteByte0(UINT32 addr, UINT32 value) { write_field(addr, 0xFFFFFF00, value & 0xFF); }

UINT32 IoReg_ReadHi16(UINT32 addr) { return IoReg_Read32(addr) >> 16; }
UINT32 IoReg_ReadLo16(UINT32 addr) { return IoReg_Read32(addr) & 0xFFFF; }
UINT32 IoReg_ReadByte3(UINT32 addr) { return IoReg_Read32(addr) >> 24; }
UINT32 IoReg_ReadByte2(UINT32 addr) { return (IoReg_Read32(addr) >> 16) & 0xFF; }
UINT32 IoReg_ReadByte1(UINT32 addr) { return (IoReg_Read32(addr) >> 8) & 0xFF; }
UINT32 IoReg_ReadByte0(UINT32 addr) { return IoReg_Read32(addr) & 0xFF; }

void IoReg_ClearBits(UINT32 addr, UINT32 mask) { write_field(addr, ~mask, 0); }
void IoReg_SetBits(UINT32 addr, UINT32 mask) { write_field(addr, 0xFFFFFFFF, mask); }
void IoReg_Mask32(UINT32 addr, UINT32 and_mask, UINT32 or_value) { write_field(addr, and_mask, or_value); }

int IoReg_PulseWaitClear(UINT32 addr, UINT32 mask, UINT32 polls)
{
    pulse(addr, mask);
    return poll(addr, polls, [mask](UINT32 v) { return (v & mask) == 0; });
}

int IoReg_PulseWaitSet(UINT32 addr, UINT32 mask, UINT32 polls)
{
    pulse(addr, mask);
    return poll(addr, polls, [mask](UINT32 v) { return (v & mask) != 0; });
}

UINT32 AlignUp(UINT32 value, UINT32 alignment)
{
    if ((value & (alignment - 1)) == 0)
        return value;
    return (value & ~(alignment - 1)) + alignment;
}

int Panel_GetBuildOption() { return 1; }
