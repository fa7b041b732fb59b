// Recordings written through the GFile API and copies of the copy engine,
// ended by a crash point (in a child process) inside a part, at a part
// switch, during the last piece and just before the copy's final rename:
// afterwards every recording opens and reads to its end, and no copy
// stands under its final name.
#include <sys/sem.h>
#include <sys/wait.h>

#include <functional>
#include <mutex>

#include "gfile_fixture.h"

namespace gfile_crash_test {

namespace {

class GFileCrash : public GFileTest {
protected:
    struct Call {
        sim::StoreCall call;
        std::string path;
    };

    // The writes and renames under /mnt/hdd that `op` makes when nothing
    // stops it.
    std::vector<Call> calls_of(const std::function<void()>& op)
    {
        std::vector<Call> seen;
        std::mutex m;
        storage().set_observer([&](sim::StoreCall c, const std::string& path) {
            if ((c == sim::StoreCall::Write || c == sim::StoreCall::Rename) && path.rfind("/mnt/hdd", 0) == 0) {
                std::lock_guard<std::mutex> g(m);
                seen.push_back({c, path});
            }
        });
        console(op);
        storage().set_observer(nullptr);
        return seen;
    }

    // The ordinal among the calls of its kind of the first (or last) call
    // of kind `c` whose path contains `part`, skipping `skip` such calls.
    static int nth(const std::vector<Call>& calls, sim::StoreCall c, const std::string& part, bool last = false,
                   int skip = 0)
    {
        int ordinal = 0, found = -1;
        for (const Call& x : calls) {
            if (x.call != c)
                continue;
            ++ordinal;
            if (x.path.find(part) != std::string::npos) {
                found = ordinal;
                if (!last && skip-- == 0)
                    return found;
            }
        }
        return last ? found : -1;
    }

    // Runs `op` in a child that ends at the nth `call` under /mnt/hdd; the
    // child sends the copy engine's semaphore set (when it makes one)
    // through *semaphores, which are removed here. true when the point was reached.
    bool crashed_at(sim::StoreCall call, int n, const std::function<void(int report)>& op)
    {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            ::close(fds[0]);
            if (freopen("/dev/null", "w", stdout) == nullptr)
                _exit(2);
            storage().set_crash_point(call, "/mnt/hdd", n);
            op(fds[1]);
            _exit(0);
        }
        ::close(fds[1]);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        int semid = -1;
        while (::read(fds[0], &semid, sizeof semid) == ssize_t(sizeof semid))
            semctl(semid, 0, IPC_RMID);
        ::close(fds[0]);
        EXPECT_TRUE(WIFEXITED(status));
        return WIFEXITED(status) && WEXITSTATUS(status) == sim::kStorageCrashStatus;
    }

    // The recording opens and reads to its end without error.
    void expect_readable(const std::string& path, GFILE_TYPE type)
    {
        SCOPED_TRACE(path);
        GFile* r = open(path, O_RDONLY, type);
        ASSERT_NE(r, nullptr);
        const int64_t size = GFileGetSize(r);
        int64_t got = 0;
        std::string buf(65536, '\0');
        console([&] {
            while (got < size) {
                const int n = GFileRead(r, &buf[0], uint32_t(std::min<int64_t>(65536, size - got)));
                if (n <= 0)
                    break;
                got += n;
            }
        });
        EXPECT_EQ(got, size);
        close(r);
    }

