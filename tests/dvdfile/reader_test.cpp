// Readers, file records, name resolution and the cache's lifetime.
#include <cstring>

#include "dvd_fixture.h"

namespace reader_test {

namespace {

// Checks how readers are opened on different roots, how a title and type lead to a stored file,
// how sizes are counted in blocks, and how long the shared cache lives. A test usually stores
// files with put_file, opens a reader on their root, asks it for file records and closes those
// before the reader. The buffer and the reader count in g_ifo_cache are global, so a reader left
// open would keep both alive; the tests close each one they open.
class ReaderTest : public DvdTest {
protected:
    // console runs the call, so the result comes out through the captured f; the text console
    // returns is dropped.
    VLDVD_FILE* open(VLDVD_READER* r, int title, int type)
    {
        VLDVD_FILE* f = nullptr;
        console([&] { f = VLDVDFileOpen(r, title, type); });
        return f;
    }
    void close(VLDVD_FILE* f)
    {
        console([&] { VLDVDFileClose(f); });
    }
};

TEST_F(ReaderTest, SourceModes)
{
    struct Case {
        const char* root;
        int mode;
        // Whether the reader gets an open operation. A root that starts with /dev/ still gives a
        // reader, but one that has none.
        bool ops;
    } cases[] = {
        {"/usr/local/etc/hdd/dvdvr/DVD_RTAV", 0, true},
        {"/mnt/usb/DVD_RTAV", 0, true},
        {"/usr/local/etc/hdd/dvdvr/./DVD_RTAV", 3, true},
        {"/usr/local/etc/hdd/dvdvr/dev/dvd", 3, true},
        {"/dev/dvd/", 0, false},
        {"/dev/cdrom0", 0, false},
        {"./DVD_RTAV", 0, false},
    };
    for (const Case& c : cases) {
        VLDVD_READER* r = VLDVDOpen(c.root);
        ASSERT_NE(r, nullptr) << c.root;
        EXPECT_EQ(r->source_mode, c.mode) << c.root;
        EXPECT_EQ(r->ops.open != nullptr, c.ops) << c.root;
        // The root is kept as given, with its trailing slash or "./" part.
        EXPECT_STREQ(r->root, c.root);
        VLDVDClose(r);
    }
    EXPECT_EQ(VLDVDOpen(nullptr), nullptr);
    EXPECT_EQ(VLDVDCreate(nullptr), nullptr);
    VLDVDClose(nullptr);
}

TEST_F(ReaderTest, ARefusedSourceOpensAndCreatesNothing)
{
    // The file exists under the refused root, so the null results below cannot come from a missing
    // file.
    put_file("/dev/dvd/VR_MOVIE.VRO", pattern(2048, 1));
    VLDVD_READER* r = VLDVDOpen("/dev/dvd/");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(open(r, 0, VLDVD_VR_MOVIE), nullptr);
    EXPECT_EQ(VLDVDFileCreate(r, 0, VLDVD_VR_MOVIE), nullptr);
    VLDVDClose(r);
}

TEST_F(ReaderTest, NamesAreFoundWithoutRegardToCase)
{
    const std::string root = "/mnt/usb/DVD_RTAV";
    put_file(root + "/vr_movie.vro", pattern(3000, 1));
    put_file(root + "/VR_MANGR.IFO", pattern(3000, 2));
    // This directory and VIDEO_TS exist side by side, and files wanted below are split between
    // them. A lookup that settled on the first matching directory would miss some.
    put_file(root + "/video_ts/vts_01_0.bup", pattern(2048, 3));
    put_file(root + "/VIDEO_TS/VIDEO_TS.VOB", pattern(3000, 4));
    put_file(root + "/video_ts/video_rm.ifo", pattern(10, 5));
    put_file(root + "/VIDEO_RM.BUP", pattern(10, 6));  // VIDEO_RM names are not looked for in the root

    VLDVD_READER* r = VLDVDOpen(root.c_str());
    struct Case {
        // A title of -1 finds nothing even for VLDVD_VR_MOVIE, whose file is there for title 0.
        int title, type;
        const char* path;   // as stored; null when not found
        // In blocks of 2048 bytes: a 10-byte IFO counts as 1, and 3000 bytes as 2, or as 1 for a
        // menu VOB.
        uint64_t blocks;
    } cases[] = {
        {0, VLDVD_VR_MOVIE, "/vr_movie.vro", 2},
        {0, VLDVD_VR_MANGR_IFO, "/VR_MANGR.IFO", 2},  // 3000 bytes round up
        {1, VLDVD_BUP, "/video_ts/vts_01_0.bup", 1},
        {0, VLDVD_MENU_VOB, "/VIDEO_TS/VIDEO_TS.VOB", 1},  // a menu VOB rounds down
        {0, VLDVD_RM_IFO, "/video_ts/video_rm.ifo", 1},
        {0, VLDVD_RM_BUP, nullptr, 0},
        {0, VLDVD_VR_STILL, nullptr, 0},
        {0, VLDVD_TITLE_VOBS, nullptr, 0},
        {0, 13, nullptr, 0},
        {-1, VLDVD_VR_MOVIE, nullptr, 0},
    };
    for (const Case& c : cases) {
        VLDVD_FILE* f = open(r, c.title, c.type);
        if (c.path == nullptr) {
            EXPECT_EQ(f, nullptr) << c.type;
            // f is expected to be null here, so this also closes a null record.
            close(f);
            continue;
        }
        ASSERT_NE(f, nullptr) << c.path;
        EXPECT_EQ(std::string(f->part[0]->path), root + c.path);
        EXPECT_EQ(f->size, c.blocks) << c.path;
        EXPECT_EQ(f->part_size[0], c.blocks);
        EXPECT_EQ(f->part[0]->size, c.blocks);
        EXPECT_EQ(f->position, 0u);
        EXPECT_EQ(f->part[1], nullptr);
        close(f);
    }
    EXPECT_EQ(open(nullptr, 0, VLDVD_VR_MOVIE), nullptr);
    VLDVDClose(r);
}

TEST_F(ReaderTest, TitleVobPartsEndAtTheFirstMissingOne)
{
    const std::string root = "/mnt/usb/DVD";
    // The sizes 3, 5 and 7 differ, so a total shows which parts were counted. The 100 extra bytes
    // of part 2 add no block.
    put_file(root + "/VIDEO_TS/VTS_01_1.VOB", pattern(3 * 2048, 1));
    put_file(root + "/VIDEO_TS/VTS_01_2.VOB", pattern(5 * 2048 + 100, 2));
    put_file(root + "/VIDEO_TS/VTS_01_3.VOB", pattern(7 * 2048, 3));
    put_file(root + "/VIDEO_TS/VTS_02_1.VOB", pattern(3 * 2048, 4));
    put_file(root + "/VIDEO_TS/VTS_02_3.VOB", pattern(7 * 2048, 5));
    VLDVD_READER* r = VLDVDOpen(root.c_str());

    VLDVD_FILE* f = open(r, 1, VLDVD_TITLE_VOBS);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size, 3u + 5u + 7u);
    EXPECT_EQ(f->part_size[1], 5u);
    ASSERT_NE(f->part[2], nullptr);
    EXPECT_EQ(f->part[3], nullptr);
    close(f);

