// What the DSP remote calls fill in for the layers below them at start-up:
// the platform services' transport and agent calls.
#include "platform/upper_ops.h"
#include "rpc/agents/audio_agent.h"
#include "rpc/agents/video_agent.h"
#include "rpc/rpc_client.h"
#include "rpc/rpc_proxy.h"
#include "rpc/rpc_xdr.h"

// Hands the platform layer this layer's transport functions and agent calls by storing their
// addresses in g_platformRpcOps, so platform code can make and serve remote calls through that
// table without including the rpc headers. The filler only stores pointers: it opens no ring and
// sends nothing.
LAYER_OPS_FILLER(rpc_fillLowerOps)
{
    // Designated initialisers must follow the order in which the struct declares its members. A
    // member left out still compiles and gets its default value.
    g_platformRpcOps.fill({
        .prepareCLNT = prepareCLNT,
        .registerRPCProgram = registerRPCProgram,
        .getRPCArgs = getRPCArgs,
        .dropRPCPayload = dropRPCPayload,
        .sendRPCReply = sendRPCReply,
        .prepareRPCHeader = prepareRPCHeader,
        .sendRPCRequest = sendRPCRequest,
        .waitReply = waitReply,
        .releaseRPCContext = releaseRPCContext,
        .xdrmem_create = xdrmem_create,
        .xdr_int = xdr_int,
        .audioConfig = AUDIO_RPC_TOAGENT_AUDIO_CONFIG,
        .audioGetInfo = AUDIO_RPC_TOAGENT_GET_INFO,
        .audioPlayPcm = AUDIO_RPC_TOAGENT_PLAY_PCM,
        .audioProc159 = AUDIO_RPC_TOAGENT_PROC159,
        .audioProc220 = AUDIO_RPC_TOAGENT_PROC220,
        .audioProc224 = AUDIO_RPC_TOAGENT_PROC224,
        .audioProc300 = AUDIO_RPC_TOAGENT_PROC300,
        .videoSetOsd4K2KMode = VIDEO_RPC_VOUT_ToAgent_Set_OSD_4K2K_Mode_0,
    });
}
