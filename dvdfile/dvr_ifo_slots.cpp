// Slots of the working file: the geometry read from a handle's layout, the
// lookup tables, and the room handed out per element.
#include "dvdfile/dvr_ifo_slots.h"

#include <algorithm>
#include <cstdio>

#include "dvdfile/dvr_ifo_internal.h"

namespace dvr_ifo {

// Hands out and takes back fixed slots in the mapped working file, with all geometry derived from
// the handle's table of area offsets. A lookup table's size gives the number of slots, and an
// area's size divided by that number gives the stride, so an address and a slot index convert into
// each other. dvrIfoGetMMapTableSA either marks the first free entry used or, through
// TransferIndex, finds the slot from the block address in the element's record. The lookup tables
// don't say who owns a slot, so a caller has to store the address it receives in that record, or
// the slot can't be found or released later.
int32_t AreaBytes(const DVR_IFO_HANDLE* handle, int area)
{
    if (area < 0 || area >= TY_MAP_AREA_COUNT)
        return 0;
    // The last area ends where no offset says: it has the cell table's slots.
    if (area == TY_MAP_C_INDEX)
        return 2 * (AreaBytes(handle, TY_MAP_CI) / int32_t(sizeof(M_CI)));
    // An area ends where the next begins: offsets 1000 and 5000 give 4000 bytes. Offsets in
    // falling order give 0, which leaves the area without usable room.
    const int32_t bytes = handle->i32MapTableOfs[area + 1] - handle->i32MapTableOfs[area];
    return bytes > 0 ? bytes : 0;
}

uint32_t AreaBase(const DVR_IFO_HANDLE* handle, int area)
{
    // An unmapped handle has base 0, which InArea treats as no area at all.
    if (handle->pMapData == 0 || area < 0 || area >= TY_MAP_AREA_COUNT)
        return 0;
    return handle->pMapData + uint32_t(handle->i32MapTableOfs[area]);
}

bool InArea(const DVR_IFO_HANDLE* handle, int area, uint32_t addr, uint32_t length)
{
    const uint32_t base = AreaBase(handle, area);
    const uint32_t bytes = uint32_t(AreaBytes(handle, area));
    // The order of the tests keeps the unsigned subtractions from wrapping. For 100 bytes and a
    // length of 20, the last accepted distance is 80.
    return base != 0 && addr >= base && length <= bytes && addr - base <= bytes - length;
}

// Areas that share a lookup table share the slot index: slot 7 of the movie table stands for the
// eighth block in each of its four areas. Areas without slots give -1, which SlotCount turns into
// 0.
int SlotTable(int area)
{
    switch (area) {
    case TY_MAP_SMLI:
    case TY_MAP_AGAPI:
    case TY_MAP_TM_ENT:
    case TY_MAP_VOBU_ENT:
        return TY_MAP_M_INDEX;
    case TY_MAP_S_VOB_ENT:
    case TY_MAP_S_VOB_ENT_DATA:
    case TY_MAP_S_AA_ENT:
        return TY_MAP_S_INDEX;
    case TY_MAP_CI:
    case TY_MAP_C_EPI:
        return TY_MAP_C_INDEX;
    default:
        return -1;
    }
}

int32_t SlotCount(const DVR_IFO_HANDLE* handle, int table)
{
    if (table != TY_MAP_M_INDEX && table != TY_MAP_S_INDEX && table != TY_MAP_C_INDEX)
        return 0;
    // Entries are two bytes wide, so a table of 4000 bytes describes 2000 slots.
    return AreaBytes(handle, table) / 2;
}

int32_t SlotStride(const DVR_IFO_HANDLE* handle, int area)
{
    const int32_t slots = SlotCount(handle, SlotTable(area));
    // An empty lookup table gives stride 0 instead of a division by zero. An area of 64000 bytes
    // with 2000 slots has a stride of 32.
    return slots > 0 ? AreaBytes(handle, area) / slots : 0;
}

int SlotOf(const DVR_IFO_HANDLE* handle, int area, uint32_t addr)
{
    const int32_t stride = SlotStride(handle, area);
    // The whole slot must lie in the area, not just its first byte.
    if (stride <= 0 || !InArea(handle, area, addr, uint32_t(stride)))
        return -1;
    const uint32_t distance = addr - AreaBase(handle, area);
    // Only the start of a slot counts: with stride 32, distance 96 is slot 3 and distance 100 is
    // refused.
    if (distance % uint32_t(stride) != 0)
        return -1;
    return int(distance / uint32_t(stride));
}

}  // namespace dvr_ifo

