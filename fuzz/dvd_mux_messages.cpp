// The program muxer's input as the encoders hand it over: each step of the
// input is a selector byte (low two bits: 0 video message, 1 audio message,
// 2 data, 3 end of stream; bit 2 picks the audio input for data and end of
// stream), a length byte and, for messages, that many bytes of the record
// (any type, any field; a frame record is offered with the length it
// claims). A data step delivers 16 times its length byte from the input
// ring's current write position; the input's next bytes (as many as it
// holds, up to the delivery's length) are written there first, round the
// ring's end as an encoder writes them, so the muxer's reader of sequence
// headers reads them. The muxer's state carries over between inputs until
// an audio end before any video resets it. Each delivery and end of stream
// runs the main step, which writes packs into the sink's samples.
#include <algorithm>
#include <cstring>
#include <vector>

#include "filters/CFilter.h"
#include "filters/CMemListAllocator.h"
#include "filters/CPin.h"
#include "fuzz/fuzz_support.h"
#include "recording/CDVDProgMux.h"

namespace {

class SinkPin : public CBaseInputPin {
public:
    SinkPin() : list(true) { SetAllocator(&list); }
    CMemListAllocator list;
};

struct Rig {
    CBaseFilter upstream, downstream;
    CBaseOutputPin video, audio;
    SinkPin sink;
    CDVDProgMuxFilter* mux = nullptr;
};

Rig* rig()
{
    static Rig* r = [] {
        Rig* made = new Rig;
        char v[] = "video", a[] = "audio", s[] = "sink";
        made->upstream.AddPin(&made->video, v);
        made->upstream.AddPin(&made->audio, a);
        made->downstream.AddPin(&made->sink, s);
        made->mux = new CDVDProgMuxFilter(0, 0);
        MEDIA_TYPE vt = {4, 85, 0, 0, nullptr, 0}, at = {3, 17, 0, 0, nullptr, 0}, dt = {9, 87, 0, 0, nullptr, 0};
        if (made->video.Connect(made->mux->VideoInPin(), &vt) != S_OK ||
            made->audio.Connect(made->mux->MainAudioInPin(), &at) != S_OK ||
            made->mux->DataOutPin()->Connect(&made->sink, &dt) != S_OK ||
            made->sink.list.Commit() != S_OK || made->mux->Pause(FILTER_FLOW_RUN) != S_OK ||
            made->mux->Run() != S_OK)
            abort();
        // Stopped after the run's set-up (rings committed, readers taken):
        // the main step never waits for output samples, and a sample
        // handed to the stopped sink goes straight back to its list.
        made->mux->Stop();
        return made;
    }();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    Rig* r = rig();
    CDVDProgMuxFilter* mux = r->mux;
    size_t at = 0;
    while (at + 2 <= size) {
        uint8_t select = data[at];
        size_t length = data[at + 1];
        at += 2;
        int op = select & 3;
        CDVDProgramMuxInputPin* pin = (select & 4) != 0 || op == 1 ? mux->MainAudioInPin() : mux->VideoInPin();
        if (op <= 1) {
            if (length > size - at)
                length = size - at;
            std::vector<BYTE> record(data + at, data + at + length);
            pin->PrivateInfo(record.empty() ? nullptr : record.data(), int(length));
            at += length;
        } else if (op == 2) {
            // The encoders deliver pictures and frames that lie in the ring.
            MUX_INPUT_RING& ring = mux->Context()->inRing[pin->InputIndex()];
            BYTE* begin = nullptr;
            long ringSize = 0;
            mux->ReadHandle(pin->InputIndex())->GetBuffer(&begin, &ringSize);
            BYTE* p = ring.pWrite != nullptr ? ring.pWrite : begin;
            const size_t delivery = length * 16;
            const size_t bytes = std::min(delivery, size - at);
            for (size_t i = 0, offset = size_t(p - begin); i < bytes && ringSize > 0; ++i)
                begin[(offset + i) % size_t(ringSize)] = data[at + i];
            at += bytes;
            pin->Receive(p, long(delivery));
        } else {
            pin->EndOfStream(0);
        }
    }
    return 0;
}
