// The base of filters whose work runs in an agent on the audio DSP, and the
// audio pins. The filter keeps the agent's instance id, creates the agent,
// passes the playback rate to it, lists its rings' headers for the agent's
// ring set-up and takes the agent's calls through CSystemRPCCall. An audio
// pin tells whether both ends of its connection are audio filters: the two
// agents then move the data between themselves.
#pragma once

#include <cstdio>

#include "filters/CFilter.h"
#include "filters/CMemRingAllocator.h"
#include "filters/CPin.h"
#include "filters/Include/Filters/AudioFilter_c/CMultiPin.h"
#include "rpc/agents/audio_agent.h"

// Calls of the agent that reach its filter (program 202 of the audio DSP).
class CSystemRPCCall {
public:
    virtual HRESULT ProcessAgentPrivateInfo(BYTE* info, long length) = 0;
    // The agent's end of stream on one of its pins.
    virtual HRESULT EndOfStream(long pinID, long value) = 0;
    // The agent's flush on one of its pins.
    virtual HRESULT DeliverFlush(long pinID) = 0;

protected:
    ~CSystemRPCCall() = default;
};

class IAudioPin {
public:
    virtual bool IsAgentToAgent() = 0;

protected:
    ~IAudioPin() = default;
};
class IAudioInputPin : public IAudioPin {
protected:
    ~IAudioInputPin() = default;
};
class IAudioOutputPin : public IAudioPin {
protected:
    ~IAudioOutputPin() = default;
};

class CAudioFilter : public CBaseFilter, public CSystemRPCCall, public IFilterSeeking {
public:
    CAudioFilter();
    ~CAudioFilter() override;

    HRESULT ProcessAgentPrivateInfo(BYTE* info, long length) override;
    virtual HRESULT ProcessPrivateInfo(BYTE* info, long length);
    virtual HRESULT ProcessPrivateInfo(int infoType, BYTE* info, long length);

    // S_FALSE; the record is not written.
    HRESULT GetCapabilities(SEEKING_CAPABILITIES* capabilities) override;
    // Without an agent S_OK and no call; else the agent's status, S_FALSE
    // when the call did not reach it. The pair is kept in every case.
    HRESULT SetRate(long first, long second) override;
    HRESULT GetRate(long* first, long* second) override;

    virtual long GetInstanceID();
    virtual void SetInstanceID(long id);
    // Creates the agent with {first, type}; on S_OK keeps its id and
    // registers the filter in the FilterMap registry. S_FALSE (id -1) when
    // the call did not reach the agent.
    virtual HRESULT CreateAgent(AUDIO_MODULE_TYPE type, long first);
    // Physical header addresses of the pin's (or allocator's) ring and then
    // of each sub-ring of a multi ring; at most AUDIO_RPC_HEADER_LIST.
    virtual HRESULT GetRingHeaderList(IPin* pin, long* list, long* count);
    virtual HRESULT GetRingHeaderList(IMemAllocator* allocator, long* list, long* count);
    // The ring set-up record of the agent's pin `pinID` with the header
    // list of the pin's (or allocator's) rings and the agent's read index.
    AUDIO_RPC_RINGBUFFER_HEADER RingHeaderRecord(long pinID, IPin* pin, long readIdx);
    AUDIO_RPC_RINGBUFFER_HEADER RingHeaderRecord(long pinID, IMemAllocator* allocator, long readIdx);
    virtual HRESULT InitAgentRingBuffer() = 0;

    // The handle of every call to the agent: flags 7, program 201, version 0.
    static CLNT* AgentClient(CLNT* clnt);

protected:
    // A plain pin of class Pin named by `format` with `index` (one %ld),
    // added to the filter and as the next sub-pin of `owner`: one channel
    // of a multi-channel pin.
    template <class Pin>
    Pin* AddChannelPin(CMultiPin* owner, const char* format, long index)
    {
        char name[PIN_NAME_SIZE];
        snprintf(name, sizeof name, format, index);
        Pin* pin = new Pin;
        AddPin(pin, name);
        owner->AddSubPin(pin);
        return pin;
    }

    long m_instanceID;
    long m_rateFirst;
    long m_rateSecond;
};

class CAudioInputPin : public CBaseInputPin, public IAudioInputPin {
public:
    CAudioInputPin() = default;

    // To the owning audio filter's ProcessPrivateInfo; E_FAIL for a filter
    // that is no audio filter.
    HRESULT PrivateInfo(int infoType, BYTE* data, int length) override;
    HRESULT PrivateInfo(BYTE* data, int length) override;
    bool IsAgentToAgent() override;
};

class CAudioOutputPin : public CBaseOutputPin, public IAudioOutputPin {
public:
    CAudioOutputPin() = default;

    // To every peer in order; E_PIN_NOT_CONNECTED without a peer. A peer
    // that refuses is a broken invariant.
    HRESULT EndOfStream(unsigned int id) override;
    bool IsAgentToAgent() override;
};

// Connects its channel sub-pins only when the connection is not agent to
// agent, pairing up to the smaller sub-pin count.
class CAudioMultiOutputPin : public CMultiOutputPin<CAudioOutputPin> {
public:
    CAudioMultiOutputPin() = default;
    HRESULT Connect(IPin* peer, const MEDIA_TYPE* type) override;
};

typedef CMultiInputPin<CAudioInputPin> CAudioMultiInputPin;

// ---- the registries of agent instance ids (filters/inst_map.cpp) -----------------------

struct FilterMap {
    CAudioFilter* filter;
    long instanceID;
    bool operator==(const FilterMap& o) const { return filter == o.filter && instanceID == o.instanceID; }
};

// The FilterMap registry, filled by CreateAgent and searched by the audio
// DSP's calls; safe against concurrent readers. Both registries hold one
// filter per id: an add under an id registered already is refused (false),
// and a removal takes only the entry of the filter named.
bool FilterMap_Add(CAudioFilter* filter, long id);
CAudioFilter* FilterMap_Find(long id);
void FilterMap_Remove(CAudioFilter* filter, long id);

// The 20-entry table of the audio encoder, the audio input filter and the
// video encoder; safe against concurrent readers.
constexpr int VP_FILTER_MAP_SIZE = 20;
bool VP_AddToFilterMap(CBaseFilter* filter, long id);
CBaseFilter* VP_MapToFilter(long id);
void VP_RemoveFromFilterMap(CBaseFilter* filter, long id);
int VP_FilterMapCount();
