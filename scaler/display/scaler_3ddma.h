// The 3D DMA path of frame-sequential and pattern-retarder output: the
// engine that writes the left and right pictures of the display stream into
// a block of their own and reads them back in alternation, with the 3D
// timing of the D domain. The whole path is gated by the VO frame-packing
// build query.
#pragma once

#include <cstdint>

// Write geometry of one picture: width x 24-bit pixels a line in 128-bit
// units, split into q bursts of k units and a last burst of r; line bytes
// (the line raised to 128 bits) and picture bytes F.
struct Scaler3DDmaGeometry {
    uint32_t q, r, lineBytes, pictureBytes;
};
Scaler3DDmaGeometry memory_3ddma_geometry(uint32_t width, uint32_t lines, uint32_t k);
// The 3D V total: the panel V total + 16 in frame sync, else the middle of
// the panel's 50 Hz or 60 Hz range + 16 for a V frequency (0.1 Hz) within
// 2.9 Hz of 50/100 or 60/120 Hz.
uint32_t memory_3ddma_vtotal(uint8_t framesync, uint32_t vFreq);

// Starts the 3D DMA path for the current display, and its OSD variant.
void memory_3ddma_control();
void memory_3ddma_control_OSD();
// Puts the eye buffers into the order of the L/R swap flag at a safe line.
void memory_3ddma_swap_buffer();
// Stops the path and restores the 2D timing.
void memory_3ddma_disable();
