/*
 * Maintains the time map of a recording, which turns a second into a position in the stream, in a
 * context shared by the objects bound to it. Rows of entries start at an absolute position, and
 * each entry stores only the length of its second. AddNewEntryToTMAP closes a second at the
 * current head; alternatively BackupTMAP queues lengths that AdvanceHead turns into entries once
 * enough data has arrived. Both ways end in CloseEntry, which steps idxRec, the entry being
 * recorded. Init or Attach has to succeed before the other calls, and a ring also moves its tail,
 * taking chapters and states along.
 */
#include "filestore/GeneralIFO.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "filestore/ifo_md5.h"
#include "platform/board_assert.h"

#define IFO_ASSERT(cond) BOARD_ASSERT(cond, "GeneralIFO")

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
// An entry has nine bits for its value, a byte plus an extra bit, so lengths below 512 are stored
// exactly and longer ones in steps of 16.
constexpr unsigned kFineLimit = 512;
// The longest length that fits: 8191 / 16 is 511, the highest nine-bit value.
constexpr unsigned kCoarseMax = 0x1FFF;

bool same_index(const TMAP_INDEX& a, const TMAP_INDEX& b)
{
    return a.blk == b.blk && a.abs == b.abs && a.rtv == b.rtv;
}

// Entry number within block 0 of a ring.
uint32_t ring_entry(const TMAP_INDEX& i)
{
    return i.abs * TMAP_ENTRIES_PER_ROW + i.rtv;
}

uint32_t next_row(uint32_t row)
{
    return row + 1 == TMAP_ROWS_PER_BLOCK ? 0 : row + 1;
}

bool bit(const uint8_t* bits, unsigned k)
{
    return (bits[k / 8] >> (k % 8)) & 1;
}

void set_bit(uint8_t* bits, unsigned k, bool on)
{
    if (on)
        bits[k / 8] |= uint8_t(1u << (k % 8));
    else
        bits[k / 8] &= uint8_t(~(1u << (k % 8)));
}

}  // namespace

CGeneralIFO::CGeneralIFO()
    : m_pIFOContext(nullptr), m_pMutex(nullptr), m_pFutureTMAP(nullptr), m_playStartPos(0), m_playEndPos(0),
      m_playTime(0), m_readStartPos(0), m_readEndPos(0), m_readRate(0), m_futureCarry(0), m_userValue(-1)
{
}

CGeneralIFO::~CGeneralIFO()
{
    // Only the queue belongs to this object; the bound context and mutex are left alone because
    // other objects may share them.
    delete m_pFutureTMAP;
}

// ---- binding -----------------------------------------------------------------------

void CGeneralIFO::context_destructor(void* context, int size)
{
    if (context == nullptr || size != int(sizeof(IFO_CONTEXT))) {
        printf("GeneralIFO: context of %d bytes is no IFO context, left alone\n", size);
        return;
    }
    auto* c = static_cast<IFO_CONTEXT*>(context);
    // Blocks are allocated in order up to the one being recorded, so the walk can end there. In a
    // ring that is block 0 alone.
    for (uint32_t b = 0; b <= c->idxRec.blk && b < uint32_t(MAX_TMAP_BLOCKS); ++b) {
        delete[] c->absTMAPBlocks[b];
        delete[] c->rtvTMAPBlocks[b];
        delete[] c->rtvTMAPExtra[b];
        delete[] c->rtvTMAPUnit[b];
        c->absTMAPBlocks[b] = nullptr;
        c->rtvTMAPBlocks[b] = nullptr;
        c->rtvTMAPExtra[b] = nullptr;
        c->rtvTMAPUnit[b] = nullptr;
    }
    delete c->pChapterInfo;
    delete c->pStateMap;
    c->pChapterInfo = nullptr;
    c->pStateMap = nullptr;
}

bool CGeneralIFO::Bind(void* context, int size, osal_mutex_t* mutex)
{
    // The size is the only sign that the memory is an IFO_CONTEXT. A refusal leaves an earlier
    // binding unchanged.
    if (context == nullptr || mutex == nullptr || size != int(sizeof(IFO_CONTEXT))) {
        printf("GeneralIFO: refused a context of %d bytes (an IFO context has %d)\n", size,
               int(sizeof(IFO_CONTEXT)));
        return false;
    }
    m_pIFOContext = static_cast<IFO_CONTEXT*>(context);
    m_pMutex = mutex;
    return true;
}

