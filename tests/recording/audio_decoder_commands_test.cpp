// The audio decoder's in-band commands as its agent reads them from the
// command ring: every record type, the split at the ring's end, the
// position-tagged payload, the writer's limits and waits, and the pins'
// flush.
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "audio_decoder_fixture.h"

namespace audio_decoder_commands_test {

using namespace filters_test;
using audio_decoder_test::AudioDecoderTest;
using audio_decoder_test::Words;

namespace {

using Command = sim::AudioDecoderAgent::Command;

Words Be(const BYTE* p, int words)
{
    Words out;
    for (int i = 0; i < words; ++i)
        out.push_back(uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 |
                      p[4 * i + 3]);
    return out;
}

template <class T>
BYTE* Bytes(T* p)
{
    return reinterpret_cast<BYTE*>(p);
}

TEST_F(AudioDecoderTest, PtsRecordIsBigEndianWordsInTheRing)
{
    Start();
    WriteInput(std::vector<uint8_t>(64, 1));
    const uint32_t wPtr = InputWritePhysical();
    int64_t pts = 0x0000000123456789;
    EXPECT_EQ(up.DeliverPrivateInfo(AUDIO_DEC_INFO_PTS, Bytes(&pts), sizeof pts), S_OK);
    const BYTE* raw = CommandLower();
    const BYTE expected[] = {0, 0, 0, 0, 0, 0, 0, 20, BYTE(wPtr >> 24), BYTE(wPtr >> 16), BYTE(wPtr >> 8), BYTE(wPtr),
                             0, 0, 0, 1, 0x23, 0x45, 0x67, 0x89};
    EXPECT_EQ(memcmp(raw, expected, sizeof expected), 0);
    auto commands = ReadCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].type, INBAND_CMD_PTS);
    EXPECT_EQ(commands[0].size, 20u);
    EXPECT_EQ(commands[0].wPtr, wPtr);
    EXPECT_EQ(commands[0].words, (Words{0x00000001, 0x23456789}));
}

TEST_F(AudioDecoderTest, EveryInBandTypeBuildsItsRecord)
{
    Start();
    struct Case {
        int infoType;
        std::vector<int32_t> data;
        uint32_t type;
        Words words;
    };
    const Case cases[] = {
        {AUDIO_DEC_INFO_VALUE13, {-5}, INBAND_CMD_VALUE, {0xFFFFFFFB}},
        {AUDIO_DEC_INFO_DECODE_CMD, {10, 11, 12, 13, 14, 15}, INBAND_CMD_DECODE, {13, 12, 15, 14, 0}},
        {AUDIO_DEC_INFO_MARK16, {}, INBAND_CMD_MARK, {}},
        {AUDIO_DEC_INFO_VALUE44, {2}, INBAND_CMD_VALUE44, {2}},
        {AUDIO_DEC_INFO_VALUE44, {3}, INBAND_CMD_VALUE44, {1}},
        {AUDIO_DEC_INFO_VALUE44, {7}, INBAND_CMD_VALUE44, {0}},
        {AUDIO_DEC_INFO_VALUE45, {45}, INBAND_CMD_VALUE45, {45}},
        {AUDIO_DEC_INFO_WMAPRO_DRC, {1, 2, 3, 4}, INBAND_CMD_WMAPRO_DRC, {1, 2, 3, 4}},
        {AUDIO_DEC_INFO_WMAPRO_DOWNMIX, {8, 9}, INBAND_CMD_WMAPRO_DOWNMIX, {8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.infoType);
        std::vector<int32_t> data = c.data;
        EXPECT_EQ(dec->InputPin()->PrivateInfo(c.infoType, Bytes(data.data()), int(data.size() * 4)), S_OK);
        WriteInput({1, 2, 3});  // each record has the position of its moment
        auto commands = ReadCommands();
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].type, c.type);
        EXPECT_EQ(commands[0].size, 12 + 4 * c.words.size());
        EXPECT_EQ(commands[0].wPtr, InputWritePhysical() - 3);
        EXPECT_EQ(commands[0].words, c.words);
    }
    EXPECT_EQ(up.NotifyWritePointer(), S_OK);
    EXPECT_EQ(dec->InputPin()->EndOfStream(9), S_OK);
    auto commands = ReadCommands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].type, INBAND_CMD_WRITE_POSITION);
    EXPECT_EQ(commands[0].size, 12u);
    EXPECT_EQ(commands[0].wPtr, InputWritePhysical());
    EXPECT_EQ(commands[1].type, INBAND_CMD_EOS);
    EXPECT_EQ(commands[1].words, (Words{9}));
}

