// The audio decoder: an audio filter that owns one decoder agent on the audio
// DSP. Compressed audio reaches the agent through the shared ring of the
// input pin (agent pin 0, a second input on pin 1); the decoded channels
// leave it through the rings behind the multi-channel output pin (pin 5),
// normally read by the next audio agent itself. What the agent must apply at
// an exact point of the data (a new format, time stamps, end of stream,
// decode commands) goes as in-band records through a fourth ring, the
// command ring (pin 9), each tagged with the input ring's write position.
// The agent's reports come back through the calls of program 202 and leave
// the filter as flow events.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "filters/CAudioFilter.h"
#include "filters/CReadPointerHandle.h"
#include "recording/audio_codec.h"

class CAudioDecFilter;

// ---- records handed to the decoder (processor byte order) ------------------------------

// Private information types the decoder's input pins know.
enum : int {
    AUDIO_DEC_INFO_PTS = 1,            // a 64-bit PTS
    AUDIO_DEC_INFO_FORMAT = 12,        // AUDIOFORMAT, through the filter
    AUDIO_DEC_INFO_VALUE13 = 13,       // one long
    AUDIO_DEC_INFO_DECODE_CMD = 14,    // AUDIODECODECOMMAND
    AUDIO_DEC_INFO_MARK16 = 16,        // no data
    AUDIO_DEC_INFO_TAGGED_DATA = 35,   // a position-tagged payload
    AUDIO_DEC_INFO_VALUE44 = 44,       // one long, mapped
    AUDIO_DEC_INFO_VALUE45 = 45,       // one long
    AUDIO_DEC_INFO_WMAPRO_DRC = 46,    // WMAPRODRC
    AUDIO_DEC_INFO_WMAPRO_DOWNMIX = 47,  // WMAPRODOWNMIXMATRIX
};

// A new audio format as the upstream filter describes it; the decoder reads
// the fields by their offsets, their meaning depends on the subtype.
struct AUDIOFORMAT {
    int32_t type;          // media subtype
    int32_t kind;          // kind code
    uint8_t byte8;         // low four bits read
    uint8_t byte9;
    uint8_t byte10;
    uint8_t byte11;
    int32_t samplingRate;  // where the subtype has one
    int32_t word16;
    int32_t word20;
    int32_t word24;
    int32_t word28;
    int32_t reserved[3];
};
static_assert(sizeof(AUDIOFORMAT) == 44, "format record");
static_assert(offsetof(AUDIOFORMAT, byte10) == 10 && offsetof(AUDIOFORMAT, samplingRate) == 12, "format record");
static_assert(offsetof(AUDIOFORMAT, word28) == 28, "format record");

struct AUDIODECODECOMMAND {
    int32_t c[6];  // two 64-bit values in c2/c3 and c4/c5
};
struct WMAPRODRC {
    int32_t d[4];
};
struct WMAPRODOWNMIXMATRIX {
    int32_t m[2];
};
static_assert(sizeof(AUDIODECODECOMMAND) == 24 && sizeof(WMAPRODRC) == 16 && sizeof(WMAPRODOWNMIXMATRIX) == 8,
              "decoder command records");

// ---- the agent's reports (ProcessAgentPrivateInfo) --------------------------------------

enum : int32_t { AUDIO_INFO_KIND_ERR_STATUS = 2, AUDIO_INFO_KIND_TO_SYS = 3 };
// Requests of AUDIO_RPC_PRIVATEINFO_TO_SYS.
enum : int32_t { AUDIO_TO_SYS_CODING_TYPE = 0, AUDIO_TO_SYS_DECODER_MESSAGE = 5 };

struct AUDIO_INFO_ERR_STATUS {
    int32_t infoType;  // 2
    int32_t status;
};
struct AUDIO_RPC_PRIVATEINFO_TO_SYS {
    int32_t infoType;  // 3
    int32_t request;
    int32_t data[16];
};
static_assert(sizeof(AUDIO_INFO_ERR_STATUS) == 8 && sizeof(AUDIO_RPC_PRIVATEINFO_TO_SYS) == 72, "agent reports");

// Flow events of the decoder; 60 is FE_Playback_DecoderMessage.
enum : long { FE_AUDIO_DEC_EOS = 19, FE_AUDIO_DEC_FATAL_ERROR = 32, FE_AUDIO_DEC_MEDIA_TYPE = 39 };

// ---- the in-band command ring --------------------------------------------------------------
//
// Records of big-endian words, one after the other, wrapping at the ring's
// end. Every record but type 8 begins with {type, size in bytes, wPtr}: the
// physical position in the input ring at which the agent applies it.

