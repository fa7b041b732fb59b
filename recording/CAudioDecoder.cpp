// The audio decoder filter: its agent, pins and rings, the media subtypes'
// codec numbers, the graph states with the one ring set-up, the output
// settings, the new-format command and the agent's reports.
#include "recording/CAudioDecoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filters/CFlowManager.h"
#include "filters/CReferenceClock.h"
#include "filters/agent_reply.h"

#define DASSERT_SOURCE "CAudioDecoder"

namespace {

// The client stubs signal failure with the address RPC_CALL_FAILED rather than null. Folding it
// into null lets a caller make a single test before it reads or frees the reply.
template <class R>
R* Reached(R* reply)
{
    return static_cast<void*>(reply) == RPC_CALL_FAILED ? nullptr : reply;
}

// ---- media subtypes and the format command ------------------------------------------------

// Where an argument of the format command comes from.
enum Source : uint8_t {
    // Has to keep the value 0: the cells a row of kCodecs leaves out are zero-initialised and so
    // read as kZero.
    kZero,
    kOne,
    kTwo,
    kByte10,
    kByte11,
    kRate,
    kWord16,
    kWord20,
    kWord24,
    kPcmFlags,   // (byte 8 & 15) | ((word 20 & 1) << 4)
    kSub22Extra, // word 16 when word 24 is 69, byte 10 when it is 17
};

// Translates one media subtype into the agent's codec number and tells where each argument of its
// format command is read from.
struct CodecRow {
    long subtype;
    int32_t codec;
    bool formatOnly;  // the subtype has no codec for MediaSubtypeToAudioCodec
    Source a[8];      // a0 to a7
};

// FindCodec takes the first match, so a subtype may appear once only, while codecs repeat. Rows
// sharing a codec can differ in a single argument: 14, 15 and 163 all give codec 3 and pass 0, 1
// and 2 in a7. Columns a5 and a6 stay zero because FormatCommand fills them from the stream's
// kind.
const CodecRow kCodecs[] = {
    {14, 3, false, {kByte11, kByte10, kRate, kWord16, kPcmFlags, kZero, kZero, kZero}},
    {15, 3, false, {kByte11, kByte10, kRate, kWord16, kPcmFlags, kZero, kZero, kOne}},
    {163, 3, false, {kByte11, kByte10, kRate, kWord16, kPcmFlags, kZero, kZero, kTwo}},
    {18, 1, false, {}},
    {23, 1, false, {}},
    {136, 1, false, {kOne}},
    {137, 1, false, {}},
    {20, 9, false, {}},
    {164, 9, false, {}},
    {21, 2, false, {}},
    {165, 2, false, {}},
    {24, 4, false, {}},
    {167, 4, false, {}},
    {25, 11, false, {}},
    {168, 11, false, {}},
    {28, 10, false, {}},
    {166, 10, false, {}},
    {30, 8, false, {}},
    {31, 6, false, {kZero}},
    {38, 6, false, {kOne}},
    {32, 16, false, {kByte11, kRate, kWord20, kWord24}},
    {33, 7, false, {kWord20, kWord24}},
    {34, 5, false, {}},
    {35, 12, false, {}},
    {37, 13, false, {kByte11, kRate, kWord20, kWord24}},
    {145, 20, false, {}},
    {149, 21, false, {}},
    {150, 22, false, {kByte11, kRate, kWord20, kWord24, kSub22Extra}},
    {151, 23, false, {}},
    {152, 24, false, {kByte11, kByte10, kRate}},
    {153, 25, false, {kByte11, kByte10, kRate}},
    {179, 40, true, {kWord20}},
    {180, 30, true, {kWord20}},
    {181, 39, true, {kRate}},
    {186, 32, true, {}},
    {201, 42, false, {}},
};

constexpr long kSamplingRateSubtype = 181;
// Kind codes of AUDIOFORMAT.
constexpr int32_t kKindSecondary = 105;
constexpr int32_t kKindDual = 119;
constexpr int32_t kKindCore = 160;
// Expected in word 28 of a kKindDual format before the stream counts as embedded. Without it the
// kind still sets a6, but the codec number stays as the table gives it.
constexpr int32_t kDualMarker = 65;
// The codec ids of a stream carried inside another one.
constexpr int32_t kEmbeddedCodec = 36;
constexpr int32_t kEmbeddedSecondCodec = 37;
// The codec of subtype 35. GetCapabilities compares the current codec with it.
constexpr int32_t kLpcmCodec = 12;

// Returns null for a subtype without a row. FormatCommand then leaves the codec at 0, and
// MediaSubtypeToAudioCodec returns 0.
const CodecRow* FindCodec(long subtype)
{
    for (const CodecRow& row : kCodecs)
        if (row.subtype == subtype)
            return &row;
    return nullptr;
}

int32_t Argument(Source source, const AUDIOFORMAT& f)
{
    switch (source) {
    case kZero: return 0;
    case kOne: return 1;
    case kTwo: return 2;
    case kByte10: return f.byte10;
    case kByte11: return f.byte11;
    case kRate: return f.samplingRate;
    case kWord16: return f.word16;
    case kWord20: return f.word20;
    case kWord24: return f.word24;
    // Packs two fields into five bits. With byte 8 = 0x12 and word 20 = 3, the low four bits give
    // 2 and the lowest bit of word 20 gives 16, so the argument is 18.
    case kPcmFlags: return int32_t((f.byte8 & 15u) | (uint32_t(f.word20 & 1) << 4));
    case kSub22Extra: return f.word24 == 69 ? f.word16 : f.word24 == 17 ? int32_t(f.byte10) : 0;
    }
    return 0;
}

// Splits the embedded streams between the two carrier codecs: 164 to 168 use kEmbeddedSecondCodec,
// others kEmbeddedCodec. Subtype 163 lies just outside and is a plain codec 3 row.
bool SecondStream(long subtype) { return subtype >= 164 && subtype <= 168; }

// Builds the record that ProcessPrivateInfo puts into the command ring. wPtr is the input ring's
// write position at that moment, which ties the format change to the data written after it.
AUDIO_INBAND_FORMAT FormatCommand(const AUDIOFORMAT& f, uint32_t wPtr)
{
    // Zeroed first, so an unknown subtype still yields a well-formed record, with codec 0 and no
    // table arguments.
    AUDIO_INBAND_FORMAT record = {};
    record.type = INBAND_CMD_NEW_FORMAT;
    record.size = sizeof record;
    record.wPtr = wPtr;
    if (const CodecRow* row = FindCodec(f.type)) {
        record.codecID = row->codec;
        for (int i = 0; i < 8; ++i)
            record.a[i] = Argument(row->a[i], f);
    }
    if (f.type == kSamplingRateSubtype)
        printf("[%s:%d]%s() samplingRate: %d\n", "CAudioDecoder", __LINE__, "ProcessPrivateInfo", int(f.samplingRate));
    // Runs after the table loop because it replaces the a6 the loop stored. Word 28 plays no part
    // here, unlike in the next test.
    record.a[6] = f.kind == kKindSecondary || f.kind == kKindDual ? 1 : 0;
    // An embedded stream swaps its numbers: the real codec moves to a5 and the carrier's number
    // takes its place. Kind 160 with subtype 24 turns codec 4 into a5 = 4 and codec 36; kind 119
    // with marker 65 and subtype 164 turns codec 9 into a5 = 9 and codec 37. Kind 160 never gives
    // 37, as it accepts subtypes 21 and 24 only.
    if ((f.kind == kKindDual && f.word28 == kDualMarker) || (f.kind == kKindCore && (f.type == 24 || f.type == 21))) {
        // Must come before the next assignment, which overwrites the codec being saved.
        record.a[5] = record.codecID;
        record.codecID = SecondStream(f.type) ? kEmbeddedSecondCodec : kEmbeddedCodec;
    }
    return record;
}

// ---- the agent's reports ---------------------------------------------------------------------

struct ReportedType {
    int32_t codec;
    int32_t subtype;
    const char* line;
};
// The way back from the agent's codec to a media subtype, with one subtype chosen where kCodecs
// has several: codec 2 is reported as 21, not 165. A codec absent from here is reported as subtype
// 0.
const ReportedType kReportedTypes[] = {
    {2, 21, "Audio Decoder Send media type ac3!"},    {9, 20, "Audio Decoder Send media type mlp"},
    {10, 28, "Audio Decoder Send media type ddp"},    {11, 25, "Audio Decoder Send media type dts hd"},
    {4, 24, "Audio Decoder Send media type dts"},
};

// ---- output settings ---------------------------------------------------------------------

// Q31 values of the scale codes 10, 11 and 12; the codes 0 to 9 are tenths.
constexpr int32_t kScaleTenth = 0x0CCCCCCD;
// Q31 cannot hold 1.0 in a signed 32-bit word, so the largest value below it stands in.
constexpr int32_t kScaleOne = 0x7FFFFFFF;
constexpr int32_t kScale0984375 = 0x7E000000;
constexpr int32_t kScaleHundredth = 0x0147AE14;
// The highest valid code, not their number: 0 to 12 makes thirteen codes.
constexpr long kScaleCodes = 12;
constexpr long kDownmixRaw = 255;

// Expects a code SetScale has already checked. Code 5 gives 5 * 0x0CCCCCCD = 0x40000001, about one
// half. Code 9 still fits in 31 bits, but ten tenths would exceed the signed range, which is why
// 10 has a constant of its own.
int32_t ScaleQ31(long code)
{
    if (code < 10)
        return int32_t(code) * kScaleTenth;
    return code == 10 ? kScaleOne : code == 11 ? kScale0984375 : kScaleHundredth;
}

}  // namespace

