#include "scaler/display/scaler_3d.h"

// Frame-packing output is not built into this system.
int drvif_scaler3d_isVoFramePacking() { return 0; }
