// Options and small run-time state of the scaler library, each item behind
// its getter and setter.
#pragma once

#include <cstdint>

// Boot-up: set while the picture the boot loader left is still shown.
int Scaler_GetBootupFlag();
void Scaler_SetBootupFlag(int flag);

// The closed-caption ring block: cached address when cached is non-zero,
// else uncached; and its physical address.
void* Scaler_GetVbiRingAddr(int cached);
uint32_t Scaler_GetVbiRingPhysAddr();
