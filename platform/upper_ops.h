// What the platform services call in the layers above them, as tables of
// operations (platform/layer_ops.h) that those layers fill at start-up: the
// platform library links nothing above it. The record types are the upper
// layers' own (their headers declare only types and functions).
#pragma once

#include <cstdint>

#include "platform/hresult.h"
#include "rpc/agents/audio_agent.h"
#include "rpc/agents/video_agent.h"
#include "rpc/rpc_proxy.h"
#include "scaler/display/scaler_source_table.h"

#include "platform/layer_ops.h"

// ---- the DSP remote calls (filled by rpc/rpc_lower_ops.cpp) -------------------------------

// The transport of the remote-memory server and the debug-flag hand-over
// (pli_rpc_server), and the agent calls of the audio and graphics-DMA
// utilities.
struct PLATFORM_RPC_OPS {
    CLNT* (*prepareCLNT)(CLNT* clnt, uint32_t flags, uint32_t program, uint32_t version);
    RPC_PROGRAM_NODE* (*registerRPCProgram)(RPC_PROGRAM_NODE* registry, uint32_t program, uint32_t version,
                                            RPC_DISPATCH_FUNCTION dispatch);
    int (*getRPCArgs)(const XDR_RPC_STRUCT* header, xdrproc_t filter, void* argumentRecord, uint32_t ringFlags);
    void (*dropRPCPayload)(const XDR_RPC_STRUCT* header, uint32_t ringFlags);
    void (*sendRPCReply)(uint32_t taskID, uint32_t context, const void* resultRecord, uint32_t resultSize,
                         xdrproc_t filter, uint32_t ringFlags);
    XDR_RPC_STRUCT* (*prepareRPCHeader)(XDR_RPC_STRUCT* header, const CLNT* clnt, void* resultBuffer,
                                        uint32_t resultSize);
    int (*sendRPCRequest)(XDR_RPC_STRUCT* header, uint32_t procedure, uint32_t ringFlags, xdrproc_t filter,
                          void* arguments, uint32_t argumentSize);
    void (*waitReply)();
    uint32_t (*releaseRPCContext)(uint32_t context);
    void (*xdrmem_create)(XDR* xdrs, void* buffer, uint32_t size, int32_t operation);
    bool_t (*xdr_int)(XDR* xdrs, int32_t* value);

    // The audio agent (program 201).
    HRESULT* (*audioConfig)(const AUDIO_CONFIG_COMMAND* argp, CLNT* clnt);
    AUDIO_INFO_REPLY* (*audioGetInfo)(const AUDIO_INFO_REQUEST* argp, CLNT* clnt);
    HRESULT* (*audioPlayPcm)(const AUDIO_PCM_CLIP* argp, CLNT* clnt);
    HRESULT* (*audioProc159)(const AUDIO_RPC_PROC159* argp, CLNT* clnt);
    HRESULT* (*audioProc220)(const AUDIO_RPC_PROC220* argp, CLNT* clnt);
    HRESULT* (*audioProc224)(const AUDIO_RPC_PROC224* argp, CLNT* clnt);
    HRESULT* (*audioProc300)(const AUDIO_RPC_LONG8* argp, CLNT* clnt);
    // The video agent (program 100).
    HRESULT* (*videoSetOsd4K2KMode)(const VIDEO_RPC_VOUT_OSD_4K2K_MODE* argp, CLNT* clnt);
};
extern LayerOps<PLATFORM_RPC_OPS> g_platformRpcOps;

// ---- on-screen graphics (filled by graphics/graphics_lower_ops.cpp) ------------------------

// The 16.16 multiplication and float conversion of the fixed-point maths, and
// the memory-move engine of the platform library's memory moves.
struct PLATFORM_GRAPHICS_OPS {
    int32_t (*fixedMul)(int a, int b);
    int32_t (*floatToFixed)(float x);
    uint64_t (*mdMemcpy)(uint32_t destination, uint32_t source, uint32_t length, int flag);
    int (*mdCheckFinish)(uint32_t counter_low, uint32_t counter_high);
};
extern LayerOps<PLATFORM_GRAPHICS_OPS> g_platformGraphicsOps;

// ---- audio output (filled by audio/audio_lower_ops.cpp) ------------------------------------

// The requested mutes and TS volumes of the audio utility and the board-side
// mute handler.
struct PLATFORM_AUDIO_OPS {
    int32_t (*setMute)(int32_t on, uint32_t channelMask, int32_t requester);
    int32_t (*setMuteTS)(int32_t on, uint32_t channelMask, int32_t requester);
    int32_t (*setVolumeTS)(uint32_t channelMask, int32_t gain);
    int32_t (*setVolumeCompensation)(uint32_t channelMask, int32_t gain);
};
extern LayerOps<PLATFORM_AUDIO_OPS> g_platformAudioOps;

// ---- the scaler display pipeline (filled by scaler/display/scaler_display_lower_ops.cpp) ---

// The board's source tables handed to the scaler, the display clock of the
// panel bring-up, and the 3D output and clock under-flow the panel parameters
// read.
struct PLATFORM_SCALER_DISPLAY_OPS {
    void (*regInputSrcTable)(const InputSrcTableRow* table);
    const InputSrcTableRow* (*regSrcAuxTable)(const InputSrcTableRow* table);
    uint8_t (*clockFreqToCode)(uint32_t frequency, uint32_t mode);
    void (*clockSetDclkOffset)(uint16_t offset);
    int (*is3DOutput)();
    int (*isVoFramePacking)();
    const uint8_t* dclkUnderflow;  // the clock module's under-flow flag
};
extern LayerOps<PLATFORM_SCALER_DISPLAY_OPS> g_platformScalerDisplayOps;

// ---- scaler control (filled by scaler/control/scaler_control_lower_ops.cpp) ----------------

// The scaler-driver commands of the panel power and backlight.
struct PLATFORM_SCALER_CONTROL_OPS {
    int (*sendScalerCmd)(int command, uint32_t value, int immediate);
    void* (*shareMemAddr)(int command);
};
extern LayerOps<PLATFORM_SCALER_CONTROL_OPS> g_platformScalerControlOps;

// ---- recording and decoding filters (filled by recording/recording_lower_ops.cpp) ----------

// The audio DSP's codec number of a media subtype, for the audio utility.
struct PLATFORM_RECORDING_OPS {
    long (*mediaSubtypeToAudioCodec)(long subtype);
};
extern LayerOps<PLATFORM_RECORDING_OPS> g_platformRecordingOps;
