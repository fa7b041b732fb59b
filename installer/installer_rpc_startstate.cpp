// Start state of the installer's progress screen: the firmware's
// notifications only set their flags.
#include "installer/installer_rpc.h"

volatile int g_audio_notified = 0;
volatile int g_video_notified = 0;

void* AUDIO_RPC_ToSystem_Proc51_0_svc(RPC_TOSYSTEM_VALUE*, const XDR_RPC_STRUCT*, HRESULT* result)
{
    g_audio_notified = 1;
    *result = S_OK;
    return result;
}

void* VIDEO_RPC_ToSystem_Proc11_0_svc(RPC_TOSYSTEM_VALUE*, const XDR_RPC_STRUCT*, HRESULT* result)
{
    g_video_notified = 1;
    *result = S_OK;
    return result;
}
