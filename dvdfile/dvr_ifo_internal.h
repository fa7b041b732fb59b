// Shared steps of the management-table readers.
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

// Whether `length` bytes at `offset` lie within `size` bytes.
inline bool Fits(size_t size, size_t offset, size_t length)
{
    return offset <= size && length <= size - offset;
}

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

}  // namespace dvr_ifo
