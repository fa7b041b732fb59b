// The audio decoder agent's reports as the program-202 handlers hand them to
// the decoder: a sequence of steps, each a selector byte and the words of
// the call (big-endian). Selector bits 0-1 choose procedure 1 (a value),
// 2 (a flush of a pin), 3 (end of stream of a pin) or 52 (a request and 16
// data words); bit 2 the decoder whose output pin is connected to a host
// reader; bit 3 has the flow refuse its events. The instance id is always
// the chosen decoder's: an unknown id is the handlers' own fuzz target.
#include <cstring>

#include "filters/CAudioFilter.h"
#include "filters/smw_rpc.h"
#include "fuzz/filter_support.h"
#include "fuzz/fuzz_support.h"
#include "recording/CAudioDecoder.h"
#include "sim/dsp/rpc_dsp.h"

namespace {

// Takes whatever the decoder passes downstream.
class HostPin : public CAudioMultiInputPin {
public:
    using CAudioMultiInputPin::PrivateInfo;
    HRESULT PrivateInfo(int, BYTE*, int) override { return S_OK; }
    HRESULT EndOfStream(unsigned int) override { return S_OK; }
    HRESULT Flush() override { return S_OK; }
};

struct Rig {
    fuzz::ConsoleFilter hostFilter;
    HostPin host;
    StubFlowManager flow{S_OK};  // takes every event
    CAudioDecFilter* decoders[2] = {};  // [1] has the host reader
};

Rig* rig()
{
    static Rig* r = [] {
        fuzz::rpc_proxy_once();
        Rig* made = new Rig;
        char pinName[] = "Audio Out In";
        made->hostFilter.AddPin(&made->host, pinName);
        char flowName[] = "Audio Decoder";
        for (CAudioDecFilter*& decoder : made->decoders) {
            decoder = new CAudioDecFilter();
            if (decoder->GetInstanceID() == -1)
                abort();
            decoder->JoinFlow(&made->flow, flowName);
        }
        if (made->decoders[1]->OutputPin()->Connect(&made->host, nullptr) != S_OK)
            abort();
        made->hostFilter.Run();
        return made;
    }();
    return r;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The step's words, missing ones 0; returns the bytes it took.
size_t take_words(const uint8_t* data, size_t size, int32_t* words, size_t count)
{
    size_t taken = 0;
    for (size_t i = 0; i < count; ++i) {
        words[i] = 0;
        if (taken + 4 <= size) {
            words[i] = int32_t(be32(data + taken));
            taken += 4;
        }
    }
    return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    Rig* r = rig();
    size_t at = 0;
    for (int step = 0; step < 64 && at < size; ++step) {
        const uint8_t select = data[at++];
        CAudioDecFilter* decoder = r->decoders[(select >> 2) & 1];
        const int32_t id = int32_t(decoder->GetInstanceID());
        r->flow.notifyResult = (select & 8) != 0 ? E_FAIL : S_OK;
        HRESULT result = S_OK;
        switch (select & 3) {
        case 0: {
            RPC_TOSYSTEM_INSTANCE_VALUE argument = {id, 0};
            at += take_words(data + at, size - at, &argument.value, 1);
            AUDIO_RPC_ToSystem_Proc1_0_svc(&argument, nullptr, &result);
            break;
        }
        case 1: {
            RPC_TOSYSTEM_INSTANCE_VALUE argument = {id, 0};
            at += take_words(data + at, size - at, &argument.value, 1);
            AUDIO_RPC_ToSystem_Proc2_0_svc(&argument, nullptr, &result);
            break;
        }
        case 2: {
            int32_t words[2];
            at += take_words(data + at, size - at, words, 2);
            RPC_TOSYSTEM_INSTANCE_PAIR argument = {id, words[0], words[1]};
            AUDIO_RPC_ToSystem_Proc3_0_svc(&argument, nullptr, &result);
            break;
        }
        default: {
            AUDIO_RPC_PROC52 argument = {};
            argument.instanceID = id;
            int32_t words[17];
            at += take_words(data + at, size - at, words, 17);
            argument.kind = words[0];
            memcpy(argument.values, words + 1, sizeof argument.values);
            AUDIO_RPC_ToSystem_Proc52_0_svc(&argument, nullptr, &result);
            break;
        }
        }
    }
    // The peer's call log would grow with every input.
    sim::audio_dsp().reset();
    return 0;
}
