// Handlers of the firmware's calls that belong to the recording and decoding
// filters: the audio encoder's (program 202) and the video encoder's
// (program 300) agent notifications.
#pragma once

#include "rpc/rpc_to_system.h"

void* AUDIO_RPC_ToSystem_ENC_GeneralInfo_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* AUDIO_RPC_ToSystem_ENC_FrameInfo_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* AUDIO_RPC_ToSystem_ENC_EndOfStream_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);

void* VIDEO_RPC_ToSystem_ENC_EndOfStream_0_svc(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* VIDEO_RPC_ToSystem_ENC_GeneralInfo_0_svc(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* VIDEO_RPC_ToSystem_ENC_FrameInfo_0_svc(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* VIDEO_RPC_ToSystem_Proc6_0_svc(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* VIDEO_RPC_ToSystem_Proc7_0_svc(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* VIDEO_RPC_ToSystem_AutoPauseInfo_0_svc(VIDEO_RPC_AUTOPAUSE_INFO* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
