// The HDMI input as the scaler asks about it.
#pragma once

#include <cstdint>

// 1 for an HDMI signal, 0 for DVI.
int drvif_IsHDMI();
// The HDMI video format (colour space) code of the input.
uint32_t drvif_Hdmi_GetVideoFormat();
