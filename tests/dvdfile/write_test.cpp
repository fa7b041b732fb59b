// Block and byte writers, the split writer over title VOB parts, and file
// creation.
#include <cstring>
#include <vector>

#include "dvd_fixture.h"

namespace write_test {

namespace {

using sim::StoreCall;

// Runs the block, byte and split writers and the creation calls on a simulated storage tree. Each
// test starts from a patterned buffer; movie() or the test itself stores a file and opens it
// through a reader, and the writers then work on that handle. The checks compare three things with
// each other: the handle's position, counted in bytes, its sizes, counted in 2048-byte blocks, and
// the bytes that reached the stored file. TearDown closes the file before the reader it was opened
// from.
class WriteTest : public DvdTest {
protected:
    void SetUp() override
    {
        DvdTest::SetUp();
        buf_ = blocks_buffer(8);
        // Block i is filled with the value i + 1, so byte 2048 holds 2. No block looks like the
        // zeros of the movie file, and a block written to the wrong place shows up.
        for (int i = 0; i < 8 * 2048; ++i)
            buf_[i] = uint8_t(i / 2048 + 1);
    }

    void TearDown() override
    {
        // Creation closes its own local handles and leaves file_ null, so this close also runs
        // with a null file.
        console([&] {
            VLDVDFileClose(file_);
            VLDVDClose(reader_);
        });
        pli_freeContinuousMemory("", buf_);
        DvdTest::TearDown();
    }

    // The movie file of a tree with `blocks` blocks of zeros.
    void movie(int blocks, const std::string& root = kRoot)
    {
        put_file(root + "/VR_MOVIE.VRO", std::string(size_t(blocks) * 2048, '\0'));
        reader_ = VLDVDOpen(root.c_str());
        console([&] { file_ = VLDVDFileOpen(reader_, 0, VLDVD_VR_MOVIE); });
        // ASSERT macros work only in functions returning void, hence the results go to members
        // instead of being returned.
        ASSERT_NE(file_, nullptr);
    }

    std::string movie_bytes(const std::string& root = kRoot) const { return get_file(root + "/VR_MOVIE.VRO"); }
    // The expected content of block i of buf_, for i from 0 to 7.
    std::string block_of(int i) const { return std::string(2048, char(i + 1)); }

