// The audio DSP's audio-input agent on its karaoke side: it finds the rings
// the system described for its instance with procedure 3 (the microphone
// stream on pin 5 and the record stream on pin 14, two channel rings each;
// the message queue on pin 10) and writes each frame of interleaved s16le
// stereo PCM as its left channel into ring 0 and its right channel into
// ring 1 of the stream, then a 20-byte frame record of big-endian words
// {type (0 MIC, 1 REC), two time-stamp words, physical address of the frame
// in ring 0, its length in each ring} into the message queue.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/dsp/rpc_dsp.h"

namespace sim {

class AudioInputAgent {
public:
    enum Stream : uint32_t { Mic = 0, Rec = 1 };
    static constexpr size_t kRecordBytes = 20;

    explicit AudioInputAgent(DspPeer& peer) : peer_(peer) {}

    // Takes the last ring descriptions of `instance`; false unless both
    // streams and the message queue are described (a queue described with
    // header 0 is not).
    bool bind(int32_t instance);
    uint32_t ring_header(Stream stream, int channel) const { return rings_[stream][channel & 1]; }
    uint32_t queue_header() const { return queue_; }

    // One frame of `stereo` (whole sample pairs); false, writing nothing,
    // when a channel ring or the queue has no room for it.
    bool frame(Stream stream, const std::vector<uint8_t>& stereo, uint32_t timeStamp0, uint32_t timeStamp1);
    // A record of these five words as it stands; false when the queue is full.
    bool record(const std::vector<uint32_t>& words);

private:
    DspPeer& peer_;
    uint32_t rings_[2][2] = {};
    uint32_t queue_ = 0;
};

}  // namespace sim
