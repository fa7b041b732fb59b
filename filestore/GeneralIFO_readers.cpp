// Readers, values, chapters, states, signature and dump of the general IFO.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "filestore/GeneralIFO.h"
#include "filestore/ifo_md5.h"
#include "platform/board_assert.h"
#include "platform/osal_guard.h"

// Answers queries about a recording's time map, steers its reader cursors, and maintains the
// chapter and state tables that go with it. A seek turns a time into a position and places the
// shared idxPlay and idxRead cursors; GetPlayTime and GetReadRate then step those cursors entry by
// entry, while the span of the entry last reached is cached in the calling object. Chapter calls
// turn a chapter number into a table slot and report through GetChapterBySlot. The signature and
// the dump walk the same tables, from the first block up to the record index idxRec.
#define IFO_ASSERT(cond) BOARD_ASSERT(cond, "GeneralIFO")

namespace {

// Plays two parts: in publishedPos it marks a recording that is closed, and as a boundary it means
// that nothing follows. Being the largest 32-bit value, it drops out of "smaller than" tests
// without a special case.
constexpr uint32_t kNone = 0xFFFFFFFFu;

}  // namespace

// ---- values ------------------------------------------------------------------------

int CGeneralIFO::GetPreambleLength()
{
    OsalMutexGuard g(m_pMutex);
    return m_pIFOContext->preambleLength;
}

void CGeneralIFO::SetPreambleLength(int length)
{
    OsalMutexGuard g(m_pMutex);
    m_pIFOContext->preambleLength = length;
}

int CGeneralIFO::GetTMAPTimeUnit()
{
    OsalMutexGuard g(m_pMutex);
    return m_pIFOContext->TMAPTimeUnit;
}

uint32_t CGeneralIFO::GetPublishedPos()
{
    OsalMutexGuard g(m_pMutex);
    return m_pIFOContext->publishedPos;
}

uint32_t CGeneralIFO::GetRecordElapsedSeconds()
{
    OsalMutexGuard g(m_pMutex);
    return m_pIFOContext->recordElapsedSeconds;
}

uint32_t CGeneralIFO::GetTotalEntryNumber()
{
    OsalMutexGuard g(m_pMutex);
    // In a linear map idxRec stands at the slot to be filled next, so its entry number equals the
    // count of finished entries.
    return EntryNumber(&m_pIFOContext->idxRec);
}

uint32_t CGeneralIFO::GetHeadPos()
{
    OsalMutexGuard g(m_pMutex);
    return m_pIFOContext->headPos;
}

// Each output may be null. A linear recording has no fixed buffer, so its head position serves as
// both the used and the total units.
void CGeneralIFO::GetBufferStatus(int* elapsed, int* bufferedTime, int* bufferedUnits, int* bufferUnits)
{
    OsalMutexGuard g(m_pMutex);
    const IFO_CONTEXT* c = m_pIFOContext;
    int e = int(c->recordElapsedSeconds), t, u, b;
    if (c->bCircular) {
        // Until the head has passed the ring's size once, nothing has been overwritten and the
        // buffer holds the whole recording. With a ring of 10000 units, a head at 4000 reports
        // 4000 units and the full elapsed time; a head at 25000 reports 10000 units and
        // secondsRecordedInBuffer.
        bool filled = c->headPos >= c->unitsInBuffer;
        t = filled ? int(c->secondsRecordedInBuffer) : e;
        u = filled ? int(c->unitsInBuffer) : int(c->headPos);
        b = int(c->unitsInBuffer);
    } else {
        t = e;
        u = b = int(c->headPos);
    }
    if (elapsed)
        *elapsed = e;
    if (bufferedTime)
        *bufferedTime = t;
    if (bufferedUnits)
        *bufferedUnits = u;
    if (bufferUnits)
        *bufferUnits = b;
}

bool CGeneralIFO::GetEntrySize(unsigned n, int* size)
{
    if (size == nullptr)
        return false;
    OsalMutexGuard g(m_pMutex);
    const IFO_CONTEXT* c = m_pIFOContext;
    unsigned e = EntryNumber(&c->idxRec);
    // This also rejects every n when there are no entries, so e - 1 below cannot wrap.
    if (n >= e)
        return false;
    unsigned p0 = StartOf(n);
    // The last entry has no successor to mark its end. Once the recording is closed it ends at the
    // head; before that the size is reported as -1, still with a true result.
    if (n == e - 1)
        *size = c->publishedPos == kNone ? int(c->headPos - p0) : -1;
    else
        *size = int(StartOf(n + 1) - p0);
    return true;
}

