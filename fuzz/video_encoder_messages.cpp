// The video encoder agent's message ring as the encoder's drain meets it:
// the input is written into the shared message ring 128 bytes at a time
// (big-endian words, any type, any field) and drained into a muxer pin after
// each piece, with the stream ring's bytes as they are. An input that ends
// inside a message is drained once as it stands and then completed with
// zeros, so each input starts on a message boundary.
#include <cstring>
#include <vector>

#include "filters/CFilter.h"
#include "filters/CFlowManager.h"
#include "filters/CMemRingAllocator.h"
#include "filters/CReadPointerHandle.h"
#include "fuzz/filter_support.h"
#include "fuzz/fuzz_support.h"
#include "recording/CVideoEncoderFilter.h"
#include "sim/dsp/dsp_ring.h"
#include "sim/dsp/rpc_dsp.h"
#include "sim/dsp/rpc_rings.h"
#include "sim/dsp/video_encoder_agent.h"

namespace {

constexpr long kStreamRing = 65536;
constexpr size_t kMessage = sim::VideoEncoderAgent::kMessageBytes;

struct Rig {
    fuzz::ConsoleFilter muxFilter;
    fuzz::StreamMuxPin pin{kStreamRing};
    StubFlowManager flow{S_OK};  // takes every event
    CVideoEncoderFilter* encoder = nullptr;
    sim::VideoEncoderAgent* agent = nullptr;
};

// One encoder recording into one muxer pin for the whole process.
Rig* rig()
{
    static Rig* r = [] {
        fuzz::rpc_proxy_once();
        Rig* made = new Rig;
        char pinName[] = "DVD Mux Video In";
        made->muxFilter.AddPin(&made->pin, pinName);
        made->encoder = new CVideoEncoderFilter(false, 0, 1);
        if (made->encoder->MuxerPin()->Connect(&made->pin, nullptr) != S_OK)
            abort();
        IReadPointerHandle* handle = nullptr;
        made->pin.ring.GetReadPointerHandle(&handle, &made->pin);
        made->muxFilter.Run();
        char flowName[] = "Video Encoder";
        made->encoder->JoinFlow(&made->flow, flowName);
        made->agent = new sim::VideoEncoderAgent(sim::video_dsp());
        if (!made->agent->bind(int32_t(made->encoder->AgentInstanceID())))
            abort();
        if (made->encoder->StartEncode() != S_OK)
            abort();
        made->agent->pump();
        made->encoder->DeliverVideoFrame(0, 0);
        return made;
    }();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    Rig* r = rig();
    sim::DspRing ring(sim::Board::get().mem(), r->agent->message_header());
    size_t at = 0;
    while (at < size) {
        size_t piece = size - at < kMessage ? size - at : kMessage;
        size_t written = ring.write(data + at, piece);
        r->encoder->DeliverVideoFrame(0, 0);
        if (written == 0)
            break;  // the drain took nothing: the ring stays full
        at += written;
    }
    size_t tail = at % kMessage;
    if (tail != 0) {
        uint8_t zeros[kMessage] = {};
        ring.write(zeros, kMessage - tail);
        r->encoder->DeliverVideoFrame(0, 0);
    }
    // The peer's message log would grow with every input.
    sim::video_dsp().reset();
    return 0;
}
