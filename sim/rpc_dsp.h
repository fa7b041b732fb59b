// The audio and the video DSP firmware as simulated RPC peers.
//
// A peer listens on its two system-to-DSP rings (audio "/dev/rpc0" and
// "/dev/rpc1", video "/dev/rpc4" and "/dev/rpc5") and answers every waiting
// call of its agent program (201 audio, 100 video) on the DSP-to-system ring
// of the same kind (rpc2/rpc3, rpc6/rpc7) as soon as the call is written. It
// calls the programs the main processor serves (98, 202, 300) with or without
// a task id, takes the system's replies (program 99), logs every message byte
// for byte, and injects faults.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/rpc_rings.h"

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

    explicit DspPeer(Kind kind);

    Kind kind() const { return kind_; }
    uint32_t agentProgram() const { return kind_ == Kind::Audio ? 201 : 100; }

    // ---- answering the system's calls
    void set_answer(uint32_t procedure, Answer answer);
    void inject(Fault fault, int count = 1);
    size_t release_held();  // sends the held replies; returns how many
    size_t held() const;

    // ---- calling the system
    void send(const DspCall& call);
    void send_raw(bool interrupt, const RpcBytes& message);
    // The next reply (program 99) of the system with that context, within
    // `timeout_ms` of real time.
    std::optional<RpcBytes> wait_reply(uint32_t context, int timeout_ms = 2000);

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
    int system_ring(bool interrupt) const;  // DSP-to-system ring

    const Kind kind_;
    mutable std::mutex lock_;
    std::condition_variable replied_;
    std::vector<RpcLogEntry> log_;
    std::map<uint32_t, Answer> answers_;
    std::deque<Fault> faults_;
    std::vector<std::pair<int, RpcBytes>> held_;
    std::deque<RpcBytes> replies_;
    uint32_t next_instance_ = 1;
    uint32_t next_window_ = 0;
    uint32_t debug_flag_ = 0;
};

DspPeer& audio_dsp();
DspPeer& video_dsp();

// Wire helpers of the tests and the peers.
RpcBytes rpc_header_bytes(uint32_t program, uint32_t version, uint32_t procedure, uint32_t taskID,
                          uint32_t parameterSize, uint32_t context);
uint32_t rpc_word(const RpcBytes& bytes, size_t offset);
void rpc_append_word(RpcBytes& bytes, uint32_t value);

}  // namespace sim