bool CGeneralIFO::TimeToPosition(int time, unsigned* position)
{
    if (position == nullptr)
        return false;
    OsalMutexGuard g(m_pMutex);
    *position = StartOf(unsigned(time));
    return true;
}

// ---- reader cursor -----------------------------------------------------------------

void CGeneralIFO::Seek(unsigned time, unsigned* position)
{
    IFO_CONTEXT* c = m_pIFOContext;
    unsigned span[2] = {m_playStartPos, m_playEndPos}, readSpan[2];
    TimeToIndex(time, position, &m_playTime, &m_readRate, span, readSpan, &c->idxPlay, &c->idxRead);
    m_playStartPos = span[0];
    m_playEndPos = span[1];
    // A read end of 0 marks the read span as not loaded, so the next GetReadRate takes it afresh
    // from idxRead. Without this it could answer from the span of the entry read before the seek.
    m_readStartPos = m_readEndPos = m_readRate = 0;
}

void CGeneralIFO::ResetReaders()
{
    OsalMutexGuard g(m_pMutex);
    IFO_CONTEXT* c = m_pIFOContext;
    // Zero ends make the cache tests in GetPlayTime and GetReadRate fail, so FollowCursor reloads
    // the spans from the cursors reset below. Spans and cursors have to be reset together, because
    // a span describes the entry its cursor stands on.
    m_playStartPos = m_playEndPos = m_playTime = 0;
    m_readStartPos = m_readEndPos = m_readRate = 0;
    c->idxPlay = c->idxRead = TMAP_INDEX{0, 0, 0};
    c->pChapterInfo->m_cursorIdx = 0;
    c->pStateMap->m_cursorIdx = 0;
}

bool CGeneralIFO::SeekToEnd(unsigned* position, bool toHead)
{
    if (position == nullptr)
        return false;
    OsalMutexGuard g(m_pMutex);
    const IFO_CONTEXT* c = m_pIFOContext;
    // With no entries, recordElapsedSeconds - 1 would wrap to a huge time.
    if (c->recordElapsedSeconds == 0)
        return false;
    Seek(c->recordElapsedSeconds - 1, position);
    // While recording, the reader is held back to what has been published. In a closed recording
    // publishedPos is the largest value and the test leaves the position alone.
    if (c->publishedPos < *position)
        *position = c->publishedPos;
    // Only the returned position moves to the head; the cursors stay on the last finished entry.
    if (toHead)
        *position = c->headPos;
    return true;
}

void CGeneralIFO::SeekToTail(unsigned* position)
{
    if (position == nullptr)
        return;
    OsalMutexGuard g(m_pMutex);
    const IFO_CONTEXT* c = m_pIFOContext;
    // The oldest time still held: with 5000 seconds elapsed and 3600 in the buffer, the seek goes
    // to 1400.
    Seek(c->recordElapsedSeconds - c->secondsRecordedInBuffer, position);
    // The entry found may start before the tail, where data is no longer held, so the position is
    // raised to the tail.
    if (*position < c->tailPos)
        *position = c->tailPos;
}

bool CGeneralIFO::SeekToTime(int time, unsigned* position)
{
    if (position == nullptr)
        return false;
    OsalMutexGuard g(m_pMutex);
    const IFO_CONTEXT* c = m_pIFOContext;
    // While recording, the two newest entries are off limits. With 100 seconds elapsed and 60 in
    // the buffer, times 40 to 97 are accepted; once closed, 40 to 99. The bounds are signed, so a
    // recording of one second gives an upper bound of -1 and refuses the seek instead of wrapping.
    int margin = c->publishedPos == kNone ? 0 : 2;
    int elapsed = int(c->recordElapsedSeconds);
    if (elapsed == 0 || time < elapsed - int(c->secondsRecordedInBuffer) || time >= elapsed - margin)
        return false;
    Seek(unsigned(time), position);
    return true;
}

