// Block delivery: GetNextBlock, the navigator's pump, one answer per call (a
// pending command, a chunk of VRO blocks, still hold, VOBU step or idle); the
// walk of the read position over VOBUs, still entries and cells with the
// ends of entry points, programs, playlists and segments; the chunked read
// through the owner's 32-block buffer with its one-chunk cache; the
// timeshift guard; representative pictures; a title position to cell and
// frame; the video attribute bytes and two bit-field helpers.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

using namespace vmgi;

namespace {

constexpr const char* kSource = "rtr_vmgi";

// Event mask of one data step.
constexpr uint32_t kEvRead = 0x1;
// The event bits can be set together. xGetEventMask collects them and GetNextBlock acts on the
// strongest one it tests first, so a new bit also needs a place in that chain.
constexpr uint32_t kEvStillHold = 0x2;
// The larger end bits are raised only along with this one: cell, entry-point and segment ends are
// tested inside the VOBU end, and program and playlist ends need the cell end.
constexpr uint32_t kEvVobuEnd = 0x100;
constexpr uint32_t kEvCellEnd = 0x200;
constexpr uint32_t kEvEPEnd = 0x400;
constexpr uint32_t kEvPGEnd = 0x800;
constexpr uint32_t kEvLastPGEnd = 0x1000;
constexpr uint32_t kEvPLEnd = 0x2000;
constexpr uint32_t kEvSegmentEnd = 0x4000;

// Skip flags: bit 7 of a movie VOB's first type byte, bit 5 of a still
// entry's type byte.
constexpr uint8_t kMovieSkip = 0x80;
constexpr uint8_t kStillSkip = 0x20;
// Video attributes: the aspect-ratio code in bits 2-3 of the second byte.
constexpr int kAspectShift = 2;
constexpr uint8_t kAspectMask = 0x3 << kAspectShift;
constexpr uint8_t kAspectWide = 1;
// GetVideoAttr hands out this code in place of kAspectWide.
constexpr uint8_t kAspectReported = 3;
// No disc representative picture.
constexpr uint8_t kNoDiscRep = 0xFF;

}  // namespace

// ---- bit fields ------------------------------------------------------------------------------------

int CRTR_VMGI::GetBits(uint64_t value, int start, int end)
{
    // Both positions are inclusive, and the span is held to 32 bits so that the result fits the
    // int returned. A bad range ends the process in any build, as this is not the assert macro.
    if (!(start >= 0 && end >= start && end - start < 32 && end < 64)) {
        fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", kSource, __LINE__, __func__,
                "start >= 0 && end >= start && end-start < 32 && end < 64");
        abort();
    }
    // The shift is done in 64 bits because a full 32-bit span shifts by 32. For example
    // GetBits(0xB4, 2, 5) has mask 0xF, and 0xB4 >> 2 is 0x2D, which gives 13.
    const uint64_t mask = (uint64_t{1} << (end - start + 1)) - 1;
    return static_cast<int>(static_cast<uint32_t>(value >> start & mask));
}

int CRTR_VMGI::SetBits(int value, int field, int start, int end)
{
    if (!(start >= 0 && end >= start && end < 32)) {
        fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", kSource, __LINE__, __func__,
                "start >= 0 && end >= start && end < 32");
        abort();
    }
    // Bits of `field` beyond the span are cut off by the mask, so they can't spill into
    // neighbouring bits. For example SetBits(0xFF, 2, 4, 5) has mask 0x30, clears to 0xCF and then
    // puts in 0x20, giving 0xEF.
    const uint64_t mask = ((uint64_t{1} << (end - start + 1)) - 1) << start;
    const uint64_t v = (uint64_t(uint32_t(value)) & ~mask) | ((uint64_t(uint32_t(field)) << start) & mask);
    return static_cast<int>(static_cast<uint32_t>(v));
}

// ---- the pump ----------------------------------------------------------------------------------------

int CRTR_VMGI::xFirstTitleStart()
{
    VR_NAV& v = m_oVrNav;
    // A position that names a PGC or a program counts as started, so title 1 is chosen only while
    // both are 0.
    if (v.oRead.nPGC != 0 || v.oRead.nPG != 0)
        return 1;
    // The automatic start happens once. If the position is empty again afterwards, 0 is returned
    // and GetNextBlock answers idle.
    if (v.bAutoStarted != 0)
        return 0;
    // The start goes to entry point 1, or to 0 if the title has none; an nEP of 0 turns off the
    // entry-point end test in xGetEventMask.
    int eps = 0;
    if (m_byDomain == 1) {
        GetPLEPNs(1, &eps);
        xUpdatePbInfo(0, 1, eps > 0 ? 1 : 0, true);
    } else {
        GetOrgPGEPNs(1, &eps);
        xUpdatePbInfo(1, 0, eps > 0 ? 1 : 0, true);
    }
    m_oVrNav.bAutoStarted = 1;
    return 1;
}

// Keeps playback away from the end of a recording that is still growing. The distance to the
// recorded end is counted in VOBUs and compared with m_nTimeshiftGuard; what happens when it gets
// too small depends on direction and speed.
void CRTR_VMGI::xTimeshiftCheck()
{
    VR_NAV& v = m_oVrNav;
    const VR_NAV_POS& r = v.oRead;
    const int last = GetPGCCellNs(0);
    const int endLast = xGetCellEndVOBUNo(0, last);
    bool near = false;
    // In the last cell the distance is to that cell's end; in the cell before it, the rest of that
    // cell plus the whole last cell. With a guard of 5 and a last cell ending at VOBU 50, VOBU 45
    // is the first one near. Positions in earlier cells don't count as near.
    if (r.nCell == last)
        near = r.nVOBU + m_nTimeshiftGuard >= endLast;
    else if (r.nCell == last - 1)
        near = (xGetCellEndVOBUNo(0, last - 1) - r.nVOBU) + endLast <= m_nTimeshiftGuard;
    if (!near) {
        // Playback resumes only with more than two VOBUs beyond the guard, so that it does not
        // flip between waiting and playing at the limit. With a guard of 5, waiting starts at 5
        // left, still holds at 6 and 7, and ends at 8.
        if (v.byNavState == NAV_STATE_WAITFORPLAYTOPGEND && xIsForward() &&
            (r.nCell < last || (r.nCell == last && endLast - r.nVOBU > m_nTimeshiftGuard + 2))) {
            printf("[%s:%d]%s() m_oVrNav.byNavState = %d", kSource, __LINE__, __func__, v.byNavState);
            v.byNavState = NAV_STATE_PLAY;
            printf("----> %d(NAV_STATE_PLAY)\n", v.byNavState);
        }
        return;
    }
    // Backward play moves away from the growing end and needs no guard.
    if (!xIsForward())
        return;
    // At normal speed or slower the reader can simply wait for the recorder, so a wait is raised
    // instead of a change of speed.
    if (v.nPlayRate <= uint32_t(VR_NAV_NORMAL_SPEED)) {
        m_byShortWait = 1;
        xRaise(VR_PRIVATEINFO_NAV_WAIT);
        // While representative pictures are queued the state is left alone: WAITFORPLAYTOPGEND
        // would stop GetNextBlock from reading the picture's blocks.
        if (m_nRepPictNs < 1) {
            printf("[%s:%d]%s() VR_PRIVATEINFO_NAV_WAIT short (IFO catch buf), m_oVrNav.byNavState = %d", kSource,
                   __LINE__, __func__, v.byNavState);
            v.byNavState = NAV_STATE_WAITFORPLAYTOPGEND;
            printf("----> %d(NAV_STATE_WAITFORPLAYTOPGEND)\n", v.byNavState);
        } else {
            printf("[%s:%d]%s() VR_PRIVATEINFO_NAV_WAIT short (IFO catch buf, decode key frame)\n", kSource,
                   __LINE__, __func__);
        }
        return;
    }
    // Fast play that reads whole VOBUs drops back to normal speed and reports that it caught the
    // recording. With a scan step of 1, which reads first reference pictures only, it keeps its
    // speed and parks.
    if (v.nScanStep != 1) {
        xRaise(VR_PRIVATEINFO_NEW_PLAYBACK);
        SetSpeed(VR_NAV_NORMAL_SPEED, VR_NAV_NORMAL_SPEED);
        m_oVrNav.nPlayRate = VR_NAV_NORMAL_SPEED;
        xRaise(VR_PRIVATEINFO_PLAYBACK_CATCH_RECORD);
        printf("[%s:%d]%s()- 1.5,2X PB catch Rec => reset speed, VR_PRIVATEINFO_PLAYBACK_CATCH_RECORD\n", kSource,
               __LINE__, __func__);
    } else {
        v.byNavState = NAV_STATE_WAITFORPLAYTOPGEND;
    }
}

