// The navigator's state: the reset of the navigation record, the scan mode,
// the common start of every play command with its segment-start commands,
// repositioning to a time-position record, the delivery of the pending
// commands one per call in their fixed order, and the navigator's settings
// and queries.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

using namespace vmgi;

// Number of playback segments the receiver has been told to open and not yet to close. Delivering
// SEGMENT_START adds one and SEGMENT_END takes one off, so it moves between 0 and 1; another
// transition prints the asymmetric warning. It changes at delivery, not when a command is raised.
std::atomic<int32_t> g_nOpenSegments{0};

namespace {

constexpr const char* kSource = "rtr_vmgi";
// Scan offsets of a new I-picture scan.
constexpr int64_t kScanOffsetForward = 1000000;
constexpr int64_t kScanOffsetBackward = 100000000000000;
// Decode-channel masks of channels 1 and 2.
constexpr uint8_t kChannelMask[2][4] = {{0xFF, 0xFF, 0, 0}, {0, 0, 0xFF, 0xFF}};
constexpr int kPaletteEntries = 16;

void warn_asymmetric(int line, const char* name)
{
    printf("Warning: [%s:%d]:%s()- command asymmetric\n", kSource, line, name);
}

}  // namespace

// ---- reset and scan mode ------------------------------------------------------------------------

void CRTR_VMGI::xClearTimePosQueue()
{
    // This lock is taken again by methods that already hold it: xResetNavState locks and then
    // calls this one. The mutex therefore has to allow the same thread to enter it twice.
    COsalMutexGuard guard(&m_oLock);
    // The queue owns its records, which xEnQueue_TimePos gets from calloc. They are freed one by
    // one first, because RemoveAll deals with the pointers and not with the memory behind them.
    for (int i = 0; i < m_aTimePosQueue.GetSize(); ++i)
        free(m_aTimePosQueue[i]);
    m_aTimePosQueue.RemoveAll();
    // The stale count refers to records in the queue, so it goes to zero together with them.
    m_nStaleEPEntries = 0;
}

// Zeroes the whole navigation record and puts back what must not be zero. The play mode survives,
// so a start made while paused stays paused. The last clock becomes 0, which UpdateTimePosition
// takes as "no report yet". The repeat settings, the stored segment and the pending commands lie
// outside the record and are left alone.
void CRTR_VMGI::xResetNavState()
{
    COsalMutexGuard guard(&m_oLock);
    xClearTimePosQueue();
    const uint8_t playMode = m_oVrNav.byPlayMode;
    memset(&m_oVrNav, 0, sizeof m_oVrNav);
    m_oVrNav.byPlayMode = playMode;
    m_oVrNav.nPlayRate = VR_NAV_NORMAL_SPEED;
    m_oVrNav.nScanRate = VR_NAV_NORMAL_SPEED;
    m_oVrNav.nSpeed = VR_NAV_NORMAL_SPEED;
    m_oVrNav.i64PTSOffset = VR_NAV_PTS_BASE;
    // Has to follow the speed assignments: with the zero left by memset, xUpdateScanMode would
    // report a failure and set nothing. At normal speed it gives scan step 0.
    xUpdateScanMode();
    xNewReadPosition();
}

void CRTR_VMGI::xNewReadPosition()
{
    // A chunk being read for the old position is not handed out, and what
    // the cache holds is read again: the files may have been edited since.
    ++m_uReadGen;
    ResetReadCache();
}

// Derives the scan step and the frames to skip from the speed and the scan rate, with the sign
// (the direction) removed. With a speed of 4 times normal and a scan rate of 8 times normal, the
// step is 8 / 4 = 2 and the skip is 4 * 2 = 8 frames. If the speed is at least the scan rate, the
// step is 1, which the start code treats as an I-picture scan.
void CRTR_VMGI::xUpdateScanMode()
{
    VR_NAV& v = m_oVrNav;
    const int s = abs(v.nSpeed);
    const int r = abs(v.nScanRate);
    if (s == VR_NAV_NORMAL_SPEED) {
        v.nScanStep = 0;
        v.nSkipFrames = static_cast<uint32_t>(v.oRead.nVOBUFrameNs);
        return;
    }
    if (s < VR_NAV_NORMAL_SPEED)
        VMGI_FAILED();
    if (s == 0)
        return;  // no step without a speed: the scan mode stays
    v.nScanStep = static_cast<uint32_t>(s < r ? r / s : 1);
    // The speed is rounded up to whole multiples of normal speed: one and a half times normal
    // counts as 2.
    v.nSkipFrames = static_cast<uint32_t>((s + VR_NAV_NORMAL_SPEED - 1) / VR_NAV_NORMAL_SPEED) * v.nScanStep;
}

bool CRTR_VMGI::xIsPlayingRecording() const
{
    return m_nRecordingPG != 0 && m_oVrNav.oRead.nPG == m_nRecordingPG;
}

