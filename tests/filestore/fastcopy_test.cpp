// The copy engine: ranges copied into every kind of destination (judged by
// cmp against dd of the source), destination naming, the temporary name
// until the writer has finished, failures, engine control on a stalled
// disk, the fast copy of a RING range, and the activity counters.
#include <thread>

#include "gfile_fixture.h"
#include "sim/board/board.h"
#include "tests/common/eventually.h"

namespace fastcopy_test {

namespace {

class FastCopyTest : public GFileTest {
protected:
    void TearDown() override
    {
        storage().release_writes();
        GFileTest::TearDown();
    }

    // Starts a job and waits for its end: Start's result, the status in *status.
    static int copy(CFastCopy& e, const std::string& src, const std::string& dst, int skind, int dkind,
                    int64_t start, int64_t end, int* status = nullptr, std::string* out = nullptr)
    {
        int r = 0;
        int st = -1;
        const std::string printed = console([&] {
            r = e.Start(src.c_str(), dst.c_str(), skind, dkind, start, end);
            if (r == 0)
                e.Wait(0);
            st = e.GetStatus();
        });
        if (status != nullptr)
            *status = st;
        if (out != nullptr)
            *out = printed;
        return r;
    }

    // True once a write under a stall is held (real time, no board time).
    static bool write_stalled()
    {
        return Eventually([] { return storage().stalled_writes() != 0; });
    }

    static constexpr int kPlain = FASTCOPY_PLAIN_FILE;
    static constexpr int64_t kStart = 3 * 4096 + 17;
    static constexpr int64_t kLen = 2 * 65536 + 1000;  // a 1000-byte final piece
};

TEST_F(FastCopyTest, RangeIntoEveryDestinationKind)
{
    put_file("/mnt/hdd/src.bin", noise(400000, 9));
    make_dir("/mnt/usb.2");
    struct Case {
        const char* dst;
        int kind;
        const char* written;  // the file that holds the range
    };
    const Case cases[] = {
        {"/mnt/hdd/plain.out", kPlain, "/mnt/hdd/plain.out"},
        {"/mnt/hdd/copy", GFILE_TYPE_ARRAY, "/mnt/hdd/copy.mpg"},
        {"/mnt/usb.2/copy", GFILE_TYPE_ARRAY, "/mnt/usb.2/copy"},
        {"/mnt/hdd/lcopy.ts", GFILE_TYPE_LIST, "/mnt/hdd/lcopy/R0000.ts"},
        {"/tmp/usbmounts/sda1/s.ts", GFILE_TYPE_SIMPLE, "/tmp/usbmounts/sda1/s.ts"},
    };
    CFastCopy e;  // one engine serves every job
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dst);
        const int direct = storage().direct_opens();
        int status = 0;
        ASSERT_EQ(copy(e, "/mnt/hdd/src.bin", c.dst, kPlain, c.kind, kStart, kStart + kLen, &status), 0);
        EXPECT_EQ(status, FASTCOPY_STATUS_DONE);
        EXPECT_EQ(e.GetCopiedBytes(), uint64_t(kLen));
        EXPECT_EQ(size_of(c.written), kLen);  // the final piece unpadded
        EXPECT_TRUE(holds_range(c.written, "/mnt/hdd/src.bin", kStart, kLen));
        EXPECT_GE(storage().direct_opens() - direct, 2);  // source and destination direct first
    }
    EXPECT_EQ(records("/mnt/hdd/lcopy"), std::vector<std::string>{"/mnt/hdd/lcopy/R0000.ts"});
    // Only the final names are left.
    for (const char* d : {"/mnt/hdd", "/mnt/usb.2", "/tmp/usbmounts/sda1"})
        for (const auto& entry : std::filesystem::directory_iterator(host(d)))
            EXPECT_EQ(entry.path().string().find("fastcopy"), std::string::npos) << entry.path();
}

