// The audio filter base, the audio pins, the instance registries and the
// audio DSP's calls of program 202 that reach a filter or the debug dump.
#include <unistd.h>

#include <atomic>
#include <functional>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../rpc/rpc_fixture.h"
#include "filters/CAudioFilter.h"
#include "filters/CFilterInstanceMap.h"
#include "filters/smw_rpc.h"
#include "filters_fixture.h"
#include "platform/addr32.h"
#include "sim/dsp/audio_encoder_agent.h"
#include "tests/common/host_file.h"

namespace audio_filter_test {

using namespace filters_test;

namespace {

// An audio filter that keeps the private information its agent sends.
class TestAudioFilter : public CAudioFilter {
public:
    // Copies the words out while the call is being handled, so a test can look at them after the
    // reply. The length counts bytes and is divided by 4: the 72 bytes of procedure 52 become 18
    // words.
    HRESULT ProcessAgentPrivateInfo(BYTE* info, long length) override
    {
        received.push_back(std::vector<uint32_t>(reinterpret_cast<uint32_t*>(info),
                                                 reinterpret_cast<uint32_t*>(info) + length / 4));
        return S_OK;
    }
    HRESULT ProcessPrivateInfo(BYTE*, long length) override
    {
        privateLengths.push_back(length);
        return S_OK;
    }
    HRESULT InitAgentRingBuffer() override { return S_OK; }
    HRESULT EndOfStream(long pinID, long value) override
    {
        eos.push_back({pinID, value});
        return S_OK;
    }
    // The S_FALSE differs from the S_OK of the other overrides, which lets a test see that the
    // reply to procedure 2 carries the filter's own result.
    HRESULT DeliverFlush(long pinID) override
    {
        flushes.push_back(pinID);
        return S_FALSE;
    }
    // One entry per call in order of arrival. The first word tells the source: 2 for procedure 1,
    // 3 for procedure 52.
    std::vector<std::vector<uint32_t>> received;
    // Lengths in bytes, filled through a pin's PrivateInfo and not by the DSP's calls.
    std::vector<long> privateLengths;
    std::vector<std::pair<long, long>> eos;
    std::vector<long> flushes;
};

// Builds a call the DSP would make into program 202. The words go into the payload in the given
// order; the tests put the filter's instance id first.
sim::DspCall served(uint32_t procedure, const std::vector<uint32_t>& words, uint32_t context)
{
    sim::DspCall c;
    c.program = 202;
    c.procedure = procedure;
    c.taskID = 0x55;
    c.context = context;
    for (uint32_t w : words)
        sim::rpc_append_word(c.payload, w);
    return c;
}

class AudioFilterTest : public RpcTest {
protected:
    // Status of a program-202 call.
    // Procedure 52's record is always 72 bytes on the wire.
    uint32_t Call(uint32_t procedure, std::vector<uint32_t> words)
    {
        // Tests give only the words they care about. {nobody, 2, 7, physical_} goes out as those 4
        // words and 14 zeros, 18 words of 4 bytes in all.
        if (procedure == 52)
            words.resize(18, 0);
        // Gives each call a context of its own; the first one sent is 0x3004.
        context_ += 4;
        auto reply = call(audio(), served(procedure, words, context_));
        // An ASSERT macro cannot be used in a function that returns a value, so a missing reply is
        // recorded here and 0 is returned in place of the status.
        EXPECT_TRUE(reply.has_value());
        return reply ? sim::rpc_word(*reply, 28) : 0;
    }
    // Looks in the other direction: the argument words of each call of program 201 that the audio
    // DSP received for this procedure, oldest first, so Calls(1)[1] is the second agent creation.
    std::vector<std::vector<uint32_t>> Calls(uint32_t procedure)
    {
        std::vector<std::vector<uint32_t>> out;
        for (const auto& m : audio().calls_of(201, procedure))
            out.push_back(sim::rpc_argument_words(m));
        return out;
    }
    uint32_t context_ = 0x3000;
};

// ---- CAudioFilter ---------------------------------------------------------------------

TEST_F(AudioFilterTest, CreateAgentRegistersTheFilterUnderTheNewId)
{
    TestAudioFilter filter;
    EXPECT_EQ(filter.GetInstanceID(), -1);
    ASSERT_EQ(filter.CreateAgent(24, -1), S_OK);
    long id = filter.GetInstanceID();
    EXPECT_NE(id, -1);
    auto creates = Calls(1);
    ASSERT_EQ(creates.size(), 1u);
    // The words travel in the reverse order of CreateAgent's parameters: CreateAgent(24, -1) sends
    // -1 as 0xFFFFFFFF and then 24, and CreateAgent(10, 5) below sends {5, 10}.
    EXPECT_EQ(creates[0], (std::vector<uint32_t>{0xFFFFFFFFu, 24}));
    EXPECT_EQ(FilterMap_Find(id), &filter);

    TestAudioFilter second;
    ASSERT_EQ(second.CreateAgent(10, 5), S_OK);
    EXPECT_NE(second.GetInstanceID(), id);  // ids are unique
    EXPECT_EQ(FilterMap_Find(second.GetInstanceID()), &second);
    EXPECT_EQ(Calls(1)[1], (std::vector<uint32_t>{5, 10}));
}

TEST_F(AudioFilterTest, CreateAgentThatIsRefusedOrUnansweredRegistersNothing)
{
    {
        // The answer holds a status word and then an id. With E_FAIL in the first word the 77 in
        // the second must be ignored, so neither the filter nor the registry may take it over.
        audio().set_answer(1, [](const sim::RpcBytes&) {
            sim::RpcBytes r;
            sim::rpc_append_word(r, E_FAIL);
            sim::rpc_append_word(r, 77);
            return r;
        });
        TestAudioFilter filter;
        EXPECT_EQ(filter.CreateAgent(24, -1), E_FAIL);
        EXPECT_EQ(filter.GetInstanceID(), -1);
        EXPECT_EQ(FilterMap_Find(77), nullptr);
    }
    audio().reset();
    audio().inject(sim::DspPeer::Fault::DropReply);
    // A dropped reply is noticed only when the wait runs out, so the wait is limited here. The
    // setting is not part of the filter and outlives it, which is why it goes back to 0 at the
    // end.
    rpc_set_reply_timeout(200);
    TestAudioFilter filter;
    // S_FALSE tells an unanswered creation from a refused one, which passes on the agent's E_FAIL.
    EXPECT_EQ(filter.CreateAgent(24, -1), S_FALSE);
    EXPECT_EQ(filter.GetInstanceID(), -1);
    rpc_set_reply_timeout(0);
}

TEST_F(AudioFilterTest, RateGoesToTheAgentOnlyWhenThereIsOne)
{
    TestAudioFilter filter;
    // Both start at 1, a value that is not expected back, so the 0 and 256 below must have been
    // written by GetRate.
    long first = 1;
    long second = 1;
    filter.GetRate(&first, &second);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 256);
    // Without an agent the rate is only stored: the call succeeds and no procedure 11 goes out.
    EXPECT_EQ(filter.SetRate(512, 512), S_OK);
    EXPECT_TRUE(Calls(11).empty());
    filter.GetRate(&first, &second);
    EXPECT_EQ(first, 512);
    EXPECT_EQ(second, 512);

