// The display graphics of the image targets: the 2D and memory-move engines
// open, the library started and one small ARGB surface to draw on.
#pragma once

#include <cstring>

#include "fuzz/fuzz_support.h"
#include "graphics/dg/dg.h"
#include "graphics/md_zarn.h"
#include "graphics/se_driver.h"

namespace fuzz {

inline surface_info_t* graphics_surface()
{
    static surface_info_t* surface = [] {
        board_once();
        if (se_open() != S_OK)
            abort();
        md_open();
        DG_Init();
        SURFACEDESC d{};
        d.size = sizeof d;
        d.width = 64;
        d.height = 48;
        d.colorKey = 0xFF00FF;
        d.pixelFormat = ARGB8888;
        d.memoryType = DG_MEMORY_LINEAR;
        surface_info_t* s = DG_CreateSurface(&d);
        if (s == nullptr)
            abort();
        return s;
    }();
    return surface;
}

}  // namespace fuzz
