// Register access helpers: every chip register is reached here, by its
// physical address (0xb8xxxxxx), through the platform library's window.
#pragma once

#include <cstdint>

typedef uint32_t UINT32;

void IoReg_Write32(UINT32 addr, UINT32 value);
UINT32 IoReg_Read32(UINT32 addr);

void IoReg_WriteHi16(UINT32 addr, UINT32 value);
void IoReg_WriteLo16(UINT32 addr, UINT32 value);
void IoReg_WriteByte3(UINT32 addr, UINT32 value);
void IoReg_WriteByte2(UINT32 addr, UINT32 value);
void IoReg_WriteByte1(UINT32 addr, UINT32 value);
void IoReg_WriteByte0(UINT32 addr, UINT32 value);

UINT32 IoReg_ReadHi16(UINT32 addr);
UINT32 IoReg_ReadLo16(UINT32 addr);
UINT32 IoReg_ReadByte3(UINT32 addr);
UINT32 IoReg_ReadByte2(UINT32 addr);
UINT32 IoReg_ReadByte1(UINT32 addr);
UINT32 IoReg_ReadByte0(UINT32 addr);

void IoReg_ClearBits(UINT32 addr, UINT32 mask);
void IoReg_SetBits(UINT32 addr, UINT32 mask);
void IoReg_Mask32(UINT32 addr, UINT32 and_mask, UINT32 or_value);

// Pulse the event-flag bits, then poll (at most polls + 1 reads) until the
// masked bits read 0 (Clear) or any reads 1 (Set). 1 when they did, 0 when
// the polls ran out.
int IoReg_PulseWaitClear(UINT32 addr, UINT32 mask, UINT32 polls);
int IoReg_PulseWaitSet(UINT32 addr, UINT32 mask, UINT32 polls);

// Rounds value up to a multiple of the power-of-two alignment.
UINT32 AlignUp(UINT32 value, UINT32 alignment);
// Build-time option of the panel layer.
int Panel_GetBuildOption();
