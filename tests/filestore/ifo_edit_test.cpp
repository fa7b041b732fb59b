// Time-range edits of the general IFO: cut, copy, split and append.
#include <thread>

#include "ifo_fixture.h"

namespace ifo_edit_test {

namespace {

// Gives 1 to 500 units, with no repeat within 500 consecutive indexes, so an entry that lands one
// place off shows up as a wrong length: len_of(20) is 141, len_of(99) is 693 % 500 + 1 = 194.
unsigned len_of(int i)
{
    return unsigned(i * 7 % 500 + 1);  // every length stored exactly
}

}  // namespace

// Adds a second IFO, o_ over octx_ with its own mutex, beside the fixture's w_ and ctx_, so that
// edits between two recordings can be tested. Tests that need it call init_other() first.
class IfoEditTest : public IfoTest {
protected:
    void SetUp() override
    {
        IfoTest::SetUp();
        octx_ = static_cast<IFO_CONTEXT*>(malloc(sizeof(IFO_CONTEXT)));
        memset(&omutex_, 0, sizeof omutex_);
        ASSERT_EQ(osal_MutexCreate(&omutex_), S_OK);
    }
    void TearDown() override
    {
        // A malloc'd context that was never initialised holds garbage, so the destructor runs just
        // for a bound one, and before its memory and mutex go.
        if (obound_)
            CGeneralIFO::context_destructor(octx_, sizeof(IFO_CONTEXT));
        free(octx_);
        osal_MutexDestroy(&omutex_);
        IfoTest::TearDown();
    }
    void init_other(bool circular)
    {
        obound_ = quiet([&] { ASSERT_TRUE(o_.Init(octx_, sizeof(IFO_CONTEXT), &omutex_, circular, 0x4000)); });
    }
    // Advancing the head first gives the open entry its length, and adding an entry then closes
    // it. Indexes restart at 0 on each call, so a second recording gets the same lengths.
    void record(int n, CGeneralIFO* ifo)
    {
        quiet([&] {
            for (int i = 0; i < n; ++i) {
                ifo->AdvanceHead(len_of(i));
                ifo->AddNewEntryToTMAP(true);
            }
        });
    }
    // Runs one edit inside console() and hands its result out; the result stays false unless `fn`
    // sets it.
    template <typename F>
    bool edit(F fn)
    {
        bool ok = false;
        console([&] { ok = fn(); });
        return ok;
    }

