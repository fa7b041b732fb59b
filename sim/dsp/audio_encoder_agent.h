// The audio DSP's encoder agent as the recording tests need it: it finds the
// rings the system described for its instance with procedure 3 (stream ring
// pin 3, message ring pin 10) in the peer's message log, writes coded frames
// into the stream ring and 128-byte big-endian entries into the message
// ring through the DSP side of each ring, and announces each entry with the
// call of program 202 the system expects (11 general information, 12 frame,
// 13 end of stream). Frame numbers count from 1; PTS steps by the frame
// duration and, as an MPEG stamp, wraps at 2^33.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "sim/dsp/rpc_dsp.h"

namespace sim {

// Argument words of a logged call (the words behind its 24-byte header).
std::vector<uint32_t> rpc_argument_words(const RpcBytes& message);

// The last ring description (procedure 3 of program 201) the system gave
// each agent pin of `instance`: its twelve argument words, by pin id.
std::map<uint32_t, std::vector<uint32_t>> audio_ring_descriptions(const DspPeer& peer, int32_t instance);

class AudioEncoderAgent {
public:
    static constexpr size_t kEntryBytes = 128;

    explicit AudioEncoderAgent(DspPeer& peer) : peer_(peer) {}

    // Takes the last ring descriptions of `instance`; false when the system
    // described no stream or no message ring.
    bool bind(int32_t instance);
    uint32_t stream_header() const { return stream_; }
    uint32_t message_header() const { return message_; }

    // Entry type 0 and procedure 11.
    std::optional<uint32_t> general_info(uint32_t encoderType, uint32_t bitRate, uint32_t samplingRate, uint32_t mode);
    // The frame into the stream ring, entry type 1 and procedure 12; no call
    // when the frame or the entry does not fit.
    std::optional<uint32_t> frame(const std::vector<uint8_t>& data, uint32_t numberOfFrame = 1);
    // Entry type 3 and procedure 13; entry type 4 and procedure 12.
    std::optional<uint32_t> end_of_stream();
    std::optional<uint32_t> transcode_stop();
    // Writes an entry of these words (the rest zero); false when no room.
    bool write_entry(const std::vector<uint32_t>& words);
    // Sends procedure `procedure` {instance}; the system's status, if it replied.
    std::optional<uint32_t> call(uint32_t procedure);

    void set_pts(uint64_t pts, uint32_t frameDuration)
    {
        pts_ = pts;
        duration_ = frameDuration;
    }
    void set_frame_number(uint32_t next) { frameNumber_ = next; }
    // A frame captured while the encoder is paused: not coded, its time passes.
    void drop_frame() { pts_ += duration_; }
    uint32_t next_frame_number() const { return frameNumber_; }

private:
    DspPeer& peer_;
    int32_t instance_ = -1;
    uint32_t stream_ = 0;
    uint32_t message_ = 0;
    uint32_t frameNumber_ = 1;
    uint64_t pts_ = 0;
    uint32_t duration_ = 2880;  // 32 ms at 90 kHz
};

}  // namespace sim