uint32_t CGeneralIFO::CursorTime(const TMAP_INDEX* idx) const
{
    const IFO_CONTEXT* c = m_pIFOContext;
    if (!c->bCircular)
        return EntryNumber(idx);
    const TMAP_INDEX& r = c->idxRec;
    // In a ring the slot number alone does not give the time, so the distance back from the record
    // index is taken from the elapsed time. The unsigned difference may wrap, which is harmless
    // because the 65536 entries of a block divide 2^32. With the record index at slot 133, a
    // cursor at slot 65532 and 65669 seconds elapsed, the distance is 137 and the time 65532.
    uint32_t d = (r.abs * TMAP_ENTRIES_PER_ROW + r.rtv - (idx->abs * TMAP_ENTRIES_PER_ROW + idx->rtv)) %
                 TMAP_ENTRIES_PER_BLOCK;
    return c->recordElapsedSeconds - d;
}

// Steps a shared cursor until its entry holds position (or it cannot move),
// keeping this object's cached span; the time of the entry reached.
uint32_t CGeneralIFO::FollowCursor(TMAP_INDEX* idx, unsigned position, uint32_t* start, uint32_t* end)
{
    bool forward = position >= *end;
    unsigned span[2];
    // An end of 0 means the span was reset, so it is loaded from the entry the cursor stands on.
    if (*end == 0) {
        GetIndexSpan(span, idx);
        *start = span[0];
        *end = span[1];
    }
    while (forward ? position >= *end : position < *start) {
        // When the cursor cannot move further, the span and time of the last entry reached stand,
        // even though position lies outside it.
        if (!MoveIndex(idx, forward ? 1 : -1))
            break;
        GetIndexSpan(span, idx);
        *start = span[0];
        *end = span[1];
    }
    return CursorTime(idx);
}

uint32_t CGeneralIFO::GetPlayTime(unsigned position)
{
    // The span and time belong to this object, so repeated queries within one entry are answered
    // without taking the mutex. A reset span has end 0 and matches no position.
    if (m_playStartPos <= position && position < m_playEndPos)
        return m_playTime;
    OsalMutexGuard g(m_pMutex);
    m_playTime = FollowCursor(&m_pIFOContext->idxPlay, position, &m_playStartPos, &m_playEndPos);
    return m_playTime;
}

uint32_t CGeneralIFO::GetReadRate(unsigned position)
{
    OsalMutexGuard g(m_pMutex);
    // Data before the tail is no longer in the buffer. The rate below is at least 1, so a result
    // of 0 is reserved for this case.
    if (position < m_pIFOContext->tailPos)
        return 0;
    if (!(m_readStartPos <= position && position < m_readEndPos))
        FollowCursor(&m_pIFOContext->idxRead, position, &m_readStartPos, &m_readEndPos);
    // The rate is half the units of the entry: a span from 600 to 900 gives 150. A span of 0 or 1
    // unit is raised to 1.
    m_readRate = (m_readEndPos - m_readStartPos) / 2;
    if (m_readRate == 0)
        m_readRate = 1;
    return m_readRate;
}

// ---- states ------------------------------------------------------------------------

void CGeneralIFO::InsertState(STATE_TYPE type, void* data, int bytes)
{
    OsalMutexGuard g(m_pMutex);
    // The state is bound to the head as it stands under the lock, so it applies from the next data
    // written.
    m_pIFOContext->pStateMap->Insert(m_pIFOContext->headPos, type, data, bytes);
}

bool CGeneralIFO::IsSingleState()
{
    OsalMutexGuard g(m_pMutex);
    // A recording without any state also counts as single.
    return m_pIFOContext->pStateMap->QueryTotalNumber() < 2;
}

bool CGeneralIFO::GetFirstStateData(int capacity, void* buffer, int* bytes)
{
    if (buffer == nullptr || bytes == nullptr)
        return false;
    OsalMutexGuard g(m_pMutex);
    const CStateMap* m = m_pIFOContext->pStateMap;
    const STATE_RECORD& first = m->m_pStateMap[0];
    // The count is tested first, since slot 0 means nothing in an empty table. When the buffer is
    // too small, the call fails without reporting the size needed.
    if (m->QueryTotalNumber() == 0 || capacity < first.bytes)
        return false;
    *bytes = first.bytes;
    if (first.bytes > 0)
        memcpy(buffer, first.state, size_t(first.bytes));
    return true;
}

