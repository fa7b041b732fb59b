// The video encoder filter: its pins, agent, rings, graph states and
// recording control.
#include "recording/CVideoEncoderFilter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filters/CAudioFilter.h"
#include "filters/CFlowManager.h"
#include "filters/agent_reply.h"
#include "platform/addr32.h"
#include "platform/pli.h"

#define DASSERT_SOURCE "CVideoEncoderFilter"

namespace {

// Turns the marker of a failed call into null. Callers then need one null test, and may free the
// result in every case because free ignores null.
template <class R>
R* Reached(R* reply)
{
    return static_cast<void*>(reply) == RPC_CALL_FAILED ? nullptr : reply;
}

const char* Verdict(HRESULT status, const char* good, const char* bad) { return status == S_OK ? good : bad; }

// Agent pins of an upstream decoder's output and the encoder's input.
constexpr int32_t kDecoderOutPin = 2;
constexpr int32_t kEncoderInPin = 1;
constexpr int32_t kInitKind = 2;
constexpr uint8_t kInitFlag = 0xFF;

}  // namespace

// ---- pins -----------------------------------------------------------------------------

HRESULT CVideoEncoderOutputMuxerDataPin::Connect(IPin* peer, const MEDIA_TYPE* mt)
{
    // The step passed along hands the rings to the agent once the pin is connected, since the
    // stream ring belongs to the connection's allocator. An id of -1 means there is no agent to
    // tell, and the rings are then not set up.
    return ConnectTakingType(peer, mt, [this] {
        CVideoEncoderFilter* filter = dynamic_cast<CVideoEncoderFilter*>(m_pFilter);
        DASSERT(filter != nullptr);
        long id = -1;
        filter->GetAgentInstanceID(&id);
        if (id != -1)
            filter->InitRingData();
    });
}

HRESULT CVideoEncoderOutputMuxerDataPin::CheckMediaType(const MEDIA_TYPE* mt) { return CheckOwnMediaType(mt); }

HRESULT CVideoEncoderOutputMuxerDataPin::EndOfStream(unsigned int id) { return EndOfStreamToEveryPin(id); }

HRESULT CVideoEncoderOutputVoutPin::Connect(IPin* peer, const MEDIA_TYPE* mt)
{
    // This output has no ring to announce to the agent, so its step is empty.
    return ConnectTakingType(peer, mt, [] {});
}

// Links the agents after the base class has accepted the connection. A main decoder is linked pin
// to pin and its refusal undoes the connection; any other upstream filter goes through
// ConnectUpstreamAgent, whose result does not affect the connection.
HRESULT CVideoEncoderInputPin::ReceiveConnection(IPin* connector, const MEDIA_TYPE* mt)
{
    HRESULT hr = CBaseInputPin::ReceiveConnection(connector, mt);
    if (hr != S_OK)
        return hr;
    // Cleared first, so a connector that fills in no filter counts as having no upstream filter.
    PIN_INFO info = {};
    connector->QueryPinInfo(&info);
    IBaseFilter* upstream = info.filter;
    CVideoEncoderFilter* pFilter = dynamic_cast<CVideoEncoderFilter*>(m_pFilter);
    DASSERT(pFilter);
    if (mt != nullptr)
        pFilter->m_inputMediaType = *mt;
    // Stays 0 without an upstream filter, which leads to the general branch below.
    long type = 0;
    if (upstream != nullptr)
        upstream->GetFilterType(&type);
    long upstreamId = 0;
    if (type == FILTER_TYPE_MAIN_DECODER) {
        printf("CVideoEncoderInputPin::ReceiveConnection===1111===");
        upstream->GetAgentInstanceID(&upstreamId);
        CLNT clnt;
        prepareCLNT(&clnt, RPC_BLOCK | RPC_INTR_RING, RPC_PROG_VIDEO_AGENT, 0);
        VIDEO_RPC_PIN_LINK link = {int32_t(upstreamId), kDecoderOutPin, int32_t(pFilter->m_agentInstanceID),
                                   kEncoderInPin, 0};
        HRESULT* reply = Reached(VIDEO_RPC_TOAGENT_CONNECT(&link, &clnt));
        // A call without a reply counts as a refusal, so the connection is undone in that case
        // too.
        HRESULT status = reply != nullptr ? *reply : S_FALSE;
        free(reply);
        // A refused link leaves no half connection behind.
        if (status != S_OK)
            m_pConnected = nullptr;
        return status;
    }
    printf("CVideoEncoderInputPin::ReceiveConnection===2222===");
    // Without an upstream filter, or with one that gives no agent id, the encoder is linked to id
    // 0.
    if (upstream == nullptr || upstream->GetAgentInstanceID(&upstreamId) != S_OK)
        upstreamId = 0;
    pFilter->ConnectUpstreamAgent(upstreamId);
    return S_OK;
}

