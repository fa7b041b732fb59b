// The firmware's colour histogram as the DCR level meets it: the input is the
// 128-byte slot of command 4 (32 big-endian words, shorter inputs padded with
// zeros), turned into host order and into a backlight level.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/pq/color_dcr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    uint32_t words[DCR_HISTOGRAM_BINS] = {};
    if (size > 0)
        memcpy(words, data, size < sizeof words ? size : sizeof words);
    for (uint32_t& w : words)
        w = SwapEndian32(w);
    uint32_t level = 1000;
    drvif_color_dcr_backlight_level(words, &level);
    if (level != 1000 && level != 0 && (level < 40 || level > 100))
        abort();  // a level outside 0 and 40-100
    return 0;
}
