// Program and playlist queries: counts of programs, cells and entry points,
// where a program, cell or entry point lies (in cells, frames and sectors),
// how long a program or playlist plays, whether a split point, an A-B range
// or a time-shift playback position is acceptable, and the first video PTM
// of a movie VOB in the VRO file. Only SetDiscStillTime changes the
// management information.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dvdfile/dvr_ifo_util.h"
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

using namespace vmgi;

namespace {

constexpr const char* kSource = "rtr_vmgi";

// Programs and original cells a split may reach off the hard disk.
constexpr int kMaxPrograms = 99;
constexpr int kMaxOrgCells = 1998;
constexpr uint8_t kLimitPrograms = 7;
constexpr uint8_t kLimitOrgCells = 2;

// What must remain of a program on either side: more than six seconds.
constexpr int kMinRemainSeconds = 6;

constexpr int kMaxDiscStillTime = 10;

// An entry point of type bits 01 carries a primary text.
constexpr uint8_t kEPTypeMask = 0xC0;
constexpr uint8_t kEPTypeText = 0x40;
constexpr size_t kEPTextBytes = 128;

// The first video PTS of a VOB lies within this many sectors of its start.
constexpr int kStartPtmSearchSectors = 10;

// PES header of a video packet: the '10' marker of byte 6, the PTS flag of
// byte 7, the PTS in bytes 9-13 with its marker bits.
constexpr int kPesMarkerAt = 6;
constexpr uint8_t kPesMarkerMask = 0xC0;
constexpr uint8_t kPesMarker = 0x80;
constexpr int kPesFlagsAt = 7;
constexpr uint8_t kPesPtsFlag = 0x80;
constexpr int kPesPtsAt = 9;

// Joins the 3, 8, 7, 8 and 7 value bits of the five PTS bytes. The 33rd bit is dropped by the
// cast, so the result counts modulo 2^32 like the 32-bit PTM bases. Bytes 21 00 05 BF 21 give 2 <<
// 15, plus 191 << 7, plus 16, which is 90000.
uint32_t pes_pts(const uint8_t* p)
{
    const uint64_t pts = uint64_t(p[0] >> 1 & 0x07) << 30 | uint64_t(p[1]) << 22 | uint64_t(p[2] >> 1) << 15 |
                         uint64_t(p[3]) << 7 | uint64_t(p[4] >> 1);
    return static_cast<uint32_t>(pts);
}

// pes_pts strips the marker bits without testing them, so this check has to come first. Prefix 2
// announces a PTS alone, prefix 3 a PTS followed by a DTS.
bool pes_pts_valid(const uint8_t* pes)
{
    const uint8_t* pts = pes + kPesPtsAt;
    const uint8_t prefix = pts[0] >> 4;
    return (pes[kPesMarkerAt] & kPesMarkerMask) == kPesMarker && (pes[kPesFlagsAt] & kPesPtsFlag) != 0 &&
           (prefix == 0x2 || prefix == 0x3) && (pts[2] & 1) != 0 && (pts[4] & 1) != 0;
}

// Sector counts add as the 32-bit quantities of the format.
int add_sectors(int a, int b)
{
    // Unsigned addition wraps modulo 2^32, where a signed sum past INT32_MAX would be undefined
    // behaviour.
    return static_cast<int>(uint32_t(a) + uint32_t(b));
}

}  // namespace

// ---- cells of programs and PGCs --------------------------------------------------------------

int CRTR_VMGI::xSumCellFrames(int pgc, int from, int to, int* frames)
{
    int64_t total = 0;
    // The range is half open: callers pass (first, cell) for the frames before a cell and (cell +
    // 1, last + 1) for those behind it. An empty range succeeds with 0. On failure *frames keeps
    // its old value.
    for (int c = from; c < to; ++c) {
        int n = 0;
        if (!GetCellFrameNs(pgc, c, 0, &n, nullptr))
            return 0;
        total += n;
        // More frames than an int counts: no table of a real area holds them.
        if (total > INT32_MAX)
            return 0;
    }
    *frames = static_cast<int>(total);
    return 1;
}

// Adds up the playing time of cells first to last, both included. When a cell cannot be read the
// result is 0 and the outputs hold the sum of the cells before it, so they count only with a
// result of 1.
int CRTR_VMGI::xGetCellsLength(int pgc, int first, int last, int* hours, int* minutes, int* seconds, int* frames)
{
    *hours = *minutes = *seconds = *frames = 0;
    // One tick count runs through the whole loop, so the part of a second left over by one cell is
    // handed on to the next instead of being lost at each cell border.
    int ticks = 0;
    for (int c = first; c <= last; ++c) {
        int n = 0;
        if (!GetCellFrameNs(pgc, c, 0, &n, nullptr))
            return 0;
        uint8_t tv = 0;
        GetCellTVSystem(pgc, c, &tv);
        xAddFramesToHMS(tv, n, hours, minutes, seconds, &ticks);
    }
    // The left-over ticks in frames of the last cell.
    *frames = ticks / xGetCellFrameDuration(pgc, last);
    return 1;
}

