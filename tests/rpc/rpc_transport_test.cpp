// Client calls and the proxy over the simulated rings and DSP peers.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "rpc_fixture.h"
#include "tests/common/console_capture.h"
#include "tests/common/eventually.h"

namespace rpc_transport_test {

namespace {

// Drives RPC traffic both ways over the simulated rings. For client calls, callRPCStub writes a
// request, the peer answers, and a proxy reader copies the reply to the caller and wakes it with
// SIGUSR1; for served calls, the peer sends and the proxy dispatches and replies. Task id and
// context tie a reply to its call, so the tests read both from the ring logs. Faults and canned
// answers are set on the peer before the call they are meant for. The last tests cover the
// registry, bare ring access without a proxy, and errors that end the process.
bool_t long_arg(XDR* x, void* p) { return xdr_long(x, static_cast<int32_t*>(p)); }
bool_t status_result(XDR* x, void* p) { return xdr_HRESULT(x, static_cast<HRESULT*>(p)); }
bool_t status_long_result(XDR* x, void* p) { return xdr_RPC_STATUS_LONG(x, static_cast<RPC_STATUS_LONG*>(p)); }

const RPC_STUB kVideoCreate = {100, long_arg, 4, status_result, 4};
// The size of 1 that goes with xdr_void never reaches the wire: the header announces 0 bytes and
// no payload follows.
const RPC_STUB kVoid = {3210, xdr_void, 1, status_result, 4};
const RPC_STUB kEcho = {3300, long_arg, 4, status_result, 4};
// The result is two words, a status and a long, hence 8 bytes.
const RPC_STUB kCreate = {10, long_arg, 4, status_long_result, 8};

sim::RpcBytes bytes(std::initializer_list<uint32_t> words)
{
    sim::RpcBytes b;
    for (uint32_t w : words)
        sim::rpc_append_word(b, w);
    return b;
}

// The video agent answers procedure 3300 with its argument as the status.
void echo_argument(sim::DspPeer& peer)
{
    // The iterator range needs at least 4 argument bytes; kEcho sends exactly 4.
    peer.set_answer(3300, [](const sim::RpcBytes& args) { return sim::RpcBytes(args.begin(), args.begin() + 4); });
}

TEST_F(RpcTest, WaitingCallWritesTheRequestAndReadsTheReplyByteForByte)
{
    CLNT clnt;
    prepareCLNT(&clnt, RPC_BLOCK | RPC_INTR_RING, 100, 0);
    // Four different bytes, so that a wrong byte order on the wire would show.
    int32_t tve = 0x01020304;
    auto* status = static_cast<HRESULT*>(callRPCStub(kVideoCreate, &tve, &clnt));
    ASSERT_NE(status, nullptr);
    // Null and RPC_CALL_FAILED are different outcomes: a call that does not wait returns null, a
    // failed one the marker, which is no heap block and must not be freed. Any other result
    // belongs to the caller, who frees it.
    ASSERT_NE(static_cast<void*>(status), RPC_CALL_FAILED);
    EXPECT_EQ(*status, S_OK);
    free(status);

    auto sent = ring(5).log();
    ASSERT_EQ(sent.size(), 1u);
    const sim::RpcBytes& req = sent[0];
    ASSERT_EQ(req.size(), 28u);
    uint32_t task = sim::rpc_word(req, 12);
    // Task and context are only known at run time. They are taken from the request and put into
    // the expected bytes, so the reply has to repeat the same two values.
    uint32_t context = sim::rpc_word(req, 20);
    EXPECT_EQ(task, rpcTaskID());
    EXPECT_NE(context, 0u);
    // The header words are program, version, procedure, task id, payload size and context. The
    // argument follows at byte 24.
    EXPECT_EQ(req, bytes({100, 0, 100, task, 4, context, 0x01020304}));

    auto replies = ring(7).log();
    ASSERT_EQ(replies.size(), 1u);
    // The reply's own header has task 0; the caller's task id travels as the first payload word,
    // ahead of the status.
    EXPECT_EQ(replies[0], bytes({99, 99, 0, 0, 8, context, task, S_OK}));
    EXPECT_EQ(pendingRPCCount(), 0u);

    // The peer's own log holds both messages, byte for byte.
    auto log = video().log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].toDsp);
    EXPECT_EQ(log[0].ring, 5);
    EXPECT_EQ(log[0].bytes, req);
    EXPECT_FALSE(log[1].toDsp);
    EXPECT_EQ(log[1].ring, 7);
    EXPECT_EQ(log[1].bytes, replies[0]);
}

