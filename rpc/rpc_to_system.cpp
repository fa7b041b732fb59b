// Programs 202 and 300: procedure tables, argument filters, dispatch, and
// the video-side handlers that raise a video filter's agent events.
#include "rpc/rpc_to_system.h"

#include <cstdio>
#include <cstring>

#include "filters/CFlowManager.h"
#include "platform/board_rpc_handlers.h"

// ---- argument filters ------------------------------------------------------------------

#define RECORD_FILTER(record, layout)                                  \
    static_assert(xdr_layout_size(layout) == sizeof(record), #record); \
    bool_t xdr_##record(XDR* xdrs, void* item) { return xdr_layout(xdrs, item, layout); }

// Serves the calls the DSP firmware makes to the main processor. A reader thread enters through a
// program's dispatch function, which looks the procedure up in a constant table; serve then
// decodes the payload with the row's filter, releases the ring mutex, runs the row's handler and
// sends back its status if the caller gave a task ID. Handlers owned by other layers are reached
// through four operation tables, which must be filled before a call needs them. Each filter's
// layout is checked at compile time against its record's size in memory.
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

// Gives a typed handler the untyped signature the tables store. F is a template argument, so each
// instantiation is a plain function that needs no stored state.
template <typename A, void* (*F)(A*, const XDR_RPC_STRUCT*, HRESULT*)>
void* handler(void* arguments, const XDR_RPC_STRUCT* header, HRESULT* result)
{
    return F(static_cast<A*>(arguments), header, result);
}

// The handler that a layer above filled into the slot of its table.
template <typename Ops, typename A, RPC_TOSYSTEM_SVC<A> Ops::*slot, const LayerOps<Ops>& table>
void* served(void* arguments, const XDR_RPC_STRUCT* header, HRESULT* result)
{
    // The slot is read at each call, not when the procedure table is built, so a layer may fill
    // its operations after the constant tables exist.
    return ((*table).*slot)(static_cast<A*>(arguments), header, result);
}

// The record name selects both the decoding filter and the type the handler casts to, so the two
// cannot disagree within a row.
#define PROC(number, record, fn) {number, xdr_##record, handler<record, fn>}
#define SERVED(number, record, Ops, table, slot) {number, xdr_##record, served<Ops, record, &Ops::slot, table>}
#define FILTERS(number, record, slot) SERVED(number, record, RPC_FILTERS_OPS, g_rpcFiltersOps, slot)
#define RECORDING(number, record, slot) SERVED(number, record, RPC_RECORDING_OPS, g_rpcRecordingOps, slot)
#define INSTALLER(number, record, slot) SERVED(number, record, RPC_INSTALLER_OPS, g_rpcInstallerOps, slot)

// The numbers are the procedure IDs carried in the message header, so they must match the
// firmware. Gaps are allowed: procedure 4 has no row, so its payload is dropped.
const RPC_TOSYSTEM_PROCEDURE kAudioProcedures[] = {
    FILTERS(1, RPC_TOSYSTEM_INSTANCE_VALUE, audioProc1),
    FILTERS(2, RPC_TOSYSTEM_INSTANCE_VALUE, audioProc2),
    FILTERS(3, RPC_TOSYSTEM_INSTANCE_PAIR, audioProc3),
    RECORDING(11, RPC_TOSYSTEM_INSTANCE, audioEncGeneralInfo),
    RECORDING(12, RPC_TOSYSTEM_INSTANCE, audioEncFrameInfo),
    RECORDING(13, RPC_TOSYSTEM_INSTANCE, audioEncEndOfStream),
    FILTERS(21, RPC_TOSYSTEM_VALUES4, audioProc21),
    FILTERS(22, RPC_TOSYSTEM_VALUES4, audioProc22),
    PROC(26, RPC_TOSYSTEM_VALUE, AUDIO_RPC_ToSystem_Proc26_0_svc),
    FILTERS(31, RPC_TOSYSTEM_VALUE, audioProc31),
    FILTERS(32, AUDIO_RPC_PROC32, audioProc32),
    FILTERS(33, AUDIO_RPC_PROC33, audioProc33),
    FILTERS(34, RPC_TOSYSTEM_VALUE, audioProc34),
    PROC(40, RPC_TOSYSTEM_VALUE, AUDIO_RPC_ToSystem_Mute_0_svc),
    PROC(41, RPC_TOSYSTEM_VALUE, AUDIO_RPC_ToSystem_Proc41_0_svc),
    PROC(49, RPC_TOSYSTEM_VALUE, AUDIO_RPC_ToSystem_HDMI_Mute_0_svc),
    PROC(50, AUDIO_RPC_HDMI_SETTING, AUDIO_RPC_ToSystem_HDMI_Setting_0_svc),
    INSTALLER(51, RPC_TOSYSTEM_VALUE, audioProc51),
    FILTERS(52, AUDIO_RPC_PROC52, audioProc52),
};

const RPC_TOSYSTEM_PROCEDURE kVideoProcedures[] = {
    RECORDING(1, RPC_TOSYSTEM_INSTANCE, videoEncEndOfStream),
    PROC(2, RPC_TOSYSTEM_INSTANCE, VIDEO_RPC_ToSystem_Proc2_0_svc),
    RECORDING(3, RPC_TOSYSTEM_INSTANCE, videoEncGeneralInfo),
    RECORDING(4, RPC_TOSYSTEM_INSTANCE, videoEncFrameInfo),
    PROC(5, VIDEO_RPC_PROC5, VIDEO_RPC_ToSystem_Proc5_0_svc),
    RECORDING(6, RPC_TOSYSTEM_INSTANCE, videoEncVbiWssInfo),
    RECORDING(7, RPC_TOSYSTEM_INSTANCE, videoEncPauseInfo),
    PROC(8, RPC_TOSYSTEM_INSTANCE_VALUE, VIDEO_RPC_ToSystem_Proc8_0_svc),
    PROC(9, RPC_TOSYSTEM_VALUE, VIDEO_RPC_ToSystem_Proc9_0_svc),
    RECORDING(10, VIDEO_RPC_AUTOPAUSE_INFO, videoEncAutoPauseInfo),
    INSTALLER(11, RPC_TOSYSTEM_VALUE, videoProc11),
    SERVED(12, VIDEO_RPC_SCALER_CALLBACK, RPC_SCALER_CONTROL_OPS, g_rpcScalerControlOps, scalerCallback),
    PROC(15, RPC_TOSYSTEM_INSTANCE_VALUE, VIDEO_RPC_ToSystem_Proc15_0_svc),
};

#undef PROC
#undef SERVED
#undef FILTERS
#undef RECORDING
#undef INSTALLER

template <size_t N>
const RPC_TOSYSTEM_PROCEDURE* find(const RPC_TOSYSTEM_PROCEDURE (&table)[N], uint32_t procedure)
{
    // Rows are matched by number, not position, and the first match wins; a repeated number would
    // hide the later row.
    for (const RPC_TOSYSTEM_PROCEDURE& row : table)
        if (row.procedure == procedure)
            return &row;
    return nullptr;
}

// The dispatch scheme of both programs.
void serve(const RPC_TOSYSTEM_PROCEDURE* row, const XDR_RPC_STRUCT* header, uint32_t ringFlags,
           pthread_mutex_t* mutex)
{
    // An unknown procedure still has its payload read, or the next reader would take those bytes
    // for a header. No reply goes out, even when the header carries a task ID.
    if (row == nullptr) {
        dropRPCPayload(header, ringFlags);
        pthread_mutex_unlock(mutex);
        return;
    }
    // The area must hold the largest record of either program: AUDIO_RPC_PROC52 has 2 + 16 fields
    // of 4 bytes, which is 72.
    alignas(8) uint8_t area[AUDIO_RPC_TOSYSTEM_AREA];
    // Bytes the filter does not write, such as the padding after value8 in AUDIO_RPC_PROC33, reach
    // the handler as zero.
    memset(area, 0, sizeof area);
    if (!getRPCArgs(header, row->argumentFilter, area, ringFlags)) {
        printf("get args error");
        pthread_mutex_unlock(mutex);
        return;
    }
    // Header and payload are separate reads of one ring, so the mutex covers both. It is released
    // before the handler runs, so another reader can take the next message meanwhile; handlers may
    // therefore run concurrently, each on its own thread's area.
    pthread_mutex_unlock(mutex);
    HRESULT result = S_OK;  // the answer of a handler that stores no status
    row->handler(area, header, &result);
    // Task ID 0 means that no reply is sent; the handler has run all the same.
    if (header->taskID != 0)
        sendRPCReply(header->taskID, header->context, &result, sizeof result, xdr_thunk<HRESULT, xdr_HRESULT>,
                     ringFlags);
}

}  // namespace

