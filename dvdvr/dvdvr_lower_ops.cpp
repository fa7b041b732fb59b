// What the DVD-VR model fills in for the layers below it at start-up: its
// format limits, which size the DVD file layer's working-file areas.
#include "dvdfile/upper_ops.h"
#include "dvdvr/crtr_vmgi.h"

LAYER_OPS_FILLER(dvdvr_fillLowerOps)
{
    g_dvdfileDvdvrOps.fill({
        .vmgiMaxNs = GetVmgiMaxNs,
    });
}