TEST_F(RpcTest, FlagsPickTheWriteRing)
{
    // Bit 4 picks the audio rings and bit 2 the interrupt ring of the pair: 6 gives ring 1, 4
    // gives ring 0, 2 gives ring 5 and 0 gives ring 4.
    struct {
        uint32_t flags;
        int ring;
    } cases[] = {{3, 5}, {7, 1}, {4, 0}, {0, 4}, {2, 5}, {6, 1}};
    for (auto c : cases) {
        SCOPED_TRACE(c.flags);
        // Flags 3 and 2 share ring 5, and 7 and 6 share ring 1, so the log is compared with its
        // length before the call.
        size_t before = ring(c.ring).log().size();
        CLNT clnt;
        prepareCLNT(&clnt, c.flags, (c.flags & RPC_AUDIO_CPU) ? 201 : 100, 0);
        int32_t arg = 1;
        void* r = callRPCStub(kVideoCreate, &arg, &clnt);
        ASSERT_NE(r, RPC_CALL_FAILED);
        auto log = ring(c.ring).log();
        ASSERT_EQ(log.size(), before + 1);
        if (c.flags & RPC_BLOCK) {
            EXPECT_NE(r, nullptr);
            free(r);
        } else {
            // No wait: no task id, no context, no result.
            EXPECT_EQ(r, nullptr);
            EXPECT_EQ(sim::rpc_word(log.back(), 12), 0u);
            EXPECT_EQ(sim::rpc_word(log.back(), 20), 0u);
        }
    }
    // Calls that did not wait must leave no pending entry either.
    EXPECT_EQ(pendingRPCCount(), 0u);
}

TEST_F(RpcTest, ProcedureWithoutArgumentsSendsTheHeaderOnly)
{
    CLNT clnt;
    prepareCLNT(&clnt, 3, 100, 0);
    void* r = callRPCStub(kVoid, nullptr, &clnt);
    ASSERT_NE(r, RPC_CALL_FAILED);
    free(r);
    auto log = ring(5).log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].size(), 24u);
    EXPECT_EQ(sim::rpc_word(log[0], 16), 0u);
}

TEST_F(RpcTest, ShortWriteFailsWithoutWaitingOrLeaking)
{
    ring(5).fail_writes(10);
    CLNT clnt;
    prepareCLNT(&clnt, 3, 100, 0);
    int32_t arg = 0;
    EXPECT_EQ(callRPCStub(kVideoCreate, &arg, &clnt), RPC_CALL_FAILED);
    // The failed call has to give its context back itself, as no reply will ever come to retire
    // it.
    EXPECT_EQ(pendingRPCCount(), 0u);
    // The next call goes through.
    void* r = callRPCStub(kVideoCreate, &arg, &clnt);
    ASSERT_NE(r, RPC_CALL_FAILED);
    EXPECT_EQ(*static_cast<HRESULT*>(r), S_OK);
    free(r);
}

TEST_F(RpcTest, LateReplyWakesTheWaitingCaller)
{
    video().inject(sim::DspPeer::Fault::HoldReply);
    // Taken here because ThreadId() inside the lambda would name the releaser, not the thread that
    // sleeps.
    const pid_t callerTid = ThreadId();
    std::thread releaser([callerTid] {
        EXPECT_TRUE(Eventually([] { return sim::video_dsp().held() != 0; }));
        // The reply comes once the caller sleeps in its wait.
        Eventually([&] { return ThreadBlocked(callerTid, SYS_rt_sigsuspend); });
        sim::video_dsp().release_held();
    });
    CLNT clnt;
    prepareCLNT(&clnt, 3, 100, 0);
    int32_t arg = 0;
    auto* r = static_cast<RPC_STATUS_LONG*>(callRPCStub(kCreate, &arg, &clnt));
    // Joined before the first ASSERT: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the process.
    releaser.join();
    ASSERT_NE(static_cast<void*>(r), RPC_CALL_FAILED);
    EXPECT_EQ(r->status, S_OK);
    EXPECT_EQ(r->value, 1);
    free(r);
}