TEST_F(AudioDecoderTest, ARecordAtTheRingsEndIsSplit)
{
    Start();
    CMemRingAllocator* ring = dec->CommandRing();
    BYTE* lower = CommandLower();
    const long size = CAudioDecFilter::kCommandRingSize;
    struct Case {
        long before;   // bytes before the end where the record starts
        long wpAfter;  // from the lower end
    } cases[] = {{8, 8}, {16, 0}, {20, size - 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        // As if records had passed: the writer and the agent stand at the same place.
        ring->SetWritePointer(lower + size - c.before);
        ring->SetReadPointer(0, lower + size - c.before);
        ASSERT_EQ(dec->InputPin()->EndOfStream(5), S_OK);
        EXPECT_EQ(ring->GetWritePointer(), lower + c.wpAfter);
        auto commands = ReadCommands();
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].type, INBAND_CMD_EOS);
        EXPECT_EQ(commands[0].wPtr, InputWritePhysical());
        EXPECT_EQ(commands[0].words, (Words{5}));
    }
    // The first case's halves: type and size at the end, wPtr and eos at the start.
    ring->SetWritePointer(lower + size - 8);
    ring->SetReadPointer(0, lower + size - 8);
    dec->InputPin()->EndOfStream(6);
    EXPECT_EQ(Be(lower + size - 8, 2), (Words{INBAND_CMD_EOS, 16}));
    EXPECT_EQ(Be(lower, 2), (Words{InputWritePhysical(), 6}));
}

TEST_F(AudioDecoderTest, APositionTaggedPayloadFollowsItsPositionRecord)
{
    Start();
    BYTE* begin = nullptr;
    dec->InputRing()->GetBuffer(&begin, nullptr);
    const uint32_t lower = dec->InputRing()->ToPhysical(begin);
    const uint32_t size = uint32_t(CAudioDecFilter::kInputRingSize);
    WriteInput(std::vector<uint8_t>(100, 7));
    struct Case {
        int32_t mode;
        int32_t offset;
        size_t written;  // input bytes before the payload
        uint32_t position;
    } cases[] = {
        {3, 0, 0, lower + 100},                  // here, and remembered
        {5, 0, 50, lower + 100},                 // the remembered position
        {0, 40, 0, lower + 150 - 40},            // behind the write position
        {0, 400, 0, lower + 150 - 400 + size},   // past the ring's start: wrapped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        WriteInput(std::vector<uint8_t>(c.written, 8));
        int32_t block[] = {c.mode, c.offset, -1, -1, 0x11223344, 0x55667788};
        ASSERT_EQ(dec->InputPin()->PrivateInfo(AUDIO_DEC_INFO_TAGGED_DATA, Bytes(block), sizeof block), S_OK);
        EXPECT_EQ(block[2], 8);
        EXPECT_EQ(block[3], 16);
        auto commands = ReadCommands();
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_EQ(commands[0].type, INBAND_CMD_WRITE_POSITION);
        EXPECT_EQ(commands[0].wPtr, c.position);
        EXPECT_EQ(commands[1].type, INBAND_CMD_TAGGED_DATA);
        EXPECT_EQ(commands[1].size, 16u);
        EXPECT_EQ(commands[1].words, (Words{0x11223344, 0x55667788}));
    }
}

TEST_F(AudioDecoderTest, APositionTaggedPayloadShorterThanItsHeaderIsRefused)
{
    Start();
    int32_t block[4] = {3, 0, 0, 0};
    for (int length : {0, 8, 12, 18}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(dec->InputPin()->PrivateInfo(AUDIO_DEC_INFO_TAGGED_DATA, Bytes(block), length), E_FAIL);
        EXPECT_TRUE(ReadCommands().empty());
    }
    // Header only: an empty payload.
    EXPECT_EQ(dec->InputPin()->PrivateInfo(AUDIO_DEC_INFO_TAGGED_DATA, Bytes(block), 16), S_OK);
    auto commands = ReadCommands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1].size, 8u);
}

