// The audio encoder filter: its pins, agent, rings, graph states, encoder
// control and quality, the drain of its message ring into the muxer and the
// audio DSP's calls that announce new messages.
#include <atomic>
#include <cassert>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filters/CFlowManager.h"
#include "filters/CReadPointerHandle.h"
#include "filters/agent_reply.h"
#include "platform/addr32.h"
#include "platform/pli.h"
#include "recording/CAudioEncoderFilter.h"
#include "recording/doorbell_stats.h"

#define DASSERT_SOURCE "CAudioEncoderFilter"

namespace {

// The literal is 24 characters long without its terminator, so the comparison with
// kAEPinNameCompared covers the whole name but not its end. A peer pin whose name goes on after
// these characters matches too.
const char kAEPinName[] = "CAudioInFilter::OutAEPin";
constexpr size_t kAEPinNameCompared = 24;

// Statistics of all encoders, in 90 kHz ticks; printed only. The DSP's
// doorbell thread and the record flow's drain write them at once.
struct EncoderStatistics {
    // Longest time the output pin took to accept one frame record, measured around
    // DeliverPrivateInfo in the drain.
    std::atomic<int64_t> maxProcessTime{0};
    // Longest gap between two frame announcements, measured in OnAgentMessage.
    std::atomic<int64_t> maxInterval{0};
    // Clock value of the latest frame announcement; 0 means none since the last Clear.
    std::atomic<int64_t> lastFrameCall{0};
    // Three separate stores, not one atomic step: the doorbell thread may see some values cleared
    // and others not yet. That is tolerable because the figures are just printed.
    void Clear()
    {
        maxProcessTime = 0;
        maxInterval = 0;
        lastFrameCall = 0;
    }
};
EncoderStatistics g_stats;

// Folds the RPC layer's failure marker into a null pointer, so callers need a single test. A
// non-null result is a heap reply that the caller must free.
template <class R>
R* Reached(R* reply)
{
    return static_cast<void*>(reply) == RPC_CALL_FAILED ? nullptr : reply;
}

void PrintResult(const char* name, HRESULT status, const char* good, const char* bad)
{
    printf("[AE] %s%s", name, status == S_OK ? good : bad);
}

// Bit rates by module type for the qualities 0-3 and 4-5.
struct QualityRow {
    AUDIO_MODULE_TYPE type;
    // Low and high refer to the quality number, not to the rate: low serves qualities 0-3 and high
    // serves 4-5. For module type 10 quality 3 gives 256000 and quality 4 gives 192000.
    long low;
    long high;
};
// A module type without a row here makes SetAllEncoderQuality fail, so a new encoder type needs
// its own row.
const QualityRow kQualityRates[] = {
    {24, 256000, 192000}, {10, 256000, 192000}, {19, 1536000, 1536000}, {22, 128000, 128000}, {21, 32000, 32000},
};

// Encoder types the muxer knows, by module type.
int32_t ReportedEncoderType(AUDIO_MODULE_TYPE module, int32_t agentType)
{
    if (module == 24)
        return 21;
    if (module == 10)
        return 17;
    // Other module types pass the agent's own code on unchanged.
    return agentType;
}

}  // namespace

// ---- pins -----------------------------------------------------------------------------

HRESULT CAudioEncoderOutputPin::Connect(IPin* peer, const MEDIA_TYPE* mt)
{
    // The callback looks up the connected peer and the pin's allocator, so both must be in place
    // by the time it runs. Its result is dropped: a ring set-up that did not reach the agent does
    // not show in the connection's result.
    return ConnectTakingType(peer, mt, [this] {
        CAudioEncoderFilter* filter = dynamic_cast<CAudioEncoderFilter*>(m_pFilter);
        DASSERT(filter != nullptr);
        filter->InitOutPinRingData();
    });
}

HRESULT CAudioEncoderOutputPin::CheckMediaType(const MEDIA_TYPE* mt) { return CheckOwnMediaType(mt); }

HRESULT CAudioEncoderOutputPin::EndOfStream(unsigned int id) { return EndOfStreamToEveryPin(id); }

// The base class takes the allocator first because InitInPinRingData fetches it back through
// GetAllocator. The set-up's result is ignored: with no peer connected it stops early with
// S_FALSE, and this method still answers S_OK.
HRESULT CAudioEncoderInputPin::SetAllocator(IMemAllocator* allocator)
{
    CAudioEncoderFilter* pFilter = dynamic_cast<CAudioEncoderFilter*>(m_pFilter);
    assert(pFilter);
    CAudioInputPin::SetAllocator(allocator);
    pFilter->InitInPinRingData();
    return S_OK;
}

// ---- construction ---------------------------------------------------------------------

