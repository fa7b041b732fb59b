// Array file management: delete, cancel, rename, protection, listers' names,
// sizes, limits and the UDF block cut.
#include <thread>
#include <utility>

#include "array_fixture.h"

namespace array_manage_test {

namespace {

// Fixture for the tests below: parts() lays out a recording in the simulated storage, del()
// deletes it the way a caller with a path would, and list() shows how a directory lister would
// name its entries.
class ManageTest : public ArrayTest {
protected:
    // Fills part k with the letter 'a' + k % 26, so parts differ in content: part 0 holds 'a',
    // part 50 holds 'y'. The list may have gaps, which several tests rely on.
    void parts(const std::string& rec, std::initializer_list<int> ks, size_t size = 10)
    {
        for (int k : ks)
            put_file(part(rec, k), std::string(size, char('a' + k % 26)));
    }

    // The delete call wants the name and extension split off the path, so the library's own
    // splitter fills both first. EXPECT does not stop the function, so a failed split is reported
    // and the delete still runs.
    static int del(const std::string& path)
    {
        char name[GFARRAY_NAME_SIZE], ext[GFARRAY_EXT_SIZE];
        EXPECT_EQ(gf_array_splitname(path.c_str(), name, ext), 0);
        return gf_array_filedelete(path.c_str(), name, ext);
    }

    using Listed = std::vector<std::pair<std::string, int>>;

