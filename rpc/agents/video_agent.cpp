// Client stubs and record filters of the video agent (program 100).
#include "rpc/agents/video_agent.h"

namespace {

// The three procedure lists are expanded three times in this file: here into the filters of each
// procedure, next into the rows of kStubs, and last into the stub bodies. A procedure is therefore
// added as one row in the header, and its filters, table row and body follow from it.
VIDEO_AGENT_STUBS(RPC_AGENT_FILTERS)
VIDEO_ENC_STUBS(RPC_AGENT_FILTERS)
VIDEO_OUT_STUBS(RPC_AGENT_FILTERS)

const VIDEO_AGENT_STUB_INFO kStubs[] = {
    VIDEO_AGENT_STUBS(RPC_AGENT_ROW) VIDEO_ENC_STUBS(RPC_AGENT_ROW) VIDEO_OUT_STUBS(RPC_AGENT_ROW)
};

// Rows run 10 to 8050, then 2010 to 2260, then 3010 to 3370, so the table as a whole is not sorted
// by procedure number and cannot be searched by halving.
constexpr uint32_t kStubCount = sizeof kStubs / sizeof kStubs[0];
// The terms follow the table order, from the agent family (19) to video output (72), and add up to
// 161. A new row needs its family's term raised or the build stops.
static_assert(kStubCount == 19 + 4 + 14 + 12 + 5 + 3 + 5 + 27 + 72, "every procedure of these families");

// X(record, layout)
#define VIDEO_AGENT_SPARE_RECORDS(X)   \
    X(VIDEO_RPC_S1, "eC4iI3C3")        \
    X(VIDEO_RPC_S2, "eIC4I6C4I2i")     \
    X(VIDEO_RPC_S3, "l11el12el2")      \
    X(VIDEO_RPC_S4, "eeI2e")           \
    X(VIDEO_RPC_S5, "eI8C")            \
    X(VIDEO_RPC_S6, "eC")              \
    X(VIDEO_RPC_S7, "llR4l")           \
    X(VIDEO_RPC_S8, "lec64i4")         \
    X(VIDEO_RPC_S9, "li")              \
    X(VIDEO_RPC_S10, "lc64")           \
    X(VIDEO_RPC_S11, "l4")             \
    X(VIDEO_RPC_S12, "l4eel2el4l16l2") \
    X(VIDEO_RPC_S13, "le")             \
    X(VIDEO_RPC_S14, "le")             \
    X(VIDEO_RPC_S15, "l")              \
    X(VIDEO_RPC_S16, "C8")

// Rows built from a record name and its layout alone, with no procedure number or result.
VIDEO_AGENT_SPARE_RECORDS(RPC_AGENT_SPARE_FILTER)

const VIDEO_AGENT_RECORD_INFO kSpareRecords[] = {VIDEO_AGENT_SPARE_RECORDS(RPC_AGENT_SPARE_ROW)};

}  // namespace

// Gaps between numbers find nothing: 2060 lies between 2050 and 2070 but has no row.
const VIDEO_AGENT_STUB_INFO* videoAgentStub(uint32_t procedure) { return rpcAgentFindStub(kStubs, procedure); }

// Static constant rows, so unlike a stub's result they must not be freed.
const VIDEO_AGENT_STUB_INFO* videoAgentStubs(uint32_t* count) { return rpcAgentTable(kStubs, count); }

// Sixteen rows, S1 to S16.
const VIDEO_AGENT_RECORD_INFO* videoAgentSpareRecords(uint32_t* count) { return rpcAgentTable(kSpareRecords, count); }

// ---- the stubs: the one call scheme with each procedure's constants ---------------------

#define VIDEO_AGENT_DEFINE_STUB(...) RPC_AGENT_DEFINE_STUB(videoAgentStub, __VA_ARGS__)
// Hands videoAgentStub to the shared scheme as the lookup for each procedure's constants.
VIDEO_AGENT_STUBS(VIDEO_AGENT_DEFINE_STUB)
VIDEO_ENC_STUBS(VIDEO_AGENT_DEFINE_STUB)
VIDEO_OUT_STUBS(VIDEO_AGENT_DEFINE_STUB)
#undef VIDEO_AGENT_DEFINE_STUB

// ---- named record filters ----------------------------------------------------------------

#define NAMED_FILTER RPC_AGENT_NAMED_FILTER
NAMED_FILTER(VIDEO_RPC_RECT, "R")
NAMED_FILTER(VIDEO_RPC_COLOR, "K")
NAMED_FILTER(VIDEO_RPC_LONG3, "T")
NAMED_FILTER(VIDEO_RPC_LONG_PAIR, "P")
NAMED_FILTER(VIDEO_RPC_ITEM8020, "Q")
NAMED_FILTER(VIDEO_RPC_PIN_LINK, "l5")
NAMED_FILTER(VIDEO_RPC_OSD_WINDOW_CONFIG, "eRRC")
NAMED_FILTER(VIDEO_RPC_OSD_WINDOW_CREATE, "eReeiCC")
NAMED_FILTER(VIDEO_RPC_OSD_WINDOW_ID, "eSC")
NAMED_FILTER(VIDEO_RPC_OSD_WINDOW_MODIFY, "eCCReeiCeCCCCS4S4S4l4CC")
NAMED_FILTER(VIDEO_RPC_OSD_WINDOW_DISPLAY, "eSeCCCCS4S4S4l4CC")
NAMED_FILTER(VIDEO_RPC_OSD_COLOR_MATRIX, "es12")
NAMED_FILTER(VIDEO_RPC_VO_FRAME_RATE_CONTROL, "CCC2I2C2I2C2I2I2C2I2I2")
NAMED_FILTER(VIDEO_RPC_RINGBUFFER, "l4")
NAMED_FILTER(VIDEO_RPC_REFCLOCK, "ll")
NAMED_FILTER(VIDEO_RPC_SCALERDRV_CMD, "u3")
NAMED_FILTER(VIDEO_RPC_SHAREMEM_TABLE, "u50")
NAMED_FILTER(VIDEO_RPC_VO_CONFIG, "IIIIeII3")
NAMED_FILTER(VIDEO_RPC_VOUT_VIDEO_STANDARD, "eCCCe")
NAMED_FILTER(VIDEO_RPC_VO_HDMI_DMA, "eI4eI2I4I2l4")
NAMED_FILTER(VIDEO_RPC_VOUT_PLANE_WINDOW, "eeRC")
NAMED_FILTER(VIDEO_RPC_OSD_PALETTE, "Cl")
NAMED_FILTER(VIDEO_RPC_ENC_INIT, "lleeeC")
NAMED_FILTER(VIDEO_RPC_ENC_TEXT, "lc20l")
NAMED_FILTER(VIDEO_RPC_ENC_RESOLUTION, "l5")
NAMED_FILTER(VIDEO_RPC_ENC_BITRATE, "lel4l")
NAMED_FILTER(VIDEO_RPC_ENC_GOP, "lll")
NAMED_FILTER(VIDEO_RPC_ENC_CC_DATA, "lllC128")
NAMED_FILTER(VIDEO_RPC_ENC_INSTANCE, "l")
#undef NAMED_FILTER

#define VIDEO_AGENT_DEFINE_ENUM(type) \
    bool_t xdr_##type(XDR* xdrs, type* value) { return xdr_enum(xdrs, value); }
VIDEO_AGENT_ENUMS(VIDEO_AGENT_DEFINE_ENUM)
#undef VIDEO_AGENT_DEFINE_ENUM
