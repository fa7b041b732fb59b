// Handlers of the firmware's calls that belong to the recording and decoding
// filters: the audio encoder's (program 202) and the video encoder's
// (program 300) agent notifications.
#pragma once

#include "rpc/rpc_to_system.h"

void* AUDIO_RPC_ToSystem_ENC_GeneralInfo_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* AUDIO_RPC_ToSystem_ENC_FrameInfo_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* AUDIO_RPC_ToSystem_ENC_EndOfStream_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);

// The video encoder's doorbells: procedures 1, 3, 4, 6, 7 and 10.
void* VIDEO_RPC_ToSystem_ENC_EndOfStream_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* VIDEO_RPC_ToSystem_ENC_GeneralInfo_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* VIDEO_RPC_ToSystem_ENC_FrameInfo_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* VIDEO_RPC_ToSystem_ENC_VbiWssInfo_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* VIDEO_RPC_ToSystem_ENC_PauseInfo_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* VIDEO_RPC_ToSystem_ENC_AutoPauseInfo_0(VIDEO_RPC_AUTOPAUSE_INFO* argp, const XDR_RPC_STRUCT* header,
                                             HRESULT* result);
