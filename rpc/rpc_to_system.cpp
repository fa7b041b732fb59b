// Programs 202 and 300: procedure tables, argument filters, dispatch, and
// the video-side handlers that raise a video filter's agent events.
#include "rpc/rpc_to_system.h"

#include <cstdio>
#include <cstring>

#include "filters/CFilterInstanceMap.h"
#include "filters/CFlowManager.h"
#include "filters/smw_rpc.h"
#include "installer/installer_rpc.h"
#include "platform/board_rpc_handlers.h"
#include "recording/recording_rpc.h"
#include "scaler/control/scaler_callback.h"

// ---- argument filters ------------------------------------------------------------------

#define RECORD_FILTER(record, layout)                                  \
    static_assert(xdr_layout_size(layout) == sizeof(record), #record); \
    bool_t xdr_##record(XDR* xdrs, void* item) { return xdr_layout(xdrs, item, layout); }

RECORD_FILTER(RPC_TOSYSTEM_VALUE, "l")
RECORD_FILTER(RPC_TOSYSTEM_INSTANCE, "l")
RECORD_FILTER(RPC_TOSYSTEM_INSTANCE_VALUE, "ll")
RECORD_FILTER(RPC_TOSYSTEM_INSTANCE_PAIR, "lll")
RECORD_FILTER(RPC_TOSYSTEM_VALUES4, "l4")
RECORD_FILTER(AUDIO_RPC_PROC32, "ll6")
RECORD_FILTER(AUDIO_RPC_PROC33, "lc")
RECORD_FILTER(AUDIO_RPC_HDMI_SETTING, "eeeeuC3uC")
RECORD_FILTER(AUDIO_RPC_PROC52, "lel16")
RECORD_FILTER(VIDEO_RPC_PROC5, "ll5")
RECORD_FILTER(VIDEO_RPC_AUTOPAUSE_INFO, "lC")
RECORD_FILTER(VIDEO_RPC_SCALER_CALLBACK, "u6")

namespace {

template <typename A, void* (*F)(A*, const XDR_RPC_STRUCT*, HRESULT*)>
void* handler(void* arguments, const XDR_RPC_STRUCT* header, HRESULT* result)
{
    return F(static_cast<A*>(arguments), header, result);
}

#define PROC(number, record, fn) {number, xdr_##record, handler<record, fn>}

const RPC_TOSYSTEM_PROCEDURE kAudioProcedures[] = {
    PROC(1, RPC_TOSYSTEM_INSTANCE_VALUE, AUDIO_RPC_ToSystem_Proc1_0_svc),
    PROC(2, RPC_TOSYSTEM_INSTANCE_VALUE, AUDIO_RPC_ToSystem_Proc2_0_svc),
    PROC(3, RPC_TOSYSTEM_INSTANCE_PAIR, AUDIO_RPC_ToSystem_Proc3_0_svc),
    PROC(11, RPC_TOSYSTEM_INSTANCE, AUDIO_RPC_ToSystem_ENC_GeneralInfo_0),
    PROC(12, RPC_TOSYSTEM_INSTANCE, AUDIO_RPC_ToSystem_ENC_FrameInfo_0),
    PROC(13, RPC_TOSYSTEM_INSTANCE, AUDIO_RPC_ToSystem_ENC_EndOfStream_0),
    PROC(21, RPC_TOSYSTEM_VALUES4, AUDIO_RPC_ToSystem_Proc21_0_svc),
    PROC(22, RPC_TOSYSTEM_VALUES4, AUDIO_RPC_ToSystem_Proc22_0_svc),
    PROC(26, RPC_TOSYSTEM_VALUE, AUDIO_RPC_ToSystem_Proc26_0_svc),
    PROC(31, RPC_TOSYSTEM_VALUE, AUDIO_RPC_ToSystem_Proc31_0_svc),
    PROC(32, AUDIO_RPC_PROC32, AUDIO_RPC_ToSystem_Proc32_0_svc),
    PROC(33, AUDIO_RPC_PROC33, AUDIO_RPC_ToSystem_Proc33_0_svc),
    PROC(34, RPC_TOSYSTEM_VALUE, AUDIO_RPC_ToSystem_Proc34_0_svc),
    PROC(40, RPC_TOSYSTEM_VALUE, AUDIO_RPC_ToSystem_Mute_0_svc),
    PROC(41, RPC_TOSYSTEM_VALUE, AUDIO_RPC_ToSystem_Proc41_0_svc),
    PROC(49, RPC_TOSYSTEM_VALUE, AUDIO_RPC_ToSystem_HDMI_Mute_0_svc),
    PROC(50, AUDIO_RPC_HDMI_SETTING, AUDIO_RPC_ToSystem_HDMI_Setting_0_svc),
    PROC(51, RPC_TOSYSTEM_VALUE, AUDIO_RPC_ToSystem_Proc51_0_svc),
    PROC(52, AUDIO_RPC_PROC52, AUDIO_RPC_ToSystem_Proc52_0_svc),
};

const RPC_TOSYSTEM_PROCEDURE kVideoProcedures[] = {
    PROC(1, RPC_TOSYSTEM_INSTANCE, VIDEO_RPC_ToSystem_ENC_EndOfStream_0),
    PROC(2, RPC_TOSYSTEM_INSTANCE, VIDEO_RPC_ToSystem_Proc2_0_svc),
    PROC(3, RPC_TOSYSTEM_INSTANCE, VIDEO_RPC_ToSystem_ENC_GeneralInfo_0),
    PROC(4, RPC_TOSYSTEM_INSTANCE, VIDEO_RPC_ToSystem_ENC_FrameInfo_0),
    PROC(5, VIDEO_RPC_PROC5, VIDEO_RPC_ToSystem_Proc5_0_svc),
    PROC(6, RPC_TOSYSTEM_INSTANCE, VIDEO_RPC_ToSystem_ENC_VbiWssInfo_0),
    PROC(7, RPC_TOSYSTEM_INSTANCE, VIDEO_RPC_ToSystem_ENC_PauseInfo_0),
    PROC(8, RPC_TOSYSTEM_INSTANCE_VALUE, VIDEO_RPC_ToSystem_Proc8_0_svc),
    PROC(9, RPC_TOSYSTEM_VALUE, VIDEO_RPC_ToSystem_Proc9_0_svc),
    PROC(10, VIDEO_RPC_AUTOPAUSE_INFO, VIDEO_RPC_ToSystem_ENC_AutoPauseInfo_0),
    PROC(11, RPC_TOSYSTEM_VALUE, VIDEO_RPC_ToSystem_Proc11_0_svc),
    PROC(12, VIDEO_RPC_SCALER_CALLBACK, Scaler_RPCCallback),
    PROC(15, RPC_TOSYSTEM_INSTANCE_VALUE, VIDEO_RPC_ToSystem_Proc15_0_svc),
};

#undef PROC

template <size_t N>
const RPC_TOSYSTEM_PROCEDURE* find(const RPC_TOSYSTEM_PROCEDURE (&table)[N], uint32_t procedure)
{
    for (const RPC_TOSYSTEM_PROCEDURE& row : table)
        if (row.procedure == procedure)
            return &row;
    return nullptr;
}

// The dispatch scheme of both programs.
void serve(const RPC_TOSYSTEM_PROCEDURE* row, const XDR_RPC_STRUCT* header, uint32_t ringFlags,
           pthread_mutex_t* mutex)
{
    if (row == nullptr) {
        dropRPCPayload(header, ringFlags);
        pthread_mutex_unlock(mutex);
        return;
    }
    alignas(8) uint8_t area[AUDIO_RPC_TOSYSTEM_AREA];
    memset(area, 0, sizeof area);
    if (!getRPCArgs(header, row->argumentFilter, area, ringFlags)) {
        printf("get args error");
        pthread_mutex_unlock(mutex);
        return;
    }
    pthread_mutex_unlock(mutex);
    HRESULT result = S_OK;  // the answer of a handler that stores no status
    row->handler(area, header, &result);
    if (header->taskID != 0)
        sendRPCReply(header->taskID, header->context, &result, sizeof result, xdr_thunk<HRESULT, xdr_HRESULT>,
                     ringFlags);
}

}  // namespace

static_assert(VIDEO_RPC_TOSYSTEM_AREA <= AUDIO_RPC_TOSYSTEM_AREA, "one area serves both programs");

RPC_PROGRAM_NODE* AUDIO_RPC_ToSystem_0_register(RPC_PROGRAM_NODE* registry)
{
    return registerRPCProgram(registry, RPC_PROG_AUDIO_SYSTEM, 0, AUDIO_RPC_ToSystem_0_dispatch);
}

RPC_PROGRAM_NODE* VIDEO_RPC_ToSystem_0_register(RPC_PROGRAM_NODE* registry)
{
    return registerRPCProgram(registry, RPC_PROG_VIDEO_SYSTEM, 0, VIDEO_RPC_ToSystem_0_dispatch);
}

void AUDIO_RPC_ToSystem_0_dispatch(const XDR_RPC_STRUCT* header, uint32_t ringFlags, pthread_mutex_t* mutex)
{
    serve(find(kAudioProcedures, header->procedureID), header, ringFlags, mutex);
}

void VIDEO_RPC_ToSystem_0_dispatch(const XDR_RPC_STRUCT* header, uint32_t ringFlags, pthread_mutex_t* mutex)
{
    serve(find(kVideoProcedures, header->procedureID), header, ringFlags, mutex);
}

const RPC_TOSYSTEM_PROCEDURE* AUDIO_RPC_ToSystem_table(uint32_t* count)
{
    *count = uint32_t(sizeof kAudioProcedures / sizeof kAudioProcedures[0]);
    return kAudioProcedures;
}

const RPC_TOSYSTEM_PROCEDURE* VIDEO_RPC_ToSystem_table(uint32_t* count)
{
    *count = uint32_t(sizeof kVideoProcedures / sizeof kVideoProcedures[0]);
    return kVideoProcedures;
}

// ---- the video-side handlers --------------------------------------------------------------

void* VIDEO_RPC_ToSystem_Proc2_0_svc(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    CBaseFilter* filter = g_videoFilterInstanceMap.FindFilter(argp->instanceID);
    *result = filter != nullptr ? VideoFilter_PostEOSEvent(filter) : E_FAIL;
    return result;
}

void* VIDEO_RPC_ToSystem_Proc5_0_svc(VIDEO_RPC_PROC5* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    CBaseFilter* filter = g_videoFilterInstanceMap.FindFilter(argp->instanceID);
    *result = filter != nullptr ? VideoFilter_Notify(filter, FE_VIDEO_PROC5_EVENT, sizeof *argp, argp) : E_FAIL;
    return result;
}

void* VIDEO_RPC_ToSystem_Proc8_0_svc(RPC_TOSYSTEM_INSTANCE_VALUE* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    CBaseFilter* filter = g_videoFilterInstanceMap.FindFilter(argp->instanceID);
    *result = filter != nullptr ? VideoFilter_Notify(filter, FE_VIDEO_PROC8_EVENT, sizeof argp->value, &argp->value)
                                : E_FAIL;
    return result;
}

void* VIDEO_RPC_ToSystem_Proc15_0_svc(RPC_TOSYSTEM_INSTANCE_VALUE* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    CBaseFilter* filter = g_videoFilterInstanceMap.FindFilter(argp->instanceID);
    *result = filter != nullptr
                  ? VideoFilter_Notify(filter, FE_Playback_DecoderMessage, sizeof argp->value, &argp->value)
                  : E_FAIL;
    return result;
}
