/*
 * Implements rings of positions that carry chapters and states alongside a recording, so that both
 * can be trimmed, cut and copied with it. The base class keeps the positions and the tail, head
 * and cursor slots; each derived class adds a record array indexed by the same slot. The head is
 * the next free slot and head equal to tail means empty, so a ring holds at most its capacity
 * minus one. Searches walk from the tail and rely on ascending positions, which Append does not
 * check.
 */
#include "filestore/EditingInfo.h"

#include <cstdlib>
#include <cstring>

#include "platform/board_assert.h"

#define EI_ASSERT(cond) BOARD_ASSERT(cond, "EditingInfo")

// ---- CPosTable ---------------------------------------------------------------------

CPosTable::CPosTable(int capacity)
    : m_capacity(capacity), m_tailIdx(0), m_headIdx(0), m_cursorIdx(0),
      m_pPosTable(static_cast<uint32_t*>(calloc(size_t(capacity > 0 ? capacity : 1), sizeof(uint32_t))))
{
    EI_ASSERT(m_pPosTable);
}

CPosTable::~CPosTable()
{
    free(m_pPosTable);
}

// Plain positions own nothing, so the base hook has no work; CStateMap overrides it to free the
// state data of a slot.
bool CPosTable::ReleaseEntry(int)
{
    return true;
}

bool CPosTable::Append(unsigned pos)
{
    m_pPosTable[m_headIdx] = pos;
    m_headIdx = Next(m_headIdx);
    // Head meeting tail would read as empty, so a full ring gives up its oldest entry. The slot
    // released is the one the next Append will write.
    if (m_headIdx == m_tailIdx) {
        ReleaseEntry(m_tailIdx);
        m_tailIdx = Next(m_tailIdx);
    }
    return true;
}

int CPosTable::QueryTotalNumber() const
{
    return Distance(m_tailIdx, m_headIdx);
}

int CPosTable::FindFirst(unsigned pos) const
{
    for (int s = m_tailIdx; s != m_headIdx; s = Next(s))
        if (m_pPosTable[s] >= pos)
            return s;
    return m_headIdx;
}

bool CPosTable::GetIndex(int n, int* slot) const
{
    if (n < 0 || n >= QueryTotalNumber())
        return false;
    // One subtraction is enough to wrap, as n is below the capacity: with capacity 8 and tail 6, n
    // = 3 gives 9 and then slot 1.
    int s = m_tailIdx + n;
    if (s >= m_capacity)
        s -= m_capacity;
    *slot = s;
    return true;
}

int CPosTable::Seek(unsigned pos, bool* changed)
{
    int last = -1;
    int s = m_tailIdx;
    while (s != m_headIdx && m_pPosTable[s] <= pos) {
        last = s;
        s = Next(s);
    }
    // The flag is read as well as written: a caller passing true gets true whenever an entry is
    // found, even if the cursor stays put. With no entry at or before pos it becomes false.
    if (changed != nullptr)
        *changed = last != -1 && (*changed || m_cursorIdx != s);
    m_cursorIdx = s;
    return last;
}

// Keeps the last entry at or before pos and moves it up to pos, so what applied there still does.
// With entries at 10, 20 and 30, pos 25 releases 10 and leaves 25 and 30.
bool CPosTable::TruncateBefore(unsigned pos)
{
    while (m_headIdx != m_tailIdx) {
        int t = m_tailIdx;
        int next = Next(t);
        if (m_pPosTable[t] <= pos && (next == m_headIdx || m_pPosTable[next] > pos)) {
            m_pPosTable[t] = pos;
            break;
        }
        if (m_pPosTable[t] > pos)
            break;
        ReleaseEntry(t);
        m_tailIdx = next;
    }
    return true;
}

void CPosTable::RangeSlots(unsigned posA, unsigned posB, int* a, int* b) const
{
    *a = posA == unsigned(-1) ? m_tailIdx : FindFirst(posA);
    *b = posB == unsigned(-1) ? m_headIdx : FindFirst(posB);
}

// ---- CChapterInfo ------------------------------------------------------------------

