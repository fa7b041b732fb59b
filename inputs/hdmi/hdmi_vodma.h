// The HDMI receiver's hand-over to the video firmware's video-out DMA (the
// 3D path's frame buffers are shown by it), the capture path's input colour
// set-up, the receiver's extension hooks, its lock entry and the output
// clock start-up sequence.
#pragma once

#include <cstdint>

#include "inputs/hdmi/hdmi_rx.h"

// Tells the video firmware how to read the 3D frame buffers for the
// generated timing (procedure 3015); the bank addresses are read from the
// DMA registers, so it follows the buffer programming. 1 sent, 0 the send
// failed.
int Hdmi_SetupVODMA(HDMI_TIMING_INFO* gen);
// Both eyes (0, 0) or one eye only, left or right (procedure 3016): 1 sent,
// 0 the send failed.
int Hdmi_ForceVODMA2D(int force, int left);
// 0 when the scaler read and applied the video-output information, 11 while
// it cannot.
int Hdmi_WaitVODMA_Ready();
// Input 4:2:2 flag and RGB-to-YUV conversion of the current display for an
// HDMI picture; nothing for a 3D picture carried by the video-out DMA.
void Hdmi_SetColorSpace();

// Locks the receiver's mutex; nothing unlocks it.
void Hdmi_Lock();
// The fixed start-up sequence of the output clock and output blocks.
void Hdmi_OutputClockInit();

// Extension hooks of initialisation and source start (empty).
void Hdmi_InitHook();
void Hdmi_InitHook2();
void Hdmi_InitSrcHook();
// Whether the receiver's reset clears the audio output mask: always 1.
int Hdmi_ResetHookEnabled();
