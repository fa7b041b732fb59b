// Codes of the 3D_Structure field of the HDMI vendor-specific InfoFrame: the
// HDMI receiver reports them, and bits 5:2 of the scaler control's 3D mode
// byte carry them.
#pragma once

#include <cstdint>

enum HDMI_3D_FORMAT : uint32_t {
    HDMI3D_FRAME_PACKING = 0,
    HDMI3D_FIELD_ALTERNATIVE = 1,
    HDMI3D_LINE_ALTERNATIVE = 2,
    HDMI3D_SIDE_BY_SIDE_FULL = 3,
    HDMI3D_L_DEPTH = 4,
    HDMI3D_L_DEPTH_GPX = 5,
    HDMI3D_TOP_AND_BOTTOM = 6,
    HDMI3D_RSV0 = 7,  // no structure: the media decoder's 3D picture
    HDMI3D_SIDE_BY_SIDE_HALF = 8,
    HDMI3D_RSV1 = 9,
    HDMI3D_2D_ONLY = 10,
    HDMI3D_NONE = 15,
    HDMI3D_2D = 15,  // the scaler's name of "no 3D structure"
};

// The scaler's name of the same codes.
using HDMI3D_STRUCTURE = HDMI_3D_FORMAT;
