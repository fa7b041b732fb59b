// Start state of the parts of the scaler display pipeline that are not built
// yet; each block names the module whose answers it gives.

// De-interlacer and RTNR set-up: no DI block is driven yet.
#include "scaler/display/scaler_di.h"

void drvif_scaler_setup_di_2Dcvt3D(uint8_t, uint8_t) {}
void drvif_scaler_disable_di(uint8_t) {}
void drvif_scaler_disable_di_sub(uint8_t) {}

// 3D DMA memory: no 3D DMA path to start.
#include "scaler/display/scaler_3ddma.h"

void memory_3ddma_control() {}

// Raw capture dump: the memory-side dump is not set up yet; the capture
// block keeps its address.
#include "scaler/display/scaler_memory.h"

void drvif_memory_set_dump_capture(uint32_t, uint16_t, uint16_t) {}

// DI enable flag of the memory set-up: no input has been found to do
// without DI yet; tests set the answer.
namespace {
uint8_t g_di_enable = 1;
}

uint8_t drvif_memory_get_di_enable() { return g_di_enable; }
void drvif_memory_set_startstate_di_enable(uint8_t on) { g_di_enable = on; }

// Display clock, off-line measure and IVS-to-DVS measure helpers not built
// yet: the spread level and the measure restart write what they stand for;
// the delay measure answers a fixed delay.
#include "platform/io_reg.h"
#include "scaler/display/scaler_capture.h"
#include "scaler/display/scaler_clock.h"
#include "scaler/display/scaler_vgip.h"

namespace {
uint8_t g_ivs2dvs_delay = 6;
}

void drvif_scaler_set_dclk_spread(uint8_t level)
{
    IoReg_Mask32(0xb8000540, ~0xf0u, uint32_t(level & 0xf) << 4 | 0x5u);
}

void drvif_scaler_reset_measure()
{
    IoReg_SetBits(0xb802110c, 0x4ff);
    IoReg_Mask32(0xb8021100, ~0x600u, 0x200u);
}

uint8_t drv_adjust_measureivs2dvsdelay() { return g_ivs2dvs_delay; }
void drv_adjust_set_startstate_ivs2dvsdelay(uint8_t delay) { g_ivs2dvs_delay = delay; }
