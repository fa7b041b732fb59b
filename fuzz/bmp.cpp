// BMP and VL image files: the header readers, the palette reader and a draw
// of what they accepted onto a small surface (plain, scaled and keyed).
#include "fuzz/graphics_support.h"
#include "graphics/image/dg_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    surface_info_t* surface = fuzz::graphics_surface();
    static const std::string path = fuzz::scratch() + "/image.bmp";
    if (!fuzz::write_file(path, data, size))
        return 0;
    PALENTRY palette[256];
    DG_GetBmpPalette(path.c_str(), palette);
    image_info_t* image = nullptr;
    if (DG_LoadBitmapHeader(path.c_str(), &image) == S_OK && image != nullptr) {
        DG_DrawImageAt(surface, 0, 0, image);
        DG_DrawImageScaled(surface, 3, 2, 0, 0, image, 0, 0, 40, 30);
        DG_DrawImageKeyed(surface, -5, -3, 20, 20, image, 1, 0);
        DG_ReleaseImage(image);
    }
    image = nullptr;
    if (DG_ReadVlHeader(path.c_str(), &image) == S_OK && image != nullptr) {
        DG_DrawImageAt(surface, 1, 1, image);
        DG_ReleaseImage(image);
    }
    return 0;
}