    void clear()
    {
        std::filesystem::remove_all(host("/mnt/hdd"));
        make_dir("/mnt/hdd");
    }
};

// Array: five records in part 0, a forced switch, three records and a
// 1000-byte last piece in part 1. List: islands across the 64 MiB switch.
void write_array()
{
    GFile* w = GFileOpen("/mnt/hdd/arr.ts", O_RDWR | O_CREAT, GFILE_TYPE_ARRAY);
    const std::string rec(65536, 'a');
    for (int i = 0; i < 5; ++i)
        GFileWrite(w, rec.data(), 65536);
    GFileSetWriteNextFile(w, -1);
    for (int i = 0; i < 3; ++i)
        GFileWrite(w, rec.data(), 65536);
    GFileWrite(w, rec.data(), 1000);
    GFileClose(w);
}

void write_list()
{
    GFile* w = GFileOpen("/mnt/hdd/lst.ts", O_RDWR | O_CREAT, GFILE_TYPE_LIST);
    const std::string rec(8192, 'l');
    for (int64_t at : {int64_t(0), int64_t(8192), GFLIST_PART_SIZE - 4096, GFLIST_PART_SIZE + 8192}) {
        GFileSeek(w, at, SEEK_SET);
        GFileWrite(w, rec.data(), 8192);
    }
    GFileWrite(w, rec.data(), 1000);
    GFileClose(w);
}

TEST_F(GFileCrash, RecordingsWrittenThroughTheApi)
{
    using C = sim::StoreCall;
    struct Case {
        const char* what;
        void (*op)();
        const char* path;
        GFILE_TYPE type;
        const char* first;   // a file of the first part
        const char* second;  // of the second
    };
    const Case cases[] = {
        {"array", write_array, "/mnt/hdd/arr.ts", GFILE_TYPE_ARRAY, "arr_R00", "arr_R01"},
        {"list", write_list, "/mnt/hdd/lst.ts", GFILE_TYPE_LIST, "lst/R0000", "lst/R0001"},
    };
    for (const Case& c : cases) {
        const std::vector<Call> calls = calls_of(c.op);
        clear();
        const std::pair<const char*, int> points[] = {
            {"inside a part", nth(calls, C::Write, c.first, false, 1)},
            {"at the part switch", nth(calls, C::Write, c.second)},
            {"during the last piece", nth(calls, C::Write, c.second, true)},
        };
        for (const auto& [where, n] : points) {
            SCOPED_TRACE(std::string(c.what) + " " + where + " #" + std::to_string(n));
            ASSERT_GT(n, 0);
            EXPECT_TRUE(crashed_at(C::Write, n, [&](int) { c.op(); }));
            expect_readable(c.path, c.type);
            clear();
        }
    }
}

TEST_F(GFileCrash, RunningCopyNeverStandsUnderItsFinalName)
{
    using C = sim::StoreCall;
    struct Case {
        const char* what;
        const char* dst;
        int kind;
        const char* final_name;  // must not exist after a crash
        const char* temp;        // the recording the writer writes
        GFILE_TYPE temp_type;
        const char* temp_part;
    };
    const Case cases[] = {
        {"array", "/mnt/hdd/copy", GFILE_TYPE_ARRAY, "/mnt/hdd/copy.mpg", "/mnt/hdd/copy~fastcopy.mpg",
         GFILE_TYPE_ARRAY, "copy~fastcopy"},
        {"list", "/mnt/hdd/lcopy.ts", GFILE_TYPE_LIST, "/mnt/hdd/lcopy.meta", "/mnt/hdd/lcopy~fastcopy.ts",
         GFILE_TYPE_LIST, "lcopy~fastcopy/R0000"},
        {"plain", "/mnt/hdd/plain.out", FASTCOPY_PLAIN_FILE, "/mnt/hdd/plain.out", nullptr, GFILE_TYPE_SIMPLE,
         "plain~fastcopy.out"},
    };
    const std::string source = noise(5 * 65536 + 1000, 8);
    for (const Case& c : cases) {
        auto run = [&](int report) {
            CFastCopy e;
            if (report >= 0) {
                const int semid = e.SemaphoreSet();
                if (::write(report, &semid, sizeof semid) != ssize_t(sizeof semid))
                    _exit(3);
            }
            if (e.Start("/mnt/hdd/src.bin", c.dst, FASTCOPY_PLAIN_FILE, c.kind, 0, -1) != 0)
                return;
            e.Wait(0);
            if (e.GetStatus() == FASTCOPY_STATUS_DONE)
                put_file("/mnt/hdd/reported-done", "1");
        };
        put_file("/mnt/hdd/src.bin", source);
        const std::vector<Call> calls = calls_of([&] { run(-1); });
        ASSERT_TRUE(exists(c.final_name)) << c.what;
        clear();
        const std::pair<sim::StoreCall, int> points[] = {
            {C::Write, nth(calls, C::Write, c.temp_part, false, 2)},
            {C::Write, nth(calls, C::Write, c.temp_part, true)},
            {C::Rename, nth(calls, C::Rename, "", true)},
        };
        for (const auto& [call, n] : points) {
            SCOPED_TRACE(std::string(c.what) + (call == C::Write ? " write #" : " rename #") + std::to_string(n));
            ASSERT_GT(n, 0);
            put_file("/mnt/hdd/src.bin", source);
            EXPECT_TRUE(crashed_at(call, n, run));
            EXPECT_FALSE(exists(c.final_name));
            EXPECT_FALSE(exists("/mnt/hdd/reported-done"));
            if (c.temp != nullptr && GFileTestExist(c.temp, c.temp_type) == 1)
                expect_readable(c.temp, c.temp_type);
            clear();
        }
    }
}

}  // namespace

}  // namespace gfile_crash_test