    ASSERT_EQ(filter.CreateAgent(24, -1), S_OK);
    // The four bytes are the whole answer, the status word that SetRate must return as E_FAIL.
    audio().set_answer(11, [](const sim::RpcBytes&) { return sim::RpcBytes{0x20, 0x01, 0x00, 0x01}; });
    EXPECT_EQ(filter.SetRate(128, 256), E_FAIL);  // the agent's status is passed back
    ASSERT_EQ(Calls(11).size(), 1u);
    EXPECT_EQ(Calls(11)[0], (std::vector<uint32_t>{uint32_t(filter.GetInstanceID()), 128, 256}));
    // The new rate is kept even though the agent refused it: the first value reads 128 and no
    // longer 512.
    filter.GetRate(&first, &second);
    EXPECT_EQ(first, 128);

    // The sevens show whether the record is touched. GetCapabilities answers S_FALSE and must
    // leave maxForwardRate at 7.
    SEEKING_CAPABILITIES caps = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(filter.GetCapabilities(&caps), S_FALSE);
    EXPECT_EQ(caps.maxForwardRate, 7);
}

TEST_F(AudioFilterTest, RingHeaderListHasTheRingThenItsSubRings)
{
    TestAudioFilter filter;
    CMemRingAllocator plain(false);
    plain.SetBuffer(nullptr, 4096);
    ASSERT_EQ(plain.Commit(), S_OK);
    long list[AUDIO_RPC_HEADER_LIST] = {};
    long count = -1;
    // The ring goes in as a plain IMemAllocator pointer, so the number of entries depends on what
    // GetRingHeaderList finds out about the object. A ring without sub-rings gives one entry, its
    // header's physical address.
    EXPECT_EQ(filter.GetRingHeaderList(static_cast<IMemAllocator*>(&plain), list, &count), S_OK);
    EXPECT_EQ(count, 1);
    BYTE* header = nullptr;
    long physical = 0;
    plain.GetBufferHeader(&header, &physical);
    EXPECT_EQ(list[0], physical);

    CMultiRingAllocator multi(false);
    CMemRingAllocator sub(false);
    // The sub-ring is added before the buffer is set and committed. The test never commits it
    // itself, yet its header can be read once the multi ring's Commit has succeeded.
    multi.AddAllocator(&sub);
    multi.SetBuffer(nullptr, 4096);
    ASSERT_EQ(multi.Commit(), S_OK);
    EXPECT_EQ(filter.GetRingHeaderList(static_cast<IMemAllocator*>(&multi), list, &count), S_OK);
    // One entry for the multi ring and one for its single sub-ring, with the multi ring at index
    // 0.
    ASSERT_EQ(count, 2);
    long multiPhysical = 0;
    long subPhysical = 0;
    multi.GetBufferHeader(&header, &multiPhysical);
    sub.GetBufferHeader(&header, &subPhysical);
    EXPECT_EQ(list[0], multiPhysical);
    EXPECT_EQ(list[1], subPhysical);
}

// ---- audio pins -----------------------------------------------------------------------

TEST_F(AudioFilterTest, AgentToAgentOnlyBetweenTwoAudioFilters)
{
    TestAudioFilter audioA;
    TestAudioFilter audioB;
    TestFilter plain;
    CAudioInputPin in;
    CAudioOutputPin audioOut;
    TestOutputPin plainOut;
    AddPin(audioA, in, "in");
    AddPin(audioB, audioOut, "out");
    AddPin(plain, plainOut, "plain");
    EXPECT_FALSE(in.IsAgentToAgent());  // unconnected

    // The input pin and its owner are audio classes, but the peer belongs to a plain filter, so
    // one audio side is not enough.
    ASSERT_EQ(plainOut.Connect(&in, nullptr), S_OK);
    EXPECT_FALSE(in.IsAgentToAgent());
    // The input must be free again before the audio output can connect to it below.
    ASSERT_EQ(plainOut.Disconnect(), S_OK);

    ASSERT_EQ(audioOut.Connect(&in, nullptr), S_OK);
    EXPECT_TRUE(in.IsAgentToAgent());
    EXPECT_TRUE(audioOut.IsAgentToAgent());

    // Private information reaches the owning audio filter; a pin of another filter gives E_FAIL.
    BYTE data[8] = {};
    EXPECT_EQ(in.PrivateInfo(data, 8), S_OK);
    EXPECT_EQ(audioA.privateLengths, (std::vector<long>{8}));
    // An audio pin by class, but owned by a plain TestFilter: the owner decides whether private
    // information can be passed on.
    CAudioInputPin foreign;
    AddPin(plain, foreign, "foreign");
    EXPECT_EQ(foreign.PrivateInfo(1, data, 8), E_FAIL);
    ASSERT_EQ(audioOut.Disconnect(), S_OK);
}

TEST_F(AudioFilterTest, AudioOutputPinEndOfStreamReachesEveryPeer)
{
    TestFilter owner;
    CAudioOutputPin out;
    // Both inputs write to one log, so its entries also show the order in which the peers were
    // reached.
    CallLog log;
    TestInputPin a("a", &log);
    TestInputPin b("b", &log);
    AddPin(owner, out, "out");
    AddPin(owner, a, "a");
    AddPin(owner, b, "b");
    std::string printed = Printed([&] { EXPECT_EQ(out.EndOfStream(4), E_PIN_NOT_CONNECTED); });
    // The expected text holds a position inside CAudioPin.cpp, so an edit that moves the reporting
    // statement in that file also needs a change here.
    EXPECT_NE(printed.find("CAudioPin.cpp:137"), std::string::npos);
    ASSERT_EQ(out.Connect(&a, nullptr), S_OK);
    ASSERT_EQ(out.Connect(&b, nullptr), S_OK);
    EXPECT_EQ(out.EndOfStream(4), S_OK);
    // Peers are served in the order they were connected, and each gets the same value 4.
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"a: eos 4", "b: eos 4"}));
    out.Disconnect();
}

