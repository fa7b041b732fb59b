// The simulated video encoder agent.
#include "sim/dsp/video_encoder_agent.h"

#include "platform/mpeg_time.h"
#include "sim/dsp/audio_encoder_agent.h"
#include "sim/board/board.h"
#include "sim/dsp/dsp_ring.h"

namespace sim {

namespace {

constexpr uint32_t kProgramToSystem = 300;
constexpr uint32_t kAgentProgram = 100;
constexpr uint32_t kInitRing = 30;
constexpr uint32_t kStartRecord = 2140;
constexpr uint32_t kPauseRecord = 2150;
constexpr uint32_t kStopRecord = 2160;
constexpr unsigned kRoleWord = 3;
enum : uint32_t { kRoleStream = 0, kRoleMessage = 2, kRoleVbi = 3 };

// Stores v big-endian at byte offset `at`; the caller keeps at + 4 within the slot.
void put_word(uint8_t* slot, size_t at, uint32_t v)
{
    slot[at] = uint8_t(v >> 24);
    slot[at + 1] = uint8_t(v >> 16);
    slot[at + 2] = uint8_t(v >> 8);
    slot[at + 3] = uint8_t(v);
}

// A time stamp as the encoder writes it: bit 32 in a high word, then the
// low word; the encoder counts the 90 kHz counter in 33 bits.
void put_stamp(uint8_t* slot, size_t at, uint64_t t)
{
    uint32_t high = 0, low = 0;
    mpeg_time_split(t, &high, &low);
    put_word(slot, at, high);
    put_word(slot, at + 4, low);
}

}  // namespace

// Walks the whole log, so a later ring of the same role replaces an earlier one. The role is read
// from the ring header in board memory now, not from the call, so the header must already be
// filled in. A missing VBI ring is no failure.
bool VideoEncoderAgent::bind(int32_t instance)
{
    instance_ = instance;
    stream_ = message_ = vbi_ = 0;
    for (const RpcBytes& m : peer_.calls_of(kAgentProgram, kInitRing)) {
        std::vector<uint32_t> w = rpc_argument_words(m);
        if (w.size() < 4 || int32_t(w[0]) != instance)
            continue;
        DspRing ring(Board::get().mem(), w[3]);
        switch (ring.word(kRoleWord)) {
        case kRoleStream:
            stream_ = w[3];
            break;
        case kRoleMessage:
            message_ = w[3];
            break;
        case kRoleVbi:
            vbi_ = w[3];
            break;
        default:
            break;
        }
    }
    // The next pump() plays the recording calls of this instance from the start of the log,
    // including those made before bind().
    seen_ = 0;
    return stream_ != 0 && message_ != 0;
}

// Room and alignment are checked before anything is written, so a message refused here leaves the
// ring as it was. A write pointer 256 bytes into the ring passes; one at 300 leaves a remainder of
// 44 and is refused.
bool VideoEncoderAgent::write_message(const uint8_t (&slot)[kMessageBytes])
{
    DspRing ring(Board::get().mem(), message_);
    if (!ring.valid() || ring.writable() < kMessageBytes)
        return false;
    // Slots lie on the 128-byte grid of a ring of whole slots.
    if ((ring.write_pointer() - ring.begin()) % kMessageBytes != 0)
        return false;
    return ring.write(slot, kMessageBytes) == kMessageBytes;
}

std::optional<uint32_t> VideoEncoderAgent::send(uint32_t procedure, const RpcBytes& payload)
{
    return peer_.call_system(kProgramToSystem, procedure, payload);
}

// The doorbell carries only the instance. The system finds the details in the message ring, so the
// message has to be written first.
std::optional<uint32_t> VideoEncoderAgent::call(uint32_t procedure)
{
    RpcBytes payload;
    rpc_append_word(payload, uint32_t(instance_));
    return send(procedure, payload);
}

std::optional<uint32_t> VideoEncoderAgent::start()
{
    base_ = Board::get().counter().now();
    frames_ = 0;
    pictureNumber_ = 0;
    recording_ = true;
    held_ = pauseAtVobu_ = resuming_ = false;
    // The first word stays zero, which is the message type of a start.
    uint8_t slot[kMessageBytes] = {};
    const GeneralInfo& g = general_;
    slot[4] = g.source;
    slot[5] = g.encoderType;
    slot[6] = g.tvSystem;
    slot[7] = g.rcMode;
    put_word(slot, 8, g.hRes);
    put_word(slot, 12, g.stdSize);
    put_word(slot, 16, g.stdFullness);
    put_word(slot, 20, g.bitRate);
    slot[24] = g.M;
    slot[25] = g.N;
    slot[26] = g.gopsPerVobu;
    if (!write_message(slot))
        return std::nullopt;
    return call(3);
}

void VideoEncoderAgent::resume()
{
    // A pause not reached yet is called off; a held encoder codes again from
    // the next picture that opens a VOBU, which the pause message announces.
    pauseAtVobu_ = false;
    resuming_ = held_;
}

bool VideoEncoderAgent::write_pause(uint64_t resumedPts, uint64_t resumedDts)
{
    uint8_t slot[kMessageBytes] = {};
    put_word(slot, 0, 5);
    const uint64_t times[] = {lastPts_, lastDts_, resumedPts, resumedDts};
    // The four stamps take 8 bytes each, at offsets 4, 12, 20 and 28, and end at 36, where the
    // flag follows.
    for (size_t i = 0; i < 4; ++i)
        put_stamp(slot, 4 + 8 * i, times[i]);
    put_word(slot, 36, 1);  // the resumed picture is an I picture
    return write_message(slot);
}

std::optional<uint32_t> VideoEncoderAgent::stop()
{
    recording_ = held_ = pauseAtVobu_ = resuming_ = false;
    uint8_t slot[kMessageBytes] = {};
    put_word(slot, 0, 3);
    if (!write_message(slot))
        return std::nullopt;
    return call(1);
}

// Rebuilds the list of this instance's recording calls from the log and skips the first seen_ of
// them, so the log must keep its old entries between pumps. Calls are gathered before one is
// played, because start() and stop() call the system in turn; whatever that adds is left for the
// next pump.
std::vector<uint32_t> VideoEncoderAgent::pump()
{
    std::vector<uint32_t> answers;
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> calls;
    for (const RpcLogEntry& e : peer_.log()) {
        if (!e.toDsp || rpc_word(e.bytes, 0) != kAgentProgram)
            continue;
        uint32_t procedure = rpc_word(e.bytes, 8);
        if (procedure != kStartRecord && procedure != kPauseRecord && procedure != kStopRecord)
            continue;
        std::vector<uint32_t> w = rpc_argument_words(e.bytes);
        if (w.empty() || int32_t(w[0]) != instance_)
            continue;
        calls.push_back({procedure, w});
    }
    for (size_t i = seen_; i < calls.size(); ++i) {
        std::optional<uint32_t> answer;
        const auto& [procedure, w] = calls[i];
        // A start during a hold or a pending pause resumes; every other start begins a new
        // recording, even while one runs. Resumes and pauses ring no doorbell here, so there can
        // be fewer answers than calls.
        if (procedure == kStartRecord && recording_ && (held_ || pauseAtVobu_))
            resume();
        else if (procedure == kStartRecord)
            answer = start();
        else if (procedure == kPauseRecord && recording_) {
            if (w.size() > 1 && w[1] == 1)
                pauseAtVobu_ = true;
            else
                held_ = true;
        } else if (procedure == kStopRecord && recording_)
            answer = stop();
        if (answer)
            answers.push_back(*answer);
    }
    seen_ = calls.size();
    return answers;
}

std::optional<uint32_t> VideoEncoderAgent::picture(const Picture& p)
{
    if (!recording_)
        return std::nullopt;
    // With no resume pending, the pause takes hold on the opening picture itself: the check below
    // then drops it.
    if (pauseAtVobu_ && p.opensVobu) {
        held_ = true;
        pauseAtVobu_ = false;
    }
    // Held, the encoder codes nothing; the time it stamps from runs on.
    if (held_ && !(resuming_ && p.opensVobu)) {
        ++frames_;
        return std::nullopt;
    }
    // A resuming picture needs two slots, 256 bytes, for the pause message and its own. Room for
    // everything is checked before the first write, and a picture that does not fit leaves the
    // counters alone, so it can be handed in again with the same stamps.
    const size_t messages = held_ ? 2 : 1;
    DspRing stream(Board::get().mem(), stream_);
    DspRing message(Board::get().mem(), message_);
    if (!stream.valid() || !message.valid() || stream.writable() < p.data.size() ||
        message.writable() < messages * kMessageBytes)
        return std::nullopt;
    // DTS follows coding order, PTS display order plus one step, which keeps PTS from falling
    // behind DTS when B pictures are reordered. With base 900000 and step 3003, a B picture coded
    // third (frames_ 2) and shown second (display 1) gets 906006 for both. Display indexes must
    // count dropped pictures too, as frames_ does.
    uint64_t dts = base_ + uint64_t(frames_) * step_;
    uint64_t pts = base_ + uint64_t(p.display) * step_ + step_;
    // Goes out before lastPts_ and lastDts_ are updated, since the message pairs the last picture
    // before the hold with this one.
    if (held_) {
        write_pause(pts, dts);
        call(7);
        held_ = resuming_ = false;
    }
    // The picture data is in the stream ring before the doorbell rings, so the system can read it
    // as soon as it is called.
    stream.write(p.data.data(), p.data.size());
    uint8_t slot[kMessageBytes] = {};
    put_word(slot, 0, 1);
    put_word(slot, 4, pictureNumber_);
    slot[8] = p.type;
    slot[10] = p.fields;
    put_stamp(slot, 12, pts);
    put_stamp(slot, 20, dts);
    slot[37] = p.type == 1 && p.opensVobu ? 1 : 0;
    put_word(slot, 48, uint32_t(p.data.size()));
    write_message(slot);
    lastPts_ = pts;
    lastDts_ = dts;
    ++frames_;
    // Counts coded pictures only, so numbering continues without a gap after a hold while the
    // stamps jump ahead.
    ++pictureNumber_;
    return call(4);
}

std::optional<uint32_t> VideoEncoderAgent::input_status(uint32_t format, uint32_t noSignal, uint32_t wss)
{
    uint8_t slot[kMessageBytes] = {};
    put_word(slot, 0, 2);
    put_word(slot, 4, format);
    put_word(slot, 8, noSignal);
    put_word(slot, 16, wss);
    if (!write_message(slot))
        return std::nullopt;
    return call(6);
}

std::optional<uint32_t> VideoEncoderAgent::transcode_stop()
{
    uint8_t slot[kMessageBytes] = {};
    put_word(slot, 0, 4);
    if (!write_message(slot))
        return std::nullopt;
    return call(4);
}

// Writes no ring message and leaves the hold flags alone; the flag follows the instance as a
// single byte, not a word.
std::optional<uint32_t> VideoEncoderAgent::auto_pause(bool isFinish)
{
    RpcBytes payload;
    rpc_append_word(payload, uint32_t(instance_));
    payload.push_back(isFinish ? 1 : 0);
    return send(10, payload);
}

}  // namespace sim
