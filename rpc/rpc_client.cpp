// Client side of the DSP remote calls.
#include "rpc/rpc_client.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>

#include "platform/board.h"
#include "platform/board_handle.h"

namespace {

// Write rings by ring flags (RPC_INTR_RING | RPC_AUDIO_CPU) / 2.
const char* const kWriteRings[4] = {"/dev/rpc4", "/dev/rpc5", "/dev/rpc0", "/dev/rpc1"};
// Open from openRPC to closeRPC. Never destroyed: a thread may still call
// while the static destructors run at the process's end.
std::array<BoardFd, 4>& g_writeFd = *new std::array<BoardFd, 4>;

std::mutex g_openLock;
bool g_opened = false;
pthread_key_t g_waitKey;
std::atomic<bool> g_keyReady{false};  // g_waitKey exists
struct sigaction g_previousAction;

// The signal handler reaches the thread's record through this alone.
thread_local RPC_WAIT_RECORD* t_waitRecord = nullptr;

int ring_index(uint32_t ringFlags) { return int((ringFlags & (RPC_INTR_RING | RPC_AUDIO_CPU)) >> 1); }

void free_wait_record(void* record)
{
    t_waitRecord = nullptr;
    free(record);
    pthread_setspecific(g_waitKey, nullptr);
}

RPC_WAIT_RECORD* wait_record(bool create)
{
    if (!g_keyReady.load())
        return nullptr;  // the write side is not open yet
    auto* record = static_cast<RPC_WAIT_RECORD*>(pthread_getspecific(g_waitKey));
    if (record == nullptr && create) {
        record = static_cast<RPC_WAIT_RECORD*>(calloc(1, sizeof(RPC_WAIT_RECORD)));
        if (record == nullptr)
            return nullptr;
        pthread_setspecific(g_waitKey, record);
        t_waitRecord = record;
    }
    return record;
}

// ---- pending calls -------------------------------------------------------------

struct PendingCall {
    void* buffer;
    uint32_t size;
    uint32_t taskID;
    pthread_t thread;
    uint32_t delivered;
    bool done;
};

// A plain mutex and condition, so that a bounded wait can sleep on the board
// clock (board_cond_timedwait); every delivered reply broadcasts the condition.
pthread_mutex_t g_pendingLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_replyCond = PTHREAD_COND_INITIALIZER;
std::unordered_map<uint32_t, PendingCall> g_pending;
uint32_t g_nextContext = 1;

class PendingGuard {
public:
    PendingGuard() { pthread_mutex_lock(&g_pendingLock); }
    ~PendingGuard() { pthread_mutex_unlock(&g_pendingLock); }
    PendingGuard(const PendingGuard&) = delete;
    PendingGuard& operator=(const PendingGuard&) = delete;
};

// Bound of this thread's reply waits in callRPCStub, ms of board time; 0 none.
thread_local uint32_t t_replyTimeoutMs = 0;

uint32_t register_call(void* buffer, uint32_t size)
{
    PendingGuard g;
    uint32_t context = g_nextContext;
    while (context == 0 || g_pending.count(context) != 0)
        ++context;
    g_nextContext = context + 1;
    g_pending[context] = {buffer, size, rpcTaskID(), pthread_self(), 0, false};
    return context;
}

// g_pendingLock held.
bool call_done_locked(uint32_t context)
{
    auto it = g_pending.find(context);
    return it == g_pending.end() || it->second.done;
}

bool call_done(uint32_t context)
{
    PendingGuard g;
    return call_done_locked(context);
}

timespec board_deadline_after(uint32_t ms)
{
    timespec t;
    board_clock_gettime(CLOCK_REALTIME, &t);
    t.tv_sec += time_t(ms / 1000);
    t.tv_nsec += long(ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

bool before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Steps of a bounded wait: on the tests' virtual clock each unanswered step
// costs a little real time, so a peer that is merely slow still answers
// within the bound.
constexpr uint32_t kReplyWaitStepMs = 100;

// Sleeps until the pending call `context` has its reply or the board clock
// reaches `deadline`; true when the reply came.
bool wait_call_until(uint32_t context, const timespec& deadline)
{
    PendingGuard g;
    for (;;) {
        if (call_done_locked(context))
            return true;
        timespec step = board_deadline_after(kReplyWaitStepMs);
        if (!before(step, deadline))
            step = deadline;
        if (board_cond_timedwait(&g_replyCond, &g_pendingLock, &step) == ETIMEDOUT && !before(step, deadline))
            return call_done_locked(context);
    }
}

// waitReply with a bound of `timeoutMs` of board time: true when the reply
// came. SIGUSR1 stays blocked while the thread sleeps on the condition; the
// wake-up that came with a reply is taken when the mask is restored and only
// sets the reply flag, which the thread's next waiting write clears.
bool wait_reply_bounded(uint32_t timeoutMs)
{
    RPC_WAIT_RECORD* record = wait_record(false);
    if (record == nullptr || record->context == 0) {
        waitReply();  // nothing to track: the unbounded wait reports it
        return true;
    }
    bool replied = wait_call_until(record->context, board_deadline_after(timeoutMs));
    record->context = 0;
    pthread_sigmask(SIG_SETMASK, &record->saved, nullptr);
    return replied;
}

}  // namespace

uint32_t rpcTaskID() { return uint32_t(syscall(SYS_gettid)); }

int deliverRPCReply(uint32_t context, uint32_t taskID, const void* result, uint32_t length)
{
    PendingGuard g;
    auto it = g_pending.find(context);
    if (it == g_pending.end() || it->second.taskID != taskID || it->second.done) {
        printf("drop reply: no pending call 0x%x of task %u\n", context, taskID);
        return 0;
    }
    PendingCall& call = it->second;
    uint32_t n = length < call.size ? length : call.size;
    memcpy(call.buffer, result, n);
    call.delivered = n;
    call.done = true;
    // Signalled under the lock: the caller cannot retire the call and end
    // before its wake-up is sent.
    pthread_kill(call.thread, SIGUSR1);
    pthread_cond_broadcast(&g_replyCond);
    return 1;
}

uint32_t releaseRPCContext(uint32_t context)
{
    if (context == 0)
        return 0;
    PendingGuard g;
    auto it = g_pending.find(context);
    if (it == g_pending.end())
        return 0;
    uint32_t delivered = it->second.done ? it->second.delivered : 0;
    g_pending.erase(it);
    return delivered;
}

uint32_t pendingRPCCount()
{
    PendingGuard g;
    return uint32_t(g_pending.size());
}

uint32_t rpc_set_reply_timeout(uint32_t ms)
{
    uint32_t previous = t_replyTimeoutMs;
    t_replyTimeoutMs = ms;
    return previous;
}

// ---- handles and header ------------------------------------------------------------

CLNT* prepareCLNT(CLNT* clnt, uint32_t flags, uint32_t program, uint32_t version)
{
    clnt->flags = flags;
    clnt->program = program;
    clnt->version = version;
    return clnt;
}

XDR_RPC_STRUCT* prepareRPCHeader(XDR_RPC_STRUCT* header, const CLNT* clnt, void* resultBuffer, uint32_t resultSize)
{
    bool block = (clnt->flags & RPC_BLOCK) != 0;
    header->programID = clnt->program;
    header->versionID = clnt->version;
    header->procedureID = 0;
    header->taskID = block ? rpcTaskID() : 0;
    header->parameterSize = 0;
    header->context = 0;
    if (block && resultBuffer != nullptr) {
        header->context = register_call(resultBuffer, resultSize);
        if (RPC_WAIT_RECORD* record = wait_record(true))
            record->context = header->context;
    }
    return header;
}

// ---- sending ------------------------------------------------------------------------

int sendRPCRequest(XDR_RPC_STRUCT* header, uint32_t procedure, uint32_t ringFlags, xdrproc_t filter,
                   void* arguments, uint32_t argumentSize)
{
    header->procedureID = procedure;
    // Zero-filled, so that padding bytes on the wire are zero.
    auto* buffer = static_cast<uint8_t*>(calloc(1, size_t(argumentSize) + 24));
    if (buffer == nullptr) {
        printf("XDR error ");
        exit(1);
    }
    XDR xdrs;
    xdrmem_create(&xdrs, buffer + 24, argumentSize, XDR_ENCODE);
    if (!filter(&xdrs, arguments)) {
        printf("XDR error ");
        fflush(stdout);
        exit(1);
    }
    header->parameterSize = xdrmem_getpos(&xdrs);
    xdrmem_create(&xdrs, buffer, 24, XDR_ENCODE);
    if (!xdr_rpc_header(&xdrs, header)) {
        printf(" XDR_RPC_STRUCT error ");
        fflush(stdout);
        exit(1);
    }
    int length = int(24 + header->parameterSize);
    int count = writeRPCRing(ringFlags, buffer, length);
    free(buffer);
    if (count != length) {
        printf("cnt: %d, size_ToShm: %d\n", count, length);
        return 1;
    }
    return 0;
}

int writeRPCRing(uint32_t ringFlags, const void* buffer, int length)
{
    int fd = g_writeFd[size_t(ring_index(ringFlags))].get();
    RPC_WAIT_RECORD* record = wait_record(true);
    if ((ringFlags & RPC_BLOCK) != 0 && record != nullptr) {
        // Blocked before the write: a reply that comes at once stays pending
        // until the thread sleeps in waitReply.
        sigemptyset(&record->blocked);
        sigaddset(&record->blocked, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &record->blocked, &record->saved);
        record->replyFlag = 0;
    }
    return int(board_write(fd, buffer, size_t(length)));
}

// ---- waiting ----------------------------------------------------------------------------

void waitReply()
{
    RPC_WAIT_RECORD* record = wait_record(false);
    if (record == nullptr) {
        printf("**********Error in waitReply**********");
        return;
    }
    record->waitMask = record->saved;
    sigdelset(&record->waitMask, SIGUSR1);
    for (;;) {
        if (record->replyFlag != 0) {
            // A stray wake-up (a late reply of an earlier call, a signal of
            // the proxy's shutdown) does not end the wait of this call.
            if (record->context == 0 || call_done(record->context))
                break;
            record->replyFlag = 0;
        }
        sigsuspend(&record->waitMask);
    }
    record->context = 0;
    pthread_sigmask(SIG_SETMASK, &record->saved, nullptr);
}

// Runs in the woken thread; sets the flag and nothing else.
void sig_none(int)
{
    RPC_WAIT_RECORD* record = t_waitRecord;
    if (record == nullptr) {
        // write(2) is safe in a signal handler; printf is not.
        static const char kNoRecord[] = "**********Error in sig_none**********\n";
        ssize_t written = write(STDOUT_FILENO, kNoRecord, sizeof kNoRecord - 1);
        (void)written;
        return;
    }
    record->replyFlag = 1;
}

void prepareRPCWaitRecord() { wait_record(true); }

// ---- opening the write side ----------------------------------------------------------------

namespace rpcstubapi {

int openRPC()
{
    std::lock_guard<std::mutex> g(g_openLock);
    if (g_opened)
        return 0;
    const int order[4] = {2, 3, 0, 1};  // "/dev/rpc0", "/dev/rpc1", "/dev/rpc4", "/dev/rpc5"
    for (int index : order) {
        int fd = board_open(kWriteRings[index], O_WRONLY);
        if (fd < 0) {
            printf("ERROR; return code from open() is %d\n", fd);
            perror("rpcstubapi::openRPC");
            fflush(stdout);
            exit(-1);
        }
        g_writeFd[size_t(index)].reset(fd);
    }
    int rc = pthread_key_create(&g_waitKey, free_wait_record);
    if (rc != 0) {
        printf("ERROR; return code from pthread_key_create() is %d\n", rc);
        closeRPC();
        fflush(stdout);
        exit(-1);
    }
    g_keyReady.store(true);
    struct sigaction action = {};
    action.sa_handler = sig_none;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // interrupted system calls are not restarted
    sigaction(SIGUSR1, &action, &g_previousAction);
    g_opened = true;
    return 0;
}

void closeRPC()
{
    for (BoardFd& fd : g_writeFd)
        fd.close();
}

}  // namespace rpcstubapi

// ---- the client stub --------------------------------------------------------------------------

void* callRPCStub(const RPC_STUB& stub, const void* arguments, CLNT* clnt)
{
    bool block = (clnt->flags & RPC_BLOCK) != 0;
    void* result = nullptr;
    if (block) {
        result = calloc(1, stub.resultSize);
        if (result == nullptr)
            return RPC_CALL_FAILED;
    }
    XDR_RPC_STRUCT header;
    prepareRPCHeader(&header, clnt, result, stub.resultSize);
    // Encoding only reads the record.
    if (sendRPCRequest(&header, stub.procedure, clnt->flags, stub.argumentFilter, const_cast<void*>(arguments),
                       stub.argumentSize) != 0) {
        releaseRPCContext(header.context);
        free(result);
        return RPC_CALL_FAILED;
    }
    if (!block)
        return nullptr;
    bool replied = true;
    if (t_replyTimeoutMs == 0)
        waitReply();
    else
        replied = wait_reply_bounded(t_replyTimeoutMs);
    // Retired before the buffer can go: a reply that comes later is dropped.
    uint32_t delivered = releaseRPCContext(header.context);
    if (!replied && delivered == 0) {
        printf("RPC reply time-out (program %u procedure %u)\n", clnt->program, stub.procedure);
        free(result);
        return RPC_CALL_FAILED;
    }
    if (delivered < stub.resultSize) {
        memset(result, 0, stub.resultSize);
        if (stub.resultSize >= sizeof(HRESULT)) {
            HRESULT failed = E_FAIL;
            memcpy(result, &failed, sizeof failed);
        }
        return result;
    }
    XDR xdrs;
    xdrmem_create(&xdrs, result, stub.resultSize, XDR_DECODE);
    stub.resultFilter(&xdrs, result);
    return result;
}