CAudioEncoderFilter::CAudioEncoderFilter(AUDIO_MODULE_TYPE type)
    : m_pOutputPin(new CAudioEncoderOutputPin),
      m_pInputPin(new CAudioEncoderInputPin),
      m_channelPins{},
      m_channelAllocators{},
      m_pInputAllocator(nullptr),
      m_encoderState(0),
      m_clnt{},
      m_pStreamRing(nullptr),
      m_pStreamLower(nullptr),
      m_pStreamUpper(nullptr),
      m_streamSize(0),
      m_pStreamPos(nullptr),
      m_moduleType(type),
      m_bFromAEPin(false),
      m_bitRate(-1),
      m_samplingRate(-1),
      m_expectedFrameNumber(1),
      m_bGeneralInfoSeen(false),
      m_bForwardGeneralInfo(false),
      m_pMsgRing(nullptr),
      m_pMsgRingLower(nullptr),
      m_pMsgRingUpper(nullptr),
      m_pMsgReadPos(nullptr),
      m_msgRingSize(kMessageRingSize),
      m_pMsgRingHeader(nullptr),
      m_lastPTS(0),
      m_pRefClock(nullptr)
{
    CAgentReplyBound bound;
    // One object plays two parts: it is channel 0's allocator and also the input pin's allocator
    // that holds the sub-rings. It must therefore be deleted once, which the destructor does
    // through m_pInputAllocator.
    CMultiRingAllocator* multi = new CMultiRingAllocator(false);
    m_channelPins[0] = m_pInputPin;
    m_channelAllocators[0] = multi;
    m_pInputAllocator = multi;

    char outName[] = "CAudioEncoderFilter::OutPin";
    char inName[] = "CAudioEncoderFilter::InputPin";
    AddPin(m_pOutputPin, outName);
    AddPin(m_pInputPin, inName);
    // Starts at 1 because channel 0 is the input pin itself with the multi allocator; the other
    // channels each get a pin and a sub-ring of their own.
    for (int i = 1; i < kChannels; ++i) {
        m_channelPins[i] = AddChannelPin<CBaseInputPin>(m_pInputPin, "CAudioEncoderFilter::InPin:CHPin%ld", i);
        CMemRingAllocator* sub = new CMemRingAllocator(false);
        m_channelAllocators[i] = sub;
        multi->AddAllocator(sub);
    }
    m_pInputAllocator->SetBuffer(nullptr, kInputRingSize);
    m_pInputPin->SetAllocator(m_pInputAllocator);
    // The client has to be prepared before CreateAudioAgent, whose call already goes through it.
    prepareCLNT(&m_clnt, RPC_BLOCK | RPC_INTR_RING | RPC_AUDIO_CPU, RPC_PROG_AUDIO_AGENT, 0);
    CreateAudioAgent(type);
}

CAudioEncoderFilter::~CAudioEncoderFilter()
{
    CAgentReplyBound bound;
    // The DSP's calls must not find the filter while it goes away.
    if (m_instanceID != -1)
        VP_RemoveFromFilterMap(this, m_instanceID);
    if (m_pOutputPin->ConnectedPins(nullptr, nullptr) == S_OK)
        m_pOutputPin->Disconnect();
    delete m_pOutputPin;
    if (m_pInputPin->ConnectedPins(nullptr, nullptr) == S_OK)
        m_pInputPin->Disconnect();
    delete m_pInputPin;
    // The agent is told to go before the rings it was given are deleted below; otherwise it could
    // still use memory that has been released. The reply's status is not looked at, and free
    // accepts the null of a call that failed.
    if (m_instanceID != -1) {
        CLNT clnt;
        int32_t id = int32_t(m_instanceID);
        HRESULT* reply = Reached(AUDIO_RPC_TOAGENT_DESTROY(&id, AgentClient(&clnt)));
        free(reply);
    }
    // Index 0 is left out because those entries are aliases: the pin was deleted above as
    // m_pInputPin, and the allocator is deleted below as m_pInputAllocator. The stream ring is not
    // deleted here, since it was obtained from the output pin.
    for (int i = 1; i < kChannels; ++i) {
        delete m_channelPins[i];
        delete m_channelAllocators[i];
    }
    delete m_pInputAllocator;
    ReleaseMessageRing();
    m_pRefClock = nullptr;
}

// ---- agent calls ----------------------------------------------------------------------

HRESULT CAudioEncoderFilter::CallEncoder(HRESULT* (*stub)(const AUDIO_RPC_INSTANCE_VALUE*, CLNT*), HRESULT* status)
{
    AUDIO_RPC_INSTANCE_VALUE argument = {int32_t(m_instanceID), 0};
    HRESULT* reply = Reached(stub(&argument, &m_clnt));
    // The return value tells whether the agent answered, not whether it agreed. On S_FALSE *status
    // is left untouched; on S_OK the agent's own verdict is in *status and may still be a failure.
    // CallInstance and SendRingHeader keep the same contract.
    if (reply == nullptr)
        return S_FALSE;
    *status = *reply;
    free(reply);
    return S_OK;
}

// Like CallEncoder, for procedures whose argument is the bare instance id; ToState makes the graph
// state calls through it.
HRESULT CAudioEncoderFilter::CallInstance(HRESULT* (*stub)(const int32_t*, CLNT*), HRESULT* status)
{
    int32_t argument = int32_t(m_instanceID);
    HRESULT* reply = Reached(stub(&argument, &m_clnt));
    if (reply == nullptr)
        return S_FALSE;
    *status = *reply;
    free(reply);
    return S_OK;
}

// Describes one ring to the agent. The input ring, the stream ring and the message ring are each
// announced with a record of their own.
HRESULT CAudioEncoderFilter::SendRingHeader(AUDIO_RPC_RINGBUFFER_HEADER* record, HRESULT* status)
{
    HRESULT* reply = Reached(AUDIO_RPC_TOAGENT_INITRINGBUFFERHEADER(record, &m_clnt));
    if (reply == nullptr)
        return S_FALSE;
    *status = *reply;
    free(reply);
    return S_OK;
}