TEST_F(RpcTest, ReplyDeliveredBeforeTheWaitStillWakesTheCaller)
{
    // The steps of a waiting call are made one by one here, so that the test can hold back
    // waitReply() until the reply is already in. callRPCStub leaves no such gap to look into.
    CLNT clnt;
    prepareCLNT(&clnt, 3, 100, 0);
    HRESULT result = 0;
    XDR_RPC_STRUCT header;
    prepareRPCHeader(&header, &clnt, &result, sizeof result);
    int32_t arg = 0;
    // SIGUSR1 is blocked once the request is out. If it were open, a quick reply's signal would be
    // handled before waitReply() and the wait would miss it.
    ASSERT_EQ(sendRPCRequest(&header, 100, clnt.flags, long_arg, &arg, 4), 0);
    // The reply is copied and the wake-up sent while SIGUSR1 is blocked: it
    // waits, pending, for the caller.
    EXPECT_TRUE(Eventually([] {
        // sigpending reports on the thread that calls it, so this check has to run in the caller's
        // own thread.
        sigset_t pending;
        return sigpending(&pending) == 0 && sigismember(&pending, SIGUSR1) == 1;
    }));
    waitReply();
    // The context is retired by hand, since no stub does it here; the 4 matches the four bytes of
    // the result.
    EXPECT_EQ(releaseRPCContext(header.context), 4u);
    EXPECT_EQ(rpc_be32(&result), S_OK);  // still in wire form until decoded
}

TEST_F(RpcTest, StrayWakeUpsDoNotEndTheWait)
{
    video().inject(sim::DspPeer::Fault::HoldReply);
    // Two names for the same thread: pthread_kill takes the pthread_t, ThreadBlocked the kernel's
    // thread id.
    pthread_t caller = pthread_self();
    const pid_t callerTid = ThreadId();
    std::thread disturber([caller, callerTid] {
        EXPECT_TRUE(Eventually([] { return sim::video_dsp().held() != 0; }));
        // Pending SIGUSR1 signals do not queue up: five sent in a row could merge into one.
        // Waiting for the sleep before each of them makes them separate wake-ups, after which the
        // caller must find no reply and sleep again.
        for (int i = 0; i < 5; ++i) {
            // Each wake-up comes while the caller sleeps in its wait.
            Eventually([&] { return ThreadBlocked(callerTid, SYS_rt_sigsuspend); });
            pthread_kill(caller, SIGUSR1);
        }
        sim::video_dsp().release_held();
    });
    CLNT clnt;
    prepareCLNT(&clnt, 3, 100, 0);
    int32_t arg = 0;
    auto* r = static_cast<RPC_STATUS_LONG*>(callRPCStub(kCreate, &arg, &clnt));
    disturber.join();
    ASSERT_NE(static_cast<void*>(r), RPC_CALL_FAILED);
    EXPECT_EQ(r->status, S_OK);
    EXPECT_EQ(r->value, 1);
    free(r);
}

TEST_F(RpcTest, FourConcurrentCallersEachGetTheirOwnResult)
{
    echo_argument(video());
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([t, &wrong] {
            CLNT clnt;
            prepareCLNT(&clnt, 3, 100, 0);
            for (int i = 0; i < 50; ++i) {
                // Every value is unique: thread 2 sends 2007 in its call 7, and 50 calls never
                // reach the next thread's thousand. A reply handed to the wrong caller therefore
                // shows as a wrong status.
                int32_t arg = t * 1000 + i;
                auto* r = static_cast<HRESULT*>(callRPCStub(kEcho, &arg, &clnt));
                // The failure marker is tested first, since *r may only be read from a real
                // result.
                if (static_cast<void*>(r) == RPC_CALL_FAILED || r == nullptr || int32_t(*r) != arg)
                    ++wrong;
                if (static_cast<void*>(r) != RPC_CALL_FAILED)
                    free(r);
            }
        });
    }
    for (auto& c : callers)
        c.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(pendingRPCCount(), 0u);
}