// A flush arriving at the input goes on to the Vout pin alone; the rings towards the muxer are not
// touched.
HRESULT CVideoEncoderInputPin::Flush()
{
    CVideoEncoderFilter* pFilter = dynamic_cast<CVideoEncoderFilter*>(m_pFilter);
    DASSERT(pFilter);
    pFilter->FlushVout();
    return S_OK;
}

// ---- construction ---------------------------------------------------------------------

CVideoEncoderFilter::CVideoEncoderFilter(bool noAgent, int tvFormat, int source)
    : m_pOutMuxerPin(new CVideoEncoderOutputMuxerDataPin),
      m_pOutVoutPin(new CVideoEncoderOutputVoutPin),
      m_pInPin(new CVideoEncoderInputPin),
      m_pStreamAllocator(nullptr),
      m_pStreamBegin(nullptr),
      m_pStreamEnd(nullptr),
      m_streamSize(0),
      m_pStreamWrite(nullptr),
      m_pStreamHeader(nullptr),
      m_clnt{},
      m_recordState(0),
      m_pMsgAllocator(nullptr),
      m_pMsgBegin(nullptr),
      m_pMsgEnd(nullptr),
      m_msgSize(kMessageRingSize),
      m_pMsgRead(nullptr),
      m_pMsgHeader(nullptr),
      m_pVBIAllocator(nullptr),
      m_hResCode(5),
      m_encodeFormat(16),
      m_resolutionCode(6),
      m_bitRate{0, -1, -1, -1, -1},
      m_vobuConfig(-1),
      m_gopM(-1),
      m_gopN(-1),
      m_bNoAgent(noAgent),
      m_nextPictureNumber(0),
      m_bNoSignal(false),
      m_videoFormat(tvFormat == 0 ? 1 : 3),
      m_bFormatKnown(false),
      m_wssStatus(8),
      m_lastVideoPTS(0),
      m_inputMediaType{2, 0, 0, 0, nullptr, 0},
      m_pRefClock(nullptr),
      m_driftWarnings(0)
{
    CAgentReplyBound bound;
    char muxName[] = "CVideoEncoderFilter::OutMuxerPin";
    char voutName[] = "CVideoEncoderFilter::OutVoutPin";
    char inName[] = "CVideoEncoderFilter::InPin";
    // The filter owns its three pins; the destructor disconnects and deletes them.
    AddPin(m_pOutMuxerPin, muxName);
    AddPin(m_pOutVoutPin, voutName);
    AddPin(m_pInPin, inName);
    // Must come before CreateAgent, because creating the agent sends its call through this client.
    prepareCLNT(&m_clnt, RPC_BLOCK | RPC_INTR_RING, RPC_PROG_VIDEO_AGENT, 0);
    // A firmware that never creates the agent leaves a filter that refuses
    // to pause or run.
    if (!noAgent && CreateAgent(kAgentType) == S_OK)
        InitializeVideoAgent(tvFormat, source);
}

