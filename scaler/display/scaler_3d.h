// 3D output state of the scaler display pipeline.
#pragma once

#include <cstdint>

// Fields of the scaler control's 3D mode byte: the 3D input kind (bits 1:0)
// and the 3D structure (bits 5:2, codes of the HDMI 3D_Structure field).
#define GET_IS3DFMT(mode) (uint8_t((mode) & 0x3))
#define GET_HDMI_3DTYPE(mode) (uint8_t(((mode) >> 2) & 0xf))

enum HDMI3D_STRUCTURE {
    HDMI3D_FRAME_PACKING = 0,
    HDMI3D_TOP_AND_BOTTOM = 6,
    HDMI3D_RSV0 = 7,  // no structure: the media decoder's 3D picture
    HDMI3D_SIDE_BY_SIDE_HALF = 8,
    HDMI3D_RSV1 = 9,
    HDMI3D_2D = 15,
};

// Whether the video output runs in frame-packing 3D.
int drvif_scaler3d_isVoFramePacking();
// Non-zero when the current 3D input and output mode call for a 3D output
// timing.
int drvif_scaler3d_is3DOutput();