// Creates the agent on the DSP and registers this filter under the id it returns. S_FALSE means
// the call did not get through, E_FAIL that the id already belongs to another filter; otherwise
// the agent's status is returned. The constructor does not check the result, so m_instanceID is
// what remains: -1 stands for no usable agent.
HRESULT CAudioEncoderFilter::CreateAudioAgent(AUDIO_MODULE_TYPE type)
{
    m_instanceID = 0;
    AUDIO_RPC_CREATE argument = {-1, type};
    RPC_STATUS_LONG* reply = Reached(AIN_RPC_TOAGENT_CREATE_0(&argument, &m_clnt));
    if (reply == nullptr) {
        // No agent: nothing is registered and no later call names one.
        m_instanceID = -1;
        printf("[AE] RPC_TOAGENT_CREATE, hr != S_OK !!!!!!!!!!!!!!!!!");
        return S_FALSE;
    }
    HRESULT status = reply->status;
    if (status == S_OK) {
        printf("[AE] RPC_TOAGENT_CREATE, hr = S_OK, agentID: %ld \n", long(reply->value));
        m_instanceID = reply->value;
        // An id another filter holds is not this filter's agent.
        if (!VP_AddToFilterMap(this, m_instanceID)) {
            printf("[AE] RPC_TOAGENT_CREATE: instance %ld is another filter's\n", m_instanceID);
            m_instanceID = -1;
            status = E_FAIL;
        }
    } else {
        printf("[AE] RPC_TOAGENT_CREATE, hr != S_OK !!!!!!!!!!!!!!!!!");
    }
    free(reply);
    return status;
}

// ---- ring set-up ----------------------------------------------------------------------

HRESULT CAudioEncoderFilter::InitInPinRingData()
{
    if (m_pInputPin->ConnectedPins(nullptr, nullptr) != S_OK) {
        printf("Input Pin not connected while pause");
        return S_FALSE;
    }
    IMemAllocator* allocator = nullptr;
    if (m_pInputPin->GetAllocator(&allocator) != S_OK)
        return S_FALSE;
    DASSERT(allocator != nullptr);
    CMemRingAllocator* ring = dynamic_cast<CMemRingAllocator*>(allocator);
    DASSERT(ring != nullptr);
    // The ring is committed before GetBuffer because the assertion below requires actual memory.
    ring->Commit();
    IReadPointerHandle* handle = nullptr;
    ring->GetReadPointerHandle(&handle, static_cast<IMemInputPin*>(m_pInputPin));
    BYTE* begin = nullptr;
    long size = 0;
    const HRESULT buffer = ring->GetBuffer(&begin, &size);
    DASSERT(buffer == S_OK && begin != nullptr);

    // The agent needs the index of the reader it is to advance; -1 is sent when the handle is not
    // of the class that carries an index.
    CReadPointerHandle* reader = dynamic_cast<CReadPointerHandle*>(handle);
    AUDIO_RPC_RINGBUFFER_HEADER record = RingHeaderRecord(CAudioEncoderInputPin::kAgentPin,
                                                          static_cast<IPin*>(m_pInputPin),
                                                          reader != nullptr ? reader->GetIndex() : -1);

    printf("[AE] AUDIO_RPC_TOAGENT_INITRINGBUFFERHEADER, input pin, listSize: %ld, header: %x\n", long(record.listSize),
           unsigned(record.HeaderList[0]));
    HRESULT status = S_OK;
    if (SendRingHeader(&record, &status) != S_OK)
        return S_FALSE;
    PrintResult("AUDIO_RPC_TOAGENT_INITRINGBUFFERHEADER", status, ", hr = S_OK ", ", hr != S_OK!!!!! ");

    IPin** pins = nullptr;
    ULONG n = 0;
    // ConnectedPins hands over an array that is freed below; pins stays null if there is none,
    // which delete[] accepts. Just the first peer counts. If its name cannot be queried,
    // m_bFromAEPin keeps its earlier value.
    if (m_pInputPin->ConnectedPins(&pins, &n) == S_OK && n > 0) {
        PIN_INFO info = {};
        if (pins[0]->QueryPinInfo(&info) == S_OK)
            m_bFromAEPin = strncmp(info.name, kAEPinName, kAEPinNameCompared) == 0;
    }
    delete[] pins;
    return S_OK;
}

// Every pointer into the ring's memory is cleared along with the ring. A null m_pMsgRing is the
// sign by which the drain, the empty test and LevelReadPositions know there is nothing to read.
// m_msgRingSize is kept, as the next ring is made with it.
void CAudioEncoderFilter::ReleaseMessageRing()
{
    delete m_pMsgRing;
    m_pMsgRing = nullptr;
    m_pMsgRingLower = m_pMsgRingUpper = m_pMsgReadPos = m_pMsgRingHeader = nullptr;
}

