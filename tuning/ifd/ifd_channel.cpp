// IF demodulator channel set-up and scan.
#include "tuning/ifd/ifd_channel.h"

namespace {

constexpr uint32_t kSampleClock = 540000;  // 54 MHz in 100 Hz units
constexpr uint32_t kNcoBits = 20;

}  // namespace

uint32_t drvif_ifd_if_to_nco(uint32_t ifFreq)
{
    uint32_t folded = ifFreq > kSampleClock / 2 ? kSampleClock - ifFreq : ifFreq;
    return uint32_t(((uint64_t(folded) << kNcoBits) / kSampleClock) & ((1u << kNcoBits) - 1));
}