bool CRTR_VMGI::xIsTimeshiftPos() const
{
    return m_bLivePause != 0 || xIsPlayingRecording();
}

// Adds up the frames of cells first to last, both included. A movie cell counts one frame less
// than GetCellFrameNs gives, so movie cells of 300 and 200 frames make 299 + 199 = 498. A cell
// whose count cannot be read adds nothing, and an empty range (last below first) gives 0;
// xUpdatePbInfo relies on that for a position in the first cell.
int64_t CRTR_VMGI::xGetTimelineFrames(int pgc, int first, int last)
{
    int64_t total = 0;
    for (int c = first; c <= last; ++c) {
        int n = 0;
        if (!GetCellFrameNs(pgc, c, 0, &n, nullptr))
            continue;
        total += xGetCellType(pgc, c) == DVR_CELL_MOVIE ? n - 1 : n;
    }
    return total;
}

// ---- starts -------------------------------------------------------------------------------------

int CRTR_VMGI::xUpdatePbInfo(int pg, int pl, int ep, bool start, bool segment, const VR_SEGMENT* seg)
{
    COsalMutexGuard guard(&m_oLock);
    // The reset comes first: it wipes oRead, which the rest of the method fills in, and frees the
    // records of the old position.
    xResetNavState();
    VR_NAV_POS& r = m_oVrNav.oRead;
    r.byStartPending = start ? 1 : 0;
    const int64_t dur = xGetFrameDuration();
    if (!segment || seg == nullptr) {
        r.nPG = pg;
        r.nPL = pl;
        // Chain 0 holds the original programs, addressed by pg; a playlist number of 1 or more
        // selects that playlist's own chain, whose cells count from 1.
        r.nPGC = pl < 1 ? 0 : GetPLPGCNo(pl);
        int cell = r.nPGC == 0 ? GetOrgPGFirstCellNo(pg) : 1;
        int epInCell = 0;
        char type = static_cast<char>(xGetCellType(r.nPGC, cell));
        if (r.nPGC == 0)
            xConvertPGEPToCellEP(pg, ep, &cell, &epInCell, &type);
        else
            xConvertPLEPToCellEP(r.nPGC, ep, &cell, &epInCell, &type);
        r.nCell = cell;
        r.byCellType = static_cast<uint8_t>(type);
        r.nEP = ep;
        GetCellVOBINo(r.nPGC, r.byCellType, r.nCell, &r.nVOBI);
        // Without an entry point, play starts at the first VOBU of the cell. Frame positions count
        // from 1, not 0.
        if (ep < 1) {
            r.nVOBU = xGetCellFirstVOBU(r.nPGC, r.nCell);
            r.i64CellFrame = 1;
            r.i64PGFrame = 1;
        } else {
            int ptm = 0;
            if (r.byCellType == DVR_CELL_MOVIE) {
                GetCellEPPTM(r.nPGC, r.nCell, epInCell, &ptm);
                xGetMVOBUNoByVOBPTM(r.nVOBI, uint32_t(ptm), &r.nVOBU);
            } else {
                if (r.nPGC != 0)
                    VMGI_FAILED();
                GetCurSCellEPEnt(r.nVOBI, epInCell, &r.nVOBU);
            }
            if (r.nPGC != 0) {
                int c = r.nCell, inCell = 1, inTitle = 1;
                char t = static_cast<char>(r.byCellType);
                if (GetPLEP(pl, ep, &c, &t, &inCell, &inTitle)) {
                    r.nCell = c;
                    r.byCellType = static_cast<uint8_t>(t);
                    r.i64CellFrame = inCell;
                    r.i64PGFrame = inTitle;
                }
            } else {
                r.i64CellFrame = 1;
                if (r.byCellType == DVR_CELL_MOVIE)
                    r.i64CellFrame = xConvertMVOBPTMToFrame(r.nPGC, r.nCell, uint32_t(ptm));
                else
                    VMGI_FAILED();
                // The frame within the program is the frame within the cell plus the frames of the
                // program's earlier cells. If the program begins with movie cell 4 of 300 frames
                // and the entry point is frame 20 of cell 5, this gives 20 + 299 = 319. In live
                // pause the offset of the dropped front is added.
                r.i64PGFrame = r.i64CellFrame + xGetTimelineFrames(0, GetOrgPGFirstCellNo(pg), r.nCell - 1) +
                               (m_bLivePause ? m_nLivePauseOffset : 0);
            }
        }
    } else {
        m_bySegment = 1;
        // Kept as a copy so that UpdateTimePosition can start the same segment again when a
        // segment repeat reaches its end.
        m_oSegment = *seg;
        r.nPGC = seg->nPGC;
        r.nPG = seg->nPG;
        r.nCell = seg->nCell;
        r.nPL = xGetPLNoOfPGC(r.nPGC);
        GetCellType(r.nPGC, r.nCell, &r.byCellType);
        r.nEP = ep;
        xGetCellEPNoByFrame(r.nPGC, r.nPG, r.byCellType, r.nCell, int(seg->i64CellFrame), &r.nEP);
        GetCellVOBINo(r.nPGC, r.byCellType, r.nCell, &r.nVOBI);
        r.nVOBU = seg->nVOBU;
        r.i64CellFrame = seg->i64CellFrame;
        r.i64PGFrame = seg->i64PGFrame;
    }

    r.nBlksRead = 0;
    // The position's place in its VOBU, counted in the VOB: a playlist's
    // cell may start inside it.
    int k = 1;
    int start_ptm = 0, end_ptm = 0;
    if (r.byCellType == DVR_CELL_MOVIE && GetCellPTM(r.nPGC, r.nCell, &start_ptm, &end_ptm)) {
        const int cellStart = xConvertMVOBPTMToFrame(r.nPGC, r.nCell, uint32_t(start_ptm));
        GetMVOBUFrameOffset(r.nVOBI, cellStart - 1 + int(r.i64CellFrame), &k);
    }
    // Time in the cell at which the VOBU begins. For cell frame 10 lying at place 4 of its VOBU it
    // is (10 - 4) * dur. If the cell itself starts at place 4, frame 1 gives -3 * dur: a negative
    // start is valid and means the VOBU begins before the cell.
    r.i64VOBUStart = (r.i64CellFrame - k) * dur;
    if (r.byCellType == DVR_CELL_MOVIE) {
        GetMVOBU_SZ(r.nVOBI, r.nVOBU, &r.nVOBUBlkNs);
        GetMVOBU_PB_TM(r.nVOBI, r.nVOBU, &r.nVOBUFrameNs);
        GetMVOBUAddr(r.nVOBI, r.nVOBU, &m_oVrNav.nReadBlk);
        r.byStillKind = 0;
        r.nExtraBlkNs = 0;
    } else {
        r.nVOBUBlkNs = xGetVOBUBlockNs(r.nVOBI, r.nVOBU, false, &r.nExtraBlkNs);
        GetSVOBEntFrameNs(r.nVOBI, r.nVOBU, &r.nVOBUFrameNs);
        GetSVOBEntAddr(r.nVOBI, r.nVOBU, &m_oVrNav.nReadBlk, &m_oVrNav.nExtraBlk);
        GetSVOBEntType(r.nVOBI, r.nVOBU, &r.byStillKind);
    }
    r.i64VOBUEnd = r.i64VOBUStart + r.nVOBUFrameNs * dur;
    // The played position and the queued record are taken here, once oRead is complete and before
    // xQueueSegmentStart, which may move oRead back one VOBU. Both therefore hold the position
    // asked for and not the VOBU read ahead of it.
    m_oVrNav.oPlayed = r;
    xEnQueue_TimePos();

    if (r.byCellType == DVR_CELL_MOVIE && GetCellPTM(r.nPGC, r.nCell, &start_ptm, &end_ptm)) {
        // PTM values are unsigned 32-bit but come back in an int. Without the cast through
        // uint32_t, times from 0x80000000 upwards would turn negative when widened.
        m_oVobuTime.i64Start = int64_t(uint32_t(start_ptm)) + VR_NAV_PTS_BASE;
        m_oVobuTime.i64End = m_oVobuTime.i64Start + r.nVOBUFrameNs * dur;
    } else {
        m_oVobuTime.i64Start = r.i64VOBUStart + VR_NAV_PTS_BASE;
        m_oVobuTime.i64End = r.i64VOBUEnd;
    }
    m_oVobuTime.i64ScanOffset =
        m_oVrNav.nScanStep == 1 ? (xIsForward() ? kScanOffsetForward : kScanOffsetBackward) : 0;
    m_oVobuTime.byStatus = 1;
    xRaise(VR_PRIVATEINFO_VOBU_TIME | VR_PRIVATEINFO_VOBU_QUEUED | VR_PRIVATEINFO_START |
           VR_PRIVATEINFO_CELL_CHANGE | VR_PRIVATEINFO_CELL_START);
    if (!start)
        return 1;
    // A segment that starts inside its cell is shown from its own frame.
    if (segment && seg != nullptr && r.byCellType == DVR_CELL_MOVIE && seg->i64CellFrame > 1) {
        // Frame 1 lies at the cell's start, so frame n is n - 1 frame durations later. With a
        // duration of 3003 ticks, frame 31 starts 90090 ticks after the cell.
        const int64_t at = int64_t(uint32_t(start_ptm)) + (seg->i64CellFrame - 1) * dur;
        xQueueSegmentStart(&at);
    } else {
        xQueueSegmentStart(nullptr);
    }
    return 1;
}