// Acts once per request: byStartPending is cleared first. The start commands are left out for a
// title being recorded and for still cells, but the state goes to PLAY in each case.
void CRTR_VMGI::xStartPending()
{
    VR_NAV_POS& r = m_oVrNav.oRead;
    if (r.byStartPending != 1)
        return;
    r.byStartPending = 0;
    if (!xIsPlayingRecording() && r.byCellType == DVR_CELL_MOVIE) {
        xRaise(VR_PRIVATEINFO_SEGMENT_START | VR_PRIVATEINFO_START | VR_PRIVATEINFO_CELL_START);
        // A cell with SP streams needs all three SP commands; one without gets the off command, so
        // that nothing of an earlier cell stays switched on.
        if (xGetCellSpNs(r.nPGC, r.nCell, false, 0) > 0)
            xRaise(VR_PRIVATEINFO_SP_ON | VR_PRIVATEINFO_SP_PALETTE | VR_PRIVATEINFO_SP_STREAM);
        else
            xRaise(VR_PRIVATEINFO_SP_OFF);
    }
    m_oVrNav.byNavState = NAV_STATE_PLAY;
}

// The result is in *type, and the return value is 1 on each path. Pending commands come before
// data: the position is read or moved only when xDoDeliverCmd answers 2. A step that merely raises
// commands leaves this call idle, and they go out in later calls.
int CRTR_VMGI::GetNextBlock(uint8_t** data, int* type, int* size, void** payload)
{
    // xDecodeRepPict takes this lock again when the pump reaches it, so the lock must let its
    // holder enter twice. xRdNextBlks gives up one level during the file read and must therefore
    // be called with just one level held.
    COsalMutexGuard guard(&m_oLock);
    VR_NAV& v = m_oVrNav;
    *type = VR_PRIVATEINFO_NAV_IDLE;
    *size = 0;
    if (GetOrgPGNs() > 0 && xFirstTitleStart()) {
        // The guard check and the pending start run before delivery, so a command they raise is
        // already pending when xDoDeliverCmd looks in this same call.
        if (xIsTimeshiftPos())
            xTimeshiftCheck();
        xStartPending();
        const int delivered = xDoDeliverCmd(payload, type, size);
        // Read after the two calls above, as both of them can change the state. In these three
        // states commands still go out, but the position stands still.
        const bool holding = v.byNavState == NAV_STATE_STILL_HOLD || v.byNavState == NAV_STATE_WAITFORPLAYTOPGEND ||
                             v.byNavState == NAV_STATE_END;
        const bool forward = xIsForward();
        if (delivered == 2 && !holding) {
            // Catches a position that has already left the repeated entry point, for instance
            // after a cell change has looked nEP up anew. With m_nRepeatEP 3, forward entry repeat
            // parks once nEP is 4 and backward play once it is 2.
            if ((m_byRepeatMode == 2 && forward && m_nRepeatEP < v.oRead.nEP) ||
                (!forward && v.oRead.nEP < m_nRepeatEP)) {
                v.byNavState = NAV_STATE_WAITFORPLAYTOPGEND;
            } else if (const uint32_t mask = xGetEventMask()) {
                // The mask may carry several ends at once, and the order of this chain decides
                // between them: still hold, last program, playlist or segment, program, entry
                // point, cell, VOBU. A cell end put before a program end would walk into the next
                // program's cell.
                if (mask == kEvRead) {
                    if (xRdNextBlks(data, size) && (m_uPendingCmds & VR_PRIVATEINFO_NAV_WAIT) == 0)
                        *type = VR_NAV_DATA;
                } else if (mask & kEvStillHold) {
                    *type = VR_PRIVATEINFO_STILL_HOLD;
                } else if (mask & kEvLastPGEnd) {
                    // A still entry with a segment of its own stays on screen, so no playback end
                    // is raised for it.
                    if (v.oRead.byStillKind != kStillKindOwnSegment)
                        xRaise(VR_PRIVATEINFO_PLAYBACK_END);
                    v.byNavState = NAV_STATE_END;
                    xRaise(VR_PRIVATEINFO_SEGMENT_END);
                } else if (mask & (kEvPLEnd | kEvSegmentEnd)) {
                    // Each representative picture is a segment of its own. Its end closes the
                    // segment and sets up the next entry; when none is left, the list is freed and
                    // playback ends.
                    if (m_byRepPictMode == 1 && m_nRepPictNs > 0) {
                        xRaise(VR_PRIVATEINFO_SEGMENT_END);
                        if (!xDecodeNextRepPict()) {
                            xEndRepPicts();
                            xRaise(VR_PRIVATEINFO_PLAYBACK_END);
                            v.byNavState = NAV_STATE_END;
                        }
                    } else if (m_byRepeatMode != 0) {
                        // With a repeat mode set, the end parks the position instead of finishing
                        // playback.
                        v.byNavState = NAV_STATE_WAITFORPLAYTOPGEND;
                    } else {
                        if (v.oRead.byStillKind != kStillKindOwnSegment)
                            xRaise(VR_PRIVATEINFO_PLAYBACK_END);
                        v.byNavState = NAV_STATE_END;
                    }
                } else if (mask & kEvPGEnd) {
                    // Reached when the program end is not the end of playback: a further program
                    // exists, a repeat mode is on, or play runs backward.
                    v.byNavState = NAV_STATE_WAITFORPLAYTOPGEND;
                    xRaise(VR_PRIVATEINFO_SEGMENT_END);
                } else if ((mask & kEvEPEnd) && xStepEP() == 2) {
                    // xStepEP is called in the condition itself. When it returns 1 it has already
                    // moved nEP, and the chain goes on to handle a cell or VOBU end in the same
                    // call; only the end of the repeated entry point stops here.
                    v.byNavState = NAV_STATE_WAITFORPLAYTOPGEND;
                } else if (mask & kEvCellEnd) {
                    // Live pause raises no segment end here, and xRdNextCell raises no cell or
                    // segment start either, so cells follow one another as one running segment.
                    xRdNextCell();
                    if (m_bLivePause == 0)
                        xRaise(VR_PRIVATEINFO_SEGMENT_END);
                } else if (mask & kEvVobuEnd) {
                    xStepVOBU();
                    *type = VR_PRIVATEINFO_VOBU_STEP;
                }
            }
        }
    }
    if (*type == VR_PRIVATEINFO_NAV_IDLE) {
        // Points into the object, so the byte is valid only until the next idle answer. It is 1
        // while the title being played is still being recorded.
        m_byIdlePayload = xIsPlayingRecording() ? 1 : 0;
        *payload = &m_byIdlePayload;
        *size = 1;
    }
    return 1;
}