using namespace dvr_ifo;

namespace {

// Fixed names for the log lines, because helpers such as take_slot report under the public
// function they serve.
constexpr const char* kGetTableSA = "dvrIfoGetMMapTableSA";
constexpr const char* kSetLookup = "dvrSetMmapLookupTable";
constexpr const char* kResetLookup = "dvrResetMmapLookupTable";
// The three lookup tables of the default layout: 2 x (2000 + 2000 + 2000).
constexpr int32_t kDefaultLookupBytes = 12000;

// The entry of `slot` in lookup table `table`; the caller bounds the slot.
uint8_t* lookup_entry(const DVR_IFO_HANDLE* handle, int table, int slot)
{
    return dvrIfoPtr<uint8_t>(AreaBase(handle, table) + 2 * uint32_t(slot));
}

const char* table_name(int table)
{
    switch (table) {
    case TY_MAP_M_INDEX: return "TY_MAP_M_INDEX";
    case TY_MAP_S_INDEX: return "TY_MAP_S_INDEX";
    default: return "TY_MAP_C_INDEX";
    }
}

// Element n (1-based) of the array at `array` of `size`-byte records when it
// lies in area `area`, else null.
template <typename T>
T* element(const DVR_IFO_HANDLE* handle, int area, uint32_t array, uint16_t n)
{
    // Refusing 0 here keeps n - 1 from wrapping. The bound applied is the area, not the table's
    // element count, so a caller that needs the count compares it itself.
    if (array == 0 || n == 0)
        return nullptr;
    const uint32_t at = array + uint32_t(sizeof(T)) * (n - 1u);
    return InArea(handle, area, at, sizeof(T)) ? dvrIfoPtr<T>(at) : nullptr;
}

M_VOBI* movie_vob(const DVR_IFO_HANDLE* handle, uint16_t n)
{
    // Leaves out the comparison with the VOB count on purpose of use: the record just behind the
    // last one must resolve while a VOB is being added.
    const auto* t = dvrIfoPtr<M_AVFIT>(handle->pM_AVFIT);
    return t != nullptr ? element<M_VOBI>(handle, TY_MAP_M_VOBI, t->pM_VOBI, n) : nullptr;
}

// The first free slot of lookup table `table`, marked used; -1 when none is
// free or the marking fails (logged with `dashes` dashes).
int take_slot(DVR_IFO_HANDLE* handle, int table, int dashes)
{
    const int32_t slots = SlotCount(handle, table);
    // First fit: entries 1, 1, 0, 1 give slot 2, so released slots are used again before higher
    // ones.
    for (int s = 0; s < slots; ++s) {
        if (Get16(lookup_entry(handle, table, s)) != 0)
            continue;
        if (!dvrSetMmapLookupTable(handle, table, uint16_t(s))) {
            printf("[%s:%d]:%s()%.*s dvrSetMmapLookupTable fail\n", kSource, __LINE__, kGetTableSA, dashes,
                   "-----------------");
            return -1;
        }
        return s;
    }
    return -1;
}

// The room of `slot` in area `area`, 0 for no slot.
uint32_t slot_address(const DVR_IFO_HANDLE* handle, int area, int slot)
{
    // Turns the -1 of a failed search into address 0, the failure value of dvrIfoGetMMapTableSA.
    if (slot < 0)
        return 0;
    return AreaBase(handle, area) + uint32_t(SlotStride(handle, area)) * uint32_t(slot);
}

// Slot of a block an element names: -1 silently when it names none, with the
// failure line when its address is off the area's grid.
int slot_of_block(const DVR_IFO_HANDLE* handle, int area, uint32_t addr)
{
    // Address 0 means the element has no block yet, which is a normal state and not logged.
    if (addr == 0)
        return -1;
    const int slot = SlotOf(handle, area, addr);
    if (slot < 0)
        ReportFailure(__LINE__, "TransferIndex");
    return slot;
}

}  // namespace