// Sets up the two rings the agent writes. The stream ring comes from the output pin's allocator
// and holds the encoded bytes; the message ring belongs to this filter and holds fixed-size
// entries describing them. DeliverAudioFrame walks both in step: each frame entry says how many
// stream bytes come next. A peer must be connected, since it is made the message ring's reader.
HRESULT CAudioEncoderFilter::InitOutPinRingData()
{
    IMemAllocator* allocator = nullptr;
    m_pOutputPin->GetAllocator(&allocator);
    DASSERT(allocator != nullptr);
    CMemRingAllocator* stream = dynamic_cast<CMemRingAllocator*>(allocator);
    DASSERT(stream != nullptr);
    m_pStreamRing = stream;
    stream->Commit();
    BYTE* begin = nullptr;
    long size = 0;
    const HRESULT buffer = stream->GetBuffer(&begin, &size);
    DASSERT(buffer == S_OK && begin != nullptr);
    // The filter keeps its own bounds and position in the stream ring. From here m_pStreamPos
    // moves by the frame sizes in the message entries, or is levelled by LevelReadPositions.
    m_pStreamLower = begin;
    m_pStreamUpper = begin + size;
    m_streamSize = size;
    m_pStreamPos = begin;

    // No read handle is taken for this ring here, so -1 is passed as the reader index, as the
    // input set-up does when it has none.
    AUDIO_RPC_RINGBUFFER_HEADER record = RingHeaderRecord(kStreamPin, static_cast<IPin*>(m_pOutputPin), -1);
    printf("[AE] AUDIO_RPC_TOAGENT_INITRINGBUFFERHEADER, out pin, listSize: %ld\n", long(record.listSize));
    HRESULT status = S_OK;
    if (SendRingHeader(&record, &status) != S_OK)
        return S_FALSE;
    PrintResult("AUDIO_RPC_TOAGENT_INITRINGBUFFERHEADER", status, ", hr = S_OK ", ", hr != S_OK!!!!! ");

    // A new connection gets a new message ring; the earlier one is no
    // longer the agent's.
    ReleaseMessageRing();
    m_pMsgRing = new CMemRingAllocator(false);
    m_pMsgRing->SetBuffer(nullptr, m_msgRingSize);
    m_pMsgRing->Commit();
    IPin** pins = nullptr;
    ULONG n = 0;
    m_pOutputPin->ConnectedPins(&pins, &n);
    DASSERT(pins != nullptr && n > 0);
    // Only the array is freed on the next line, not the pins in it, so the peer's pointer stays
    // usable for the handle request.
    IMemInputPin* reader = dynamic_cast<IMemInputPin*>(pins[0]);
    delete[] pins;
    IReadPointerHandle* handle = nullptr;
    const HRESULT handed = m_pMsgRing->GetReadPointerHandle(&handle, reader);
    DASSERT(handed == S_OK && handle != nullptr);
    long msgSize = 0;
    const HRESULT msgBuffer = m_pMsgRing->GetBuffer(&m_pMsgRingLower, &msgSize);
    DASSERT(msgBuffer == S_OK && m_pMsgRingLower != nullptr);
    // The size the ring reports replaces the requested one, because the wrap in ConsumeMessage
    // depends on the real upper bound.
    m_msgRingSize = msgSize;
    m_pMsgRingUpper = m_pMsgRingLower + msgSize;
    m_pMsgReadPos = m_pMsgRingLower;

    long headerPhysical = 0;
    m_pMsgRing->GetBufferHeader(&m_pMsgRingHeader, &headerPhysical);
    // The role is written into the shared header before the record goes out, so the agent finds it
    // there when it first looks at the ring.
    pli_IPCWriteULONG(m_pMsgRingHeader + offsetof(BUF_HEADER, ringRole), 2);

    printf("[AE] msg ring buf m_pMsgRingLower: %0x, m_pMsgRingUpper: %0x\n", ptr_to_addr32(m_pMsgRingLower),
           ptr_to_addr32(m_pMsgRingUpper));
    // Filled in by hand because this ring is no pin's allocator. The list holds one header, passed
    // by its physical address, and reader 0 is the one that the drain and LevelReadPositions move.
    AUDIO_RPC_RINGBUFFER_HEADER message = {};
    message.instanceID = int32_t(m_instanceID);
    message.pinID = kMessagePin;
    message.HeaderList[0] = int32_t(headerPhysical);
    message.readIdx = 0;
    message.listSize = 1;
    if (SendRingHeader(&message, &status) != S_OK)
        return S_FALSE;
    PrintResult("AUDIO_RPC_TOAGENT_INITRINGBUFFERHEADER", status, ", hr = S_OK", ", hr != S_OK !!!!!!!");
    return S_OK;
}

// ---- filter operations ----------------------------------------------------------------

HRESULT CAudioEncoderFilter::GetFilterType(long* type)
{
    DASSERT_RETURN(type != nullptr, E_NULL_ARGUMENT);
    *type = FILTER_TYPE_AUDIO_ENCODER;
    return S_OK;
}

// Common path of Run, Pause and Stop. Both state fields change once the agent has answered, even
// if its status is a failure, which is just printed. If the call does not reach it, they keep
// their old values and the result is S_FALSE.
HRESULT CAudioEncoderFilter::ToState(HRESULT* (*stub)(const int32_t*, CLNT*), const char* procedure,
                                     const char* good, const char* bad, FILTER_STATE state)
{
    CAgentReplyBound bound;
    printf("[AE] %s...", procedure);
    HRESULT status = S_OK;
    if (CallInstance(stub, &status) != S_OK)
        return S_FALSE;
    PrintResult(procedure, status, good, bad);
    m_state = state;
    m_targetState = state;
    return S_OK;
}

// Changes the graph state only. Encoding is started and stopped separately by StartEncoder and
// StopEncoder, which track it in m_encoderState.
HRESULT CAudioEncoderFilter::Run()
{
    return ToState(AUDIO_RPC_TOAGENT_RUN, "AUDIO_RPC_TOAGENT_RUN", ", hr = S_OK", ", hr != S_OK !!!!!!!",
                   FILTER_RUNNING);
}

// The requested state is ignored; the filter is recorded as paused whatever is passed.
HRESULT CAudioEncoderFilter::Pause(FILTER_STATE)
{
    return ToState(AUDIO_RPC_TOAGENT_PAUSE, "AUDIO_RPC_TOAGENT_PAUSE", ", hr = S_OK ", ", hr != S_OK !!!!!!!!!!!",
                   FILTER_PAUSED);
}

HRESULT CAudioEncoderFilter::Stop()
{
    return ToState(AUDIO_RPC_TOAGENT_STOP, "AUDIO_RPC_TOAGENT_STOP", ", hr = S_OK", ", hr != S_OK !!!!!!!!",
                   FILTER_STOPPED);
}

