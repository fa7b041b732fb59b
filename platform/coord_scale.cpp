/*
 * Scales positions and sizes by two integer ratios, one per axis, kept in four file-level
 * variables. CoordScale_Set replaces them and the scaling calls read them afresh each time, so a
 * new setting affects the next call. Width and height share the ratio of X and Y.
 */
#include "platform/coord_scale.h"

namespace {

int32_t g_source_width = 1;
int32_t g_target_width = 1;
int32_t g_source_height = 1;
int32_t g_target_height = 1;

int32_t scale(int32_t value, int32_t target, int32_t source)
{
    // Multiplied unsigned because signed overflow is undefined. Example: 960 from 1280 to 1920
    // gives 1843200 / 1280 = 1440.
    int32_t product = int32_t(uint32_t(value) * uint32_t(target));
    return product / source;
}

}  // namespace

bool CoordScale_Set(int32_t source_width, int32_t target_width, int32_t source_height, int32_t target_height)
{
    // Checked before any store, so the divisors in scale stay non-zero.
    if (source_width == 0 || source_height == 0)
        return false;
    g_source_width = source_width;
    g_target_width = target_width;
    g_source_height = source_height;
    g_target_height = target_height;
    return true;
}

int32_t CoordScale_GetSourceWidth() { return g_source_width; }
int32_t CoordScale_GetTargetWidth() { return g_target_width; }
int32_t CoordScale_GetSourceHeight() { return g_source_height; }
int32_t CoordScale_GetTargetHeight() { return g_target_height; }

int32_t CoordScale_X(int32_t value) { return scale(value, g_target_width, g_source_width); }
int32_t CoordScale_Width(int32_t value) { return CoordScale_X(value); }
int32_t CoordScale_Y(int32_t value) { return scale(value, g_target_height, g_source_height); }
int32_t CoordScale_Height(int32_t value) { return CoordScale_Y(value); }
