// The arrays of the database and its error names: capacity steps, moves,
// the packed form in a block, the record index's dump and the fatal report.
#include <thread>

#include "ebase_fixture.h"
#include "filestore/keyvalue_db/eberror.h"

namespace ebarrays_test {

namespace {

// Exercises the growable arrays first in memory and then through a real block file, and ends with
// the error name table. Single-letter arrays make order visible, so moves and clones are judged by
// comparing strings, while handle arrays with 2-byte elements cover capacity, lookup, packing and
// printing. The block tests share one open block file per test: an array is packed into a block
// sized for it, read back as raw bytes and loaded again, or loading is tried on hand-written bytes
// that must be refused.
std::string letters(const EbArray& a)
{
    std::string s;
    for (uint32_t i = 0; i < a.size(); ++i)
        s += *static_cast<const char*>(a.at(i));
    return s;
}

// Elements are one byte and storage grows by 4, so three letters give capacity 4. The caller owns
// the returned array.
EbArray* of_letters(const std::string& s)
{
    auto* a = new EbArray(1);
    a->setup(4, 0);
    for (char c : s)
        a->insertAt(&c, a->size());
    return a;
}

TEST(EbArrayTest, PackedSizeFollowsCapacityInStepsOfGrowth)
{
    EbHandleArray index;
    ASSERT_EQ(index.setup(8, 0), 0);
    // The packed form starts with four 32-bit words, 16 bytes, and an empty array has no slots to
    // add.
    EXPECT_EQ(index.packedSize(), 16u);
    const uint16_t h = 9;
    ASSERT_EQ(index.insertAt(&h, 0), 0);
    EXPECT_EQ(index.capacity(), 8);
    // Every slot counts, filled or not: 16 + 8 * 2 = 32 with one handle held.
    EXPECT_EQ(index.packedSize(), 32u);

    // One handle is already in, so 23 more fill exactly three steps of 8; a full array must not
    // take a fourth step early.
    for (uint16_t k = 1; index.size() < 24; ++k)
        ASSERT_EQ(index.insertAt(&k, index.size()), 0);
    ASSERT_EQ(index.capacity(), 24);
    // storage goes back only when two steps stand empty
    while (index.size() > 9) {
        index.removeAt(0);
        EXPECT_EQ(index.capacity(), 24) << index.size();
    }
    // At 9 handles 15 slots stood empty; the removal to 8 makes it 16, two whole steps, and just
    // one is given back: 24 - 8 = 16.
    index.removeAt(0);
    EXPECT_EQ(index.size(), 8u);
    EXPECT_EQ(index.capacity(), 16);
    index.clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.capacity(), 0);
}

TEST(EbArrayTest, MoveTakesAnElementOutAndPutsItBeforeTheOneAtTo)
{
    const struct {
        uint32_t from, to;
        const char* result;
    } cases[] = {
        {2, 3, "abcd"}, {2, 2, "abcd"}, {3, 0, "dabc"}, {0, 3, "bcad"},
        {0, 4, "bcda"}, {1, 0, "bacd"}, {4, 0, "abcd"},  // from beyond the count: nothing
    };
    for (const auto& c : cases) {
        std::unique_ptr<EbArray> a(of_letters("abcd"));
        // `to` counts positions before the element is taken out: 0 -> 3 puts a before d, giving
        // "bcad", and 4, the count, means the end.
        a->move(c.from, c.to);
        EXPECT_EQ(letters(*a), c.result) << c.from << " -> " << c.to;
    }
}

TEST(EbArrayTest, MovesOnTwoThreadsDoNotMeet)
{
    // Each move rotates in place: no scratch element is shared.
    std::unique_ptr<EbArray> a(of_letters("abcdefgh")), b(of_letters("01234567"));
    auto spin = [](EbArray* x) {
        // Each move(0, 8) rotates eight elements by one, so 2000 moves are 250 full turns and the
        // start order must return.
        for (int i = 0; i < 2000; ++i)
            x->move(0, 8);
    };
    std::thread t1(spin, a.get()), t2(spin, b.get());
    t1.join();
    t2.join();
    EXPECT_EQ(letters(*a), "abcdefgh");
    EXPECT_EQ(letters(*b), "01234567");
}

TEST(EbArrayTest, CloneCopiesTheElementsWithMoreRoom)
{
    std::unique_ptr<EbArray> a(of_letters("xyz"));
    std::unique_ptr<EbArray> c(a->clone(5));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(letters(*c), "xyz");
    // The extra room is added to the capacity, not to the count: 4 + 5 = 9.
    EXPECT_EQ(c->capacity(), a->capacity() + 5);
    EXPECT_EQ(c->growth(), a->growth());
}

TEST(EbArrayTest, CloneRefusesACapacityBelowTheCount)
{
    std::unique_ptr<EbArray> a(of_letters("xyz"));  // capacity 4
    const struct {
        int32_t extra;
        bool made;
    } cases[] = {{-1, true}, {-2, false}, {-4, false}, {-100, false}, {INT32_MAX, false}};
    // With capacity 4 and three letters, -1 leaves 3, which just fits; -2 leaves 2, too few, and
    // INT32_MAX + 4 does not fit in 32 signed bits.
    for (const auto& c : cases) {
        std::unique_ptr<EbArray> copy(a->clone(c.extra));
        EXPECT_EQ(copy != nullptr, c.made) << c.extra;
        if (copy != nullptr) {
            EXPECT_EQ(letters(*copy), "xyz");
            EXPECT_EQ(copy->capacity(), 3);
        }
    }
}

TEST(EbArrayTest, FindGivesTheFirstPosition)
{
    EbHandleArray index;
    index.setup(8, 0);
    for (uint16_t h : {5, 9, 7, 9})
        index.insertAt(&h, index.size());
    EXPECT_EQ(index.find(9), 1);
    EXPECT_EQ(index.find(7), 2);
    EXPECT_EQ(index.find(6), -1);
}

class EbArrayBlockTest : public EbaseTest {
protected:
    void SetUp() override
    {
        // The base must run first: it makes the /tmp directory that the block file is created in.
        EbaseTest::SetUp();
        ASSERT_EQ(EbBlockFile::createFile("/tmp/blocks"), 0);
        ASSERT_EQ(bf_.open("/tmp/blocks"), 0);
    }