// A null clock is refused and the earlier one stays in use. The new clock is stored before the
// agent is called, so SystemTime uses it even if the call fails. The agent gets the physical
// address of the clock's record, or 0 when the clock is not a CReferenceClock.
HRESULT CAudioEncoderFilter::SetRefClock(IReferenceClock* clock)
{
    if (clock == nullptr)
        return S_FALSE;
    m_pRefClock = clock;
    long physical = 0;
    CReferenceClock* reference = dynamic_cast<CReferenceClock*>(clock);
    if (reference != nullptr)
        reference->GetClockRecord(&physical, nullptr, nullptr);
    AUDIO_RPC_REFCLOCK argument = {int32_t(m_instanceID), 0, int32_t(physical)};
    HRESULT* reply = Reached(AUDIO_RPC_TOAGENT_SETREFCLOCK(&argument, &m_clnt));
    if (reply == nullptr)
        return S_FALSE;
    PrintResult("SetRefClock", *reply, ", hr = S_OK ", ", hr != S_OK !!!!!!!!!!!!!! ");
    free(reply);
    return S_OK;
}

HRESULT CAudioEncoderFilter::ProcessAgentPrivateInfo(BYTE*, long) { return S_OK; }
// Nothing to do here: the rings are described to the agent when the pins get their allocator or
// connection, in InitInPinRingData and InitOutPinRingData.
HRESULT CAudioEncoderFilter::InitAgentRingBuffer() { return S_OK; }
HRESULT CAudioEncoderFilter::DeliverFlush(long) { return S_OK; }

// Both arguments are ignored. The output pin passes the end downstream first, and the flow
// manager, if there is one, is told afterwards.
HRESULT CAudioEncoderFilter::EndOfStream(long, long)
{
    m_pOutputPin->EndOfStream(0);
    if (m_pFlowManager != nullptr)
        m_pFlowManager->Notify(0, 0, nullptr);
    return S_OK;
}

// ---- encoder control ------------------------------------------------------------------

HRESULT CAudioEncoderFilter::PrepareEncode(bool) { return S_OK; }

// Discards what an earlier recording left in both rings by moving the read positions up to the
// agent's write positions. Without this the first new frame entry would be paired with old stream
// bytes, because a frame's place is known just from m_pStreamPos. The caller must hold
// m_drainLock.
void CAudioEncoderFilter::LevelReadPositions()
{
    if (m_pStreamRing != nullptr) {
        BYTE* w = nullptr;
        m_pStreamRing->GetWriteInfo(&w, nullptr);
        // For example, with m_pStreamPos at 0x1000 and the agent's write pointer at 0x1200, 0x200
        // stale bytes are skipped.
        if (m_pStreamPos != w) {
            printf("[AE] stream buffer wrong for the previous record session streams. system:0x%x audio:0x%x\n",
                   ptr_to_addr32(m_pStreamPos), ptr_to_addr32(w));
            // The ring's own read pointer is fetched for the warning alone; the levelling below
            // does not depend on it.
            BYTE* r = m_pStreamRing->GetReadPointer(0);
            if (r != m_pStreamPos)
                printf("WARNING: AE's write ptr 0x%x != Muxer's read ptr 0x%x\n", ptr_to_addr32(m_pStreamPos),
                       ptr_to_addr32(r));
            m_pStreamRing->SetReadPointer(0, w);
            m_pStreamPos = w;
            printf("[AE] reset stream buffer's read pointer to: 0x%x\n", ptr_to_addr32(w));
        }
    }
    if (m_pMsgRing != nullptr) {
        BYTE* w = m_pMsgRing->GetWritePointer();
        BYTE* r = m_pMsgRing->GetReadPointer(0);
        if (r != w) {
            printf("[AE] MSG buffer wrong for the previous record session streams. system:0x%x audio:0x%x\n",
                   ptr_to_addr32(r), ptr_to_addr32(w));
            m_pMsgRing->SetReadPointer(0, w);
        }
        m_pMsgReadPos = w;
    }
}

// Begins a new recording: leftovers are dropped and the next general information is forwarded
// downstream. ResumeEncoder sends the agent the same call but keeps the ring contents and holds
// that information back.
HRESULT CAudioEncoderFilter::StartEncoder()
{
    CAgentReplyBound bound;
    {
        // No drain of the "Record_Flow" thread runs while the read positions
        // come level with the agent's and the new recording's flags are set.
        COsalMutexGuard drain(&m_drainLock);
        LevelReadPositions();
        m_bForwardGeneralInfo = true;
        m_lastPTS = 0;
    }
    // The drain lock is already released here, so the record flow is not held up while the call
    // waits for its reply.
    printf("[AE] AUDIO_RPC_EN_TOAGENT_STARTENCODER... pts: %d\n", int(uint32_t(pli_getSTC())));
    HRESULT status = S_OK;
    if (CallEncoder(AUDIO_RPC_EN_TOAGENT_STARTENCODER, &status) != S_OK)
        return S_FALSE;
    PrintResult("AUDIO_RPC_EN_TOAGENT_STARTENCODER", status, ", hr = S_OK", ", hr != S_OK !!!!!!!");
    m_encoderState = 2;
    return S_OK;
}

HRESULT CAudioEncoderFilter::ResumeEncoder()
{
    CAgentReplyBound bound;
    {
        COsalMutexGuard drain(&m_drainLock);
        // The output pin already had the general information when the recording started, so a
        // repeat is noted by the drain but not sent on.
        m_bForwardGeneralInfo = false;
        // Numbering is expected to restart at 1. If the agent's next frame has another number, the
        // drain reports the jump and continues from that number.
        m_expectedFrameNumber = 1;
    }
    printf("[AE] AUDIO_RPC_EN_TOAGENT_STARTENCODER...");
    HRESULT status = S_OK;
    if (CallEncoder(AUDIO_RPC_EN_TOAGENT_STARTENCODER, &status) != S_OK)
        return S_FALSE;
    PrintResult("AUDIO_RPC_EN_TOAGENT_STARTENCODER", status, ", hr = S_OK", ", hr != S_OK !!!!!!!");
    m_encoderState = 2;
    return S_OK;
}

