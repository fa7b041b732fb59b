// Working-file layout, packed date-time and the record arena.
#include <atomic>

#include "dvdfile/dvr_ifo.h"
#include "dvdfile/upper_ops.h"

namespace {

// Size of an area: bytes per unit times up to two limits (index -1: 1).
struct AreaSize {
    int32_t unit;
    int limit_a;
    int limit_b;
};

constexpr AreaSize kAreaSizes[TY_MAP_AREA_COUNT] = {
    {514, -1, -1},  // VMGI_MAT
    {12, -1, -1},   // PL_SRPT
    {18, -1, -1},   // M_AVFIT
    {28, -1, -1},   // S_AVFIT
    {12, -1, -1},   // ORG_PGCI
    {60, 0, -1},    // M_VOB_STI per stream entry
    {49, 5, -1},    // M_VOBI per movie VOB
    {12, 5, -1},    // SMLI per movie VOB
    {16, 5, -1},    // AGAPI per movie VOB
    {7, 11, 5},     // TM_ENT block per movie VOB
    {3, 10, 5},     // VOBU_ENT block per movie VOB
    {54, 0, -1},    // S_VOB_STI per stream entry
    {2, 0, -1},     // S_AA_STI per stream entry
    {22, 6, -1},    // S_VOGI per still group
    {5, 12, 6},     // S_VOB_ENT block per still group
    {9, 12, 6},     // S_VOB_ENT bodies per still group
    {10, 6, -1},    // S_AAGI per still group
    {5, 12, 6},     // S_AA_ENT block per still group
    {142, 7, -1},   // PGI per program
    {6, 2, -1},     // CI_SRP per cell
    {22, 2, -1},    // cell body per cell
    {11, 13, 2},    // C_EPI block per cell
    {4, 2, -1},     // cell start address per cell
    {2, 5, -1},     // movie lookup table
    {2, 6, -1},     // still lookup table
    {2, 2, -1},     // cell lookup table
};

constexpr int32_t kDefaultOffsets[TY_MAP_AREA_COUNT] = {
    0, 514, 526, 544, 572, 584, 15884, 113884, 137884, 169884,
    2969884, 26969884, 26983654, 26984164, 27028164, 27668164, 28820164, 28840164, 29480164, 29622022,
    29634022, 29678022, 31878022, 31886022, 31890022, 31894022};

int32_t limit_factor(int index)
{
    return index < 0 ? 1 : g_dvdfileDvdvrOps->vmgiMaxNs(static_cast<uint8_t>(index));
}

// The smallest multiple of 4096 above the last area's end.
int32_t map_size(int32_t end)
{
    return (end + 4096) / 4096 * 4096;
}

std::atomic<int> g_alloc_successes_left{-1};

}  // namespace

int dvrSetMmapTableOfs(DVR_IFO_HANDLE* handle)
{
    int32_t offset = 0;
    for (int i = 0; i < TY_MAP_AREA_COUNT; ++i) {
        handle->i32MapTableOfs[i] = offset;
        const AreaSize& a = kAreaSizes[i];
        offset += a.unit * limit_factor(a.limit_a) * limit_factor(a.limit_b);
    }
    handle->i32MapSize = map_size(offset);
    return 1;
}

int dvrSetMmapTableOfsDefault(DVR_IFO_HANDLE* handle)
{
    for (int i = 0; i < TY_MAP_AREA_COUNT; ++i)
        handle->i32MapTableOfs[i] = kDefaultOffsets[i];
    handle->i32MapSize = DVR_MMAP_DEFAULT_SIZE;
    return 1;
}

void dvrPackDateTime(const DVR_DATE_TIME* in, uint8_t out[5])
{
    const uint64_t v = (uint64_t{in->year} & 0x3FFF) << 26 | (uint64_t{in->month} & 0xF) << 22 |
                       (uint64_t{in->day} & 0x1F) << 17 | (uint64_t{in->hour} & 0x1F) << 12 |
                       (uint64_t{in->minute} & 0x3F) << 6 | (uint64_t{in->second} & 0x3F);
    for (int i = 0; i < 5; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * (4 - i)));
}

void dvrUnpackDateTime(const uint8_t in[5], DVR_DATE_TIME* out)
{
    uint64_t v = 0;
    for (int i = 0; i < 5; ++i)
        v = v << 8 | in[i];
    out->year = static_cast<uint16_t>(v >> 26 & 0x3FFF);
    out->month = static_cast<uint8_t>(v >> 22 & 0xF);
    out->day = static_cast<uint8_t>(v >> 17 & 0x1F);
    out->hour = static_cast<uint8_t>(v >> 12 & 0x1F);
    out->minute = static_cast<uint8_t>(v >> 6 & 0x3F);
    out->second = static_cast<uint8_t>(v & 0x3F);
}

void* dvrIfoAlloc(size_t size)
{
    int left = g_alloc_successes_left.load();
    while (left >= 0) {
        if (left == 0)
            return nullptr;
        if (g_alloc_successes_left.compare_exchange_weak(left, left - 1))
            break;
    }
    // A count of 0 still yields a valid, empty block.
    return addr32_alloc(size == 0 ? 1 : size);
}

void dvrIfoFree(void* block)
{
    addr32_free(block);
}

void dvrIfoAllocFailAfter(int successes)
{
    g_alloc_successes_left.store(successes < 0 ? -1 : successes);
}
