// Time position and playback status: the queue of time-position records, one
// per VOBU set up for reading; the decoder's reports matched to them, with
// stalls, still-picture holds and the continuation at an end; the playback
// status the application shows.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

using namespace vmgi;

namespace {

// Tag printed in square brackets with the line number in this file's log lines.
constexpr const char* kSource = "rtr_vmgi";
// A presentation time standing still this long (about a second) drops a record.
constexpr int64_t kStallLimit = 90090;
constexpr int64_t kTicksPerSecond = 90000;
// Value of both the cell and the VOBU half when a position id stands for no position.
constexpr int kNoId = 0xFFFF;

}  // namespace

// ---- the queue ---------------------------------------------------------------------------------------

int CRTR_VMGI::xEnQueue_TimePos()
{
    COsalMutexGuard guard(&m_oLock);
    // A full queue gives up its oldest record. Dropping it through xDropTimePos passes its times
    // on to the next one.
    if (m_aTimePosQueue.GetSize() >= VR_TIME_POS_QUEUE_MAX)
        xDropTimePos(1);
    // Zeroed memory matters: UpdateTimePosition takes a first PTS of 0 as "not reported yet", and
    // GetPlaybackStatus takes a position time of 0 as "not known yet".
    auto* rec = static_cast<TM_INFO*>(calloc(1, sizeof(TM_INFO)));
    if (rec == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    const VR_NAV_POS& r = m_oVrNav.oRead;
    // TM_INFO starts with the same layout as VR_NAV_POS, and this many bytes are common to both. A
    // change to the leading fields of one needs the same change in the other. The reserved bytes
    // are cleared afterwards so that nothing of oRead stays in them.
    memcpy(rec, &r, kTmInfoPositionBytes);
    rec->res_17[0] = rec->res_17[1] = rec->res_17[2] = 0;
    rec->res_33[0] = rec->res_33[1] = rec->res_33[2] = 0;
    rec->i64PTSOffset = m_oVrNav.i64PTSOffset;
    int start = 0, end = 0;
    if (r.byCellType == DVR_CELL_MOVIE && GetCellPTM(r.nPGC, r.nCell, &start, &end))
        rec->i64StreamTime = int64_t(uint32_t(start)) + (r.i64CellFrame - 1) * xGetFrameDuration();
    m_aTimePosQueue.Add(rec);
    return 1;
}

// Takes up to k records off the front and returns the new head, or null once the queue is empty.
// Records are dropped singly so that the times pass from one to the next and an entry-point change
// on the way is noticed.
TM_INFO* CRTR_VMGI::xDropTimePos(int k)
{
    for (int i = 0; i < k && m_aTimePosQueue.GetSize() > 0; ++i) {
        TM_INFO* gone = m_aTimePosQueue[0];
        m_aTimePosQueue.Remove(gone);
        if (m_aTimePosQueue.GetSize() > 0) {
            TM_INFO* head = m_aTimePosQueue[0];
            // The new head inherits the position time, so the shown time does not fall back to
            // "not known" between two VOBUs.
            head->i64PrevStream = gone->i64StreamTime;
            head->i64PosTime = gone->i64PosTime;
            if (head->nEP != gone->nEP)
                xRaise(VR_PRIVATEINFO_EP_CHANGE);
        }
        // Freed last, because the new head has just been filled from it. A caller must not use a
        // pointer to a dropped record after this.
        free(gone);
        // The stale records are the oldest ones, so each one leaving the front lowers the count.
        if (m_nStaleEPEntries > 0)
            --m_nStaleEPEntries;
    }
    return m_aTimePosQueue.GetSize() > 0 ? m_aTimePosQueue[0] : nullptr;
}

// Index of the oldest record with this cell and VOBU, or -1. Both halves have to be 0xFFFF for the
// id to count as missing.
int CRTR_VMGI::xFindTimePosById(int cell, int vobu)
{
    if (cell == kNoId && vobu == kNoId)
        return -1;
    for (int i = 0; i < m_aTimePosQueue.GetSize(); ++i)
        if (m_aTimePosQueue[i]->nCell == cell && m_aTimePosQueue[i]->nVOBU == vobu)
            return i;
    return -1;
}

// Fallback for reports whose id matches nothing: finds the record whose time span holds the
// presentation time. A still shown as its own segment at the head rules this out.
int CRTR_VMGI::xFindTimePosByPTS(int64_t pts)
{
    if (m_aTimePosQueue.GetSize() == 0 || m_aTimePosQueue[0]->byStillKind == kStillKindOwnSegment)
        return -1;
    const int64_t dur = xGetFrameDuration();
    for (int i = 0; i < m_aTimePosQueue.GetSize(); ++i) {
        const TM_INFO* r = m_aTimePosQueue[i];
        // Each record carries the offset that applied when it was queued, so records from before
        // and after an offset change can be compared with the same report.
        const int64_t d = pts - r->i64PTSOffset;
        // Both ends belong to the span. A time on the border of two VOBUs fits both, and the
        // earlier record is returned: 15 frames of 3003 ticks from stream time 0 include 45045.
        if (r->i64StreamTime <= d && d <= r->i64StreamTime + r->nVOBUFrameNs * dur)
            return i;
    }
    return -1;
}

// Tells what is being played: 0 for a program, 1 for a playlist, 255 for nothing chosen. The
// queue's head is preferred to the read position.
int CRTR_VMGI::GetTimePosQueueState()
{
    COsalMutexGuard guard(&m_oLock);
    int pgc = m_oVrNav.oRead.nPGC, pg = m_oVrNav.oRead.nPG;
    if (m_aTimePosQueue.GetSize() > 0) {
        pgc = m_aTimePosQueue[0]->nPGC;
        pg = m_aTimePosQueue[0]->nPG;
    }
    if (pgc == 0)
        return pg == 0 ? 255 : 0;
    return 1;
}

// ---- decoder reports ------------------------------------------------------------------------------------

int CRTR_VMGI::xIsTimePosDone(TM_INFO* rec, int64_t clock, int64_t pts)
{
    // Decides whether a record has been shown to its end: 1 for yes, 2 for no. While paused the
    // answer is 2, so a record stays however long the pause lasts.
    VR_NAV& v = m_oVrNav;
    if (v.byPlayMode == VR_NAV_PLAY_MODE_PAUSE)
        return 2;
    if (rec->byStillKind == kStillKindOwnSegment) {
        // The first report of a still sets its holding time from the disc's still time: 5 seconds
        // make 450000 ticks. The clock's advance is then added up in i64StillDone until it exceeds
        // that. i64StillLeft keeps the full holding time and is not counted down.
        if (v.i64StillLeft == 0)
            v.i64StillLeft = int64_t(GetDiscStillTime()) * kTicksPerSecond;
        if (v.i64StillDone <= v.i64StillLeft) {
            v.i64StillDone += clock - v.i64LastClock;
            return 2;
        }
        // Both go back to zero, since a zero holding time is what makes the next still load its
        // own.
        v.i64StillLeft = 0;
        v.i64StillDone = 0;
        return 1;
    }
    const int64_t duration = rec->i64VOBUEnd - rec->i64VOBUStart;
    // If the presentation time stands still, the elapsed clock time measures progress; otherwise
    // the distance from the first reported time does. The absolute value makes this work for
    // backward play as well.
    if (pts == v.i64LastPTS)
        return rec->i64Elapsed < duration ? 2 : 1;
    return std::abs(pts - rec->i64FirstPTS) < duration ? 2 : 1;
}

// Handles one decoder report: matches it to a queued record, drops the records already passed,
// updates the head's position time and, when play has run out, starts what comes next. Progress is
// measured against the previous report, so the clock and PTS of this one are stored last.
int CRTR_VMGI::UpdateTimePosition(const VR_DECODER_REPORT* report)
{
    COsalMutexGuard guard(&m_oLock);
    VR_NAV& v = m_oVrNav;
    const int64_t clock = report->i64Clock;
    const int64_t pts = report->i64PTS;
    // A time no decoder reaches would overflow the time arithmetic: the
    // report is dropped (the result stays 1).
    if (clock < -VR_NAV_MAX_TICKS || clock > VR_NAV_MAX_TICKS || pts < -VR_NAV_MAX_TICKS || pts > VR_NAV_MAX_TICKS) {
        VMGI_FAILED();
        return 1;
    }
    // No clock time has passed since the last report, so there is nothing to add up.
    if (clock == v.i64LastClock)
        return 1;
    // While a flush waits for delivery, ids may still come from the old data and are ignored; the
    // last accepted id stays in use. An id of -1 carries no position.
    if (m_byFlushPending == 0 && report->nPositionId != -1) {
        v.nReportCell = int(uint32_t(report->nPositionId) >> 16);
        v.nReportVOBU = report->nPositionId & 0xFFFF;
    }
    // The first report after a reset becomes its own reference, making its clock difference 0
    // instead of the whole clock value.
    if (v.i64LastClock == 0)
        v.i64LastClock = clock;
    const bool paused = v.byPlayMode == VR_NAV_PLAY_MODE_PAUSE;
    bool stillEnd = false;
    if (m_aTimePosQueue.GetSize() > 0) {
        bool skip = false;
        if (!paused) {
            if (pts == v.i64LastPTS) {
                // Adds up how long the presentation time has stood still. With reports 30000 ticks
                // apart the sum is 90000 after three and 120000 after the fourth, which passes the
                // limit and drops the head. Matching is then left to the next report.
                m_i64Stall += clock - v.i64LastClock;
                if (m_i64Stall > kStallLimit) {
                    xDropTimePos(1);
                    m_i64Stall = 0;
                    skip = true;
                }
            } else {
                m_i64Stall = 0;
            }
        }
        int found = -1;
        if (!skip) {
            // The id is tried first, as it names the VOBU directly; the presentation time is the
            // second choice.
            found = xFindTimePosById(v.nReportCell, v.nReportVOBU);
            if (found < 0)
                found = xFindTimePosByPTS(pts);
            skip = found < 0;
        }
        if (!skip) {
            // The records ahead of the matched one have been passed and are dropped, which makes
            // the match the new head.
            TM_INFO* head = found > 0 ? xDropTimePos(found) : m_aTimePosQueue[0];
            if (head->byStillKind == kStillKindOwnSegment)
                m_i64Stall = 0;
            if (head->i64FirstPTS == 0) {
                // The first report of a record fixes the time from which its progress is measured.
                head->i64FirstPTS = pts;
                head->i64Elapsed = 0;
            } else if (head->nPG >= 1) {
                int start = 0, end = 0;
                // Clock time counts as elapsed while the presentation time lies within the head's
                // cell, both ends included.
                if (GetCellPTM(head->nPGC, head->nCell, &start, &end)) {
                    const int64_t t = pts - head->i64PTSOffset;
                    if (t >= int64_t(uint32_t(start)) && t <= int64_t(uint32_t(end)))
                        head->i64Elapsed += clock - v.i64LastClock;
                }
            } else {
                skip = true;
            }
            if (!skip) {
                const bool still = head->byStillKind == kStillKindOwnSegment;
                if (xIsTimePosDone(head, clock, pts) == 1) {
                    xDropTimePos(1);
                    stillEnd = still;
                } else if (paused) {
                    // In pause the position follows changes of the presentation time itself rather
                    // than the clock. A last PTS of -1 gives no reference, and the position is
                    // left as it is.
                    if (v.i64LastPTS != -1)
                        head->i64PosTime = head->i64PosTime == 0 ? pts - VR_NAV_PTS_BASE
                                                                 : head->i64PosTime + pts - v.i64LastPTS;
                } else {
                    // Start of the record's frame plus what has elapsed since, or minus it when
                    // playing backward. Frame 100 at 3003 ticks with 9009 elapsed gives 309309
                    // forward and 291291 backward.
                    head->i64PosTime = head->i64PGFrame * xGetFrameDuration() +
                                       (xIsForward() ? head->i64Elapsed : -head->i64Elapsed);
                }
            }
        }
    }

    // Taken before the starts below, which may change the navigator's state.
    const bool waiting = v.byNavState == NAV_STATE_WAITFORPLAYTOPGEND;
    // Play has run out when the reader waits for the end and the last record is gone, or when a
    // still has been held for its full time.
    if ((m_aTimePosQueue.GetSize() == 0 && waiting) || stillEnd) {
        if (m_byRepeatMode == 0 && waiting) {
            const bool decodingPictures = m_byRepPictMode != 0;
            if (xIsForward() && (decodingPictures || !xIsTimeshiftPos())) {
                // Forward play goes on with the next program. After the last one, or if no program
                // is set, the end of playback is reported.
                if (v.oRead.nPG > 0 && v.oRead.nPG < GetOrgPGNs()) {
                    PlayAtPG(m_oVrNav.oRead.nPG + 1);
                    xRaise(VR_PRIVATEINFO_FLUSH);
                    // Together with the raised FLUSH this makes reports ignore position ids until
                    // xDoDeliverCmd has delivered it. Each restart below that raises FLUSH sets it
                    // too.
                    m_byFlushPending = 1;
                } else {
                    xRaise(VR_PRIVATEINFO_PLAYBACK_END);
                }
            } else if (xIsForward()) {
                // Forward play has caught up with the recording. It starts again at the elapsed
                // time last stored in m_oStatus and drops to normal speed.
                xRaise(VR_PRIVATEINFO_NEW_PLAYBACK);
                PlayAtPGTime(-1, m_oStatus.nWord[VR_STATUS_ELAPSED_SEC], m_oStatus.nWord[VR_STATUS_ELAPSED_FRAMES]);
                SetSpeed(VR_NAV_NORMAL_SPEED, VR_NAV_NORMAL_SPEED);
                m_oVrNav.nPlayRate = VR_NAV_NORMAL_SPEED;
                xRaise(VR_PRIVATEINFO_PLAYBACK_CATCH_RECORD);
                printf("[%s:%d]%s()- 4,8,16,32X PB catch Rec => reset speed, VR_PRIVATEINFO_PLAYBACK_CATCH_RECORD\n",
                       kSource, __LINE__, __func__);
            } else {
                if (m_bySegment != 0) {
                    VMGI_FAILED();
                } else if (m_bLivePause != 0 && m_nLivePauseOffset != 0) {
                    PlayAtPGEP(m_oVrNav.oRead.nPG, 1);
                    xRaise(VR_PRIVATEINFO_BACKWARD_AT_START);
                } else if (m_oVrNav.oRead.nPG == 0) {
                    VMGI_FAILED();
                } else {
                    // Backward play has reached the beginning: the same program starts again, and
                    // the receiver is told why.
                    PlayAtPG(m_oVrNav.oRead.nPG);
                    xRaise(VR_PRIVATEINFO_BACKWARD_AT_START);
                }
                xRaise(VR_PRIVATEINFO_FLUSH);
                m_byFlushPending = 1;
            }
        } else if (m_byRepeatMode == 1 || m_byRepeatMode == 2) {
            // A repeat program below 1 means that a playlist was being repeated when the mode was
            // set.
            if (m_nRepeatPG < 1)
                PlayAtPLEP(m_nRepeatPL, m_nRepeatEP);
            else
                PlayAtPGEP(m_nRepeatPG, m_nRepeatEP);
            xRaise(VR_PRIVATEINFO_FLUSH | VR_PRIVATEINFO_NEW_PLAYBACK);
            m_byFlushPending = 1;
        } else if (m_byRepeatMode != 0) {
            // Copied because xUpdatePbInfo assigns the segment it is given to m_oSegment itself.
            const VR_SEGMENT seg = m_oSegment;
            xUpdatePbInfo(0, 0, 0, true, true, &seg);
            xRaise(VR_PRIVATEINFO_FLUSH | VR_PRIVATEINFO_NEW_PLAYBACK);
            m_byFlushPending = 1;
        }
        if (m_oVrNav.byNavState != NAV_STATE_END)
            m_oVrNav.byNavState = NAV_STATE_RESTARTED;
        m_i64Stall = 0;
    }
    // A restart above may have zeroed these with the rest of the navigation record, so storing
    // them here also gives the next report a reference.
    m_oVrNav.i64LastClock = clock;
    m_oVrNav.i64LastPTS = pts;
    return 1;
}

// Counts the entry points from the title's first cell up to the end of the record's VOBU, from the
// disc's present tables. The result is the number of the entry point last passed. 0 can also mean
// that a cell has no movie information, and GetPlaybackStatus then keeps the number it has.
int CRTR_VMGI::xGetEPNoAtVOBUEnd(const TM_INFO& rec)
{
    const int first = rec.nPGC == 0 ? GetOrgPGFirstCellNo(rec.nPG) : 1;
    int ep = 0;
    for (int c = first; c < rec.nCell; ++c) {
        const M_CI* ci = xGetMCellInfo(rec.nPGC, c);
        if (ci == nullptr)
            return 0;  // a still cell before it
        ep += ci->i16C_EPI_Ns;
    }
    const M_CI* ci = xGetMCellInfo(rec.nPGC, rec.nCell);
    if (ci == nullptr)
        return 0;
    for (int k = 1; k <= ci->i16C_EPI_Ns; ++k) {
        const M_C_EPI* e = xGetMCellEP(rec.nPGC, rec.nCell, k);
        // Entry-point times are made relative to the cell's start, as i64VOBUEnd is. With entry
        // points at 0, 90000 and 270000 and an end of 180180, two are counted. Stopping at the
        // first later one relies on ascending order.
        if (e == nullptr || int64_t(e->EP_PTM.base) - int64_t(ci->C_V_S_PTM.base) >= rec.i64VOBUEnd)
            break;
        ++ep;
    }
    return ep;
}

// Tells whether play has left the record's entry point in the direction of play: 1 for yes, 2 for
// no. Without an entry point, or while a segment plays, the answer is 2.
int CRTR_VMGI::xIsPbToEPEnd(int64_t /*clock*/, int64_t pts, const TM_INFO* rec)
{
    COsalMutexGuard guard(&m_oLock);
    if (rec->nEP == 0 || m_bySegment != 0)
        return 2;
    const int pg = m_oVrNav.oRead.nPG;
    if (pg == 0) {
        VMGI_FAILED();
        return 2;
    }
    int cell = 0, inCell = 0;
    char type = 0;
    xConvertPGEPToCellEP(pg, rec->nEP, &cell, &inCell, &type);
    int start = 0, end = 0;
    GetCellEPPTM(0, cell, inCell, &start);
    int eps = 0;
    GetOrgPGEPNs(pg, &eps);
    // An entry point ends where the next one starts; the last one ends with the program's last
    // cell. With first cell 4 and 3 cells that is cell 4 + 3 - 1 = 6.
    if (rec->nEP < eps) {
        int c2 = 0, in2 = 0;
        xConvertPGEPToCellEP(pg, rec->nEP + 1, &c2, &in2, &type);
        GetCellEPPTM(0, c2, in2, &end);
    } else {
        int cells = 0, s = 0;
        GetOrgPGCellNs(pg, &cells);
        GetCellPTM(0, GetOrgPGFirstCellNo(pg) + cells - 1, &s, &end);
    }
    const int64_t offset = rec->i64PTSOffset;
    const int64_t elapsed = xIsForward() ? rec->i64Elapsed : -rec->i64Elapsed;
    // With the presentation time standing still, the time is estimated from the first report and
    // the elapsed clock; otherwise it is the reported time without its offset.
    const int64_t t = pts == m_oVrNav.i64LastPTS ? rec->i64FirstPTS - offset + elapsed : pts - offset;
    // Forward play is checked against the end, backward play against the start. Being exactly on
    // the border does not count as past it.
    if (xIsForward())
        return t > int64_t(uint32_t(end)) ? 1 : 2;
    return t < int64_t(uint32_t(start)) ? 1 : 2;
}

// ---- playback status ------------------------------------------------------------------------------------

void CRTR_VMGI::xRefreshStatus(int pg, int ep, const int64_t* elapsed)
{
    // Writes the status directly for a position in an original program, before reports arrive for
    // it. GetPlaybackStatus falls back on these values until the head has a position time.
    VR_PLAYBACK_STATUS& s = m_oStatus;
    int eps = 0;
    GetOrgPGEPNs(pg, &eps);
    s.nWord[VR_STATUS_KIND] = VR_STATUS_KIND_PG;
    s.nWord[VR_STATUS_TITLE_NS] = GetOrgPGNs();
    s.nWord[VR_STATUS_TITLE] = pg;
    s.nWord[VR_STATUS_EP_NS] = eps;
    s.nWord[VR_STATUS_EP] = ep;
    VR_PLAYBACK_STATUS length{};
    xGetTitleLength(false, pg, &length);
    s.nWord[VR_STATUS_LENGTH_SEC] = length.nWord[VR_STATUS_LENGTH_SEC];
    if (m_bLivePause != 0)
        s.nWord[VR_STATUS_LENGTH_FRAMES] = 0;
    else if (xIsPlayingRecording())
        s.nWord[VR_STATUS_LENGTH_FRAMES] = length.nWord[VR_STATUS_LENGTH_FRAMES];
    int64_t secs = 0, frames = 0;
    int cell = 0, inCell = 0, inPG = 0;
    char type = 0;
    // Without an entry point, or if it cannot be looked up, the start stays at 0 seconds and 0
    // frames.
    if (ep > 0 && GetOrgPGEP(pg, ep, &cell, &type, &inCell, &inPG))
        xGetSecFromFrame(inPG + (m_bLivePause ? m_nLivePauseOffset : 0), &secs, &frames);
    s.nWord[VR_STATUS_EP_START_SEC] = int32_t(secs);
    s.nWord[VR_STATUS_EP_START_FRAMES] = int32_t(frames);
    // elapsed points to seconds and frames. If it is null, the entry point's start is shown as the
    // elapsed time.
    s.nWord[VR_STATUS_ELAPSED_SEC] = elapsed != nullptr ? int32_t(elapsed[0]) : int32_t(secs);
    s.nWord[VR_STATUS_ELAPSED_FRAMES] = elapsed != nullptr ? int32_t(elapsed[1]) : int32_t(frames);
    s.nWord[VR_STATUS_MARK] = VR_STATUS_MARK_VALUE;
}

// Writes just the two length words of s and leaves the others as they are. A length of 1:02:03
// becomes 3600 + 120 + 3 = 3723 seconds, with the odd frames kept apart.
void CRTR_VMGI::xGetTitleLength(bool playlist, int title, VR_PLAYBACK_STATUS* s)
{
    int h = 0, m = 0, sec = 0, f = 0;
    if (playlist)
        GetPLLength(title, &h, &m, &sec, &f);
    else
        GetOrgPGLength(title, &h, &m, &sec, &f);
    s->nWord[VR_STATUS_LENGTH_SEC] = h * 3600 + m * 60 + sec;
    s->nWord[VR_STATUS_LENGTH_FRAMES] = f;
    // The ring's dropped front counts in whole seconds.
    if (m_bLivePause != 0 && !playlist) {
        int64_t ls = 0, lf = 0;
        xGetSecFromFrame(m_nLivePauseOffset, &ls, &lf);
        s->nWord[VR_STATUS_LENGTH_SEC] += int32_t(ls);
    }
}

// Builds the status from the queue's head and stores it in m_oStatus, which serves as a cache for
// answers that cannot be worked out yet. Returns 0 without touching the output while
// representative pictures are decoded.
int CRTR_VMGI::GetPlaybackStatus(VR_PLAYBACK_STATUS* status)
{
    if (m_byRepPictMode != 0)
        return 0;
    COsalMutexGuard guard(&m_oLock);
    VR_PLAYBACK_STATUS s{};
    const int64_t dur = xGetFrameDuration();
    const bool livePause = m_bLivePause != 0;
    // Set only while a head record is queued.
    bool stale = false;
    TM_INFO head{};
    if (m_aTimePosQueue.GetSize() > 0) {
        head = *m_aTimePosQueue[0];
        // The entry point is counted again if the head was queued before an edit or has no
        // position time yet.
        stale = m_nStaleEPEntries > 0 || head.i64PosTime == 0;
        const int state = GetTimePosQueueState();
        bool useCache = false;
        int eps = 0;
        if (state == 0) {
            s.nWord[VR_STATUS_KIND] = VR_STATUS_KIND_PG;
            s.nWord[VR_STATUS_TITLE] = head.nPG;
            s.nWord[VR_STATUS_TITLE_NS] = GetOrgPGNs();
            GetOrgPGEPNs(head.nPG, &eps);
        } else if (state == 1) {
            s.nWord[VR_STATUS_KIND] = VR_STATUS_KIND_PL;
            s.nWord[VR_STATUS_TITLE] = head.nPL;
            s.nWord[VR_STATUS_TITLE_NS] = GetPLNs();
            GetPLEPNs(head.nPL, &eps);
        } else {
            VMGI_FAILED();
            useCache = true;
        }
        if (!useCache) {
            s.nWord[VR_STATUS_EP_NS] = eps;
            s.nWord[VR_STATUS_EP] = head.nEP;
            const bool sameTitle = m_oStatus.nWord[VR_STATUS_KIND] == s.nWord[VR_STATUS_KIND] &&
                                   m_oStatus.nWord[VR_STATUS_TITLE] == s.nWord[VR_STATUS_TITLE];
            // The length of an unchanged title comes from the cache. The program being recorded
            // still grows, so its length is read afresh.
            if (sameTitle && !xIsPlayingRecording()) {
                s.nWord[VR_STATUS_LENGTH_SEC] = m_oStatus.nWord[VR_STATUS_LENGTH_SEC];
                s.nWord[VR_STATUS_LENGTH_FRAMES] = m_oStatus.nWord[VR_STATUS_LENGTH_FRAMES];
            } else {
                xGetTitleLength(head.nPGC != 0, head.nPGC == 0 ? head.nPG : head.nPL, &s);
            }
            int64_t frames = 0;
            if (head.byCellType == DVR_CELL_MOVIE) {
                if (head.i64PosTime == 0) {
                    useCache = true;
                } else {
                    // The smaller of the reached frame and the record's own frame is shown. From
                    // frame 100 with three frames elapsed, forward play gives 103 and shows 100,
                    // while backward play shows 97.
                    frames = head.i64PosTime / dur;
                    if (head.i64PGFrame < frames)
                        frames = head.i64PGFrame;
                }
            } else {
                // During a still the time held so far moves the display on, as its frame does not
                // change.
                frames = head.i64PGFrame + m_oVrNav.i64StillDone / dur;
            }
            if (!useCache) {
                int64_t secs = 0, rest = 0;
                xGetSecFromFrame(frames, &secs, &rest);
                s.nWord[VR_STATUS_ELAPSED_SEC] = int32_t(secs);
                s.nWord[VR_STATUS_ELAPSED_FRAMES] = int32_t(rest);
                if (rest > 30 && livePause)
                    printf("[%s:%d]:%s()- %d : %d, Frames:%lld, PBPTS:%lld, pgF:%lld\n", kSource, __LINE__,
                           __func__, int(secs), int(rest), static_cast<long long>(frames),
                           static_cast<long long>(head.i64PosTime), static_cast<long long>(head.i64PGFrame));
                if (m_oStatus.nWord[VR_STATUS_KIND] == s.nWord[VR_STATUS_KIND] &&
                    m_oStatus.nWord[VR_STATUS_EP] == head.nEP) {
                    s.nWord[VR_STATUS_EP_START_SEC] = m_oStatus.nWord[VR_STATUS_EP_START_SEC];
                    s.nWord[VR_STATUS_EP_START_FRAMES] = m_oStatus.nWord[VR_STATUS_EP_START_FRAMES];
                } else if (head.nEP > 0) {
                    int cell = 0, inCell = 0, inTitle = 0;
                    char type = 0;
                    const int ok = head.nPGC == 0 ? GetOrgPGEP(head.nPG, head.nEP, &cell, &type, &inCell, &inTitle)
                                                  : GetPLEP(head.nPL, head.nEP, &cell, &type, &inCell, &inTitle);
                    if (ok) {
                        const int epFrames = inTitle + (livePause ? m_nLivePauseOffset : 0);
                        int64_t es = 0, ef = 0;
                        xGetSecFromFrame(epFrames, &es, &ef);
                        s.nWord[VR_STATUS_EP_START_SEC] = int32_t(es);
                        s.nWord[VR_STATUS_EP_START_FRAMES] = int32_t(ef);
                        if (rest > 30)
                            printf("[%s:%d]:%s()- %d : %d, Frames:%d , PBPTS:%lld\n", kSource, __LINE__, __func__,
                                   int(es), int(ef), epFrames, static_cast<long long>(head.i64PosTime));
                    }
                }
                s.nWord[VR_STATUS_PAUSED] = 0;
                // The pause flag occupies the first byte of this word in memory, so the word is
                // cleared first and then that byte alone is set.
                reinterpret_cast<uint8_t*>(&s.nWord[VR_STATUS_PAUSED])[0] =
                    m_oVrNav.byPlayMode == VR_NAV_PLAY_MODE_PAUSE ? 1 : 0;
                s.nWord[VR_STATUS_MARK] = VR_STATUS_MARK_VALUE;
                s.nWord[VR_STATUS_REPEAT] = m_byRepeatMode;
                // Stored once the status is complete; the paths that lack a position time leave
                // the earlier one in place.
                m_oStatus = s;
            }
        }
        if (useCache)
            s = m_oStatus;
    } else {
        // With nothing queued, the last status is shown with the title of the read position.
        // Length and entry points are read again if that title differs or is still being recorded.
        s = m_oStatus;
        s.nWord[VR_STATUS_TITLE_NS] = GetOrgPGNs();
        s.nWord[VR_STATUS_TITLE] = GetCurTitleNo();
        const int title = s.nWord[VR_STATUS_TITLE];
        if (title >= 1 && title <= GetOrgPGNs()) {
            const bool recording = xIsPlayingRecording();
            if (recording || title != m_oStatus.nWord[VR_STATUS_TITLE]) {
                int eps = 0;
                GetOrgPGEPNs(title, &eps);
                s.nWord[VR_STATUS_EP_NS] = eps;
                xGetTitleLength(false, title, &s);
                if (!recording)
                    m_oStatus = s;
            }
        }
    }
    // Entry points queued before an edit of them are counted again.
    if (stale) {
        // Comes after the cache has been written, so the corrected number goes into both the
        // answer and m_oStatus.
        const int ep = xGetEPNoAtVOBUEnd(head);
        if (ep > 0)
            s.nWord[VR_STATUS_EP] = m_oStatus.nWord[VR_STATUS_EP] = ep;
    }
    *status = s;
    return 1;
}
