// The input-path decision of the display pipeline: how many lines and pixels
// of the current display's picture are captured into memory, which part of
// the memory picture is read for display, the four scale flags and the 3D
// flow the memory and display code follow.
#pragma once

#include <cstdint>

struct OverscanWindow;

// Decides the capture and memory windows, scale flags and 3D record of the
// current display from its input and display windows.
void fw_scaler_decide_input_window();
// The 3D flow 0-4 of the current display's picture.
int drvif_scaler3d_decide_3d_flow();
// Frame-packing input on a pattern-retarder panel without 3D DMA; a is the
// input length after the DI.
void frame_packet_size_config(uint16_t a);
// The frame-sequential variants: side by side, top and bottom, frame packing.
void drvif_scaler3d_fs_sbs_size(uint16_t a);
void drvif_scaler3d_fs_tab_size(uint16_t a);
void drvif_scaler3d_fs_fp_size();
// Point-to-point sizes while the display runs free.
void drvif_scaler3d_p2p_size();
// Asks the overscan-ratio callback, then keeps the window whole: 100.
int drvif_scaler3d_apply_overscan_ratio(OverscanWindow* window);