CVideoEncoderFilter::~CVideoEncoderFilter()
{
    CAgentReplyBound bound;
    CBasePin* pins[] = {m_pOutMuxerPin, m_pOutVoutPin, m_pInPin};
    for (CBasePin* pin : pins) {
        // With null arguments this only asks whether the pin is connected. A connected pin is
        // disconnected before it is deleted, so that its peer does not keep a pointer to it.
        if (pin->ConnectedPins(nullptr, nullptr) == S_OK)
            pin->Disconnect();
        delete pin;
    }
    ReleaseVBIRing();
    ReleaseMessageRing();
    // The clock is not the filter's own, so it is forgotten and not deleted.
    m_pRefClock = nullptr;
    m_bFormatKnown = false;
    // There is nothing to destroy when the filter was made without an agent or holds the id -1.
    if (!m_bNoAgent && m_agentInstanceID != -1) {
        printf("[%s:%d]:%s()- =========== VVP_RPC_TOAGENT_DESTROY =================\n", DASSERT_SOURCE, __LINE__,
               "~CVideoEncoderFilter");
        int32_t id = int32_t(m_agentInstanceID);
        HRESULT* reply = Reached(VVP_RPC_TOAGENT_DESTROY(&id, &m_clnt));
        DASSERT_REPORT(reply != nullptr);
        free(reply);
        RemoveFromInstanceMap();
    }
}

// ---- agent ----------------------------------------------------------------------------

HRESULT CVideoEncoderFilter::CreateVideoAgent(VIDEO_VF_TYPE type)
{
    m_agentInstanceID = 0;
    RPC_STATUS_LONG* reply = Reached(RPC_TOAGENT_CREATE(&type, &m_clnt));
    if (reply == nullptr) {
        printf("[%s] ====creat ERROR ERROR==\n", "CreateVideoAgent");
        DASSERT_REPORT(reply != nullptr);
        return S_FALSE;
    }
    // Copied out because the reply is freed before the method returns.
    HRESULT status = reply->status;
    if (status == S_OK) {
        printf("[VE] RPC_TOAGENT_CREATE, hr = S_OK, agentID: %ld \n", long(reply->value));
        m_agentInstanceID = reply->value;
        // An id another filter holds is not this filter's agent.
        if (!VP_AddToFilterMap(this, m_agentInstanceID)) {
            m_agentInstanceID = -1;
            status = E_FAIL;
        }
    } else {
        printf("[VE] RPC_TOAGENT_CREATE, hr != S_OK !!!!!!!!!!!!!!!!!");
    }
    free(reply);
    printf("[%s] ====end end===\n", "CreateVideoAgent");
    return status;
}

// S_OK means the call went through. A refusal by the agent appears in the log alone.
HRESULT CVideoEncoderFilter::InitializeVideoAgent(int tvFormat, int source)
{
    VIDEO_RPC_ENC_INIT argument = {int32_t(m_agentInstanceID), kAgentType, tvFormat, source, kInitKind, kInitFlag};
    HRESULT status = S_OK;
    if (Call(RPC_EN_TOAGENT_ENC_INIT, argument, &status) != S_OK)
        return S_FALSE;
    if (status == S_OK)
        printf("[VE] RPC_EN_TOAGENT_ENC_INIT, format: %d, source: %d, hr = S_OK\n", tvFormat, source);
    else
        printf("[VE] RPC_EN_TOAGENT_ENC_INIT, hr != S_OK !!!!!!!");
    printf("[%s] ===end end ===\n", "InitializeVideoAgent");
    return S_OK;
}

// The general link, with both pin numbers 0, in contrast to the decoder link in ReceiveConnection.
// An agent that refuses is logged and the answer is still S_OK.
HRESULT CVideoEncoderFilter::ConnectUpstreamAgent(long upstreamId)
{
    printf("[VE] VIDEO_RPC_TOAGENT_CONNECT... %ld, %ld, %ld, %ld\n", upstreamId, m_agentInstanceID, 0L, 0L);
    VIDEO_RPC_PIN_LINK link = {int32_t(upstreamId), 0, int32_t(m_agentInstanceID), 0, 0};
    HRESULT status = S_OK;
    if (Call(VIDEO_RPC_TOAGENT_CONNECT, link, &status) != S_OK)
        return S_FALSE;
    printf("[VE] VIDEO_RPC_TOAGENT_CONNECT, %s", Verdict(status, "hr = S_OK", "hr != S_OK !!!!!!!"));
    return S_OK;
}

// ---- rings ----------------------------------------------------------------------------

