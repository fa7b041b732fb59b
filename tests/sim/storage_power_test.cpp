// The power cut of the simulated recording storage: what survives is what
// was synced. Each case changes tiny files under a tracked folder through
// the board seam, writes the journal a cut would write, and applies the
// variants of the loss to the disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/board.h"
#include "sim/board/board.h"
#include "sim/storage/storage_model.h"
#include "sim/storage/storage_power_loss.h"
#include "tests/common/host_file.h"
#include "tests/common/store_calls.h"
#include "tests/sim/storage_fixture.h"

namespace storage_power_test {

namespace {

using sim::StoreCall;

class StoragePowerTest : public StorageBoardTest {
protected:
    // The files and folders under /mnt/disk: "path=bytes" (a folder "path/"),
    // in path order.
    std::string Disk() const
    {
        std::map<std::string, std::string> found;
        const std::string base = host("/mnt/disk");
        for (const auto& e : std::filesystem::recursive_directory_iterator(base)) {
            const std::string rel = e.path().string().substr(base.size() + 1);
            found[rel] = e.is_directory() ? "/" : "=" + host_file::Text(e.path().string());
        }
        std::string out;
        for (const auto& [rel, what] : found)
            out += (out.empty() ? "" : " ") + rel + what;
        return out;
    }
    // Writes through the seam: a new file or one replaced whole.
    static void Write(const char* path, const std::string& data, bool sync, int flags = O_TRUNC)
    {
        const int fd = board_open(path, O_WRONLY | O_CREAT | flags, 0644);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(board_write(fd, data.data(), data.size()), ssize_t(data.size()));
        if (sync) {
            ASSERT_EQ(board_fsync(fd), 0);
        }
        ASSERT_EQ(board_close(fd), 0);
    }
    static void SyncFolder(const char* path)
    {
        const int fd = board_open(path, O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(board_fsync(fd), 0);
        board_close(fd);
    }
    // The cut now: the journal of this process read back as the next one reads it.
    static sim::PowerLoss Cut()
    {
        model().write_power_journal();
        model().stop_power_tracking();
        return sim::PowerLoss::take();
    }
    static std::vector<std::string> Effects(const sim::PowerLoss& loss)
    {
        std::vector<std::string> out;
        for (const auto& e : loss.effects())
            out.push_back(e.what);
        return out;
    }
    // Every variant applied: its name -> the disk it leaves.
    std::map<std::string, std::string> Outcomes(sim::PowerLoss& loss) const
    {
        std::map<std::string, std::string> out;
        for (const sim::PowerVariant& v : loss.variants()) {
            EXPECT_TRUE(loss.apply(v)) << v.name;
            out[v.name] = Disk();
        }
        return out;
    }
};

using Outcome = std::map<std::string, std::string>;

// Data lasts once the file is synced; unsynced data goes back to what the
// last sync (or the start of tracking) left. Each way of changing a file's
// bytes is one effect, kept or lost.
TEST_F(StoragePowerTest, UnsyncedDataGoesBackToItsDurableContent)
{
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string after;  // the disk with the change kept
    };
    const std::string udf_old(3 * sim::kUdfBlockSize, 'u');
    const Case cases[] = {
        {"write", [] { Write("/mnt/disk/a", "new", false); }, "a=new"},
        {"write in place", [] { Write("/mnt/disk/a", "NE", false, 0); }, "a=NEd"},
        {"ftruncate",
         [] {
             const int fd = board_open("/mnt/disk/a", O_WRONLY);
             ASSERT_EQ(board_ftruncate(fd, 1), 0);
             board_close(fd);
         },
         "a=o"},
        {"sendfile",
         [this] {
             put("/mnt/other/src", "sent");
             const int in = board_open("/mnt/other/src", O_RDONLY);
             const int out = board_open("/mnt/disk/a", O_WRONLY | O_TRUNC);
             off_t at = 0;
             ASSERT_EQ(board_sendfile(out, in, &at, 4), 4);
             board_close(in);
             board_close(out);
         },
         "a=sent"},
    };
    for (const Case& c : cases) {
        for (bool synced : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (synced ? " synced" : ""));
            put("/mnt/disk/a", "old");
            std::filesystem::remove_all(host("/mnt/disk/sub"));
            ASSERT_TRUE(model().track_power("/mnt/disk"));
            c.change();
            if (synced) {
                const int fd = board_open("/mnt/disk/a", O_RDONLY);
                ASSERT_EQ(board_fsync(fd), 0);
                board_close(fd);
            }
            sim::PowerLoss loss = Cut();
            ASSERT_TRUE(loss.cut());
            if (synced) {
                EXPECT_EQ(Outcomes(loss), (Outcome{{"none", c.after}}));
            } else {
                EXPECT_EQ(Effects(loss), std::vector<std::string>{"data a"});
                EXPECT_EQ(Outcomes(loss), (Outcome{{"all", "a=old"}}));
            }
        }
    }

