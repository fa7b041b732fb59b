// What the media filter framework fills in for the layers below it at
// start-up: the remote calls' handlers of the audio agents' notifications
// and the video filters found by instance.
#include "filters/CFilterInstanceMap.h"
#include "filters/smw_rpc.h"
#include "rpc/rpc_to_system.h"

LAYER_OPS_FILLER(filters_fillLowerOps)
{
    g_rpcFiltersOps.fill({
        .audioProc1 = AUDIO_RPC_ToSystem_Proc1_0_svc,
        .audioProc2 = AUDIO_RPC_ToSystem_Proc2_0_svc,
        .audioProc3 = AUDIO_RPC_ToSystem_Proc3_0_svc,
        .audioProc21 = AUDIO_RPC_ToSystem_Proc21_0_svc,
        .audioProc22 = AUDIO_RPC_ToSystem_Proc22_0_svc,
        .audioProc31 = AUDIO_RPC_ToSystem_Proc31_0_svc,
        .audioProc32 = AUDIO_RPC_ToSystem_Proc32_0_svc,
        .audioProc33 = AUDIO_RPC_ToSystem_Proc33_0_svc,
        .audioProc34 = AUDIO_RPC_ToSystem_Proc34_0_svc,
        .audioProc52 = AUDIO_RPC_ToSystem_Proc52_0_svc,
        .findVideoFilter = [](long instanceID) { return g_videoFilterInstanceMap.FindFilter(instanceID); },
    });
}