uint32_t dvrIfoGetMMapTableSA(DVR_IFO_HANDLE* handle, int type, uint16_t n)
{
    switch (type) {
    case TY_MAP_TM_ENT:
    case TY_MAP_VOBU_ENT: {
        const M_VOBI* v = movie_vob(handle, n);
        if (v == nullptr) {
            ReportFailure(__LINE__, kGetTableSA);
            return 0;
        }
        // A VOB without the other block has no slot yet: its first block
        // takes one.
        const uint32_t other = type == TY_MAP_TM_ENT ? v->pVOBU_ENT : v->pTM_ENT;
        // Both blocks of a VOB must sit at the same index, since they share one lookup entry. If
        // the VOBU_ENT block is in slot 7, the TM_ENT block gets slot 7 of its own area and no new
        // entry is marked.
        const int slot = other == 0 ? take_slot(handle, TY_MAP_M_INDEX, type == TY_MAP_TM_ENT ? 16 : 17)
                                    : TransferIndex(handle, TY_MAP_M_INDEX, n);
        return slot_address(handle, type, slot);
    }
    case TY_MAP_S_VOB_ENT:
        // Takes a new slot on each call without looking at n, so a repeated call for one group
        // uses up a second slot. Cell bodies below behave the same way.
        return slot_address(handle, type, take_slot(handle, TY_MAP_S_INDEX, 17));
    case TY_MAP_CI:
        return slot_address(handle, type, take_slot(handle, TY_MAP_C_INDEX, 17));
    case TY_MAP_SMLI:
    case TY_MAP_AGAPI:
    case TY_MAP_S_VOB_ENT_DATA:
    case TY_MAP_S_AA_ENT:
    case TY_MAP_C_EPI:
        // These areas never take a slot; the element's main block must already be recorded, or the
        // result is 0.
        return slot_address(handle, type, TransferIndex(handle, SlotTable(type), n));
    default:
        return 0;
    }
}

int TransferIndex(DVR_IFO_HANDLE* handle, int type, uint16_t n)
{
    // A coarse range shared by the three types, taken from the cell table; the cases below then
    // apply their own element counts.
    if (n < 1 || n > SlotCount(handle, TY_MAP_C_INDEX)) {
        ReportFailure(__LINE__, __func__);
        return -1;
    }
    switch (type) {
    case TY_MAP_S_INDEX: {
        const auto* t = dvrIfoPtr<S_AVFIT>(handle->pS_AVFIT);
        const S_VOGI* g = t != nullptr && n <= t->i16S_VOGI_SRP_Ns
                              ? element<S_VOGI>(handle, TY_MAP_S_VOGI, t->pS_VOGI, n)
                              : nullptr;
        if (g == nullptr) {
            ReportFailure(__LINE__, __func__);
            return -1;
        }
        return slot_of_block(handle, TY_MAP_S_VOB_ENT, g->pS_VOB_ENT);
    }
    case TY_MAP_C_INDEX: {
        // Only cells of the original chain are resolved here.
        const auto* r = dvrIfoPtr<PGCI>(handle->pORG_PGCI);
        const CI_SRP* srp =
            r != nullptr && n <= r->i16CI_SRP_Ns ? element<CI_SRP>(handle, TY_MAP_CI_SRP, r->pCI_SRP, n) : nullptr;
        if (srp == nullptr) {
            ReportFailure(__LINE__, __func__);
            return -1;
        }
        return slot_of_block(handle, TY_MAP_CI, srp->pCI);
    }
    case TY_MAP_M_INDEX: {
        // The VOB being added right behind the last one is allowed.
        const auto* t = dvrIfoPtr<M_AVFIT>(handle->pM_AVFIT);
        // With 5 VOBs, n = 6 is accepted and 7 refused. The sum is an int, so a count of 65535
        // doesn't wrap.
        const M_VOBI* v = t != nullptr && n <= t->i16M_VOBI_SRP_Ns + 1 ? movie_vob(handle, n) : nullptr;
        if (v == nullptr) {
            ReportFailure(__LINE__, __func__);
            return -1;
        }
        // Either block gives the same index, so the second serves when the first is missing. With
        // neither, the result is -1 without a log line.
        if (v->pTM_ENT == 0)
            return slot_of_block(handle, TY_MAP_VOBU_ENT, v->pVOBU_ENT);
        return slot_of_block(handle, TY_MAP_TM_ENT, v->pTM_ENT);
    }
    default:
        return -1;
    }
}