    // The block is exactly as long as the bytes, because a wrong block length is itself one of the
    // refused cases.
    uint16_t block_with(const std::string& bytes)
    {
        const uint16_t h = bf_.allocBlock(uint32_t(bytes.size()));
        EXPECT_EQ(bf_.writeBlock(h, bytes.data(), 0, int64_t(bytes.size())), int64_t(bytes.size()));
        return h;
    }

    EbBlockFile bf_;
};

TEST_F(EbArrayBlockTest, SavesAndLoadsItsPackedForm)
{
    EbHandleArray index;
    index.setup(8, 0);
    for (uint16_t h : {11, 12, 13})
        index.insertAt(&h, index.size());
    const uint16_t blk = bf_.allocBlock(0);
    // The block starts with size 0 and has to be fitted to the packed size before save can fill
    // it.
    ASSERT_EQ(index.fitBlock(&bf_, blk), 0);
    EXPECT_EQ(bf_.blockSize(blk), 32);
    ASSERT_EQ(index.save(&bf_, blk), 0);
    std::string packed(32, '\0');
    ASSERT_EQ(bf_.readBlock(blk, packed.data(), 0, -1), 32);
    // Only 16 header bytes and three handles, 22 in all, are compared; the other 10 bytes belong
    // to the five unused slots.
    EXPECT_EQ(packed.substr(0, 22), Le().u32(3).u32(8).u32(8).u32(2).u16(11).u16(12).u16(13).str());

    std::unique_ptr<EbHandleArray> loaded(EbHandleArray::createAndLoad(&bf_, blk));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->size(), 3u);
    EXPECT_EQ(loaded->capacity(), 8);
    EXPECT_EQ(loaded->handleAt(2), 13);
}

