// Time base of the model and the conversions of a position between frames,
// seconds, presentation times (90 kHz PTM bases, unsigned 32-bit), VOBU
// numbers and sector runs of the VRO files. Nothing here changes the
// management information.
#include <algorithm>
#include <cstdio>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

using namespace vmgi;

namespace {

// A run may end this many frames short of its last frame's VOBU.
constexpr int kRunEndSlack = 3;

// Ticks of the 90 kHz clock that one frame lasts; a TV system other than 625/50 counts as 525/60.
int duration_of(uint8_t tv)
{
    return tv == kTv625 ? kTicks625 : kTicks525;
}

}  // namespace

// The whole model has one rate, read from the first cell of the original PGC. Without such a cell
// it is 30. That value is nominal: 525/60 video runs at 29.97 Hz, so exact times are reckoned from
// the frame duration instead.
int CRTR_VMGI::xGetFrameRate()
{
    uint8_t tv = 0;
    return GetCellTVSystem(0, 1, &tv) && tv == kTv625 ? 25 : 30;
}

int CRTR_VMGI::xGetFrameDuration()
{
    uint8_t tv = 0;
    return GetCellTVSystem(0, 1, &tv) ? duration_of(tv) : kTicks525;
}

int CRTR_VMGI::xGetCellFrameDuration(int pgc, int cell)
{
    uint8_t tv = 0;
    return GetCellTVSystem(pgc, cell, &tv) ? duration_of(tv) : kTicks525;
}

// The end PTM is taken as the start of the last frame, hence the 1 added: at 25 Hz a span of 32400
// ticks gives 32400 / 3600 + 1 = 10 frames. A missing VOB gives 0.
int CRTR_VMGI::xGetMVOBFrameNs(int vobi)
{
    const M_VOBI* v = xGetMVOBI(vobi);
    if (v == nullptr)
        return 0;
    return static_cast<int>((v->VOB_V_E_PTM.base - v->VOB_V_S_PTM.base) / uint32_t(xGetFrameDuration())) + 1;
}

// Splits a frame count into whole seconds and the frames left over. At 25 Hz the division is
// exact. Otherwise it goes through ticks, since a second holds no whole number of frames: 1000
// frames of 3003 ticks are 33 s, 33 s hold 989 whole frames, and 11 remain.
int CRTR_VMGI::xGetSecFromFrame(int64_t frames, int64_t* seconds, int64_t* remaining)
{
    *seconds = 0;
    *remaining = 0;
    if (xGetFrameRate() == 25) {
        *seconds = frames / 25;
        *remaining = frames % 25;
        return 1;
    }
    *seconds = frames * kTicks525 / 90000;
    *remaining = frames - *seconds * 90000 / kTicks525;
    return 1;
}