// ---- ends ----------------------------------------------------------------------------------------------

uint32_t CRTR_VMGI::xGetEventMask()
{
    // Works out which ends the read position has reached; kEvRead comes back only when there are
    // none. This is more than a query: the end of an own-segment still raises SEGMENT_END and
    // changes the state, so call it once per step.
    VR_NAV& v = m_oVrNav;
    VR_NAV_POS& r = v.oRead;
    const bool forward = xIsForward();
    const bool movie = r.byCellType == DVR_CELL_MOVIE;
    uint32_t m = v.i64StillLeft > 0 ? kEvStillHold : 0;

    // A skipped VOBU counts as ended before any of its blocks is read. The movie flag belongs to
    // the whole VOB and so ends the cell too; the still flag covers just the one entry.
    bool skipped = false;
    if (movie) {
        const M_VOBI* vob = xGetMVOBI(r.nVOBI);
        skipped = vob != nullptr && (vob->VOB_TY[0] & kMovieSkip) != 0;
    } else if (const S_VOB_ENT* e = xGetSVOBEnt(r.nVOBI, r.nVOBU)) {
        skipped = (Body(*e)[0] & kStillSkip) != 0;
    }
    bool vobuEnd = skipped;
    // The count covers both parts of a still entry, so one with audio ends only after its extra
    // blocks have been read too.
    if (!skipped && r.nBlksRead >= r.nVOBUBlkNs + r.nExtraBlkNs) {
        vobuEnd = true;
        if (!movie && r.byStillKind == kStillKindOwnSegment) {
            // The still now stays up: STILL_HOLD keeps GetNextBlock from reading on in the next
            // call, while the VOBU end of this call is still carried out.
            xRaise(VR_PRIVATEINFO_SEGMENT_END);
            v.byNavState = NAV_STATE_STILL_HOLD;
        }
    }
    if (vobuEnd) {
        m |= kEvVobuEnd;
        // cell end
        bool cellEnd = skipped && movie;
        if (!cellEnd && forward) {
            // Forward, the cell ends on its last VOBU, and backward on its first.
            cellEnd = r.nVOBU >= xGetCellEndVOBUNo(r.nPGC, r.nCell);
        } else if (!cellEnd) {
            cellEnd = r.nVOBU <= xGetCellFirstVOBU(r.nPGC, r.nCell);
        }
        if (cellEnd)
            m |= kEvCellEnd;

        // entry-point end
        if (r.nEP != 0) {
            // Going forward from the last entry point, there is no next one to run into, so its
            // end is the end of the title's last cell. Otherwise the limit is the next entry point
            // forward, or the start of the current one backward.
            int eps = 0;
            if (r.nPGC == 0)
                GetOrgPGEPNs(r.nPG, &eps);
            else
                GetPLEPNs(r.nPL, &eps);
            int s = 0, e = 0;
            // The cell's start time turns absolute entry-point times into offsets from the cell
            // start, which is how i64VOBUStart and i64VOBUEnd are kept.
            GetCellPTM(r.nPGC, r.nCell, &s, &e);
            bool reached = false;
            if (forward && (r.nEP == eps || m_nRepeatEP == eps)) {
                int lastCell = 0;
                if (r.nPGC == 0) {
                    int mc = 0, sc = 0;
                    GetOrgPGCellTypeNs(r.nPG, &mc, &sc);
                    // A program's cells are numbered on through PGC 0: with first cell 4, two
                    // movie cells and one still cell, the last is 6. A playlist has its own PGC
                    // counting from 1, so there the count is the last number.
                    lastCell = GetOrgPGFirstCellNo(r.nPG) + mc + sc - 1;
                } else {
                    int mc = 0, sc = 0;
                    GetPGCCellTypeNs(r.nPGC, &mc, &sc);
                    lastCell = mc + sc;
                }
                if (r.nCell == lastCell) {
                    if (!movie)
                        reached = r.nVOBU >= xGetCellEndVOBUNo(r.nPGC, r.nCell);
                    else
                        reached = r.i64VOBUEnd >= int64_t(uint32_t(e)) - int64_t(uint32_t(s));
                }
            } else {
                const int next = forward ? r.nEP + 1 : r.nEP;
                int cell = 0, inCell = 0;
                char type = 0;
                if (r.nPGC == 0)
                    xConvertPGEPToCellEP(r.nPG, next, &cell, &inCell, &type);
                else
                    xConvertPLEPToCellEP(r.nPGC, next, &cell, &inCell, &type);
                if (cell == r.nCell) {
                    if (!movie) {
                        if (const S_C_EPI* ep = xGetSCellEP(r.nPGC, r.nCell, inCell))
                            reached = r.nVOBU >= ep->byS_VOB_ENTN;
                    } else {
                        int ptm = 0;
                        if (GetCellEPPTM(r.nPGC, r.nCell, inCell, &ptm)) {
                            // For example, with a cell starting at 90000 and an entry point at
                            // 270000, the limit is 180000. Forward it is reached by the first VOBU
                            // ending there or later, backward by the first one starting there or
                            // earlier.
                            const int64_t at = int64_t(uint32_t(ptm)) - int64_t(uint32_t(s));
                            reached = forward ? r.i64VOBUEnd >= at : r.i64VOBUStart <= at;
                        }
                    }
                }
            }
            if (reached)
                m |= kEvEPEnd;
        }
        // segment end
        if (m_bySegment != 0 && r.nCell >= m_oSegment.nEndCell && r.nVOBU >= m_oSegment.nEndVOBU)
            m |= kEvSegmentEnd;
    }
    if (m & kEvCellEnd) {
        // Title ends are looked for only without a segment, which ends at its own cell and VOBU.
        // For a program with first cell 4 and three cells, play ends at cell 6 forward and at cell
        // 4 backward.
        if (m_byDomain == 0) {
            if (r.nPG != 0 && m_bySegment == 0) {
                int cells = 0;
                GetOrgPGCellNs(r.nPG, &cells);
                const int first = GetOrgPGFirstCellNo(r.nPG);
                if (forward ? r.nCell >= first + cells - 1 : r.nCell <= first)
                    m |= kEvPGEnd;
            }
        } else if (r.nPGC != 0 && m_bySegment == 0) {
            if (forward ? r.nCell >= GetPGCCellNs(r.nPGC) : r.nCell < 2)
                m |= kEvPLEnd;
        }
    }
    // The last program ends playback as a whole only in plain forward play; with a repeat mode the
    // caller sees just the program end and parks.
    if ((m & kEvPGEnd) && m_byRepeatMode == 0 && m_bySegment == 0 && forward && r.nPG > 0 &&
        r.nPG == GetOrgPGNs())
        m |= kEvLastPGEnd;
    return m == 0 ? kEvRead : m;
}

