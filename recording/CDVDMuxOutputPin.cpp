// The muxer's output pins: the data output chooses the mux mode from the
// program-stream subtype and sizes the downstream sample list; the info
// output hands the private-info records to every connected pin.
#include <cstdio>
#include <cstring>

#include "recording/CDVDProgMux.h"

// Sets up the muxer's output when the data pin connects, then passes finished samples downstream.
// Connect looks up the subtype in a mode table, writes the mode and pack layout into the filter's
// context, sizes the receiver's list allocator and leaves the connection itself to the base class.
// The info pin stands apart from this: it has no allocator and calls each connected pin directly
// with the caller's buffer.
#define DASSERT_SOURCE "CDVDMuxOutputPin"

namespace {

constexpr int kProgramStream = 9;
// CheckMediaType accepts all of these, but Connect also needs a row in kModes: 116 passes the
// first and gets S_FALSE from the second.
const int kProgramStreamSubtypes[] = {87, 88, 90, 92, 93, 116, 117, 98};

struct ModeRow {
    int subtype;
    uint32_t mode;
    int32_t samples;
};
// The last column is the number of samples asked of the downstream allocator. With kSampleBytes
// each, subtype 87 asks for 80 * 65536 = 5242880 bytes, 88 for 2097152 and 90 for 41943040.
const ModeRow kModes[] = {{87, 3, 80}, {88, 0, 32}, {90, 1, 640}};

// This is a whole number of packs: 65536 / 2048 = 32. Changing either size should keep it so if
// packs are not to straddle samples.
constexpr int32_t kSampleBytes = 65536;
constexpr int32_t kSampleAlignment = 8;
constexpr uint32_t kPackSize = 2048;
constexpr uint32_t kMuxRate = 10080000;

const char* const kUnsupported = "Un-supported program stream type. Something Wrong!!!";

}  // namespace

CDVDProgramMuxDataOutputPin::CDVDProgramMuxDataOutputPin(const char* name) : m_mediaTypes(10)
{
    if (strcmp(name, "DVD Program Muxer Data Output") != 0) {
        printf("Un-support data output pin type for DVD Program Mux Filter!!!!!\n");
        DASSERT(false);
    }
    for (int subtype : kProgramStreamSubtypes) {
        CMediaType* mt = new CMediaType;
        mt->SetMajorType(kProgramStream);
        mt->SetSubType(subtype);
        m_mediaTypes.Add(mt);
    }
}

CDVDProgramMuxDataOutputPin::~CDVDProgramMuxDataOutputPin()
{
    for (int i = 0; i < m_mediaTypes.GetSize(); ++i)
        delete m_mediaTypes[i];
}

HRESULT CDVDProgramMuxDataOutputPin::Connect(IPin* receivePin, const MEDIA_TYPE* mt)
{
    DASSERT_RETURN(receivePin != nullptr && mt != nullptr, E_NULL_ARGUMENT);
    if (mt->majortype != kProgramStream) {
        printf("%s\n", kUnsupported);
        return S_FALSE;
    }
    const ModeRow* row = nullptr;
    for (const ModeRow& r : kModes)
        if (r.subtype == mt->subtype)
            row = &r;
    if (row == nullptr) {
        if (mt->subtype == 92)
            printf("Not supported yet....\n");
        else if (mt->subtype == 93)
            printf("Not supported yet...\n");
        else
            printf("%s\n", kUnsupported);
        return S_FALSE;
    }
    CDVDProgMuxFilter* mux = dynamic_cast<CDVDProgMuxFilter*>(m_pFilter);
    DASSERT(mux != nullptr);
    DVDMUX_CONTEXT* c = mux->Context();
    // Without a context there is nowhere to put the settings, so the connection is refused before
    // the receiver is asked for its allocator.
    if (c == nullptr)
        return S_FALSE;
    c->nMuxMode = row->mode;
    c->nPackSize = kPackSize;
    c->nPackHeaderLen = 14;
    c->nPesHeaderLen = 9;
    c->bMpeg2 = 1;
    c->nMuxRate = kMuxRate;

    IMemAllocator* allocator = nullptr;
    // Any result but S_OK goes back to the caller unchanged, before the pin's media type is set.
    HRESULT hr = receivePin->GetAllocator(&allocator);
    if (hr != S_OK)
        return hr;
    m_mt.SetMajorType(mt->majortype);
    m_mt.SetSubType(mt->subtype);
    IMemListAllocator* list = dynamic_cast<IMemListAllocator*>(allocator);
    // Only a list allocator is sized and handed to the context; with any other kind the cast gives
    // null and the base connect follows directly.
    if (list != nullptr) {
        ALLOCATOR_PROPERTIES request = {row->samples, kSampleBytes, kSampleAlignment, 0};
        ALLOCATOR_PROPERTIES actual = {};
        list->SetProperties(&request, &actual);
        c->pOutAllocator = list;
    }
    // The base class connects last, when the context and the sample list are already set up, and
    // its result is the one returned.
    return CBasePin::Connect(receivePin, mt);
}

