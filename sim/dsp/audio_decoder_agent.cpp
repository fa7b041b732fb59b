// The simulated audio decoder agent.
#include "sim/dsp/audio_decoder_agent.h"

#include <algorithm>
#include <map>

#include "sim/dsp/audio_encoder_agent.h"
#include "sim/board/board.h"
#include "sim/dsp/dsp_ring.h"

namespace sim {

namespace {

constexpr uint32_t kProgramToSystem = 202;
constexpr uint32_t kConnect = 2;
constexpr uint32_t kSetConfig = 212;
constexpr uint32_t kOption = 213;
// Length of the call header in a recorded message; the payload, which begins with the instance,
// follows it.
constexpr size_t kHeaderBytes = 24;
constexpr uint32_t kTaggedData = 8;
// The type and size words that start each record, needed before its length can be known.
constexpr uint32_t kMinRecord = 8;

// Record sizes by type; type 8 carries its own.
const std::map<uint32_t, uint32_t> kRecordSizes = {
    {0, 20}, {1, 12}, {2, 48}, {3, 16}, {4, 16}, {5, 32}, {9, 12}, {11, 16}, {12, 16}, {13, 28}, {14, 20},
};

// Each byte is widened before the shift, since a uint8_t would promote to a signed int and a top
// byte of 0x80 or more would not fit it after << 24.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

}  // namespace

// Looks up the instance's rings in the descriptions recorded by the peer and must succeed before
// commands are read or data is decoded. Earlier ring addresses are cleared first, so a pin that is
// no longer described makes the bind fail instead of leaving an old ring in use. The external
// input is optional and does not affect the result.
bool AudioDecoderAgent::bind(int32_t instance)
{
    instance_ = instance;
    input_ = extInput_ = command_ = 0;
    outputs_.clear();
    std::map<uint32_t, std::vector<uint32_t>> described = audio_ring_descriptions(peer_, instance);
    // Words: 0 instance, 1 pin, 2-9 headers, 10 read index, 11 list size.
    if (described.count(kInputPin) != 0) {
        input_ = described[kInputPin][2];
        inputSlot_ = described[kInputPin][10];
    }
    if (described.count(kExtInputPin) != 0)
        extInput_ = described[kExtInputPin][2];
    if (described.count(kCommandPin) != 0) {
        command_ = described[kCommandPin][2];
        commandSlot_ = described[kCommandPin][10];
    }
    if (described.count(kOutputPin) != 0) {
        const std::vector<uint32_t>& w = described[kOutputPin];
        // Words 2 to 9 hold at most eight headers, so a larger list size is cut to 8 to keep the
        // loop off the read index in word 10.
        for (uint32_t i = 0; i < std::min<uint32_t>(w[11], 8); ++i)
            outputs_.push_back(w[2 + i]);
    }
    return input_ != 0 && command_ != 0 && !outputs_.empty() && inputSlot_ < 8 && commandSlot_ < 8;
}

std::vector<RpcBytes> AudioDecoderAgent::calls_of_instance(uint32_t procedure) const
{
    std::vector<RpcBytes> out;
    // The size test comes first so that the instance word is read only from messages long enough
    // to hold it.
    for (const RpcBytes& m : peer_.calls_of(201, procedure))
        if (m.size() >= kHeaderBytes + 4 && int32_t(rpc_word(m, kHeaderBytes)) == instance_)
            out.push_back(m);
    return out;
}

bool AudioDecoderAgent::output_to_agent() const
{
    for (const RpcBytes& m : calls_of_instance(kConnect))
        if (m.size() >= kHeaderBytes + 8 && rpc_word(m, kHeaderBytes + 4) == kOutputPin)
            return true;
    return false;
}

// Drains the command ring, checking each record with peek() before read() consumes it. On a bad
// record it returns the commands decoded so far and sets the error; the bad record stays in the
// ring, so the next call meets it again. An empty error text means that the ring was read to its
// end.
std::vector<AudioDecoderAgent::Command> AudioDecoderAgent::read_commands(std::string* error)
{
    std::vector<Command> commands;
    PhysMem& mem = Board::get().mem();
    DspRing ring(mem, command_);
    DspRing input(mem, input_);
    auto fail = [&](const std::string& why) {
        if (error != nullptr)
            *error = why;
        return commands;
    };
    if (error != nullptr)
        error->clear();
    if (!ring.valid() || !input.valid())
        return fail("rings not valid");
    while (ring.readable(commandSlot_) > 0) {
        const uint32_t available = ring.readable(commandSlot_);
        uint8_t head[kMinRecord];
        if (available < kMinRecord || ring.peek(commandSlot_, head, kMinRecord) != kMinRecord)
            return fail("a record shorter than its header");
        Command c;
        c.type = be32(head);
        c.size = be32(head + 4);
        auto sized = kRecordSizes.find(c.type);
        if (c.type != kTaggedData && sized == kRecordSizes.end())
            return fail("unknown type " + std::to_string(c.type));
        // Tagged data needs at least its 8-byte header, while the other types must match the table
        // exactly: type 0 passes with 20 and fails with 24.
        if (c.type == kTaggedData ? c.size < kMinRecord : c.size != sized->second)
            return fail("type " + std::to_string(c.type) + " of size " + std::to_string(c.size));
        // The announced size must be readable in full, so a 20-byte record with 12 bytes in the
        // ring is an error and is not waited for.
        if (c.size % 4 != 0 || c.size > available)
            return fail("size " + std::to_string(c.size) + " of " + std::to_string(available) + " readable");
        std::vector<uint8_t> bytes(c.size);
        ring.peek(commandSlot_, bytes.data(), c.size);
        // Tagged data carries words right after the header; other records have wPtr at offset 8
        // first. Type 0 with 20 bytes thus gives (20 - 12) / 4 = 2 words, and type 1 with 12 bytes
        // gives none.
        const size_t first = c.type == kTaggedData ? 8 : 12;
        if (c.type != kTaggedData) {
            c.wPtr = be32(&bytes[8]);
            // Testing the lower bound first keeps the unsigned subtraction from wrapping. An
            // address equal to begin() + size() is already outside.
            if (c.wPtr < input.begin() || c.wPtr - input.begin() >= input.size())
                return fail("wPtr outside the input ring");
        }
        for (size_t at = first; at < c.size; at += 4)
            c.words.push_back(be32(&bytes[at]));
        ring.read(commandSlot_, bytes.data(), c.size);
        commands.push_back(c);
    }
    return commands;
}

// Passes up to n input bytes on unchanged and returns them. The input is consumed in either case,
// but the output rings are skipped when the output pin was connected to another agent.
std::vector<uint8_t> AudioDecoderAgent::decode(size_t n)
{
    PhysMem& mem = Board::get().mem();
    DspRing input(mem, input_);
    std::vector<uint8_t> data(n);
    // Shrinks the buffer to the count really read, so that no zero padding goes out when the ring
    // held less than n.
    data.resize(input.read(inputSlot_, data.data(), n));
    if (output_to_agent())
        return data;
    for (uint32_t header : outputs_) {
        DspRing out(mem, header);
        // Each ring gets the whole block or nothing; one without enough room is passed over and
        // the others are still written.
        if (out.valid() && out.writable() >= data.size())
            out.write(data.data(), data.size());
    }
    return data;
}

// Decodes the last configuration call for this instance. If that call is too short the result is
// empty, even when an earlier one was complete. The 22 bytes are three longs (12) and five shorts
// (10), so the shorts start at offset 12.
std::optional<AudioDecoderAgent::Settings> AudioDecoderAgent::settings() const
{
    std::vector<RpcBytes> calls = calls_of_instance(kSetConfig);
    // instance, scale high, scale low (longs), then five big-endian shorts
    if (calls.empty() || calls.back().size() < kHeaderBytes + 22)
        return std::nullopt;
    const uint8_t* p = calls.back().data() + kHeaderBytes;
    Settings s;
    s.scaleHigh = int32_t(be32(p + 4));
    s.scaleLow = int32_t(be32(p + 8));
    s.downmix = be16(p + 12);
    s.lfe = be16(p + 14);
    s.dualMono = be16(p + 16);
    s.compression = be16(p + 18);
    s.stereoMode = be16(p + 20);
    return s;
}

std::optional<int32_t> AudioDecoderAgent::option() const
{
    std::vector<RpcBytes> calls = calls_of_instance(kOption);
    if (calls.empty() || calls.back().size() < kHeaderBytes + 8)
        return std::nullopt;
    return int32_t(rpc_word(calls.back(), kHeaderBytes + 4));
}

// Puts the instance ahead of the given words, the layout shared by the calls below.
std::optional<uint32_t> AudioDecoderAgent::call(uint32_t procedure, const std::vector<uint32_t>& words)
{
    RpcBytes payload;
    rpc_append_word(payload, uint32_t(instance_));
    for (uint32_t w : words)
        rpc_append_word(payload, w);
    return peer_.call_system(kProgramToSystem, procedure, payload);
}

std::optional<uint32_t> AudioDecoderAgent::report_value(int32_t value) { return call(1, {uint32_t(value)}); }

std::optional<uint32_t> AudioDecoderAgent::flush(int32_t pin) { return call(2, {uint32_t(pin)}); }

std::optional<uint32_t> AudioDecoderAgent::end_of_stream(int32_t eos, int32_t pin)
{
    // The pin goes first on the wire, the reverse of the parameter order.
    return call(3, {uint32_t(pin), uint32_t(eos)});
}

std::optional<uint32_t> AudioDecoderAgent::report(int32_t request, int32_t value)
{
    // The whole 18-word record: instance, request, then 16 data words.
    std::vector<uint32_t> words(17, 0);
    words[0] = uint32_t(request);
    words[1] = uint32_t(value);
    // call() adds the instance in front of these 17 words, which makes the full 18; the 15 data
    // words after the value stay 0.
    return call(52, words);
}

}  // namespace sim