uint16_t dvrGetMmapSlotIndex(DVR_IFO_HANDLE* handle, int type, uint32_t address)
{
    if (type != TY_MAP_TM_ENT && type != TY_MAP_VOBU_ENT && type != TY_MAP_S_VOB_ENT && type != TY_MAP_CI)
        return 0xFFFF;
    const int slot = SlotOf(handle, type, address);
    return slot < 0 ? 0xFFFF : uint16_t(slot);
}

int dvrSetMmapLookupTable(DVR_IFO_HANDLE* handle, int type, uint16_t slot)
{
    if (type != TY_MAP_M_INDEX && type != TY_MAP_S_INDEX && type != TY_MAP_C_INDEX) {
        printf("[%s:%d]:%s()- type error = %d\n", kSource, __LINE__, kSetLookup, type);
        ReportFailure(__LINE__, kSetLookup);
        return 0;
    }
    // Must precede lookup_entry, which computes the address without a bound.
    if (slot >= SlotCount(handle, type)) {
        ReportFailure(__LINE__, kSetLookup);
        return 0;
    }
    uint8_t* entry = lookup_entry(handle, type, slot);
    const uint16_t value = Get16(entry);
    // Marking a used slot again would give two elements the same room, so it is refused and the
    // entry stays as it was.
    if (value != 0) {
        printf("[%s:%d]:%s()- type:%d, element not empty[%d]:%d\n", kSource, __LINE__, kSetLookup, type, slot,
               value);
        ReportFailure(__LINE__, kSetLookup);
        return 0;
    }
    Put16(entry, 1);
    return 1;
}

int dvrResetMmapLookupTable(DVR_IFO_HANDLE* handle, int type, uint32_t address)
{
    if (type != TY_MAP_TM_ENT && type != TY_MAP_VOBU_ENT && type != TY_MAP_S_VOB_ENT && type != TY_MAP_CI) {
        printf("[%s:%d]:%s()- type error = %d\n", kSource, __LINE__, kResetLookup, type);
        ReportFailure(__LINE__, kResetLookup);
        return 0;
    }
    // TM_ENT and VOBU_ENT lead to the same entry, so one call frees the slot for both blocks and a
    // second call for the other block fails as empty.
    const int table = SlotTable(type);
    const int slot = SlotOf(handle, type, address);
    if (slot < 0) {
        ReportFailure(__LINE__, kResetLookup);
        return 0;
    }
    uint8_t* entry = lookup_entry(handle, table, slot);
    const uint16_t value = Get16(entry);
    if (value == 0) {
        printf("[%s:%d]:%s()- address:%d, element is empty[%d]:%d\n", kSource, __LINE__, kResetLookup,
               int(address), slot, value);
        ReportFailure(__LINE__, kResetLookup);
        return 0;
    }
    // Only the entry changes. The block's bytes and the address in the element's record stay, so
    // the caller has to drop that address before the slot is handed out again.
    Put16(entry, 0);
    printf("[%s:%d]:%s()---------- release %s[%d]\n", kSource, __LINE__, kResetLookup, table_name(table), slot);
    return 1;
}

// Frees the slots without touching any record, so blocks that records still name can be handed out
// again afterwards.
void dvrClearMmapLookupTable(DVR_IFO_HANDLE* handle, uint8_t bDefault)
{
    const uint32_t base = AreaBase(handle, TY_MAP_M_INDEX);
    if (base == 0)
        return;
    // The three tables are cleared as one run from the start of the movie table, which requires
    // them to lie back to back.
    int64_t bytes = bDefault == 1 ? kDefaultLookupBytes
                                  : int64_t(AreaBytes(handle, TY_MAP_M_INDEX)) + AreaBytes(handle, TY_MAP_S_INDEX) +
                                        AreaBytes(handle, TY_MAP_C_INDEX);
    // Never past the mapping, nor onto its load-check byte.
    bytes = std::min<int64_t>(bytes, int64_t(handle->i32MapSize) - 1 - handle->i32MapTableOfs[TY_MAP_M_INDEX]);
    // With a map of 100000 bytes and the tables at 90000, at most 9999 bytes are cleared. A table
    // offset at or past the last byte clears nothing.
    if (bytes > 0)
        memset(dvrIfoPtr<void>(base), 0, size_t(bytes));
}