int CRTR_VMGI::xStepEP()
{
    // 2 means the repeated entry point is finished and nEP stays on it; 1 means nEP moved one on
    // in the play direction.
    if (m_byRepeatMode == 2 && m_oVrNav.oRead.nEP == m_nRepeatEP)
        return 2;
    m_oVrNav.oRead.nEP += xIsForward() ? 1 : -1;
    return 1;
}

// ---- VOBUs and cells ------------------------------------------------------------------------------------

int CRTR_VMGI::xGetCellFirstVOBU(int pgc, int cell)
{
    // A still cell names its first entry directly.
    if (const S_CI* ci = xGetSCellInfo(pgc, cell))
        return ci->byS_S_VOB_ENTN;
    // A playlist's cell may start inside its VOB.
    int vobi = 0, start = 0, end = 0, vobu = 1;
    // For a movie cell the start time is looked up in its VOB. If either lookup fails, the answer
    // stays at VOBU 1.
    if (GetCellVOBINo(pgc, DVR_CELL_MOVIE, cell, &vobi) && GetCellPTM(pgc, cell, &start, &end))
        xGetMVOBUNoByVOBPTM(vobi, uint32_t(start), &vobu);
    return vobu;
}

// Goes by the cell type of the read position, not by its arguments, so byCellType must be set
// before the call. A failed lookup leaves 0 blocks, and *extra is non-zero only for a still entry.
int CRTR_VMGI::xGetVOBUBlockNs(int vobi, int vobu, bool firstRefOnly, int* extra)
{
    int blocks = 0;
    *extra = 0;
    if (m_oVrNav.oRead.byCellType != DVR_CELL_MOVIE) {
        // A still entry has no smaller part to read, so the request is refused.
        if (firstRefOnly) {
            VMGI_FAILED();
            return 0;
        }
        if (!GetSVOBEntSZ(vobi, vobu, &blocks, extra))
            return 0;
        return blocks;
    }
    // The smaller size limits a scan to the VOBU's start, up to its first reference picture.
    if (firstRefOnly)
        GetMVOBU_1STREF_SZ(vobi, vobu, &blocks);
    else
        GetMVOBU_SZ(vobi, vobu, &blocks);
    return blocks;
}

// Makes the VOBU that nVOBI and nVOBU name the one being read: addresses, sizes, frame count,
// times. The caller sets cell type, VOB, VOBU and cell frame beforehand. With newCell the times
// are worked out from the cell frame; otherwise they must have been moved already.
void CRTR_VMGI::xSetupVOBU(bool newCell)
{
    VR_NAV& v = m_oVrNav;
    VR_NAV_POS& r = v.oRead;
    const int64_t dur = xGetFrameDuration();
    r.nBlksRead = 0;
    if (r.byCellType != DVR_CELL_MOVIE) {
        // A still entry gets two addresses, as its audio part lies elsewhere than its picture.
        GetSVOBEntAddr(r.nVOBI, r.nVOBU, &v.nReadBlk, &v.nExtraBlk);
        GetSVOBEntType(r.nVOBI, r.nVOBU, &r.byStillKind);
        if (r.byStillKind == kStillKindOwnSegment)
            xQueueSegmentStart(nullptr);
    } else {
        GetMVOBUAddr(r.nVOBI, r.nVOBU, &v.nReadBlk);
        r.byStillKind = 0;
    }
    r.nVOBUBlkNs = xGetVOBUBlockNs(r.nVOBI, r.nVOBU, v.nScanStep == 1, &r.nExtraBlkNs);
    if (r.byCellType != DVR_CELL_MOVIE)
        GetSVOBEntFrameNs(r.nVOBI, r.nVOBU, &r.nVOBUFrameNs);
    else
        GetMVOBU_PB_TM(r.nVOBI, r.nVOBU, &r.nVOBUFrameNs);
    if (newCell) {
        // Times count from the cell start. Forward at cell frame 1 the start is 0. Backward at
        // cell frame 301 with a VOBU of 15 frames, it covers 285 to 300 frame durations.
        r.i64VOBUStart = (r.i64CellFrame - 1 - (xIsForward() ? 0 : r.nVOBUFrameNs)) * dur;
        r.i64VOBUEnd = r.i64VOBUStart + r.nVOBUFrameNs * dur;
        if (m_bLivePause == 0)
            xRaise(VR_PRIVATEINFO_CELL_CHANGE);
    }
    // The time record is filled before its command is raised, and the position record is queued
    // before VOBU_QUEUED, so each command finds its data in place.
    m_oVobuTime.i64Start = r.i64VOBUStart;
    m_oVobuTime.i64End = r.i64VOBUEnd;
    m_oVobuTime.byStatus = 1;
    xRaise(VR_PRIVATEINFO_VOBU_TIME);
    xEnQueue_TimePos();
    xRaise(VR_PRIVATEINFO_VOBU_QUEUED);
}