    // Display names of `entries` as a lister on a thread of its own sees them.
    static Listed list(const std::string& dir, const std::vector<std::string>& entries)
    {
        Listed out;
        // The display-name cache belongs to a thread, so a fresh thread starts each listing
        // without what earlier listings left. The join comes before the return, which keeps the
        // references to out and the arguments valid.
        std::thread([&] {
            for (const std::string& e : entries) {
                char name[256];
                // Starts as neither 0 nor 1, so an entry whose flag the library leaves unset
                // cannot pass for a right answer.
                char first = -1;
                gf_array_getfilename(dir.c_str(), e.c_str(), name, sizeof name, &first);
                out.emplace_back(name, first);
            }
        }).join();
        return out;
    }
};

TEST_F(ManageTest, DeleteResults)
{
    struct Case {
        const char* what;
        std::function<void()> setup;
        const char* path;
        int result;
    };
    // Filled by the first case and kept open past the loop, because the delete of live.ts is
    // refused only while a writer holds it.
    gfarray_file* w = nullptr;
    // Results seen here: 4 for a recording being written or protected, 2 for one that is not
    // there, 0 for a finished delete.
    const Case cases[] = {
        {"being written", [&] { w = GFArrayOpen("/mnt/hdd/live.ts", kWrite); }, "/mnt/hdd/live.ts", 4},
        {"nothing", [] {}, "/mnt/hdd/none.ts", 2},
        {"protected plain", [&] { put_file("/mnt/hdd/p.ts", "x"); gf_array_setreadonly("/mnt/hdd/p.ts", 1); },
         "/mnt/hdd/p.ts", 4},
        {"protected parts", [&] { parts("/mnt/hdd/q", {0, 1}); gf_array_setreadonly("/mnt/hdd/q.ts", 1); },
         "/mnt/hdd/q.ts", 4},
        {"plain", [&] { put_file("/mnt/hdd/plain.ts", "x"); }, "/mnt/hdd/plain.ts", 0},
        {"parts", [&] { parts("/mnt/hdd/rec", {0, 1, 2, 50}); }, "/mnt/hdd/rec.ts", 0},
    };
    for (const Case& c : cases) {
        // Setup runs right before its own delete, so the files of later cases do not exist yet.
        c.setup();
        std::string out = console([&] { EXPECT_EQ(del(c.path), c.result) << c.what; });
        if (std::string(c.what) == "being written") {
            EXPECT_NE(out.find("The targeted file is writing!!!!!"), std::string::npos);
        }
    }
    // A refused delete must leave its files in place, also the later parts of a protected
    // recording.
    EXPECT_TRUE(exists(part("/mnt/hdd/live", 0)));
    EXPECT_TRUE(exists("/mnt/hdd/p.ts"));
    EXPECT_TRUE(exists(part("/mnt/hdd/q", 1)));
    EXPECT_FALSE(exists("/mnt/hdd/plain.ts"));
    // R50 lies behind a gap of 47 missing parts and must go too: the delete does not stop at the
    // first missing number.
    for (int k : {0, 1, 2, 50})
        EXPECT_FALSE(exists(part("/mnt/hdd/rec", k)));
    GFArrayClose(w);
}

TEST_F(ManageTest, ACancelFromAnotherThreadStopsTheDeleteAndLeavesTheLowParts)
{
    for (int k = 0; k < 20; ++k)
        parts("/mnt/hdd/rec", {k});
    // The cancel comes while R15 is being unlinked. Joining the thread inside the observer makes
    // sure the cancel has been given before the delete goes on.
    storage().set_observer([](sim::StoreCall call, const std::string& path) {
        if (call == sim::StoreCall::Unlink && path == "/mnt/hdd/rec_R15.ts")
            std::thread([] { gf_array_canceldelete(); }).join();
    });
    // A cancelled delete still answers 0, so the result alone does not tell that parts are left.
    std::string out = console([&] { EXPECT_EQ(del("/mnt/hdd/rec.ts"), 0); });
    EXPECT_NE(out.find("libfaccess: canceling file delete"), std::string::npos);
    // Parts go from the highest number down: R19 to R15 are gone, with the unlink under way at the
    // cancel completed, and R14 to R00 stay. What is left is a recording without gaps from R00 on.
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(exists(part("/mnt/hdd/rec", k)), k < 15) << k;

    // The next delete starts afresh.
    storage().set_observer(nullptr);
    // The earlier cancel must not carry over, or this delete would leave parts behind again.
    console([&] { EXPECT_EQ(del("/mnt/hdd/rec.ts"), 0); });
    EXPECT_FALSE(exists(part("/mnt/hdd/rec", 0)));
}

TEST_F(ManageTest, RenameResults)
{
    // Onto a name whose R03 exists while the old one has R03 too: nothing moves.
    parts("/mnt/hdd/old", {0, 1, 2, 3});
    // Only R03 exists under the new name, so a check of the target's R00 alone would miss the
    // clash.
    parts("/mnt/hdd/new", {3});
    std::string out = console([&] { EXPECT_EQ(gf_array_filerename("/mnt/hdd/old.ts", "/mnt/hdd/new.ts"), 3); });
    EXPECT_NE(out.find("target filename /mnt/hdd/new_R03.ts is already exist.\n"), std::string::npos);
    // R00 to R02 had free targets, yet none has moved: the clash is found before the first part is
    // renamed.
    EXPECT_TRUE(exists(part("/mnt/hdd/old", 0)));
    EXPECT_FALSE(exists(part("/mnt/hdd/new", 0)));

    // A stale R03 under the new name blocks a recording of R00 and R01 too:
    // it would become its part 3.
    parts("/mnt/hdd/two", {0, 1});
    console([&] { EXPECT_EQ(gf_array_filerename("/mnt/hdd/two.ts", "/mnt/hdd/new.ts"), 3); });
    EXPECT_TRUE(exists(part("/mnt/hdd/two", 0)));
    EXPECT_TRUE(exists(part("/mnt/hdd/two", 1)));
    EXPECT_FALSE(exists(part("/mnt/hdd/new", 0)));
    int writing = 0;
    // Two parts of 10 bytes give 20, so the refused rename left the recording complete under its
    // old name.
    EXPECT_EQ(gf_array_getsizebyname("/mnt/hdd/two.ts", &writing), 20);
    EXPECT_EQ(gf_array_filerename("/mnt/hdd/two.ts", "/mnt/hdd/fresh.ts"), 0);
    EXPECT_EQ(gf_array_getsizebyname("/mnt/hdd/fresh.ts", &writing), 20);
    EXPECT_FALSE(exists(part("/mnt/hdd/two", 0)));

    put_file("/mnt/hdd/a.ts", "a");
    put_file("/mnt/hdd/b.ts", "b");
    console([&] { EXPECT_EQ(gf_array_filerename("/mnt/hdd/a.ts", "/mnt/hdd/b.ts"), 3); });
    // Works only because the refused rename before it left a.ts where it was.
    EXPECT_EQ(gf_array_filerename("/mnt/hdd/a.ts", "/mnt/hdd/c.ts"), 0);
    EXPECT_EQ(get_file("/mnt/hdd/c.ts"), "a");
    EXPECT_EQ(gf_array_filerename("/mnt/hdd/none.ts", "/mnt/hdd/d.ts"), 2);

    // Protection blocks the rename for a plain file and, with fresh.ts below, for a recording in
    // parts.
    gf_array_setreadonly("/mnt/hdd/c.ts", 1);
    EXPECT_EQ(gf_array_filerename("/mnt/hdd/c.ts", "/mnt/hdd/e.ts"), 4);
    gf_array_setreadonly("/mnt/hdd/fresh.ts", 1);
    EXPECT_EQ(gf_array_filerename("/mnt/hdd/fresh.ts", "/mnt/hdd/f.ts"), 4);

    // The handle has to stay open across the rename, since it is the open writer that makes the
    // answer 4.
    gfarray_file* w = GFArrayOpen("/mnt/hdd/live.ts", kWrite);
    out = console([&] { EXPECT_EQ(gf_array_filerename("/mnt/hdd/live.ts", "/mnt/hdd/g.ts"), 4); });
    EXPECT_NE(out.find("The targeted file is writing!!!!!"), std::string::npos);
    GFArrayClose(w);
}

// An I/O failure on any part fails the delete or the rename with 5, not
// with "not found"; the delete goes on past it, the rename takes back the
// parts it moved, so that the recording keeps its old name whole.
TEST_F(ManageTest, AFailingPartFailsTheDeleteAndTheRename)
{
    using C = sim::StoreCall;
    // One storage call that fails during a delete or a rename, and a file that must still be there
    // under the old name afterwards.
    struct Case {
        const char* what;
        bool rename;
        bool plain;
        C call;
        const char* failing;   // the path whose call fails
        const char* kept_old;  // stays under the old name
        // Set where hard links are refused as well, so that the rename has to move its parts by
        // the Rename call.
        bool no_links = false;
    };
    // In the first delete case R01 stays while R00 and R02 go. In the rename cases the checked
    // file is often one the move had reached or could have reached before the failure, so it shows
    // that the move was taken back.
    const Case cases[] = {
        {"delete, a later part", false, false, C::Unlink, "/mnt/hdd/rec_R01.ts", "/mnt/hdd/rec_R01.ts"},
        {"delete, the plain file", false, true, C::Unlink, "/mnt/hdd/rec.ts", "/mnt/hdd/rec.ts"},
        {"rename, a later part", true, false, C::Link, "/mnt/hdd/rec_R01.ts", "/mnt/hdd/rec_R00.ts"},
        {"rename, the old first part staying", true, false, C::Unlink, "/mnt/hdd/rec_R00.ts", "/mnt/hdd/rec_R02.ts"},
        {"rename without links, a later part", true, false, C::Rename, "/mnt/hdd/rec_R02.ts", "/mnt/hdd/rec_R00.ts",
         true},
        {"rename, the plain file", true, true, C::Rename, "/mnt/hdd/rec.ts", "/mnt/hdd/rec.ts"},
        // Whether the plain target is there is not known: it could be replaced.
        {"rename, the target unknown", true, true, C::Open, "/mnt/hdd/new.ts", "/mnt/hdd/rec.ts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.plain)
            put_file("/mnt/hdd/rec.ts", "plain");
        else
            parts("/mnt/hdd/rec", {0, 1, 2});
        // Refusing links with EPERM is not the failure under test; it only sends the rename down
        // its other path, where the EIO below then strikes.
        if (c.no_links)
            storage().add_fault({C::Link, "/mnt/hdd", EPERM, 0, 1, -1});
        storage().add_fault({c.call, c.failing, EIO, 0, 1, 1});
        console([&] {
            EXPECT_EQ(c.rename ? gf_array_filerename("/mnt/hdd/rec.ts", "/mnt/hdd/new.ts") : del("/mnt/hdd/rec.ts"),
                      GFARRAY_FAILED);
        });
        // The faults are dropped before the checks, so the lookups below see what is on the disk
        // and do not fail themselves.
        storage().reset();
        EXPECT_TRUE(exists(c.kept_old));
        if (c.rename) {
            // The old name finds the whole recording; the new one nothing,
            // or the whole recording too while the old first part stays.
            int writing = 0;
            // 5 is the length of "plain"; 30 is three parts of 10 bytes.
            EXPECT_EQ(gf_array_getsizebyname("/mnt/hdd/rec.ts", &writing), c.plain ? 5 : 30);
            // When the unlink of the old R00 fails, the parts already have their links under the
            // new name, so both names answer 30. In the other cases the new name finds nothing and
            // answers -1.
            EXPECT_EQ(gf_array_getsizebyname("/mnt/hdd/new.ts", &writing), c.call == C::Unlink ? 30 : -1);
        } else if (!c.plain) {
            EXPECT_FALSE(exists(part("/mnt/hdd/rec", 0)));  // past the failed part
            EXPECT_FALSE(exists(part("/mnt/hdd/rec", 2)));
        }
        // Removes the leftovers directly on the host, past the simulated storage, so the next case
        // starts clean. Names that are not there just make unlink fail, which does not matter
        // here.
        for (const char* p : {"/mnt/hdd/rec.ts", "/mnt/hdd/rec_R00.ts", "/mnt/hdd/rec_R01.ts", "/mnt/hdd/rec_R02.ts",
                              "/mnt/hdd/new_R00.ts", "/mnt/hdd/new_R01.ts", "/mnt/hdd/new_R02.ts"})
            ::unlink(host(p).c_str());
    }
    // A part whose stat fails is no missing part: the delete removes it.
    parts("/mnt/hdd/rec", {0, 1, 2});
    // Were a failed stat taken for "not there", R01 would be skipped and stay behind after an
    // answer of OK.
    storage().add_fault({C::Stat, "/mnt/hdd/rec_R01.ts", EIO, 0, 1, 1});
    console([&] { EXPECT_EQ(del("/mnt/hdd/rec.ts"), GFARRAY_OK); });
    storage().reset();
    for (int k = 0; k < 3; ++k)
        EXPECT_FALSE(exists(part("/mnt/hdd/rec", k))) << k;
}

// A move of parts left half way, by a failure that persists from one
// storage call of the move on (EROFS) or by a cut there, is finished by the
// next call on either name: one name finds the whole recording and the
// other none, nothing stays aside and no record of the move is left. The
// move answers 0 only once it is done. A rename and the copy engine's
// replace of a recording in parts, with hard links and without.
TEST_F(ManageTest, AMoveLeftHalfWayIsFinishedByTheNextCallOnEitherName)
{
    using C = sim::StoreCall;
    // Writes parts of 9 bytes, eight times the tag and then the part number, and returns them
    // joined: three parts tagged 's' give "ssssssss0ssssssss1ssssssss2". A missing, foreign or
    // misplaced part therefore shows in a plain comparison.
    auto make = [&](const std::string& rec, int parts, char tag) {
        std::string all;
        for (int k = 0; k < parts; ++k) {
            const std::string d = std::string(8, tag) + char('0' + k);
            put_file(part(rec, k), d);
            all += d;
        }
        return all;
    };
    struct Move {
        const char* what;
        bool replace;
        bool links;
    };
    const Move moves[] = {
        {"rename", false, true},
        {"rename without links", false, false},
        {"replace", true, true},
        {"replace without links", true, false},
    };
    for (const Move& m : moves) {
        // Without the cut the process lives on and sees errors; with it the move ends abruptly,
        // and only what is on the disk is left to finish it from.
        for (const bool cut : {false, true}) {
            // Tries a break at the first counted call, then at the second and so on. The loop has
            // no bound of its own and ends when a move gets by with fewer than k calls.
            for (int k = 1;; ++k) {
                SCOPED_TRACE(std::string(m.what) + (cut ? ", cut" : ", erofs+") + " at call " + std::to_string(k));
                // Each round starts from an empty directory, so a leftover found at the end
                // belongs to this round.
                std::filesystem::remove_all(host("/mnt/hdd"));
                make_dir("/mnt/hdd");
                const std::string moved = make("/mnt/hdd/src", 3, 's');
                // The replaced recording has one part more than the new one, so an old R03 that
                // stays behind would show up as a fourth part. "-" is what recording() gives for a
                // name that finds nothing.
                const std::string old = m.replace ? make("/mnt/hdd/dst", 4, 'd') : "-";
                auto run = [&] {
                    if (!m.links)
                        storage().add_fault({C::Link, "/mnt/hdd", EPERM, 0, 1, -1});
                    sim::CountedFault rule;
                    // the calls that change the disk or make it last
                    rule.calls = {C::Fsync, C::Link, C::Rename, C::Unlink};
                    rule.prefix = "/mnt/hdd";
                    rule.error = EROFS;
                    rule.at = k;
                    // From call k on the calls keep failing, so taking back the parts already
                    // moved fails as well and the move can really be left half way.
                    rule.persistent = true;
                    rule.cut = cut;
                    storage().set_counted_fault(rule);
                    int r = 0;
                    console([&] {
                        r = m.replace ? gf_array_filereplace("/mnt/hdd/src.ts", "/mnt/hdd/dst.ts")
                                      : gf_array_filerename("/mnt/hdd/src.ts", "/mnt/hdd/dst.ts");
                    });
                    // With fewer than k counted calls the fault did not strike; run() then answers
                    // -1, which the loop takes as its end.
                    const bool reached = storage().counted_calls() >= k;
                    storage().reset();
                    // The file system type is given again after the reset, so that the lookups
                    // that finish the move work on ext as the move did.
                    set_fs("/mnt/hdd", sim::kFsTypeExt);
                    return reached ? r : -1;
                };
                // In the cut rounds r stays -1: the move runs in a child process, whose result
                // does not reach this variable.
                int r = -1;
                bool reached = true;
                if (cut) {
                    reached = crashed_in_child([&] { run(); });
                } else {
                    r = run();
                    reached = r != -1;
                }
                if (!reached)
                    break;  // the move made fewer calls: done
                // These lookups are themselves the next call on either name. The source is asked
                // first, so it is the one that finishes a move left half way, and the target must
                // then agree with it.
                const std::string at_src = recording("/mnt/hdd/src.ts"), at_dst = recording("/mnt/hdd/dst.ts");
                const bool after = at_dst == moved && at_src == "-";
                // A failed replace may leave the copy where it was; the copy
                // engine deletes it.
                const bool before = at_dst == old && (at_src == moved || (m.replace && at_src == "-"));
                // A rename by hard links whose old first part stays: both
                // names find the parts they share.
                const bool shared = !m.replace && m.links && at_src == moved && at_dst == moved;
                // A mix, such as parts of both recordings under one name or a recording found
                // under neither, matches none of the three states.
                EXPECT_TRUE(after || before || shared) << "src: " << at_src << ", dst: " << at_dst;
                // An answer of 0 allows only the finished state; after an error, the recording may
                // be found before or after the move.
                if (!cut && r == 0) {
                    EXPECT_TRUE(after) << "src: " << at_src << ", dst: " << at_dst;
                }
                for (const auto& e : std::filesystem::directory_iterator(host("/mnt/hdd"))) {
                    // (a temporary file a failed write of the record left
                    // is no record: the next write takes it away)
                    const std::string name = e.path().filename().string();
                    // Looks at the real directory, since a file set aside or a leftover record
                    // would not show through the recording names.
                    EXPECT_EQ(name.find("~replaced"), std::string::npos) << name;
                    // A name with ".move" passes only if it ends in ".tmp": in "x.move.tmp", 10
                    // characters long, ".tmp" is found at 6, which is 10 - 4.
                    EXPECT_TRUE(name.find(".move") == std::string::npos || name.rfind(".tmp") == name.size() - 4)
                        << name;
                }
                // Stops the test should a move go on making counted calls however large k gets.
                ASSERT_LT(k, 200);
            }
        }
    }
}

TEST_F(ManageTest, ProtectionChangesThePlainFileAloneOrEveryPart)
{
    // With a plain file and a part under the same name, the plain file wins and R00 keeps its
    // mode.
    put_file("/mnt/hdd/rec.ts", "x");
    parts("/mnt/hdd/rec", {0});
    EXPECT_EQ(gf_array_setreadonly("/mnt/hdd/rec.ts", 1), 0);
    EXPECT_EQ(mode_of("/mnt/hdd/rec.ts"), 0444u);
    EXPECT_EQ(mode_of(part("/mnt/hdd/rec", 0)), 0644u);

    parts("/mnt/hdd/multi", {0, 1, 2});
    EXPECT_EQ(gf_array_setreadonly("/mnt/hdd/multi.ts", 1), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(mode_of(part("/mnt/hdd/multi", k)), 0444u) << k;
    EXPECT_EQ(gf_array_setreadonly("/mnt/hdd/multi.ts", 0), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(mode_of(part("/mnt/hdd/multi", k)), 0644u) << k;

    // A part that keeps its mode fails the call.
    storage().add_fault({sim::StoreCall::Chmod, part("/mnt/hdd/multi", 1), EIO, 0, 1, 1});
    // One part in the middle that cannot be changed is enough for 5, although the other parts may
    // have changed.
    EXPECT_EQ(gf_array_setreadonly("/mnt/hdd/multi.ts", 1), 5);
    storage().reset();
    // A missing recording gives 5 here, not the 2 that delete and rename answer.
    EXPECT_EQ(gf_array_setreadonly("/mnt/hdd/none.ts", 1), 5);
    EXPECT_EQ(gf_array_exist("/mnt/hdd/multi", ".ts"), 1);
    EXPECT_EQ(gf_array_exist("/mnt/hdd/none", ".ts"), 0);
}

TEST_F(ManageTest, ListersSeeOneNamePerRecording)
{
    parts("/mnt/hdd/rec", {0, 1, 2, 7});
    put_file("/mnt/hdd/movie.ts", "m");
    const Listed in_order = list("/mnt/hdd/", {"rec_R00.ts", "rec_R01.ts", "rec_R02.ts", "rec_R07.ts", "movie.ts",
                                               "a_R1x.ts", "noext"});
    // R00 to R02 follow each other and share the name rec.ts, with the flag 1 on R00 alone, so a
    // lister that shows flagged entries shows it once. R07 lies behind a gap and stands for
    // itself. "a_R1x.ts" is no part name and stays as it is.
    const Listed want = {{"rec.ts", 1},     {"rec.ts", 0},   {"rec.ts", 0}, {"rec_R07.ts", 1},
                         {"movie.ts", 1},   {"a_R1x.ts", 1}, {"noext", 1}};
    EXPECT_EQ(in_order, want);
    // Whatever entry comes first.
    const Listed stray_first = list("/mnt/hdd/", {"rec_R07.ts", "rec_R02.ts", "rec_R00.ts"});
    // The flag goes with R00, not with the entry that happens to be listed first: R02 gets 0
    // although R00 comes after it.
    const Listed want2 = {{"rec_R07.ts", 1}, {"rec.ts", 0}, {"rec.ts", 1}};
    EXPECT_EQ(stray_first, want2);

    // Room for three characters and the terminator: "rec.ts" is cut to "rec" and still ends
    // properly.
    char small[4];
    char first = 0;
    gf_array_getfilename("/mnt/hdd/", "rec_R01.ts", small, sizeof small, &first);
    EXPECT_STREQ(small, "rec");
}

TEST_F(ManageTest, ALoneFirstPartShowsItsRecordingOnLargeFileSystems)
{
    parts("/mnt/usb/fat", {0});
    // On this file system a single R00 keeps its part name; the same layout on /mnt/hdd below is
    // shown as solo.ts.
    EXPECT_EQ(list("/mnt/usb/", {"fat_R00.ts"}), (Listed{{"fat_R00.ts", 1}}));

    parts("/mnt/hdd/solo", {0});
    Listed got;
    std::string out = console([&] { got = list("/mnt/hdd/", {"solo_R00.ts"}); });
    EXPECT_EQ(got, (Listed{{"solo.ts", 1}}));
    EXPECT_NE(out.find("NTFS/NFS/EXT filesystem"), std::string::npos);
    EXPECT_NE(out.find("[getfilename] --> try open /mnt/hdd/solo.ts\n"), std::string::npos);
    EXPECT_NE(out.find("libfaccess: file is NOT writing"), std::string::npos);

    // The same lone R00 while its writer is open: the name shown is the same, only the reported
    // writing state differs.
    gfarray_file* w = GFArrayOpen("/mnt/hdd/live.ts", kWrite);
    out = console([&] { got = list("/mnt/hdd/", {"live_R00.ts"}); });
    EXPECT_EQ(got, (Listed{{"live.ts", 1}}));
    EXPECT_NE(out.find("libfaccess: file is writing"), std::string::npos);
    GFArrayClose(w);
}

// Each lister's thread keeps its own cache: another thread's listing of a
// recording with the same name elsewhere does not change what it sees.
TEST_F(ManageTest, TheDisplayNameCacheIsPerThread)
{
    make_dir("/mnt/hdd/one");
    make_dir("/mnt/hdd/two");
    // The two recordings differ where it counts: in "one" R05 lies behind a gap and stands alone,
    // in "two" it belongs to an unbroken run R00 to R09.
    parts("/mnt/hdd/one/rec", {0, 1, 2, 5});
    parts("/mnt/hdd/two/rec", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    Listed mine, theirs;
    std::thread([&] {
        char name[64];
        char first = 0;
        gf_array_getfilename("/mnt/hdd/one/", "rec_R00.ts", name, sizeof name, &first);
        // The inner thread runs to its end between the outer thread's two calls, so a shared cache
        // would hold the parts of "two" when the outer thread asks for its R05.
        std::thread([&] {
            char n2[64];
            char f2 = 0;
            gf_array_getfilename("/mnt/hdd/two/", "rec_R00.ts", n2, sizeof n2, &f2);
            gf_array_getfilename("/mnt/hdd/two/", "rec_R05.ts", n2, sizeof n2, &f2);
            theirs.emplace_back(n2, f2);
        }).join();
        gf_array_getfilename("/mnt/hdd/one/", "rec_R05.ts", name, sizeof name, &first);
        mine.emplace_back(name, first);
    }).join();
    EXPECT_EQ(theirs, (Listed{{"rec.ts", 0}}));
    // With the other thread's parts in the cache this would come out as rec.ts with 0.
    EXPECT_EQ(mine, (Listed{{"rec_R05.ts", 1}}));
}

TEST_F(ManageTest, PartNames)
{
    parts("/mnt/hdd/rec", {0, 1, 2});
    char names[GFARRAY_MAX_PARTS][GFARRAY_PARTNAME_SIZE];
    int count = 0;
    gf_array_getpartnames("/mnt/hdd/", "rec.ts", &count, names);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(names[0], "rec_R00.ts");
    EXPECT_STREQ(names[2], "rec_R02.ts");
    // A recording that is not there gives its own name back as the single entry, so a count of 1
    // does not prove that a file exists.
    gf_array_getpartnames("/mnt/hdd/", "none.ts", &count, names);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(names[0], "none.ts");
    gf_array_getpartnames("/mnt/hdd/", "rec.longextension", &count, names);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(names[0], "rec.longextension");
}

TEST_F(ManageTest, SizesByName)
{
    put_file(part("/mnt/hdd/rec", 0), std::string(10, 'a'));
    put_file(part("/mnt/hdd/rec", 1), std::string(20, 'b'));
    put_file(part("/mnt/hdd/rec", 2), std::string(30, 'c'));
    // Starts at -1 to show that the call sets it to 0 for a recording nobody writes.
    int writing = -1;
    EXPECT_EQ(gf_array_getsizebyname("/mnt/hdd/rec.ts", &writing), 60);
    EXPECT_EQ(writing, 0);
    put_file("/mnt/hdd/plain.ts", std::string(7, 'p'));
    EXPECT_EQ(gf_array_getsizebyname("/mnt/hdd/plain.ts", &writing), 7);
    // Both a name without an extension and a missing recording answer -1, which keeps them apart
    // from an empty recording's size.
    EXPECT_EQ(gf_array_getsizebyname("/mnt/hdd/noext", &writing), -1);
    EXPECT_EQ(gf_array_getsizebyname("/mnt/hdd/none.ts", &writing), -1);

    gfarray_file* w = GFArrayOpen("/mnt/hdd/live.ts", kWrite);
    write(w, std::string(123, 'x'));
    // The size counts what the open writer has written so far, and the flag tells the caller that
    // it may still grow.
    EXPECT_EQ(gf_array_getsizebyname("/mnt/hdd/live.ts", &writing), 123);
    EXPECT_EQ(writing, 1);
    GFArrayClose(w);
}

TEST_F(ManageTest, WritableSizeFreeSpaceAndTheNextPart)
{
    gfarray_file* fat = GFArrayOpen("/mnt/usb/rec.ts", kWrite);
    EXPECT_EQ(gf_array_getmaxwritablesize(fat), 429490176000LL);
    GFArrayClose(fat);
    EXPECT_EQ(gf_array_getmaxwritablesize(nullptr), -1);

    // 1000 free blocks of 4096 bytes give the 4096000 bytes of free space expected below.
    set_fs("/mnt/hdd", sim::kFsTypeExt, 1000, 4096);
    gfarray_file* w = GFArrayOpen("/mnt/hdd/rec.ts", kWrite);
    EXPECT_EQ(gf_array_getmaxwritablesize(w), GFARRAY_LIMIT_2T);
    EXPECT_EQ(gf_array_getfreespace(w), 4096000);
    // Ten bytes written at 999990 end at 1000000, so a round size for part 0 is reached without
    // writing a megabyte.
    gf_array_seek(w, 999990, SEEK_SET);
    write(w, "0123456789");
    EXPECT_EQ(gf_array_setwritenextfile(w, -1), 1);
    // Switching to the next part fixes the limit of part 0 at its present size, and the write that
    // follows lands at the start of R01.
    EXPECT_EQ(w->max_eachfile_write_size[0], 1000000);
    write(w, "next");
    GFArrayClose(w);
    EXPECT_EQ(size_of(part("/mnt/hdd/rec", 0)), 1000000);
    EXPECT_EQ(get_file(part("/mnt/hdd/rec", 1)), "next");

    put_file("/mnt/hdd/plain.ts", "r");
    gfarray_file* r = GFArrayOpen("/mnt/hdd/plain.ts", O_RDONLY);
    std::string out = console([&] { EXPECT_EQ(gf_array_setwritenextfile(r, -1), -1); });
    EXPECT_NE(out.find("libfaccess: GFileSetWriteNextFile file mode error"), std::string::npos);
    GFArrayClose(r);

    // Here statfs itself fails: the free space becomes -1, while the writable size falls back to
    // the same figure as on /mnt/usb.
    make_dir("/mnt/bad");
    sim::StatfsAnswer failing;
    failing.error = EIO;
    storage().set_statfs("/mnt/bad", failing);
    gfarray_file* b = GFArrayOpen("/mnt/bad/rec.ts", kWrite);
    out = console([&] { EXPECT_EQ(gf_array_getfreespace(b), -1); });
    EXPECT_NE(out.find("libfaccess: gf_array_getfreespace call statfs error"), std::string::npos);
    EXPECT_EQ(gf_array_getmaxwritablesize(b), 429490176000LL);  // no answer: not a large-file system
    GFArrayClose(b);
}

// Adds recordings made of 2048-byte blocks and a reference cut by dd, against which the library's
// cut in place is compared.
class CutTest : public ManageTest {
protected:
    // A recording of `blocks` 2048-byte blocks under its plain name.
    std::string make(const std::string& path, int blocks)
    {
        // The block count is also the seed, so a recording of a given length has the same bytes in
        // every run.
        const std::string data = random_bytes(size_t(blocks) * 2048, unsigned(blocks));
        put_file(path, data);
        return data;
    }

    // The file with blocks [first, first + count) removed, made by dd.
    std::string dd_reference(const std::string& path, int first, int count)
    {
        const std::string src = host(path), ref = host("/cut-reference");
        // The first dd copies the blocks before the range, the second appends those after it. With
        // first 1 and count 2 on 8 blocks, block 0 and blocks 3 to 7 remain, 6 in all.
        const std::string cmd = "dd if=" + src + " of=" + ref + " bs=2048 count=" + std::to_string(first) +
                                " status=none && dd if=" + src + " bs=2048 skip=" + std::to_string(first + count) +
                                " status=none >> " + ref;
        EXPECT_EQ(system(cmd.c_str()), 0);
        return ref;
    }

    bool cmp(const std::string& a, const std::string& b)
    {
        // cmp -s prints nothing and exits with 0 only when both files are equal; a file it cannot
        // read counts as different.
        return system(("cmp -s " + a + " " + b).c_str()) == 0;
    }
};

TEST_F(CutTest, OnUdfTheRangeGoesAsDdWouldCutIt)
{
    struct Case {
        int blocks;
        int64_t a, b;  // bytes
    };
    // An unaligned and a host-block-aligned range.
    const Case cases[] = {{8, 2048, 6144}, {16, 4096, 12288}};
    for (const Case& c : cases) {
        const std::string path = "/mnt/udf/cut" + std::to_string(c.blocks) + ".ts";
        make(path, c.blocks);
        // Has to be made before the cut, which changes the file in place. For the first case the
        // bytes 2048 to 6144 become first block 1 and count 2.
        const std::string ref = dd_reference(path, int(c.a / 2048), int((c.b - c.a) / 2048));
        gfarray_file* r = GFArrayOpen(path.c_str(), O_RDONLY);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(gf_array_abcut(r, c.a, c.b), 0);
        EXPECT_TRUE(cmp(host(path), ref)) << c.blocks;
        // The open handle must know the new length: 16384 - 4096 = 12288 bytes in the first case.
        EXPECT_EQ(gf_array_getsize(r), c.blocks * 2048 - (c.b - c.a));
        // The handle reads the cut recording.
        std::string back = read(r, size_t(c.blocks) * 2048);
        EXPECT_TRUE(Same(back, get_file("/cut-reference")));
        GFArrayClose(r);
    }
    // One block cut request for each of the two cases, so the range goes in a single call and not
    // block by block.
    EXPECT_EQ(storage().calls(sim::StoreCall::Ioctl, "/mnt/udf"), 2);
}

TEST_F(CutTest, RefusedCutsLeaveFileAndSizes)
{
    const std::string data = make("/mnt/udf/rec.ts", 8);
    gfarray_file* r = GFArrayOpen("/mnt/udf/rec.ts", O_RDONLY);
    struct Case {
        int64_t a, b;
    };
    // In turn: a start that is no multiple of 2048, an empty range, a reversed one, a negative
    // start, and an end one block past the 8 blocks of the file.
    const Case bad[] = {{1000, 6144}, {2048, 2048}, {6144, 2048}, {-2048, 2048}, {2048, 9 * 2048}};
    for (const Case& c : bad) {
        std::string out = console([&] { EXPECT_EQ(gf_array_abcut(r, c.a, c.b), 5); });
        EXPECT_NE(out.find("libfaccess: abcut fail! Incorrect input parameters!"), std::string::npos);
    }
    GFArrayClose(r);

    // ext holds large files but does not serve the cut.
    const std::string ext = make("/mnt/hdd/rec.ts", 8);
    r = GFArrayOpen("/mnt/hdd/rec.ts", O_RDONLY);
    // A refusal must also leave the handle usable, so its size and its data are read again below.
    EXPECT_EQ(gf_array_abcut(r, 2048, 6144), 5);
    EXPECT_EQ(gf_array_getsize(r), 8 * 2048);
    EXPECT_TRUE(Same(get_file("/mnt/hdd/rec.ts"), ext));
    EXPECT_TRUE(Same(read(r, 8 * 2048), ext));  // still readable
    GFArrayClose(r);

    make("/mnt/usb/rec.ts", 8);
    r = GFArrayOpen("/mnt/usb/rec.ts", O_RDONLY);
    std::string out = console([&] { EXPECT_EQ(gf_array_abcut(r, 2048, 6144), 5); });
    EXPECT_NE(out.find("libfaccess: abcut fail! Only UDF file system is supported!"), std::string::npos);
    GFArrayClose(r);

    // The range itself would be valid here; the cut is refused because the handle was opened for
    // writing.
    gfarray_file* w = GFArrayOpen("/mnt/udf/new.ts", kWrite);
    write(w, std::string(8192, 'w'));
    out = console([&] { EXPECT_EQ(gf_array_abcut(w, 2048, 6144), 5); });
    EXPECT_NE(out.find("libfaccess: abcut fail! The source file must be opened as READ_ONLY!"), std::string::npos);
    GFArrayClose(w);
    EXPECT_TRUE(Same(get_file("/mnt/udf/rec.ts"), data));

    // Cut, but the handle cannot open the file again: reported.
    {
        const std::string two = make("/mnt/udf/two.ts", 8);
        gfarray_file* t = GFArrayOpen("/mnt/udf/two.ts", O_RDONLY);
        // The fault is aimed at the open that follows the cut, when the handle takes up the
        // shortened file again.
        storage().add_fault({sim::StoreCall::Open, "/mnt/udf/two.ts", EIO, 0, 2, 2});
        out = console([&] { EXPECT_EQ(gf_array_abcut(t, 2048, 6144), 5); });
        storage().reset();
        set_fs("/mnt/udf", sim::kFsTypeUdf);
        EXPECT_NE(out.find("libfaccess: abcut: can not reopen /mnt/udf/two.ts for reading!"), std::string::npos) << out;
        // Two of 8 blocks are gone although the call answered 5, so that answer alone does not
        // mean the file is unchanged.
        EXPECT_EQ(size_of("/mnt/udf/two.ts"), 6 * 2048);
        GFArrayClose(t);
    }

    // The disk fails the cut itself: reported, nothing cut.
    r = GFArrayOpen("/mnt/udf/rec.ts", O_RDONLY);
    // The range and the handle are right this time and the block cut request fails, so the size,
    // the handle's data and the file must all be as before.
    storage().add_fault({sim::StoreCall::Ioctl, "/mnt/udf/rec.ts", EIO});
    out = console([&] { EXPECT_EQ(gf_array_abcut(r, 2048, 6144), 5); });
    EXPECT_NE(out.find("libfaccess: abcut fail! The file system refused the block cut!"), std::string::npos) << out;
    EXPECT_EQ(gf_array_getsize(r), 8 * 2048);
    EXPECT_TRUE(Same(read(r, 8 * 2048), data));
    GFArrayClose(r);
    EXPECT_TRUE(Same(get_file("/mnt/udf/rec.ts"), data));
}

}  // namespace

}  // namespace array_manage_test
