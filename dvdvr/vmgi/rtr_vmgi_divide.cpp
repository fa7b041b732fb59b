// Dividing and combining programs and playlists, and the disc's
// representative picture, which divisions and deletions move along.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "dvdfile/dvr_ifo_slots.h"
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

using namespace vmgi;

namespace {

// A movie picture of the disc is never before frame 3 of its cell.
constexpr int kFirstPictureFrame = 3;

// Programs a combination joins at least.
constexpr int kMinCombined = 2;

// Limits of the original chain off the hard disk, and the indexes of the
// hard disk's own.
constexpr int kMaxPrograms = 99;
constexpr int kMaxOrgCells = 1998;
constexpr uint8_t kHddProgramsLimit = 7;
constexpr uint8_t kHddOrgCellsLimit = 2;
constexpr uint8_t kEPAreaBytesLimit = 18;
constexpr int kMaxPlaylists = 99;
constexpr uint8_t kHddPlaylistsLimit = 8;
// A playlist shorter than this is not divided.
constexpr int kMinDividedSeconds = 2;
constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerMinute = 60;
constexpr size_t kEPTextBytes = 128;


}  // namespace

int CRTR_VMGI::SetDiscRepPict(int pg, int cell, int frame)
{
    auto* mat = m_pIfoHandle != nullptr ? dvrIfoPtr<VMGI_MAT>(m_pIfoHandle->pVMGI_MAT) : nullptr;
    if (mat == nullptr || xGetPGI(pg) == nullptr || cell < 1 || cell > GetOrgPGTotalCellNs() ||
        !xCheckPGCellNo(pg, cell))
        return 0;
    uint8_t type = 0;
    if (GetCellType(0, cell, &type) && type == DVR_CELL_MOVIE && frame < kFirstPictureFrame)
        frame = kFirstPictureFrame;
    // The position first: a frame past the cell's end leaves the record.
    uint8_t position[sizeof mat->DISC_REP_PICI.PTM] = {};
    if (!xRepPictPosition(0, cell, frame, position))
        return 0;
    DVR_MRKI& m = mat->DISC_REP_PICI;
    m.byPGCN = 0;
    m.i16PGN = static_cast<uint16_t>(pg);
    m.i16CN = static_cast<uint16_t>(cell);
    memcpy(m.PTM, position, sizeof position);
    xPackCurrentDateTime(m.MRK_TM);
    return 1;
}