TEST_F(AudioFilterTest, MultiOutputPinPairsUpToTheSmallerCountUnlessAgentToAgent)
{
    using MultiIn = CMultiInputPin<TestInputPin>;
    using AudioMultiIn = CMultiInputPin<CAudioInputPin>;
    TestFilter plain;
    TestAudioFilter source;
    TestAudioFilter sink;
    CAudioMultiOutputPin out;
    TestOutputPin outSubs[2];
    AddPin(source, out, "out");
    for (auto& s : outSubs) {
        out.AddSubPin(&s);
        AddPin(plain, s, "out sub");
    }

    MultiIn in;
    TestInputPin inSubs[3];
    AddPin(plain, in, "in");
    for (auto& s : inSubs) {
        in.AddSubPin(&s);
        AddPin(plain, s, "in sub");
    }
    // Two output sub-pins meet three input sub-pins, so min(2, 3) = 2 pairs are made, index with
    // index, and the third input stays free.
    ASSERT_EQ(out.Connect(&in, nullptr), S_OK);
    EXPECT_EQ(outSubs[0].Links(), 1);
    EXPECT_EQ(outSubs[1].Links(), 1);
    EXPECT_FALSE(inSubs[2].IsConnected());
    in.Disconnect();
    out.Disconnect();
    // The sub-pins hold links of their own. They are cleared here so that the counts of 0 further
    // down say something about the second connection alone.
    for (auto& s : outSubs)
        s.Disconnect();

    AudioMultiIn audioIn;
    TestInputPin audioSubs[2];
    // This input belongs to an audio filter, as the output does, which makes the connection agent
    // to agent. The earlier input belonged to the plain filter.
    AddPin(sink, audioIn, "audio in");
    for (auto& s : audioSubs) {
        audioIn.AddSubPin(&s);
        AddPin(plain, s, "audio sub");
    }
    ASSERT_EQ(out.Connect(&audioIn, nullptr), S_OK);
    // The main pins are connected, but the sub-pins are left alone: their link counts stay 0
    // although there are two on each side.
    EXPECT_EQ(outSubs[0].Links(), 0);
    EXPECT_EQ(outSubs[1].Links(), 0);
    out.Disconnect();

    TestInputPin single;
    AddPin(plain, single, "single");
    // An input that is not a multi pin has no sub-pins to pair with and is refused by its class.
    EXPECT_EQ(out.Connect(&single, nullptr), E_WRONG_CLASS);
}

