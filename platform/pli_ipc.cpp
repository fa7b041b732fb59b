// Shared-memory accessors: values exchanged with the big-endian DSPs are
// stored most significant byte first.
#include <cstdio>
#include <cstring>

#include "platform/pli.h"

namespace {

bool aligned4(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 3) == 0; }

// Aligned words go through the inline accessors (one ordered access each);
// a misaligned one is copied byte-wise.
uint32_t load_be32(const void* p)
{
    if (aligned4(p))
        return pli_IPCReadULONG(const_cast<void*>(p));
    uint32_t v;
    memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

void store_be32(void* p, uint32_t value)
{
    if (aligned4(p)) {
        pli_IPCWriteULONG(p, value);
        return;
    }
    const uint32_t v = __builtin_bswap32(value);
    memcpy(p, &v, 4);
}

}  // namespace

uint32_t pli_IPCReadULONGMisaligned(void* address)
{
    printf("error in pli_IPCReadULONG()...\n");
    return load_be32(address);
}

void pli_IPCWriteULONGMisaligned(void* address, uint32_t value)
{
    printf("error in pli_IPCWriteULONG()...\n");
    store_be32(address, value);
}

uint64_t pli_IPCReadULONGLONG(void* address)
{
    if (!aligned4(address))
        printf("error in pli_IPCReadULONG()...\n");
    uint8_t* p = static_cast<uint8_t*>(address);
    return (uint64_t(load_be32(p)) << 32) | load_be32(p + 4);
}

void pli_IPCWriteULONGLONG(void* address, uint64_t value)
{
    if (!aligned4(address))
        printf("error in pli_IPCWriteULONG()...\n");
    uint8_t* p = static_cast<uint8_t*>(address);
    store_be32(p, uint32_t(value >> 32));
    store_be32(p + 4, uint32_t(value));
}

void pli_IPCCopyMemory(void* source, void* destination, uint32_t length)
{
    if (!aligned4(source) || !aligned4(destination) || (length & 3) != 0)
        printf("error in pli_IPCCopyMemory()...\n");
    // Whole words only, so nothing past destination + length is written.
    uint8_t* src = static_cast<uint8_t*>(source);
    uint8_t* dst = static_cast<uint8_t*>(destination);
    for (uint32_t i = 0; i + 4 <= length; i += 4) {
        uint32_t v;
        memcpy(&v, src + i, 4);
        v = __builtin_bswap32(v);
        memcpy(dst + i, &v, 4);
    }
}