    static inline const std::string kRoot = "/mnt/usb/DVD_RTAV";
    static inline const std::string kHddRoot = "/usr/local/etc/hdd/dvdvr/DVD_RTAV";  // opened with direct I/O
    VLDVD_READER* reader_ = nullptr;
    VLDVD_FILE* file_ = nullptr;
    uint8_t* buf_ = nullptr;
};

TEST_F(WriteTest, BlockWritersGrowTheSizeToTheirEnd)
{
    movie(10);
    // Byte 20480 is the end of the 10-block file, so four blocks written here make the size 14.
    file_->position = 10 * 2048;
    EXPECT_EQ(VLDVDFileWriteBlocksNoAdvance(file_, buf_, 4), 4);
    EXPECT_EQ(file_->size, 14u);
    // The block count is kept in the file, in its part table and in the part itself; a writer must
    // update all three.
    EXPECT_EQ(file_->part_size[0], 14u);
    EXPECT_EQ(file_->part[0]->size, 14u);
    EXPECT_EQ(file_->position, 10u * 2048);
    // Again at the same place: a rewrite.
    EXPECT_EQ(VLDVDFileWriteBlocksNoAdvance(file_, buf_, 4), 4);
    EXPECT_EQ(file_->size, 14u);
    EXPECT_EQ(movie_bytes().substr(10 * 2048, 2048), block_of(0));

    // Inside the file, running past its end: the size follows the file to
    // the write's end, as a split write's does.
    file_->position = 12 * 2048 + 100;  // the offset inside the block is not used
    EXPECT_EQ(VLDVDFileWriteBlocks(file_, buf_, 4), 4);
    EXPECT_EQ(file_->size, 16u);
    EXPECT_EQ(file_->part_size[0], 16u);
    EXPECT_EQ(file_->part[0]->size, 16u);
    // The position moves by four whole blocks and keeps its odd 100 bytes, although the data began
    // at block 12.
    EXPECT_EQ(file_->position, 12u * 2048 + 100 + 4 * 2048);
    EXPECT_EQ(movie_bytes().size(), 16u * 2048);
    EXPECT_EQ(movie_bytes().substr(12 * 2048, 2048), block_of(0));

    file_->position = 8 * 2048;
    EXPECT_EQ(VRWriteBlocks(file_, buf_, 2), 2);
    // This writer leaves the position alone, like the no-advance one.
    EXPECT_EQ(file_->position, 8u * 2048);
    EXPECT_EQ(movie_bytes().substr(9 * 2048, 2048), block_of(1));

    // A null handle or buffer answers -1, which sets it apart from the 0 of a write that failed in
    // storage.
    EXPECT_EQ(VLDVDFileWriteBlocksNoAdvance(nullptr, buf_, 1), -1);
    EXPECT_EQ(VLDVDFileWriteBlocks(file_, nullptr, 1), -1);
    EXPECT_EQ(VRWriteBlocks(nullptr, buf_, 1), -1);
}

TEST_F(WriteTest, FailedWritesKeepSizeAndPosition)
{
    movie(10);
    const std::string path = kRoot + "/VR_MOVIE.VRO";
    // Return types differ between the writers, so each call is widened to long and one loop can
    // check them all.
    struct Case {
        const char* name;
        std::function<long()> write;
    } cases[] = {
        {"no advance", [&] { return long(VLDVDFileWriteBlocksNoAdvance(file_, buf_, 2)); }},
        {"blocks", [&] { return long(VLDVDFileWriteBlocks(file_, buf_, 2)); }},
        {"bytes", [&] { return VLDVDFileWriteBytes(file_, file_->position, buf_, 3000); }},
        {"VR bytes", [&] { return VRWriteBytes(file_, file_->position, buf_, 100); }},
        {"VR blocks", [&] { return long(VRWriteBlocks(file_, buf_, 1)); }},
    };
    for (const Case& c : cases) {
        // Every case starts at the end of the file, where a write of one whole block would raise
        // the size from 10 to 11.
        file_->position = 10 * 2048;
        storage().add_fault({StoreCall::Write, path, 0, 1000});  // short
        // Starting from -1 makes sure that the 0 expected below came from the writer.
        long r = -1;
        console([&] { r = c.write(); });
        EXPECT_EQ(r, 0) << c.name;
        EXPECT_EQ(file_->size, 10u) << c.name;
        EXPECT_EQ(file_->position, 10u * 2048) << c.name;
    }
    const std::string out = console([&] {
        storage().add_fault({StoreCall::Write, path, EIO});
        VLDVDFileWriteBlocks(file_, buf_, 1);
    });
    EXPECT_NE(out.find("[dvd_write:"), std::string::npos);
    EXPECT_NE(out.find("]VLDVDFileWriteBlocks() failed -------------------------------------> :(\n"), std::string::npos);
}

TEST_F(WriteTest, ByteWriters)
{
    movie(10);
    const std::string bytes = pattern(3000, 3);
    EXPECT_EQ(VLDVDFileWriteBytes(file_, 10 * 2048, bytes.data(), 3000), 3000);
    // The size counts whole blocks only: 3000 bytes are one block and 952 bytes, so 10 becomes 11
    // while the file itself holds all 3000.
    EXPECT_EQ(file_->size, 11u);
    EXPECT_EQ(file_->position, 0u);
    EXPECT_EQ(movie_bytes().substr(10 * 2048), bytes);

    // 100 bytes become one block of those bytes and 1948 zeros.
    const std::string hundred = pattern(100, 4);
    // The 7 bytes past the block boundary are dropped and the block lands at 11 * 2048, over the
    // 952-byte tail of the write before. The result is the padded length, not the 100 bytes asked
    // for.
    EXPECT_EQ(VRWriteBytes(file_, 11 * 2048 + 7, hundred.data() , 100), 2048);
    EXPECT_EQ(file_->size, 12u);
    EXPECT_EQ(movie_bytes().substr(11 * 2048), hundred + std::string(1948, '\0'));

    // Here 3000 bytes are rounded up to two blocks, and the rest of the second comes from the
    // caller's buffer, not from zeros. The buffer must therefore be readable up to the next block
    // boundary.
    EXPECT_EQ(VLDVDFileWriteAt(file_, 12 * 2048, buf_, 3000), 2 * 2048);
    EXPECT_EQ(file_->size, 14u);
    EXPECT_EQ(movie_bytes().substr(13 * 2048), block_of(1));
}

TEST_F(WriteTest, OnTheHddAnyBufferAndAnyByteCountArrive)
{
    // The HDD tree's movie file is open with direct I/O; the caller's
    // buffer is not block-aligned and a byte write is no whole block.
    const int direct = storage().direct_opens();
    movie(10, kHddRoot);
    // Compared with the count taken before the open, so the test does not depend on earlier direct
    // opens.
    ASSERT_EQ(storage().direct_opens(), direct + 1);
    // The 8 extra bytes leave room for four full blocks behind the shifted start.
    std::vector<uint8_t> store(4 * 2048 + 8);
    uint8_t* odd = store.data() + 8;
    memcpy(odd, buf_, 4 * 2048);
    const std::string bytes = pattern(3000, 5);
    file_->position = 10 * 2048;
    EXPECT_EQ(VLDVDFileWriteBlocksNoAdvance(file_, odd, 4), 4);
    // The call before did not advance, so this rewrites blocks 10 and 11 with the same data and
    // leaves blocks 12 and 13 as they were.
    EXPECT_EQ(VLDVDFileWriteBlocks(file_, odd, 2), 2);
    EXPECT_EQ(VLDVDFileWriteAt(file_, 14 * 2048, odd, 2 * 2048), 2 * 2048);
    EXPECT_EQ(VLDVDFileWriteBytes(file_, 16 * 2048, bytes.data(), 3000), 3000);
    EXPECT_EQ(file_->size, 17u);
    const std::string want = std::string(10 * 2048, '\0') + block_of(0) + block_of(1) + block_of(2) + block_of(3) +
                             block_of(0) + block_of(1) + bytes;
    // A plain comparison keeps a mismatch from printing more than 35000 binary bytes.
    EXPECT_TRUE(movie_bytes(kHddRoot) == want);

    // Cleared first, so the comparison can only succeed with data read back from the file; the
    // read also goes to the unaligned buffer.
    memset(odd, 0, 4 * 2048);
    EXPECT_EQ(VLDVDReadBlocks(file_, 10, 4, odd), 4);
    EXPECT_EQ(memcmp(odd, buf_, 4 * 2048), 0);
}

TEST_F(WriteTest, SplitWriterCrossesIntoTheNextPart)
{
    const std::string dir = kRoot + "/VIDEO_TS";
    put_sparse(dir + "/VTS_01_1.VOB", VLDVD_VOB_PART_BLOCKS * 2048);
    // The second part has to exist, even empty, for the handle to have a part 1 to cross into.
    put_file(dir + "/VTS_01_2.VOB", "");
    reader_ = VLDVDOpen(kRoot.c_str());
    console([&] { file_ = VLDVDFileOpen(reader_, 1, VLDVD_TITLE_VOBS); });
    ASSERT_NE(file_, nullptr);
    ASSERT_NE(file_->part[1], nullptr);

    // 2 blocks before the end of part 0, 5 blocks: 2 there and 3 in part 1.
    file_->position = uint64_t(VLDVD_VOB_PART_BLOCKS - 2) * 2048;
    // The split writer takes the block count before the buffer, the reverse of the other block
    // writers.
    EXPECT_EQ(VLDVDFileWriteBlocksSplit(file_, 5, buf_), 5);
    EXPECT_EQ(file_->part_size[1], 3u);
    EXPECT_EQ(file_->size, uint64_t(VLDVD_VOB_PART_BLOCKS) + 3);
    EXPECT_EQ(file_->position, (uint64_t(VLDVD_VOB_PART_BLOCKS) + 3) * 2048);
    EXPECT_EQ(get_file(dir + "/VTS_01_2.VOB"), block_of(2) + block_of(3) + block_of(4));
    // At the end of a full part 0: from block 0 of part 1.
    file_->position = uint64_t(VLDVD_VOB_PART_BLOCKS) * 2048;
    // Block 7 of the buffer differs from the block 2 already there, so the rewrite is visible; the
    // size stays, as the write ends inside the file.
    EXPECT_EQ(VLDVDFileWriteBlocksSplit(file_, 1, buf_ + 7 * 2048), 1);
    EXPECT_EQ(get_file(dir + "/VTS_01_2.VOB").substr(0, 2048), block_of(7));
    EXPECT_EQ(file_->size, uint64_t(VLDVD_VOB_PART_BLOCKS) + 3);
    EXPECT_EQ(VLDVDFileWriteBlocksSplit(nullptr, 1, buf_), -1);
}

TEST_F(WriteTest, SplitWriterWithoutANextPart)
{
    const std::string dir = kRoot + "/VIDEO_TS";
    put_sparse(dir + "/VTS_01_1.VOB", (VLDVD_VOB_PART_BLOCKS - 2) * 2048);
    reader_ = VLDVDOpen(kRoot.c_str());
    console([&] { file_ = VLDVDFileOpen(reader_, 1, VLDVD_TITLE_VOBS); });
    ASSERT_NE(file_, nullptr);
    file_->position = uint64_t(VLDVD_VOB_PART_BLOCKS - 2) * 2048;
    // Two blocks fit and three have no part to go to. The answer is 0, yet position and size move
    // on by the two, so 0 does not mean that nothing was written.
    EXPECT_EQ(VLDVDFileWriteBlocksSplit(file_, 5, buf_), 0);
    EXPECT_EQ(file_->position, uint64_t(VLDVD_VOB_PART_BLOCKS) * 2048);
    EXPECT_EQ(file_->size, uint64_t(VLDVD_VOB_PART_BLOCKS));
    EXPECT_EQ(VLDVDFileWriteBlocksSplit(file_, 1, buf_), 0);
}

TEST_F(WriteTest, Creation)
{
    make_dir(kRoot);
    put_file(kRoot + "/VR_MOVIE.VRO", pattern(5 * 2048, 1));
    reader_ = VLDVDCreate(kRoot.c_str());
    VLDVD_FILE* f = nullptr;
    console([&] { f = VLDVDFileCreate(reader_, 0, VLDVD_VR_MOVIE); });
    ASSERT_NE(f, nullptr);
    // Creating over an existing file empties it: the 5 blocks stored above are gone.
    EXPECT_EQ(size_of(kRoot + "/VR_MOVIE.VRO"), 0);
    EXPECT_EQ(f->size, 0u);
    EXPECT_EQ(VLDVDFileWriteBlocks(f, buf_, 2), 2);
    EXPECT_EQ(f->size, 2u);
    console([&] { VLDVDFileClose(f); });

    // Title VOBs are refused for title 0, though the menu VOB further down is created with it.
    EXPECT_EQ(VLDVDFileCreate(reader_, 0, VLDVD_TITLE_VOBS), nullptr);
    EXPECT_EQ(VLDVDFileCreate(reader_, 0, 13), nullptr);
    EXPECT_EQ(VLDVDFileCreate(reader_, -1, VLDVD_VR_MOVIE), nullptr);
    EXPECT_EQ(VLDVDFileCreate(nullptr, 0, VLDVD_VR_MOVIE), nullptr);

    // Title VOBs: five parts in VIDEO_TS, which the creation does not make.
    console([&] { f = VLDVDFileCreate(reader_, 2, VLDVD_TITLE_VOBS); });
    ASSERT_NE(f, nullptr);
    // Without the directory the creation still returns a handle, but one with no part open;
    // callers have to look at part[0] as well.
    EXPECT_EQ(f->part[0], nullptr);
    console([&] { VLDVDFileClose(f); });
    EXPECT_EQ(VLDVDMakeDir(reader_, "/VIDEO_TS"), 1);
    console([&] { f = VLDVDFileCreate(reader_, 2, VLDVD_TITLE_VOBS); });
    ASSERT_NE(f, nullptr);
    for (int k = 0; k < 5; ++k)
        EXPECT_NE(f->part[k], nullptr) << k;
    EXPECT_EQ(f->part[5], nullptr);
    EXPECT_TRUE(exists(kRoot + "/VIDEO_TS/VTS_02_5.VOB"));
    // Two parts are marked full and the third stays at 0. Only the part sizes change: the size of
    // the whole file remains 0.
    EXPECT_EQ(VLDVDFileMarkFullParts(f, 0x4000 + 2 * 0x80000 + 1), 1);
    EXPECT_EQ(f->part_size[0], uint64_t(VLDVD_VOB_PART_BLOCKS));
    EXPECT_EQ(f->part_size[1], uint64_t(VLDVD_VOB_PART_BLOCKS));
    EXPECT_EQ(f->part_size[2], 0u);
    EXPECT_EQ(f->size, 0u);
    EXPECT_EQ(VLDVDFileMarkFullParts(nullptr, 1), 0);
    console([&] { VLDVDFileClose(f); });

    console([&] { f = VLDVDFileCreate(reader_, 0, VLDVD_MENU_VOB); });
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(exists(kRoot + "/VIDEO_TS/VIDEO_TS.VOB"));
    console([&] { VLDVDFileClose(f); });

    // A root whose created path does not fit 2048 bytes.
    VLDVD_READER* long_root = VLDVDCreate(("/mnt/" + std::string(2040, 'r')).c_str());
    // The root has 5 + 2040 = 2045 characters and fits by itself; the 13 of "/VR_MOVIE.VRO" bring
    // the path to 2058.
    EXPECT_EQ(VLDVDFileCreate(long_root, 0, VLDVD_VR_MOVIE), nullptr);
    VLDVDClose(long_root);
}

}  // namespace

}  // namespace write_test
