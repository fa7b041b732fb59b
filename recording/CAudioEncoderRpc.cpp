// The audio DSP's calls that announce new entries in an audio encoder's
// message ring (program 202, procedures 11 to 13).
#include <cstdio>

#include "recording/CAudioEncoderFilter.h"
#include "recording/recording_rpc.h"



namespace {

// Finds the filter that holds the agent's instance id and passes the message type on. The
// dynamic_cast yields null for a null lookup and for an id held by a filter of another class; both
// are logged under the handler's name and answered with E_FAIL.
HRESULT ToEncoder(int32_t instanceID, int type, const char* handler)
{
    CAudioEncoderFilter* filter = dynamic_cast<CAudioEncoderFilter*>(VP_MapToFilter(instanceID));
    if (filter == nullptr) {
        printf("[RPCFunction] MapToFilter fail, %s instanceID: %ld\n", handler, long(instanceID));
        return E_FAIL;
    }
    return filter->OnAgentMessage(type);
}

}  // namespace

// The status is written into the caller's result and that same pointer is returned, so the handler
// allocates nothing that would have to be freed.
void* AUDIO_RPC_ToSystem_ENC_GeneralInfo_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    printf("[RPCFunction] audio get GenInfo!!");
    *result = ToEncoder(argp->instanceID, AE_MSG_GENERAL_INFO, "AUDIO_RPC_ToSystem_ENC_GeneralInfo_0");
    return result;
}

void* AUDIO_RPC_ToSystem_ENC_FrameInfo_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    *result = ToEncoder(argp->instanceID, AE_MSG_FRAME_INFO, "AUDIO_RPC_ToSystem_ENC_FrameInfo_0");
    return result;
}

void* AUDIO_RPC_ToSystem_ENC_EndOfStream_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    printf("[RPCFunction] audio get EndOfStream !");
    *result = ToEncoder(argp->instanceID, AE_MSG_END_OF_STREAM, "AUDIO_RPC_ToSystem_ENC_EndOfStream_0");
    return result;
}