HRESULT CVideoEncoderFilter::SendRing(CMemRingAllocator* ring, uint32_t role, HRESULT* status, long* physical)
{
    // The role is written into the ring's header before the agent learns of the ring, so the DSP
    // finds it there when it first looks. The return value tells whether the call went through;
    // the agent's own verdict comes back in status.
    BYTE* header = nullptr;
    ring->GetBufferHeader(&header, physical);
    pli_IPCWriteULONG(header + offsetof(BUF_HEADER, ringRole), role);
    // The agent gets the header's physical address, as the host pointer means nothing to the DSP.
    // The caller's physical must not be null, since it is read here.
    VIDEO_RPC_RINGBUFFER argument = {int32_t(m_agentInstanceID), 0, 0, int32_t(*physical)};
    return Call(RPC_TOAGENT_INITRINGBUFFER, argument, status);
}

// The pointers into the ring go with it. LevelReadPositions and IsMessageQueueEmpty test the
// allocator, so null tells them there is no ring. Calling this without a ring is harmless.
void CVideoEncoderFilter::ReleaseMessageRing()
{
    delete m_pMsgAllocator;
    m_pMsgAllocator = nullptr;
    m_pMsgBegin = m_pMsgEnd = m_pMsgRead = m_pMsgHeader = nullptr;
}

void CVideoEncoderFilter::ReleaseVBIRing()
{
    delete m_pVBIAllocator;
    m_pVBIAllocator = nullptr;
}

// Sets up two rings for each new connection: the stream ring, which the muxer pin's allocator
// provides, and the message ring, which the filter creates and owns. Each is announced to the
// agent through SendRing. S_FALSE means that a ring could not be set up or the agent not be
// reached; a refusal by the agent is only logged.
HRESULT CVideoEncoderFilter::InitRingData()
{
    IMemAllocator* allocator = nullptr;
    if (m_pOutMuxerPin->GetAllocator(&allocator) != S_OK || allocator == nullptr) {
        printf("CVideoEncoderFilter::InitRingData =111=error=");
        return S_FALSE;
    }
    CMemRingAllocator* stream = dynamic_cast<CMemRingAllocator*>(allocator);
    if (stream == nullptr) {
        printf("CVideoEncoderFilter::InitRingData =222=error=");
        return S_FALSE;
    }
    // Borrowed from the connection, so this filter never deletes it.
    m_pStreamAllocator = stream;
    printf("CVideoEncoderFilter::InitRingData =m_pStreamAllocator[%p]=\n", static_cast<void*>(stream));
    stream->Commit();
    BYTE* begin = nullptr;
    long size = 0;
    if (stream->GetBuffer(&begin, &size) != S_OK || begin == nullptr) {
        printf("CVideoEncoderFilter::InitRingData ==error=");
        return S_FALSE;
    }
    m_pStreamBegin = begin;
    m_streamSize = size;
    m_pStreamEnd = begin + size;
    // The host's own note of the stream write position. StartEncode compares it with the ring's
    // write pointer to find data left over from an earlier recording.
    m_pStreamWrite = begin;
    HRESULT status = S_OK;
    long physical = 0;
    if (SendRing(stream, kStreamRole, &status, &physical) != S_OK)
        return S_FALSE;
    stream->GetBufferHeader(&m_pStreamHeader, nullptr);
    printf("[VE] RPC_TOAGENT_INITRINGBUFFER, header: %0x, %s\n", unsigned(physical),
           Verdict(status, "hr = S_OK", "hr != S_OK !!!!!!!"));

    // The DSP writes the message ring, so it lies in shared memory. A new
    // connection replaces the ring; the earlier one and its reader go first.
    ReleaseMessageRing();
    m_pMsgAllocator = new CMemRingAllocator(false);
    m_pMsgAllocator->SetBuffer(nullptr, kMessageRingSize);
    m_pMsgAllocator->Commit();
    // The read handle is taken in the name of the muxer's input pin, so the setup cannot finish
    // without a connected muxer input.
    IMemInputPin* reader = MuxerReader();
    IReadPointerHandle* handle = nullptr;
    if (reader == nullptr || m_pMsgAllocator->GetReadPointerHandle(&handle, reader) != S_OK || handle == nullptr) {
        DASSERT_REPORT(handle != nullptr);
        return S_FALSE;
    }
    long msgSize = 0;
    if (m_pMsgAllocator->GetBuffer(&m_pMsgBegin, &msgSize) != S_OK || m_pMsgBegin == nullptr) {
        DASSERT_REPORT(m_pMsgBegin != nullptr);
        return S_FALSE;
    }
    // The host's positions are set before SendRing announces the ring, because the DSP may write
    // messages from then on. The end lies one past the last byte.
    m_msgSize = msgSize;
    m_pMsgEnd = m_pMsgBegin + msgSize;
    m_pMsgRead = m_pMsgBegin;
    if (SendRing(m_pMsgAllocator, kMessageRole, &status, &physical) != S_OK)
        return S_FALSE;
    m_pMsgAllocator->GetBufferHeader(&m_pMsgHeader, nullptr);
    printf("[VE] RPC_TOAGENT_INITRINGBUFFER, 22header: %0x, %s\n", unsigned(physical),
           Verdict(status, "hr = S_OK", "hr != S_OK !!!!!!!"));
    return S_OK;
}

