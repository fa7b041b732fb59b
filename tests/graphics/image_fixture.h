// The fixture of the image drawer tests: a board with the display graphics
// started and a folder of the test's own; graphics memory and the draw
// buffer are given back on both sides.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/graphics/dg_fixture.h"
#include "tests/graphics/image_files.h"

class ImageTest : public DgTest {
protected:
    void SetUp() override
    {
        DG_UninitGraphicMemory();
        DgTest::SetUp();
        char tmpl[] = "/tmp/ombrelt-img-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        for (surface_info_t* s : surfaces_)
            if (s != nullptr)
                DG_CloseSurface(s);
        surfaces_.clear();
        DG_UninitGraphicMemory();
        DgTest::TearDown();
        for (const std::string& f : files_)
            unlink(f.c_str());
        rmdir(dir_.c_str());
    }

    std::string path(const std::string& name)
    {
        files_.push_back(dir_ + "/" + name);
        return files_.back();
    }
    std::string file(const std::string& name, const imgtest::Bytes& bytes)
    {
        const std::string p = path(name);
        imgtest::write_file(p, bytes);
        return p;
    }
    // A surface with value(x, y) in each pixel (its low 16 bits for 2-byte
    // formats).
    surface_info_t* painted(int32_t w, int32_t h, DG_PIXEL_FORMAT f, const std::function<uint32_t(int, int)>& value)
    {
        surface_info_t* s = make(w, h, f);
        if (s == nullptr)
            return nullptr;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (DG_BytesPerPixel(f) == 2)
                    px<uint16_t>(s, x, y) = uint16_t(value(x, y));
                else
                    px<uint32_t>(s, x, y) = value(x, y);
            }
        return s;
    }
    // A surface filled with one value per pixel.
    surface_info_t* filled(int32_t w, int32_t h, DG_PIXEL_FORMAT f, uint32_t value)
    {
        return painted(w, h, f, [value](int, int) { return value; });
    }
    // The value of pixel (x, y) of a 2- or 4-byte surface.
    static uint32_t pixel(surface_info_t* s, int x, int y)
    {
        return DG_BytesPerPixel(s->desc.pixelFormat) == 2 ? uint32_t(px<uint16_t>(s, x, y)) : px<uint32_t>(s, x, y);
    }
    // The tool Debian's imagemagick installs (a stand-in may come first on PATH).
    static std::string convert_tool() { return "/usr/bin/convert"; }
    static int run(const std::string& command) { return system((command + " >/dev/null 2>&1").c_str()); }

    std::string dir_;
    std::vector<std::string> files_;
};
