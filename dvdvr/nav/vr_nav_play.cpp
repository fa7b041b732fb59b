// Play commands: a whole original program or playlist, a program or playlist
// from an entry point, a program from a time, a segment of a program, the
// whole playlist as a segment, the next or previous entry point, and the
// same position at another speed. Each checks its numbers against the
// tables and, while the recording itself is played, the timeshift guard
// before the new playback starts.
#include <cstdio>
#include <cstring>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

using namespace vmgi;

namespace {

constexpr const char* kSource = "rtr_vmgi";

}  // namespace

// Called once a play command has set its new position. m_bModified is set only when SetIsNewRecPG
// returns 1; with another result the flag stays as it was.
void CRTR_VMGI::xClearNewRecPG(int pg)
{
    if (SetIsNewRecPG(pg, 0) == 1)
        m_bModified = 1;
}

// Callers pass either a program or a playlist and 0 for the other; the program counts first. They
// call this before setting the new position, so the comparison is with the title being left: with
// title 3 current, program 3 raises nothing and program 4 raises the change.
void CRTR_VMGI::xTitleChange(int pg, int pl)
{
    const int current = GetCurTitleNo();
    if ((pg > 0 && current != pg) || (pg == 0 && pl > 0 && current != pl))
        xRaise(VR_PRIVATEINFO_TITLE_CHANGE);
}

// Returns true when the entry point must not be played. That needs the recording to be playing,
// the entry point to lie in the last cell of PGC 0, and that cell to hold fewer VOBUs than
// m_nTimeshiftGuard. With a guard of 10, a last cell of 8 VOBUs is refused and one of 10 is
// allowed. The place inside the cell is not considered, and step only selects the messages.
bool CRTR_VMGI::xEPTimeshiftRefused(int pg, int ep, const char* name, bool step)
{
    if (!xIsPlayingRecording())
        return false;
    int cell = 0, inCell = 0;
    char type = 0;
    xConvertPGEPToCellEP(pg, ep, &cell, &inCell, &type);
    const int last = GetPGCCellNs(0);
    if (cell < last)
        return false;
    const int vobus = xGetCellVOBUNs(0, cell);
    if (vobus >= m_nTimeshiftGuard)
        return false;
    if (step) {
        printf("[%s:%d]:%s()- c:%d / %d, vobu of cell = %d\n", kSource, __LINE__, name, cell, last, vobus);
        printf("[%s:%d]:%s()- the EP to play is within the safe range of timeshift!!\n", kSource, __LINE__, name);
    } else {
        printf("[%s:%d]:%s()- ####### the EP to play is within the safe range of timeshift!!\n", kSource, __LINE__,
               name);
    }
    return true;
}

int CRTR_VMGI::PlayAtPL(int pl)
{
    COsalMutexGuard guard(&m_oLock);
    if (pl < 1 || pl > GetPLNs()) {
        VMGI_FAILED();
        return 0;
    }
    // Playback starts at entry point 1, or at 0 when the playlist has none.
    int eps = 0;
    GetPLEPNs(pl, &eps);
    xTitleChange(0, pl);
    xUpdatePbInfo(0, pl, eps > 0 ? 1 : 0, true);
    xRaise(VR_PRIVATEINFO_NEW_PLAYBACK | VR_PRIVATEINFO_EP_CHANGE);
    return 1;
}

int CRTR_VMGI::PlayAtPLEP(int pl, int ep)
{
    COsalMutexGuard guard(&m_oLock);
    // -1 stands for the current title. Entry point 0 is accepted as well, so a playlist without
    // entry points can still be started.
    if (pl == -1)
        pl = GetCurTitleNo();
    int eps = 0;
    if (!GetPLEPNs(pl, &eps) || ep < 0 || ep > eps) {
        VMGI_FAILED();
        return 0;
    }
    xTitleChange(0, pl);
    xUpdatePbInfo(0, pl, ep, true);
    xRaise(VR_PRIVATEINFO_NEW_PLAYBACK | VR_PRIVATEINFO_EP_CHANGE);
    return 1;
}

