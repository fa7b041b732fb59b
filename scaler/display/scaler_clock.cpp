#include "scaler/display/scaler_clock.h"

#include "platform/io_reg.h"

namespace {

constexpr uint32_t kLineCounter = 0xb8028248;
constexpr uint32_t kVActive = 0xb802801c;  // bits 11..0: active end line
constexpr uint32_t kDclkOffset = 0xb8000540;
constexpr uint32_t kLineWaitReads = 206081;

}  // namespace

uint8_t drvif_clock_dclk_underflow = 0;

uint8_t drvif_clock_freq_to_code(uint32_t m, uint32_t n)
{
    uint32_t code = n <= 5 ? m * 10000 / 1673 : (m * 625) / 1100;
    return static_cast<uint8_t>(code);
}

void drvif_clock_set_dclk_offset(uint32_t offset)
{
    // Change the offset outside the active lines.
    uint32_t end_line = IoReg_Read32(kVActive) & 0xFFF;
    for (uint32_t reads = 0; reads < kLineWaitReads; ++reads) {
        if ((IoReg_Read32(kLineCounter) & 0xFFF) > end_line)
            break;
    }
    uint32_t cur = IoReg_Read32(kDclkOffset);
    IoReg_Write32(kDclkOffset, (offset & 0xFFF) << 16 | (cur & 0xF000FFFE) | 0x5);
}