// Returns 0 both for an unknown subtype and for a row marked formatOnly. Subtype 179 therefore
// gives 0 here, although its format command carries codec 40.
long MediaSubtypeToAudioCodec(long subtype)
{
    const CodecRow* row = FindCodec(subtype);
    return row != nullptr && !row->formatOnly ? row->codec : 0;
}

// The limits of one output setting and the messages SetSetting prints when a value breaks them.
struct CAudioDecFilter::SettingRange {
    long max;
    bool raw;  // 255 is allowed too
    // Used as a printf format with one int argument, so it must contain exactly one %d.
    const char* error;
    const char* help;
};

// ---- construction ---------------------------------------------------------------------

CAudioDecFilter::CAudioDecFilter()
    : m_pInputPin(new CAudioDecInputPin(kInputPin)),
      m_pOutputPin(new CAudioDecOutputPin(kOutputPin)),
      m_pExtInputPin(new CAudioDecInputPin(kExtInputPin)),
      m_channelPins{},
      m_pInputRing(nullptr),
      m_pOutputRing(nullptr),
      m_subRings{},
      m_pExtInputRing(nullptr),
      m_pCommandRing(nullptr),
      m_pInputAllocator(nullptr),
      m_pOutputAllocator(nullptr),
      m_pExtInputAllocator(nullptr),
      m_pInputHandle(nullptr),
      m_pExtInputHandle(nullptr),
      m_pCommandHandle(nullptr),
      m_bRingsDescribed(false),
      m_codecID(0),
      m_settings{}
{
    CAgentReplyBound bound;
    char inName[] = "CAudioDecFilter::InPin";
    AddPin(m_pInputPin, inName);
    char outName[] = "CAudioDecFilter::OutPin";
    AddPin(m_pOutputPin, outName);
    char extName[] = "CAudioDecFilter::ExtInPin";
    AddPin(m_pExtInputPin, extName);
    // Entry 0 is the output pin itself, not a separate object. The destructor relies on this when
    // it deletes the channel pins from 1 on.
    m_channelPins[0] = m_pOutputPin;
    for (int i = 1; i < kChannels; ++i)
        m_channelPins[i] = AddChannelPin<CBaseOutputPin>(m_pOutputPin, "CAudioDecFilter::OutPin:CHPin%ld", i);

    // The order of construction decides the pool indices: the output ring gets kOutputPoolIndex,
    // the input ring the next one, and the sub-rings those that follow. Moving a ring shifts the
    // indices of those after it.
    int poolIndex = kOutputPoolIndex;
    m_pExtInputRing = new CMemRingAllocator(false);
    m_pOutputRing = new CMultiRingAllocator(poolIndex, false);
    m_pInputRing = new CMemRingAllocator(++poolIndex, false);
    for (CMemRingAllocator*& sub : m_subRings) {
        sub = new CMemRingAllocator(++poolIndex, false);
        // Adding a sub-ring does not hand it over: this filter keeps the pointer and deletes it in
        // the destructor.
        m_pOutputRing->AddAllocator(sub);
    }
    char ringName[] = "AudioDec";
    m_pOutputRing->SetBuffer(nullptr, kOutputRingSize, ringName);
    m_pInputRing->SetBuffer(nullptr, kInputRingSize, ringName);
    m_pInputPin->SetAllocator(m_pInputRing);
    m_pExtInputRing->SetBuffer(nullptr, kInputRingSize);
    m_pExtInputPin->SetAllocator(m_pExtInputRing);
    m_pCommandRing = new CMemRingAllocator(kCommandPoolIndex, false);
    m_pCommandRing->SetBuffer(nullptr, kCommandRingSize, ringName);

    CreateAgent(kModuleType, -1);
    // These defaults are only stored here. They reach the agent with the first setter that
    // succeeds, since SendSettings sends the whole block.
    m_settings.downmix = 2;
    m_settings.lfe = LFE_ON;
    m_settings.dualMono = DUAL_MONO_STEREO;
    m_settings.compression = COMP_LINEOUT;
    m_settings.stereoMode = MODE_DOLBY_SURROUND;
}

