// A shared ring's header as a DSP leaves it: the input (16 big-endian
// words: begin, size, write pointer, reader count, read pointers, ...) is
// laid over the header of a committed 4 KiB ring with one reader and read
// back through the allocator (read information, write size, a write-space
// request that does not wait) and through the DSP's side of the ring (what
// it may read and write, a read and a write). The header is put back after
// each input. The seeds place the ring at 0x04010000.
#include <cstdlib>
#include <cstring>

#include "filters/CMemRingAllocator.h"
#include "filters/CReadPointerHandle.h"
#include "fuzz/filter_support.h"
#include "fuzz/fuzz_support.h"
#include "sim/dsp/dsp_ring.h"

namespace {

constexpr long kRingSize = 4096;
constexpr size_t kHeaderBytes = 64;
constexpr uint32_t kSeedRing = 0x04010000;

// Fills the memory below the seeds' ring address, so that the ring
// allocated next lies there.
void reserve_below_seed_ring()
{
    sim::PhysMem& mem = sim::Board::get().mem();
    uint32_t next = mem.alloc(0x1000);
    mem.free(next);
    if (next != 0 && next < kSeedRing)
        mem.alloc(kSeedRing - next);
}

struct Rig {
    CMemRingAllocator ring{false};
    fuzz::StreamMuxPin reader{kRingSize};  // its own ring is never committed
    uint32_t header = 0;
    uint8_t committed[kHeaderBytes] = {};
};

Rig* rig()
{
    static Rig* r = [] {
        Rig* made = new Rig;
        reserve_below_seed_ring();
        if (made->ring.SetBuffer(nullptr, kRingSize) != S_OK || made->ring.Commit() != S_OK)
            abort();
        IReadPointerHandle* handle = nullptr;
        if (made->ring.GetReadPointerHandle(&handle, &made->reader) != S_OK)
            abort();
        BYTE* host = nullptr;
        long physical = 0;
        made->ring.GetBufferHeader(&host, &physical);
        made->header = uint32_t(physical);
        memcpy(made->committed, host, kHeaderBytes);
        return made;
    }();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    Rig* r = rig();
    uint8_t* header = sim::Board::get().mem().at(r->header, kHeaderBytes);
    if (header == nullptr)
        abort();
    memcpy(header, r->committed, kHeaderBytes);
    memcpy(header, data, size < kHeaderBytes ? size : kHeaderBytes);

    BYTE* p = nullptr;
    long available = 0;
    r->ring.GetReadInfo(0, &p, &available);
    r->ring.GetWriteSize();
    long space = 0;
    r->ring.RequestWriteSpace(&p, &space, 256, 0);

    sim::DspRing dsp(sim::Board::get().mem(), r->header);
    uint8_t bytes[512];
    for (unsigned slot = 0; slot < 9; ++slot)
        dsp.readable(slot);
    dsp.writable();
    dsp.peek(0, bytes, sizeof bytes);
    dsp.read(0, bytes, sizeof bytes);
    memset(bytes, 0xA5, sizeof bytes);
    dsp.write(bytes, sizeof bytes);

    memcpy(header, r->committed, kHeaderBytes);
    return 0;
}
