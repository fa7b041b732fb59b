// The firmware's notifications to the installer (programs 202 and 300).
#pragma once

#include <atomic>
#include <cstdint>

#include "rpc/rpc_to_system.h"

// Set on a remote-call reader thread, read by others.
extern std::atomic<uint8_t> g_audio_notified;  // audio firmware's procedure 51
extern std::atomic<uint8_t> g_video_notified;  // video firmware's procedure 11

void* AUDIO_RPC_ToSystem_Proc51_0_svc(RPC_TOSYSTEM_VALUE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* VIDEO_RPC_ToSystem_Proc11_0_svc(RPC_TOSYSTEM_VALUE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
uint8_t get_audio_notified();
uint8_t get_video_notified();