// Answers the first pin connected to the muxer output, or null when none is connected or it is not
// a memory input pin. The array from ConnectedPins must be deleted here.
IMemInputPin* CVideoEncoderFilter::MuxerReader()
{
    IPin** pins = nullptr;
    ULONG n = 0;
    m_pOutMuxerPin->ConnectedPins(&pins, &n);
    IMemInputPin* reader = n > 0 ? dynamic_cast<IMemInputPin*>(pins[0]) : nullptr;
    delete[] pins;
    return reader;
}

// Creates the ring at the first call. Later calls get the same ring, whatever size they ask for,
// and the filter keeps ownership. Null means that no reader was connected or the agent could not
// be reached.
IMemRingAllocator* CVideoEncoderFilter::InitVBIRingbuffer(int size)
{
    if (m_pVBIAllocator != nullptr)
        return m_pVBIAllocator;
    // Written by the DSP: shared memory, like the message ring.
    m_pVBIAllocator = new CMemRingAllocator(false);
    m_pVBIAllocator->SetBuffer(nullptr, size);
    m_pVBIAllocator->Commit();
    IMemInputPin* reader = MuxerReader();
    IReadPointerHandle* handle = nullptr;
    if (reader == nullptr || m_pVBIAllocator->GetReadPointerHandle(&handle, reader) != S_OK) {
        DASSERT_REPORT(handle != nullptr);
        ReleaseVBIRing();  // a later call sets it up anew
        return nullptr;
    }
    HRESULT status = S_OK;
    long physical = 0;
    if (SendRing(m_pVBIAllocator, kVbiRole, &status, &physical) != S_OK) {
        ReleaseVBIRing();  // the agent was not told of it
        return nullptr;
    }
    printf("[VE] RPC_TOAGENT_INITRINGBUFFER, header: %0x, %s\n", unsigned(physical),
           Verdict(status, "hr = S_OK", "hr != S_OK !!!!!!!"));
    return m_pVBIAllocator;
}

