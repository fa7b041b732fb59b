// The audio encoder agent's message ring as the encoder's drain meets it:
// the input is written into the shared message ring 128 bytes at a time
// (big-endian words, any type, any field) and drained into a muxer pin after
// each piece, with the stream ring's bytes as they are. An input that ends
// inside an entry is drained once as it stands and then completed with
// zeros, so each input starts on an entry boundary.
#include <cstdlib>

#include "filters/CReadPointerHandle.h"
#include "fuzz/filter_support.h"
#include "fuzz/fuzz_support.h"
#include "recording/CAudioEncoderFilter.h"
#include "sim/dsp/audio_encoder_agent.h"
#include "sim/dsp/dsp_ring.h"
#include "sim/dsp/rpc_dsp.h"

namespace {

constexpr long kStreamRing = 65536;
constexpr size_t kEntry = sim::AudioEncoderAgent::kEntryBytes;
constexpr AUDIO_MODULE_TYPE kAc3Encoder = 24;

struct Rig {
    fuzz::ConsoleFilter muxFilter;
    fuzz::StreamMuxPin pin{kStreamRing};
    StubFlowManager flow{S_OK};  // takes every event
    CAudioEncoderFilter* encoder = nullptr;
    sim::AudioEncoderAgent* agent = nullptr;
};

// One encoder recording into one muxer pin for the whole process.
Rig* rig()
{
    static Rig* r = [] {
        fuzz::rpc_proxy_once();
        Rig* made = new Rig;
        char pinName[] = "DVD Mux Audio In";
        made->muxFilter.AddPin(&made->pin, pinName);
        made->encoder = new CAudioEncoderFilter(kAc3Encoder);
        if (made->encoder->OutputPin()->Connect(&made->pin, nullptr) != S_OK)
            abort();
        IReadPointerHandle* handle = nullptr;
        made->pin.ring.GetReadPointerHandle(&handle, &made->pin);
        made->muxFilter.Run();
        char flowName[] = "Audio Encoder";
        made->encoder->JoinFlow(&made->flow, flowName);
        made->agent = new sim::AudioEncoderAgent(sim::audio_dsp());
        if (!made->agent->bind(int32_t(made->encoder->GetInstanceID())))
            abort();
        if (made->encoder->StartEncoder() != S_OK)
            abort();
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
        size_t piece = size - at < kEntry ? size - at : kEntry;
        size_t written = ring.write(data + at, piece);
        r->encoder->DeliverAudioFrame();
        if (written == 0)
            break;  // the drain took nothing: the ring stays full
        at += written;
    }
    size_t tail = at % kEntry;
    if (tail != 0) {
        uint8_t zeros[kEntry] = {};
        ring.write(zeros, kEntry - tail);
        r->encoder->DeliverAudioFrame();
    }
    // The peer's message log would grow with every input.
    sim::audio_dsp().reset();
    return 0;
}
