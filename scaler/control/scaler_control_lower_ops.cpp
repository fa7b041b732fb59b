// What the scaler control fills in for the layers below it at start-up: the
// scaler-driver commands of the platform services' panel power.
#include "platform/upper_ops.h"
#include "scaler/control/scaler_rpc.h"

LAYER_OPS_FILLER(scaler_control_fillLowerOps)
{
    g_platformScalerControlOps.fill({
        .sendScalerCmd = SendScalerCmdByRPC,
        .shareMemAddr = GetRPCShareMemAddr,
    });
}
