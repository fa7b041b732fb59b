// The 3D DMA path of frame-sequential and pattern-retarder output.
#pragma once

// Starts the 3D DMA path for the current display.
void memory_3ddma_control();
