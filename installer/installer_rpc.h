// The firmware's notifications to the installer (programs 202 and 300).
#pragma once

#include "rpc/rpc_to_system.h"

extern volatile int g_audio_notified;  // set by the audio firmware's procedure 51
extern volatile int g_video_notified;  // set by the video firmware's procedure 11

void* AUDIO_RPC_ToSystem_Proc51_0_svc(RPC_TOSYSTEM_VALUE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* VIDEO_RPC_ToSystem_Proc11_0_svc(RPC_TOSYSTEM_VALUE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