// Fills the decode and presentation ranges for a new segment from oRead and raises the commands
// that carry them. Times in the ranges count from the start of the VOBU that is read first. A null
// at stands for the start time of the cell; otherwise at is a stream time inside it. May change
// oRead, so callers must mind what they read from it before and after.
void CRTR_VMGI::xQueueSegmentStart(const int64_t* at)
{
    VR_NAV_POS& r = m_oVrNav.oRead;
    const int64_t dur = xGetFrameDuration();
    bool mid = false;
    int64_t startFrame = 1;
    int64_t remaining = -1;
    // The program being recorded and an I-picture scan keep the defaults: startFrame 1 gives a
    // skip of 0, and no step back takes place.
    if ((r.nPGC == 0 && xIsPlayingRecording()) || m_oVrNav.nScanStep == 1) {
        // the whole VOBU from its start
    } else if (r.byCellType != DVR_CELL_MOVIE) {
        remaining = 1;
    } else {
        if (r.nVOBU >= 2) {
            // Step back one VOBU so that the decoder has the reference pictures.
            int d = 0;
            GetMVOBU_PB_TM(r.nVOBI, r.nVOBU - 1, &d);
            // Both frame positions and the VOBU times move back by the length of the earlier VOBU.
            // At cell frame 1 with an earlier VOBU of 15 frames, the cell frame becomes -14, since
            // that VOBU lies ahead of the cell.
            r.i64CellFrame -= d;
            r.i64PGFrame -= d;
            r.nVOBU -= 1;
            r.i64VOBUStart -= d * dur;
            r.i64VOBUEnd -= d * dur;
            GetMVOBU_SZ(r.nVOBI, r.nVOBU, &r.nVOBUBlkNs);
            GetMVOBU_PB_TM(r.nVOBI, r.nVOBU, &r.nVOBUFrameNs);
            GetMVOBUAddr(r.nVOBI, r.nVOBU, &m_oVrNav.nReadBlk);
            mid = true;
        }
        int start_ptm = 0, end_ptm = 0;
        GetCellPTM(r.nPGC, r.nCell, &start_ptm, &end_ptm);
        const uint32_t t = at != nullptr ? uint32_t(*at) : uint32_t(start_ptm);
        int left = 0, inVobu = 1;
        xGetCellRemainFrameNsByPTM(r.nPGC, r.nCell, t, &left, &inVobu);
        startFrame = inVobu;
        remaining = int64_t(left) * dur;
    }
    if (r.byCellType == DVR_CELL_MOVIE)
        GetMVOBU_PB_TM(r.nVOBI, r.nVOBU, &r.nVOBUFrameNs);
    else
        GetSVOBEntFrameNs(r.nVOBI, r.nVOBU, &r.nVOBUFrameNs);

    // A length limit is set for ordinary movie play. Live pause, segments and still cells get -1,
    // so the range has no end.
    const bool bounded = m_bLivePause == 0 && m_bySegment == 0 && r.byCellType == DVR_CELL_MOVIE;
    m_oDecodeRange.bIPicture = m_oVrNav.nScanStep == 1 ? 1 : 0;
    // Pictures decoded but to be passed over. If play begins at frame 4 of its VOBU and the VOBU
    // read ahead has 15 frames, the skip is (3 + 15) * dur. After a step back, nVOBUFrameNs
    // already belongs to the earlier VOBU.
    m_oDecodeRange.i64Skip = (startFrame - 1 + (mid ? r.nVOBUFrameNs : 0)) * dur;
    m_oDecodeRange.i64Length = bounded ? remaining : -1;
    m_oDecodeRange.nZero = 0;
    m_oDecodeChannel.i64Length = m_oDecodeRange.i64Length;
    m_oPresentRange.nZero = 0;
    // After a step back, presentation begins half a second of frames later than the decode skip:
    // at 30 frames per second, 15 more frames.
    m_oPresentRange.i64From = m_oDecodeRange.i64Skip + (mid ? int64_t(xGetFrameRate() / 2) * dur : 0);
    m_oPresentRange.i64Length = m_bySegment == 1 ? -1 : m_oDecodeRange.i64Length;

    if (r.byStillKind != kStillKindOwnSegment)
        xRaise(VR_PRIVATEINFO_PRESENT_RANGE);
    xRaise(VR_PRIVATEINFO_SEGMENT_HEADER | VR_PRIVATEINFO_DECODE_RANGE | VR_PRIVATEINFO_DECODE_CHANNEL |
           VR_PRIVATEINFO_SEGMENT_START);
    // Closes the segment the receiver still has open. Without it the SEGMENT_START raised above
    // would be delivered with the count at 1 and print the warning. A start that is raised but not
    // yet delivered is not counted, so it needs no end.
    if (g_nOpenSegments.load() != 0)
        xRaise(VR_PRIVATEINFO_SEGMENT_END);
}

