// List edits that moved data with nothing synced, each run whole and then
// the power cut once it returned, with every variant of what was not
// synced lost (tests/common/store_calls.h): the recordings hold what the
// edit made. A copy by the copy engine into a list recording of more than
// one part (the writer closes a finished part at the next one's start: it
// reaches the disk before the listing naming it commits) and a split (the
// bytes after the position, copied into the second recording, last before
// the first recording drops the parts that held them). Each edit runs in
// a child process (the suite keeps out of the threaded runs).
#include <sys/sem.h>

#include "filestore/fastcopy.h"
#include "list_fixture.h"
#include "tests/common/store_calls.h"

namespace list_power_test {

namespace {

using sim::StoreCall;
using store_calls::Mode;

const std::vector<StoreCall> kCalls = {StoreCall::Open,  StoreCall::Close,  StoreCall::Write, StoreCall::Fsync,
                                       StoreCall::Link,  StoreCall::Rename, StoreCall::Unlink, StoreCall::Mkdir,
                                       StoreCall::Rmdir, StoreCall::Sendfile};

// A call count no edit here reaches: the power goes once the edit returned.
constexpr int kPast = 1 << 30;

class ListPowerCrash : public ListTest {
protected:
    // `edit` in a child process with the power cut armed under /mnt/hdd,
    // the power cut once it returned; per variant `judge` says what is not
    // whole ("" when all is). A copy engine's semaphore set made in the
    // child (reported through `report`) is removed here.
    void after_power(const std::function<void(int report)>& edit, const std::function<std::string()>& judge)
    {
        store_calls::PowerRun& p = store_calls::power_run();
        p.clear();
        do {
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            store_calls::run_in(
                Mode::Power, kPast,
                [&] {
                    uncaptured() = true;
                    ::close(fds[0]);
                    storage().set_counted_fault(store_calls::counted_rule(Mode::Power, kPast, kCalls, "/mnt/hdd"));
                    edit(fds[1]);
                },
                "edit");
            ::close(fds[1]);
            int semid = -1;
            while (::read(fds[0], &semid, sizeof semid) == ssize_t(sizeof semid))
                semctl(semid, 0, IPC_RMID);
            ::close(fds[0]);
            storage().reset();
            set_fs("/mnt/hdd", sim::kFsTypeExt);
            std::string broken;
            silenced([&] { broken = judge(); });
            EXPECT_EQ(broken, "") << "power cut once the edit returned, " << store_calls::power_variant();
        } while (p.k == kPast && ++p.variant < p.variants.size());
        p.clear();
    }

    // A plain file of `size` bytes, sparse but for random islands at each
    // 64 MiB part's start, middle and end.
    void put_islands(const std::string& path, int64_t size) const
    {
        put_sparse(path, size);
        const int fd = ::open(host(path).c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        uint64_t seed = 70;
        for (int64_t base = 0; base < size; base += kPart)
            for (int64_t at : {base, base + kPart / 2, std::min(base + kPart, size) - kIsland})
                if (at >= base && at + kIsland <= size) {
                    const std::string d = noise(size_t(kIsland), seed++);
                    ASSERT_EQ(pwrite(fd, d.data(), d.size(), at), kIsland);
                }
        ::close(fd);
    }

    // What is not whole in the list recording `rec`: its listing names
    // existing parts, the next open sizes `size` bytes and its parts laid
    // end to end equal `reference`.
    std::string list_differs(const std::string& rec, int64_t size, const std::string& reference) const
    {
        const std::vector<std::string> listed = records(rec);
        std::string files;
        for (const std::string& p : listed) {
            if (!exists(p))
                return rec + " lists " + p + ", which is not there";
            files += " " + host(p);
        }
        gflist_file* r = GFListOpen((rec + ".ts").c_str(), O_RDONLY);
        const int64_t found = r != nullptr ? gf_list_getsize(r) : -1;
        if (r != nullptr)
            GFListClose(r);
        if (found != size)
            return rec + " holds " + std::to_string(found) + " bytes, not " + std::to_string(size);
        if (listed.empty() || sh("cat" + files + " | cmp -s - " + host(reference)) != 0)
            return rec + " holds other bytes";
        return "";
    }
};

TEST_F(ListPowerCrash, ACopyIntoAListOfMoreThanOnePartLastsOnceItIsDone)
{
    const int64_t size = kPart + 3 * kIsland;
    put_islands("/mnt/hdd/src.bin", size);
    after_power(
        [&](int report) {
            CFastCopy engine;
            const int semid = engine.SemaphoreSet();
            if (::write(report, &semid, sizeof semid) != ssize_t(sizeof semid))
                _exit(3);
            if (engine.Start("/mnt/hdd/src.bin", "/mnt/hdd/dst.ts", FASTCOPY_PLAIN_FILE, GFILE_TYPE_LIST, 0, size) != 0)
                _exit(4);
            engine.Wait(0);
            if (engine.GetStatus() != FASTCOPY_STATUS_DONE)
                _exit(5);
        },
        [&] {
            const std::vector<std::string> listed = records("/mnt/hdd/dst");
            if (listed.size() != 2)
                return "the copy lists " + std::to_string(listed.size()) + " parts";
            return list_differs("/mnt/hdd/dst", size, "/mnt/hdd/src.bin");
        });
}

TEST_F(ListPowerCrash, ASplitKeepsTheBytesAfterThePositionOnceItIsDone)
{
    constexpr int64_t S = 65536;
    const int64_t at = S + S / 4;  // inside the second part: its tail is copied, the third part linked
    make_small("/mnt/hdd/rec", 3, S, S / 2, "/mnt/hdd/plain");
    const int64_t total = 2 * S + S / 2;
    const std::string all = get_file("/mnt/hdd/plain");
    put_file("/mnt/hdd/first.ref", all.substr(0, size_t(at)));
    put_file("/mnt/hdd/second.ref", all.substr(size_t(at)));
    after_power(
        [&](int) {
            gflist_file* first = GFListOpen("/mnt/hdd/rec.ts", O_RDONLY);
            gflist_file* second = GFListOpen("/mnt/hdd/two.ts", kWrite);
            if (first == nullptr || second == nullptr || gf_list_filesplit(first, second, uint64_t(at)) != GFLIST_OK)
                _exit(4);
            GFListClose(second);
            GFListClose(first);
        },
        [&] {
            const std::string first = list_differs("/mnt/hdd/rec", at, "/mnt/hdd/first.ref");
            return first.empty() ? list_differs("/mnt/hdd/two", total - at, "/mnt/hdd/second.ref") : first;
        });
}

}  // namespace

}  // namespace list_power_test