// Writes a block into the muxer's stream ring from the host side, in the place of the encoder. On
// success start points to its first byte; the block may continue at the ring's beginning, so
// whoever reads from start has to wrap as well.
bool CVideoEncoderFilter::prepareMenuData(BYTE** start, unsigned char* data, unsigned int size)
{
    IMemAllocator* allocator = nullptr;
    if (m_pOutMuxerPin->GetAllocator(&allocator) != S_OK || allocator == nullptr)
        return false;
    IMemRingAllocator* ring = dynamic_cast<IMemRingAllocator*>(allocator);
    DASSERT(ring != nullptr);
    ring->Commit();
    BYTE* begin = nullptr;
    long bufSize = 0;
    if (ring->GetBuffer(&begin, &bufSize) != S_OK || begin == nullptr) {
        DASSERT_REPORT(begin != nullptr);
        return false;
    }
    // A block the ring cannot hold would never get its space.
    if (long(size) >= bufSize)
        return false;
    BYTE* end = begin + bufSize;
    BYTE* wp = nullptr;
    long space = 0;
    // An overrun answer is accepted too, as long as it comes with a write pointer.
    HRESULT hr = ring->RequestWriteSpace(&wp, &space, long(size), -1);
    if ((hr != S_OK && hr != E_RING_OVERRUN) || wp == nullptr)
        return false;
    *start = wp;
    BYTE* next = nullptr;
    // In a ring of 1000 bytes with the write pointer at offset 900, a block of 100 fits exactly
    // and ends at the ring's end. A block of 300 puts 100 bytes there and 200 at the beginning,
    // and the next position is 900 + 300 - 1000 = 200.
    if (wp + size <= end) {
        memcpy(wp, data, size);
        next = wp + size;
    } else {
        size_t first = size_t(end - wp);
        memcpy(wp, data, first);
        memcpy(begin, data + first, size - first);
        next = wp + size - bufSize;
    }
    DASSERT_REPORT(next <= end);
    // The write pointer has to stay inside the ring, so a block that ends exactly at the end
    // continues at the beginning.
    if (next == end)
        next = begin;
    // Moved only after the copy, so the reader is not shown bytes that are not yet written.
    ring->SetWritePointer(next);
    // Kept level with the ring, or the next StartEncode would take this block for leftovers and
    // drop what is still unread of it.
    m_pStreamWrite = next;
    return true;
}

HRESULT CVideoEncoderFilter::FlushVout()
{
    m_pOutVoutPin->DeliverFlush();
    return S_OK;
}

// ---- filter operations ----------------------------------------------------------------

HRESULT CVideoEncoderFilter::GetFilterType(long* type)
{
    DASSERT_RETURN(type != nullptr, E_NULL_ARGUMENT);
    *type = FILTER_TYPE_VIDEO_ENCODER;
    return S_OK;
}

// The common path of Stop, Pause and Run. A filter made without an agent simply takes the state.
// Otherwise the agent is called first, and a call that fails answers S_FALSE with the old state
// kept. A refusal by the agent is logged, but the state changes all the same.
HRESULT CVideoEncoderFilter::ToState(HRESULT* (*stub)(const int32_t*, CLNT*), const char* procedure,
                                     FILTER_STATE state)
{
    CAgentReplyBound bound;
    // Stopping is let through without an agent, so a graph holding such a filter can still be
    // stopped.
    if (!m_bNoAgent && m_agentInstanceID == -1 && state != FILTER_STOPPED) {
        printf("[VE] %s: the filter has no agent\n", procedure);
        return E_FAIL;
    }
    if (!m_bNoAgent && m_agentInstanceID != -1) {
        printf("[VE] %s....", procedure);
        int32_t id = int32_t(m_agentInstanceID);
        HRESULT status = S_OK;
        if (Call(stub, id, &status) != S_OK)
            return S_FALSE;
        printf("[VE] %s, %s", procedure, Verdict(status, "hr = S_OK", "hr != S_OK !!!!!!!!!!"));
    }
    // Both are set together, since the change is complete when the call returns and no transition
    // stays pending.
    m_state = state;
    m_targetState = state;
    return S_OK;
}

HRESULT CVideoEncoderFilter::Stop() { return ToState(RPC_TOAGENT_STOP, "RPC_TOAGENT_STOP", FILTER_STOPPED); }

HRESULT CVideoEncoderFilter::Pause(FILTER_STATE)
{
    return ToState(RPC_TOAGENT_PAUSE, "RPC_TOAGENT_PAUSE", FILTER_PAUSED);
}

HRESULT CVideoEncoderFilter::Run() { return ToState(RPC_TOAGENT_RUN, "RPC_TOAGENT_RUN", FILTER_RUNNING); }

