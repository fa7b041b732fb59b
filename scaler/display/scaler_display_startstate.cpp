// Start state of the parts of the scaler display pipeline that are not built
// yet; each block names the module whose answers it gives.

// De-interlacer and RTNR set-up: no DI block is driven yet.
#include "scaler/display/scaler_di.h"

void drvif_scaler_setup_di_2Dcvt3D(uint8_t, uint8_t) {}
void drvif_scaler_disable_di(uint8_t) {}

// 3D DMA memory: no 3D DMA path to start.
#include "scaler/display/scaler_3ddma.h"

void memory_3ddma_control() {}

// Raw capture dump: the memory-side dump is not set up yet; the capture
// block keeps its address.
#include "scaler/display/scaler_memory.h"

void drvif_memory_set_dump_capture(uint32_t, uint16_t, uint16_t) {}
