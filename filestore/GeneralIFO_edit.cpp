// Editing of the general IFO by time ranges: the time map, the chapter table
// and the state table follow a cut, a copy, a split or an append of the data.
#include <vector>

#include "filestore/GeneralIFO.h"

namespace {

bool same_index(const TMAP_INDEX& a, const TMAP_INDEX& b)
{
    return a.blk == b.blk && a.abs == b.abs && a.rtv == b.rtv;
}

struct TimePoint {
    unsigned pos = 0;
    TMAP_INDEX idx{};
};

// Holds two contexts' mutexes, taken in address order so that copies in
// opposite directions between the same two recordings cannot deadlock.
class PairGuard {
public:
    PairGuard(osal_mutex_t* a, osal_mutex_t* b) : first_(a < b ? a : b), second_(a < b ? b : a)
    {
        osal_MutexLock(first_);
        if (second_ != first_)
            osal_MutexLock(second_);
    }
    ~PairGuard()
    {
        if (second_ != first_)
            osal_MutexUnlock(second_);
        osal_MutexUnlock(first_);
    }
    PairGuard(const PairGuard&) = delete;
    PairGuard& operator=(const PairGuard&) = delete;

private:
    osal_mutex_t* first_;
    osal_mutex_t* second_;
};

}  // namespace

static TimePoint time_point(const CGeneralIFO& ifo, unsigned time)
{
    TimePoint p;
    unsigned t = 0, rate = 0, span[2] = {0, 0}, readSpan[2];
    TMAP_INDEX copy{};
    ifo.TimeToIndex(time, &p.pos, &t, &rate, span, readSpan, &p.idx, &copy);
    return p;
}

// The units from the start of entry `i` to the start of the next one (the
// entry being recorded starts at lastTMapEntryPos). Unlike the entry's own
// relative value, this holds what coarse values carry to the row's end, so
// that entries recorded again with these lengths end exactly where the
// originals did.
static unsigned entry_length(const CGeneralIFO& ifo, const IFO_CONTEXT* c, const TMAP_INDEX& i)
{
    unsigned span[2], next[2];
    ifo.GetIndexSpan(span, &i);
    TMAP_INDEX j = i;
    if (!ifo.MoveIndex(&j, 1))
        return c->lastTMapEntryPos - span[0];
    ifo.GetIndexSpan(next, &j);
    return next[0] - span[0];
}

bool CGeneralIFO::CutRange(unsigned secA, unsigned secB)
{
    Lock();
    IFO_CONTEXT* c = m_pIFOContext;
    bool toEnd = secB == unsigned(-1);
    if (toEnd)
        secB = c->recordElapsedSeconds;
    // A range outside the recorded entries has nothing to cut.
    if (secA > secB || secB > c->recordElapsedSeconds) {
        Unlock();
        return false;
    }
    TimePoint a = time_point(*this, secA);
    TimePoint b = toEnd ? TimePoint{c->headPos, c->idxRec} : time_point(*this, secB);
    unsigned cutTime = secB - secA;
    if (!c->pChapterInfo->CutRange(a.pos, b.pos, int(cutTime)) || !c->pStateMap->CutRange(a.pos, b.pos)) {
        Unlock();
        return false;
    }
    std::vector<unsigned> lengths;
    for (TMAP_INDEX i = b.idx; !same_index(i, c->idxRec);) {
        lengths.push_back(entry_length(*this, c, i));
        if (!MoveIndex(&i, 1))
            break;
    }
    unsigned pending = toEnd ? 0 : c->headPos - c->lastTMapEntryPos;
    uint32_t oldBlk = c->idxRec.blk;
    c->idxRec = a.idx;
    c->headPos = c->lastTMapEntryPos = a.pos;
    c->recordElapsedSeconds -= cutTime + unsigned(lengths.size());
    c->secondsRecordedInBuffer -= cutTime + unsigned(lengths.size());
    for (unsigned len : lengths) {
        c->headPos += len;
        AddNewEntryToTMAP(false);
    }
    c->headPos += pending;
    for (uint32_t blk = c->idxRec.blk + 1; blk <= oldBlk && blk < uint32_t(MAX_TMAP_BLOCKS); ++blk) {
        delete[] c->absTMAPBlocks[blk];
        delete[] c->rtvTMAPBlocks[blk];
        delete[] c->rtvTMAPExtra[blk];
        delete[] c->rtvTMAPUnit[blk];
        c->absTMAPBlocks[blk] = nullptr;
        c->rtvTMAPBlocks[blk] = nullptr;
        c->rtvTMAPExtra[blk] = nullptr;
        c->rtvTMAPUnit[blk] = nullptr;
    }
    Unlock();
    return true;
}

bool CGeneralIFO::CopyRange(CGeneralIFO* dst, unsigned secA, unsigned secB)
{
    IFO_CONTEXT* c = m_pIFOContext;
    if (dst == nullptr || dst->m_pIFOContext == nullptr)
        return false;
    PairGuard guard(m_pMutex, dst->m_pMutex);
    if (secA > c->recordElapsedSeconds)
        return false;
    if (secB == unsigned(-1) || secB > c->recordElapsedSeconds)
        secB = c->recordElapsedSeconds;
    if (secA > secB)
        return false;
    TimePoint a = time_point(*this, secA);
    TimePoint b = time_point(*this, secB);
    unsigned n = EntryNumber(&b.idx) - EntryNumber(&a.idx);
    if (c->bCircular)
        n %= TMAP_ENTRIES_PER_BLOCK;
    IFO_CONTEXT* d = dst->m_pIFOContext;
    if (uint64_t(dst->EntryNumber(&d->idxRec)) + n > TMAP_MAX_LINEAR_ENTRIES)
        return false;
    if (!c->pChapterInfo->CopyRange(d->pChapterInfo, a.pos, b.pos, d->headPos, int(d->recordElapsedSeconds),
                                    int(secA)) ||
        !c->pStateMap->CopyRange(d->pStateMap, a.pos, b.pos, d->headPos))
        return false;
    TMAP_INDEX i = a.idx;
    for (unsigned k = 0; k < n; ++k) {
        d->headPos += entry_length(*this, c, i);  // the first also takes dst's pending data
        dst->AddNewEntryToTMAP(false);
        if (k + 1 < n)
            MoveIndex(&i, 1);
    }
    return true;
}

bool CGeneralIFO::SplitTo(unsigned sec, CGeneralIFO* other)
{
    return CopyRange(other, sec, unsigned(-1)) && CutRange(sec, unsigned(-1));
}

bool CGeneralIFO::AppendTo(CGeneralIFO* other)
{
    if (other == nullptr || other->m_pIFOContext == nullptr)
        return false;
    {
        PairGuard guard(m_pMutex, other->m_pMutex);
        const IFO_CONTEXT* c = m_pIFOContext;
        const IFO_CONTEXT* o = other->m_pIFOContext;
        if (c->bCircular || o->bCircular || c->TMAPTimeUnit != o->TMAPTimeUnit)
            return false;
    }
    return CopyRange(other, 0, unsigned(-1));
}
