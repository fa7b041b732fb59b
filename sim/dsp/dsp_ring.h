// The DSP's side of a ring shared with the system: the firmware finds the
// ring by its 64-byte header's physical address and reads and writes the
// header's big-endian words and the ring through physical memory (the
// header through the uncached view, as the system does: one memory for
// ThreadSanitizer, whose edges follow addresses, not pages). As a
// writer it copies with wrap and then advances the write word, never
// leaving more than size - 1 unread bytes against read slot 0 (slots 0 to
// readers - 1 when the header names a reader count); as a reader it reads
// from its own slot and advances it. Header words are checked against
// physical memory and the ring before use: a ring that does not fit moves
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/board/phys_mem.h"

namespace sim {

class DspRing {
public:
    DspRing(PhysMem& mem, uint32_t headerPhys) : mem_(mem), header_(headerPhys) {}

    // Header word 0-15, in the processor's byte order (0 when out of memory).
    uint32_t word(unsigned index);
    void set_word(unsigned index, uint32_t value);

    uint32_t begin() { return word(1); }
    uint32_t size() { return word(2); }
    uint32_t write_pointer() { return word(4); }
    uint32_t read_pointer(unsigned slot) { return slot < 8 ? word(8 + slot) : 0; }

    // True when the header lies in memory and its ring and pointers are sane.
    bool valid();
    // Unread bytes of a slot; bytes the writer may write now.
    uint32_t readable(unsigned slot);
    uint32_t writable();

    // Copies up to `length` bytes (as many as fit) and then advances the
    // write word; the bytes written.
    size_t write(const void* data, size_t length);
    // Copies up to `length` unread bytes of the slot and advances its read
    // word; the bytes read.
    size_t read(unsigned slot, void* data, size_t length);
    // The same without advancing the read word.
    size_t peek(unsigned slot, void* data, size_t length);

private:
    bool in_ring(uint32_t p);
    uint32_t readable_of(uint32_t r, uint32_t w);
    uint32_t* at(unsigned index);

    PhysMem& mem_;
    uint32_t header_;
};

}  // namespace sim
