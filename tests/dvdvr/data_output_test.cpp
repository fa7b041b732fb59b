// The data output writer: samples written at the position, the end of a
// recording at the announced count or an early end marker, failed writes
// counted into one disc-error report, dropped data, and a socket output.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "authoring_fixture.h"
#include "tests/common/eventually.h"

namespace data_output_test {

namespace {

class ProbeOutput : public CFileDataOutput {
public:
    ProbeOutput() : CFileDataOutput(16) {}
    uint64_t Position() const { return m_ullPosition.load(); }
    uint32_t Failures() const { return m_failCount.load(); }
};

class DataOutputTest : public AuthoringTest {
protected:
    static constexpr const char* kFile = "/hdd/out.ts";

    void SetUp() override
    {
        AuthoringTest::SetUp();
        owner_ = new CFileAuthoring;
        char name[] = "FileAuthoring";
        flow_.AddFilter(owner_, name);
        console([&] { file_ = GFileOpen(kFile, O_RDWR | O_CREAT, GFILE_TYPE_ARRAY); });
        ASSERT_NE(file_, nullptr);
        writer_ = new ProbeOutput;
        writer_->Start(owner_);
        writer_->SetOutput(file_);
    }

    void TearDown() override
    {
        Finish();
        flow_.RemoveFilter(owner_);
        delete owner_;
        AuthoringTest::TearDown();
    }

    // Ends the writer and closes the file (it takes its plain name).
    void Finish()
    {
        delete writer_;
        writer_ = nullptr;
        if (file_ != nullptr)
            console([&] { GFileClose(file_); });
        file_ = nullptr;
    }

    // Returns once the writer has taken everything queued before: a switch
    // of the output waits for that.
    void Drain()
    {
        writer_->ClearOutput();
        writer_->SetOutput(file_);
    }

    void Deliver(const std::string& bytes)
    {
        IMediaSample* s = Sample(bytes);
        writer_->Deliver(s);
        s->Release();
    }

    // A write fault on the recording: `times` short writes from the `at`-th on.
    static void ShortWrites(int at, int times)
    {
        sim::IoFault f;
        f.call = sim::StoreCall::Write;
        f.prefix = "/hdd/out";
        f.error = 0;
        f.short_bytes = 100;
        f.at = at;
        f.times = times;
        storage().add_fault(f);
    }