// Gives the 1-based frame of an entry point within its cell. Movie entry points are stored as a
// PTM and need converting; still entry points name a still entry, which counts as one frame.
int CRTR_VMGI::xGetEPFrameInCell(int pgc, int cell, char type, int epInCell, int* frameInCell)
{
    if (type == DVR_CELL_MOVIE) {
        int ptm = 0;
        if (!GetCellEPPTM(pgc, cell, epInCell, &ptm))
            return 0;
        *frameInCell = xConvertMCellPTMToFrame(pgc, cell, uint32_t(ptm));
        // Frames count from 1, so a conversion result of 0 means that the PTM has no frame in this
        // cell.
        return *frameInCell != 0;
    }
    // For stills the frame is the distance from the cell's first entry plus one: in a cell that
    // covers entries 4 to 9, an entry point on entry 6 is frame 3.
    int entry = 0;
    const S_CI* ci = xGetSCellInfo(pgc, cell);
    if (ci == nullptr || !GetSCellEPEntNo(pgc, cell, epInCell, &entry))
        return 0;
    *frameInCell = entry - ci->byS_S_VOB_ENTN + 1;
    return 1;
}

// Returns 1 with *text null when the entry point carries no text, and 0 when the entry point is
// missing or memory runs out. Otherwise *text is a malloc block of kEPTextBytes that the caller
// must free. The bytes are copied as stored and no terminator is added.
int CRTR_VMGI::xCopyEPText(int pgc, int cell, char type, int epInCell, char** text)
{
    *text = nullptr;
    uint8_t epType = 0;
    uint32_t textAt = 0;
    if (type == DVR_CELL_MOVIE) {
        const M_C_EPI* e = xGetMCellEP(pgc, cell, epInCell);
        if (e == nullptr)
            return 0;
        epType = e->byEP_TY;
        textAt = e->pPRM_TXT;
    } else {
        const S_C_EPI* e = xGetSCellEP(pgc, cell, epInCell);
        if (e == nullptr)
            return 0;
        epType = e->byEP_TY;
        textAt = e->pPRM_TXT;
    }
    const char* stored = dvrIfoPtr<char>(textAt);
    if ((epType & kEPTypeMask) != kEPTypeText || stored == nullptr)
        return 1;
    *text = static_cast<char*>(malloc(kEPTextBytes));
    if (*text == nullptr)
        return 0;
    memcpy(*text, stored, kEPTextBytes);
    return 1;
}

// Counts the entry points of a cell range up to and including a PTM. Cells in front of the given
// one count in full: with 3 and 2 entry points there, and points at 1000, 5000 and 9000 in the
// cell itself, PTM 5000 gives 3 + 2 + 2 = 7. The line and name let a failure be reported under the
// caller. A cell outside the range yields 0.
int CRTR_VMGI::xCountEPsToPTM(int pgc, int first, int last, int cell, uint32_t ptm, int* ep, int line,
                              const char* name)
{
    *ep = 0;
    if (xGetCellType(pgc, cell) != DVR_CELL_MOVIE) {
        VmgiReportFailure(line, name);
        return 0;
    }
    for (int c = first; c <= last; ++c) {
        if (c != cell) {
            *ep += xGetCellEPNs(pgc, c);
            continue;
        }
        // Stopping at the first later PTM relies on the entry points of a cell being kept in
        // ascending PTM order. The loop also ends when xGetMCellEP finds no further entry point.
        for (int k = 1; const M_C_EPI* e = xGetMCellEP(pgc, c, k); ++k) {
            if (e->EP_PTM.base > ptm)
                break;
            ++*ep;
        }
        return 1;
    }
    return 0;
}

// ---- program queries ---------------------------------------------------------------------------