int CRTR_VMGI::xGetCellVOBUNs(int pgc, int cell)
{
    // Both entry numbers belong to the cell: entries 3 to 7 give 5.
    if (const S_CI* s = xGetSCellInfo(pgc, cell))
        return s->byS_E_VOB_ENTN - s->byS_S_VOB_ENTN + 1;
    const M_VOBI* v = xGetCellMVOBI(pgc, cell);
    if (v == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    // A movie cell's count is that of its whole VOB, which is the cell's own
    // only in the original PGC.
    if (pgc != 0)
        VMGI_FAILED();
    return v->i16VOBU_ENT_Ns;
}

// Frames count from 1, so frame 1 lies on the cell's start PTM and frame 11 at 25 Hz lies 36000
// ticks later. With endCheck a time equal to the cell's end still passes; one beyond it fails,
// though *ptm has been written by then.
int CRTR_VMGI::xConvertMCellFrameToPTM(int pgc, int cell, int frame, uint32_t* ptm, bool endCheck)
{
    const M_CI* ci = xGetMCellInfo(pgc, cell);
    if (ci == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    *ptm = ci->C_V_S_PTM.base + uint32_t(frame - 1) * uint32_t(xGetFrameDuration());
    if (endCheck && *ptm > ci->C_V_E_PTM.base) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// Inverse of xConvertMCellFrameToPTM; a time inside a frame gives that frame. The difference is
// unsigned, so ptm must not lie before the cell's start. 0 means the cell was not found.
int CRTR_VMGI::xConvertMCellPTMToFrame(int pgc, int cell, uint32_t ptm)
{
    COsalMutexGuard guard(&m_oLock);
    const M_CI* ci = xGetMCellInfo(pgc, cell);
    if (ci == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    return static_cast<int>((ptm - ci->C_V_S_PTM.base) / uint32_t(xGetFrameDuration())) + 1;
}

// Counts from the start of the cell's VOB, not of the cell, so the result differs from
// xConvertMCellFrameToPTM wherever a cell begins later than its VOB.
int CRTR_VMGI::xConvertMVOBFrameToPTM(int pgc, int cell, int frame, uint32_t* ptm)
{
    COsalMutexGuard guard(&m_oLock);
    const M_VOBI* v = xGetCellMVOBI(pgc, cell);
    if (v == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    *ptm = v->VOB_V_S_PTM.base + uint32_t(frame - 1) * uint32_t(xGetFrameDuration());
    return 1;
}

// Frame numbers start at 1, which leaves 0 free as the failure result; xGetPLEPStartLength relies
// on that.
int CRTR_VMGI::xConvertMVOBPTMToFrame(int pgc, int cell, uint32_t ptm)
{
    COsalMutexGuard guard(&m_oLock);
    const M_VOBI* v = xGetCellMVOBI(pgc, cell);
    if (v == nullptr || ptm < v->VOB_V_S_PTM.base) {
        VMGI_FAILED();
        return 0;
    }
    return static_cast<int>((ptm - v->VOB_V_S_PTM.base) / uint32_t(xGetFrameDuration())) + 1;
}

int CRTR_VMGI::xGetCellRemainFrameNsByPTM(int pgc, int cell, uint32_t ptm, int* framesLeft, int* frameInVobu)
{
    const M_CI* ci = xGetMCellInfo(pgc, cell);
    const int vobi = ci != nullptr ? ci->i16M_VOBI_SRPN : 0;
    const M_VOBI* v = xGetMVOBI(vobi);
    // The cell's end is exclusive here: at the end PTM itself no frame is left, and the call
    // fails.
    if (v == nullptr || ptm < ci->C_V_S_PTM.base || ptm >= ci->C_V_E_PTM.base || ptm < v->VOB_V_S_PTM.base) {
        VMGI_FAILED();
        return 0;
    }
    const uint32_t duration = uint32_t(xGetFrameDuration());
    *framesLeft = static_cast<int>((ci->C_V_E_PTM.base - ptm) / duration);
    // f counts from 0, so the search below must ask for a VOBU reaching past f, not just up to it.
    // With VOBUs of 15 frames, f = 15 is the first frame of the second VOBU: t becomes 15 and the
    // result 1.
    const int f = static_cast<int>((ptm - v->VOB_V_S_PTM.base) / duration);
    // The frames of the VOBUs before the first one that reaches past f.
    int t = 0;
    xFindVobuByFrame(vobi, f, true, &t);
    *frameInVobu = f - t + 1;
    return 1;
}

int CRTR_VMGI::xConvertMVOBFrameToMVOBUFrameNo(int vobi, int frame, int* vobu, int* frameInVobu)
{
    const M_VOBI* v = xGetMVOBI(vobi);
    if (v == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    // A VOB that counts VOBUs without holding their list fails at its first.
    int frames = 0;
    if (v->i16VOBU_ENT_Ns > 0 && dvrIfoPtr<VOBU_ENT>(v->pVOBU_ENT) == nullptr) {
        GetMVOBU_PB_TM(vobi, 1, &frames);
        VMGI_FAILED();
        return 0;
    }
    // The first VOBU whose frames through it reach the frame.
    int before = 0;
    // The frame counts from 1 here, so a VOBU that just reaches it holds it: with VOBUs of 15
    // frames, frame 15 is the last of VOBU 1 and frame 16 the first of VOBU 2. For a frame no VOBU
    // reaches, both outputs keep the caller's values and the result is still 1.
    if (const int n = xFindVobuByFrame(vobi, frame, false, &before)) {
        *vobu = n;
        *frameInVobu = frame - before;
    }
    return 1;
}

// *vobu is read as well as written, so the caller must set it first. When no VOBU reaches the
// frame its value stands and the result is still 1; only a 0 there is reported.
int CRTR_VMGI::xGetMVOBUNoByVOBFrame(int vobi, int frame, int* vobu)
{
    COsalMutexGuard guard(&m_oLock);
    const M_VOBI* v = xGetMVOBI(vobi);
    if (v == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    int total = 0;
    const VobuSums* sums = xVobuSums(vobi, v);
    if (const int found = sums != nullptr ? sums->Find(frame, false, &total) : 0) {
        *vobu = found;
        return 1;
    }
    if (*vobu == 0) {
        printf("[%s:%d]:%s()-##### bug bug bug bug bug ###########\n", "rtr_vmgi", __LINE__, __func__);
        printf("[%s:%d]:%s()- V:%d, F:%d, vu:%d(%d), FC: %d, VPTS: %d ~ %d\n", "rtr_vmgi", __LINE__, __func__,
               vobi, frame, *vobu, v->i16VOBU_ENT_Ns, total, int(v->VOB_V_S_PTM.base), int(v->VOB_V_E_PTM.base));
        VMGI_FAILED();
    }
    return 1;
}

int CRTR_VMGI::xGetMVOBUNoByVOBPTM(int vobi, uint32_t ptm, int* vobu)
{
    COsalMutexGuard guard(&m_oLock);
    const M_VOBI* v = xGetMVOBI(vobi);
    if (v == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    const uint32_t s = v->VOB_V_S_PTM.base;
    const uint32_t e = v->VOB_V_E_PTM.base;
    const uint32_t duration = uint32_t(xGetFrameDuration());
    int frame;
    if (ptm > s && ptm < e) {
        frame = static_cast<int>((ptm - s) / duration) + 1;
    } else if (ptm > s) {
        // At or past the end no 1 is added, so the end PTM stays in the frame just before it: with
        // a span of 36000 ticks at 25 Hz, 35999 and 36000 both give frame 10.
        frame = static_cast<int>((ptm - s) / duration);
        if (ptm > e)
            VMGI_FAILED();
    } else {
        // A time before the start is reported, but the search goes on with the first frame.
        frame = 1;
        if (ptm < s)
            VMGI_FAILED();
    }
    // The callee takes m_oLock again while it is held here, so the lock has to be recursive.
    return xGetMVOBUNoByVOBFrame(vobi, frame, vobu);
}

int CRTR_VMGI::xGetMVOBStartLengthByFrame(int vobi, int first, int last, int* start, int* length,
                                          int* frameInVobu)
{
    COsalMutexGuard guard(&m_oLock);
    *start = 0;
    *length = 0;
    const M_VOBI* v = xGetMVOBI(vobi);
    if (v == nullptr || last < first || last > xGetMVOBFrameNs(vobi)) {
        VMGI_FAILED();
        return 0;
    }
    const VobuSums* sums = xVobuSums(vobi, v);
    if (sums == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    // Both lists are running totals: entry k covers VOBUs 1 to k, so VOBU i begins after entry i -
    // 1. With frames 0, 15, 30, 45, a run from 16 to 33 starts in VOBU 2 at its frame 1. It also
    // ends there, because 33 less the slack of 3 is 30.
    const std::vector<int32_t>& frames = sums->frames;
    const std::vector<int32_t>& sectors = sums->sectors;
    const int count = sums->Count();
    // The run's first VOBU: the first whose frames through it reach the
    // first frame, or the last VOBU.
    const auto reach = std::lower_bound(frames.begin() + 1, frames.end(), first);
    const int i = reach == frames.end() ? count : int(reach - frames.begin());
    *start = v->i32ADR_OFS + sectors[size_t(i) - 1];
    *frameInVobu = first - frames[size_t(i) - 1];
    // Its last: the first from there whose end reaches within the slack of
    // the last frame.
    const auto end = std::lower_bound(frames.begin() + i, frames.end(), last - kRunEndSlack);
    // Even the last VOBU falls short of the run: the length is set to the rest of the VOB, but the
    // call fails.
    if (end == frames.end()) {
        *length = sectors[size_t(count)] - sectors[size_t(i) - 1];
        VMGI_FAILED();
        return 0;
    }
    *length = sectors[size_t(end - frames.begin())] - sectors[size_t(i) - 1];
    return 1;
}

// Entries count from 1 and lie one behind the other from the group's start address. With entries
// of 20, 30 and 25 sectors, a run from 2 to 3 starts 20 sectors in and is 55 long. If the group
// ends before `last`, the call fails with the sectors summed so far left in *length.
int CRTR_VMGI::xGetSVOGStartLengthByENT(int vogi, int first, int last, int* start, int* length)
{
    COsalMutexGuard guard(&m_oLock);
    *start = 0;
    *length = 0;
    const S_VOGI* g = xGetSVOGI(vogi);
    if (g == nullptr || first < 1 || last < first) {
        VMGI_FAILED();
        return 0;
    }
    int offset = 0;
    for (int k = 1; k <= g->byS_VOB_ENT_Ns; ++k) {
        const S_VOB_ENT* e = xGetSVOBEnt(vogi, k);
        if (e == nullptr) {
            VMGI_FAILED();
            return 0;
        }
        // An additional-audio entry keeps its audio in the audio file: only
        // its picture counts.
        if (e->byS_VOB_ENT_TY == kStillAudioRef)
            VMGI_FAILED();
        int sectors = 0;
        xGetSVOBEntSectors(vogi, static_cast<uint8_t>(k), &sectors);
        if (k < first) {
            offset += sectors;
            continue;
        }
        if (k == first)
            *start = g->i32S_VOG_SA + offset;
        *length += sectors;
        if (k == last)
            return 1;
    }
    VMGI_FAILED();
    return 0;
}

int CRTR_VMGI::xGetSCellStartLengthByENT(int pgc, int cell, int entry, int* start, int* length)
{
    const S_CI* ci = xGetSCellInfo(pgc, cell);
    if (ci == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    return xGetSVOGStartLengthByENT(ci->i16S_VOGI_SRPN, entry, entry, start, length);
}

// Finds the sector where playback from an entry point has to begin. A movie entry point goes from
// PTM to VOB frame to the start of the VOBU holding that frame, with frameInVobu telling how far
// into it the frame lies.
int CRTR_VMGI::xGetPLEPStartLength(int pgc, int ep, int* start, int* frameInVobu)
{
    COsalMutexGuard guard(&m_oLock);
    int cell = 0;
    int epInCell = 0;
    char type = 0;
    xConvertPLEPToCellEP(pgc, ep, &cell, &epInCell, &type);
    int length = 0;
    if (type == DVR_CELL_MOVIE) {
        int ptm = 0;
        if (!GetCellEPPTM(pgc, cell, epInCell, &ptm)) {
            VMGI_FAILED();
            return 0;
        }
        const int frame = xConvertMVOBPTMToFrame(pgc, cell, uint32_t(ptm));
        return frame != 0 &&
               xGetMVOBStartLengthByFrame(xGetCellMVOBINo(pgc, cell), frame, frame, start, &length, frameInVobu);
    }
    const S_CI* ci = xGetSCellInfo(pgc, cell);
    if (ci == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    // A still cell is entered at its first entry, whichever entry point was asked for, and
    // frameInVobu is left as the caller set it.
    return xGetSVOGStartLengthByENT(ci->i16S_VOGI_SRPN, ci->byS_S_VOB_ENTN, ci->byS_S_VOB_ENTN, start, &length);
}

namespace {

// Class of frame d in a cell of n frames: 0 outside, 1 inside, 2 first,
// 3 last; a one-frame cell's frame is `single`.
int frame_class(int d, int n, int single)
{
    if (d <= 0 || d > n)
        return 0;
    // Tested before the first and last cases, as a one-frame cell matches both and the caller
    // decides which one counts.
    if (d == 1 && d == n)
        return single;
    if (d == 1)
        return 2;
    if (d == n)
        return 3;
    return 1;
}

}  // namespace

// For a position used as a start: the frame of a one-frame cell counts as the first, 2. A frame
// outside the cell is no failure; it gives position 0 and result 1.
int CRTR_VMGI::xCheckCellFrameNs(int pgc, int cell, int frame, int* position)
{
    int n = 0;
    if (!GetCellFrameNs(pgc, cell, 0, &n, nullptr)) {
        VMGI_FAILED();
        return 0;
    }
    *position = frame_class(frame, n, 2);
    return 1;
}

// As xCheckCellFrameNs, but for an end position: the frame of a one-frame cell counts as the last,
// 3.
int CRTR_VMGI::xCheckEndCellFrameNs(int pgc, int cell, int frame, int* position)
{
    int n = 0;
    if (!GetCellFrameNs(pgc, cell, 0, &n, nullptr)) {
        VMGI_FAILED();
        return 0;
    }
    *position = frame_class(frame, n, 3);
    return 1;
}
