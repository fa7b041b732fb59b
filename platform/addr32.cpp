/*
 * Converts pointers to 32-bit addresses and hands out zeroed blocks from one region mapped below 4
 * GiB. Two maps keep the books by offset: a block moves from free to used in addr32_alloc and back
 * in addr32_free, which joins it with its free neighbours. Both functions hold the arena lock for
 * all of this, and the first allocation maps the region.
 */
#include "platform/addr32.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>


uint32_t ptr_to_addr32(const void* ptr)
{
    uintptr_t v = reinterpret_cast<uintptr_t>(ptr);
    if (v > UINT32_MAX) {
        printf("address %p does not fit 32 bits...\n", ptr);
        // The same value as for a null pointer, so a caller that must tell the two apart has to
        // test ptr itself.
        return 0;
    }
    return static_cast<uint32_t>(v);
}

namespace {

// Below the DVD-VR working file's fixed mappings (0x30000000) and the
// platform window (0x40000000).
constexpr uintptr_t kArenaBase = 0x20000000;
constexpr size_t kArenaSize = 0x08000000;  // 128 MiB, reserved lazily
constexpr size_t kGrain = 16;

struct Arena {
    std::mutex lock;
    uint8_t* base = nullptr;
    // Makes the mapping a single attempt: after a failure every later allocation returns null
    // without trying again.
    bool tried = false;
    std::map<size_t, size_t> free;  // offset -> length, coalesced
    std::map<size_t, size_t> used;  // offset -> length

    bool Map()
    {
        if (tried)
            return base != nullptr;
        tried = true;
        const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
        void* p = mmap(reinterpret_cast<void*>(kArenaBase), kArenaSize, PROT_READ | PROT_WRITE,
                       flags | MAP_FIXED_NOREPLACE, -1, 0);
        if (p != MAP_FAILED && p != reinterpret_cast<void*>(kArenaBase)) {
            munmap(p, kArenaSize);  // a kernel that took the address as a hint
            p = MAP_FAILED;
        }
#ifdef MAP_32BIT
        if (p == MAP_FAILED)
            p = mmap(nullptr, kArenaSize, PROT_READ | PROT_WRITE, flags | MAP_32BIT, -1, 0);
#endif
        // Refuses a region that ends above the 32-bit range, so every block address fits a 32-bit
        // field.
        if (p == MAP_FAILED || reinterpret_cast<uintptr_t>(p) + kArenaSize > UINT32_MAX) {
            if (p != MAP_FAILED)
                munmap(p, kArenaSize);
            printf("addr32: no low arena could be mapped\n");
            return false;
        }
        base = static_cast<uint8_t*>(p);
        free[0] = kArenaSize;
        return true;
    }
};

Arena& arena()
{
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    static Arena a;
    return a;
}

}  // namespace

void* addr32_alloc(size_t size)
{
    if (size == 0 || size > kArenaSize)
        return nullptr;
    // Rounds up to the 16-byte grain, so 17 becomes 32. The size limit above keeps the addition
    // from wrapping.
    const size_t length = (size + kGrain - 1) / kGrain * kGrain;
    Arena& a = arena();
    std::lock_guard<std::mutex> guard(a.lock);
    if (!a.Map())
        return nullptr;
    for (auto it = a.free.begin(); it != a.free.end(); ++it) {
        if (it->second < length)
            continue;
        // Offset and rest are read before the erase, which invalidates the iterator.
        const size_t offset = it->first;
        const size_t rest = it->second - length;
        a.free.erase(it);
        if (rest > 0)
            a.free[offset + length] = rest;
        a.used[offset] = length;
        // Cleared on every allocation, since a reused block still holds its former contents.
        memset(a.base + offset, 0, length);
        return a.base + offset;
    }
    return nullptr;
}

void addr32_free(void* block)
{
    if (block == nullptr)
        return;
    Arena& a = arena();
    std::lock_guard<std::mutex> guard(a.lock);
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    const uintptr_t base = reinterpret_cast<uintptr_t>(a.base);
    auto it = a.base != nullptr && at >= base ? a.used.find(at - base) : a.used.end();
    // A second free of the same block also ends here, because the first one removed its entry from
    // used.
    if (it == a.used.end()) {
        printf("addr32_free: %p is no block of the low arena\n", block);
        return;
    }
    size_t offset = it->first;
    size_t length = it->second;
    a.used.erase(it);
    // Join the free neighbours on both sides.
    auto next = a.free.lower_bound(offset);
    // With free ranges at 0 and 64, each 32 long, freeing offset 32 first takes in the one at 64
    // and then the one at 0, leaving a single range of 96 at offset 0.
    if (next != a.free.end() && next->first == offset + length) {
        length += next->second;
        next = a.free.erase(next);
    }
    if (next != a.free.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == offset) {
            offset = prev->first;
            length += prev->second;
            a.free.erase(prev);
        }
    }
    a.free[offset] = length;
}
