// Start state of the scaler control: no video-output display is set up, so
// the firmware's notifications change nothing.
#include <cstdint>

#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_callback.h"

namespace {

int g_pip_info[3] = {};
uint32_t g_force_bg[2] = {};

}  // namespace

void Scaler_SetPipInfo(int mode, int second, int third)
{
    g_pip_info[0] = mode;
    g_pip_info[1] = second;
    g_pip_info[2] = third;
}

void Scaler_ForceBg(int display, int requester, int on)
{
    if (display < 0 || display > 1 || requester < 0 || requester > 6)
        return;
    uint32_t bit = 1u << requester;
    g_force_bg[display] = on ? (g_force_bg[display] | bit) : (g_force_bg[display] & ~bit);
}

void* Scaler_RPCCallback(VIDEO_RPC_SCALER_CALLBACK*, const XDR_RPC_STRUCT*, HRESULT* result) { return result; }

// No mode runs yet: ratio, zoom and magic picture are kept for when one does.
namespace {

int g_aspect_ratio;
int g_zoom_level;
int g_magic_picture;
SCALER_APP_CALLBACK g_callbacks[4][9];

}  // namespace

void Scaler_SetAspectRatio(int ratio) { g_aspect_ratio = ratio; }
void Scaler_SetZoomRatio(int level) { g_zoom_level = level; }
void Scaler_SetMagicPicture(int mode) { g_magic_picture = mode; }

SCALER_APP_CALLBACK Scaler_RegCallback(int group, int index, SCALER_APP_CALLBACK function)
{
    if (group >= 0 && group < 4 && index >= 0 && index < 9)
        g_callbacks[group][index] = function;
    return function;
}
