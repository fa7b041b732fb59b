// List recordings: A-B copy, split, cut, merge and delete, each judged
// against references that dd cuts from the plain source file. The edits
// take parts of any size: these recordings have parts of 64 KiB.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "list_fixture.h"

namespace list_edit_test {

namespace {

// Helpers shared by the edit tests. The tests run an edit on a recording made together with a
// plain copy of its bytes, then check the listing in the metadata file, the files in the directory
// and the bytes of the parts. All three are needed, since an edit could leave the right bytes but
// a stray file or a wrong record.
class Edit : public ListTest {
protected:
    // Halves and quarters of a part, 32768 and 16384 bytes, are multiples of 2048, so offsets
    // built from them keep to the 2 KiB grid that the edits demand.
    static constexpr int64_t S = 65536;  // a part

    // The names in a directory of the board.
    std::set<std::string> listing(const std::string& dir) const
    {
        // Names are returned as board paths, not host paths, so that they compare directly with
        // those from records(). A directory that does not exist gives an empty set, just as an
        // empty one does.
        std::set<std::string> out;
        DIR* d = opendir(host(dir).c_str());
        if (d == nullptr)
            return out;
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                out.insert(dir + "/" + e->d_name);
        closedir(d);
        return out;
    }

    // Directory order is unspecified, so the records are compared with a directory as sets. Their
    // order is checked separately, on the vectors.
    std::set<std::string> as_set(const std::vector<std::string>& v) const { return {v.begin(), v.end()}; }

    int64_t total_of(const std::vector<std::string>& paths) const
    {
        int64_t sum = 0;
        for (const std::string& p : paths)
            sum += size_of(p);
        return sum;
    }

