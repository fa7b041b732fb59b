// The audio DSP's decoder agent (module 16) as the decoder tests need it. It
// takes the rings the system described for its instance with procedure 3
// (input pin 0, extra input pin 1, output pin 5 with its channel rings, the
// command ring on pin 9), reads and checks the command ring's records
// through its read slot, wrapped ones included, consumes the input ring
// through its read slot and, while its output pin is not connected to
// another agent, writes what it decoded into every output ring. The peer
// answers procedures 212, 213 and 226; the agent reads back what the system
// sent with them. It reports with the calls of program 202 the decoder
// filter takes: 1 {id, value}, 2 {id, pin} (flush), 3 {id, pin, eos} and
// 52 {id, request, value}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/dsp/rpc_dsp.h"

namespace sim {

class AudioDecoderAgent {
public:
    static constexpr uint32_t kInputPin = 0;
    static constexpr uint32_t kExtInputPin = 1;
    static constexpr uint32_t kOutputPin = 5;
    static constexpr uint32_t kCommandPin = 9;

    // One record of the command ring; type 8 has no wPtr.
    struct Command {
        uint32_t type = 0;
        uint32_t size = 0;
        uint32_t wPtr = 0;
        std::vector<uint32_t> words;  // after the header
    };
    // The block of procedure 212 after the instance id.
    struct Settings {
        int32_t scaleHigh = 0;
        int32_t scaleLow = 0;
        uint16_t downmix = 0;
        uint16_t lfe = 0;
        uint16_t dualMono = 0;
        uint16_t compression = 0;
        uint16_t stereoMode = 0;
    };

    explicit AudioDecoderAgent(DspPeer& peer) : peer_(peer) {}

    // Takes the last ring descriptions of `instance`; false when the input,
    // the output or the command ring was not described.
    bool bind(int32_t instance);
    uint32_t input_header() const { return input_; }
    uint32_t ext_input_header() const { return extInput_; }
    uint32_t command_header() const { return command_; }
    const std::vector<uint32_t>& output_headers() const { return outputs_; }
    // The system connected pin 5 to another agent (procedure 2).
    bool output_to_agent() const;

    // Every whole record the command ring holds, in order. Checked: the
    // type, the size of its type (at least 8 for type 8), a multiple of 4,
    // no more than the ring holds, and a wPtr inside the input ring. Reading
    // stops at the first record that fails, which stays unread, with the
    // reason in `error`.
    std::vector<Command> read_commands(std::string* error = nullptr);
    // Takes up to `n` bytes of the input ring and, unless pin 5 feeds
    // another agent, writes them into every output ring that has room.
    std::vector<uint8_t> decode(size_t n);

    // The last block of procedure 212 and value of procedure 213 sent for
    // the instance.
    std::optional<Settings> settings() const;
    std::optional<int32_t> option() const;

    std::optional<uint32_t> report_value(int32_t value);
    std::optional<uint32_t> flush(int32_t pin);
    std::optional<uint32_t> end_of_stream(int32_t eos, int32_t pin = int32_t(kOutputPin));
    std::optional<uint32_t> report(int32_t request, int32_t value);

private:
    std::optional<uint32_t> call(uint32_t procedure, const std::vector<uint32_t>& words);
    std::vector<RpcBytes> calls_of_instance(uint32_t procedure) const;

    DspPeer& peer_;
    int32_t instance_ = -1;
    uint32_t input_ = 0;
    uint32_t inputSlot_ = 0;
    uint32_t extInput_ = 0;
    uint32_t command_ = 0;
    uint32_t commandSlot_ = 0;
    std::vector<uint32_t> outputs_;
};

}  // namespace sim
