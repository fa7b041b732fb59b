// The programs the main processor serves for the DSP firmware: program 202
// (audio DSP to system) and program 300 (video DSP to system). Each has a
// registration function, a dispatch function over a fixed procedure table, one
// argument record per procedure and one handler per procedure. The handlers
// belong to the subsystems whose objects they act on; the four video-side
// handlers that pass a video filter's agent events on live here.
#pragma once

#include <cstdint>

#include "platform/hresult.h"
#include "rpc/rpc_proxy.h"
#include "rpc/rpc_xdr.h"

// A handler stores its status into *result; the dispatch function ignores
// the pointer it returns. A handler that stores nothing answers S_OK.
typedef void* (*RPC_TOSYSTEM_HANDLER)(void* arguments, const XDR_RPC_STRUCT* header, HRESULT* result);

// ---- argument records (every field a signed 32-bit integer unless noted) --------

struct RPC_TOSYSTEM_VALUE {
    int32_t value;
};
struct RPC_TOSYSTEM_INSTANCE {
    int32_t instanceID;
};
struct RPC_TOSYSTEM_INSTANCE_VALUE {
    int32_t instanceID;
    int32_t value;  // info, value or message
};
struct RPC_TOSYSTEM_INSTANCE_PAIR {
    int32_t instanceID;
    int32_t first;
    int32_t second;
};
struct RPC_TOSYSTEM_VALUES4 {
    int32_t values[4];
};
struct AUDIO_RPC_PROC32 {
    int32_t value;
    int32_t values[6];
};
struct AUDIO_RPC_PROC33 {
    int32_t value;
    int8_t value8;  // 5 bytes on the wire
};
// Procedure 50: 32 bytes in memory, 29 on the wire.
struct AUDIO_RPC_HDMI_SETTING {
    int32_t setting0;  // enumerations
    int32_t setting1;
    int32_t setting2;
    int32_t setting3;
    uint32_t setting4;
    uint8_t settingBytes[3];
    uint32_t setting5;
    uint8_t lastSetting;
};
struct AUDIO_RPC_PROC52 {
    int32_t instanceID;
    int32_t kind;  // enumeration
    int32_t values[16];
};
struct VIDEO_RPC_PROC5 {
    int32_t instanceID;
    int32_t values[5];
};
// Procedure 10: 8 bytes in memory, 5 on the wire.
struct VIDEO_RPC_AUTOPAUSE_INFO {
    int32_t instanceID;
    uint8_t isFinish;
};
struct VIDEO_RPC_SCALER_CALLBACK {
    uint32_t values[6];
};

static_assert(sizeof(AUDIO_RPC_PROC32) == 28, "procedure 32 record");
static_assert(sizeof(AUDIO_RPC_PROC33) == 8, "procedure 33 record");
static_assert(sizeof(AUDIO_RPC_HDMI_SETTING) == 32, "HDMI setting record");
static_assert(offsetof(AUDIO_RPC_HDMI_SETTING, settingBytes) == 20, "setting bytes at 20");
static_assert(offsetof(AUDIO_RPC_HDMI_SETTING, setting5) == 24, "sixth setting at 24");
static_assert(offsetof(AUDIO_RPC_HDMI_SETTING, lastSetting) == 28, "last setting at 28");
static_assert(sizeof(AUDIO_RPC_PROC52) == 72, "procedure 52 record");
static_assert(sizeof(VIDEO_RPC_PROC5) == 24, "procedure 5 record");
static_assert(sizeof(VIDEO_RPC_AUTOPAUSE_INFO) == 8, "procedure 10 record");
static_assert(sizeof(VIDEO_RPC_SCALER_CALLBACK) == 24, "procedure 12 record");

bool_t xdr_RPC_TOSYSTEM_VALUE(XDR* xdrs, void* record);
bool_t xdr_RPC_TOSYSTEM_INSTANCE(XDR* xdrs, void* record);
bool_t xdr_RPC_TOSYSTEM_INSTANCE_VALUE(XDR* xdrs, void* record);
bool_t xdr_RPC_TOSYSTEM_INSTANCE_PAIR(XDR* xdrs, void* record);
bool_t xdr_RPC_TOSYSTEM_VALUES4(XDR* xdrs, void* record);
bool_t xdr_AUDIO_RPC_PROC32(XDR* xdrs, void* record);
bool_t xdr_AUDIO_RPC_PROC33(XDR* xdrs, void* record);
bool_t xdr_AUDIO_RPC_HDMI_SETTING(XDR* xdrs, void* record);
bool_t xdr_AUDIO_RPC_PROC52(XDR* xdrs, void* record);
bool_t xdr_VIDEO_RPC_PROC5(XDR* xdrs, void* record);
bool_t xdr_VIDEO_RPC_AUTOPAUSE_INFO(XDR* xdrs, void* record);
bool_t xdr_VIDEO_RPC_SCALER_CALLBACK(XDR* xdrs, void* record);

// ---- the programs -----------------------------------------------------------------

// Argument areas of the dispatch functions.
constexpr uint32_t AUDIO_RPC_TOSYSTEM_AREA = 72;
constexpr uint32_t VIDEO_RPC_TOSYSTEM_AREA = 24;

struct RPC_TOSYSTEM_PROCEDURE {
    uint32_t procedure;
    xdrproc_t argumentFilter;
    RPC_TOSYSTEM_HANDLER handler;
};

RPC_PROGRAM_NODE* AUDIO_RPC_ToSystem_0_register(RPC_PROGRAM_NODE* registry);
RPC_PROGRAM_NODE* VIDEO_RPC_ToSystem_0_register(RPC_PROGRAM_NODE* registry);
void AUDIO_RPC_ToSystem_0_dispatch(const XDR_RPC_STRUCT* header, uint32_t ringFlags, pthread_mutex_t* mutex);
void VIDEO_RPC_ToSystem_0_dispatch(const XDR_RPC_STRUCT* header, uint32_t ringFlags, pthread_mutex_t* mutex);

// The procedure tables, for inspection.
const RPC_TOSYSTEM_PROCEDURE* AUDIO_RPC_ToSystem_table(uint32_t* count);
const RPC_TOSYSTEM_PROCEDURE* VIDEO_RPC_ToSystem_table(uint32_t* count);

// ---- the video-side handlers of this module ------------------------------------------

// Flow events raised on a video filter's flow manager (besides
// FE_Playback_DecoderMessage of the flow manager's codes).
constexpr int32_t FE_VIDEO_PROC5_EVENT = 30;
constexpr int32_t FE_VIDEO_PROC8_EVENT = 32;

void* VIDEO_RPC_ToSystem_Proc2_0_svc(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* VIDEO_RPC_ToSystem_Proc5_0_svc(VIDEO_RPC_PROC5* argp, const XDR_RPC_STRUCT* header, HRESULT* result);
void* VIDEO_RPC_ToSystem_Proc8_0_svc(RPC_TOSYSTEM_INSTANCE_VALUE* argp, const XDR_RPC_STRUCT* header,
                                     HRESULT* result);
void* VIDEO_RPC_ToSystem_Proc15_0_svc(RPC_TOSYSTEM_INSTANCE_VALUE* argp, const XDR_RPC_STRUCT* header,
                                      HRESULT* result);