int CRTR_VMGI::CombinePG(int pg, int count)
{
    PGCI* org = xGetPGCI(0);
    if (org == nullptr || count < kMinCombined || pg < 1 || pg + count - 1 > org->i16PG_Ns) {
        VMGI_FAILED();
        return 0;
    }
    int discPG = 0, discCell = 0, discFrame = 0;
    uint8_t discType = 0;
    DVR_DATE_TIME dt{};
    if (!GetDiscRepPict(&discPG, &discCell, &discType, &discFrame, &dt)) {
        VMGI_FAILED();
        return 0;
    }
    if (discCell > 0 && discPG > pg)
        discPG = discPG < pg + count ? pg : discPG - count + 1;
    auto* pgi = dvrIfoPtr<PGI>(org->pPGI);
    const int programs = org->i16PG_Ns;
    int cells = 0;
    for (int i = pg; i < pg + count; ++i)
        cells += pgi[i - 1].i16C_Ns;
    pgi[pg - 1].i16C_Ns = static_cast<uint16_t>(cells);
    // The programs behind the joined ones move down; the freed entries at the
    // end are cleared, with no picture.
    memmove(&pgi[pg], &pgi[pg + count - 1], size_t(programs - (pg + count - 1)) * sizeof(PGI));
    for (int i = programs - count + 1; i < programs; ++i) {
        memset(&pgi[i], 0, sizeof(PGI));
        memset(&pgi[i].i16REP_CN, 0xFF, sizeof(PGI) - offsetof(PGI, i16REP_CN));
    }
    org->i16PG_Ns = static_cast<uint16_t>(programs - count + 1);
    if (discCell > 0 && !SetDiscRepPict(discPG, discCell, discFrame)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// ---- dividing a program ---------------------------------------------------------------------------

// A new entry-point list of `count` entries for cell `cell` of chain `pgc`:
// the cell's area of the working file (original chain on the hard disk) or
// a heap block. Null when there is no room.
void* CRTR_VMGI::xNewEPList(int pgc, int cell, int count, size_t size)
{
    if (xInWorkingFile() && pgc == 0) {
        auto* area = dvrIfoPtr<uint8_t>(dvrIfoGetMMapTableSA(m_pIfoHandle, TY_MAP_C_EPI, uint16_t(cell)));
        const size_t bytes = size_t(GetVmgiMaxNs(kEPAreaBytesLimit));
        if (area == nullptr || size_t(count) * size > bytes)
            return nullptr;
        memset(area, 0, bytes);
        return area;
    }
    return count > 0 ? dvrIfoAlloc(size_t(count) * size) : nullptr;
}

// Cell `cell` keeps its first `keep` of `count` entry points: on the heap an
// exact block (none for 0), in the working file the same area with the
// rest cleared.
template <typename Ep>
int CRTR_VMGI::xKeepEPs(int pgc, uint32_t* list, uint16_t* count, int keep)
{
    Ep* eps = dvrIfoPtr<Ep>(*list);
    if (xInWorkingFile() && pgc == 0) {
        if (eps != nullptr)
            memset(&eps[keep], 0, size_t(*count - keep) * sizeof(Ep));
        *count = uint16_t(keep);
        return 1;
    }
    Ep* kept = keep > 0 ? static_cast<Ep*>(dvrIfoAlloc(size_t(keep) * sizeof(Ep))) : nullptr;
    if (keep > 0 && kept == nullptr)
        return 0;
    if (keep > 0)
        memcpy(kept, eps, size_t(keep) * sizeof(Ep));
    dvrIfoFree(eps);
    *list = dvrIfoAddr(kept);
    *count = uint16_t(keep);
    return 1;
}

// The entry points of `count` in `eps` from the first at or after `at` go
// to the new cell's list, behind a new one at `at` unless one is exactly
// there; the old cell keeps those before.
template <typename Ep, typename Pos, typename Make>
int CRTR_VMGI::xSplitEPs(int pgc, int newCell, uint32_t* oldList, uint16_t* oldCount, uint32_t* newList,
                         uint16_t* newCount, Pos pos, uint32_t at, Make make)
{
    Ep* eps = dvrIfoPtr<Ep>(*oldList);
    const int count = eps != nullptr ? *oldCount : 0;
    int k = 0;
    while (k < count && pos(eps[k]) < at)
        ++k;
    const bool exact = k < count && pos(eps[k]) == at;
    const int made = count - k + (exact ? 0 : 1);
    auto* list = static_cast<Ep*>(xNewEPList(pgc, newCell, made, sizeof(Ep)));
    if (list == nullptr)
        return 0;
    int i = 0;
    if (!exact)
        list[i++] = make(at);
    if (count > k)
        memcpy(&list[i], &eps[k], size_t(count - k) * sizeof(Ep));
    *newList = dvrIfoAddr(list);
    *newCount = uint16_t(made);
    return xKeepEPs<Ep>(pgc, oldList, oldCount, k);
}

int CRTR_VMGI::xDivideCell(int pgc, int cell, int at)
{
    const int type = xGetCellType(pgc, cell);
    if (type < 0 || at < 2 || !xInsertPGL_Cell(pgc, cell + 1, uint8_t(type))) {
        VMGI_FAILED();
        return 0;
    }
    CI_SRP* first = xGetPGCCellEntry(pgc, cell);
    CI_SRP* second = xGetPGCCellEntry(pgc, cell + 1);
    memcpy(second->C_TY, first->C_TY, sizeof first->C_TY);
    const size_t size = type == DVR_CELL_MOVIE ? sizeof(M_CI) : sizeof(S_CI);
    void* body = xNewCellBody(pgc, cell + 1, size);
    if (body == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    memcpy(body, dvrIfoPtr<void>(first->pCI), size);
    if (type == DVR_CELL_MOVIE) {
        auto* a = dvrIfoPtr<M_CI>(first->pCI);
        auto* b = static_cast<M_CI*>(body);
        uint32_t point = 0;
        // The packed records' fields pass through locals.
        uint32_t aList = a->pM_C_EPI, bList = 0;
        uint16_t aCount = a->i16C_EPI_Ns, bCount = 0;
        if (!xConvertMCellFrameToPTM(pgc, cell, at, &point, false) ||
            !xSplitEPs<M_C_EPI>(
                pgc, cell + 1, &aList, &aCount, &bList, &bCount, [](const M_C_EPI& e) { return e.EP_PTM.base; },
                point, [](uint32_t p) { M_C_EPI e{}; e.EP_PTM.base = p; return e; })) {
            VMGI_FAILED();
            return 0;
        }
        a->pM_C_EPI = aList;
        a->i16C_EPI_Ns = aCount;
        b->pM_C_EPI = bList;
        b->i16C_EPI_Ns = bCount;
        b->C_V_S_PTM.base = point;
        a->C_V_E_PTM.base = point;
        return 1;
    }
    auto* a = dvrIfoPtr<S_CI>(first->pCI);
    auto* b = static_cast<S_CI*>(body);
    uint32_t aList = a->pS_C_EPI, bList = 0;
    uint16_t aCount = a->i16C_EPI_Ns, bCount = 0;
    if (at > a->byS_E_VOB_ENTN ||
        !xSplitEPs<S_C_EPI>(
            pgc, cell + 1, &aList, &aCount, &bList, &bCount, [](const S_C_EPI& e) { return uint32_t(e.byS_VOB_ENTN); },
            uint32_t(at), [](uint32_t n) { S_C_EPI e{}; e.byS_VOB_ENTN = uint8_t(n); return e; })) {
        VMGI_FAILED();
        return 0;
    }
    a->pS_C_EPI = aList;
    a->i16C_EPI_Ns = aCount;
    b->pS_C_EPI = bList;
    b->i16C_EPI_Ns = bCount;
    // The parts meet at the point, the first ending before it; a program
    // division then gives the second part a group of its own.
    b->byS_S_VOB_ENTN = uint8_t(at);
    a->byS_E_VOB_ENTN = uint8_t(at - 1);
    return 1;
}

int CRTR_VMGI::xDividePG(int pg, int cell, int frame)
{
    PGCI* org = xGetPGCI(0);
    const int first = GetOrgPGFirstCellNo(pg);
    if (org == nullptr || xGetPGI(pg) == nullptr || org->i16PG_Ns >= xGetPGIRoom() ||
        (frame >= 2 && !xDivideCell(0, cell, frame))) {
        VMGI_FAILED();
        return 0;
    }
    auto* pgi = dvrIfoPtr<PGI>(org->pPGI);
    const int programs = org->i16PG_Ns;
    const int k = cell - first + 1;
    const int cells = pgi[pg - 1].i16C_Ns + (frame >= 2 ? 1 : 0);
    memmove(&pgi[pg], &pgi[pg - 1], size_t(programs - pg + 1) * sizeof(PGI));
    pgi[pg].i16C_Ns = uint16_t(cells - (frame >= 2 ? k : k - 1));
    pgi[pg - 1].i16C_Ns = uint16_t(frame >= 2 ? k : k - 1);
    org->i16PG_Ns = uint16_t(programs + 1);
    for (int p = pg + 1; frame >= 2 && p <= programs + 1; ++p) {
        if (pgi[p - 1].i16REP_CN != kNoRepPicture)
            ++pgi[p - 1].i16REP_CN;
    }
    return 1;
}

int CRTR_VMGI::xDividePG_DivideMVOB(int cell, int vobi, int vobu, int frame)
{
    VobuTablesChange vobuChange(this);
    M_VOBI* v = xGetMVOBI(vobi);
    if (v == nullptr || vobu < 2 || vobu > v->i16VOBU_ENT_Ns || !xInsert_M_VOBI(vobi + 1)) {
        VMGI_FAILED();
        return 0;
    }
    v = xGetMVOBI(vobi);
    M_VOBI* w = xGetMVOBI(vobi + 1);
    const int vobus = v->i16VOBU_ENT_Ns;
    const int moved = vobus - vobu + 1;
    auto* list = dvrIfoPtr<VOBU_ENT>(v->pVOBU_ENT);
    // The moved VOBU entries: the new VOB's slot, or an exact heap block
    // beside the kept ones.
    VOBU_ENT* to = nullptr;
    if (xInWorkingFile())
        to = dvrIfoPtr<VOBU_ENT>(dvrIfoGetMMapTableSA(m_pIfoHandle, TY_MAP_VOBU_ENT, uint16_t(vobi + 1)));
    else
        to = static_cast<VOBU_ENT*>(dvrIfoAlloc(size_t(moved) * sizeof(VOBU_ENT)));
    VOBU_ENT* kept = xInWorkingFile() ? list : static_cast<VOBU_ENT*>(dvrIfoAlloc(size_t(vobu - 1) * sizeof(VOBU_ENT)));
    if (to == nullptr || kept == nullptr) {
        if (!xInWorkingFile()) {
            dvrIfoFree(to);
            dvrIfoFree(kept);
        }
        VMGI_FAILED();
        return 0;
    }
    memcpy(to, &list[vobu - 1], size_t(moved) * sizeof(VOBU_ENT));
    const int keptSectors = xVOBUSectors(vobi, 1, vobu - 1);
    if (!xInWorkingFile()) {
        memcpy(kept, list, size_t(vobu - 1) * sizeof(VOBU_ENT));
        dvrIfoFree(list);
        v->pVOBU_ENT = dvrIfoAddr(kept);
    } else {
        memset(&list[vobu - 1], 0, size_t(moved) * sizeof(VOBU_ENT));
    }
    w->pVOBU_ENT = dvrIfoAddr(to);
    w->i16VOBU_ENT_Ns = uint16_t(moved);
    v->i16VOBU_ENT_Ns = uint16_t(vobu - 1);
    w->i32ADR_OFS = v->i32ADR_OFS + keptSectors;
    if (!xDivideTimeMap(vobi, vobu, keptSectors)) {
        VMGI_FAILED();
        return 0;
    }
    uint32_t point = 0;
    if (!xConvertMVOBFrameToPTM(0, cell, frame, &point)) {
        VMGI_FAILED();
        return 0;
    }
    w->VOB_V_S_PTM.base = point;
    v->VOB_V_E_PTM.base = point;
    if (!xAdvanceRecTime(w->VOB_REC_TM, &w->res_7, frame, cell)) {
        VMGI_FAILED();
        return 0;
    }
    // Playlist cells of V from the point on belong to the new VOB.
    for (int pgc = 1; xGetPGCI(pgc) != nullptr; ++pgc) {
        for (int c = 1; c <= GetCheckedPGCCellNs(pgc); ++c) {
            M_CI* ci = xGetMCellInfo(pgc, c);
            if (ci != nullptr && ci->i16M_VOBI_SRPN == vobi && ci->C_V_S_PTM.base >= point)
                ci->i16M_VOBI_SRPN = uint16_t(vobi + 1);
        }
    }
    return 1;
}

// The time-map entries of VOB `vobi` from VOBU `vobu` on go to VOB
// vobi + 1, whose VOBUs are those from `vobu` on (`keptSectors` stay with
// vobi).
int CRTR_VMGI::xDivideTimeMap(int vobi, int vobu, int keptSectors)
{
    M_VOBI* v = xGetMVOBI(vobi);
    M_VOBI* w = xGetMVOBI(vobi + 1);
    auto* tm = dvrIfoPtr<TM_ENT>(v->pTM_ENT);
    const int count = tm != nullptr ? v->i16TM_ENT_Ns : 0;
    int t = 0;
    while (t < count && tm[t].i16VOBU_ENTN < vobu)
        ++t;
    if (t == count)
        return xOne_TM_ENT(vobi + 1, true);
    const int moved = count - t;
    TM_ENT* to = xInWorkingFile()
                     ? dvrIfoPtr<TM_ENT>(dvrIfoGetMMapTableSA(m_pIfoHandle, TY_MAP_TM_ENT, uint16_t(vobi + 1)))
                     : static_cast<TM_ENT*>(dvrIfoAlloc(size_t(moved) * sizeof(TM_ENT)));
    if (to == nullptr)
        return 0;
    for (int i = 0; i < moved; ++i) {
        to[i] = tm[t + i];
        to[i].i16VOBU_ENTN = uint16_t(to[i].i16VOBU_ENTN - (vobu - 1));
        to[i].i32VOBU_ADR -= keptSectors;
    }
    w->pTM_ENT = dvrIfoAddr(to);
    w->i16TM_ENT_Ns = uint16_t(moved);
    w->i16TM_OSF = uint16_t(xVOBUFields(vobi + 1, 1, to[0].i16VOBU_ENTN - 1) + to[0].byTM_DIFF);
    if (t == 0) {
        // All entries moved: the VOB keeps the single entry {1, 0, 0}.
        if (xInWorkingFile())
            memset(&tm[1], 0, size_t(count - 1) * sizeof(TM_ENT));
        v->i16TM_OSF = 0;
        return xOne_TM_ENT(vobi, false);
    }
    // Entries 1 to t stay.
    if (xInWorkingFile()) {
        memset(&tm[t], 0, size_t(moved) * sizeof(TM_ENT));
    } else {
        auto* kept = static_cast<TM_ENT*>(dvrIfoAlloc(size_t(t) * sizeof(TM_ENT)));
        if (kept == nullptr)
            return 0;
        memcpy(kept, tm, size_t(t) * sizeof(TM_ENT));
        dvrIfoFree(tm);
        v->pTM_ENT = dvrIfoAddr(kept);
    }
    v->i16TM_ENT_Ns = uint16_t(t);
    return 1;
}

int CRTR_VMGI::DividePG(int pg, int cell, int frame)
{
    COsalMutexGuard guard(&m_oLock);
    PGCI* org = xGetPGCI(0);
    const bool hdd = xInWorkingFile();
    const int maxPrograms = hdd ? GetVmgiMaxNs(kHddProgramsLimit) : kMaxPrograms;
    if (org == nullptr || org->i16PG_Ns >= maxPrograms || pg < 1 || pg > org->i16PG_Ns) {
        VMGI_FAILED();
        return 0;
    }
    const int maxCells = hdd ? GetVmgiMaxNs(kHddOrgCellsLimit) : kMaxOrgCells;
    if (org->i16CI_SRP_Ns >= maxCells) {
        printf("[%s:%d]:%s()- nMax_ORG_C:%d <= %d\n", "rtr_vmgi", __LINE__, __func__, maxCells, org->i16CI_SRP_Ns);
        VMGI_FAILED();
        return 0;
    }
    const int type = xGetCellType(0, cell);
    int vob = 0, vobu = 0, vobFrame = frame;
    if (type == DVR_CELL_MOVIE) {
        vob = xGetCellMVOBINo(0, cell);
        uint32_t point = 0;
        int inVobu = 0;
        if (!xConvertMCellFrameToPTM(0, cell, frame, &point, false)) {
            VMGI_FAILED();
            return 0;
        }
        vobFrame = xConvertMVOBPTMToFrame(0, cell, point);
        if (!xConvertMVOBFrameToMVOBUFrameNo(vob, vobFrame, &vobu, &inVobu)) {
            VMGI_FAILED();
            return 0;
        }
        if (vobu >= xGetMVOBI(vob)->i16VOBU_ENT_Ns) {
            VMGI_FAILED();
            return 2;
        }
        // The point moves on to the first frame of the next VOBU.
        if (inVobu > 1) {
            int frames = 0;
            GetMVOBU_PB_TM(vob, vobu, &frames);
            const int d = frames - inVobu + 1;
            frame += d;
            vobFrame += d;
            ++vobu;
        }
    } else if (type == DVR_CELL_STILL) {
        vob = xGetSCellInfo(0, cell)->i16S_VOGI_SRPN;
    } else {
        VMGI_FAILED();
        return 0;
    }
    int unused = 0, pgCell = 0, pgFrame = 0, discPG = 0, discCell = 0, discFrame = 0;
    const int pgKind = xCheckKeyFrame(false, pg, cell, frame, &unused, &pgCell, &pgFrame);
    const int discKind = xCheckKeyFrame(true, pg, cell, frame, &discPG, &discCell, &discFrame);
    if (frame < 1) {
        VMGI_FAILED();
        return 0;
    }
    if (xCheckPGBnd(pg, cell, frame) != 1)
        return 1;
    // A still cell divided inside divides its group: its room is had first.
    const bool stillSplit = frame > 1 && type == DVR_CELL_STILL;
    uint32_t groupSlot = 0;
    if (stillSplit) {
        if (!xCheckDivideSVOG(vob, frame, &groupSlot)) {
            VMGI_FAILED();
            return 0;
        }
    }
    auto releaseSlot = [&] {
        if (groupSlot != 0)
            dvrResetMmapLookupTable(m_pIfoHandle, TY_MAP_S_VOB_ENT, groupSlot);
    };
    if (frame > 1 && !hdd && GetPLNs() > 0) {
        const int fits = xCheck_DividePL(cell, uint8_t(type), uint16_t(vob), vobFrame);
        if (fits > 1)
            return fits;
        if (fits != 1 || !xDividePG_DividePL(cell, uint8_t(type), uint16_t(vob), vobFrame)) {
            releaseSlot();
            VMGI_FAILED();
            return 0;
        }
    }
    if (!xDividePG(pg, cell, frame)) {
        releaseSlot();
        VMGI_FAILED();
        return 0;
    }
    if (frame > 1 && type == DVR_CELL_MOVIE) {
        if (!xDividePG_DivideMVOB(cell, vob, vobu, vobFrame)) {
            VMGI_FAILED();
            return 0;
        }
        xGetMCellInfo(0, cell + 1)->i16M_VOBI_SRPN = uint16_t(vob + 1);
    }
    if (stillSplit && !xDividePG_DivideSVOG(vob, frame, groupSlot)) {
        VMGI_FAILED();
        return 0;
    }
    bool pictures = true;
    if (pgKind >= 2)
        pictures = SetOrgPGRepPict(pg, GetOrgPGFirstCellNo(pg), kFirstPictureFrame) &&
                   SetOrgPGRepPict(pg + 1, pgCell, pgFrame);
    else if (pgKind == 1)
        pictures = SetOrgPGRepPict(pg + 1, GetOrgPGFirstCellNo(pg + 1), kFirstPictureFrame);
    if (pictures && discKind > 0)
        pictures = SetDiscRepPict(discPG, discCell, discFrame);
    if (!pictures) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// ---- still groups under a program division --------------------------------------------------------

int CRTR_VMGI::xCheckDivideSVOG(int vogi, int entry, uint32_t* slot)
{
    *slot = 0;
    const S_VOGI* g = xGetSVOGI(vogi);
    const auto* t = dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT);
    if (g == nullptr || entry < 2 || entry > g->byS_VOB_ENT_Ns || t->i16S_VOGI_SRP_Ns >= xGetSVOGIRoom())
        return 0;
    if (!xInWorkingFile())
        return 1;
    *slot = xTakeSVOGEntSlot();
    return *slot != 0 ? 1 : 0;
}

int CRTR_VMGI::xDividePG_DivideSVOG(int vogi, int entry, uint32_t slot)
{
    const S_VOGI* g = xGetSVOGI(vogi);
    const int count = g != nullptr ? g->byS_VOB_ENT_Ns : 0;
    // The new group starts where its first picture is read.
    int start = 0, audio = 0;
    if (g == nullptr || entry < 2 || entry > count || !GetSVOBEntAddr(vogi, entry, &start, &audio) ||
        !xInsert_S_VOGI(vogi + 1)) {
        VMGI_FAILED();
        return 0;
    }
    xGetSVOGI(vogi + 1)->i32S_VOG_SA = start;
    if (!xFillSVOGEntries(vogi + 1, xGetSVOBEnt(vogi, entry), count - entry + 1, slot) ||
        !xDel_VOB_ENT(vogi, entry, count)) {
        VMGI_FAILED();
        return 0;
    }
    // Every cell of the group from the point on, and a playlist picture in
    // one, counts its entries in the new group.
    const int shift = entry - 1;
    const auto* ud = dvrIfoPtr<UD_PGCIT>(m_pIfoHandle->pUD_PGCIT);
    const int pgcs = ud != nullptr ? ud->UD_PGCITI.byUD_PGCI_SRP_Ns : 0;
    for (int pgc = 0; pgc <= pgcs; ++pgc) {
        for (int c = 1; c <= GetCheckedPGCCellNs(pgc); ++c) {
            S_CI* s = xGetSCellInfo(pgc, c);
            if (s == nullptr || s->i16S_VOGI_SRPN != vogi || s->byS_S_VOB_ENTN < entry)
                continue;
            s->i16S_VOGI_SRPN = uint16_t(vogi + 1);
            s->byS_S_VOB_ENTN = uint8_t(s->byS_S_VOB_ENTN - shift);
            s->byS_E_VOB_ENTN = uint8_t(s->byS_E_VOB_ENTN - shift);
            auto* eps = dvrIfoPtr<S_C_EPI>(s->pS_C_EPI);
            for (int e = 0; eps != nullptr && e < s->i16C_EPI_Ns; ++e)
                eps[e].byS_VOB_ENTN = uint8_t(eps[e].byS_VOB_ENTN - shift);
        }
    }
    for (int pl = 1; pl <= GetPLNs(); ++pl) {
        PL_SRP* p = xGetPLSRP(pl);
        const S_CI* s = p->i16REP_CN != kNoRepPicture ? xGetSCellInfo(p->byPGCN, p->i16REP_CN) : nullptr;
        if (s != nullptr && s->i16S_VOGI_SRPN == vogi + 1 && p->REP_PTM[0] > shift)
            p->REP_PTM[0] = uint8_t(p->REP_PTM[0] - shift);
    }
    return 1;
}

// ---- playlist cells under a program division ------------------------------------------------------

// 1 when cell `cell` of chain `pgc` has an entry point at `at` (movie PTM or
// still entry), 0 when not, -1 for a cell that does not exist.
int CRTR_VMGI::xHasEPAt(int pgc, int cell, uint32_t at)
{
    if (xGetMCellInfo(pgc, cell) != nullptr) {
        uint32_t ptm = 0;
        int pos = 0;
        if (!xCmp_M_EP_Element(pgc, cell, xConvertMCellPTMToFrame(pgc, cell, at), &ptm, &pos))
            return -1;
        return pos == 0 ? 1 : 0;
    }
    if (xGetSCellInfo(pgc, cell) == nullptr)
        return -1;
    int pos = 0;
    uint8_t entry = 0;
    int k = 0;
    xGetSCellEntIdx(pgc, cell, int(at), &k);
    if (!xFindSCellEPInsertPos(pgc, cell, k, &entry, &pos))
        return -1;
    return pos == 0 ? 1 : 0;
}

// Whether playlist cell (pgc, c) of `type` and VOB (group) `vob` strictly
// holds the point `at`.
bool CRTR_VMGI::xPLCellSpans(int pgc, int c, uint8_t type, uint16_t vob, uint32_t at)
{
    if (type == DVR_CELL_MOVIE) {
        const M_CI* ci = xGetMCellInfo(pgc, c);
        return ci != nullptr && ci->i16M_VOBI_SRPN == vob && ci->C_V_S_PTM.base < at && at < ci->C_V_E_PTM.base;
    }
    const S_CI* ci = xGetSCellInfo(pgc, c);
    return ci != nullptr && ci->i16S_VOGI_SRPN == vob && ci->byS_S_VOB_ENTN < at && at <= ci->byS_E_VOB_ENTN;
}

// The split point of a program division as the playlist cells see it: the
// PTM of frame `frame` of the VOB (movie) or the still entry itself.
int CRTR_VMGI::xDivisionPoint(int cell, uint8_t type, uint16_t vob, int frame, uint32_t* at)
{
    if (type != DVR_CELL_MOVIE) {
        *at = uint32_t(frame);
        return 1;
    }
    const M_VOBI* v = xGetMVOBI(vob);
    if (v == nullptr)
        return 0;
    *at = v->VOB_V_S_PTM.base + uint32_t(frame - 1) * uint32_t(xGetCellFrameDuration(0, cell));
    return 1;
}

// Visits every playlist cell that strictly holds the point, in playlist
// and cell order (cells a division inserts start at the point and are
// passed over); false as soon as a visit is.
template <typename Visit>
bool CRTR_VMGI::xForEachPLCellOver(uint8_t type, uint16_t vob, uint32_t at, Visit visit)
{
    for (int pl = 1; pl <= GetPLNs(); ++pl) {
        const int pgc = GetPLPGCNo(pl);
        for (int c = 1; c <= GetCheckedPGCCellNs(pgc); ++c) {
            if (xPLCellSpans(pgc, c, type, vob, at) && !visit(pl, pgc, c))
                return false;
        }
    }
    return true;
}

int CRTR_VMGI::xCheck_DividePL(int cell, uint8_t type, uint16_t vob, int frame)
{
    if (GetPLNs() == 0)
        return 1;
    uint32_t at = 0;
    if (!xDivisionPoint(cell, type, vob, frame, &at)) {
        VMGI_FAILED();
        return 0;
    }
    int eps = xGetAllPLEPNs();
    if (eps > xGetPLEPLimit())
        return 2;
    int cells = 0, movie = 0, still = 0;
    if (!xGetUDPGCTotalCellNs(&cells, &movie, &still) || movie > xGetMovieCellLimit() ||
        still > xGetStillCellLimit()) {
        VMGI_FAILED();
        return 0;
    }
    const bool counted = xForEachPLCellOver(type, vob, at, [&](int, int pgc, int c) {
        ++(type == DVR_CELL_MOVIE ? movie : still);
        const int has = xHasEPAt(pgc, c, at);
        eps += has == 0 ? 1 : 0;
        return has >= 0;
    });
    if (!counted) {
        VMGI_FAILED();
        return 0;
    }
    return eps > xGetPLEPLimit() || still > xGetStillCellLimit() || movie > xGetMovieCellLimit() ? 2 : 1;
}

int CRTR_VMGI::xDividePG_DividePL(int cell, uint8_t type, uint16_t vob, int frame)
{
    uint32_t at = 0;
    if (!xDivisionPoint(cell, type, vob, frame, &at)) {
        VMGI_FAILED();
        return 0;
    }
    const bool divided = xForEachPLCellOver(type, vob, at, [&](int pl, int pgc, int c) {
        return xDividePLCell(pl, c, type == DVR_CELL_MOVIE ? xConvertMCellPTMToFrame(pgc, c, at) : int(at)) != 0;
    });
    if (!divided) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::xDividePLCell(int pl, int cell, int frame)
{
    PL_SRP* s = xGetPLSRP(pl);
    if (s == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    const int pgc = s->byPGCN;
    // Where the playlist picture stands against the point, read before the cut.
    bool moves = false;
    if (s->i16REP_CN == cell) {
        if (xGetMCellInfo(pgc, cell) != nullptr) {
            uint32_t point = 0;
            moves = xConvertMCellFrameToPTM(pgc, cell, frame, &point, false) && PtmOf(s->REP_PTM) >= point;
        } else {
            moves = s->REP_PTM[0] >= frame;
        }
    }
    if (!xDivideCell(pgc, cell, frame)) {
        VMGI_FAILED();
        return 0;
    }
    if (moves)
        ++s->i16REP_CN;
    return 1;
}

// ---- dividing a playlist ------------------------------------------------------------------------

// A copy of a cell's information for cell 1 of chain `pgc`, with its own
// entry-point list and texts.
int CRTR_VMGI::xCopyCellInfo(int fromPgc, int fromCell, int pgc, int cell)
{
    const CI_SRP* from = xGetPGCCellEntry(fromPgc, fromCell);
    const int type = xGetCellType(fromPgc, fromCell);
    const size_t size = type == DVR_CELL_MOVIE ? sizeof(M_CI) : sizeof(S_CI);
    void* body = from != nullptr ? xNewCellBody(pgc, cell, size) : nullptr;
    if (body == nullptr)
        return 0;
    memcpy(body, dvrIfoPtr<void>(from->pCI), size);
    auto copyList = [&](auto* list, uint16_t count, auto** out) {
        using Ep = std::remove_pointer_t<decltype(list)>;
        *out = nullptr;
        if (list == nullptr || count == 0)
            return true;
        auto* copy = static_cast<Ep*>(dvrIfoAlloc(size_t(count) * sizeof(Ep)));
        if (copy == nullptr)
            return false;
        memcpy(copy, list, size_t(count) * sizeof(Ep));
        for (int i = 0; i < count; ++i) {
            if (copy[i].pPRM_TXT == 0)
                continue;
            void* text = dvrIfoAlloc(kEPTextBytes);
            if (text != nullptr)
                memcpy(text, dvrIfoPtr<void>(copy[i].pPRM_TXT), kEPTextBytes);
            copy[i].pPRM_TXT = dvrIfoAddr(text);
        }
        *out = copy;
        return true;
    };
    if (type == DVR_CELL_MOVIE) {
        auto* m = static_cast<M_CI*>(body);
        M_C_EPI* copy = nullptr;
        if (!copyList(dvrIfoPtr<M_C_EPI>(m->pM_C_EPI), m->i16C_EPI_Ns, &copy))
            return 0;
        m->pM_C_EPI = dvrIfoAddr(copy);
        m->i16C_EPI_Ns = copy != nullptr ? m->i16C_EPI_Ns : 0;
        return 1;
    }
    auto* st = static_cast<S_CI*>(body);
    S_C_EPI* copy = nullptr;
    if (!copyList(dvrIfoPtr<S_C_EPI>(st->pS_C_EPI), st->i16C_EPI_Ns, &copy))
        return 0;
    st->pS_C_EPI = dvrIfoAddr(copy);
    st->i16C_EPI_Ns = copy != nullptr ? st->i16C_EPI_Ns : 0;
    return 1;
}

// Still cell `cell` of chain `pgc`: the entry points of still entry `from`
// to `to` (inclusive) removed.
int CRTR_VMGI::xDropStillEPs(int pgc, int cell, int from, int to)
{
    const S_CI* ci = xGetSCellInfo(pgc, cell);
    if (ci == nullptr)
        return 0;
    int first = 0, last = 0;
    for (int ep = 1; ep <= ci->i16C_EPI_Ns; ++ep) {
        const int entry = xGetSCellEP(pgc, cell, ep)->byS_VOB_ENTN;
        if (entry >= from && entry <= to) {
            first = first == 0 ? ep : first;
            last = ep;
        }
    }
    return first == 0 || xDelPGLCellEPs(pgc, cell, first, last);
}

// A division of playlist pl before frame `frame` of its cell `cell`, as
// its steps find it.
struct CRTR_VMGI::PLDivision {
    int pl = 0, cell = 0, frame = 0;
    int pgc = 0;           // the playlist's chain
    int cells = 0;         // the chain's cells
    bool movie = false;    // the cell is a movie cell
    bool freeOne = false;  // playlist pl gives up its entry point at the point
};

int CRTR_VMGI::DividePL(int pl, int cell, int frame)
{
    if (xRefusesPlaylistEdit(__LINE__, __func__))
        return 0;
    PLDivision d;
    d.pl = pl;
    d.cell = cell;
    d.frame = frame;
    const int checked = xCheckPLDivision(&d);
    if (checked != 1) {
        VMGI_FAILED();
        return checked;
    }
    const int room = xPLDivisionEPRoom(&d);
    if (room != 1) {
        VMGI_FAILED();
        return room;
    }
    // The playlist's picture is read while its cells are as they were.
    int repCell = 0, repFrame = 0;
    uint8_t repType = 0;
    if (!GetPLRepPict(pl, &repCell, &repType, &repFrame)) {
        VMGI_FAILED();
        return 0;
    }
    if (!xMovePLCells(d)) {
        VMGI_FAILED();
        return 0;
    }
    xCopyPLInfo(pl);
    if (!xMovePLRepPict(d, repCell, repFrame) || !xPLDivisionEPs(d)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// Whether the playlist may be divided at the point: there is room for one
// more playlist, the playlist lasts at least 2 s, and the point is a frame
// of the cell other than the playlist's first or last (nor a movie cell's
// last). 1 with d's chain, cells and kind filled in; 2 for a playlist too
// short; 0 otherwise.
int CRTR_VMGI::xCheckPLDivision(PLDivision* d)
{
    const bool hdd = xInWorkingFile();
    const int plLimit = hdd ? GetVmgiMaxNs(kHddPlaylistsLimit) : kMaxPlaylists;
    const int plCount = GetPLNs();
    if (plCount >= plLimit || d->pl < 1 || d->pl > plCount)
        return 0;
    int h = 0, m = 0, sec = 0, fr = 0;
    if (!GetPLLength(d->pl, &h, &m, &sec, &fr))
        return 0;
    if (h * kSecondsPerHour + m * kSecondsPerMinute + sec < kMinDividedSeconds)
        return 2;
    d->pgc = GetPLPGCNo(d->pl);
    d->cells = GetCheckedPGCCellNs(d->pgc);
    int frames = 0;
    if (d->cell < 1 || d->cell > d->cells || !GetCellFrameNs(d->pgc, d->cell, 0, &frames, nullptr))
        return 0;
    d->movie = xGetCellType(d->pgc, d->cell) == DVR_CELL_MOVIE;
    const int frame = d->frame;
    if (frames < 1 || frames < frame || frame < 1 || (d->cell == 1 && frame == 1) ||
        (d->cell == d->cells && frame == frames) || (d->movie && frame == frames))
        return 0;
    return 1;
}

// Entry points at their limit: only a division at an entry point, whose
// duplicate is then given up (d->freeOne), stays within it. 1 when the
// division fits, 2 when it would pass the limit, 0 when the point's entry
// points cannot be looked up.
int CRTR_VMGI::xPLDivisionEPRoom(PLDivision* d)
{
    const int epLimit = xGetPLEPLimit();
    const int eps = xGetAllPLEPNs();
    if (eps > epLimit)
        return 2;
    if (eps < epLimit)
        return 1;
    int pos = -1;
    if (d->movie) {
        uint32_t ptm = 0;
        if (!xCmp_M_EP_Element(d->pgc, d->cell, d->frame, &ptm, &pos))
            return 0;
    } else {
        uint8_t entry = 0;
        if (!xFindSCellEPInsertPos(d->pgc, d->cell, d->frame, &entry, &pos))
            return 0;
    }
    if (pos != 0)
        return 2;
    d->freeOne = true;
    return 1;
}

// The cells from the point on go to a new playlist pl + 1 with a chain of
// its own. A point inside the cell leaves the cell in both: the new
// playlist's copy starts at the point, playlist pl's ends before it.
int CRTR_VMGI::xMovePLCells(const PLDivision& d)
{
    const auto* ud = dvrIfoPtr<UD_PGCIT>(m_pIfoHandle->pUD_PGCIT);
    const int newPgc = (ud != nullptr ? ud->UD_PGCITI.byUD_PGCI_SRP_Ns : 0) + 1;
    const int moved = d.cells - d.cell + 1;
    if (!xInsert_UD_PGC(newPgc, 0, uint16_t(moved)) || !xInsert_PL(d.pl + 1, newPgc))
        return 0;
    PGCI* from = xGetPGCI(d.pgc);
    PGCI* to = xGetPGCI(newPgc);
    auto* list = dvrIfoPtr<CI_SRP>(from->pCI_SRP);
    auto* movedList = static_cast<CI_SRP*>(dvrIfoAlloc(size_t(moved) * sizeof(CI_SRP)));
    const int keep = d.frame == 1 ? d.cell - 1 : d.cell;
    auto* kept = keep > 0 ? static_cast<CI_SRP*>(dvrIfoAlloc(size_t(keep) * sizeof(CI_SRP))) : nullptr;
    if (movedList == nullptr || (keep > 0 && kept == nullptr)) {
        dvrIfoFree(movedList);
        dvrIfoFree(kept);
        return 0;
    }
    memcpy(movedList, &list[d.cell - 1], size_t(moved) * sizeof(CI_SRP));
    to->pCI_SRP = dvrIfoAddr(movedList);
    to->i16CI_SRP_Ns = uint16_t(moved);
    // The new playlist's first cell: its own copy, starting at the point.
    if (d.frame > 1 && (!xCopyCellInfo(d.pgc, d.cell, newPgc, 1) || !xStartPLCellAt(newPgc, d.frame, d.movie))) {
        dvrIfoFree(kept);
        return 0;
    }
    memcpy(kept, list, size_t(keep) * sizeof(CI_SRP));
    dvrIfoFree(list);
    from = xGetPGCI(d.pgc);
    from->pCI_SRP = dvrIfoAddr(kept);
    from->i16CI_SRP_Ns = uint16_t(keep);
    return d.frame == 1 || xEndPLCellBefore(d.pgc, d.cell, d.frame, d.movie);
}

// Cell 1 of chain `pgc`, a copy of the divided cell, starts at frame
// `frame`: a movie cell at that picture, a still cell at that entry with
// the entry points before it dropped.
int CRTR_VMGI::xStartPLCellAt(int pgc, int frame, bool movie)
{
    if (movie)
        return xABDelPGL_1BndSetLastCell(pgc, 0, 0, 1, frame);
    S_CI* s = xGetSCellInfo(pgc, 1);
    const int entry = s->byS_S_VOB_ENTN + frame - 1;
    const int cut = xDropStillEPs(pgc, 1, 0, entry - 1);
    s->byS_S_VOB_ENTN = uint8_t(entry);
    return cut;
}

// Cell `cell` of chain `pgc` ends before frame `frame`: a movie cell
// before that picture, a still cell before that entry with the entry
// points from it on dropped.
int CRTR_VMGI::xEndPLCellBefore(int pgc, int cell, int frame, bool movie)
{
    if (movie)
        return xABDelPGL_1BndSet1stCell(pgc, cell, frame, 0, 0);
    S_CI* s = xGetSCellInfo(pgc, cell);
    const int entry = s->byS_S_VOB_ENTN + frame - 1;
    const int cut = xDropStillEPs(pgc, cell, entry, 0xFF);
    s->byS_E_VOB_ENTN = uint8_t(entry - 1);
    return cut;
}

// The new playlist pl + 1 takes playlist pl's creation time, texts and
// item text.
void CRTR_VMGI::xCopyPLInfo(int pl)
{
    PL_SRP* a = xGetPLSRP(pl);
    PL_SRP* b = xGetPLSRP(pl + 1);
    b->zero = a->zero;
    b->res_1 = a->res_1;
    memcpy(b->PL_CREATE_TM, a->PL_CREATE_TM, sizeof a->PL_CREATE_TM);
    memcpy(b->PRM_TXT, a->PRM_TXT, sizeof a->PRM_TXT);
    b->i16IT_TXT_SRPN = a->i16IT_TXT_SRPN;
}

// A playlist picture at or behind the point moves to the new playlist, at
// its place there; playlist pl then shows its first frame.
int CRTR_VMGI::xMovePLRepPict(const PLDivision& d, int repCell, int repFrame)
{
    const bool repMoves = repCell >= 1 && ((repCell == d.cell && repFrame >= d.frame) || repCell > d.cell);
    if (!repMoves)
        return 1;
    const int newRepCell = repCell == d.cell ? 1 : repCell - d.cell + 1;
    const int newRepFrame = repCell == d.cell ? repFrame - d.frame + 1 : repFrame;
    return SetPLRepPict(d.pl, 1, 1) && SetPLRepPict(d.pl + 1, newRepCell, newRepFrame);
}

// The new playlist gets an entry point at its start. The one at the point
// is then in both playlists: with the entry points at their limit playlist
// pl's copy is given up.
int CRTR_VMGI::xPLDivisionEPs(const PLDivision& d)
{
    if (d.freeOne && d.frame > 1) {
        int number = 0;
        for (int c = 1; c <= d.cell; ++c)
            number += xGetCellEPNs(d.pgc, c);
        if (!DelPLEP(d.pl, number))
            return 0;
    }
    return AddPLEP(d.pl + 1, 1, 1) != 0;
}
