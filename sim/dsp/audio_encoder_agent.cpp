// The simulated audio encoder agent.
#include "sim/dsp/audio_encoder_agent.h"

#include "platform/mpeg_time.h"
#include "sim/board/board.h"
#include "sim/dsp/dsp_ring.h"

namespace sim {

namespace {

// Offset of the first argument word in a logged message; rpc_argument_words starts here.
constexpr size_t kHeaderBytes = 24;
constexpr uint32_t kProgramToSystem = 202;

}  // namespace

// The loop condition drops a trailing piece shorter than a word, and a message no longer than its
// header gives an empty vector. A 72-byte message gives (72 - 24) / 4 = 12 words.
std::vector<uint32_t> rpc_argument_words(const RpcBytes& message)
{
    std::vector<uint32_t> words;
    for (size_t at = kHeaderBytes; at + 4 <= message.size(); at += 4)
        words.push_back(rpc_word(message, at));
    return words;
}

std::map<uint32_t, std::vector<uint32_t>> audio_ring_descriptions(const DspPeer& peer, int32_t instance)
{
    std::map<uint32_t, std::vector<uint32_t>> described;
    for (const RpcBytes& m : peer.calls_of(201, 3)) {
        std::vector<uint32_t> w = rpc_argument_words(m);
        // Twelve words are required so that callers can index up to word 11 without a check of
        // their own. A later description of the same pin replaces the earlier one.
        if (w.size() >= 12 && int32_t(w[0]) == instance)
            described[w[1]] = w;
    }
    return described;
}

bool AudioEncoderAgent::bind(int32_t instance)
{
    instance_ = instance;
    std::map<uint32_t, std::vector<uint32_t>> described = audio_ring_descriptions(peer_, instance);
    // Word 2 is the pin's first ring header. Zero stands for a pin that was not described and
    // makes bind fail.
    stream_ = described.count(3) != 0 ? described[3][2] : 0;
    message_ = described.count(10) != 0 ? described[10][2] : 0;
    return stream_ != 0 && message_ != 0;
}

bool AudioEncoderAgent::write_entry(const std::vector<uint32_t>& words)
{
    DspRing ring(Board::get().mem(), message_);
    // Room for the whole entry is required first, because DspRing::write copies as much as fits
    // and a partial entry would misalign those after it.
    if (!ring.valid() || ring.writable() < kEntryBytes)
        return false;
    uint8_t entry[kEntryBytes] = {};
    // Words beyond the 32 that fit in an entry are dropped.
    for (size_t i = 0; i < words.size() && i < kEntryBytes / 4; ++i) {
        entry[4 * i] = uint8_t(words[i] >> 24);
        entry[4 * i + 1] = uint8_t(words[i] >> 16);
        entry[4 * i + 2] = uint8_t(words[i] >> 8);
        entry[4 * i + 3] = uint8_t(words[i]);
    }
    return ring.write(entry, kEntryBytes) == kEntryBytes;
}

std::optional<uint32_t> AudioEncoderAgent::call(uint32_t procedure)
{
    RpcBytes payload;
    rpc_append_word(payload, uint32_t(instance_));
    return peer_.call_system(kProgramToSystem, procedure, payload);
}

std::optional<uint32_t> AudioEncoderAgent::general_info(uint32_t encoderType, uint32_t bitRate, uint32_t samplingRate,
                                                        uint32_t mode)
{
    if (!write_entry({0, encoderType, bitRate, samplingRate, mode}))
        return std::nullopt;
    return call(11);
}

std::optional<uint32_t> AudioEncoderAgent::frame(const std::vector<uint8_t>& data, uint32_t numberOfFrame)
{
    DspRing stream(Board::get().mem(), stream_);
    DspRing message(Board::get().mem(), message_);
    // Both rings are checked before either is written, so a refused frame leaves no data without
    // an entry and changes neither the frame number nor the PTS.
    if (!stream.valid() || !message.valid() || stream.writable() < data.size() || message.writable() < kEntryBytes)
        return std::nullopt;
    stream.write(data.data(), data.size());
    uint32_t high = 0, low = 0;
    mpeg_time_split(pts_, &high, &low);
    // The entry follows the data it describes and carries the PTS from before the step: from 0
    // with 2880 ticks a frame, successive entries stand for 0, 2880 and 5760.
    write_entry({1, frameNumber_, high, low, uint32_t(data.size()), numberOfFrame});
    ++frameNumber_;
    pts_ += duration_;
    return call(12);
}

std::optional<uint32_t> AudioEncoderAgent::end_of_stream()
{
    if (!write_entry({3}))
        return std::nullopt;
    return call(13);
}

std::optional<uint32_t> AudioEncoderAgent::transcode_stop()
{
    // Shares procedure 12 with frame(); the entry type, 4 instead of 1, tells the two apart.
    if (!write_entry({4}))
        return std::nullopt;
    return call(12);
}

}  // namespace sim
