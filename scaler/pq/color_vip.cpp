// Single-bit switches of the VIP colour blocks.
#include "scaler/pq/color_vip.h"

#include "platform/io_reg.h"

namespace {

constexpr UINT32 kVipA100 = 0xb802a100;

}  // namespace

void drvif_color_set_vip_a100_bit1(uint8_t on)
{
    if (on != 0)
        IoReg_ClearBits(kVipA100, 1u << 1);
    else
        IoReg_SetBits(kVipA100, 1u << 1);
}