TEST_F(RpcTest, ShortResultDecodesToAFailureStatus)
{
    video().inject(sim::DspPeer::Fault::ShortResult);
    CLNT clnt;
    prepareCLNT(&clnt, 3, 100, 0);
    int32_t arg = 0;
    auto* r = static_cast<RPC_STATUS_LONG*>(callRPCStub(kCreate, &arg, &clnt));
    // A reply that is too short still ends the wait and counts as an answered call. The failure
    // shows in the decoded status, with the value left at 0.
    ASSERT_NE(static_cast<void*>(r), RPC_CALL_FAILED);
    EXPECT_EQ(r->status, E_FAIL);
    EXPECT_EQ(r->value, 0);
    free(r);
}

TEST_F(RpcTest, RepliesForUnknownOrRetiredContextsAreDropped)
{
    CLNT clnt;
    prepareCLNT(&clnt, 3, 100, 0);
    int32_t arg = 0;
    void* first = callRPCStub(kVideoCreate, &arg, &clnt);
    ASSERT_NE(first, RPC_CALL_FAILED);
    free(first);
    // The first call is over, so its context is no longer pending; a reply that names it must find
    // nobody.
    uint32_t retired = sim::rpc_word(ring(5).log().back(), 20);

    // While the next call waits, forged replies arrive: one for the retired
    // call, one for a context nobody issued, one naming the wrong task.
    video().inject(sim::DspPeer::Fault::HoldReply);
    // Starts before the forger, which reads the captured text while it runs.
    ConsoleCapture console;
    std::thread forger([retired, &console] {
        EXPECT_TRUE(Eventually([] { return sim::video_dsp().held() != 0; }));
        // Once a reply is held, the last request on ring 5 is the one the main thread is waiting
        // on, so this is the live context.
        uint32_t live = sim::rpc_word(sim::rpc_ring(5).log().back(), 20);
        uint32_t task = sim::rpc_word(sim::rpc_ring(5).log().back(), 12);
        // Each pair is a context and a task id. The third has the right context and only the task
        // is off by one, so matching by context alone would accept it.
        const uint32_t forged[][2] = {{retired, task}, {0xDEAD0000, task}, {live, task + 1}};
        for (auto& f : forged) {
            sim::RpcBytes m = sim::rpc_header_bytes(99, 99, 0, 0, 8, f[0]);
            sim::rpc_append_word(m, f[1]);
            // A status that the real reply does not carry: if a forged message were taken, the
            // caller would get 0x12345678 instead of S_OK.
            sim::rpc_append_word(m, 0x12345678);
            sim::video_dsp().send_raw(true, m);
        }
        // The real reply comes once the last of the three is dropped.
        char last[96];
        snprintf(last, sizeof last, "drop reply: no pending call 0x%x of task %u\n", live, task + 1);
        // Seen on the console, or given up after 2 s: the call's answer is
        // what the test checks.
        Eventually([&] { return console.Text().find(last) != std::string::npos; }, std::chrono::seconds(2));
        sim::video_dsp().release_held();
    });
    auto* r = static_cast<HRESULT*>(callRPCStub(kVideoCreate, &arg, &clnt));
    forger.join();
    // Ends only after the join, because the forger may still be reading the console until then.
    console.End();
    ASSERT_NE(static_cast<void*>(r), RPC_CALL_FAILED);
    EXPECT_EQ(*r, S_OK);
    free(r);
}

TEST_F(RpcTest, OversizeReplyIsCutToTheResultSize)
{
    // The answer is 64 bytes for a result of 4. The first four bytes give 0x10101010; copying the
    // rest would run past the caller's buffer.
    video().set_answer(3300, [](const sim::RpcBytes&) { return sim::RpcBytes(64, 0x10); });
    CLNT clnt;
    prepareCLNT(&clnt, 3, 100, 0);
    int32_t arg = 0;
    auto* r = static_cast<HRESULT*>(callRPCStub(kEcho, &arg, &clnt));
    ASSERT_NE(static_cast<void*>(r), RPC_CALL_FAILED);
    EXPECT_EQ(*r, 0x10101010u);
    free(r);
}