    static int copy(gflist_file* src, int64_t start, int64_t end, gflist_file* dst)
    {
        // The result leaves the captured function through a reference, while the edit's printed
        // output is swallowed.
        int r = 0;
        console([&] { r = gf_list_abcopy(src, uint64_t(start), uint64_t(end), dst); });
        return r;
    }
};

TEST_F(Edit, ABCopyLinksWholePartsAndCopiesTheEnds)
{
    make_small("/mnt/hdd/src", 7, S, S, "/mnt/hdd/plain");
    gflist_file* src = open_r("/mnt/hdd/src.ts");
    gflist_file* dst = open_w("/mnt/hdd/dst.ts");
    ASSERT_NE(src, nullptr);
    ASSERT_NE(dst, nullptr);
    // The range takes half of part 2, all of parts 3 and 4 and a quarter of part 5. That makes
    // four parts in the copy, with 2.75 parts' worth of data.
    const int64_t start = 2 * S + S / 2, end = 5 * S + S / 4;
    ASSERT_EQ(copy(src, start, end, dst), 0);
    EXPECT_EQ(gf_list_getsize(dst), end - start);
    close(dst);
    const std::vector<std::string> made = records("/mnt/hdd/dst");
    EXPECT_EQ(made, parts_of("/mnt/hdd/dst", 4));
    // A count of 2 means that source and copy name the same file. The two ends hold part of a
    // source file's bytes, so they need files of their own.
    EXPECT_EQ(links(made), "1 2 2 1");  // copy, link, link, copy
    dd("/mnt/hdd/plain", {{start, end}}, "/mnt/hdd/ref");
    expect_parts_equal(made, "/mnt/hdd/ref");

    // Cutting the source's linked part leaves the copy's data as it was.
    console([&] { ASSERT_EQ(gf_list_abcut(src, uint64_t(3 * S), uint64_t(4 * S)), 0); });
    close(src);
    expect_parts_equal(made, "/mnt/hdd/ref");
    // Opening the copy again checks the list stored on disk, not the one an open handle holds.
    gflist_file* again = open_r("/mnt/hdd/dst.ts");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(gf_list_getsize(again), end - start);
    close(again);
}

TEST_F(Edit, ABCopyRefusalsCreateNothing)
{
    make_small("/mnt/hdd/src", 2, S, S / 2, "/mnt/hdd/plain");
    gflist_file* src = open_r("/mnt/hdd/src.ts");
    ASSERT_NE(src, nullptr);
    const int64_t total = S + S / 2;
    struct Case {
        const char* what;
        int64_t start, end;
    };
    // Each row breaks one rule and keeps the others where it can. For instance, total + 2048 is on
    // the 2 KiB grid, so it is refused for its length alone.
    const Case cases[] = {
        {"start = end", 4096, 4096},      {"start past end", 8192, 4096}, {"start not 2 KiB", 1000, 4096},
        {"end not 2 KiB", 0, 4097},       {"negative", -2048, 4096},      {"end past the data", 0, total + 2048},
    };
    for (const Case& c : cases) {
        gflist_file* dst = open_w("/mnt/hdd/dst.ts");
        ASSERT_NE(dst, nullptr);
        EXPECT_EQ(copy(src, c.start, c.end, dst), GFLIST_FAILED) << c.what;
        // The directory is looked at before the handle is closed, so a part created and left
        // behind by the refused copy would show up here.
        EXPECT_EQ(listing("/mnt/hdd/dst"), std::set<std::string>()) << c.what;
        close(dst);
    }
    // A ring not yet full keeps the rest of the ring for itself.
    gflist_file* ring = nullptr;
    console([&] { ring = GFListOpenRING("/mnt/hdd/tsb.ts", kWrite, 256 << 20); });
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(write(ring, noise(65536, 3)), 65536);
    gflist_file* dst = open_w("/mnt/hdd/dst.ts");
    // The ring has 65536 blocks of 4096 bytes. 16 are written, so 65520 are still to come, and the
    // copy counts for 16 more. 65535 free blocks are therefore one too few, and 65536 are just
    // enough.
    set_fs("/mnt/hdd", sim::kFsTypeExt, (256 << 20) / 4096 - 1, 4096);  // ring - total + one block short
    EXPECT_EQ(copy(ring, 0, 65536, dst), GFLIST_NO_SPACE);
    set_fs("/mnt/hdd", sim::kFsTypeExt, (256 << 20) / 4096, 4096);
    // The same destination is used again, so a copy refused for space must leave its handle
    // usable.
    EXPECT_EQ(copy(ring, 0, 65536, dst), 0);
    close(dst);
    close(ring);
    close(src);
}

// Failed links and short transfers of the copy, and what a failure takes back.
TEST_F(Edit, ABCopyFaults)
{
    make_small("/mnt/hdd/src", 4, S, S, "/mnt/hdd/plain");
    const int64_t start = S / 2, end = 3 * S + S / 4;
    dd("/mnt/hdd/plain", {{start, end}}, "/mnt/hdd/ref");
    struct Case {
        const char* what;
        sim::IoFault fault;
        int result;
        const char* linked;  // stat's link count of the destination's part 1
    };
    // The last two numbers of a fault are the call it starts at and how many calls it hits, with
    // -1 for no end. The failing rows strike the second call, when earlier parts already exist and
    // have to be taken back.
    const Case cases[] = {
        {"link across file systems: a copy", {sim::StoreCall::Link, "/mnt/hdd/src/", EXDEV, 0, 1, -1}, 0, "1"},
        // every error that means no hard links, as the edits take them
        {"links refused: a copy", {sim::StoreCall::Link, "/mnt/hdd/src/", EPERM, 0, 1, -1}, 0, "1"},
        {"too many links: a copy", {sim::StoreCall::Link, "/mnt/hdd/src/", EMLINK, 0, 1, -1}, 0, "1"},
        {"links not supported: a copy", {sim::StoreCall::Link, "/mnt/hdd/src/", EOPNOTSUPP, 0, 1, -1}, 0, "1"},
        {"short sendfile: repeated", {sim::StoreCall::Sendfile, "/mnt/hdd/dst/", 0, 4000, 1, 5}, 0, "2"},
        {"failed sendfile", {sim::StoreCall::Sendfile, "/mnt/hdd/dst/", EIO, 0, 2, 1}, GFLIST_FAILED, ""},
        {"failed link", {sim::StoreCall::Link, "/mnt/hdd/src/", EIO, 0, 2, 1}, GFLIST_FAILED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gflist_file* src = open_r("/mnt/hdd/src.ts");
        gflist_file* dst = open_w("/mnt/hdd/dst.ts");
        ASSERT_NE(dst, nullptr);
        storage().add_fault(c.fault);
        EXPECT_EQ(copy(src, start, end, dst), c.result);
        // The fault is lifted before the results are read, so the checks and the deletion below
        // run on a working file system.
        storage().reset();
        set_fs("/mnt/hdd", sim::kFsTypeExt);
        if (c.result == 0) {
            EXPECT_EQ(links({part("/mnt/hdd/dst", 1)}), c.linked);
            expect_parts_equal(records("/mnt/hdd/dst"), "/mnt/hdd/ref");
        } else {
            // The parts and records this copy added are gone.
            EXPECT_EQ(gf_list_getsize(dst), 0);
            EXPECT_EQ(records("/mnt/hdd/dst"), std::vector<std::string>());
            EXPECT_EQ(listing("/mnt/hdd/dst"), std::set<std::string>());
        }
        close(dst);
        close(src);
        // The destination is deleted so that the next row starts with a new recording.
        console([&] { gf_list_filedelete("/mnt/hdd/dst.meta", "/mnt/hdd/dst", ".meta"); });
    }
}

// Each row cuts [a, b) out of a recording whose last part is half size, and compares the parts
// joined together with the source bytes before a and from b on.
TEST_F(Edit, CutAgainstDd)
{
    struct Case {
        const char* what;
        int parts;  // the last one short
        int64_t a, b;
        int count;            // parts after the cut
        const char* printed;  // a line the cut prints, or NULL
    };
    // A cut inside one part leaves two pieces of it, so three parts become four. The cut from part
    // 1 to part 4 drops parts 2 and 3 and keeps a piece at either end: parts 0, 1, 4 and 5 remain
    // as four.
    const Case cases[] = {
        {"a whole part", 4, S, 2 * S, 3, "_cut_file(): delete /mnt/hdd/rec/R0001.ts\n"},
        {"strictly inside a part", 3, S + S / 4, S + S / 2, 4, "gf_list_abcut() before cut: mycase: -2\n"},
        {"from a part's first byte", 3, S, S + S / 2, 3, nullptr},
        {"two adjacent parts partly", 3, S / 2, S + S / 4, 3, "gf_list_abcut() before cut: mycase: -1\n"},
        {"inside part 1 to inside part 4", 6, S + S / 2, 4 * S + S / 2, 4,
         "_cut_file(): delete /mnt/hdd/rec/R0003.ts\n"},
        {"to the end", 3, S + S / 2, 2 * S + S / 2, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_small("/mnt/hdd/rec", c.parts, S, S / 2, "/mnt/hdd/plain");
        const int64_t total = (c.parts - 1) * S + S / 2;
        // The reference is made of the two kept ranges, so it has no gap where the cut was.
        dd("/mnt/hdd/plain", {{0, c.a}, {c.b, total}}, "/mnt/hdd/ref");
        gflist_file* f = open_r("/mnt/hdd/rec.ts");
        ASSERT_NE(f, nullptr);
        int r = 0;
        const std::string out = console([&] { r = gf_list_abcut(f, uint64_t(c.a), uint64_t(c.b)); });
        ASSERT_EQ(r, 0);
        if (c.printed != nullptr) {
            EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        }
        EXPECT_EQ(gf_list_getsize(f), total - (c.b - c.a));
        // The handle reads the rebuilt list.
        const std::string around = read(f, 4096, nullptr, c.a - 2048);
        close(f);
        const std::vector<std::string> listed = records("/mnt/hdd/rec");
        // The remaining parts are numbered from 0 without gaps, so the later ones must have been
        // renamed and not just dropped from the list.
        EXPECT_EQ(listed, parts_of("/mnt/hdd/rec", c.count));
        EXPECT_EQ(listing("/mnt/hdd/rec"), as_set(listed));  // no temporary file left
        expect_parts_equal(listed, "/mnt/hdd/ref");
        // A cut that reaches the end has nothing after its seam, so there are no 4096 bytes to
        // compare.
        if (c.b < total) {
            put_file("/mnt/hdd/around", around);
            EXPECT_EQ(cmp("/mnt/hdd/ref", c.a - 2048, "/mnt/hdd/around", 0, 4096), 0);
        }
        console([&] { gf_list_filedelete("/mnt/hdd/rec.meta", "/mnt/hdd/rec", ".meta"); });
    }
}

// The new listing of an edit takes the old one's header (its info field
// and values): with each read or positioning of the metadata file failing
// in turn, the cut keeps the header, and the listing names only parts that
// exist.
TEST_F(Edit, AnEditNeverWritesTheListingWithoutItsHeader)
{
    using C = sim::StoreCall;
    for (const C call : {C::Lseek, C::Read}) {
        // Each round fails one call later than the round before. The loop ends after a round in
        // which the cut made fewer than k such calls, so the last round also checks a cut that met
        // no fault.
        for (int k = 1;; ++k) {
            SCOPED_TRACE(std::to_string(int(call)) + " #" + std::to_string(k));
            make_small("/mnt/hdd/rec", 3, S, S, "/mnt/hdd/plain");
            int fd = board_open("/mnt/hdd/rec.meta", O_RDWR);
            // The title is stored as 9 bytes, without its terminator. Title and values give the
            // header known contents that a lost or zeroed header would not match.
            ASSERT_EQ(gfmeta_putinfo(fd, "the title", 9), 1);
            ASSERT_EQ(gfmeta_putvalues(fd, 7, 8, 9), 1);
            board_close(fd);
            // Bytes 20 to 1023 are compared. The bytes before them are left out of the comparison.
            const std::string header = get_file("/mnt/hdd/rec.meta").substr(20, 1004);
            gflist_file* f = open_r("/mnt/hdd/rec.ts");
            ASSERT_NE(f, nullptr);
            // The fault is added after the open, so opening the recording does not run into it.
            storage().add_fault({call, "/mnt/hdd/rec.meta", EIO, 0, k, 1});
            int r = 0;
            console([&] { r = gf_list_abcut(f, uint64_t(S), uint64_t(2 * S)); });
            // The number of calls is read before the reset and kept for the test that ends the
            // loop.
            const int seen = storage().calls(call, "/mnt/hdd/rec.meta");
            storage().reset();
            set_fs("/mnt/hdd", sim::kFsTypeExt);
            close(f);
            // The cut may fail or get through despite the fault. The header has to be the same
            // either way, so this check does not depend on the result.
            EXPECT_EQ(get_file("/mnt/hdd/rec.meta").substr(20, 1004), header) << "result " << r;
            const std::vector<std::string> after = records("/mnt/hdd/rec");
            // A cut that succeeded dropped the middle one of three whole parts. For a failed one
            // the number of parts is left open, but the parts it lists must exist.
            if (r == 0) {
                EXPECT_EQ(after.size(), 2u);
            }
            for (const std::string& p : after)
                EXPECT_TRUE(exists(p)) << p;
            std::filesystem::remove_all(host("/mnt/hdd"));
            make_dir("/mnt/hdd");
            if (k > seen)
                break;
        }
    }
}

TEST_F(Edit, CutRefusalsChangeNothing)
{
    make_small("/mnt/hdd/rec", 2, S, S / 2, "/mnt/hdd/plain");
    const int64_t total = S + S / 2;
    gflist_file* f = open_r("/mnt/hdd/rec.ts");
    ASSERT_NE(f, nullptr);
    // The rows are a start and an end off the 2 KiB grid, an empty range, a reversed range and an
    // end past the data.
    const int64_t bad[][2] = {{1000, 4096}, {0, 4097}, {4096, 4096}, {8192, 4096}, {0, total + 2048}};
    for (const auto& c : bad) {
        console([&] { EXPECT_EQ(gf_list_abcut(f, uint64_t(c[0]), uint64_t(c[1])), GFLIST_FAILED) << c[0]; });
    }
    EXPECT_EQ(gf_list_getsize(f), total);
    // A part cut that fails ends the cut: nothing renumbered, no file left.
    storage().add_fault({sim::StoreCall::Sendfile, "/mnt/hdd/rec/", EIO, 0, 1, 1});
    console([&] { EXPECT_EQ(gf_list_abcut(f, S / 2, S + S / 4), GFLIST_FAILED); });
    close(f);
    EXPECT_EQ(records("/mnt/hdd/rec"), parts_of("/mnt/hdd/rec", 2));
    // The sizes show that the parts were not shortened in place: the records alone would look the
    // same if they had been.
    EXPECT_EQ(size_of(part("/mnt/hdd/rec", 0)), S);
    EXPECT_EQ(size_of(part("/mnt/hdd/rec", 1)), S / 2);
    EXPECT_EQ(listing("/mnt/hdd/rec"), as_set(parts_of("/mnt/hdd/rec", 2)));
}

// Two small recordings by hand: parts of a few bytes.
class Merge : public Edit {
protected:
    void recording(const std::string& rec, int parts, char fill)
    {
        // Part k holds k + 1 copies of one letter, so a part is known by both its length and its
        // letter. Three parts from 'p' are "p", "qq" and "rrr", 6 bytes in all.
        make_dir(rec);
        for (int k = 0; k < parts; ++k)
            put_file(part(rec, k), std::string(size_t(k + 1), char(fill + k)));
        put_meta(rec, parts_of(rec, parts));
    }
};

TEST_F(Merge, ThreePartsIntoFive)
{
    recording("/mnt/hdd/a", 5, 'a');
    recording("/mnt/hdd/b", 3, 'p');
    gflist_file* a = open_r("/mnt/hdd/a.ts");
    gflist_file* b = open_r("/mnt/hdd/b.ts");
    ASSERT_NE(b, nullptr);
    const std::string out = console([&] { EXPECT_EQ(gf_list_filemerge(a, b), 0); });
    // The second recording's numbers go on from the first one's five parts, so its part 0 becomes
    // part 5 and its part 2 becomes part 7.
    EXPECT_NE(out.find("rename /mnt/hdd/b/R0000.ts -> /mnt/hdd/a/R0005.ts\n"), std::string::npos) << out;
    EXPECT_NE(out.find("rename /mnt/hdd/b/R0002.ts -> /mnt/hdd/a/R0007.ts\n"), std::string::npos) << out;
    close(a);
    close(b);
    EXPECT_EQ(records("/mnt/hdd/a"), parts_of("/mnt/hdd/a", 8));
    EXPECT_EQ(listing("/mnt/hdd/a"), as_set(parts_of("/mnt/hdd/a", 8)));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(get_file(part("/mnt/hdd/a", 5 + k)), std::string(size_t(k + 1), char('p' + k)));
    // Its parts now belong to the first recording, so nothing of the second may remain, neither
    // metadata file nor directory.
    EXPECT_FALSE(exists("/mnt/hdd/b.meta"));
    EXPECT_FALSE(exists("/mnt/hdd/b"));
    a = open_r("/mnt/hdd/a.ts");
    ASSERT_NE(a, nullptr);
    // The five old parts hold 1 + 2 + 3 + 4 + 5 = 15 bytes, so the added ones begin at 15. A read
    // from there crosses two part boundaries.
    EXPECT_EQ(gf_list_getsize(a), 15 + 6);
    EXPECT_EQ(read(a, 6, nullptr, 15), "pqqrrr");
    close(a);
}

TEST_F(Merge, AFailedMoveLeavesBothRecordingsListed)
{
    recording("/mnt/hdd/a", 5, 'a');
    recording("/mnt/hdd/b", 3, 'p');
    gflist_file* a = open_r("/mnt/hdd/a.ts");
    gflist_file* b = open_r("/mnt/hdd/b.ts");
    // The second link fails, when part 0 of the second recording already has a name in the first.
    // That name has to be taken back, which the listings below check.
    storage().add_fault({sim::StoreCall::Link, "/mnt/hdd/b/", EIO, 0, 2, 1});
    const std::string out = console([&] { EXPECT_EQ(gf_list_filemerge(a, b), GFLIST_FAILED); });
    EXPECT_NE(out.find("libfaccess: rename /mnt/hdd/b/R0001.ts -> /mnt/hdd/a/R0006.ts error\n"), std::string::npos)
        << out;
    close(a);
    close(b);
    EXPECT_EQ(records("/mnt/hdd/b"), parts_of("/mnt/hdd/b", 3));
    EXPECT_EQ(listing("/mnt/hdd/b"), as_set(parts_of("/mnt/hdd/b", 3)));
    EXPECT_EQ(records("/mnt/hdd/a"), parts_of("/mnt/hdd/a", 5));
    EXPECT_EQ(listing("/mnt/hdd/a"), as_set(parts_of("/mnt/hdd/a", 5)));

    // Without a metadata file on one side nothing moves.
    put_file("/mnt/hdd/plain.ts", "plain");
    a = open_r("/mnt/hdd/a.ts");
    gflist_file* p = open_r("/mnt/hdd/plain.ts");
    ASSERT_NE(p, nullptr);
    // The plain file is tried as source and as destination, because both sides need a metadata
    // file for the parts to be recorded.
    console([&] {
        EXPECT_EQ(gf_list_filemerge(a, p), GFLIST_FAILED);
        EXPECT_EQ(gf_list_filemerge(p, a), GFLIST_FAILED);
    });
    close(p);
    close(a);
    EXPECT_EQ(listing("/mnt/hdd/a"), as_set(parts_of("/mnt/hdd/a", 5)));
    EXPECT_EQ(get_file("/mnt/hdd/plain.ts"), "plain");
}

// On a file system without hard links no part a listing names is renamed:
// the cut keeps the names of the parts it keeps and renames only the new
// files that hold its cut parts' kept bytes, the merge copies the second
// recording's parts. A rename that fails (each in turn) leaves each
// recording as it was; without a failure each shows the edit.
TEST_F(Merge, WithoutHardLinksNoListedPartIsRenamed)
{
    struct Case {
        const char* what;
        bool merge;
        int64_t a, b;                  // the cut
        std::vector<int> after_names;  // the part numbers of the first recording after it
    };
    // Parts of 2, 4, 6... KiB, so that the cuts are on the grid.
    const Case cases[] = {
        {"merge", true, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"cut of a whole part", false, 2048, 6144, {0, 2, 3, 4}},
        {"cut of two parts' ends", false, 4096, 8192, {0, 5, 6, 3, 4}},
    };
    auto make = [&](std::string* before_a, std::string* before_b) {
        *before_a = *before_b = "";
        for (const char* rec : {"/mnt/hdd/a", "/mnt/hdd/b"}) {
            make_dir(rec);
            // The character at index 9 is the recording's letter, 'a' or 'b'. It picks the number
            // of parts and the first fill letter.
            const int n = rec[9] == 'a' ? 5 : 3;
            for (int k = 0; k < n; ++k) {
                const std::string d(size_t(2048 * (k + 1)), char(rec[9] + k));
                put_file(part(rec, k), d);
                (rec[9] == 'a' ? *before_a : *before_b) += d;
            }
            put_meta(rec, parts_of(rec, n));
        }
    };
    // The bytes are joined in the order of the listing, not of the file names, as the numbers need
    // not rise after a cut without links.
    auto found = [&](const char* rec) {
        std::string bytes;
        for (const std::string& p : records(rec)) {
            EXPECT_TRUE(exists(p)) << p;
            bytes += get_file(p);
        }
        return bytes;
    };
    for (const Case& c : cases) {
        for (int failing = 0;; ++failing) {
            SCOPED_TRACE(std::string(c.what) + ", failing rename " + std::to_string(failing));
            std::string before_a, before_b;
            make(&before_a, &before_b);
            const std::string after_a =
                c.merge ? before_a + before_b : before_a.substr(0, size_t(c.a)) + before_a.substr(size_t(c.b));
            // Every link is refused from the first one on, which makes the edits take the path
            // without hard links.
            storage().add_fault({sim::StoreCall::Link, "/mnt/hdd", EPERM, 0, 1, -1});
            if (failing > 0)
                storage().add_fault({sim::StoreCall::Rename, "/mnt/hdd", EIO, 0, failing, 1});
            gflist_file* a = open_r("/mnt/hdd/a.ts");
            gflist_file* b = open_r("/mnt/hdd/b.ts");
            int r = -99;
            console([&] { r = c.merge ? gf_list_filemerge(a, b) : gf_list_abcut(a, uint64_t(c.a), uint64_t(c.b)); });
            close(a);
            close(b);
            const int renames = storage().calls(sim::StoreCall::Rename, "/mnt/hdd");
            storage().reset();
            // Round 0 has no failing rename and shows the edit's normal result.
            if (failing == 0) {
                EXPECT_EQ(r, 0);
                std::vector<std::string> names;
                for (int k : c.after_names)
                    names.push_back(part("/mnt/hdd/a", k));
                EXPECT_EQ(records("/mnt/hdd/a"), names);
                EXPECT_EQ(found("/mnt/hdd/a"), after_a);
                // The merge uses up the second recording; a cut leaves it alone.
                EXPECT_EQ(exists("/mnt/hdd/b.meta"), !c.merge);
            } else {
                EXPECT_EQ(r, GFLIST_FAILED);
                EXPECT_EQ(found("/mnt/hdd/a"), before_a);
                // A failed merge must leave the second recording complete too, so its parts may
                // not be dropped before the first one's new listing stands.
                EXPECT_EQ(found("/mnt/hdd/b"), before_b);
            }
            std::filesystem::remove_all(host("/mnt/hdd"));
            make_dir("/mnt/hdd");
            if (failing > 0 && failing >= renames)
                break;
        }
    }
}

TEST_F(Merge, Delete)
{
    recording("/mnt/hdd/a", 2, 'a');
    // A metadata file without write permission stops the delete with result 4, before any part is
    // removed. The permission is restored below so that the later delete can work.
    chmod(host("/mnt/hdd/a.meta").c_str(), 0444);
    console([&] { EXPECT_EQ(gf_list_filedelete("/mnt/hdd/a.meta", "/mnt/hdd/a", ".meta"), 4); });
    EXPECT_EQ(listing("/mnt/hdd/a"), as_set(parts_of("/mnt/hdd/a", 2)));
    chmod(host("/mnt/hdd/a.meta").c_str(), 0644);

    gflist_file* w = open_w("/mnt/hdd/live.ts");
    ASSERT_EQ(write(w, "x"), 1);
    // A recording still open for writing is refused with the same result, and its part is still
    // there after the close.
    console([&] { EXPECT_EQ(gf_list_filedelete("/mnt/hdd/live.meta", "/mnt/hdd/live", ".meta"), 4); });
    close(w);
    EXPECT_TRUE(exists(part("/mnt/hdd/live", 0)));

    // The added file is no part of the listing, so the delete leaves it and the directory cannot
    // be removed. The result is still 0, since the parts and the metadata file are gone.
    put_file("/mnt/hdd/a/1.ifo", "side");
    std::string out = console([&] { EXPECT_EQ(gf_list_filedelete("/mnt/hdd/a.meta", "/mnt/hdd/a", ".meta"), 0); });
    EXPECT_NE(out.find("libfaccess: rmdir directory /mnt/hdd/a error, maynot empty\n"), std::string::npos);
    EXPECT_EQ(listing("/mnt/hdd/a"), std::set<std::string>{"/mnt/hdd/a/1.ifo"});
    EXPECT_FALSE(exists("/mnt/hdd/a.meta"));
    console([&] { EXPECT_EQ(gf_list_filedelete("/mnt/hdd/none.meta", "/mnt/hdd/none", ".meta"), 5); });

    // A listing that cannot be read is no empty one: nothing goes. One too
    // short to hold a count (a writer cut at its open) lists nothing.
    recording("/mnt/hdd/b", 3, 'b');
    for (const int nth : {2, 3}) {  // its count, its second record
        // The recording has to survive both rounds whole: the second one fails when a record has
        // already been read, and even that part may not be deleted.
        storage().add_fault({sim::StoreCall::Read, "/mnt/hdd/b.meta", EIO, 0, nth, 1});
        console([&] { EXPECT_EQ(gf_list_filedelete("/mnt/hdd/b.meta", "/mnt/hdd/b", ".meta"), 5) << nth; });
        storage().reset();
        set_fs("/mnt/hdd", sim::kFsTypeExt);
        EXPECT_EQ(records("/mnt/hdd/b"), parts_of("/mnt/hdd/b", 3));
        EXPECT_EQ(listing("/mnt/hdd/b"), as_set(parts_of("/mnt/hdd/b", 3)));
    }
    put_file("/mnt/hdd/c.meta", "");
    make_dir("/mnt/hdd/c");
    console([&] { EXPECT_EQ(gf_list_filedelete("/mnt/hdd/c.meta", "/mnt/hdd/c", ".meta"), 0); });
    EXPECT_FALSE(exists("/mnt/hdd/c.meta"));
    EXPECT_FALSE(exists("/mnt/hdd/c"));
}

TEST_F(Edit, SplitAgainstDd)
{
    const int64_t total = 2 * S + S / 2;
    struct Case {
        const char* what;
        int64_t at;
        int first_count, second_count;
    };
    // The recording has parts of 1, 1 and 0.5 times S. Splitting at 1.5 S divides part 1, so each
    // side gets two parts; splitting at S leaves one part and two whole ones.
    const Case cases[] = {
        {"inside a part", S + S / 2, 2, 2},
        {"on a part boundary", S, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_small("/mnt/hdd/rec", 3, S, S / 2, "/mnt/hdd/plain");
        dd("/mnt/hdd/plain", {{0, c.at}}, "/mnt/hdd/head");
        dd("/mnt/hdd/plain", {{c.at, total}}, "/mnt/hdd/tail");
        gflist_file* first = open_r("/mnt/hdd/rec.ts");
        gflist_file* second = open_w("/mnt/hdd/two.ts");
        int r = 0;
        console([&] { r = gf_list_filesplit(first, second, uint64_t(c.at)); });
        ASSERT_EQ(r, 0);
        // The first handle already shows the shortened recording before it is closed.
        EXPECT_EQ(gf_list_getsize(first), c.at);
        close(first);
        close(second);
        EXPECT_EQ(records("/mnt/hdd/rec"), parts_of("/mnt/hdd/rec", c.first_count));
        EXPECT_EQ(listing("/mnt/hdd/rec"), as_set(parts_of("/mnt/hdd/rec", c.first_count)));
        EXPECT_EQ(records("/mnt/hdd/two"), parts_of("/mnt/hdd/two", c.second_count));
        expect_parts_equal(records("/mnt/hdd/rec"), "/mnt/hdd/head");
        expect_parts_equal(records("/mnt/hdd/two"), "/mnt/hdd/tail");
        // A part that changed sides must have lost its name in the first recording, which brings
        // its link count down to 1.
        EXPECT_EQ(links(records("/mnt/hdd/two")), c.second_count == 2 ? "1 1" : "1");  // shared with nothing any more
        // Both recordings are deleted because the next row uses the same names.
        console([&] {
            gf_list_filedelete("/mnt/hdd/rec.meta", "/mnt/hdd/rec", ".meta");
            gf_list_filedelete("/mnt/hdd/two.meta", "/mnt/hdd/two", ".meta");
        });
    }
    // At the start, at the end, or off the 2 KiB grid: both unchanged.
    make_small("/mnt/hdd/rec", 3, S, S / 2, "/mnt/hdd/plain");
    gflist_file* first = open_r("/mnt/hdd/rec.ts");
    // At 0 or at the total one side would be empty, and S + 1000 is 1000 bytes past a 2 KiB
    // boundary.
    for (int64_t at : {int64_t(0), total, S + 1000}) {
        gflist_file* second = open_w("/mnt/hdd/two.ts");
        console([&] { EXPECT_EQ(gf_list_filesplit(first, second, uint64_t(at)), GFLIST_FAILED) << at; });
        close(second);
        // A refused split may not leave an empty second recording behind, so its metadata file
        // must be gone after the close.
        EXPECT_FALSE(exists("/mnt/hdd/two.meta"));
    }
    EXPECT_EQ(gf_list_getsize(first), total);
    close(first);
    EXPECT_EQ(records("/mnt/hdd/rec"), parts_of("/mnt/hdd/rec", 3));
}

}  // namespace

}  // namespace list_edit_test
