// A simulated board with the RPC proxy running and the installer's registry
// of served programs (98, 300, 202, 99).
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <pthread.h>
#include <string>
#include <vector>

#include "../common/board_fixture.h"
#include "platform/pli_rpc_server.h"
#include "rpc/rpc_client.h"
#include "rpc/rpc_proxy.h"
#include "rpc/rpc_to_system.h"
#include "sim/dsp/rpc_dsp.h"
#include "sim/dsp/rpc_rings.h"

class RpcTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        // A request an earlier test left not written whole keeps SIGUSR1
        // blocked in this thread; every test starts with it open.
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
        RPC_PROGRAM_NODE* registry = pli_registerRemoteMalloc(nullptr);
        registry = VIDEO_RPC_ToSystem_0_register(registry);
        registry = AUDIO_RPC_ToSystem_0_register(registry);
        registry = registerReplyProgram(registry);
        registry_ = registry;
        ASSERT_EQ(initRPCProxy(registry), 1);
    }

    // The readers end before the board goes away.
    void TearDown() override
    {
        exitRPCProxy();
        BoardTest::TearDown();
    }

    static sim::DspPeer& video() { return sim::video_dsp(); }
    static sim::DspPeer& audio() { return sim::audio_dsp(); }
    static sim::RpcRing& ring(int n) { return sim::rpc_ring(n); }

    // A call of the DSP and its reply (program 99), if one comes.
    static std::optional<sim::RpcBytes> call(sim::DspPeer& peer, sim::DspCall c, int timeout_ms = 2000)
    {
        peer.send(c);
        return peer.wait_reply(c.context, timeout_ms);
    }

    static sim::RpcBytes word(uint32_t v)
    {
        sim::RpcBytes b;
        sim::rpc_append_word(b, v);
        return b;
    }

    RPC_PROGRAM_NODE* registry_ = nullptr;
};
