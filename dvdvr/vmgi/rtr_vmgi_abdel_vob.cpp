// The VOB side of an A-B deletion: movie VOBs and still VOB groups wholly
// inside the stretch go, the VOB or group at each end is shortened or split
// in two, time maps are cut to match, the VRO addresses behind the removed
// data move down, and the sector range of the VRO file no longer referenced
// is reported (first and last, inclusive; last = first - 1 when none is).
//
// Only whole VOBUs leave a movie VOB: a VOBU goes at the front of the cut
// only when A is its first frame, and the VOBU that holds B always stays.
// Still entries go one by one, exactly. Every range is checked, and the
// room a new list needs in the working file taken, before the first change.
//
// No lock is taken here: ABDelPG holds the model's lock for the deletion.
#include <cstring>

#include "dvdfile/dvr_ifo_slots.h"
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

using namespace vmgi;

namespace {

// Limit entries of the working-file areas.
constexpr uint8_t kLimitVobuArea = 14;
// Passed with kLimitVobuArea to GetVmgiMaxNs, whose result is used as the number of bytes to clear
// in a newly taken area.
constexpr uint8_t kLimitTmArea = 15;
// Recording-time fields a second.
constexpr int kFields625 = 50;
constexpr int kFields525 = 60;
// Seconds one normalising step may add without overflowing its field.
constexpr int kSecondsStep = 195;

}  // namespace

// ---- the VOBU rule -----------------------------------------------------------------------------

int CRTR_VMGI::xVOBUCutStart(int vobi, int frame, int* k1, int* kept)
{
    // A inside VOBU k (its last frame too), or on the first frame of k + 1:
    // the first VOBU whose frames through it reach A - 1.
    int before = 0;
    // With VOBUs of 15 frames, A at frame 20 searches for frame 19 and finds VOBU 2, so k1 = 3 and
    // kept = 30. A at frame 16 searches for 15 and finds VOBU 1, so k1 = 2 and VOBU 2 goes whole.
    // As k1 is k + 1, at least one VOBU stays in front of the cut; k1 may also be one past the
    // last VOBU, and then nothing behind A is removed.
    const int k = xFindVobuByFrame(vobi, frame - 1, false, &before);
    if (k == 0)
        return 0;
    *k1 = k + 1;
    *kept = before + xSumVobuFrames(vobi, k, k);
    return 1;
}

// Finds the VOBU that stays as the first one behind the cut, and the number of frames ahead of it.
// With VOBUs of 15 frames, B at 40 gives k2 = 3 and before = 30. `from` keeps k2 from falling in
// front of the VOBUs A has already claimed: with from = 4 the same B gives k2 = 4 and before = 45,
// an empty cut. It fails, writing neither output, when `from` is past the last VOBU.
int CRTR_VMGI::xVOBUCutEnd(int vobi, int frame, int from, int* k2, int* before)
{
    // The first VOBU from `from` on whose frames through it reach B.
    int ahead = 0;
    int k = xFindVobuByFrame(vobi, frame, false, &ahead);
    if (k == 0)
        return 0;
    if (k < from) {
        // B lies before `from`: the VOBU is `from` itself when it exists.
        const M_VOBI* v = xGetMVOBI(vobi);
        if (v == nullptr || from > v->i16VOBU_ENT_Ns)
            return 0;
        k = from;
        ahead = xSumVobuFrames(vobi, 1, k - 1);
    }
    *k2 = k;
    *before = ahead;
    return 1;
}

// Callers pass empty runs too, such as k1 = n + 1 up to n or 1 up to 0, and count on a sum of 0
// for them.
int CRTR_VMGI::xVOBUSectors(int vobi, int first, int last)
{
    return xSumVobuSectors(vobi, first, last);
}

// Used for i16TM_OSF, which is kept in fields and not in frames.
int CRTR_VMGI::xVOBUFields(int vobi, int first, int last)
{
    return xSumVobuFields(vobi, first, last);
}

// An empty run, last below first, gives 0. The callers rely on this when the VOBs of A and B are
// neighbours and there is nothing between them.
int CRTR_VMGI::xMVOBRunSize(int first, int last)
{
    int total = 0;
    for (int v = first; v <= last; ++v) {
        // Reset for each VOB, so that a call that leaves it unwritten adds nothing and does not
        // count the previous VOB twice.
        int size = 0;
        xGetMVOBSize(v, &size);
        total += size;
    }
    return total;
}

// Adds up the sectors of entries first to last; the entry before the first, last = 0, gives 0. The
// counter is an int and is narrowed just for the call, so a run that ends at entry 255 still ends
// the loop.
int CRTR_VMGI::xSVOBEntRunSectors(int vogi, int first, int last)
{
    int total = 0;
    for (int e = first < 1 ? 1 : first; e <= last; ++e) {
        int sectors = 0;
        xGetSVOBEntSectors(vogi, static_cast<uint8_t>(e), &sectors);
        total += sectors;
    }
    return total;
}

int CRTR_VMGI::xSVOGRunSize(int first, int last)
{
    int total = 0;
    for (int g = first; g <= last; ++g) {
        int size = 0;
        xGetSVOGSize(g, &size);
        total += size;
    }
    return total;
}

// Moves a packed recording time on by a number of frames, with the part below a second kept as a
// field count in subSecond. The two belong together: whole seconds are carried out of subSecond
// into recTime. Neither is touched when the TV system of the cell cannot be read.
int CRTR_VMGI::xAdvanceRecTime(uint8_t* recTime, uint8_t* subSecond, int frames, int cell)
{
    uint8_t tv = 0;
    if (!GetCellTVSystem(0, cell, &tv))
        return 0;
    // A value other than kTv625 is counted at 60 fields.
    const int rate = tv == kTv625 ? kFields625 : kFields525;
    DVR_DATE_TIME dt{};
    dvrUnpackDateTime(recTime, &dt);
    // Two fields a frame. At 60 fields, a subSecond of 30 and 100 frames give 230 fields: 3
    // seconds are carried and 50 fields stay.
    const int fields = *subSecond + 2 * frames;
    *subSecond = static_cast<uint8_t>(fields % rate);
    // The seconds field is one byte, so a long advance goes in steps with a normalisation after
    // each. From 59 a step reaches 254 at most, which still fits; 400 seconds go as 195, 195 and
    // 10.
    for (int left = fields / rate; left > 0; left -= kSecondsStep) {
        dt.second = static_cast<uint8_t>(dt.second + (left < kSecondsStep ? left : kSecondsStep));
        xNormalizeDateTime(&dt);
    }
    dvrPackDateTime(&dt, recTime);
    return 1;
}

// ---- movie VOBs ---------------------------------------------------------------------------------