    AuthoringFlow flow_;
    CFileAuthoring* owner_ = nullptr;
    GFile* file_ = nullptr;
    ProbeOutput* writer_ = nullptr;
};

TEST_F(DataOutputTest, WritesAtThePositionAndStopsAtTheAnnouncedCount)
{
    const std::string a = pattern(kBlock, 1), b = pattern(2 * kBlock, 2), c = pattern(kBlock + 100, 3);
    writer_->SetPosition(kBlock);
    // Three samples of 1, 2 and 1 blocks (the last one's extra bytes count no
    // block), then the end marker.
    writer_->SetExpectedBlocks(4);
    console([&] {
        Deliver(a);
        Deliver(b);
        Deliver(c);
        Deliver("");
        EXPECT_EQ(EventsToStop(flow_), std::vector<long>{FE_RECORD_STOP});
        // The count was reached and reset: the marker behind it does nothing.
        Drain();
        EXPECT_EQ(QueuedEvents(flow_), std::vector<long>{});
        writer_->SetExpectedBlocks(1);
        Deliver(a);
        EXPECT_EQ(EventsToStop(flow_), std::vector<long>{FE_RECORD_STOP});
    });
    EXPECT_EQ(writer_->Position(), kBlock + a.size() + b.size() + c.size() + a.size());
    Finish();
    EXPECT_EQ(get_file(kFile), std::string(kBlock, '\0') + a + b + c + a);
}

TEST_F(DataOutputTest, AnEarlyEndMarkerForcesTheStop)
{
    writer_->SetExpectedBlocks(5);
    const std::string out = console([&] {
        Deliver(pattern(3 * kBlock, 4));
        Deliver("");
        EXPECT_EQ(EventsToStop(flow_), std::vector<long>{FE_RECORD_STOP});
    });
    EXPECT_NE(out.find("Something wrong between VOBU size and data size...\nForce Record stop!!!!!\n"
                       "Desired size is 5 and received size is 3\n"),
              std::string::npos)
        << out;
}

// Ten failed writes give one disc error; failures that no report covered
// (fewer than ten since the last one, or one the flow refused), a failed
// last write among them, give one more at the end, before the stop.
TEST_F(DataOutputTest, FailedWritesGiveOneDiscErrorPerTenAndTheRestAtTheEnd)
{
    struct Case {
        int first;     // the first failing write
        int failures;  // writes failing from there
        bool refuseReport;
        std::vector<long> events;
        size_t refused;  // reports the flow refused
    };
    const Case cases[] = {
        {1, 9, false, {FE_RECORD_DISC_ERROR, FE_RECORD_STOP}, 0},
        {1, 10, false, {FE_RECORD_DISC_ERROR, FE_RECORD_STOP}, 0},
        {1, 21, false, {FE_RECORD_DISC_ERROR, FE_RECORD_DISC_ERROR, FE_RECORD_DISC_ERROR, FE_RECORD_STOP}, 0},
        // The recording's last write.
        {12, 1, false, {FE_RECORD_DISC_ERROR, FE_RECORD_STOP}, 0},
        // A refused report leaves the count past ten: the eleventh and later
        // failures report nothing more until the end tries again.
        {1, 25, true, {FE_RECORD_STOP}, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.failures);
        storage().reset();
        ShortWrites(k.first, k.failures);
        flow_.Refuse(FE_RECORD_DISC_ERROR, k.refuseReport ? -1 : 0);
        const int samples = k.first - 1 + k.failures + (k.first == 1 ? 2 : 0);
        writer_->SetExpectedBlocks(uint32_t(samples));
        std::vector<long> events;
        const std::string out = console([&] {
            for (int i = 0; i < samples; ++i)
                Deliver(pattern(kBlock, unsigned(i)));
            events = EventsToStop(flow_);
        });
        EXPECT_EQ(events, k.events);
        EXPECT_EQ(Count(out, "Write file error!!!! m_failCount: "), size_t(k.failures));
        EXPECT_EQ(Count(out, "notify FE_RECORD_DISC_ERROR Fail!!!!!!! "), k.refused);
        // The end of the recording clears the count.
        EXPECT_EQ(writer_->Failures(), 0u);
    }
}

// What the recording wrote is synced before its end is reported: a sync
// that fails is reported as a disc error before the stop.
TEST_F(DataOutputTest, ASyncThatFailsAtTheEndIsReported)
{
    storage().add_fault({sim::StoreCall::Fsync, "/hdd/out", EIO});
    writer_->SetExpectedBlocks(2);
    std::vector<long> events;
    const std::string out = console([&] {
        Deliver(pattern(kBlock, 1));
        Deliver(pattern(kBlock, 2));
        events = EventsToStop(flow_);
    });
    EXPECT_EQ(events, (std::vector<long>{FE_RECORD_DISC_ERROR, FE_RECORD_STOP}));
    EXPECT_GE(storage().calls(sim::StoreCall::Fsync, "/hdd/out"), 1);
    EXPECT_EQ(Count(out, "Sync file error!!!!"), 1u) << out;
}

TEST_F(DataOutputTest, DroppedDataAdvancesThePositionUntilTheRecordingEnds)
{
    const std::string a = pattern(kBlock, 5), b = pattern(kBlock, 6), c = pattern(kBlock, 7);
    ShortWrites(1, -1);  // a dropped sample is never written, so never fails
    writer_->SetDropData(1);
    writer_->SetExpectedBlocks(2);
    std::string out = console([&] {
        Deliver(a);
        Deliver(b);
        EXPECT_EQ(EventsToStop(flow_), std::vector<long>{FE_RECORD_STOP});
    });
    EXPECT_EQ(Count(out, "drop data\n"), 2u);
    EXPECT_EQ(Count(out, "Write file error"), 0u);
    EXPECT_EQ(writer_->Position(), 2u * kBlock);
    // The end reset the flag: the next recording is written behind the gap.
    storage().reset();
    writer_->SetExpectedBlocks(1);
    out = console([&] {
        Deliver(c);
        EXPECT_EQ(EventsToStop(flow_), std::vector<long>{FE_RECORD_STOP});
    });
    EXPECT_EQ(Count(out, "drop data"), 0u);
    Finish();
    EXPECT_EQ(get_file(kFile), std::string(2 * kBlock, '\0') + c);
}

TEST_F(DataOutputTest, AnEmptySampleWithoutAnnouncedCountChangesNothing)
{
    const std::string a = pattern(kBlock, 8);
    console([&] {
        Deliver("");
        Drain();
        writer_->SetExpectedBlocks(1);
        Deliver(a);
        EXPECT_EQ(EventsToStop(flow_), std::vector<long>{FE_RECORD_STOP});
    });
    EXPECT_EQ(writer_->Position(), a.size());
    EXPECT_EQ(QueuedEvents(flow_), std::vector<long>{});
}

TEST_F(DataOutputTest, AStopTheFlowRefusesIsTriedFiveTimes)
{
    flow_.Refuse(FE_RECORD_STOP, 6);
    writer_->SetExpectedBlocks(1);
    const std::string out = console([&] {
        Deliver(pattern(kBlock, 9));
        // Five tries of the first recording's stop...
        EXPECT_TRUE(Eventually([&] { return flow_.Refusals(FE_RECORD_STOP) == 1; }));
        // ...then the writer waits for the next recording, whose stop gets
        // through at its second try.
        writer_->SetExpectedBlocks(1);
        Deliver(pattern(kBlock, 10));
        EXPECT_EQ(EventsToStop(flow_), std::vector<long>{FE_RECORD_STOP});
    });
    EXPECT_EQ(Count(out, "Send FE_RECORD_STOP Fail!!!!\n"), 6u);
    EXPECT_EQ(flow_.Refusals(FE_RECORD_STOP), 0);
    EXPECT_EQ(QueuedEvents(flow_), std::vector<long>{});
}

TEST_F(DataOutputTest, ClearingTheOutputWaitsUntilTheWriterLetsGoOfTheFile)
{
    storage().stall_writes("/hdd/out");
    Deliver(pattern(kBlock, 14));
    EXPECT_TRUE(Eventually([&] { return storage().stalled_writes() != 0; }));
    ASSERT_EQ(storage().stalled_writes(), 1);

    // The writer is inside a write of the file and holds its write lock.
    std::atomic<bool> cleared{false};
    std::atomic<pid_t> tid{0};
    std::thread control([&] {
        tid = ThreadId();
        writer_->ClearOutput();
        cleared = true;
    });
    EXPECT_TRUE(Eventually([&] { return cleared || ThreadBlocked(tid, SYS_futex); }));
    EXPECT_FALSE(cleared.load());
    storage().release_writes();
    control.join();
    EXPECT_TRUE(cleared.load());
    // Nothing of the writer uses the file now: it may be closed at once.
    console([&] { GFileClose(file_); });
    file_ = nullptr;
    EXPECT_EQ(get_file(kFile), pattern(kBlock, 14));
}

TEST_F(DataOutputTest, ASocketGetsEverySampleWholeAndAPartialSendFails)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    writer_->SetOutput(pair[0]);
    writer_->SetSocket(1);
    const std::string a = pattern(kBlock, 10), b = pattern(3 * kBlock, 11);
    writer_->SetExpectedBlocks(4);
    console([&] {
        Deliver(a);
        Deliver(b);
        EXPECT_EQ(EventsToStop(flow_), std::vector<long>{FE_RECORD_STOP});
    });
    std::string got(a.size() + b.size(), '\0');
    ASSERT_EQ(recv(pair[1], &got[0], got.size(), MSG_WAITALL), ssize_t(got.size()));
    EXPECT_EQ(got, a + b);
    EXPECT_EQ(storage().calls(sim::StoreCall::Write, "/hdd"), 0);

    // A peer that takes less than a sample: the send is partial and counts,
    // and the end reports it.
    int small = 4096;
    ASSERT_EQ(setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_EQ(fcntl(pair[0], F_SETFL, O_NONBLOCK), 0);
    writer_->SetExpectedBlocks(8);
    const std::string out = console([&] {
        Deliver(pattern(8 * kBlock, 12));
        EXPECT_EQ(EventsToStop(flow_), (std::vector<long>{FE_RECORD_DISC_ERROR, FE_RECORD_STOP}));
    });
    EXPECT_EQ(Count(out, "Write file error!!!! m_failCount: 1 datad size 16384"), 1u) << out;
    // A peer that went away fails the send without ending the process.
    close(pair[1]);
    writer_->SetExpectedBlocks(1);
    const std::string gone = console([&] {
        Deliver(pattern(kBlock, 13));
        EXPECT_EQ(EventsToStop(flow_), (std::vector<long>{FE_RECORD_DISC_ERROR, FE_RECORD_STOP}));
    });
    EXPECT_EQ(Count(gone, "Write file error!!!! m_failCount: 1 datad size 2048  ret -1"), 1u) << gone;
    writer_->ClearOutput();
    close(pair[0]);
}

}  // namespace

}  // namespace data_output_test
