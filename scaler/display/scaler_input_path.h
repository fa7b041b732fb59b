// The input-path decision of the display pipeline as the memory set-up reads
// it.
#pragma once

// The 3D flow 0-4 of the current display's picture.
int drvif_scaler3d_decide_3d_flow();