// State 1 matters to StopEncoder, which then ends the stream itself instead of calling the agent.
HRESULT CAudioEncoderFilter::PauseEncoder()
{
    CAgentReplyBound bound;
    printf("[AE] AUDIO_RPC_EN_TOAGENT_PAUSEENCODER...");
    HRESULT status = S_OK;
    if (CallEncoder(AUDIO_RPC_EN_TOAGENT_PAUSEENCODER, &status) != S_OK)
        return S_FALSE;
    PrintResult("AUDIO_RPC_EN_TOAGENT_PAUSEENCODER", status, ", hr = S_OK", ", hr != S_OK!!!!!");
    m_encoderState = 1;
    return S_OK;
}

// Ends the stream downstream and prepares for the next recording. With m_bGeneralInfoSeen cleared,
// frame entries are skipped until new general information arrives. The fields belong to the drain,
// so m_drainLock must be held; both callers do so.
void CAudioEncoderFilter::EndStream()
{
    EndOfStream(0, 0);
    m_expectedFrameNumber = 1;
    m_bGeneralInfoSeen = false;
    g_stats.Clear();
}

HRESULT CAudioEncoderFilter::StopEncoder()
{
    CAgentReplyBound bound;
    printf("[AE] AUDIO_RPC_EN_TOAGENT_STOPENCODER...");
    // m_encoderState is 0 when stopped, 1 when paused and 2 when started. Paused: the stream is
    // ended here without a call. Started: the agent is asked to stop, and EndStream is left to the
    // drain when it meets the end-of-stream entry. Stopped: nothing is done and the result is
    // S_OK.
    if (m_encoderState == 1) {
        printf("[AE] Already in Paused mode. call EndOfStream() ");
        COsalMutexGuard drain(&m_drainLock);
        EndStream();
        m_encoderState = 0;
    } else if (m_encoderState == 2) {
        HRESULT status = S_OK;
        if (CallEncoder(AUDIO_RPC_EN_TOAGENT_STOPENCODER, &status) != S_OK)
            return S_FALSE;
        PrintResult("AUDIO_RPC_EN_TOAGENT_STOPENCODER", status, ", hr = S_OK", ", hr != S_OK!!!!!!");
        m_encoderState = 0;
    }
    return S_OK;
}

// Records the pause without calling the agent. A following StopEncoder therefore takes its paused
// branch.
HRESULT CAudioEncoderFilter::SetAutoPaused()
{
    m_encoderState = 1;
    return S_OK;
}

// Picks the bit rate by module type and quality and sends it to the agent. A quality outside 0-5
// or a module type without a table row gives E_FAIL before anything is stored or sent.
HRESULT CAudioEncoderFilter::SetAllEncoderQuality(int quality, bool rateUnspecified)
{
    const QualityRow* row = nullptr;
    for (const QualityRow& r : kQualityRates)
        if (r.type == m_moduleType)
            row = &r;
    if (quality < 0 || quality > 5 || row == nullptr) {
        printf("ERROR! CAudioEncoderFilter::SetAllEncoderQuality resolution error");
        return E_FAIL;
    }
    m_bitRate = quality <= 3 ? row->low : row->high;
    // -1 stands for a sampling rate left unspecified, the same value the constructor sets.
    m_samplingRate = rateUnspecified ? -1 : 48000;
    // The chosen rates stay stored even if the call fails. S_OK means the agent answered; a
    // refusal shows in the printed line only.
    return SendCommand(2, 2, 0, 0, m_bitRate, m_samplingRate, 0) == S_OK ? S_OK : S_FALSE;
}

// Gives the values last requested through SetAllEncoderQuality, not ones read back from the agent;
// both are -1 before the first request. Either pointer may be null.
HRESULT CAudioEncoderFilter::GetEncoderQuality(long* bitRate, long* samplingRate)
{
    if (bitRate != nullptr)
        *bitRate = m_bitRate;
    if (samplingRate != nullptr)
        *samplingRate = m_samplingRate;
    return S_OK;
}

// Sends seven numbers, each narrowed to 32 bits, as one command. The agent's status is printed but
// not returned, so S_OK means just that it answered.
HRESULT CAudioEncoderFilter::SendCommand(long a, long b, long c, long d, long e, long f, long g)
{
    printf("[AE] AAP_RPC_EN_TOAGENT_COMMAND, %d %d %d %d %d %d %d\n", int(a), int(b), int(c), int(d), int(e), int(f),
           int(g));
    AUDIO_RPC_ENC_COMMAND argument = {
        int32_t(m_instanceID),
        {int32_t(a), int32_t(b), int32_t(c), int32_t(d), int32_t(e), int32_t(f), int32_t(g)}};
    HRESULT* reply = Reached(AAP_RPC_EN_TOAGENT_COMMAND(&argument, &m_clnt));
    if (reply == nullptr)
        return S_FALSE;
    PrintResult("AAP_RPC_EN_TOAGENT_COMMAND", *reply, ", hr = S_OK ", ", hr != S_OK!!!!! ");
    free(reply);
    return S_OK;
}

// A null text is treated like an empty one: length 0 and a zeroed buffer. The agent's status is
// freed unread, so S_OK says no more than that the call got through.
HRESULT CAudioEncoderFilter::SetTextParameter(const char* text)
{
    AUDIO_RPC_ENC_TEXT argument = {};
    argument.instanceID = int32_t(m_instanceID);
    size_t length = text != nullptr ? strlen(text) : 0;
    if (length > 0)
        memcpy(argument.text, text, length < sizeof argument.text ? length : sizeof argument.text);
    argument.length = int32_t(length);
    HRESULT* reply = Reached(AUDIO_RPC_EN_TOAGENT_SETTEXT(&argument, &m_clnt));
    if (reply == nullptr)
        return S_FALSE;
    free(reply);
    return S_OK;
}

