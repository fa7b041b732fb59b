// The HDMI receiver's real 3D structure is the input's signalled one; the
// decoder's clamp delay is not programmed yet.
#include "inputs/hdmi.h"
#include "inputs/vdc.h"

uint32_t drvif_Hdmi_GetReal3DFormat() { return drvif_Hdmi_GetInput3DFormat(); }
void drvif_vdc_set_clamp_delay(uint8_t, uint8_t) {}
