// Handlers of the audio firmware's calls (program 202) that forward an audio
// agent's notifications to its filter.
#pragma once

#include "rpc/rpc_to_system.h"

void* AUDIO_RPC_ToSystem_Proc1_0_svc(RPC_TOSYSTEM_INSTANCE_VALUE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* AUDIO_RPC_ToSystem_Proc2_0_svc(RPC_TOSYSTEM_INSTANCE_VALUE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* AUDIO_RPC_ToSystem_Proc3_0_svc(RPC_TOSYSTEM_INSTANCE_PAIR* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* AUDIO_RPC_ToSystem_Proc21_0_svc(RPC_TOSYSTEM_VALUES4* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* AUDIO_RPC_ToSystem_Proc22_0_svc(RPC_TOSYSTEM_VALUES4* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* AUDIO_RPC_ToSystem_Proc31_0_svc(RPC_TOSYSTEM_VALUE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* AUDIO_RPC_ToSystem_Proc32_0_svc(AUDIO_RPC_PROC32* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* AUDIO_RPC_ToSystem_Proc33_0_svc(AUDIO_RPC_PROC33* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* AUDIO_RPC_ToSystem_Proc34_0_svc(RPC_TOSYSTEM_VALUE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* AUDIO_RPC_ToSystem_Proc52_0_svc(AUDIO_RPC_PROC52* argp, const XDR_RPC_STRUCT* header, HRESULT* result);

// The debug dump of procedure 52: one open file "%d.ac3" in the current
// directory at a time; each request acknowledges at a non-zero address.
// Addresses are the firmware's.
void AudioRPCOpenFile(int number, long ackAddress);
void AudioRPCCloseFile(int number, long ackAddress);
void AudioRPCWriteFile(long dataAddress, long length, long ackAddress);