// ---- calls of the DSPs into the system ---------------------------------------------

sim::DspCall served(uint32_t program, uint32_t procedure, sim::RpcBytes payload, uint32_t context,
                    bool interrupt = true, uint32_t task = 0x77)
{
    sim::DspCall c;
    c.program = program;
    c.procedure = procedure;
    c.taskID = task;
    c.context = context;
    c.payload = std::move(payload);
    // Picks the ring the DSP writes to: the interrupt ring (3 for audio, 7 for video) when true,
    // the poll ring (2 or 6) when false.
    c.interrupt = interrupt;
    return c;
}

TEST_F(RpcTest, ServedCallsAreAnsweredOnTheWriteRingOfTheSameKind)
{
    // in is the ring the DSP writes and out the one the proxy answers on, two below it: 3 goes to
    // 1, 2 to 0, 6 to 4 and 7 to 5.
    struct {
        sim::DspPeer* peer;
        bool interrupt;
        int in;
        int out;
        uint32_t program;
        uint32_t procedure;
    } cases[] = {
        {&audio(), true, 3, 1, 202, 26}, {&audio(), false, 2, 0, 202, 26},
        {&video(), false, 6, 4, 300, 11}, {&video(), true, 7, 5, 300, 11},
    };
    uint32_t context = 0x100;
    for (auto& c : cases) {
        SCOPED_TRACE(c.in);
        context += 0x10;
        auto reply = call(*c.peer, served(c.program, c.procedure, word(1), context, c.interrupt));
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(*reply, bytes({99, 99, 0, 0, 8, context, 0x77, S_OK}));
        EXPECT_EQ(ring(c.out).log().back(), *reply);
        // A header of 24 bytes and one argument word.
        EXPECT_EQ(ring(c.in).log().back().size(), 28u);
    }
}

TEST_F(RpcTest, ServedCallWithoutTaskGetsNoReply)
{
    auto reply = call(audio(), served(202, 26, word(1), 0x300, true, 0), 200);
    EXPECT_FALSE(reply.has_value());
    // The wait above only looks for context 0x300. The empty log shows that nothing at all was
    // written to the ring that would carry the answer.
    EXPECT_TRUE(ring(1).log().empty());
}

TEST_F(RpcTest, BrokenMessagesAreConsumedAndTheNextCallIsServed)
{
    struct Case {
        const char* what;
        sim::DspCall call;
    };
    std::vector<Case> cases;
    cases.push_back({"unknown program", served(555, 1, word(1), 0x401)});
    cases.push_back({"unknown version", served(300, 11, word(1), 0x402)});
    cases.back().call.version = 3;
    cases.push_back({"unknown procedure", served(300, 13, word(1), 0x403)});
    cases.push_back({"short payload", served(300, 11, word(1), 0x404)});
    // The header announces 8 payload bytes but only the 4 of word(1) follow.
    cases.back().call.announcedSize = 8;
    cases.push_back({"short header", served(300, 11, {}, 0x405)});
    // 10 bytes are less than the 24 of a full header, so there are no complete fields to dispatch
    // on.
    cases.back().call.headerBytes = 10;
    cases.push_back({"oversize payload", served(300, 11, sim::RpcBytes(RPC_MAX_PARAMETER_SIZE + 100, 1), 0x406)});
    cases.push_back({"empty message", served(300, 11, {}, 0x407)});
    cases.back().call.headerBytes = 0;
    // Both kinds of ring have a reader of their own, so each broken message is sent to ring 7 and
    // then to ring 6.
    for (bool interrupt : {true, false}) {
        for (Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (interrupt ? " (interrupt)" : " (poll)"));
            c.call.interrupt = interrupt;
            EXPECT_FALSE(call(video(), c.call, 100).has_value());
            // Goes to the same ring as the broken message: bytes left over from that one would be
            // taken for this call's header.
            auto next = call(video(), served(300, 11, word(1), 0x500, interrupt));
            ASSERT_TRUE(next.has_value());
            EXPECT_EQ(sim::rpc_word(*next, 28), S_OK);
        }
    }
}