// Moves the read position to a recorded one. Unlike xUpdatePbInfo it does not reset the navigation
// record, so speed, scan step and PTS offset carry on. With flush the old records are dropped;
// with start a new segment is queued as well.
void CRTR_VMGI::xSetTmInfoToPbInfo(const TM_INFO* rec, bool start, bool flush)
{
    COsalMutexGuard guard(&m_oLock);
    const TM_INFO record = *rec;  // the record may be the queue's own head
    VR_NAV_POS& r = m_oVrNav.oRead;
    xNewReadPosition();
    r.byStartPending = 0;
    r.nPG = record.nPG;
    r.nPL = record.nPL;
    r.nPGC = record.nPGC;
    r.nCell = record.nCell;
    r.byCellType = record.byCellType;
    r.nEP = record.nEP;
    GetCellVOBINo(r.nPGC, r.byCellType, r.nCell, &r.nVOBI);
    const uint32_t t = uint32_t(record.i64StreamTime);
    const bool movie = r.byCellType == DVR_CELL_MOVIE;
    if (movie)
        xGetMVOBUNoByVOBPTM(r.nVOBI, t, &r.nVOBU);
    else
        VMGI_FAILED();

    r.nBlksRead = 0;
    if (movie) {
        // With a scan step set, the read is sized by the first reference picture instead of the
        // full VOBU.
        if (m_oVrNav.nScanStep != 0)
            GetMVOBU_1STREF_SZ(r.nVOBI, r.nVOBU, &r.nVOBUBlkNs);
        else
            GetMVOBU_SZ(r.nVOBI, r.nVOBU, &r.nVOBUBlkNs);
        GetMVOBU_PB_TM(r.nVOBI, r.nVOBU, &r.nVOBUFrameNs);
    } else {
        VMGI_FAILED();
    }

    const int64_t dur = xGetCellFrameDuration(r.nPGC, r.nCell);
    int start_ptm = 0, end_ptm = 0;
    GetCellPTM(r.nPGC, r.nCell, &start_ptm, &end_ptm);
    // Turns the stream time into a cell frame counted from 1. With a duration of 3003 ticks, a
    // time 30030 past the cell's start is frame 11. The division truncates toward zero, so a time
    // less than one frame ahead of the start still gives 1; the log below is for times further
    // ahead than that.
    r.i64CellFrame = (int64_t(t) - int64_t(uint32_t(start_ptm))) / dur + 1;
    if (r.i64CellFrame <= 0) {
        for (int i = 0; i < 5; ++i)
            printf("XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX\n");
        printf("[%s:%d]:%s()- pgc:%d, c:%d, vobu:%d, frame:%lld\n", kSource, __LINE__, __func__, r.nPGC, r.nCell,
               r.nVOBU, static_cast<long long>(r.i64CellFrame));
    }
    // A position time of 0 means that none was worked out yet, and the record's own frame is used.
    // Otherwise the time says how far play had got: 309309 ticks at 3003 per frame is frame 103,
    // even if the record began at frame 100.
    r.i64PGFrame = record.i64PosTime != 0 ? record.i64PosTime / dur : record.i64PGFrame;
    // Backward play reaches the VOBU from its far end, so the interval lies ahead of the position.
    // At cell frame 40 with 15 frames it runs from 24 to 39 frame durations; forward it runs from
    // 39 to 54. Too near the cell's start, the forward form is used.
    if (!xIsForward() && r.i64CellFrame - 1 > r.nVOBUFrameNs)
        r.i64VOBUStart = (r.i64CellFrame - 1 - r.nVOBUFrameNs) * dur;
    else
        r.i64VOBUStart = (r.i64CellFrame - 1) * dur;
    r.i64VOBUEnd = r.i64VOBUStart + r.nVOBUFrameNs * dur;
    if (movie)
        GetMVOBUAddr(r.nVOBI, r.nVOBU, &m_oVrNav.nReadBlk);

    if (flush) {
        // Must come before the new record is queued at the end, or that record would be freed too.
        // The reported cell and VOBU are forgotten so that an old report cannot match a new record
        // by its id.
        xClearTimePosQueue();
        m_oVrNav.nReportCell = 0;
        m_oVrNav.nReportVOBU = 0;
    }
    if (start) {
        const int64_t at = t;
        xQueueSegmentStart(&at);
        xRaise(VR_PRIVATEINFO_START | VR_PRIVATEINFO_CELL_START);
    }
    // Read after the segment start, which may have moved oRead back one VOBU. The times here and
    // the record queued below then describe that earlier VOBU.
    m_oVobuTime.i64Start = r.i64VOBUStart;
    m_oVobuTime.i64End = r.i64VOBUEnd;
    m_oVobuTime.i64ScanOffset =
        m_oVrNav.nScanStep == 1 ? (xIsForward() ? kScanOffsetForward : kScanOffsetBackward) : 0;
    m_oVobuTime.byStatus = 1;
    xRaise(VR_PRIVATEINFO_VOBU_TIME);
    m_oVrNav.byNavState = NAV_STATE_PLAY;
    xEnQueue_TimePos();
}