// Moves on by one VOBU in normal play and by at least nSkipFrames frames in a scan, within the
// current VOB or still group. Crossing into another cell is left to xRdNextCell.
void CRTR_VMGI::xStepVOBU()
{
    VR_NAV& v = m_oVrNav;
    VR_NAV_POS& r = v.oRead;
    const int64_t dur = xGetFrameDuration();
    const int dir = xIsForward() ? 1 : -1;
    int last = 0;
    if (r.byCellType == DVR_CELL_MOVIE)
        xGetVOBUEnts(r.nVOBI, &last);
    else if (const S_VOGI* g = xGetSVOGI(r.nVOBI))
        last = g->byS_VOB_ENT_Ns;
    const int frames = r.nVOBUFrameNs;
    // Normal play uses the VOBU's own frame count, so the loop below runs once. The first branch
    // serves a scan without a skip distance and a VOBU without frames.
    int step = v.nScanStep != 0 ? int(v.nSkipFrames) : frames;
    if (step == 0) {
        r.nVOBU = r.nVOBU + dir > last ? last : r.nVOBU + dir;
        r.i64VOBUStart += dir * frames * dur;
        r.i64VOBUEnd += dir * frames * dur;
        if (r.i64VOBUStart < 0)
            r.i64VOBUStart = 0;
        m_oVobuTime.i64ScanOffset = 0;
    } else {
        // Whole VOBUs are passed until the distance is used up, each one counted with the frame
        // number of the VOBU being left. A skip of 40 with 15 frames goes 40, 25, 10, -5 and so
        // moves three VOBUs.
        while (step > 0) {
            r.nVOBU += dir;
            // Stops before the counters move, so frames and times stay with the last VOBU.
            if (r.nVOBU > last) {
                r.nVOBU = last;
                break;
            }
            r.i64CellFrame += dir * frames;
            r.i64PGFrame += dir * frames;
            if (r.i64PGFrame < 0)
                r.i64PGFrame = 0;
            r.i64VOBUStart += dir * frames * dur;
            r.i64VOBUEnd += dir * frames * dur;
            if (r.i64VOBUStart < 0)
                r.i64VOBUStart = 0;
            // The offset adds up over the steps of a first-picture scan and returns to 0 in any
            // other mode.
            if (v.nScanStep == 1)
                m_oVobuTime.i64ScanOffset += dir * frames * dur;
            else
                m_oVobuTime.i64ScanOffset = 0;
            // A VOBU without frames ends the step: it would never use it up.
            if (r.nVOBU < 1 || frames <= 0)
                break;
            step -= frames;
        }
        // Backward steps may overshoot; VOBU 1 is the lowest valid number.
        if (r.nVOBU < 1)
            r.nVOBU = 1;
    }
    // The times were moved above and must not be worked out again from the cell frame.
    xSetupVOBU(false);
}

int CRTR_VMGI::xRdNextCell()
{
    VR_NAV_POS& r = m_oVrNav.oRead;
    const bool forward = xIsForward();
    const int oldCell = r.nCell;
    const bool oldMovie = r.byCellType == DVR_CELL_MOVIE;
    // No range check is made here: GetNextBlock comes this far only after the program, playlist
    // and segment ends have been ruled out.
    r.nCell += forward ? 1 : -1;

    int os = 0, oe = 0, ns = 0, ne = 0;
    const bool oldPTM = oldMovie && GetCellPTM(r.nPGC, oldCell, &os, &oe);
    const bool newPTM = xGetCellType(r.nPGC, r.nCell) == DVR_CELL_MOVIE && GetCellPTM(r.nPGC, r.nCell, &ns, &ne);
    // The offset grows by the gap between the two cells' times, so the presentation time runs on
    // without a jump. If a cell ends at 500000 and the next starts at 200000, 300000 is added and
    // the new cell begins at 500000 as well. Backward, the old cell's start is matched with the
    // new cell's end.
    const int64_t b0 = oldPTM ? int64_t(uint32_t(forward ? oe : os)) : VR_NAV_PTS_BASE;
    const int64_t b1 = newPTM ? int64_t(uint32_t(forward ? ns : ne)) : VR_NAV_PTS_BASE;
    m_oVrNav.i64PTSOffset += b0 - b1;
    if (m_bLivePause == 0)
        xRaise(VR_PRIVATEINFO_CELL_START);

    // Entering a cell backward starts from its end, so its frame count is needed; forward the cell
    // frame is simply 1.
    int frames = 1;
    if (!forward)
        GetCellFrameNs(r.nPGC, r.nCell, 1, &frames, nullptr);
    r.i64CellFrame = forward ? 1 : frames;
    // The order matters: the VOB lookup needs the new cell type, and xSetupVOBU further down reads
    // type, VOB, VOBU and cell frame together.
    GetCellType(r.nPGC, r.nCell, &r.byCellType);
    GetCellVOBINo(r.nPGC, r.byCellType, r.nCell, &r.nVOBI);
    r.nVOBU = forward ? xGetCellFirstVOBU(r.nPGC, r.nCell) : xGetCellEndVOBUNo(r.nPGC, r.nCell);
    const int frame = int(forward ? r.i64CellFrame : r.i64CellFrame - 1);
    if (!xGetCellEPNoByFrame(r.nPGC, r.nPG, r.byCellType, r.nCell, frame, &r.nEP))
        VMGI_FAILED();
    // The frame within the program is the length of its cells before this one. Backward, this
    // cell's own length is added, since play enters at its end.
    if (m_bySegment == 0 && r.nPG > 0) {
        const int first = GetOrgPGFirstCellNo(r.nPG);
        r.i64PGFrame = xGetTimelineFrames(0, first, r.nCell - 1) + (m_bLivePause ? m_nLivePauseOffset : 0) +
                       (forward ? 0 : xGetTimelineFrames(0, r.nCell, r.nCell));
    }
    xSetupVOBU(true);
    // Queued after the setup, when the position already describes the new cell's first VOBU.
    if (m_bLivePause == 0)
        xQueueSegmentStart(nullptr);
    return 1;
}

// ---- the chunked read -------------------------------------------------------------------------------------

void CRTR_VMGI::xReleaseLocks()
{
    // The caller's mutex may be null. If set, it is given up as well, so that a slow file read
    // blocks neither the caller's threads nor other calls to the model.
    if (m_pCallerMutex != nullptr)
        osal_MutexUnlock(m_pCallerMutex);
    m_oLock.Unlock();
}

void CRTR_VMGI::xRestoreLocks()
{
    // The caller's mutex comes first, the order in which a call that already holds it takes the
    // two. Taking them the other way round could deadlock with such a call.
    if (m_pCallerMutex != nullptr)
        osal_MutexLock(m_pCallerMutex);
    m_oLock.Lock();
}