CAudioDecFilter::~CAudioDecFilter()
{
    CAgentReplyBound bound;
    // The agent is destroyed before the rings are deleted, so it is no longer working on them when
    // they go. An instance of -1 means there is no agent to call and no map entry to remove.
    if (m_instanceID != -1) {
        CallInstance(AUDIO_RPC_TOAGENT_DESTROY);
        FilterMap_Remove(this, m_instanceID);
    }
    // The agent is gone: the filter is stopped, and no pin may leave a peer
    // pointing at it.
    m_state = FILTER_STOPPED;
    m_targetState = FILTER_STOPPED;
    for (IPin* pin : m_channelPins)
        if (pin->ConnectedPins(nullptr, nullptr) == S_OK)
            pin->Disconnect();
    if (m_pInputPin->ConnectedPins(nullptr, nullptr) == S_OK)
        m_pInputPin->Disconnect();
    delete m_pInputPin;
    delete m_pOutputPin;
    if (m_pExtInputPin->ConnectedPins(nullptr, nullptr) == S_OK)
        m_pExtInputPin->Disconnect();
    delete m_pExtInputPin;
    delete m_pInputRing;
    delete m_pOutputRing;
    delete m_pExtInputRing;
    delete m_pCommandRing;
    // Starts at 1 because entry 0 is m_pOutputPin, already deleted above.
    for (int i = 1; i < kChannels; ++i)
        delete m_channelPins[i];
    for (CMemRingAllocator* sub : m_subRings)
        delete sub;
}

