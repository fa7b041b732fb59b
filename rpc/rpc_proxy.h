// Receiving side of the DSP remote calls: the read rings, three reader
// threads per DSP, the registry of served programs, argument reading, the
// replies of served calls, and the reply program through which the DSPs
// answer the main processor's own waiting calls.
#pragma once

#include <cstdint>
#include <pthread.h>

#include "rpc/rpc_client.h"
#include "rpc/rpc_xdr.h"

// Called with the decoded header, the ring flags the header was read with,
// and the DSP's ring mutex, which the caller holds. It reads the payload from
// the same ring and releases the mutex once the payload is read.
typedef void (*RPC_DISPATCH_FUNCTION)(const XDR_RPC_STRUCT* header, uint32_t ringFlags, pthread_mutex_t* mutex);

struct RPC_PROGRAM_NODE {
    uint32_t program;
    uint32_t version;
    RPC_DISPATCH_FUNCTION dispatch;
    RPC_PROGRAM_NODE* next;
};

struct RPC_READER_CONTEXT {
    RPC_PROGRAM_NODE* registry;
    pthread_mutex_t* mutex;
    uint32_t ringFlags;  // RPC_AUDIO_CPU for the audio DSP, 0 for the video DSP
};

// Largest payload a message may announce; a longer one is read and dropped.
constexpr uint32_t RPC_MAX_PARAMETER_SIZE = 4096;

int initRPCProxy(RPC_PROGRAM_NODE* registry);
int exitRPCProxy();

namespace rpcapi {
int openRPC();
void closeRPC();
}  // namespace rpcapi

int readRPCRing(uint32_t ringFlags, void* buffer, int length);
void dispatchRPC(RPC_PROGRAM_NODE* registry, const void* header24, uint32_t ringFlags, pthread_mutex_t* mutex);

// Appends a program; a program and version already there is refused with a
// message and the registry is returned unchanged.
RPC_PROGRAM_NODE* registerRPCProgram(RPC_PROGRAM_NODE* registry, uint32_t program, uint32_t version,
                                     RPC_DISPATCH_FUNCTION dispatch);
RPC_PROGRAM_NODE* registerReplyProgram(RPC_PROGRAM_NODE* registry);
void freeRPCRegistry(RPC_PROGRAM_NODE* registry);

// 1 when the payload was read whole and decoded into argumentRecord.
int getRPCArgs(const XDR_RPC_STRUCT* header, xdrproc_t filter, void* argumentRecord, uint32_t ringFlags);
// Reads a message's payload and drops it.
void dropRPCPayload(const XDR_RPC_STRUCT* header, uint32_t ringFlags);

void rpcReplyHandler(const XDR_RPC_STRUCT* header, uint32_t ringFlags, pthread_mutex_t* mutex);
void sendRPCReply(uint32_t taskID, uint32_t context, const void* resultRecord, uint32_t resultSize,
                  xdrproc_t filter, uint32_t ringFlags);
