// The video output's information as the firmware's scaler driver reports it
// (the reply of the VO-information query, kept in host order).
#pragma once

#include <cstddef>
#include <cstdint>

struct ScalerVoInfo {
    uint32_t mode;  // VO display mode 0-10
    uint32_t h_start, v_start, h_width, v_length, h_total, v_total;
    uint32_t chroma_fmt, progressive, h_freq, v_freq;
    uint32_t pixel_clk;  // Hz
    uint32_t i_ratio;
    uint32_t source;     // low byte: where the picture comes from
    uint32_t srcFlag;    // low byte: picture quality uses its VO source class
    uint32_t afd;
    uint32_t word16, word17;
    uint32_t mode_3d, force2d;
    uint32_t word20;
};
static_assert(sizeof(ScalerVoInfo) == 84, "21 words");
static_assert(offsetof(ScalerVoInfo, pixel_clk) == 44, "pixel clock is word 11");
static_assert(offsetof(ScalerVoInfo, source) == 52, "source is word 13");

// The last VO information read from the firmware.
ScalerVoInfo& Scaler_GetVoInfo();
// Low byte of word 13.
uint8_t Scaler_VOFrom();
