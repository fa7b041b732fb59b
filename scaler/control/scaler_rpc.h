// Scaler-driver calls to the video firmware (video agent, program 100) and
// the share block that holds the non-immediate arguments, one slot per
// command. Every 16- and 32-bit value in a slot is big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// Scaler-driver command numbers 0-137; the number also indexes the slot table.
typedef int SCALERDRV_CMD;
constexpr int SCALERDRV_CMD_COUNT = 138;

// A command's piece of the share block.
struct RPC_SHAREMEM_SLOT {
    uint32_t offset;  // from the start of the block
    uint32_t size;    // bytes; {0, 0} when the command has no slot
};
static_assert(sizeof(RPC_SHAREMEM_SLOT) == 8, "slot entry");
static_assert(offsetof(RPC_SHAREMEM_SLOT, size) == 4, "slot size after its offset");

// Lays out the slot table, allocates the share block and announces it:
// 0 on success, 1 when the block is not obtained or the firmware refuses it.
int InitRPCShareMem();
// Gives command the slot of source; 1 ("SetRPCTheSameShareMem") when the
// source has no slot, and then command keeps its entry.
int SetRPCTheSameShareMem(int command, int source);
// Layout step: the command's slot starts at the cursor raised to a multiple
// of 4, and the cursor moves on by size.
void AllocRPCShareMemSlot(int command, uint32_t size);
// The processor's (uncached) address of the command's slot; the block's start
// for a command without a slot; null while no block exists or for a number
// outside 0-137.
void* GetRPCShareMemAddr(int command);
// The 50-word announcement of the reserved slots (procedure 510): the
// firmware's result, or 1 when the call fails.
int SendShareMemAddrByRPC();
int FreeRPCShareMem();
// Sends {command, argument, length}: with immediate 1 the argument is value
// and the length 0; otherwise the argument is the command's slot as the
// firmware addresses it, and the slot's size. The firmware's result (0 when
// it sent none), or -1 when the call itself fails or the command is refused
// (number outside 0-137, or a slot command while no share block exists).
int SendScalerCmdByRPC(int command, uint32_t value, int immediate);

// Builds the 3D information record from the 3D display record and the
// display state and sends it (command 97).
void Scaler_SendDisp3DInfo();

// The closed-caption ring block, "VBIRing", 10268 bytes: 0 when obtained.
int Scaler_AllocVBIRing();

uint32_t SwapEndian32(uint32_t value);
uint16_t SwapEndian16(uint16_t value);

// Inspection of the layout (slot table entry and block size).
RPC_SHAREMEM_SLOT GetRPCShareMemSlot(int command);
uint32_t GetRPCShareMemSize();