int CRTR_VMGI::GetOrgPGNs()
{
    COsalMutexGuard guard(&m_oLock);
    const PGCI* org = xGetPGCI(0);
    if (org == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    return org->i16PG_Ns;
}

int CRTR_VMGI::GetOrgPGTotalCellNs()
{
    COsalMutexGuard guard(&m_oLock);
    const PGCI* org = xGetPGCI(0);
    if (org == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    return org->i16CI_SRP_Ns;
}

int CRTR_VMGI::GetOrgPGCellNs(int pg, int* cells)
{
    COsalMutexGuard guard(&m_oLock);
    const PGI* p = xGetPGI(pg);
    if (p == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    *cells = p->i16C_Ns;
    return 1;
}

// Programs own consecutive runs of the original PGC's cells, so a program starts one behind the
// sum of the cell counts before it: counts 3 and 2 put program 3 at cell 6. There is no failure
// value, since a missing program just ends the sum; callers check the program itself.
int CRTR_VMGI::GetOrgPGFirstCellNo(int pg)
{
    COsalMutexGuard guard(&m_oLock);
    int first = 1;
    for (int i = 1; i < pg; ++i) {
        const PGI* p = xGetPGI(i);
        if (p == nullptr)
            break;
        first += p->i16C_Ns;
    }
    return first;
}

// The last program ends at the last cell of the original PGC; the others end by their own cell
// count. A program without cells that is not the last gets last = first - 1, which the loops over
// first to last treat as empty.
int CRTR_VMGI::GetOrgPGStartEndCellNo(int pg, int* first, int* last)
{
    const PGI* p = xGetPGI(pg);
    if (p == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    *first = GetOrgPGFirstCellNo(pg);
    *last = pg == GetOrgPGNs() ? GetOrgPGTotalCellNs() : *first + p->i16C_Ns - 1;
    return 1;
}

// Adds to *movie and *still without clearing them, so the caller must set both beforehand. A
// missing program leaves them as they are, and a cell of neither type is not counted.
void CRTR_VMGI::GetOrgPGCellTypeNs(int pg, int* movie, int* still)
{
    const PGI* p = xGetPGI(pg);
    if (p == nullptr)
        return;
    const int first = GetOrgPGFirstCellNo(pg);
    for (int c = first; c < first + p->i16C_Ns; ++c) {
        const int type = xGetCellType(0, c);
        if (type == DVR_CELL_MOVIE)
            ++*movie;
        else if (type == DVR_CELL_STILL)
            ++*still;
    }
}

int CRTR_VMGI::GetOrgPGLength(int pg, int* hours, int* minutes, int* seconds, int* frames)
{
    // The methods called below take m_oLock again while it is held here, so the lock has to be
    // recursive.
    COsalMutexGuard guard(&m_oLock);
    *hours = *minutes = *seconds = *frames = 0;
    int cells = 0;
    if (!GetOrgPGCellNs(pg, &cells)) {
        VMGI_FAILED();
        return 0;
    }
    const int first = GetOrgPGFirstCellNo(pg);
    return xGetCellsLength(0, first, first + cells - 1, hours, minutes, seconds, frames);
}

// Gives the first VOB's start and the summed size of the program's VOBs. The sum is not an extent:
// VOBs at sector 1000 with 200 sectors and at 1500 with 300 give start 1000 and 500 sectors.
// GetOrgPGDiscontinuousAddr gives the separate pieces. A program of stills alone fails with *start
// unwritten.
int CRTR_VMGI::GetOrgPGAddr(int pg, int* start, int* sectors)
{
    *sectors = 0;
    int first = 0, last = 0;
    if (!GetOrgPGStartEndCellNo(pg, &first, &last)) {
        VMGI_FAILED();
        return 0;
    }
    bool found = false;
    for (int c = first; c <= last; ++c) {
        const int vobi = xGetCellMVOBINo(0, c);
        if (xGetMVOBI(vobi) == nullptr)
            continue;  // a still cell has no movie sectors
        // A program that opens with still cells starts at its first VOB.
        if (!found)
            xGetMVOBStartAddr(vobi, start);
        found = true;
        int size = 0;
        xGetMVOBSize(vobi, &size);
        *sectors = add_sectors(*sectors, size);
    }
    if (!found) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// Looks at the program's first cell and no further, whereas GetOrgPGAddr passes over still cells
// until it meets a VOB.
int CRTR_VMGI::GetOrgPGStartSector(int pg, int* start)
{
    COsalMutexGuard guard(&m_oLock);
    if (xGetPGI(pg) == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    int vobi = 0;
    if (!GetCellVOBINo(0, DVR_CELL_MOVIE, GetOrgPGFirstCellNo(pg), &vobi) || xGetMVOBI(vobi) == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    xGetMVOBStartAddr(vobi, start);
    return 1;
}

// Splits a program into runs of VOBs that follow one another in time. VOBs with PTMs 0-900 and
// 900-1800, sized 50 and 70, then one with PTMs 0-600 at sector 300, sized 40, make two runs: the
// first has 120 sectors, the second starts at 300 with 40. A cell without a movie VOB fails the
// call and leaves *runs at 0.
int CRTR_VMGI::GetOrgPGDiscontinuousAddr(int pg, int* runs, int* starts, int* sizes)
{
    *runs = 0;
    // The caller's arrays hold one element per cell of the program.
    int cells = 0;
    if (!GetOrgPGCellNs(pg, &cells)) {
        VMGI_FAILED();
        return 0;
    }
    memset(starts, 0, sizeof(int) * size_t(cells));
    memset(sizes, 0, sizeof(int) * size_t(cells));
    const int first = GetOrgPGFirstCellNo(pg);
    int run = -1;
    const M_VOBI* previous = nullptr;
    for (int c = first; c < first + cells; ++c) {
        const M_VOBI* v = xGetCellMVOBI(0, c);
        if (v == nullptr) {
            VMGI_FAILED();
            return 0;
        }
        const int vobi = xGetCellMVOBINo(0, c);
        int size = 0;
        xGetMVOBSize(vobi, &size);
        // A VOB joins the run when it starts at the very PTM where the previous one ended. The
        // first VOB has no predecessor and opens run 0, so sizes is not indexed while run is still
        // -1.
        if (previous != nullptr && v->VOB_V_S_PTM.base == previous->VOB_V_E_PTM.base) {
            sizes[run] = add_sectors(sizes[run], size);
        } else {
            ++run;
            starts[run] = v->i32ADR_OFS;
            sizes[run] = size;
        }
        previous = v;
    }
    *runs = run + 1;
    return 1;
}

// Turns a frame of a cell into a frame of the program: behind cells of 100 and 200 frames, frame 5
// of the third cell is frame 305. A cell outside the program returns 0 without a failure report.
int CRTR_VMGI::GetPGFrameNo(int pg, int cell, int frameInCell, int* frameInPG)
{
    const PGI* p = xGetPGI(pg);
    const int first = GetOrgPGFirstCellNo(pg);
    if (p == nullptr || cell < first || cell >= first + p->i16C_Ns)
        return 0;
    int before = 0;
    if (!xSumCellFrames(0, first, cell, &before)) {
        VMGI_FAILED();
        return 0;
    }
    *frameInPG = static_cast<int>(int64_t{frameInCell} + before);
    return 1;
}

// Walks the cells and takes each one's entry points off the number until the rest fits. With
// counts 2, 0 and 3, entry point 4 becomes number 2 of the third cell. The number must be at least
// 1, since 0 would match the first cell at once; the callers test that. The outputs may be changed
// even on failure.
int CRTR_VMGI::xConvertPGEPToCellEP(int pg, int ep, int* cell, int* epInCell, char* type)
{
    COsalMutexGuard guard(&m_oLock);
    *epInCell = ep;
    const PGI* p = xGetPGI(pg);
    const int first = GetOrgPGFirstCellNo(pg);
    for (int c = first; p != nullptr && c < first + p->i16C_Ns; ++c) {
        const int t = xGetCellType(0, c);
        if (t < 0)
            break;
        *type = static_cast<char>(t);
        const int eps = xGetCellEPNs(0, c);
        if (eps >= *epInCell) {
            *cell = c;
            return 1;
        }
        *epInCell -= eps;
    }
    VMGI_FAILED();
    return 0;
}

int CRTR_VMGI::GetOrgPGEP(int pg, int ep, int* cell, char* type, int* frameInCell, int* frameInPG)
{
    if (xGetPGI(pg) == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    COsalMutexGuard guard(&m_oLock);
    int eps = 0, epInCell = 0, before = 0;
    // The order of these tests matters: the range check guards the conversion, and the later calls
    // use the cell, type and number that the conversion delivers.
    if (!GetOrgPGEPNs(pg, &eps) || ep < 1 || ep > eps || !xConvertPGEPToCellEP(pg, ep, cell, &epInCell, type) ||
        !xGetEPFrameInCell(0, *cell, *type, epInCell, frameInCell) ||
        !xSumCellFrames(0, GetOrgPGFirstCellNo(pg), *cell, &before)) {
        VMGI_FAILED();
        return 0;
    }
    *frameInPG = static_cast<int>(int64_t{*frameInCell} + before);
    return 1;
}

// Same lookup as the other overload, but with the text in place of the program frame. The text is
// copied last, so no later step can fail and leave its block without an owner. When an earlier
// step fails *text is not written.
int CRTR_VMGI::GetOrgPGEP(int pg, int ep, int* cell, char* type, int* frameInCell, char** text)
{
    if (xGetPGI(pg) == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    COsalMutexGuard guard(&m_oLock);
    int eps = 0, epInCell = 0;
    if (!GetOrgPGEPNs(pg, &eps) || ep < 1 || ep > eps || !xConvertPGEPToCellEP(pg, ep, cell, &epInCell, type) ||
        !xGetEPFrameInCell(0, *cell, *type, epInCell, frameInCell) ||
        !xCopyEPText(0, *cell, *type, epInCell, text)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::xGetPGEPStartLength(int pg, int ep, int* start, int* frameInVobu)
{
    COsalMutexGuard guard(&m_oLock);
    // The program's entry point numbered over the whole original PGC.
    int before = 0;
    const int first = GetOrgPGFirstCellNo(pg);
    // With 4 entry points in the cells before the program, its entry point 2 is number 6 of PGC 0,
    // which xGetPLEPStartLength then treats like a playlist's chain.
    for (int c = 1; c < first; ++c)
        before += xGetCellEPNs(0, c);
    xGetPLEPStartLength(0, before + ep, start, frameInVobu);
    return 1;
}

int CRTR_VMGI::xGetOrgPGEPNoByCellPTM(int pg, int cell, uint32_t ptm, uint16_t /*ptmExt*/, int* ep)
{
    const PGI* p = xGetPGI(pg);
    const int first = GetOrgPGFirstCellNo(pg);
    // For a missing program the range ends at cell 0 and is empty, so the count returns 0. The PTM
    // extension takes no part in the comparison.
    return xCountEPsToPTM(0, first, p != nullptr ? first + p->i16C_Ns - 1 : 0, cell, ptm, ep, __LINE__, __func__);
}

// Tests what stays of a program outside the range A to B, both frames included. Returns 0 for a
// position that does not exist, 2 when too little would stay and 1 when the range is acceptable.
int CRTR_VMGI::Check_PG_AB_Point(int pg, int cellA, int frameA, int cellB, int frameB)
{
    COsalMutexGuard guard(&m_oLock);
    int first = 0, last = 0, nA = 0, nB = 0;
    if (!GetOrgPGStartEndCellNo(pg, &first, &last) || cellA < first || cellB > last ||
        !GetCellFrameNs(0, cellA, 0, &nA, nullptr) || !GetCellFrameNs(0, cellB, 0, &nB, nullptr) || frameB < 1 ||
        frameB > nB || frameA < 1 || frameA > nA) {
        VMGI_FAILED();
        return 0;
    }
    int before = 0, after = 0;
    if (!xSumCellFrames(0, first, cellA, &before) || !xSumCellFrames(0, cellB + 1, last + 1, &after)) {
        VMGI_FAILED();
        return 0;
    }
    // The parts before A and behind B count together, unlike in Check_PG_Split_Point. At a frame
    // rate of 30 the limit is 180: in a single cell of 1000 frames, A = 101 and B = 900 leave 100
    // + 100 and pass, while A = 51 leaves 150 and gives 2.
    int64_t remain = int64_t{before} + after + (nB - frameB);
    if (frameA >= 2)
        remain += frameA - 1;
    if (remain > kMinRemainSeconds * xGetFrameRate())
        return 1;
    VMGI_FAILED();
    return 2;
}

// Returns 0 when the position is invalid or the tables are full, 2 when one side would be too
// short, and 1 when the split is possible. Both sides must pass the minimum by themselves.
int CRTR_VMGI::Check_PG_Split_Point(int pg, int cell, int frame)
{
    COsalMutexGuard guard(&m_oLock);
    const bool hdd = GetDiscType() == DVR_DISC_HDD;
    // On the hard disk the limits come from the format table; elsewhere the fixed ones apply.
    const int maxPrograms = hdd ? GetVmgiMaxNs(kLimitPrograms) : kMaxPrograms;
    const int maxCells = hdd ? GetVmgiMaxNs(kLimitOrgCells) : kMaxOrgCells;
    int first = 0, last = 0, n = 0;
    if (GetOrgPGNs() >= maxPrograms || !GetOrgPGStartEndCellNo(pg, &first, &last) || cell < first || cell > last ||
        !GetCellFrameNs(0, cell, 0, &n, nullptr) || frame < 1 || frame > n) {
        VMGI_FAILED();
        return 0;
    }
    // A split inside the cell needs one more cell.
    const int cells = GetOrgPGTotalCellNs();
    // At frame 1 or frame n the split falls on a cell border, so it is still accepted when the
    // cell table is full.
    if (frame >= 2 && frame < n && cells >= maxCells) {
        printf("[%s:%d]:%s()- nMax_ORG_C:%d <= %d\n", kSource, __LINE__, __func__, maxCells, cells);
        VMGI_FAILED();
        return 0;
    }
    int before = 0, after = 0;
    if (!xSumCellFrames(0, first, cell, &before) || !xSumCellFrames(0, cell + 1, last + 1, &after)) {
        VMGI_FAILED();
        return 0;
    }
    // The split frame itself counts on neither side. In a single cell of 400 frames, frame 190
    // leaves 189 before and 210 behind, which passes a limit of 180; frame 150 leaves 149 before
    // and gives 2.
    const int64_t framesBefore = int64_t{before} + (frame - 1);
    const int64_t framesAfter = int64_t{after} + (n - frame);
    const int least = kMinRemainSeconds * xGetFrameRate();
    if (framesBefore > least && framesAfter > least)
        return 1;
    VMGI_FAILED();
    printf("[%s:%d]:nBeforeFrameNs = %d,nAfterFrameNs = %d\n", kSource, __LINE__, int(framesBefore), int(framesAfter));
    return 2;
}

// Tells whether a time-shift position can be played while recording goes on. With a result of 0,
// *reason is 1 for a position before the start of what is kept, 2 for one that is not there or not
// far enough behind the recording, and 0 when the tables could not be read.
int CRTR_VMGI::CanPlayAtPGTime(int pg, int64_t seconds, int64_t frames, uint32_t vroWritePtr, uint32_t ifoDelBlks,
                               uint32_t vroDelBlks, int* reason)
{
    *reason = 0;
    int64_t target = int64_t(xGetFrameFromSec(uint64_t(seconds + 1))) + frames;
    COsalMutexGuard guard(&m_oLock);
    // In live pause the program's frames count from a later point, so the pause offset comes off
    // first. A time before that point turns negative and is refused with reason 1.
    if (m_bLivePause)
        target -= m_nLivePauseOffset;
    if (target < 0) {
        printf("[%s:%d]:%s()- PBframe:%lld - LPOffset:%ld=%lld\n", kSource, __LINE__, __func__,
               static_cast<long long>(seconds * xGetFrameRate()), static_cast<long>(m_nLivePauseOffset),
               static_cast<long long>(target));
        *reason = 1;
        VMGI_FAILED();
        return 0;
    }
    if (xGetPGI(pg) == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    uint8_t cellType = 0;
    int cell = 0, frameInCell = 0;
    if (!GetPbInfoFromPGLPbTime(false, pg, static_cast<int>(target), &cellType, &cell, &frameInCell)) {
        printf("[%s:%d]:%s()-pg:%d,c:%d, pgframe:%lld, cframe:%d\n", kSource, __LINE__, __func__, pg, cell,
               static_cast<long long>(target), frameInCell);
        *reason = 2;
        VMGI_FAILED();
        return 0;
    }
    const int cells = GetOrgPGTotalCellNs();
    // Cells before the last one of the original PGC are complete, so finding the position is
    // enough for them.
    if (cell < cells)
        return 1;
    // The last cell is the one being recorded: the position must lie far
    // enough behind its end, and its data must be in the VRO ring already.
    uint32_t ptm = 0;
    if (!xConvertMCellFrameToPTM(0, cell, frameInCell, &ptm, true)) {
        VMGI_FAILED();
        return 0;
    }
    const int vobi = xGetCellMVOBINo(0, cell);
    int vobu = 0, frameInVobu = 0;
    // The PTM links the two frame counts: frameInCell is relative to the cell, but the VOBU search
    // needs a frame of the whole VOB.
    if (!xConvertMVOBFrameToMVOBUFrameNo(vobi, xConvertMVOBPTMToFrame(0, cell, ptm), &vobu, &frameInVobu)) {
        VMGI_FAILED();
        return 0;
    }
    const int vobus = xGetCellVOBUNs(0, cell);
    // With a guard of 3, a position in VOBU 10 needs at least 15 VOBUs in the cell. This keeps
    // playback from running into the end of the recording.
    if (vobus < vobu + m_nTimeshiftGuard + 2) {
        printf("[%s%d]:%s()-c:%d/%d, vu:%d+%d+2=%d/%d\n", kSource, __LINE__, __func__, cell, cells, vobu,
               m_nTimeshiftGuard, vobu + m_nTimeshiftGuard + 2, vobus);
        *reason = 2;
        VMGI_FAILED();
        return 0;
    }
    int address = 0, blocks = 0;
    xGetMVOBStartAddr(vobi, &address);
    GetMVOBU_SZ(vobi, vobu, &blocks);
    // Both sides add their own count of deleted blocks, so that positions taken before and after a
    // deletion can be compared. With 100 + 5000 + 200 = 5300 needed and 300 + 4900 = 5200 written,
    // the data is not there yet and the position is refused.
    const uint32_t needed = ifoDelBlks + uint32_t(address) + uint32_t(blocks);
    const uint32_t written = vroDelBlks + vroWritePtr;
    if (written < needed) {
        printf("[%s:%d]:IFODel:%d+Addr:%d+Blks:%d=%d, VRODel:%d+ptr:%d=%d\n", kSource, __LINE__, int(ifoDelBlks),
               address, blocks, int(needed), int(vroDelBlks), int(vroWritePtr), int(written));
        *reason = 2;
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// ---- playlist queries ----------------------------------------------------------------------------

int CRTR_VMGI::GetPLCellNs(int pl, int* cells)
{
    // A playlist is reached through its search record, which leads to the number of its own PGC.
    // That PGC holds nothing but the playlist's cells, so they count from 1.
    const PGCI* r = xGetPLSRP(pl) != nullptr ? xGetPGCI(GetPLPGCNo(pl)) : nullptr;
    if (r == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    *cells = r->i16CI_SRP_Ns;
    return 1;
}

int CRTR_VMGI::GetPLLength(int pl, int* hours, int* minutes, int* seconds, int* frames)
{
    int cells = 0;
    if (!GetPLCellNs(pl, &cells)) {
        VMGI_FAILED();
        return 0;
    }
    return xGetCellsLength(GetPLPGCNo(pl), 1, cells, hours, minutes, seconds, frames);
}

int CRTR_VMGI::xGetPGCEPNs(int pgc, int* eps)
{
    *eps = 0;
    const int cells = GetPGCCellNs(pgc);
    for (int c = 1; c <= cells; ++c)
        *eps += xGetCellEPNs(pgc, c);
    return 1;
}

// Hands out the PGC number along with the count, so xGetPLEPCell can go on without looking it up
// again. *pgc is written only when the playlist exists.
int CRTR_VMGI::xGetPLEPNs(int pl, int* pgc, int* eps)
{
    *eps = 0;
    if (xGetPLSRP(pl) == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    *pgc = GetPLPGCNo(pl);
    return xGetPGCEPNs(*pgc, eps);
}

int CRTR_VMGI::GetPLEPNs(int pl, int* eps)
{
    int pgc = 0;
    return xGetPLEPNs(pl, &pgc, eps);
}

// Sums over the user-defined PGCs, which count from 1; the original PGC 0 is left out. Without a
// table the sum is 0.
int CRTR_VMGI::xGetAllPLEPNs()
{
    auto* ud = m_pIfoHandle != nullptr ? dvrIfoPtr<UD_PGCIT>(m_pIfoHandle->pUD_PGCIT) : nullptr;
    int total = 0;
    for (int pgc = 1; ud != nullptr && pgc <= ud->UD_PGCITI.byUD_PGCI_SRP_Ns; ++pgc) {
        int eps = 0;
        xGetPGCEPNs(pgc, &eps);
        total += eps;
    }
    return total;
}

// *cell is cleared first because the conversion's own result is not used: a cell number still 0
// afterwards means that nothing was found. Failures are reported by the callers.
int CRTR_VMGI::xGetPLEPCell(int pl, int ep, int* pgc, int* cell, char* type, int* epInCell)
{
    int eps = 0;
    if (!xGetPLEPNs(pl, pgc, &eps) || ep < 1 || ep > eps)
        return 0;
    *cell = 0;
    xConvertPLEPToCellEP(*pgc, ep, cell, epInCell, type);
    return *cell != 0;
}

int CRTR_VMGI::GetPLEP(int pl, int ep, int* cell, char* type, int* frameInCell, int* frameInPL)
{
    if (xGetPLSRP(pl) == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    COsalMutexGuard guard(&m_oLock);
    int pgc = 0, epInCell = 0, before = 0;
    if (!xGetPLEPCell(pl, ep, &pgc, cell, type, &epInCell) ||
        !xGetEPFrameInCell(pgc, *cell, *type, epInCell, frameInCell) || !xSumCellFrames(pgc, 1, *cell, &before)) {
        VMGI_FAILED();
        return 0;
    }
    *frameInPL = static_cast<int>(int64_t{*frameInCell} + before);
    return 1;
}

int CRTR_VMGI::GetPLEP(int pl, int ep, int* cell, char* type, int* frameInCell, char** text)
{
    if (xGetPLSRP(pl) == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    COsalMutexGuard guard(&m_oLock);
    int pgc = 0, epInCell = 0;
    if (!xGetPLEPCell(pl, ep, &pgc, cell, type, &epInCell) ||
        !xGetEPFrameInCell(pgc, *cell, *type, epInCell, frameInCell) ||
        !xCopyEPText(pgc, *cell, *type, epInCell, text)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::xGetPLEPNoByCellPTM(int pl, int cell, uint32_t ptm, uint16_t /*ptmExt*/, int* ep)
{
    const int pgc = GetPLPGCNo(pl);
    // PGC number 0 would be the original PGC, so it is given an empty range and the count returns
    // 0.
    return xCountEPsToPTM(pgc, 1, pgc != 0 ? GetPGCCellNs(pgc) : 0, cell, ptm, ep, __LINE__, __func__);
}

// The bound is a PTM for a movie cell and a still entry number for a still cell. The two units
// share one variable, so a bound may be compared only with entry points of the same cell.
int CRTR_VMGI::xGetEPBound(int pgc, int cell, int frame, uint32_t* bound)
{
    if (xGetCellType(pgc, cell) == DVR_CELL_MOVIE)
        return xConvertMCellFrameToPTM(pgc, cell, frame, bound, false);
    uint8_t entry = 0;
    if (xGetSCellInfo(pgc, cell) == nullptr)
        return 0;
    xGetSCellVOBEntNo(pgc, cell, frame, &entry);
    *bound = entry;
    return 1;
}

// Counts the entry points between two positions, both included. With bound A at 5000 and points at
// 3000 and 5000 in the first cell, 4 points in the middle cell, and bound B at 2000 with points at
// 1000 and 2500 in the last, the count is 1 + 4 + 1 = 6.
int CRTR_VMGI::xGetDelPGCEPNo(int pgc, int cellA, int frameA, int cellB, int frameB, int* eps)
{
    uint32_t boundA = 0, boundB = 0;
    if (cellA > cellB || !xGetEPBound(pgc, cellA, frameA, &boundA) || !xGetEPBound(pgc, cellB, frameB, &boundB)) {
        VMGI_FAILED();
        return 0;
    }
    // An entry point at a bound cell's position: its PTM, or the still entry
    // it stands on.
    auto position = [this, pgc](int cell, int k, uint32_t* at) {
        if (const M_C_EPI* m = xGetMCellEP(pgc, cell, k)) {
            *at = m->EP_PTM.base;
            return true;
        }
        if (const S_C_EPI* s = xGetSCellEP(pgc, cell, k)) {
            *at = s->byS_VOB_ENTN;
            return true;
        }
        return false;
    };
    int count = 0;
    for (int c = cellA; c <= cellB; ++c) {
        if (c != cellA && c != cellB) {
            count += xGetCellEPNs(pgc, c);
            continue;
        }
        uint32_t at = 0;
        // When A and B lie in the same cell both comparisons apply to it; otherwise each bound
        // cell is tested against its own bound alone.
        for (int k = 1; position(c, k, &at); ++k)
            if ((c != cellA || at >= boundA) && (c != cellB || at <= boundB))
                ++count;
    }
    *eps = count;
    return 1;
}

// ---- cell queries ------------------------------------------------------------------------------

int CRTR_VMGI::xGetCellEPNs(int pgc, int cell)
{
    COsalMutexGuard guard(&m_oLock);
    if (const M_CI* m = xGetMCellInfo(pgc, cell))
        return m->i16C_EPI_Ns;
    if (const S_CI* s = xGetSCellInfo(pgc, cell))
        return s->i16C_EPI_Ns;
    return 0;
}

int CRTR_VMGI::GetCellType(int pgc, int cell, uint8_t* type)
{
    // The ranges are tested before the casts, since PGC 256 would otherwise shrink to 0 and answer
    // for the original PGC.
    const int t = m_pIfoHandle != nullptr && pgc >= 0 && pgc <= 0xFF && cell >= 0 && cell <= 0xFFFF
                      ? dvrGetCellType(m_pIfoHandle, static_cast<uint8_t>(pgc), static_cast<uint16_t>(cell))
                      : -1;
    if (t < 0) {
        VMGI_FAILED();
        return 0;
    }
    *type = static_cast<uint8_t>(t);
    return 1;
}

// The caller's buffer must hold a whole DVR_PTM: the length goes into its first four bytes and the
// rest is zero. The unsigned difference stays right across a wrap, so start FFFFFF00 and end
// 00000100 give 512.
int CRTR_VMGI::GetMCellLength(int pgc, int cell, uint8_t* ptm)
{
    COsalMutexGuard guard(&m_oLock);
    memset(ptm, 0, sizeof(DVR_PTM));
    const M_CI* ci = xGetMCellInfo(pgc, cell);
    if (ci == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    const uint32_t length = ci->C_V_E_PTM.base - ci->C_V_S_PTM.base;
    memcpy(ptm, &length, sizeof length);
    return 1;
}

// For a still cell of the original PGC this is the number of its entries, so entries 3 to 7 give
// 5. Still cells of other PGCs are refused. Movie cells give a VOBU number of their VOB.
int CRTR_VMGI::xGetCellEndVOBUNo(int pgc, int cell)
{
    if (const S_CI* s = xGetSCellInfo(pgc, cell)) {
        if (pgc != 0) {
            VMGI_FAILED();
            return 0;
        }
        return s->byS_E_VOB_ENTN - s->byS_S_VOB_ENTN + 1;
    }
    const M_CI* ci = xGetMCellInfo(pgc, cell);
    const M_VOBI* v = ci != nullptr ? xGetMVOBI(ci->i16M_VOBI_SRPN) : nullptr;
    if (v == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    // An original cell spans its whole VOB.
    if (pgc == 0)
        return v->i16VOBU_ENT_Ns;
    // The first VOBU whose frames through it reach the cell's last frame.
    const int end = xConvertMVOBPTMToFrame(pgc, cell, ci->C_V_E_PTM.base) - 1;
    int before = 0;
    return end > 0 ? xFindVobuByFrame(ci->i16M_VOBI_SRPN, end, false, &before) : 0;
}

// Movie cells are located by the frames of their start and end PTM, still cells by their entry
// range. If the number fits neither, start and sectors keep the caller's values and the result is
// still 1.
int CRTR_VMGI::xGetCellStartLength(int pgc, int cell, int* start, int* sectors)
{
    COsalMutexGuard guard(&m_oLock);
    if (const M_CI* ci = xGetMCellInfo(pgc, cell)) {
        const int first = xConvertMVOBPTMToFrame(pgc, cell, ci->C_V_S_PTM.base);
        const int last = xConvertMVOBPTMToFrame(pgc, cell, ci->C_V_E_PTM.base);
        int frameInVobu = 0;
        xGetMVOBStartLengthByFrame(ci->i16M_VOBI_SRPN, first, last, start, sectors, &frameInVobu);
    } else if (const S_CI* s = xGetSCellInfo(pgc, cell)) {
        xGetSVOGStartLengthByENT(s->i16S_VOGI_SRPN, s->byS_S_VOB_ENTN, s->byS_E_VOB_ENTN, start, sectors);
    }
    return 1;
}

// Accepts movie cells of the original PGC alone, because the count that follows runs over the
// cells of an original program.
int CRTR_VMGI::xGetCellEPNoByFrame(int pgc, int pg, uint8_t cellType, int cell, int frame, int* ep)
{
    uint32_t ptm = 0;
    if (pgc != 0 || cellType != DVR_CELL_MOVIE || !xConvertMCellFrameToPTM(0, cell, frame, &ptm, false)) {
        VMGI_FAILED();
        return 0;
    }
    return xGetOrgPGEPNoByCellPTM(pg, cell, ptm, 0, ep);
}

// Reads the first video PTS from the VRO file and steps back by the given number of frames: PTS
// 90000 less 2 frames of 3003 is 83994. With a VOB number the search starts from the VOB's record
// and the result is checked against it; with 0 it starts from startSector and that check is left
// out.
int CRTR_VMGI::xGet_MVOB_Start_PTM(uint16_t vobi, int duration, int frames, int startSector, uint32_t* ptm)
{
    const M_VOBI* v = nullptr;
    int sector = startSector;
    if (vobi != 0) {
        v = xGetMVOBI(vobi);
        if (v == nullptr) {
            VMGI_FAILED();
            return 0;
        }
        sector = v->i32ADR_OFS + (GetDiscType() == DVR_DISC_HDD ? 1 : 0);
    }
    alignas(VLDVD_BLOCK_SIZE) uint8_t pack[VLDVD_BLOCK_SIZE];
    int offset = 0;
    int found = 0;
    for (int tries = 0; tries < kStartPtmSearchSectors && found != 1; ++tries) {
        // The increment comes before the read, so the first pack examined is the one behind the
        // start sector. A result of 0 from xCheck_Video_PKT ends the search at once; other values
        // but 1 move on to the next sector.
        ++sector;
        if (ReadBlocks(m_pMovieVro, sector, 1, pack, 1) != 1 || !xCheckPKTHeader(pack)) {
            VMGI_FAILED();
            return 0;
        }
        found = xCheck_Video_PKT(pack, &offset);
        if (found == 0) {
            VMGI_FAILED();
            return 0;
        }
    }
    if (found != 1 || !pes_pts_valid(pack + offset)) {
        VMGI_FAILED();
        return 0;
    }
    *ptm = pes_pts(pack + offset + kPesPtsAt) - uint32_t(frames) * uint32_t(duration);
    // The result must lie a whole number of frames from the recorded start: with a duration of
    // 3003 a distance of 6006 passes and 6000 does not. *ptm is already written here, so it counts
    // only with a result of 1.
    if (v != nullptr && duration != 0 && (*ptm - v->VOB_V_S_PTM.base) % uint32_t(duration) != 0) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// ---- disc setting ------------------------------------------------------------------------------

int CRTR_VMGI::SetDiscStillTime(int seconds)
{
    COsalMutexGuard guard(&m_oLock);
    auto* mat = m_pIfoHandle != nullptr ? dvrIfoPtr<VMGI_MAT>(m_pIfoHandle->pVMGI_MAT) : nullptr;
    // Accepts 0 to 10 seconds. A value outside is refused without a failure report and the stored
    // time stays.
    if (mat == nullptr || seconds < 0 || seconds > kMaxDiscStillTime)
        return 0;
    mat->bySTILL_TM = static_cast<uint8_t>(seconds);
    return 1;
}
