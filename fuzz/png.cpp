// PNG files through the PNG drawer: the header reader, the full load, a
// draw (plain, scaled into a rectangle) and the pixel stream.
#include "fuzz/graphics_support.h"
#include "graphics/image/dg_png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    surface_info_t* surface = fuzz::graphics_surface();
    static const std::string path = fuzz::scratch() + "/image.png";
    if (!fuzz::write_file(path, data, size))
        return 0;
    image_info_t* image = nullptr;
    uint8_t interlaced = 0;
    if (DG_LoadPngHeader(path.c_str(), &image, &interlaced) == S_OK && image != nullptr)
        DG_ReleaseImage(image);
    image = nullptr;
    if (DG_LoadPng(path.c_str(), &image) == S_OK && image != nullptr) {
        DG_DrawPngAt(surface, 0, 0, image, nullptr);
        DG_DrawPngScaled(surface, 2, 2, 0, 0, image, 0, 0, 30, 20, nullptr);
        DG_ReleaseImage(image);
    }
    DG_PNG_STREAM stream;
    memset(&stream, 0, sizeof stream);
    if (DG_OpenPngStream(path.c_str(), &stream) == S_OK) {
        uint8_t buffer[4096];
        for (int i = 0; i < 64 && DG_ReadPngStream(&stream, buffer, sizeof buffer) > 0; ++i) {
        }
        DG_ClosePngStream(&stream);
    }
    return 0;
}