// Hands out the next run of blocks of the current VOBU, from the cache or the file. *data points
// into the shared buffer and is good only until a later read refills it. A result of 0 means no
// data; the position then stays put, except after a short read outside timeshift.
int CRTR_VMGI::xRdNextBlks(uint8_t** data, int* size)
{
    VR_NAV& v = m_oVrNav;
    VR_NAV_POS& r = v.oRead;
    // The block read next: the audio part of a still entry lies in the
    // audio file at its own address.
    const bool audioPart = r.byCellType != DVR_CELL_MOVIE && r.byStillKind == kStillKindAudioPart &&
                           r.nBlksRead >= r.nVOBUBlkNs;
    // A reference, so the advance at the end moves whichever address is in use.
    int32_t& next = audioPart ? v.nExtraBlk : v.nReadBlk;
    // A chunk runs at most to the next multiple of 32 blocks: from block 70 that is 26 blocks, up
    // to 95.
    int n = VR_NAV_READ_BLOCKS - next % VR_NAV_READ_BLOCKS;
    VLDVD_FILE* file = nullptr;
    if (r.byCellType != DVR_CELL_MOVIE && r.byStillKind == kStillKindAudioPart) {
        if (!audioPart) {
            file = m_pStillVro;
            // The picture blocks stop short of the audio part, because the rest comes from another
            // file.
            n = std::min(n, r.nVOBUBlkNs - r.nBlksRead);
        } else {
            file = m_pAudioVro;
            // nBlksRead counts both parts together. With 40 picture blocks, 10 audio blocks and 42
            // read, 8 are left.
            n = std::min(n, r.nExtraBlkNs - (r.nBlksRead - r.nVOBUBlkNs));
        }
    } else {
        n = std::min(n, r.nVOBUBlkNs - r.nBlksRead);
        file = r.byCellType == DVR_CELL_MOVIE ? m_pMovieVro : m_pStillVro;
    }
    // Also catches a VOBU with no blocks left to read, which would otherwise ask for an empty or
    // negative chunk.
    if (file == nullptr || n <= 0 || m_pCacheBuf == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    const uint32_t at = uint32_t(next);
    // The start is compared first, since the unsigned subtraction would wrap for a block before
    // the cached range. After a read of blocks 64 to 95, a chunk of 15 at block 74 is served from
    // offset 10.
    if (m_pCacheFile == file && at >= m_nCacheBlk && at - m_nCacheBlk + uint32_t(n) <= m_nCacheBlkNs) {
        *data = m_pCacheBuf + size_t(at - m_nCacheBlk) * VLDVD_BLOCK_SIZE;
    } else {
        const int64_t vroSize = m_pMovieVro != nullptr ? int64_t(m_pMovieVro->size) : 0;
        const bool timeshift = xIsTimeshiftPos();
        // The recorder may not have written these blocks yet. Nothing is read, and the same chunk
        // is tried again after the wait.
        if (timeshift && int64_t(next) + n > vroSize) {
            if (m_bLivePause != 0)
                printf("[%s:%d]:%s()-nOffset(%d)+nSize(%d)=%d, VROsize=%lld, vobu(%d/%d)\n", kSource, __LINE__,
                       __func__, next, n, next + n, static_cast<long long>(vroSize), r.nVOBU,
                       xGetCellEndVOBUNo(r.nPGC, r.nCell));
            m_byShortWait = 1;
            xRaise(VR_PRIVATEINFO_NAV_WAIT);
            printf("[%s:%d]:%s()- VR_PRIVATEINFO_NAV_WAIT short (VRO dara not enough - LP or TimeShift)\n",
                   kSource, __LINE__, __func__);
            return 0;
        }
        // A short chunk still reads its whole 32-block unit for the chunks after it.
        int count = n;
        if (n < VR_NAV_READ_BLOCKS) {
            count = VR_NAV_READ_BLOCKS;
            // The longer read is cut at the end of the file: at block 70 of 90, a chunk of 10
            // reads 20 blocks. If the chunk itself passes the end, its own size is kept and the
            // read comes back short.
            const int64_t fileSize = int64_t(file->size);
            if (int64_t(next) + count > fileSize) {
                printf("[%s:%d]:%s()- #### - nBlksRead = %d --->", kSource, __LINE__, __func__, r.nBlksRead);
                count = int64_t(next) + n > fileSize ? n : int(fileSize - next);
                printf("%d\n", count);
            }
        }
        // Copied while the locks are held, as the position can change during the read. m_uReadGen
        // tells afterwards whether `next` still means the same place.
        const uint32_t gen = m_uReadGen;
        const int32_t first = next;
        uint8_t* buffer = m_pCacheBuf;
        // The buffer is written from here on: the cache describes it again
        // only after a whole read for this position.
        ResetReadCache();
        xReleaseLocks();
        int got = ReadBlocks(file, first, count, buffer, 0);
        // A short read is tried once more from its first block; an error is not.
        if (got >= 0 && got < count)
            got = ReadBlocks(file, first, count, buffer, 0);
        // Saved before the locks are taken back, since those calls may change errno.
        const int err = errno;
        xRestoreLocks();
        if (got < 0) {
            // A missing device raises no wait. A busy one raises only a wait, and other errors
            // raise the error and a wait. m_byShortWait is 0 in these waits, against 1 where the
            // recorder only has to catch up.
            if (err == ENODEV) {
                xRaise(VR_PRIVATEINFO_DEVICE_GONE);
                printf("[%s:%d]:%s()- read fail -- %d(%s)\n", kSource, __LINE__, __func__, err, strerror(err));
            } else if (err == EBUSY) {
                m_byShortWait = 0;
                xRaise(VR_PRIVATEINFO_NAV_WAIT);
                printf("[%s:%d]:%s()- VR_PRIVATEINFO_NAV_WAIT (read device busy)\n", kSource, __LINE__, __func__);
            } else {
                xRaise(VR_PRIVATEINFO_READ_ERROR);
                printf("[%s:%d]:%s()- read fail -- %d(%s)\n", kSource, __LINE__, __func__, err, strerror(err));
                m_byShortWait = 0;
                xRaise(VR_PRIVATEINFO_NAV_WAIT);
                printf("[%s:%d]:%s()- VR_PRIVATEINFO_NAV_WAIT (read error)\n", kSource, __LINE__, __func__);
            }
            // Nothing is handed out; the chunk is read again after the wait.
            return 0;
        }
        if (gen != m_uReadGen) {
            // A play command moved the position during the read: the chunk
            // belongs to the old position.
            return 0;
        }
        if (got < count) {
            printf("[%s:%d]:%s()-nOffset(%d)+nSize(%d)=%d, VROsize=%lld(%lld), vobu(%d)\n", kSource, __LINE__,
                   __func__, next, n, next + n, static_cast<long long>(vroSize),
                   static_cast<long long>(file->size), r.nVOBU);
            fprintf(stderr, "[%s:%d]:%s()- Error: <<ReadBlock>> - fail\n", kSource, __LINE__, __func__);
            // Outside timeshift the short chunk is passed over, so that playback gets beyond the
            // spot instead of asking for it endlessly. In timeshift the position stays, because
            // the blocks may still be written.
            if (!timeshift) {
                r.nBlksRead += n;
                next += n;
            } else if (int64_t(next) + n > vroSize) {
                m_byShortWait = 1;
                xRaise(VR_PRIVATEINFO_NAV_WAIT);
                printf("[%s:%d]:%s()- VR_PRIVATEINFO_NAV_WAIT short (VRO dara not enough - LP or TimeShift, won't "
                       "happen)\n",
                       kSource, __LINE__, __func__);
            }
            return 0;
        }
        *data = buffer;
        // Recorded only after a full read, with the length really read, so later chunks of the
        // same range need no file access.
        m_nCacheBlk = uint32_t(first);
        m_nCacheBlkNs = uint32_t(count);
        m_pCacheFile = file;
    }
    // Cached and freshly read chunks meet here: the position moves only once data is handed out.
    r.nBlksRead += n;
    next += n;
    *size = n * VLDVD_BLOCK_SIZE;
    // Keeps the position as of the last chunk handed out, apart from the read position, which may
    // move on before that chunk is shown.
    v.oPlayed = r;
    return 1;
}

// ---- title positions -----------------------------------------------------------------------------------

int CRTR_VMGI::GetPbInfoFromPGLPbTime(bool isPL, int title, int frame, uint8_t* cellType, int* cell,
                                      int* frameInCell)
{
    *cellType = 0;
    *cell = 0;
    *frameInCell = 0;
    // Frames count from 1, and 0 is taken as the first. The outputs are cleared before the checks,
    // so they stay 0 on failure.
    if (frame == 0)
        frame = 1;
    if (frame < 1 || title < 1) {
        VMGI_FAILED();
        return 0;
    }
    COsalMutexGuard guard(&m_oLock);
    int pgc = 0, first = 1, last = 0;
    if (!isPL) {
        if (title > GetOrgPGNs()) {
            VMGI_FAILED();
            return 0;
        }
        // A program is a run of cells in PGC 0, while a playlist takes up a whole PGC from cell 1.
        int cells = 0;
        GetOrgPGCellNs(title, &cells);
        first = GetOrgPGFirstCellNo(title);
        last = first + cells - 1;
    } else {
        if (title > GetPLNs()) {
            VMGI_FAILED();
            return 0;
        }
        pgc = GetPLPGCNo(title);
        last = GetPGCCellNs(pgc);
    }
    // Each cell too short for the frame is subtracted until the rest falls inside one. With movie
    // cells counted as 301 and 201, frame 350 passes the first with 50 left and ends as cell 2,
    // frame 50.
    for (int c = first; c <= last; ++c) {
        int n = 0;
        if (!GetCellFrameNs(pgc, c, 0, &n, nullptr)) {
            VMGI_FAILED();
            return 0;
        }
        const CI_SRP* e = xGetPGCCellEntry(pgc, c);
        // The cell type is in the top three bits of the second type byte.
        const uint8_t type = static_cast<uint8_t>(e->C_TY[1] >> 5);
        // The count fetched for a movie cell is one above its last frame number.
        if (type == DVR_CELL_MOVIE)
            n -= 1;
        if (frame <= n) {
            *cell = c;
            *frameInCell = frame;
            *cellType = type;
            return 1;
        }
        frame -= n;
    }
    // The frame lies beyond the title's end.
    VMGI_FAILED();
    return 0;
}

// ---- representative pictures -------------------------------------------------------------------------

bool CRTR_VMGI::xIsRepPictValid(const VR_REP_PICT_REQ& entry)
{
    // 0 is valid in both fields: an entry with neither title asks for the disc's own picture.
    if (entry.nPG < 0 || entry.nPG > GetOrgPGNs() || entry.nPL < 0 || entry.nPL > GetPLNs())
        return false;
    return entry.nPG == 0 || xGetPGI(entry.nPG) != nullptr;
}

int CRTR_VMGI::DecodeMultipleRepPict(const VR_REP_PICT_LIST* list)
{
    if (list == nullptr || list->nCount < 1 || list->pEntries == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    COsalMutexGuard guard(&m_oLock);
    // The whole list is checked before anything changes, so one bad entry leaves the list in use
    // as it was.
    for (int i = 0; i < list->nCount; ++i) {
        if (!xIsRepPictValid(list->pEntries[i])) {
            VMGI_FAILED();
            return 0;
        }
    }
    // The object keeps its own copy, as entries are used over many GetNextBlock calls, long after
    // the caller's array may be gone. The old list is freed only after the allocation has
    // succeeded.
    auto* copy = static_cast<VR_REP_PICT_REQ*>(malloc(sizeof(VR_REP_PICT_REQ) * size_t(list->nCount)));
    if (copy == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    memcpy(copy, list->pEntries, sizeof(VR_REP_PICT_REQ) * size_t(list->nCount));
    free(m_pRepPicts);
    m_pRepPicts = copy;
    m_nRepPictNs = list->nCount;
    m_nRepPictIdx = 0;
    // Only sets up the first picture; GetNextBlock delivers it and moves to the next at its
    // segment end.
    xDecodeNextRepPict();
    return 1;
}

int CRTR_VMGI::xDecodeNextRepPict()
{
    // An entry whose title has no picture is passed over.
    for (; m_nRepPictIdx < m_nRepPictNs; ++m_nRepPictIdx) {
        // On success xDecodeRepPict has already moved the index past this entry, so the loop's own
        // increment must not run as well.
        if (xDecodeRepPict(&m_pRepPicts[m_nRepPictIdx]))
            return 1;
    }
    return 0;
}

void CRTR_VMGI::xEndRepPicts()
{
    // Clearing the pointer makes a second call harmless, and a mode of 0 gives segment ends their
    // usual meaning in GetNextBlock again.
    free(m_pRepPicts);
    m_pRepPicts = nullptr;
    m_nRepPictNs = m_nRepPictIdx = 0;
    m_byRepPictMode = 0;
}

// Turns one entry into a one-picture segment: finds the stored picture, sets the read position and
// raises the commands. Each return of 0 comes before xResetNavState, so an entry without a picture
// leaves the current position untouched.
int CRTR_VMGI::xDecodeRepPict(const VR_REP_PICT_REQ* entry)
{
    COsalMutexGuard guard(&m_oLock);
    int pgc = 0, pg = entry->nPG, pl = entry->nPL, cell = kNoRepPicture;
    uint8_t stored[sizeof(DVR_PTM)] = {};
    // A still picture's first position byte: the entry's place in the cell
    // for a program, the still entry number for a playlist or the disc.
    bool stillInCell = false;
    // A program number wins over a playlist number, and pl is cleared to match.
    if (entry->nPG > 0) {
        const PGI* p = xGetPGI(entry->nPG);
        if (p == nullptr)
            return 0;
        cell = p->i16REP_CN;
        memcpy(stored, p->REP_PTM, sizeof stored);
        pl = 0;
        stillInCell = true;
    } else if (entry->nPL > 0) {
        const PL_SRP* s = xGetPLSRP(entry->nPL);
        if (s == nullptr)
            return 0;
        pgc = s->byPGCN;
        cell = s->i16REP_CN;
        memcpy(stored, s->REP_PTM, sizeof stored);
    } else {
        const VMGI_MAT* mat = m_pIfoHandle != nullptr ? dvrIfoPtr<VMGI_MAT>(m_pIfoHandle->pVMGI_MAT) : nullptr;
        if (mat == nullptr || mat->DISC_REP_PICI.byPGCN == kNoDiscRep)
            return 0;
        pgc = mat->DISC_REP_PICI.byPGCN;
        pg = mat->DISC_REP_PICI.i16PGN;
        cell = mat->DISC_REP_PICI.i16CN;
        memcpy(stored, mat->DISC_REP_PICI.PTM, sizeof stored);
        // The disc picture may lie in a playlist's PGC, whose playlist number is then looked up;
        // PGC 0 belongs to the programs.
        pl = pgc > 0 ? xGetPLNoOfPGC(pgc) : 0;
    }
    const int type = xGetCellType(pgc, cell);
    if (cell == kNoRepPicture || type < 0)
        return 0;
    DVR_PTM ptm;
    memcpy(&ptm, stored, sizeof ptm);

    int frame = 1;
    int entryNo = 0;
    if (type == DVR_CELL_MOVIE) {
        frame = xConvertMCellPTMToFrame(pgc, cell, ptm.base);
    } else {
        const S_CI* ci = xGetSCellInfo(pgc, cell);
        if (ci == nullptr)
            return 0;
        // With a cell starting at entry 5, a program's stored 3 means entry 5 + 3 - 1 = 7, whereas
        // a playlist stores 7 itself. A number outside the cell's entries is refused.
        entryNo = stillInCell ? ci->byS_S_VOB_ENTN + stored[0] - 1 : stored[0];
        if (entryNo < ci->byS_S_VOB_ENTN || entryNo > ci->byS_E_VOB_ENTN)
            return 0;
    }
    // Starts from a clean state, now that no lookup can refuse the entry any more.
    xResetNavState();
    VR_NAV& v = m_oVrNav;
    VR_NAV_POS& r = v.oRead;
    const int64_t dur = xGetFrameDuration();
    r.nPG = pg;
    r.nPL = pl;
    r.nPGC = pgc;
    r.nCell = cell;
    r.byCellType = static_cast<uint8_t>(type);
    // 0 keeps the entry-point end test out of the picture's segment.
    r.nEP = 0;
    GetCellVOBINo(pgc, r.byCellType, cell, &r.nVOBI);
    bool steppedBack = false;
    int position = 1;
    if (type == DVR_CELL_MOVIE) {
        xGetMVOBUNoByVOBPTM(r.nVOBI, ptm.base, &r.nVOBU);
        r.i64CellFrame = r.i64PGFrame = frame;
        int start = 0, length = 0;
        xGetMVOBStartLengthByFrame(r.nVOBI, frame, frame + 1, &start, &length, &position);
        // Reading starts one VOBU early if there is one. The segment end and the skip below allow
        // for it.
        if (r.nVOBU > 1) {
            int d = 0;
            GetMVOBU_PB_TM(r.nVOBI, r.nVOBU, &d);
            r.nVOBU -= 1;
            frame -= d;
            steppedBack = true;
            r.i64CellFrame = r.i64PGFrame = frame;
        }
        r.nBlksRead = 0;
        GetMVOBU_SZ(r.nVOBI, r.nVOBU, &r.nVOBUBlkNs);
        GetMVOBU_PB_TM(r.nVOBI, r.nVOBU, &r.nVOBUFrameNs);
        GetMVOBUAddr(r.nVOBI, r.nVOBU, &v.nReadBlk);
    } else {
        r.nVOBU = entryNo;
        r.i64CellFrame = r.i64PGFrame = 1;
        r.nBlksRead = 0;
        r.nVOBUBlkNs = xGetVOBUBlockNs(r.nVOBI, r.nVOBU, false, &r.nExtraBlkNs);
        GetSVOBEntFrameNs(r.nVOBI, r.nVOBU, &r.nVOBUFrameNs);
        int length = 0;
        xGetSVOGStartLengthByENT(r.nVOBI, entryNo, entryNo, &v.nReadBlk, &length);
        GetSVOBEntType(r.nVOBI, r.nVOBU, &r.byStillKind);
    }
    v.oPlayed = r;
    // The segment replaces the title ends in xGetEventMask, and the mode makes its end lead to the
    // next entry. After a step back the end VOBU is one higher, so that the VOBU holding the
    // picture is read too.
    m_bySegment = 1;
    m_byRepPictMode = 1;
    m_oSegment = VR_SEGMENT{};
    m_oSegment.nPGC = m_oSegment.nEndPGC = pgc;
    m_oSegment.nPG = m_oSegment.nEndPG = pg;
    m_oSegment.nCell = m_oSegment.nEndCell = cell;
    m_oSegment.nVOBU = r.nVOBU;
    m_oSegment.nEndVOBU = steppedBack ? r.nVOBU + 1 : r.nVOBU;
    m_oSegment.i64CellFrame = frame;
    m_oSegment.i64EndCellFrame = frame + 1;

    m_oDecodeRange.bIPicture = 0;
    m_oDecodeRange.nZero = 0;
    // The frames decoded but not shown: those before the picture in its VOBU, plus the VOBU read
    // ahead of it. With position 4 and 15 frames ahead, 18 are skipped, and then one frame is
    // shown.
    m_oDecodeRange.i64Skip = (position - 1 + (steppedBack ? r.nVOBUFrameNs : 0)) * dur;
    m_oDecodeRange.i64Length = dur;
    m_oDecodeChannel.i64Length = dur;
    // Words 0 and 1 of the request are nPG and nPL, so index 2 is nPlace[0] and 9 is nPlace[7].
    // The eight words are handed on in the order the command record expects.
    const int order[8] = {2, 8, 9, 7, 5, 6, 3, 4};
    const int32_t* words = reinterpret_cast<const int32_t*>(entry);
    memset(&m_oRepPictInfo, 0, sizeof m_oRepPictInfo);
    for (int i = 0; i < 8; ++i)
        m_oRepPictInfo.nWord[i] = words[order[i]];
    // Raised together at the end, when the payload records above are filled.
    xRaise(VR_PRIVATEINFO_REP_PICT | VR_PRIVATEINFO_SEGMENT_HEADER | VR_PRIVATEINFO_DECODE_CHANNEL |
           VR_PRIVATEINFO_DECODE_RANGE | VR_PRIVATEINFO_START | VR_PRIVATEINFO_SEGMENT_START);
    m_nRepPictIdx += 1;
    return 1;
}

// ---- attributes -------------------------------------------------------------------------------------------

int CRTR_VMGI::GetVideoAttr(uint8_t attr[2])
{
    COsalMutexGuard guard(&m_oLock);
    const VR_NAV_POS& r = m_oVrNav.oRead;
    // Without a current cell there is nothing to take attributes from.
    if (r.nPGC < 0 || r.nCell < 1) {
        VMGI_FAILED();
        return 0;
    }
    uint16_t value = 0;
    if (const M_VOBI* v = xGetCellMVOBI(r.nPGC, r.nCell)) {
        const M_VOB_STI* sti = xGetMVOBSTI(v->byM_VOB_STIN);
        if (sti == nullptr) {
            VMGI_FAILED();
            return 0;
        }
        value = sti->i16V_ATR;
    } else {
        // Not a movie cell: the attributes are reached from the still cell through its group to
        // the stream record, and a gap anywhere on the way is a failure.
        const S_CI* ci = xGetSCellInfo(r.nPGC, r.nCell);
        const S_VOGI* g = ci != nullptr ? xGetSVOGI(ci->i16S_VOGI_SRPN) : nullptr;
        const S_VOB_STI* sti = g != nullptr ? xGetSVOBSTI(g->byS_VOB_STIN) : nullptr;
        if (sti == nullptr) {
            VMGI_FAILED();
            return 0;
        }
        value = sti->i16V_ATR;
    }
    // Copied as raw bytes, so attr keeps the stored byte order.
    memcpy(attr, &value, 2);
    // Only the aspect field changes: a second byte of 0x44 has code 1 there and becomes 0x4C.
    if ((attr[1] & kAspectMask) >> kAspectShift == kAspectWide)
        attr[1] = static_cast<uint8_t>((attr[1] & ~kAspectMask) | kAspectReported << kAspectShift);
    return 1;
}