// ---- agent calls ----------------------------------------------------------------------

template <class Arg>
HRESULT CAudioDecFilter::Call(HRESULT* (*stub)(const Arg*, CLNT*), const Arg& argument)
{
    CLNT clnt;
    // A call without a reply comes back as S_FALSE, so a caller cannot tell it from an agent that
    // answered S_FALSE.
    HRESULT* reply = Reached(stub(&argument, AgentClient(&clnt)));
    if (reply == nullptr)
        return S_FALSE;
    // Copied out first because the reply is heap memory that this function owns and frees.
    HRESULT status = *reply;
    free(reply);
    return status;
}

// For the stubs whose whole argument is the instance ID. The temporary lives until Call returns,
// which is long enough because the stub is called inside it.
HRESULT CAudioDecFilter::CallInstance(HRESULT* (*stub)(const int32_t*, CLNT*))
{
    return Call(stub, int32_t(m_instanceID));
}

// The input pins' Flush comes here when an agent exists. Without one it calls DeliverFlush
// directly.
HRESULT CAudioDecFilter::FlushAgentPin(long pinID)
{
    AUDIO_RPC_FLUSH argument = {int32_t(m_instanceID), int32_t(pinID)};
    return Call(AUDIO_RPC_TOAGENT_FLUSH, argument);
}

HRESULT CAudioDecFilter::GetFilterType(long* type)
{
    DASSERT_RETURN(type != nullptr, E_NULL_ARGUMENT);
    *type = FILTER_TYPE_AUDIO_DECODER;
    return S_OK;
}

// ---- graph states ---------------------------------------------------------------------

