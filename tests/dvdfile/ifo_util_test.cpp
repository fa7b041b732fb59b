// Cell types, the in-place block cut of VRO files (judged by cmp against a
// dd reference) and the live-pause movie file's size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dvd_fixture.h"
#include "dvdfile/dvr_ifo_util.h"
#include "ifo_fixture.h"
#include "tests/common/dvr_ifo_image.h"
#include "tests/common/console_capture.h"

namespace ifo_util_test {

namespace {

using sim::StoreCall;

using IfoCellTypeTest = IfoHandleTest;

// Cell types come from two chains read into one handle: pgcn 0 asks for the original chain and 1
// for the first user-defined one. Cell numbers start at 1, so 0 and numbers past the chain's last
// cell give -1.
TEST_F(IfoCellTypeTest, TypesOfExistingCellsOnly)
{
    // The original chain: a movie cell and a still cell; user-defined chain
    // 1: a still cell.
    dvr_image::Cell movie;
    dvr_image::Cell still;
    // This byte makes the cell a still, expected as type 1; the default-built movie cell is
    // expected as type 0.
    still.c_ty[1] = 0x20;
    dvr_image::Image img;
    dvr_image::put_pgci(img, 0, {}, {movie, still});
    dvr_image::Image ud;
    dvr_image::put_ud_pgcit(ud, 0, {{still}});
    DVR_IFO_HANDLE* h = handle(0);
    ASSERT_EQ(dvrIfoRead_ORG_PGCI(h, img.data(), img.size()), 1);
    ASSERT_EQ(dvrIfoRead_UD_PGCIT(h, ud.data(), ud.size()), 1);

    const struct {
        uint8_t pgcn;
        uint16_t cn;
        int type;
    } cases[] = {
        {0, 1, 0}, {0, 2, 1}, {1, 1, 1}, {0, 0, -1}, {0, 3, -1}, {0, 0xFFFF, -1}, {1, 2, -1}, {2, 1, -1}, {0xFF, 1, -1},
    };
    // The cast makes a failure print the chain as a number, since a uint8_t streams as a
    // character.
    for (const auto& c : cases)
        EXPECT_EQ(dvrGetCellType(h, c.pgcn, c.cn), c.type) << int(c.pgcn) << " " << c.cn;
    EXPECT_EQ(dvrGetCellType(nullptr, 0, 1), -1);
}

class VroFileTest : public DvdTest {
protected:
    static constexpr const char* kTree = "/usr/local/etc/hdd/dvdvr/DVD_RTAV";
    static constexpr const char* kMovie = "/usr/local/etc/hdd/dvdvr/DVD_RTAV/VR_MOVIE.VRO";

    void TearDown() override
    {
        // The file goes before its reader, and both before the base class tears down. The pointers
        // start as nullptr, so a test that stops early passes no stray values here.
        console([&] {
            VLDVDFileClose(file_);
            VLDVDClose(reader_);
        });
        DvdTest::TearDown();
    }

    // The file must exist before the reader opens the tree. The helper returns void because a
    // fatal gtest assertion needs that.
    void open_movie(const std::string& data)
    {
        put_file(kMovie, data);
        reader_ = VLDVDOpen(kTree);
        console([&] { file_ = VLDVDFileOpen(reader_, 0, VLDVD_VR_MOVIE); });
        ASSERT_NE(file_, nullptr);
    }

    int run(const std::string& cmd) const { return system(cmd.c_str()); }

