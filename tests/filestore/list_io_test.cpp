// List recordings: opening, the metadata file, writes across 64 MiB part
// boundaries, readers behind a writer, the part list rebuilt from the
// metadata file, RING recordings, shared parts and the side file.
#include <sys/stat.h>

#include "filestore/gfile.h"
#include "list_fixture.h"

namespace list_io_test {

namespace {

using Rec = ListTest;

TEST_F(Rec, AWriterOfThreePartsLeavesTheirMetadata)
{
    gflist_file* w = open_w("/mnt/hdd/rec.ts");
    ASSERT_NE(w, nullptr);
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(write_at(w, k * kPart, "part" + std::to_string(k)), 5);
        if (k < 2) {
            ASSERT_EQ(write_at(w, (k + 1) * kPart - 1, "!"), 1);  // a full part, sparse
        }
    }
    close(w);
    const std::string meta = get_file("/mnt/hdd/rec.meta");
    ASSERT_EQ(meta.size(), 4096u);
    EXPECT_EQ(meta.substr(0, 11), "VLMMetaData");
    uint32_t count = 0;
    memcpy(&count, meta.data() + 16, 4);
    EXPECT_EQ(count, 3u);
    for (int n = 1; n <= 3; ++n) {
        std::string want = part("/mnt/hdd/rec", n - 1);
        want.resize(1024, '\0');
        EXPECT_EQ(meta.substr(size_t(n) * 1024, 1024), want) << n;
        EXPECT_EQ(head_of(part("/mnt/hdd/rec", n - 1), 5), "part" + std::to_string(n - 1));
    }
    // The reader's list: three parts, the last one short.
    gflist_file* r = open_r("/mnt/hdd/rec.ts");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(gf_list_getsize(r), 2 * kPart + 5);
    EXPECT_EQ(read(r, 5, nullptr, 2 * kPart), "part2");
    close(r);
}

TEST_F(Rec, MetadataCheck)
{
    struct Case {
        const char* what;
        uint32_t count;
        int64_t length;
        int changed_byte;  // -1 none
        int want;
    };
    const Case cases[] = {
        {"count 0", 0, 1024, -1, -1},
        {"count 10000", 10000, 10001 * 1024, -1, -1},
        {"shorter than its records", 3, 4 * 1024 - 1, -1, -1},
        {"first magic byte", 1, 2048, 0, -1},
        {"last magic byte", 1, 2048, 10, -1},
        {"bytes 11 to 15 are not looked at", 1, 2048, 13, 1},
        {"count 9999 in 10,240,000 bytes", 9999, 10240000, -1, 1},
    };
    for (const Case& c : cases) {
        put_sparse("/mnt/hdd/m.meta", c.length);
        int fd = board_open("/mnt/hdd/m.meta", O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(gfmeta_init(fd), 1);
        ASSERT_EQ(gfmeta_putcount(fd, int(c.count)), 1);
        if (c.changed_byte >= 0) {
            board_lseek(fd, c.changed_byte, SEEK_SET);
            board_write(fd, "#", 1);
        }
        EXPECT_EQ(gfmeta_check(fd), c.want) << c.what;
        board_close(fd);
    }
    EXPECT_EQ(gfmeta_check(-1), -1);
}

TEST_F(Rec, MetadataInfoFieldAndValues)
{
    put_sparse("/mnt/hdd/m.meta", 1024);
    int fd = board_open("/mnt/hdd/m.meta", O_RDWR);
    const std::string full(128, 'i');
    ASSERT_EQ(gfmeta_putinfo(fd, full.data(), 128), 1);
    const std::string big(129, 'x');
    EXPECT_EQ(gfmeta_putinfo(fd, big.data(), 129), -1);
    EXPECT_EQ(gfmeta_putinfo(fd, "abc", 3), 1);
    std::string got(128, '\0');
    char* p = &got[0];
    ASSERT_EQ(gfmeta_getinfo(fd, &p), 1);
    EXPECT_EQ(got, "abc" + std::string(125, 'i'));
    ASSERT_EQ(gfmeta_putvalues(fd, 1, -2, 3), 1);
    int v1 = 0, v3 = 0;
    ASSERT_EQ(gfmeta_getvalues(fd, &v1, nullptr, &v3), 1);
    EXPECT_EQ(v1, 1);
    EXPECT_EQ(v3, 3);
    board_close(fd);
    const std::string file = get_file("/mnt/hdd/m.meta");
    int32_t v2 = 0;
    memcpy(&v2, file.data() + 164, 4);
    EXPECT_EQ(v2, -2);
}

TEST_F(Rec, WritesAtAndAcrossPartBoundaries)
{
    gflist_file* w = open_w("/mnt/hdd/rec.ts");
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(exists(part("/mnt/hdd/rec", 0)));  // made by the first write
    ASSERT_EQ(write(w, "head"), 4);
    // Ending on the boundary stays in part 0.
    ASSERT_EQ(write_at(w, kPart - 6, "ending"), 6);
    EXPECT_EQ(size_of(part("/mnt/hdd/rec", 0)), kPart);
    EXPECT_FALSE(exists(part("/mnt/hdd/rec", 1)));
    // The next write starts part 1.
    ASSERT_EQ(write(w, "next"), 4);
    EXPECT_EQ(get_file(part("/mnt/hdd/rec", 1)), "next");
    EXPECT_EQ(w->node->start_addr, uint64_t(kPart));
    // A crossing write writes two pieces and leaves the handle on part 2.
    ASSERT_EQ(write_at(w, 2 * kPart - 3, "crossing"), 8);
    EXPECT_EQ(size_of(part("/mnt/hdd/rec", 1)), kPart);
    EXPECT_EQ(get_file(part("/mnt/hdd/rec", 2)), "ssing");
    EXPECT_EQ(w->node->file_index, 2u);
    EXPECT_EQ(gf_list_getsize(w), 2 * kPart + 5);
    // A rewrite inside the data changes neither size.
    ASSERT_EQ(write_at(w, 2 * kPart, "S"), 1);
    EXPECT_EQ(gf_list_getsize(w), 2 * kPart + 5);
    EXPECT_EQ(w->node->file_size, 5u);
    // Before the current part, or past the next one: refused.
    EXPECT_EQ(write_at(w, 10, "x"), -1);
    EXPECT_EQ(write_at(w, 4 * kPart, "x"), -1);
    EXPECT_FALSE(exists(part("/mnt/hdd/rec", 3)));
    close(w);
    EXPECT_EQ(records("/mnt/hdd/rec"), parts_of("/mnt/hdd/rec", 3));
    EXPECT_EQ(get_file(part("/mnt/hdd/rec", 2)), "Ssing");
}

TEST_F(Rec, AReaderJoiningAWriterReadsEachNewPartAtOnce)
{
    gflist_file* w = open_w("/mnt/hdd/rec.ts");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(write(w, "abc"), 3);
    gflist_file* r = nullptr;
    std::string out = console([&] { r = GFListOpen("/mnt/hdd/rec.ts", O_RDONLY); });
    ASSERT_NE(r, nullptr);
    EXPECT_NE(out.find("libfaccess: read CATCH timeshift !!!!"), std::string::npos);
    EXPECT_EQ(read(r, 3), "abc");
    EXPECT_EQ(read_code(r, 1, 3), GFLIST_ERR_AGAIN);  // one byte past the end while written
    ASSERT_EQ(write_at(w, kPart - 2, "xyzw"), 4);
    EXPECT_EQ(read(r, 4, nullptr, kPart - 2), "xyzw");  // across into the new part
    ASSERT_EQ(write(w, "12"), 2);
    EXPECT_EQ(read(r, 2), "12");
    EXPECT_EQ(read(r, 3, nullptr, 0), "abc");  // back into part 0
    EXPECT_EQ(read_code(r, 1, kPart + 4), GFLIST_ERR_AGAIN);
    close(w);
    EXPECT_EQ(read_code(r, 1, kPart + 4), GFLIST_ERR_FAIL);  // after the writer's close
    EXPECT_EQ(read(r, 4, nullptr, kPart), "zw12");           // reading exactly to the end
    close(r);
    // A second writer, or a writer while a reader has it, is refused.
    r = open_r("/mnt/hdd/rec.ts");
    EXPECT_EQ(open_w("/mnt/hdd/rec.ts"), nullptr);
    close(r);
    w = open_w("/mnt/hdd/rec.ts");
    EXPECT_EQ(open_w("/mnt/hdd/rec.ts"), nullptr);
    close(w);
}

TEST_F(Rec, OpeningByPath)
{
    struct Case {
        std::string path;
        bool opens;
        const char* name;
        const char* ext;
    };
    const std::string long_ext = "/mnt/hdd/rec.abcdefghijk";  // 12 characters from the '.'
    const std::string long_path = "/mnt/hdd/" + std::string(1015, 'n') + ".ts";
    const Case cases[] = {
        {"/mnt/hdd/rec.ts", true, "/mnt/hdd/rec", ".ts"},
        {"/mnt/hdd/plain", true, "/mnt/hdd/plain", ".ts"},            // no '.': ".ts"
        {"/mnt/hdd/b.c/d", true, "/mnt/hdd/b.c/d", ".ts"},            // the '.' of a directory is none
        {"/mnt/hdd/rec.abcdefghij", true, "/mnt/hdd/rec", ".abcdefghij"},
        {long_ext, false, "", ""},
        {long_path, false, "", ""},
    };
    make_dir("/mnt/hdd/b.c");
    for (const Case& c : cases) {
        gflist_file* w = open_w(c.path);
        EXPECT_EQ(w != nullptr, c.opens) << c.path;
        if (w == nullptr)
            continue;
        EXPECT_STREQ(w->name, c.name);
        EXPECT_STREQ(w->ext, c.ext);
        close(w);  // nothing written: directory and metadata file go
        EXPECT_FALSE(exists(std::string(c.name) + ".meta"));
        EXPECT_FALSE(exists(c.name));
    }
    // Readers: a plain file is a recording of one part; the metadata file
    // opened by its name is used unchecked; nothing else opens.
    put_file("/mnt/hdd/one.ts", "single");
    gflist_file* r = open_r("/mnt/hdd/one.ts");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(gf_list_getsize(r), 6);
    EXPECT_EQ(read(r, 6), "single");
    close(r);
    make_dir("/mnt/hdd/two");
    put_file(part("/mnt/hdd/two", 0), "pp");
    put_meta("/mnt/hdd/two", {part("/mnt/hdd/two", 0)});
    r = open_r("/mnt/hdd/two.meta");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(read(r, 2), "pp");
    close(r);
    put_meta("/mnt/hdd/two", {part("/mnt/hdd/two", 0)}, 0);
    EXPECT_EQ(open_r("/mnt/hdd/two.ts"), nullptr);  // count 0 fails the check
    r = open_r("/mnt/hdd/two.meta");  // by its own name: not checked
    EXPECT_NE(r, nullptr);
    close(r);
    EXPECT_EQ(open_r("/mnt/hdd/none.ts"), nullptr);
}

TEST_F(Rec, RebuildFromTheMetadataFile)
{
    // A record naming a missing part: a node holding no bytes.
    make_dir("/mnt/hdd/rec");
    put_file(part("/mnt/hdd/rec", 0), "aaaa");
    put_file(part("/mnt/hdd/rec", 2), "cc");
    put_meta("/mnt/hdd/rec", parts_of("/mnt/hdd/rec", 3));
    gflist_file* r = nullptr;
    std::string out = console([&] { r = GFListOpen("/mnt/hdd/rec.ts", O_RDONLY); });
    ASSERT_NE(r, nullptr);
    EXPECT_NE(out.find("libfaccess: file number 3 in metadata not match actual num: 2\n"), std::string::npos);
    gfile_info_list* head = gfdb_getinfonode(r->db_index, GFDB_INFO_HEAD);
    ASSERT_NE(head->next, nullptr);
    EXPECT_EQ(head->next->file_size, 0u);
    EXPECT_EQ(head->next->next->start_addr, 4u);
    EXPECT_EQ(head->next->next->file_index, GFLIST_INDEX_META + 3);
    EXPECT_EQ(gf_list_getsize(r), 6);
    EXPECT_EQ(read(r, 6, nullptr, 0), "aaaacc");
    close(r);

    // 33 parts of 64 MiB: start addresses past 2 GiB.
    make_dir("/mnt/hdd/big");
    for (int k = 0; k < 33; ++k)
        put_sparse(part("/mnt/hdd/big", k), kPart);
    int fd = ::open(host(part("/mnt/hdd/big", 32)).c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, "last", 4, kPart - 4), 4);
    ::close(fd);
    put_meta("/mnt/hdd/big", parts_of("/mnt/hdd/big", 33));
    r = open_r("/mnt/hdd/big.ts");
    ASSERT_NE(r, nullptr);
    gfile_info_list* tail = gfdb_getinfonode(r->db_index, GFDB_INFO_TAIL);
    EXPECT_EQ(tail->start_addr, uint64_t(32) * uint64_t(kPart));
    EXPECT_EQ(gf_list_getsize(r), 33 * kPart);
    EXPECT_EQ(read(r, 4, nullptr, 33 * kPart - 4), "last");
    close(r);
}

// A record counts only when it names a part of this recording: the reader
// opens nothing else and the delete removes nothing else.
TEST_F(Rec, HostileRecordsNameNothing)
{
    make_dir("/mnt/hdd/rec");
    make_dir("/mnt/hdd/other");
    put_file(part("/mnt/hdd/rec", 0), "mine");
    put_file("/mnt/hdd/victim", "keep");
    put_file(part("/mnt/hdd/other", 1), "theirs");
    put_file("/mnt/hdd/rec/R0001.ts.x", "odd");
    const std::vector<std::string> paths = {
        part("/mnt/hdd/rec", 0),      "/mnt/hdd/victim",        part("/mnt/hdd/other", 1),
        "/mnt/hdd/rec/../victim",     "/mnt/hdd/rec/R1.ts",     "/mnt/hdd/rec/R0001.ts.x",
        std::string(1024, 'u'),  // no terminator
    };
    put_meta("/mnt/hdd/rec", paths);
    gflist_file* r = open_r("/mnt/hdd/rec.ts");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(gf_list_getsize(r), 4);
    EXPECT_EQ(read(r, 4), "mine");
    close(r);
    console([&] { EXPECT_EQ(gf_list_filedelete("/mnt/hdd/rec.meta", "/mnt/hdd/rec", ".meta"), 0); });
    EXPECT_FALSE(exists(part("/mnt/hdd/rec", 0)));
    EXPECT_EQ(get_file("/mnt/hdd/victim"), "keep");
    EXPECT_EQ(get_file(part("/mnt/hdd/other", 1)), "theirs");
    EXPECT_EQ(get_file("/mnt/hdd/rec/R0001.ts.x"), "odd");
    EXPECT_FALSE(exists("/mnt/hdd/rec.meta"));
}

// Every spelling of a recording's folder names the one recording: the
// records hold the resolved path, a reader finds the parts through any
// spelling, and a delete through any spelling takes the parts and the
// folder with the metadata file.
TEST_F(Rec, OtherSpellingsOfTheFolderNameOneRecording)
{
    ASSERT_EQ(symlink("hdd", host("/mnt/link").c_str()), 0);  // relative: it stays on the board
    gflist_file* w = open_w("/mnt/hdd//rec.ts");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(write(w, "spelled"), 7);
    close(w);
    EXPECT_EQ(records("/mnt/hdd/rec"), parts_of("/mnt/hdd/rec", 1));
    for (const char* spelling : {"/mnt/hdd/rec.ts", "/mnt/hdd//rec.ts", "/mnt/hdd/./rec.ts", "/mnt/link/rec.ts"}) {
        gflist_file* r = open_r(spelling);
        ASSERT_NE(r, nullptr) << spelling;
        EXPECT_EQ(gf_list_getsize(r), 7) << spelling;
        EXPECT_EQ(read(r, 7, nullptr, 0), "spelled") << spelling;
        close(r);
    }
    console([&] { EXPECT_EQ(GFileDelete("/mnt/link/./rec.ts"), 0); });
    EXPECT_FALSE(exists("/mnt/hdd/rec.meta"));
    EXPECT_FALSE(exists(part("/mnt/hdd/rec", 0)));
    EXPECT_FALSE(exists("/mnt/hdd/rec"));
}

// The writer's failed positioning names its descriptor and offset; a full
// open-file table names the path opened. Files get 0644; the part folder
// 0755, as its parts must be reachable by every reader.
TEST_F(Rec, MessagesAndModes)
{
    const mode_t mask = umask(022);
    gflist_file* w = open_w("/mnt/hdd/rec.ts");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(write(w, std::string(4096, 'w')), 4096);
    const int fd = w->fd;
    storage().add_fault({sim::StoreCall::Lseek, "/mnt/hdd/rec/", EIO, 0, 1, 1});
    std::string out = console([&] {
        gf_list_seek(w, 1024, SEEK_SET);
        EXPECT_EQ(gf_list_writebytes(w, "x", 1), -1);
    });
    EXPECT_NE(out.find("libfaccess: file " + std::to_string(fd) + " seek 1024 error\n"), std::string::npos) << out;
    close(w);
    EXPECT_EQ(mode_of("/mnt/hdd/rec"), 0755u);
    EXPECT_EQ(mode_of("/mnt/hdd/rec.meta"), 0644u);
    EXPECT_EQ(mode_of(part("/mnt/hdd/rec", 0)), 0644u);
    umask(mask);

    std::vector<int> rows;
    console([&] {
        for (int i = 0; i < GFDB_MAX_ELEMENTS; ++i)
            rows.push_back(gfdb_addkey(("/probe-" + std::to_string(i)).c_str()));
    });
    out = console([&] { EXPECT_EQ(GFListOpen("/mnt/hdd/rec.ts", O_RDONLY), nullptr); });
    const std::string full =
        "libfileaccess: file /mnt/hdd/rec.ts open error since there is no more space in the database!\n";
    EXPECT_NE(out.find(full), std::string::npos) << out;
    for (int r : rows)
        gfdb_deletekey(r);
}

TEST_F(Rec, AReadThatNoPartHoldsGivesMinusThree)
{
    make_dir("/mnt/hdd/rec");
    put_file(part("/mnt/hdd/rec", 0), "aaaa");
    put_file(part("/mnt/hdd/rec", 1), "bbbb");
    put_meta("/mnt/hdd/rec", parts_of("/mnt/hdd/rec", 2));
    gflist_file* r = open_r("/mnt/hdd/rec.ts");
    ASSERT_NE(r, nullptr);
    // An inconsistent list: part 1 starts past where part 0 ends.
    gfile_info_list* second = gfdb_getinfonode(r->db_index, GFDB_INFO_HEAD)->next;
    gfdb_info_putstartaddr(r->db_index, second, 6);
    EXPECT_EQ(read_code(r, 1, 5), GFLIST_ERR_OTHER);
    EXPECT_EQ(read(r, 2, nullptr, 6), "bb");
    close(r);
}

TEST_F(Rec, RingsRoundUpAndReuseTheirParts)
{
    gflist_file* w = nullptr;
    std::string out = console([&] { w = GFListOpenRING("/mnt/hdd/tsb.ts", kWrite, 100 << 20); });
    ASSERT_NE(w, nullptr);
    EXPECT_NE(out.find("GFListOpenRING, ring_size: 134217728\n"), std::string::npos);
    EXPECT_FALSE(exists("/mnt/hdd/tsb.meta"));
    std::vector<uint32_t> numbers;
    for (int k = 0; k < 6; ++k) {
        ASSERT_EQ(write_at(w, k * kPart, "ring" + std::to_string(k)), 5) << k;
        numbers.push_back(w->node->file_index);
    }
    EXPECT_EQ(numbers, (std::vector<uint32_t>{0, 1, 2, 3, 0, 1}));
    EXPECT_EQ(get_file(part("/mnt/hdd/tsb", 0)).substr(0, 5), "ring4");
    gflist_file* r = nullptr;
    console([&] { r = GFListOpenRING("/mnt/hdd/tsb.ts", O_RDONLY, 100 << 20); });
    ASSERT_NE(r, nullptr);
    const int64_t total = 5 * kPart + 5;
    EXPECT_EQ(gf_list_getsize(r), total);
    EXPECT_EQ(read_code(r, 1, total - (128 << 20) - 1), GFLIST_ERR_OLD);
    EXPECT_EQ(read(r, 5, nullptr, 5 * kPart), "ring5");
    EXPECT_EQ(read(r, 5, nullptr, 4 * kPart), "ring4");
    close(r);
    close(w);
    // A ring reader without a writer has no part list to follow.
    console([&] { r = GFListOpenRING("/mnt/hdd/tsb.ts", O_RDONLY, 100 << 20); });
    EXPECT_EQ(r, nullptr);
}

// A part that may share its data with another recording is replaced by a
// fresh file before a writer writes it; a regular one is reused.
TEST_F(Rec, SharedPartsAreReplacedBeforeTheyAreWritten)
{
    struct Case {
        const char* what;
        bool linked;
        uint32_t flags;  // set by the test
        bool query_fails;
        bool replaced;
    };
    const Case cases[] = {
        {"regular", false, 0, false, false},
        {"hard linked", true, 0, false, true},
        {"copy parent", false, sim::kXFlagCopyParent, false, true},
        {"copy child", false, sim::kXFlagCopyChild, false, true},
        {"flags unknown", false, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storage().reset();
        set_fs("/mnt/hdd", sim::kFsTypeExt);
        make_dir("/mnt/hdd/rec");
        make_dir("/mnt/hdd/other");
        const std::string mine = part("/mnt/hdd/rec", 0);
        put_file(mine, "old bytes of a part");
        if (c.linked) {
            ASSERT_EQ(link(host(mine).c_str(), host(part("/mnt/hdd/other", 0)).c_str()), 0);
        }
        if (c.flags != 0)
            storage().set_xflags(mine, c.flags);
        if (c.query_fails)
            storage().fail_xflags("/mnt/hdd", ENOTTY);
        gflist_file* w = open_w("/mnt/hdd/rec.ts");
        ASSERT_NE(w, nullptr);
        std::string out = console([&] { ASSERT_EQ(gf_list_writebytes(w, "new", 3), 3); });
        close(w);
        EXPECT_EQ(out.find("delete file " + mine + ".....") != std::string::npos, c.replaced) << out;
        EXPECT_EQ(get_file(mine), "new");
        if (c.linked) {
            put_file("/mnt/hdd/want", "old bytes of a part");
            EXPECT_EQ(cmp("/mnt/hdd/want", 0, part("/mnt/hdd/other", 0), 0, 19), 0);
            EXPECT_EQ(links({part("/mnt/hdd/other", 0)}), "1");
        }
        std::filesystem::remove_all(host("/mnt/hdd"));
        make_dir("/mnt/hdd");
    }
}

// A writer's close that cannot read its metadata file does not know
// whether the recording holds parts: it keeps it and reports that.
TEST_F(Rec, AWriterClosingOnAnUnreadableListingKeepsItAndSaysSo)
{
    gflist_file* w = open_w("/mnt/hdd/rec.ts");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(write(w, "data"), 4);
    storage().add_fault({sim::StoreCall::Read, "/mnt/hdd/rec.meta", EIO, 0, 1, 1});
    int closed = 0;
    console([&] { closed = GFListClose(w); });
    storage().reset();
    set_fs("/mnt/hdd", sim::kFsTypeExt);
    EXPECT_EQ(closed, -1);
    EXPECT_EQ(records("/mnt/hdd/rec"), parts_of("/mnt/hdd/rec", 1));
    EXPECT_EQ(get_file(part("/mnt/hdd/rec", 0)), "data");
}

TEST_F(Rec, TheSideFile)
{
    make_recording("/mnt/hdd/rec", 1, "/mnt/hdd/src", 4 * kIsland);
    // A reader without a side file: -1 from all four calls.
    gflist_file* r = open_r("/mnt/hdd/rec.ts");
    ASSERT_NE(r, nullptr);
    char buf[8];
    console([&] {
        EXPECT_EQ(gf_list_ifo_write(r, "x", 1), -1);
        EXPECT_EQ(gf_list_ifo_read(r, buf, 1), -1);
        EXPECT_EQ(gf_list_ifo_seek(r, 0, SEEK_SET), -1);
        EXPECT_EQ(gf_list_ifo_reset(r), -1);
    });
    close(r);
    EXPECT_FALSE(exists("/mnt/hdd/rec/1.ifo"));
    // A writer's seek creates it.
    gflist_file* w = open_w("/mnt/hdd/ifo.ts");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(gf_list_ifo_seek(w, 0, SEEK_END), 0);
    EXPECT_TRUE(exists("/mnt/hdd/ifo/1.ifo"));
    EXPECT_EQ(gf_list_ifo_write(w, "abcdef", 6), 6);
    ASSERT_EQ(write(w, "data"), 4);
    close(w);
    // A new writer overwrites from offset 0 without shortening.
    console([&] { gf_list_filedelete("/mnt/hdd/ifo.meta", "/mnt/hdd/ifo", ".meta"); });
    EXPECT_EQ(get_file("/mnt/hdd/ifo/1.ifo"), "abcdef");  // the delete leaves it
    w = open_w("/mnt/hdd/ifo.ts");
    EXPECT_EQ(gf_list_ifo_write(w, "XY", 2), 2);
    ASSERT_EQ(write(w, "data"), 4);
    close(w);
    EXPECT_EQ(get_file("/mnt/hdd/ifo/1.ifo"), "XYcdef");
    // A reader finds it; a reset leaves only what is written after it.
    r = open_r("/mnt/hdd/ifo.ts");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(gf_list_ifo_read(r, buf, 8), 6);
    // A reset whose truncation or positioning fails reports it.
    for (const sim::StoreCall call : {sim::StoreCall::Ftruncate, sim::StoreCall::Lseek}) {
        storage().add_fault({call, "/mnt/hdd/ifo/1.ifo", EIO});
        console([&] { EXPECT_EQ(gf_list_ifo_reset(r), -1) << int(call); });
        storage().reset();
        set_fs("/mnt/hdd", sim::kFsTypeExt);
    }
    EXPECT_EQ(get_file("/mnt/hdd/ifo/1.ifo"), "");  // the truncation that worked
    console([&] { EXPECT_EQ(gf_list_ifo_reset(r), 1); });
    EXPECT_EQ(gf_list_ifo_write(r, "z", 1), 1);
    close(r);
    EXPECT_EQ(get_file("/mnt/hdd/ifo/1.ifo"), "z");
}

// A random file of several parts, written in uneven records, read back by a
// new reader in other uneven records. The bytes stream through one buffer.
TEST_F(Rec, ARandomFileRoundTrips)
{
    const int64_t size = 2 * kPart + 12345;
    std::vector<char> buf(static_cast<size_t>(kPart));
    uint64_t x = 7;
    auto fill = [&](size_t n) {
        for (size_t i = 0; i + 8 <= n; i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            memcpy(&buf[i], &x, 8);
        }
        for (size_t i = n & ~size_t(7); i < n; ++i)
            buf[i] = char(i);
    };
    int source = ::open(host("/mnt/hdd/source").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(source, 0);
    gflist_file* w = open_w("/mnt/hdd/rec.ts");
    ASSERT_NE(w, nullptr);
    const size_t lengths[] = {1, 4095, 3 << 20, 777777, 5 << 20, 64 << 20};
    int64_t at = 0;
    for (int i = 0; at < size; ++i) {
        const size_t n = size_t(std::min<int64_t>(int64_t(lengths[i % 6]), size - at));
        fill(n);
        ASSERT_EQ(::write(source, buf.data(), n), ssize_t(n));
        int r = 0;
        console([&] { r = gf_list_writebytes(w, buf.data(), uint32_t(n)); });
        ASSERT_EQ(r, int(n)) << at;
        at += int64_t(n);
    }
    ::close(source);
    close(w);
    gflist_file* r = open_r("/mnt/hdd/rec.ts");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(gf_list_getsize(r), size);
    int back = ::open(host("/mnt/hdd/back").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const size_t reads[] = {3 << 20, 1, 65536, 11 << 20, 2047};
    at = 0;
    for (int i = 0; at < size; ++i) {
        const size_t n = size_t(std::min<int64_t>(int64_t(reads[i % 5]), size - at));
        int got = 0;
        console([&] { got = gf_list_readbytes(r, buf.data(), uint32_t(n)); });
        ASSERT_EQ(got, int(n)) << at;
        ASSERT_EQ(::write(back, buf.data(), n), ssize_t(n));
        at += int64_t(n);
    }
    ::close(back);
    close(r);
    EXPECT_EQ(sh("cmp -s " + host("/mnt/hdd/source") + " " + host("/mnt/hdd/back")), 0);
    const std::vector<std::string> listed = records("/mnt/hdd/rec");
    EXPECT_EQ(listed, parts_of("/mnt/hdd/rec", 3));
    expect_parts_equal(listed, "/mnt/hdd/source");
}

TEST_F(Rec, SizesByNameAndSpace)
{
    make_recording("/mnt/hdd/rec", 2, "/mnt/hdd/src", 4 * kIsland);
    int writing = -1;
    EXPECT_EQ(gf_list_getsizebyname("/mnt/hdd/rec.ts", &writing), kPart + 4 * kIsland);
    EXPECT_EQ(writing, 0);
    put_file("/mnt/hdd/rec/R0001.tmp", "left");  // a leftover counts too
    EXPECT_EQ(gf_list_getsizebyname("/mnt/hdd/rec.ts", &writing), kPart + 4 * kIsland + 4);
    EXPECT_EQ(gf_list_exist("/mnt/hdd/rec", ".ts"), 1);
    EXPECT_EQ(gf_list_exist("/mnt/hdd/none", ".ts"), 0);
    gflist_file* w = open_w("/mnt/hdd/live.ts");
    ASSERT_EQ(write(w, "abc"), 3);
    EXPECT_EQ(gf_list_getsizebyname("/mnt/hdd/live.ts", &writing), 3);
    EXPECT_EQ(writing, 1);
    set_fs("/mnt/hdd", sim::kFsTypeExt, 1000, 4096);
    EXPECT_EQ(gf_list_getfreespace(w), 4096000);
    close(w);
}

TEST_F(Rec, ADirectReaderReadsAcrossPartsOfAnySize)
{
    // Parts of 1000, 1000 and 700 bytes: a read from 500 crosses both part
    // ends at offsets and lengths a direct descriptor does not take.
    make_small("/mnt/hdd/small", 3, 1000, 700, "/mnt/hdd/src");
    gflist_file* r = nullptr;
    console([&] { r = GFListOpen("/mnt/hdd/small.ts", O_RDONLY | O_DIRECT); });
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(Same(read(r, 2000, nullptr, 500), get_file("/mnt/hdd/src").substr(500, 2000)));
    close(r);
}

}  // namespace

}  // namespace list_io_test