TEST_F(EbArrayBlockTest, LoadRefusesBlocksThatHoldNoPackedArray)
{
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"15 bytes", std::string(15, '\0')},
        {"capacity 1 of 2 bytes in 16", Le().u32(0).u32(1).u32(8).u32(2).str()},
        {"count above capacity", Le().u32(2).u32(1).u32(8).u32(2).u16(0).u16(0).str()},
        {"growth 0", Le().u32(0).u32(0).u32(0).u32(2).str()},
        {"element size 0", Le().u32(0).u32(0).u32(8).u32(0).str()},
        {"capacity negative", Le().u32(0).u32(0x80000000u).u32(8).u32(2).str()},
    };
    for (const auto& c : cases) {
        const uint16_t blk = block_with(c.bytes);
        EbArray a(2);
        EXPECT_EQ(a.load(&bf_, blk), -1) << c.name;
        // A refused load must leave the array empty, not half filled from the bad header.
        EXPECT_EQ(a.size(), 0u) << c.name;
    }
    EbArray a(2);
    EXPECT_EQ(a.load(&bf_, 0xFFF0), -1);  // a free entry
    // a record index has 2-byte elements
    EXPECT_EQ(EbHandleArray::createAndLoad(&bf_, block_with(Le().u32(0).u32(1).u32(8).u32(4).u32(0).str())), nullptr);
}

TEST_F(EbArrayBlockTest, DumpPrintsTheBannerAndEveryHandle)
{
    const std::string banner = std::string(50, '-') + "\nDump record index entries (2D) \n";
    EbHandleArrayHolder holder;
    EXPECT_EQ(console([&] { EbHandleArray::dump(holder); }), banner);
    EXPECT_EQ(holder.save(&bf_, 0xFFF0), 1);  // nothing held: nothing written
    EXPECT_EQ(holder.fit(&bf_, 0xFFF0), 0);
    auto* index = new EbHandleArray;
    index->setup(8, 0);
    holder.set(index);
    EXPECT_EQ(console([&] { EbHandleArray::dump(holder); }), banner + "index 0 (the integer identifier): \n");
    // The handles go in after set, and the next dump shows them: the holder refers to this same
    // array, not to a copy.
    for (uint16_t h : {8, 12})
        index->insertAt(&h, index->size());
    EXPECT_EQ(console([&] { EbHandleArray::dump(holder); }), banner + "index 0 (the integer identifier): 8, 12, \n");
}

TEST(EbErrorTest, NamesInCodeOrder)
{
    const struct {
        int code;
        const char* name;
    } cases[] = {
        {1, "EBE_OPEN_FILE"},
        {2, "EBE_OUT_OF_MEMORY"},
        {6, "EBE_OUT_OF_FILE_SPACE"},
        {12, "EBE_DATABASE_NOT_OPEN"},
        {15, "EBE_DATABASE_FILE_LOCK_UNUSED_BY_DB_OBJECT"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(ebErrorName(c.code), c.name);
}

TEST(EbErrorDeathTest, AnUnknownCodeIsFatal)
{
    // The call ends the process, so it runs in a child; the pattern is matched against stderr and
    // accepts any digits, so edits to the source do not break it.
    EXPECT_EXIT(ebErrorName(5), ::testing::ExitedWithCode(255),
                "Assertion failed at src/eberror:[0-9]+ - run-time fatal error\\.");
    // Zero has no name either, so a success result must not be passed in.
    EXPECT_EXIT(ebErrorName(0), ::testing::ExitedWithCode(255), "src/eberror");
}

}  // namespace

}  // namespace ebarrays_test
