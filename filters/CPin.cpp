// Media types and the base pins.
#include "filters/CPin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "filters/CFilter.h"
#include "filters/CMediaSample.h"
#include "filters/CMemRingAllocator.h"

// Links output pins to input pins and carries samples, bytes and notices across the links. Connect
// on an output pin asks the input pin through ReceiveConnection, and only when that agrees do both
// sides hold a pointer to each other; Disconnect undoes both. Most deliveries then pass through
// FanOut, which locks each input pin, checks that its filter runs and makes the call. The input
// pin holds the allocator pointer, and an output pin reaches it through its peers.
#define DASSERT_SOURCE "CPin"

// ---- CMediaType ------------------------------------------------------------------------------

bool CMediaType::IsEqual(const CMediaType& other) const
{
    if (majortype != other.majortype || subtype != other.subtype || param1 != other.param1 ||
        param2 != other.param2 || formatSize != other.formatSize)
        return false;
    // The same block, or no block at all, settles equality without reading bytes; two null
    // pointers with equal sizes end here too.
    if (formatSize <= 0 || format == other.format)
        return true;
    // A block missing on one side makes the types unequal and never reaches memcmp.
    return format != nullptr && other.format != nullptr && memcmp(format, other.format, size_t(formatSize)) == 0;
}

// ---- CBasePin --------------------------------------------------------------------------------

CBasePin::CBasePin(int direction)
    : m_pFilter(nullptr), m_direction(direction), m_name(nullptr), m_streamState(0)
{
}

// The name came from strdup, so it goes back through free.
CBasePin::~CBasePin() { free(m_name); }

bool CBasePin::JoinFilter(CBaseFilter* filter, char* name)
{
    // Exactly one of the two must be null: joining needs a pin without a filter, leaving needs a
    // pin that has one.
    DASSERT((m_pFilter == nullptr) != (filter == nullptr));
    m_pFilter = filter;
    if (filter == nullptr)
        return true;
    DASSERT(name != nullptr);
    // A name from an earlier filter outlives leaving it, so it is freed here before being
    // replaced; on the first join this frees null, which does nothing.
    free(m_name);
    m_name = strdup(name);
    return true;
}

bool CBasePin::IsStopped()
{
    if (m_pFilter == nullptr)
        return false;
    FILTER_STATE state = FILTER_STOPPED;
    // Any result of GetState other than S_OK counts as not stopped, whatever state it wrote.
    return m_pFilter->GetState(&state) == S_OK && state == FILTER_STOPPED;
}

// Stands in until a derived class answers from its own links, as both the input and the output pin
// do.
bool CBasePin::IsConnected() { return true; }

HRESULT CBasePin::Connect(IPin* receivePin, const MEDIA_TYPE* mt)
{
    DASSERT_RETURN(receivePin != nullptr, E_NULL_ARGUMENT);
    DASSERT_RETURN(receivePin != this, E_PIN_SELF_CONNECT);
    if (m_direction != PINDIR_OUTPUT) {
        printf("CBasePin::Connnect: Must be used for output pin only\n");
        return E_WRONG_DIRECTION;
    }
    CBaseOutputPin* self = dynamic_cast<CBaseOutputPin*>(this);
    DASSERT_RETURN(self != nullptr, E_WRONG_CLASS);
    CBaseInputPin* input = dynamic_cast<CBaseInputPin*>(receivePin);
    int index = 0;
    // The cast result may be null here; then the duplicate check is skipped and the receiving pin
    // decides.
    if (input != nullptr && self->m_connectedPins.Find(input, index)) {
        printf("CBasePin::Connect: Pin Already connected\n");
        return E_PIN_ALREADY_CONNECTED;
    }
    if (!IsStopped())
        return E_NOT_STOPPED;
    // This pin judges only a type that was really proposed; the receiving pin judges the one it is
    // handed, which is this pin's own type when none was proposed. Only S_FALSE refuses.
    if (mt != nullptr && CheckMediaType(mt) == S_FALSE)
        return E_MEDIA_TYPE_REFUSED;
    // The input pin records its side first. This pin adds the peer only after S_OK, so a refusal
    // leaves neither side linked.
    HRESULT hr = receivePin->ReceiveConnection(this, mt != nullptr ? mt : &m_mt);
    if (hr != S_OK)
        return hr;
    DASSERT(input != nullptr);
    self->m_connectedPins.Add(input);
    return S_OK;
}