// ---- delivery ----------------------------------------------------------------------------------

int CRTR_VMGI::xDoDeliverCmd(void** payload, int* type, int* size)
{
    // Returns 2 when nothing is pending, 1 with a command, and 0 if a pending bit has no place in
    // the order table. The caller repeats the call to empty the set. Commands come out in the
    // table's order, whatever order they were raised in.
    if (m_uPendingCmds == 0)
        return 2;
    for (uint32_t cmd : kVrNavCmdOrder) {
        if ((m_uPendingCmds & cmd) == 0)
            continue;
        // The bit is cleared before the payload is put together: a raise that arrives meanwhile
        // sets it again and is delivered by a later call.
        m_uPendingCmds.fetch_and(~cmd);
        *type = static_cast<int>(cmd);
        void* p = nullptr;
        int n = 0;
        switch (cmd) {
        case VR_PRIVATEINFO_FLUSH:
            // From here on UpdateTimePosition accepts position ids again; while the flush was
            // pending they could still belong to the data before it.
            m_byFlushPending = 0;
            break;
        case VR_PRIVATEINFO_SEGMENT_END:
            if (g_nOpenSegments.fetch_sub(1) != 1)
                warn_asymmetric(__LINE__, __func__);
            break;
        case VR_PRIVATEINFO_SEGMENT_START:
            if (g_nOpenSegments.fetch_add(1) != 0)
                warn_asymmetric(__LINE__, __func__);
            break;
        case VR_PRIVATEINFO_SEGMENT_HEADER:
            p = &m_oSegmentHeader;
            n = sizeof m_oSegmentHeader;
            break;
        case VR_PRIVATEINFO_DECODE_CHANNEL:
            // Channels are 0 and 1 inside and 1 and 2 for the receiver. Channel 0 goes out as 1
            // with the first two mask bytes set, channel 1 as 2 with the last two.
            m_oDecodeChannel.nChannel = m_nChannel + 1;
            memcpy(m_oDecodeChannel.abMask, kChannelMask[m_nChannel == 1 ? 1 : 0], sizeof m_oDecodeChannel.abMask);
            p = &m_oDecodeChannel;
            n = sizeof m_oDecodeChannel;
            break;
        case VR_PRIVATEINFO_NAV_WAIT:
            p = &m_byShortWait;
            n = sizeof m_byShortWait;
            break;
        case VR_PRIVATEINFO_REP_PICT:
            p = &m_oRepPictInfo;
            n = sizeof m_oRepPictInfo;
            break;
        case VR_PRIVATEINFO_DECODE_RANGE:
            p = &m_oDecodeRange;
            n = sizeof m_oDecodeRange;
            break;
        case VR_PRIVATEINFO_PRESENT_RANGE:
            p = &m_oPresentRange;
            n = sizeof m_oPresentRange;
            break;
        case VR_PRIVATEINFO_VOBU_TIME:
            m_oVobuTime.byStatus = 0;
            p = &m_oVobuTime;
            n = sizeof m_oVobuTime;
            break;
        case VR_PRIVATEINFO_SP_PALETTE: {
            const VR_NAV_POS& r = m_oVrNav.oRead;
            // Byte 0 of an entry stays 0, and a cell without a palette gives zeros throughout. The
            // second and third source bytes change places: entry 2 takes bytes 6, 8 and 7.
            memset(&m_oSpPalette, 0, sizeof m_oSpPalette);
            if (const uint8_t* plt = xGetCellSpPalette(r.nPGC, r.nCell, r.byCellType != DVR_CELL_MOVIE)) {
                for (int i = 0; i < kPaletteEntries; ++i) {
                    m_oSpPalette.abEntry[i][1] = plt[3 * i];
                    m_oSpPalette.abEntry[i][2] = plt[3 * i + 2];
                    m_oSpPalette.abEntry[i][3] = plt[3 * i + 1];
                }
            }
            p = &m_oSpPalette;
            n = sizeof m_oSpPalette;
            break;
        }
        default:
            break;
        }
        // The payload points into this object and is overwritten when the command is prepared
        // again. Commands without data leave the caller's pointer and size as they were.
        if (p != nullptr) {
            *payload = p;
            *size = n;
        }
        return 1;
    }
    VMGI_FAILED();
    return 0;
}

