// The time map of a recording: binding, encoding, linear and ring growth,
// future entries and index steps.
#include "ifo_fixture.h"

namespace general_ifo_test {

TEST_F(IfoTest, InitClearsContextAndStartsAtZero)
{
    init(false, 1234);
    EXPECT_EQ(ctx_->unitsInBuffer, 1234u);
    EXPECT_EQ(ctx_->headPos | ctx_->tailPos | ctx_->publishedPos | ctx_->recordElapsedSeconds, 0u);
    EXPECT_EQ(w_.GetTotalEntryNumber(), 0u);
    EXPECT_EQ(span(0).first, 0u);
    EXPECT_EQ(ctx_->absTMAPBlocks[1], nullptr);
    EXPECT_EQ(w_.GetTMAPTimeUnit(), TMAP_TIME_UNIT_MS);
    EXPECT_EQ(w_.GetUserValue(), -1);
}

TEST_F(IfoTest, InitAndAttachRefuseWhatTheyCannotUse)
{
    CGeneralIFO o;
    std::string out = console([&] {
        EXPECT_FALSE(o.Init(ctx_, sizeof(IFO_CONTEXT), &mutex_, true, CIRCULAR_MIN_UNITS - 1));
        // A context size other than that of IFO_CONTEXT is refused, whether it is 616 or 4 bytes
        // too many; the ring above is one unit short of the smallest. A refusal leaves the object
        // unbound.
        EXPECT_FALSE(o.Init(ctx_, 616, &mutex_, false, 0));
        EXPECT_FALSE(o.Attach(ctx_, sizeof(IFO_CONTEXT) + 4, &mutex_));
    });
    EXPECT_EQ(o.m_pIFOContext, nullptr);
    EXPECT_NE(out.find("refused"), std::string::npos);
    init(true, CIRCULAR_MIN_UNITS);
    EXPECT_EQ(ctx_->unitsInBuffer, 0x1E00u);
    EXPECT_TRUE(ctx_->bCircular);
}

// An entry stores lengths below 512 exactly and longer ones in steps of 16, up to 511 * 16 = 8176.
// What is cut off goes to the next entry: 515 is stored as 512, and the 3 left make the next 10
// units 13. For 9000 the rest is 824, so the next is 834, stored as 832.
TEST_F(IfoTest, EntryEncoding)
{
    struct Case {
        unsigned units, decoded;
        bool warns;
        unsigned next;  // the next entry of 10 units, with the carried remainder
    } cases[] = {{0, 0, false, 10},      {511, 511, false, 10},   {512, 512, false, 10},
                 {515, 512, false, 13},  {8191, 8176, false, 25}, {9000, 8176, true, 832}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        CGeneralIFO o;
        quiet([&] { ASSERT_TRUE(o.Init(ctx_, sizeof(IFO_CONTEXT), &mutex_, false, 0)); });
        std::string out = console([&] {
            o.AdvanceHead(c.units);
            o.AddNewEntryToTMAP(true);
        });
        EXPECT_EQ(out.find("WARNING: DTV TMAP Relative Entry Max-out (diff = 9000) !!!\n") != std::string::npos,
                  c.warns);
        EXPECT_EQ(o.GetRelativeEntry(0, 0), c.decoded);
        EXPECT_EQ(length(0, &o), c.decoded);
        EXPECT_EQ(o.GetPublishedPos(), c.decoded);
        EXPECT_EQ(ctx_->headPos - ctx_->lastTMapEntryPos, c.units - c.decoded);
        entry(10, true, &o);
        EXPECT_EQ(length(1, &o), c.next);
        CGeneralIFO::context_destructor(ctx_, sizeof(IFO_CONTEXT));
    }
}

TEST_F(IfoTest, NewRowStartsAtExactWritePosition)
{
    init(false);
    entries(63, 512);
    // The 64th entry completes the row. The next row records its start as the exact 63 * 512 + 515
    // = 32771, so the 3 units cut from this entry are not carried over as they would be within a
    // row; entry 63 ends short of that.
    entry(515);  // coarse: 3 units left over
    EXPECT_EQ(ctx_->idxRec.abs, 1u);
    EXPECT_EQ(ctx_->absTMAPBlocks[0][1], 63u * 512 + 515);
    EXPECT_EQ(span(64).first, 63u * 512 + 515);
    EXPECT_EQ(ctx_->lastTMapEntryPos, ctx_->headPos);
    EXPECT_LT(span(63).second, span(64).first);  // coarse rounding left a gap
}

TEST_F(IfoTest, LinearMapEntersNextBlockAndStopsWhenFull)
{
    init(false);
    // A block holds 1024 rows of 64 entries, so this is its last entry, number 65535, and closing
    // it must open block 1 with tables of its own. The elapsed seconds are set to match.
    ctx_->idxRec = {0, 1023, 63};
    ctx_->recordElapsedSeconds = 65535;
    entry(7);
    EXPECT_EQ(ctx_->idxRec.blk, 1u);
    EXPECT_EQ(ctx_->idxRec.abs | ctx_->idxRec.rtv, 0u);
    ASSERT_NE(ctx_->absTMAPBlocks[1], nullptr);
    EXPECT_NE(ctx_->rtvTMAPBlocks[1], nullptr);
    EXPECT_NE(ctx_->rtvTMAPExtra[1], nullptr);
    EXPECT_NE(ctx_->rtvTMAPUnit[1], nullptr);
    unsigned pos = 0;
    EXPECT_TRUE(w_.TimeToPosition(65536, &pos));
    EXPECT_EQ(pos, 7u);
    // Block 31's last entry is never closed: the map is full.
    TMAP_INDEX saved = ctx_->idxRec;
    // Number 32 * 65536 - 1 = 2097151, the last one the map can address. The head may still
    // advance, but no entry is added.
    ctx_->idxRec = {31, 1023, 63};
    uint32_t elapsed = ctx_->recordElapsedSeconds;
    std::string out = console([&] {
        w_.AdvanceHead(5);
        w_.AddNewEntryToTMAP(true);
    });
    EXPECT_NE(out.find("2097151"), std::string::npos);
    EXPECT_EQ(ctx_->recordElapsedSeconds, elapsed);
    EXPECT_EQ(ctx_->idxRec.blk, 31u);
    ctx_->idxRec = saved;
}

TEST_F(IfoTest, RingDropsTailRowWhenRecordingReachesIt)
{
    init(true);
    ctx_->idxRec = {0, 1023, 63};
    // Recording is about to wrap from row 1023 to row 0, where the tail still stands at entry 10.
    // Its entries 10 to 63 go, 54 in all, so the 100 seconds become 101 - 54 = 47. The tail and
    // play indexes move to row 1, whose start is 777; the read index, in row 5, is not touched.
    // The state set at 700 still holds at the new tail, so its position becomes 777.
    ctx_->idxTail = {0, 0, 10};
    ctx_->idxPlay = {0, 0, 20};
    ctx_->idxRead = {0, 5, 0};
    ctx_->recordElapsedSeconds = 65535;
    ctx_->secondsRecordedInBuffer = 100;
    ctx_->absTMAPBlocks[0][1] = 777;
    ctx_->headPos = ctx_->lastTMapEntryPos = 900;
    ctx_->pStateMap->Insert(700, 1, nullptr, 0);
    ctx_->pStateMap->Insert(800, 2, nullptr, 0);
    entry(20);
    EXPECT_EQ(ctx_->secondsRecordedInBuffer, 101u - 54);
    EXPECT_EQ(ctx_->idxTail.abs, 1u);
    EXPECT_EQ(ctx_->idxTail.rtv, 0u);
    EXPECT_EQ(ctx_->tailPos, 777u);
    EXPECT_EQ(ctx_->idxPlay.abs, 1u);
    EXPECT_EQ(ctx_->idxPlay.rtv, 0u);
    EXPECT_EQ(ctx_->idxRead.abs, 5u);
    EXPECT_EQ(ctx_->pStateMap->m_pPosTable[ctx_->pStateMap->m_tailIdx], 777u);
    EXPECT_EQ(ctx_->absTMAPBlocks[0][0], 920u);  // the new row starts at the head
}

TEST_F(IfoTest, RingTailFollowsOverwrittenData)
{
    init(true);  // 7680 units usable
    ctx_->pStateMap->Insert(0, 1, nullptr, 0);
    ctx_->pStateMap->Insert(250, 2, nullptr, 0);
    ctx_->pChapterInfo->Insert(0, 0);
    ctx_->pChapterInfo->Insert(250, 2);
    entries(76, 100);
    int e, t, u, b;
    w_.GetBufferStatus(&e, &t, &u, &b);
    EXPECT_EQ(t, 76);
    EXPECT_EQ(u, 7600);
    // The head reaches 7850, which overwrites the first 7850 - 7680 = 170 units. The tail goes to
    // the next entry start, 200, dropping 2 of 76 entries, and the table records from 0 move up to
    // 200 while those at 250 stay.
    quiet([&] { w_.AdvanceHead(250); });
    EXPECT_EQ(ctx_->tailPos, 200u);
    EXPECT_EQ(ctx_->idxTail.rtv, 2u);
    EXPECT_EQ(ctx_->secondsRecordedInBuffer, 74u);
    for (const CPosTable* tab : {static_cast<CPosTable*>(ctx_->pStateMap), static_cast<CPosTable*>(ctx_->pChapterInfo)}) {
        EXPECT_EQ(tab->m_pPosTable[tab->m_tailIdx], 200u);
        EXPECT_EQ(tab->QueryTotalNumber(), 2);
    }
    w_.GetBufferStatus(&e, &t, &u, &b);
    EXPECT_EQ(e, 76);
    EXPECT_EQ(t, 74);
    EXPECT_EQ(u, 7680);
    EXPECT_EQ(b, 7680);
    // Far more data than the ring without an entry: the tail stops at the
    // entry being recorded.
    quiet([&] { w_.AdvanceHead(100000); });
    EXPECT_EQ(ctx_->idxTail.rtv, ctx_->idxRec.rtv);
    EXPECT_EQ(ctx_->secondsRecordedInBuffer, 0u);
}

TEST_F(IfoTest, FutureEntriesWaitForTheirData)
{
    init(false);
    w_.CreateFutureTMAP();
    // Queues the lengths of entries whose data has not arrived; AdvanceHead closes them in order
    // as the head catches up.
    w_.BackupTMAP(100);
    w_.BackupTMAP(600);
    w_.BackupTMAP(50);
    quiet([&] { w_.AdvanceHead(99); });
    EXPECT_EQ(w_.GetRecordElapsedSeconds(), 0u);
    quiet([&] { w_.AdvanceHead(1); });
    EXPECT_EQ(w_.GetRecordElapsedSeconds(), 1u);
    EXPECT_EQ(w_.GetPublishedPos(), 100u);
    quiet([&] { w_.AdvanceHead(650); });  // 600, stored as 592 with 8 carried
    EXPECT_EQ(w_.GetRecordElapsedSeconds(), 2u);
    quiet([&] { w_.AdvanceHead(8); });  // 50 + 8
    EXPECT_EQ(w_.GetRecordElapsedSeconds(), 3u);
    // The stored lengths add up to 100 + 592 + 58 = 750, the last entry position, although the
    // head has gone on to 758.
    EXPECT_EQ(length(0), 100u);
    EXPECT_EQ(length(1), 592u);
    EXPECT_EQ(length(2), 58u);
    EXPECT_EQ(ctx_->lastTMapEntryPos, 750u);
    EXPECT_EQ(w_.GetPublishedPos(), 750u);
    w_.CloseRecord();
    EXPECT_EQ(w_.m_pFutureTMAP, nullptr);
    EXPECT_EQ(w_.GetPublishedPos(), 0xFFFFFFFFu);
}

TEST_F(IfoTest, MoveIndexStopsAtRecordIndexAndMapStart)
{
    init(false);
    // The record index is now 70 (row 1, entry 6). It is not a valid target, not even for a move
    // of 0, so 69 + 1 fails, while 62 + 2 succeeds by crossing into row 1. A failed move leaves
    // the index as it was.
    entries(70, 3);
    struct Case {
        TMAP_INDEX from;
        int count;
        bool ok;
        unsigned to;
    } cases[] = {{{0, 1, 5}, 1, false, 69}, {{0, 0, 0}, -1, false, 0}, {{0, 1, 0}, -1, true, 63},
                 {{0, 0, 62}, 2, true, 64}, {{0, 1, 6}, 0, false, 70}, {{0, 0, 5}, 70, false, 5}};
    for (const Case& c : cases) {
        TMAP_INDEX i = c.from;
        EXPECT_EQ(w_.MoveIndex(&i, c.count), c.ok) << w_.EntryNumber(&c.from) << " " << c.count;
        EXPECT_EQ(w_.EntryNumber(&i), c.ok ? c.to : w_.EntryNumber(&c.from));
    }
}

}  // namespace general_ifo_test
