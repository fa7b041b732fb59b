// DCR backlight level and colour histogram.
#include "scaler/pq/color_dcr.h"

#include <cstdio>
#include <cstring>

#include "scaler/control/scaler_rpc.h"

namespace {

// Limits for the mean brightness in percent: up to 35 gives the lowest lit level, from 60 the
// highest, with a linear ramp between.
constexpr uint64_t kDarkLimit = 35, kBrightLimit = 60;
constexpr uint32_t kLevelMin = 4, kLevelMax = 10, kLevelOff = 0;
constexpr int kDarkBins = 4;
constexpr size_t kHistogramBytes = DCR_HISTOGRAM_BINS * sizeof(uint32_t);

}  // namespace

int drvif_color_get_color_histogram(uint32_t* out)
{
    if (out == nullptr)
        return 0;
    // Held until the function returns, so no other holder of the channel lock can reuse the shared
    // slot between the command and the copy.
    ScalerChannelGuard guard(Scaler_ChannelLock());
    const int ret = SendScalerCmdByRPC(SCALERIOC_GET_COLOR_HISTOGRAM, 0, 0);
    if (ret != 0) {
        printf("ret=%d, get color histogram from driver fail !!!\n", ret);
        return 0;
    }
    const void* slot = GetRPCShareMemAddr(SCALERIOC_GET_COLOR_HISTOGRAM);
    // A slot smaller than 128 bytes is refused, as the copy below would read past its end.
    if (slot == nullptr || GetRPCShareMemSlot(SCALERIOC_GET_COLOR_HISTOGRAM).size < kHistogramBytes)
        return 0;
    uint32_t words[DCR_HISTOGRAM_BINS];
    memcpy(words, slot, sizeof words);
    for (int i = 0; i < DCR_HISTOGRAM_BINS; ++i)
        out[i] = SwapEndian32(words[i]);
    return 1;
}

void drvif_color_dcr_backlight_level(const uint32_t histogram[DCR_HISTOGRAM_BINS], uint32_t* out)
{
    // 64-bit sums: a full-HD picture in the brightest bins passes 2^32 once
    // weighted.
    uint64_t total = 0, dark = 0, weighted = 0;
    for (int i = 0; i < DCR_HISTOGRAM_BINS; ++i) {
        total += histogram[i];
        // Bins weigh 1 to 32 rather than 0 to 31, so even the darkest bin adds to the mean.
        weighted += uint64_t(histogram[i]) * uint64_t(i + 1);
        if (i < kDarkBins)
            dark += histogram[i];
    }
    if (total == 0) {
        printf("DCR Histogram Error!\n");  // nothing measured: no level to give
        return;
    }
    uint32_t level;
    // True only when every sample lies in bins 0 to 3; a single brighter one already gives at
    // least level 4.
    if (dark >= total) {
        level = kLevelOff;
    } else {
        // Scaled so that a picture wholly in bin 31 gives 100 and one wholly in bin 15 gives 50.
        // That 50 becomes 6 * 15 / 25 = 3 in the ramp, hence level 7 and an output of 70.
        const uint64_t mean = weighted * 100 / (total * DCR_HISTOGRAM_BINS);
        if (mean <= kDarkLimit)
            level = kLevelMin;
        else if (mean >= kBrightLimit)
            level = kLevelMax;
        else
            level = uint32_t(6 * (mean - kDarkLimit) / (kBrightLimit - kDarkLimit)) + kLevelMin;
    }
    if (out != nullptr)
        *out = level * 10;
    printf("DCR_ backlight_level=%d\n", int(level));
}

int dcr_level_buff_init(uint8_t* buffer, uint8_t count, uint8_t value)
{
    printf("in dcr_level_buff_init !, value=%03d\n", value);
    if (buffer != nullptr)
        memset(buffer, value, count);
    return 0;
}