HRESULT CAudioEncoderFilter::SetEncoderParameter() { return S_OK; }
HRESULT CAudioEncoderFilter::GetEncoderParameter() { return S_OK; }

// ---- frame delivery -------------------------------------------------------------------

HRESULT CAudioEncoderFilter::OnAgentMessage(int type)
{
    // Runs on the DSP's doorbell thread, so it takes the timing and wakes the record flow; reading
    // the ring is left to DeliverAudioFrame.
    if (type == AE_MSG_FRAME_INFO) {
        int64_t now = int64_t(pli_getSTC());
        // The exchange stores the new time and yields the previous one in a single step, so no
        // announcement can slip in between the read and the write.
        int64_t interval = now - g_stats.lastFrameCall.exchange(now);
        // While frame 1 is expected there is no earlier announcement to measure from: after Clear
        // the previous time is 0 and the interval would be the whole clock value. Later intervals
        // are in 90 kHz ticks, so 1920 means about 21.3 ms.
        if (m_expectedFrameNumber != 1 && RaiseMax(g_stats.maxInterval, interval))
            printf("[AUDIO] Max Receiving Time: %d, frameNumber: %d\n", int(uint32_t(interval)),
                   int(m_expectedFrameNumber));
    }
    RecordFlow_WakeUp(m_pFlowManager);
    return S_OK;
}

// Before the output pin has been connected there is no ring, which counts as empty.
bool CAudioEncoderFilter::IsMessageQueueEmpty()
{
    if (m_pMsgRing == nullptr)
        return true;
    long available = 0;
    m_pMsgRing->GetReadInfo(0, nullptr, &available);
    return available == 0;
}

// The graph's clock is preferred; the platform's system time counter serves when there is no clock
// or it gives no time.
int64_t CAudioEncoderFilter::SystemTime()
{
    int64_t t = 0;
    if (m_pRefClock != nullptr && m_pRefClock->GetSystemTime(&t) == S_OK)
        return t;
    return int64_t(pli_getSTC());
}

// One subtraction is enough because the drain admits no frame larger than the ring. In a ring of
// 1000 bytes, offset 900 plus 250 gives 1150 and wraps to 150; landing exactly on the upper bound
// gives offset 0.
BYTE* CAudioEncoderFilter::AdvanceStream(BYTE* p, long size)
{
    p += size;
    if (p >= m_pStreamUpper)
        p -= m_streamSize;
    return p;
}

// Moves the byte count, the filter's position and the ring's read pointer together. The last step
// gives the entry's space back to the agent, so it must come after the entry has been handled.
// Wrapping straight to the lower bound relies on entries not straddling the end.
void CAudioEncoderFilter::ConsumeMessage(long* available)
{
    *available -= AE_MSG_ENTRY_SIZE;
    m_pMsgReadPos += AE_MSG_ENTRY_SIZE;
    if (m_pMsgReadPos >= m_pMsgRingUpper)
        m_pMsgReadPos = m_pMsgRingLower;
    m_pMsgRing->SetReadPointer(0, m_pMsgReadPos);
}

