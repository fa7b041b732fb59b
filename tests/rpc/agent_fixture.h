// The DSP agents' stubs, tested the same way for each agent: an agent is a
// description (its stub table and spare records, its program, its DSP and
// rings, the table the interface gives) and the typed tests below run on
// each. The agents' own records are tested beside their descriptions.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "rpc/agents/agent_stub.h"
#include "rpc_fixture.h"

namespace rpc_agent_test {

struct StubCase {
    uint32_t procedure;
    const char* name;
    uint32_t encoded;  // parameterSize on the wire
    uint32_t buffer;   // the record size the stub passes
    uint32_t result;   // result record size
};

// The bytes a stub's argument filter writes for a zeroed record.
inline uint32_t EncodedLength(const RPC_STUB& stub)
{
    std::vector<uint8_t> record(stub.argumentSize, 0);
    std::vector<uint8_t> wire(stub.argumentSize, 0);
    XDR x;
    xdrmem_create(&x, wire.data(), stub.argumentSize, XDR_ENCODE);
    EXPECT_TRUE(stub.argumentFilter(&x, record.data()));
    return xdrmem_getpos(&x);
}

// Calls of one agent through its simulated DSP.
template <class Agent>
class AgentTest : public RpcTest {
protected:
    void SetUp() override
    {
        RpcTest::SetUp();
        prepareCLNT(&clnt_, Agent::kFlags, Agent::kProgram, 0);
    }

    static sim::DspPeer& dsp() { return Agent::Dsp(); }

    // The payload of the last call of the procedure.
    sim::RpcBytes last_payload(uint32_t procedure)
    {
        auto calls = dsp().calls_of(Agent::kDspProgram, procedure);
        EXPECT_FALSE(calls.empty());
        if (calls.empty())
            return {};
        EXPECT_EQ(sim::rpc_word(calls.back(), 16), calls.back().size() - 24);
        return sim::RpcBytes(calls.back().begin() + 24, calls.back().end());
    }

    template <typename R>
    R take(R* result)
    {
        EXPECT_NE(static_cast<void*>(result), nullptr);
        EXPECT_NE(static_cast<void*>(result), RPC_CALL_FAILED);
        R value{};
        if (result == nullptr || static_cast<void*>(result) == RPC_CALL_FAILED)
            return value;
        value = *result;
        free(result);
        return value;
    }

    CLNT clnt_;
};

template <class Agent>
using AgentStubTest = AgentTest<Agent>;

TYPED_TEST_SUITE_P(AgentStubTest);

TYPED_TEST_P(AgentStubTest, EveryStubHasTheSizesOfItsRecords)
{
    uint32_t count = 0;
    TypeParam::Stubs(&count);
    EXPECT_EQ(count, TypeParam::kStubCount);
    EXPECT_EQ(count, TypeParam::Cases().size());
    for (const StubCase& c : TypeParam::Cases()) {
        SCOPED_TRACE(c.procedure);
        const RPC_AGENT_STUB_INFO* info = TypeParam::Stub(c.procedure);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->name, c.name);
        EXPECT_EQ(info->stub.procedure, c.procedure);
        EXPECT_EQ(info->stub.argumentSize, c.buffer);
        EXPECT_EQ(info->stub.resultSize, c.result);
        EXPECT_EQ(EncodedLength(info->stub), c.encoded);
    }
    for (uint32_t missing : TypeParam::Missing())
        EXPECT_EQ(TypeParam::Stub(missing), nullptr) << missing;
}

TYPED_TEST_P(AgentStubTest, SpareRecordsEncodeToTheirLength)
{
    const std::vector<uint32_t> encoded = TypeParam::SpareLengths();
    uint32_t count = 0;
    const RPC_AGENT_RECORD_INFO* records = TypeParam::Spares(&count);
    ASSERT_EQ(count, encoded.size());
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(records[i].name);
        std::vector<uint8_t> record(records[i].size, 0), wire(records[i].size, 0);
        XDR x;
        xdrmem_create(&x, wire.data(), records[i].size, XDR_ENCODE);
        ASSERT_TRUE(records[i].filter(&x, record.data()));
        EXPECT_EQ(xdrmem_getpos(&x), encoded[i]);
    }
}

TYPED_TEST_P(AgentStubTest, RunGoesToTheInterruptRingAndWaitsForItsReply)
{
    int32_t instance = 3;
    EXPECT_EQ(this->take(TypeParam::Run(&instance, &this->clnt_)), S_OK);
    std::vector<sim::RpcBytes> sent = RpcTest::ring(TypeParam::kInterruptRing).log();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sim::rpc_word(sent[0], 0), TypeParam::kDspProgram);
    EXPECT_EQ(sim::rpc_word(sent[0], 4), 0u);
    EXPECT_EQ(sim::rpc_word(sent[0], 8), TypeParam::kRunProcedure);
    EXPECT_NE(sim::rpc_word(sent[0], 12), 0u);  // a task id: the caller waits
    EXPECT_EQ(this->last_payload(TypeParam::kRunProcedure), RpcTest::word(3));
    EXPECT_TRUE(RpcTest::ring(TypeParam::kPollRing).log().empty());
    EXPECT_EQ(RpcTest::ring(TypeParam::kReplyRing).log().size(), 1u);
}

TYPED_TEST_P(AgentStubTest, ShortWriteGivesTheFailedCallValue)
{
    RpcTest::ring(TypeParam::kInterruptRing).fail_writes(10);
    int32_t instance = 1;
    EXPECT_EQ(static_cast<void*>(TypeParam::Stop(&instance, &this->clnt_)), RPC_CALL_FAILED);
    EXPECT_EQ(pendingRPCCount(), 0u);
}

REGISTER_TYPED_TEST_SUITE_P(AgentStubTest, EveryStubHasTheSizesOfItsRecords, SpareRecordsEncodeToTheirLength,
                            RunGoesToTheInterruptRingAndWaitsForItsReply, ShortWriteGivesTheFailedCallValue);

}  // namespace rpc_agent_test