// ---- registries -----------------------------------------------------------------------

TEST(InstMap, TwentyEntriesFindableAndRemovalMovesTheRestDown)
{
    TestFilter filters[VP_FILTER_MAP_SIZE];
    int before = VP_FilterMapCount();
    // The table is global to the test program, so an entry left behind by another test would spoil
    // the counts below. The test stops here in that case.
    ASSERT_EQ(before, 0);
    for (int i = 0; i < VP_FILTER_MAP_SIZE; ++i)
        VP_AddToFilterMap(&filters[i], 100 + i);
    EXPECT_EQ(VP_FilterMapCount(), 20);
    for (int i = 0; i < VP_FILTER_MAP_SIZE; ++i)
        EXPECT_EQ(VP_MapToFilter(100 + i), &filters[i]);
    // Removes the first entry, the case in which all the others have to move. Ids 101 and 102 must
    // still lead to their own filters afterwards.
    VP_RemoveFromFilterMap(&filters[0], 100);
    VP_RemoveFromFilterMap(&filters[0], 999);  // not present: nothing changes
    EXPECT_EQ(VP_FilterMapCount(), 19);
    EXPECT_EQ(VP_MapToFilter(100), nullptr);
    EXPECT_EQ(VP_MapToFilter(101), &filters[1]);
    EXPECT_EQ(VP_MapToFilter(102), &filters[2]);
    // Starts at 1 because the entry for filters[0] is already gone, and leaves the shared table
    // empty for the tests that follow.
    for (int i = 1; i < VP_FILTER_MAP_SIZE; ++i)
        VP_RemoveFromFilterMap(&filters[i], 100 + i);
    EXPECT_EQ(VP_FilterMapCount(), 0);
}