void CGeneralIFO::CheckStateAtPos(unsigned position, unsigned* prevBoundary, unsigned* nextBoundary,
                                  IFO_STATE_CALLBACK callback, void* user)
{
    if (prevBoundary == nullptr || nextBoundary == nullptr)
        return;
    OsalMutexGuard g(m_pMutex);
    CStateMap* states = m_pIFOContext->pStateMap;
    CChapterInfo* chapters = m_pIFOContext->pChapterInfo;
    // A caller that passes 0 in *nextBoundary, as on its first call, starts with the state marked
    // as changed, to get the current state reported. The outputs are therefore inputs too and must
    // be initialised.
    bool changed = *nextBoundary == 0;
    int s = states->Seek(position, &changed);
    int ch = chapters->Seek(position, nullptr);
    // A position with no entry before it gets 0, the start of the recording, as its previous
    // boundary.
    auto prev_of = [](const CPosTable* t, int found) {
        return t->m_cursorIdx == t->m_tailIdx || found < 0 ? 0u : t->m_pPosTable[found];
    };
    // The cursor left by Seek is taken as the first entry beyond the position; at the head there
    // is none.
    auto next_of = [](const CPosTable* t) {
        return t->m_cursorIdx == t->m_headIdx ? kNone : t->m_pPosTable[t->m_cursorIdx];
    };
    // States and chapters both limit the stretch handed back, and the nearer one wins on each
    // side. At position 500, with a chapter at 300 and a state at 450, the previous boundary is
    // 450. With the next chapter at 800 and no further state, the distances are 300 and
    // 4294966795, so the next boundary is 800.
    unsigned sp = prev_of(states, s), cp = prev_of(chapters, ch);
    unsigned sn = next_of(states), cn = next_of(chapters);
    // The callback runs with the mutex held and receives the pointer stored in the table, so it
    // should be brief and copy what it wants to keep.
    if (changed && s >= 0 && callback != nullptr) {
        const STATE_RECORD& r = states->m_pStateMap[s];
        callback(user, r.type, r.state, r.bytes);
    }
    *prevBoundary = position - cp < position - sp ? cp : sp;
    *nextBoundary = cn - position < sn - position ? cn : sn;
}

// ---- chapters ----------------------------------------------------------------------

int CGeneralIFO::GetChapterCount()
{
    OsalMutexGuard g(m_pMutex);
    return m_pIFOContext->pChapterInfo->QueryTotalNumber();
}

bool CGeneralIFO::ClearChapters()
{
    OsalMutexGuard g(m_pMutex);
    CChapterInfo* t = m_pIFOContext->pChapterInfo;
    // Equal tail and head indices mean an empty table; the old records stay in place until
    // overwritten. The cursor goes back with them so that it does not point outside the table's
    // range.
    t->m_tailIdx = t->m_headIdx = t->m_cursorIdx = 0;
    return true;
}

// Takes a raw table slot and does not check it: it must come from GetIndex or Insert. Each output
// may be null.
bool CGeneralIFO::GetChapterBySlot(int slot, int* time, int* lengthInUnits, bool* bIsHidden, unsigned* position,
                                   bool* bSeamless, int* lengthInTime)
{
    OsalMutexGuard g(m_pMutex);
    const IFO_CONTEXT* c = m_pIFOContext;
    const CChapterInfo* t = c->pChapterInfo;
    const CHAPTER_RECORD& rec = t->m_pChapterTable[slot];
    unsigned pos = t->m_pPosTable[slot];
    int next = t->Next(slot);
    bool closed = c->publishedPos == kNone;
    if (bIsHidden)
        *bIsHidden = rec.bIsHidden != 0;
    if (bSeamless)
        *bSeamless = rec.bSeamless != 0;
    if (position)
        *position = pos;
    if (time)
        *time = rec.time;
    // A chapter runs to the start of the next one. The last runs to the end of the recording,
    // which is known only once it is closed; until then both lengths are -1. With chapters at
    // times 0 and 600 in a closed recording of 1000 entries, the lengths in time are 600 and 400.
    if (lengthInUnits) {
        if (next != t->m_headIdx)
            *lengthInUnits = int(t->m_pPosTable[next] - pos);
        else
            *lengthInUnits = closed ? int(c->headPos - pos) : -1;
    }
    if (lengthInTime) {
        if (next != t->m_headIdx)
            *lengthInTime = t->m_pChapterTable[next].time - rec.time;
        else
            *lengthInTime = closed ? int(EntryNumber(&c->idxRec)) - rec.time : -1;
    }
    return true;
}

