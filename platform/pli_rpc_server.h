// Remote memory for the DSPs (program 98: procedure 1 allocates, 2 frees
// contiguous memory for the calling DSP) and the hand-over of a debug-flag
// word's address to a DSP (program 97 procedure 1).
#pragma once

#include <cstdint>

#include "rpc/rpc_client.h"
#include "rpc/rpc_proxy.h"

// Context bit of a request from the audio DSP; bits 0 and 1 are cleared
// before the reply.
constexpr uint32_t PLI_CONTEXT_AUDIO = 0x1;
constexpr uint32_t PLI_CONTEXT_FLAGS = 0x3;
// A DSP sees a block at its physical address plus this.
constexpr uint32_t PLI_DSP_ADDRESS_OFFSET = 0x80000000;

RPC_PROGRAM_NODE* pli_registerRemoteMalloc(RPC_PROGRAM_NODE* registry);
void pli_remoteMallocDispatch(const XDR_RPC_STRUCT* header, uint32_t ringFlags, pthread_mutex_t* mutex);
// Procedure 1: *size bytes for the calling DSP; the result is the block's
// DSP address, 0 when there is none.
int32_t* pli_remoteMalloc(int32_t* size, XDR_RPC_STRUCT* header, int32_t* result);
// Procedure 2: frees the block at the DSP address *address when it was
// allocated for the calling DSP and is still held; the result is 0.
int32_t* pli_remoteFree(int32_t* address, XDR_RPC_STRUCT* header, int32_t* result);

// Publishes *address to the debug kernel module and sends it to the DSP of
// the handle. Null for a handle that does not wait, the decoded reply for one
// that does (the caller frees it), RPC_CALL_FAILED when the request was not
// written whole.
int32_t* pli_setDebugFlagAddr(uint32_t* address, CLNT* clnt);
