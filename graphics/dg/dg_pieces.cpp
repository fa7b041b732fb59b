#include "graphics/dg/dg_pieces.h"

#include "graphics/dg/dg_format.h"

namespace {

// Slot bases move in steps of 2048 rows or columns: the offset stays a
// multiple of 2048 pixels, and the position left fits the field.
constexpr int32_t kBaseStep = 2048;

int32_t origin(int32_t v) { return v <= DG_ENGINE_FIELD_MAX ? 0 : v & ~(kBaseStep - 1); }

}  // namespace

bool DG_EnginePlace(const surface_info_t* s, int32_t x, int32_t y, dg_place* out)
{
    const int32_t ox = origin(x), oy = origin(y);
    out->x = x - ox;
    out->y = y - oy;
    out->base = 0;
    if (s == nullptr)
        return true;
    if (!DG_EngineTakes(s))
        return false;
    out->base = s->desc.physAddr + uint32_t(oy) * uint32_t(s->desc.pitch) +
                uint32_t(ox) * DG_BytesPerPixel(s->desc.pixelFormat);
    return true;
}

bool DG_EngineTakes(const surface_info_t* s)
{
    return s != nullptr && s->desc.pitch >= 0 && s->desc.pitch <= DG_ENGINE_PITCH_MAX;
}

SE_RECT DG_EngineRect(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t slot)
{
    SE_RECT e{};
    e.x = uint16_t(x);
    e.y = uint16_t(y);
    e.height = uint16_t(height);
    e.width = uint16_t(width);
    e.slot = slot;
    return e;
}
