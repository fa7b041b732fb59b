// What on-screen graphics fills in for the layers below it at start-up: the
// fixed-point product and float conversion and the memory-move engine of the
// platform services.
#include "graphics/md_zarn.h"
#include "graphics/text/glyph_blit.h"
#include "platform/upper_ops.h"

LAYER_OPS_FILLER(graphics_fillLowerOps)
{
    g_platformGraphicsOps.fill({
        .fixedMul = FixedMul,
        .floatToFixed = FloatToFixed,
        .mdMemcpy = md_memcpy,
        .mdCheckFinish = md_checkfinish,
    });
}