TEST(InstMap, SizedMapFindsRegisteredFiltersAndIgnoresUnknownIds)
{
    CFilterInstanceMap map(2);
    TestFilter a;
    TestFilter b;
    map.RegisterFilter(&a, 1);
    map.RegisterFilter(&b, 2);
    // Filter a is registered under 1 and not under 9, so this removal must match nothing.
    map.UnregisterFilter(&a, 9);
    EXPECT_EQ(map.FindFilter(2), &b);
    map.UnregisterFilter(&a, 1);
    EXPECT_EQ(map.FindFilter(1), nullptr);
    EXPECT_EQ(map.FindFilter(2), &b);
    // The map has room for 2 and b still takes one place, so this registration fits only because
    // removing a gave its place back.
    map.RegisterFilter(&a, 3);
    EXPECT_EQ(map.FindFilter(3), &a);
}

// The DSP's reader threads search the registries while filters come and go;
// a growing registry moves its storage, which a search must never see.
TEST(InstMap, SearchesWhileFiltersRegisterAndUnregister)
{
    // Filter i is used with id 500 + i, so a reader can work out from an id alone which pointer is
    // the right one.
    TestAudioFilter* filters = new TestAudioFilter[40];
    std::atomic<bool> done{false};
    // A search may come before or after a registration, so null and the matching filter are both
    // right. Another pointer would mean that the search saw the storage in the middle of a change.
    std::thread reader([&] {
        while (!done.load()) {
            for (long id = 500; id < 540; ++id) {
                CAudioFilter* f = FilterMap_Find(id);
                EXPECT_TRUE(f == nullptr || f == &filters[id - 500]);
                CBaseFilter* g = VP_MapToFilter(id);
                EXPECT_TRUE(g == nullptr || g == &filters[id - 500]);
            }
        }
    });
    for (int round = 0; round < 2000; ++round) {
        for (int i = 0; i < 40; ++i)
            FilterMap_Add(&filters[i], 500 + i);
        // The VP table holds 20 entries, so only the first 20 filters go into it; ids from 520 up
        // are never found there.
        for (int i = 0; i < 20; ++i)
            VP_AddToFilterMap(&filters[i], 500 + i);
        // Each round empties both registries, so adding, searching and removing keep overlapping
        // and the next round can use the same ids again.
        for (int i = 0; i < 40; ++i)
            FilterMap_Remove(&filters[i], 500 + i);
        for (int i = 0; i < 20; ++i)
            VP_RemoveFromFilterMap(&filters[i], 500 + i);
    }
    // The order matters: the reader is told to stop and is joined before the filters are deleted,
    // since it may still be handling pointers to them until then.
    done = true;
    reader.join();
    EXPECT_EQ(FilterMap_Find(500), nullptr);
    EXPECT_EQ(VP_FilterMapCount(), 0);
    delete[] filters;
}

