// A simulated board with the 2D and memory-move engines open and the
// display-graphics library started.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "graphics/dg/dg.h"
#include "graphics/dg/dg_handles.h"
#include "graphics/dg/dg_internal.h"
#include "graphics/dg/dg_memory.h"
#include "graphics/dg/dg_osd.h"
#include "graphics/md_zarn.h"
#include "graphics/se_driver.h"
#include "graphics/se_lib.h"
#include "sim/video/display_model.h"
#include "sim/video/gdma_device.h"
#include "sim/video/se_engine.h"
#include "tests/common/board_fixture.h"
#include "tests/common/console_capture.h"

// The display-handle, window and palette tables as the program starts with
// them: tests that run one after another in one process must not see the
// handles an earlier test took.
inline void dg_reset_display_tables()
{
    memset(g_displayPlanes, 0, sizeof g_displayPlanes);
    memset(g_windowState, 0, sizeof g_windowState);
    for (int32_t id = 1; id <= DG_PALETTE_IDS; ++id)
        DG_FreePaletteId(id);
}

class DgTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        dg_reset_display_tables();
        ASSERT_EQ(se_open(), S_OK);
        md_open();
        DG_Init();
        engine().clear_executed();
    }
    void TearDown() override
    {
        engine().stall(false);
        for (surface_info_t* s : surfaces_)  // those the test left open
            if (dg_surface_is_open(s))
                DG_CloseSurface(s);
        // The pool block goes back with the board's memory: the next test
        // starts without a pool, as the program does.
        DG_FreeGraphicMemory();
        DG_Exit();
        md_close();
        while (pSeDeviceInfo != nullptr)
            se_close();
        BoardTest::TearDown();
    }

    static sim::SeEngine& engine() { return sim::se_engine(); }

    // The tile size code t in bits 17-16 of the tile register.
    void set_tile_code(uint32_t t) { regs().poke(DG_TILE_REGISTER, t << 16); }

    surface_info_t* make(int32_t width, int32_t height, DG_PIXEL_FORMAT format = ARGB8888,
                         uint32_t memoryType = DG_MEMORY_LINEAR)
    {
        SURFACEDESC d{};
        d.size = sizeof d;
        d.width = width;
        d.height = height;
        d.colorKey = 0xFF00FF;
        d.pixelFormat = format;
        d.memoryType = memoryType;
        surface_info_t* s = DG_CreateSurface(&d);
        if (s != nullptr) {
            // Fresh platform blocks are not blank: clear the pixels.
            memset(s->desc.virtAddr, 0, s->bufferSize);
            surfaces_.push_back(s);
        }
        return s;
    }
    // A tiled record over memory of its own (the legacy allocator gives none).
    surface_info_t* make_tiled(int32_t width, int32_t height, DG_PIXEL_FORMAT format = ARGB8888)
    {
        SURFACEDESC d{};
        d.width = width;
        d.height = height;
        d.pixelFormat = format;
        d.physAddr = 0x07000000 + uint32_t(surfaces_.size()) * 0x100000;
        surface_info_t* s = DG_CreateTiledSurfaceFromBuffer(&d);
        if (s != nullptr)
            surfaces_.push_back(s);
        return s;
    }
    void forget(surface_info_t* s)
    {
        for (auto& p : surfaces_)
            if (p == s)
                p = nullptr;
    }

    template <typename T>
    static T& px(surface_info_t* s, int x, int y)
    {
        return *reinterpret_cast<T*>(static_cast<uint8_t*>(s->desc.virtAddr) + size_t(y) * s->desc.pitch +
                                     size_t(x) * sizeof(T));
    }

    // Console output of a statement.
    template <typename F>
    static std::string console(F f)
    {
        return Printed(f);
    }

    // Commands of one opcode the engine ran, and register writes to one offset.
    static std::vector<sim::SeEngine::Command> commands(uint32_t opcode)
    {
        std::vector<sim::SeEngine::Command> out;
        for (const auto& c : engine().executed())
            if (!c.words.empty() && (c.words[0] & 0xF) == opcode)
                out.push_back(c);
        return out;
    }
    static std::vector<uint32_t> reg_values(uint32_t offset)
    {
        std::vector<uint32_t> out;
        for (const auto& c : commands(SECMD_WRITE_REGISTER))
            if (((c.words[0] >> 4) & 0xFFF) == offset)
                out.push_back(c.words[1]);
        return out;
    }

    std::vector<surface_info_t*> surfaces_;
};