TEST_F(FastCopyTest, SourcesAndDestinationNames)
{
    const std::string data = noise(200000, 4);
    put_file("/mnt/hdd/rec.mpg", data);
    make_dir("/mnt/usb");
    CFastCopy e;
    int status = 0;
    std::string out;
    // A folder as destination: the source's name in it.
    ASSERT_EQ(copy(e, "/mnt/hdd/rec.mpg", "/mnt/usb", kPlain, kPlain, 0, -1, &status, &out), 0);
    EXPECT_NE(out.find("dst file dir, /mnt/usb//rec.mpg"), std::string::npos) << out;
    EXPECT_EQ(status, FASTCOPY_STATUS_DONE);
    EXPECT_TRUE(holds_range("/mnt/usb/rec.mpg", "/mnt/hdd/rec.mpg", 0, int64_t(data.size())));

    // An array recording of two parts as source, to its end.
    GFile* w = open("/mnt/hdd/arr.ts", O_RDWR | O_CREAT, GFILE_TYPE_ARRAY);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(write_all(w, data.substr(0, 70000)), 70000);
    ASSERT_EQ(GFileSetWriteNextFile(w, -1), 1);
    ASSERT_EQ(write_all(w, data.substr(70000)), int64_t(data.size()) - 70000);
    close(w);
    ASSERT_TRUE(exists("/mnt/hdd/arr_R01.ts"));
    ASSERT_EQ(copy(e, "/mnt/hdd/arr.ts", "/mnt/hdd/whole.out", GFILE_TYPE_ARRAY, kPlain, 5000, -1, &status), 0);
    EXPECT_EQ(status, FASTCOPY_STATUS_DONE);
    EXPECT_TRUE(holds_range("/mnt/hdd/whole.out", "/mnt/hdd/rec.mpg", 5000, int64_t(data.size()) - 5000));

    // An empty range: nothing read, done with 0 bytes.
    ASSERT_EQ(copy(e, "/mnt/hdd/rec.mpg", "/mnt/hdd/empty.out", kPlain, kPlain, 700, 700, &status), 0);
    EXPECT_EQ(status, FASTCOPY_STATUS_DONE);
    EXPECT_EQ(e.GetCopiedBytes(), 0u);
    EXPECT_EQ(size_of("/mnt/hdd/empty.out"), 0);
}

TEST_F(FastCopyTest, RefusedJobs)
{
    put_file("/mnt/hdd/src.bin", noise(10000, 1));
    const std::string longest(4096, 'p');
    struct Case {
        const char* what;
        std::string src, dst;
        int skind;
        int64_t start, end;
        int result;
    };
    const Case cases[] = {
        {"source path of 4096 characters", "/" + longest, "/mnt/hdd/o", kPlain, 0, -1, -5},
        {"destination path of 4096 characters", "/mnt/hdd/src.bin", "/" + longest, kPlain, 0, -1, -5},
        {"missing source", "/mnt/hdd/none", "/mnt/hdd/o", kPlain, 0, -1, -2},
        {"folder as source", "/mnt/hdd", "/mnt/hdd/o", kPlain, 0, -1, -2},
        {"end before start", "/mnt/hdd/src.bin", "/mnt/hdd/o", kPlain, 100, 50, -2},
        {"end past the source", "/mnt/hdd/src.bin", "/mnt/hdd/o", kPlain, 0, 10001, -2},
        {"missing recording", "/mnt/hdd/none.ts", "/mnt/hdd/o", GFILE_TYPE_ARRAY, 0, -1, -2},
        {"destination folder missing", "/mnt/hdd/src.bin", "/mnt/none/o", kPlain, 0, -1, -4},
    };
    CFastCopy e;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(copy(e, c.src, c.dst, c.skind, kPlain, c.start, c.end), c.result);
        EXPECT_FALSE(exists("/mnt/hdd/o"));
    }
    // The file that proves the destination can be made cannot be removed.
    storage().add_fault({sim::StoreCall::Unlink, "/mnt/hdd/o~fastcopy", EIO, 0, 1, 1});
    EXPECT_EQ(copy(e, "/mnt/hdd/src.bin", "/mnt/hdd/o", kPlain, kPlain, 0, -1), -4);
    storage().reset();
    EXPECT_FALSE(exists("/mnt/hdd/o"));
    ::unlink(host("/mnt/hdd/o~fastcopy").c_str());
    // Too little space on the destination's disk: an existing destination stays.
    put_file("/tmp/usbmounts/sdc1/o", "old");
    set_fs("/tmp/usbmounts/sdc1", sim::kFsTypeFat, 2, 4096);
    std::string out;
    EXPECT_EQ(copy(e, "/mnt/hdd/src.bin", "/tmp/usbmounts/sdc1/o", kPlain, kPlain, 0, -1, nullptr, &out), -3);
    EXPECT_NE(out.find("src size 10000, dst avail 8192\ninsufficient space on dst"), std::string::npos) << out;
    EXPECT_EQ(get_file("/tmp/usbmounts/sdc1/o"), "old");
}