// The firmware answers two agent creations with the same id: each registry
// keeps the first filter under it and refuses the second, and the second's
// removal (its destruction) leaves the first's entry, so the DSP's calls for
// the id never reach a filter that is gone.
TEST(InstMap, ADuplicateIdIsRefusedAndARemovalTakesOnlyItsOwnEntry)
{
    CFilterInstanceMap sized(4);
    // Puts the three registries behind one set of signatures, so that the same steps run on each
    // of them.
    const struct {
        const char* name;
        std::function<bool(TestAudioFilter*, long)> add;
        std::function<void(TestAudioFilter*, long)> remove;
        std::function<CBaseFilter*(long)> find;
    } registries[] = {
        {"video filters' map", [&](TestAudioFilter* f, long id) { return sized.RegisterFilter(f, id); },
         [&](TestAudioFilter* f, long id) { sized.UnregisterFilter(f, id); },
         [&](long id) { return sized.FindFilter(id); }},
        {"inst_map table", VP_AddToFilterMap, VP_RemoveFromFilterMap, VP_MapToFilter},
        {"FilterMap registry", FilterMap_Add, FilterMap_Remove, [](long id) -> CBaseFilter* { return FilterMap_Find(id); }},
    };
    for (const auto& r : registries) {
        SCOPED_TRACE(r.name);
        // Fresh filters for each registry, so nothing is carried over from the one before.
        TestAudioFilter first, second;
        EXPECT_TRUE(r.add(&first, 7));
        EXPECT_FALSE(r.add(&second, 7));
        EXPECT_EQ(r.find(7), &first);
        // The id matches but the filter does not. An entry goes only when both agree, so the first
        // filter stays under 7.
        r.remove(&second, 7);
        EXPECT_EQ(r.find(7), &first);
        // Being refused under 7 does not shut the filter out: it can still be registered under a
        // free id.
        EXPECT_TRUE(r.add(&second, 8));
        r.remove(&first, 7);
        EXPECT_EQ(r.find(7), nullptr);
        EXPECT_EQ(r.find(8), &second);
        // Two of the registries are global, so both entries must be gone before the filters leave
        // scope at the end of the pass.
        r.remove(&second, 8);
        EXPECT_EQ(r.find(8), nullptr);
    }
}

TEST(InstMapDeath, FullTableIsAProgrammingError)
{
    // In this style the child process starts the test program anew and does not go on from a fork,
    // which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first registration passes the check with 0 < 1. The second finds 1 < 1 false and ends
    // the process; the text must appear in its error output. The filters are never used, so null
    // will do.
    EXPECT_DEATH(
        {
            CFilterInstanceMap map(1);
            map.RegisterFilter(nullptr, 1);
            map.RegisterFilter(nullptr, 2);
        },
        "m_mapItems < m_mapSize");
}

// ---- program 202 ----------------------------------------------------------------------

TEST_F(AudioFilterTest, CallsReachTheRegisteredFilter)
{
    TestAudioFilter filter;
    ASSERT_EQ(filter.CreateAgent(24, -1), S_OK);
    uint32_t id = uint32_t(filter.GetInstanceID());

    // The id serves only to find the filter. It does not arrive itself: its place is taken by the
    // kind, so {id, 0x1234} becomes {2, 0x1234}.
    EXPECT_EQ(Call(1, {id, 0x1234}), S_OK);
    ASSERT_EQ(filter.received.size(), 1u);
    EXPECT_EQ(filter.received[0], (std::vector<uint32_t>{2, 0x1234}));

    // Marks the first words and the last one, so a record cut short or shifted would show. Word 0
    // arrives as the kind 3, words 1 and 17 unchanged.
    std::vector<uint32_t> words(18, 0);
    words[0] = id;
    words[1] = 4;
    words[17] = 0xABCD;
    EXPECT_EQ(Call(52, words), S_OK);
    ASSERT_EQ(filter.received.size(), 2u);
    ASSERT_EQ(filter.received[1].size(), 18u);  // 72 bytes
    EXPECT_EQ(filter.received[1][0], 3u);
    EXPECT_EQ(filter.received[1][1], 4u);
    EXPECT_EQ(filter.received[1][17], 0xABCDu);

    EXPECT_EQ(Call(2, {id, 3}), S_FALSE);  // the filter's own answer
    EXPECT_EQ(filter.flushes, (std::vector<long>{3}));
    // The two words after the id become EndOfStream's pin id and value, in that order.
    EXPECT_EQ(Call(3, {id, 5, 6}), S_OK);
    EXPECT_EQ(filter.eos, (std::vector<std::pair<long, long>>{{5, 6}}));

    // No filter has this id, so procedures 1 to 3 answer E_FAIL. Procedure 52 is left out because
    // with an unknown id it drives the debug dump, which DumpTest covers.
    uint32_t unknown = id + 1000;
    EXPECT_EQ(Call(1, {unknown, 1}), E_FAIL);
    EXPECT_EQ(Call(2, {unknown, 1}), E_FAIL);
    EXPECT_EQ(Call(3, {unknown, 1, 2}), E_FAIL);
}

