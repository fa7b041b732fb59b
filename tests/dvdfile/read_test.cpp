// Block reads across parts, byte reads through the cache and the sector
// buffer, the position and the size.
#include <cstring>
#include <unistd.h>

#include "dvd_fixture.h"

namespace read_test {

namespace {

using sim::StoreCall;

class ReadTest : public DvdTest {
protected:
    void SetUp() override
    {
        DvdTest::SetUp();
        buf_ = blocks_buffer(32);
    }

    void TearDown() override
    {
        console([&] {
            VLDVDFileClose(file_);
            VLDVDClose(reader_);
        });
        if (buf_ != nullptr)
            pli_freeContinuousMemory("", buf_);
        DvdTest::TearDown();
    }

    void open(const std::string& root, int title, int type)
    {
        reader_ = VLDVDOpen(root.c_str());
        console([&] { file_ = VLDVDFileOpen(reader_, title, type); });
        ASSERT_NE(file_, nullptr);
    }

    std::string block_text(int n) const { return std::string(reinterpret_cast<const char*>(buf_), size_t(n) * 2048); }

    VLDVD_READER* reader_ = nullptr;
    VLDVD_FILE* file_ = nullptr;
    uint8_t* buf_ = nullptr;
};

TEST_F(ReadTest, BlockReadsCrossOnePartBoundary)
{
    // Sparse parts of 0x80000 and 100 blocks, marked at the boundary.
    const std::string dir = "/mnt/usb/DVD/VIDEO_TS";
    put_sparse(dir + "/VTS_01_1.VOB", 0x80000LL * 2048);
    put_sparse(dir + "/VTS_01_2.VOB", 100LL * 2048);
    {
        std::fstream a(host(dir + "/VTS_01_1.VOB"), std::ios::in | std::ios::out | std::ios::binary);
        a.seekp((0x80000LL - 1) * 2048);
        a << 'A';
        std::fstream b(host(dir + "/VTS_01_2.VOB"), std::ios::in | std::ios::out | std::ios::binary);
        b << 'B';
    }
    open("/mnt/usb/DVD", 1, VLDVD_TITLE_VOBS);
    EXPECT_EQ(file_->size, 0x80000u + 100u);

    struct Case {
        int64_t block;
        int count, result;
    } cases[] = {
        {0x80000 - 2, 4, 4},     // 2 from each part
        {0x80000 + 98, 2, 2},    // the end of the last part
        {0x80000 + 98, 4, 2},    // beyond the last part: its own count only
        {0x80000 + 100, 4, 0},   // beyond the file
        {0x80000 + 1000, 1, 0},
    };
    for (const Case& c : cases) {
        memset(buf_, 0x55, 4 * 2048);
        EXPECT_EQ(VLDVDReadBlocks(file_, c.block, c.count, buf_), c.result) << c.block;
    }
    ASSERT_EQ(VLDVDReadBlocks(file_, 0x80000 - 2, 4, buf_), 4);
    EXPECT_EQ(buf_[2048], 'A');
    EXPECT_EQ(buf_[2 * 2048], 'B');
    EXPECT_EQ(VLDVDReadBlocks(nullptr, 0, 1, buf_), -1);
    EXPECT_EQ(VLDVDReadBlocks(file_, -1, 1, buf_), -1);
    EXPECT_EQ(VLDVDReadBlocks(file_, 0, 1, nullptr), -1);
}

TEST_F(ReadTest, BackendErrorsPassThrough)
{
    const std::string path = "/mnt/usb/DVD_RTAV/VR_MOVIE.VRO";
    put_file(path, pattern(8 * 2048, 1));
    open("/mnt/usb/DVD_RTAV", 0, VLDVD_VR_MOVIE);
    storage().add_fault({StoreCall::Read, path, EIO});
    EXPECT_EQ(VLDVDReadBlocks(file_, 0, 2, buf_), -1);
    EXPECT_EQ(VLDVDReadBlocks(file_, 0, 2, buf_), 2);
    EXPECT_EQ(block_text(2), pattern(8 * 2048, 1).substr(0, 4096));
}

TEST_F(ReadTest, SeekIsBoundedByTheSize)
{
    put_file("/mnt/usb/DVD_RTAV/VR_MOVIE.VRO", pattern(10 * 2048, 1));
    open("/mnt/usb/DVD_RTAV", 0, VLDVD_VR_MOVIE);
    EXPECT_EQ(VLDVDFileSeek(file_, 10 * 2048), 10u * 2048);
    EXPECT_EQ(file_->position, 10u * 2048);
    EXPECT_EQ(VLDVDFileSeek(file_, 10 * 2048 + 1), ~uint64_t(0));
    EXPECT_EQ(file_->position, 10u * 2048);
    EXPECT_EQ(VLDVDFileSeek(file_, uint64_t(-5)), ~uint64_t(0));
    EXPECT_EQ(VLDVDFileSeek(nullptr, 0), ~uint64_t(0));
    EXPECT_EQ(VLDVDFileSetPos(file_, 1 << 30), 1 << 30);  // no bound
    EXPECT_EQ(VLDVDFileSetPos(file_, -1), -1);
    EXPECT_EQ(VLDVDFileSize(file_), 10);
    EXPECT_EQ(VLDVDFileSize(nullptr), -1);
}

TEST_F(ReadTest, ByteReadsThroughTheCache)
{
    const std::string path = "/mnt/usb/DVD_RTAV/VR_MANGR.IFO";
    const std::string data = pattern(40 * 2048, 7);
    put_file(path, data);
    open("/mnt/usb/DVD_RTAV", 0, VLDVD_VR_MANGR_IFO);

    // 10 bytes at 2045: 3 from block 0 and 7 from block 1.
    char out[64] = {};
    file_->position = 2045;
    const int reads = storage().calls(StoreCall::Read, path);
    EXPECT_EQ(VLDVDFileReadBytes(file_, out, 10), 10);
    EXPECT_EQ(std::string(out, 10), data.substr(2045, 10));
    EXPECT_EQ(file_->position, 2055u);
    // A second read within the same 64 KB: no backend read.
    file_->position = 30 * 2048 + 100;
    EXPECT_EQ(VLDVDFileReadBytes(file_, out, 64), 64);
    EXPECT_EQ(std::string(out, 64), data.substr(30 * 2048 + 100, 64));
    EXPECT_EQ(storage().calls(StoreCall::Read, path), reads + 1);
    // Beyond the 32 cached blocks: a refill from that block on.
    file_->position = 33 * 2048;
    EXPECT_EQ(VLDVDFileReadBytes(file_, out, 8), 8);
    EXPECT_EQ(std::string(out, 8), data.substr(33 * 2048, 8));
    EXPECT_EQ(storage().calls(StoreCall::Read, path), reads + 2);
    EXPECT_EQ(g_ifo_cache.first_block, 33);
    EXPECT_EQ(g_ifo_cache.valid_blocks, 7);

    // At the end: 0 and the position stays.
    file_->position = 40 * 2048 - 2;
    EXPECT_EQ(VLDVDFileReadBytes(file_, out, 4), 0);
    EXPECT_EQ(file_->position, 40u * 2048 - 2);
    EXPECT_EQ(VLDVDFileReadBytes(nullptr, out, 4), -1);
    EXPECT_EQ(VLDVDFileReadBytes(file_, nullptr, 4), -1);

    // A direct read empties the cache.
    EXPECT_EQ(VLDVDReadBlocksDirect(file_, 0, 1, buf_), 1);
    EXPECT_EQ(g_ifo_cache.first_block, -1);
}

// The shared cache shows a file's own bytes only: a 100-byte title file
// read after another file filled the cache gives its 100 bytes and zeros
// after them, and its one block.
TEST_F(ReadTest, TheCacheShowsZerosPastAFilesEnd)
{
    const std::string root = "/mnt/usb/DVD";
    put_file(root + "/VIDEO_TS/VIDEO_TS.IFO", pattern(8 * 2048, 3));
    const std::string small = pattern(100, 5);
    put_file(root + "/VIDEO_TS/VTS_01_0.IFO", small);
    open(root, 0, VLDVD_IFO);
    char out[2048];
    ASSERT_EQ(VLDVDFileReadBytes(file_, out, 2048), 2048);
    console([&] { VLDVDFileClose(file_); });
    console([&] { file_ = VLDVDFileOpen(reader_, 1, VLDVD_IFO); });
    ASSERT_NE(file_, nullptr);
    memset(out, 0x55, sizeof out);
    ASSERT_EQ(VLDVDFileReadBytes(file_, out, 2048), 2048);
    EXPECT_TRUE(std::string(out, 100) == small);
    EXPECT_EQ(std::string(out + 100, 2048 - 100), std::string(2048 - 100, '\0'));
    EXPECT_EQ(g_ifo_cache.valid_blocks, 1);
    // Past its one block there is nothing.
    EXPECT_EQ(VLDVDFileReadBytes(file_, out, 1), 0);
}

// A part that ends before the size it was opened with ends a read that
// crosses into the next part: the next part's blocks are not placed behind
// the missing ones.
TEST_F(ReadTest, APartThatEndedEarlyEndsTheRead)
{
    const std::string dir = "/mnt/usb/DVD/VIDEO_TS";
    put_file(dir + "/VTS_01_1.VOB", pattern(4 * 2048, 1));
    put_file(dir + "/VTS_01_2.VOB", pattern(4 * 2048, 2));
    open("/mnt/usb/DVD", 1, VLDVD_TITLE_VOBS);
    ASSERT_EQ(truncate(host(dir + "/VTS_01_1.VOB").c_str(), 3 * 2048), 0);
    EXPECT_EQ(VLDVDReadBlocks(file_, 2, 4, buf_), 1);
    EXPECT_TRUE(block_text(1) == pattern(4 * 2048, 1).substr(2 * 2048, 2048));
}

TEST_F(ReadTest, AFailedFillIsNotKeptAsCached)
{
    const std::string path = "/mnt/usb/DVD_RTAV/VR_MANGR.IFO";
    put_file(path, pattern(4 * 2048, 8));
    open("/mnt/usb/DVD_RTAV", 0, VLDVD_VR_MANGR_IFO);
    storage().add_fault({StoreCall::Read, path, EIO});
    char out[8];
    EXPECT_EQ(VLDVDFileReadBytes(file_, out, 8), -1);
    EXPECT_EQ(file_->position, 0u);
    EXPECT_EQ(VLDVDFileReadBytes(file_, out, 8), 8);
    EXPECT_EQ(std::string(out, 8), pattern(4 * 2048, 8).substr(0, 8));
}

TEST_F(ReadTest, ByteReadsThroughASectorBuffer)
{
    const std::string path = "/mnt/usb/DVD_RTAV/VR_MOVIE.VRO";
    const std::string data = pattern(5 * 2048, 9);
    put_file(path, data);
    open("/mnt/usb/DVD_RTAV", 0, VLDVD_VR_MOVIE);
    std::string out(5000, '\0');
    file_->position = 2000;
    EXPECT_EQ(VRFileReadBytes(file_, &out[0], 5000), 5000);
    EXPECT_EQ(out, data.substr(2000, 5000));
    EXPECT_EQ(file_->position, 7000u);
    EXPECT_EQ(VRFileReadBytes(file_, &out[0], 5000), 0);  // past the end
    EXPECT_EQ(file_->position, 7000u);
    EXPECT_EQ(VRFileReadBytes(nullptr, &out[0], 1), -1);
}

}  // namespace

}  // namespace read_test
