// The de-interlacer (DI) and its RTNR stage: the field memory in scaler
// memory slot 3 with its FIFOs and field addresses, the set-up of the DI
// block for the display set-up, the zoom and the VGIP2 road of the 2D-to-3D
// conversion, the double-buffered switch, and DI off.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Field memory.

// Memory modes.
enum ScalerDiMemMode : uint8_t { SLR_DI_MEM_3A = 0, SLR_DI_MEM_5A = 1, SLR_DI_MEM_RTNR = 2 };

// Sizes and places the field memory of the main path for mode 0-2 and
// programs its FIFOs and field addresses: 1 done, 0 when slot 3 could not be
// placed (DI is then left off and the slot free) or the mode is unknown.
int drvif_memory_set_di_fifo(uint8_t mode);
// The same for the 2D-to-3D VGIP2 path.
int drvif_memory_set_di_fifo_2d3d(uint8_t mode);
// Programs (4:2:0 flag on) or clears the 4:2:0 DMA storage; lowers the bits
// per pixel by 4 when on.
void drv_memory_DMA420_config(uint8_t* bits);
// BTR (initially 1) and 4:2:0 DMA (initially 0) flags of the DI decision.
int drvif_memory_get_btr();
void drvif_memory_set_btr(int on);
int drvif_memory_get_dma420();
void drvif_memory_set_dma420(int on);

// ---------------------------------------------------------------------------
// DI and RTNR set-up.

// The display set-up of the current display.
void drvif_scaler_setup_di_3d();
// The zoom procedures' set-up of the current display.
void drvif_scaler_setup_di();
// DI and RTNR of the second capture path for the VGIP2 road of the 2D-to-3D
// conversion (each 1 on, 0 off).
void drvif_scaler_setup_di_2Dcvt3D(uint8_t di, uint8_t rtnr);
// DI and RTNR off on a display; the sub variant leaves RTNR and also clears
// VGIP bit 24.
void drvif_scaler_disable_di(uint8_t display);
void drvif_scaler_disable_di_sub(uint8_t display);
// The VGIP-to-DI path bit of the current display (on clears it).
void drvif_scaler_set_di_path(uint8_t on);
// The double-buffered DI switch: DI on or off and the RTNR-release bit,
// checked up to 31 times 1 ms apart.
void drvif_scaler_di_dbuffer_write(uint8_t diOn, uint8_t release);
// DI read start and size from the horizontal scale-down of the channel.
void Modify_DI_RdStart(uint8_t channel, uint8_t di, uint8_t rtnr, uint8_t hScaleDown);
// The input width (16 bits) the main scale-down consumes for its output
// width 2 x outer + centre, from its phase (0xb8025214 bits 15:8), H factor
// (0xb802520c bits 23:0), non-linear step (0xb8025218 bits 13:0) and the
// outer (0xb802521c bits 27:16) and centre (bits 11:0) segments. The
// products are summed in 64 bits: they overflow 32.
uint32_t drvif_scaler_di_hsd_input_width(uint32_t phase, uint32_t factor, uint32_t step, uint32_t outer,
                                         uint32_t centre);
