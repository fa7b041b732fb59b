// The muxer's side of an encoder under test and a flow that keeps the
// events it is given.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "../filters/filters_fixture.h"
#include "filters/CMemRingAllocator.h"
#include "filters/CReadPointerHandle.h"
#include "sim/dsp/audio_encoder_agent.h"
#include "sim/dsp/rpc_dsp.h"

namespace recording_test {

// The argument words of the system's calls of one agent procedure, in order.
inline std::vector<std::vector<uint32_t>> AgentCalls(const sim::DspPeer& peer, uint32_t program, uint32_t procedure)
{
    std::vector<std::vector<uint32_t>> out;
    for (const auto& m : peer.calls_of(program, procedure))
        out.push_back(sim::rpc_argument_words(m));
    return out;
}

// The peer answers `status` to every call of the procedure.
inline void AnswerStatus(sim::DspPeer& peer, uint32_t procedure, uint32_t status)
{
    peer.set_answer(procedure, [status](const sim::RpcBytes&) {
        sim::RpcBytes b;
        sim::rpc_append_word(b, status);
        return b;
    });
}

// `call` on a thread of its own, with the peer holding its next reply until
// the call's wait for it is over (a wait that does not end is let go past
// 10 s of board time, which its steps move on): what the call answered and
// the board time it took.
struct HeldReplyCall {
    HRESULT answer;
    int64_t waitedMs;
};
inline HeldReplyCall CallWithHeldReply(sim::DspPeer& peer, const std::function<HRESULT()>& call)
{
    peer.inject(sim::DspPeer::Fault::HoldReply);
    std::atomic<HRESULT> answer{0};
    const int64_t before = filters_test::BoardNowMs();
    Printed([&] {
        std::thread caller([&] { answer = call(); });
        Eventually([&] { return answer.load() != 0 || filters_test::BoardNowMs() - before > 10000; });
        if (answer.load() == 0)
            peer.release_held();  // lets a wait that does not end go on
        caller.join();
        peer.release_held();
    });
    return {answer.load(), filters_test::BoardNowMs() - before};
}

// The muxer's input pin: its ring is the encoder's stream ring; it keeps the
// records and the frames it receives and consumes the frames at once.
// `refuseCall` refuses that one private-info call (counting from 1).
class MuxPin : public CBaseInputPin {
public:
    explicit MuxPin(long ringSize) : ring(false)
    {
        ring.SetBuffer(nullptr, ringSize);
        SetAllocator(&ring);
    }
    HRESULT PrivateInfo(BYTE* data, int length) override
    {
        ++infoCalls;
        if (infoCalls == refuseCall)
            return S_FALSE;
        records.emplace_back(data, data + length);
        return S_OK;
    }
    HRESULT Receive(BYTE* data, long length) override
    {
        std::vector<uint8_t> frame;
        BYTE* begin = nullptr;
        long size = 0;
        ring.GetBuffer(&begin, &size);
        BYTE* p = data;
        for (long i = 0; i < length; ++i) {
            frame.push_back(*p++);
            if (p >= begin + size)
                p = begin;
        }
        frames.push_back(frame);
        ring.SetReadPointer(0, p);
        return S_OK;
    }
    // The muxer's reader of the stream ring, once the ring is committed.
    void TakeReader()
    {
        IReadPointerHandle* handle = nullptr;
        ring.GetReadPointerHandle(&handle, this);
    }
    HRESULT EndOfStream(unsigned int id) override
    {
        eos.push_back(id);
        return S_OK;
    }
    // Records of one type, as words.
    std::vector<std::vector<int32_t>> Records(int32_t type)
    {
        std::vector<std::vector<int32_t>> out;
        for (auto& r : records) {
            std::vector<int32_t> w(r.size() / 4);
            memcpy(w.data(), r.data(), w.size() * 4);
            if (!w.empty() && w[0] == type)
                out.push_back(w);
        }
        return out;
    }
    // Records of one type, as their bytes.
    std::vector<std::vector<uint8_t>> RecordBytes(int32_t type)
    {
        std::vector<std::vector<uint8_t>> out;
        for (auto& r : records) {
            int32_t t = 0;
            if (r.size() >= 4)
                memcpy(&t, r.data(), 4);
            if (t == type)
                out.push_back(r);
        }
        return out;
    }

    CMemRingAllocator ring;
    int infoCalls = 0;
    int refuseCall = -1;
    std::vector<std::vector<uint8_t>> records;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<unsigned> eos;
};

// A flow manager that keeps every event, with its payload, and answers a
// set result.
class EventFlow : public filters_test::TestFlowManager {
public:
    HRESULT Notify(long code, long size, long* params) override
    {
        events.push_back(code);
        payloads.emplace_back(params != nullptr ? std::vector<long>(params, params + size) : std::vector<long>{});
        return result;
    }
    std::vector<long> events;
    std::vector<std::vector<long>> payloads;
    HRESULT result = S_OK;
};

}  // namespace recording_test
