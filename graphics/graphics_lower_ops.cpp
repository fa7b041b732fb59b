// What on-screen graphics fills in for the layers below it at start-up: the
// fixed-point product and float conversion and the memory-move engine of the
// platform services, and the OSD top-view manager and the process-wide
// settings object of the scaler control.
#include "graphics/md_zarn.h"
#include "graphics/osd/osd_manager_top_view.h"
#include "graphics/text/glyph_blit.h"
#include "platform/setup_class.h"
#include "platform/upper_ops.h"
#include "scaler/control/upper_ops.h"

LAYER_OPS_FILLER(graphics_fillLowerOps)
{
    g_platformGraphicsOps.fill({
        .fixedMul = FixedMul,
        .floatToFixed = FloatToFixed,
        .mdMemcpy = md_memcpy,
        .mdCheckFinish = md_checkfinish,
    });
    g_scalerControlGraphicsOps.fill({
        .osdManager = [] { return g_pOsdManagerTopView; },
        .setTopView = [](OsdManagerTopView* manager, bool on) { return manager->SetTopView(on); },
        .settings = SetupClass::GetInstance,
    });
}