// A null clock is refused and the earlier one stays in use. A filter made without an agent answers
// S_OK but does not keep the clock.
HRESULT CVideoEncoderFilter::SetRefClock(IReferenceClock* clock)
{
    if (clock == nullptr)
        return S_FALSE;
    if (m_bNoAgent)
        return S_OK;
    m_pRefClock = clock;
    // The agent is given the physical address of the clock's record. A clock that is not a
    // CReferenceClock has none to offer here, and 0 is sent.
    long physical = 0;
    CReferenceClock* reference = dynamic_cast<CReferenceClock*>(clock);
    if (reference != nullptr)
        reference->GetClockRecord(&physical, nullptr, nullptr);
    VIDEO_RPC_REFCLOCK argument = {int32_t(m_agentInstanceID), int32_t(physical)};
    HRESULT status = S_OK;
    if (Call(RPC_TOAGENT_SETREFCLOCK, argument, &status) != S_OK)
        return S_FALSE;
    printf("[VE] SetRefClock, %s", Verdict(status, "hr = S_OK ", "hr != S_OK !!!!!!!!!!!!!! "));
    return S_OK;
}

// Answers the values last kept in the filter without asking the agent; null pointers are skipped.
HRESULT CVideoEncoderFilter::GetInputStatus(bool* noSignal, long* videoFormat, long* wss)
{
    if (noSignal != nullptr)
        *noSignal = m_bNoSignal;
    if (videoFormat != nullptr)
        *videoFormat = m_videoFormat;
    if (wss != nullptr)
        *wss = m_wssStatus;
    return S_OK;
}

// ---- recording control ----------------------------------------------------------------

HRESULT CVideoEncoderFilter::PrepareEncode(bool) { return S_OK; }

// Empties both rings of what an earlier recording left. In the stream ring the write pointer goes
// back to the reader, in the message ring the reader goes forward to the write pointer. The caller
// must hold m_drainLock, because a running drain uses the same positions.
void CVideoEncoderFilter::LevelReadPositions()
{
    IMemAllocator* allocator = nullptr;
    m_pOutMuxerPin->GetAllocator(&allocator);
    // A connected muxer pin with a ring allocator is therefore required before StartEncode.
    CMemRingAllocator* stream = dynamic_cast<CMemRingAllocator*>(allocator);
    DASSERT(stream != nullptr);
    BYTE* w = nullptr;
    stream->GetWriteInfo(&w, nullptr);
    // With the noted position at offset 100, the ring's write pointer at 180 and reader 0 at 140,
    // both write positions become 140 and the 40 unread bytes are dropped. When the two write
    // positions agree, nothing moves.
    if (m_pStreamWrite != w) {
        printf("[VE] stream buffer wrong for the previous record session streams. system:0x%x video:0x%x\n",
               ptr_to_addr32(m_pStreamWrite), ptr_to_addr32(w));
        BYTE* r = nullptr;
        stream->GetReadInfo(0, &r, nullptr);
        stream->SetWritePointer(r);
        m_pStreamWrite = r;
    }
    if (m_pMsgAllocator != nullptr) {
        BYTE* mw = nullptr;
        m_pMsgAllocator->GetWriteInfo(&mw, nullptr);
        if (m_pMsgRead != mw) {
            printf("[VE] msg buffer wrong for the previous record session messages. system:0x%x video:0x%x\n",
                   ptr_to_addr32(m_pMsgRead), ptr_to_addr32(mw));
            // The filter's own read position and the ring's must move together, or later reads
            // would start at stale messages.
            m_pMsgRead = mw;
            m_pMsgAllocator->SetReadPointer(0, mw);
        }
    }
}

// The positions are levelled before the agent is told to start, because new data may arrive from
// then on and would be dropped with the old. The lock is given back before the call, so the drain
// is not held up while the agent answers.
HRESULT CVideoEncoderFilter::StartEncode()
{
    CAgentReplyBound bound;
    {
        // No drain of the "Record_Flow" thread runs while the read positions
        // come level with the agent's.
        COsalMutexGuard drain(&m_drainLock);
        LevelReadPositions();
        // The last time stamp belongs to the earlier recording and must not be carried into the
        // new one.
        m_lastVideoPTS = 0;
    }
    printf("[VE] RPC_EN_TOAGENT_STARTRECORD....");
    VIDEO_RPC_LONG_PAIR argument = {int32_t(m_agentInstanceID), 0};
    HRESULT status = S_OK;
    if (Call(RPC_EN_TOAGENT_STARTRECORD, argument, &status) != S_OK)
        return S_FALSE;
    printf("[VE] RPC_EN_TOAGENT_STARTRECORD, %s", Verdict(status, "hr = S_OK", "hr != S_OK !!!!!!!!!!"));
    // The filter's own record states are 0 stopped, 1 paused and 2 recording. They are not the
    // RecordState values of the flow manager, where 2 is an emergency pause.
    m_recordState = 2;
    return S_OK;
}