// Creates only the arrays a block still lacks, so a repeated call keeps existing entries. New
// arrays start zeroed, and the two flag arrays hold one bit per entry.
void CGeneralIFO::AllocateBlock(unsigned blk)
{
    IFO_CONTEXT* c = m_pIFOContext;
    if (c->absTMAPBlocks[blk] == nullptr)
        c->absTMAPBlocks[blk] = new uint32_t[TMAP_ROWS_PER_BLOCK]();
    if (c->rtvTMAPBlocks[blk] == nullptr)
        c->rtvTMAPBlocks[blk] = new uint8_t[TMAP_ENTRIES_PER_BLOCK]();
    if (c->rtvTMAPExtra[blk] == nullptr)
        c->rtvTMAPExtra[blk] = new uint8_t[TMAP_ENTRIES_PER_BLOCK / 8]();
    if (c->rtvTMAPUnit[blk] == nullptr)
        c->rtvTMAPUnit[blk] = new uint8_t[TMAP_ENTRIES_PER_BLOCK / 8]();
}

bool CGeneralIFO::Init(void* context, int size, osal_mutex_t* mutex, bool bCircular, unsigned unitsInBuffer)
{
    if (bCircular && unitsInBuffer < CIRCULAR_MIN_UNITS) {
        printf("GeneralIFO: refused a ring of %u units (at least %u)\n", unitsInBuffer, CIRCULAR_MIN_UNITS);
        return false;
    }
    if (!Bind(context, size, mutex))
        return false;
    // AdvanceHead compares against this reduced size, so the tail starts to move
    // CIRCULAR_RESERVE_UNITS before the buffer is really full.
    if (bCircular)
        unitsInBuffer -= CIRCULAR_RESERVE_UNITS;
    Lock();
    IFO_CONTEXT* c = m_pIFOContext;
    // Clearing has to come before AllocateBlock, which takes any non-null pointer for an existing
    // array. It also forgets all earlier pointers, so a context already in use goes through Attach
    // instead.
    memset(c, 0, sizeof *c);  // the open-file table hands the memory over uncleared
    c->bCircular = bCircular;
    c->TMAPTimeUnit = TMAP_TIME_UNIT_MS;
    c->unitsInBuffer = unitsInBuffer;
    AllocateBlock(0);
    c->pChapterInfo = new CChapterInfo(IFO_CHAPTER_CAPACITY);
    c->pStateMap = new CStateMap(IFO_STATE_CAPACITY);
    Unlock();
    return true;
}

bool CGeneralIFO::Attach(void* context, int size, osal_mutex_t* mutex)
{
    if (!Bind(context, size, mutex))
        return false;
    // The tables belong to the context and are created under the lock, so two objects attaching at
    // once cannot both create them. The queue made afterwards belongs to this object alone.
    Lock();
    if (m_pIFOContext->pChapterInfo == nullptr)
        m_pIFOContext->pChapterInfo = new CChapterInfo(IFO_CHAPTER_CAPACITY);
    if (m_pIFOContext->pStateMap == nullptr)
        m_pIFOContext->pStateMap = new CStateMap(IFO_STATE_CAPACITY);
    Unlock();
    if (m_pFutureTMAP == nullptr)
        m_pFutureTMAP = new CPosTable(MAX_NUM_OF_BACKUP_TMAP);
    return true;
}

void CGeneralIFO::CreateFutureTMAP()
{
    delete m_pFutureTMAP;
    m_pFutureTMAP = new CPosTable(MAX_NUM_OF_BACKUP_TMAP);
}

// ---- entries -----------------------------------------------------------------------

unsigned CGeneralIFO::GetRelativeEntry(unsigned blk, unsigned entry) const
{
    const IFO_CONTEXT* c = m_pIFOContext;
    // Reverses SetRelativeEntry: a byte of 44 with the extra bit set is 300, or 4800 units if the
    // unit bit is set too.
    unsigned v = c->rtvTMAPBlocks[blk][entry] + (bit(c->rtvTMAPExtra[blk], entry) ? 256u : 0u);
    return bit(c->rtvTMAPUnit[blk], entry) ? v * 16 : v;
}

// The value must be below 512, and already divided by 16 when unit is true.
void CGeneralIFO::SetRelativeEntry(unsigned blk, unsigned entry, bool unit, unsigned value)
{
    IFO_CONTEXT* c = m_pIFOContext;
    c->rtvTMAPBlocks[blk][entry] = uint8_t(value % 256);
    set_bit(c->rtvTMAPExtra[blk], entry, value >= 256);
    set_bit(c->rtvTMAPUnit[blk], entry, unit);
}

