// The audio filter base and the audio pins.
#include <cstdio>
#include <cstdlib>

#include "filters/CAudioFilter.h"
#include "filters/agent_reply.h"

// Ties audio filters to their agents on the audio processor and passes calls between connected
// pins. CreateAgent asks for an agent by RPC and stores its id once the registry accepts it;
// SetRate and the ring header records then carry that id. While the id is -1, SetRate only records
// its values. Pins reach their filter with a dynamic_cast, and IsAgentToAgent finds out whether
// both ends of a connection are audio filters, which decides whether a multi-pin also connects its
// sub-pins.
#define DASSERT_SOURCE "CAudioPin.cpp"

namespace {

// A stub's reply: null when the call did not reach the agent.
template <class R>
R* Reached(R* reply)
{
    // The cast to void* lets one failure value be compared with any reply type. A null reply stays
    // null, so callers need a single test.
    return static_cast<void*>(reply) == RPC_CALL_FAILED ? nullptr : reply;
}

}  // namespace

// ---- CAudioFilter ---------------------------------------------------------------------

CAudioFilter::CAudioFilter() : m_instanceID(-1), m_rateFirst(0), m_rateSecond(256) {}

// The concrete filter destroys its agent; a registry entry left behind
// would point at freed memory, so it goes with the filter.
CAudioFilter::~CAudioFilter()
{
    if (m_instanceID != -1)
        FilterMap_Remove(this, m_instanceID);
}

CLNT* CAudioFilter::AgentClient(CLNT* clnt)
{
    return prepareCLNT(clnt, RPC_BLOCK | RPC_INTR_RING | RPC_AUDIO_CPU, RPC_PROG_AUDIO_AGENT, 0);
}

HRESULT CAudioFilter::ProcessAgentPrivateInfo(BYTE*, long) { return S_OK; }
HRESULT CAudioFilter::ProcessPrivateInfo(BYTE*, long) { return S_OK; }
HRESULT CAudioFilter::ProcessPrivateInfo(int, BYTE*, long) { return S_OK; }

HRESULT CAudioFilter::GetCapabilities(SEEKING_CAPABILITIES*) { return S_FALSE; }

// Answers S_OK without an agent, S_FALSE when the call did not reach it, else the agent's own
// status. Whatever the answer, the new values are stored, and GetRate reports them.
HRESULT CAudioFilter::SetRate(long first, long second)
{
    HRESULT result = S_OK;
    if (GetInstanceID() != -1) {
        CLNT clnt;
        AUDIO_RPC_RATE argument = {int32_t(GetInstanceID()), int32_t(first), int32_t(second)};
        HRESULT* reply = Reached(AUDIO_RPC_TOAGENT_SETRATE(&argument, AgentClient(&clnt)));
        if (reply == nullptr) {
            result = S_FALSE;
        } else {
            result = *reply;
            free(reply);
        }
    }
    m_rateFirst = first;
    m_rateSecond = second;
    return result;
}

HRESULT CAudioFilter::GetRate(long* first, long* second)
{
    if (first != nullptr)
        *first = m_rateFirst;
    if (second != nullptr)
        *second = m_rateSecond;
    return S_OK;
}

long CAudioFilter::GetInstanceID() { return m_instanceID; }
void CAudioFilter::SetInstanceID(long id) { m_instanceID = id; }

HRESULT CAudioFilter::CreateAgent(AUDIO_MODULE_TYPE type, long first)
{
    CAgentReplyBound bound;
    // Cleared first, so that after a failure SetRate makes no agent call and the destructor
    // removes no registry entry.
    m_instanceID = -1;
    CLNT clnt;
    AUDIO_RPC_CREATE argument = {int32_t(first), type};
    RPC_STATUS_LONG* reply = Reached(AIN_RPC_TOAGENT_CREATE_0(&argument, AgentClient(&clnt)));
    if (reply == nullptr)
        return S_FALSE;
    HRESULT status = reply->status;
    // An id another filter holds is not this filter's agent.
    if (status == S_OK && !FilterMap_Add(this, reply->value)) {
        printf("CAudioFilter::CreateAgent: instance %ld is another filter's\n", long(reply->value));
        status = E_FAIL;
    } else if (status == S_OK) {
        m_instanceID = reply->value;
    }
    free(reply);
    return status;
}

HRESULT CAudioFilter::GetRingHeaderList(IPin* pin, long* list, long* count)
{
    IMemAllocator* allocator = nullptr;
    // A pin that leaves this null ends in an empty list with S_OK, since dynamic_cast of null
    // gives null.
    pin->GetAllocator(&allocator);
    return GetRingHeaderList(allocator, list, count);
}

HRESULT CAudioFilter::GetRingHeaderList(IMemAllocator* allocator, long* list, long* count)
{
    *count = 0;
    CMemRingAllocator* ring = dynamic_cast<CMemRingAllocator*>(allocator);
    if (ring == nullptr)
        return S_OK;
    BYTE* header = nullptr;
    long physical = 0;
    ring->GetBufferHeader(&header, &physical);
    list[(*count)++] = physical;
    CMultiAllocator* multi = dynamic_cast<CMultiAllocator*>(allocator);
    if (multi == nullptr)
        return S_OK;
    // The parent's entry is already in place, so a multi-allocator with three subs, the second no
    // CMemRingAllocator, gives a count of 3: parent, first, third. Skipped subs leave no gap.
    // Entries stop at AUDIO_RPC_HEADER_LIST, so the caller's list must have room for that many.
    for (unsigned i = 0; i < multi->GetCount() && *count < AUDIO_RPC_HEADER_LIST; ++i) {
        IMemRingAllocator* sub = nullptr;
        multi->GetAllocator(i, &sub);
        CMemRingAllocator* subRing = dynamic_cast<CMemRingAllocator*>(sub);
        if (subRing == nullptr)
            continue;
        subRing->GetBufferHeader(&header, &physical);
        list[(*count)++] = physical;
    }
    return S_OK;
}

