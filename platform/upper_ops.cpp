/*
 * Holds the single definition of each table object the header declares extern, constructed here
 * with nothing but a text naming its group, so no operation is supplied at this point.
 */
#include "platform/upper_ops.h"

LayerOps<PLATFORM_RPC_OPS> g_platformRpcOps("platform's remote-call operations");
LayerOps<PLATFORM_GRAPHICS_OPS> g_platformGraphicsOps("platform's graphics operations");
LayerOps<PLATFORM_AUDIO_OPS> g_platformAudioOps("platform's audio operations");
LayerOps<PLATFORM_SCALER_DISPLAY_OPS> g_platformScalerDisplayOps("platform's scaler display operations");
LayerOps<PLATFORM_SCALER_CONTROL_OPS> g_platformScalerControlOps("platform's scaler control operations");
LayerOps<PLATFORM_RECORDING_OPS> g_platformRecordingOps("platform's recording operations");
