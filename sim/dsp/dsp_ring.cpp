/*
 * Moves bytes between a caller's buffer and a ring in physical memory, working from the header's
 * words, which are read afresh on each use. Writing asks writable() for the room left by the
 * slowest reader, copies in up to two pieces and then publishes the write word; reading is a peek
 * followed by an advance of the slot's own word. Equal read and write pointers mean an empty ring,
 * which is why one byte stays free.
 */
#include "sim/dsp/dsp_ring.h"

#include <algorithm>
#include <cstring>

namespace sim {

uint32_t* DspRing::at(unsigned index)
{
    if (index >= 16 || (header_ & 3) != 0)
        return nullptr;
    // The header words through the view the system uses for them, so that
    // a word's store and load order the ring's bytes for ThreadSanitizer as
    // the board's memory orders them for the two processors.
    return reinterpret_cast<uint32_t*>(mem_.uncached_at(header_ + 4 * index, 4));
}

uint32_t DspRing::word(unsigned index)
{
    uint32_t* p = at(index);
    // The acquire load pairs with the release store in set_word: whoever sees a new pointer also
    // sees the bytes copied before it.
    return p != nullptr ? __builtin_bswap32(__atomic_load_n(p, __ATOMIC_ACQUIRE)) : 0;
}

void DspRing::set_word(unsigned index, uint32_t value)
{
    if (uint32_t* p = at(index))
        __atomic_store_n(p, __builtin_bswap32(value), __ATOMIC_RELEASE);
}

// The first comparison keeps the unsigned subtraction from wrapping for addresses below the ring.
bool DspRing::in_ring(uint32_t p) { return p >= begin() && p - begin() < size(); }

bool DspRing::valid()
{
    const uint32_t b = begin(), n = size();
    return at(0) != nullptr && n > 1 && mem_.at(b, n) != nullptr && in_ring(write_pointer());
}

uint32_t DspRing::readable_of(uint32_t r, uint32_t w)
{
    const uint32_t n = size();
    // With 100 bytes, a reader at offset 90 and the writer at 10, this gives 10 + 100 - 90 = 20.
    return w >= r ? w - r : w + n - r;
}

uint32_t DspRing::readable(unsigned slot)
{
    if (!valid() || slot >= 8 || !in_ring(read_pointer(slot)))
        return 0;
    return readable_of(read_pointer(slot), write_pointer());
}

uint32_t DspRing::writable()
{
    if (!valid())
        return 0;
    // A reader count of 0 is taken as 1, and one above 8 as 8, the number of read slots.
    const uint32_t readers = std::min<uint32_t>(std::max<uint32_t>(word(5), 1), 8);
    uint32_t room = size() - 1;
    for (unsigned slot = 0; slot < readers; ++slot) {
        const uint32_t r = read_pointer(slot);
        if (!in_ring(r))
            return 0;  // a reader we cannot account for holds the writer back
        room = std::min(room, size() - 1 - readable_of(r, write_pointer()));
    }
    return room;
}

size_t DspRing::write(const void* data, size_t length)
{
    const size_t count = std::min<size_t>(length, writable());
    if (count == 0)
        return 0;
    const uint32_t b = begin(), n = size(), w = write_pointer();
    const uint8_t* src = static_cast<const uint8_t*>(data);
    // At offset 95 of 100, ten bytes split into 5 up to the ring's end and 5 from its start, and
    // the write pointer lands at offset 5.
    const size_t first = std::min<size_t>(count, b + n - w);
    memcpy(mem_.at(w, uint32_t(first)), src, first);
    if (count > first)
        memcpy(mem_.at(b, uint32_t(count - first)), src + first, count - first);
    // Stored after both copies; an earlier store would offer the reader bytes not yet written.
    set_word(4, uint32_t(b + (w - b + count) % n));
    return count;
}

size_t DspRing::peek(unsigned slot, void* data, size_t length)
{
    const size_t count = std::min<size_t>(length, readable(slot));
    if (count == 0)
        return 0;
    const uint32_t b = begin(), n = size(), r = read_pointer(slot);
    uint8_t* dst = static_cast<uint8_t*>(data);
    const size_t first = std::min<size_t>(count, b + n - r);
    memcpy(dst, mem_.at(r, uint32_t(first)), first);
    if (count > first)
        memcpy(dst + first, mem_.at(b, uint32_t(count - first)), count - first);
    return count;
}

size_t DspRing::read(unsigned slot, void* data, size_t length)
{
    const size_t count = peek(slot, data, length);
    // Advancing the slot's word hands the space back to the writer, so it comes after the copy.
    if (count != 0)
        set_word(8 + slot, uint32_t(begin() + (read_pointer(slot) - begin() + count) % size()));
    return count;
}

}  // namespace sim
