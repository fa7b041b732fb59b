// Remote memory for the DSPs (program 98) and the debug-flag hand-over.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/rpc/rpc_fixture.h"
#include "tests/common/console_capture.h"

namespace rpc_remote_malloc_test {

namespace {

sim::DspCall remote(uint32_t procedure, uint32_t argument, uint32_t context, uint32_t task = 0x31)
{
    sim::DspCall c;
    c.program = 98;
    c.procedure = procedure;
    c.taskID = task;
    c.context = context;
    sim::rpc_append_word(c.payload, argument);
    return c;
}

// The audio DSP's calls carry context bit 0; the reply comes back without
// bits 0 and 1.
std::optional<sim::RpcBytes> ask_audio(sim::DspCall c, int timeout_ms = 2000)
{
    sim::audio_dsp().send(c);
    return sim::audio_dsp().wait_reply(c.context & ~3u, timeout_ms);
}

std::string memory_dump()
{
    return Printed([&] { pli_dumpMemory(); });
}

TEST_F(RpcTest, RemoteMallocForTheAudioDspIsAccountedAndAnswered)
{
    auto reply = ask_audio(remote(1, 100, 0x1001));
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->size(), 32u);
    EXPECT_EQ(sim::rpc_word(*reply, 20), 0x1000u);  // bits 0 and 1 cleared
    EXPECT_EQ(sim::rpc_word(*reply, 24), 0x31u);
    uint32_t dsp = sim::rpc_word(*reply, 28);
    ASSERT_GE(dsp, 0x80000000u);
    uint32_t phys = dsp - 0x80000000u;
    EXPECT_EQ(board().mem().read32(phys), phys);  // the driver's block
    std::string dump = memory_dump();
    EXPECT_NE(dump.find("all memory allocated by audio:\t     128"), std::string::npos) << dump;
    EXPECT_NE(dump.find("by audio"), std::string::npos);

