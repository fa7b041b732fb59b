// Scaler-driver calls to the video firmware (video agent, program 100) and
// the shared block that holds the non-immediate arguments, one slot per
// command.
#pragma once

#include <cstdint>

// Sizes each command's slot, allocates the block and announces it to the
// video firmware.
void InitRPCShareMem();
// Sends {command, argument, length}: with immediate 1 the argument is value
// and the length 0; otherwise the argument is the command's slot as the
// firmware sees it. The firmware's result (0 success), or -1 when the call
// itself fails.
int SendScalerCmdByRPC(int command, uint32_t value, int immediate);
// The processor's address of the command's slot.
void* GetRPCShareMemAddr(int command);