enum : uint32_t {
    INBAND_CMD_PTS = 0,             // PTS bits 32-63, bits 0-31
    INBAND_CMD_WRITE_POSITION = 1,  // no words
    INBAND_CMD_NEW_FORMAT = 2,      // codec id, a0 to a7
    INBAND_CMD_EOS = 3,             // eos
    INBAND_CMD_VALUE = 4,           // private information 13
    INBAND_CMD_DECODE = 5,          // c3, c2, c5, c4, 0
    INBAND_CMD_TAGGED_DATA = 8,     // {8, size} and the payload; no wPtr
    INBAND_CMD_MARK = 9,            // private information 16
    INBAND_CMD_VALUE44 = 11,        // 2 for 2, 1 for 3, else 0
    INBAND_CMD_VALUE45 = 12,
    INBAND_CMD_WMAPRO_DRC = 13,     // d0 to d3
    INBAND_CMD_WMAPRO_DOWNMIX = 14, // m0, m1
};

constexpr long INBAND_HEADER_SIZE = 12;
// The smallest record: the type-8 header.
constexpr long INBAND_MIN_SIZE = 8;

// The new-format record (type 2).
struct AUDIO_INBAND_FORMAT {
    uint32_t type;
    uint32_t size;
    uint32_t wPtr;
    int32_t codecID;
    int32_t a[8];
};
static_assert(sizeof(AUDIO_INBAND_FORMAT) == 48, "format command");
static_assert(offsetof(AUDIO_INBAND_FORMAT, a) == 16, "format command arguments at 16");

// ---- pins ----------------------------------------------------------------------------------

class CAudioDecInputPin : public CAudioInputPin {
public:
    explicit CAudioDecInputPin(long pinID) : m_agentPinID(pinID) {}
    long GetAgentPinID() const { return m_agentPinID; }

    // The in-band types become command records (on agent pin 0 only; the
    // other pin checks their length and writes nothing) and answer the
    // writer's result; every other type goes to the filter.
    using CAudioInputPin::PrivateInfo;
    HRESULT PrivateInfo(int infoType, BYTE* data, int length) override;
    // Type 3 and type 1 records; E_FAIL on any pin but 0.
    HRESULT EndOfStream(unsigned int eos) override;
    HRESULT NotifyWritePointer() override;
    // The agent's flush of this pin, or without an agent the filter's
    // flush downstream.
    HRESULT Flush() override;

    // Copies a record into the command ring, split at its end; waits in
    // steps of 100 ms while the agent has not read enough. E_FAIL for a
    // length below 8, not a multiple of 4 or not below the ring's size, as
    // soon as the ring is not committed, and when it would wait while the
    // filter stops or is stopped (its agent reads no more).
    HRESULT WriteCommand(const uint32_t* record, long length);
    // Copies `length` bytes (a multiple of 4) as big-endian words.
    HRESULT MyMemcpy(BYTE* dst, const BYTE* src, long length);
    // The physical write position of the pin's input ring (header word 4);
    // false when the pin has no ring.
    bool WritePosition(uint32_t* wPtr);

private:
    CAudioDecFilter* Filter();
    CMemRingAllocator* InputRing();
    // A record of the header and `count` words, with the current write
    // position.
    HRESULT WriteRecord(uint32_t type, const uint32_t* words, int count);
    HRESULT WriteTaggedData(BYTE* data, int length);

    long m_agentPinID;
};

class CAudioDecOutputPin : public CAudioMultiOutputPin {
public:
    explicit CAudioDecOutputPin(long pinID) : m_agentPinID(pinID) {}
    long GetAgentPinID() const { return m_agentPinID; }

    // The multi pin's connection; on S_OK the agents are connected and the
    // output rings go to the connected input pins. The base result.
    HRESULT Connect(IPin* peer, const MEDIA_TYPE* mt) override;
    // The n-th connected input pin; E_FAIL when there are fewer.
    HRESULT GetConnectedInputPin(int n, IMemInputPin** pin);

private:
    long m_agentPinID;
};

// ---- the filter ----------------------------------------------------------------------------

class CAudioDecFilter : public CAudioFilter {
public:
    static constexpr int kChannels = 8;
    static constexpr long kInputPin = 0;
    static constexpr long kExtInputPin = 1;
    static constexpr long kOutputPin = 5;
    static constexpr long kCommandPin = 9;
    static constexpr long kInputRingSize = 262144;
    static constexpr long kOutputRingSize = 65536;
    static constexpr long kCommandRingSize = 262144;
    // Buffer pool indexes: the output ring 7, the input ring 8, the channel
    // rings 9 to 15, the command ring 16.
    static constexpr int kOutputPoolIndex = 7;
    static constexpr int kCommandPoolIndex = 16;
    static constexpr AUDIO_MODULE_TYPE kModuleType = 16;

    CAudioDecFilter();
    ~CAudioDecFilter() override;

    HRESULT GetFilterType(long* type) override;
    // The first Pause describes the rings to the agent (S_FALSE while the
    // input or output pin is not connected); Pause(5) on a paused or running
    // filter does nothing.
    HRESULT Pause(FILTER_STATE fs) override;
    // S_FALSE on a stopped filter.
    HRESULT Run() override;
    // A second Stop decommits the four rings. A command write that waits
    // for room under the input pin's receive lock gives up first.
    HRESULT Stop() override;

