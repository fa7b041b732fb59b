// What the scaler control fills in for the layers below it at start-up: the
// scaler-driver commands of the platform services' panel power, the remote
// calls' handler of the video firmware's scaler notification, and the scaler
// task's timers of the tuning's IF demodulator.
#include "platform/upper_ops.h"
#include "rpc/rpc_to_system.h"
#include "scaler/control/scaler_callback.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/control/scaler_task.h"
#include "tuning/upper_ops.h"

LAYER_OPS_FILLER(scaler_control_fillLowerOps)
{
    g_platformScalerControlOps.fill({
        .sendScalerCmd = SendScalerCmdByRPC,
        .shareMemAddr = GetRPCShareMemAddr,
    });
    g_rpcScalerControlOps.fill({
        .scalerCallback = Scaler_RPCCallback,
    });
    g_tuningScalerControlOps.fill({
        .timerRestart = Scaler_TimerRestart,
        .timerCancel = Scaler_TimerCancel,
    });
}