// ---- queries and settings ------------------------------------------------------------------------

int CRTR_VMGI::GetCurTitleNo()
{
    // The queue's head is the position being shown, while oRead may already be several VOBUs
    // further on. Queries therefore ask the head first and fall back on oRead when the queue is
    // empty.
    COsalMutexGuard guard(&m_oLock);
    if (m_aTimePosQueue.GetSize() > 0) {
        const TM_INFO* head = m_aTimePosQueue[0];
        return m_byDomain == 0 ? head->nPG : head->nPL;
    }
    return m_byDomain == 0 ? m_oVrNav.oRead.nPG : m_oVrNav.oRead.nPL;
}

int CRTR_VMGI::GetCurEP()
{
    COsalMutexGuard guard(&m_oLock);
    return m_aTimePosQueue.GetSize() > 0 ? m_aTimePosQueue[0]->nEP : m_oVrNav.oRead.nEP;
}

// Packs the cell into the upper and the VOBU into the lower 16 bits: cell 3, VOBU 20 gives
// 0x00030014. UpdateTimePosition splits a reported id the same way, so the two must change
// together.
int CRTR_VMGI::GetPositionId(int* id)
{
    *id = int(uint32_t(m_oVrNav.oRead.nCell) << 16 | uint32_t(m_oVrNav.oRead.nVOBU & 0xFFFF));
    return 1;
}

