// Consistency checks of the management information: programs, playlists,
// time maps, entry points and representative pictures, with the repairs
// that can be made in place, and the checks a program division asks first.
// None takes the model's lock: they run under their caller's.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "dvdfile/dvr_ifo_slots.h"
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

using namespace vmgi;

namespace {

constexpr const char* kSource = "rtr_vmgi";

// Format limits of cells and playlist entry points off the hard disk, and
// the indexes of the hard disk's own limits.
constexpr int kMaxMovieCells = 999;
constexpr int kMaxStillCells = 999;
constexpr int kMaxPLEPs = 999;
constexpr uint8_t kHddMovieCellsLimit = 3;
constexpr uint8_t kHddStillCellsLimit = 4;
constexpr uint8_t kHddPLEPsLimit = 1;
// The limit under this index is used as a size in bytes, the length of a cell's entry point area,
// not as a number of items.
constexpr uint8_t kEPAreaBytesLimit = 18;

// Time-map unit in fields: ten seconds.
constexpr int kTmUnit525 = 600;
// Ten seconds at 50 fields per second, against 60 per second for the 525-line value above.
constexpr int kTmUnit625 = 500;

// Default representative picture: frame 3 of a movie cell, entry 1 of a
// still cell.
constexpr int kDefaultMovieFrame = 3;
constexpr uint8_t kDefaultStillEntry = 1;

// The disc picture's PGC number when there is none.
constexpr uint8_t kNoPGC = 0xFF;

}  // namespace

// ---- limits ------------------------------------------------------------------------------------

int CRTR_VMGI::xGetMovieCellLimit()
{
    return xInWorkingFile() ? GetVmgiMaxNs(kHddMovieCellsLimit) : kMaxMovieCells;
}

int CRTR_VMGI::xGetStillCellLimit()
{
    return xInWorkingFile() ? GetVmgiMaxNs(kHddStillCellsLimit) : kMaxStillCells;
}

int CRTR_VMGI::xGetPLEPLimit()
{
    return xInWorkingFile() ? GetVmgiMaxNs(kHddPLEPsLimit) : kMaxPLEPs;
}

int CRTR_VMGI::xGetTextItemNs()
{
    // A missing text manager counts as zero items, so a program or playlist that refers to a text
    // item then fails its check.
    const auto* mg = m_pIfoHandle != nullptr ? dvrIfoPtr<TXTDT_MG>(m_pIfoHandle->pTXTDT_MG) : nullptr;
    return mg != nullptr ? mg->i16IT_TXT_SRP_Ns : 0;
}

int CRTR_VMGI::xGetSVOGINs()
{
    const auto* s = m_pIfoHandle != nullptr ? dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT) : nullptr;
    return s != nullptr ? s->i16S_VOGI_SRP_Ns : 0;
}

// ---- time maps and entry points -------------------------------------------------------------------

