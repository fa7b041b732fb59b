// Code-page converters over the constant tables that the build generates
// (graphics/text/tools/gen_codepage_tables.py).
#include "graphics/text/codepage.h"

#include "graphics/text/codepage_tables.h"

namespace {

using cptables::DoubleByteTable;
using cptables::SingleByteEntry;

// Index of `key` in the ascending list [first, first + count), or -1.
template <typename T>
int HalvingSearch(const T* list, int first, int count, unsigned key)
{
    // An empty range (count 0) starts with hi below lo, so the loop is skipped and the result is
    // -1. A hit returns the position in the whole list, not relative to `first`.
    int lo = first;
    int hi = first + count - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const unsigned v = list[mid];
        if (v == key)
            return mid;
        if (v < key)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

// Key b0 * 256 + b1 for a pair, b0 for a single byte.
int DoubleByteLookup(const DoubleByteTable& t, unsigned key)
{
    // A single byte has a key below 256, so its lead is 0x00, the first entry of the lead list:
    // 0x41 looks up lead 0x00, trail 0x41.
    const int lead = HalvingSearch(t.leads, 0, t.leadCount, key >> 8);
    if (lead < 0)
        return 0;
    // The extra entry at the end of `ranges` keeps `lead + 1` valid for the last lead.
    const int begin = t.ranges[lead];
    const int pos = HalvingSearch(t.trails, begin, t.ranges[lead + 1] - begin, key & 0xFF);
    return pos < 0 ? 0 : t.values[pos];
}

int SingleByteLookup(const SingleByteEntry* t, unsigned b)
{
    int lo = 0;
    int hi = 255;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (t[mid].byte == b)
            return t[mid].code;
        if (t[mid].byte < b)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return 0;
}

bool InRange(unsigned v, unsigned lo, unsigned hi) { return v >= lo && v <= hi; }

// Decodes through a double-byte table once the converter's pair rule is known.
int DecodeDoubleByte(const DoubleByteTable& t, const unsigned char* p, int* consumed, bool pair)
{
    // `consumed` depends on the pair rule alone, so an unmapped pair returns 0 but still advances
    // by two bytes.
    if (pair) {
        *consumed = 2;
        return DoubleByteLookup(t, p[0] * 256u + p[1]);
    }
    *consumed = 1;
    return DoubleByteLookup(t, p[0]);
}

}  // namespace

int CP950ToUnicode(const unsigned char* p, int* consumed)
{
    // Short-circuit evaluation reads p[1] only after p[0] proves to be a lead byte, so a zero
    // first byte ends the read. A lead with a trail outside both ranges is decoded alone.
    const bool pair = InRange(p[0], 0x81, 0xFE) && (InRange(p[1], 0x40, 0x7E) || InRange(p[1], 0xA1, 0xFE));
    return DecodeDoubleByte(cptables::kCP950, p, consumed, pair);
}

int CP936ToUnicode(const unsigned char* p, int* consumed)
{
    // Any nonzero second byte joins the pair, mapped or not; the zero test keeps a terminator from
    // being consumed.
    const bool pair = InRange(p[0], 0x81, 0xFE) && p[1] != 0;
    return DecodeDoubleByte(cptables::kCP936, p, consumed, pair);
}

int CP932ToUnicode(const unsigned char* p, int* consumed)
{
    // Bytes 0xA0 to 0xDF lie between the two lead ranges and decode as single bytes, which covers
    // the half-width katakana.
    const bool lead = InRange(p[0], 0x81, 0x9F) || InRange(p[0], 0xE0, 0xFC);
    const bool pair = lead && (InRange(p[1], 0x40, 0x7E) || InRange(p[1], 0x80, 0xFC));
    return DecodeDoubleByte(cptables::kCP932, p, consumed, pair);
}

int CP949ToUnicode(const unsigned char* p, int* consumed)
{
    // Only the range both bytes share with EUC-KR forms pairs.
    const bool pair = InRange(p[0], 0xA1, 0xFE) && InRange(p[1], 0xA1, 0xFE);
    return DecodeDoubleByte(cptables::kCP949, p, consumed, pair);
}

int CP1256ToUnicode(const unsigned char* p, int* consumed)
{
    *consumed = 1;
    return SingleByteLookup(cptables::kCP1256, p[0]);
}

int CP874ToUnicode(const unsigned char* p, int* consumed)
{
    *consumed = 1;
    return SingleByteLookup(cptables::kCP874, p[0]);
}

// Encoding ids don't follow the array index: index 0 holds id 33.
const CodePageEntry CodePageConverters[kCodePageCount] = {
    {CP936ToUnicode, 33},
    {CP950ToUnicode, 32},
    {CP1256ToUnicode, 20},
    {CP932ToUnicode, 34},
    {CP949ToUnicode, 35},
    {CP874ToUnicode, 24},
};