// Playing a playlist from a time is not available: the command is refused
// without touching the playback.
int CRTR_VMGI::PlayAtPLTime(int /*pl*/, int64_t /*seconds*/, int64_t /*frames*/)
{
    VMGI_FAILED();
    return 0;
}

int CRTR_VMGI::PlayAtPG(int pg)
{
    COsalMutexGuard guard(&m_oLock);
    if (pg < 1 || pg > GetOrgPGNs()) {
        VMGI_FAILED();
        return 0;
    }
    int eps = 0;
    GetOrgPGEPNs(pg, &eps);
    xTitleChange(pg, 0);
    xUpdatePbInfo(pg, 0, eps > 0 ? 1 : 0, true);
    xRaise(VR_PRIVATEINFO_NEW_PLAYBACK | VR_PRIVATEINFO_EP_CHANGE);
    xClearNewRecPG(pg);
    return 1;
}

int CRTR_VMGI::PlayAtPGEP(int pg, int ep)
{
    COsalMutexGuard guard(&m_oLock);
    if (pg == -1)
        pg = GetCurTitleNo();
    int eps = 0;
    // The order matters: the program number is checked before it is used for the lookup, and the
    // lookup fills eps before ep is compared with it.
    if (pg < 1 || pg > GetOrgPGNs() || !GetOrgPGEPNs(pg, &eps) || ep < 0 || ep > eps) {
        VMGI_FAILED();
        return 0;
    }
    // Entry point 0 names no entry point that could be converted to a cell, so the guard is asked
    // only for numbers from 1.
    if (ep > 0 && xEPTimeshiftRefused(pg, ep, __func__, false)) {
        VMGI_FAILED();
        return 0;
    }
    xTitleChange(pg, 0);
    xUpdatePbInfo(pg, 0, ep, true);
    xRaise(VR_PRIVATEINFO_NEW_PLAYBACK | VR_PRIVATEINFO_EP_CHANGE);
    xClearNewRecPG(pg);
    xRefreshStatus(pg, ep, nullptr);
    return 1;
}

// Turns the time into a frame count, the count into a cell and a frame within it, and those into a
// stream time. The record built from them becomes the new position.
int CRTR_VMGI::PlayAtPGTime(int pg, int64_t seconds, int64_t frames)
{
    COsalMutexGuard guard(&m_oLock);
    if (pg == -1)
        pg = GetCurTitleNo();
    // The target is one frame count within the program. If the seconds give 300 frames and frames
    // is 5, the target is 305; a live pause offset of 100 lowers it to 205.
    int64_t target = int64_t(xGetFrameFromSec(uint64_t(seconds))) + frames;
    if (m_bLivePause != 0)
        target -= m_nLivePauseOffset;
    uint8_t type = 0;
    int cell = 0, inCell = 0;
    if (!GetPbInfoFromPGLPbTime(false, pg, int(target), &type, &cell, &inCell)) {
        VMGI_FAILED();
        return 0;
    }
    if (xIsPlayingRecording()) {
        int n = 0;
        if (!GetCellFrameNs(0, cell, 0, &n, nullptr)) {
            VMGI_FAILED();
            return 0;
        }
        // A guard VOBU stands for half a second of frames.
        const int guardFrames = m_nTimeshiftGuard * (xGetFrameRate() / 2);
        // Cells before the last are allowed. In the last one the target must lie more than
        // guardFrames before the end. At 30 frames per second a guard of 4 gives 4 * 15 = 60, so
        // in a cell of 300 frames 239 is allowed and 240 refused. A cell shorter than 60 frames is
        // refused as a whole.
        const bool allowed = cell < GetPGCCellNs(0) || (n >= guardFrames && inCell < n - guardFrames);
        if (!allowed) {
            printf("[%s:%d]:%s()- ######### the time to play is within the safe range of timeshift!!\n", kSource,
                   __LINE__, __func__);
            VMGI_FAILED();
            return 0;
        }
    }
    TM_INFO rec{};
    rec.nPG = pg;
    rec.nPGC = 0;
    rec.nCell = cell;
    rec.byCellType = type;
    if (type == DVR_CELL_MOVIE) {
        int start = 0, end = 0;
        GetCellPTM(0, cell, &start, &end);
        // Frames in a cell count from 1, so frame 1 falls on the cell's start. With a start of
        // 90000 and a frame duration of 3003, frame 11 gives 120030. The cast through uint32_t
        // keeps a start above the signed range from turning negative when widened.
        rec.i64StreamTime = int64_t(uint32_t(start)) + int64_t(inCell - 1) * xGetFrameDuration();
    } else {
        VMGI_FAILED();
    }
    int ep = 0;
    // The entry point is looked up by stream time, so this has to follow the calculation above.
    xGetOrgPGEPNoByCellPTM(pg, cell, uint32_t(rec.i64StreamTime), 0, &ep);
    rec.nEP = ep;
    // A jump to a time returns to normal speed, and the scan mode is renewed after both values are
    // set.
    m_oVrNav.nSpeed = m_oVrNav.nScanRate = VR_NAV_NORMAL_SPEED;
    xUpdateScanMode();
    xTitleChange(pg, 0);
    xSetTmInfoToPbInfo(&rec, true, true);
    m_oVrNav.i64PTSOffset = VR_NAV_PTS_BASE;
    // The status gets the caller's time as passed in, without the live pause offset.
    const int64_t elapsed[2] = {seconds, frames};
    xRefreshStatus(pg, ep, elapsed);
    xRaise(VR_PRIVATEINFO_NEW_PLAYBACK | VR_PRIVATEINFO_CELL_START | VR_PRIVATEINFO_EP_CHANGE);
    xClearNewRecPG(pg);
    return 1;
}

