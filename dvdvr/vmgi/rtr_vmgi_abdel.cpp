// A-B deletion of a stretch of a recorded program or of a playlist, from
// point A (cell a, frame fa) to point B (cell b, frame fb), and the cell
// primitives it shares with playlist division and scene moves: shortening a
// cell at its end or its start and cutting a hole into one cell.
//
// The boundary case of a stretch decides every edit:
//   0  A at its cell's start, B at its cell's end: cells a..b go whole;
//   1  both inside: one cell is cut in two, or a loses its end and b its start;
//   2  A inside, B at its end;  3  A at its start, B inside.
// A movie cell that loses its end ends at P(fa), one that loses its start
// begins at P(fb); a still cell loses pictures fa..fb.
//
// ABDelPG checks every limit first (the playlists' cell and entry-point
// limits included), then takes the stretch's runs of cells of one kind from
// the last to the first: each run's data is cut out of its VRO file, and
// only when the cut succeeded are the playlists, the VOBs and the original
// PGC edited for it, so that a refused cut leaves the tables describing the
// files.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <sys/statfs.h>

#include "dvdfile/dvr_ifo_util.h"
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"
#include "platform/board.h"
#include "platform/board_fs.h"

namespace {

// Frame classes of xCheckCellFrameNs and xCheckEndCellFrameNs.
constexpr int kAtCellStart = 2;
constexpr int kAtCellEnd = 3;
// Limit entry of the playlists' cells and its value off the hard disk.
constexpr uint8_t kLimitUDCells = 2;
constexpr int kDefaultUDCells = 1998;
// Shortest stretch inside one cell when the caller asks for it.
constexpr int kMinStretchFrames = 51;
// Protect state: bit 7 of the program's type byte.
constexpr uint8_t kProgramProtected = 0x80;
// Results of ABDelPG beyond 0 and 1.
constexpr int kRefusedEPLimit = 2;
constexpr int kRefusedCellLimit = 3;
constexpr int kRefusedTooShort = 4;
constexpr int kRefusedProtected = 5;
// VRO file types.
constexpr uint8_t kMovieVro = 0;
constexpr uint8_t kStillVro = 1;

}  // namespace

// ---- entry points around a frame -------------------------------------------------------------

int CRTR_VMGI::xABDelPGL_GetStartDel_M_EP(int pgc, int cell, int frame, int* ep)
{
    const M_CI* ci = xGetMCellInfo(pgc, cell);
    uint32_t at = 0;
    if (ci == nullptr || !xConvertMCellFrameToPTM(pgc, cell, frame, &at, false)) {
        VMGI_FAILED();
        return 0;
    }
    const int count = ci->i16C_EPI_Ns;
    *ep = count == 0 ? 0 : count + 1;
    for (int e = 1; e <= count; ++e) {
        if (xGetMCellEP(pgc, cell, e)->EP_PTM.base > at) {
            *ep = e;
            break;
        }
    }
    return 1;
}

int CRTR_VMGI::xABDelPGL_GetEndDel_M_EP(int pgc, int cell, int frame, int* eps)
{
    const M_CI* ci = xGetMCellInfo(pgc, cell);
    uint32_t at = 0;
    if (ci == nullptr || !xConvertMCellFrameToPTM(pgc, cell, frame, &at, false)) {
        VMGI_FAILED();
        return 0;
    }
    *eps = 0;
    for (int e = 1; e <= ci->i16C_EPI_Ns; ++e)
        if (xGetMCellEP(pgc, cell, e)->EP_PTM.base < at)
            ++*eps;
    return 1;
}

// ---- shortening cells ------------------------------------------------------------------------

int CRTR_VMGI::xABDelPGL_SetFirstCell(int pgc, int cell, int frame, int* ep)
{
    if (M_CI* m = xGetMCellInfo(pgc, cell)) {
        uint32_t at = 0;
        if (!xABDelPGL_GetStartDel_M_EP(pgc, cell, frame, ep) ||
            !xConvertMCellFrameToPTM(pgc, cell, frame, &at, false)) {
            VMGI_FAILED();
            return 0;
        }
        m->C_V_E_PTM.base = at;
        return 1;
    }
    S_CI* s = xGetSCellInfo(pgc, cell);
    if (s == nullptr || !xGetSCellFirstEPFrom(pgc, cell, frame, ep)) {
        VMGI_FAILED();
        return 0;
    }
    s->byS_E_VOB_ENTN = static_cast<uint8_t>(s->byS_S_VOB_ENTN + frame - 2);
    return 1;
}