bool CAudioDecFilter::DescribeRings()
{
    if (m_pInputPin->ConnectedPins(nullptr, nullptr) != S_OK) {
        printf("Input Pin not connected while pause\n");
        return false;
    }
    m_pInputPin->GetAllocator(&m_pInputAllocator);
    m_pInputAllocator->Commit();
    // An allocator that is not a ring leaves the handle null, and InitAgentRingBuffer then reports
    // slot 0.
    if (IMemRingAllocator* ring = dynamic_cast<IMemRingAllocator*>(m_pInputAllocator))
        ring->GetReadPointerHandle(&m_pInputHandle, m_pInputPin);
    if (m_pExtInputPin->ConnectedPins(nullptr, nullptr) == S_OK) {
        m_pExtInputPin->GetAllocator(&m_pExtInputAllocator);
        m_pExtInputAllocator->Commit();
        if (IMemRingAllocator* ring = dynamic_cast<IMemRingAllocator*>(m_pExtInputAllocator))
            ring->GetReadPointerHandle(&m_pExtInputHandle, m_pExtInputPin);
    }
    if (m_pOutputPin->ConnectedPins(nullptr, nullptr) != S_OK) {
        printf("Output Pin not connected while pause\n");
        return false;
    }
    m_pOutputPin->GetAllocator(&m_pOutputAllocator);
    m_pOutputAllocator->Commit();
    // The command ring has no memory until this commit, and WriteCommand refuses records before
    // it.
    m_pCommandRing->Commit();
    m_pCommandRing->GetReadPointerHandle(&m_pCommandHandle, m_pInputPin);
    // Follows the handle requests above because it sends the slots of the input handles to the
    // agent.
    InitAgentRingBuffer();
    IReferenceClock* clock = nullptr;
    GetRefClock(&clock);
    // With no clock, or one of another class, the cast gives null and the agent is simply not told
    // of a clock.
    if (CReferenceClock* reference = dynamic_cast<CReferenceClock*>(clock)) {
        long physical = 0;
        reference->GetClockRecord(&physical, nullptr, nullptr);
        AUDIO_RPC_REFCLOCK argument = {int32_t(m_instanceID), 0, int32_t(physical)};
        Call(AUDIO_RPC_TOAGENT_SETREFCLOCK, argument);
    }
    return true;
}

// The first call that finds both the input and the output pin connected sets up the rings; until
// then it returns S_FALSE and the state stays as it was. FILTER_FLOW_RUN does nothing on a decoder
// already paused or running, while another value forces the paused state, even from running, and
// leaves m_targetState alone. The agent's answer is not passed on.
HRESULT CAudioDecFilter::Pause(FILTER_STATE fs)
{
    CAgentReplyBound bound;
    if (!m_bRingsDescribed) {
        if (!DescribeRings())
            return S_FALSE;
        m_bRingsDescribed = true;
    }
    if (fs == FILTER_FLOW_RUN) {
        if (m_state == FILTER_PAUSED || m_state == FILTER_RUNNING)
            return S_OK;
        m_state = FILTER_PAUSED;
        m_targetState = FILTER_PAUSED;
    } else {
        m_state = FILTER_PAUSED;
        printf("state force paused\n");
    }
    if (m_instanceID != -1)
        CallInstance(AUDIO_RPC_TOAGENT_PAUSE);
    return S_OK;
}

// Succeeds from the paused state, and without effect when already running. The agent is told
// before the state changes, and its status does not alter the result.
HRESULT CAudioDecFilter::Run()
{
    CAgentReplyBound bound;
    if (m_state == FILTER_RUNNING)
        return S_OK;
    if (m_state != FILTER_PAUSED)
        return S_FALSE;  // a stopped decoder is paused first
    if (m_instanceID != -1)
        CallInstance(AUDIO_RPC_TOAGENT_RUN);
    m_state = FILTER_RUNNING;
    m_targetState = FILTER_RUNNING;
    return S_OK;
}

// Holds the input pin's lock, taken by LockForStop, until the new state is set, so each return
// path has to release it. Stopping an active decoder tells the agent and leaves the rings
// committed; a further Stop on the stopped decoder decommits them.
HRESULT CAudioDecFilter::Stop()
{
    CAgentReplyBound bound;
    printf("enter audio stop\n");
    // A delivery in progress ends first; one whose command waits for ring
    // room sees the request and gives up instead of holding the lock.
    LockForStop(m_pInputPin);
    printf("enter audio stop -- leave block\n");
    if (m_state == FILTER_STOPPED) {
        // Once the command ring is decommitted, WriteCommand returns E_FAIL instead of waiting for
        // room.
        m_pInputRing->Decommit(false);
        m_pOutputRing->Decommit(false);
        m_pExtInputRing->Decommit(false);
        m_pCommandRing->Decommit(false);
        m_pInputPin->Unlock();
        printf("state force stoped 1\n");
        return S_OK;
    }
    if (m_instanceID != -1)
        CallInstance(AUDIO_RPC_TOAGENT_STOP);
    m_state = FILTER_STOPPED;
    m_targetState = FILTER_STOPPED;
    m_pInputPin->Unlock();
    printf("state force stoped\n");
    return S_OK;
}