int CRTR_VMGI::PlayPGSegment(int pg, int startSec, int startFrame, int endSec, int endFrame)
{
    COsalMutexGuard guard(&m_oLock);
    // Here -1 means the program of the head record, or of the read position while nothing is
    // queued.
    if (pg == -1)
        pg = m_aTimePosQueue.GetSize() > 0 ? m_aTimePosQueue[0]->nPG : m_oVrNav.oRead.nPG;
    if (pg < 1 || pg > GetOrgPGNs()) {
        VMGI_FAILED();
        return 0;
    }
    VR_SEGMENT seg{};
    seg.nPGC = seg.nEndPGC = 0;
    seg.nPG = seg.nEndPG = pg;
    const int64_t start = int64_t(xGetFrameFromSec(uint64_t(startSec))) + startFrame;
    uint8_t type = 0;
    int cell = 0, inCell = 0;
    // Frames count from 1, so a start of zero is not looked up but set directly to frame 1 of the
    // program's first cell.
    if (startSec == 0 && start == 0) {
        seg.nCell = GetOrgPGFirstCellNo(pg);
        seg.nVOBU = xGetCellFirstVOBU(0, seg.nCell);
        seg.i64CellFrame = 1;
        seg.i64PGFrame = 1;
    } else {
        if (!GetPbInfoFromPGLPbTime(false, pg, int(start), &type, &cell, &inCell)) {
            VMGI_FAILED();
            return 0;
        }
        seg.nCell = cell;
        seg.i64CellFrame = inCell;
        seg.i64PGFrame = start;
        xGetMVOBUNoByVOBFrame(xGetCellMVOBINo(0, cell), inCell, &seg.nVOBU);
    }
    // An endSec of -1 runs the segment to the end of the program's last cell, and endFrame is then
    // ignored.
    if (endSec == -1) {
        int cells = 0, n = 0;
        GetOrgPGCellNs(pg, &cells);
        // Cells of a program are numbered in a row within PGC 0: first cell 4 with 3 cells ends at
        // cell 6.
        seg.nEndCell = GetOrgPGFirstCellNo(pg) + cells - 1;
        GetCellFrameNs(0, seg.nEndCell, 0, &n, nullptr);
        seg.i64EndCellFrame = n;
        seg.nEndVOBU = xGetCellVOBUNs(0, seg.nEndCell);
    } else {
        const int64_t end = int64_t(xGetFrameFromSec(uint64_t(endSec))) + endFrame;
        if (!GetPbInfoFromPGLPbTime(false, pg, int(end), &type, &cell, &inCell)) {
            VMGI_FAILED();
            return 0;
        }
        seg.nEndCell = cell;
        seg.i64EndCellFrame = inCell;
        seg.i64EndPGFrame = end;
        xGetMVOBUNoByVOBFrame(xGetCellMVOBINo(0, cell), inCell, &seg.nEndVOBU);
    }
    xUpdatePbInfo(pg, 0, 0, true, true, &seg);
    xClearNewRecPG(pg);
    xRaise(VR_PRIVATEINFO_NEW_PLAYBACK);
    return 1;
}

