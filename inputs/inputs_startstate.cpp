// Start state of the video input front ends: the HDMI receiver has seen no
// signal, so its status word is clear (a DVI signal, video format 0).
#include "inputs/hdmi.h"

int drvif_IsHDMI() { return 0; }
uint32_t drvif_Hdmi_GetVideoFormat() { return 0; }
