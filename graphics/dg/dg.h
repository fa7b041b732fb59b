// Display graphics: the public interface of the surface library.
#pragma once

#include "graphics/image/dg_bitmap.h"
#include "graphics/dg/dg_blit.h"
#include "graphics/image/dg_fastpng.h"
#include "graphics/dg/dg_fill.h"
#include "graphics/dg/dg_format.h"
#include "graphics/dg/dg_handles.h"
#include "graphics/dg/dg_memory.h"
#include "graphics/dg/dg_osd.h"
#include "graphics/image/dg_png.h"
#include "graphics/dg/dg_surface.h"
#include "graphics/dg/dg_sync.h"
#include "graphics/dg/dg_types.h"