    VLDVD_READER* reader_ = nullptr;
    VLDVD_FILE* file_ = nullptr;
};

TEST_F(VroFileTest, CutOfOneBlockMatchesDd)
{
    storage().set_statfs("/usr/local/etc/hdd", {sim::kFsTypeUdf});
    open_movie(pattern(8 * 2048, 5));
    // The cut works in place on the movie file, so the reference has to come from a copy taken
    // before it.
    const std::string orig = host("/orig"), ref = host("/ref");
    ASSERT_EQ(run("cp '" + host(kMovie) + "' '" + orig + "'"), 0);
    // The reference: blocks 0-2 and 4-7 of the original.
    ASSERT_EQ(run("dd if='" + orig + "' of='" + ref + "' bs=2048 count=3 status=none"), 0);
    // skip counts input blocks and seek output blocks: input block 4 lands at output block 3,
    // which drops block 3 and leaves 7 blocks.
    ASSERT_EQ(run("dd if='" + orig + "' of='" + ref + "' bs=2048 skip=4 seek=3 conv=notrunc status=none"), 0);

    int result = 0;
    // Both bounds are inclusive, so 3 to 3 removes one block.
    const std::string out = console([&] { result = dvrVroABDel(file_, 3, 3); });
    EXPECT_EQ(result, 1);
    EXPECT_NE(out.find("]:VRO file size before(8), after(7)\n"), std::string::npos) << out;
    // The size is held in the file, in its part table and in the part itself, and the three must
    // agree after a cut.
    EXPECT_EQ(file_->size, 7u);
    EXPECT_EQ(file_->part_size[0], 7u);
    EXPECT_EQ(file_->part[0]->size, 7u);
    EXPECT_EQ(run("cmp -s '" + host(kMovie) + "' '" + ref + "'"), 0);
}

TEST_F(VroFileTest, RefusedCutsChangeNothing)
{
    open_movie(pattern(8 * 2048, 6));
    const std::string before = get_file(kMovie);
    struct Case {
        const char* what;
        // Inclusive block numbers of an 8-block file: the last valid one is 7, so 6 to 8 is
        // refused although it starts inside.
        int32_t first, last;
        bool udf;
        // Expected ioctl calls: a bad range is refused before the first, while the non-UDF case
        // fails after one.
        int requests;
    } cases[] = {
        {"last before first", 5, 4, true, 0},
        {"negative first", -1, 2, true, 0},
        {"past the end", 6, 8, true, 0},
        {"not UDF: the cut is refused", 2, 3, false, 1},
    };
    for (const Case& c : cases) {
        // Clears the UDF setting and the call counts of the case before.
        storage().reset();
        if (c.udf)
            storage().set_statfs("/usr/local/etc/hdd", {sim::kFsTypeUdf});
        int result = 1;
        const std::string out = console([&] { result = dvrVroABDel(file_, c.first, c.last); });
        EXPECT_EQ(result, 0) << c.what;
        EXPECT_NE(out.find("dvrVroABDel() failed -------------------------------------> :("), std::string::npos)
            << c.what;
        EXPECT_EQ(storage().calls(StoreCall::Ioctl), c.requests) << c.what;
        EXPECT_EQ(file_->size, 8u) << c.what;
        EXPECT_EQ(get_file(kMovie), before) << c.what;
    }
}

TEST_F(VroFileTest, LivePauseMovieFileSize)
{
    open_movie(std::string(2048, 'x'));
    // On UDF the size is only booked: nothing is written.
    storage().set_statfs("/usr/local/etc/hdd", {sim::kFsTypeUdf});
    int result = 0;
    // 3 x 4 = 12 blocks, or 24576 bytes.
    std::string out = console([&] { result = dvrLPInitVroFile(file_, 3, 4, kTree); });
    EXPECT_EQ(result, 1);
    EXPECT_NE(out.find("dvrLPInitVroFile:MVOB = 3, filesize=12 (24576)blocks\n"), std::string::npos) << out;
    EXPECT_EQ(file_->size, 12u);
    EXPECT_EQ(file_->part_size[0], 12u);
    EXPECT_EQ(file_->part[0]->size, 12u);
    EXPECT_EQ(file_->position, 0u);
    EXPECT_EQ(storage().calls(StoreCall::Write, kTree), 0);
    EXPECT_EQ(storage().calls(StoreCall::Fsync, kTree), 1);
    // The handle now says 12 blocks while the stored file still has its one.
    EXPECT_EQ(size_of(kMovie), 2048);

    // Elsewhere the last block is written.
    storage().set_statfs("/usr/local/etc/hdd", {sim::kFsTypeExt});
    // A position other than 0 shows that the call rewinds it.
    file_->position = 4096;
    // 5 x 2 = 10 blocks: writing block 9, at byte 18432, extends the file to 20480 bytes and
    // leaves block 0 as it was.
    out = console([&] { result = dvrLPInitVroFile(file_, 5, 2, kTree); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(size_of(kMovie), 10 * 2048);
    EXPECT_EQ(get_file(kMovie).substr(9 * 2048), std::string(2048, '\0'));
    EXPECT_EQ(get_file(kMovie).substr(0, 2048), std::string(2048, 'x'));
    EXPECT_EQ(file_->position, 0u);
    // The count runs on from the first call, so each of the two calls synced once.
    EXPECT_EQ(storage().calls(StoreCall::Fsync, kTree), 2);
}

TEST_F(VroFileTest, LivePauseMovieFileRefusals)
{
    open_movie(std::string(2048, 'x'));
    struct Case {
        const char* what;
        // 0x10000 x 0x10000 is 2^32, which would wrap to 0 in 32 bits.
        int vobs, blocks;
        std::function<void()> setup;
        // Text expected on stderr, or nullptr where none is checked.
        const char* line;
    } cases[] = {
        {"no VOBs", 0, 4, [] {}, nullptr},
        {"negative blocks", 3, -4, [] {}, nullptr},
        {"past 32-bit blocks", 0x10000, 0x10000, [] {}, nullptr},
        {"statfs fails", 3, 4, [] { sim::StorageModel::get().set_statfs("/usr/local", {sim::kFsTypeExt, -1, -1, EIO}); },
         nullptr},
        {"write fails",
         3, 4,
         [] {
             // Removes the statfs failure of the case before, so that the call gets as far as the
             // write.
             sim::StorageModel::get().reset();
             sim::StorageModel::get().add_fault({StoreCall::Write, "/usr/local/etc/hdd", EIO});
         },
         "]:dvrLPInitVroFile()- Error: <<dvdinfo_write>> - fail\n"},
        {"fsync fails",
         3, 4,
         [] {
             sim::StorageModel::get().reset();
             // On UDF no block is written, which leaves the fsync as the step that fails.
             sim::StorageModel::get().set_statfs("/usr/local/etc/hdd", {sim::kFsTypeUdf});
             sim::StorageModel::get().add_fault({StoreCall::Fsync, "/usr/local/etc/hdd", EIO});
         },
         nullptr},
    };
    for (const Case& c : cases) {
        c.setup();
        int result = 1;
        std::string err;
        const std::string out = console([&] {
            // Stderr is captured apart from the console output, and has to be read before this
            // object goes out of scope.
            ConsoleCapture errors(STDERR_FILENO);
            result = dvrLPInitVroFile(file_, c.vobs, c.blocks, kTree);
            err = errors.End();
        });
        EXPECT_EQ(result, 0) << c.what;
        EXPECT_NE(out.find("dvrLPInitVroFile() failed"), std::string::npos) << c.what;
        // Still the one block it was opened with, even when the failure comes as late as the
        // fsync.
        EXPECT_EQ(file_->size, 1u) << c.what;
        if (c.line != nullptr) {
            EXPECT_NE(err.find(c.line), std::string::npos) << c.what << err;
        }
    }
    EXPECT_EQ(size_of(kMovie), 2048);
}

}  // namespace

}  // namespace ifo_util_test