namespace {

AUDIO_RPC_RINGBUFFER_HEADER RingHeader(long instanceID, long pinID, const long* list, long count, long readIdx)
{
    // Zeroed first, so the HeaderList slots past listSize are 0 rather than stack contents.
    AUDIO_RPC_RINGBUFFER_HEADER record = {};
    record.instanceID = int32_t(instanceID);
    record.pinID = int32_t(pinID);
    for (long i = 0; i < count; ++i)
        record.HeaderList[i] = int32_t(list[i]);
    record.listSize = int32_t(count);
    record.readIdx = int32_t(readIdx);
    return record;
}

}  // namespace

AUDIO_RPC_RINGBUFFER_HEADER CAudioFilter::RingHeaderRecord(long pinID, IPin* pin, long readIdx)
{
    long list[AUDIO_RPC_HEADER_LIST] = {};
    long count = 0;
    GetRingHeaderList(pin, list, &count);
    return RingHeader(m_instanceID, pinID, list, count, readIdx);
}

AUDIO_RPC_RINGBUFFER_HEADER CAudioFilter::RingHeaderRecord(long pinID, IMemAllocator* allocator, long readIdx)
{
    long list[AUDIO_RPC_HEADER_LIST] = {};
    long count = 0;
    GetRingHeaderList(allocator, list, &count);
    return RingHeader(m_instanceID, pinID, list, count, readIdx);
}

// ---- CAudioInputPin -------------------------------------------------------------------

HRESULT CAudioInputPin::PrivateInfo(int infoType, BYTE* data, int length)
{
    CAudioFilter* filter = dynamic_cast<CAudioFilter*>(m_pFilter);
    return filter != nullptr ? filter->ProcessPrivateInfo(infoType, data, length) : E_FAIL;
}

HRESULT CAudioInputPin::PrivateInfo(BYTE* data, int length)
{
    CAudioFilter* filter = dynamic_cast<CAudioFilter*>(m_pFilter);
    return filter != nullptr ? filter->ProcessPrivateInfo(data, length) : E_FAIL;
}

bool CAudioInputPin::IsAgentToAgent()
{
    // ConnectedPins hands over an array that must be freed here on each way out. Only its first
    // pin is asked for its filter.
    IPin** pins = nullptr;
    ULONG count = 0;
    if (ConnectedPins(&pins, &count) != S_OK || count == 0) {
        delete[] pins;
        return false;
    }
    PIN_INFO info = {};
    HRESULT hr = pins[0]->QueryPinInfo(&info);
    delete[] pins;
    if (hr != S_OK)
        return false;
    return dynamic_cast<CAudioFilter*>(info.filter) != nullptr && dynamic_cast<CAudioFilter*>(m_pFilter) != nullptr;
}

// ---- CAudioOutputPin ------------------------------------------------------------------

HRESULT CAudioOutputPin::EndOfStream(unsigned int id)
{
    int n = m_connectedPins.GetSize();
    DASSERT_RETURN_AT(n > 0, DASSERT_SOURCE, 137, E_PIN_NOT_CONNECTED);
    HRESULT hr = S_OK;
    for (int i = 0; i < n; ++i) {
        CBaseInputPin* peer = m_connectedPins[i];
        // Each peer's lock is let go before the next is taken, so this loop holds one at most. The
        // value returned is the last peer's.
        peer->Lock();
        hr = peer->EndOfStream(id);
        peer->Unlock();
        DASSERT_AT(hr == S_OK, DASSERT_SOURCE, 144);
    }
    return hr;
}

bool CAudioOutputPin::IsAgentToAgent()
{
    // One match is enough: the peer compares its own filter with the one at its other end. Peers
    // without IAudioPin are passed over.
    for (int i = 0; i < m_connectedPins.GetSize(); ++i) {
        IAudioPin* audio = dynamic_cast<IAudioPin*>(m_connectedPins[i]);
        if (audio != nullptr && audio->IsAgentToAgent())
            return true;
    }
    return false;
}

// ---- CAudioMultiOutputPin -------------------------------------------------------------

HRESULT CAudioMultiOutputPin::Connect(IPin* peer, const MEDIA_TYPE* type)
{
    HRESULT hr = ConnectSelf(peer, type);
    if (hr != S_OK)
        return hr;
    // This looks at the connected peers, so it has meaning only after ConnectSelf. Between two
    // audio filters the sub-pins stay unconnected.
    if (IsAgentToAgent())
        return S_OK;
    CMultiPin* other = dynamic_cast<CMultiPin*>(peer);
    DASSERT_AT(other != nullptr, DASSERT_SOURCE, 169);
    // The smaller sub-pin count decides: with 6 here and 2 on the peer, sub-pins 0 and 1 are
    // connected in order and the other 4 are not.
    unsigned n = other->GetSubPinCount() < GetSubPinCount() ? other->GetSubPinCount() : GetSubPinCount();
    for (unsigned i = 0; i < n; ++i) {
        IPin* sub = nullptr;
        other->GetSubPin(i, &sub);
        m_subPins[int(i)]->Connect(sub, type);
    }
    return S_OK;
}
