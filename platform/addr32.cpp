#include "platform/addr32.h"

#include <cstdio>

void* addr32_to_ptr(uint32_t addr)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(addr));
}

uint32_t ptr_to_addr32(const void* ptr)
{
    uintptr_t v = reinterpret_cast<uintptr_t>(ptr);
    if (v > UINT32_MAX) {
        printf("address %p does not fit 32 bits...\n", ptr);
        return 0;
    }
    return static_cast<uint32_t>(v);
}
