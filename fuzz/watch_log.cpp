// The performance recorder's ring as the recorder device leaves it: the
// records (stamps and classified words) and the end position with its wrap
// flag come from the input, and the ring walk writes the waveform file.
// Input: end offset in bytes (2, little-endian), wrap flag (1), records.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "platform/addr32.h"
#include "platform/pli_recorder.h"
#include "sim/board/platform_driver.h"

namespace {

constexpr uint32_t kRingBytes = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    static const uint32_t buffer = [] {
        fuzz::scratch(true);
        if (pli_startLog(kRingBytes) != 0)
            abort();
        return sim::Board::get().auth().log_state().buffer;
    }();
    if (size < 3)
        return 0;
    const uint32_t end_offset = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    const int wrapped = data[2] & 1;
    auto* ring = static_cast<uint8_t*>(addr32_to_ptr(buffer));
    const size_t records = size - 3 < kRingBytes ? size - 3 : kRingBytes;
    memset(ring, 0, kRingBytes);
    memcpy(ring, data + 3, records);
    pli_writeWatchLog("/perf.vcd", buffer + end_offset, wrapped);
    return 0;
}
