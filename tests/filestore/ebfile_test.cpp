// The block file of the database: its new file byte for byte, first-fit
// allocation, growth of the table, resizing, block transfers and a close
// and open that give back what was written.
#include "ebase_fixture.h"

namespace ebfile_test {

namespace {

class EbBlockFileTest : public EbaseTest {
protected:
    static constexpr const char* kPath = "/tmp/blocks";

    void SetUp() override
    {
        EbaseTest::SetUp();
        ASSERT_EQ(EbBlockFile::createFile(kPath), 0);
    }

    std::vector<uint16_t> order() const { return layout_of(bf_); }

    static std::vector<uint16_t> layout_of(const EbBlockFile& bf)
    {
        std::vector<uint16_t> v;
        for (uint32_t i = 0; i < bf.order().count(); ++i)
            v.push_back(bf.order().at(i));
        return v;
    }

    // Offset and size of every entry (-1 for a free one).
    static std::vector<std::pair<int64_t, int64_t>> table_of(const EbBlockFile& bf)
    {
        std::vector<std::pair<int64_t, int64_t>> v;
        for (uint32_t h = 0; h < bf.entryCount(); ++h)
            v.emplace_back(bf.blockOffset(uint16_t(h)), bf.blockSize(uint16_t(h)));
        return v;
    }

