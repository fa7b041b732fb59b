// Start state of the scaler control: no video-output display is set up, so
// the firmware's notifications change nothing.
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_callback.h"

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

// No scaler task has brought a display up: none is ready.
#include "scaler/control/scaler_task.h"

int Scaler_GetDisplayReady() { return 0; }

// No auto colour has run: not busy, both results as at load.
#include "scaler/control/modestate/modestate_global.h"

int modestate_get_autocolor_busy() { return 0; }
int modestate_get_autocolor_result_vga() { return 0; }
int modestate_get_autocolor_result_ypbpr() { return 0; }
