// The decoder's colour-standard field that the source classes read.
#include "scaler/pq/vip_source.h"

#include "platform/io_reg.h"

namespace {

constexpr UINT32 kVdcModeStatus = 0xb80191c4;

}  // namespace

uint8_t drvif_scalerVideo_readMode() { return uint8_t((IoReg_Read32(kVdcModeStatus) >> 4) & 7); }
