// Start state of the display pipeline's parts not built yet: the VO start of
// the VGIP2 road and the 2D-to-3D apply step change nothing.
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"

void scaler_2Dcvt3D_vo_init() {}
void drvif_scaler3d_apply_2Dcvt3D() {}
