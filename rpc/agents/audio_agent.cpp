// Client stubs and record filters of the audio agent (program 201).
#include "rpc/agents/audio_agent.h"

namespace {

// These expansions define the argument and result filters whose addresses the rows of kStubs take,
// so they must come before the table. A record whose size disagrees with its layout text stops the
// build here.
AUDIO_AGENT_STUBS(RPC_AGENT_FILTERS)
AUDIO_ENC_STUBS(RPC_AGENT_FILTERS)
AUDIO_AIN_STUBS(RPC_AGENT_FILTERS)
AUDIO_DEC_STUBS(RPC_AGENT_FILTERS)

const RPC_AGENT_STUB_INFO kStubs[] = {
    AUDIO_AGENT_STUBS(RPC_AGENT_ROW) AUDIO_ENC_STUBS(RPC_AGENT_ROW) AUDIO_AIN_STUBS(RPC_AGENT_ROW)
        AUDIO_DEC_STUBS(RPC_AGENT_ROW)
};

constexpr uint32_t kStubCount = sizeof kStubs / sizeof kStubs[0];
// The terms are the row counts of the four lists, in the order they are expanded above. Adding or
// dropping a row means changing its term here too.
static_assert(kStubCount == 13 + 13 + 33 + 47, "the 106 procedures of program 201");

// X(record, layout)
#define AUDIO_AGENT_SPARE_RECORDS(X) \
    X(AUDIO_RPC_S1, "l4l")                \
    X(AUDIO_RPC_S2, "l3")                 \
    X(AUDIO_RPC_S3, "l3")                 \
    X(AUDIO_RPC_S4, "l3")                 \
    X(AUDIO_RPC_S5, "lll8ll")             \
    X(AUDIO_RPC_S6, "lll8ll")             \
    X(AUDIO_RPC_S7, "ll8llll8llll8lll")   \
    X(AUDIO_RPC_S8, "llllluCC")           \
    X(AUDIO_RPC_S9, "llllluCC")           \
    X(AUDIO_RPC_S10, "lllu")              \
    X(AUDIO_RPC_S11, "ll")                \
    X(AUDIO_RPC_S12, "lllc")              \
    X(AUDIO_RPC_S13, "u4C1")              \
    X(AUDIO_RPC_S14, "eelle")             \
    X(AUDIO_RPC_S15, "euuull")            \
    X(AUDIO_RPC_S16, "euull")             \
    X(AUDIO_RPC_S17, "lc12h4l7l8")        \
    X(AUDIO_RPC_S18, "l")                 \
    X(AUDIO_RPC_S19, "l")

// As with the stubs, the filters come first because the rows below take their addresses.
AUDIO_AGENT_SPARE_RECORDS(RPC_AGENT_SPARE_FILTER)

const RPC_AGENT_RECORD_INFO kSpareRecords[] = {AUDIO_AGENT_SPARE_RECORDS(RPC_AGENT_SPARE_ROW)};

}  // namespace

// The stub bodies use the returned row without a null test; each finds one because bodies and rows
// expand from the same four lists.
const RPC_AGENT_STUB_INFO* audioAgentStub(uint32_t procedure) { return rpcAgentFindStub(kStubs, procedure); }

// Hands out the static table itself, so the caller must not free it. The row count is written
// through the pointer, which must not be null.
const RPC_AGENT_STUB_INFO* audioAgentStubs(uint32_t* count) { return rpcAgentTable(kStubs, count); }

const RPC_AGENT_RECORD_INFO* audioAgentSpareRecords(uint32_t* count) { return rpcAgentTable(kSpareRecords, count); }

// ---- the stubs: the one call scheme with each procedure's constants ---------------------

#define AUDIO_AGENT_DEFINE_STUB(...) RPC_AGENT_DEFINE_STUB(audioAgentStub, __VA_ARGS__)
// Each body fetches its row at its first call and keeps the reference in a static, so later calls
// skip the table scan.
AUDIO_AGENT_STUBS(AUDIO_AGENT_DEFINE_STUB)
AUDIO_ENC_STUBS(AUDIO_AGENT_DEFINE_STUB)
AUDIO_AIN_STUBS(AUDIO_AGENT_DEFINE_STUB)
AUDIO_DEC_STUBS(AUDIO_AGENT_DEFINE_STUB)
#undef AUDIO_AGENT_DEFINE_STUB

// ---- named record filters ----------------------------------------------------------------

RPC_AGENT_NAMED_FILTER(AIN_PORT_SETTING, "cccl")
RPC_AGENT_NAMED_FILTER(AIN_PAIR, "ll")
RPC_AGENT_NAMED_FILTER(AIN_FLAG_VALUE, "Cl")
RPC_AGENT_NAMED_FILTER(AUDIO_RPC_RINGBUFFER_HEADER, "lll8ll")
RPC_AGENT_NAMED_FILTER(AUDIO_CONFIG_COMMAND, "eu15")
RPC_AGENT_NAMED_FILTER(AUDIO_PCM_FORMAT, "llluCC")
RPC_AGENT_NAMED_FILTER(AUDIO_PCM_CLIP, "lllluCClul")
RPC_AGENT_NAMED_FILTER(AUDIO_DEC_SETTINGS, "lllS5")
RPC_AGENT_NAMED_FILTER(AUDIO_DEC_STATUS, "eSSlll4")
RPC_AGENT_NAMED_FILTER(AUDIO_INFO_REQUEST, "lel16")
RPC_AGENT_NAMED_FILTER(AUDIO_INFO_REPLY, "ll16")

bool_t xdr_AUDIO_CONFIG_CMD(XDR* xdrs, AUDIO_CONFIG_CMD* value) { return xdr_enum(xdrs, value); }
bool_t xdr_AUDIO_MODULE_TYPE(XDR* xdrs, AUDIO_MODULE_TYPE* value) { return xdr_long(xdrs, value); }
