// The RPC wire as the proxy's readers meet it: a message (24-byte header
// and payload) arrives on a DSP's poll ring and is dispatched to the served
// programs (98 remote memory, 202 and 300 the audio and video callbacks,
// 99 replies). The first input byte picks the ring and, unless its top bit
// is set, the program and version of a registered node; the rest is the
// message with any procedure and any announced length.
#include <cstring>
#include <pthread.h>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/pli_rpc_server.h"
#include "rpc/rpc_client.h"
#include "rpc/rpc_proxy.h"
#include "rpc/rpc_to_system.h"
#include "sim/dsp/rpc_rings.h"

namespace {

RPC_PROGRAM_NODE* registry()
{
    static RPC_PROGRAM_NODE* r = [] {
        RPC_PROGRAM_NODE* reg = pli_registerRemoteMalloc(nullptr);
        reg = VIDEO_RPC_ToSystem_0_register(reg);
        reg = AUDIO_RPC_ToSystem_0_register(reg);
        reg = registerReplyProgram(reg);
        rpcapi::openRPC();
        rpcstubapi::openRPC();
        return reg;
    }();
    return r;
}

void put_be32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    RPC_PROGRAM_NODE* reg = registry();
    fuzz::Input in = fuzz::split(data, size);
    if (in.size < 24)
        return 0;
    std::vector<uint8_t> message(in.data, in.data + in.size);
    if ((in.select & 0x80) == 0) {
        int nodes = 0;
        for (RPC_PROGRAM_NODE* n = reg; n != nullptr; n = n->next)
            ++nodes;
        RPC_PROGRAM_NODE* pick = reg;
        for (int i = (in.select & 0x3f) % nodes; i > 0; --i)
            pick = pick->next;
        put_be32(&message[0], pick->program);
        put_be32(&message[4], pick->version);
    }
    const uint32_t ringFlags = (in.select & 0x40) != 0 ? uint32_t(RPC_AUDIO_CPU) : 0u;
    const int ring = (ringFlags & RPC_AUDIO_CPU) != 0 ? 2 : 6;  // the poll rings read
    sim::RpcRings::get().reset_all();
    sim::rpc_ring(ring).push(sim::RpcBytes(message.begin(), message.end()));

    // As a reader does: the header from the ring, then the dispatch, which
    // releases the ring's mutex.
    static pthread_mutex_t mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    uint8_t header[24];
    pthread_mutex_lock(&mutex);
    if (readRPCRing(ringFlags, header, 24) == 24)
        dispatchRPC(reg, header, ringFlags, &mutex);
    else
        pthread_mutex_unlock(&mutex);
    sim::RpcRings::get().reset_all();
    return 0;
}