// The area in serve is sized by the audio constant alone, so the video one (24 against 72) must
// not outgrow it.
static_assert(VIDEO_RPC_TOSYSTEM_AREA <= AUDIO_RPC_TOSYSTEM_AREA, "one area serves both programs");

// These four tables are defined here but filled by the layers that own the handlers.
LayerOps<RPC_FILTERS_OPS> g_rpcFiltersOps("the remote calls' filter operations");
LayerOps<RPC_RECORDING_OPS> g_rpcRecordingOps("the remote calls' recording operations");
LayerOps<RPC_INSTALLER_OPS> g_rpcInstallerOps("the remote calls' installer operations");
LayerOps<RPC_SCALER_CONTROL_OPS> g_rpcScalerControlOps("the remote calls' scaler control operations");

RPC_PROGRAM_NODE* AUDIO_RPC_ToSystem_0_register(RPC_PROGRAM_NODE* registry)
{
    // The caller must keep the returned pointer: with an empty registry it is the new head of the
    // list.
    return registerRPCProgram(registry, RPC_PROG_AUDIO_SYSTEM, 0, AUDIO_RPC_ToSystem_0_dispatch);
}

RPC_PROGRAM_NODE* VIDEO_RPC_ToSystem_0_register(RPC_PROGRAM_NODE* registry)
{
    return registerRPCProgram(registry, RPC_PROG_VIDEO_SYSTEM, 0, VIDEO_RPC_ToSystem_0_dispatch);
}

