/*
 * Hands out graphics memory from one contiguous block and turns to the platform's allocator when
 * that block cannot serve a request. A flat table lists the pieces in address order:
 * graphic_malloc splits a free piece and leaves the rest in the next entry, and graphic_free
 * merges free neighbours back together. The pool is set up explicitly or by the first request that
 * could fit it. Its base addresses and the table change together under one lock, which is
 * recursive because graphic_malloc calls the setup while holding it.
 */
#include "graphics/dg/dg_memory.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/io_reg.h"
#include "platform/pli.h"

uint8_t* g_VirtAddrStart = nullptr;

namespace {

// All piece-table work runs under this lock; no other library lock is taken
// while it is held.
std::recursive_mutex g_poolLock;
uint8_t* g_poolUncached = nullptr;
uint32_t g_poolPhys = 0;
std::vector<DG_POOL_PIECE> g_pieces;  // empty: no table

uint8_t* uncached_of(uint8_t* cached) { return g_poolUncached + (cached - g_VirtAddrStart); }
uint32_t phys_of(uint8_t* cached) { return g_poolPhys + uint32_t(cached - g_VirtAddrStart); }

}  // namespace

uint32_t DG_TileSizeCode() { return (IoReg_Read32(DG_TILE_REGISTER) >> 16) & 3; }
uint32_t DG_MinTileHeight() { return 8u << DG_TileSizeCode(); }
// Ranges from 2048 bytes at size code 0 to 16384 at code 3.
uint32_t DG_PoolGranule() { return 1u << (11 + DG_TileSizeCode()); }

void DG_PreAllocGraphicMemory()
{
    std::lock_guard<std::recursive_mutex> guard(g_poolLock);
    // A second call keeps the existing block, since pieces may already be handed out from it.
    if (g_VirtAddrStart != nullptr)
        return;
    void* uncached = nullptr;
    uint32_t phys = 0;
    // A failure leaves the pool unset, so a later graphic_malloc tries the setup again.
    void* cached = pli_allocContinuousMemory("graphics", DG_POOL_SIZE, &uncached, &phys);
    if (cached == nullptr)
        return;
    g_VirtAddrStart = static_cast<uint8_t*>(cached);
    g_poolUncached = static_cast<uint8_t*>(uncached);
    g_poolPhys = phys;
    if (!g_pieces.empty()) {
        g_pieces[0] = DG_POOL_PIECE{g_VirtAddrStart, 0, DG_POOL_SIZE};
        return;
    }
    g_pieces.assign(DG_POOL_TABLE_STEP, DG_POOL_PIECE{nullptr, 0, 0});
    g_pieces[0] = DG_POOL_PIECE{g_VirtAddrStart, 0, DG_POOL_SIZE};
}

void DG_InitGraphicMemory() { DG_PreAllocGraphicMemory(); }

void* graphic_malloc(const char* /*owner*/, uint32_t size, void** uncachedAddr, uint32_t* physAddr)
{
    // With a granule of 2048, a request for 5000 bytes becomes 7047 / 2048 = 3 granules, 6144
    // bytes. The sum is done in 64 bits so that sizes near 4 GB do not wrap to small ones.
    const uint64_t granule = DG_PoolGranule();
    // A zero request takes one granule: pieces never share an address.
    uint64_t rounded = size == 0 ? granule : (uint64_t(size) + granule - 1) / granule * granule;
    if (rounded <= DG_POOL_SIZE) {
        std::lock_guard<std::recursive_mutex> guard(g_poolLock);
        if (g_VirtAddrStart == nullptr)
            DG_PreAllocGraphicMemory();
        for (size_t i = 0; g_VirtAddrStart != nullptr && i < g_pieces.size(); ++i) {
            DG_POOL_PIECE& p = g_pieces[i];
            if (p.address == nullptr || p.used || p.size < rounded)
                continue;
            p.used = 1;
            // The split below needs an entry after this one. Growing the table can move its
            // storage, which ends the life of p, so the entry is fetched again afterwards.
            if (i + 1 == g_pieces.size())
                g_pieces.resize(g_pieces.size() + DG_POOL_TABLE_STEP, DG_POOL_PIECE{nullptr, 0, 0});
            DG_POOL_PIECE& piece = g_pieces[i];
            DG_POOL_PIECE& next = g_pieces[i + 1];
            // When the next entry is in use there is nowhere to record a remainder, and the whole
            // piece is handed out although it is larger than asked.
            if (!next.used && piece.size > rounded) {
                next.address = piece.address + rounded;
                next.size = next.size + piece.size - uint32_t(rounded);
                piece.size = uint32_t(rounded);
            }
            if (physAddr != nullptr)
                *physAddr = phys_of(piece.address);
            *uncachedAddr = uncached_of(piece.address);
            return piece.address;
        }
    }
    if (rounded > 0x0FFFFFFF)  // beyond what the allocator's size word holds
        return nullptr;
    uint32_t phys = 0;
    void* cached = pli_allocContinuousMemory("graphics", uint32_t(rounded), uncachedAddr, &phys);
    if (cached != nullptr && physAddr != nullptr)
        *physAddr = phys;
    return cached;
}

// Looks for a used pool piece that starts exactly at the address; anything else goes to the
// platform's allocator, after the pool lock has been released.
void graphic_free(void* address)
{
    {
        std::lock_guard<std::recursive_mutex> guard(g_poolLock);
        size_t i = 0;
        for (; i < g_pieces.size(); ++i)
            if (g_pieces[i].address == address && g_pieces[i].used)
                break;
        if (i < g_pieces.size()) {
            g_pieces[i].used = 0;
            size_t start = i;
            // Back over the free run (empty entries included), then forward to
            // its first real piece.
            while (start > 0 && !g_pieces[start - 1].used)
                --start;
            // This stops at the freed piece at the latest, because its address is not null.
            while (g_pieces[start].address == nullptr)
                ++start;
            for (size_t k = start + 1; k < g_pieces.size() && !g_pieces[k].used; ++k) {
                g_pieces[start].size += g_pieces[k].size;
                g_pieces[k].address = nullptr;
                g_pieces[k].size = 0;
            }
            return;
        }
    }
    pli_freeContinuousMemory("", address);
}

void DG_FreeGraphicMemory()
{
    std::lock_guard<std::recursive_mutex> guard(g_poolLock);
    // Once all pieces are back, merging has left entry 0 spanning the entire pool, so another size
    // means that some piece is still out.
    if (!g_pieces.empty() && g_pieces[0].size != DG_POOL_SIZE)
        printf("\n WARNING : Some one has not free memory yet !!! \n");
    if (g_VirtAddrStart == nullptr)
        return;
    pli_freeContinuousMemory("", g_VirtAddrStart);
    g_VirtAddrStart = nullptr;
    g_poolUncached = nullptr;
    g_poolPhys = 0;
    g_pieces.clear();
    g_pieces.shrink_to_fit();
}

uint32_t DG_GetLargestFreeBlock()
{
    std::lock_guard<std::recursive_mutex> guard(g_poolLock);
    uint32_t largest = 0;
    for (const DG_POOL_PIECE& p : g_pieces)
        if (p.address != nullptr && !p.used && p.size > largest)
            largest = p.size;
    return largest;
}

// The count returned is the full one even when max is smaller, so a caller can tell that its copy
// is partial.
uint32_t graphic_pool_table(DG_POOL_PIECE* out, uint32_t max)
{
    std::lock_guard<std::recursive_mutex> guard(g_poolLock);
    for (uint32_t i = 0; i < max && i < g_pieces.size(); ++i)
        out[i] = g_pieces[i];
    return uint32_t(g_pieces.size());
}
