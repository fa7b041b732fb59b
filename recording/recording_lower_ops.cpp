// What the recording and decoding filters fill in for the layers below them
// at start-up: the audio codec numbers of the platform services' audio
// utility, and the remote calls' handlers of the encoders' notifications
// with the events of a video filter.
#include "filters/CFilterInstanceMap.h"
#include "platform/upper_ops.h"
#include "recording/audio_codec.h"
#include "recording/recording_rpc.h"
#include "rpc/rpc_to_system.h"

LAYER_OPS_FILLER(recording_fillLowerOps)
{
    g_platformRecordingOps.fill({
        .mediaSubtypeToAudioCodec = MediaSubtypeToAudioCodec,
    });
    g_rpcRecordingOps.fill({
        .audioEncGeneralInfo = AUDIO_RPC_ToSystem_ENC_GeneralInfo_0,
        .audioEncFrameInfo = AUDIO_RPC_ToSystem_ENC_FrameInfo_0,
        .audioEncEndOfStream = AUDIO_RPC_ToSystem_ENC_EndOfStream_0,
        .videoEncEndOfStream = VIDEO_RPC_ToSystem_ENC_EndOfStream_0,
        .videoEncGeneralInfo = VIDEO_RPC_ToSystem_ENC_GeneralInfo_0,
        .videoEncFrameInfo = VIDEO_RPC_ToSystem_ENC_FrameInfo_0,
        .videoEncVbiWssInfo = VIDEO_RPC_ToSystem_ENC_VbiWssInfo_0,
        .videoEncPauseInfo = VIDEO_RPC_ToSystem_ENC_PauseInfo_0,
        .videoEncAutoPauseInfo = VIDEO_RPC_ToSystem_ENC_AutoPauseInfo_0,
        .postVideoEndOfStream = VideoFilter_PostEOSEvent,
        .notifyVideo = VideoFilter_Notify,
    });
}
