// Programs 202 and 300 served for the DSPs.
#include <set>

#include "rpc_fixture.h"

namespace rpc_to_system_test {

namespace {

// Plays the DSPs that call programs 202 (audio) and 300 (video) and checks what the running proxy
// sends back. A test builds a call with served() and words(), RpcTest::call sends it through the
// peer and waits for the reply to its context, and status_of() reads the status out of that reply.
// Where no reply may come, the test lets a short wait run out. The first two tests need no proxy:
// they read the procedure tables and run the record filters on plain buffers.
sim::DspCall served(uint32_t program, uint32_t procedure, sim::RpcBytes payload, uint32_t context,
                    uint32_t task = 0x55)
{
    sim::DspCall c;
    c.program = program;
    c.procedure = procedure;
    c.taskID = task;
    c.context = context;
    c.payload = std::move(payload);
    return c;
}

sim::RpcBytes words(std::initializer_list<uint32_t> ws)
{
    sim::RpcBytes b;
    for (uint32_t w : ws)
        sim::rpc_append_word(b, w);
    return b;
}

// A reply is 24 header bytes, then the task id at 24 and the status at 28.
uint32_t status_of(const sim::RpcBytes& reply) { return sim::rpc_word(reply, 28); }

TEST(RpcToSystemTables, ProceduresOfBothPrograms)
{
    std::set<uint32_t> audio, video;
    uint32_t n = 0;
    const RPC_TOSYSTEM_PROCEDURE* t = AUDIO_RPC_ToSystem_table(&n);
    for (uint32_t i = 0; i < n; ++i)
        audio.insert(t[i].procedure);
    // This call overwrites n, so the audio loop has to be done with its count by now.
    t = VIDEO_RPC_ToSystem_table(&n);
    for (uint32_t i = 0; i < n; ++i)
        video.insert(t[i].procedure);
    EXPECT_EQ(audio, (std::set<uint32_t>{1, 2, 3, 11, 12, 13, 21, 22, 26, 31, 32, 33, 34, 40, 41, 49, 50, 51, 52}));
    EXPECT_EQ(video, (std::set<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15}));
}

TEST(RpcToSystemRecords, NarrowFieldsAreShorterOnTheWire)
{
    struct {
        xdrproc_t filter;
        uint32_t memory;
        uint32_t wire;
    } cases[] = {
        {xdr_AUDIO_RPC_HDMI_SETTING, sizeof(AUDIO_RPC_HDMI_SETTING), 29},
        {xdr_VIDEO_RPC_AUTOPAUSE_INFO, sizeof(VIDEO_RPC_AUTOPAUSE_INFO), 5},
        {xdr_AUDIO_RPC_PROC33, sizeof(AUDIO_RPC_PROC33), 5},
        {xdr_AUDIO_RPC_PROC52, sizeof(AUDIO_RPC_PROC52), 72},
        {xdr_AUDIO_RPC_PROC32, sizeof(AUDIO_RPC_PROC32), 28},
    };
    for (auto& c : cases) {
        // The wire buffer is only as large as the record in memory: a filter that writes more than
        // that fails to encode.
        std::vector<uint8_t> rec(c.memory, 0), wire(c.memory, 0);
        XDR x;
        xdrmem_create(&x, wire.data(), c.memory, XDR_ENCODE);
        ASSERT_TRUE(c.filter(&x, rec.data()));
        EXPECT_EQ(xdrmem_getpos(&x), c.wire);
    }

    // isFinish decoded from 5 bytes; the three bytes after it stay zero.
    uint8_t wire[5] = {0, 0, 0, 7, 1};
    alignas(4) uint8_t area[8] = {};
    XDR x;
    // The stream ends after 5 bytes. A filter that took isFinish as a full word would need 8 and
    // fail.
    xdrmem_create(&x, wire, 5, XDR_DECODE);
    ASSERT_TRUE(xdr_VIDEO_RPC_AUTOPAUSE_INFO(&x, area));
    auto* info = reinterpret_cast<VIDEO_RPC_AUTOPAUSE_INFO*>(area);
    EXPECT_EQ(info->instanceID, 7);
    EXPECT_EQ(info->isFinish, 1);
    EXPECT_EQ(area[5] | area[6] | area[7], 0);
}

TEST_F(RpcTest, ServedProceduresAnswerTheirStatus)
{
    struct Case {
        uint32_t program;
        uint32_t procedure;
        // Raw bytes, since not every record is whole words: {0, 0, 0, 9, 1} is the id 9 and a
        // one-byte field.
        sim::RpcBytes payload;
        HRESULT status;
    } cases[] = {
        {300, 2, words({9}), E_FAIL},                     // no video filter has id 9
        {300, 5, words({9, 1, 2, 3, 4, 5}), E_FAIL},
        {300, 8, words({9, 1}), E_FAIL},
        {300, 15, words({9, 1}), E_FAIL},
        {300, 10, {0, 0, 0, 9, 1}, E_FAIL},               // 5 payload bytes
        {300, 12, words({0x55000, 4423, 0, 0, 0, 0}), S_OK},  // stores no status
        {300, 11, words({1}), S_OK},
        {202, 21, words({1, 2, 3, 4}), S_OK},             // empty handlers answer S_OK
        {202, 33, {0, 0, 0, 1, 0xFF}, S_OK},
        {202, 1, words({3, 4}), E_FAIL},                  // no audio filter has id 3
        {202, 52, sim::RpcBytes(72, 0), E_FAIL},
        {202, 11, words({3}), E_FAIL},
        {202, 50, sim::RpcBytes(29, 0), S_OK},            // the board has no HDMI hook
        {202, 51, words({1}), S_OK},
    };
    uint32_t context = 0x1000;
    for (Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.program) + "/" + std::to_string(c.procedure));
        context += 4;
        sim::DspPeer& peer = c.program == 202 ? audio() : video();
        auto reply = call(peer, served(c.program, c.procedure, c.payload, context));
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->size(), 32u);
        EXPECT_EQ(status_of(*reply), c.status);
    }
}

