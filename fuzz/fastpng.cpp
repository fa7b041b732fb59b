// FASTPNG: a PNG stream opened from memory and decoded row by row (each
// row buffer exactly the row's size, the row above passed on), once as it
// stands and once with the byte swap; a row reported produced with an
// error code stops the run. The decoder allocates as on the board,
// whose memory is 256 MiB: a block larger than 16 MiB is refused, so a
// header that asks for a huge row meets the decoder's out-of-memory path.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "graphics/fastpng/fastpng.h"

namespace {

voidpf board_alloc(voidpf, uInt items, uInt size)
{
    return uint64_t(items) * size > (16u << 20) ? nullptr : calloc(items, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (uint32_t swap = 0; swap < 2; ++swap) {
        FastPngDecoder* d = FastPng_Create();
        if (d == nullptr)
            return 0;
        d->stream.zalloc = board_alloc;
        if (FastPng_OpenMemory(d, data, size) == FASTPNG_OK && d->rowBytes < (1u << 20)) {
            const uint32_t rows = d->height < 64 ? d->height : 64;
            std::vector<std::vector<uint8_t>> buffers(rows, std::vector<uint8_t>(size_t(d->rowBytes) + 1));
            for (uint32_t y = 0; y < rows; ++y) {
                const int r = FastPng_DecodeRow(d, buffers[y].data(), y == 0 ? nullptr : buffers[y - 1].data(), swap);
                // A row is produced only without an error (data left over
                // after it aside).
                if (FastPng_RowComplete(d) && r != FASTPNG_OK && r != FASTPNG_E_END)
                    __builtin_trap();
                if (r != 0)
                    break;
            }
        }
        FastPng_Destroy(d);
    }
    return 0;
}
