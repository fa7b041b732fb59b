// Scale-up block of the main display: factors with the optional
// five-segment non-linear horizontal curve, scale-up peaking, the filter
// mode and the unsharp mask.
#pragma once

#include <cstddef>
#include <cstdint>

// Result of the non-linear computation: one image per register, written
// by the caller.
struct ScaleUpRegImage {
    uint32_t hFactor;       // 0xb8029008
    uint32_t vFactor;       // 0xb802900c
    uint32_t step2;         // 0xb8029010
    uint32_t step1;         // 0xb8029014
    uint32_t segment;       // 0xb8029018
    uint32_t segmentCopy;   // 0xb802901c
    uint32_t centre;        // 0xb8029020
    uint32_t phases;        // 0xb8029024
    uint32_t inputSize;     // 0xb8029028
};
static_assert(sizeof(ScaleUpRegImage) == 36, "nine register words");
static_assert(offsetof(ScaleUpRegImage, phases) == 28, "phases after the centre width");

// The registers the image words go to, in order.
extern const uint32_t kScaleUpImageRegs[9];
extern ScaleUpRegImage scaleup_reg_image;

// A size pair {width, length}.
struct ScaleUpSize {
    uint32_t width, length;
};

void drvif_scaleup_set_nonlinear(uint8_t display, const ScaleUpSize& in, const ScaleUpSize& out, uint8_t nonlinear);
void drvif_scaler_set_uzu_peaking(uint8_t display, uint8_t level);
void drvif_color_set_picture_item13(uint8_t display, uint8_t mode);
void drvif_color_set_unsharp_mask(uint8_t level);