int CRTR_VMGI::xABDelPGL_SetLastCell(int pgc, int cell, int frame, int* eps)
{
    if (M_CI* m = xGetMCellInfo(pgc, cell)) {
        uint32_t at = 0;
        if (!xABDelPGL_GetEndDel_M_EP(pgc, cell, frame, eps) ||
            !xConvertMCellFrameToPTM(pgc, cell, frame, &at, false)) {
            VMGI_FAILED();
            return 0;
        }
        m->C_V_S_PTM.base = at;
        return 1;
    }
    S_CI* s = xGetSCellInfo(pgc, cell);
    if (s == nullptr || !xGetSCellLastEPTo(pgc, cell, frame, eps)) {
        VMGI_FAILED();
        return 0;
    }
    s->byS_S_VOB_ENTN = static_cast<uint8_t>(s->byS_S_VOB_ENTN + frame);
    return 1;
}

int CRTR_VMGI::xABDelPGL_1BndSet1stCell(int pgc, int a, int fa, int /*b*/, int /*fb*/)
{
    int k = 0;
    EpList list{};
    if (!xABDelPGL_SetFirstCell(pgc, a, fa, &k) || !xGetEPList(pgc, a, &list)) {
        VMGI_FAILED();
        return 0;
    }
    const uint16_t count = vmgi::Get16(list.countField);
    if (k >= 1 && k <= count && !xDelPGLCellEPs(pgc, a, k, count)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::xABDelPGL_1BndSetLastCell(int pgc, int /*a*/, int /*fa*/, int b, int fb)
{
    int n = 0;
    EpList list{};
    if (!xABDelPGL_SetLastCell(pgc, b, fb, &n) || !xGetEPList(pgc, b, &list)) {
        VMGI_FAILED();
        return 0;
    }
    const uint16_t count = vmgi::Get16(list.countField);
    if (n >= 1 && n <= count && !xDelPGLCellEPs(pgc, b, 1, n)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::xABDelPGL_NoBnd_Cells(int pgc, int a, int fa, int b, int fb)
{
    if (!xABDelPGL_1BndSet1stCell(pgc, a, fa, b, fb) || !xABDelPGL_1BndSetLastCell(pgc, a, fa, b, fb)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::xABDelPGL_NoBnd_OneCell(int pgc, int cell, int fa, int fb)
{
    const int type = xGetCellType(pgc, cell);
    int n = 0;
    if (type < 0) {
        VMGI_FAILED();
        return 0;
    }
    if (type == DVR_CELL_MOVIE ? !xABDelPGL_GetEndDel_M_EP(pgc, cell, fb, &n)
                               : !xGetSCellLastEPTo(pgc, cell, fb, &n)) {
        VMGI_FAILED();
        return 0;
    }
    if (!xHasCellSlots(1) || !xInsertPGL_Cell(pgc, cell + 1, static_cast<uint8_t>(type))) {
        VMGI_FAILED();
        return 0;
    }
    int made = 0;
    if (const M_CI* m = xGetMCellInfo(pgc, cell)) {
        uint32_t at = 0;
        made = xConvertMCellFrameToPTM(pgc, cell, fb, &at, false) &&
               xInsertPGL_M_Cell(pgc, cell + 1, m->i16M_VOBI_SRPN, at, m->C_V_E_PTM.base);
    } else if (const S_CI* s = xGetSCellInfo(pgc, cell)) {
        made = xInsertPGL_S_Cell(pgc, cell + 1, s->i16S_VOGI_SRPN, static_cast<uint8_t>(s->byS_S_VOB_ENTN + fb),
                                 s->byS_E_VOB_ENTN);
    }
    int k = 0;
    if (!made || !xABDelPGL_SetFirstCell(pgc, cell, fa, &k)) {
        VMGI_FAILED();
        return 0;
    }
    // The second part takes the entry points from P(fb) on: in the
    // working file the area of its own slot, elsewhere an exact heap block.
    EpList from{}, to{};
    if (!xGetEPList(pgc, cell, &from) || !xGetEPList(pgc, cell + 1, &to)) {
        VMGI_FAILED();
        return 0;
    }
    const uint16_t count = vmgi::Get16(from.countField);
    const uint32_t array = vmgi::Get32(from.arrayField);
    const int moved = count - n;
    if (moved > 0) {
        uint8_t* list = nullptr;
        if (GetDiscType() == DVR_DISC_HDD) {
            list = dvrIfoPtr<uint8_t>(to.area);
            if (list == nullptr) {
                VMGI_FAILED();
                return 0;
            }
            if (uint32_t(moved) * to.size > to.areaBytes) {
                VMGI_FAILED();
                return 0;
            }
            memset(list, 0, to.areaBytes);
        } else {
            list = static_cast<uint8_t*>(dvrIfoAlloc(size_t(moved) * to.size));
            if (list == nullptr) {
                VMGI_FAILED();
                return 0;
            }
        }
        auto* source = dvrIfoPtr<uint8_t>(array);
        memcpy(list, source + size_t(n) * from.size, size_t(moved) * from.size);
        // Their texts go with them.
        for (int e = n; e < count; ++e)
            memset(source + size_t(e) * from.size + from.textAt, 0, sizeof(uint32_t));
        vmgi::Put32(to.arrayField, dvrIfoAddr(list));
        vmgi::Put16(to.countField, static_cast<uint16_t>(moved));
    }
    if (k >= 1 && k <= count && !xDelPGLCellEPs(pgc, cell, k, count)) {
        VMGI_FAILED();
        return 0;
    }
    // In the original PGC the VOB was cut in two at the hole.
    if (pgc == 0) {
        if (M_CI* m = xGetMCellInfo(0, cell + 1))
            ++m->i16M_VOBI_SRPN;
        else if (S_CI* s = xGetSCellInfo(0, cell + 1))
            ++s->i16S_VOGI_SRPN;
    }
    return 1;
}

// ---- the stretch -------------------------------------------------------------------------------

int CRTR_VMGI::xABDelCase(int pgc, int a, int fa, int b, int fb, int* mode)
{
    int start = 0, end = 0;
    if (!xCheckCellFrameNs(pgc, a, fa, &start) || !xCheckEndCellFrameNs(pgc, b, fb, &end) || start == 0 ||
        end == 0)
        return 0;
    const bool atStart = start == kAtCellStart;
    const bool atEnd = end == kAtCellEnd;
    *mode = atStart ? (atEnd ? 0 : 3) : (atEnd ? 2 : 1);
    return 1;
}

int CRTR_VMGI::xABDelPG_SetDelCellFrame(int a, int fa, int b, int fb, int* mode, int32_t (*records)[2])
{
    if (b < a || !xABDelCase(0, a, fa, b, fb, mode)) {
        VMGI_FAILED();
        return 0;
    }
    // Bounds are frames (or pictures) within each cell.
    for (int c = a; c <= b; ++c) {
        int frames = 0;
        if (!GetCellFrameNs(0, c, 0, &frames, nullptr)) {
            VMGI_FAILED();
            return 0;
        }
        records[c - a][0] = 1;
        records[c - a][1] = frames;
    }
    if (*mode == 1 || *mode == 2)
        records[0][0] = fa;
    if (*mode == 1 || *mode == 3)
        records[b - a][1] = fb;
    return 1;
}

int CRTR_VMGI::xABDelPG_CheckUDPGCDelRange(int pgc, int cell, int orgCell, int start, int end, int* first,
                                          int* last)
{
    *first = *last = 0;
    if (const M_CI* c = xGetMCellInfo(pgc, cell)) {
        const M_CI* o = xGetMCellInfo(0, orgCell);
        uint32_t ps = 0, pe = 0;
        if (o == nullptr || o->i16M_VOBI_SRPN != c->i16M_VOBI_SRPN ||
            !xConvertMCellFrameToPTM(0, orgCell, start, &ps, false) ||
            !xConvertMCellFrameToPTM(0, orgCell, end, &pe, false)) {
            VMGI_FAILED();
            return 0;
        }
        if (pe < c->C_V_S_PTM.base || ps > c->C_V_E_PTM.base)
            return 1;
        *first = xConvertMCellPTMToFrame(pgc, cell, ps > c->C_V_S_PTM.base ? ps : c->C_V_S_PTM.base);
        *last = xConvertMCellPTMToFrame(pgc, cell, pe < c->C_V_E_PTM.base ? pe : c->C_V_E_PTM.base);
        return 1;
    }
    const S_CI* c = xGetSCellInfo(pgc, cell);
    const S_CI* o = xGetSCellInfo(0, orgCell);
    if (c == nullptr || o == nullptr || o->i16S_VOGI_SRPN != c->i16S_VOGI_SRPN) {
        VMGI_FAILED();
        return 0;
    }
    const int es = o->byS_S_VOB_ENTN + start - 1;
    const int ee = o->byS_S_VOB_ENTN + end - 1;
    if (ee < c->byS_S_VOB_ENTN || es > c->byS_E_VOB_ENTN)
        return 1;
    *first = (es > c->byS_S_VOB_ENTN ? es : c->byS_S_VOB_ENTN) - c->byS_S_VOB_ENTN + 1;
    *last = (ee < c->byS_E_VOB_ENTN ? ee : c->byS_E_VOB_ENTN) - c->byS_S_VOB_ENTN + 1;
    return 1;
}

// ---- playlists ---------------------------------------------------------------------------------

int CRTR_VMGI::ABDelPL(int pl, int a, int fa, int b, int fb)
{
    if (xRefusesPlaylistEdit(__LINE__, __func__))
        return 0;
    const int g = GetPLPGCNo(pl);
    int cells = 0, movie = 0, still = 0, inside = 0, eps = 0;
    if (b < a || xGetPGCI(g) == nullptr || !xGetUDPGCTotalCellNs(&cells, &movie, &still) ||
        !xGetDelPGCEPNo(g, a, fa, b, fb, &inside) || !xGetPGCEPNs(g, &eps)) {
        VMGI_FAILED();
        return 0;
    }
    if (eps - inside >= xGetPLEPLimit()) {
        VMGI_FAILED();
        return kRefusedEPLimit;
    }
    const int movieLimit = xGetMovieCellLimit();
    const int stillLimit = xGetStillCellLimit();
    const int cellLimit = xLimitOf(kDefaultUDCells, kLimitUDCells);
    if (a == b && (fb < fa || movie > movieLimit || still > stillLimit || cells > cellLimit)) {
        VMGI_FAILED();
        return 0;
    }
    int mode = 0;
    if (!xABDelCase(g, a, fa, b, fb, &mode)) {
        VMGI_FAILED();
        return 0;
    }
    // Where the playlist's picture lies against the stretch: inside, after it
    // (kept, by its time or still entry), or before it.
    int picCell = 0, picFrame = 0;
    uint8_t picType = 0;
    if (!GetPLRepPict(pl, &picCell, &picType, &picFrame)) {
        VMGI_FAILED();
        return 0;
    }
    const bool picInside = picCell != 0 && (picCell > a || (picCell == a && picFrame >= fa)) &&
                           (picCell < b || (picCell == b && picFrame <= fb));
    const bool picAfter = picCell != 0 && (picCell > b || (picCell == b && picFrame > fb));
    uint32_t picAt = 0;
    if (picAfter) {
        if (xGetCellType(g, picCell) == DVR_CELL_MOVIE)
            xConvertMCellFrameToPTM(g, picCell, picFrame, &picAt, false);
        else if (const S_CI* s = xGetSCellInfo(g, picCell))
            picAt = uint32_t(s->byS_S_VOB_ENTN + picFrame - 1);
    }
    int moved = 0;
    bool done = true;
    switch (mode) {
    case 0:
        moved = -(b - a + 1);
        done = xDelPGLCells(g, a, b);
        if (done && xGetPGCI(g)->i16CI_SRP_Ns == 0) {
            if (!xDelPL(pl)) {
                VMGI_FAILED();
                return 0;
            }
            return 1;
        }
        break;
    case 1:
        if (a == b) {
            const bool full = xGetCellType(g, a) == DVR_CELL_MOVIE ? movie >= movieLimit : still >= stillLimit;
            if (cells >= cellLimit || full) {
                VMGI_FAILED();
                return 0;
            }
            moved = 1;
            done = xABDelPGL_NoBnd_OneCell(g, a, fa, fb) && AddPLEP(pl, a + 1, 1) != 0;
        } else {
            moved = -(b - a - 1);
            done = xABDelPGL_NoBnd_Cells(g, a, fa, b, fb) && (b - a < 2 || xDelPGLCells(g, a + 1, b - 1)) &&
                   AddPLEP(pl, a + 1, 1) != 0;
        }
        break;
    case 2:
        moved = -(b - a);
        done = xABDelPGL_1BndSet1stCell(g, a, fa, b, fb) && (b == a || xDelPGLCells(g, a + 1, b));
        break;
    default:
        moved = -(b - a);
        done = xABDelPGL_1BndSetLastCell(g, a, fa, b, fb) && (b == a || xDelPGLCells(g, a, b - 1)) &&
               AddPLEP(pl, a, 1) != 0;
        break;
    }
    if (!done) {
        VMGI_FAILED();
        return 0;
    }
    if (picInside && !SetPLRepPict(pl, 1, 1)) {
        VMGI_FAILED();
        return 0;
    }
    if (picAfter) {
        // The cell that holds the picture now, and its frame there.
        const int cell = picCell + moved;
        int frame = picFrame;
        if (xGetCellType(g, cell) == DVR_CELL_MOVIE)
            frame = xConvertMCellPTMToFrame(g, cell, picAt);
        else if (const S_CI* s = xGetSCellInfo(g, cell))
            frame = int(picAt) - s->byS_S_VOB_ENTN + 1;
        if (!SetPLRepPict(pl, cell, frame)) {
            VMGI_FAILED();
            return 0;
        }
    }
    if (!xSetPLType(pl)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// ---- the original PGC --------------------------------------------------------------------------

int CRTR_VMGI::xABDelOrgPG(int mode, int pg, int a, int fa, int b, int fb)
{
    int discAction = 0, pgAction = 0, whole = 0, wholePG = 0;
    int discPG = 0, discCell = 0, discFrame = 0, pgCell = 0, pgFrame = 0;
    uint8_t type = 0;
    DVR_DATE_TIME when{};
    if (!m_bLivePause) {
        if (!xCheck_Disc_PG_RepPict(false, mode, pg, a, fa, b, fb, &discAction, &whole) ||
            !xCheck_Disc_PG_RepPict(true, mode, pg, a, fa, b, fb, &pgAction, &wholePG) ||
            (discAction > 0 && !GetDiscRepPict(&discPG, &discCell, &type, &discFrame, &when)) ||
            (pgAction > 0 && !GetOrgPGRepPict(pg, &pgCell, &type, &pgFrame))) {
            VMGI_FAILED();
            return 0;
        }
    }
    int r = 0;
    bool done = true;
    // The first program after the stretch's: pg + 1, or pg once pg went.
    int next = pg + 1;
    switch (mode) {
    case 0:
        r = b - a + 1;
        done = xDelPGLCells(0, a, b);
        if (done && xGetPGI(pg) != nullptr && xGetPGI(pg)->i16C_Ns == 0) {
            done = xDelPG(pg);
            next = pg;
        }
        break;
    case 1:
        if (a == b) {
            r = -1;
            done = xABDelPGL_NoBnd_OneCell(0, a, fa, fb);
            if (done)
                ++xGetPGI(pg)->i16C_Ns;
            done = done && AddOrgPGEP(a + 1, 1) != 0;
        } else {
            r = b - a - 1;
            done = xABDelPGL_NoBnd_Cells(0, a, fa, b, fb) && (b - a < 2 || xDelPGLCells(0, a + 1, b - 1)) &&
                   AddOrgPGEP(a + 1, 1) != 0;
        }
        break;
    case 2:
        r = b - a;
        done = xABDelPGL_1BndSet1stCell(0, a, fa, b, fb) && (b == a || xDelPGLCells(0, a + 1, b));
        break;
    case 3:
        r = b - a;
        done = xABDelPGL_1BndSetLastCell(0, a, fa, b, fb) && (b == a || xDelPGLCells(0, a, b - 1)) &&
               AddOrgPGEP(a, 1) != 0;
        break;
    default:
        done = false;
        break;
    }
    if (!done) {
        VMGI_FAILED();
        return 0;
    }
    if (m_bLivePause)
        return 1;
    if (!xResetOtherPGRepPict(r, next - 1) ||
        (discAction > 0 && !xReset_Disc_PG_KFrame(false, discAction, pg, discCell, discFrame, whole, r, fb)) ||
        (pgAction > 0 && !xReset_Disc_PG_KFrame(true, pgAction, pg, pgCell, pgFrame, wholePG, r, fb))) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::xABDelRunEndingAt(int mode, int a, int fa, int b, int fb, int end, KindRun* run)
{
    const int type = xGetCellType(0, end);
    if (type < 0)
        return 0;
    int start = end;
    while (start > a && xGetCellType(0, start - 1) == type)
        --start;
    *run = KindRun{type, 0, start, start == a ? fa : 1, end, fb};
    if (end != b && !GetCellFrameNs(0, end, 0, &run->fb, nullptr))
        return 0;
    const bool startsInside = (mode == 1 || mode == 2) && start == a;
    const bool endsInside = (mode == 1 || mode == 3) && end == b;
    run->mode = startsInside ? (endsInside ? 1 : 2) : (endsInside ? 3 : 0);
    return 1;
}

bool CRTR_VMGI::xPLCellShowsOrgVob(int pgc, int cell, int org)
{
    const int type = xGetCellType(0, org);
    if (xGetCellType(pgc, cell) != type)
        return false;
    return type == DVR_CELL_MOVIE ? xGetMCellInfo(pgc, cell)->i16M_VOBI_SRPN == xGetMCellInfo(0, org)->i16M_VOBI_SRPN
                                  : xGetSCellInfo(pgc, cell)->i16S_VOGI_SRPN == xGetSCellInfo(0, org)->i16S_VOGI_SRPN;
}

int CRTR_VMGI::xABDelRunRange(const KindRun& run, int* first, int* sectors)
{
    return run.type == DVR_CELL_MOVIE ? xABDelMVOBRange(run.mode, run.a, run.fa, run.b, run.fb, first, sectors)
                                      : xABDelSVOGRange(run.mode, run.a, run.fa, run.b, run.fb, first, sectors);
}

int CRTR_VMGI::xABDelPGRun(int pg, const KindRun& run, const int32_t (*records)[2], DVR_VRO_CUT* cut)
{
    const bool movie = run.type == DVR_CELL_MOVIE;
    int first = 0, sectors = 0;
    *cut = DVR_VRO_CUT{};
    if (!xABDelRunRange(run, &first, &sectors)) {
        VMGI_FAILED();
        return 0;
    }
    // The playlists, each from its last cell down.
    for (int o = run.a; o <= run.b; ++o) {
        const int32_t* record = records[o - run.a];
        for (int pl = GetPLNs(); pl >= 1; --pl) {
            const int g = GetPLPGCNo(pl);
            for (int c = xGetPGCI(g) != nullptr ? xGetPGCI(g)->i16CI_SRP_Ns : 0; c >= 1; --c) {
                if (!xPLCellShowsOrgVob(g, c, o))
                    continue;
                int s = 0, e = 0;
                if (!xABDelPG_CheckUDPGCDelRange(g, c, o, record[0], record[1], &s, &e) ||
                    (s != 0 && e != 0 && ABDelPL(pl, c, s, c, e) != 1)) {
                    VMGI_FAILED();
                    return 0;
                }
                // A playlist whose last cell went is gone.
                if (GetPLPGCNo(pl) != g || xGetPGCI(g) == nullptr)
                    break;
            }
        }
    }
    // In live pause the movie VOBs behind keep their addresses.
    int cutFirst = 0, cutLast = 0;
    const int vobLevel = movie ? xABDelMVOB(run.mode, run.a, run.fa, run.b, run.fb, &cutFirst, &cutLast)
                               : xABDelSVOG(run.mode, run.a, run.fa, run.b, run.fb, &cutFirst, &cutLast);
    if (!vobLevel || (!(movie && m_bLivePause) && (cutFirst != first || cutLast != first + sectors - 1)) ||
        !xABDelOrgPG(run.mode, pg, run.a, run.fa, run.b, run.fb)) {
        VMGI_FAILED();
        return 0;
    }
    // The data goes once the tables that no longer show it are stored.
    if (!m_bLivePause && sectors > 0)
        *cut = DVR_VRO_CUT{uint32_t(movie ? kMovieVro : kStillVro), first, sectors};
    return 1;
}

// The VRO data that a run's VOB-level deletion will cut can be cut: its file
// is open, holds the whole range and lies on a file system that cuts in
// place (UDF); the tables are stored before the cut, so a disc that never
// cuts must refuse the edit before anything changes.
bool CRTR_VMGI::xABDelRunCutFits(const KindRun& run, int first, int sectors)
{
    if (m_bLivePause || sectors == 0)
        return true;
    const bool movie = run.type == DVR_CELL_MOVIE;
    VLDVD_FILE* vro = movie ? m_pMovieVro : m_pStillVro;
    if (vro == nullptr || GetDiscType() == DVR_DISC_OPTICAL || int64_t(first) + sectors > int64_t(VLDVDFileSize(vro)))
        return false;
    char* dir = xDupDiscPath();
    const std::string path = std::string(dir != nullptr ? dir : "") + "/" + (movie ? "VR_MOVIE.VRO" : "VR_STILL.VRO");
    free(dir);
    struct statfs fs {};
    if (board_statfs(path.c_str(), &fs) != 0 || fs.f_type != BOARD_FS_TYPE_UDF) {
        printf("[%s:%d]:%s()- %s is not on a file system that cuts\n", "rtr_vmgi", __LINE__, __func__, path.c_str());
        return false;
    }
    return true;
}

int CRTR_VMGI::xABDelPGCommit(const DVR_VRO_CUT* cuts, int count, bool failed)
{
    bool stored = false;
    const bool folder = GetDiscType() == DVR_DISC_OTHER_TREE;
    // A folder's edit that failed, or whose tables did not reach storage,
    // goes back to the stored tables; the working file's tables changed in
    // place, so the data they no longer show goes.
    if (failed && folder) {
        xReloadTables();
        return 0;
    }
    const int committed = xCommitCuts(cuts, count, &stored);
    if (!committed && !stored && folder)
        xReloadTables();
    return committed && !failed ? 1 : 0;
}

int CRTR_VMGI::ABDelPG(int pg, int a, int fa, int b, int fb, int minLength)
{
    COsalMutexGuard guard(&m_oLock);
    // Cuts an earlier edit could not make come first: they move the data.
    if (!xFinishPendingCut()) {
        VMGI_FAILED();
        return 0;
    }
    const PGI* program = xGetPGI(pg);
    const PGCI* org = xGetPGCI(0);
    if (program == nullptr || org == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    if (program->byPG_TY & kProgramProtected) {
        VMGI_FAILED();
        return kRefusedProtected;
    }
    if (!m_bLivePause) {
        if (b < a) {
            VMGI_FAILED();
            return 0;
        }
        if (a == b && fb - fa < kMinStretchFrames && minLength == 1) {
            VMGI_FAILED();
            return kRefusedTooShort;
        }
    }
    int udCells = 0, udMovie = 0, udStill = 0, lastFrame = 0;
    if (!xGetUDPGCTotalCellNs(&udCells, &udMovie, &udStill) || !GetCellFrameNs(0, b, 0, &lastFrame, nullptr)) {
        VMGI_FAILED();
        return 0;
    }
    if (a == 1 && fa == 1 && b == org->i16CI_SRP_Ns && fb == lastFrame) {
        if (xDeleteAllTitles() != 1) {
            VMGI_FAILED();
            return 0;
        }
        return 1;
    }
    int orgMovie = 0, orgStill = 0, mode = 0;
    GetPGCCellTypeNs(0, &orgMovie, &orgStill);
    // One record per original cell a..b.
    const int count = b - a + 1;
    const std::unique_ptr<int32_t[][2]> records(count > 0 ? new (std::nothrow) int32_t[count][2]() : nullptr);
    if (records == nullptr || !xABDelPG_SetDelCellFrame(a, fa, b, fb, &mode, records.get())) {
        VMGI_FAILED();
        return 0;
    }
    const int movieLimit = xGetMovieCellLimit();
    const int stillLimit = xGetStillCellLimit();
    if (a == b && mode != 0 &&
        (xGetCellType(0, a) == DVR_CELL_MOVIE ? orgMovie >= movieLimit : orgStill >= stillLimit)) {
        VMGI_FAILED();
        return kRefusedCellLimit;
    }
    // Check pass: what every playlist cell the stretch covers will become,
    // against the cell limits and its playlist's entry-point limit.
    const int epLimit = xGetPLEPLimit();
    // Cells cut in two need a body slot each on the hard disk.
    int splits = a == b && mode == 1 ? 1 : 0;
    for (int o = a; o <= b; ++o) {
        const int orgType = xGetCellType(0, o);
        for (int pl = GetPLNs(); pl >= 1; --pl) {
            const int g = GetPLPGCNo(pl);
            const PGCI* r = xGetPGCI(g);
            for (int c = 1; r != nullptr && c <= r->i16CI_SRP_Ns; ++c) {
                if (!xPLCellShowsOrgVob(g, c, o))
                    continue;
                int s = 0, e = 0, startClass = 0, endClass = 0, inside = 0, eps = 0;
                if (!xABDelPG_CheckUDPGCDelRange(g, c, o, records[o - a][0], records[o - a][1], &s, &e)) {
                    VMGI_FAILED();
                    return 0;
                }
                if (s == 0 || e == 0)
                    continue;
                if (!xCheckCellFrameNs(g, c, s, &startClass) || !xCheckEndCellFrameNs(g, c, e, &endClass) ||
                    startClass == 0 || endClass == 0 || !xGetDelPGCEPNo(g, c, s, c, e, &inside) ||
                    !xGetPGCEPNs(g, &eps)) {
                    VMGI_FAILED();
                    return 0;
                }
                int& total = orgType == DVR_CELL_MOVIE ? udMovie : udStill;
                if (startClass == kAtCellStart && endClass == kAtCellEnd) {
                    --total;
                } else if (startClass != kAtCellStart && endClass != kAtCellEnd) {
                    ++total;
                    ++splits;
                }
                if (udMovie > movieLimit || udStill > stillLimit) {
                    VMGI_FAILED();
                    return kRefusedCellLimit;
                }
                if (eps - inside >= epLimit) {
                    VMGI_FAILED();
                    return kRefusedEPLimit;
                }
            }
        }
    }
    if (!xHasCellSlots(splits)) {
        VMGI_FAILED();
        return 0;
    }
    // Every run's VOB-level bounds, and that its data can be cut, are found
    // before anything changes.
    int cutRuns = 0;
    for (int end = b; end >= a;) {
        KindRun run{};
        int first = 0, sectors = 0;
        if (!xABDelRunEndingAt(mode, a, fa, b, fb, end, &run) || !xABDelRunRange(run, &first, &sectors) ||
            !xABDelRunCutFits(run, first, sectors)) {
            VMGI_FAILED();
            return 0;
        }
        cutRuns += !m_bLivePause && sectors > 0;
        end = run.a - 1;
    }
    if (cutRuns > DVR_PENDING_CUT_RANGES || (cutRuns > 0 && dvrIfoPendingCut(m_pIfoHandle) == nullptr)) {
        VMGI_FAILED();
        return 0;
    }
    // Each run of cells of one kind, from the last to the first, leaves the
    // tables; its data, at higher sectors than the next run's, is cut after
    // the tables that no longer show any of it are stored (xCommitCuts), so
    // that whatever storage call fails, the stored tables describe the files.
    DVR_VRO_CUT cuts[DVR_PENDING_CUT_RANGES] = {};
    int cutCount = 0;
    for (int end = b; end >= a;) {
        KindRun run{};
        DVR_VRO_CUT cut{};
        if (!xABDelRunEndingAt(mode, a, fa, b, fb, end, &run) || !xABDelPGRun(pg, run, &records[run.a - a], &cut)) {
            xABDelPGCommit(cuts, cutCount, true);
            VMGI_FAILED();
            return 0;
        }
        if (cut.count > 0)
            cuts[cutCount++] = cut;
        end = run.a - 1;
    }
    if (!xABDelPGCommit(cuts, cutCount, false)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}
