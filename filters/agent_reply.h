// The bound on a filter's wait for its DSP agent's reply. The RPC layer
// waits for a reply without limit unless the calling thread has set a bound,
// and a firmware that never answers would hold the caller for ever: the
// application's thread in a filter's construction or destruction, the
// flow's state lock in a stop, pause or run, the record flow's command lock
// in a recording's stop or pause. Those operations hold a CAgentReplyBound
// while they call the agent: a reply that has not come within kAgentReplyMs
// of board time fails the call as one that was not sent.
#pragma once

#include <cstdint>

#include "rpc/rpc_client.h"

constexpr uint32_t kAgentReplyMs = 2000;

// Sets the calling thread's reply bound for its life, and gives the bound
// before back at its end; a shorter bound the thread had stays.
class CAgentReplyBound {
public:
    CAgentReplyBound() : m_previous(rpc_set_reply_timeout(kAgentReplyMs))
    {
        if (m_previous != 0 && m_previous < kAgentReplyMs)
            rpc_set_reply_timeout(m_previous);
    }
    ~CAgentReplyBound() { rpc_set_reply_timeout(m_previous); }
    CAgentReplyBound(const CAgentReplyBound&) = delete;
    CAgentReplyBound& operator=(const CAgentReplyBound&) = delete;

private:
    uint32_t m_previous;
};