bool CGeneralIFO::GetChapter(int n, int* time, int* lengthInUnits, bool* bIsHidden, unsigned* position,
                             bool* bSeamless, int* lengthInTime)
{
    // The lock is held across both steps so that the slot cannot change meaning in between.
    // GetChapterBySlot locks again, so the mutex must be one that its owner can take repeatedly.
    OsalMutexGuard g(m_pMutex);
    int slot;
    if (!m_pIFOContext->pChapterInfo->GetIndex(n, &slot))
        return false;
    return GetChapterBySlot(slot, time, lengthInUnits, bIsHidden, position, bSeamless, lengthInTime);
}

bool CGeneralIFO::ShowChapter(int n, bool show)
{
    OsalMutexGuard g(m_pMutex);
    CChapterInfo* t = m_pIFOContext->pChapterInfo;
    int slot;
    if (!t->GetIndex(n, &slot))
        return false;
    t->m_pChapterTable[slot].bIsHidden = !show;
    return true;
}

bool CGeneralIFO::DeleteChapter(int n, int* time, int* lengthInUnits)
{
    OsalMutexGuard g(m_pMutex);
    CChapterInfo* t = m_pIFOContext->pChapterInfo;
    int slot;
    if (!t->GetIndex(n, &slot))
        return false;
    // The values are read before the removal, because afterwards the slot belongs to the following
    // chapter.
    GetChapterBySlot(slot, time, lengthInUnits, nullptr, nullptr, nullptr, nullptr);
    // The head is pulled back first, so that the distance counts just the chapters behind the
    // deleted one. With tail 0, head 5 and slot 2, the head becomes 4 and two chapters close the
    // gap; deleting the last chapter shifts none.
    t->m_headIdx = t->Prev(t->m_headIdx);
    t->Shift(slot, t->Distance(slot, t->m_headIdx), +1);
    return true;
}

bool CGeneralIFO::AddChapter(int time, int* n, int* lengthInUnits)
{
    OsalMutexGuard g(m_pMutex);
    IFO_CONTEXT* c = m_pIFOContext;
    CChapterInfo* t = c->pChapterInfo;
    unsigned position = c->publishedPos;
    // A chapter at the published position begins with the entry being recorded.
    int chapterTime = time;
    // A time of -1 asks for a chapter at the published position. Any other time is turned into the
    // start of its entry, so the chapter lines up with the time map.
    if (time != -1)
        position = StartOf(unsigned(time));
    else
        chapterTime = int(EntryNumber(&c->idxRec));
    int s = t->Insert(position, chapterTime);
    if (s < 0)
        return false;
    // The number is counted from the tail, since the slot itself depends on where the table
    // begins.
    if (n)
        *n = t->Distance(t->m_tailIdx, s);
    GetChapterBySlot(s, nullptr, lengthInUnits, nullptr, nullptr, nullptr, nullptr);
    return true;
}

// ---- signature and dump ------------------------------------------------------------

namespace {

void md5_u32(IfoMd5& md5, uint32_t v)
{
    // The bytes are laid out lowest first, whatever the host's byte order, so equal recordings
    // give equal digests on different machines: 0x01020304 is fed as 04 03 02 01.
    unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    md5.Update(b, 4);
}

void md5_u8(IfoMd5& md5, uint8_t v)
{
    md5.Update(&v, 1);
}

}  // namespace