void AUDIO_RPC_ToSystem_0_dispatch(const XDR_RPC_STRUCT* header, uint32_t ringFlags, pthread_mutex_t* mutex)
{
    // The mutex arrives locked, and serve unlocks it on each of its paths, including the one for a
    // null row.
    serve(find(kAudioProcedures, header->procedureID), header, ringFlags, mutex);
}

void VIDEO_RPC_ToSystem_0_dispatch(const XDR_RPC_STRUCT* header, uint32_t ringFlags, pthread_mutex_t* mutex)
{
    serve(find(kVideoProcedures, header->procedureID), header, ringFlags, mutex);
}

const RPC_TOSYSTEM_PROCEDURE* AUDIO_RPC_ToSystem_table(uint32_t* count)
{
    *count = uint32_t(sizeof kAudioProcedures / sizeof kAudioProcedures[0]);
    // The table itself is returned, not a copy; count receives the number of rows and must not be
    // null.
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
    // With no filter for the instance the status is E_FAIL, which travels back to the DSP if it
    // asked for a reply.
    CBaseFilter* filter = g_rpcFiltersOps->findVideoFilter(argp->instanceID);
    *result = filter != nullptr ? g_rpcRecordingOps->postVideoEndOfStream(filter) : E_FAIL;
    return result;
}

void* VIDEO_RPC_ToSystem_Proc5_0_svc(VIDEO_RPC_PROC5* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    // The event carries the whole 24-byte record, instance ID included. The data lies in serve's
    // stack area and is gone once the handler has returned.
    CBaseFilter* filter = g_rpcFiltersOps->findVideoFilter(argp->instanceID);
    *result = filter != nullptr ? g_rpcRecordingOps->notifyVideo(filter, FE_VIDEO_PROC5_EVENT, sizeof *argp, argp)
                                : E_FAIL;
    return result;
}

void* VIDEO_RPC_ToSystem_Proc8_0_svc(RPC_TOSYSTEM_INSTANCE_VALUE* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    // Here the instance ID only finds the filter; the event data is the 4-byte value alone.
    CBaseFilter* filter = g_rpcFiltersOps->findVideoFilter(argp->instanceID);
    *result = filter != nullptr
                  ? g_rpcRecordingOps->notifyVideo(filter, FE_VIDEO_PROC8_EVENT, sizeof argp->value, &argp->value)
                  : E_FAIL;
    return result;
}

void* VIDEO_RPC_ToSystem_Proc15_0_svc(RPC_TOSYSTEM_INSTANCE_VALUE* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    // Works as procedure 8 does, but raises one of the flow manager's own event codes.
    CBaseFilter* filter = g_rpcFiltersOps->findVideoFilter(argp->instanceID);
    *result = filter != nullptr
                  ? g_rpcRecordingOps->notifyVideo(filter, FE_Playback_DecoderMessage, sizeof argp->value, &argp->value)
                  : E_FAIL;
    return result;
}