// ---- rings ----------------------------------------------------------------------------

HRESULT CAudioDecFilter::InitAgentRingBuffer()
{
    // Gives the reader index of a handle, or 0 when the handle is null or of another class.
    auto slot = [](IReadPointerHandle* handle) {
        CReadPointerHandle* reader = dynamic_cast<CReadPointerHandle*>(handle);
        return reader != nullptr ? reader->GetIndex() : 0;
    };
    Call(AUDIO_RPC_TOAGENT_INITRINGBUFFERHEADER,
         RingHeaderRecord(kInputPin, static_cast<IPin*>(m_pInputPin), slot(m_pInputHandle)));
    if (m_pExtInputPin->ConnectedPins(nullptr, nullptr) == S_OK)
        Call(AUDIO_RPC_TOAGENT_INITRINGBUFFERHEADER,
             RingHeaderRecord(kExtInputPin, static_cast<IPin*>(m_pExtInputPin), slot(m_pExtInputHandle)));
    // No read handle is taken for the output ring, so -1 goes where the input rings pass their
    // slot.
    Call(AUDIO_RPC_TOAGENT_INITRINGBUFFERHEADER, RingHeaderRecord(kOutputPin, static_cast<IPin*>(m_pOutputPin), -1));
    // The command ring belongs to no pin, so its allocator is passed in place of one. Only this
    // last call's status is returned.
    return Call(AUDIO_RPC_TOAGENT_INITRINGBUFFERHEADER,
                RingHeaderRecord(kCommandPin, static_cast<IMemAllocator*>(m_pCommandRing), 0));
}

// The first capability value follows the last format command: 256 for kLpcmCodec, 512 otherwise,
// including before the first format and for embedded streams, whose stored codec is 36 or 37.
HRESULT CAudioDecFilter::GetCapabilities(SEEKING_CAPABILITIES* capabilities)
{
    DASSERT_RETURN(capabilities != nullptr, E_NULL_ARGUMENT);
    *capabilities = {m_codecID == kLpcmCodec ? 256 : 512, 0, 0, 0x7FFFFFFF, 0, 0x7FFFFFFF};
    return S_OK;
}

// ---- data from upstream and the agent's reports -------------------------------------------

HRESULT CAudioDecFilter::ProcessPrivateInfo(int infoType, BYTE* data, long length)
{
    // Only a format description becomes a command for the agent; other information goes downstream
    // unchanged.
    if (infoType != AUDIO_DEC_INFO_FORMAT) {
        m_pOutputPin->DeliverPrivateInfo(infoType, data, int(length));
        return S_OK;
    }
    DASSERT(length == sizeof(AUDIOFORMAT));
    AUDIOFORMAT format;
    memcpy(&format, data, sizeof format);
    uint32_t wPtr = 0;
    // Leaves wPtr at 0 when the input pin's allocator is not a ring.
    m_pInputPin->WritePosition(&wPtr);
    AUDIO_INBAND_FORMAT record = FormatCommand(format, wPtr);
    // Keeps the number sent to the agent, so for an embedded stream this is the carrier's codec
    // and not the one in a5.
    m_codecID = record.codecID;
    // May block while the command ring is full, retrying until there is room, the ring is
    // decommitted or a stop is asked for.
    m_pInputPin->WriteCommand(reinterpret_cast<const uint32_t*>(&record), sizeof record);
    return S_OK;
}

// Sends one event to the flow manager with the value in the first of four longs and zeros after
// it. sizeInLongs must not exceed 4, the size of the array. A missing flow manager is treated like
// a refusal: the text is printed and the caller goes on.
void CAudioDecFilter::Raise(long code, long value, long sizeInLongs, const char* refusal)
{
    long params[4] = {value, 0, 0, 0};
    if (m_pFlowManager == nullptr || m_pFlowManager->Notify(code, sizeInLongs, params) != S_OK)
        printf("%s\n", refusal);
}

