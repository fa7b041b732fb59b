// Shared steps of the management-information access: the readers, the
// working file and its slots, the creators and the writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dvdfile/dvr_ifo_access.h"

namespace dvr_ifo {

// Source name in the readers' failure and zero-check lines.
constexpr const char* kSource = "dvr_ifo_access";

// "[dvr_ifo_access:line]name() failed ..." on the console.
void ReportFailure(int line, const char* reader);
// Reports on stderr a field that should hold zero bytes only; never fails.
void ZeroCheck(int line, const char* field, const void* bytes, size_t length);

// In-place conversion between big-endian disc order and host order.
inline void Swap16(void* at)
{
    uint16_t v;
    memcpy(&v, at, 2);
    v = __builtin_bswap16(v);
    memcpy(at, &v, 2);
}
inline void Swap32(void* at)
{
    uint32_t v;
    memcpy(&v, at, 4);
    v = __builtin_bswap32(v);
    memcpy(at, &v, 4);
}
inline void Swap64(void* at)
{
    uint64_t v;
    memcpy(&v, at, 8);
    v = __builtin_bswap64(v);
    memcpy(at, &v, 8);
}

// The other direction of a 16-bit or 32-bit field: host value to disc bytes.
inline void PutBE16(uint8_t* at, uint16_t v)
{
    at[0] = uint8_t(v >> 8);
    at[1] = uint8_t(v);
}
inline void PutBE32(uint8_t* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(v >> (24 - 8 * i));
}

// Converts the copy of a still entry of `length` disc bytes (the 16-bit
// values from byte 2 on; the first two bytes and an odd last one are kept).
inline void ConvertStillEntry(uint8_t* data, uint32_t length)
{
    for (uint32_t k = 2; k + 2 <= length; k += 2)
        Swap16(data + k);
}

// Whether `length` bytes at `offset` lie within `size` bytes.
inline bool Fits(size_t size, size_t offset, size_t length)
{
    return offset <= size && length <= size - offset;
}

// 16-bit values at any byte offset (records and lookup tables are packed).
inline uint16_t Get16(const void* at)
{
    uint16_t v;
    memcpy(&v, at, 2);
    return v;
}
inline void Put16(void* at, uint16_t v) { memcpy(at, &v, 2); }

// Marks the representative pictures of `count` records (PL_SRP, PGI) absent:
// every byte from i16REP_CN to the record's end is 0xFF.
template <typename T>
inline void NoRepPicture(T* records, int count)
{
    for (int i = 0; i < count; ++i)
        memset(&records[i].i16REP_CN, 0xFF, sizeof(T) - offsetof(T, i16REP_CN));
}

// The PGCI record of program chain `pgc` (0 the original, n user-defined n),
// null when the handle has none.
PGCI* PgcRecord(const DVR_IFO_HANDLE* handle, uint8_t pgc);

// ---- geometry of the working file ----------------------------------------------
// A handle of the working file keeps the limit set it was laid out with: its
// area offsets. Slot counts, strides and rooms are read from them, never from
// the process-wide limits, so a later switch of the limits cannot move what
// an open handle addresses. A handle without a layout has no room at all.

// Bytes of area `area`.
int32_t AreaBytes(const DVR_IFO_HANDLE* handle, int area);
// Address of the start of area `area` in the mapping.
uint32_t AreaBase(const DVR_IFO_HANDLE* handle, int area);
// Whether `length` bytes at `addr` lie inside area `area`.
bool InArea(const DVR_IFO_HANDLE* handle, int area, uint32_t addr, uint32_t length);
// The lookup table (TY_MAP_M_INDEX, TY_MAP_S_INDEX, TY_MAP_C_INDEX) whose
// slots cut area `area`; -1 for an area without slots.
int SlotTable(int area);
// Slots of a lookup table.
int32_t SlotCount(const DVR_IFO_HANDLE* handle, int table);
// Bytes per slot of a slotted area.
int32_t SlotStride(const DVR_IFO_HANDLE* handle, int area);
// Slot of the block that starts at `addr` in a slotted area; -1 when the
// address is not on the area's slot grid.
int SlotOf(const DVR_IFO_HANDLE* handle, int area, uint32_t addr);
// Elements of `unit` bytes that array area `area` has room for.
inline int32_t AreaRoom(const DVR_IFO_HANDLE* handle, int area, int32_t unit)
{
    return AreaBytes(handle, area) / unit;
}

// Checks the tables of a freshly mapped working file against its layout:
// every address in its area and on its slot grid, every count within its
// room. Logs the first fault and returns false.
bool CheckMappedTables(const DVR_IFO_HANDLE* handle);
// Clears what a freshly mapped working file may hold of another process's
// heap: the entry points' text addresses with their text type bits, and a
// playlist table (the working file keeps none). Says so once when it
// cleared anything; the number cleared.
int DropForeignAddresses(DVR_IFO_HANDLE* handle);

}  // namespace dvr_ifo