TEST_F(RpcTest, LongerPayloadIsReadWholeAndDecodedFromItsStart)
{
    // Procedure 11 takes one word, the 7. The second word must still be read off the ring, or the
    // next call would begin in the middle of this one.
    sim::RpcBytes payload = word(7);
    sim::RpcBytes extra = word(0xABCDEF);
    payload.insert(payload.end(), extra.begin(), extra.end());
    auto reply = call(video(), served(300, 11, payload, 0x600));
    ASSERT_TRUE(reply.has_value());
    auto next = call(video(), served(300, 11, word(1), 0x601));
    ASSERT_TRUE(next.has_value());
}

TEST_F(RpcTest, ExitStopsTheReaders)
{
    // Counted while the readers still run; the test thread and any others are in both counts, so
    // only the difference of 6 matters.
    const size_t before = ThreadCount();
    EXPECT_EQ(exitRPCProxy(), 1);
    // The six readers have ended: nothing reads the rings any more.
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == before - 6; })) << ThreadCount() << " of " << before;
    video().send(served(300, 11, word(1), 0x700));
    // Ring 7 is where the video DSP's interrupt calls arrive; with no reader left, the message
    // stays there.
    EXPECT_EQ(ring(7).queued(), 1u);
}

TEST_F(RpcTest, ASecondStartKeepsTheRunningProxy)
{
    // The second registry is not taken: its node stays the caller's.
    RPC_PROGRAM_NODE* other = registerRPCProgram(nullptr, 4000, 0, nullptr);
    size_t before = ThreadCount();
    // Returns 1 just as a first start does, so the result does not tell whether the registry was
    // taken.
    EXPECT_EQ(initRPCProxy(other), 1);
    EXPECT_EQ(ThreadCount(), before);  // no second set of readers
    freeRPCRegistry(other);
    // The running readers still serve the first registry.
    auto reply = call(video(), served(300, 11, word(1), 0x710));
    EXPECT_TRUE(reply.has_value());
}

// ---- registry, opening, ring reads -------------------------------------------------------

void dispatch_a(const XDR_RPC_STRUCT*, uint32_t, pthread_mutex_t*) {}
// A second function, so that the node's pointer tells which registration it holds.
void dispatch_b(const XDR_RPC_STRUCT*, uint32_t, pthread_mutex_t*) {}

TEST(RpcRegistry, SecondRegistrationIsRefusedAndTheRegistryKeepsItsOrder)
{
    RPC_PROGRAM_NODE* head = registerRPCProgram(nullptr, 98, 0, dispatch_a);
    head = registerRPCProgram(head, 300, 0, dispatch_a);
    head = registerRPCProgram(head, 202, 0, dispatch_a);
    ConsoleCapture console;
    // Kept apart from head, so that the refused call can be shown to return the registry
    // unchanged.
    RPC_PROGRAM_NODE* again = registerRPCProgram(head, 300, 0, dispatch_b);
    EXPECT_NE(console.End().find("(register error! program and version has been registered "),
              std::string::npos);
    EXPECT_EQ(again, head);
    head = registerRPCProgram(head, 300, 1, dispatch_b);  // another version is another program
    std::vector<std::pair<uint32_t, uint32_t>> order;
    for (RPC_PROGRAM_NODE* n = head; n != nullptr; n = n->next)
        order.push_back({n->program, n->version});
    EXPECT_EQ(order, (std::vector<std::pair<uint32_t, uint32_t>>{{98, 0}, {300, 0}, {202, 0}, {300, 1}}));
    // The second node is 300 version 0, and it still has the handler of the first registration.
    EXPECT_EQ(head->next->dispatch, dispatch_a);
    freeRPCRegistry(head);
}

// Has a board but starts no proxy: no reader threads compete with the test for messages on the
// rings.
class RpcRingTest : public BoardTest {};

