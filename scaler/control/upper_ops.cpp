/*
 * Defines the single shared table through which scaler control reaches on-screen graphics.
 */
#include "scaler/control/upper_ops.h"

LayerOps<SCALER_CONTROL_GRAPHICS_OPS> g_scalerControlGraphicsOps("the scaler control's graphics operations");