    f = open(r, 2, VLDVD_TITLE_VOBS);
    ASSERT_NE(f, nullptr);
    // Part 2 of this title is absent, so part 3 is not reached: 3 blocks, not 3 + 7 = 10.
    EXPECT_EQ(f->size, 3u);
    EXPECT_EQ(f->part[1], nullptr);
    close(f);

    // With no first part there is no record at all, rather than one of size 0.
    EXPECT_EQ(open(r, 3, VLDVD_TITLE_VOBS), nullptr);
    VLDVDClose(r);
}

TEST_F(ReaderTest, TheCacheLivesWhileAReaderHoldsIt)
{
    VLDVD_READER* a = VLDVDOpen("/mnt/a");
    ASSERT_NE(g_ifo_cache.buffer, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g_ifo_cache.buffer) % 4096, 0u);
    EXPECT_EQ(g_ifo_cache.first_block, -1);
    VLDVD_READER* b = VLDVDCreate("/mnt/b");
    // Open and Create each add one holder, and the buffer goes only with the last close.
    EXPECT_EQ(g_ifo_cache.readers, 2);
    VLDVDClose(a);
    EXPECT_NE(g_ifo_cache.buffer, nullptr);
    VLDVDClose(b);
    EXPECT_EQ(g_ifo_cache.buffer, nullptr);
    EXPECT_EQ(g_ifo_cache.readers, 0);
    a = VLDVDOpen("/mnt/a");
    EXPECT_NE(g_ifo_cache.buffer, nullptr);
    VLDVDClose(a);

    // Without contiguous memory readers still open; the next one tries again.
    sim::Board::get().auth().refuse_allocation(true);
    a = VLDVDOpen("/mnt/a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(g_ifo_cache.buffer, nullptr);
    sim::Board::get().auth().refuse_allocation(false);
    b = VLDVDOpen("/mnt/b");
    EXPECT_NE(g_ifo_cache.buffer, nullptr);
    // Reader a counts as a holder although it opened without a buffer; b's open supplied the
    // buffer and made the count 2.
    EXPECT_EQ(g_ifo_cache.readers, 2);
    VLDVDClose(b);
    VLDVDClose(a);
}

TEST_F(ReaderTest, IsDirectory)
{
    make_dir("/mnt/usb/DVD_RTAV");
    put_file("/mnt/usb/file", "x");
    EXPECT_EQ(VLDVDIsDirectory("/mnt/usb/DVD_RTAV"), 1);
    // A plain file, a missing path and null all give 0, so the result does not tell them apart.
    EXPECT_EQ(VLDVDIsDirectory("/mnt/usb/file"), 0);
    EXPECT_EQ(VLDVDIsDirectory("/mnt/usb/none"), 0);
    EXPECT_EQ(VLDVDIsDirectory(nullptr), 0);
}

}  // namespace

}  // namespace reader_test