int CRTR_VMGI::PlayPLSegment(int pl, int startSec, int startFrame, int endSec, int endFrame)
{
    COsalMutexGuard guard(&m_oLock);
    if (pl < 1 || pl > GetPLNs()) {
        VMGI_FAILED();
        return 0;
    }
    if (endSec != -1 || endFrame != 0)
        VMGI_FAILED();
    if (startSec == 0 && startFrame == 0) {
        VR_SEGMENT seg{};
        // The segment is described in the playlist's own PGC, where cells start at 1; a program's
        // first cell has to be looked up in PGC 0.
        seg.nPGC = seg.nEndPGC = GetPLPGCNo(pl);
        seg.nCell = 1;
        seg.nVOBU = xGetCellFirstVOBU(seg.nPGC, 1);
        seg.i64CellFrame = 1;
        seg.i64PGFrame = 1;
        // The segment ends with the playlist's last cell.
        seg.nEndCell = GetPGCCellNs(seg.nPGC);
        int n = 0;
        GetCellFrameNs(seg.nPGC, seg.nEndCell, 0, &n, nullptr);
        seg.i64EndCellFrame = n;
        seg.nEndVOBU = xGetCellEndVOBUNo(seg.nPGC, seg.nEndCell);
        int eps = 0;
        GetPLEPNs(pl, &eps);
        xUpdatePbInfo(0, pl, eps > 0 ? 1 : 0, true, true, &seg);
    } else {
        VMGI_FAILED();
    }
    xRaise(VR_PRIVATEINFO_NEW_PLAYBACK);
    return 1;
}

int CRTR_VMGI::PlayNextEP()
{
    return xPlayAdjacentEP(true, __func__);
}

int CRTR_VMGI::PlayPrevEP()
{
    return xPlayAdjacentEP(false, __func__);
}