// Feeds the recording's content to MD5 in a fixed order; changing the order or width of a field
// changes the digest. The reader cursors are left out, so playing a recording does not alter its
// signature.
void CGeneralIFO::CalculateSignature(unsigned char digest[16])
{
    OsalMutexGuard g(m_pMutex);
    IFO_CONTEXT* c = m_pIFOContext;
    IFO_ASSERT(!m_pIFOContext->bCircular);
    IfoMd5 md5;
    md5_u8(md5, c->bCircular);
    for (uint32_t v : {uint32_t(c->preambleLength), c->unitsInBuffer, c->publishedPos, c->headPos, c->tailPos,
                       c->lastTMapEntryPos, c->recordElapsedSeconds, c->secondsRecordedInBuffer})
        md5_u32(md5, v);
    for (const TMAP_INDEX* i : {&c->idxRec, &c->idxTail}) {
        md5_u32(md5, i->blk);
        md5_u32(md5, i->abs);
        md5_u32(md5, i->rtv);
    }
    md5_u32(md5, uint32_t(c->pStateMap->m_headIdx));
    md5_u32(md5, uint32_t(c->pStateMap->m_tailIdx));
    // Blocks before the record index are full and are hashed whole; the last one goes in only as
    // far as it is filled, since the rest holds no entries.
    for (uint32_t b = 0; b < c->idxRec.blk; ++b) {
        for (uint32_t k = 0; k < TMAP_ROWS_PER_BLOCK; ++k)
            md5_u32(md5, c->absTMAPBlocks[b][k]);
        md5.Update(c->rtvTMAPBlocks[b], TMAP_ENTRIES_PER_BLOCK);
        md5.Update(c->rtvTMAPExtra[b], TMAP_ENTRIES_PER_BLOCK / 8);
        md5.Update(c->rtvTMAPUnit[b], TMAP_ENTRIES_PER_BLOCK / 8);
    }
    uint32_t b = c->idxRec.blk;
    for (uint32_t k = 0; k <= c->idxRec.abs; ++k)
        md5_u32(md5, c->absTMAPBlocks[b][k]);
    unsigned j = c->idxRec.abs * TMAP_ENTRIES_PER_ROW + c->idxRec.rtv;
    if (j > 0) {
        md5.Update(c->rtvTMAPBlocks[b], j);
        // Extra and unit values are packed eight entries to a byte, so the unused entries of the
        // last byte are zeroed to keep leftovers out of the digest. With idxRec.abs 2 and rtv 5, j
        // is 133; entries 133 to 135 are cleared and 17 bytes are hashed from each table. This
        // writes to the map itself, but only past the recorded entries.
        for (; j % 8 != 0; ++j)
            SetRelativeEntry(b, j, false, 0);
        md5.Update(c->rtvTMAPExtra[b], j / 8);
        md5.Update(c->rtvTMAPUnit[b], j / 8);
    }
    const CChapterInfo* ch = c->pChapterInfo;
    // Chapters are hashed in order from the tail without their slot numbers, so where the table
    // begins does not affect the digest.
    for (int s = ch->m_tailIdx; s != ch->m_headIdx; s = ch->Next(s)) {
        md5_u32(md5, ch->m_pPosTable[s]);
        md5_u8(md5, ch->m_pChapterTable[s].bIsHidden);
        md5_u8(md5, ch->m_pChapterTable[s].bSeamless);
        md5_u32(md5, uint32_t(ch->m_pChapterTable[s].time));
    }
    const CStateMap* st = c->pStateMap;
    for (int s = 0; s < st->m_headIdx; ++s) {
        const STATE_RECORD& r = st->m_pStateMap[s];
        md5_u32(md5, st->m_pPosTable[s]);
        md5_u32(md5, uint32_t(r.type));
        // The length goes in ahead of the data, which keeps the border between neighbouring states
        // unambiguous.
        md5_u32(md5, uint32_t(r.bytes));
        if (r.bytes > 0 && r.state != nullptr)
            md5.Update(r.state, size_t(r.bytes));
    }
    md5.Final(digest);
}

namespace {

template <typename T>
void dump_values(const T* v, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        printf((i + 1) % 16 == 0 ? "[%d]\n " : "[%d]  ", int(v[i]));
}

}  // namespace