TEST_F(RpcTest, ArgumentsShorterThanTheRecordRunNoHandler)
{
    // The sizes fall short of what ServedProceduresAnswerTheirStatus sends: 28 bytes against 29
    // for 202/50, 4 against 5 for 300/10, 8 against 24 for 300/5.
    struct {
        uint32_t program;
        uint32_t procedure;
        sim::RpcBytes payload;
    } cases[] = {
        {202, 50, sim::RpcBytes(28, 0)},
        {300, 10, words({9})},
        {202, 40, {0, 0}},
        {300, 5, words({9, 1})},
    };
    uint32_t context = 0x2000;
    for (auto& c : cases) {
        SCOPED_TRACE(c.procedure);
        context += 4;
        sim::DspPeer& peer = c.program == 202 ? audio() : video();
        EXPECT_FALSE(call(peer, served(c.program, c.procedure, c.payload, context), 100).has_value());
        // Procedures 26 and 11 answer a one-word argument, so a reply here shows that the reader
        // went on to the next message. context + 1 cannot meet a later case, which starts 4
        // further on.
        auto next = call(peer, served(c.program, c.program == 202 ? 26 : 11, words({1}), context + 1));
        ASSERT_TRUE(next.has_value());
    }
}

TEST_F(RpcTest, ProceduresOutsideTheTablesAreConsumed)
{
    // 0 lies below the video table, 13 and 14 in its gap between 12 and 15, 16 and 300 above its
    // end.
    for (uint32_t proc : {0u, 13u, 14u, 16u, 300u}) {
        SCOPED_TRACE(proc);
        EXPECT_FALSE(call(video(), served(300, proc, words({1}), 0x3000 + proc), 50).has_value());
    }
    // For audio, 4, 25 and 42 fall into gaps of the table and 53 is one past its last entry.
    for (uint32_t proc : {0u, 4u, 25u, 42u, 53u}) {
        SCOPED_TRACE(proc);
        EXPECT_FALSE(call(audio(), served(202, proc, words({1}), 0x4000 + proc), 50).has_value());
    }
    auto next = call(video(), served(300, 11, words({1}), 0x5000));
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(status_of(*next), S_OK);
}

}  // namespace

}  // namespace rpc_to_system_test
