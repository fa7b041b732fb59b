/*
 * Scans a stub table row by row, so rows need no procedure order.
 */
#include "rpc/agents/agent_stub.h"

const RPC_AGENT_STUB_INFO* rpcAgentFindStub(const RPC_AGENT_STUB_INFO* table, uint32_t count, uint32_t procedure)
{
    for (uint32_t i = 0; i < count; ++i)
        if (table[i].stub.procedure == procedure)
            return &table[i];
    return nullptr;
}
