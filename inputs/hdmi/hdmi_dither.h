// The receiver's colour-depth dither (deep colour to 10 or 8 bits) and its
// 4xx-to-4xx chroma conversion, programmed once per detection from the
// input and the generated timing.
#pragma once

#include <cstdint>

// Input depth 0 8, 1 10, 2 12, 3 16 bit; generated depth 0 8, 1 10 bit.
// Programs the dither when the receiver's dither setting is on: 0.
int Hdmi_Dither(uint32_t inDepth, uint32_t genDepth);

// Colours 0 RGB, 1 4:2:2, 2 4:4:4, 3 the sub-sampled format. Programs the
// conversion when the receiver permits it: 0 done or not needed, 9 refused.
int Hdmi_ChromaConvert(uint32_t inColor, uint32_t genColor);
constexpr int HDMI_CONVERT_REFUSED = 9;