HRESULT CAudioDecFilter::ProcessAgentPrivateInfo(BYTE* info, long length)
{
    int32_t kind = 0;
    // The first word tells which structure follows, so it is read before any length check and the
    // block must hold at least four bytes.
    memcpy(&kind, info, sizeof kind);
    if (kind == AUDIO_INFO_KIND_ERR_STATUS) {
        DASSERT(length == sizeof(AUDIO_INFO_ERR_STATUS));
        AUDIO_INFO_ERR_STATUS status;
        memcpy(&status, info, sizeof status);
        printf("Audio Decoder %s Send out Unknown format err status.\n", Name());
        Raise(FE_AUDIO_DEC_FATAL_ERROR, status.status, 1, "Audio Decoder Send FatalError fails!");
        return S_OK;
    }
    if (kind != AUDIO_INFO_KIND_TO_SYS)
        return S_OK;
    DASSERT(length == sizeof(AUDIO_RPC_PRIVATEINFO_TO_SYS));
    AUDIO_RPC_PRIVATEINFO_TO_SYS record;
    memcpy(&record, info, sizeof record);
    if (record.request != AUDIO_TO_SYS_CODING_TYPE && record.request != AUDIO_TO_SYS_DECODER_MESSAGE)
        return S_OK;
    // A coding-type report raises two events, because it also runs on into the decoder message
    // below. Codec 10 first raises FE_AUDIO_DEC_MEDIA_TYPE with subtype 28, then
    // FE_Playback_DecoderMessage with the raw 10.
    if (record.request == AUDIO_TO_SYS_CODING_TYPE) {
        printf("Audio Decoder %s Send out uncertype to system.\n", Name());
        int32_t subtype = 0;
        const char* line = "Audio Decoder Send media type none";
        for (const ReportedType& t : kReportedTypes) {
            if (t.codec == record.data[0]) {
                subtype = t.subtype;
                line = t.line;
            }
        }
        printf("%s\n", line);
        Raise(FE_AUDIO_DEC_MEDIA_TYPE, subtype, 4, "Audio Decoder Send media type fails!");
    }
    printf("Audio Decoder Send FE_Playback_DecoderMessage %x\n", unsigned(record.data[0]));
    Raise(FE_Playback_DecoderMessage, record.data[0], 4, "Audio Decoder Send FE_Playback_DecoderMessage fails!");
    return S_OK;
}

// Passes the end of stream to the connected peer. With nothing connected the filter is the end of
// the chain and raises the event itself. An eos of -1 and pins other than the output are ignored
// with S_OK.
HRESULT CAudioDecFilter::EndOfStream(long pinID, long eos)
{
    if (eos == -1 || pinID != kOutputPin)
        return S_OK;
    if (m_pOutputPin->ConnectedPins(nullptr, nullptr) == S_OK)
        return m_pOutputPin->EndOfStream(unsigned(eos));
    printf("Audio Decoder %s Send out 1 EOS.\n", Name());
    Raise(FE_AUDIO_DEC_EOS, eos, 4, "Audio Decoder Send EOS fails!");
    return S_OK;
}

HRESULT CAudioDecFilter::DeliverFlush(long pinID)
{
    return pinID == kOutputPin ? m_pOutputPin->DeliverFlush() : S_OK;
}

// ---- output settings ---------------------------------------------------------------------

HRESULT CAudioDecFilter::SendSettings()
{
    // Filled in at each send, since the stored block is otherwise changed only by the setters.
    m_settings.instanceID = int32_t(m_instanceID);
    return Call(AUDIO_RPC_TOAGENT_DEC_SET_CONFIG, m_settings);
}

// Checks, stores, then sends the whole settings block. A refused value changes nothing; an
// accepted one stays stored even if the call fails, and goes out with the next send.
HRESULT CAudioDecFilter::SetSetting(const SettingRange& range, long value, uint16_t* field)
{
    // With max 22 and raw set, 22 passes, 23 is refused and 255 passes through the exception. The
    // accepted values all fit the 16-bit field.
    if ((value < 0 || value > range.max) && !(range.raw && value == kDownmixRaw)) {
        printf(range.error, int(value));
        printf("%s\n", range.help);
        return E_FAIL;
    }
    *field = uint16_t(value);
    return SendSettings();
}

HRESULT CAudioDecFilter::SetStereoMode(long mode)
{
    static const SettingRange range = {2, false, "set stereo mode %d error!!\n",
                                       "set 0:MODE_AUTO_DETECT, 1:MODE_DOLBY_SURROUND, 2:MODE_STEREO"};
    return SetSetting(range, mode, &m_settings.stereoMode);
}