TEST_F(AudioDecoderTest, WriteCommandRefusesWhatTheRingCannotHold)
{
    Start();
    const long size = CAudioDecFilter::kCommandRingSize;
    std::vector<uint32_t> record(size_t(size / 4), 0);
    record[0] = INBAND_CMD_TAGGED_DATA;
    const int64_t before = BoardNowMs();
    for (long length : {0L, 4L, 14L, size, size + 4}) {
        SCOPED_TRACE(length);
        record[1] = uint32_t(length);
        std::string printed =
            Printed([&] { EXPECT_EQ(dec->InputPin()->WriteCommand(record.data(), length), E_FAIL); });
        EXPECT_NE(printed.find("does not fit the command ring"), std::string::npos);
    }
    EXPECT_EQ(BoardNowMs(), before);  // refused at once
    EXPECT_TRUE(ReadCommands().empty());
    // The largest record an empty ring holds.
    record[1] = uint32_t(size - 4);
    EXPECT_EQ(dec->InputPin()->WriteCommand(record.data(), size - 4), S_OK);
    auto commands = ReadCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].words.size(), size_t(size / 4 - 3));
}

TEST_F(AudioDecoderTest, ADecommittedCommandRingFailsTheWriteAtOnce)
{
    // Never committed (before the first pause: no ring memory yet), and
    // decommitted by a second stop.
    for (bool started : {false, true}) {
        SCOPED_TRACE(started);
        Rebuild();
        if (started) {
            Start();
            Printed([&] {
                dec->Stop();
                dec->Stop();
            });
        }
        const int64_t before = BoardNowMs();
        std::string printed = Printed([&] {
            EXPECT_EQ(dec->InputPin()->NotifyWritePointer(), E_FAIL);
            EXPECT_EQ(dec->InputPin()->EndOfStream(1), E_FAIL);
            int32_t value = 1;
            EXPECT_EQ(dec->InputPin()->PrivateInfo(AUDIO_DEC_INFO_VALUE45, Bytes(&value), 4), E_FAIL);
        });
        EXPECT_NE(printed.find("the command ring is not committed"), std::string::npos);
        EXPECT_EQ(BoardNowMs(), before);
    }
}

TEST_F(AudioDecoderTest, TheExtraInputPinWritesNoCommands)
{
    Start();
    int32_t value = 4;
    int32_t block[6] = {3, 0, 0, 0, 1, 2};
    EXPECT_EQ(dec->ExtInputPin()->EndOfStream(1), E_FAIL);
    EXPECT_EQ(dec->ExtInputPin()->NotifyWritePointer(), E_FAIL);
    EXPECT_EQ(dec->ExtInputPin()->PrivateInfo(AUDIO_DEC_INFO_VALUE13, Bytes(&value), 4), S_OK);
    EXPECT_EQ(dec->ExtInputPin()->PrivateInfo(AUDIO_DEC_INFO_TAGGED_DATA, Bytes(block), sizeof block), S_OK);
    EXPECT_EQ(block[2], 0);  // the caller's block is left alone
    EXPECT_TRUE(ReadCommands().empty());
}

TEST_F(AudioDecoderTest, FlushGoesToTheAgentsPin)
{
    Start();
    EXPECT_EQ(dec->InputPin()->Flush(), S_OK);
    EXPECT_EQ(dec->ExtInputPin()->Flush(), S_OK);
    EXPECT_EQ(Calls(8), (std::vector<Words>{{id, 0}, {id, 1}}));
    EXPECT_TRUE(sink.log.empty());
}

TEST_F(AudioDecoderTest, FlushBeforeTheAgentExistsFlushesTheOutputsPeers)
{
    audio().refuse_creates(1);
    Rebuild();
    ASSERT_EQ(dec->GetInstanceID(), -1);
    ASSERT_EQ(dec->OutputPin()->Connect(&sink, nullptr), S_OK);
    sinkFilter.SetState(FILTER_RUNNING);
    EXPECT_EQ(dec->InputPin()->Flush(), S_OK);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"flush"}));
    EXPECT_TRUE(Calls(8).empty());
}

TEST_F(AudioDecoderTest, AnInBandRecordOfTheWrongLengthIsABrokenContract)
{
    Start();
    int64_t pts = 1;
    // One row of the in-band table stands for the others: each row names its check.
    EXPECT_DEATH(dec->InputPin()->PrivateInfo(AUDIO_DEC_INFO_PTS, Bytes(&pts), 4), "length == sizeof\\(int64_t\\)");
    EXPECT_DEATH(dec->InputPin()->MyMemcpy(CommandLower(), Bytes(&pts), 6), "CAudioDecPin:[0-9]+");
}