unsigned CGeneralIFO::EntryNumber(const TMAP_INDEX* idx) const
{
    return idx->blk * TMAP_ENTRIES_PER_BLOCK + idx->abs * TMAP_ENTRIES_PER_ROW + idx->rtv;
}

// Adds up the lengths before the entry within its row, starting from the row's absolute position,
// so a lookup never reads more than one row. The span runs from the entry's start to the start of
// the next.
void CGeneralIFO::GetIndexSpan(unsigned span[2], const TMAP_INDEX* idx) const
{
    unsigned row = idx->abs * TMAP_ENTRIES_PER_ROW;
    unsigned start = m_pIFOContext->absTMAPBlocks[idx->blk][idx->abs];
    for (unsigned i = 0; i < idx->rtv; ++i)
        start += GetRelativeEntry(idx->blk, row + i);
    span[0] = start;
    span[1] = start + GetRelativeEntry(idx->blk, row + idx->rtv);
}

bool CGeneralIFO::LinearMapFull() const
{
    if (m_pIFOContext->bCircular || EntryNumber(&m_pIFOContext->idxRec) < TMAP_MAX_LINEAR_ENTRIES)
        return false;
    printf("GeneralIFO: the time map holds %u entries, no more are added\n", TMAP_MAX_LINEAR_ENTRIES);
    return true;
}

// Stores the value of the entry at idxRec and steps idxRec; a new row starts
// at rowStart.
void CGeneralIFO::CloseEntry(unsigned value, bool unit, unsigned rowStart, bool future)
{
    IFO_CONTEXT* c = m_pIFOContext;
    // A reference, so stepping r moves the context's own recording index.
    TMAP_INDEX& r = c->idxRec;
    unsigned k = r.abs * TMAP_ENTRIES_PER_ROW + r.rtv;
    SetRelativeEntry(r.blk, k, unit, value);
    printf("%sTMAP (%ds) R..[%d][%d] = 0x%X (%d * 2K)\n", future ? "Future " : "", int(c->recordElapsedSeconds),
           int(r.blk), int(k), value, int(GetRelativeEntry(r.blk, k)));
    if (++r.rtv < TMAP_ENTRIES_PER_ROW)
        return;
    r.rtv = 0;
    if (++r.abs == TMAP_ROWS_PER_BLOCK) {
        r.abs = 0;
        if (!c->bCircular) {
            r.blk += 1;
            IFO_ASSERT(m_pIFOContext->idxRec.blk < MAX_TMAP_BLOCKS);
            AllocateBlock(r.blk);
        }
    }
    // The ring has come round to the tail's row, which is about to be overwritten. Its remaining
    // entries leave the second count, the tail moves to the next row, and play or read indexes
    // standing in the lost row move with it.
    if (c->bCircular && r.abs == c->idxTail.abs) {
        c->secondsRecordedInBuffer -= TMAP_ENTRIES_PER_ROW - c->idxTail.rtv;
        c->idxTail = TMAP_INDEX{0, next_row(r.abs), 0};
        c->tailPos = c->absTMAPBlocks[0][c->idxTail.abs];
        TruncateTables();
        for (TMAP_INDEX* cur : {&c->idxPlay, &c->idxRead})
            if (cur->abs == r.abs)
                *cur = TMAP_INDEX{0, next_row(r.abs), 0};
    }
    // Each row starts at the exact position, so rounding left over from coarse entries cannot
    // build up beyond one row.
    c->absTMAPBlocks[r.blk][r.abs] = rowStart;
    c->lastTMapEntryPos = rowStart;
    if (future)
        m_futureCarry = 0;  // the row starts at the exact position: nothing left to carry
    printf("%sTMAP (%ds) ABS[%d][%d] = %d\n", future ? "Future " : "", int(c->recordElapsedSeconds), int(r.blk),
           int(r.abs), int(c->headPos));
}

