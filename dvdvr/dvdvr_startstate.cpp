// Start state of the DVD-VR model: the format limits its neighbours read.
#include "dvdvr/crtr_vmgi.h"

namespace {

constexpr uint32_t kDefaultLimits[VMGI_MAX_NS_COUNT] = {
    255, 2000, 2000, 2000, 2000, 2000, 2000, 999, 999, 999,
    4000, 200, 64, 100, 12000, 1400, 320, 576, 1100};
constexpr uint32_t kLivePauseLimits[VMGI_MAX_NS_COUNT] = {
    30, 30, 30, 30, 1, 30, 1, 1, 1, 1,
    900, 45, 1, 1, 2700, 315, 5, 9, 11};

uint32_t g_limits[VMGI_MAX_NS_COUNT] = {
    255, 2000, 2000, 2000, 2000, 2000, 2000, 999, 999, 999,
    4000, 200, 64, 100, 12000, 1400, 320, 576, 1100};

}  // namespace

int GetVmgiMaxNs(uint8_t index)
{
    return index < VMGI_MAX_NS_COUNT ? static_cast<int>(g_limits[index]) : 0;
}

void SetVmgiMaxNs(CRTR_VMGI* /*model*/, bool live_pause)
{
    const uint32_t* set = live_pause ? kLivePauseLimits : kDefaultLimits;
    for (int i = 0; i < VMGI_MAX_NS_COUNT; ++i)
        g_limits[i] = set[i];
}
