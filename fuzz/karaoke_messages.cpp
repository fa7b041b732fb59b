// The audio-input agent's karaoke message queue as the host's reads meet
// it: a sequence of steps, each a selector byte and a 20-byte frame record
// of big-endian words {type, two time stamps, address, length} written into
// the queue as the agent would. Selector bit 0 is the record's stream (any
// other type is a broken invariant of the agent, not fuzzed); bit 1 makes
// the address an offset from 8 bytes before the start of a stream's ring 0
// (bit 2: the other stream's) up to 8 bytes past its end; bit 3 makes the
// length at most a ring and 8 bytes; bits 4-6 then run one operation on a
// stream (bit 7): none, the host's next record, its PTS information of up
// to 4095 bytes, its release of part of what is readable, a flush, the ring
// positions, or the agent's frame of up to 511 sample pairs with its record.
// Each input ends with every record taken and the rings emptied.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "recording/audio_input_filter.h"
#include "sim/dsp/audio_input_agent.h"
#include "sim/dsp/rpc_dsp.h"

namespace {

constexpr int kPins[2] = {5, 14};  // MIC, REC
constexpr size_t kStep = 1 + sim::AudioInputAgent::kRecordBytes;
constexpr uint32_t kMargin = 8;

struct Rig {
    CAudioInputFilter* filter = nullptr;
    sim::AudioInputAgent* agent = nullptr;
};

Rig* rig()
{
    static Rig* r = [] {
        fuzz::rpc_proxy_once();
        Rig* made = new Rig;
        made->filter = new CAudioInputFilter();
        if (made->filter->Karaoke_Init() != S_OK)
            abort();
        made->agent = new sim::AudioInputAgent(sim::audio_dsp());
        if (!made->agent->bind(int32_t(made->filter->GetInstanceID())))
            abort();
        return made;
    }();
    return r;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

uint32_t ring_start(CAudioInputFilter* filter, int pinID)
{
    CMemRingAllocator* ring = filter->KaraokeRing(pinID, 0);
    BYTE* begin = nullptr;
    ring->GetBuffer(&begin, nullptr);
    return ring->ToPhysical(begin);
}

long readable(CMemRingAllocator* ring)
{
    long n = 0;
    ring->GetReadInfo(0, nullptr, &n);
    return n;
}

void operation(Rig* r, int which, int stream, uint32_t amount)
{
    CAudioInputFilter* filter = r->filter;
    const int pinID = kPins[stream];
    AUDIO_RPC_AIN_ELEM_FRAME_INFO record = {};
    AIN_KARAOKE_BUF_INFO info[2] = {};
    switch (which) {
    case 1:
        filter->Karaoke_GetMsgQInfo(pinID, &record);
        break;
    case 2:
        filter->Karaoke_GetPtsInfo(pinID, long(amount % 4096), &record);
        break;
    case 3: {
        // As a reader does: no more than is readable.
        const long readable = filter->Karaoke_BufGetRdSize(pinID);
        const long n = readable > 0 ? long(amount % uint32_t(readable + 1)) : 0;
        filter->Karaoke_GetPtsInfo(pinID, n, &record);
        filter->Karaoke_UpdateBufRptr(pinID, n);
        break;
    }
    case 4:
        filter->Karaoke_Flush(pinID);
        break;
    case 5:
        filter->Karaoke_BufGetInfo(pinID, info);
        filter->Karaoke_BufGetRdSize(pinID);
        break;
    case 6:
        r->agent->frame(sim::AudioInputAgent::Stream(stream), std::vector<uint8_t>(4 * (amount % 512), 0x5a),
                        amount, ~amount);
        break;
    default:
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    Rig* r = rig();
    CAudioInputFilter* filter = r->filter;
    const uint32_t ringSize = uint32_t(CAudioInputFilter::kKaraokeRingSize);
    AUDIO_RPC_AIN_ELEM_FRAME_INFO scratch = {};
    for (size_t at = 0; at + kStep <= size; at += kStep) {
        const uint8_t select = data[at];
        std::vector<uint32_t> words(5);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = be32(data + at + 1 + 4 * i);
        const uint32_t stream = select & 1;
        words[0] = stream;
        if ((select & 2) != 0) {
            const int ringOf = kPins[stream ^ ((select >> 2) & 1)];
            words[3] = ring_start(filter, ringOf) - kMargin + words[3] % (ringSize + 2 * kMargin);
        }
        if ((select & 8) != 0)
            words[4] %= ringSize + kMargin + 1;
        // A full queue is read first, as the host would.
        for (int tries = 0; tries < 2 && !r->agent->record(words); ++tries)
            filter->Karaoke_GetMsgQInfo(kPins[tries], &scratch);
        operation(r, (select >> 4) & 7, select >> 7, words[1]);
    }
    // One record at a time: a stream whose PTS queue is full is read next.
    for (bool left = true; left;) {
        left = false;
        for (int pinID : kPins) {
            if (readable(filter->PtsQueue(pinID)) < long(sim::AudioInputAgent::kRecordBytes) &&
                readable(filter->MessageQueue()) < long(sim::AudioInputAgent::kRecordBytes))
                continue;
            filter->Karaoke_GetPtsInfo(pinID, 1, &scratch);
            left = true;
        }
    }
    for (int pinID : kPins)
        filter->Karaoke_UpdateBufRptr(pinID, filter->Karaoke_BufGetRdSize(pinID));
    // The peer's call log would grow with every input.
    sim::audio_dsp().reset();
    return 0;
}
