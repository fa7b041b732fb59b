/*
 * Turns plain integer calls into requests to the audio agent: arguments are checked where a range
 * is known, packed into a zeroed record and sent with a blocking call whose reply is copied out
 * and freed. Two pieces of state live between calls, the mute flags shared by both mute paths and
 * the effect settings, which are resent whole at each change. WAV playback goes further: it parses
 * the file, builds one contiguous block of header and samples, and hands the agent its physical
 * address. The pin multiplexer works without the agent, writing register fields from a table.
 */
#include "platform/audio_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/board.h"
#include "platform/pli.h"
#include "platform/upper_ops.h"
#include "rpc/agents/audio_agent.h"
#include "rpc/rpc_client.h"

namespace {

constexpr const char* kSource = "AudioUtil.cpp";

// ---- agent calls ----------------------------------------------------------------------

// Every call of the utility waits for the audio agent's reply.
CLNT* agent_handle(CLNT* clnt)
{
    // The CLNT is a local of the caller and has to stay in scope until the stub has returned.
    return g_platformRpcOps->prepareCLNT(clnt, RPC_BLOCK | RPC_INTR_RING | RPC_AUDIO_CPU, RPC_PROG_AUDIO_AGENT, 0);
}

// Calls `stub` and copies its result record out; false when no result came
// (the request was not written whole).
template <typename Result, typename Arg>
bool call_agent(Result* (*stub)(const Arg*, CLNT*), const Arg& argument, Result* out)
{
    CLNT clnt;
    Result* result = stub(&argument, agent_handle(&clnt));
    // A failed call shows as the RPC_CALL_FAILED marker or as null. Neither is a record, so
    // neither may be read or freed.
    if (static_cast<void*>(result) == RPC_CALL_FAILED || result == nullptr)
        return false;
    *out = *result;
    // The reply is heap memory owned here once the stub returns, so it is copied to the caller
    // before it is released.
    free(result);
    return true;
}

// For procedures whose reply is a single status word. A missing reply is folded into E_FAIL, so
// callers cannot tell it from an E_FAIL sent by the agent itself.
template <typename Arg>
HRESULT agent_status(HRESULT* (*stub)(const Arg*, CLNT*), const Arg& argument)
{
    HRESULT status = E_FAIL;
    return call_agent(stub, argument, &status) ? status : E_FAIL;
}

// Command numbers of procedure 16 that take part in more than one call.
enum : AUDIO_CONFIG_CMD {
    kCmdOutput = 2,
    kCmdEffect = 7,
    kCmdOutputSwitch = 31,
};

// Procedure 16 with the command and its first parameter words; the words a
// command does not use are sent as 0. False when no result came.
bool config(AUDIO_CONFIG_CMD command, std::initializer_list<uint32_t> words, HRESULT* status)
{
    AUDIO_CONFIG_COMMAND record = {};
    record.command = command;
    uint32_t n = 0;
    // Words fill the record from index 0, and those beyond AUDIO_CONFIG_WORDS are dropped without
    // an error.
    for (uint32_t w : words)
        if (n < AUDIO_CONFIG_WORDS)
            record.value[n++] = w;
    // The return value says whether a reply came and *status what the agent answered. The output
    // functions need the two apart to decide whether to go on.
    return call_agent(g_platformRpcOps->audioConfig, record, status);
}

// For single commands that need only the status. Without words the command goes out with its
// parameters all 0.
HRESULT send_config(AUDIO_CONFIG_CMD command, std::initializer_list<uint32_t> words = {})
{
    HRESULT status = E_FAIL;
    return config(command, words, &status) ? status : E_FAIL;
}

// Procedure 253 with the info type and its first data words.
bool get_info(int32_t infoType, std::initializer_list<int32_t> data, AUDIO_INFO_REPLY* reply)
{
    AUDIO_INFO_REQUEST request = {};
    request.infoType = infoType;
    uint32_t n = 0;
    for (int32_t w : data)
        if (n < AUDIO_INFO_WORDS)
            request.data[n++] = w;
    // The reply is written only when this returns true, so callers must not read it otherwise.
    return call_agent(g_platformRpcOps->audioGetInfo, request, reply);
}

// Both ends are inclusive.
bool in_range(int value, int low, int high) { return value >= low && value <= high; }

// ---- requested mutes --------------------------------------------------------------------

// One flag per requester, shared by the main output and the TS path.
uint8_t g_muteFlags[AUDIO_UTIL_MUTE_REQUESTERS];

// Records one requester's wish, then applies the combined state of all requesters through `apply`.
// With 0 and 2 both asking, a release by 0 still applies 1, because flag 2 is set. `name` serves
// only the log.
void request_mute(const char* name, int id, uint8_t mute, int (*apply)(int, uint32_t, int))
{
    printf("%s [request] id=%d, mute=%d\n", name, id, int(mute));
    // The id is checked before it indexes the array. Flags are compared by value, so going from 1
    // to 2 counts as a change and applies again.
    if (id < 0 || id >= AUDIO_UTIL_MUTE_REQUESTERS || g_muteFlags[id] == mute)
        return;
    // Stored before the loop below, so that this request counts in the combined state.
    g_muteFlags[id] = mute;
    int enableMute = 0;
    for (uint8_t flag : g_muteFlags)
        if (flag != 0)
            enableMute = 1;
    // The flags are dumped only when a mute is asked for, not on a release.
    if (mute != 0) {
        printf("SetAudioMute ");
        for (int i = 0; i < AUDIO_UTIL_MUTE_REQUESTERS; ++i)
            printf("(%d:0x%x)", i, unsigned(g_muteFlags[i]));
        printf("\n");
    }
    printf("%s [apply] enableMute=%d\n", name, enableMute);
    apply(enableMute, AUDIO_UTIL_MUTE_CHANNELS, AUDIO_UTIL_OUTPUT_REQUESTER);
}

// ---- the command-7 effect -------------------------------------------------------------------

enum : int { kEffectPart1 = 1, kEffectPart2 = 2 };
// Checked only while part 1 is on. The presets below stay well inside it, reaching 26 at most.
constexpr int kEffectP1Max = 62;
// Levels are sent as their distance from this value: a level of 30 goes out as 70.
constexpr int kLevelFull = 100;

struct EffectState {
    int state;  // kEffectPart1 | kEffectPart2
    int p1, p2, p3;
    int q1, q2;
    int h;
};
// Both effect setters write here and send the whole state, so changing one part repeats the other
// as it was last set.
EffectState g_effect;  // zero at start; p2 and q2 are never changed

// Here p3 comes before p1, unlike in EffectState and in the arguments of AudioUtil_Config7. Keep
// this order when adding rows.
struct EffectPreset {
    int type;
    int p3, p1, h;
};
// From type 2 to type 7, p3 falls by one per row while p1 rises from 8 to 26.
const EffectPreset kEffectPresets[] = {
    {2, 8, 8, 0}, {3, 7, 11, 1}, {4, 6, 15, 1}, {5, 5, 19, 1}, {6, 4, 23, 2}, {7, 3, 26, 2},
};
// Negative types end up here too, since only 0 and the table's types are matched elsewhere.
const EffectPreset kEffectDefaultPreset = {1, 9, 4, 0};  // type 1 and above 7

// Goes through the public function, so the remembered state passes the same range checks and
// packing as a direct call.
HRESULT send_effect()
{
    return AudioUtil_Config7(g_effect.state, g_effect.p1, g_effect.p2, g_effect.p3, g_effect.q1, g_effect.q2,
                             g_effect.h);
}

// ---- output selection ---------------------------------------------------------------------

constexpr uint32_t kOutputOff = 0x100;
constexpr uint32_t kOutputOn = 0x101;

// `p` is sent twice, as the first two words of command 2, and `q` is the only word of command 31.
struct OutputMode {
    uint32_t p;
    uint32_t q;
};
// Indexed by mode: mode 2 sends 0x101 with command 2 and then 1 with command 31.
const OutputMode kOutputModes[] = {{kOutputOff, 1}, {kOutputOn, 0}, {kOutputOn, 1}, {kOutputOff, 0}};
// Taken for negative modes as well as for those above the table.
const OutputMode kOutputModeAbove = {kOutputOn, 0};

// `third` is the third word of command 2. `q` is read only when `thenSwitch` is set.
struct OutputCase {
    uint32_t p;
    uint32_t third;
    bool thenSwitch;  // command 31 follows with `q`
    uint32_t q;
};
// Indexed by case. Cases 3 and 4 send the same command 2 and differ only in the word of command
// 31.
const OutputCase kOutputCases[] = {
    {kOutputOff, 1, false, 0}, {kOutputOn, 1, false, 0}, {kOutputOff, 0, false, 0},
    {kOutputOn, 0, true, 0},   {kOutputOn, 0, true, 1},
};

// ---- procedure 224 --------------------------------------------------------------------------

constexpr int kProc224Words = 11;
constexpr int kProc224TypeMax = 12;

// The first word is the parameter type and the other ten are its parameters. Selector and type are
// checked before anything is sent.
HRESULT send_proc224(int32_t kind, int selector, const int32_t (&words)[kProc224Words])
{
    if (!in_range(selector, 0, 1) || !in_range(words[0], 0, kProc224TypeMax))
        return E_FAIL;
    AUDIO_RPC_PROC224 record = {};
    record.instanceID = -1;
    record.kind = kind;
    record.channel = uint8_t(selector);
    record.parameterType = words[0];
    // Parameters sit one index lower than in `words`: words[1] goes to parameters[0] and words[10]
    // to parameters[9].
    for (int i = 1; i < kProc224Words; ++i)
        record.parameters[i - 1] = words[i];
    return agent_status(g_platformRpcOps->audioProc224, record);
}

// ---- WAV clips ------------------------------------------------------------------------------

constexpr uint32_t kRiffHeaderSize = 12;
constexpr uint32_t kChunkHeaderSize = 8;
constexpr uint32_t kFmtSize = 16;  // the part of "fmt " that is read
constexpr uint16_t kWavFormatPcm = 1;
constexpr uint64_t kClipBlockMax = ~PLI_OWNER_MASK;  // a size word without owner bits

// Built from single bytes, so neither the host's byte order nor the alignment of `p` matters:
// bytes 02 01 give 0x0102.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p)
{
    // Each byte is widened to unsigned first, since a top byte of 0x80 or more would otherwise be
    // shifted into the sign bit of an int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A short read fails whether the cause is the end of the file or an error. A size of 0 succeeds.
bool read_exact(FILE* f, void* buffer, size_t size) { return fread(buffer, 1, size, f) == size; }

// Moves to the data of the next chunk named `id`, skipping the others with
// their pad bytes. Every chunk must lie inside the file.
bool find_chunk(FILE* f, uint64_t fileSize, const char* id, uint32_t* size)
{
    // Each round consumes at least a chunk header, so a file without the wanted chunk ends the
    // loop through a failed read or the bounds check.
    for (;;) {
        uint8_t header[kChunkHeaderSize];
        if (!read_exact(f, header, sizeof header))
            return false;
        uint32_t n = le32(header + 4);
        off_t at = ftello(f);
        // Added in 64 bits, so a huge size word cannot wrap. With 100 bytes in the file and the
        // data at 44, a size of 56 passes and 57 fails.
        if (at < 0 || uint64_t(at) + n > fileSize)
            return false;
        if (memcmp(header, id, 4) == 0) {
            *size = n;
            // The stream is left at the first byte of the chunk's data, where both uses in
            // parse_wav go on reading.
            return true;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 6 bytes.
        if (fseeko(f, at + off_t(n) + off_t(n & 1), SEEK_SET) != 0)
            return false;
    }
}

struct WavClip {
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    uint32_t dataSize = 0;  // the file is at the data when found
};

// Checks the RIFF header, reads the format and leaves the stream at the samples. The search only
// moves forward, so "fmt " has to come before "data".
bool parse_wav(FILE* f, uint64_t fileSize, WavClip* clip)
{
    uint8_t riff[kRiffHeaderSize];
    // The length word in bytes 4 to 7 is not used; chunks are bounded by the real file size
    // instead.
    if (!read_exact(f, riff, sizeof riff) || memcmp(riff, "RIFF", 4) != 0 || memcmp(riff + 8, "WAVE", 4) != 0)
        return false;
    uint32_t fmtSize = 0;
    if (!find_chunk(f, fileSize, "fmt ", &fmtSize) || fmtSize < kFmtSize)
        return false;
    uint8_t fmt[kFmtSize];
    if (!read_exact(f, fmt, sizeof fmt) || le16(fmt) != kWavFormatPcm)
        return false;
    // Offsets within "fmt ": the format tag at 0, channels at 2, sample rate at 4 and bits per
    // sample at 14. Bytes 8 to 13 are skipped.
    clip->channels = le16(fmt + 2);
    clip->sampleRate = le32(fmt + 4);
    clip->bitsPerSample = le16(fmt + 14);
    // What is left of the chunk, with its pad byte: 0 for a size of 16, 2 for 18, and also 2 for
    // 17. Without this skip the next chunk header would be read from the wrong place.
    uint32_t rest = fmtSize - kFmtSize + (fmtSize & 1);
    if (rest != 0 && fseeko(f, off_t(rest), SEEK_CUR) != 0)
        return false;
    return find_chunk(f, fileSize, "data", &clip->dataSize);
}

// The file and the clip block, released together on every path.
struct ClipResources {
    FILE* file = nullptr;
    uint8_t* block = nullptr;
    // Null members are skipped, so the function can return at whatever stage it has reached.
    ~ClipResources()
    {
        if (block != nullptr)
            pli_freeContinuousMemory("", block);
        if (file != nullptr)
            fclose(file);
    }
};

// ---- pin multiplexer --------------------------------------------------------------------------

struct KindValue {
    int kind;
    uint32_t value;
};
// Per pin group: the control field and the value each kind puts there (kinds
// without a value below `defaultBelow` put `defaultValue`, the others leave
// the field), then the kind into the group's share-select field.
struct PinMuxType {
    RegField<> ctrl;
    KindValue values[3];
    uint32_t valueCount;
    unsigned defaultBelow;
    uint32_t defaultValue;
    RegField<> share;
};
// In type 0, kinds 5, 6 and 7 put 0, 1 and 2, and other kinds below 10 put 3. Types 1 and 2 have a
// `defaultBelow` of 0, which no unsigned kind is below, so their unlisted kinds leave the control
// field alone.
const PinMuxType kPinMuxTypes[] = {
    {AUDIO_PIN_MUX_CTRL_TYPE0, {{5, 0}, {6, 1}, {7, 2}}, 3, 10, 3, AUDIO_PIN_SHARE_SEL_TYPE0},
    {AUDIO_PIN_MUX_CTRL_TYPE1, {{5, 0}, {6, 1}}, 2, 0, 0, AUDIO_PIN_SHARE_SEL_TYPE1},
    {AUDIO_PIN_MUX_CTRL_TYPE2, {{3, 1}, {4, 2}, {2, 0}}, 3, 0, 0, AUDIO_PIN_SHARE_SEL_TYPE2},
};

}  // namespace

// ---- requested mutes and the audio output ---------------------------------------------------

void SetAudioMute(int id, uint8_t mute) { request_mute("SetAudioMute", id, mute, g_platformAudioOps->setMute); }
// Uses the same flags as SetAudioMute: if requester 1 already asked there, asking here with the
// same value applies nothing.
void SetAudioMuteTS(int id, uint8_t mute) { request_mute("SetAudioMuteTS", id, mute, g_platformAudioOps->setMuteTS); }

int AudioUtil_SetVolumeTS(int volume)
{
    g_platformAudioOps->setVolumeTS(AUDIO_UTIL_MUTE_CHANNELS, volume);
    return 0;
}

int AudioUtil_SetVolumeCompensation(int value)
{
    g_platformAudioOps->setVolumeCompensation(AUDIO_UTIL_MUTE_CHANNELS, value);
    return 0;
}

// Makes no agent call. S_FALSE keeps this answer distinct from the E_FAIL of a failed call.
HRESULT AudioUtil_Unsupported() { return S_FALSE; }

// ---- configuration commands ---------------------------------------------------------------------

HRESULT AudioUtil_Config0(int choice) { return send_config(0, {choice == 1 ? 7u : 2u}); }

HRESULT AudioUtil_Config0Mode(int mode) { return send_config(0, {mode == 1 ? 10u : mode == 2 ? 17u : 2u}); }

HRESULT AudioUtil_Config1(int value) { return in_range(value, 0, 2) ? send_config(1, {uint32_t(value)}) : E_FAIL; }

HRESULT AudioUtil_Config2(bool on)
{
    uint32_t p = on ? kOutputOn : kOutputOff;
    // The third word is 0 here, whereas AudioUtil_ConfigOutput sends 1 in that place.
    return send_config(kCmdOutput, {p, p, 0});
}

HRESULT AudioUtil_Config5(int value) { return in_range(value, 0, 3) ? send_config(5, {uint32_t(value)}) : E_FAIL; }
HRESULT AudioUtil_Config6(int value) { return in_range(value, 0, 1) ? send_config(6, {uint32_t(value)}) : E_FAIL; }

// Packs only the parts that are on, without gaps. Part 2 alone takes words 1 and 2; with part 1
// before it, it moves to words 4 and 5.
HRESULT AudioUtil_Config7(int state, int p1, int p2, int p3, int q1, int q2, int h)
{
    if (!in_range(state, 0, kEffectPart1 | kEffectPart2))
        return E_FAIL;
    bool part1 = (state & kEffectPart1) != 0;
    bool part2 = (state & kEffectPart2) != 0;
    // P1 is checked only when it will be sent, so a stale value does not block a call with part 1
    // off.
    if (part1 && !in_range(p1, 0, kEffectP1Max))
        return E_FAIL;
    AUDIO_CONFIG_COMMAND record = {};
    record.command = kCmdEffect;
    uint32_t n = 0;
    // The header word holds 100 - h above the low byte and the state in it: h = 2 with state 3
    // gives 98 << 8 | 3, or 0x6203.
    record.value[n++] = uint32_t(kLevelFull - h) << 8 | uint32_t(state);
    if (part1) {
        record.value[n++] = uint32_t(p1);
        record.value[n++] = uint32_t(p2);
        record.value[n++] = uint32_t(kLevelFull - p3);
    }
    if (part2) {
        record.value[n++] = uint32_t(q1);
        record.value[n++] = uint32_t(kLevelFull - q2);
    }
    return agent_status(g_platformRpcOps->audioConfig, record);
}

HRESULT AudioUtil_Config8(int level) { return send_config(8, {uint32_t(kLevelFull - level)}); }
HRESULT AudioUtil_Config9(int level) { return send_config(9, {uint32_t(kLevelFull - level)}); }
HRESULT AudioUtil_Config10(int level) { return send_config(10, {uint32_t(kLevelFull - level)}); }
HRESULT AudioUtil_Config11(int level) { return send_config(11, {uint32_t(kLevelFull - level)}); }
HRESULT AudioUtil_Config14(int first, int second) { return send_config(14, {uint32_t(first), uint32_t(second)}); }
HRESULT AudioUtil_Config15(int value) { return send_config(15, {uint32_t(value)}); }
HRESULT AudioUtil_Config16(int value) { return send_config(16, {uint32_t(value)}); }
// Any non-zero flag is sent as 1.
HRESULT AudioUtil_Config25(uint8_t flag) { return send_config(25, {flag != 0 ? 1u : 0u}); }
HRESULT AudioUtil_Config32(int value) { return send_config(32, {uint32_t(value)}); }
HRESULT AudioUtil_Config37(int value) { return send_config(37, {uint32_t(value)}); }
HRESULT AudioUtil_Config41(int value) { return send_config(41, {uint32_t(value)}); }
// The words go out in the reverse of the argument order, unlike command 14: (3, 9) is sent as 9,
// 3.
HRESULT AudioUtil_Config44(int first, int second) { return send_config(44, {uint32_t(second), uint32_t(first)}); }

HRESULT AudioUtil_ConfigOutput(int mode)
{
    const OutputMode& m = mode >= 0 && mode < int(sizeof kOutputModes / sizeof kOutputModes[0]) ? kOutputModes[mode]
                                                                                                 : kOutputModeAbove;
    HRESULT output = E_FAIL;
    HRESULT select = E_FAIL;
    // Command 31 is sent only if command 2 got a reply, but an error status in that reply does not
    // hold it back.
    if (!config(kCmdOutput, {m.p, m.p, 1}, &output) || !config(kCmdOutputSwitch, {m.q}, &select))
        return E_FAIL;
    // The result is 0 only when both words are 0. When both are non-zero it may equal neither of
    // them.
    return output | select;
}

HRESULT AudioUtil_ConfigOutputCase(int outputCase)
{
    // Cases outside the table still make a call: command 2 with zero words, which differs from
    // sending kOutputOff.
    if (outputCase < 0 || outputCase >= int(sizeof kOutputCases / sizeof kOutputCases[0]))
        return send_config(kCmdOutput);
    const OutputCase& c = kOutputCases[outputCase];
    HRESULT output = E_FAIL;
    // A missing reply ends the sequence here, before command 31.
    if (!config(kCmdOutput, {c.p, c.p, c.third}, &output))
        return E_FAIL;
    if (!c.thenSwitch)
        return output;
    // The output command's status is not looked at here.
    return send_config(kCmdOutputSwitch, {c.q});
}

// Type 0 turns part 1 off and clears its values; other types turn it on with a preset. Part 2's
// bit and q1 are kept and sent again if that part is on.
HRESULT AudioUtil_SetEffectPart1(int type)
{
    if (type == 0) {
        g_effect.state &= ~kEffectPart1;
        g_effect.p1 = 0;
        g_effect.p3 = 0;
        g_effect.h = 0;
        return send_effect();
    }
    const EffectPreset* preset = &kEffectDefaultPreset;
    for (const EffectPreset& p : kEffectPresets)
        if (p.type == type)
            preset = &p;
    g_effect.state |= kEffectPart1;
    g_effect.p3 = preset->p3;
    g_effect.p1 = preset->p1;
    g_effect.h = preset->h;
    return send_effect();
}

HRESULT AudioUtil_SetEffectPart2(int on, int q1)
{
    // Only exactly 1 turns the part on; other non-zero values turn it off.
    if (on == 1)
        g_effect.state |= kEffectPart2;
    else
        g_effect.state &= ~kEffectPart2;
    // Remembered even when the part is off, though then it is not sent.
    g_effect.q1 = q1;
    return send_effect();
}

// ---- other agent calls ---------------------------------------------------------------------------

HRESULT AudioUtil_Proc159(int32_t value)
{
    AUDIO_RPC_PROC159 record = {-1, uint32_t(value)};
    return agent_status(g_platformRpcOps->audioProc159, record);
}

HRESULT AudioUtil_Proc220(int a, int b, int c, int d)
{
    // Checked before `a` is narrowed to a byte, which could turn an invalid value into a valid
    // one: 256 would become 0.
    if (!in_range(a, 0, 1) || !in_range(b, 0, 2) || !in_range(c, 0, 7) || !in_range(d, 0, 1))
        return E_FAIL;
    AUDIO_RPC_PROC220 record = {};
    record.instanceID = -1;
    record.selector = uint8_t(a);
    record.value[0] = b;
    record.value[1] = c;
    record.value[2] = d;
    return agent_status(g_platformRpcOps->audioProc220, record);
}

HRESULT AudioUtil_Proc224Kind2(int selector, int32_t w0, int32_t w1, int32_t w2, int32_t w3, int32_t w4,
                               int32_t w5, int32_t w6, int32_t w7, int32_t w8, int32_t w9, int32_t w10)
{
    return send_proc224(2, selector, {w0, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10});
}

HRESULT AudioUtil_Proc224Kind0(int selector, int32_t w0, int32_t w1, int32_t w2, int32_t w3, int32_t w4,
                               int32_t w5, int32_t w6, int32_t w7, int32_t w8, int32_t w9, int32_t w10)
{
    return send_proc224(0, selector, {w0, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10});
}

// Handles the reply itself instead of using call_agent, because the log line prints the reply
// pointer, which call_agent does not hand out.
HRESULT AudioUtil_Proc300(const AUDIO_RPC_LONG8* record)
{
    AUDIO_RPC_LONG8 words = {};
    if (record != nullptr)
        words = *record;
    else
        printf("[DEBUG]%s:%d\n", kSource, __LINE__);
    CLNT clnt;
    HRESULT* reply = g_platformRpcOps->audioProc300(&words, agent_handle(&clnt));
    bool replied = static_cast<void*>(reply) != RPC_CALL_FAILED && reply != nullptr;
    HRESULT result = replied ? *reply : E_FAIL;
    // Logged before the release, and for failed calls too. The pointer is printed as a number and
    // not followed.
    printf("[DEBUG]%s:%d, retval=0x%x, rpc_pRetVal=0x%x\n", kSource, __LINE__, unsigned(result),
           unsigned(reinterpret_cast<uintptr_t>(reply)));
    if (replied)
        free(reply);
    return result;
}

// The order matters: measure, parse, allocate, fill, flush, then call the agent. Each failure
// before the call returns E_FAIL without contacting the agent.
HRESULT AudioUtil_PlayWavClip(const char* path)
{
    if (path == nullptr)
        return E_FAIL;
    // Declared before anything is acquired, so each later return releases what has been obtained
    // by then.
    ClipResources r;
    r.file = board_fopen(path, "rb");
    if (r.file == nullptr)
        return E_FAIL;
    // The size from the stream itself: a board stream need not have a
    // descriptor of the host's.
    if (fseeko(r.file, 0, SEEK_END) != 0)
        return E_FAIL;
    // Gives the limit for the chunk checks. The stream is then rewound, as parsing reads from its
    // current position.
    const off_t size = ftello(r.file);
    if (size < 0 || fseeko(r.file, 0, SEEK_SET) != 0)
        return E_FAIL;
    WavClip clip;
    if (!parse_wav(r.file, uint64_t(size), &clip))
        return E_FAIL;
    // Summed in 64 bits, since a data size near 4 GiB plus the header would wrap in 32. The limit
    // below then makes the narrowing casts of blockSize lossless.
    uint64_t blockSize = uint64_t(clip.dataSize) + sizeof(AUDIO_PCM_CLIP_HEADER);
    if (blockSize > kClipBlockMax)
        return E_FAIL;
    uint32_t physical = 0;
    // Yields two addresses for one block: the pointer is for filling it here, the physical address
    // for the agent.
    r.block = static_cast<uint8_t*>(pli_allocContinuousMemory("", uint32_t(blockSize), nullptr, &physical));
    if (r.block == nullptr)
        return E_FAIL;
    AUDIO_PCM_CLIP_HEADER header = {};
    header.magic = AUDIO_PCM_CLIP_MAGIC;
    // The size is big-endian and counts the samples only, not this header.
    rpc_put_be32(header.sizeBE, clip.dataSize);
    memcpy(r.block, &header, sizeof header);
    // parse_wav left the stream at the samples, so they are read straight in behind the header,
    // unconverted.
    if (!read_exact(r.file, r.block + sizeof header, clip.dataSize))
        return E_FAIL;
    // Has to follow the last write to the block, so that the audio DSP finds the data in memory
    // rather than stale contents.
    pli_flushMemory(r.block, uint32_t(blockSize));

    AUDIO_PCM_CLIP record = {};
    record.instanceID = -1;
    record.pcm.channels = clip.channels;
    record.pcm.bitsPerSample = clip.bitsPerSample;
    record.pcm.sampleRate = int32_t(clip.sampleRate);
    record.first = 1;
    record.buffer = physical;
    record.second = 1;
    // The call blocks, and `r` is destroyed only after its result is known, so the block stays
    // allocated until the agent has replied or the call has failed.
    return agent_status(g_platformRpcOps->audioPlayPcm, record);
}

// ---- queries ---------------------------------------------------------------------------------------

HRESULT AudioUtil_GetInfo8Value(int32_t* value)
{
    AUDIO_INFO_REPLY reply;
    if (!get_info(AUDIO_INFO_LEVEL, {}, &reply))
        return E_FAIL;
    // Null is allowed: the query is still made and S_OK then just tells that a reply came.
    if (value != nullptr)
        *value = reply.data[0];
    return S_OK;
}

HRESULT AudioUtil_GetInfo8Level(int32_t* level)
{
    AUDIO_INFO_REPLY reply;
    if (!get_info(AUDIO_INFO_LEVEL, {}, &reply))
        return E_FAIL;
    // The reply holds the distance from 100, so 30 in data[1] is returned as level 70.
    if (level != nullptr)
        *level = kLevelFull - reply.data[1];
    return S_OK;
}

// Joins two reply words, data[1] high and data[0] low. The low word passes through uint32_t so
// that a negative one does not sign-extend over the high half.
HRESULT AudioUtil_GetInfo1Value64(int64_t* value)
{
    AUDIO_INFO_REPLY reply;
    // Null fails before any call is made, unlike in the two level queries.
    if (value == nullptr || !get_info(AUDIO_INFO_VALUE64, {}, &reply))
        return E_FAIL;
    *value = int64_t(uint64_t(uint32_t(reply.data[1])) << 32 | uint32_t(reply.data[0]));
    return S_OK;
}

HRESULT AudioUtil_Info11(int32_t value)
{
    AUDIO_INFO_REPLY reply;
    // Only the arrival of a reply counts; its contents are not looked at.
    return get_info(AUDIO_INFO_VALUE, {value}, &reply) ? S_OK : E_FAIL;
}

// Selector 0 passes the pair (2, value), selector 1 passes (1, value) eight times, and other
// selectors pass no words, so `value` is then ignored. The reply's contents are not examined.
HRESULT AudioUtil_Info4(int selector, int32_t value)
{
    AUDIO_INFO_REPLY reply;
    bool replied;
    if (selector == 0)
        replied = get_info(AUDIO_INFO_PAIRS, {2, value}, &reply);
    else if (selector == 1)
        replied = get_info(AUDIO_INFO_PAIRS,
                           {1, value, 1, value, 1, value, 1, value, 1, value, 1, value, 1, value, 1, value}, &reply);
    else
        replied = get_info(AUDIO_INFO_PAIRS, {}, &reply);
    return replied ? S_OK : E_FAIL;
}

// Translates the media subtype to an audio codec number and asks the agent about that. A missing
// reply and a zero first word both give E_FAIL.
HRESULT AudioUtil_QueryCodec(int mediaSubtype)
{
    AUDIO_INFO_REPLY reply;
    int32_t codec = int32_t(g_platformRecordingOps->mediaSubtypeToAudioCodec(mediaSubtype));
    if (!get_info(AUDIO_INFO_CODEC, {codec}, &reply))
        return E_FAIL;
    return reply.data[0] != 0 ? S_OK : E_FAIL;
}

// ---- pin multiplexer ----------------------------------------------------------------------------------

void AudioUtil_SetPinMux(int type, int kind)
{
    if (type < 0 || type >= int(sizeof kPinMuxTypes / sizeof kPinMuxTypes[0]))
        return;
    const PinMuxType& t = kPinMuxTypes[type];
    const KindValue* chosen = nullptr;
    for (uint32_t i = 0; i < t.valueCount; ++i)
        if (t.values[i].kind == kind)
            chosen = &t.values[i];
    // For type 0, kind 6 writes 1, kind 4 writes the default 3, and kind 12 leaves the field. A
    // negative kind becomes a large unsigned number and so gets no default.
    if (chosen != nullptr)
        reg_set(t.ctrl, chosen->value);
    else if (unsigned(kind) < t.defaultBelow)
        reg_set(t.ctrl, t.defaultValue);
    // Done for each valid type, even when the control field was left as it was.
    reg_set(t.share, t.share.cut(uint32_t(kind)));
}