HRESULT CAudioDecFilter::SetDualMonoMode(long mode)
{
    static const SettingRange range = {3, false, "set dual mono mode %d error!!\n",
                                       "set 0:DUAL_MONO_MIX, 1:DUAL_MONO_L, 2:DUAL_MONO_R, 3:DUAL_MONO_STEREO"};
    return SetSetting(range, mode, &m_settings.dualMono);
}

HRESULT CAudioDecFilter::SetCompressionMode(long mode)
{
    static const SettingRange range = {3, false, "set compression mode %d error!!\n",
                                       "set 0:COMP_CUSTOM_A, 1:COMP_CUSTOM_D, 2:COMP_LINEOUT, 3:COMP_RF"};
    return SetSetting(range, mode, &m_settings.compression);
}

HRESULT CAudioDecFilter::SetLFEMode(long mode)
{
    static const SettingRange range = {2, false, "set lfe %d error!!\n", "set 0:LFE_OFF, 1:LFE_ON, 2:LFE_DUAL"};
    return SetSetting(range, mode, &m_settings.lfe);
}

HRESULT CAudioDecFilter::SetDownmixMode(long mode)
{
    // The one setting with raw set, which lets 255 through above its maximum of 22.
    static const SettingRange range = {22, true, "set downmix %d error!!\n", "set 0~22, 255 for raw mode"};
    return SetSetting(range, mode, &m_settings.downmix);
}

HRESULT CAudioDecFilter::SetScale(long high, long low)
{
    // Both codes are checked before either is stored, so a bad pair leaves the old scales in
    // place.
    if (high < 0 || high > kScaleCodes || low < 0 || low > kScaleCodes) {
        printf("set scale hi %d lo %d error!!\n", int(high), int(low));
        printf("set 0~12, 0 for 0, 1 for 0.1, ...10 for 1.0, 11 for 0.984375, 12 for 0.01\n");
        return E_FAIL;
    }
    m_settings.scaleHigh = ScaleQ31(high);
    m_settings.scaleLow = ScaleQ31(low);
    return SendSettings();
}

// ---- further agent queries -----------------------------------------------------------------

HRESULT CAudioDecFilter::QueryDecoderInfo(void* out)
{
    CLNT clnt;
    int32_t id = int32_t(m_instanceID);
    AUDIO_DEC_STATUS* reply = Reached(AUDIO_RPC_TOAGENT_PROC226(&id, AgentClient(&clnt)));
    if (reply == nullptr)
        return S_FALSE;
    HRESULT hr = E_FAIL;
    // An invalid status gives E_FAIL and leaves out untouched, while a missing reply gives
    // S_FALSE. The caller's block must have room for a whole AUDIO_DEC_STATUS, as the void pointer
    // carries no size.
    if (reply->valid != 0) {
        memcpy(out, reply, sizeof *reply);
        hr = S_OK;
    }
    free(reply);
    return hr;
}

HRESULT CAudioDecFilter::SetDecoderOption(long value)
{
    if (value != 0 && value != 1)
        return E_FAIL;
    AUDIO_RPC_INSTANCE_VALUE argument = {int32_t(m_instanceID), int32_t(value)};
    return Call(AUDIO_RPC_TOAGENT_PROC213, argument);
}

HRESULT CAudioDecFilter::QueryDecoderOption(long, long*) { return E_FAIL; }

HRESULT CAudioDecFilter::SetAgentPinOption(long, long) { return S_OK; }

// ---- the agent connection ----------------------------------------------------------------

HRESULT CAudioDecFilter::ConnectAgent(IPin* peer)
{
    // The audio agents read an agent's output on their pin 2 (the encoder's
    // input, the one multi-channel input pin of the system).
    constexpr int32_t kPeerInputAgentPin = 2;
    PIN_INFO info = {};
    if (peer->QueryPinInfo(&info) != S_OK)
        return E_FAIL;
    // Only a CAudioFilter has an agent instance to link to. For another peer this returns E_FAIL,
    // which the output pin's Connect ignores, so the pins stay connected without an agent link.
    CAudioFilter* filter = dynamic_cast<CAudioFilter*>(info.filter);
    if (filter == nullptr)
        return E_FAIL;
    AUDIO_RPC_CONNECTION argument = {int32_t(m_instanceID), int32_t(m_pOutputPin->GetAgentPinID()),
                                     int32_t(filter->GetInstanceID()), kPeerInputAgentPin, 0};
    return Call(RPC_CONNECT, argument);
}