void CGeneralIFO::AddNewEntryToTMAP(bool publish)
{
    Lock();
    IFO_CONTEXT* c = m_pIFOContext;
    if (LinearMapFull()) {
        Unlock();
        return;
    }
    // The elapsed count and idxRec have to advance together, because TimeToIndex finds a ring
    // entry by counting back from idxRec.
    c->recordElapsedSeconds += 1;
    c->secondsRecordedInBuffer += 1;
    unsigned d = c->headPos - c->lastTMapEntryPos;
    unsigned value;
    bool unit = d >= kFineLimit;
    if (!unit) {
        value = d;
        c->lastTMapEntryPos = c->headPos;
    } else {
        if (d > kCoarseMax) {
            printf("WARNING: DTV TMAP Relative Entry Max-out (diff = %d) !!!\n", int(d));
            d = kCoarseMax;
        }
        value = d / 16;
        // Advances only by what was stored, so the rest falls to the next entry: 1000 units are
        // stored as 62 steps, or 992, and 8 remain. The excess of a clamped length carries over in
        // the same way.
        c->lastTMapEntryPos += value * 16;
    }
    CloseEntry(value, unit, c->headPos, false);
    if (publish)
        c->publishedPos = c->lastTMapEntryPos;
    Unlock();
}

void CGeneralIFO::AddFutureEntryToTMAP(unsigned length)
{
    Lock();
    IFO_CONTEXT* c = m_pIFOContext;
    if (LinearMapFull()) {
        Unlock();
        return;
    }
    c->recordElapsedSeconds += 1;
    c->secondsRecordedInBuffer += 1;
    // The end follows from the queued length and not from headPos, which may already be further on
    // when the entry is made.
    unsigned newPos = c->lastTMapEntryPos + length;
    unsigned value;
    bool unit = length >= kFineLimit;
    if (!unit) {
        value = length;
        c->lastTMapEntryPos = newPos;
        m_futureCarry = 0;
    } else {
        // Starts from the length before clamping, so the excess is carried too: 9000 units store
        // 8176 and carry 824 into the next need.
        m_futureCarry = length;
        if (length > kCoarseMax) {
            printf("WARNING: DTV TMAP Relative Entry Max-out (diff = %d) !!!\n", int(length));
            length = kCoarseMax;
        }
        value = length / 16;
        c->lastTMapEntryPos += value * 16;
        m_futureCarry -= value * 16;
    }
    // The carry has to be settled before this call, since CloseEntry resets it when a new row
    // begins at newPos.
    CloseEntry(value, unit, newPos, true);
    c->publishedPos = c->lastTMapEntryPos;
    Unlock();
}

void CGeneralIFO::BackupTMAP(unsigned length)
{
    IFO_ASSERT(m_pFutureTMAP);
    // The table serves as a plain first-in, first-out queue of lengths here, so its values need
    // not ascend and the position searches do not apply.
    m_pFutureTMAP->Append(length);
    IFO_ASSERT(m_pFutureTMAP->QueryTotalNumber() <= MAX_NUM_OF_BACKUP_TMAP);
}

void CGeneralIFO::AdvanceHead(unsigned units)
{
    Lock();
    IFO_CONTEXT* c = m_pIFOContext;
    c->headPos += units;
    if (m_pFutureTMAP != nullptr) {
        unsigned avail = c->headPos - c->lastTMapEntryPos;
        // One large advance may complete several queued seconds. AddFutureEntryToTMAP takes the
        // lock again inside this loop, so the lock must allow nesting by the same thread.
        while (m_pFutureTMAP->QueryTotalNumber() > 0) {
            unsigned oldest = m_pFutureTMAP->m_pPosTable[m_pFutureTMAP->m_tailIdx];
            unsigned need = oldest + m_futureCarry;
            if (avail < need)
                break;
            AddFutureEntryToTMAP(need);
            avail -= oldest;
            m_pFutureTMAP->m_tailIdx = m_pFutureTMAP->Next(m_pFutureTMAP->m_tailIdx);
        }
    }
    // The ring overwrote its oldest data: the tail follows, an entry at a
    // time, but never onto the entry being recorded.
    while (c->bCircular && c->headPos - c->tailPos >= c->unitsInBuffer && !same_index(c->idxTail, c->idxRec)) {
        c->tailPos += GetRelativeEntry(0, ring_entry(c->idxTail));
        c->secondsRecordedInBuffer -= 1;
        if (++c->idxTail.rtv == TMAP_ENTRIES_PER_ROW) {
            c->idxTail.rtv = 0;
            c->idxTail.abs = next_row(c->idxTail.abs);
            // The row's absolute start replaces the running sum, which may have fallen short
            // through rounding.
            c->tailPos = c->absTMAPBlocks[0][c->idxTail.abs];
        }
        TruncateTables();
    }
    Unlock();
}

