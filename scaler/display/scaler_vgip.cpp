#include "scaler/display/scaler_vgip.h"

#include <cstdio>

#include "platform/io_reg.h"

namespace {

constexpr uint32_t kMainDisplayControl = 0xb8028100;
constexpr uint32_t kMainDisplayRunning = 0x300;  // bits 9:8
constexpr uint32_t kDisplayEvent = 0x400;
constexpr uint32_t kVActive = 0xb802801c;  // bits 11:0 the V active end
constexpr uint32_t kDisplayLine = 0xb8028248;
constexpr uint32_t kVgipStatusMain = 0xb8022214;
constexpr uint32_t kVgipStatusSub = 0xb8022248;
constexpr uint32_t kVgipFlags = 0x3000000;  // bits 25:24, cleared only on purpose

bool is_vgip_status(uint32_t reg) { return reg == kVgipStatusMain || reg == kVgipStatusSub; }

// Status bits are write-1-to-clear. A running main display's control word
// and the VGIP flags of bits 25:24 are left as they are.
void clear_pending(uint32_t reg, uint32_t mask)
{
    if (reg == kMainDisplayControl && (IoReg_Read32(reg) & kMainDisplayRunning) != 0)
        return;
    if (is_vgip_status(reg)) {
        if ((mask & kVgipFlags) != 0)
            return;
        IoReg_Write32(reg, (IoReg_Read32(reg) & 0xfcffffff) | mask);
        IoReg_Write32(reg, IoReg_Read32(reg) & ~(mask | kVgipFlags));
        return;
    }
    IoReg_SetBits(reg, mask);
    IoReg_ClearBits(reg, mask);
}

}  // namespace

int drv_scaler_wait_event(uint32_t reg, uint32_t mask)
{
    clear_pending(reg, mask);
    for (uint32_t reads = 0; reads < SCALER_WAIT_READS; ++reads) {
        if ((IoReg_Read32(reg) & mask) != 0)
            return 1;
    }
    return 0;
}

void drv_scaler_wait_dline()
{
    const uint32_t end = IoReg_Read32(kVActive) & 0xfff;
    for (uint32_t reads = 0; reads < SCALER_WAIT_READS; ++reads) {
        if (end < (IoReg_Read32(kDisplayLine) & 0xfff))
            return;
    }
    printf("\n ERROR not wait the correct line ");
    drv_scaler_wait_event(kMainDisplayControl, kDisplayEvent);
}
