// Board-side handlers of the firmware's calls: audio mute, HDMI mute and
// HDMI setting requests of the audio firmware (program 202) and the two
// notifications the board operations table forwards (programs 202 and 300).
#pragma once

#include "rpc/rpc_to_system.h"

void* AUDIO_RPC_ToSystem_Proc26_0_svc(RPC_TOSYSTEM_VALUE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* AUDIO_RPC_ToSystem_Mute_0_svc(RPC_TOSYSTEM_VALUE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* AUDIO_RPC_ToSystem_Proc41_0_svc(RPC_TOSYSTEM_VALUE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* AUDIO_RPC_ToSystem_HDMI_Mute_0_svc(RPC_TOSYSTEM_VALUE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* AUDIO_RPC_ToSystem_HDMI_Setting_0_svc(AUDIO_RPC_HDMI_SETTING* argp, const XDR_RPC_STRUCT* header,
                                            HRESULT* result);
void* AUDIO_RPC_ToSystem_USB_AudioIn_Command_0_svc(void* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* VIDEO_RPC_ToSystem_Proc9_0_svc(RPC_TOSYSTEM_VALUE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