HRESULT CBasePin::ReceiveConnection(IPin* connector, const MEDIA_TYPE* mt)
{
    DASSERT_RETURN(connector != nullptr && mt != nullptr, E_NULL_ARGUMENT);
    if (connector == this)
        return E_PIN_SELF_CONNECT;
    if (m_direction != PINDIR_INPUT) {
        printf("CBasePin::ReceiveConnection: Must be used for input pin only\n");
        return E_WRONG_DIRECTION;
    }
    // The direction is asked through the interface, so a wrong connector is refused before any
    // cast to an output pin.
    PIN_INFO info;
    HRESULT hr = connector->QueryPinInfo(&info);
    if (hr != S_OK)
        return hr;
    if (info.direction != PINDIR_OUTPUT)
        return E_PIN_NOT_OUTPUT;
    CBaseInputPin* self = dynamic_cast<CBaseInputPin*>(this);
    DASSERT_RETURN(self != nullptr, E_WRONG_CLASS);
    // An input pin has a single peer: a second output pin is refused until Disconnect clears this
    // pointer.
    if (self->m_pConnected != nullptr)
        return E_PIN_ALREADY_CONNECTED;
    if (!IsStopped())
        return E_NOT_STOPPED;
    if (CheckMediaType(mt) == S_FALSE)
        return E_MEDIA_TYPE_REFUSED;
    CBaseOutputPin* output = dynamic_cast<CBaseOutputPin*>(connector);
    DASSERT(output != nullptr);
    self->m_pConnected = output;
    return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(MEDIA_TYPE* mt)
{
    DASSERT_RETURN(mt != nullptr, E_NULL_ARGUMENT);
    // The call is virtual, so the derived pin's own notion of being connected decides.
    if (!IsConnected()) {
        *mt = MEDIA_TYPE{0, 0, 0, 0, nullptr, 0};
        return S_FALSE;
    }
    m_mt.CopyTo(mt);
    return S_OK;
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info)
{
    DASSERT_RETURN(info != nullptr, E_NULL_ARGUMENT);
    const char* name = m_name != nullptr ? m_name : "";
    size_t length = strlen(name);
    // The terminator needs a byte too: with 128 bytes of room a name of 127 characters fits and
    // one of 128 is refused.
    DASSERT_RETURN(length < sizeof info->name, E_NAME_TOO_LONG);
    info->filter = m_pFilter;
    info->direction = m_direction;
    memcpy(info->name, name, length + 1);
    return S_OK;
}

HRESULT CBasePin::Notice(long) { return S_OK; }
HRESULT CBasePin::EndOfStream(unsigned int) { return S_OK; }
HRESULT CBasePin::CheckMediaType(const MEDIA_TYPE*) { return S_OK; }
HRESULT CBasePin::NotifyWritePointer() { return S_OK; }

HRESULT CBasePin::GetStreamState(int* state)
{
    DASSERT_RETURN(state != nullptr, E_NULL_ARGUMENT);
    *state = m_streamState.load();
    return S_OK;
}

void CBasePin::TakeMediaType(const MEDIA_TYPE* mt)
{
    // The parameters and the format block of the pin's own type stay as they were.
    if (mt != nullptr) {
        m_mt.majortype = mt->majortype;
        m_mt.subtype = mt->subtype;
    }
}

HRESULT CBasePin::CheckOwnMediaType(const MEDIA_TYPE* mt) const
{
    return mt->majortype == m_mt.majortype && mt->subtype == m_mt.subtype ? S_OK : S_FALSE;
}

HRESULT CBasePin::SetStreamState(int state)
{
    m_streamState.store(state);
    return S_OK;
}

// ---- CBaseInputPin ---------------------------------------------------------------------------

CBaseInputPin::CBaseInputPin() : CBasePin(PINDIR_INPUT), m_pAllocator(nullptr), m_pConnected(nullptr)
{
    osal_MutexCreate(&m_receiveMutex);
}

CBaseInputPin::~CBaseInputPin() { osal_MutexDestroy(&m_receiveMutex); }

bool CBaseInputPin::IsConnected() { return m_pConnected != nullptr; }

HRESULT CBaseInputPin::ConnectedPins(IPin*** pins, ULONG* count)
{
    // A null pins argument turns the call into a plain question whether the pin is connected.
    if (pins == nullptr)
        return IsConnected() ? S_OK : S_FALSE;
    DASSERT_RETURN(count != nullptr, E_NULL_ARGUMENT);
    if (m_pConnected == nullptr) {
        *pins = nullptr;
        *count = 0;
        return S_OK;
    }
    // An array even for one peer, so that callers can free it with delete[] as they do for an
    // output pin.
    IPin** list = new (std::nothrow) IPin*[1];
    DASSERT(list != nullptr);
    list[0] = m_pConnected;
    *pins = list;
    *count = 1;
    return S_OK;
}

HRESULT CBaseInputPin::Disconnect()
{
    if (m_pConnected == nullptr)
        return S_FALSE;
    if (!IsStopped())
        return E_NOT_STOPPED;
    // The peer's list is changed while the pointer to the peer is still there; clearing the
    // pointer first would leave no way to reach that list.
    const bool removed = m_pConnected->m_connectedPins.Remove(this);
    DASSERT_RETURN(removed, S_FALSE);
    m_pConnected = nullptr;
    return S_OK;
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator)
{
    DASSERT_RETURN(allocator != nullptr, E_NULL_ARGUMENT);
    *allocator = m_pAllocator;
    return S_OK;
}

HRESULT CBaseInputPin::SetAllocator(IMemAllocator* allocator)
{
    // Only the pointer is kept; no reference is taken here, so the allocator has to outlive its
    // use by the pin.
    m_pAllocator = allocator;
    return S_OK;
}

HRESULT CBaseInputPin::Flush()
{
    DASSERT(m_pFilter != nullptr);
    // The caller blocks until the flush is over. When DeliverFlush makes the call, this pin's
    // receive mutex stays held for the whole wait.
    m_pFilter->BeginFlush();
    m_pFilter->WaitFlushDone();
    return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample*) { return S_OK; }
HRESULT CBaseInputPin::Receive(BYTE*, long) { return S_OK; }
HRESULT CBaseInputPin::ReceiveNotify() { return S_OK; }
HRESULT CBaseInputPin::PrivateInfo(int, BYTE*, int) { return S_OK; }
HRESULT CBaseInputPin::PrivateInfo(BYTE*, int) { return S_OK; }

HRESULT CBaseInputPin::CheckStreaming()
{
    // The missing connection is tested first, so an unconnected pin reports that even when its
    // filter is stopped too.
    DASSERT_RETURN(IsConnected(), E_PIN_NOT_CONNECTED);
    return IsStopped() ? E_STREAMING_STOPPED : S_OK;
}

// ---- CBaseOutputPin --------------------------------------------------------------------------

CBaseOutputPin::CBaseOutputPin() : CBasePin(PINDIR_OUTPUT), m_connectedPins(2) {}

bool CBaseOutputPin::IsConnected() { return m_connectedPins.GetSize() > 0; }

HRESULT CBaseOutputPin::ConnectedPins(IPin*** pins, ULONG* count)
{
    if (pins == nullptr)
        return IsConnected() ? S_OK : S_FALSE;
    DASSERT_RETURN(count != nullptr, E_NULL_ARGUMENT);
    int n = m_connectedPins.GetSize();
    *count = ULONG(n);
    // Without peers only the count is written, so callers must look at it before they touch the
    // array.
    if (n == 0)
        return S_OK;
    IPin** list = new (std::nothrow) IPin*[size_t(n)];
    DASSERT(list != nullptr);
    for (int i = 0; i < n; ++i)
        list[i] = m_connectedPins[i];
    *pins = list;
    return S_OK;
}

HRESULT CBaseOutputPin::Disconnect()
{
    if (!IsConnected())
        return S_FALSE;
    if (!IsStopped())
        return E_NOT_STOPPED;
    // An input pin removes itself from the list, so walk from the end.
    for (int i = m_connectedPins.GetSize() - 1; i >= 0; --i)
        m_connectedPins[i]->Disconnect();
    m_connectedPins.RemoveAll();
    return S_OK;
}

HRESULT CBaseOutputPin::GetAllocator(IMemAllocator** allocator)
{
    DASSERT_RETURN(IsConnected(), E_PIN_NOT_CONNECTED);
    return m_connectedPins[0]->GetAllocator(allocator);
}

HRESULT CBaseOutputPin::SetAllocator(IMemAllocator* allocator)
{
    DASSERT_RETURN(IsConnected(), E_PIN_NOT_CONNECTED);
    // Stays the answer only if the loop has no pin; otherwise the last pin's result replaces it.
    HRESULT hr = E_PIN_NOT_CONNECTED;
    for (int i = 0; i < m_connectedPins.GetSize(); ++i) {
        hr = m_connectedPins[i]->SetAllocator(allocator);
        DASSERT_REPORT(hr == S_OK);
    }
    return hr;
}

HRESULT CBaseOutputPin::Notice(long code)
{
    for (int i = 0; i < m_connectedPins.GetSize(); ++i) {
        // The first pin that does not answer S_OK ends the round, and later pins get no notice. No
        // receive mutex is taken here, unlike in FanOut.
        HRESULT hr = m_connectedPins[i]->Notice(code);
        if (hr != S_OK)
            return hr;
    }
    return S_OK;
}

// The shared loop behind the deliveries. A pin's failure does not end it, and the next pin's
// result overwrites it: answers of E_FAIL and then S_OK give S_OK. A stopped filter does end it:
// with three pins and the second one stopped, the first has been served, the third gets nothing
// and the caller sees S_FALSE.
template <class Call>
HRESULT CBaseOutputPin::FanOut(unsigned flags, Call call, bool* stopped)
{
    HRESULT hr = E_PIN_NOT_CONNECTED;
    *stopped = false;
    for (int i = 0; i < m_connectedPins.GetSize(); ++i) {
        CBaseInputPin* pin = m_connectedPins[i];
        // Set before the lock, so the pin already shows as receiving while the delivery waits for
        // its mutex.
        if (flags & kStreaming)
            pin->SetStreamState(PIN_STREAM_RECEIVING);
        pin->Lock();
        // Tested only once the mutex is held; tested earlier, the filter could stop between the
        // check and the call.
        if (pin->IsStopped()) {
            pin->Unlock();
            *stopped = true;
            return S_FALSE;
        }
        hr = call(pin);
        pin->Unlock();
        if (flags & kStreaming)
            pin->SetStreamState(PIN_STREAM_IDLE);
        // Since later results hide earlier ones, the flag has each pin's failure reported on the
        // spot.
        if (flags & kReported)
            DASSERT_REPORT(hr == S_OK);
    }
    return hr;
}

HRESULT CBaseOutputPin::DeliverKeepingReference(IMediaSample* sample, bool* stopped)
{
    DASSERT_RETURN(sample != nullptr, E_NULL_ARGUMENT);
    return FanOut(kStreaming | kReported, [sample](CBaseInputPin* pin) { return pin->Receive(sample); }, stopped);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample)
{
    // Tested here as well as in the callee, because the Release below uses the sample.
    DASSERT_RETURN(sample != nullptr, E_NULL_ARGUMENT);
    bool stopped = false;
    // With no pin connected this gives E_PIN_NOT_CONNECTED and leaves the flag false, so the
    // reference is still given back.
    HRESULT hr = DeliverKeepingReference(sample, &stopped);
    // A stopped receiver leaves the caller its reference.
    if (!stopped)
        sample->Release();
    return hr;
}

HRESULT CBaseOutputPin::Deliver(BYTE* data, long length)
{
    bool stopped = false;
    // There is no reference to give back for plain bytes, so the stopped flag is not needed beyond
    // the S_FALSE result.
    return FanOut(kStreaming, [data, length](CBaseInputPin* pin) { return pin->Receive(data, length); }, &stopped);
}

HRESULT CBaseOutputPin::DeliverFlush()
{
    bool stopped = false;
    return FanOut(kReported, [](CBaseInputPin* pin) { return pin->Flush(); }, &stopped);
}

HRESULT CBaseOutputPin::DeliverPrivateInfo(int infoType, BYTE* data, int length)
{
    bool stopped = false;
    return FanOut(
        0, [infoType, data, length](CBaseInputPin* pin) { return pin->PrivateInfo(infoType, data, length); },
        &stopped);
}

HRESULT CBaseOutputPin::DeliverPrivateInfo(BYTE* data, int length)
{
    bool stopped = false;
    return FanOut(0, [data, length](CBaseInputPin* pin) { return pin->PrivateInfo(data, length); }, &stopped);
}

HRESULT CBaseOutputPin::EndOfStream(unsigned int id)
{
    bool stopped = false;
    // The pins' own results are dropped: only a stopped filter changes the answer, and an output
    // pin without peers answers S_OK.
    FanOut(0, [id](CBaseInputPin* pin) { return pin->EndOfStream(id); }, &stopped);
    return stopped ? S_FALSE : S_OK;
}

HRESULT CBaseOutputPin::EndOfStreamToEveryPin(unsigned int id)
{
    HRESULT hr = E_PIN_NOT_CONNECTED;
    for (int i = 0; i < m_connectedPins.GetSize(); ++i) {
        CBaseInputPin* peer = m_connectedPins[i];
        peer->Lock();
        // A failing pin does not keep the later ones from hearing of the end.
        hr = peer->EndOfStream(id);
        peer->Unlock();
    }
    return hr;
}

HRESULT CBaseOutputPin::NotifyWritePointer()
{
    bool stopped = false;
    FanOut(0, [](CBaseInputPin* pin) { return pin->NotifyWritePointer(); }, &stopped);
    return stopped ? S_FALSE : S_OK;
}

HRESULT CBaseOutputPin::SetWritePointer(BYTE* p)
{
    bool stopped = false;
    return FanOut(
        kReported,
        [p](CBaseInputPin* pin) {
            // Starts as null so that a pin without an allocator falls through to E_WRONG_CLASS,
            // just like one whose allocator is not a ring.
            IMemAllocator* allocator = nullptr;
            pin->GetAllocator(&allocator);
            IMemRingAllocator* ring = dynamic_cast<IMemRingAllocator*>(allocator);
            return ring != nullptr ? ring->SetWritePointer(p) : E_WRONG_CLASS;
        },
        &stopped);
}
