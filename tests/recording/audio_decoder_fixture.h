// An audio decoder between an upstream source pin and a host sink, its
// simulated agent and a flow that keeps its events.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../rpc/rpc_fixture.h"
#include "recording/CAudioDecoder.h"
#include "recording_fixture.h"
#include "sim/dsp/audio_decoder_agent.h"
#include "sim/dsp/audio_encoder_agent.h"

namespace audio_decoder_test {

using Words = std::vector<uint32_t>;

// The host's reader of the decoder's output: a multi-channel input pin of a
// filter that is no audio filter; it logs what reaches it.
class HostSink : public CAudioMultiInputPin {
public:
    using CAudioMultiInputPin::PrivateInfo;
    HRESULT PrivateInfo(int infoType, BYTE*, int length) override
    {
        log.push_back("info " + std::to_string(infoType) + " " + std::to_string(length));
        return S_OK;
    }
    HRESULT EndOfStream(unsigned int id) override
    {
        log.push_back("eos " + std::to_string(id));
        return S_OK;
    }
    HRESULT Flush() override
    {
        log.push_back("flush");
        return S_OK;
    }
    std::vector<std::string> log;
};

class AudioDecoderTest : public RpcTest {
protected:
    void SetUp() override
    {
        RpcTest::SetUp();
        // The decoder's pool entries name memory that the board reset freed.
        CMemRingAllocator::ForgetBufferPool();
        filters_test::AddPin(upFilter, up, "Audio Source Out");
        filters_test::AddPin(sinkFilter, sink, "Audio Out In");
        Build();
    }
    void TearDown() override
    {
        sinkFilter.SetState(FILTER_STOPPED);
        Printed([&] { dec.reset(); });
        rpc_set_reply_timeout(0);
        RpcTest::TearDown();
    }

    void Build()
    {
        Printed([&] { dec = std::make_unique<CAudioDecFilter>(); });
        id = uint32_t(dec->GetInstanceID());
        filters_test::JoinFlow(*dec, &flow, "Audio Decoder");
        agent.bind(int32_t(id));  // the instance for its calls; rings come with Start
    }
    void Rebuild()
    {
        sinkFilter.SetState(FILTER_STOPPED);
        Printed([&] { dec.reset(); });
        Build();
    }
    void Connect()
    {
        ASSERT_EQ(up.Connect(dec->InputPin(), nullptr), S_OK);
        ASSERT_EQ(dec->OutputPin()->Connect(&sink, nullptr), S_OK);
        sinkFilter.SetState(FILTER_RUNNING);
    }
    // Connected and paused once: the agent knows the rings.
    void Start()
    {
        Connect();
        Printed([&] { ASSERT_EQ(dec->Pause(FILTER_FLOW_PAUSE), S_OK); });
        ASSERT_TRUE(agent.bind(int32_t(id)));
    }

    std::vector<Words> Calls(uint32_t procedure) { return recording_test::AgentCalls(audio(), 201, procedure); }
    void Answer(uint32_t procedure, uint32_t status) { recording_test::AnswerStatus(audio(), procedure, status); }
    static uint32_t Header(CMemRingAllocator* ring)
    {
        long physical = 0;
        ring->GetBufferHeader(nullptr, &physical);
        return uint32_t(physical);
    }
    uint32_t InputWritePhysical() { return dec->InputRing()->ToPhysical(dec->InputRing()->GetWritePointer()); }
    BYTE* CommandLower()
    {
        BYTE* begin = nullptr;
        dec->CommandRing()->GetBuffer(&begin, nullptr);
        return begin;
    }

    // As the upstream filter writes: into the input ring, then the write pointer.
    void WriteInput(const std::vector<uint8_t>& data)
    {
        CMemRingAllocator* ring = dec->InputRing();
        BYTE* wp = nullptr;
        ASSERT_NE(ring->RequestWriteSpace(&wp, nullptr, long(data.size()), 0), E_FAIL);
        BYTE* begin = nullptr;
        long size = 0;
        ring->GetBuffer(&begin, &size);
        for (uint8_t b : data) {
            *wp++ = b;
            if (wp == begin + size)
                wp = begin;
        }
        ring->SetWritePointer(wp);
    }
    // The records the agent reads; none may fail its checks.
    std::vector<sim::AudioDecoderAgent::Command> ReadCommands()
    {
        std::string error;
        auto commands = agent.read_commands(&error);
        EXPECT_EQ(error, "");
        return commands;
    }
    // The sink reads the output ring and its channel rings through slot 0.
    void TakeOutputReaders()
    {
        IReadPointerHandle* handle = nullptr;
        dec->OutputRing()->GetReadPointerHandle(&handle, &sink);
        for (int i = 1; i < CAudioDecFilter::kChannels; ++i)
            dec->ChannelRing(i)->GetReadPointerHandle(&handle, &sink);
    }
    std::vector<uint8_t> ReadOutput(CMemRingAllocator* ring)
    {
        BYTE* rp = nullptr;
        long available = 0;
        ring->GetReadInfo(0, &rp, &available);
        BYTE* begin = nullptr;
        long size = 0;
        ring->GetBuffer(&begin, &size);
        std::vector<uint8_t> out;
        for (long i = 0; i < available; ++i) {
            out.push_back(*rp++);
            if (rp == begin + size)
                rp = begin;
        }
        ring->SetReadPointer(0, rp);
        return out;
    }
    // True when the system answered the agent's call.
    template <class Call>
    bool Reported(Call call)
    {
        return call().has_value();
    }

    filters_test::TestFilter upFilter;
    filters_test::TestOutputPin up;
    filters_test::TestFilter sinkFilter;
    HostSink sink;
    recording_test::EventFlow flow;
    std::unique_ptr<CAudioDecFilter> dec;
    uint32_t id = 0;
    sim::AudioDecoderAgent agent{audio()};
};

}  // namespace audio_decoder_test
