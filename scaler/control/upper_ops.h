// What the scaler control calls in the layers above it, as a table of
// operations (platform/layer_ops.h) that layer fills at start-up: the OSD
// top-view manager and the process-wide settings object of on-screen
// graphics.
#pragma once

#include "platform/hresult.h"
#include "platform/layer_ops.h"

class OsdManagerTopView;
class SetupClass;

// On-screen graphics (graphics/graphics_lower_ops.cpp).
struct SCALER_CONTROL_GRAPHICS_OPS {
    OsdManagerTopView* (*osdManager)();  // the process-wide top-view manager, or null
    HRESULT (*setTopView)(OsdManagerTopView* manager, bool on);
    SetupClass* (*settings)();  // the installed settings object, unchecked
};
extern LayerOps<SCALER_CONTROL_GRAPHICS_OPS> g_scalerControlGraphicsOps;
