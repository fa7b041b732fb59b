// The video firmware's scaler notification (program 300 procedure 12).
#pragma once

#include "rpc/rpc_to_system.h"

// Acts only on a first value of 0x55000; stores no status.
void* Scaler_RPCCallback(VIDEO_RPC_SCALER_CALLBACK* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