CChapterInfo::CChapterInfo(int capacity)
    : CPosTable(capacity),
      m_pChapterTable(static_cast<CHAPTER_RECORD*>(calloc(size_t(capacity > 0 ? capacity : 1), sizeof(CHAPTER_RECORD))))
{
    EI_ASSERT(m_pChapterTable);
}

CChapterInfo::~CChapterInfo()
{
    free(m_pChapterTable);
}

void CChapterInfo::Shift(int slot, int count, int direction)
{
    int d = slot;
    for (int i = 0; i < count; ++i) {
        int src = direction > 0 ? Next(d) : Prev(d);
        m_pPosTable[d] = m_pPosTable[src];
        m_pChapterTable[d] = m_pChapterTable[src];
        d = src;
    }
}

int CChapterInfo::Insert(unsigned pos, int time)
{
    int s = FindFirst(pos);
    if (s != m_headIdx && m_pPosTable[s] == pos)
        return -1;
    // Starts at the free head slot and works backwards, so no entry is overwritten before it has
    // been moved. With s = 1 and head = 3, slot 2 goes to 3, then 1 to 2.
    Shift(m_headIdx, Distance(s, m_headIdx), -1);
    m_pPosTable[s] = pos;
    m_pChapterTable[s] = CHAPTER_RECORD{0, 1, time};
    m_headIdx = Next(m_headIdx);
    if (m_headIdx == m_tailIdx)
        m_tailIdx = Next(m_tailIdx);
    return s;
}

void CChapterInfo::AppendChapter(unsigned pos, const CHAPTER_RECORD& rec)
{
    // The record has to be stored first, because Append moves the head on.
    m_pChapterTable[m_headIdx] = rec;
    Append(pos);
}

// The start of a range: posA, or the oldest entry's position for -1.
static unsigned range_base(const CPosTable& t, unsigned posA, int a)
{
    if (posA != unsigned(-1))
        return posA;
    return a != t.m_headIdx ? t.m_pPosTable[a] : 0;
}

// Closes the gap in place: entries from posB on are rewritten from slot a. Cutting 150 to 250 out
// of 100, 200 and 300 drops 200 and turns 300 into 200.
bool CChapterInfo::CutRange(unsigned posA, unsigned posB, int timeDelta)
{
    int a, b;
    RangeSlots(posA, posB, &a, &b);
    // The count and the base both depend on the old head, so they are taken before the head is set
    // back to a.
    int n = Distance(b, m_headIdx);
    unsigned delta = posB - range_base(*this, posA, a);
    m_headIdx = a;
    for (int i = 0, src = b; i < n; ++i, src = Next(src)) {
        CHAPTER_RECORD rec = m_pChapterTable[src];
        rec.time -= timeDelta;
        if (i == 0)
            rec.bSeamless = 0;
        m_pChapterTable[m_headIdx] = rec;
        m_pPosTable[m_headIdx] = m_pPosTable[src] - delta;
        m_headIdx = Next(m_headIdx);
    }
    return true;
}

bool CChapterInfo::CopyRange(CChapterInfo* dst, unsigned posA, unsigned posB, unsigned dstPos, int dstTime,
                             int srcTime)
{
    int a, b;
    RangeSlots(posA, posB, &a, &b);
    int n = Distance(a, b);
    int m = dst->QueryTotalNumber();
    bool leading = a != m_tailIdx && a != m_headIdx;
    // Room for every copied chapter, the leading one included: a full
    // destination would otherwise drop its own oldest chapter.
    if (dst->m_capacity < m + n + 1 + (leading ? 1 : 0))
        return false;
    // Positions (and, given the time at posA, times) are translated relative
    // to the range start, so a leading chapter at dstPos and the first copied
    // chapter never fall on one position.
    unsigned base = range_base(*this, posA, a);
    int baseTime = srcTime >= 0 ? srcTime : (a != m_headIdx ? m_pChapterTable[a].time : 0);
    if (leading)
        dst->AppendChapter(dstPos, CHAPTER_RECORD{m_pChapterTable[Prev(a)].bIsHidden, 0, dstTime});
    for (int i = 0, s = a; i < n; ++i, s = Next(s)) {
        CHAPTER_RECORD rec = m_pChapterTable[s];
        rec.time = rec.time - baseTime + dstTime;
        // Without a leading chapter, the first copied one is seamless only if the destination was
        // empty before the copy.
        if (i == 0 && !leading)
            rec.bSeamless = m == 0 ? 1 : 0;
        dst->AppendChapter(m_pPosTable[s] - base + dstPos, rec);
    }
    return true;
}

