// Start state of the display pipeline's parts not built yet: the VO start of
// the VGIP2 road and the 2D-to-3D apply step change nothing.
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"

void scaler_2Dcvt3D_vo_init() {}
void drvif_scaler3d_apply_2Dcvt3D() {}

// The 2D-to-3D conversion leaves DI and RTNR of the main picture to the
// decisions.
int scaler_2Dcvt3D_force_main_progressive() { return 0; }
int scaler_2Dcvt3D_clear_main_rtnr() { return 0; }

// The DI memory FIFO set-up is not built: its flags are only kept.
#include "scaler/display/scaler_memory.h"

namespace {
uint8_t g_di_btr = 1;
uint8_t g_di_420;
}  // namespace

void drvif_memory_set_di_btr(uint8_t on) { g_di_btr = on; }
void drvif_memory_set_di_420(uint8_t on) { g_di_420 = on; }
uint8_t drvif_memory_startstate_di_btr() { return g_di_btr; }
uint8_t drvif_memory_startstate_di_420() { return g_di_420; }

// The VGIP field-handling bit 11 is not programmed yet.
#include "scaler/display/scaler_vgip.h"

void drv_scaler_set_vgip_ctrl_bit11(uint8_t, uint8_t) {}

// The set-up's capture window and frame-buffer path of the current display
// are not built: nothing is programmed.
#include "scaler/display/scaler_capture.h"

void drvif_scaler_set_capture_window() {}
void drvif_memory_setup_path() {}

// The display V total is not measured at display on yet.
#include "scaler/display/scaler_display.h"

void drvif_scalerdisplay_update_dvtotal() {}