int64_t CRTR_VMGI::GetPTSOffset()
{
    COsalMutexGuard guard(&m_oLock);
    return m_oVrNav.i64PTSOffset;
}

// Answers 1 for yes and 2 for no. With a limit cell of 10, reading cell 8 gives 1 and cell 7 gives
// 2.
int CRTR_VMGI::IsNearLivePauseCellLimit()
{
    return m_bLivePause != 0 && m_oVrNav.oRead.nCell + 2 >= m_nLivePauseCell ? 1 : 2;
}

int CRTR_VMGI::IsBeforeRecordGuard(bool* clear)
{
    *clear = true;
    const VR_NAV_POS& r = m_oVrNav.oRead;
    // Reading has come within the guard distance of the end of the original's last cell. With end
    // VOBU 200 and a guard of 5, VOBU 195 clears the flag and 194 does not.
    if (xIsTimeshiftPos() && r.nPGC == 0 && r.nCell == GetPGCCellNs(0) &&
        r.nVOBU + m_nTimeshiftGuard >= xGetCellEndVOBUNo(0, r.nCell))
        *clear = false;
    return 1;
}

// The head record is copied under the lock: a report or a play command on
// another thread may drop and free it meanwhile.
int CRTR_VMGI::GetTmInfo(void* buf, int size, int* outSize)
{
    COsalMutexGuard guard(&m_oLock);
    // A short buffer or an empty queue returns 0 and leaves both outputs untouched.
    if (size < int(sizeof(TM_INFO)) || m_aTimePosQueue.GetSize() == 0)
        return 0;
    memcpy(buf, m_aTimePosQueue[0], sizeof(TM_INFO));
    *outSize = sizeof(TM_INFO);
    return 1;
}

// Checks that a record handed in from outside fits the disc's present contents, before its numbers
// are used to look up cells and VOBUs. The disc may have been edited since the record was taken.
bool CRTR_VMGI::xIsTmInfoValid(const TM_INFO& rec)
{
    if (rec.i64PGFrame < 0 || rec.i64PGFrame > VR_NAV_MAX_FRAMES)
        return false;
    // The limit leaves room for the sums and differences later made with these times, which could
    // otherwise overflow.
    for (const int64_t t : {rec.i64VOBUStart, rec.i64VOBUEnd, rec.i64Elapsed, rec.i64FirstPTS, rec.i64PrevStream,
                            rec.i64StreamTime, rec.i64PosTime, rec.i64PTSOffset})
        if (t < -VR_NAV_MAX_TICKS || t > VR_NAV_MAX_TICKS)
            return false;
    const int type = xGetCellType(rec.nPGC, rec.nCell);
    if (type < 0 || type != rec.byCellType)
        return false;
    // A position belongs to a program or to a playlist, not both. In chain 0 the playlist is 0 and
    // the cell must lie in the named program; elsewhere the program is 0 and the playlist must own
    // the chain.
    if (rec.nPGC == 0) {
        if (rec.nPL != 0 || xGetPGI(rec.nPG) == nullptr || xGetOrgPGNoOfCell(rec.nCell) != rec.nPG)
            return false;
    } else if (rec.nPG != 0 || rec.nPL < 1 || rec.nPL > GetPLNs() || GetPLPGCNo(rec.nPL) != rec.nPGC) {
        return false;
    }
    int vobi = 0;
    if (!GetCellVOBINo(rec.nPGC, rec.byCellType, rec.nCell, &vobi))
        return false;
    if (type == DVR_CELL_MOVIE)
        return xGetVOBUEnt(vobi, rec.nVOBU) != nullptr;
    return xGetSVOBEnt(vobi, rec.nVOBU) != nullptr;
}

