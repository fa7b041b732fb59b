// The muxer's input pins: what may connect, the ring readers, and every
// delivery turned into a call into the mux core under the muxer's lock.
#include <cstdio>
#include <cstring>

#include "recording/CDVDProgMux.h"

// Connects upstream pins to the mux filter. The name given at construction picks a table row,
// which fixes the pin's input index and the media types it accepts. Data and private messages go
// to the filter with that index, while end of stream uses it to choose the video or audio call.
// These three paths hold the filter's mux lock for the whole call, so calls from different pins do
// not interleave.
#define DASSERT_SOURCE "CDVDMuxInputPin"

namespace {

struct InputKind {
    const char* name;
    int index;
    // A row may fill all three pairs, as main audio does; it then has no end mark, and the array
    // bound stops the loop.
    int types[3][2];  // (major, subtype); major 0 ends the list
};

const InputKind kInputs[] = {
    {"DVD Program Muxer Video Input", MUX_INPUT_VIDEO, {{4, 85}, {4, 115}, {0, 0}}},
    {"DVD Program Muxer Main Audio Input", MUX_INPUT_MAIN_AUDIO, {{3, 17}, {3, 21}, {3, 19}}},
    {"DVD Program Muxer Second Audio Input", MUX_INPUT_SECOND_AUDIO, {{3, 22}, {0, 0}, {0, 0}}},
};

}  // namespace

CDVDProgramMuxInputPin::CDVDProgramMuxInputPin(const char* name)
    : m_pPinReadHandle(nullptr), m_mediaTypes(5), m_nInputIndex(-1)
{
    const InputKind* kind = nullptr;
    for (const InputKind& k : kInputs)
        if (strcmp(name, k.name) == 0)
            kind = &k;
    if (kind == nullptr) {
        printf("Un-support input pin type for DVD Program Mux Filter!!!!!\n");
        DASSERT(kind != nullptr);
    }
    m_nInputIndex = kind->index;
    for (const auto& t : kind->types) {
        if (t[0] == 0)
            break;
        CMediaType* mt = new CMediaType;
        mt->SetMajorType(t[0]);
        mt->SetSubType(t[1]);
        m_mediaTypes.Add(mt);
    }
}

CDVDProgramMuxInputPin::~CDVDProgramMuxInputPin()
{
    for (int i = 0; i < m_mediaTypes.GetSize(); ++i)
        delete m_mediaTypes[i];
}

CDVDProgMuxFilter* CDVDProgramMuxInputPin::Mux()
{
    CDVDProgMuxFilter* mux = dynamic_cast<CDVDProgMuxFilter*>(m_pFilter);
    DASSERT(mux != nullptr);
    return mux;
}

HRESULT CDVDProgramMuxInputPin::ReceiveConnection(IPin* connector, const MEDIA_TYPE* mt)
{
    HRESULT hr = CBaseInputPin::ReceiveConnection(connector, mt);
    CMemRingAllocator* ring = dynamic_cast<CMemRingAllocator*>(m_pAllocator);
    if (ring != nullptr) {
        ring->Commit();
        ring->GetReadPointerHandle(&m_pPinReadHandle, this);
    }
    if (hr == S_OK) {
        m_mt.SetMajorType(mt->majortype);
        m_mt.SetSubType(mt->subtype);
    }
    return hr;
}

HRESULT CDVDProgramMuxInputPin::Disconnect()
{
    HRESULT hr = CBaseInputPin::Disconnect();
    if (hr != S_OK)
        return hr;
    // This is a reference to the filter's own slot, so clearing it below clears the filter's
    // pointer too. A later call then finds null and does not release the handle twice.
    IReadPointerHandle*& handle = Mux()->ReadHandle(m_nInputIndex);
    if (handle == nullptr)
        return hr;
    HRESULT released = handle->Release();
    handle = nullptr;
    m_pPinReadHandle = nullptr;
    return released;
}

HRESULT CDVDProgramMuxInputPin::CheckMediaType(const MEDIA_TYPE* mt)
{
    for (int i = 0; i < m_mediaTypes.GetSize(); ++i)
        if (m_mediaTypes[i]->GetMajorType() == mt->majortype && m_mediaTypes[i]->GetSubType() == mt->subtype)
            return S_OK;
    // A mismatch gives S_FALSE, not an error code, so callers must compare with S_OK.
    return S_FALSE;
}

HRESULT CDVDProgramMuxInputPin::Receive(BYTE* data, long length)
{
    CDVDProgMuxFilter* mux = Mux();
    COsalMutexGuard guard(mux->MuxLock());
    mux->QueueInput(data, length, m_nInputIndex);
    // The step runs after queueing and under the same lock, so no other pin's delivery gets
    // between the two.
    mux->MuxStep();
    return S_OK;
}

HRESULT CDVDProgramMuxInputPin::ReceiveNotify() { return S_OK; }

HRESULT CDVDProgramMuxInputPin::PrivateInfo(BYTE* data, int length)
{
    CDVDProgMuxFilter* mux = Mux();
    COsalMutexGuard guard(mux->MuxLock());
    return mux->ParseInputMessage(data, length, m_nInputIndex) == 0 ? S_OK : S_FALSE;
}

HRESULT CDVDProgramMuxInputPin::EndOfStream(unsigned int)
{
    CDVDProgMuxFilter* mux = Mux();
    COsalMutexGuard guard(mux->MuxLock());
    // Both audio inputs end through the same call, which is not told which of them ended.
    if (m_nInputIndex == MUX_INPUT_VIDEO)
        mux->VideoEndOfStream();
    else
        mux->AudioEndOfStream();
    mux->MuxStep();
    return S_OK;
}
