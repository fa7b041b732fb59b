// Vl memory manager: zero-filled allocation, free with clearing
// of the caller's pointer, and string duplication, all under one
// process-wide lock, with a pool number and the caller's source position in
// every call (accepted, not used).
#pragma once

#include <cstdint>

#include "platform/vl_system.h"

typedef uint8_t UINT8;

constexpr int MEMMGR_POOL_COUNT = 20;               // pools 0..19
constexpr UINT32 MEMMGR_MAX_ALLOC = 0x2000000u;     // 32 MiB per allocation

// Once: creates the lock and sets the initialised flag; true.
bool MemMgr_Init();
// When initialised: destroys the lock and clears the flag; true.
bool MemMgr_DeInit();
// Pool outside 0..19: null, nothing printed. Size 0 or above 32 MiB:
// "ERROR: malloc'ing %d bytes?" and null. Otherwise a zero-filled block
// (Vl_Malloc under the lock). Initialises the manager when needed.
void* MemMgr_Malloc(int pool, UINT32 reserved, UINT32 size, UINT8 flag, const char* file,
                    int line);
// False when not initialised or *ppMem is null; otherwise frees the block,
// sets *ppMem to null; true.
bool MemMgr_Free(int pool, void** ppMem, const char* file, int line);
// A heap copy of `str` (null for null or when the heap is exhausted);
// released with MemMgr_Free.
char* MemMgr_StrDup(int pool, const char* str, const char* file, int line);

// Null for size 0; otherwise a zero-filled block, or null with the line
// "++++Vl_Malloc fail++++".
void* Vl_Malloc(UINT32 size);
// Frees *ppMem when it is not null and sets it to null; true.
bool Vl_Free(void** ppMem);