int CRTR_VMGI::xABDelMVOB_1ndSetFirstVOBI(int a, int fa, int vobi, int /*from*/, int* first, int* sectors)
{
    // Lives until the method returns, by any path. xDel_VOBU_ENT makes another one inside this
    // scope, so these objects nest.
    VobuTablesChange vobuChange(this);
    M_VOBI* v = xGetMVOBI(vobi);
    int k1 = 0, kept = 0;
    // A past the VOB's frames is refused before anything changes.
    if (v == nullptr || !xVOBUCutStart(vobi, fa, &k1, &kept)) {
        VMGI_FAILED();
        return 0;
    }
    // Taken now because xDel_VOBU_ENT lowers the count in the record.
    const int n = v->i16VOBU_ENT_Ns;
    const TM_ENT* tm = dvrIfoPtr<TM_ENT>(v->pTM_ENT);
    // The first time map entry that points at or behind k1. The entries run in VOBU order, so all
    // from t1 on point at removed VOBUs; 0 means the map needs no cut.
    int t1 = 0;
    for (int t = 1; tm != nullptr && t <= v->i16TM_ENT_Ns && t1 == 0; ++t)
        if (tm[t - 1].i16VOBU_ENTN >= k1)
            t1 = t;
    if (t1 != 0 && !xDel_TM_ENT(vobi, t1, v->i16TM_ENT_Ns)) {
        VMGI_FAILED();
        return 0;
    }
    *first = v->i32ADR_OFS + xVOBUSectors(vobi, 1, k1 - 1);
    *sectors += xVOBUSectors(vobi, k1, n);
    // The sector sums above have to be read before the VOBU entries go. The new end is the time of
    // frame kept + 1, the first frame removed: with 30 frames kept, that of frame 31.
    uint32_t end = 0;
    if (!xDel_VOBU_ENT(vobi, k1, n) || !xConvertMVOBFrameToPTM(0, a, kept + 1, &end)) {
        VMGI_FAILED();
        return 0;
    }
    v->VOB_V_E_PTM.base = end;
    return 1;
}

