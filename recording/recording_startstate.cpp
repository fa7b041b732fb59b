// Start state of the recording filters: no encoder has created a DSP agent,
// so the encoders' notifications find no filter.
#include <cstdio>

#include "recording/recording_rpc.h"

void* AUDIO_RPC_ToSystem_ENC_GeneralInfo_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    printf("[RPCFunction] audio get GenInfo!!");
    printf("[RPCFunction] MapToFilter fail, AUDIO_RPC_ToSystem_ENC_GeneralInfo_0 instanceID: %ld\n", long(argp->instanceID));
    *result = E_FAIL;
    return result;
}

void* AUDIO_RPC_ToSystem_ENC_FrameInfo_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    printf("[RPCFunction] MapToFilter fail, AUDIO_RPC_ToSystem_ENC_FrameInfo_0 instanceID: %ld\n", long(argp->instanceID));
    *result = E_FAIL;
    return result;
}

void* AUDIO_RPC_ToSystem_ENC_EndOfStream_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    printf("[RPCFunction] audio get EndOfStream !");
    printf("[RPCFunction] MapToFilter fail, AUDIO_RPC_ToSystem_ENC_EndOfStream_0 instanceID: %ld\n", long(argp->instanceID));
    *result = E_FAIL;
    return result;
}

void* VIDEO_RPC_ToSystem_ENC_EndOfStream_0_svc(RPC_TOSYSTEM_INSTANCE*, const XDR_RPC_STRUCT*, HRESULT* result)
{
    printf("[RPCFunction] video get EndOfStream!! ");
    *result = E_FAIL;
    return result;
}

void* VIDEO_RPC_ToSystem_ENC_GeneralInfo_0_svc(RPC_TOSYSTEM_INSTANCE*, const XDR_RPC_STRUCT*, HRESULT* result)
{
    printf("[RPCFunction] video get GenInfo!! ");
    *result = E_FAIL;
    return result;
}

void* VIDEO_RPC_ToSystem_ENC_FrameInfo_0_svc(RPC_TOSYSTEM_INSTANCE*, const XDR_RPC_STRUCT*, HRESULT* result)
{
    *result = E_FAIL;
    return result;
}

void* VIDEO_RPC_ToSystem_Proc6_0_svc(RPC_TOSYSTEM_INSTANCE*, const XDR_RPC_STRUCT*, HRESULT* result)
{
    *result = E_FAIL;
    return result;
}

void* VIDEO_RPC_ToSystem_Proc7_0_svc(RPC_TOSYSTEM_INSTANCE*, const XDR_RPC_STRUCT*, HRESULT* result)
{
    *result = E_FAIL;
    return result;
}

void* VIDEO_RPC_ToSystem_AutoPauseInfo_0_svc(VIDEO_RPC_AUTOPAUSE_INFO* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    printf("[RPCFunction] video get AutoPauseInfo!! info->isFinish: %d\n", int(argp->isFinish));
    *result = E_FAIL;
    return result;
}
