// The base of the filters whose work is done by an agent on the video DSP
// (program 100): the agent's instance id, its creation (retried for a while
// until the firmware accepts), the end-of-stream event and the filter's
// entry in the video filter instance map, through which the video DSP's
// calls find it.
#pragma once

#include "filters/CFilter.h"
#include "filters/CFilterInstanceMap.h"
#include "rpc/agents/video_agent.h"

// Flow event of a video filter's end of stream.
constexpr long FE_VIDEO_END_OF_STREAM = 18;

class CVideoFilter : public CBaseFilter {
public:
    CVideoFilter();
    // Neither destroys the agent nor leaves the map: the subclass does both.
    ~CVideoFilter() override = default;

    // -1 while no agent exists.
    HRESULT GetAgentInstanceID(long* id) override;

    // Flow event 18 without payload; E_FAIL (reported) when the flow
    // manager does not take it.
    virtual HRESULT PostEOSEvent();
    // Creates the agent, retrying every millisecond until the firmware
    // accepts, and registers the filter under the new id: S_OK. A firmware
    // that has not accepted after 2 s of board time leaves the filter
    // without an agent (id -1, not registered): E_FAIL.
    virtual HRESULT CreateAgent(VIDEO_VF_TYPE type);
    HRESULT RemoveFromInstanceMap();

    // Offers an event to the flow manager the filter joined; E_FAIL without one.
    HRESULT RaiseEvent(long code, long sizeInLongs, long* params);
    long AgentInstanceID() const { return m_agentInstanceID; }

protected:
    long m_agentInstanceID;
};

// Calls the video DSP's firmware makes name at most this many payload longs.
constexpr long VIDEO_EVENT_MAX_LONGS = 24;
