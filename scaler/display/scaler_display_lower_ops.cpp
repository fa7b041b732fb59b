// What the scaler display pipeline fills in for the layers below it at
// start-up: the board's source tables, the panel's display clock, 3D output
// and clock under-flow for the platform services.
#include "platform/upper_ops.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_clock.h"
#include "scaler/display/scaler_source_table.h"

LAYER_OPS_FILLER(scaler_display_fillLowerOps)
{
    g_platformScalerDisplayOps.fill({
        .regInputSrcTable = Scaler_RegInputSrcTable,
        .regSrcAuxTable = Scaler_RegSrcAuxTable,
        .clockFreqToCode = drvif_clock_freq_to_code,
        .clockSetDclkOffset = drvif_clock_set_dclk_offset,
        .is3DOutput = drvif_scaler3d_is3DOutput,
        .isVoFramePacking = drvif_scaler3d_isVoFramePacking,
        .dclkUnderflow = &drvif_clock_dclk_underflow,
    });
}
