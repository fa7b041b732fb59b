// The simulated audio-input agent's karaoke side.
#include "sim/dsp/audio_input_agent.h"

#include <map>

#include "sim/dsp/audio_encoder_agent.h"
#include "sim/board/board.h"
#include "sim/dsp/dsp_ring.h"

namespace sim {

namespace {

// Indexed by Stream, so the order has to match the enum: Mic (0) is pin 5, Rec (1) is pin 14.
constexpr uint32_t kStreamPins[2] = {5, 14};
constexpr uint32_t kQueuePin = 10;
constexpr size_t kSamplePair = 4;  // s16le left and right

}  // namespace

bool AudioInputAgent::bind(int32_t instance)
{
    std::map<uint32_t, std::vector<uint32_t>> described = audio_ring_descriptions(peer_, instance);
    bool whole = true;
    for (int s = 0; s < 2; ++s) {
        auto it = described.find(kStreamPins[s]);
        // Words: 0 instance, 1 pin, 2-9 headers, 10 read index, 11 list size.
        bool two = it != described.end() && it->second[11] == 2;
        // A pin without exactly two rings gets zeros, which also clears headers left by an earlier
        // bind.
        rings_[s][0] = two ? it->second[2] : 0;
        rings_[s][1] = two ? it->second[3] : 0;
        whole = whole && two;
    }
    auto queue = described.find(kQueuePin);
    queue_ = queue != described.end() && queue->second[11] == 1 ? queue->second[2] : 0;
    return whole && queue_ != 0;
}

bool AudioInputAgent::record(const std::vector<uint32_t>& words)
{
    DspRing queue(Board::get().mem(), queue_);
    uint8_t bytes[kRecordBytes] = {};
    // The shifts 24, 16, 8 and 0 put the most significant byte first. Missing words stay zero, and
    // words past the fifth are dropped.
    for (size_t i = 0; i < words.size() && i < kRecordBytes / 4; ++i)
        for (int b = 0; b < 4; ++b)
            bytes[4 * i + b] = uint8_t(words[i] >> (24 - 8 * b));
    return queue.valid() && queue.writable() >= kRecordBytes && queue.write(bytes, kRecordBytes) == kRecordBytes;
}

bool AudioInputAgent::frame(Stream stream, const std::vector<uint8_t>& stereo, uint32_t timeStamp0,
                            uint32_t timeStamp1)
{
    PhysMem& mem = Board::get().mem();
    DspRing left(mem, rings_[stream][0]);
    DspRing right(mem, rings_[stream][1]);
    DspRing queue(mem, queue_);
    // The division drops a trailing partial pair. 1024 stereo bytes make 256 pairs and so 512
    // bytes for each channel ring.
    const size_t pairs = stereo.size() / kSamplePair;
    const size_t length = pairs * 2;
    // All three rings are checked before the first write, so that left, right and queue stay in
    // step when one of them is full.
    if (!left.valid() || !right.valid() || !queue.valid() || left.writable() < length ||
        right.writable() < length || queue.writable() < kRecordBytes)
        return false;
    std::vector<uint8_t> channel[2];
    for (size_t i = 0; i < pairs; ++i)
        for (int c = 0; c < 2; ++c)
            channel[c].insert(channel[c].end(), stereo.begin() + long(i * kSamplePair + 2 * c),
                              stereo.begin() + long(i * kSamplePair + 2 * c + 2));
    // Taken before the write, which advances the pointer, because the record has to name where the
    // frame starts.
    const uint32_t at = left.write_pointer();
    left.write(channel[0].data(), length);
    right.write(channel[1].data(), length);
    // Queued last, so that the samples are already in both rings when the record appears.
    return record({stream, timeStamp0, timeStamp1, at, uint32_t(length)});
}

}  // namespace sim