HRESULT CDVDProgramMuxDataOutputPin::EndOfStream(unsigned int id) { return EndOfStreamToEveryPin(id); }

HRESULT CDVDProgramMuxDataOutputPin::Deliver(IMediaSample* sample)
{
    DASSERT_RETURN(sample != nullptr, E_NULL_ARGUMENT);
    // Taken or met at a stopped receiver, the sample leaves the muxer here,
    // once: the muxer moves on past its slot either way.
    const CMediaSampleRef handed = CMediaSampleRef::Adopt(sample);
    bool stopped = false;
    // The reference held by handed lasts through this call and is dropped on return, so the caller
    // must not use the sample afterwards. The stopped flag stays local; the caller sees only the
    // result.
    return DeliverKeepingReference(handed.get(), &stopped);
}

HRESULT CDVDProgramMuxDataOutputPin::CheckMediaType(const MEDIA_TYPE* mt)
{
    for (int i = 0; i < m_mediaTypes.GetSize(); ++i)
        if (m_mediaTypes[i]->GetMajorType() == mt->majortype && m_mediaTypes[i]->GetSubType() == mt->subtype)
            return S_OK;
    return S_FALSE;
}

CDVDProgramMuxInfoOutputPin::CDVDProgramMuxInfoOutputPin(const char* name)
{
    if (strcmp(name, "DVD Program Muxer Info Output") != 0) {
        printf("Un-support info output pin type for DVD Program Mux Filter!!!!!\n");
        DASSERT(false);
    }
}

// Any type is accepted without reading the argument.
HRESULT CDVDProgramMuxInfoOutputPin::CheckMediaType(const MEDIA_TYPE*) { return S_OK; }

HRESULT CDVDProgramMuxInfoOutputPin::GetAllocator(IMemAllocator**) { return S_FALSE; }

HRESULT CDVDProgramMuxInfoOutputPin::SetAllocator(IMemAllocator*) { return S_FALSE; }

HRESULT CDVDProgramMuxInfoOutputPin::DeliverPrivateInfo(BYTE* data, int length)
{
    DASSERT_RETURN(data != nullptr, E_NULL_ARGUMENT);
    // This is the result when no pin is connected, since the loop then never runs.
    HRESULT hr = E_PIN_NOT_CONNECTED;
    for (int i = 0; i < m_connectedPins.GetSize(); ++i) {
        CBaseInputPin* peer = m_connectedPins[i];
        // Each peer is locked just for its own call and unlocked before the next one, so this loop
        // never holds two peers' locks at once.
        peer->Lock();
        hr = peer->PrivateInfo(data, length);
        peer->Unlock();
        DASSERT_REPORT(hr == S_OK);
    }
    return hr;
}
