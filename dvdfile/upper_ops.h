// What the DVD file layer calls in the layer above it, as a table of
// operations (platform/layer_ops.h) that layer fills at start-up: the
// DVD-VR model's format limits, which size the working file's areas.
#pragma once

#include <cstdint>

#include "platform/layer_ops.h"

// The DVD-VR model (dvdvr/dvdvr_lower_ops.cpp).
struct DVDFILE_DVDVR_OPS {
    int (*vmgiMaxNs)(uint8_t index);  // the process's limit of that index, 0 past the last
};
extern LayerOps<DVDFILE_DVDVR_OPS> g_dvdfileDvdvrOps;