TEST_F(FastCopyTest, FailedReadOrWriteAbortsAndLeavesNoDestination)
{
    put_file("/mnt/hdd/src.bin", noise(300000, 2));
    put_file("/mnt/hdd/old.out", "old");
    struct Case {
        const char* what;
        sim::IoFault fault;
    };
    const Case cases[] = {
        {"read", {sim::StoreCall::Read, "/mnt/hdd/src.bin", EIO, 0, 2, 1}},
        {"write", {sim::StoreCall::Write, "/mnt/hdd/old", ENOSPC, 0, 2, 1}},
    };
    CFastCopy e;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storage().add_fault(c.fault);
        int status = 0;
        ASSERT_EQ(copy(e, "/mnt/hdd/src.bin", "/mnt/hdd/old.out", kPlain, kPlain, 0, -1, &status), 0);
        EXPECT_EQ(status, FASTCOPY_STATUS_ABORTED);
        EXPECT_EQ(get_file("/mnt/hdd/old.out"), "old");
        EXPECT_FALSE(exists("/mnt/hdd/old~fastcopy.out"));
        storage().reset();
    }
}

// A copy into a list or array recording that exists: the old recording is
// found as it was until the copy is what readers find under its name. With
// links refused the copy still takes the name; a link or a rename that
// fails aborts the job, and the old recording stays whole.
TEST_F(FastCopyTest, ACopyOverARecordingKeepsItUntilTheCopyIsInPlace)
{
    const std::string data = noise(100000, 3);
    put_file("/mnt/hdd/src.bin", noise(300000, 8));
    struct Case {
        const char* what;
        int kind;
        std::vector<sim::IoFault> faults;
        int status;
    };
    using C = sim::StoreCall;
    const Case cases[] = {
        {"list", GFILE_TYPE_LIST, {}, FASTCOPY_STATUS_DONE},
        {"list, links refused", GFILE_TYPE_LIST, {{C::Link, "/mnt/hdd", EPERM, 0, 1, -1}}, FASTCOPY_STATUS_DONE},
        {"list, a link failing", GFILE_TYPE_LIST, {{C::Link, "/mnt/hdd", EIO, 0, 1, 1}}, FASTCOPY_STATUS_ABORTED},
        {"list, the commit failing", GFILE_TYPE_LIST, {{C::Rename, "/mnt/hdd/old.meta.tmp", EIO, 0, 1, 1}},
         FASTCOPY_STATUS_ABORTED},
        {"array", GFILE_TYPE_ARRAY, {}, FASTCOPY_STATUS_DONE},
        // the copy's part 0 takes its plain name at its close, then the commit
        {"array, the commit failing", GFILE_TYPE_ARRAY, {{C::Rename, "/mnt/hdd/old~", EIO, 0, 2, 1}},
         FASTCOPY_STATUS_ABORTED},
    };
    CFastCopy e;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(host("/mnt/hdd/old"));
        // The old recording: two parts of 50000 bytes.
        std::string parts[2] = {data.substr(0, 50000), data.substr(50000)};
        if (c.kind == GFILE_TYPE_LIST) {
            make_dir("/mnt/hdd/old");
            put_file(part("/mnt/hdd/old", 0), parts[0]);
            put_file(part("/mnt/hdd/old", 1), parts[1]);
            put_meta("/mnt/hdd/old", parts_of("/mnt/hdd/old", 2));
        } else {
            put_file(StoreTest::part("/mnt/hdd/old", 0), parts[0]);
            put_file(StoreTest::part("/mnt/hdd/old", 1), parts[1]);
        }
        for (const sim::IoFault& f : c.faults)
            storage().add_fault(f);
        int status = 0;
        ASSERT_EQ(copy(e, "/mnt/hdd/src.bin", "/mnt/hdd/old.ts", kPlain, c.kind, 4096, 4096 + 70000, &status), 0);
        storage().reset();
        set_fs("/mnt/hdd", sim::kFsTypeExt);
        EXPECT_EQ(status, c.status);
        GFile* r = open("/mnt/hdd/old.ts", O_RDONLY, GFILE_TYPE(c.kind));
        ASSERT_NE(r, nullptr);
        const int64_t size = GFileGetSize(r);
        const std::string found = read_all(r, size_t(std::max<int64_t>(size, 0)));
        close(r);
        put_file("/mnt/hdd/found", found);
        if (c.status == FASTCOPY_STATUS_DONE) {
            EXPECT_TRUE(holds_range("/mnt/hdd/found", "/mnt/hdd/src.bin", 4096, 70000));
        } else {
            EXPECT_EQ(size, 100000);
            EXPECT_TRUE(Same(found, data));
        }
        for (const auto& entry : std::filesystem::directory_iterator(host("/mnt/hdd")))
            EXPECT_EQ(entry.path().string().find("fastcopy"), std::string::npos) << entry.path();
        console([&] { GFileDelete("/mnt/hdd/old.ts"); });
    }
}