    // The UDF block cut: the cut bytes come back.
    sim::StatfsAnswer udf;
    udf.type = sim::kFsTypeUdf;
    model().set_statfs("/mnt/disk", udf);
    put("/mnt/disk/a", udf_old.substr(0, 2048) + std::string(2048, 'v') + udf_old.substr(0, 2048));
    ASSERT_TRUE(model().track_power("/mnt/disk"));
    const int fd = board_open("/mnt/disk/a", O_RDWR);
    sim::UdfCutBlocksArg cut{1, 1};
    ASSERT_EQ(board_ioctl(fd, sim::kUdfCutBlocks, reinterpret_cast<unsigned long>(&cut)), 0);
    board_close(fd);
    EXPECT_EQ(host_file::Text(host("/mnt/disk/a")), std::string(4096, 'u'));
    sim::PowerLoss loss = Cut();
    EXPECT_EQ(Outcomes(loss), (Outcome{{"all", "a=" + udf_old.substr(0, 2048) + std::string(2048, 'v') +
                                                    udf_old.substr(0, 2048)}}));
}

// Writes are lost apart unless each goes on where the one before ended (a
// stream); a size set and a range cut out are changes of their own,
// replayed in order with the kept ones. A commit that writes its block and
// then its header without a sync between can keep the header alone.
TEST_F(StoragePowerTest, WritesInOtherPlacesAreLostApart)
{
    std::filesystem::remove_all(host("/mnt/disk/sub"));
    auto at = [](int fd, off_t offset, const char* text) {
        ASSERT_EQ(board_lseek(fd, offset, SEEK_SET), offset);
        ASSERT_EQ(board_write(fd, text, strlen(text)), ssize_t(strlen(text)));
    };
    struct Case {
        const char* what;
        std::function<void(int fd)> change;
        Outcome outcomes;
    };
    const Case cases[] = {
        {"three places, the last a stream",
         [&](int fd) {
             at(fd, 0, "A");
             at(fd, 4, "B");
             at(fd, 6, "C");
             ASSERT_EQ(board_write(fd, "D", 1), 1);
         },
         {{"all", "a=........"},
          {"one data a #1", "a=....B.CD"},
          {"one data a #2", "a=A.....CD"},
          {"one data a #3", "a=A...B..."}}},
        {"a size set between writes",
         [&](int fd) {
             at(fd, 0, "A");
             ASSERT_EQ(board_ftruncate(fd, 2), 0);
             at(fd, 3, "B");
         },
         {{"all", "a=........"},
          {"one data a #1", std::string("a=..\0B", 6)},  // A lost: the size 2, then B at 3
          {"one data a #2", "a=A..B...."},
          {"one data a #3", "a=A."}}},
        {"block then header, no sync between",
         [&](int fd) {
             at(fd, 5, "blk");
             at(fd, 0, "H");
         },
         {{"all", "a=........"}, {"one data a #1", "a=H......."}, {"one data a #2", "a=.....blk"}}},
        {"block synced before the header",
         [&](int fd) {
             at(fd, 5, "blk");
             ASSERT_EQ(board_fsync(fd), 0);
             at(fd, 0, "H");
         },
         {{"all", "a=.....blk"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("/mnt/disk/a", "........");
        ASSERT_TRUE(model().track_power("/mnt/disk"));
        const int fd = board_open("/mnt/disk/a", O_RDWR);
        c.change(fd);
        board_close(fd);
        sim::PowerLoss loss = Cut();
        Outcome outcomes = Outcomes(loss);
        outcomes.erase("data");  // the same as all: only data changed
        EXPECT_EQ(outcomes, c.outcomes);
    }

    // A range cut out and a write after it.
    sim::StatfsAnswer udf;
    udf.type = sim::kFsTypeUdf;
    model().set_statfs("/mnt/disk", udf);
    put("/mnt/disk/a", std::string(2048, 'x') + std::string(2048, 'y') + std::string(2048, 'z'));
    ASSERT_TRUE(model().track_power("/mnt/disk"));
    const int fd = board_open("/mnt/disk/a", O_RDWR);
    sim::UdfCutBlocksArg cut{0, 1};
    ASSERT_EQ(board_ioctl(fd, sim::kUdfCutBlocks, reinterpret_cast<unsigned long>(&cut)), 0);
    at(fd, 2048, "W");
    board_close(fd);
    sim::PowerLoss loss = Cut();
    std::map<std::string, std::string> heads;  // variant -> the file's size and its bytes at 0 and 2048
    for (const sim::PowerVariant& v : loss.variants()) {
        ASSERT_TRUE(loss.apply(v));
        const std::string a = host_file::Text(host("/mnt/disk/a"));
        heads[v.name] = std::to_string(a.size()) + " " + a.substr(0, 1) + a.substr(2048, 1);
    }
    EXPECT_EQ(heads, (std::map<std::string, std::string>{
                         {"all", "6144 xy"}, {"one data a #1", "6144 xW"}, {"one data a #2", "4096 yz"}}));
}

// Pages a mapping wrote are an effect of their own beside the writes.
TEST_F(StoragePowerTest, MappedPagesAreLostApartFromWrites)
{
    std::filesystem::remove_all(host("/mnt/disk/sub"));
    put("/mnt/disk/m", std::string(8192, 'a'));
    ASSERT_TRUE(model().track_power("/mnt/disk"));
    const int fd = board_open("/mnt/disk/m", O_RDWR);
    auto* p = static_cast<char*>(board_mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(p, MAP_FAILED);
    p[4096] = 'm';
    ASSERT_EQ(board_write(fd, "w", 1), 1);
    board_munmap(p, 8192);
    board_close(fd);
    sim::PowerLoss loss = Cut();
    EXPECT_EQ(Effects(loss), (std::vector<std::string>{"data m #1", "mapped m"}));
    std::map<std::string, std::string> seen;
    for (const sim::PowerVariant& v : loss.variants()) {
        ASSERT_TRUE(loss.apply(v));
        const std::string m = host_file::Text(host("/mnt/disk/m"));
        seen[v.name] = m.substr(0, 1) + m.substr(4096, 1);
    }
    EXPECT_EQ(seen, (std::map<std::string, std::string>{
                        {"all", "aa"}, {"one data m #1", "am"}, {"one mapped m", "wa"}}));
}

// What the disk held when tracking started counts as durable, and a write
// through a descriptor opened O_DSYNC lasts at once.
TEST_F(StoragePowerTest, StartAndSynchronousWritesCountAsDurable)
{
    std::filesystem::remove_all(host("/mnt/disk/sub"));
    Write("/mnt/disk/a", "before", false);
    ASSERT_TRUE(model().track_power("/mnt/disk"));
    const int fd = board_open("/mnt/disk/a", O_WRONLY | O_DSYNC);
    ASSERT_EQ(board_write(fd, "BE", 2), 2);
    board_close(fd);
    Write("/mnt/disk/a", "X", false, 0);  // a plain write after it
    sim::PowerLoss loss = Cut();
    EXPECT_EQ(Outcomes(loss), (Outcome{{"all", "a=BEfore"}}));
}

// A name made, changed or removed lasts once its folder is synced; a
// rename holds the old file or the new one, never neither; a removed file
// comes back whole.
TEST_F(StoragePowerTest, NamesLastOnceTheirFolderIsSynced)
{
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> effects;
        Outcome outcomes;
    };
    const Case cases[] = {
        {"new file synced, folder not",
         [] { Write("/mnt/disk/n", "n", true); },
         {"names n"},
         {{"all", "a=old sub/"}}},
        {"new file, nothing synced",
         [] { Write("/mnt/disk/n", "n", false); },
         {"data n", "names n"},
         {{"all", "a=old sub/"}, {"data", "a=old n= sub/"}, {"names", "a=old sub/"}}},
        {"new file and folder synced",
         [] {
             Write("/mnt/disk/n", "n", true);
             SyncFolder("/mnt/disk");
         },
         {},
         {{"none", "a=old n=n sub/"}}},
        {"write beside and rename",
         [] {
             Write("/mnt/disk/a.tmp", "new", true);
             ASSERT_EQ(board_rename("/mnt/disk/a.tmp", "/mnt/disk/a"), 0);
         },
         {"names a"},
         {{"all", "a=old sub/"}}},
        {"rename into another folder",
         [] { ASSERT_EQ(board_rename("/mnt/disk/a", "/mnt/disk/sub/b"), 0); },
         {"names a sub/b"},
         {{"all", "a=old sub/"}}},
        {"unlink",
         [] { ASSERT_EQ(board_unlink("/mnt/disk/a"), 0); },
         {"names a"},
         {{"all", "a=old sub/"}}},
        {"unlink after a write",
         [] {
             Write("/mnt/disk/a", "new", false);
             ASSERT_EQ(board_unlink("/mnt/disk/a"), 0);
         },
         {"data a", "names a"},
         {{"all", "a=old sub/"}, {"data", "sub/"}, {"names", "a=new sub/"}}},
        {"link",
         [] { ASSERT_EQ(board_link("/mnt/disk/a", "/mnt/disk/sub/l"), 0); },
         {"names sub/l"},
         {{"all", "a=old sub/"}}},
        {"mkdir with a synced file",
         [] {
             ASSERT_EQ(board_mkdir("/mnt/disk/d", 0755), 0);
             Write("/mnt/disk/d/f", "f", true);
             SyncFolder("/mnt/disk/d");
         },
         {"names d"},
         {{"all", "a=old sub/"}}},
        {"rmdir",
         [] { ASSERT_EQ(board_rmdir("/mnt/disk/sub"), 0); },
         {"names sub"},
         {{"all", "a=old sub/"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(host("/mnt/disk"));
        std::filesystem::create_directories(host("/mnt/disk/sub"));
        put("/mnt/disk/a", "old");
        ASSERT_TRUE(model().track_power("/mnt/disk"));
        c.change();
        const std::string after = Disk();
        sim::PowerLoss loss = Cut();
        ASSERT_TRUE(loss.cut());
        EXPECT_EQ(Effects(loss), c.effects);
        Outcome outcomes = Outcomes(loss);
        // The variant that loses one effect alone, where it differs from all.
        for (auto it = outcomes.begin(); it != outcomes.end();)
            it = it->first.rfind("one ", 0) == 0 ? outcomes.erase(it) : std::next(it);
        EXPECT_EQ(outcomes, c.outcomes);
        // Nothing lost: the disk as the process left it.
        EXPECT_TRUE(loss.apply({"kept", std::vector<bool>(loss.effects().size(), false)}));
        EXPECT_EQ(Disk(), after);
    }
}

// Every variant of one cut starts from the disk the cut left, whatever was
// done to the disk in between, and keeps hard links as they were.
TEST_F(StoragePowerTest, EachVariantStartsFromTheAfterCutDisk)
{
    put("/mnt/disk/a", "old");
    ASSERT_EQ(link(host("/mnt/disk/a").c_str(), host("/mnt/disk/sub/same").c_str()), 0);
    ASSERT_TRUE(model().track_power("/mnt/disk"));
    Write("/mnt/disk/a", "new", false, 0);
    Write("/mnt/disk/b", "b", false);
    ASSERT_EQ(board_unlink("/mnt/disk/sub/same"), 0);
    sim::PowerLoss loss = Cut();
    EXPECT_EQ(Effects(loss), (std::vector<std::string>{"data a", "data b", "names b", "names sub/same"}));
    std::map<std::string, std::string> seen;
    for (const sim::PowerVariant& v : loss.variants()) {
        ASSERT_TRUE(loss.apply(v)) << v.name;
        seen[v.name] = Disk();
        struct stat a, same;
        if (stat(host("/mnt/disk/a").c_str(), &a) == 0 && stat(host("/mnt/disk/sub/same").c_str(), &same) == 0) {
            EXPECT_EQ(a.st_ino, same.st_ino) << v.name;  // one file under two names
        }
        put("/mnt/disk/junk", "the next open's repair");
        std::filesystem::remove_all(host("/mnt/disk/sub"));
    }
    EXPECT_EQ(seen, (Outcome{{"all", "a=old sub/ sub/same=old"},
                             {"data", "a=old b= sub/"},
                             {"names", "a=new sub/ sub/same=new"},
                             {"one data a", "a=old b=b sub/"},
                             {"one data b", "a=new b= sub/"},
                             {"one names b", "a=new sub/"},
                             {"one names sub/same", "a=new b=b sub/ sub/same=new"}}));
}

// Pages written through a shared mapping last once msync'd (MS_SYNC) or
// the file synced, page by page; a mapping made before tracking starts
// counts too.
TEST_F(StoragePowerTest, MappedPagesLastOnceSynced)
{
    struct Case {
        const char* what;
        bool map_first;  // mapped before tracking starts
        int sync;        // 0 none, 1 msync of page 0, 2 msync async, 3 fsync
        std::string page0, page1;
    };
    const Case cases[] = {
        {"nothing synced", false, 0, "a", "a"}, {"page 0 msync'd", false, 1, "b", "a"},
        {"asynchronous msync", false, 2, "a", "a"}, {"fsync", false, 3, "b", "b"},
        {"mapped before tracking", true, 1, "b", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("/mnt/disk/m", std::string(8192, 'a'));
        if (!c.map_first) {
            ASSERT_TRUE(model().track_power("/mnt/disk"));
        }
        const int fd = board_open("/mnt/disk/m", O_RDWR);
        auto* p = static_cast<char*>(board_mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        ASSERT_NE(p, MAP_FAILED);
        if (c.map_first) {
            ASSERT_TRUE(model().track_power("/mnt/disk"));
        }
        memset(p, 'b', 8192);
        if (c.sync == 1 || c.sync == 2) {
            ASSERT_EQ(board_msync(p, 4096, c.sync == 1 ? MS_SYNC : MS_ASYNC), 0);
        }
        if (c.sync == 3) {
            ASSERT_EQ(board_fsync(fd), 0);
        }
        board_munmap(p, 8192);
        board_close(fd);
        sim::PowerLoss loss = Cut();
        for (const sim::PowerVariant& v : loss.variants()) {
            ASSERT_TRUE(loss.apply(v));
            // The byte every page holds.
            const std::string m = host_file::Text(host("/mnt/disk/m"));
            ASSERT_EQ(m.size(), 8192u) << v.name;
            EXPECT_EQ(m, std::string(4096, c.page0[0]) + std::string(4096, c.page1[0]))
                << v.name << ": pages " << m[0] << m[4096];
        }
    }
    EXPECT_EQ(model().calls(StoreCall::Msync, "/mnt/disk/m"), 3);
}

// A planted ordering fault: a store that replaces its data in folder A by
// a write beside and a rename, then clears its pending mark in folder B.
// Without a sync of A before the mark goes, one variant (the rename lost
// alone) leaves the old data and no mark; with it, every variant leaves the
// old data with the mark or the new data.
TEST_F(StoragePowerTest, AMissingFolderSyncIsCaught)
{
    std::filesystem::create_directories(host("/mnt/disk/B"));
    std::filesystem::create_directories(host("/mnt/disk/A"));
    for (bool sync_a : {true, false}) {
        SCOPED_TRACE(sync_a ? "synced" : "planted fault");
        put("/mnt/disk/A/data", "old");
        put("/mnt/disk/B/pending", "");
        ASSERT_TRUE(model().track_power("/mnt/disk"));
        Write("/mnt/disk/A/data.tmp", "new", true);
        ASSERT_EQ(board_rename("/mnt/disk/A/data.tmp", "/mnt/disk/A/data"), 0);
        if (sync_a)
            SyncFolder("/mnt/disk/A");
        ASSERT_EQ(board_unlink("/mnt/disk/B/pending"), 0);
        SyncFolder("/mnt/disk/B");
        sim::PowerLoss loss = Cut();
        std::vector<std::string> torn;
        for (const auto& [variant, disk] : Outcomes(loss)) {
            const bool whole = disk == "A/ A/data=new B/ sub/" || disk == "A/ A/data=old B/ B/pending= sub/";
            if (!whole)
                torn.push_back(variant + ": " + disk);
        }
        if (sync_a) {
            EXPECT_EQ(torn, std::vector<std::string>{});
        } else {
            EXPECT_EQ(torn, std::vector<std::string>{"all: A/ A/data=old B/ sub/"});
        }
    }
}

// The harness's sweep over a tiny store: the power cut at every point and
// the end, each variant judged once per point; the child runs once a point.
TEST_F(StoragePowerTest, SweepRunsEveryVariantOfEveryPoint)
{
    const std::vector<StoreCall> kinds = {StoreCall::Open, StoreCall::Write, StoreCall::Fsync, StoreCall::Rename};
    auto store = [] {
        Write("/mnt/disk/a.tmp", "new", true);
        ASSERT_EQ(board_rename("/mnt/disk/a.tmp", "/mnt/disk/a"), 0);
        SyncFolder("/mnt/disk");
    };
    store_calls::Calls order;
    put("/mnt/disk/a", "old");
    model().set_counted_fault(store_calls::counted_rule(store_calls::Mode::Once, 0, kinds, "/mnt/disk"));
    model().set_observer([&](StoreCall c, const std::string& path) {
        if (std::find(kinds.begin(), kinds.end(), c) != kinds.end())
            order.push_back({c, path});
    });
    store();
    model().reset();
    ASSERT_EQ(order.size(), 6u);  // open, write, fsync, rename, open of the folder, its fsync
    // The rule armed here and inherited by the child, or armed in the
    // child as the edit's window opens, with an empty prefix and the
    // tracked folder named.
    for (bool in_child : {false, true}) {
        SCOPED_TRACE(in_child ? "armed in the child" : "armed before the child");
        std::map<int, std::vector<std::string>> seen;
        store_calls::SweepOptions options;
        options.modes = {store_calls::Mode::Power};
        store_calls::sweep("tiny store", 12, order,
                           [&](store_calls::Mode mode, int k) {
                               put("/mnt/disk/a", "old");
                               std::filesystem::remove(host("/mnt/disk/a.tmp"));
                               const sim::CountedFault rule =
                                   in_child ? store_calls::counted_rule(mode, k, kinds, "", nullptr, EIO, "/mnt/disk")
                                            : store_calls::counted_rule(mode, k, kinds, "/mnt/disk");
                               if (!in_child)
                                   model().set_counted_fault(rule);
                               auto work = [&] {
                                   if (in_child)
                                       model().set_counted_fault(rule);
                                   store();
                                   model().set_counted_fault({});  // the window closes; the tracking goes on
                               };
                               EXPECT_TRUE(store_calls::run_in(mode, k, work, "tiny store"));
                               model().reset();
                               // What a reader of the store finds (a file left beside is not read).
                               const std::string a = host_file::Text(host("/mnt/disk/a"));
                               seen[k].push_back(store_calls::power_variant() + ": " + a);
                               const bool done = store_calls::at_end(k, order);
                               return store_calls::Verdict{a, a == "new" || (a == "old" && !done)};
                           },
                           options);
        EXPECT_EQ(seen[1], std::vector<std::string>{"none: old"});
        EXPECT_EQ(seen[3], (std::vector<std::string>{"all: old", "data: old", "names: old"}));
        EXPECT_EQ(seen[5], std::vector<std::string>{"all: old"});
        EXPECT_EQ(seen[7], std::vector<std::string>{"none: new"});
        EXPECT_FALSE(std::filesystem::exists(host(sim::kPowerJournal))) << "the journal is read and removed";
    }
    EXPECT_EQ(store_calls::power_points(order, 4), (std::vector<int>{1, 3, 4, 5, 6, 7}));
}

}  // namespace

}  // namespace storage_power_test
