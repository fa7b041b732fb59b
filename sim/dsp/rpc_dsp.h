// The audio and the video DSP firmware as simulated RPC peers.
//
// A peer listens on its two system-to-DSP rings (audio "/dev/rpc0" and
// "/dev/rpc1", video "/dev/rpc4" and "/dev/rpc5") and answers every waiting
// call of its agent program (201 audio, 100 video) on the DSP-to-system ring
// of the same kind (rpc2/rpc3, rpc6/rpc7) as soon as the call is written. It
// calls the programs the main processor serves (98, 202, 300) with or without
// a task id, takes the system's replies (program 99), logs every message byte
// for byte, and injects faults.
//
// Procedures answer S_OK unless a test sets an answer; those with a result
// record answer a record of its size: the video agent's create procedures
// and 2180 a status and a value, the audio agent's 10 likewise, its 15 36
// bytes beginning with a byte, 226 the decoder status (valid unless a test
// clears it), 253 the info reply with the words a test set for the info type,
// 255 a status and three words. For procedure 125 the audio DSP reads the
// clip block from physical memory and keeps it. The effect procedures 228
// (TSXT) and 230-232 (bass boost) answer a status a test sets and keep their
// argument bytes. Procedure 154 (the audio input's ATV clock) answers a
// status a test sets and logs the instance and clock of each call.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/dsp/rpc_rings.h"

namespace sim {

struct RpcLogEntry {
    int ring;         // ring the message travelled on
    bool toDsp;       // written by the system
    RpcBytes bytes;   // the whole message
};

// A call of the DSP into the system.
struct DspCall {
    uint32_t program = 0;
    uint32_t version = 0;
    uint32_t procedure = 0;
    uint32_t taskID = 0;       // 0: no reply wanted
    uint32_t context = 0;
    RpcBytes payload;          // encoded arguments
    bool interrupt = true;     // interrupt ring, else poll ring
    // Faults: a parameterSize other than the payload's, or a header cut short.
    std::optional<uint32_t> announcedSize;
    std::optional<size_t> headerBytes;
};

class DspPeer {
public:
    enum class Kind { Audio, Video };
    enum class Fault {
        None,
        ShortResult,    // the reply's result has 2 bytes
        UnknownContext, // the reply names a context nobody waits on
        HoldReply,      // the reply waits for release_held()
        DropReply,      // no reply
        ShortPayload,   // the reply announces more than it carries
    };
    // Result bytes (encoded) for the arguments of one procedure.
    using Answer = std::function<RpcBytes(const RpcBytes& arguments)>;

    // A PCM clip the audio DSP took with procedure 125: the clip record, and
    // the block at the record's physical address (its 16-byte header and as
    // many sample bytes as the header announces and memory holds).
    struct PcmClip {
        RpcBytes record;
        uint32_t address = 0;
        RpcBytes header;
        RpcBytes samples;
    };

    explicit DspPeer(Kind kind);

    Kind kind() const { return kind_; }
    uint32_t agentProgram() const { return kind_ == Kind::Audio ? 201 : 100; }

    // ---- answering the system's calls
    void set_answer(uint32_t procedure, Answer answer);
    void inject(Fault fault, int count = 1);
    size_t release_held();  // sends the held replies; returns how many
    size_t held() const;

    // The next `count` agent creations (video procedure 10, audio procedure
    // 1) are refused with E_FAIL and no instance.
    void refuse_creates(int count);

    // ---- the audio agent's state
    // Data words 0 to 15 of procedure 253's reply for an info type (zero
    // until set; word 0 of the reply is S_OK).
    void set_info_words(int32_t infoType, std::vector<uint32_t> words);
    // Procedure 226's validity field (u16 at 4): non-zero unless cleared.
    void set_decoder_status_valid(bool valid);
    std::optional<PcmClip> pcm_clip() const;
    // The status word of procedures 228 and 230-232 (S_OK at reset), and the
    // argument bytes of their calls, in order.
    void set_effect_status(uint32_t status);
    std::vector<RpcBytes> effect_payloads(uint32_t procedure) const;
    // Procedure 154: the status it answers (S_OK at reset) and its calls.
    struct AtvClock {
        int32_t instance;
        int32_t clock;
        bool operator==(const AtvClock& o) const { return instance == o.instance && clock == o.clock; }
    };
    void set_atv_clock_status(uint32_t status);
    std::vector<AtvClock> atv_clocks() const;

    // ---- calling the system
    void send(const DspCall& call);
    void send_raw(bool interrupt, const RpcBytes& message);
    // The next reply (program 99) of the system with that context, within
    // `timeout_ms` of real time.
    std::optional<RpcBytes> wait_reply(uint32_t context, int timeout_ms = 2000);
    // A call of `program` that wants a reply, with these encoded arguments:
    // the system's result word, if it replied.
    std::optional<uint32_t> call_system(uint32_t program, uint32_t procedure, const RpcBytes& payload);

    // ---- inspection
    std::vector<RpcLogEntry> log() const;
    // The system's calls of (program, procedure), whole messages.
    std::vector<RpcBytes> calls_of(uint32_t program, uint32_t procedure) const;
    uint32_t debug_flag_address() const;

    void reset();
    void attach();  // listens on the rings again

private:
    void on_message(int ring, const RpcBytes& message);
    RpcBytes answer(uint32_t procedure, const RpcBytes& arguments);
    RpcBytes audio_answer(uint32_t procedure, const RpcBytes& arguments);
    void take_pcm_clip(const RpcBytes& record);
    int system_ring(bool interrupt) const;  // DSP-to-system ring

    const Kind kind_;
    mutable std::mutex lock_;
    std::condition_variable replied_;
    std::vector<RpcLogEntry> log_;
    std::map<uint32_t, Answer> answers_;
    std::deque<Fault> faults_;
    std::vector<std::pair<int, RpcBytes>> held_;
    std::deque<RpcBytes> replies_;
    std::atomic<uint32_t> next_context_;
    uint32_t next_instance_ = 1;
    int create_refusals_ = 0;
    uint32_t next_window_ = 0;
    uint32_t debug_flag_ = 0;
    std::map<int32_t, std::vector<uint32_t>> info_words_;
    bool decoder_status_valid_ = true;
    std::optional<PcmClip> pcm_clip_;
    uint32_t effect_status_ = 0x10000000;
    std::map<uint32_t, std::vector<RpcBytes>> effect_payloads_;
    uint32_t atv_clock_status_ = 0x10000000;
    std::vector<AtvClock> atv_clocks_;
};

DspPeer& audio_dsp();
DspPeer& video_dsp();

// Wire helpers of the tests and the peers.
RpcBytes rpc_header_bytes(uint32_t program, uint32_t version, uint32_t procedure, uint32_t taskID,
                          uint32_t parameterSize, uint32_t context);
uint32_t rpc_word(const RpcBytes& bytes, size_t offset);
void rpc_append_word(RpcBytes& bytes, uint32_t value);

}  // namespace sim