    HRESULT ProcessAgentPrivateInfo(BYTE* info, long length) override;
    // Type 12 (AUDIOFORMAT) becomes a format command; every other type goes
    // downstream unchanged. S_OK.
    using CAudioFilter::ProcessPrivateInfo;
    HRESULT ProcessPrivateInfo(int infoType, BYTE* data, long length) override;
    HRESULT GetCapabilities(SEEKING_CAPABILITIES* capabilities) override;
    HRESULT InitAgentRingBuffer() override;
    // Takes a pin id and a value and does nothing; S_OK.
    virtual HRESULT SetAgentPinOption(long pinID, long value);
    // The agent's end of stream on pin 5: downstream, or event 19 when the
    // output pin has no peer. eos -1 is ignored.
    HRESULT EndOfStream(long pinID, long eos) override;
    HRESULT DeliverFlush(long pinID) override;

    // Output settings, each checked against its range (E_FAIL with two log
    // lines and no call); the whole block goes to the agent. The agent's
    // status, S_FALSE when the call did not reach it.
    HRESULT SetStereoMode(long mode);
    HRESULT SetDualMonoMode(long mode);
    HRESULT SetCompressionMode(long mode);
    HRESULT SetScale(long high, long low);
    HRESULT SetLFEMode(long mode);
    HRESULT SetDownmixMode(long mode);
    // The agent's 32-byte decoder status into `out`; E_FAIL when it is not
    // valid.
    HRESULT QueryDecoderInfo(void* out);
    // 0 or 1, else E_FAIL without a call.
    HRESULT SetDecoderOption(long value);
    // Nothing to query: E_FAIL without a call.
    HRESULT QueryDecoderOption(long option, long* value);

    // RPC_CONNECT from pin 5 to the peer's agent; E_FAIL without a call when
    // the peer's filter is no audio filter.
    HRESULT ConnectAgent(IPin* peer);

    CAudioDecInputPin* InputPin() { return m_pInputPin; }
    CAudioDecInputPin* ExtInputPin() { return m_pExtInputPin; }
    CAudioDecOutputPin* OutputPin() { return m_pOutputPin; }
    IPin* ChannelPin(int i) { return i >= 0 && i < kChannels ? m_channelPins[i] : nullptr; }
    CMemRingAllocator* InputRing() { return m_pInputRing; }
    CMemRingAllocator* ExtInputRing() { return m_pExtInputRing; }
    CMultiRingAllocator* OutputRing() { return m_pOutputRing; }
    CMemRingAllocator* ChannelRing(int i) { return i >= 1 && i < kChannels ? m_subRings[i - 1] : nullptr; }
    CMemRingAllocator* CommandRing() { return m_pCommandRing; }
    long CodecID() const { return m_codecID; }
    const AUDIO_DEC_SETTINGS& Settings() const { return m_settings; }
    bool RingsDescribed() const { return m_bRingsDescribed; }

private:
    friend class CAudioDecInputPin;
    friend class CAudioDecOutputPin;

    struct SettingRange;
    // A call whose reply is a status: S_FALSE when it did not reach the
    // agent, else the agent's status.
    template <class Arg>
    HRESULT Call(HRESULT* (*stub)(const Arg*, CLNT*), const Arg& argument);
    HRESULT CallInstance(HRESULT* (*stub)(const int32_t*, CLNT*));
    HRESULT FlushAgentPin(long pinID);
    HRESULT SetSetting(const SettingRange& range, long value, uint16_t* field);
    HRESULT SendSettings();
    // The first Pause's ring set-up; false (with the line printed) while a
    // pin it needs is not connected.
    bool DescribeRings();
    void Raise(long code, long value, long sizeInLongs, const char* refusal);
    const char* Name() const { return m_name != nullptr ? m_name : ""; }

    CAudioDecInputPin* m_pInputPin;
    CAudioDecOutputPin* m_pOutputPin;
    CAudioDecInputPin* m_pExtInputPin;
    IPin* m_channelPins[kChannels];
    CMemRingAllocator* m_pInputRing;
    CMultiRingAllocator* m_pOutputRing;
    CMemRingAllocator* m_subRings[kChannels - 1];
    CMemRingAllocator* m_pExtInputRing;
    CMemRingAllocator* m_pCommandRing;
    IMemAllocator* m_pInputAllocator;
    IMemAllocator* m_pOutputAllocator;
    IMemAllocator* m_pExtInputAllocator;
    IReadPointerHandle* m_pInputHandle;
    IReadPointerHandle* m_pExtInputHandle;
    IReadPointerHandle* m_pCommandHandle;
    bool m_bRingsDescribed;
    long m_codecID;
    AUDIO_DEC_SETTINGS m_settings;
};
