// The front ends' handler rows of the mode state machine are not built: no
// timing is ever found (no signal), a check finds the signal lost, and the
// other operations do nothing.
#include "inputs/input_handlers.h"

#define INPUT_HANDLER_START_STATE(P)                                   \
    void P##Initial(const InputSrcTableRow*) {}                        \
    uint8_t P##DetectMode(const InputSrcTableRow*) { return 255; }     \
    uint8_t P##CheckMode(const InputSrcTableRow*) { return 0; }        \
    void P##InProcSetup() {}                                           \
    void P##Release(const InputSrcTableRow*) {}

INPUT_HANDLER_START_STATE(CAVSV)
INPUT_HANDLER_START_STATE(CHDMI)
INPUT_HANDLER_START_STATE(CVGA)
INPUT_HANDLER_START_STATE(CYPbPr)
#undef INPUT_HANDLER_START_STATE

// The HDMI receiver's real 3D structure is the input's signalled one; the
// decoder's clamp delay is not programmed yet.
#include "inputs/hdmi.h"
#include "inputs/vdc.h"

uint32_t drvif_Hdmi_GetReal3DFormat() { return drvif_Hdmi_GetInput3DFormat(); }
void drvif_vdc_set_clamp_delay(uint8_t, uint8_t) {}