// The next or previous entry point of the head record's title (the read
// position's while nothing is queued); failures are reported under `name`.
int CRTR_VMGI::xPlayAdjacentEP(bool next, const char* name)
{
    COsalMutexGuard guard(&m_oLock);
    // Stepping between entry points is refused while m_bySegment is 1.
    if (m_bySegment == 1) {
        VmgiReportFailure(__LINE__, name);
        return 0;
    }
    const bool queued = m_aTimePosQueue.GetSize() > 0;
    const int pgc = queued ? m_aTimePosQueue[0]->nPGC : m_oVrNav.oRead.nPGC;
    int pg = queued ? m_aTimePosQueue[0]->nPG : m_oVrNav.oRead.nPG;
    const int pl = queued ? m_aTimePosQueue[0]->nPL : m_oVrNav.oRead.nPL;
    int ep = queued ? m_aTimePosQueue[0]->nEP : m_oVrNav.oRead.nEP;
    uint32_t change = 0;
    // PGC 0 holds the original programs; another number means a playlist. The numbers read above
    // are local copies, so a refusal below leaves the position untouched.
    if (pgc == 0) {
        int eps = 0;
        if (next)
            GetOrgPGEPNs(pg, &eps);
        if (next && ep < eps) {
            ep += 1;
            if (xEPTimeshiftRefused(pg, ep, name, true)) {
                VmgiReportFailure(__LINE__, name);
                return 0;
            }
        } else if (!next && ep > 1) {
            ep -= 1;
        } else {
            // The next program from its first entry point, the previous one
            // from its last.
            if (next ? pg >= GetOrgPGNs() : pg <= 1) {
                VmgiReportFailure(__LINE__, name);
                return 0;
            }
            // From the last entry point of program 2, next goes to entry point 1 of program 3, or
            // 0 if it has none. From entry point 1 of program 3, previous goes to the last one of
            // program 2.
            pg += next ? 1 : -1;
            GetOrgPGEPNs(pg, &eps);
            ep = next ? (eps > 0 ? 1 : 0) : eps;
            change = VR_PRIVATEINFO_TITLE_CHANGE;
        }
    } else {
        int eps = 0;
        if (next)
            GetPLEPNs(pl, &eps);
        // Playlists are not crossed: next at the last entry point and previous at the first are
        // refused.
        if (next ? ep >= eps : ep <= 1) {
            VmgiReportFailure(__LINE__, name);
            return 0;
        }
        ep += next ? 1 : -1;
    }
    xUpdatePbInfo(pgc == 0 ? pg : 0, pgc == 0 ? 0 : pl, ep, true);
    xRaise(change | VR_PRIVATEINFO_NEW_PLAYBACK | VR_PRIVATEINFO_EP_CHANGE);
    if (pgc == 0) {
        xClearNewRecPG(pg);
        xRefreshStatus(pg, ep, nullptr);
    }
    return 1;
}

// A speed of 0 has no scan step: it is refused.
int CRTR_VMGI::SetSpeed(int speed, int scanRate)
{
    if (speed == 0) {
        VMGI_FAILED();
        return 0;
    }
    VR_NAV& v = m_oVrNav;
    // An unchanged speed and scan rate return 0 without reporting a failure, and playback is not
    // restarted.
    if (speed == v.nSpeed && scanRate == v.nScanRate)
        return 0;
    v.nSpeed = speed;
    v.nScanRate = scanRate;
    xUpdateScanMode();
    COsalMutexGuard guard(&m_oLock);
    if (m_aTimePosQueue.GetSize() > 0) {
        // The record is copied by value, so setting the position does not depend on the queue
        // entry staying in place.
        const TM_INFO head = *m_aTimePosQueue[0];
        xSetTmInfoToPbInfo(&head, true, true);
    } else if (v.oRead.nCell == 0) {
        // With no cell read yet, playback starts at the first entry point of program 1. PlayAtPGEP
        // takes m_oLock again on the same thread, so the mutex has to be recursive.
        if (!PlayAtPGEP(1, 1))
            VMGI_FAILED();
    } else {
        // The middle of the current VOB in the current cell.
        TM_INFO rec{};
        // Only the leading position bytes are copied and the rest stays zero. The position fields
        // must therefore remain at the front of the record, in the same layout on both sides.
        memcpy(&rec, &v.oRead, kTmInfoPositionBytes);
        const M_VOBI* vob = xGetMVOBI(v.oRead.nVOBI);
        const int sum = vob != nullptr ? xSumVobuFrames(v.oRead.nVOBI, 1, vob->i16VOBU_ENT_Ns) : 0;
        int start = 0, end = 0;
        GetCellPTM(v.oRead.nPGC, v.oRead.nCell, &start, &end);
        // Half the VOB's frames, less one, are added to the cell's start: 300 frames give 149
        // frame durations. The result is held at 0, so a missing VOB or one without frames gives
        // the cell's start.
        rec.i64StreamTime = int64_t(uint32_t(start)) + int64_t(sum / 2 - 1 < 0 ? 0 : sum / 2 - 1) * xGetFrameDuration();
        xSetTmInfoToPbInfo(&rec, true, true);
    }
    return 1;
}