// Lengths still queued are dropped without becoming entries. Afterwards AdvanceHead skips the
// queue, and BackupTMAP asserts until Attach or CreateFutureTMAP makes a new one.
void CGeneralIFO::CloseRecord()
{
    Lock();
    m_pIFOContext->publishedPos = kNone;
    Unlock();
    m_futureCarry = 0;
    delete m_pFutureTMAP;
    m_pFutureTMAP = nullptr;
}

// Has to follow each change of tailPos, with the lock held, so that no chapter or state lies
// before the oldest data.
int CGeneralIFO::TruncateTables()
{
    m_pIFOContext->pStateMap->TruncateBefore(m_pIFOContext->tailPos);
    return m_pIFOContext->pChapterInfo->TruncateBefore(m_pIFOContext->tailPos);
}

void CGeneralIFO::TimeToIndex(unsigned time, unsigned* position, unsigned* outTime, unsigned* rate,
                              unsigned span[2], unsigned readSpan[2], TMAP_INDEX* index,
                              TMAP_INDEX* indexCopy) const
{
    if (!position || !outTime || !rate || !span || !readSpan || !index || !indexCopy)
        return;
    const IFO_CONTEXT* c = m_pIFOContext;
    TMAP_INDEX i{};
    unsigned entry;
    if (c->bCircular) {
        // A ring has no fixed entry for a time, so it is counted back from the recording entry.
        // With 105 seconds elapsed and idxRec at entry 5, time 95 is 10 back and wraps to the
        // fifth entry from the block's end.
        unsigned back = c->recordElapsedSeconds - time;
        unsigned n = ring_entry(c->idxRec);
        entry = n - back + (n < back ? TMAP_ENTRIES_PER_BLOCK : 0);
        entry %= TMAP_ENTRIES_PER_BLOCK;
    } else {
        i.blk = time / TMAP_ENTRIES_PER_BLOCK;
        entry = time % TMAP_ENTRIES_PER_BLOCK;
        // A time past the allocated blocks has no entry: nothing is done.
        if (i.blk >= uint32_t(MAX_TMAP_BLOCKS) || c->absTMAPBlocks[i.blk] == nullptr)
            return;
    }
    *outTime = time;
    i.abs = entry / TMAP_ENTRIES_PER_ROW;
    i.rtv = entry % TMAP_ENTRIES_PER_ROW;
    *index = i;
    GetIndexSpan(span, &i);
    *position = span[0];
    *indexCopy = i;
    *rate = 0;
    readSpan[0] = readSpan[1] = 0;
}

unsigned CGeneralIFO::StartOf(unsigned time) const
{
    // The preset 0 is what the caller gets when TimeToIndex finds no block for the time.
    unsigned pos = 0, t = 0, rate = 0, span[2] = {0, 0}, rs[2];
    TMAP_INDEX a{}, b{};
    TimeToIndex(time, &pos, &t, &rate, span, rs, &a, &b);
    return pos;
}

// Steps a copy and writes it back only on success, so a failed move leaves the caller's index as
// it was. An index at the recording entry is refused even for a count of 0.
bool CGeneralIFO::MoveIndex(TMAP_INDEX* index, int count) const
{
    const IFO_CONTEXT* c = m_pIFOContext;
    const TMAP_INDEX& rec = c->idxRec;
    if (same_index(*index, rec))
        return false;
    TMAP_INDEX i = *index;
    for (; count > 0; --count) {
        if (++i.rtv == TMAP_ENTRIES_PER_ROW) {
            i.rtv = 0;
            if (++i.abs == TMAP_ROWS_PER_BLOCK) {
                i.abs = 0;
                if (!c->bCircular) {
                    unsigned bIdx = ++i.blk;
                    IFO_ASSERT(bIdx <= m_pIFOContext->idxRec.blk);
                }
            }
        }
        if (same_index(i, rec))
            return false;
    }
    for (; count < 0; ++count) {
        if (i.rtv > 0) {
            --i.rtv;
            continue;
        }
        // Borrows from the row before: one step back from row 2, entry 0 is the last entry of row
        // 1.
        i.rtv = TMAP_ENTRIES_PER_ROW - 1;
        if (i.abs > 0) {
            --i.abs;
        } else {
            i.abs = TMAP_ROWS_PER_BLOCK - 1;
            if (!c->bCircular) {
                if (i.blk == 0)
                    return false;
                --i.blk;
            }
        }
        // Stepping back into the row being recorded means the walk has gone right round the ring.
        // The test is needed only on a change of row.
        if (i.abs == rec.abs && i.blk == rec.blk)
            return false;
    }
    *index = i;
    return true;
}
