// Position, chapter and state tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "filestore/EditingInfo.h"

namespace editing_info_test {

namespace {

// Walks from the tail, the oldest entry, up to but not including the head, the free slot after the
// newest. Next handles the wrap, and an empty table (tail equal to head) gives an empty vector.
std::vector<unsigned> positions(const CPosTable& t)
{
    std::vector<unsigned> out;
    for (int s = t.m_tailIdx; s != t.m_headIdx; s = t.Next(s))
        out.push_back(t.m_pPosTable[s]);
    return out;
}

// Records which slots the ring released.
class CountingTable : public CPosTable {
public:
    explicit CountingTable(int capacity) : CPosTable(capacity) {}
    bool ReleaseEntry(int slot) override
    {
        // Reads the position out of the slot, so the table has to call this hook before it
        // overwrites or moves the entry.
        released.push_back(m_pPosTable[slot]);
        return true;
    }
    std::vector<unsigned> released;
};

}  // namespace

TEST(PosTableTest, FullTableDropsOldestOnAppend)
{
    // Four slots hold three entries: one slot stays free so that tail equal to head can only mean
    // empty. The fourth append therefore releases 10 first.
    CountingTable t(4);
    for (unsigned p : {10u, 20u, 30u})
        t.Append(p);
    EXPECT_EQ(t.QueryTotalNumber(), 3);
    t.Append(40);
    EXPECT_EQ(t.QueryTotalNumber(), 3);
    EXPECT_EQ(positions(t), (std::vector<unsigned>{20, 30, 40}));
    EXPECT_EQ(t.released, (std::vector<unsigned>{10}));
    int slot = -1;
    // GetIndex counts from the oldest entry, not from slot 0, so index 0 now finds 20. Index 3
    // equals the count and is refused.
    ASSERT_TRUE(t.GetIndex(0, &slot));
    EXPECT_EQ(t.m_pPosTable[slot], 20u);
    EXPECT_FALSE(t.GetIndex(3, &slot));
}

TEST(PosTableTest, EmptyTable)
{
    CPosTable t(8);
    // The odd start value shows that a failed GetIndex leaves the output alone.
    int slot = 77;
    EXPECT_EQ(t.FindFirst(5), t.m_headIdx);
    EXPECT_FALSE(t.GetIndex(0, &slot));
    EXPECT_EQ(slot, 77);
}

TEST(PosTableTest, SeekReportsEachNewEntryOnce)
{
    CPosTable t(8);
    for (unsigned p : {100u, 200u, 300u})
        t.Append(p);
    bool changed = false;
    // Position 50 lies before the first entry, so no entry is in force: the result is -1 and the
    // cursor rests on the tail.
    EXPECT_EQ(t.Seek(50, &changed), -1);
    EXPECT_FALSE(changed);
    EXPECT_EQ(t.m_cursorIdx, t.m_tailIdx);
    // The entry in force is the last one at or before the position: 199 still belongs to slot 0,
    // 200 starts slot 1. The flag is raised only when the entry differs from that of the previous
    // call, so the order of the steps matters.
    struct { unsigned pos; int slot; bool changed; } steps[] = {
        {100, 0, true}, {150, 0, false}, {199, 0, false}, {200, 1, true}, {250, 1, false}, {900, 2, true},
        {901, 2, false}};
    for (const auto& st : steps) {
        changed = false;
        EXPECT_EQ(t.Seek(st.pos, &changed), st.slot) << st.pos;
        EXPECT_EQ(changed, st.changed) << st.pos;
    }
    changed = true;  // a caller forces a report
    // Slot 2 was already reported, so the flag stays true only because Seek never clears it. That
    // is also why the loop resets it before each step.
    EXPECT_EQ(t.Seek(901, &changed), 2);
    EXPECT_TRUE(changed);
}

TEST(PosTableTest, TruncateBeforeKeepsEntryInForce)
{
    CountingTable t(8);
    for (unsigned p : {50u, 80u, 120u})
        t.Append(p);
    // At 100 the entry from 80 is in force, so it is moved up to 100 instead of being released;
    // only 50 goes.
    EXPECT_TRUE(t.TruncateBefore(100));
    EXPECT_EQ(t.released, (std::vector<unsigned>{50}));
    EXPECT_EQ(positions(t), (std::vector<unsigned>{100, 120}));
    EXPECT_TRUE(t.TruncateBefore(10));  // nothing before
    EXPECT_EQ(positions(t), (std::vector<unsigned>{100, 120}));
    EXPECT_TRUE(t.TruncateBefore(500));  // the last entry stays in force
    EXPECT_EQ(positions(t), (std::vector<unsigned>{500}));
}

TEST(ChapterInfoTest, InsertKeepsOrderAndRefusesUsedPosition)
{
    CChapterInfo c(8);
    EXPECT_EQ(c.Insert(100, 1), 0);
    EXPECT_EQ(c.Insert(300, 3), 1);
    EXPECT_EQ(c.Insert(300, 9), -1);
    EXPECT_EQ(c.QueryTotalNumber(), 2);
    // Insert returns the slot it used: 200 takes slot 1 and the chapter at 300 shifts to slot 2
    // with its time.
    int s = c.Insert(200, 2);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(positions(c), (std::vector<unsigned>{100, 200, 300}));
    EXPECT_EQ(c.m_pChapterTable[1].time, 2);
    EXPECT_EQ(c.m_pChapterTable[1].bSeamless, 1);
    EXPECT_EQ(c.m_pChapterTable[1].bIsHidden, 0);
    EXPECT_EQ(c.m_pChapterTable[2].time, 3);
}

TEST(ChapterInfoTest, CutRangeMovesLaterChapters)
{
    CChapterInfo c(8);
    c.Insert(0, 0);
    c.Insert(150, 15);
    c.Insert(300, 30);
    // Removes 100 positions and 10 units of time. The chapter at 150 goes, and the one at 300
    // lands at 200 with time 30 - 10 = 20. It loses its seamless mark because the cut lies just
    // before it.
    EXPECT_TRUE(c.CutRange(100, 200, 10));
    ASSERT_EQ(positions(c), (std::vector<unsigned>{0, 200}));
    EXPECT_EQ(c.m_pChapterTable[c.m_tailIdx].bSeamless, 1);
    int s = c.Next(c.m_tailIdx);
    EXPECT_EQ(c.m_pChapterTable[s].time, 20);
    EXPECT_EQ(c.m_pChapterTable[s].bSeamless, 0);
}

TEST(ChapterInfoTest, CopyRangeWithoutRoomChangesNothing)
{
    CChapterInfo src(8), dst(4);
    for (unsigned p : {0u, 10u, 20u})
        src.Insert(p, int(p));
    dst.Insert(500, 50);
    // As start and end, unsigned(-1) means from the oldest chapter to the last. Three chapters are
    // needed but dst has only two free places, so the room must be checked before anything is
    // written.
    EXPECT_FALSE(src.CopyRange(&dst, unsigned(-1), unsigned(-1), 600, 60));
    EXPECT_EQ(positions(dst), (std::vector<unsigned>{500}));
    EXPECT_EQ(positions(src), (std::vector<unsigned>{0, 10, 20}));
}

TEST(ChapterInfoTest, CopyRangeFollowsDestinationEnd)
{
    CChapterInfo src(8);
    for (unsigned p : {0u, 100u, 200u})
        src.Insert(p, int(p / 10));
    // [150, -1) starts inside the chapter at 100: a leading chapter at the
    // destination's end, then the chapter at 200 translated from 150.
    CChapterInfo dst(8);
    dst.Insert(0, 0);
    // The chapter at 200 lands at 1000 + (200 - 150) = 1050 with time 40 + (20 - 15) = 45. The
    // leading chapter is not seamless, since it joins onto what dst already holds.
    ASSERT_TRUE(src.CopyRange(&dst, 150, unsigned(-1), 1000, 40, 15));
    ASSERT_EQ(positions(dst), (std::vector<unsigned>{0, 1000, 1050}));
    int lead = dst.Next(dst.m_tailIdx), next = dst.Next(lead);
    EXPECT_EQ(dst.m_pChapterTable[lead].time, 40);
    EXPECT_EQ(dst.m_pChapterTable[lead].bSeamless, 0);
    EXPECT_EQ(dst.m_pChapterTable[next].time, 45);
    EXPECT_EQ(dst.m_pChapterTable[next].bSeamless, 1);
    // Copying from the oldest chapter into an empty table starts seamless.
    CChapterInfo empty(8);
    // The end is exclusive, so the chapter at 200 stays out. The chapter at 100 lands at 7 + 100 =
    // 107 with time 3 + 10 = 13.
    ASSERT_TRUE(src.CopyRange(&empty, unsigned(-1), 200, 7, 3));
    EXPECT_EQ(positions(empty), (std::vector<unsigned>{7, 107}));
    EXPECT_EQ(empty.m_pChapterTable[empty.m_tailIdx].bSeamless, 1);
    EXPECT_EQ(empty.m_pChapterTable[empty.Next(empty.m_tailIdx)].time, 13);
}

TEST(StateMapTest, OverflowAndTruncateFreeData)
{
    // ASan reports a leak or a double free if the data is mishandled.
    CStateMap m(4);
    for (int i = 0; i < 4; ++i) {
        // The buffer lives for one pass only, so the table must keep its own copy for the later
        // checks to find 'b' and 'c'.
        char data[8] = {char('a' + i)};
        m.Insert(unsigned(i * 10), STATE_TYPE(i), data, sizeof data);
    }
    EXPECT_EQ(positions(m), (std::vector<unsigned>{10, 20, 30}));
    EXPECT_EQ(*static_cast<char*>(m.m_pStateMap[m.m_tailIdx].state), 'b');
    // The state from 20 is in force at 25, so it moves there with its data, while the one at 10 is
    // freed.
    m.TruncateBefore(25);
    EXPECT_EQ(positions(m), (std::vector<unsigned>{25, 30}));
    EXPECT_EQ(*static_cast<char*>(m.m_pStateMap[m.m_tailIdx].state), 'c');
}

TEST(StateMapTest, CutRangeHandsDataOver)
{
    CStateMap m(8);
    const char* names[] = {"zero", "one", "two"};
    unsigned pos[] = {0, 150, 300};
    // The length includes the terminating zero, which the string comparisons below rely on.
    for (int i = 0; i < 3; ++i)
        m.Insert(pos[i], STATE_TYPE(i), const_cast<char*>(names[i]), int(strlen(names[i]) + 1));
    m.Insert(400, 7, nullptr, 0);
    // A range without a state keeps the later states' data.
    ASSERT_TRUE(m.CutRange(160, 200));
    EXPECT_EQ(positions(m), (std::vector<unsigned>{0, 150, 260, 360}));
    EXPECT_STREQ(static_cast<char*>(m.m_pStateMap[2].state), "two");
    // Drops "one" at 150 and moves the later states down a slot and back by 100. The data pointer
    // of "two" must move along with its entry, and the state without data keeps its null pointer
    // and type.
    ASSERT_TRUE(m.CutRange(100, 200));
    EXPECT_EQ(positions(m), (std::vector<unsigned>{0, 160, 260}));
    EXPECT_STREQ(static_cast<char*>(m.m_pStateMap[1].state), "two");
    EXPECT_EQ(m.m_pStateMap[2].state, nullptr);
    EXPECT_EQ(m.m_pStateMap[2].type, 7);
}

TEST(StateMapTest, CopyRangeCopiesStateInForce)
{
    CStateMap src(8), dst(8);
    int v1 = 11, v2 = 22;
    src.Insert(0, 1, &v1, sizeof v1);
    src.Insert(100, 2, &v2, sizeof v2);
    // The state from 0 is in force at 50, so it opens the copy at 1000; the one at 100 follows at
    // 1000 + 50.
    ASSERT_TRUE(src.CopyRange(&dst, 50, unsigned(-1), 1000));
    ASSERT_EQ(positions(dst), (std::vector<unsigned>{1000, 1050}));
    EXPECT_EQ(*static_cast<int*>(dst.m_pStateMap[0].state), 11);
    EXPECT_EQ(*static_cast<int*>(dst.m_pStateMap[1].state), 22);
    // Each table frees its own data, so a shared pointer would be freed twice.
    EXPECT_NE(dst.m_pStateMap[1].state, src.m_pStateMap[1].state);
    // Two slots hold a single state, but the range needs two, so nothing at all is copied.
    CStateMap tiny(2);
    EXPECT_FALSE(src.CopyRange(&tiny, 50, unsigned(-1), 0));
    EXPECT_EQ(tiny.QueryTotalNumber(), 0);
}

}  // namespace editing_info_test
