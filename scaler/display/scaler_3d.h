// 3D output state of the scaler display pipeline.
#pragma once

// Whether the video output runs in frame-packing 3D.
int drvif_scaler3d_isVoFramePacking();
// Non-zero when the current 3D input and output mode call for a 3D output
// timing.
int drvif_scaler3d_is3DOutput();
