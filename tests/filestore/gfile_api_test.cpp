// The GFile API: dispatch to the three storage types, refusals, name-based
// delete and existence, the shared context, disk locks, and the simple
// storage type on its own.
#include <thread>

#include "gfile_fixture.h"

namespace gfile_api_test {

namespace {

using GFileApi = GFileTest;

struct TypeCase {
    GFILE_TYPE type;
    const char* path;
};
const TypeCase kTypes[] = {
    {GFILE_TYPE_ARRAY, "/mnt/hdd/arr.ts"},
    {GFILE_TYPE_LIST, "/mnt/hdd/lst.ts"},
    {GFILE_TYPE_SIMPLE, "/mnt/hdd/simple.ts"},
};

TEST_F(GFileApi, EveryTypeWritesSeeksSizesAndReadsBack)
{
    set_fs("/mnt/hdd", sim::kFsTypeExt, 1000, 4096);
    for (const TypeCase& c : kTypes) {
        SCOPED_TRACE(c.path);
        // The seed differs by type, so data read from another type's recording would not compare
        // equal. 150000 bytes in pieces of 4000 end with a piece of 2000.
        const std::string data = noise(150000, c.type + 1);
        GFile* w = open(c.path, O_RDWR | O_CREAT, c.type);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->type, c.type);
        EXPECT_EQ(write_all(w, data, 4000), int64_t(data.size()));
        EXPECT_EQ(GFileGetSize(w), int64_t(data.size()));
        // Comes from the file system set above: 1000 blocks of 4096 bytes, whatever the type.
        EXPECT_EQ(GFileGetFreeSpace(w), 1000 * 4096);
        EXPECT_EQ(GFileSeek(w, 0, SEEK_SET), 0);
        close(w);
        GFile* r = open(c.path, O_RDONLY, c.type);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(GFileSeek(r, 100, SEEK_SET), 100);
        // Read in pieces of 7000, which do not line up with the 4000 used for writing, and
        // starting off any round boundary.
        EXPECT_TRUE(Same(read_all(r, data.size() - 100, 7000), data.substr(100)));
        EXPECT_EQ(GFileSeek(r, 0, SEEK_SET), 0);
        EXPECT_TRUE(Same(read_all(r, data.size()), data));
        close(r);
    }
}

TEST_F(GFileApi, RefusedOpensLeaveNothing)
{
    for (const TypeCase& c : kTypes) {
        SCOPED_TRACE(c.path);
        // A missing folder, and a missing recording for a reader.
        EXPECT_EQ(open("/mnt/none/rec.ts", O_RDWR | O_CREAT, c.type), nullptr);
        EXPECT_EQ(open(c.path, O_RDONLY, c.type), nullptr);
    }
    GFile* ring = nullptr;
    // The simple type cannot be a ring. The refusal must leave no file behind, though O_CREAT is
    // given.
    console([&] { ring = GFileOpenRING("/mnt/hdd/ring.ts", O_RDWR | O_CREAT, 1 << 20, GFILE_TYPE_SIMPLE); });
    EXPECT_EQ(ring, nullptr);
    EXPECT_FALSE(exists("/mnt/hdd/ring.ts"));
    // Too long for the simple record: refused before anything is opened.
    EXPECT_EQ(open("/mnt/hdd/" + std::string(1100, 'x'), O_RDWR | O_CREAT, GFILE_TYPE_SIMPLE), nullptr);
}

// An open sizes its files by their end and goes back to their start: when
// either call fails, or a part a listing names cannot be opened for
// another reason than its absence, the open fails instead of finding a
// recording of 0 bytes or one without that part.
TEST_F(GFileApi, AnOpenThatCannotSizeItsFilesFails)
{
    using C = sim::StoreCall;
    // arr.ts exists as two parts of 5000 bytes each and lst as a listing with 2 parts of 4096, so
    // the sizes to expect later are 5000, 10000 and 8192.
    put_file("/mnt/hdd/plain.ts", noise(5000, 1));
    put_file("/mnt/hdd/arr_R00.ts", noise(5000, 2));
    put_file("/mnt/hdd/arr_R01.ts", noise(5000, 3));
    make_small("/mnt/hdd/lst", 2, 4096, 4096, "/mnt/hdd/lst.src");
    struct Case {
        const char* what;
        const char* path;
        GFILE_TYPE type;
        int flags;
        sim::IoFault fault;
    };
    // The fifth number of a fault picks the call that fails. For a plain file the first lseek goes
    // to the end to get the size and the second goes back to the start, hence 1 and 2 in the two
    // simple cases.
    const Case cases[] = {
        {"simple, its end", "/mnt/hdd/plain.ts", GFILE_TYPE_SIMPLE, O_RDONLY, {C::Lseek, "/mnt/hdd/plain", EIO, 0, 1, 1}},
        {"simple, back to its start", "/mnt/hdd/plain.ts", GFILE_TYPE_SIMPLE, O_RDONLY,
         {C::Lseek, "/mnt/hdd/plain", EIO, 0, 2, 1}},
        {"array, its plain file", "/mnt/hdd/plain.ts", GFILE_TYPE_ARRAY, O_RDONLY, {C::Lseek, "/mnt/hdd/plain", EIO, 0, 1, 1}},
        {"array, a part", "/mnt/hdd/arr.ts", GFILE_TYPE_ARRAY, O_RDONLY, {C::Lseek, "/mnt/hdd/arr_R01", EIO, 0, 1, 1}},
        {"array writer, its part", "/mnt/hdd/new.ts", GFILE_TYPE_ARRAY, O_RDWR | O_CREAT,
         {C::Lseek, "/mnt/hdd/new_R00", EIO, 0, 2, 1}},
        {"list, a plain file", "/mnt/hdd/plain.ts", GFILE_TYPE_LIST, O_RDONLY, {C::Lseek, "/mnt/hdd/plain", EIO, 0, 1, 1}},
        {"list, a listed part", "/mnt/hdd/lst.ts", GFILE_TYPE_LIST, O_RDONLY, {C::Lseek, "/mnt/hdd/lst/R0001", EIO, 0, 1, 1}},
        {"list, a listed part that cannot be opened", "/mnt/hdd/lst.ts", GFILE_TYPE_LIST, O_RDONLY,
         {C::Open, "/mnt/hdd/lst/R0001", EIO, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storage().add_fault(c.fault);
        GFile* h = open(c.path, c.flags, c.type);
        EXPECT_EQ(h, nullptr);
        // Reached when an open wrongly succeeds; closing the handle keeps it from disturbing the
        // cases that follow.
        if (h != nullptr)
            close(h);
        // Clears the faults before the file is opened again; the file system of /mnt/hdd is then
        // set anew, as after the other reset in this test program's lookup cases.
        storage().reset();
        set_fs("/mnt/hdd", sim::kFsTypeExt);
        GFile* again = open(c.path, O_RDONLY, c.type);  // the files as they were
        // The writer's case was making a new recording, so there is no size to compare; a handle,
        // if one comes, is just closed.
        if (c.flags == O_RDONLY) {
            ASSERT_NE(again, nullptr);
            // path[9] is the first letter after "/mnt/hdd/": l with the list type is the listing
            // of 2 * 4096, a the two parts of 5000, and otherwise it is plain.ts.
            EXPECT_EQ(GFileGetSize(again), c.type == GFILE_TYPE_LIST && c.path[9] == 'l' ? 8192 : c.path[9] == 'a' ? 10000 : 5000);
            close(again);
        } else if (again != nullptr) {
            close(again);
        }
    }
}

TEST_F(GFileApi, MissingHandleOrBufferAndCallsATypeLacks)
{
    char buf[16] = {};
    EXPECT_EQ(GFileWrite(nullptr, buf, 16), -1);
    EXPECT_EQ(GFileRead(nullptr, buf, 16), -1);
    EXPECT_EQ(GFileSeek(nullptr, 0, SEEK_SET), -1);
    EXPECT_EQ(GFileGetSize(nullptr), -1);
    EXPECT_EQ(GFileClose(nullptr), -1);
    EXPECT_EQ(GFileGetLengthTime(nullptr), -1);
    EXPECT_EQ(GFileLock(nullptr, -1), -1);
    EXPECT_EQ(console([] { EXPECT_EQ(GFileMerge(nullptr, nullptr), 5); }), "libfaccess: GFileMerge open file error\n");

    GFile* arr = open("/mnt/hdd/a.ts", O_RDWR | O_CREAT, GFILE_TYPE_ARRAY);
    GFile* lst = open("/mnt/hdd/l.ts", O_RDWR | O_CREAT, GFILE_TYPE_LIST);
    GFile* sim = open("/mnt/hdd/s.ts", O_RDWR | O_CREAT, GFILE_TYPE_SIMPLE);
    ASSERT_TRUE(arr && lst && sim);
    for (GFile* h : {arr, lst, sim}) {
        SCOPED_TRACE(h->type);
        EXPECT_EQ(GFileWrite(h, nullptr, 16), -1);
        EXPECT_EQ(GFileRead(h, nullptr, 16), -1);
        // The second argument 0 is refused and takes nothing; -1 takes the lock, which is given
        // back at once because the next handle lies in the same folder and may share it.
        EXPECT_EQ(GFileLock(h, 0), -1);
        EXPECT_EQ(GFileLock(h, -1), 1);
        EXPECT_EQ(GFileUnlock(h), 1);
    }
    EXPECT_EQ(GFileGetSize(arr), 0);  // nothing was written through the refused calls
    EXPECT_GT(GgetMaxWritableTotalFileSize(arr), 0);
    // Of the three types, the array type alone answers this query. The others print the same text
    // and return -1; r starts at 0 so that the -1 must come from the call.
    for (GFile* h : {lst, sim}) {
        int64_t r = 0;
        EXPECT_EQ(console([&] { r = GgetMaxWritableTotalFileSize(h); }),
                  "libfaccess: GFILE_TYPE_LIST/GFILE_TYPE_SIMPLE not implement GgetMaxWritableTotalFileSize() ");
        EXPECT_EQ(r, -1);
        EXPECT_EQ(GFileSetWriteNextFile(h, -1), -1);
    }
    EXPECT_EQ(GFileWriteIFO(arr, buf, 16), -1);
    EXPECT_EQ(GFileABCut(sim, 0, 10), 5);
    // The simple type has no row in the open-file table.
    EXPECT_EQ(GFileGetLengthTime(sim), 0);
    // The length is 0 while the rest of these calls give -1, so a caller cannot tell a missing row
    // by the length alone.
    EXPECT_EQ(GFileGetBitrate(sim), -1);
    EXPECT_EQ(GFilePutBitrate(sim, 5), -1);
    EXPECT_EQ(GFileCreateContext(sim, 16, 1, nullptr), -1);
    EXPECT_EQ(GFilePutTvFormat(arr, 3), 1);
    EXPECT_EQ(GFileGetTvFormat(arr), 3);
    EXPECT_EQ(GFilePutLengthTime(lst, 77), 1);
    EXPECT_EQ(GFileGetLengthTime(lst), 77);
    EXPECT_EQ(GFileGetWrite(lst), 1);
    for (GFile* h : {arr, lst, sim})
        close(h);
}

struct DestructorLog {
    int calls = 0;
    void* data = nullptr;
    int size = 0;
};
DestructorLog g_destructor;  // static storage: the table may call it at any last close

TEST_F(GFileApi, SharedContextOneBlockPerRecordingDestroyedAtLastClose)
{
    g_destructor = {};
    GFile* w = open("/mnt/hdd/ctx.ts", O_RDWR | O_CREAT, GFILE_TYPE_ARRAY);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(GFileWrite(w, "abcd", 4), 4);
    GFile* r = open("/mnt/hdd/ctx.ts", O_RDONLY, GFILE_TYPE_ARRAY);
    ASSERT_NE(r, nullptr);
    void* data = nullptr;
    EXPECT_EQ(GFileGetContext(r, &data, nullptr, nullptr), -1);
    // Has no captures, so it converts to a plain function pointer; that is why what it records
    // goes into a global log.
    auto destructor = [](void* d, int size) {
        g_destructor.calls++;
        g_destructor.data = d;
        g_destructor.size = size;
    };
    ASSERT_EQ(GFileCreateContext(w, 256, 1, destructor), 1);
    // Both handles belong to one recording, so a second context is refused even through the other
    // handle. The first block remains the shared one.
    EXPECT_EQ(GFileCreateContext(r, 256, 1, destructor), -1);
    void* wd = nullptr;
    void* rd = nullptr;
    osal_mutex_t* wm = nullptr;
    osal_mutex_t* rm = nullptr;
    int size = 0;
    ASSERT_EQ(GFileGetContext(w, &wd, &wm, &size), 1);
    ASSERT_EQ(GFileGetContext(r, &rd, &rm, nullptr), 1);
    EXPECT_EQ(size, 256);
    EXPECT_EQ(wd, rd);
    EXPECT_NE(wm, nullptr);
    EXPECT_EQ(wm, rm);
    // The creator closes first, and the block must stay for the reader. Destruction depends on the
    // last close, not on who made the context.
    close(w);
    EXPECT_EQ(g_destructor.calls, 0);
    close(r);
    EXPECT_EQ(g_destructor.calls, 1);
    EXPECT_EQ(g_destructor.data, wd);
    EXPECT_EQ(g_destructor.size, 256);
}

TEST_F(GFileApi, DeleteChoosesTheStorageTypeByName)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;  // made before
        const char* path;
        int result;
        // Part of what the delete prints, which shows the route taken: a result of 0 alone would
        // look the same for each storage type.
        const char* message;
        std::vector<std::string> gone;
    };
    const Case cases[] = {
        {"metadata path", {}, "/mnt/hdd/rec.meta", 0, "input name is metadata, try list delete",
         {"/mnt/hdd/rec.meta", "/mnt/hdd/rec/R0000.ts", "/mnt/hdd/rec"}},
        {"recording beside its metadata", {}, "/mnt/hdd/rec.ts", 0, "meta file is exist, try list delete",
         {"/mnt/hdd/rec.meta", "/mnt/hdd/rec/R0001.ts"}},
        {"array parts", {"/mnt/hdd/arr_R00.ts", "/mnt/hdd/arr_R01.ts"}, "/mnt/hdd/arr.ts", 0, "try array delete",
         {"/mnt/hdd/arr_R00.ts", "/mnt/hdd/arr_R01.ts"}},
        {"plain file", {"/mnt/hdd/one.ts"}, "/mnt/hdd/one.ts", 0, "try array delete", {"/mnt/hdd/one.ts"}},
        {"no extension", {"/mnt/hdd/bare"}, "/mnt/hdd/bare", 0, "has no '.', delete directly", {"/mnt/hdd/bare"}},
        {"no extension, absent", {}, "/mnt/hdd/bare", 2, "has no '.', delete directly", {}},
        // A '.' in a folder name is no extension of the file.
        {"dotted folder", {"/mnt/usb.2/bare"}, "/mnt/usb.2/bare", 0, "has no '.', delete directly",
         {"/mnt/usb.2/bare"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_dir("/mnt/usb.2");
        // The list recording is made for every case, even for those that delete something else, so
        // a delete by name runs with a foreign recording beside it.
        make_small("/mnt/hdd/rec", 2, 4096, 1000, "/mnt/hdd/rec.src");
        for (const std::string& f : c.files)
            put_file(f, "data");
        int r = -1;
        const std::string out = console([&] { r = GFileDelete(c.path); });
        EXPECT_EQ(r, c.result);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        for (const std::string& f : c.gone)
            EXPECT_FALSE(exists(f)) << f;
        // Empties the disk, since the next case makes rec again and expects no leftovers of this
        // one.
        std::filesystem::remove_all(host("/mnt/hdd"));
        make_dir("/mnt/hdd");
    }
    // A metadata file that fails to open tells nothing of the recording's
    // type: the delete fails and removes nothing, rather than finding no
    // array recording.
    make_small("/mnt/hdd/rec", 2, 4096, 1000, "/mnt/hdd/rec.src");
    storage().add_fault({sim::StoreCall::Open, "/mnt/hdd/rec.meta", EIO, 0, 1, 1});
    console([&] { EXPECT_EQ(GFileDelete("/mnt/hdd/rec.ts"), 5); });
    EXPECT_TRUE(exists("/mnt/hdd/rec.meta"));
    EXPECT_TRUE(exists("/mnt/hdd/rec/R0001.ts"));
}

TEST_F(GFileApi, TestExist)
{
    make_dir("/mnt/usb.2");
    put_file("/mnt/hdd/plain.ts", "x");
    // Part 3 stands alone: the array check must go past the missing parts 0 to 2 and not stop at
    // the first gap.
    put_file("/mnt/hdd/arr_R03.ts", "x");
    // An empty folder with no listing beside it is enough for the list type to report the
    // recording as there.
    make_dir("/mnt/hdd/lst");
    for (GFILE_TYPE t : {GFILE_TYPE_ARRAY, GFILE_TYPE_LIST, GFILE_TYPE_SIMPLE})
        EXPECT_EQ(GFileTestExist("/mnt/hdd/plain.ts", t), 1) << t;
    EXPECT_EQ(GFileTestExist("/mnt/hdd/arr.ts", GFILE_TYPE_ARRAY), 1);
    EXPECT_EQ(GFileTestExist("/mnt/hdd/none.ts", GFILE_TYPE_ARRAY), 0);
    EXPECT_EQ(GFileTestExist("/mnt/hdd/lst.ts", GFILE_TYPE_LIST), 1);
    // The simple type looks for the exact file, so array parts do not count.
    EXPECT_EQ(GFileTestExist("/mnt/hdd/arr.ts", GFILE_TYPE_SIMPLE), 0);
    for (const char* bare : {"/mnt/hdd/bare", "/mnt/usb.2/bare"}) {
        int r = 0;
        EXPECT_EQ(console([&] { r = GFileTestExist(bare, GFILE_TYPE_ARRAY); }),
                  "libfacess: GFileTestExist filename " + std::string(bare) + " format error\n");
        // 2 sets a name that cannot be judged apart from 1 for there and 0 for absent. The dot in
        // usb.2 belongs to the folder and does not count.
        EXPECT_EQ(r, 2);
    }
}

// A lookup (stat, or an open for existence) that fails otherwise than with
// ENOENT tells nothing of what is there: the call fails, or goes by what it
// knows, and never takes the file for a missing one. Each case fails one
// path's calls of one kind from the first on; what was there stays.
TEST_F(GFileApi, ALookupThatFailsIsNoMissingFile)
{
    using C = sim::StoreCall;
    using Files = std::vector<std::pair<std::string, std::string>>;  // path, bytes ("": none)
    // A case goes through setup, files, fault and run, then the checks of the result and of
    // `after`. Paths and bytes are given as pairs; in `after`, empty bytes mean the path must be
    // absent, while "?" means present with any content.
    struct Case {
        const char* what;
        std::function<void()> setup;  // beside `files`
        Files files;
        C call;
        // Left empty when run arms the fault itself, because an earlier step of it needs the call
        // to work.
        const char* failing;  // the one path whose calls fail
        std::function<int64_t()> run;
        int64_t result;
        Files after;  // what must be there (or not) afterwards
    };
    const std::string keep = "keep";
    // Turns the open into a number for the result column: 1 for a handle, 0 for a refusal.
    auto reader_opens = [] {
        gfarray_file* r = GFArrayOpen("/mnt/hdd/arr.ts", O_RDONLY);
        if (r != nullptr)
            GFArrayClose(r);
        return int64_t(r != nullptr);
    };
    auto sized = [] {
        int writing = 0;
        return GFileGetSizeByName("/mnt/hdd/arr.ts", &writing);
    };
    auto part_names = [] {
        static char names[GFARRAY_MAX_PARTS][GFARRAY_PARTNAME_SIZE];
        int count = 0;
        GFileGetPartNames("/mnt/hdd/", "arr.ts", &count, names);
        return int64_t(count);
    };
    // Different bytes in each part, so a rename that mixed up part numbers would show in the
    // contents.
    const Files three = {{"/mnt/hdd/arr_R00.ts", "p0"}, {"/mnt/hdd/arr_R01.ts", "p1"}, {"/mnt/hdd/arr_R02.ts", "p2"}};
    // The failure value depends on the call: 5 from rename, delete, replace and protection, -1
    // from the size and existence queries, 0 from reader_opens, -2 from the copy engine. Three
    // cases go on in spite of the fault: the rename of parts, the part names and the list reader's
    // close.
    const Case cases[] = {
        // Moved whole: the part whose stat fails is no missing one.
        {"array rename, a part's stat", {}, three, C::Stat, "/mnt/hdd/arr_R01.ts",
         [] { return GFileRename("/mnt/hdd/arr.ts", "/mnt/hdd/new.ts"); }, 0,
         {{"/mnt/hdd/new_R00.ts", "p0"}, {"/mnt/hdd/new_R01.ts", "p1"}, {"/mnt/hdd/new_R02.ts", "p2"},
          {"/mnt/hdd/arr_R00.ts", ""}, {"/mnt/hdd/arr_R01.ts", ""}, {"/mnt/hdd/arr_R02.ts", ""}}},
        {"array rename, the plain file's stat", {}, {{"/mnt/hdd/arr.ts", keep}}, C::Stat, "/mnt/hdd/arr.ts",
         [] { return GFileRename("/mnt/hdd/arr.ts", "/mnt/hdd/new.ts"); }, 5,
         {{"/mnt/hdd/arr.ts", keep}, {"/mnt/hdd/new.ts", ""}}},
        {"array delete, the plain file's stat", {}, {{"/mnt/hdd/arr.ts", keep}}, C::Stat, "/mnt/hdd/arr.ts",
         [] { return GFileDelete("/mnt/hdd/arr.ts"); }, 5, {{"/mnt/hdd/arr.ts", keep}}},
        // The copy's commit would hide the new parts behind the old plain file.
        {"array replace, the old plain file's stat", {},
         {{"/mnt/hdd/arr.ts", keep}, {"/mnt/hdd/tmp_R00.ts", "n0"}, {"/mnt/hdd/tmp_R01.ts", "n1"}}, C::Stat,
         "/mnt/hdd/arr.ts", [] { return gf_array_filereplace("/mnt/hdd/tmp.ts", "/mnt/hdd/arr.ts"); }, 5,
         {{"/mnt/hdd/arr.ts", keep}, {"/mnt/hdd/tmp_R00.ts", "n0"}, {"/mnt/hdd/tmp_R01.ts", "n1"}}},
        // Parts left beside a plain file are not the recording.
        {"array size by name, the plain file's stat", {}, {{"/mnt/hdd/arr.ts", keep}, {"/mnt/hdd/arr_R00.ts", "old"}},
         C::Stat, "/mnt/hdd/arr.ts", sized, -1, {{"/mnt/hdd/arr.ts", keep}}},
        {"array reader, the plain file's open", {}, {{"/mnt/hdd/arr.ts", keep}, {"/mnt/hdd/arr_R00.ts", "old"}},
         C::Open, "/mnt/hdd/arr.ts", reader_opens, 0, {{"/mnt/hdd/arr.ts", keep}}},
        {"array protection, the plain file's change", {},
         {{"/mnt/hdd/arr.ts", keep}, {"/mnt/hdd/arr_R00.ts", "old"}}, C::Chmod, "/mnt/hdd/arr.ts",
         [] { return GFileSetReadOnly("/mnt/hdd/arr.ts", 1); }, 5, {{"/mnt/hdd/arr.ts", keep}}},
        {"existence, the plain file's stat", {}, {{"/mnt/hdd/arr.ts", keep}}, C::Stat, "/mnt/hdd/arr.ts",
         [] { return GFileTestExist("/mnt/hdd/arr.ts", GFILE_TYPE_ARRAY); }, -1, {{"/mnt/hdd/arr.ts", keep}}},
        // A lister's names: a part that does not open is there all the same.
        {"part names, a part's open", {}, three, C::Open, "/mnt/hdd/arr_R01.ts", part_names, 3, three},
        // A protected listing whose protection is not known stays.
        {"list delete, the listing's stat",
         [this] {
             make_small("/mnt/hdd/rec", 2, 4096, 1000, "/mnt/hdd/rec.src");
             ::chmod(host("/mnt/hdd/rec.meta").c_str(), 0444);
         },
         {}, C::Stat, "/mnt/hdd/rec.meta", [] { return GFileDelete("/mnt/hdd/rec.ts"); }, 5,
         {{"/mnt/hdd/rec/R0000.ts", "?"}, {"/mnt/hdd/rec.meta", "?"}}},
        {"list size by name, the path's stat", [this] { make_small("/mnt/hdd/rec", 2, 4096, 1000, "/mnt/hdd/rec.src"); },
         {}, C::Stat, "/mnt/hdd/rec.ts", [] {
             int writing = 0;
             return gf_list_getsizebyname("/mnt/hdd/rec.ts", &writing);
         },
         -1, {}},
        // A reader's close takes a listing it cannot open for one still
        // there: the recording's side file stays.
        {"list reader's close, the listing's open",
         [this] {
             make_small("/mnt/hdd/rec", 2, 4096, 1000, "/mnt/hdd/rec.src");
             // Lies in the recording's folder; whether it survives shows if the close took the
             // recording for deleted or for still there.
             put_file("/mnt/hdd/rec/1.ifo", "side");
         },
         {}, C::Open, "", [] {
             gflist_file* r = GFListOpen("/mnt/hdd/rec.ts", O_RDONLY);
             // -9 is not the expected result of any case, so a failed open cannot pass for the
             // close's 1.
             if (r == nullptr)
                 return int64_t(-9);
             // Armed after the open, which has to read the listing itself.
             fail_path("/mnt/hdd/rec.meta", C::Open);
             return int64_t(GFListClose(r));
         },
         1, {{"/mnt/hdd/rec/1.ifo", "side"}}},
        // Whether the destination is a folder to copy into is not known.
        {"copy engine, the destination's stat", [this] { make_dir("/mnt/hdd/into"); },
         {{"/mnt/hdd/src.bin", "source bytes"}}, C::Stat, "/mnt/hdd/into", [] {
             CFastCopy engine;
             const int r = engine.Start("/mnt/hdd/src.bin", "/mnt/hdd/into", FASTCOPY_PLAIN_FILE, FASTCOPY_PLAIN_FILE, 0, -1);
             // Start should refuse; if it accepts the copy after all, the copy is waited for
             // before engine goes out of scope.
             if (r == 0)
                 engine.Wait(0);
             return int64_t(r);
         },
         -2, {{"/mnt/hdd/src.bin", "source bytes"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setup)
            c.setup();
        for (const auto& [path, bytes] : c.files)
            put_file(path, bytes);
        // Armed last, so that building the files is not hit by it.
        if (c.failing[0] != '\0')
            fail_path(c.failing, c.call);
        int64_t r = 0;
        console([&] { r = c.run(); });
        storage().reset();
        set_fs("/mnt/hdd", sim::kFsTypeExt);
        EXPECT_EQ(r, c.result);
        for (const auto& [path, bytes] : c.after) {
            if (bytes.empty())
                EXPECT_FALSE(exists(path)) << path;
            else if (bytes == "?")
                EXPECT_TRUE(exists(path)) << path;
            else
                EXPECT_EQ(get_file(path), bytes) << path;
        }
        std::filesystem::remove_all(host("/mnt/hdd"));
        make_dir("/mnt/hdd");
    }
}

// ---- the simple storage type -------------------------------------------------------

using SimpleType = GFileTest;

TEST_F(SimpleType, ShortReadsSeeksAndSizes)
{
    put_file("/mnt/hdd/s.bin", noise(5000, 3));
    gf_simple_file* f = nullptr;
    console([&] { f = gf_simple_open("/mnt/hdd/s.bin", O_RDWR); });
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(gf_simple_getsize(f), 5000);
    EXPECT_EQ(gf_simple_seek(f, 4000, SEEK_SET), 4000);
    std::string buf(4096, '\0');
    int r = 0;
    // 5000 - 4000 leaves 1000 of the 4096 asked for. A short read is a normal result with a
    // message, and the position moves by the 1000 that came, as the seek by 0 shows with 5000.
    EXPECT_EQ(console([&] { r = gf_simple_read(f, &buf[0], 4096); }),
              "libfaccess: read bytes 1000 not enough 4096, maybe reach file end\n");
    EXPECT_EQ(r, 1000);
    EXPECT_EQ(gf_simple_seek(f, 0, SEEK_CUR), 5000);
    EXPECT_EQ(gf_simple_seek(f, 0, SEEK_END), 5000);
    // rfind with start 0 matches at the beginning only, so the message may go on after this
    // prefix.
    EXPECT_EQ(console([&] { EXPECT_EQ(gf_simple_seek(f, -1, SEEK_SET), -1); }).rfind("libfaccess: seek -1 error", 0),
              0u);
    gf_simple_close(f);

    // 100 bytes over the start keep the size; 100 at the end grow it.
    put_file("/mnt/hdd/t.bin", noise(1000, 4));
    f = gf_simple_open("/mnt/hdd/t.bin", O_RDWR);
    ASSERT_NE(f, nullptr);
    const std::string hundred(100, 'h');
    // The first write covers bytes 0 to 99, inside the 1000, so the size stays. The position is
    // then 100, hence the seek to the end; there the same 100 bytes make it 1100.
    EXPECT_EQ(gf_simple_write(f, hundred.data(), 100), 100);
    EXPECT_EQ(gf_simple_getsize(f), 1000);
    EXPECT_EQ(gf_simple_seek(f, 0, SEEK_END), 1000);
    EXPECT_EQ(gf_simple_write(f, hundred.data(), 100), 100);
    EXPECT_EQ(gf_simple_getsize(f), 1100);
    gf_simple_close(f);
    // Checked on disk after the close, since the size kept by the handle could be right without
    // the file agreeing.
    EXPECT_EQ(size_of("/mnt/hdd/t.bin"), 1100);

    EXPECT_EQ(console([&] { EXPECT_EQ(gf_simple_open("/mnt/hdd/none.bin", O_RDONLY), nullptr); }),
              "libfaccess: file /mnt/hdd/none.bin open error\n");
}

TEST_F(SimpleType, ReadErrorsByCause)
{
    // The codes group causes: a lost device (ENODEV, EHOSTDOWN) gives -4, EIO -5, a condition that
    // may pass (EAGAIN, EBUSY) -2, and EINVAL -3. A caller can tell a retry from a gone disk by
    // them.
    const struct {
        int error;
        int code;
    } cases[] = {{ENODEV, -4}, {EHOSTDOWN, -4}, {EIO, -5}, {EAGAIN, -2}, {EBUSY, -2}, {EINVAL, -3}};
    put_file("/tmp/usbmounts/sda1/rec.ts", noise(8192, 5));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // Fails a single read, so the second read through the same handle succeeds.
        storage().add_fault({sim::StoreCall::Read, "/tmp/usbmounts/sda1", c.error, 0, 1, 1});
        gf_simple_file* f = gf_simple_open("/tmp/usbmounts/sda1/rec.ts", O_RDONLY);
        ASSERT_NE(f, nullptr);
        char buf[512];
        int r = 0;
        EXPECT_EQ(console([&] { r = gf_simple_read(f, buf, 512); }),
                  "libfaccess: file pos 0 read 512 bytes error\n");
        EXPECT_EQ(r, c.code);
        EXPECT_EQ(gf_simple_read(f, buf, 512), 512);  // the position stayed
        // Relies on noise giving the same leading bytes for one seed at any length: the first 512
        // of 8192 equal noise(512, 5).
        EXPECT_EQ(memcmp(buf, noise(512, 5).data(), 512), 0);
        gf_simple_close(f);
    }
}

TEST_F(SimpleType, FreeSpaceAndDiskLockOfItsUsbDisk)
{
    put_file("/tmp/usbmounts/sda1/rec", "x");
    gf_simple_file* a = gf_simple_open("/tmp/usbmounts/sda1/rec", O_RDONLY);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(gf_simple_getfreespace(a), 1000 * 4096);  // sda1's answer, not sdb1's
    gf_simple_close(a);

    // A file on sdb1 and a recording registered there share the second disk lock.
    GFile* s = open("/tmp/usbmounts/sdb1/x", O_RDWR | O_CREAT, GFILE_TYPE_SIMPLE);
    GFile* rec = open("/tmp/usbmounts/sdb1/rec.ts", O_RDWR | O_CREAT, GFILE_TYPE_ARRAY);
    ASSERT_TRUE(s && rec);
    // impl holds the record of the handle's own type, so this cast is valid because s was opened
    // as GFILE_TYPE_SIMPLE.
    const auto* sf = static_cast<gf_simple_file*>(s->impl);
    // The lock goes by the first 18 characters, so the partition number in sdb1 plays no part and
    // the disk name sdb gives the same lock.
    EXPECT_EQ(sf->disk_lock, gfdb_disklock_of("/tmp/usbmounts/sdb"));
    EXPECT_NE(sf->disk_lock, gfdb_disklock_of("/tmp/usbmounts/sda"));
    ASSERT_EQ(GFileLock(rec, -1), 1);
    int taken = -1;
    // The attempt runs on another thread, as the holder is this one; EBUSY means that a lock taken
    // through the array handle blocks the simple file on the same disk.
    std::thread([&] { taken = pthread_mutex_trylock(sf->disk_lock); }).join();
    EXPECT_EQ(taken, EBUSY);
    EXPECT_EQ(GFileUnlock(rec), 1);
    EXPECT_EQ(GFileLockDevice("/tmp/usbmounts/sdb1"), 1);
    std::thread([&] { taken = pthread_mutex_trylock(sf->disk_lock); }).join();
    EXPECT_EQ(taken, EBUSY);
    EXPECT_EQ(GFileUnlockDevice("/tmp/usbmounts/sdb1"), 1);
    // By path there is no device lock for this folder, although a handle on a file in it can be
    // locked.
    EXPECT_EQ(GFileLockDevice("/mnt/hdd"), -1);
    close(s);
    close(rec);
}

}  // namespace

}  // namespace gfile_api_test
