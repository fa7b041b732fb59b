// The audio agent's stubs: their constants, their wire form and their calls.
#include <cstring>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "rpc/agents/audio_agent.h"

namespace rpc_audio_agent_test {

namespace {

using namespace rpc_agent_test;

// From the interface tables: encoded sizes and the result records.
const std::vector<StubCase> kStubCases = {
    {1, "AIN_RPC_TOAGENT_CREATE_0", 8, 8, 8},
    {2, "RPC_CONNECT", 20, 20, 4},
    {3, "AUDIO_RPC_TOAGENT_INITRINGBUFFERHEADER", 48, 48, 4},
    {4, "AUDIO_RPC_TOAGENT_RUN", 4, 4, 4},
    {5, "AUDIO_RPC_TOAGENT_PAUSE", 4, 4, 4},
    {6, "AUDIO_RPC_TOAGENT_STOP", 4, 4, 4},
    {7, "AUDIO_RPC_TOAGENT_DESTROY", 4, 4, 4},
    {8, "AUDIO_RPC_TOAGENT_FLUSH", 8, 8, 4},
    {9, "AUDIO_RPC_TOAGENT_SETREFCLOCK", 12, 12, 4},
    {10, "AUDIO_RPC_TOAGENT_PROC10", 8, 8, 8},
    {11, "AUDIO_RPC_TOAGENT_SETRATE", 12, 12, 4},
    {15, "AUDIO_RPC_TOAGENT_PROC15", 8, 8, 36},
    {16, "AUDIO_RPC_TOAGENT_AUDIO_CONFIG", 64, 64, 4},
    {31, "AUDIO_RPC_TOAGENT_PROC31", 4, 4, 4},
    {32, "AUDIO_RPC_TOAGENT_PROC32", 8, 8, 4},
    {51, "AUDIO_RPC_TOAGENT_PROC51", 8, 8, 4},
    {52, "AUDIO_RPC_TOAGENT_PROC52", 8, 8, 4},
    {53, "AUDIO_RPC_EN_TOAGENT_STARTENCODER", 8, 8, 4},
    {54, "AUDIO_RPC_EN_TOAGENT_PAUSEENCODER", 8, 8, 4},
    {55, "AUDIO_RPC_EN_TOAGENT_STOPENCODER", 8, 8, 4},
    {56, "AUDIO_RPC_EN_TOAGENT_SETTEXT", 28, 28, 4},
    {57, "AAP_RPC_EN_TOAGENT_COMMAND", 32, 32, 4},
    {58, "AUDIO_RPC_TOAGENT_PROC58", 8, 8, 4},
    {59, "AUDIO_RPC_TOAGENT_PROC59", 4, 4, 4},
    {60, "AUDIO_RPC_TOAGENT_PROC60", 4, 4, 4},
    {61, "AUDIO_RPC_TOAGENT_PROC61", 8, 8, 4},
    {110, "AUDIO_RPC_TOAGENT_PROC110", 20, 20, 4},
    {111, "AUDIO_RPC_TOAGENT_PROC111", 20, 20, 4},
    {112, "AUDIO_RPC_TOAGENT_PROC112", 20, 20, 4},
    {113, "AUDIO_RPC_TOAGENT_PROC113", 12, 12, 4},
    {114, "AUDIO_RPC_TOAGENT_PROC114", 12, 12, 4},
    {115, "AUDIO_RPC_TOAGENT_PROC115", 5, 8, 4},
    {116, "AUDIO_RPC_TOAGENT_PROC116", 8, 8, 4},
    {117, "AUDIO_RPC_TOAGENT_PROC117", 5, 8, 4},
    {118, "AUDIO_RPC_TOAGENT_PROC118", 12, 12, 4},
    {119, "AUDIO_RPC_TOAGENT_PROC119", 6, 8, 4},
    {120, "AIN_RPC_TOAGENT_MUTE", 5, 8, 4},
    {121, "AUDIO_RPC_TOAGENT_PROC121", 8, 8, 4},
    {122, "AUDIO_RPC_TOAGENT_PROC122", 11, 12, 4},
    {123, "AUDIO_RPC_TOAGENT_PROC123", 16, 16, 4},
    {125, "AUDIO_RPC_TOAGENT_PLAY_PCM", 36, 36, 4},
    {126, "AUDIO_RPC_TOAGENT_PROC126", 4, 4, 4},
    {127, "AUDIO_RPC_TOAGENT_PROC127", 1, 1, 4},
    {128, "AUDIO_RPC_TOAGENT_PROC128", 12, 12, 4},
    {129, "AUDIO_RPC_TOAGENT_PROC129", 5, 8, 4},
    {130, "AUDIO_RPC_TOAGENT_PROC130", 20, 20, 4},
    {131, "AUDIO_RPC_TOAGENT_PROC131", 4, 4, 4},
    {132, "AUDIO_RPC_TOAGENT_PROC132", 12, 12, 4},
    {133, "AUDIO_RPC_TOAGENT_PROC133", 4, 4, 4},
    {150, "AIN_RPC_TOAGENT_BBADC_CONFIG", 28, 28, 4},
    {151, "AIN_RPC_TOAGENT_I2S_CONFIG", 16, 16, 4},
    {152, "AIN_RPC_TOAGENT_SPDIF_CONFIG", 14, 16, 4},
    {153, "AIN_RPC_TOAGENT_SWITCH_FOCUS", 24, 24, 4},
    {154, "AIN_RPC_TOAGENT_SET_ATV_CLOCK", 8, 8, 4},
    {155, "AIN_RPC_TOAGENT_INOUT_CH_SELECT", 16, 16, 4},
    {156, "AIN_RPC_TOAGENT_SET_FS_CLOCKSRC", 16, 16, 4},
    {157, "AUDIO_RPC_TOAGENT_PROC157", 12, 12, 4},
    {158, "AUDIO_RPC_TOAGENT_PROC158", 12, 12, 4},
    {159, "AUDIO_RPC_TOAGENT_PROC159", 8, 8, 4},
    {81, "AUDIO_RPC_TOAGENT_PROC81", 4, 4, 4},
    {82, "AUDIO_RPC_TOAGENT_PROC82", 4, 4, 4},
    {83, "AUDIO_RPC_TOAGENT_PROC83", 4, 4, 4},
    {84, "AUDIO_RPC_TOAGENT_PROC84", 4, 4, 4},
    {85, "AUDIO_RPC_TOAGENT_PROC85", 4, 4, 4},
    {86, "AUDIO_RPC_TOAGENT_PROC86", 4, 4, 4},
    {87, "AUDIO_RPC_TOAGENT_PROC87", 5, 8, 4},
    {88, "AUDIO_RPC_TOAGENT_PROC88", 4, 4, 4},
    {89, "AUDIO_RPC_TOAGENT_PROC89", 4, 4, 4},
    {200, "AUDIO_RPC_TOAGENT_PROC200", 8, 8, 4},
    {201, "AUDIO_RPC_TOAGENT_PROC201", 4, 4, 4},
    {203, "AUDIO_RPC_TOAGENT_PROC203", 24, 24, 4},
    {204, "AUDIO_RPC_TOAGENT_PROC204", 12, 12, 4},
    {205, "AUDIO_RPC_TOAGENT_PROC205", 8, 8, 4},
    {206, "AUDIO_RPC_TOAGENT_PROC206", 20, 20, 4},
    {207, "AUDIO_RPC_TOAGENT_PROC207", 32, 32, 4},
    {208, "AUDIO_RPC_TOAGENT_PROC208", 4, 4, 4},
    {209, "AUDIO_RPC_TOAGENT_PROC209", 12, 12, 4},
    {212, "AUDIO_RPC_TOAGENT_DEC_SET_CONFIG", 22, 24, 4},
    {213, "AUDIO_RPC_TOAGENT_PROC213", 8, 8, 4},
    {214, "AUDIO_RPC_TOAGENT_PROC214", 4, 4, 4},
    {215, "AUDIO_RPC_TOAGENT_PROC215", 4, 4, 4},
    {216, "AUDIO_RPC_TOAGENT_PROC216", 29, 32, 4},
    {217, "AUDIO_RPC_TOAGENT_PROC217", 8, 8, 4},
    {218, "AUDIO_RPC_TOAGENT_PROC218", 56, 56, 4},
    {219, "AUDIO_RPC_TOAGENT_PROC219", 12, 12, 4},
    {220, "AUDIO_RPC_TOAGENT_PROC220", 20, 20, 4},
    {221, "AUDIO_RPC_TOAGENT_PROC221", 16, 16, 4},
    {222, "AUDIO_RPC_TOAGENT_PROC222", 16, 16, 4},
    {223, "AUDIO_RPC_TOAGENT_PROC223", 4, 4, 4},
    {224, "AUDIO_RPC_TOAGENT_PROC224", 56, 56, 4},
    {225, "AUDIO_RPC_TOAGENT_PROC225", 16, 16, 4},
    {226, "AUDIO_RPC_TOAGENT_PROC226", 4, 4, 32},
    {227, "AUDIO_RPC_TOAGENT_PROC227", 12, 12, 4},
    {228, "AUDIO_RPC_TOAGENT_TSXT_CONFIG", 16, 16, 4},
    {229, "AUDIO_RPC_TOAGENT_PROC229", 52, 56, 4},
    {230, "AUDIO_RPC_TOAGENT_BB_CONFIG", 68, 68, 4},
    {231, "AUDIO_RPC_TOAGENT_BB_CONFIG2", 36, 36, 4},
    {232, "AUDIO_RPC_TOAGENT_BB_GAIN", 5, 8, 4},
    {233, "AUDIO_RPC_TOAGENT_PROC233", 36, 36, 4},
    {250, "AUDIO_RPC_TOAGENT_PROC250", 4, 4, 4},
    {251, "AUDIO_RPC_TOAGENT_PROC251", 4, 4, 4},
    {252, "AUDIO_RPC_TOAGENT_PROC252", 8, 8, 4},
    {253, "AUDIO_RPC_TOAGENT_GET_INFO", 72, 72, 68},
    {254, "AUDIO_RPC_TOAGENT_PROC254", 6, 8, 4},
    {255, "AUDIO_RPC_TOAGENT_PROC255", 28, 28, 16},
    {300, "AUDIO_RPC_TOAGENT_PROC300", 32, 32, 4},
};

// The audio agent: program 201 on the audio DSP, written to ring 1 (ring 0
// when the caller does not wait), answered on ring 3.
struct AudioAgent {
    // The fixture passes these flags to prepareCLNT. With RPC_BLOCK the caller waits for the
    // reply, which is why the tests can read a result from each call.
    static constexpr uint32_t kFlags = RPC_BLOCK | RPC_INTR_RING | RPC_AUDIO_CPU;
    static constexpr uint32_t kProgram = RPC_PROG_AUDIO_AGENT;
    // The program number expected in word 0 of the header on the ring, and the key by which
    // last_payload finds calls. kProgram is what the client is prepared with.
    static constexpr uint32_t kDspProgram = 201;
    static constexpr int kInterruptRing = 1, kPollRing = 0, kReplyRing = 3;
    // Has to match both the count audioAgentStubs reports and the number of rows in kStubCases; a
    // new stub needs a change here and a new row there.
    static constexpr uint32_t kStubCount = 106;
    static constexpr uint32_t kRunProcedure = 4;
    static sim::DspPeer& Dsp() { return sim::audio_dsp(); }
    static const RPC_AGENT_STUB_INFO* Stubs(uint32_t* count) { return audioAgentStubs(count); }
    static const RPC_AGENT_STUB_INFO* Stub(uint32_t procedure) { return audioAgentStub(procedure); }
    static const RPC_AGENT_RECORD_INFO* Spares(uint32_t* count) { return audioAgentSpareRecords(count); }
    static const std::vector<StubCase>& Cases() { return kStubCases; }
    // Numbers from the gaps in kStubCases, such as 124 between 123 and 125. The lookup has to give
    // null for them rather than a neighbouring stub.
    static std::vector<uint32_t> Missing() { return {12, 124, 134, 149, 202, 210, 211, 234, 256, 299}; }
    // One encoded length for each spare record, in the order audioAgentSpareRecords lists them,
    // since the typed test pairs them by index. Lengths such as 13, 17 and 26 show that an
    // encoding need not end on a word boundary.
    static std::vector<uint32_t> SpareLengths()
    {
        return {20, 12, 12, 12, 48, 48, 136, 26, 26, 16, 8, 13, 17, 20, 24, 20, 108, 4, 4};
    }
    // Run and Stop give the typed tests one name for calls whose real names differ by agent. The
    // result is a heap record that take() copies and frees, unless it is null or RPC_CALL_FAILED.
    static HRESULT* Run(int32_t* instance, CLNT* clnt) { return AUDIO_RPC_TOAGENT_RUN(instance, clnt); }
    static HRESULT* Stop(int32_t* instance, CLNT* clnt) { return AUDIO_RPC_TOAGENT_STOP(instance, clnt); }
};

}  // namespace

// Runs the four typed tests of the fixture header on AudioAgent. The suite is named without its
// namespace, so this relies on the using directive for rpc_agent_test above.
INSTANTIATE_TYPED_TEST_SUITE_P(Audio, AgentStubTest, AudioAgent);

namespace {

// ---- calls through the simulated audio DSP ----------------------------------------------

using AudioAgentTest = AgentTest<AudioAgent>;

// Only the step between two creates is checked, not the first number, so the test does not depend
// on where the simulated DSP starts counting.
TEST_F(AudioAgentTest, CreateAnswersTheNextInstance)
{
    AUDIO_RPC_CREATE create = {-1, 8};
    RPC_STATUS_LONG first = take(AIN_RPC_TOAGENT_CREATE_0(&create, &clnt_));
    RPC_STATUS_LONG second = take(AIN_RPC_TOAGENT_CREATE_0(&create, &clnt_));
    EXPECT_EQ(first.status, S_OK);
    EXPECT_EQ(second.value, first.value + 1);
    // Both fields go out as big-endian words: -1 becomes four 0xFF bytes and 8 becomes 0, 0, 0, 8.
    EXPECT_EQ(last_payload(1), (sim::RpcBytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 8}));
}

TEST_F(AudioAgentTest, RingHeaderListWithNoEntriesIsSentWhole)
{
    AUDIO_RPC_RINGBUFFER_HEADER detach = {};
    detach.instanceID = 6;
    detach.pinID = AUDIO_PIN_AIN_RECORD_OUTPUT;
    detach.readIdx = -1;
    // An empty list does not shorten the message. The payload is still 48 bytes, with pinID at
    // offset 4, readIdx at 40 and listSize in the last word at 44.
    detach.listSize = 0;
    EXPECT_EQ(take(AUDIO_RPC_TOAGENT_INITRINGBUFFERHEADER(&detach, &clnt_)), S_OK);
    sim::RpcBytes p = last_payload(3);
    ASSERT_EQ(p.size(), 48u);
    EXPECT_EQ(rpc_be32(&p[4]), 14u);
    EXPECT_EQ(rpc_be32(&p[8]), 0u);
    EXPECT_EQ(rpc_be32(&p[40]), 0xFFFFFFFFu);
    EXPECT_EQ(rpc_be32(&p[44]), 0u);
}

TEST_F(AudioAgentTest, ConfigurationRecordIsSixtyFourBytesForEveryCommand)
{
    // Only the command and one value are set, yet all 64 bytes are sent: the command at 0,
    // value[0] at 4, and zero words up to the last one at offset 60.
    AUDIO_CONFIG_COMMAND cmd = {};
    cmd.command = 5;
    cmd.value[0] = 2;
    EXPECT_EQ(take(AUDIO_RPC_TOAGENT_AUDIO_CONFIG(&cmd, &clnt_)), S_OK);
    sim::RpcBytes p = last_payload(16);
    ASSERT_EQ(p.size(), 64u);
    EXPECT_EQ(rpc_be32(&p[0]), 5u);
    EXPECT_EQ(rpc_be32(&p[4]), 2u);
    EXPECT_EQ(rpc_be32(&p[60]), 0u);
}

TEST_F(AudioAgentTest, NarrowFieldsKeepTheirWireOffsets)
{
    AUDIO_RPC_SPDIF_CONFIG spdif = {};
    spdif.instanceID = 0x11121314;
    // Every byte set here has a different value, so a field that is swapped or shifted on the wire
    // shows up in the comparison.
    spdif.block.port.b[0] = 0x21;
    spdif.block.port.b[1] = 0x22;
    spdif.block.port.b[2] = 0x23;
    spdif.block.port.value = 0x31323334;
    spdif.block.b[0] = 0x41;
    spdif.block.b[1] = 0x42;
    EXPECT_EQ(take(AIN_RPC_TOAGENT_SPDIF_CONFIG(&spdif, &clnt_)), S_OK);
    // The three port bytes land at offsets 4 to 6, a zero at 7 aligns the port value at 8, and the
    // last two bytes are at 12 and 13. The payload ends there at 14 bytes, although the record in
    // the stub table is 16: inner padding is sent, trailing padding is not.
    EXPECT_EQ(last_payload(152),
              (sim::RpcBytes{0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0, 0x31, 0x32, 0x33, 0x34, 0x41, 0x42}));

    AUDIO_RPC_PROC218 r218 = {};
    r218.instanceID = 1;
    // The single byte sits at offset 4 and the ten bytes directly after it at 5 to 14. The words
    // start at 16, so words[9] is at 16 + 9 * 4 = 52 and the payload ends at 56.
    r218.byte = 0xB0;
    for (int i = 0; i < 10; ++i) {
        r218.bytes[i] = int8_t(0x50 + i);
        r218.words[i] = 0x1000 + i;
    }
    EXPECT_EQ(take(AUDIO_RPC_TOAGENT_PROC218(&r218, &clnt_)), S_OK);
    sim::RpcBytes p = last_payload(218);
    ASSERT_EQ(p.size(), 56u);
    EXPECT_EQ(p[4], 0xB0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(p[5 + i], 0x50 + i);
    EXPECT_EQ(p[15], 0);  // alignment of the first word
    EXPECT_EQ(rpc_be32(&p[16]), 0x1000u);
    EXPECT_EQ(rpc_be32(&p[52]), 0x1009u);

    AUDIO_RPC_PROC229 r229 = {};
    r229.instanceID = 2;
    r229.first = 3;
    // The 64-bit field falls on offset 8, after two words, so no gap comes before it. It is sent
    // high half first: 0xA1A2A3A4 at 8, then 0xB1B2B3B4 at 12.
    r229.big = int64_t(0xA1A2A3A4B1B2B3B4);
    r229.second = 5;
    r229.words[0] = 6;
    r229.words[7] = 7;
    EXPECT_EQ(take(AUDIO_RPC_TOAGENT_PROC229(&r229, &clnt_)), S_OK);
    p = last_payload(229);
    // Two words, the 64-bit field, one word and eight more make 8 + 8 + 4 + 32 = 52 bytes. The
    // stub table gives the record itself 56, so its last four bytes stay off the wire.
    ASSERT_EQ(p.size(), 52u);
    EXPECT_EQ(rpc_be32(&p[4]), 3u);
    EXPECT_EQ(rpc_be32(&p[8]), 0xA1A2A3A4u);
    EXPECT_EQ(rpc_be32(&p[12]), 0xB1B2B3B4u);
    EXPECT_EQ(rpc_be32(&p[16]), 5u);
    EXPECT_EQ(rpc_be32(&p[20]), 6u);
    EXPECT_EQ(rpc_be32(&p[48]), 7u);
}

TEST_F(AudioAgentTest, ResultRecordsWithoutAStatusWord)
{
    AUDIO_RPC_INSTANCE_VALUE pair = {1, 2};
    AUDIO_RPC_PROC15_RESULT r15 = take(AUDIO_RPC_TOAGENT_PROC15(&pair, &clnt_));
    EXPECT_EQ(r15.byte, 1);  // the byte the DSP answers, not an E_FAIL word

    // Replaces the simulated DSP's default answer with one where every field differs. The layout
    // is a byte padded to 4, three words, another padded byte and four words: 4 + 12 + 4 + 16 = 36
    // bytes, the result size in the stub table.
    audio().set_answer(15, [](const sim::RpcBytes&) {
        sim::RpcBytes b = {0xAB, 0, 0, 0};
        for (uint32_t w : {2u, 3u, 4u})
            sim::rpc_append_word(b, w);
        // The zeros after each byte are added by hand, because the words that follow have to start
        // on a multiple of four.
        b.insert(b.end(), {0xCD, 0, 0, 0});
        for (uint32_t w : {5u, 6u, 7u, 8u})
            sim::rpc_append_word(b, w);
        return b;
    });
    r15 = take(AUDIO_RPC_TOAGENT_PROC15(&pair, &clnt_));
    EXPECT_EQ(r15.byte, 0xAB);
    // kind is the first word after the byte and second is the third, so they read 2 and 4; the 3
    // between them is not checked. value[3] is the last word of the reply.
    EXPECT_EQ(r15.kind, 2);
    EXPECT_EQ(r15.second, 4);
    EXPECT_EQ(r15.flag, 0xCD);
    EXPECT_EQ(r15.value[3], 8);

    int32_t decoder = 4;
    AUDIO_DEC_STATUS status = take(AUDIO_RPC_TOAGENT_PROC226(&decoder, &clnt_));
    EXPECT_NE(status.valid, 0);
    // The same call is made before and after this switch, so a change in valid can only come from
    // the simulated DSP's setting.
    audio().set_decoder_status_valid(false);
    status = take(AUDIO_RPC_TOAGENT_PROC226(&decoder, &clnt_));
    EXPECT_EQ(status.valid, 0);
    EXPECT_EQ(status.kind, 0);  // no status word in front

    AUDIO_RPC_PROC255 r255 = {};
    // In contrast to the two records above, the results of these two calls do have a status field,
    // and it reads S_OK.
    EXPECT_EQ(take(AUDIO_RPC_TOAGENT_PROC255(&r255, &clnt_)).status, S_OK);
    RPC_STATUS_LONG r10 = take(AUDIO_RPC_TOAGENT_PROC10(&pair, &clnt_));
    EXPECT_EQ(r10.status, S_OK);
}

TEST_F(AudioAgentTest, InfoReplyCarriesTheWordsOfItsInfoType)
{
    // Sets the words the simulated DSP answers for this info type. They follow word0 in the reply,
    // so 5 and 42 arrive in data[0] and data[1].
    audio().set_info_words(AUDIO_INFO_LEVEL, {5, 42});
    AUDIO_INFO_REQUEST request = {};
    request.infoType = AUDIO_INFO_LEVEL;
    AUDIO_INFO_REPLY reply = take(AUDIO_RPC_TOAGENT_GET_INFO(&request, &clnt_));
    EXPECT_EQ(reply.word0, int32_t(S_OK));
    EXPECT_EQ(reply.data[0], 5);
    EXPECT_EQ(reply.data[1], 42);
    // The result record is 68 bytes: word0 and sixteen data words. The last one reads zero because
    // only two words were set.
    EXPECT_EQ(reply.data[15], 0);
    EXPECT_EQ(last_payload(253).size(), 72u);

    // No words were set for this type. A zero in data[0] shows that the 5 set for AUDIO_INFO_LEVEL
    // is not handed out for another type.
    request.infoType = AUDIO_INFO_CODEC;
    reply = take(AUDIO_RPC_TOAGENT_GET_INFO(&request, &clnt_));
    EXPECT_EQ(reply.data[0], 0);
}

}  // namespace

}  // namespace rpc_audio_agent_test