    EbBlockFile bf_;
};

TEST_F(EbBlockFileTest, NewFileIs92BytesWithFiveEntriesAndItsLayoutList)
{
    const FileView f = file(kPath);
    ASSERT_EQ(f.size(), 92u);
    EXPECT_EQ(f.bytes(0, 8), Le().text("abee").u8(0).u8(1).u8(1).u8(0).str());
    EXPECT_EQ(f.entryCount(), 5u);
    EXPECT_EQ(f.tableOffset(), 20u);
    EXPECT_EQ(f.freeHead(), 0xFFFF);
    EXPECT_EQ(f.entries(),
              (std::vector<FileEntry>{used(20, 0), used(20, 0), used(92, 0), used(20, 40), used(60, 32)}));
    EXPECT_EQ(f.orderHead(), std::make_tuple(10u, 5u, 10u));
    EXPECT_EQ(f.order(), (std::vector<uint16_t>{1, 0, 3, 4, 2}));
}

TEST_F(EbBlockFileTest, RefusesAnotherMagicOrVersionButNotTheCreatedByte)
{
    const std::string good = get_file(kPath);
    const struct {
        size_t at;
        char byte;
        int result;
    } cases[] = {{0, 'x', -1}, {3, 'E', -1}, {5, 2, -1}, {6, 0, -1}, {4, 7, 0}, {7, 9, 0}};
    for (const auto& c : cases) {
        std::string bytes = good;
        bytes[c.at] = c.byte;
        put_file(kPath, bytes);
        EbBlockFile bf;
        EXPECT_EQ(bf.open(kPath), c.result) << "byte " << c.at;
    }
}

TEST_F(EbBlockFileTest, ResizingBlockZeroMovesItToTheEndAndTheNextAllocationGrowsTheTable)
{
    ASSERT_EQ(bf_.open(kPath), 0);
    ASSERT_EQ(bf_.resizeBlock(0, 20), 0);
    EXPECT_EQ(bf_.blockOffset(0), 92);
    EXPECT_EQ(bf_.blockOffset(2), 112);
    EXPECT_EQ(order(), (std::vector<uint16_t>{1, 3, 4, 0, 2}));
    ASSERT_EQ(bf_.close(), 0);
    EXPECT_EQ(size_of(kPath), 113);  // the byte at the new end is written
    ASSERT_EQ(bf_.open(kPath), 0);

    EXPECT_EQ(bf_.allocBlock(0), 5);
    EXPECT_EQ(bf_.entryCount(), 13u);
    EXPECT_EQ(bf_.blockOffset(3), 112);
    EXPECT_EQ(bf_.blockSize(3), 104);
    EXPECT_EQ(bf_.blockOffset(2), 216);
    EXPECT_EQ(bf_.blockOffset(5), 20);  // a 0-byte block right after the start sentinel
    EXPECT_EQ(bf_.freeHead(), 6);
    EXPECT_EQ(order(), (std::vector<uint16_t>{1, 5, 4, 0, 3, 2}));
    ASSERT_EQ(bf_.close(), 0);

    const FileView f = file(kPath);
    EXPECT_EQ(f.size(), 217u);
    EXPECT_EQ(f.tableOffset(), 112u);
    std::vector<FileEntry> want = {used(92, 20), used(20, 0), used(216, 0), used(112, 104), used(60, 32), used(20, 0)};
    for (uint16_t h = 6; h < 13; ++h)
        want.push_back(freed(h + 1 < 13 ? h + 1 : 0xFFFF));
    EXPECT_EQ(f.entries(), want);
    EXPECT_EQ(f.freeHead(), 6);
}

TEST_F(EbBlockFileTest, GrowingIntoExactlyTheRoomBetweenItsNeighboursMovesTheBlock)
{
    ASSERT_EQ(bf_.open(kPath), 0);
    ASSERT_EQ(bf_.resizeBlock(0, 20), 0);
    const uint16_t a = bf_.allocBlock(8);
    const uint16_t b = bf_.allocBlock(8);
    ASSERT_EQ(bf_.blockOffset(a), 20);
    ASSERT_EQ(bf_.blockOffset(b), 28);
    // b may slide while it stays below the room of 32 bytes up to the list
    ASSERT_EQ(bf_.resizeBlock(b, 31), 0);
    EXPECT_EQ(bf_.blockOffset(b), 28);
    const int64_t end = bf_.blockOffset(2);
    ASSERT_EQ(bf_.resizeBlock(b, 32), 0);
    EXPECT_EQ(bf_.blockOffset(b), end);  // exactly the room: moved to the end
    EXPECT_EQ(bf_.blockSize(b), 32);
    EXPECT_EQ(bf_.blockOffset(2), end + 32);
    // shrinking keeps the place
    ASSERT_EQ(bf_.resizeBlock(b, 4), 0);
    EXPECT_EQ(bf_.blockOffset(b), end);
}

TEST_F(EbBlockFileTest, AFreedHandleIsHandedOutNextAndItsSpaceIsReused)
{
    ASSERT_EQ(bf_.open(kPath), 0);
    ASSERT_EQ(bf_.resizeBlock(0, 20), 0);
    const uint16_t a = bf_.allocBlock(16);
    const uint16_t b = bf_.allocBlock(16);
    ASSERT_NE(a, kEbNoHandle);
    ASSERT_NE(b, kEbNoHandle);
    const int64_t at = bf_.blockOffset(a);
    bf_.freeBlock(a);
    EXPECT_EQ(bf_.blockSize(a), -1);
    EXPECT_EQ(bf_.blockOffset(a), -1);
    EXPECT_EQ(bf_.freeHead(), a);
    EXPECT_EQ(bf_.allocBlock(8), a);
    EXPECT_EQ(bf_.blockOffset(a), at);  // first fit: the freed space
    // the sentinels, the table and the layout list are never freed
    for (uint16_t h = 1; h < 5; ++h)
        bf_.freeBlock(h);
    EXPECT_EQ(bf_.order().find(1), 0);
    EXPECT_GE(bf_.blockSize(3), 0);
}

TEST_F(EbBlockFileTest, TransfersStayInsideTheirBlock)
{
    ASSERT_EQ(bf_.open(kPath), 0);
    const uint16_t h = bf_.allocBlock(10);
    ASSERT_NE(h, kEbNoHandle);
    ASSERT_EQ(bf_.writeBlock(h, "0123456789", 0, 10), 10);
    char buf[16] = {};
    const struct {
        uint32_t offset;
        int64_t count;
        int64_t result;
        const char* bytes;
    } cases[] = {
        {0, -1, 10, "0123456789"},
        {4, 3, 3, "456"},
        {10, -1, 0, ""},  // at the end: nothing, not an error
        {11, -1, -1, ""}, // beyond it
        {8, 3, -1, ""},   // passing its end into the next block
    };
    for (const auto& c : cases) {
        memset(buf, 0, sizeof buf);
        EXPECT_EQ(bf_.readBlock(h, buf, c.offset, c.count), c.result) << c.offset << "+" << c.count;
        EXPECT_STREQ(buf, c.bytes);
    }
    EXPECT_EQ(bf_.writeBlock(h, "xy", 9, 2), -1);
    EXPECT_EQ(bf_.readBlock(kEbNoHandle - 1, buf, 0, 1), -1);  // no such entry
}

TEST_F(EbBlockFileTest, CloseAndOpenGiveBackTableLayoutAndBlocks)
{
    ASSERT_EQ(bf_.open(kPath), 0);
    std::vector<std::pair<uint16_t, std::string>> blocks;
    for (int i = 0; i < 12; ++i) {
        const std::string content = random_bytes(size_t(5 + 7 * i), unsigned(i));
        const uint16_t h = bf_.allocBlock(uint32_t(content.size()));
        ASSERT_NE(h, kEbNoHandle);
        ASSERT_EQ(bf_.writeBlock(h, content.data(), 0, int64_t(content.size())), int64_t(content.size()));
        blocks.emplace_back(h, content);
    }
    bf_.freeBlock(blocks[3].first);
    bf_.freeBlock(blocks[7].first);
    ASSERT_EQ(bf_.resizeBlock(blocks[5].first, 200), 0);
    ASSERT_EQ(bf_.writeBlock(blocks[5].first, std::string(200, 'r').data(), 0, 200), 200);
    blocks[5].second = std::string(200, 'r');
    blocks.erase(blocks.begin() + 7);
    blocks.erase(blocks.begin() + 3);

    const std::vector<uint16_t> layout = order();
    const auto table = table_of(bf_);
    const uint16_t freeHead = bf_.freeHead();
    ASSERT_EQ(bf_.close(), 0);

    EbBlockFile again;
    ASSERT_EQ(again.open(kPath), 0);
    EXPECT_EQ(table_of(again), table);
    EXPECT_EQ(again.freeHead(), freeHead);
    EXPECT_EQ(layout_of(again), layout);
    for (const auto& [h, content] : blocks) {
        std::string got(content.size(), '\0');
        EXPECT_EQ(again.readBlock(h, got.data(), 0, -1), int64_t(content.size()));
        EXPECT_TRUE(Same(got, content)) << h;
    }
    EXPECT_FALSE(again.isDirty());
}

TEST_F(EbBlockFileTest, AnAllocationWhoseLayoutListCannotGrowLeavesTheFileAsItWas)
{
    // The layout list full (10 of 10) with no room around its block and no
    // gap that would take it grown: the allocation must move the list to
    // the file's end, which fails.
    const struct {
        const char* name;
        bool overflow;  // the end lies so far out that the list would pass 4 GiB
    } cases[] = {{"32-bit offset overflow", true}, {"write at the file's end failing", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(EbBlockFile::createFile(kPath), 0);
        EbBlockFile bf;
        ASSERT_EQ(bf.open(kPath), 0);
        ASSERT_NE(bf.allocBlock(0), kEbNoHandle);  // the table moves to the end
        const uint16_t fill = bf.allocBlock(40);   // into the table's old place
        ASSERT_EQ(bf.blockOffset(fill), 20);
        const uint32_t far = 0x7FFFFFFF;
        const uint32_t sizes[2] = {c.overflow ? far : 8, c.overflow ? 0xFFFFFFF0u - 196 - far : 8};
        for (uint32_t size : sizes)
            ASSERT_NE(bf.allocBlock(size), kEbNoHandle);
        ASSERT_NE(bf.allocBlock(0), kEbNoHandle);
        ASSERT_EQ(bf.order().count(), 10u);
        ASSERT_EQ(bf.order().capacity(), 10u);
        if (c.overflow) {
            ASSERT_EQ(bf.blockOffset(2), 0xFFFFFFF0);
        }
        const std::string content = random_bytes(40, 7);
        ASSERT_EQ(bf.writeBlock(fill, content.data(), 0, 40), 40);
        const auto table = table_of(bf);
        const std::vector<uint16_t> layout = layout_of(bf);

        if (!c.overflow)
            storage().add_fault({sim::StoreCall::Write, kPath, EIO, 0, 1, 1});
        EXPECT_EQ(bf.allocBlock(0), kEbNoHandle);
        storage().reset();
        EXPECT_EQ(bf.order().capacity(), 10u);
        ASSERT_EQ(bf.close(), 0);

        EbBlockFile again;
        ASSERT_EQ(again.open(kPath), 0);
        EXPECT_EQ(table_of(again), table);
        EXPECT_EQ(layout_of(again), layout);
        std::string got(40, '\0');
        EXPECT_EQ(again.readBlock(fill, got.data(), 0, -1), 40);
        EXPECT_TRUE(Same(got, content));
        EXPECT_EQ(again.close(), 0);
    }
}

}  // namespace

}  // namespace ebfile_test
