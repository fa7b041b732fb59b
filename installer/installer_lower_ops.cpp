// What the installer fills in for the layers below it at start-up: the
// remote calls' handlers of the firmwares' notifications to the progress
// screen.
#include "installer/installer_rpc.h"
#include "rpc/rpc_to_system.h"

LAYER_OPS_FILLER(installer_fillLowerOps)
{
    g_rpcInstallerOps.fill({
        .audioProc51 = AUDIO_RPC_ToSystem_Proc51_0_svc,
        .videoProc11 = VIDEO_RPC_ToSystem_Proc11_0_svc,
    });
}