TEST_F(FastCopyTest, ControlOfAJobOnAStalledDisk)
{
    put_file("/mnt/hdd/src.bin", noise(1 << 20, 6));
    put_file("/mnt/hdd/dst.bin", "old");
    CFastCopy e;
    EXPECT_EQ(e.Wait(0), 0);  // never started
    EXPECT_EQ(e.GetStatus(), FASTCOPY_STATUS_IDLE);

    storage().stall_writes("/mnt/hdd/dst");
    console([&] { ASSERT_EQ(e.Start("/mnt/hdd/src.bin", "/mnt/hdd/dst.bin", kPlain, kPlain, 0, -1), 0); });
    ASSERT_TRUE(write_stalled()) << "the copy writes into the stalled destination";
    EXPECT_EQ(e.GetStatus(), FASTCOPY_STATUS_RUNNING);
    EXPECT_EQ(console([&] { EXPECT_EQ(e.Start("/mnt/hdd/src.bin", "/mnt/hdd/x.bin", kPlain, kPlain, 0, -1), -1); }),
              "");
    timeval before{}, after{};
    board_gettimeofday(&before);
    EXPECT_EQ(e.Wait(1500), ETIMEDOUT);
    board_gettimeofday(&after);
    EXPECT_GE((after.tv_sec - before.tv_sec) * 1000000 + (after.tv_usec - before.tv_usec), 1500000);
    EXPECT_EQ(get_file("/mnt/hdd/dst.bin"), "old");  // until the writer has finished
    storage().release_writes();
    console([&] { EXPECT_EQ(e.Wait(0), 0); });
    EXPECT_EQ(e.GetStatus(), FASTCOPY_STATUS_DONE);
    EXPECT_TRUE(holds_range("/mnt/hdd/dst.bin", "/mnt/hdd/src.bin", 0, 1 << 20));
    EXPECT_FALSE(exists("/mnt/hdd/x.bin"));

    // Stop in the middle: aborted, the partly written copy is gone.
    storage().stall_writes("/mnt/hdd/stop");
    console([&] { ASSERT_EQ(e.Start("/mnt/hdd/src.bin", "/mnt/hdd/stop.bin", kPlain, kPlain, 0, -1), 0); });
    ASSERT_TRUE(write_stalled()) << "the copy writes into the stalled destination";
    // Stop marks the job aborted before it waits for the writer it holds;
    // the writes are let go in any case, so that Stop returns.
    bool abortedWhileHeld = false;
    std::thread release([&] {
        abortedWhileHeld = Eventually([&] { return e.GetStatus() == FASTCOPY_STATUS_ABORTED; });
        storage().release_writes();
    });
    console([&] { e.Stop(); });
    release.join();
    EXPECT_TRUE(abortedWhileHeld);
    EXPECT_EQ(e.GetStatus(), FASTCOPY_STATUS_ABORTED);
    EXPECT_FALSE(exists("/mnt/hdd/stop.bin"));
    EXPECT_FALSE(exists("/mnt/hdd/stop~fastcopy.bin"));
    EXPECT_LT(e.GetCopiedBytes(), uint64_t(1 << 20));
}

