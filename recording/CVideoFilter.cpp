// The video filter base, and the operations the video DSP's calls raise on
// the video filter they find by agent instance id.
#include "recording/CVideoFilter.h"

#include <cstdio>
#include <cstdlib>

#include "filters/CFlowManager.h"
#include "filters/agent_reply.h"
#include "platform/board.h"

#define DASSERT_SOURCE "CVideoFilter"

namespace {

constexpr unsigned long kCreateRetryUs = 1000;
// Creation is retried for this long (board time) before the filter is left
// without an agent: a video firmware that still starts accepts well within
// it, one that refuses for longer will not accept.
constexpr uint64_t kCreateGiveUpUs = 2000000;

RPC_STATUS_LONG* Reached(RPC_STATUS_LONG* reply)
{
    return static_cast<void*>(reply) == RPC_CALL_FAILED ? nullptr : reply;
}

}  // namespace

CVideoFilter::CVideoFilter() : m_agentInstanceID(-1) {}

HRESULT CVideoFilter::GetAgentInstanceID(long* id)
{
    DASSERT_RETURN(id != nullptr, E_NULL_ARGUMENT);
    *id = m_agentInstanceID;
    return S_OK;
}

HRESULT CVideoFilter::RaiseEvent(long code, long sizeInLongs, long* params)
{
    if (m_pFlowManager == nullptr)
        return E_FAIL;
    return m_pFlowManager->Notify(code, sizeInLongs, params);
}

HRESULT CVideoFilter::PostEOSEvent()
{
    HRESULT hr = RaiseEvent(FE_VIDEO_END_OF_STREAM, 0, nullptr);
    DASSERT_REPORT(hr == S_OK);
    return hr == S_OK ? S_OK : E_FAIL;
}

HRESULT CVideoFilter::CreateAgent(VIDEO_VF_TYPE type)
{
    CAgentReplyBound bound;
    CLNT clnt;
    prepareCLNT(&clnt, RPC_BLOCK | RPC_INTR_RING, RPC_PROG_VIDEO_AGENT, 0);
    m_agentInstanceID = -1;
    const uint64_t start = board_now_us();
    RPC_STATUS_LONG* reply = Reached(RPC_TOAGENT_CREATE(&type, &clnt));
    while (reply == nullptr || reply->status != S_OK) {
        free(reply);
        if (board_now_us() - start >= kCreateGiveUpUs) {
            printf("CVideoFilter::CreateAgent: the video firmware created no agent in %llu ms\n",
                   static_cast<unsigned long long>(kCreateGiveUpUs / 1000));
            return E_FAIL;
        }
        board_usleep(kCreateRetryUs);
        reply = Reached(RPC_TOAGENT_CREATE(&type, &clnt));
        printf("Retry create VideoFilter Agent\n");
    }
    const long id = reply->value;
    free(reply);
    // An id another filter holds is not this filter's agent: the filter
    // stays without one, and its destruction destroys no agent.
    if (!g_videoFilterInstanceMap.RegisterFilter(this, id)) {
        printf("CVideoFilter::CreateAgent: the video firmware answered instance %ld, which another filter holds\n", id);
        return E_FAIL;
    }
    m_agentInstanceID = id;
    return S_OK;
}

HRESULT CVideoFilter::RemoveFromInstanceMap()
{
    g_videoFilterInstanceMap.UnregisterFilter(this, m_agentInstanceID);
    return S_OK;
}

// ---- the operations of the video DSP's calls ------------------------------------------

HRESULT VideoFilter_PostEOSEvent(CBaseFilter* filter)
{
    CVideoFilter* video = dynamic_cast<CVideoFilter*>(filter);
    return video != nullptr ? video->PostEOSEvent() : E_FAIL;
}

// The calls' argument records hold 32-bit words; the event payload is
// whole longs, so the byte count becomes a count of words and no word past
// the record is read.
HRESULT VideoFilter_Notify(CBaseFilter* filter, long eventCode, long dataSize, const void* data)
{
    CVideoFilter* video = dynamic_cast<CVideoFilter*>(filter);
    if (video == nullptr)
        return E_FAIL;
    long count = dataSize > 0 && data != nullptr ? dataSize / long(sizeof(int32_t)) : 0;
    if (count > VIDEO_EVENT_MAX_LONGS)
        count = VIDEO_EVENT_MAX_LONGS;
    long params[VIDEO_EVENT_MAX_LONGS] = {};
    const int32_t* words = static_cast<const int32_t*>(data);
    for (long i = 0; i < count; ++i)
        params[i] = words[i];
    return video->RaiseEvent(eventCode, count, count > 0 ? params : nullptr);
}
