// Remote-memory RPC server and debug-flag hand-over.
#include "platform/pli_rpc_server.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sched.h>

#include "platform/addr32.h"
#include "platform/board.h"
#include "platform/pli.h"
#include "platform/shell_quote.h"
#include "platform/upper_ops.h"

namespace {

constexpr uint32_t kProcMalloc = 1;
constexpr uint32_t kProcFree = 2;
constexpr uint32_t kProcSetDebugFlag = 1;

typedef int32_t* (*RemoteMemoryProc)(int32_t*, XDR_RPC_STRUCT*, int32_t*);

// errno holds the refusal of the switch.
void report_scheduler_error()
{
    printf("ERROR IN SETTING THE SCHEDULER IN STDOUT THREAD ******************************\n");
    perror("errno");
}

bool_t xdr_int_proc(XDR* xdrs, void* item) { return g_platformRpcOps->xdr_int(xdrs, static_cast<int32_t*>(item)); }

}  // namespace

RPC_PROGRAM_NODE* pli_registerRemoteMalloc(RPC_PROGRAM_NODE* registry)
{
    return g_platformRpcOps->registerRPCProgram(registry, RPC_PROG_REMOTE_MALLOC, 0, pli_remoteMallocDispatch);
}

void pli_remoteMallocDispatch(const XDR_RPC_STRUCT* header, uint32_t ringFlags, pthread_mutex_t* mutex)
{
    RemoteMemoryProc proc = header->procedureID == kProcMalloc ? pli_remoteMalloc
                            : header->procedureID == kProcFree ? pli_remoteFree
                                                               : nullptr;
    if (proc == nullptr) {
        // The payload is read and dropped, so that the next message is found.
        g_platformRpcOps->dropRPCPayload(header, ringFlags);
        pthread_mutex_unlock(mutex);
        return;
    }
    int32_t argument = 0;
    if (!g_platformRpcOps->getRPCArgs(header, xdr_int_proc, &argument, ringFlags)) {
        printf("get args error");
        pthread_mutex_unlock(mutex);
        return;
    }
    pthread_mutex_unlock(mutex);
    XDR_RPC_STRUCT request = *header;  // the procedure clears the context's flag bits
    int32_t value = 0;
    int32_t* result = proc(&argument, &request, &value);
    if (result == nullptr) {
        printf("error! function must return value.");
        return;
    }
    if (request.taskID != 0)
        g_platformRpcOps->sendRPCReply(request.taskID, request.context, result, sizeof *result, xdr_int_proc,
                                       ringFlags);
}

int32_t* pli_remoteMalloc(int32_t* size, XDR_RPC_STRUCT* header, int32_t* result)
{
    // The allocation runs at normal priority; the reader thread goes back to
    // first-in-first-out with its own priority afterwards.
    struct sched_param saved = {};
    board_sched_getparam(0, &saved);
    struct sched_param normal = {};
    if (board_sched_setscheduler(0, SCHED_OTHER, &normal) != 0)
        report_scheduler_error();

    bool audio = (header->context & PLI_CONTEXT_AUDIO) != 0;
    const char* owner = audio ? "by audio" : "by video";
    uint32_t ownerBits = audio ? PLI_OWNER_AUDIO : PLI_OWNER_VIDEO;
    if (audio)
        header->context &= ~PLI_CONTEXT_FLAGS;
    *result = 0;
    // The size comes from the wire: it must leave the owner bits alone.
    uint32_t bytes = uint32_t(*size);
    void* cached = nullptr;
    uint32_t physical = 0;
    if (bytes != 0 && (bytes & PLI_OWNER_MASK) == 0) {
        void* uncached = nullptr;
        cached = pli_allocContinuousMemory(owner, bytes | ownerBits, &uncached, &physical);
    }
    if (cached != nullptr)
        *result = int32_t(physical + PLI_DSP_ADDRESS_OFFSET);
    else
        printf("Error in remote malloc: can't allocate memory...\n");

    if (board_sched_setscheduler(0, SCHED_FIFO, &saved) != 0)
        report_scheduler_error();
    return result;
}

int32_t* pli_remoteFree(int32_t* address, XDR_RPC_STRUCT* header, int32_t* result)
{
    *result = 0;
    uint32_t cached = uint32_t(*address) - PLI_DSP_ADDRESS_OFFSET + pli_getStartAddress();
    // The address comes from the wire: only a block allocated for the calling
    // DSP, and still held, is freed; any other (the system's, the other
    // DSP's, one freed already and handed out since) is left alone.
    const bool audio = (header->context & PLI_CONTEXT_AUDIO) != 0;
    pli_freeOwnedContinuousMemory(audio ? "by audio" : "by video", addr32_to_ptr(cached),
                                  audio ? PLI_OWNER_AUDIO : PLI_OWNER_VIDEO);
    if (audio)
        header->context &= ~PLI_CONTEXT_FLAGS;
    return result;
}

int32_t* pli_setDebugFlagAddr(uint32_t* address, CLNT* clnt)
{
    const char* name = (clnt->flags & RPC_AUDIO_CPU) != 0 ? "AudioDebugFlagAddr" : "VideoDebugFlagAddr";
    char shown[256];
    snprintf(shown, sizeof shown, "echo %d > /sys/module/quenix/parameters/%s\n", int32_t(*address), name);
    printf("[quenix] %s\n", shown);
    // The parameter file is a board path: it lies under the board root.
    char board_path[96];
    char file[4096];
    snprintf(board_path, sizeof board_path, "/sys/module/quenix/parameters/%s", name);
    char command[4200];
    if (board_resolve(board_path, file, sizeof file) == 0 &&
        format_command(command, sizeof command, "echo %d > %s\n", int32_t(*address), shell_quote(file).c_str()) == 0) {
        fflush(stdout);
        int rc = system(command);  // its outcome is not used
        (void)rc;
    }

    bool block = (clnt->flags & RPC_BLOCK) != 0;
    int32_t* reply = block ? static_cast<int32_t*>(calloc(1, sizeof(int32_t))) : nullptr;
    if (block && reply == nullptr)
        return static_cast<int32_t*>(RPC_CALL_FAILED);
    const PLATFORM_RPC_OPS& rpc = *g_platformRpcOps;
    XDR_RPC_STRUCT header;
    rpc.prepareRPCHeader(&header, clnt, reply, sizeof(int32_t));
    if (rpc.sendRPCRequest(&header, kProcSetDebugFlag, clnt->flags, xdr_int_proc, address, sizeof(int32_t)) != 0) {
        rpc.releaseRPCContext(header.context);
        free(reply);
        return static_cast<int32_t*>(RPC_CALL_FAILED);
    }
    if (!block)
        return nullptr;
    rpc.waitReply();
    if (rpc.releaseRPCContext(header.context) < sizeof(int32_t)) {
        *reply = int32_t(E_FAIL);
        return reply;
    }
    XDR xdrs;
    rpc.xdrmem_create(&xdrs, reply, sizeof(int32_t), XDR_DECODE);
    rpc.xdr_int(&xdrs, reply);
    return reply;
}