int CRTR_VMGI::SetTmInfo(const TM_INFO* rec, int size)
{
    if (rec == nullptr || size < int(sizeof(TM_INFO)))
        return 0;
    COsalMutexGuard guard(&m_oLock);
    if (!xIsTmInfoValid(*rec)) {
        VMGI_FAILED();
        return 0;
    }
    // Read before the call below, whose flush frees the queue's records; rec may be one of them.
    const int64_t offset = rec->i64PTSOffset;
    xSetTmInfoToPbInfo(rec, true, true);
    m_oVrNav.i64PTSOffset = offset;
    return 1;
}

// Mode 0 ends repeating. Modes 1 and 2 remember the current title, mode 2 its entry point as well;
// UpdateTimePosition starts there again at the end. Other nonzero modes replay the stored segment.
int CRTR_VMGI::SetRepeatMode(uint8_t mode)
{
    COsalMutexGuard guard(&m_oLock);
    m_byRepeatMode = mode;
    if (mode == 0) {
        m_nRepeatPL = m_nRepeatPG = m_nRepeatEP = 0;
        m_bySegment = 0;
        // Leaving the waiting state keeps UpdateTimePosition from taking an empty queue as the end
        // of play.
        if (m_oVrNav.byNavState == NAV_STATE_WAITFORPLAYTOPGEND)
            m_oVrNav.byNavState = NAV_STATE_PLAY;
        return 1;
    }
    const bool queued = m_aTimePosQueue.GetSize() > 0;
    const int pl = queued ? m_aTimePosQueue[0]->nPL : m_oVrNav.oRead.nPL;
    const int pg = queued ? m_aTimePosQueue[0]->nPG : m_oVrNav.oRead.nPG;
    m_nRepeatPL = pl;
    m_nRepeatPG = pg;
    if (mode == 2) {
        m_nRepeatEP = queued ? m_aTimePosQueue[0]->nEP : m_oVrNav.oRead.nEP;
        // A position without an entry point repeats from the title's first one, or from 0 if the
        // title has none.
        if (m_nRepeatEP == 0) {
            int eps = 0;
            if (pg >= 1)
                GetOrgPGEPNs(pg, &eps);
            else
                GetPLEPNs(pl, &eps);
            m_nRepeatEP = eps > 0 ? 1 : 0;
        }
    }
    return 1;
}

int CRTR_VMGI::SetNavPlayMode(uint8_t mode)
{
    COsalMutexGuard guard(&m_oLock);
    const uint8_t before = m_oVrNav.byPlayMode;
    if (mode == VR_NAV_PLAY_MODE_STOP) {
        xResetNavState();
        xResetPlaybackState();
        m_byRepeatMode = 0;
        m_nRepeatPL = m_nRepeatPG = m_nRepeatEP = 0;
        memset(&m_oStatus, 0, sizeof m_oStatus);
        // After a stop no segment counts as open, so the next start raises no SEGMENT_END.
        g_nOpenSegments = 0;
    } else if (mode == VR_NAV_PLAY_MODE_PLAY) {
        // Play without a chosen position begins at the first title, provided there is one. A
        // position chosen earlier is kept.
        if (GetOrgPGNs() > 0 && m_oVrNav.oRead.nPGC == 0 && m_oVrNav.oRead.nPG == 0)
            xFirstTitleStart();
        m_oVrNav.bAutoStarted = 1;
        m_byLivePauseCompanion = 0;
        // Resuming from pause is not a new playback, which is why the earlier mode is compared
        // here.
        if (before == VR_NAV_PLAY_MODE_STOP)
            xRaise(VR_PRIVATEINFO_NEW_PLAYBACK);
        const int state = GetTimePosQueueState();
        if (state == 0)
            m_oStatus.nWord[VR_STATUS_KIND] = VR_STATUS_KIND_PG;
        else if (state == 1)
            m_oStatus.nWord[VR_STATUS_KIND] = VR_STATUS_KIND_PL;
    }
    m_oVrNav.byPlayMode = mode;
    return 1;
}

int CRTR_VMGI::SetNavDomain(uint8_t type)
{
    // The value is stored as the navigator state whatever it is, but the domain follows for 1
    // (programs) and 2 (playlists) alone. The domain decides which number GetCurTitleNo returns.
    m_oVrNav.byNavState = type;
    if (type == 1)
        m_byDomain = 0;
    else if (type == 2)
        m_byDomain = 1;
    return 1;
}

// Returns the channel in use before the swap, so a call with false is a plain query. No command is
// raised here: the new channel goes out with the next DECODE_CHANNEL.
int CRTR_VMGI::SwapDecodeChannel(bool swap)
{
    const int channel = m_nChannel;
    if (swap)
        m_nChannel = m_nChannel == 0 ? 1 : 0;
    return channel;
}

int CRTR_VMGI::RequestSPStream()
{
    xRaise(VR_PRIVATEINFO_SP_STREAM);
    return 1;
}