// ---- a full ring -------------------------------------------------------------------------

using AudioDecoderWaitTest = AudioDecoderTest;

TEST_F(AudioDecoderWaitTest, AFullRingHoldsTheWriterUntilTheAgentReads)
{
    Start();
    CMemRingAllocator* ring = dec->CommandRing();
    BYTE* lower = CommandLower();
    // The agent stands 8 bytes ahead of the writer: 7 bytes free.
    ring->SetReadPointer(0, lower + 8);
    const int64_t before = BoardNowMs();
    std::atomic<HRESULT> result{0};
    std::thread writer([&] { result = dec->InputPin()->EndOfStream(2); });
    EXPECT_TRUE(Eventually([&] { return BoardNowMs() - before >= 300; }));
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(ring->GetWritePointer(), lower);
    ring->SetReadPointer(0, lower);  // the agent read everything
    writer.join();
    EXPECT_EQ(result.load(), S_OK);
    auto commands = ReadCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].words, (Words{2}));
}

// The upstream filter delivers under the input pin's receive lock, which
// Stop takes: a record that waits for the stalled agent to make room gives
// up when the filter stops, so Stop returns, and nothing half is written.
TEST_F(AudioDecoderWaitTest, StopEndsARecordWaitingForRoomUnderTheReceiveLock)
{
    Start();
    CMemRingAllocator* ring = dec->CommandRing();
    int64_t pts = 0x0000000123456789;
    struct Case {
        const char* what;
        std::function<void()> deliver;
    } cases[] = {
        {"end of stream", [&] { up.EndOfStream(2); }},
        {"PTS", [&] { up.DeliverPrivateInfo(AUDIO_DEC_INFO_PTS, Bytes(&pts), sizeof pts); }},
        {"write position", [&] { up.NotifyWritePointer(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> delivered{false}, stopped{false};
        BYTE* wp = ring->GetWritePointer();
        const std::string printed = Printed([&] {
            ASSERT_EQ(dec->Pause(FILTER_FLOW_PAUSE), S_OK);
            // The agent stands 8 bytes ahead of the writer: 7 bytes free.
            ring->SetReadPointer(0, CommandLower() + (wp - CommandLower() + 8) % CAudioDecFilter::kCommandRingSize);
            const int64_t before = BoardNowMs();
            std::thread writer([&] {
                c.deliver();
                delivered = true;
            });
            // The writer waits in its 100 ms steps of board time.
            EXPECT_TRUE(Eventually([&] { return BoardNowMs() - before >= 300; }));
            EXPECT_FALSE(delivered.load());
            std::thread stopper([&] {
                EXPECT_EQ(dec->Stop(), S_OK);
                stopped = true;
            });
            EXPECT_TRUE(Eventually([&] { return stopped.load() && delivered.load(); }));
            if (!stopped.load())
                ring->SetReadPointer(0, wp);  // the agent reads: the writer goes on, and the stop
            writer.join();
            stopper.join();
        });
        EXPECT_NE(printed.find("the filter stops, a record of"), std::string::npos) << printed;
        EXPECT_EQ(ring->GetWritePointer(), wp) << "nothing written";
        FILTER_STATE state = FILTER_PAUSED;
        dec->GetState(&state);
        EXPECT_EQ(state, FILTER_STOPPED);
    }
    // Stopped, the agent reads no more: a record that finds no room is
    // dropped rather than waited for.
    BYTE* wp = ring->GetWritePointer();
    ring->SetReadPointer(0, CommandLower() + (wp - CommandLower() + 8) % CAudioDecFilter::kCommandRingSize);
    std::atomic<HRESULT> result{0};
    Printed([&] {
        std::thread writer([&] { result = dec->InputPin()->EndOfStream(2); });
        EXPECT_TRUE(Eventually([&] { return result.load() != 0; }));
        if (result.load() == 0)
            ring->SetReadPointer(0, wp);
        writer.join();
    });
    EXPECT_EQ(result.load(), E_FAIL);
    EXPECT_EQ(ring->GetWritePointer(), wp);
}

}  // namespace

}  // namespace audio_decoder_commands_test
