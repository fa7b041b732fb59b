// Calling the DSP firmware: client handles, the message header, writing a
// request to a ring and waiting for its reply, and the one scheme that every
// client stub follows.
//
// Messages travel through eight one-way rings, a pair per DSP and kind:
//   flags 0 video poll "/dev/rpc4" out, "/dev/rpc6" in
//   flags 2 video interrupt "/dev/rpc5" out, "/dev/rpc7" in
//   flags 4 audio poll "/dev/rpc0" out, "/dev/rpc2" in
//   flags 6 audio interrupt "/dev/rpc1" out, "/dev/rpc3" in
// A waiting call carries its thread's task id and a 32-bit context; the reply
// names both. Here the task id is the calling thread's kernel thread id, the
// wake-up is SIGUSR1 sent to that thread, and the context is a handle into a
// table of pending calls {buffer, size, thread}: a reply is copied only into a
// live entry and only up to its size.
//
// A stub waits for its reply without bound unless the calling thread has set
// a reply time-out (rpc_set_reply_timeout); then a peer that does not answer
// in time fails the call, and its late reply finds no pending call.
#pragma once

#include <csignal>
#include <cstdint>

#include "rpc/rpc_xdr.h"

// Flag bits of CLNT, also the ring flags of the receiving side.
enum : uint32_t {
    RPC_BLOCK = 1,      // wait for a reply
    RPC_INTR_RING = 2,  // the DSP's interrupt ring instead of its poll ring
    RPC_AUDIO_CPU = 4,  // the audio DSP; without it the video DSP
};

// RPC programs.
enum : uint32_t {
    RPC_PROG_DEBUG_FLAG = 97,
    RPC_PROG_REMOTE_MALLOC = 98,
    RPC_PROG_REPLY = 99,
    RPC_PROG_VIDEO_AGENT = 100,
    RPC_PROG_AUDIO_AGENT = 201,
    RPC_PROG_AUDIO_SYSTEM = 202,
    RPC_PROG_VIDEO_SYSTEM = 300,
};
constexpr uint32_t RPC_VERSION_REPLY = 99;

struct CLNT {
    uint32_t flags;
    uint32_t program;
    uint32_t version;
};
static_assert(sizeof(CLNT) == 12, "client handle is three words");

// One per thread that has sent a request; freed when the thread ends.
struct RPC_WAIT_RECORD {
    sigset_t blocked;                  // SIGUSR1 only
    sigset_t saved;                    // the mask before the blocking
    sigset_t waitMask;                 // saved without SIGUSR1
    volatile sig_atomic_t replyFlag;   // set by sig_none
    uint32_t context;                  // pending call of the current wait, 0 none
};

// The pointer value a stub returns when its message was not written whole.
#define RPC_CALL_FAILED (reinterpret_cast<void*>(~uintptr_t(0)))

CLNT* prepareCLNT(CLNT* clnt, uint32_t flags, uint32_t program, uint32_t version);
// With RPC_BLOCK and a result buffer, registers a pending call for the buffer
// (resultSize bytes) and the calling thread; its handle is the context.
XDR_RPC_STRUCT* prepareRPCHeader(XDR_RPC_STRUCT* header, const CLNT* clnt, void* resultBuffer,
                                 uint32_t resultSize);
// 0 when the whole message was written, 1 on a short write. Ends the process
// when the arguments do not encode in argumentSize bytes.
int sendRPCRequest(XDR_RPC_STRUCT* header, uint32_t procedure, uint32_t ringFlags, xdrproc_t filter,
                   void* arguments, uint32_t argumentSize);
int writeRPCRing(uint32_t ringFlags, const void* buffer, int length);
void waitReply();
// SIGUSR1's handler: sets the calling thread's reply flag; a thread without
// a wait record gets an error line.
void sig_none(int signal);
// Gives the calling thread its wait record now (the write side must be
// open): a thread that is sent SIGUSR1 for another reason than a reply, as
// the proxy's readers at shutdown, is then woken without an error.
void prepareRPCWaitRecord();

namespace rpcstubapi {
int openRPC();
void closeRPC();
}  // namespace rpcstubapi

// The task id of the calling thread.
uint32_t rpcTaskID();

// ---- pending calls -----------------------------------------------------------

// Copies a reply's encoded result into the live call `context` of thread
// taskID, at most its size, and wakes the thread. 0 (nothing done) when no
// such call is pending.
int deliverRPCReply(uint32_t context, uint32_t taskID, const void* result, uint32_t length);
// Retires a pending call; returns how many result bytes its reply delivered
// (0 when none came).
uint32_t releaseRPCContext(uint32_t context);
// Number of calls pending.
uint32_t pendingRPCCount();

// ---- reply time-out -------------------------------------------------------------

// Sets the calling thread's bound on the reply wait of callRPCStub, in
// milliseconds of board time; 0 (every thread's start value) waits until the
// reply comes. Returns the previous bound.
uint32_t rpc_set_reply_timeout(uint32_t ms);

// ---- the client stub -------------------------------------------------------------

// A stub is its procedure, its argument and result records and the handle's
// flags. The result is heap memory that the caller frees; null when the
// handle does not wait; RPC_CALL_FAILED when the message was not written
// whole, or when the thread's reply time-out ran out before the reply came
// (the call is retired, its buffer freed, "RPC reply time-out (program %u
// procedure %u)" printed). A reply shorter than the result record gives a
// zeroed record whose first word is E_FAIL.
struct RPC_STUB {
    uint32_t procedure;
    xdrproc_t argumentFilter;
    uint32_t argumentSize;  // in-memory size, 1 for no arguments
    xdrproc_t resultFilter;
    uint32_t resultSize;
};

void* callRPCStub(const RPC_STUB& stub, const void* arguments, CLNT* clnt);