// ---- CStateMap ---------------------------------------------------------------------

CStateMap::CStateMap(int capacity)
    : CPosTable(capacity),
      m_pStateMap(static_cast<STATE_RECORD*>(calloc(size_t(capacity > 0 ? capacity : 1), sizeof(STATE_RECORD))))
{
    EI_ASSERT(m_pStateMap);
}

// The base destructor frees only the positions, so state data is freed here. All slots are walked,
// since unused ones hold null, which free accepts.
CStateMap::~CStateMap()
{
    for (int s = 0; s < m_capacity; ++s)
        free(m_pStateMap[s].state);
    free(m_pStateMap);
}

bool CStateMap::Insert(unsigned pos, STATE_TYPE type, void* data, int bytes)
{
    // Stores a private copy of the data, so the caller keeps its own buffer. Null data or a size
    // of zero makes an entry with a type but no data.
    STATE_RECORD& rec = m_pStateMap[m_headIdx];
    free(rec.state);  // a slot past the head holds no data; kept safe all the same
    rec.type = type;
    if (data != nullptr && bytes > 0) {
        rec.state = malloc(size_t(bytes));
        EI_ASSERT(m_pStateMap[m_headIdx].state != __null);
        memcpy(rec.state, data, size_t(bytes));
        rec.bytes = bytes;
    } else {
        rec.state = nullptr;
        rec.bytes = 0;
    }
    return Append(pos);
}

bool CStateMap::ReleaseEntry(int slot)
{
    free(m_pStateMap[slot].state);
    m_pStateMap[slot].state = nullptr;
    m_pStateMap[slot].bytes = 0;
    return true;
}

bool CStateMap::CutRange(unsigned posA, unsigned posB)
{
    int a, b;
    RangeSlots(posA, posB, &a, &b);
    int n = Distance(b, m_headIdx);
    unsigned delta = posB - range_base(*this, posA, a);
    // The cut entries give up their data before the slots are reused; otherwise the moves below
    // would overwrite the only pointers to it.
    for (int s = a; s != b; s = Next(s))
        ReleaseEntry(s);
    m_headIdx = a;
    for (int i = 0, src = b; i < n; ++i, src = Next(src)) {
        int d = m_headIdx;
        // When nothing is cut, source and destination are the same slot, and clearing the source
        // would lose its state.
        if (d != src) {
            m_pStateMap[d] = m_pStateMap[src];
            m_pStateMap[src] = STATE_RECORD{0, nullptr, 0};  // handed over
        }
        m_pPosTable[d] = m_pPosTable[src] - delta;
        m_headIdx = Next(m_headIdx);
    }
    return true;
}

bool CStateMap::CopyRange(CStateMap* dst, unsigned posA, unsigned posB, unsigned dstPos)
{
    int a, b;
    RangeSlots(posA, posB, &a, &b);
    int n = Distance(a, b);
    // The state in force at posA started earlier unless an entry lies exactly there. With states
    // at 100 and 200, copying from 150 puts the first at dstPos and the second at dstPos + 50.
    bool leading = a != m_tailIdx && (a == m_headIdx || m_pPosTable[a] != posA);
    if (dst->m_capacity < dst->QueryTotalNumber() + n + 1 + (leading ? 1 : 0))
        return false;
    unsigned base = range_base(*this, posA, a);
    if (leading) {
        const STATE_RECORD& r = m_pStateMap[Prev(a)];
        dst->Insert(dstPos, r.type, r.state, r.bytes);
    }
    for (int i = 0, s = a; i < n; ++i, s = Next(s)) {
        const STATE_RECORD& r = m_pStateMap[s];
        dst->Insert(m_pPosTable[s] - base + dstPos, r.type, r.state, r.bytes);
    }
    return true;
}