    auto freed = ask_audio(remote(2, dsp, 0x1005));
    ASSERT_TRUE(freed.has_value());
    EXPECT_EQ(sim::rpc_word(*freed, 28), 0u);
    EXPECT_EQ(sim::rpc_word(*freed, 20), 0x1004u);
    EXPECT_NE(memory_dump().find("all memory allocated by audio:\t       0"), std::string::npos);
}

TEST_F(RpcTest, RemoteMallocRunsAtNormalPriorityThroughTheBoardScheduler)
{
    // The readers run first-in-first-out at priority 1; the allocation drops
    // the serving reader to the normal policy and back. Every switch goes
    // through the board, which only records it.
    ASSERT_TRUE(ask_audio(remote(1, 100, 0x1001)).has_value());
    using Switch = sim::Cpu::SchedSwitch;
    std::vector<Switch> all = board().cpu().sched_switches_all();
    auto normal = std::find(all.begin(), all.end(), Switch{SCHED_OTHER, 0});
    ASSERT_NE(normal, all.end());
    std::vector<Switch> reader;
    for (const Switch& s : all)
        if (s.thread == normal->thread)
            reader.push_back(s);
    EXPECT_EQ(reader, (std::vector<Switch>{{SCHED_FIFO, 1}, {SCHED_OTHER, 0}, {SCHED_FIFO, 1}}));
}

TEST_F(RpcTest, RemoteMallocForTheVideoDspKeepsItsContext)
{
    auto reply = call(video(), remote(1, 4096, 0x2000));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(sim::rpc_word(*reply, 20), 0x2000u);
    EXPECT_NE(sim::rpc_word(*reply, 28), 0u);
    EXPECT_NE(memory_dump().find("all memory allocated by video:\t    4096"), std::string::npos);
}

TEST_F(RpcTest, RemoteMallocFailuresAnswerZero)
{
    // A size that would reach the owner bits, and a refused allocation.
    auto reply = ask_audio(remote(1, 0x10000100, 0x1001));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(sim::rpc_word(*reply, 28), 0u);
    // Freeing an address that is no block answers 0 and changes nothing.
    reply = ask_audio(remote(2, 0x12345678, 0x1011));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(sim::rpc_word(*reply, 28), 0u);
    board().auth().refuse_allocation(true);
    reply = ask_audio(remote(1, 64, 0x1009));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(sim::rpc_word(*reply, 28), 0u);
}

// A DSP's free names an address from the wire: only a block allocated for
// that DSP and still held is freed. Each case makes a block the calling DSP
// must not free and gives it back through its holder afterwards.
TEST_F(RpcTest, RemoteFreeLeavesBlocksTheCallerDoesNotHold)
{
    struct Block {
        uint32_t dsp = 0;                  // the address the DSPs see
        std::function<bool()> holderFree;  // true when the holder's free took it
    };
    auto system_block = [] {
        uint32_t phys = 0;
        void* cached = pli_allocContinuousMemory("system", 64, nullptr, &phys);
        return Block{phys + 0x80000000u,
                     [cached] { return cached != nullptr && pli_freeContinuousMemory("system", cached) == 0; }};
    };
    auto video_block = [] {
        auto reply = call(video(), remote(1, 64, 0x2000));
        const uint32_t dsp = reply.has_value() ? sim::rpc_word(*reply, 28) : 0;
        return Block{dsp, [dsp] { return call(video(), remote(2, dsp, 0x2010)).has_value(); }};
    };
    auto audio_block = [] {
        auto reply = ask_audio(remote(1, 64, 0x1001));
        const uint32_t dsp = reply.has_value() ? sim::rpc_word(*reply, 28) : 0;
        return Block{dsp, [dsp] { return ask_audio(remote(2, dsp, 0x1011)).has_value(); }};
    };
    // The audio DSP frees its block, the system is handed the same address,
    // and the audio DSP's free comes again.
    auto freed_then_system = [&] {
        Block own = audio_block();
        own.holderFree();
        Block system = system_block();
        EXPECT_EQ(system.dsp, own.dsp) << "the freed address is handed out again";
        return system;
    };
    struct Case {
        const char* what;
        bool byAudio;  // the calling DSP
        std::function<Block()> make;
    } cases[] = {
        {"a system block, freed by the audio DSP", true, system_block},
        {"a system block, freed by the video DSP", false, system_block},
        {"the video DSP's block, freed by the audio DSP", true, video_block},
        {"the audio DSP's block, freed by the video DSP", false, audio_block},
        {"a block the audio DSP freed before, now the system's", true, freed_then_system},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Block block = c.make();
        ASSERT_NE(block.dsp, 0u);
        const size_t held = board().mem().blocks();
        ConsoleCapture console;
        auto reply = c.byAudio ? ask_audio(remote(2, block.dsp, 0x1021)) : call(video(), remote(2, block.dsp, 0x2020));
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(sim::rpc_word(*reply, 28), 0u);
        EXPECT_EQ(board().mem().blocks(), held);
        EXPECT_NE(console.End().find("not freed"), std::string::npos);
        EXPECT_TRUE(block.holderFree());
        EXPECT_EQ(board().mem().blocks(), held - 1);
    }
}

TEST_F(RpcTest, OtherRemoteMemoryProceduresGetNoReply)
{
    EXPECT_FALSE(ask_audio(remote(3, 1, 0x1101), 100).has_value());
    EXPECT_FALSE(ask_audio(remote(1, 64, 0x1201, 0), 100).has_value());  // no task, no reply
    auto next = ask_audio(remote(1, 64, 0x1301));
    ASSERT_TRUE(next.has_value());
    EXPECT_NE(sim::rpc_word(*next, 28), 0u);
}

TEST(RpcRemoteMalloc, RegisteringTwiceKeepsTheRegistry)
{
    RPC_PROGRAM_NODE* head = pli_registerRemoteMalloc(nullptr);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(pli_registerRemoteMalloc(head), head);
    EXPECT_EQ(head->next, nullptr);
    EXPECT_EQ(head->program, 98u);
    freeRPCRegistry(head);
}

class RpcDebugFlagTest : public RpcTest {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/rpc_debugflag_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("BOARD_ROOT", root_.c_str(), 1);
        std::string dir = root_;
        for (const char* part : {"/sys", "/module", "/quenix", "/parameters"}) {
            dir += part;
            mkdir(dir.c_str(), 0755);
        }
        RpcTest::SetUp();
    }
    // Later tests open host paths through the board seam: the board root
    // goes back to the host's.
    void TearDown() override
    {
        RpcTest::TearDown();
        unsetenv("BOARD_ROOT");
        std::filesystem::remove_all(root_);
    }

    std::string parameter(const char* name)
    {
        std::ifstream in(root_ + "/sys/module/quenix/parameters/" + name);
        std::string s;
        std::getline(in, s);
        return s;
    }

    std::string root_;
};

TEST_F(RpcDebugFlagTest, AddressGoesToTheModuleAndToTheDsp)
{
    CLNT clnt;
    uint32_t address = 0x00123400;
    EXPECT_EQ(pli_setDebugFlagAddr(&address, prepareCLNT(&clnt, 4, 97, 0)), nullptr);
    EXPECT_EQ(parameter("AudioDebugFlagAddr"), "1192960");
    EXPECT_EQ(audio().debug_flag_address(), address);
    auto sent = ring(0).log();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 28u);
    EXPECT_EQ(sim::rpc_word(sent[0], 12), 0u);

    address = 0x00567800;
    EXPECT_EQ(pli_setDebugFlagAddr(&address, prepareCLNT(&clnt, 0, 97, 0)), nullptr);
    EXPECT_EQ(parameter("VideoDebugFlagAddr"), "5666816");
    EXPECT_EQ(video().debug_flag_address(), address);
    EXPECT_EQ(ring(4).log().size(), 1u);

    ring(0).fail_writes(5);
    EXPECT_EQ(static_cast<void*>(pli_setDebugFlagAddr(&address, prepareCLNT(&clnt, 4, 97, 0))), RPC_CALL_FAILED);
}

}  // namespace

}  // namespace rpc_remote_malloc_test
