// The media sample holder: counts kept right on copy, move, release and
// reset, and a sample back on its allocator's free list at the last one.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "../common/board_fixture.h"
#include "filters/CMediaSample.h"
#include "filters/CMemListAllocator.h"

namespace sample_ref_test {

namespace {

class SampleRefTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        allocator = std::make_unique<CMemListAllocator>(true);
        ALLOCATOR_PROPERTIES props = {2, 256, 4, 0};
        ALLOCATOR_PROPERTIES actual{};
        ASSERT_EQ(list().SetProperties(&props, &actual), S_OK);
        ASSERT_EQ(list().Commit(), S_OK);
    }
    void TearDown() override
    {
        allocator.reset();
        BoardTest::TearDown();
    }
    CMemListAllocator& list() { return *allocator; }
    // A sample lent by the allocator, its one reference adopted.
    CMediaSampleRef Lend()
    {
        IMediaSample* sample = nullptr;
        EXPECT_EQ(list().GetBuffer(&sample, 0), S_OK);
        return CMediaSampleRef::Adopt(sample);
    }
    static int32_t Count(const CMediaSampleRef& held) { return static_cast<CMediaSample*>(held.get())->RefCount(); }
    static int32_t Count(IMediaSample* sample) { return static_cast<CMediaSample*>(sample)->RefCount(); }
    // Both samples are free again: the allocator lends two, then none.
    void ExpectAllFree()
    {
        IMediaSample* a = nullptr;
        IMediaSample* b = nullptr;
        IMediaSample* c = nullptr;
        ASSERT_EQ(list().GetBuffer(&a, 0), S_OK);
        ASSERT_EQ(list().GetBuffer(&b, 0), S_OK);
        EXPECT_EQ(list().GetBuffer(&c, 0), S_FALSE);
        a->Release();
        b->Release();
    }
    std::unique_ptr<CMemListAllocator> allocator;
};

TEST_F(SampleRefTest, CopiesAddAReferenceMovesAndTheEndGiveTheirsBack)
{
    {
        CMediaSampleRef held = Lend();
        EXPECT_EQ(Count(held), 1);
        {
            CMediaSampleRef copy = held;
            EXPECT_EQ(copy.get(), held.get());
            EXPECT_EQ(Count(held), 2);
            CMediaSampleRef assigned;
            assigned = copy;
            EXPECT_EQ(Count(held), 3);
            CMediaSampleRef& same = assigned;
            assigned = same;  // a self-assignment keeps the count
            EXPECT_EQ(Count(held), 3);
        }
        EXPECT_EQ(Count(held), 1);

        CMediaSampleRef moved = std::move(held);
        EXPECT_FALSE(held);
        EXPECT_EQ(Count(moved), 1);
        CMediaSampleRef other = Lend();
        other = std::move(moved);  // the one `other` held goes back
        EXPECT_FALSE(moved);
        EXPECT_EQ(Count(other), 1);
        IMediaSample* spare = nullptr;
        ASSERT_EQ(list().GetBuffer(&spare, 0), S_OK);
        EXPECT_EQ(Count(spare), 1);
        spare->Release();
    }
    ExpectAllFree();
}

TEST_F(SampleRefTest, ShareTakesAReferenceAdoptReleaseAndResetHandOneOn)
{
    IMediaSample* raw = nullptr;
    ASSERT_EQ(list().GetBuffer(&raw, 0), S_OK);
    {
        CMediaSampleRef kept = CMediaSampleRef::Share(raw);  // the caller keeps its own
        EXPECT_EQ(Count(raw), 2);
    }
    EXPECT_EQ(Count(raw), 1);

    CMediaSampleRef held = CMediaSampleRef::Adopt(raw);
    IMediaSample* handed = held.release();
    EXPECT_FALSE(held);
    EXPECT_EQ(handed, raw);
    EXPECT_EQ(Count(raw), 1);

    held.reset(handed);
    EXPECT_EQ(Count(raw), 1);
    held.reset();
    EXPECT_FALSE(held);
    EXPECT_EQ(Count(raw), 0);

    // put() gives back what the holder has before the call fills it.
    CMediaSampleRef slot = Lend();
    IMediaSample* first = slot.get();
    ASSERT_EQ(list().GetBuffer(slot.put(), 0), S_OK);
    EXPECT_EQ(Count(slot), 1);
    EXPECT_EQ(Count(first), 0);
    EXPECT_EQ(CMediaSampleRef::Share(nullptr).get(), nullptr);
    slot.reset();
    ExpectAllFree();
}

}  // namespace

}  // namespace sample_ref_test