int CRTR_VMGI::xCheck_MVOB_TM_ENT(uint16_t vobi, int cell, int* total)
{
    // Compares the time map of a VOB with the sums over its VOBUs. The cell serves only to find
    // the TV system, and the VOB's sectors are added to the caller's total only after every test
    // has passed.
    uint8_t tv = 0;
    if (!GetCellTVSystem(0, cell, &tv)) {
        VMGI_FAILED();
        return 0;
    }
    const int unit = tv == kTv625 ? kTmUnit625 : kTmUnit525;
    const M_VOBI* v = xGetMVOBI(vobi);
    int vobus = 0;
    const VOBU_ENT* list = v != nullptr ? xGetVOBUEnts(vobi, &vobus) : nullptr;
    const TM_ENT* tm = v != nullptr ? dvrIfoPtr<TM_ENT>(v->pTM_ENT) : nullptr;
    // A VOB without VOBUs or without a time-map entry has no time base.
    if (list == nullptr || tm == nullptr || v->i16TM_ENT_Ns == 0) {
        VMGI_FAILED();
        return 0;
    }
    const TM_ENT& first = tm[0];
    const TM_ENT& last = tm[v->i16TM_ENT_Ns - 1];
    const int k = first.i16VOBU_ENTN;
    // VOBU numbers start at 1 and are used as bounds of the sums below, so both must lie within
    // the list first.
    if (k < 1 || k > vobus || last.i16VOBU_ENTN < 1 || last.i16VOBU_ENTN > vobus) {
        VMGI_FAILED();
        return 0;
    }
    const int offset = v->i16TM_OSF;
    // With an offset, the first time entry must fall behind the VOBU before its own, and its
    // address must equal the sectors of the VOBUs in front. With k = 3 and 30 fields per VOBU, the
    // offset has to exceed 30.
    if (offset != 0 && (offset <= xVOBUFields(vobi, 1, k - 2) || first.i32VOBU_ADR != xVOBUSectors(vobi, 1, k - 1))) {
        VMGI_FAILED();
        return 0;
    }
    // The offset is the exact distance to the first time entry and never more than one unit. With
    // k = 3, 30 fields per VOBU and a difference of 12, it must be 60 + 12 = 72.
    if (offset != xVOBUFields(vobi, 1, k - 1) + first.byTM_DIFF || offset > unit) {
        VMGI_FAILED();
        return 0;
    }
    // What follows the last entry may not exceed one unit, or a further entry would be due. In a
    // 625-line VOB, 520 fields from that VOBU on less a difference of 10 give 510, which is over
    // 500 and fails.
    if (xVOBUFields(vobi, last.i16VOBU_ENTN, vobus) - last.byTM_DIFF > unit) {
        VMGI_FAILED();
        return 0;
    }
    *total += xVOBUSectors(vobi, 1, vobus);
    return 1;
}

