// What the video input front ends fill in for the layers below them at
// start-up: the video decoder's lock and AGC mode for the tuning's IF
// demodulator.
#include "inputs/vdc.h"
#include "tuning/upper_ops.h"

LAYER_OPS_FILLER(inputs_fillLowerOps)
{
    g_tuningInputsOps.fill({
        .vdcIsLocked = drvif_vdc_is_locked,
        .vdcSetAgcMode = drvif_vdc_set_agc_mode,
    });
}