// The drain: turns message entries into private information and data on the output pin, in ring
// order, and returns the PTS of the last frame handled. The lock is held throughout, keeping
// StartEncoder, ResumeEncoder and StopEncoder from changing positions or flags midway. The
// available count is taken once, so entries written meanwhile wait for the next call.
int64_t CAudioEncoderFilter::DeliverAudioFrame()
{
    COsalMutexGuard drain(&m_drainLock);
    if (m_pMsgRing == nullptr)
        return m_lastPTS;
    BYTE* position = nullptr;
    long available = 0;
    if (m_pMsgRing->GetReadInfo(0, &position, &available) != S_OK || position == nullptr)
        return m_lastPTS;
    // The agent writes whole entries that never straddle the ring's end; a
    // read position off the entry grid or a partial entry is not read.
    if (position < m_pMsgRingLower || position >= m_pMsgRingUpper ||
        (position - m_pMsgRingLower) % AE_MSG_ENTRY_SIZE != 0)
        return m_lastPTS;
    m_pMsgReadPos = position;
    // Rounds down to whole entries: two and a half entries' worth counts as two, and the rest
    // stays in the ring.
    available -= available % AE_MSG_ENTRY_SIZE;

    while (available >= AE_MSG_ENTRY_SIZE) {
        BYTE* entry = m_pMsgReadPos;
        // The index counts 32-bit words from the start of the entry, so word(5) is read at byte
        // 20.
        auto word = [entry](int i) { return pli_IPCReadULONG(entry + 4 * i); };
        uint32_t type = word(0);
        // Each case must consume its entry or leave the function; otherwise the loop would handle
        // the same entry again without end.
        switch (type) {
        case AE_MSG_GENERAL_INFO: {
            if (m_bForwardGeneralInfo) {
                AUDIO_ENC_GENERAL_INFO info = {int32_t(word(0)), ReportedEncoderType(m_moduleType, int32_t(word(1))),
                                               int32_t(word(2)), int32_t(word(3)), int32_t(word(4))};
                printf("[AE] got GenInfo");
                printf("         GenInfo->infoType = %d\n", int(info.infoType));
                printf("         GenInfo->audioEncoderType = %d\n", int(info.audioEncoderType));
                printf("         GenInfo->bitRate = %ld\n", long(info.bitRate));
                printf("         GenInfo->samplingRate = %ld\n", long(info.samplingRate));
                printf("         GenInfo->mode = %d\n", int(info.mode));
                m_pOutputPin->DeliverPrivateInfo(reinterpret_cast<BYTE*>(&info), int(sizeof info));
            }
            // Set whether or not the information was forwarded, because after a resume the frames
            // must still get through.
            m_bGeneralInfoSeen = true;
            ConsumeMessage(&available);
            break;
        }
        case AE_MSG_FRAME_INFO: {
            // The words are copied out of the ring, so the record passed downstream does not
            // depend on the entry staying in place.
            AUDIO_ENC_FRAME_INFO info = {int32_t(word(0)), word(1), word(2), word(3), int32_t(word(4)),
                                         int32_t(word(5))};
            // Number of entries waiting behind this one, for the log: with three available it is
            // 2.
            long offset = (available - AE_MSG_ENTRY_SIZE) / AE_MSG_ENTRY_SIZE;
            // A frame that cannot lie in the stream ring is not passed on.
            if (info.frameSize < 0 || info.frameSize > m_streamSize) {
                printf("[AE] frame %u of %ld bytes does not fit the stream ring of %ld bytes: dropped\n",
                       unsigned(info.frameNumber), long(info.frameSize), m_streamSize);
                ConsumeMessage(&available);
                break;
            }
            if (!m_bGeneralInfoSeen) {
                printf("Receive Audio Frame Info after EOS!!!!");
                // The frame is dropped but its bytes are still stepped over, so that the next
                // delivered frame starts at the right place in the stream ring.
                m_pStreamPos = AdvanceStream(m_pStreamPos, info.frameSize);
                ConsumeMessage(&available);
                break;
            }
            if (info.frameNumber != m_expectedFrameNumber) {
                printf("[AE] pictureNumber not continuous!!!!! correct: %d, now: %d, offset: %ld\n",
                       int(m_expectedFrameNumber), int(info.frameNumber), offset);
                printf("[AE] got FrameInfo");
                printf("      infoType: %d\n", int(info.infoType));
                printf("      frameNumber: %d\n", int(info.frameNumber));
                printf("      PTSH: %lu\n", (unsigned long)info.PTSH);
                printf("      PTSL: %lu\n", (unsigned long)info.PTSL);
                printf("      frameSize: %ld\n", long(info.frameSize));
                printf("      NumberOfFrame: %ld\n", long(info.NumberOfFrame));
                // A jump is reported, not treated as an error: the frame is still delivered. If 12
                // was expected and 15 arrives, the count goes on from 15 and 16 is expected next.
                m_expectedFrameNumber = info.frameNumber;
            }
            // Logs the state of the stream ring for frames 1, 151, 301 and so on; it has no effect
            // on delivery.
            if (m_expectedFrameNumber % 150 == 1) {
                long long now = SystemTime();
                if (m_bFromAEPin && now <= (long long)info.PTSL)
                    printf("[A] PTS too big! audio: %lu, system: %lld\n", (unsigned long)info.PTSL, now);
                BYTE* r = nullptr;
                BYTE* w = nullptr;
                long readable = 0;
                long writable = 0;
                if (m_pStreamRing != nullptr) {
                    m_pStreamRing->GetReadInfo(0, &r, &readable);
                    m_pStreamRing->GetWriteInfo(&w, &writable);
                }
                printf("[AE] %d(%d) (PTS: %lu(%lld)), off: %ld, r: 0x%x(%ld), w: 0x%x(%ld)\n", int(info.frameNumber),
                       int(m_expectedFrameNumber), (unsigned long)info.PTSL, now, offset, ptr_to_addr32(r), readable,
                       ptr_to_addr32(w), writable);
            }
            // Joins the two halves into 64 bits: PTSH 1 and PTSL 5 give 4294967301. It is stored
            // before delivery, so a frame the output refuses already counts in the returned value.
            m_lastPTS = int64_t((uint64_t(info.PTSH) << 32) | info.PTSL);
            int64_t t0 = int64_t(pli_getSTC());
            // The record goes ahead of the data. If it is refused, the function leaves without
            // consuming the entry, moving m_pStreamPos or raising the expected number, so the next
            // drain offers the same frame again and nothing is lost.
            if (m_pOutputPin->DeliverPrivateInfo(reinterpret_cast<BYTE*>(&info), int(sizeof info)) != S_OK) {
                printf("The Muxer input audio queue is full!!!");
                return m_lastPTS;
            }
            int64_t processTime = int64_t(pli_getSTC()) - t0;
            if (RaiseMax(g_stats.maxProcessTime, processTime))
                printf("[AUDIO] New Max processTime %d \n", int(uint32_t(processTime)));
            // The data is handed on as an address and size in the stream ring, without a copy
            // here. The position moves on afterwards, and the message entry is released last.
            m_pOutputPin->Deliver(m_pStreamPos, info.frameSize);
            m_pStreamPos = AdvanceStream(m_pStreamPos, info.frameSize);
            ++m_expectedFrameNumber;
            ConsumeMessage(&available);
            break;
        }
        case AE_MSG_TRANSCODE_STOP:
            printf("[AE] notify FE_TRANSCODE_AE_STOP");
            // Passed on as an event only; positions, numbering and the general information flag
            // stay as they are, so further entries are handled normally.
            if (m_pFlowManager != nullptr)
                m_pFlowManager->Notify(FE_TRANSCODE_AE_STOP, 0, nullptr);
            ConsumeMessage(&available);
            break;
        case AE_MSG_END_OF_STREAM:
            printf("[AE] call EndOfStream() ");
            // EndStream's need for the drain lock is met by the guard taken at the top of this
            // function.
            EndStream();
            ConsumeMessage(&available);
            break;
        default:
            // An entry the contract does not know: skipped, the recording goes on.
            printf("[AE] receive error message from msg buffer!!! infoType: %d\n", int(type));
            ConsumeMessage(&available);
            break;
        }
    }
    return m_lastPTS;
}