int CRTR_VMGI::xCheck_MCell_EP(int cell)
{
    M_CI* ci = xGetMCellInfo(0, cell);
    if (ci == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    M_C_EPI* eps = dvrIfoPtr<M_C_EPI>(ci->pM_C_EPI);
    const int count = eps != nullptr ? ci->i16C_EPI_Ns : 0;
    int valid = 0;
    // Counts the leading entry points inside the cell's time span and stops at the first one
    // outside. Everything from there on is dropped, later points that would fit included: if the
    // third of five is outside, two remain.
    while (valid < count && eps[valid].EP_PTM.base >= ci->C_V_S_PTM.base &&
           eps[valid].EP_PTM.base <= ci->C_V_E_PTM.base)
        ++valid;
    if (valid == count)
        return 1;
    // Only the working file is repaired; elsewhere an entry point outside its cell is a failure
    // and nothing is changed.
    if (!xInWorkingFile()) {
        VMGI_FAILED();
        return 0;
    }
    // A cell left without entry points gets a fresh area; without room for
    // one nothing is changed.
    const uint32_t area = valid == 0 ? dvrIfoGetMMapTableSA(m_pIfoHandle, TY_MAP_C_EPI, uint16_t(cell)) : 0;
    if (valid == 0 && dvrIfoPtr<uint8_t>(area) == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    // The texts of the dropped points are freed before the count shrinks, since the list no longer
    // reaches them afterwards.
    for (int i = valid; i < count; ++i) {
        dvrIfoFree(dvrIfoPtr<void>(eps[i].pPRM_TXT));
        eps[i].pPRM_TXT = 0;
    }
    if (valid > 0) {
        ci->i16C_EPI_Ns = static_cast<uint16_t>(valid);
        return 1;
    }
    // The cell must already refer to the cleared area with a count of 0 when AddOrgPGEP runs, so
    // that the new point at frame 1 becomes the first of an empty list.
    ci->pM_C_EPI = area;
    ci->i16C_EPI_Ns = 0;
    memset(dvrIfoPtr<uint8_t>(area), 0, size_t(GetVmgiMaxNs(kEPAreaBytesLimit)));
    if (!AddOrgPGEP(cell, 1)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// ---- programs, playlists and their pictures -----------------------------------------------------

int CRTR_VMGI::xDefaultRepPictPosition(int pgc, int cell, uint8_t position[6])
{
    uint8_t type = 0;
    if (!GetCellType(pgc, cell, &type))
        return 0;
    if (type == DVR_CELL_MOVIE)
        return xRepPictPosition(pgc, cell, kDefaultMovieFrame, position);
    // A still picture uses one byte of the six. The rest is cleared because callers pass an
    // uninitialised buffer and copy all of it into the stored structure.
    memset(position, 0, 6);
    uint8_t entry = kDefaultStillEntry;
    // A playlist's still picture is kept as its entry of the still group.
    if (pgc != 0)
        xGetSCellVOBEntNo(pgc, cell, kDefaultStillEntry, &entry);
    position[0] = entry;
    return 1;
}

int CRTR_VMGI::xRepPictInCell(int pgc, int cell, const uint8_t position[6], bool* inside)
{
    // The return value tells whether the test could be made, and the answer itself goes out
    // through the pointer. Every form of position is first turned into a frame counted from 1,
    // then held against the cell's length.
    int frames = 0;
    uint8_t type = 0;
    if (!GetCellFrameNs(pgc, cell, 0, &frames, nullptr) || !GetCellType(pgc, cell, &type)) {
        VMGI_FAILED();
        return 0;
    }
    int frame = 0;
    if (type == DVR_CELL_MOVIE) {
        frame = xConvertMCellPTMToFrame(pgc, cell, PtmOf(position));
    } else if (pgc == 0) {
        frame = position[0];
    } else {
        int first = 0, last = 0;
        // A playlist cell may show only part of its group, so the entry is counted from the cell's
        // first one: with entries 4 to 7, entry 5 is frame 2.
        GetSCellEntRange(pgc, cell, &first, &last);
        frame = position[0] - first + 1;
    }
    *inside = frame >= 1 && frame <= frames;
    return 1;
}

int CRTR_VMGI::xCheck_KeyFrameNo(bool playlist, int number, bool replaced)
{
    // A playlist's picture is only checked, and one outside its cell is a failure. A program's
    // picture is repaired instead, and the result 2 tells the caller that something was changed.
    if (playlist) {
        const PL_SRP* s = xGetPLSRP(number);
        bool inside = false;
        if (s == nullptr || !xRepPictInCell(s->byPGCN, s->i16REP_CN, s->REP_PTM, &inside) || !inside) {
            VMGI_FAILED();
            return 0;
        }
        return 1;
    }
    PGI* p = xGetPGI(number);
    bool inside = false;
    if (p == nullptr || !xRepPictInCell(0, p->i16REP_CN, p->REP_PTM, &inside)) {
        VMGI_FAILED();
        return 0;
    }
    int result = 1;
    // After the caller has moved the picture to another cell, the stored position still belongs to
    // the old one, so it is replaced without relying on the test.
    if (replaced || !inside) {
        uint8_t position[sizeof p->REP_PTM];
        if (!xDefaultRepPictPosition(0, p->i16REP_CN, position)) {
            VMGI_FAILED();
            return 0;
        }
        memcpy(p->REP_PTM, position, sizeof position);
        result = 2;
    }
    if (!xCheckPGCellNo(number, p->i16REP_CN)) {
        VMGI_FAILED();
        return 0;
    }
    return result;
}

// Answers quietly with 0 for a missing program or a cell outside, leaving the report to callers,
// some of which repair instead. A program that starts at cell 4 with 3 cells owns 4 to 6.
int CRTR_VMGI::xCheckPGCellNo(int pg, int cell)
{
    const PGI* p = xGetPGI(pg);
    if (p == nullptr)
        return 0;
    const int first = GetOrgPGFirstCellNo(pg);
    return cell >= first && cell <= first + p->i16C_Ns - 1 ? 1 : 0;
}

int CRTR_VMGI::xCheckPG()
{
    const int items = xGetTextItemNs();
    int movie = 0, still = 0;
    bool repaired = false;
    for (int pg = 1; pg <= GetOrgPGNs(); ++pg) {
        PGI* p = xGetPGI(pg);
        if (p == nullptr || p->i16IT_TXT_SRPN > items) {
            VMGI_FAILED();
            return 0;
        }
        // The two counts run on over all programs, so their sum before this program's cells are
        // added is the number of cells in front of it. With 5 cells in front and 3 of its own, the
        // program holds cells 6 to 8.
        const int before = movie + still;
        GetOrgPGCellTypeNs(pg, &movie, &still);
        if (p->i16REP_CN == kNoRepPicture)
            continue;
        // A picture outside the program's own cells goes to its first cell, and the flag makes
        // xCheck_KeyFrameNo set a new position there.
        const bool replaced = p->i16REP_CN < before + 1 || p->i16REP_CN > movie + still;
        if (replaced)
            p->i16REP_CN = static_cast<uint16_t>(before + 1);
        const int checked = xCheck_KeyFrameNo(false, pg, replaced);
        if (checked == 0) {
            VMGI_FAILED();
            return 0;
        }
        repaired = repaired || checked == 2;
    }
    const int vobs = GetMVOBINs();
    const int groups = xGetSVOGINs();
    // The original chain pairs each movie cell with one movie VOB and each still cell with one
    // still group, so the numbers must agree exactly and not just stay below the limits.
    if (movie > xGetMovieCellLimit() || still > xGetStillCellLimit() || movie != vobs || still != groups) {
        printf("[%s:%d]:nM_CellNs = %d, nS_CellNs = %d, i16M_VOBI_SRP_Ns = %d, i16S_VOGI_SRP_Ns = %d\n", "rtr_vmgi",
               __LINE__, movie, still, vobs, groups);
        VMGI_FAILED();
        return 0;
    }
    return repaired ? 2 : 1;
}

// Both arrays lead from a VOB or still group number, less 1, to the original cell that holds it.
// They must cover every number in the tables, since xCehckPLCell indexes them up to those counts.
int CRTR_VMGI::xCheckPL(const int* vobCells, const int* vogCells)
{
    const int items = xGetTextItemNs();
    int movie = 0, still = 0;
    for (int pl = 1; pl <= GetPLNs(); ++pl) {
        const PL_SRP* s = xGetPLSRP(pl);
        if (s == nullptr || s->i16IT_TXT_SRPN > items) {
            VMGI_FAILED();
            return 0;
        }
        GetPGCCellTypeNs(pl, &movie, &still);
        const int cells = GetCheckedPGCCellNs(s->byPGCN);
        if (s->i16REP_CN != kNoRepPicture &&
            (s->i16REP_CN < 1 || s->i16REP_CN > cells || !xCheck_KeyFrameNo(true, pl, false))) {
            VMGI_FAILED();
            return 0;
        }
        for (int c = 1; c <= cells; ++c) {
            if (!xCehckPLCell(s->byPGCN, c, vobCells, vogCells)) {
                VMGI_FAILED();
                return 0;
            }
        }
    }
    // The counts were gathered over all playlists, so the limits apply to their sum and not to
    // each playlist.
    if (movie > xGetMovieCellLimit() || still > xGetStillCellLimit()) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::xCehckPLCell(uint8_t pgc, int cell, const int* vobCells, const int* vogCells)
{
    // PGC 0 is refused: it is the original chain, which the playlist cells are measured against.
    const CI_SRP* entry = pgc >= 1 ? xGetPGCCellEntry(pgc, cell) : nullptr;
    const int type = entry != nullptr ? xGetCellType(pgc, cell) : -1;
    const uint8_t* body = entry != nullptr ? dvrIfoPtr<uint8_t>(entry->pCI) : nullptr;
    // The entry's type and the one in its cell information agree.
    if (body == nullptr || type < 0 || (body[1] & kCellTypeMask) != (entry->C_TY[1] & kCellTypeMask)) {
        VMGI_FAILED();
        return 0;
    }
    if (type == DVR_CELL_MOVIE) {
        const M_CI* ci = xGetMCellInfo(pgc, cell);
        const int vob = ci->i16M_VOBI_SRPN;
        const M_CI* org = vobCells != nullptr && vob >= 1 && vob <= GetMVOBINs()
                              ? xGetMCellInfo(0, vobCells[vob - 1])
                              : nullptr;
        // Only the base parts are compared, which is exact only if the original cell has no
        // extension at either end. The playlist cell must lie within it: 2000 to 9000 fits an
        // original of 1000 to 9000, 500 to 9000 does not.
        if (org == nullptr || org->C_V_S_PTM.ext != 0 || org->C_V_E_PTM.ext != 0 ||
            ci->C_V_S_PTM.base < org->C_V_S_PTM.base || ci->C_V_E_PTM.base > org->C_V_E_PTM.base) {
            VMGI_FAILED();
            return 0;
        }
        return 1;
    }
    const S_CI* ci = xGetSCellInfo(pgc, cell);
    const int vog = ci->i16S_VOGI_SRPN;
    const S_CI* org = vogCells != nullptr && vog >= 1 && vog <= xGetSVOGINs() ? xGetSCellInfo(0, vogCells[vog - 1])
                                                                             : nullptr;
    if (org == nullptr || ci->byS_S_VOB_ENTN < org->byS_S_VOB_ENTN || ci->byS_E_VOB_ENTN > org->byS_E_VOB_ENTN) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::xCheckDiscKeyFrame()
{
    auto* mat = m_pIfoHandle != nullptr ? dvrIfoPtr<VMGI_MAT>(m_pIfoHandle->pVMGI_MAT) : nullptr;
    if (mat == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    DVR_MRKI& m = mat->DISC_REP_PICI;
    // A disc without a picture is in order and is not given one here.
    if (m.byPGCN == kNoPGC)
        return 1;
    int result = 1;
    bool reset = false;
    if (m.byPGCN == 0) {
        if (!xCheckPGCellNo(m.i16PGN, m.i16CN)) {
            // The repair keeps as much as it can: a valid program keeps its number and gets its
            // first cell, and only an invalid one falls back to program 1. Without programs the
            // marker is filled to mean no picture.
            if (m.i16PGN >= 1 && m.i16PGN <= GetOrgPGNs()) {
                m.i16CN = static_cast<uint16_t>(GetOrgPGFirstCellNo(m.i16PGN));
            } else if (GetOrgPGNs() == 0) {
                memset(&m, kNoPGC, sizeof m);
                return 2;
            } else {
                m.i16PGN = 1;
                m.i16CN = 1;
            }
            reset = true;
        }
    } else if (xGetPGCI(m.byPGCN) != nullptr) {
        // A picture in a playlist carries no program number. Clearing it changes the data, hence
        // the 2, but the position stays valid and is still tested below.
        if (m.i16PGN != 0) {
            m.i16PGN = 0;
            result = 2;
        }
        if (m.i16CN == 0 || m.i16CN > GetCheckedPGCCellNs(m.byPGCN)) {
            m.i16CN = 1;
            reset = true;
        }
    } else {
        m.byPGCN = 0;
        m.i16PGN = 1;
        m.i16CN = 1;
        reset = true;
    }
    // The stored position is worth testing only while its cell is unchanged. After a reset it
    // belongs to another cell, so the default replaces it at once.
    if (!reset) {
        bool inside = false;
        if (!xRepPictInCell(m.byPGCN, m.i16CN, m.PTM, &inside)) {
            VMGI_FAILED();
            return 0;
        }
        if (inside)
            return result;
    }
    uint8_t position[sizeof m.PTM];
    if (!xDefaultRepPictPosition(m.byPGCN, m.i16CN, position)) {
        VMGI_FAILED();
        return 0;
    }
    memcpy(m.PTM, position, sizeof position);
    return 2;
}

// ---- checks of a program division -------------------------------------------------------------------

int CRTR_VMGI::xCheckPGBnd(int pg, int cell, int frame)
{
    // Tells where a division point lies: 2 at the program's very first frame, 3 at its very last,
    // 1 in between and 0 on failure. A program of a single frame gives 2, as the start is tested
    // first.
    const PGI* p = xGetPGI(pg);
    int frames = 0;
    if (p == nullptr || !GetCellFrameNs(0, cell, 0, &frames, nullptr)) {
        VMGI_FAILED();
        return 0;
    }
    const int first = GetOrgPGFirstCellNo(pg);
    if (cell == first && frame == 1)
        return 2;
    if (cell == first + p->i16C_Ns - 1 && frame == frames)
        return 3;
    return 1;
}

// The codes differ by kind. For the disc, 0 is nothing to move, 1 the divided cell, 2 a later cell
// and 3 a later program. For a program, 0 is no picture, 1 before the point, 2 the divided cell
// and 3 a later cell.
int CRTR_VMGI::xCheckKeyFrame(bool disc, int pg, int cell, int frame, int* outPG, int* outCell, int* outFrame)
{
    *outCell = 0;
    *outFrame = 0;
    int picturePG = pg, pictureCell = 0, pictureFrame = 0;
    uint8_t type = 0;
    if (disc) {
        DVR_DATE_TIME dt{};
        if (!GetDiscRepPict(&picturePG, &pictureCell, &type, &pictureFrame, &dt)) {
            VMGI_FAILED();
            return 0;
        }
    } else if (!GetOrgPGRepPict(pg, &pictureCell, &type, &pictureFrame)) {
        VMGI_FAILED();
        return 0;
    }
    const bool before = pictureCell < cell || (pictureCell == cell && pictureFrame < frame);
    int code = 0;
    if (pictureCell <= 0 || (disc && (picturePG < pg || (picturePG == pg && before))))
        code = 0;
    else if (disc)
        code = picturePG > pg ? 3 : pictureCell == cell ? 1 : 2;
    else
        code = before ? 1 : pictureCell == cell ? 2 : 3;
    // Codes naming a picture at or after the point: where the division
    // moves it.
    const int splitCode = disc ? 1 : 2;
    if (code == 0 || (!disc && code == 1))
        return code;
    // The part behind the point becomes a program of its own, so the picture's program number
    // rises by one. At frame 1 no cell is split and the cell number stays. Otherwise, dividing
    // cell 3 at frame 50 takes a picture at frame 70 to cell 4, frame 21.
    if (disc)
        *outPG = picturePG + 1;
    *outCell = frame == 1 ? pictureCell : pictureCell + 1;
    *outFrame = code == splitCode && frame != 1 ? pictureFrame - frame + 1 : pictureFrame;
    return code;
}

// ---- addresses ----------------------------------------------------------------------------------

bool CRTR_VMGI::xAddressesInsideFiles()
{
    // The sizes are widened to signed 64 bits so that the comparison with the address fields stays
    // signed. Only where a VOB or group starts is tested here, not its length.
    const int64_t movie = int64_t(xVroSize(kVroMovie)), still = int64_t(xVroSize(kVroStill));
    for (int vobi = 1; vobi <= GetMVOBINs(); ++vobi) {
        const M_VOBI* v = xGetMVOBI(vobi);
        if (v == nullptr || v->i32ADR_OFS < 0 || v->i32ADR_OFS > movie) {
            printf("[%s:%d]:%s()- movie VOB %d starts outside VR_MOVIE.VRO (%" PRId64 " sectors)\n", kSource, __LINE__,
                   __func__, vobi, movie);
            VMGI_FAILED();
            return false;
        }
    }
    for (int vogi = 1; vogi <= xGetSVOGINs(); ++vogi) {
        const S_VOGI* g = xGetSVOGI(vogi);
        if (g == nullptr || g->i32S_VOG_SA < 0 || g->i32S_VOG_SA > still) {
            printf("[%s:%d]:%s()- still group %d starts outside VR_STILL.VRO (%" PRId64 " sectors)\n", kSource,
                   __LINE__, __func__, vogi, still);
            VMGI_FAILED();
            return false;
        }
    }
    return true;
}
