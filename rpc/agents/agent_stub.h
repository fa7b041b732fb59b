// The row mechanism of the agent client stubs, shared by the video agent
// (program 100) and the audio agent (program 201).
//
// An agent lists its procedures as X-macro rows
//   X(procedure, stub, argument type, argument layout, result type, result layout)
// and expands them into: a declaration per stub (RPC_AGENT_DECLARE_STUB), the
// compile-time check that each layout text describes its record and the
// record filters built from the layouts (RPC_AGENT_FILTERS), one table row per
// stub (RPC_AGENT_ROW), and the stub bodies, which are the one call scheme of
// the RPC layer (callRPCStub) with the row's constants (RPC_AGENT_DEFINE_STUB).
// Layout texts are those of xdr_layout (rpc/rpc_xdr.h).
#pragma once

#include <cstdint>

#include "rpc/rpc_client.h"
#include "rpc/rpc_xdr.h"

// The constants of one stub.
struct RPC_AGENT_STUB_INFO {
    const char* name;
    const char* argumentLayout;
    RPC_STUB stub;
};

// A record of an agent's interface that no procedure of this system sends.
struct RPC_AGENT_RECORD_INFO {
    const char* name;
    const char* layout;
    uint32_t size;  // in-memory size
    xdrproc_t filter;
};

// The row of `procedure` in a stub table; null when the table has none.
const RPC_AGENT_STUB_INFO* rpcAgentFindStub(const RPC_AGENT_STUB_INFO* table, uint32_t count, uint32_t procedure);

// An agent's table (of stubs or spare records) with its row count.
template <class Row, uint32_t N>
const Row* rpcAgentTable(const Row (&table)[N], uint32_t* count)
{
    *count = N;
    return table;
}

template <uint32_t N>
const RPC_AGENT_STUB_INFO* rpcAgentFindStub(const RPC_AGENT_STUB_INFO (&table)[N], uint32_t procedure)
{
    return rpcAgentFindStub(table, N, procedure);
}

#define RPC_AGENT_DECLARE_STUB(procedure, stub, Arg, argLayout, Result, resultLayout) \
    Result* stub(const Arg* argp, CLNT* clnt);

// ---- expansions for the source file of an agent ---------------------------------

#define RPC_AGENT_FILTERS(procedure, stub, Arg, argLayout, Result, resultLayout)                          \
    static_assert(xdr_layout_size(argLayout) == sizeof(Arg), #stub ": argument layout and record agree");  \
    static_assert(xdr_layout_size(resultLayout) == sizeof(Result), #stub ": result layout and record agree"); \
    bool_t xdr_##stub##_arg(XDR* xdrs, void* record) { return xdr_layout(xdrs, record, argLayout); }        \
    bool_t xdr_##stub##_res(XDR* xdrs, void* record) { return xdr_layout(xdrs, record, resultLayout); }

#define RPC_AGENT_ROW(procedure, stub, Arg, argLayout, Result, resultLayout) \
    {#stub, argLayout, {procedure, xdr_##stub##_arg, sizeof(Arg), xdr_##stub##_res, sizeof(Result)}},

// `lookup` is the agent's lookup by procedure number.
#define RPC_AGENT_DEFINE_STUB(lookup, procedure, name, Arg, argLayout, Result, resultLayout) \
    Result* name(const Arg* argp, CLNT* clnt)                                                \
    {                                                                                        \
        static const RPC_STUB& constants = lookup(procedure)->stub;                          \
        return static_cast<Result*>(callRPCStub(constants, argp, clnt));                     \
    }

// A spare record's filter, checked against its layout, and its table row
// (RPC_AGENT_RECORD_INFO); an agent lists its spare records as rows
//   X(record, layout)
// and expands them with each.
#define RPC_AGENT_SPARE_FILTER(record, layout)                                    \
    static_assert(xdr_layout_size(layout) == sizeof(record), #record ": layout"); \
    bool_t xdr_##record(XDR* xdrs, void* item) { return xdr_layout(xdrs, item, layout); }

#define RPC_AGENT_SPARE_ROW(record, layout) {#record, layout, sizeof(record), xdr_##record},

// A record filter of a named record, checked against its layout.
#define RPC_AGENT_NAMED_FILTER(record, layout)                                    \
    static_assert(xdr_layout_size(layout) == sizeof(record), #record ": layout"); \
    bool_t xdr_##record(XDR* xdrs, record* item) { return xdr_layout(xdrs, item, layout); }
