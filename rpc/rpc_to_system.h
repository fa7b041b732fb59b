// The programs the main processor serves for the DSP firmware: program 202
// (audio DSP to system) and program 300 (video DSP to system). Each has a
// registration function, a dispatch function over a fixed procedure table, one
// argument record per procedure and one handler per procedure. The handlers
// belong to the subsystems whose objects they act on: those of the layers
// above are reached through tables of operations the layers fill at start-up
// (the end of this file); the four video-side handlers that pass a video
// filter's agent events on live here.
#pragma once

#include <cstdint>

#include "platform/hresult.h"
#include "platform/layer_ops.h"
#include "rpc/rpc_proxy.h"
#include "rpc/rpc_xdr.h"

class CBaseFilter;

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

// ---- the handlers of the layers above ---------------------------------------------

// A handler of a procedure whose argument record is A.
template <typename A>
using RPC_TOSYSTEM_SVC = void* (*)(A* argp, const XDR_RPC_STRUCT* header, HRESULT* result);

// The media filter framework (filters/filters_lower_ops.cpp): the audio
// agents' notifications (program 202) and the video filters the video-side
// handlers find by instance.
struct RPC_FILTERS_OPS {
    RPC_TOSYSTEM_SVC<RPC_TOSYSTEM_INSTANCE_VALUE> audioProc1;
    RPC_TOSYSTEM_SVC<RPC_TOSYSTEM_INSTANCE_VALUE> audioProc2;
    RPC_TOSYSTEM_SVC<RPC_TOSYSTEM_INSTANCE_PAIR> audioProc3;
    RPC_TOSYSTEM_SVC<RPC_TOSYSTEM_VALUES4> audioProc21;
    RPC_TOSYSTEM_SVC<RPC_TOSYSTEM_VALUES4> audioProc22;
    RPC_TOSYSTEM_SVC<RPC_TOSYSTEM_VALUE> audioProc31;
    RPC_TOSYSTEM_SVC<AUDIO_RPC_PROC32> audioProc32;
    RPC_TOSYSTEM_SVC<AUDIO_RPC_PROC33> audioProc33;
    RPC_TOSYSTEM_SVC<RPC_TOSYSTEM_VALUE> audioProc34;
    RPC_TOSYSTEM_SVC<AUDIO_RPC_PROC52> audioProc52;
    CBaseFilter* (*findVideoFilter)(long instanceID);  // null when none has the instance
};
extern LayerOps<RPC_FILTERS_OPS> g_rpcFiltersOps;

// The recording and decoding filters (recording/recording_lower_ops.cpp): the
// audio and video encoders' notifications, and the events of a video filter.
struct RPC_RECORDING_OPS {
    RPC_TOSYSTEM_SVC<RPC_TOSYSTEM_INSTANCE> audioEncGeneralInfo;
    RPC_TOSYSTEM_SVC<RPC_TOSYSTEM_INSTANCE> audioEncFrameInfo;
    RPC_TOSYSTEM_SVC<RPC_TOSYSTEM_INSTANCE> audioEncEndOfStream;
    RPC_TOSYSTEM_SVC<RPC_TOSYSTEM_INSTANCE> videoEncEndOfStream;
    RPC_TOSYSTEM_SVC<RPC_TOSYSTEM_INSTANCE> videoEncGeneralInfo;
    RPC_TOSYSTEM_SVC<RPC_TOSYSTEM_INSTANCE> videoEncFrameInfo;
    RPC_TOSYSTEM_SVC<RPC_TOSYSTEM_INSTANCE> videoEncVbiWssInfo;
    RPC_TOSYSTEM_SVC<RPC_TOSYSTEM_INSTANCE> videoEncPauseInfo;
    RPC_TOSYSTEM_SVC<VIDEO_RPC_AUTOPAUSE_INFO> videoEncAutoPauseInfo;
    HRESULT (*postVideoEndOfStream)(CBaseFilter* filter);
    HRESULT (*notifyVideo)(CBaseFilter* filter, long eventCode, long dataSize, const void* data);
};
extern LayerOps<RPC_RECORDING_OPS> g_rpcRecordingOps;

// The installer (installer/installer_lower_ops.cpp): the firmwares'
// notifications of the progress screen.
struct RPC_INSTALLER_OPS {
    RPC_TOSYSTEM_SVC<RPC_TOSYSTEM_VALUE> audioProc51;
    RPC_TOSYSTEM_SVC<RPC_TOSYSTEM_VALUE> videoProc11;
};
extern LayerOps<RPC_INSTALLER_OPS> g_rpcInstallerOps;

// The scaler control (scaler/control/scaler_control_lower_ops.cpp): the video
// firmware's scaler notification (program 300 procedure 12).
struct RPC_SCALER_CONTROL_OPS {
    RPC_TOSYSTEM_SVC<VIDEO_RPC_SCALER_CALLBACK> scalerCallback;
};
extern LayerOps<RPC_SCALER_CONTROL_OPS> g_rpcScalerControlOps;