void CGeneralIFO::Dump()
{
    // The lock is held for the whole printout, so the tables agree with each other, but the writer
    // waits until it ends.
    OsalMutexGuard g(m_pMutex);
    IFO_CONTEXT* c = m_pIFOContext;
    printf("bCircular = %d\n", c->bCircular);
    printf("TMAPTimeUnit = %d\n", c->TMAPTimeUnit);
    printf("preambleLength = %d\n", c->preambleLength);
    printf("unitsInBuffer = %d\n", int(c->unitsInBuffer));
    printf("headPos = %d\n", int(c->headPos));
    printf("tailPos = %d\n", int(c->tailPos));
    printf("lastTMapEntryPos = %d\n", int(c->lastTMapEntryPos));
    printf("recordElapsedSeconds = %d\n", int(c->recordElapsedSeconds));
    printf("secondsRecordedInBuffer = %d\n", int(c->secondsRecordedInBuffer));
    const struct { const char* name; const TMAP_INDEX* i; } idx[] = {
        {"idxRec", &c->idxRec}, {"idxPlay", &c->idxPlay}, {"idxRead", &c->idxRead}, {"idxTail", &c->idxTail}};
    for (const auto& e : idx)
        printf("%s.blk = %d, %s.abs = %d, %s.rtv = %d\n", e.name, int(e.i->blk), e.name, int(e.i->abs), e.name,
               int(e.i->rtv));
    for (uint32_t b = 0; b < c->idxRec.blk; ++b) {
        printf("absTMAPBlocks[%d] = \n", int(b));
        dump_values(c->absTMAPBlocks[b], TMAP_ROWS_PER_BLOCK);
        printf("\n rtvTMAPBlocks[%d] = \n", int(b));
        dump_values(c->rtvTMAPBlocks[b], TMAP_ENTRIES_PER_BLOCK);
        printf("\n rtvTMAPExtra[%d] = \n", int(b));
        dump_values(c->rtvTMAPExtra[b], TMAP_ENTRIES_PER_BLOCK / 8);
        printf("\n rtvTMAPUnit[%d] = \n", int(b));
        dump_values(c->rtvTMAPUnit[b], TMAP_ENTRIES_PER_BLOCK / 8);
    }
    uint32_t b = c->idxRec.blk;
    printf("\n absTMAPBlocks[%d] = \n", int(b));
    dump_values(c->absTMAPBlocks[b], c->idxRec.abs + 1);
    unsigned j = c->idxRec.abs * TMAP_ENTRIES_PER_ROW + c->idxRec.rtv;
    if (j > 0) {
        printf("\n rtvTMAPBlocks[%d] = \n", int(b));
        dump_values(c->rtvTMAPBlocks[b], j);
        // As in CalculateSignature, the unused entries of the last packed byte are cleared, so the
        // dump shows zeros there and j / 8 covers the final partial byte.
        for (; j % 8 != 0; ++j)
            SetRelativeEntry(b, j, false, 0);
        printf("\n rtvTMAPExtra[%d] = \n", int(b));
        dump_values(c->rtvTMAPExtra[b], j / 8);
        printf("\n rtvTMAPUnit[%d] = \n", int(b));
        dump_values(c->rtvTMAPUnit[b], j / 8);
    }
    const CChapterInfo* ch = c->pChapterInfo;
    printf("ChapterInfo totalEntryNum = %d, tailIdx = %d, headIdx = %d\n", ch->QueryTotalNumber(), ch->m_tailIdx,
           ch->m_headIdx);
    for (int s = ch->m_tailIdx; s != ch->m_headIdx; s = ch->Next(s))
        printf("ChapterInfo[%d] pos = %d, bIsHidden = %d, bSeamless = %d, time = %d\n", s, int(ch->m_pPosTable[s]),
               ch->m_pChapterTable[s].bIsHidden, ch->m_pChapterTable[s].bSeamless, ch->m_pChapterTable[s].time);
    const CStateMap* st = c->pStateMap;
    printf("StateMap totalEntryNum = %d, tailIdx = %d, headIdx = %d\n", st->QueryTotalNumber(), st->m_tailIdx,
           st->m_headIdx);
    for (int s = 0; s < st->m_headIdx; ++s)
        printf("StateMap[%d] pos = %d, type = %d, bytes = %d\n", s, int(st->m_pPosTable[s]), st->m_pStateMap[s].type,
               st->m_pStateMap[s].bytes);
}
