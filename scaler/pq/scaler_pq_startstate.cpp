// Start state of the picture quality: each source keeps the four values of
// its current picture mode, starting neutral; programming the curves has no
// hardware behind it yet and changes nothing.
#include "scaler/pq/scaler_pq.h"

namespace {

constexpr int kSources = 32;

struct PictureMode {
    int brightness = 50;
    int contrast = 50;
    int saturation = 50;
    int hue = 50;
};
PictureMode g_modes[kSources];

PictureMode* mode(int source) { return source >= 0 && source < kSources ? &g_modes[source] : nullptr; }

}  // namespace

void fwif_color_set_brightness(int source, int value)
{
    if (PictureMode* m = mode(source))
        m->brightness = value;
}
void fwif_color_set_contrast(int source, int value)
{
    if (PictureMode* m = mode(source))
        m->contrast = value;
}
void fwif_color_set_saturation(int source, int value)
{
    if (PictureMode* m = mode(source))
        m->saturation = value;
}
void fwif_color_set_hue(int source, int value)
{
    if (PictureMode* m = mode(source))
        m->hue = value;
}

void fwif_color_update_brightness_contrast(int) {}
void fwif_color_update_saturation_hue(int) {}


// No DI or RTNR feature is enabled yet: suspending saves nothing, restoring
// sets nothing.
#include "scaler/pq/color_di.h"

void drvif_color_di_rtnr_suspend(uint8_t) {}