// The write rings stay open for the life of the process: the first opening
// is watched in a process of its own, where no earlier test opened them.
TEST_F(RpcRingTest, OpeningTheWriteSideTwiceOpensNothing)
{
    // The block runs in a child process, which can only report through its exit code: 0 when the
    // first opening added four devices and the second none.
    EXPECT_EXIT(
        {
            size_t before = board().devices().open_count();
            bool first = rpcstubapi::openRPC() == 0 && board().devices().open_count() == before + 4;
            bool second = rpcstubapi::openRPC() == 0 && board().devices().open_count() == before + 4;
            _exit(first && second ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(RpcRingTest, EmptyRingsReturnAtOnce)
{
    ASSERT_EQ(rpcapi::openRPC(), 0);
    uint8_t buf[24];
    // Poll ring: nothing, at once.
    EXPECT_EQ(readRPCRing(0, buf, 24), 0);
    // A poll ring reports emptiness as 0, while the non-blocking interrupt ring below gives -1
    // with EAGAIN. Callers have to tell the two apart.
    EXPECT_EQ(readRPCRing(RPC_AUDIO_CPU, buf, 24), 0);
    // Interrupt ring read without RPC_BLOCK is non-blocking.
    errno = 0;
    EXPECT_EQ(readRPCRing(RPC_INTR_RING, buf, 24), -1);
    EXPECT_EQ(errno, EAGAIN);
    // A message is read header first, then payload, never across messages.
    sim::RpcBytes m = bytes({1, 2, 3, 4, 5, 6, 7});
    sim::rpc_ring(7).push(m);
    sim::rpc_ring(7).push(bytes({9}));
    EXPECT_EQ(readRPCRing(RPC_INTR_RING | RPC_BLOCK, buf, 24), 24);
    // The first message is 28 bytes, so 4 remain after the header. The read asks for 24 and still
    // stops there, although the second message is already queued.
    EXPECT_EQ(readRPCRing(RPC_INTR_RING | RPC_BLOCK, buf, 24), 4);
    EXPECT_EQ(rpc_be32(buf), 7u);
    EXPECT_EQ(readRPCRing(RPC_INTR_RING, buf, 24), 4);
    EXPECT_EQ(rpc_be32(buf), 9u);
    rpcapi::closeRPC();
}

TEST_F(RpcRingTest, RingResetClearsTheRings)
{
    // Something has to be queued first, or an empty ring would prove nothing about the reset.
    sim::rpc_ring(6).push(bytes({1}));
    pli_resetRPC();
    EXPECT_EQ(sim::rpc_ring(6).queued(), 0u);
    EXPECT_EQ(board().rpc_control().resets(), 1u);
}

TEST_F(RpcRingTest, WaitWithoutARecordReportsAndReturns)
{
    ASSERT_EQ(rpcstubapi::openRPC(), 0);
    ConsoleCapture console;
    // A new thread has made no call and so has no record; the test's own thread may have one from
    // earlier calls.
    std::thread t([] { waitReply(); });
    t.join();
    EXPECT_EQ(console.End(), "**********Error in waitReply**********");
}

TEST_F(RpcRingTest, WakeUpWithoutARecordReportsFromTheHandler)
{
    ASSERT_EQ(rpcstubapi::openRPC(), 0);  // sig_none handles SIGUSR1
    ConsoleCapture console;
    std::thread t([] {
        // A new thread inherits the signal mask of its creator. Were SIGUSR1 blocked there, the
        // signal would stay pending and the handler would not run.
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
        pthread_kill(pthread_self(), SIGUSR1);  // delivered before the call returns
    });
    t.join();
    EXPECT_EQ(console.End(), "**********Error in sig_none**********\n");
}

TEST(RpcDeath, ArgumentsThatDoNotEncodeEndTheProcess)
{
    // The argument is a 4-byte long but the size given is 3, so the encoding fails and the process
    // exits with 1.
    EXPECT_EXIT(
        {
            XDR_RPC_STRUCT h = {};
            int32_t value = 1;
            sendRPCRequest(&h, 1, 0, long_arg, &value, 3);
        },
        testing::ExitedWithCode(1), "");
}

TEST(RpcDeath, MissingRingEndsTheProcess)
{
    // The node is removed in the child process only, so the board of the tests that follow keeps
    // its ring 2.
    EXPECT_EXIT(
        {
            sim::Board::get().devices().remove_node("/dev/rpc2");
            rpcapi::openRPC();
        },
        testing::ExitedWithCode(255), "");
}

}  // namespace

}  // namespace rpc_transport_test
