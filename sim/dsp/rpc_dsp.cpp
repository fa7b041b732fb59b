/*
 * Plays the audio and the video DSP at the far end of the RPC rings. A message the system writes
 * reaches on_message through the ring's listener, on the writer's own thread; an agent call gets
 * its result from answer, may have a fault applied, and is answered on the DSP-to-system ring of
 * the same kind. In the other direction send puts a call on a ring and wait_reply finds the
 * system's reply by its context word. One mutex per peer guards the log, the queues and the
 * settings, and it is released before a ring is pushed to.
 */
#include "sim/dsp/rpc_dsp.h"

#include <chrono>

#include "sim/board/board.h"

namespace sim {

namespace {

constexpr uint32_t kOk = 0x10000000;
constexpr uint32_t kRefused = 0x20010001;

// Result sizes of the video agent's procedures that answer more than a
// status word.
const std::map<uint32_t, uint32_t> kVideoResultSizes = {
    {10, 8}, {120, 8}, {108, 68}, {1035, 64}, {1040, 8}, {4120, 8}, {3032, 13}, {2180, 8},
};

// The audio agent's procedures whose result is more than a status word.
enum : uint32_t {
    kAudioProc10 = 10,        // RPC_STATUS_LONG
    kAudioProc15 = 15,        // 36 bytes, beginning with a byte
    kAudioPlayPcm = 125,
    kAudioDecStatus = 226,    // 32 bytes, no status word
    kAudioGetInfo = 253,      // 68 bytes
    kAudioProc255 = 255,      // status and three words
    kAudioTsxtConfig = 228,
    kAudioBbConfig = 230,
    kAudioBbConfig2 = 231,
    kAudioBbGain = 232,
    kAudioSetAtvClock = 154,  // {instance, clock}
};
constexpr size_t kDecStatusSize = 32;
constexpr size_t kDecStatusValidAt = 4;
constexpr size_t kInfoWords = 16;
constexpr size_t kInfoTypeAt = 4;      // in the request
constexpr size_t kClipBufferAt = 28;   // physical address in the clip record
constexpr uint32_t kClipHeaderSize = 16;
constexpr size_t kClipSizeAt = 12;     // big-endian sample count in the header

}  // namespace

// Six big-endian words make the 24-byte header: program at 0, version at 4, procedure at 8, task
// id at 12, parameter size at 16, context at 20. on_message and wait_reply read these offsets
// back.
RpcBytes rpc_header_bytes(uint32_t program, uint32_t version, uint32_t procedure, uint32_t taskID,
                          uint32_t parameterSize, uint32_t context)
{
    RpcBytes b;
    for (uint32_t w : {program, version, procedure, taskID, parameterSize, context})
        rpc_append_word(b, w);
    return b;
}

// Reads a big-endian word. One that does not fit whole gives 0, just like a real zero, so a caller
// that must tell them apart checks the size first.
uint32_t rpc_word(const RpcBytes& bytes, size_t offset)
{
    if (offset + 4 > bytes.size())
        return 0;
    return uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 | uint32_t(bytes[offset + 2]) << 8 |
           bytes[offset + 3];
}

void rpc_append_word(RpcBytes& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(uint8_t(value >> shift));
}

DspPeer::DspPeer(Kind kind) : kind_(kind), next_context_(kind == Kind::Audio ? 0x7000 : 0x7800) {}

int DspPeer::system_ring(bool interrupt) const
{
    int base = kind_ == Kind::Audio ? 2 : 6;
    return base + (interrupt ? 1 : 0);
}

// The answer runs inside on_message with lock_ held. It must not call a method of the same peer
// that takes the lock, such as log or set_info_words, because the mutex is not recursive.
void DspPeer::set_answer(uint32_t procedure, Answer answer)
{
    std::lock_guard<std::mutex> g(lock_);
    answers_[procedure] = std::move(answer);
}

void DspPeer::refuse_creates(int count)
{
    std::lock_guard<std::mutex> g(lock_);
    create_refusals_ = count;
}

// Each answered call takes one fault from the front of the queue. Fault::None takes a place too
// and lets one call through unharmed.
void DspPeer::inject(Fault fault, int count)
{
    std::lock_guard<std::mutex> g(lock_);
    for (int i = 0; i < count; ++i)
        faults_.push_back(fault);
}

size_t DspPeer::held() const
{
    std::lock_guard<std::mutex> g(lock_);
    return held_.size();
}

size_t DspPeer::release_held()
{
    // Held replies enter the log now, not when they were made. They are swapped out under the lock
    // and pushed after its release.
    std::vector<std::pair<int, RpcBytes>> held;
    {
        std::lock_guard<std::mutex> g(lock_);
        held.swap(held_);
        for (auto& h : held)
            log_.push_back({h.first, false, h.second});
    }
    for (auto& h : held)
        rpc_ring(h.first).push(h.second);
    return held.size();
}

// Runs with lock_ held, and the order of the checks matters. An answer set by a test wins, and
// then a pending create refusal is not used up. Creates come before the size table, which also
// lists 10 and 120 but would give them instance 0.
RpcBytes DspPeer::answer(uint32_t procedure, const RpcBytes& arguments)
{
    auto custom = answers_.find(procedure);
    if (custom != answers_.end())
        return custom->second(arguments);
    RpcBytes result;
    bool create = (kind_ == Kind::Video && (procedure == 10 || procedure == 120)) ||
                  (kind_ == Kind::Audio && procedure == 1);
    if (create && create_refusals_ > 0) {
        --create_refusals_;
        rpc_append_word(result, kRefused);
        rpc_append_word(result, 0);
        return result;
    }
    if (create) {
        rpc_append_word(result, kOk);
        rpc_append_word(result, next_instance_++);
        return result;
    }
    if (kind_ == Kind::Audio)
        return audio_answer(procedure, arguments);
    if (kind_ == Kind::Video && procedure == 3184) {
        rpc_append_word(result, next_window_++);  // the status word carries the window number
        return result;
    }
    if (kind_ == Kind::Video) {
        auto sized = kVideoResultSizes.find(procedure);
        if (sized != kVideoResultSizes.end()) {
            result.assign(sized->second, 0);
            // The first byte alone makes the big-endian status word 0x10000000. The 13 bytes of
            // procedure 3032 stay zero.
            if (sized->second >= 4 && procedure != 3032)
                result[0] = 0x10;  // S_OK (or a first word of 0x10000000)
            return result;
        }
    }
    rpc_append_word(result, kOk);
    return result;
}

RpcBytes DspPeer::audio_answer(uint32_t procedure, const RpcBytes& arguments)
{
    RpcBytes result;
    switch (procedure) {
    case kAudioProc10:
        rpc_append_word(result, kOk);
        rpc_append_word(result, 0);
        break;
    case kAudioProc15:
        result.assign(36, 0);
        result[0] = 1;
        break;
    case kAudioPlayPcm:
        take_pcm_clip(arguments);
        rpc_append_word(result, kOk);
        break;
    case kAudioDecStatus:
        result.assign(kDecStatusSize, 0);
        // The field is a big-endian u16 at offset 4, so the 1 goes into its low byte at offset 5.
        result[kDecStatusValidAt + 1] = decoder_status_valid_ ? 1 : 0;
        break;
    case kAudioGetInfo: {
        rpc_append_word(result, kOk);
        auto it = info_words_.find(int32_t(rpc_word(arguments, kInfoTypeAt)));
        // Sixteen words follow the status, 68 bytes in all: a list of three words is padded with
        // thirteen zeros, and words past the sixteenth are left out.
        for (size_t i = 0; i < kInfoWords; ++i)
            rpc_append_word(result, it != info_words_.end() && i < it->second.size() ? it->second[i] : 0);
        break;
    }
    case kAudioProc255:
        rpc_append_word(result, kOk);
        for (int i = 0; i < 3; ++i)
            rpc_append_word(result, 0);
        break;
    case kAudioSetAtvClock:
        atv_clocks_.push_back({int32_t(rpc_word(arguments, 0)), int32_t(rpc_word(arguments, 4))});
        rpc_append_word(result, atv_clock_status_);
        break;
    case kAudioTsxtConfig:
    case kAudioBbConfig:
    case kAudioBbConfig2:
    case kAudioBbGain:
        effect_payloads_[procedure].push_back(arguments);
        rpc_append_word(result, effect_status_);
        break;
    default:
        rpc_append_word(result, kOk);
        break;
    }
    return result;
}

// Reads the clip block as the DSP would: the header at the record's address,
// then the samples the header announces, as far as memory reaches.
void DspPeer::take_pcm_clip(const RpcBytes& record)
{
    PcmClip clip;
    clip.record = record;
    clip.address = rpc_word(record, kClipBufferAt);
    PhysMem& mem = Board::get().mem();
    if (const uint8_t* header = mem.at(clip.address, kClipHeaderSize)) {
        clip.header.assign(header, header + kClipHeaderSize);
        // Used as a byte count of the samples alone: 4096 takes the bytes at offsets 16 to 4111 of
        // the block. If a lookup gives null, that part stays empty and the clip is still kept.
        uint32_t size = rpc_word(clip.header, kClipSizeAt);
        if (const uint8_t* samples = mem.at(clip.address + kClipHeaderSize, size))
            clip.samples.assign(samples, samples + size);
    }
    pcm_clip_ = std::move(clip);
}

void DspPeer::set_info_words(int32_t infoType, std::vector<uint32_t> words)
{
    std::lock_guard<std::mutex> g(lock_);
    info_words_[infoType] = std::move(words);
}

void DspPeer::set_decoder_status_valid(bool valid)
{
    std::lock_guard<std::mutex> g(lock_);
    decoder_status_valid_ = valid;
}

std::optional<DspPeer::PcmClip> DspPeer::pcm_clip() const
{
    std::lock_guard<std::mutex> g(lock_);
    return pcm_clip_;
}

void DspPeer::set_effect_status(uint32_t status)
{
    std::lock_guard<std::mutex> g(lock_);
    effect_status_ = status;
}

void DspPeer::set_atv_clock_status(uint32_t status)
{
    std::lock_guard<std::mutex> g(lock_);
    atv_clock_status_ = status;
}

std::vector<DspPeer::AtvClock> DspPeer::atv_clocks() const
{
    std::lock_guard<std::mutex> g(lock_);
    return atv_clocks_;
}

std::vector<RpcBytes> DspPeer::effect_payloads(uint32_t procedure) const
{
    std::lock_guard<std::mutex> g(lock_);
    auto it = effect_payloads_.find(procedure);
    return it != effect_payloads_.end() ? it->second : std::vector<RpcBytes>{};
}

// RpcRing::write calls this after dropping its own lock, so a reply that is neither held nor
// dropped is on its ring before the system's write returns.
void DspPeer::on_message(int ring, const RpcBytes& message)
{
    std::unique_lock<std::mutex> g(lock_);
    log_.push_back({ring, true, message});
    if (message.size() < 24)
        return;
    uint32_t program = rpc_word(message, 0);
    uint32_t procedure = rpc_word(message, 8);
    uint32_t taskID = rpc_word(message, 12);
    uint32_t context = rpc_word(message, 20);
    RpcBytes arguments(message.begin() + 24, message.end());
    if (program == 99) {
        replies_.push_back(message);
        replied_.notify_all();
        return;
    }
    if (program == 97) {
        if (procedure == 1 && arguments.size() >= 4)
            debug_flag_ = rpc_word(arguments, 0);
        return;
    }
    // A call with task id 0 is just logged: its answer is not run and it uses up no fault.
    if (program != agentProgram() || taskID == 0)
        return;

    RpcBytes result = answer(procedure, arguments);
    // The fault is taken after the answer has run, so a call whose reply is dropped has still
    // created its instance or stored its clip.
    Fault fault = Fault::None;
    if (!faults_.empty()) {
        fault = faults_.front();
        faults_.pop_front();
    }
    if (fault == Fault::DropReply)
        return;
    if (fault == Fault::ShortResult)
        result.resize(2);
    if (fault == Fault::UnknownContext)
        context ^= 0x5A5A0000;
    // The size counts the task id and the result: an 8-byte result announces 12, or 20 under
    // ShortPayload, which still carries 12.
    uint32_t announced = uint32_t(4 + result.size()) + (fault == Fault::ShortPayload ? 8 : 0);
    RpcBytes reply = rpc_header_bytes(99, 99, 0, 0, announced, context);
    rpc_append_word(reply, taskID);
    reply.insert(reply.end(), result.begin(), result.end());
    int out = system_ring((ring & 1) != 0);
    if (fault == Fault::HoldReply) {
        held_.push_back({out, reply});
        return;
    }
    // Logged before the push, so a reader who has the reply also finds it in the log.
    log_.push_back({out, false, reply});
    g.unlock();
    rpc_ring(out).push(reply);
}

// announcedSize changes just the header word, not the payload. With headerBytes set the payload is
// left off, so a value of 10 sends the first ten header bytes.
void DspPeer::send(const DspCall& call)
{
    uint32_t size = call.announcedSize ? *call.announcedSize : uint32_t(call.payload.size());
    RpcBytes message = rpc_header_bytes(call.program, call.version, call.procedure, call.taskID, size, call.context);
    if (call.headerBytes)
        message.resize(*call.headerBytes);
    else
        message.insert(message.end(), call.payload.begin(), call.payload.end());
    send_raw(call.interrupt, message);
}

void DspPeer::send_raw(bool interrupt, const RpcBytes& message)
{
    int ring = system_ring(interrupt);
    {
        std::lock_guard<std::mutex> g(lock_);
        log_.push_back({ring, false, message});
    }
    rpc_ring(ring).push(message);
}

// Replies stay queued until their context is asked for, so one that came in before the wait began
// is found by the first scan. Those with other contexts are left for their own waiters.
std::optional<RpcBytes> DspPeer::wait_reply(uint32_t context, int timeout_ms)
{
    std::unique_lock<std::mutex> g(lock_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        for (auto it = replies_.begin(); it != replies_.end(); ++it) {
            if (rpc_word(*it, 20) == context) {
                RpcBytes reply = *it;
                replies_.erase(it);
                return reply;
            }
        }
        // The deadline is fixed, so a wake for another caller's reply does not extend the wait. A
        // reply can still come in between the time-out and taking the lock back, hence the second
        // scan.
        if (replied_.wait_until(g, deadline) == std::cv_status::timeout) {
            // one last look after the time-out
            for (auto it = replies_.begin(); it != replies_.end(); ++it)
                if (rpc_word(*it, 20) == context) {
                    RpcBytes reply = *it;
                    replies_.erase(it);
                    return reply;
                }
            return std::nullopt;
        }
    }
}

std::optional<uint32_t> DspPeer::call_system(uint32_t program, uint32_t procedure, const RpcBytes& payload)
{
    DspCall c;
    c.program = program;
    c.procedure = procedure;
    c.taskID = kind_ == Kind::Audio ? 0x57 : 0x58;
    c.context = next_context_.fetch_add(4);
    c.payload = payload;
    send(c);
    std::optional<RpcBytes> reply = wait_reply(c.context);
    // A result word needs 32 bytes: 24 of header, 4 of task id and 4 of result. A time-out and a
    // short reply look alike to the caller.
    if (!reply || reply->size() < 32)
        return std::nullopt;
    return rpc_word(*reply, 28);
}

std::vector<RpcLogEntry> DspPeer::log() const
{
    std::lock_guard<std::mutex> g(lock_);
    return log_;
}

std::vector<RpcBytes> DspPeer::calls_of(uint32_t program, uint32_t procedure) const
{
    std::lock_guard<std::mutex> g(lock_);
    std::vector<RpcBytes> out;
    for (const RpcLogEntry& e : log_)
        if (e.toDsp && e.bytes.size() >= 24 && rpc_word(e.bytes, 0) == program && rpc_word(e.bytes, 8) == procedure)
            out.push_back(e.bytes);
    return out;
}

uint32_t DspPeer::debug_flag_address() const
{
    std::lock_guard<std::mutex> g(lock_);
    return debug_flag_;
}

// next_context_ is left running, so that a late reply to a call from before the reset does not
// match a new call.
void DspPeer::reset()
{
    std::lock_guard<std::mutex> g(lock_);
    log_.clear();
    answers_.clear();
    faults_.clear();
    held_.clear();
    replies_.clear();
    next_instance_ = 1;
    create_refusals_ = 0;
    next_window_ = 0;
    debug_flag_ = 0;
    info_words_.clear();
    decoder_status_valid_ = true;
    pcm_clip_.reset();
    effect_status_ = kOk;
    effect_payloads_.clear();
    atv_clock_status_ = kOk;
    atv_clocks_.clear();
}

// Audio listens on rings 0 and 1, video on 4 and 5. The listener holds a bare pointer to the peer,
// which is why audio_dsp and video_dsp never delete theirs.
void DspPeer::attach()
{
    int first = kind_ == Kind::Audio ? 0 : 4;
    for (int ring = first; ring < first + 2; ++ring)
        rpc_ring(ring).set_listener([this, ring](const RpcBytes& m) { on_message(ring, m); });
}

DspPeer& audio_dsp()
{
    static DspPeer* peer = new DspPeer(DspPeer::Kind::Audio);
    return *peer;
}

DspPeer& video_dsp()
{
    static DspPeer* peer = new DspPeer(DspPeer::Kind::Video);
    return *peer;
}

namespace {

// RpcRing::reset keeps the listener, so this may run before or after the registration that resets
// the rings.
ModelRegistration g_dsp_model([](Board&) {
    for (DspPeer* peer : {&audio_dsp(), &video_dsp()}) {
        peer->reset();
        peer->attach();
    }
});

}  // namespace

}  // namespace sim