// Shortens the VOB at the B end by removing the VOBUs in front of k2, and adds their sectors to
// the caller's total. i32ADR_OFS is left alone: the caller lowers it by what was removed in front
// of this VOB, without the sectors counted here.
int CRTR_VMGI::xABDelMVOB_1ndSetLastVOBI(int b, int fb, int vobi, int from, int* sectors)
{
    VobuTablesChange vobuChange(this);
    M_VOBI* v = xGetMVOBI(vobi);
    int k2 = 0, before = 0;
    if (v == nullptr || !xVOBUCutEnd(vobi, fb, from < 1 ? 1 : from, &k2, &before)) {
        VMGI_FAILED();
        return 0;
    }
    const int removed = xVOBUSectors(vobi, 1, k2 - 1);
    *sectors += removed;
    // The number of VOBUs that go, and so the amount by which the remaining VOBU numbers fall.
    const int r = k2 - 1;
    TM_ENT* tm = dvrIfoPtr<TM_ENT>(v->pTM_ENT);
    int t = 0;
    // Finds the first time map entry that points at a remaining VOBU.
    for (int i = 1; tm != nullptr && i <= v->i16TM_ENT_Ns && t == 0; ++i)
        if (tm[i - 1].i16VOBU_ENTN > r)
            t = i;
    // The time map had no entry behind the cut, so there is nothing to renumber; the map is left
    // to xOne_TM_ENT and the offset starts at 0.
    if (t == 0) {
        if (!xOne_TM_ENT(vobi, false)) {
            VMGI_FAILED();
            return 0;
        }
        v->i16TM_OSF = 0;
    } else {
        // Distance in fields from the new start of the VOB to its first remaining time entry. With
        // k2 = 4, an entry in VOBU 6 with byTM_DIFF 12 and VOBUs of 30 fields, it is 30 + 30 + 12
        // = 72. It uses the old VOBU numbers, so it must come before the renumbering below and
        // before the VOBUs are deleted.
        v->i16TM_OSF = static_cast<uint16_t>(xVOBUFields(vobi, k2, tm[t - 1].i16VOBU_ENTN - 1) + tm[t - 1].byTM_DIFF);
        for (int i = t; i <= v->i16TM_ENT_Ns; ++i) {
            // With three VOBUs removed, an entry for VOBU 6 now points at VOBU 3.
            tm[i - 1].i16VOBU_ENTN = static_cast<uint16_t>(tm[i - 1].i16VOBU_ENTN - r);
            // Entry addresses count from the start of the VOB, which has moved forward by the
            // removed sectors.
            tm[i - 1].i32VOBU_ADR -= removed;
        }
        // Drops the entries that pointed at removed VOBUs. It follows the loop above because that
        // loop indexes the list by its old positions.
        if (t > 1 && !xDel_TM_ENT(vobi, 1, t - 1)) {
            VMGI_FAILED();
            return 0;
        }
    }
    // The time of frame before + 1, the first frame of the VOBU that stays. That frame number
    // counts from the old start, so VOB_V_S_PTM is replaced after the conversion and not before
    // it.
    uint32_t start = 0;
    if (!xDel_VOBU_ENT(vobi, 1, r) || !xConvertMVOBFrameToPTM(0, b, before + 1, &start)) {
        VMGI_FAILED();
        return 0;
    }
    v->VOB_V_S_PTM.base = start;
    // res_7 serves as the field count below a second and changes together with VOB_REC_TM.
    if (!xAdvanceRecTime(v->VOB_REC_TM, &v->res_7, fb, b)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// Splits one VOB in two. The old record keeps VOBUs 1 to k1 - 1, a new record at vobi + 1 takes k2
// to n, and those between vanish. With VOBUs of 15 frames, n = 10, A = 20 and B = 70: k1 = 3 and
// k2 = 5, so VOBUs 1 and 2 stay, 3 and 4 go, and 5 to 10 become 1 to 6 of the new VOB. When k1
// equals k2 no sector goes, but the VOB is split all the same.
int CRTR_VMGI::xABDelMVOB_OneVOBI(int vobi, int a, int fa, int b, int fb, int* first, int* sectors)
{
    VobuTablesChange vobuChange(this);
    M_VOBI* v = xGetMVOBI(vobi);
    int k1 = 0, kept = 0, k2 = 0, before = 0;
    // B must find its VOBU from K1 on: otherwise nothing is changed.
    if (v == nullptr || fb < fa || !xVOBUCutStart(vobi, fa, &k1, &kept) ||
        !xVOBUCutEnd(vobi, fb, k1, &k2, &before)) {
        VMGI_FAILED();
        return 0;
    }
    // The count before the cut; it is still needed at the end, to delete k1 to n from the old VOB.
    const int n = v->i16VOBU_ENT_Ns;
    const bool hdd = GetDiscType() == DVR_DISC_HDD;
    const TM_ENT* tm = dvrIfoPtr<TM_ENT>(v->pTM_ENT);
    const int tms = tm != nullptr ? v->i16TM_ENT_Ns : 0;
    int t1 = 0, t2 = 0;
    // t1 is where the old VOB's time map ends, t2 where the new one's begins. Entries from t1 up
    // to t2 belong to neither. A 0 means that no entry reaches that VOBU.
    for (int t = 1; t <= tms; ++t) {
        if (t1 == 0 && tm[t - 1].i16VOBU_ENTN >= k1)
            t1 = t;
        if (t2 == 0 && tm[t - 1].i16VOBU_ENTN >= k2)
            t2 = t;
    }
    const int tailVobus = n - k2 + 1;
    const int tailTms = t2 != 0 ? tms - t2 + 1 : 0;
    // The new VOB's lists, made before anything changes.
    TM_ENT* newTm = nullptr;
    VOBU_ENT* newVobu = nullptr;
    // Off the hard disk the lists are separate blocks and can be had before the insert. On the
    // hard disk the areas are asked for by VOB number, so the new record has to exist first.
    if (!hdd) {
        newVobu = static_cast<VOBU_ENT*>(dvrIfoAlloc(sizeof(VOBU_ENT) * size_t(tailVobus)));
        newTm = tailTms > 0 ? static_cast<TM_ENT*>(dvrIfoAlloc(sizeof(TM_ENT) * size_t(tailTms))) : nullptr;
        if (newVobu == nullptr || (tailTms > 0 && newTm == nullptr)) {
            dvrIfoFree(newVobu);
            dvrIfoFree(newTm);
            VMGI_FAILED();
            return 0;
        }
    }
    if (!xInsert_M_VOBI(vobi + 1)) {
        dvrIfoFree(newVobu);
        dvrIfoFree(newTm);
        VMGI_FAILED();
        return 0;
    }
    // The insert may move the VOB table, so the pointer taken before it must not be used any more.
    v = xGetMVOBI(vobi);
    M_VOBI* w = xGetMVOBI(vobi + 1);
    if (hdd) {
        // No room for the new VOB's lists: the inserted VOB goes again.
        const uint32_t vobuArea =
            w != nullptr ? dvrIfoGetMMapTableSA(m_pIfoHandle, TY_MAP_VOBU_ENT, uint16_t(vobi + 1)) : 0;
        // Entered in the record at once, so that if the time map area then fails, xDel_M_VOBI
        // finds this address and gives the VOBU area back.
        if (vobuArea != 0)
            w->pVOBU_ENT = vobuArea;
        const uint32_t tmArea = vobuArea != 0 && tailTms > 0
                                    ? dvrIfoGetMMapTableSA(m_pIfoHandle, TY_MAP_TM_ENT, uint16_t(vobi + 1))
                                    : 0;
        // A missing time map area counts as a failure just when there are entries to put in it.
        if (vobuArea == 0 || (tailTms > 0 && tmArea == 0)) {
            xDel_M_VOBI(vobi + 1, vobi + 1);
            VMGI_FAILED();
            return 0;
        }
        newVobu = dvrIfoPtr<VOBU_ENT>(vobuArea);
        // The whole area is cleared because the copy below fills no more than the entries of the
        // tail.
        memset(newVobu, 0, size_t(GetVmgiMaxNs(kLimitVobuArea)));
        if (tailTms > 0) {
            newTm = dvrIfoPtr<TM_ENT>(tmArea);
            memset(newTm, 0, size_t(GetVmgiMaxNs(kLimitTmArea)));
        }
    }
    *first = v->i32ADR_OFS + xVOBUSectors(vobi, 1, k1 - 1);
    *sectors += xVOBUSectors(vobi, k1, k2 - 1);
    // s is where the removed data began, and so where the tail lies once the gap is closed.
    const int s = *first;
    // Stands for this cut alone, so the caller must hand in *sectors as 0; otherwise the addresses
    // worked out below would move too far.
    const int cut = *sectors;
    // The new VOB's VOBUs and time map.
    memcpy(newVobu, dvrIfoPtr<VOBU_ENT>(v->pVOBU_ENT) + (k2 - 1), sizeof(VOBU_ENT) * size_t(tailVobus));
    w->pVOBU_ENT = dvrIfoAddr(newVobu);
    // The address and count of the VOBU list must both be set before xVOBUFields is asked about
    // the new VOB below.
    w->i16VOBU_ENT_Ns = static_cast<uint16_t>(tailVobus);
    if (t2 != 0) {
        // Entries are copied out of the old map, which is why that map is cut further down and not
        // before.
        for (int i = 0; i < tailTms; ++i) {
            newTm[i] = tm[t2 - 1 + i];
            newTm[i].i16VOBU_ENTN = static_cast<uint16_t>(newTm[i].i16VOBU_ENTN - (k2 - 1));
            // Turns an address relative to the old VOB into one relative to the new. With the old
            // VOB at 1000, 200 sectors kept and 300 cut, s + cut is 1500, and an entry at 600
            // becomes 600 + 1000 - 1500 = 100.
            newTm[i].i32VOBU_ADR = newTm[i].i32VOBU_ADR + v->i32ADR_OFS - (s + cut);
        }
        w->pTM_ENT = dvrIfoAddr(newTm);
        w->i16TM_ENT_Ns = static_cast<uint16_t>(tailTms);
        // Worked out on the new VOB's own list with the renumbered entry, so the run starts at
        // VOBU 1.
        w->i16TM_OSF = static_cast<uint16_t>(xVOBUFields(vobi + 1, 1, newTm[0].i16VOBU_ENTN - 1) + newTm[0].byTM_DIFF);
    } else {
        w->i16TM_OSF = 0;
        if (!xOne_TM_ENT(vobi + 1, true)) {
            VMGI_FAILED();
            return 0;
        }
    }
    // The entries from t1 on are either for removed VOBUs or already copied to the new VOB.
    if (t1 != 0 && !xDel_TM_ENT(vobi, t1, v->i16TM_ENT_Ns)) {
        VMGI_FAILED();
        return 0;
    }
    // The tail used to begin at s + cut; with the cut closed up it begins at s.
    w->i32ADR_OFS = s;
    const int count = GetMVOBINs();
    // The VOBs from vobi + 2 on lie behind the whole cut and move by its full size. In live pause
    // the addresses of the following VOBs stay as they are.
    if (!m_bLivePause && count >= vobi + 2)
        xShiftMVOBAddr(vobi + 2, count, cut);
    uint32_t start = 0, end = 0;
    if (!xConvertMVOBFrameToPTM(0, b, before + 1, &start) || !xAdvanceRecTime(w->VOB_REC_TM, &w->res_7, fb, a) ||
        !xConvertMVOBFrameToPTM(0, a, kept + 1, &end)) {
        VMGI_FAILED();
        return 0;
    }
    w->VOB_V_S_PTM.base = start;
    v->VOB_V_E_PTM.base = end;
    // Comes after the tail was copied out, since this removes those entries from the old list, and
    // off the hard disk frees that list. k1 is at least 2, so the old VOB keeps some VOBUs.
    if (!xDel_VOBU_ENT(vobi, k1, n)) {
        VMGI_FAILED();
        return 0;
    }
    // Playlist cells behind the cut now show the new VOB.
    auto* ud = dvrIfoPtr<UD_PGCIT>(m_pIfoHandle->pUD_PGCIT);
    // Starts at 1, leaving out number 0, the one through which cells a and b are read.
    for (int g = 1; ud != nullptr && g <= ud->UD_PGCITI.byUD_PGCI_SRP_Ns; ++g) {
        const PGCI* r = xGetPGCI(g);
        for (int c = 1; r != nullptr && c <= r->i16CI_SRP_Ns; ++c) {
            M_CI* ci = xGetMCellInfo(g, c);
            // A cell moves to the new VOB when it starts at or behind both the old VOB's new end
            // and the new VOB's start. With end 9000 and start 27000, a cell that starts at 30000
            // moves and one that starts at 12000 keeps its VOB number.
            if (ci != nullptr && ci->i16M_VOBI_SRPN == vobi && ci->C_V_S_PTM.base >= end &&
                ci->C_V_S_PTM.base >= start)
                ci->i16M_VOBI_SRPN = static_cast<uint16_t>(vobi + 1);
        }
    }
    return 1;
}

// Turns the two cell positions into VOB numbers and frames counted from the start of the VOB. A
// cell may begin in the middle of its VOB, so the frame goes through its presentation time: cell
// frame to PTM, then PTM to VOB frame. Nothing but *cut is written; a result of 0 means a missing
// record, a time outside the VOB or a failed conversion.
int CRTR_VMGI::xABDelMVOBPrepare(int a, int fa, int b, int fb, MVobCut* cut)
{
    const M_CI* ca = xGetMCellInfo(0, a);
    const M_CI* cb = xGetMCellInfo(0, b);
    if (ca == nullptr || cb == nullptr)
        return 0;
    cut->vA = ca->i16M_VOBI_SRPN;
    cut->vB = cb->i16M_VOBI_SRPN;
    const M_VOBI* va = xGetMVOBI(cut->vA);
    const M_VOBI* vb = xGetMVOBI(cut->vB);
    uint32_t pa = 0, pb = 0;
    if (va == nullptr || vb == nullptr || !xConvertMCellFrameToPTM(0, a, fa, &pa, false) ||
        !xConvertMCellFrameToPTM(0, b, fb, &pb, false) || pa < va->VOB_V_S_PTM.base || pb > vb->VOB_V_E_PTM.base)
        return 0;
    cut->fA = xConvertMVOBPTMToFrame(0, a, pa);
    cut->fB = xConvertMVOBPTMToFrame(0, b, pb);
    int ua = 0, inVobu = 0;
    if (!xConvertMVOBFrameToMVOBUFrameNo(cut->vA, cut->fA, &ua, &inVobu))
        return 0;
    // B is lowered by A's VOBU only where both lie in one VOB: B's frame in
    // another VOB counts from that VOB's own start.
    if (ua >= 2 && cut->vA == cut->vB) {
        int frames = 0;
        if (!GetMVOBU_PB_TM(cut->vA, ua, &frames))
            return 0;
        cut->fB -= frames;
    }
    return 1;
}

// Works out the first sector and the sector count of a movie deletion without changing anything;
// xABDelMVOB runs it as its check. Mode 0 takes VOBs vA to vB whole, 1 cuts into both ends, 2 cuts
// into A's VOB and takes B's whole, 3 takes A's VOB whole and cuts into B's.
int CRTR_VMGI::xABDelMVOBRange(int mode, int a, int fa, int b, int fb, int* first, int* sectors)
{
    MVobCut c{};
    if (!xABDelMVOBPrepare(a, fa, b, fb, &c))
        return 0;
    const M_VOBI* va = xGetMVOBI(c.vA);
    int k1 = 0, kept = 0, k2 = 0, before = 0;
    // tail: A's VOB keeps its front and loses its end. head: B's VOB loses its front and keeps its
    // end.
    const bool tail = mode == 1 || mode == 2;
    const bool head = mode == 1 || mode == 3;
    // One VOB split needs B at or after A once B is lowered by A's VOBU.
    if (mode < 0 || mode > 3 || (mode == 1 && c.vB <= c.vA && c.fB < c.fA) ||
        (tail && !xVOBUCutStart(c.vA, c.fA, &k1, &kept)))
        return 0;
    // Within one VOB the search for B starts at k1, so a B in the last VOBU kept for A gives k2 =
    // k1 and a count of 0. In another VOB it starts at VOBU 1.
    if (head && !xVOBUCutEnd(c.vB, c.fB, mode == 1 && c.vB <= c.vA ? k1 : 1, &k2, &before))
        return 0;
    *first = va->i32ADR_OFS + (tail ? xVOBUSectors(c.vA, 1, k1 - 1) : 0);
    // For mode 1 over several VOBs, 300 sectors from A's VOB, 5000 in the VOBs between and 120 at
    // the front of B's VOB make 5420. The runs of whole VOBs may be empty and then add 0.
    if (mode == 0)
        *sectors = xMVOBRunSize(c.vA, c.vB);
    else if (mode == 1 && c.vB <= c.vA)
        *sectors = xVOBUSectors(c.vA, k1, k2 - 1);
    else if (mode == 1)
        *sectors = xVOBUSectors(c.vA, k1, va->i16VOBU_ENT_Ns) + xMVOBRunSize(c.vA + 1, c.vB - 1) +
                   xVOBUSectors(c.vB, 1, k2 - 1);
    else if (mode == 2)
        *sectors = xVOBUSectors(c.vA, k1, va->i16VOBU_ENT_Ns) + xMVOBRunSize(c.vA + 1, c.vB);
    else
        *sectors = xVOBUSectors(c.vB, 1, k2 - 1) + xMVOBRunSize(c.vA, c.vB - 1);
    return 1;
}

// Carries out a movie deletion in a fixed order: cut the end VOBs, remove the whole VOBs between
// them, then lower the addresses behind. The cuts come first because vA and vB, and the cells a
// and b, are read by their old numbers; the shifts come last and use the numbers that hold after
// the removal.
int CRTR_VMGI::xABDelMVOB(int mode, int a, int fa, int b, int fb, int* first, int* last)
{
    VobuTablesChange vobuChange(this);
    MVobCut c{};
    int s = 0, n = 0;
    // Every bound the mode uses is found, and the mode checked, before
    // anything changes.
    if (!xABDelMVOBPrepare(a, fa, b, fb, &c) || !xABDelMVOBRange(mode, a, fa, b, fb, &s, &n)) {
        VMGI_FAILED();
        return 0;
    }
    const int vA = c.vA, vB = c.vB;
    // The figures from the range check are dropped. The steps below add to n with +=, so both
    // start again from 0.
    s = 0;
    n = 0;
    int h = 0;
    bool done = true;
    switch (mode) {
    case 0:
        // The address and the sizes must be read before the records are gone.
        s = xGetMVOBI(vA)->i32ADR_OFS;
        n = xMVOBRunSize(vA, vB);
        done = xDel_M_VOBI(vA, vB);
        // After the removal the VOB that followed vB has the number vA. If vB was the last VOB,
        // the count is now below vA and there is nothing to move.
        if (done && !m_bLivePause && GetMVOBINs() >= vA)
            xShiftMVOBAddr(vA, GetMVOBINs(), n);
        break;
    case 1:
        if (vB <= vA) {
            done = xABDelMVOB_OneVOBI(vA, a, c.fA, b, c.fB, &s, &n);
            break;
        }
        // The sectors from the front of B's VOB go to h and not to n, because B's VOB itself moves
        // by less than the VOBs behind it.
        done = xABDelMVOB_1ndSetFirstVOBI(a, c.fA, vA, 0, &s, &n) && xABDelMVOB_1ndSetLastVOBI(b, c.fB, vB, 0, &h);
        if (done && vB - vA >= 2) {
            n += xMVOBRunSize(vA + 1, vB - 1);
            done = xDel_M_VOBI(vA + 1, vB - 1);
        }
        if (done && !m_bLivePause) {
            // B's VOB is now vA + 1. With 300 sectors cut from A's VOB and 5000 between, its start
            // falls by 5300; its own 120 removed sectors bring its first remaining VOBU to that
            // same place. The VOBs behind it fall by 5420.
            xShiftMVOBAddr(vA + 1, vA + 1, n);
            n += h;
            if (GetMVOBINs() >= vA + 2)
                xShiftMVOBAddr(vA + 2, GetMVOBINs(), n);
        }
        break;
    case 2:
        done = xABDelMVOB_1ndSetFirstVOBI(a, c.fA, vA, 0, &s, &n);
        if (done && vB > vA) {
            n += xMVOBRunSize(vA + 1, vB);
            done = xDel_M_VOBI(vA + 1, vB);
        }
        // B's VOB went whole here, so everything behind A's VOB moves by the same amount.
        if (done && !m_bLivePause && GetMVOBINs() >= vA + 1)
            xShiftMVOBAddr(vA + 1, GetMVOBINs(), n);
        break;
    default:
        // Mode 3, as the range check has refused other values. The start of A's VOB is read before
        // that record can be removed.
        s = xGetMVOBI(vA)->i32ADR_OFS;
        done = xABDelMVOB_1ndSetLastVOBI(b, c.fB, vB, 0, &n);
        h = n;
        if (done && vB > vA) {
            n += xMVOBRunSize(vA, vB - 1);
            done = xDel_M_VOBI(vA, vB - 1);
        }
        if (done && !m_bLivePause) {
            // B's VOB has taken the number vA. It moves by the whole VOBs removed in front of it,
            // n - h, while those behind it also move by the h sectors cut from its front. With vA
            // equal to vB the first shift is 0.
            xShiftMVOBAddr(vA, vA, n - h);
            if (GetMVOBINs() >= vA + 1)
                xShiftMVOBAddr(vA + 1, GetMVOBINs(), n);
        }
        break;
    }
    if (!done) {
        VMGI_FAILED();
        return 0;
    }
    *first = s;
    *last = s + n - 1;
    return 1;
}

// ---- still VOB groups -----------------------------------------------------------------------------

int CRTR_VMGI::xABDelSVOG_1ndSetFirstVOGI(int /*a*/, int ea, int vogi, int* first, int* sectors)
{
    const S_VOGI* g = xGetSVOGI(vogi);
    // ea may be one past the last entry, which makes an empty run: nothing is removed and *first
    // points just behind the group.
    if (g == nullptr || ea < 1 || ea > g->byS_VOB_ENT_Ns + 1) {
        VMGI_FAILED();
        return 0;
    }
    *first = g->i32S_VOG_SA + xSVOBEntRunSectors(vogi, 1, ea - 1);
    *sectors += xSVOBEntRunSectors(vogi, ea, g->byS_VOB_ENT_Ns);
    if (!xDel_VOB_ENT(vogi, ea, g->byS_VOB_ENT_Ns)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// Removes entries 1 to eb of the group at the B end; eb = 0 removes none. i32S_VOG_SA is not
// changed here: the caller lowers it by what went in front of this group.
int CRTR_VMGI::xABDelSVOG_1ndSetLastVOGI(int /*b*/, int eb, int vogi, int* sectors)
{
    const S_VOGI* g = xGetSVOGI(vogi);
    if (g == nullptr || eb < 0 || eb > g->byS_VOB_ENT_Ns) {
        VMGI_FAILED();
        return 0;
    }
    *sectors += xSVOBEntRunSectors(vogi, 1, eb);
    if (!xDel_VOB_ENT(vogi, 1, eb)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// Splits one still group in two. With 10 entries, ea = 4 and eb = 6, the old group keeps 1 to 3,
// entries 4 to 6 go, and 7 to 10 become 1 to 4 of a new group at vogi + 1. *sectors must come in
// as 0, since it is also used as the distance the later groups move.
int CRTR_VMGI::xABDelSVOG_OneVOGI(int vogi, int /*a*/, int ea, int /*b*/, int eb, int* first, int* sectors)
{
    const S_VOGI* g = xGetSVOGI(vogi);
    const int n = g != nullptr ? g->byS_VOB_ENT_Ns : 0;
    if (g == nullptr || ea < 1 || eb < ea || eb > n) {
        VMGI_FAILED();
        return 0;
    }
    const bool hdd = GetDiscType() == DVR_DISC_HDD;
    // 0 when B is the last entry. The new group is then still inserted, with an entry count of 0.
    const int tail = n - eb;
    // The new group's list, made before anything changes.
    S_VOB_ENT* list = nullptr;
    uint32_t area = 0;
    if (hdd) {
        // Taken before the insert and whatever the size of the tail, so that a lack of room is
        // found while nothing has changed. If the insert then fails, the area is given back.
        area = xTakeSVOGEntSlot();
        if (area == 0) {
            VMGI_FAILED();
            return 0;
        }
        list = dvrIfoPtr<S_VOB_ENT>(area);
    } else if (tail > 0) {
        list = static_cast<S_VOB_ENT*>(dvrIfoAlloc(sizeof(S_VOB_ENT) * size_t(tail)));
        if (list == nullptr) {
            VMGI_FAILED();
            return 0;
        }
    }
    if (!xInsert_S_VOGI(vogi + 1)) {
        if (hdd)
            dvrResetMmapLookupTable(m_pIfoHandle, TY_MAP_S_VOB_ENT, area);
        else
            dvrIfoFree(list);
        VMGI_FAILED();
        return 0;
    }
    // Both records are fetched after the insert, which may have moved the group table; g is not
    // used from here on.
    S_VOGI* old = xGetSVOGI(vogi);
    S_VOGI* split = xGetSVOGI(vogi + 1);
    *first = old->i32S_VOG_SA + xSVOBEntRunSectors(vogi, 1, ea - 1);
    *sectors += xSVOBEntRunSectors(vogi, ea, eb);
    split->i32S_VOG_SA = *first;
    // Read after the insert, so it counts the new group as well.
    const int count = dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT)->i16S_VOGI_SRP_Ns;
    if (count >= vogi + 2)
        xShiftSVOGAddr(vogi + 2, count, *sectors);
    // The entries behind B move to the new group with their size records.
    S_VOB_ENT* entries = dvrIfoPtr<S_VOB_ENT>(old->pS_VOB_ENT);
    if (tail > 0)
        memcpy(list, entries + eb, sizeof(S_VOB_ENT) * size_t(tail));
    split->pS_VOB_ENT = dvrIfoAddr(list);
    split->byS_VOB_ENT_Ns = static_cast<uint8_t>(tail);
    // The copied entries now belong to the new group. Clearing the addresses left behind keeps
    // xDel_VOB_ENT from freeing size records that the new group still points at.
    for (int e = eb + 1; e <= n; ++e)
        entries[e - 1].pS_VOB_ENT_DATA = 0;
    // Removes the entries of the cut and those that moved in one run.
    if (!xDel_VOB_ENT(vogi, ea, n)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// Finds the groups of the two cells and turns positions within a cell into entry numbers within
// its group, then checks them against the groups' entry counts.
int CRTR_VMGI::xABDelSVOGPrepare(int a, int pa, int b, int pb, SVogCut* cut)
{
    const S_CI* ca = xGetSCellInfo(0, a);
    const S_CI* cb = xGetSCellInfo(0, b);
    if (ca == nullptr || cb == nullptr)
        return 0;
    cut->gA = ca->i16S_VOGI_SRPN;
    cut->gB = cb->i16S_VOGI_SRPN;
    // Both numbers count from 1, hence the - 1: position 3 in a cell that starts at entry 5 is
    // entry 7.
    cut->eA = static_cast<uint8_t>(pa + ca->byS_S_VOB_ENTN - 1);
    cut->eB = static_cast<uint8_t>(pb + cb->byS_S_VOB_ENTN - 1);
    const S_VOGI* ga = xGetSVOGI(cut->gA);
    const S_VOGI* gb = xGetSVOGI(cut->gB);
    return ga != nullptr && gb != nullptr && cut->eA != 0 && cut->eB <= gb->byS_VOB_ENT_Ns &&
           cut->eA <= ga->byS_VOB_ENT_Ns;
}

// The still counterpart of xABDelMVOBRange, with the same four modes. Entries can be cut exactly,
// so no VOBU search is needed and the sums use the entry numbers directly.
int CRTR_VMGI::xABDelSVOGRange(int mode, int a, int pa, int b, int pb, int* first, int* sectors)
{
    SVogCut c{};
    if (mode < 0 || mode > 3 || !xABDelSVOGPrepare(a, pa, b, pb, &c))
        return 0;
    const S_VOGI* ga = xGetSVOGI(c.gA);
    const bool tail = mode == 1 || mode == 2;
    *first = ga->i32S_VOG_SA + (tail ? xSVOBEntRunSectors(c.gA, 1, c.eA - 1) : 0);
    if (mode == 0)
        *sectors = xSVOGRunSize(c.gA, c.gB);
    else if (mode == 1 && c.gB <= c.gA)
        *sectors = c.eB < c.eA ? -1 : xSVOBEntRunSectors(c.gA, c.eA, c.eB);
    else if (mode == 1)
        *sectors = xSVOBEntRunSectors(c.gA, c.eA, ga->byS_VOB_ENT_Ns) + xSVOGRunSize(c.gA + 1, c.gB - 1) +
                   xSVOBEntRunSectors(c.gB, 1, c.eB);
    else if (mode == 2)
        *sectors = xSVOBEntRunSectors(c.gA, c.eA, ga->byS_VOB_ENT_Ns) + xSVOGRunSize(c.gA + 1, c.gB);
    else
        *sectors = xSVOBEntRunSectors(c.gB, 1, c.eB) + xSVOGRunSize(c.gA, c.gB - 1);
    // The -1 set above for a B in front of A within one group ends here as a failure.
    return *sectors >= 0;
}

// Follows the order of xABDelMVOB: end groups first, then the whole groups between, then the
// addresses. The shifts here do not depend on live pause.
int CRTR_VMGI::xABDelSVOG(int mode, int a, int pa, int b, int pb, int* first, int* last)
{
    SVogCut c{};
    int s = 0, n = 0;
    if (!xABDelSVOGPrepare(a, pa, b, pb, &c) || !xABDelSVOGRange(mode, a, pa, b, pb, &s, &n)) {
        VMGI_FAILED();
        return 0;
    }
    const int gA = c.gA, gB = c.gB;
    s = 0;
    n = 0;
    int h = 0;
    bool done = true;
    // Reads the count afresh at each call, because the removals change it between one use and the
    // next.
    auto groups = [this] { return int(dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT)->i16S_VOGI_SRP_Ns); };
    switch (mode) {
    case 0:
        s = xGetSVOGI(gA)->i32S_VOG_SA;
        n = xSVOGRunSize(gA, gB);
        done = xDel_S_VOGI(gA, gB);
        if (done && groups() >= gA)
            xShiftSVOGAddr(gA, groups(), n);
        break;
    case 1:
        if (gB <= gA) {
            done = xABDelSVOG_OneVOGI(gA, a, c.eA, b, c.eB, &s, &n);
            break;
        }
        // As with movies, h is kept apart: B's group moves by n alone, the groups behind it by n +
        // h.
        done = xABDelSVOG_1ndSetFirstVOGI(a, c.eA, gA, &s, &n) && xABDelSVOG_1ndSetLastVOGI(b, c.eB, gB, &h);
        if (done && gB - gA >= 2) {
            n += xSVOGRunSize(gA + 1, gB - 1);
            done = xDel_S_VOGI(gA + 1, gB - 1);
        }
        if (done) {
            xShiftSVOGAddr(gA + 1, gA + 1, n);
            n += h;
            if (groups() >= gA + 2)
                xShiftSVOGAddr(gA + 2, groups(), n);
        }
        break;
    case 2:
        done = xABDelSVOG_1ndSetFirstVOGI(a, c.eA, gA, &s, &n);
        if (done && gB > gA) {
            n += xSVOGRunSize(gA + 1, gB);
            done = xDel_S_VOGI(gA + 1, gB);
        }
        if (done && groups() >= gA + 1)
            xShiftSVOGAddr(gA + 1, groups(), n);
        break;
    default:
        s = xGetSVOGI(gA)->i32S_VOG_SA;
        done = xABDelSVOG_1ndSetLastVOGI(b, c.eB, gB, &n);
        h = n;
        if (done && gB > gA) {
            n += xSVOGRunSize(gA, gB - 1);
            done = xDel_S_VOGI(gA, gB - 1);
        }
        if (done) {
            // B's group now has the number gA and moves by the whole groups removed in front of
            // it, without the h sectors of its own entries.
            xShiftSVOGAddr(gA, gA, n - h);
            if (groups() >= gA + 1)
                xShiftSVOGAddr(gA + 1, groups(), n);
        }
        break;
    }
    if (!done) {
        VMGI_FAILED();
        return 0;
    }
    *first = s;
    *last = s + n - 1;
    return 1;
}

// ---- removal primitives ---------------------------------------------------------------------------

int CRTR_VMGI::xAddSTICandidate(uint8_t** list, int* count, uint8_t sti)
{
    // The list holds two bytes a candidate, the STI number and its mark. A number already listed
    // is not added again, so each record is dropped once at most.
    for (int i = 0; i < *count; ++i)
        if ((*list)[2 * i] == sti)
            return 1;
    // Grows by one pair a call. When the allocation fails the old list is still whole and is left
    // for the caller to free.
    auto* grown = static_cast<uint8_t*>(dvrIfoAlloc(size_t(2 * (*count + 1))));
    if (grown == nullptr)
        return 0;
    if (*count > 0)
        memcpy(grown, *list, size_t(2 * *count));
    dvrIfoFree(*list);
    grown[2 * *count] = sti;
    // Counts as unused until the caller finds a remaining VOB or group that refers to it.
    grown[2 * *count + 1] = kUnused;
    *list = grown;
    ++*count;
    return 1;
}

// Removes VOB records first to last with their lists, closes the gap in the table, renumbers the
// cells, and then drops those STI records that were used by removed VOBs and by none that remain.
// It does not touch the addresses of the VOBs behind; the callers shift those.
int CRTR_VMGI::xDel_M_VOBI(int first, int last)
{
    VobuTablesChange vobuChange(this);
    auto* t = dvrIfoPtr<M_AVFIT>(m_pIfoHandle->pM_AVFIT);
    const int count = t != nullptr ? t->i16M_VOBI_SRP_Ns : 0;
    if (first < 1 || last < first || last > count) {
        VMGI_FAILED();
        return 0;
    }
    uint8_t* candidates = nullptr;
    int k = 0;
    // The STI numbers are collected while the records still exist, and before the first change, so
    // a failed allocation here leaves the tables as they were.
    for (int v = first; v <= last; ++v) {
        if (!xAddSTICandidate(&candidates, &k, xGetMVOBI(v)->byM_VOB_STIN)) {
            dvrIfoFree(candidates);
            VMGI_FAILED();
            return 0;
        }
    }
    const bool hdd = GetDiscType() == DVR_DISC_HDD;
    for (int v = first; v <= last; ++v) {
        M_VOBI* r = xGetMVOBI(v);
        if (hdd) {
            const bool vobu = r->pVOBU_ENT != 0;
            // One call a VOB: by the address of its VOBU area when it has one, otherwise by that
            // of its time map.
            if ((vobu || r->pTM_ENT != 0) &&
                !dvrResetMmapLookupTable(m_pIfoHandle, vobu ? TY_MAP_VOBU_ENT : TY_MAP_TM_ENT,
                                         vobu ? r->pVOBU_ENT : r->pTM_ENT)) {
                dvrIfoFree(candidates);
                VMGI_FAILED();
                return 0;
            }
        } else {
            dvrIfoFree(dvrIfoPtr<void>(r->pSMLI));
            dvrIfoFree(dvrIfoPtr<void>(r->pAGAPI));
            dvrIfoFree(dvrIfoPtr<void>(r->pTM_ENT));
            dvrIfoFree(dvrIfoPtr<void>(r->pVOBU_ENT));
        }
        r->pSMLI = r->pAGAPI = r->pTM_ENT = r->pVOBU_ENT = 0;
    }
    const int c = last - first + 1;
    M_VOBI* table = dvrIfoPtr<M_VOBI>(t->pM_VOBI);
    // With 5 VOBs and 2 to 3 removed, records 4 and 5 move to 2 and 3, and the places of 4 and 5
    // are cleared.
    memmove(&table[first - 1], &table[last], sizeof(M_VOBI) * size_t(count - last));
    memset(&table[count - c], 0, sizeof(M_VOBI) * size_t(c));
    // Off the hard disk an emptied table is freed and its address set to 0; on the hard disk the
    // cleared table stays in its place.
    if (!hdd && count == c) {
        dvrIfoFree(table);
        t->pM_VOBI = 0;
    }
    // Must be lowered before the search for STI users below and before xDelUnused_M_VOB_STI, which
    // both go through this many VOBs.
    t->i16M_VOBI_SRP_Ns = static_cast<uint16_t>(count - c);
    xUnshiftCellMVOBINo(first, last);
    // Marks each candidate that a remaining VOB still uses.
    for (int i = 0; i < k; ++i)
        for (int v = 1; v <= t->i16M_VOBI_SRP_Ns; ++v)
            if (xGetMVOBI(v)->byM_VOB_STIN == candidates[2 * i])
                candidates[2 * i + 1] = kUsed;
    const int done = xDelUnused_M_VOB_STI(k, candidates);
    dvrIfoFree(candidates);
    if (!done) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// Does for still groups what xDel_M_VOBI does for movie VOBs, in the same order: collect STI
// numbers, release lists, close the gap, lower the count, renumber cells, drop unused STI records.
// The addresses of later groups are again left to the callers.
int CRTR_VMGI::xDel_S_VOGI(int first, int last)
{
    auto* t = dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT);
    const int count = t != nullptr ? t->i16S_VOGI_SRP_Ns : 0;
    if (first < 1 || last < first || last > count) {
        VMGI_FAILED();
        return 0;
    }
    uint8_t* candidates = nullptr;
    int k = 0;
    for (int g = first; g <= last; ++g) {
        if (!xAddSTICandidate(&candidates, &k, xGetSVOGI(g)->byS_VOB_STIN)) {
            dvrIfoFree(candidates);
            VMGI_FAILED();
            return 0;
        }
    }
    const bool hdd = GetDiscType() == DVR_DISC_HDD;
    for (int g = first; g <= last; ++g) {
        S_VOGI* r = xGetSVOGI(g);
        S_VOB_ENT* entries = dvrIfoPtr<S_VOB_ENT>(r->pS_VOB_ENT);
        if (hdd) {
            if (entries != nullptr && !dvrResetMmapLookupTable(m_pIfoHandle, TY_MAP_S_VOB_ENT, r->pS_VOB_ENT)) {
                dvrIfoFree(candidates);
                VMGI_FAILED();
                return 0;
            }
        } else {
            // Off the hard disk each entry has its own size record, which must be freed before the
            // list that holds its address.
            for (int e = 0; entries != nullptr && e < r->byS_VOB_ENT_Ns; ++e)
                dvrIfoFree(dvrIfoPtr<void>(entries[e].pS_VOB_ENT_DATA));
            dvrIfoFree(entries);
        }
        r->pS_VOB_ENT = 0;
    }
    const int c = last - first + 1;
    S_VOGI* table = dvrIfoPtr<S_VOGI>(t->pS_VOGI);
    memmove(&table[first - 1], &table[last], sizeof(S_VOGI) * size_t(count - last));
    memset(&table[count - c], 0, sizeof(S_VOGI) * size_t(c));
    if (!hdd && count == c) {
        dvrIfoFree(table);
        t->pS_VOGI = 0;
    }
    t->i16S_VOGI_SRP_Ns = static_cast<uint16_t>(count - c);
    xUnshiftCellSVOGINo(first, last);
    for (int i = 0; i < k; ++i)
        for (int g = 1; g <= t->i16S_VOGI_SRP_Ns; ++g)
            if (xGetSVOGI(g)->byS_VOB_STIN == candidates[2 * i])
                candidates[2 * i + 1] = kUsed;
    const int done = xDelUnused_S_VOB_STI(k, candidates);
    dvrIfoFree(candidates);
    if (!done) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// Removes the unused candidates from one STI table and keeps the numbers that refer to it in step.
// It serves movie and still tables alike: StiTable supplies the count and array fields, the record
// size, the number of owners and the way to an owner's STI number.
int CRTR_VMGI::xDropUnusedSTI(StiTable table, int count, uint8_t* candidates)
{
    for (int i = 0; i < count; ++i) {
        if (candidates[2 * i + 1] != kUnused)
            continue;
        const int sti = candidates[2 * i];
        const int records = *table.count;
        auto* array = dvrIfoPtr<uint8_t>(Get32(table.array));
        // Numbers with no record behind them, 0 for one, are passed over without an error.
        if (sti < 1 || sti > records || array == nullptr)
            continue;
        if (records >= 2) {
            memmove(array + table.size * size_t(sti - 1), array + table.size * size_t(sti),
                    table.size * size_t(records - sti));
            memset(array + table.size * size_t(records - 1), 0, table.size);
        } else if (GetDiscType() == DVR_DISC_HDD) {
            // The last record: on the hard disk it is cleared where it lies, while off it the
            // array is freed and its address set to 0.
            memset(array, 0, table.size);
        } else {
            dvrIfoFree(array);
            Put32(table.array, 0);
        }
        *table.count = static_cast<uint8_t>(records - 1);
        // Records behind the removed one have moved down by one, so owners that refer to them must
        // follow: with record 2 gone, an owner of 5 now refers to 4.
        for (int owner = 1; owner <= table.owners; ++owner)
            if (uint8_t* used = table.stiOf(this, owner); *used > sti)
                --*used;
        // The same holds for candidates still to come. If 2 and 5 are both unused, the second is
        // record 4 by the time its turn comes; without this the wrong record would go.
        for (int j = i + 1; j < count; ++j)
            if (candidates[2 * j] > sti)
                --candidates[2 * j];
    }
    return 1;
}

int CRTR_VMGI::xDelUnused_M_VOB_STI(int count, uint8_t* candidates)
{
    auto* t = dvrIfoPtr<M_AVFIT>(m_pIfoHandle->pM_AVFIT);
    if (t == nullptr)
        return 1;
    auto* bytes = reinterpret_cast<uint8_t*>(t);
    // The number of owners is copied from the table here, so the caller must have lowered it to
    // the remaining VOBs first.
    const StiTable table{bytes + offsetof(M_AVFIT, M_AVFITI.byM_VOB_STI_Ns), bytes + offsetof(M_AVFIT, pM_VOB_STI),
                         sizeof(M_VOB_STI), t->i16M_VOBI_SRP_Ns,
                         [](CRTR_VMGI* m, int v) { return &m->xGetMVOBI(v)->byM_VOB_STIN; }};
    return xDropUnusedSTI(table, count, candidates);
}

int CRTR_VMGI::xDelUnused_S_VOB_STI(int count, uint8_t* candidates)
{
    auto* t = dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT);
    if (t == nullptr)
        return 1;
    auto* bytes = reinterpret_cast<uint8_t*>(t);
    const StiTable table{bytes + offsetof(S_AVFIT, S_AVFITI.byS_VOB_STI_Ns), bytes + offsetof(S_AVFIT, pS_VOB_STI),
                         sizeof(S_VOB_STI), t->i16S_VOGI_SRP_Ns,
                         [](CRTR_VMGI* m, int g) { return &m->xGetSVOGI(g)->byS_VOB_STIN; }};
    return xDropUnusedSTI(table, count, candidates);
}

// Takes entries first to last out of a list whose address is stored at arrayField. The caller must
// have checked the range and lowers its own entry count afterwards, as that field is not known
// here. With 8 entries and 3 to 5 removed, 1, 2 and 6 to 8 remain in that order.
int CRTR_VMGI::xRemoveListRun(uint8_t* arrayField, int count, int first, int last, size_t size, int area)
{
    const uint32_t address = Get32(arrayField);
    auto* list = dvrIfoPtr<uint8_t>(address);
    const int remain = count - (last - first + 1);
    if (GetDiscType() == DVR_DISC_HDD) {
        // On the hard disk the list keeps its area and closes up in place. The area is given back,
        // and the address cleared, just when no entry remains.
        if (remain > 0) {
            memmove(list + size * size_t(first - 1), list + size * size_t(last), size * size_t(count - last));
            return 1;
        }
        if (!dvrResetMmapLookupTable(m_pIfoHandle, area, address))
            return 0;
        Put32(arrayField, 0);
        return 1;
    }
    uint8_t* kept = nullptr;
    if (remain > 0) {
        // Off the hard disk the remaining entries get a new block of their exact size. It is taken
        // before the old one is freed, so a failure leaves the list unchanged.
        kept = static_cast<uint8_t*>(dvrIfoAlloc(size * size_t(remain)));
        if (kept == nullptr)
            return 0;
        memcpy(kept, list, size * size_t(first - 1));
        memcpy(kept + size * size_t(first - 1), list + size * size_t(last), size * size_t(count - last));
    }
    // From here on pointers into the old list are dead, and callers have to fetch the list again
    // through the record.
    dvrIfoFree(list);
    Put32(arrayField, dvrIfoAddr(kept));
    return 1;
}

// Removes VOBUs first to last and lowers the VOB's count. The time map, the presentation times and
// the addresses are not adjusted here; the callers do that.
int CRTR_VMGI::xDel_VOBU_ENT(int vobi, int first, int last)
{
    VobuTablesChange vobuChange(this);
    M_VOBI* v = xGetMVOBI(vobi);
    const int count = v != nullptr ? v->i16VOBU_ENT_Ns : 0;
    if (v == nullptr || first < 1 || last > count || first > last + 1) {
        VMGI_FAILED();
        return 0;
    }
    // An empty run, first = last + 1, succeeds without a change. It comes up when A lies in the
    // last VOBU, as n + 1 to n, and when B lies in the first, as 1 to 0.
    if (first > last)
        return 1;
    if (!xRemoveListRun(reinterpret_cast<uint8_t*>(v) + offsetof(M_VOBI, pVOBU_ENT), count, first, last,
                        sizeof(VOBU_ENT), TY_MAP_VOBU_ENT)) {
        VMGI_FAILED();
        return 0;
    }
    v->i16VOBU_ENT_Ns = static_cast<uint16_t>(count - (last - first + 1));
    return 1;
}

// Removes still entries first to last and lowers the group's count; as with VOBUs, an empty run
// succeeds. Removing all entries is allowed and leaves the group with no list.
int CRTR_VMGI::xDel_VOB_ENT(int vogi, int first, int last)
{
    S_VOGI* g = xGetSVOGI(vogi);
    const int count = g != nullptr ? g->byS_VOB_ENT_Ns : 0;
    if (g == nullptr || first < 1 || last > count || first > last + 1) {
        VMGI_FAILED();
        return 0;
    }
    if (first > last)
        return 1;
    // Off the hard disk the size records of the removed entries go too.
    auto* list = dvrIfoPtr<S_VOB_ENT>(g->pS_VOB_ENT);
    const bool hdd = GetDiscType() == DVR_DISC_HDD;
    uint32_t* records = nullptr;
    if (!hdd) {
        // The addresses are noted first because xRemoveListRun frees the list that holds them. The
        // size records themselves are freed after it succeeds, so on failure the entries still
        // point at live records.
        records = static_cast<uint32_t*>(dvrIfoAlloc(sizeof(uint32_t) * size_t(last - first + 1)));
        if (records == nullptr) {
            VMGI_FAILED();
            return 0;
        }
        for (int e = first; e <= last; ++e)
            records[e - first] = list[e - 1].pS_VOB_ENT_DATA;
    }
    if (!xRemoveListRun(reinterpret_cast<uint8_t*>(g) + offsetof(S_VOGI, pS_VOB_ENT), count, first, last,
                        sizeof(S_VOB_ENT), TY_MAP_S_VOB_ENT)) {
        dvrIfoFree(records);
        VMGI_FAILED();
        return 0;
    }
    // On the hard disk records is null and the loop does not run.
    for (int e = 0; records != nullptr && e <= last - first; ++e)
        dvrIfoFree(dvrIfoPtr<void>(records[e]));
    dvrIfoFree(records);
    g->byS_VOB_ENT_Ns = static_cast<uint8_t>(count - (last - first + 1));
    return 1;
}
