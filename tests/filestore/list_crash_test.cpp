// List recordings after a crash: a writer, a cut, a split and a merge
// ended at chosen calls (in a child process) leave recordings whose
// metadata file passes the check, lists only existing parts, and that open
// and read to their end.
#include <sys/wait.h>

#include <functional>

#include "list_fixture.h"

namespace list_crash_test {

namespace {

class ListCrash : public ListTest {
protected:
    // Runs `op` in a child that ends at the nth `call` under /mnt/hdd.
    // true when the crash point was reached.
    bool crashed_at(sim::StoreCall call, int nth, const std::function<void()>& op)
    {
        return crashed_in_child([&] {
            storage().set_crash_point(call, "/mnt/hdd", nth);
            op();
        });
    }

public:
    // Parts of a few KiB, by hand.
    void small(const std::string& rec, int parts, int64_t size = 8192)
    {
        make_dir(rec);
        for (int k = 0; k < parts; ++k)
            put_file(part(rec, k), noise(size_t(size), uint64_t(k + 1)));
        put_meta(rec, parts_of(rec, parts));
    }

protected:
    // The recording is whole: checked metadata, existing parts, and reads
    // around every part start and up to its end.
    void expect_consistent(const std::string& rec)
    {
        SCOPED_TRACE(rec);
        int fd = board_open((rec + ".meta").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(gfmeta_check(fd), 1);
        board_close(fd);
        int64_t total = 0;
        std::vector<int64_t> starts;
        for (const std::string& p : records(rec)) {
            EXPECT_TRUE(exists(p)) << p;
            starts.push_back(total);
            total += std::max<int64_t>(0, size_of(p));
        }
        gflist_file* r = open_r(rec + ".ts");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(gf_list_getsize(r), total);
        starts.push_back(total);
        for (int64_t at : starts) {
            const int64_t from = std::max<int64_t>(0, at - 4096);
            const int64_t n = std::min<int64_t>(total, at + 4096) - from;
            if (n > 0) {
                EXPECT_EQ(int64_t(read(r, size_t(n), nullptr, from).size()), n) << from;
            }
        }
        close(r);
    }

    void clear() const
    {
        std::filesystem::remove_all(host("/mnt/hdd"));
        make_dir("/mnt/hdd");
    }
};

TEST_F(ListCrash, WriterPastItsFirstWrite)
{
    // Writes: the metadata's magic and count, then per part its record,
    // its count and the data.
    for (int nth : {6, 8, 11, 14}) {
        SCOPED_TRACE(nth);
        crashed_at(sim::StoreCall::Write, nth, [&] {
            gflist_file* w = GFListOpen("/mnt/hdd/rec.ts", kWrite);
            for (int64_t at : {int64_t(0), kPart - 4096, 2 * kPart, 2 * kPart + 8192, 3 * kPart - 100})
                write_at(w, at, noise(8192, uint64_t(at)));
            GFListClose(w);
        });
        expect_consistent("/mnt/hdd/rec");
        clear();
    }
}

TEST_F(ListCrash, Edits)
{
    struct Case {
        const char* what;
        std::function<void(ListCrash*)> setup;
        std::function<void()> op;
        std::vector<const char*> recordings;  // checked when their metadata file lists parts
        std::vector<std::pair<sim::StoreCall, int>> points;  // between the operation's steps
    };
    using C = sim::StoreCall;
    const Case cases[] = {
        {"cut with renumbering", [](ListCrash* t) { t->small("/mnt/hdd/rec", 6); },
         [] {
             gflist_file* f = GFListOpen("/mnt/hdd/rec.ts", O_RDONLY);
             gf_list_abcut(f, 12288, 36864);
             GFListClose(f);
         },
         {"/mnt/hdd/rec"},
         // the first listing, among the spare names, among the drops, the last listing
         {{C::Rename, 1}, {C::Unlink, 5}, {C::Unlink, 7}, {C::Rename, 2}}},
        {"cut inside a part", [](ListCrash* t) { t->small("/mnt/hdd/rec", 3); },
         [] {
             gflist_file* f = GFListOpen("/mnt/hdd/rec.ts", O_RDONLY);
             gf_list_abcut(f, 10240, 14336);
             GFListClose(f);
         },
         {"/mnt/hdd/rec"},
         {{C::Rename, 1}, {C::Write, 1}, {C::Unlink, 4}}},
        {"split", [](ListCrash* t) { t->small("/mnt/hdd/rec", 4); },
         [] {
             gflist_file* f = GFListOpen("/mnt/hdd/rec.ts", O_RDONLY);
             gflist_file* s = GFListOpen("/mnt/hdd/two.ts", O_RDWR | O_CREAT);
             gf_list_filesplit(f, s, 20480);
             GFListClose(s);
             GFListClose(f);
         },
         {"/mnt/hdd/rec", "/mnt/hdd/two"},
         // inside the copy, before the first recording's listing, before the cut part, the drops
         {{C::Write, 6}, {C::Rename, 1}, {C::Rename, 2}, {C::Unlink, 2}}},
        {"merge",
         [](ListCrash* t) {
             t->small("/mnt/hdd/a", 3);
             t->small("/mnt/hdd/b", 2);
         },
         [] {
             gflist_file* a = GFListOpen("/mnt/hdd/a.ts", O_RDONLY);
             gflist_file* b = GFListOpen("/mnt/hdd/b.ts", O_RDONLY);
             gf_list_filemerge(a, b);
             GFListClose(b);
             GFListClose(a);
         },
         {"/mnt/hdd/a", "/mnt/hdd/b"},
         // the listing, the commit, the second metadata file, the drops
         {{C::Write, 1}, {C::Rename, 1}, {C::Unlink, 3}, {C::Unlink, 5}}},
    };
    for (const Case& c : cases) {
        for (const auto& [call, nth] : c.points) {
            SCOPED_TRACE(std::string(c.what) + " at call " + std::to_string(int(call)) + " #" + std::to_string(nth));
            c.setup(this);
            EXPECT_TRUE(crashed_at(call, nth, c.op));  // the point lies inside the operation
            for (const char* rec : c.recordings)
                if (!records(rec).empty())
                    expect_consistent(rec);
            clear();
        }
    }
}

// Without hard links (a file system that refuses them), a cut that drops
// two parts and moves the later ones ends at each of its renames in turn,
// or has every rename fail from one on (a read-only remount): the
// listing names only parts that exist and finds the bytes from before the
// cut or those it makes.
TEST_F(ListCrash, WithoutHardLinksEveryRenameKeepsTheListingWhole)
{
    const int64_t a = 12288, b = 36864;
    auto bytes_of = [&](const std::string& rec) {
        std::string out;
        for (const std::string& p : records(rec))
            out += exists(p) ? get_file(p) : "<missing " + p + ">";
        return out;
    };
    auto cut = [&] {
        storage().add_fault({sim::StoreCall::Link, "/mnt/hdd", EPERM, 0, 1, -1});
        gflist_file* f = GFListOpen("/mnt/hdd/rec.ts", O_RDONLY);
        const int r = gf_list_abcut(f, a, b);
        GFListClose(f);
        return r;
    };
    for (const bool persistent : {false, true}) {
        for (int k = 1;; ++k) {
            SCOPED_TRACE(std::string(persistent ? "renames failing from #" : "cut at rename #") + std::to_string(k));
            small("/mnt/hdd/rec", 6);
            const std::string before = bytes_of("/mnt/hdd/rec");
            const std::string after = before.substr(0, size_t(a)) + before.substr(size_t(b));
            bool reached = false;
            if (persistent) {
                storage().add_fault({sim::StoreCall::Rename, "/mnt/hdd", EROFS, 0, k, -1});
                int r = 0;
                console([&] { r = cut(); });
                reached = storage().calls(sim::StoreCall::Rename, "/mnt/hdd") >= k;
                storage().reset();
                EXPECT_TRUE(r == 0 || r == GFLIST_FAILED) << r;
                if (reached) {
                    EXPECT_EQ(r, GFLIST_FAILED);
                }
            } else {
                reached = crashed_at(sim::StoreCall::Rename, k, [&] { cut(); });
            }
            const std::string found = bytes_of("/mnt/hdd/rec");
            EXPECT_TRUE(found == before || found == after) << found.substr(0, 200);
            expect_consistent("/mnt/hdd/rec");
            clear();
            if (!reached)
                break;
        }
    }
}

}  // namespace

}  // namespace list_crash_test