// The flag goes to the agent unchanged. The state becomes paused as soon as the call has gone
// through, and a failed call leaves it as it was.
HRESULT CVideoEncoderFilter::PauseRecord(int pauseAtVOBU)
{
    CAgentReplyBound bound;
    printf("[VE] RPC_EN_TOAGENT_PAUSERECORD....pauseAtVOBU: %d\n", pauseAtVOBU);
    VIDEO_RPC_LONG_PAIR argument = {int32_t(m_agentInstanceID), pauseAtVOBU};
    HRESULT status = S_OK;
    if (Call(RPC_EN_TOAGENT_PAUSERECORD, argument, &status) != S_OK)
        return S_FALSE;
    printf("[VE] RPC_EN_TOAGENT_PAUSERECORD, %s", Verdict(status, "hr = S_OK", "hr != S_OK !!!!!!!!!!"));
    m_recordState = 1;
    return S_OK;
}

// Sends the same call as StartEncode but levels no rings and keeps m_lastVideoPTS, so data from
// before the pause that is still unread is not lost.
HRESULT CVideoEncoderFilter::ResumeRecord()
{
    CAgentReplyBound bound;
    printf("[VE] RPC_EN_TOAGENT_RESUMERECORD....");
    VIDEO_RPC_LONG_PAIR argument = {int32_t(m_agentInstanceID), 0};
    HRESULT status = S_OK;
    if (Call(RPC_EN_TOAGENT_STARTRECORD, argument, &status) != S_OK)
        return S_FALSE;
    printf("[VE] RPC_EN_TOAGENT_RESUMERECORD, %s", Verdict(status, "hr = S_OK", "hr != S_OK !!!!!!!!!!"));
    m_recordState = 2;
    return S_OK;
}

HRESULT CVideoEncoderFilter::StopRecord()
{
    CAgentReplyBound bound;
    // A second stop, or one without a start, answers S_OK without troubling the agent. After a
    // failed call the state stays as it was, so the stop can be tried again.
    if (m_recordState == 0)
        return S_OK;
    printf("[VE] RPC_EN_TOAGENT_STOPRECORD....");
    VIDEO_RPC_ENC_INSTANCE argument = {int32_t(m_agentInstanceID)};
    HRESULT status = S_OK;
    if (Call(RPC_EN_TOAGENT_STOPRECORD, argument, &status) != S_OK)
        return S_FALSE;
    printf("[VE] RPC_EN_TOAGENT_STOPRECORD, %s", Verdict(status, "hr = S_OK", "hr != S_OK !!!!!!!!!!"));
    m_recordState = 0;
    return S_OK;
}

// The agent's verdict comes back through the pointer, while the return value tells only whether
// the agent was reached. On S_FALSE the pointer's target is left untouched, so the caller must
// check the result first.
HRESULT CVideoEncoderFilter::IsRunnable(bool* runnable)
{
    int32_t id = int32_t(m_agentInstanceID);
    HRESULT status = S_OK;
    if (Call(RPC_ENC_TOAGENT_ISRUNNABLE, id, &status) != S_OK)
        return S_FALSE;
    if (runnable != nullptr)
        *runnable = status == S_OK;
    printf("[VE] RPC_ENC_TOAGENT_ISRUNNABLE, %s", Verdict(status, "hr = S_OK", "hr != S_OK !!!!!!!!!!"));
    return S_OK;
}

// Less than one whole entry counts as empty, as it cannot be taken as a message. Without a ring
// the answer is true, so that WatchOutput, which waits for an empty queue before it reports the
// output ready, is not held back.
bool CVideoEncoderFilter::IsMessageQueueEmpty()
{
    if (m_pMsgAllocator == nullptr)
        return true;
    long available = 0;
    m_pMsgAllocator->GetReadInfo(0, nullptr, &available);
    return available < VE_MSG_ENTRY_SIZE;
}
