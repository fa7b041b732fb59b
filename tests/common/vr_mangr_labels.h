// The movie stream information of a VR_MANGR.IFO file as its disc layout
// stores it (big-endian), read without the system's readers: M_AVFIT at
// the address in bytes 0x100-0x103, its 60-byte stream records from byte 8
// on (V_ATR first), then the VOB count, the VOBs' search pointers (offsets
// from M_AVFIT) and each VOB's M_VOBI, whose bytes 2-6 are its recording
// time, byte 7 the time's sub-second and byte 8 its record number.
#pragma once

#include <cstdint>
#include <vector>

namespace vr_mangr {

constexpr size_t kStiBytes = 60;
constexpr size_t kVobRecTimeAt = 2, kVobRecTimeBytes = 6;  // with the sub-second

struct MovieLabels {
    std::vector<std::vector<uint8_t>> records;  // the stream records, whole
    std::vector<int> vobRecord;                 // each VOB's record number
    std::vector<size_t> vobAt;                  // where each VOB's M_VOBI lies in the file
    // The aspect label (V_ATR bits 11-10) of VOB v (from 0); -1 for a record
    // number outside the table.
    int Aspect(size_t v) const
    {
        const int n = vobRecord[v];
        if (n < 1 || size_t(n) > records.size())
            return -1;
        return records[size_t(n) - 1][0] >> 2 & 3;
    }
};

inline uint32_t Be(const std::vector<uint8_t>& f, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | f[at + size_t(i)];
    return v;
}

// False when the file is too short for what it points to.
inline bool ReadMovieLabels(const std::vector<uint8_t>& ifo, MovieLabels* out)
{
    *out = MovieLabels{};
    if (ifo.size() < 0x104)
        return false;
    const size_t at = Be(ifo, 0x100, 4);
    if (at + 8 > ifo.size())
        return false;
    const uint8_t vobFiles = ifo[at + 2];
    const size_t count = ifo[at + 3];
    size_t p = at + 8;
    if (p + count * kStiBytes > ifo.size())
        return false;
    for (size_t i = 0; i < count; ++i, p += kStiBytes)
        out->records.emplace_back(ifo.begin() + long(p), ifo.begin() + long(p + kStiBytes));
    if (vobFiles == 0)
        return true;
    if (p + 2 > ifo.size())
        return false;
    const size_t vobs = Be(ifo, p, 2);
    if (p + 2 + 4 * vobs > ifo.size())
        return false;
    for (size_t v = 0; v < vobs; ++v) {
        const size_t vob = at + Be(ifo, p + 2 + 4 * v, 4);
        if (vob + 9 > ifo.size())
            return false;
        out->vobRecord.push_back(ifo[vob + 8]);
        out->vobAt.push_back(vob);
    }
    return true;
}

}  // namespace vr_mangr