TEST_F(AudioFilterTest, DestroyedFilterIsNoLongerFound)
{
    // Lives outside the inner block, so the id can still be looked up after the filter's
    // destruction, which alone has to take the entry out.
    long id = -1;
    {
        TestAudioFilter filter;
        ASSERT_EQ(filter.CreateAgent(24, -1), S_OK);
        id = filter.GetInstanceID();
    }
    EXPECT_EQ(FilterMap_Find(id), nullptr);
    EXPECT_EQ(Call(1, {uint32_t(id), 1}), E_FAIL);
}

// A temporary current directory for the dump files.
class DumpTest : public AudioFilterTest {
protected:
    // The dump opens its files relative to the current directory, so each test moves into a
    // directory of its own. The old directory is saved first for TearDown to return to.
    void SetUp() override
    {
        AudioFilterTest::SetUp();
        // mkdtemp writes the final name over the six X characters, so this has to be a writable
        // array and not a string constant.
        char pattern[] = "/tmp/audio_dump_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        void* block = pli_allocContinuousMemory("dumptest", 0x10000, nullptr, &physical_);
        ASSERT_NE(block, nullptr);
        cached_ = static_cast<uint8_t*>(block);
        ClearAck();
    }
    // Leaves the directory before deleting it, so the process is not left without a valid current
    // directory.
    void TearDown() override
    {
        EXPECT_EQ(chdir(cwd_), 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
        AudioFilterTest::TearDown();
    }
    uint32_t AckWord() { return pli_IPCReadULONG(cached_); }
    void ClearAck() { pli_IPCWriteULONG(cached_, 0); }
    std::string File(const std::string& name)
    {
        return host_file::Text(dir_ + "/" + name);
    }
    // Data lives at offset 0x100 of the block, the ack word at 0.
    uint32_t Data(const std::string& bytes)
    {
        // Each call overwrites the bytes of the one before. That works because Call waits for the
        // reply before the next piece is written. The block is 0x10000 bytes long, which leaves
        // 0xFF00 for data.
        memcpy(cached_ + 0x100, bytes.data(), bytes.size());
        return physical_ + 0x100;
    }

    std::string dir_;
    char cwd_[4096] = {};
    // The same block seen two ways: the test reads and writes through cached_, while the calls
    // carry physical_.
    uint8_t* cached_ = nullptr;
    uint32_t physical_ = 0;
};

TEST_F(DumpTest, UnknownIdOpensWritesAndClosesANumberedFile)
{
    constexpr uint32_t kAck = 0x20040529;
    uint32_t nobody = 0x7777;
    // Word 1 selects the action: 2 opens, 4 writes, 3 closes. For 2 and 3, word 2 is the file
    // number and word 3 the ack address. For 4, word 3 is the data address, word 4 the length and
    // word 5 the ack address.
    EXPECT_EQ(Call(52, {nobody, 2, 7, physical_}), S_OK);
    EXPECT_EQ(AckWord(), kAck);
    EXPECT_EQ(access((dir_ + "/7.ac3").c_str(), F_OK), 0);
    // Without clearing, the ack of the call before would still be there and the next check would
    // pass by itself.
    ClearAck();
    EXPECT_EQ(Call(52, {nobody, 4, 0, Data("hello "), 6, physical_}), S_OK);
    EXPECT_EQ(AckWord(), kAck);
    EXPECT_EQ(Call(52, {nobody, 4, 0, Data("world"), 5, 0}), S_OK);  // no ack address
    ClearAck();
    EXPECT_EQ(Call(52, {nobody, 3, 7, physical_}), S_OK);
    EXPECT_EQ(AckWord(), kAck);
    // Read after the close, when the data is sure to be in the file: 6 and 5 bytes, appended in
    // the order of the calls.
    EXPECT_EQ(File("7.ac3"), "hello world");

    // Without an open file a write only acknowledges.
    ClearAck();
    EXPECT_EQ(Call(52, {nobody, 4, 0, Data("lost"), 4, physical_}), S_OK);
    EXPECT_EQ(AckWord(), kAck);
    EXPECT_EQ(File("7.ac3"), "hello world");
}

TEST_F(DumpTest, UnknownTypeAndAddressesOutsideMemoryAnswerEFail)
{
    uint32_t nobody = 0x7777;
    // Type 5 is no known action, so no file is made and the ack word stays 0 although a good
    // address was given.
    EXPECT_EQ(Call(52, {nobody, 5, 8, physical_}), E_FAIL);
    EXPECT_NE(access((dir_ + "/8.ac3").c_str(), F_OK), 0);
    EXPECT_EQ(AckWord(), 0u);

    // Opens a file before the refused calls, so that a write let through by mistake would leave
    // bytes in 9.ac3.
    EXPECT_EQ(Call(52, {nobody, 2, 9, 0}), S_OK);
    // The first range ends at 0x0FFFFFF0 + 0x20 = 0x10000010. The length 0xFFFFFFFF is -1 as a
    // signed word. The ack addresses 0x0FFFFFFE, physical_ + 2 and 0x0FFFFFFD are not multiples of
    // 4.
    struct {
        std::vector<uint32_t> words;
    } refused[] = {
        {{nobody, 4, 0, 0x0FFFFFF0, 0x20, 0}},         // data passes the end of memory
        {{nobody, 4, 0, physical_, 0xFFFFFFFF, 0}},    // negative length
        {{nobody, 4, 0, physical_, 4, 0x0FFFFFFE}},    // ack not a whole aligned word
        {{nobody, 2, 10, physical_ + 2}},              // misaligned ack
        {{nobody, 3, 9, 0x0FFFFFFD}},
    };
    for (auto& c : refused) {
        SCOPED_TRACE(c.words[1]);
        EXPECT_EQ(Call(52, c.words), E_FAIL);
    }
    EXPECT_EQ(Call(52, {nobody, 3, 9, 0}), S_OK);
    EXPECT_EQ(File("9.ac3"), "");
    // The ack address is checked before the action is carried out, so the refused open made no
    // file.
    EXPECT_NE(access((dir_ + "/10.ac3").c_str(), F_OK), 0);
}

// An AC-3 stream made by ffmpeg and dumped in 1000-byte pieces is read back
// by ffprobe as AC-3.
TEST_F(DumpTest, DumpedAc3StreamIsAc3ToFfprobe)
{
    if (system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    // The relative name puts the source into the temporary directory, since SetUp has changed to
    // it. At 192 kbit/s, 0.3 seconds come to roughly 7200 bytes.
    ASSERT_EQ(system("ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=0.3 -c:a ac3 -b:a 192k "
                     "-f ac3 source.ac3"),
              0);
    std::string stream = File("source.ac3");
    // More than one piece is needed, or the test would not show that pieces are joined without a
    // gap.
    ASSERT_GT(stream.size(), 1000u);
    uint32_t nobody = 0x7777;
    ASSERT_EQ(Call(52, {nobody, 2, 12, 0}), S_OK);
    for (size_t at = 0; at < stream.size(); at += 1000) {
        // substr stops at the end of the stream, so the last piece may be shorter and its real
        // size is sent as the length.
        std::string piece = stream.substr(at, 1000);
        ASSERT_EQ(Call(52, {nobody, 4, 0, Data(piece), uint32_t(piece.size()), 0}), S_OK);
    }
    ASSERT_EQ(Call(52, {nobody, 3, 12, 0}), S_OK);
    EXPECT_EQ(File("12.ac3"), stream);
    FILE* probe = popen("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 12.ac3", "r");
    ASSERT_NE(probe, nullptr);
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof line, probe), nullptr);
    pclose(probe);
    // fgets keeps the line end, so it is part of the expected text.
    EXPECT_EQ(std::string(line), "ac3\n");
}

}  // namespace

}  // namespace audio_filter_test