TEST_F(FastCopyTest, RingRangeWhileItsWriterWrites)
{
    GFile* w = nullptr;
    console([&] { w = GFileOpenRING("/mnt/hdd/ring.ts", O_RDWR | O_CREAT, 8 << 20, GFILE_TYPE_ARRAY); });
    ASSERT_NE(w, nullptr);
    const std::string data = noise(3 << 20, 7);
    put_file("/mnt/hdd/ring.src", data);
    ASSERT_EQ(write_all(w, data.substr(0, 1 << 20)), 1 << 20);
    CFastCopy e;
    int r = -1;
    console([&] { r = e.Start("/mnt/hdd/ring.ts", "/mnt/hdd/saved", FASTCOPY_RING_SOURCE, GFILE_TYPE_ARRAY, 100000, 900000); });
    ASSERT_EQ(r, 0);
    EXPECT_EQ(write_all(w, data.substr(1 << 20)), 2 << 20);  // the writer goes on meanwhile
    console([&] { e.Wait(0); });
    EXPECT_EQ(e.GetStatus(), FASTCOPY_STATUS_DONE);
    EXPECT_TRUE(holds_range("/mnt/hdd/saved.mpg", "/mnt/hdd/ring.src", 100000, 800000));

    // The fast copy: 0 only for a complete copy.
    std::string out;
    out = console([&] { r = GFileFastCopy("/mnt/hdd/ring.ts", "/mnt/hdd/fast", 65536, 2 << 20); });
    EXPECT_EQ(r, 0);
    EXPECT_NE(out.find("do_fastcopy Complete Successfully! Exit!"), std::string::npos);
    EXPECT_TRUE(holds_range("/mnt/hdd/fast.mpg", "/mnt/hdd/ring.src", 65536, (2 << 20) - 65536));
    out = console([&] { r = GFileFastCopy("/mnt/hdd/ring.ts", "/mnt/hdd/bad", 5000, 4000); });
    EXPECT_EQ(r, -2);
    EXPECT_NE(out.find("do_fastcopy error! Exit!"), std::string::npos);
    out = console([&] { r = gf_fastcopy("/mnt/hdd/none.ts", "/mnt/hdd/gone", 0, 4096); });
    EXPECT_EQ(r, FASTCOPY_FAILED);
    EXPECT_NE(out.find("do_fastcopy Abort! Exit!"), std::string::npos);
    EXPECT_FALSE(exists("/mnt/hdd/gone.mpg"));
    close(w);
}

TEST(ActivityCounters, LimitsAndKindsOutsideTheTable)
{
    EXPECT_EQ(activity_leave(3), 0);
    EXPECT_EQ(activity_allowed(2), 1);
    EXPECT_EQ(activity_enter(2), 1);
    EXPECT_EQ(activity_allowed(2), 1);
    EXPECT_EQ(activity_enter(2), 1);
    EXPECT_EQ(activity_allowed(2), 0);
    EXPECT_EQ(activity_enter(3), 1);
    EXPECT_EQ(activity_allowed(3), 0);
    for (int k : {2, 2, 3})
        EXPECT_EQ(activity_leave(k), 1);
    EXPECT_EQ(activity_allowed(3), 1);
    for (int k : {-1, ACTIVITY_KINDS, 1000}) {
        EXPECT_EQ(activity_enter(k), 0) << k;
        EXPECT_EQ(activity_allowed(k), 0) << k;
        EXPECT_EQ(activity_leave(k), 0) << k;
    }
}

}  // namespace

}  // namespace fastcopy_test
