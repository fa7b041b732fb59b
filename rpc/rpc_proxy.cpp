// The RPC proxy: reader threads, dispatch, served-call replies, program 99.
#include "rpc/rpc_proxy.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sched.h>

#include "platform/board.h"
#include "platform/board_handle.h"
#include "platform/pli.h"

namespace {

// Read rings by ring flags (RPC_INTR_RING | RPC_AUDIO_CPU) / 2.
const char* const kReadRings[4] = {"/dev/rpc6", "/dev/rpc7", "/dev/rpc2", "/dev/rpc3"};
// Open from openRPC to closeRPC. Never destroyed: the reader threads may
// still read while the static destructors run at the process's end.
std::array<BoardFd, 4>& g_readFd = *new std::array<BoardFd, 4>;

pthread_mutex_t g_audioRingMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
pthread_mutex_t g_videoRingMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

RPC_READER_CONTEXT* g_audioContext = nullptr;
RPC_READER_CONTEXT* g_videoContext = nullptr;
pthread_t g_audioReaders[3];
pthread_t g_videoReaders[3];
std::atomic<int> g_running{0};

constexpr uint32_t kBackOffUs = 10000;
constexpr uint32_t kDrainChunk = 512;

int ring_index(uint32_t ringFlags) { return int((ringFlags & (RPC_INTR_RING | RPC_AUDIO_CPU)) >> 1); }

enum class ReadOutcome { Dispatched, Retry, BackOff };

// One attempt to read and dispatch a header; the mutex is held on entry and
// released by the dispatch function when the outcome is Dispatched.
ReadOutcome read_one(RPC_READER_CONTEXT* ctx, uint8_t* header)
{
    uint32_t pollFlags = ctx->ringFlags;
    int n = readRPCRing(pollFlags, header, 24);
    if (n == 24) {
        dispatchRPC(ctx->registry, header, pollFlags, ctx->mutex);
        return ReadOutcome::Dispatched;
    }
    if (n > 0) {
        // A short header is a whole (broken) message: never dispatched.
        printf("rpc: short header of %d bytes dropped\n", n);
        return ReadOutcome::Retry;
    }
    uint32_t intrFlags = ctx->ringFlags | RPC_INTR_RING | RPC_BLOCK;
    n = readRPCRing(intrFlags, header, 24);
    if (n == 24) {
        dispatchRPC(ctx->registry, header, intrFlags, ctx->mutex);
        return ReadOutcome::Dispatched;
    }
    if (n > 0) {
        printf("rpc: short header of %d bytes dropped\n", n);
        return ReadOutcome::Retry;
    }
    if (n < 0 && errno == EINTR)
        return ReadOutcome::Retry;
    return ReadOutcome::BackOff;
}

void* rpcReaderThread(void* arg)
{
    auto* ctx = static_cast<RPC_READER_CONTEXT*>(arg);
    auto* header = static_cast<uint8_t*>(malloc(24));
    pli_setThreadName(ctx->ringFlags == RPC_AUDIO_CPU ? "RPC_thread_A" : "RPC_thread_V");
    // SIGUSR1 reaches a reader only to end a blocking read at shutdown. The
    // reader starts with it blocked and takes it once it has the wait record
    // the handler looks for.
    prepareRPCWaitRecord();
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
    struct sched_param param = {};
    param.sched_priority = 1;
    if (board_sched_setscheduler(0, SCHED_FIFO, &param) != 0)
        perror("error in sched_setscheduler");
    while (g_running.load()) {
        pthread_mutex_lock(ctx->mutex);
        ReadOutcome outcome = ReadOutcome::Retry;
        while (g_running.load()) {
            outcome = read_one(ctx, header);
            if (outcome != ReadOutcome::Retry)
                break;
        }
        if (outcome == ReadOutcome::Dispatched)
            continue;
        pthread_mutex_unlock(ctx->mutex);
        // A failing ring is retried later, without the mutex.
        if (outcome == ReadOutcome::BackOff)
            board_usleep(kBackOffUs);
    }
    // The stop's further wake-ups stay pending and go with the thread: its
    // wait record is freed as it ends.
    pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    free(header);
    return nullptr;
}

// Reads up to `count` payload bytes in chunks and drops them; stops at the
// end of the message.
void drain(uint32_t ringFlags, uint32_t count)
{
    uint8_t scratch[kDrainChunk];
    while (count > 0) {
        uint32_t want = count < kDrainChunk ? count : kDrainChunk;
        int n = readRPCRing(ringFlags, scratch, int(want));
        if (n <= 0)
            return;
        count -= uint32_t(n);
        if (uint32_t(n) < want)
            return;
    }
}

void start_readers(RPC_READER_CONTEXT* ctx, pthread_t* threads)
{
    // The readers inherit a mask that blocks SIGUSR1 (see rpcReaderThread).
    sigset_t usr1, saved;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &saved);
    for (int i = 0; i < 3; ++i) {
        if (pthread_create(&threads[i], nullptr, rpcReaderThread, ctx) != 0) {
            printf("initRPCProxy: cannot start a reader thread\n");
            exit(1);
        }
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// Ends the readers: each sees the cleared flag once its read returns, and
// SIGUSR1 interrupts a blocking read of an interrupt ring. Every reader is
// signalled on each round, since the one that blocks may hold the mutex the
// others wait for.
void stop_readers(pthread_t* threads, int count)
{
    bool joined[6] = {};
    for (int left = count; left > 0;) {
        for (int i = 0; i < count; ++i)
            if (!joined[i])
                pthread_kill(threads[i], SIGUSR1);
        struct timespec pause = {0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        for (int i = 0; i < count; ++i) {
            if (!joined[i] && pthread_tryjoin_np(threads[i], nullptr) == 0) {
                joined[i] = true;
                --left;
            }
        }
    }
}

}  // namespace

// ---- rings -----------------------------------------------------------------------------

namespace rpcapi {

int openRPC()
{
    const int order[4] = {2, 3, 0, 1};  // "/dev/rpc2", "/dev/rpc3", "/dev/rpc6", "/dev/rpc7"
    for (int index : order) {
        if (g_readFd[size_t(index)].is_open())
            continue;
        int fd = board_open(kReadRings[index], O_RDONLY);
        if (fd < 0) {
            printf("ERROR; return code from open() is %d\n", fd);
            perror("rpcapi::openRPC");
            fflush(stdout);
            exit(-1);
        }
        g_readFd[size_t(index)].reset(fd);
    }
    return 0;
}

void closeRPC()
{
    for (BoardFd& fd : g_readFd)
        fd.close();
}

}  // namespace rpcapi

int readRPCRing(uint32_t ringFlags, void* buffer, int length)
{
    int fd = g_readFd[size_t(ring_index(ringFlags))].get();
    if ((ringFlags & RPC_INTR_RING) != 0) {
        int flags = board_fcntl(fd, F_GETFL, 0);
        if (flags >= 0) {
            flags = (ringFlags & RPC_BLOCK) != 0 ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
            board_fcntl(fd, F_SETFL, flags);
        }
    }
    return int(board_read(fd, buffer, size_t(length)));
}

// ---- proxy ------------------------------------------------------------------------------

int initRPCProxy(RPC_PROGRAM_NODE* registry)
{
    if (g_audioContext != nullptr)
        return 1;  // already running: its readers serve the registry it was started with
    g_audioContext = static_cast<RPC_READER_CONTEXT*>(calloc(1, sizeof(RPC_READER_CONTEXT)));
    g_videoContext = static_cast<RPC_READER_CONTEXT*>(calloc(1, sizeof(RPC_READER_CONTEXT)));
    if (g_audioContext == nullptr || g_videoContext == nullptr)
        exit(1);
    if (rpcapi::openRPC() != 0 || rpcstubapi::openRPC() != 0)
        exit(1);
    g_running.store(1);
    *g_audioContext = {registry, &g_audioRingMutex, RPC_AUDIO_CPU};
    start_readers(g_audioContext, g_audioReaders);
    *g_videoContext = {registry, &g_videoRingMutex, 0};
    start_readers(g_videoContext, g_videoReaders);
    return 1;
}

int exitRPCProxy()
{
    if (g_audioContext == nullptr)
        return 1;  // not running
    g_running.store(0);
    pthread_t readers[6];
    for (int i = 0; i < 3; ++i) {
        readers[i] = g_audioReaders[i];
        readers[3 + i] = g_videoReaders[i];
    }
    stop_readers(readers, 6);
    RPC_PROGRAM_NODE* registry = g_audioContext != nullptr ? g_audioContext->registry : nullptr;
    freeRPCRegistry(registry);
    free(g_audioContext);
    free(g_videoContext);
    g_audioContext = g_videoContext = nullptr;
    return 1;
}

void dispatchRPC(RPC_PROGRAM_NODE* registry, const void* header24, uint32_t ringFlags, pthread_mutex_t* mutex)
{
    XDR_RPC_STRUCT header;
    XDR xdrs;
    xdrmem_create(&xdrs, const_cast<void*>(header24), 24, XDR_DECODE);
    xdr_rpc_header(&xdrs, &header);
    if (header.parameterSize > RPC_MAX_PARAMETER_SIZE) {
        printf("rpc: payload of %u bytes (program %u procedure %u) dropped\n", header.parameterSize,
               header.programID, header.procedureID);
        drain(ringFlags, header.parameterSize);
        pthread_mutex_unlock(mutex);
        return;
    }
    for (RPC_PROGRAM_NODE* node = registry; node != nullptr; node = node->next) {
        if (node->program == header.programID && node->version == header.versionID) {
            node->dispatch(&header, ringFlags, mutex);
            return;
        }
    }
    dropRPCPayload(&header, ringFlags);
    pthread_mutex_unlock(mutex);
}

RPC_PROGRAM_NODE* registerRPCProgram(RPC_PROGRAM_NODE* registry, uint32_t program, uint32_t version,
                                     RPC_DISPATCH_FUNCTION dispatch)
{
    RPC_PROGRAM_NODE* last = nullptr;
    for (RPC_PROGRAM_NODE* node = registry; node != nullptr; node = node->next) {
        if (node->program == program && node->version == version) {
            printf("(register error! program and version has been registered ");
            return registry;
        }
        last = node;
    }
    auto* node = static_cast<RPC_PROGRAM_NODE*>(malloc(sizeof(RPC_PROGRAM_NODE)));
    if (node == nullptr)
        return registry;
    *node = {program, version, dispatch, nullptr};
    if (last == nullptr)
        return node;
    last->next = node;
    return registry;
}

RPC_PROGRAM_NODE* registerReplyProgram(RPC_PROGRAM_NODE* registry)
{
    return registerRPCProgram(registry, RPC_PROG_REPLY, RPC_VERSION_REPLY, rpcReplyHandler);
}

void freeRPCRegistry(RPC_PROGRAM_NODE* registry)
{
    while (registry != nullptr) {
        RPC_PROGRAM_NODE* next = registry->next;
        free(registry);
        registry = next;
    }
}

int getRPCArgs(const XDR_RPC_STRUCT* header, xdrproc_t filter, void* argumentRecord, uint32_t ringFlags)
{
    uint32_t size = header->parameterSize;
    if (size > RPC_MAX_PARAMETER_SIZE) {
        drain(ringFlags, size);
        return 0;
    }
    auto* buffer = static_cast<uint8_t*>(malloc(size + 1));
    if (buffer == nullptr)
        return 0;
    int n = size == 0 ? 0 : readRPCRing(ringFlags, buffer, int(size));
    if (n != int(size)) {
        printf("read ring buffer error ");
        free(buffer);
        return 0;
    }
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, size, XDR_DECODE);
    if (!filter(&xdrs, argumentRecord)) {
        free(buffer);
        return 0;
    }
    xdrs.operation = XDR_FREE;
    filter(&xdrs, argumentRecord);
    free(buffer);
    return 1;
}

void dropRPCPayload(const XDR_RPC_STRUCT* header, uint32_t ringFlags)
{
    drain(ringFlags, header->parameterSize);
}

void rpcReplyHandler(const XDR_RPC_STRUCT* header, uint32_t ringFlags, pthread_mutex_t* mutex)
{
    uint32_t size = header->parameterSize;
    auto* payload = static_cast<uint8_t*>(malloc(size + 1));
    int n = (payload == nullptr || size == 0) ? 0 : readRPCRing(ringFlags, payload, int(size));
    if (payload == nullptr || n != int(size)) {
        printf("read Ring Buffer error ");
        free(payload);
        pthread_mutex_unlock(mutex);
        return;
    }
    pthread_mutex_unlock(mutex);
    if (size >= 4) {
        uint32_t taskID = 0;
        XDR xdrs;
        xdrmem_create(&xdrs, payload, 4, XDR_DECODE);
        xdr_u_int(&xdrs, &taskID);
        deliverRPCReply(header->context, taskID, payload + 4, size - 4);
    }
    free(payload);
}

void sendRPCReply(uint32_t taskID, uint32_t context, const void* resultRecord, uint32_t resultSize,
                  xdrproc_t filter, uint32_t ringFlags)
{
    auto* buffer = static_cast<uint8_t*>(calloc(1, size_t(resultSize) + 28));
    if (buffer == nullptr)
        return;
    XDR xdrs;
    xdrmem_create(&xdrs, buffer + 24, 4, XDR_ENCODE);
    xdr_u_int(&xdrs, &taskID);
    xdrmem_create(&xdrs, buffer + 28, resultSize, XDR_ENCODE);
    filter(&xdrs, const_cast<void*>(resultRecord));
    XDR_RPC_STRUCT header = {RPC_PROG_REPLY, RPC_VERSION_REPLY, 0, 0, 4 + xdrmem_getpos(&xdrs), context};
    xdrmem_create(&xdrs, buffer, 24, XDR_ENCODE);
    xdr_rpc_header(&xdrs, &header);
    // Reader threads never wait for a reply: the ring is chosen by the flags
    // without preparing a wait.
    writeRPCRing(ringFlags & ~RPC_BLOCK, buffer, int(24 + header.parameterSize));
    free(buffer);
}