    IFO_CONTEXT* octx_ = nullptr;
    osal_mutex_t omutex_;
    CGeneralIFO o_;
    bool obound_ = false;
};

TEST_F(IfoEditTest, CutMiddleRange)
{
    init(false);
    record(100, &w_);
    quiet([&] { w_.AdvanceHead(3); });  // pending data stays pending
    unsigned head = ctx_->headPos;
    // Taken before the cut, which shifts these positions: entries 10 to 19 sum to 7 * 145 + 10 =
    // 1025 units.
    unsigned removed = span(20).first - span(10).first;
    ctx_->pChapterInfo->Insert(span(30).first, 30);
    ASSERT_TRUE(edit([&] { return w_.CutRange(10, 20); }));
    EXPECT_EQ(w_.GetTotalEntryNumber(), 90u);
    EXPECT_EQ(w_.GetRecordElapsedSeconds(), 90u);
    // Old entry 20 closes the gap at index 10, and old entry 99 becomes the last one, 89.
    EXPECT_EQ(length(10), len_of(20));
    EXPECT_EQ(length(89), len_of(99));
    EXPECT_EQ(ctx_->headPos, head - removed);
    EXPECT_EQ(ctx_->headPos - ctx_->lastTMapEntryPos, 3u);
    int time = 0;
    unsigned pos = 0;
    ASSERT_TRUE(w_.GetChapter(0, &time, nullptr, nullptr, &pos, nullptr, nullptr));
    // The chapter lay behind the cut, so it moves back by the ten removed entries, from 30 to 20.
    EXPECT_EQ(time, 20);
    EXPECT_EQ(pos, span(20).first);
}

TEST_F(IfoEditTest, CutAndCopyKeepWhatAnEntryCarriesToItsRowEnd)
{
    // 100 entries of 512 units, the last of row 0 of 519: its coarse value
    // holds 512, the 7 units lie in row 1's absolute entry.
    init(false);
    init_other(false);
    entries(63, 512);
    entry(519);
    entries(36, 512);
    // 63 * 512 + 519 + 36 * 512 = 51207.
    ASSERT_EQ(ctx_->headPos, 51207u);
    std::vector<unsigned> before;
    for (unsigned n = 0; n < 100; ++n)
        before.push_back(span(n).first);

    // a copy of [60, 70) holds the carried units (inside the copy's row 0
    // they stay pending in its open entry)
    ASSERT_TRUE(edit([&] { return w_.CopyRange(&o_, 60, 70); }));
    // Nine entries of 512 and the one of 519 make 5127; losing the carry would give 5120.
    EXPECT_EQ(octx_->headPos, before[70] - before[60]);

    // later entries move back by exactly posB - posA; a coarse value holds
    // a start to within 16 units, a row's start exactly
    const unsigned removed = before[20] - before[10];
    ASSERT_TRUE(edit([&] { return w_.CutRange(10, 20); }));
    ASSERT_EQ(w_.GetTotalEntryNumber(), 90u);
    EXPECT_EQ(ctx_->headPos, 51207u - removed);
    EXPECT_EQ(ctx_->lastTMapEntryPos, ctx_->headPos);
    for (unsigned n = 10; n < 90; ++n) {
        const unsigned want = before[n + 10] - removed;
        // Here that is n = 64, formerly entry 74: 37895 - 5120 = 32775.
        if (n % 64 == 0) {
            EXPECT_EQ(span(n).first, want) << n;
        }
        // The subtraction is unsigned, so a start even one unit too late wraps to a huge value and
        // fails as well.
        EXPECT_LT(want - span(n).first, 16u) << n;
    }
}

TEST_F(IfoEditTest, CutToTheEndAcrossBlocks)
{
    init(false);
    record(10, &w_);
    unsigned start10 = ctx_->headPos;
    // Make the map reach into block 1 as if 65,536 entries had been recorded.
    ctx_->idxRec = {0, 1023, 63};
    ctx_->recordElapsedSeconds = ctx_->secondsRecordedInBuffer = 65535;
    quiet([&] {
        w_.AdvanceHead(4);
        w_.AddNewEntryToTMAP(true);
        w_.AdvanceHead(5);
    });
    ASSERT_NE(ctx_->absTMAPBlocks[1], nullptr);
    // An end of unsigned(-1) means everything from entry 10 on, including the 5 units still
    // pending, so the head falls back to start10 exactly.
    ASSERT_TRUE(edit([&] { return w_.CutRange(10, unsigned(-1)); }));
    EXPECT_EQ(w_.GetTotalEntryNumber(), 10u);
    EXPECT_EQ(ctx_->headPos, start10);
    EXPECT_EQ(ctx_->lastTMapEntryPos, start10);
    EXPECT_EQ(ctx_->absTMAPBlocks[1], nullptr);
    EXPECT_EQ(ctx_->rtvTMAPUnit[1], nullptr);
    // Ten entries are left, so a range ending at 50 is refused.
    EXPECT_FALSE(edit([&] { return w_.CutRange(5, 50); }));
}

TEST_F(IfoEditTest, CopyWholeRecordingToEmptyOne)
{
    init(false);
    init_other(false);
    record(50, &w_);
    quiet([&] { w_.AdvanceHead(9); });  // the entry being recorded is not copied
    ASSERT_TRUE(edit([&] { return w_.CopyRange(&o_, 0, unsigned(-1)); }));
    ASSERT_EQ(o_.GetTotalEntryNumber(), 50u);
    for (unsigned i = 0; i < 50; ++i)
        EXPECT_EQ(length(i, &o_), len_of(int(i))) << i;
    EXPECT_FALSE(edit([&] { return w_.CopyRange(&o_, 51, unsigned(-1)); }));
    EXPECT_EQ(o_.GetTotalEntryNumber(), 50u);
}

TEST_F(IfoEditTest, CopyCarriesChaptersAndStatesAfterDestinationEnd)
{
    init(false);
    init_other(false);
    record(40, &w_);
    record(5, &o_);
    quiet([&] { o_.AdvanceHead(2); });  // taken into the first copied entry
    ctx_->pChapterInfo->Insert(span(10).first, 10);
    ctx_->pChapterInfo->Insert(span(25).first, 25);
    int v = 42;
    // The state is set at entry 12, ahead of the copied range, but still holds at entry 20; the
    // copy has to restate it at the destination's end.
    ctx_->pStateMap->Insert(span(12).first, 3, &v, sizeof v);
    // Includes the 2 pending units: 75 + 2 = 77.
    unsigned dstEnd = octx_->headPos;
    ASSERT_TRUE(edit([&] { return w_.CopyRange(&o_, 20, 30); }));
    EXPECT_EQ(o_.GetTotalEntryNumber(), 15u);
    EXPECT_EQ(length(5, &o_), len_of(20) + 2);
    // The chapter from 10 goes on at the destination's end, the one at 25
    // after it at its place in the range; times follow the destination's.
    ASSERT_EQ(o_.GetChapterCount(), 2);
    int time = 0;
    unsigned pos = 0;
    bool seamless = true;
    ASSERT_TRUE(o_.GetChapter(0, &time, nullptr, nullptr, &pos, &seamless, nullptr));
    EXPECT_EQ(pos, dstEnd);
    EXPECT_EQ(time, 5);
    EXPECT_FALSE(seamless);
    ASSERT_TRUE(o_.GetChapter(1, &time, nullptr, nullptr, &pos, nullptr, nullptr));
    // Entry 25 is five into the range, and the destination already had five: 5 + 5 = 10.
    EXPECT_EQ(time, 10);
    EXPECT_EQ(pos, dstEnd + span(25).first - span(20).first);
    char buf[8];
    int bytes = 0;
    ASSERT_TRUE(o_.GetFirstStateData(sizeof buf, buf, &bytes));
    EXPECT_EQ(bytes, int(sizeof v));
    EXPECT_EQ(octx_->pStateMap->m_pPosTable[0], dstEnd);
}

TEST_F(IfoEditTest, SplitAndAppend)
{
    init(false);
    init_other(false);
    record(100, &w_);
    ASSERT_TRUE(edit([&] { return w_.SplitTo(30, &o_); }));
    EXPECT_EQ(w_.GetTotalEntryNumber(), 30u);
    EXPECT_EQ(o_.GetTotalEntryNumber(), 70u);
    EXPECT_EQ(length(0, &o_), len_of(30));
    // The object called is the source and the argument grows, so the 70 split-off entries return
    // behind the 30 that stayed.
    ASSERT_TRUE(edit([&] { return o_.AppendTo(&w_); }));
    EXPECT_EQ(w_.GetTotalEntryNumber(), 100u);
    for (unsigned i = 0; i < 100; ++i)
        EXPECT_EQ(length(i), len_of(int(i))) << i;
}

TEST_F(IfoEditTest, AppendRefusesRingsAndOtherTimeUnits)
{
    init(false);
    init_other(true);
    record(5, &w_);
    EXPECT_FALSE(edit([&] { return w_.AppendTo(&o_); }));
    EXPECT_FALSE(edit([&] { return o_.AppendTo(&w_); }));
    // The same memory is initialised again below, so the ring's context is torn down first.
    CGeneralIFO::context_destructor(octx_, sizeof(IFO_CONTEXT));
    init_other(false);
    octx_->TMAPTimeUnit = TMAP_TIME_UNIT_MS / 2;
    EXPECT_FALSE(edit([&] { return w_.AppendTo(&o_); }));
    EXPECT_EQ(o_.GetTotalEntryNumber(), 0u);
}

TEST_F(IfoEditTest, CopiesInOppositeDirectionsDoNotDeadlock)
{
    init(false);
    init_other(false);
    record(5, &w_);
    record(5, &o_);
    // Each thread's source is the other's destination. A deadlock would show as a join that never
    // returns.
    console([&] {
        std::thread ab([&] {
            for (int i = 0; i < 50; ++i)
                w_.CopyRange(&o_, 0, 5);
        });
        std::thread ba([&] {
            for (int i = 0; i < 50; ++i)
                o_.CopyRange(&w_, 0, 5);
        });
        ab.join();
        ba.join();
    });
    // Entries 0 to 4 exist throughout because copies append, so each of the 100 copies adds five:
    // 10 + 500 = 510.
    EXPECT_EQ(w_.GetTotalEntryNumber() + o_.GetTotalEntryNumber(), 510u);
}

}  // namespace ifo_edit_test
