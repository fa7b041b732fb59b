// The model's access layer over the packed management tables: record
// lookups by number, cell types, sizes and sums over VOBU and still entries,
// renumbering after inserts and deletes, the date-time normaliser, the
// attribute code tables and the accessors of the object's own members.
//
// These run inside the model's other operations, under their lock, and log
// nothing. Every number is checked against its table's count before it is
// followed; a number outside its table gives null, 0, or leaves the outputs
// as they are.
#include <algorithm>
#include <cstring>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

using namespace vmgi;

namespace {

// Length of a palette in bytes, the amount xHasSpicPalette reads from the pointer it is given.
constexpr int kPaletteBytes = 48;
// Byte offset of the palette inside S_VOB_STI. xGetCellSpPalette adds it to the raw record
// address, so it must follow any change to that record's layout.
constexpr int kStillPaletteAt = 6;
// Highest cell number GetCellTVSystem accepts, even when the table holds more cells.
constexpr int kMaxTvCell = 2000;

// Gregorian rule: 2000 is a leap year because 400 divides it, 1900 is not, and 2024 is because 4
// divides it and 100 does not.
bool is_leap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int month_length(int month, int year)
{
    // The default also covers month 13, which xNormalizeDateTime can reach before it carries into
    // the year; 31 is right there, as month 13 stands for the next January.
    switch (month) {
    case 2:
        return is_leap(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    default:
        return 31;
    }
}

// Indexed directly by the coding code in xMapAudioCoding, so the order of the entries is part of
// the mapping.
constexpr int kAudioCodingStatus[] = {21, 0, 17, 18, 19};
// Bits per second for codes 1 to 14; xMapAudioBitrate subtracts 1 from the code before indexing.
constexpr int kAudioBitrates[] = {64000,  80000,  96000,  112000, 128000, 160000, 192000,
                                  224000, 256000, 320000, 384000, 448000, 768000, 1536000};

}  // namespace

// ---- checked record lookups ------------------------------------------------------------------

PGCI* CRTR_VMGI::xGetPGCI(int pgc)
{
    if (m_pIfoHandle == nullptr || pgc < 0)
        return nullptr;
    if (pgc == 0)
        return dvrIfoPtr<PGCI>(m_pIfoHandle->pORG_PGCI);
    auto* ud = dvrIfoPtr<UD_PGCIT>(m_pIfoHandle->pUD_PGCIT);
    if (ud == nullptr || pgc > ud->UD_PGCITI.byUD_PGCI_SRP_Ns)
        return nullptr;
    PGCI* array = dvrIfoPtr<PGCI>(ud->pUD_PGCI);
    return array != nullptr ? &array[pgc - 1] : nullptr;
}

// Cell numbers start at 1 within their PGC. A missing PGC, cell or array gives null, so the
// lookups built on this one need no checks of their own on the PGC.
CI_SRP* CRTR_VMGI::xGetPGCCellEntry(int pgc, int cell)
{
    PGCI* r = xGetPGCI(pgc);
    if (r == nullptr || cell < 1 || cell > r->i16CI_SRP_Ns)
        return nullptr;
    CI_SRP* srp = dvrIfoPtr<CI_SRP>(r->pCI_SRP);
    return srp != nullptr ? &srp[cell - 1] : nullptr;
}

// Gives -1 both for a cell that does not exist and for a type code it does not know. Callers that
// need a movie or still cell can therefore compare with the wanted type and skip a separate
// existence check.
int CRTR_VMGI::xGetCellType(int pgc, int cell)
{
    const CI_SRP* e = xGetPGCCellEntry(pgc, cell);
    if (e == nullptr)
        return -1;
    switch (e->C_TY[1] & kCellTypeMask) {
    case kCellTypeMovie:
        return DVR_CELL_MOVIE;
    case kCellTypeStill:
        return DVR_CELL_STILL;
    default:
        return -1;
    }
}

// pCI leads to an M_CI or an S_CI depending on the cell type, so the type is tested before the
// pointer is read as either. A still cell gives null here, which lets callers use this as a test
// for movie cells.
M_CI* CRTR_VMGI::xGetMCellInfo(int pgc, int cell)
{
    if (xGetCellType(pgc, cell) != DVR_CELL_MOVIE)
        return nullptr;
    // The entry cannot be null at this point, since xGetCellType has just read a valid type from
    // it.
    return dvrIfoPtr<M_CI>(xGetPGCCellEntry(pgc, cell)->pCI);
}

// Counterpart of xGetMCellInfo for still cells: a movie cell or an unknown type gives null.
S_CI* CRTR_VMGI::xGetSCellInfo(int pgc, int cell)
{
    if (xGetCellType(pgc, cell) != DVR_CELL_STILL)
        return nullptr;
    return dvrIfoPtr<S_CI>(xGetPGCCellEntry(pgc, cell)->pCI);
}

// Entry points are numbered from 1 within the cell. Asking for one in a still cell gives null,
// because xGetMCellInfo rejects the type first.
M_C_EPI* CRTR_VMGI::xGetMCellEP(int pgc, int cell, int ep)
{
    M_CI* ci = xGetMCellInfo(pgc, cell);
    if (ci == nullptr || ep < 1 || ep > ci->i16C_EPI_Ns)
        return nullptr;
    M_C_EPI* array = dvrIfoPtr<M_C_EPI>(ci->pM_C_EPI);
    return array != nullptr ? &array[ep - 1] : nullptr;
}

S_C_EPI* CRTR_VMGI::xGetSCellEP(int pgc, int cell, int ep)
{
    S_CI* ci = xGetSCellInfo(pgc, cell);
    if (ci == nullptr || ep < 1 || ep > ci->i16C_EPI_Ns)
        return nullptr;
    S_C_EPI* array = dvrIfoPtr<S_C_EPI>(ci->pS_C_EPI);
    return array != nullptr ? &array[ep - 1] : nullptr;
}

// Number 0 is refused like any other number outside the table. xGetCellMVOBI relies on this, as it
// passes on the 0 that stands for no movie VOB.
M_VOBI* CRTR_VMGI::xGetMVOBI(int vobi)
{
    auto* t = m_pIfoHandle != nullptr ? dvrIfoPtr<M_AVFIT>(m_pIfoHandle->pM_AVFIT) : nullptr;
    if (t == nullptr || vobi < 1 || vobi > t->i16M_VOBI_SRP_Ns)
        return nullptr;
    M_VOBI* array = dvrIfoPtr<M_VOBI>(t->pM_VOBI);
    return array != nullptr ? &array[vobi - 1] : nullptr;
}

VOBU_ENT* CRTR_VMGI::xGetVOBUEnt(int vobi, int vobu)
{
    M_VOBI* v = xGetMVOBI(vobi);
    if (v == nullptr || vobu < 1 || vobu > v->i16VOBU_ENT_Ns)
        return nullptr;
    VOBU_ENT* array = dvrIfoPtr<VOBU_ENT>(v->pVOBU_ENT);
    return array != nullptr ? &array[vobu - 1] : nullptr;
}

// Hands out the whole array so that a loop over the VOBUs need not repeat the lookup per entry.
// The count is written in both outcomes and is 0 when the array is null, so a loop bounded by it
// does not touch a null array. The array is indexed from 0, unlike the numbers xGetVOBUEnt takes.
const VOBU_ENT* CRTR_VMGI::xGetVOBUEnts(int vobi, int* count)
{
    const M_VOBI* v = xGetMVOBI(vobi);
    const VOBU_ENT* array = v != nullptr ? dvrIfoPtr<VOBU_ENT>(v->pVOBU_ENT) : nullptr;
    *count = array != nullptr ? v->i16VOBU_ENT_Ns : 0;
    return array;
}

M_VOB_STI* CRTR_VMGI::xGetMVOBSTI(int sti)
{
    auto* t = m_pIfoHandle != nullptr ? dvrIfoPtr<M_AVFIT>(m_pIfoHandle->pM_AVFIT) : nullptr;
    if (t == nullptr || sti < 1 || sti > t->M_AVFITI.byM_VOB_STI_Ns)
        return nullptr;
    M_VOB_STI* array = dvrIfoPtr<M_VOB_STI>(t->pM_VOB_STI);
    return array != nullptr ? &array[sti - 1] : nullptr;
}

S_VOGI* CRTR_VMGI::xGetSVOGI(int vogi)
{
    auto* t = m_pIfoHandle != nullptr ? dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT) : nullptr;
    if (t == nullptr || vogi < 1 || vogi > t->i16S_VOGI_SRP_Ns)
        return nullptr;
    S_VOGI* array = dvrIfoPtr<S_VOGI>(t->pS_VOGI);
    return array != nullptr ? &array[vogi - 1] : nullptr;
}

// Besides the range check, this rejects entries with an unknown type or without a body, so callers
// may read Body() of a non-null result straight away. An entry that is counted in byS_VOB_ENT_Ns
// can thus still give null.
S_VOB_ENT* CRTR_VMGI::xGetSVOBEnt(int vogi, int entry)
{
    S_VOGI* g = xGetSVOGI(vogi);
    if (g == nullptr || entry < 1 || entry > g->byS_VOB_ENT_Ns)
        return nullptr;
    S_VOB_ENT* array = dvrIfoPtr<S_VOB_ENT>(g->pS_VOB_ENT);
    if (array == nullptr)
        return nullptr;
    S_VOB_ENT* e = &array[entry - 1];
    // The body holds the bytes of the entry's type; an unknown type has none.
    if (e->byS_VOB_ENT_TY > kStillAudioBoth || dvrIfoPtr<uint8_t>(e->pS_VOB_ENT_DATA) == nullptr)
        return nullptr;
    return e;
}

S_VOB_STI* CRTR_VMGI::xGetSVOBSTI(int sti)
{
    auto* t = m_pIfoHandle != nullptr ? dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT) : nullptr;
    if (t == nullptr || sti < 1 || sti > t->S_AVFITI.byS_VOB_STI_Ns)
        return nullptr;
    S_VOB_STI* array = dvrIfoPtr<S_VOB_STI>(t->pS_VOB_STI);
    return array != nullptr ? &array[sti - 1] : nullptr;
}

S_AAGI* CRTR_VMGI::xGetSAAGI(int group)
{
    auto* t = m_pIfoHandle != nullptr ? dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT) : nullptr;
    if (t == nullptr || group < 1 || group > t->i16S_AAGI_SRP_Ns)
        return nullptr;
    S_AAGI* array = dvrIfoPtr<S_AAGI>(t->pS_AAGI);
    return array != nullptr ? &array[group - 1] : nullptr;
}

// Follows the reference in a kStillAudioRef entry: the body holds a group number and an entry
// number inside that group, both starting at 1. Other entry types give null. The body pointer is
// not tested here, so the entry should come from xGetSVOBEnt.
S_AA_ENT* CRTR_VMGI::xGetSAAEntOf(const S_VOB_ENT* entry)
{
    if (entry == nullptr || entry->byS_VOB_ENT_TY != kStillAudioRef)
        return nullptr;
    const uint8_t* body = Body(*entry);
    const S_AAGI* g = xGetSAAGI(Get16(body + kBodyAudio));
    const int k = body[kBodyAudioEntry];
    S_AA_ENT* array = g != nullptr ? dvrIfoPtr<S_AA_ENT>(g->pS_AA_ENT) : nullptr;
    if (array == nullptr || k < 1 || k > g->byS_AA_ENT_Ns)
        return nullptr;
    return &array[k - 1];
}

PL_SRP* CRTR_VMGI::xGetPLSRP(int pl)
{
    auto* t = m_pIfoHandle != nullptr ? dvrIfoPtr<PL_SRPT>(m_pIfoHandle->pPL_SRPT) : nullptr;
    if (t == nullptr || pl < 1 || pl > t->PL_SRPTI.byPL_SRP_Ns)
        return nullptr;
    PL_SRP* array = dvrIfoPtr<PL_SRP>(t->pPL_SRP);
    return array != nullptr ? &array[pl - 1] : nullptr;
}

// Programs exist only in PGC 0 as far as this lookup goes, so it takes no PGC number.
PGI* CRTR_VMGI::xGetPGI(int pg)
{
    PGCI* r = xGetPGCI(0);
    if (r == nullptr || pg < 1 || pg > r->i16PG_Ns)
        return nullptr;
    PGI* array = dvrIfoPtr<PGI>(r->pPGI);
    return array != nullptr ? &array[pg - 1] : nullptr;
}

// ---- table presence and single fields ------------------------------------------------------

bool CRTR_VMGI::HasMVOBSTI()
{
    auto* t = m_pIfoHandle != nullptr ? dvrIfoPtr<M_AVFIT>(m_pIfoHandle->pM_AVFIT) : nullptr;
    return t != nullptr && t->M_AVFITI.byM_AVFI_Ns != 0;
}

bool CRTR_VMGI::HasSVOBSTI()
{
    auto* t = m_pIfoHandle != nullptr ? dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT) : nullptr;
    return t != nullptr && t->S_AVFITI.byS_AVFI_Ns != 0;
}

bool CRTR_VMGI::HasSAASTI()
{
    auto* t = m_pIfoHandle != nullptr ? dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT) : nullptr;
    return t != nullptr && t->S_AVFITI.byS_AAFI_Ns != 0;
}

// A missing table and a stored still time of 0 both give 0.
uint8_t CRTR_VMGI::GetDiscStillTime()
{
    auto* mat = m_pIfoHandle != nullptr ? dvrIfoPtr<VMGI_MAT>(m_pIfoHandle->pVMGI_MAT) : nullptr;
    return mat != nullptr ? mat->bySTILL_TM : 0;
}

uint8_t CRTR_VMGI::GetPrimaryTextCHRS()
{
    auto* mat = m_pIfoHandle != nullptr ? dvrIfoPtr<VMGI_MAT>(m_pIfoHandle->pVMGI_MAT) : nullptr;
    return mat != nullptr ? mat->byPRM_TXT_CHRS : 0;
}

int CRTR_VMGI::SetPrimaryTextCHRS(uint8_t code)
{
    auto* mat = m_pIfoHandle != nullptr ? dvrIfoPtr<VMGI_MAT>(m_pIfoHandle->pVMGI_MAT) : nullptr;
    // Only 0 and the codes 17 to 20 are accepted. A refused code returns 0 and leaves the stored
    // one in place.
    if (mat == nullptr || (code != 0 && (code < 17 || code > 20)))
        return 0;
    mat->byPRM_TXT_CHRS = code;
    return 1;
}

uint8_t CRTR_VMGI::GetPLNs()
{
    auto* t = m_pIfoHandle != nullptr ? dvrIfoPtr<PL_SRPT>(m_pIfoHandle->pPL_SRPT) : nullptr;
    return t != nullptr ? t->PL_SRPTI.byPL_SRP_Ns : 0;
}

uint16_t CRTR_VMGI::GetMVOBINs()
{
    auto* t = m_pIfoHandle != nullptr ? dvrIfoPtr<M_AVFIT>(m_pIfoHandle->pM_AVFIT) : nullptr;
    return t != nullptr ? t->i16M_VOBI_SRP_Ns : 0;
}

uint8_t CRTR_VMGI::GetDiscType()
{
    return m_pIfoHandle != nullptr ? m_pIfoHandle->byDiscType : 0;
}

uint8_t CRTR_VMGI::GetPLPGCNo(int pl)
{
    const PL_SRP* s = xGetPLSRP(pl);
    return s != nullptr ? s->byPGCN : 0;
}

// Searches the play lists in order and returns the first one that names the PGC, or 0 if none
// does.
uint8_t CRTR_VMGI::xGetPLNoOfPGC(int pgc)
{
    // PGC 0 has to be refused before the search, because GetPLPGCNo also answers 0 for a record it
    // cannot find and that would count as a match.
    if (pgc < 1)
        return 0;
    for (int pl = 1; pl <= GetPLNs(); ++pl)
        if (GetPLPGCNo(pl) == pgc)
            return static_cast<uint8_t>(pl);
    return 0;
}

// ---- PGCs and cells ----------------------------------------------------------------------

void CRTR_VMGI::GetPGCCellTypeNs(int pgc, int* movie, int* still)
{
    const PGCI* r = xGetPGCI(pgc);
    for (int c = 1; r != nullptr && c <= r->i16CI_SRP_Ns; ++c) {
        const int type = xGetCellType(pgc, c);
        if (type == DVR_CELL_MOVIE)
            ++*movie;
        else if (type == DVR_CELL_STILL)
            ++*still;
    }
}

// Totals the cells of PGC 1 and up, leaving PGC 0 out. The cell total comes from the PGC counts
// and the other two from the cell types, so cells of unknown type can make it larger than movie
// plus still. With no table the outputs are 0 and the result is still 1.
int CRTR_VMGI::xGetUDPGCTotalCellNs(int* cells, int* movie, int* still)
{
    *cells = *movie = *still = 0;
    auto* ud = m_pIfoHandle != nullptr ? dvrIfoPtr<UD_PGCIT>(m_pIfoHandle->pUD_PGCIT) : nullptr;
    for (int pgc = 1; ud != nullptr && pgc <= ud->UD_PGCITI.byUD_PGCI_SRP_Ns; ++pgc) {
        if (const PGCI* r = xGetPGCI(pgc))
            *cells += r->i16CI_SRP_Ns;
        GetPGCCellTypeNs(pgc, movie, still);
    }
    return 1;
}

// Reads the TV system from the video attributes of the stream record behind the cell. A still cell
// reaches it through its still group, a movie cell through its movie VOB. Any broken link in that
// chain returns 0 and leaves the output as it was.
int CRTR_VMGI::GetCellTVSystem(int pgc, int cell, uint8_t* tv)
{
    const PGCI* org = xGetPGCI(0);
    if (org == nullptr || pgc < 0 || cell < 1 || cell > org->i16CI_SRP_Ns || cell > kMaxTvCell)
        return 0;
    uint16_t attributes;
    if (xGetCellType(pgc, cell) == DVR_CELL_STILL) {
        const S_CI* ci = xGetSCellInfo(pgc, cell);
        const S_VOGI* g = ci != nullptr ? xGetSVOGI(ci->i16S_VOGI_SRPN) : nullptr;
        const S_VOB_STI* sti = g != nullptr ? xGetSVOBSTI(g->byS_VOB_STIN) : nullptr;
        if (sti == nullptr)
            return 0;
        attributes = sti->i16V_ATR;
    } else {
        // A cell of unknown type also takes this branch; it has no movie VOB number, so the lookup
        // fails and the function returns 0.
        const M_VOBI* v = xGetCellMVOBI(pgc, cell);
        const M_VOB_STI* sti = v != nullptr ? xGetMVOBSTI(v->byM_VOB_STIN) : nullptr;
        if (sti == nullptr)
            return 0;
        attributes = sti->i16V_ATR;
    }
    *tv = TvSystem(attributes);
    return 1;
}

int CRTR_VMGI::GetCellPTM(int pgc, int cell, int* start, int* end)
{
    const M_CI* ci = xGetMCellInfo(pgc, cell);
    if (ci == nullptr)
        return 0;
    *start = static_cast<int>(ci->C_V_S_PTM.base);
    *end = static_cast<int>(ci->C_V_E_PTM.base);
    return 1;
}

int CRTR_VMGI::GetCellEPPTM(int pgc, int cell, int ep, int* ptm)
{
    const M_C_EPI* e = xGetMCellEP(pgc, cell, ep);
    if (e == nullptr)
        return 0;
    *ptm = static_cast<int>(e->EP_PTM.base);
    return 1;
}

// Returns 0 for a still or missing cell. Since VOB numbers start at 1, xGetMVOBI turns that 0 into
// null.
uint16_t CRTR_VMGI::xGetCellMVOBINo(int pgc, int cell)
{
    const M_CI* ci = xGetMCellInfo(pgc, cell);
    return ci != nullptr ? ci->i16M_VOBI_SRPN : 0;
}

M_VOBI* CRTR_VMGI::xGetCellMVOBI(int pgc, int cell)
{
    return xGetMVOBI(xGetCellMVOBINo(pgc, cell));
}

// Returns the palette in place, inside the stream record. Several cells may lead to the same
// record, so writing through the pointer changes the palette for all of them. The caller says
// which kind of cell it is; a wrong flag gives null.
uint8_t* CRTR_VMGI::xGetCellSpPalette(int pgc, int cell, bool still)
{
    if (still) {
        const S_CI* ci = xGetSCellInfo(pgc, cell);
        const S_VOGI* g = ci != nullptr ? xGetSVOGI(ci->i16S_VOGI_SRPN) : nullptr;
        S_VOB_STI* sti = g != nullptr ? xGetSVOBSTI(g->byS_VOB_STIN) : nullptr;
        return sti != nullptr ? reinterpret_cast<uint8_t*>(sti) + kStillPaletteAt : nullptr;
    }
    const M_VOBI* v = xGetCellMVOBI(pgc, cell);
    M_VOB_STI* sti = v != nullptr ? xGetMVOBSTI(v->byM_VOB_STIN) : nullptr;
    return sti != nullptr ? sti->SP_PLT : nullptr;
}

// For a movie cell this is the subpicture stream count of its stream record and the entry number
// is ignored. For a still cell it is the masked bits of the entry's first body byte, so treat that
// result as zero or non-zero, not as a count.
uint8_t CRTR_VMGI::xGetCellSpNs(int pgc, int cell, bool still, int entry)
{
    if (still) {
        const S_CI* ci = xGetSCellInfo(pgc, cell);
        const S_VOB_ENT* e = ci != nullptr ? xGetSVOBEnt(ci->i16S_VOGI_SRPN, entry) : nullptr;
        return e != nullptr ? Body(*e)[0] & kBodySubpicture : 0;
    }
    const M_VOBI* v = xGetCellMVOBI(pgc, cell);
    const M_VOB_STI* sti = v != nullptr ? xGetMVOBSTI(v->byM_VOB_STIN) : nullptr;
    return sti != nullptr ? sti->bySPST_Ns : 0;
}

// Programs own consecutive runs of cells, so a running sum of their cell counts finds the owner.
// With programs of 2, 3 and 1 cells, cell 4 passes the first sum of 2 and fits the second of 5,
// which gives program 2. Cell 0 and cells past the last sum give 0.
int CRTR_VMGI::xGetOrgPGNoOfCell(int cell)
{
    const PGCI* org = xGetPGCI(0);
    int last = 0;
    for (int pg = 1; org != nullptr && pg <= org->i16PG_Ns; ++pg) {
        const PGI* p = xGetPGI(pg);
        if (p == nullptr)
            return 0;
        last += p->i16C_Ns;
        if (cell <= last)
            return cell >= 1 ? pg : 0;
    }
    return 0;
}

// Turns an entry point number that runs through the whole PGC into a cell and a number within it.
// With cells of 3, 0 and 4 entry points, number 5 leaves 2 after the first cell, still 2 after the
// empty one, and ends as entry point 2 of cell 3.
void CRTR_VMGI::xConvertPLEPToCellEP(int pgc, int ep, int* cell, int* epInCell, char* type)
{
    const PGCI* r = xGetPGCI(pgc);
    int left = ep;
    // The outputs are written on each pass, before the test. A number past the last entry point
    // therefore leaves the last cell with a number above its count, and a cell of unknown type
    // stops the walk with the outputs of the cell before it.
    for (int c = 1; r != nullptr && c <= r->i16CI_SRP_Ns; ++c) {
        const int t = xGetCellType(pgc, c);
        if (t < 0)
            return;
        *cell = c;
        *type = static_cast<char>(t);
        *epInCell = left;
        const int eps = t == DVR_CELL_MOVIE ? xGetMCellInfo(pgc, c)->i16C_EPI_Ns : xGetSCellInfo(pgc, c)->i16C_EPI_Ns;
        if (left <= eps)
            return;
        left -= eps;
    }
}

// ---- still cells and still entries -----------------------------------------------------------

int CRTR_VMGI::GetSVOBEntType(int vogi, int entry, uint8_t* type)
{
    const S_VOB_ENT* e = xGetSVOBEnt(vogi, entry);
    if (e == nullptr)
        return 0;
    *type = static_cast<uint8_t>(e->byS_VOB_ENT_TY + 1);
    return 1;
}

// The entry number counts within the still group, not within the cell. A result of 0 means either
// stored type 0 or no such entry.
uint8_t CRTR_VMGI::xGetSCellVOBEntType(int pgc, int cell, int entry)
{
    const S_CI* ci = xGetSCellInfo(pgc, cell);
    const S_VOB_ENT* e = ci != nullptr ? xGetSVOBEnt(ci->i16S_VOGI_SRPN, entry) : nullptr;
    return e != nullptr ? e->byS_VOB_ENT_TY : 0;
}

// Turns the k-th still of the cell into its entry number in the group: a cell that starts at entry
// 4 has its third still at entry 6. k is not checked against the end of the cell.
void CRTR_VMGI::xGetSCellVOBEntNo(int pgc, int cell, int k, uint8_t* entry)
{
    if (const S_CI* ci = xGetSCellInfo(pgc, cell))
        *entry = static_cast<uint8_t>(ci->byS_S_VOB_ENTN + k - 1);
}

// Inverse of xGetSCellVOBEntNo: in a cell that starts at entry 4, entry 6 is still 3. An entry
// before the cell gives 0 or less.
void CRTR_VMGI::xGetSCellEntIdx(int pgc, int cell, int entry, int* k)
{
    if (const S_CI* ci = xGetSCellInfo(pgc, cell))
        *k = entry - ci->byS_S_VOB_ENTN + 1;
}

// Finds where a new entry point for the k-th still belongs, so that the list stays in ascending
// entry order; pos 0 means that still already has one. With entry points on entries 2, 5 and 7, a
// new one on entry 4 gets position 2, and one on entry 5 gets 0. An empty list gives position 1.
int CRTR_VMGI::xFindSCellEPInsertPos(int pgc, int cell, int k, uint8_t* entry, int* pos)
{
    const S_CI* ci = xGetSCellInfo(pgc, cell);
    if (ci == nullptr)
        return 0;
    xGetSCellVOBEntNo(pgc, cell, k, entry);
    int at = ci->i16C_EPI_Ns + 1;
    // The walk runs from the end and may stop at the first smaller entry because the list is
    // ascending. An unsorted list could hide a duplicate further forward.
    for (int ep = ci->i16C_EPI_Ns; ep >= 1; --ep) {
        const uint8_t on = xGetSCellEP(pgc, cell, ep)->byS_VOB_ENTN;
        if (on == *entry) {
            *pos = 0;
            return 1;
        }
        if (on < *entry)
            break;
        at = ep;
    }
    *pos = at;
    return 1;
}

// Finds the first entry point on the k-th still or later. With entry points on entries 2, 5 and 7,
// entry 3 gives 2 and entry 8 gives 4, one past the end. A cell without entry points gives 0
// instead, so the two cases can be told apart.
int CRTR_VMGI::xGetSCellFirstEPFrom(int pgc, int cell, int k, int* ep)
{
    const S_CI* ci = xGetSCellInfo(pgc, cell);
    if (ci == nullptr)
        return 0;
    uint8_t entry = 0;
    xGetSCellVOBEntNo(pgc, cell, k, &entry);
    const int count = ci->i16C_EPI_Ns;
    *ep = count == 0 ? 0 : count + 1;
    for (int i = 1; i <= count; ++i) {
        if (xGetSCellEP(pgc, cell, i)->byS_VOB_ENTN >= entry) {
            *ep = i;
            break;
        }
    }
    return 1;
}

// Counts the entry points up to the k-th still; in an ascending list that count is also the number
// of the last one. With entries 2, 5 and 7, entry 6 gives 2, and entry 1 gives 0 for none.
int CRTR_VMGI::xGetSCellLastEPTo(int pgc, int cell, int k, int* ep)
{
    const S_CI* ci = xGetSCellInfo(pgc, cell);
    if (ci == nullptr)
        return 0;
    uint8_t entry = 0;
    xGetSCellVOBEntNo(pgc, cell, k, &entry);
    *ep = 0;
    for (int i = 1; i <= ci->i16C_EPI_Ns; ++i)
        if (xGetSCellEP(pgc, cell, i)->byS_VOB_ENTN <= entry)
            ++*ep;
    return 1;
}

void CRTR_VMGI::GetSCellEntRange(int pgc, int cell, int* first, int* last)
{
    if (const S_CI* ci = xGetSCellInfo(pgc, cell)) {
        *first = ci->byS_S_VOB_ENTN;
        *last = ci->byS_E_VOB_ENTN;
    }
}

int CRTR_VMGI::GetSCellEPEntNo(int pgc, int cell, int ep, int* entry)
{
    const S_C_EPI* e = xGetSCellEP(pgc, cell, ep);
    if (e == nullptr)
        return 0;
    *entry = e->byS_VOB_ENTN;
    return 1;
}

// Reads the array directly, not through xGetSVOBEnt, so entries of unknown type or without a body
// are counted too. It adds to the counters without clearing them, and codes without a case of
// their own go to the last one.
void CRTR_VMGI::xGetSVOGEntTypeNs(int vogi, int* type0, int* type1, int* type2, int* other)
{
    const S_VOGI* g = xGetSVOGI(vogi);
    const S_VOB_ENT* array = g != nullptr ? dvrIfoPtr<S_VOB_ENT>(g->pS_VOB_ENT) : nullptr;
    for (int i = 0; array != nullptr && i < g->byS_VOB_ENT_Ns; ++i) {
        switch (array[i].byS_VOB_ENT_TY) {
        case kStillVideo:
            ++*type0;
            break;
        case kStillAudio:
            ++*type1;
            break;
        case kStillAudioRef:
            ++*type2;
            break;
        default:
            ++*other;
            break;
        }
    }
}

int CRTR_VMGI::xGetSVOBEntAudioRef(int vogi, int entry, int* group, int* index)
{
    const S_VOB_ENT* e = xGetSVOBEnt(vogi, entry);
    if (e == nullptr || e->byS_VOB_ENT_TY != kStillAudioRef)
        return 0;
    const uint8_t* body = Body(*e);
    *group = Get16(body + kBodyAudio);
    *index = body[kBodyAudioEntry];
    return 1;
}

void CRTR_VMGI::xGetSVOBEntSectors(int vogi, uint8_t entry, int* sectors)
{
    const S_VOB_ENT* e = xGetSVOBEnt(vogi, entry);
    if (e == nullptr)
        return;
    // The stored picture size is one short of the picture's sectors.
    *sectors = StoredSectors(*e) + 1;
}

// The size is the distance to the start of the next group, which needs groups stored in ascending
// address order: starts of 100 and 148 give 48 sectors. The last group has no successor, so its
// entries are summed instead.
void CRTR_VMGI::xGetSVOGSize(int vogi, int* sectors)
{
    const S_VOGI* g = xGetSVOGI(vogi);
    if (g == nullptr)
        return;
    if (const S_VOGI* next = xGetSVOGI(vogi + 1)) {
        *sectors = next->i32S_VOG_SA - g->i32S_VOG_SA;
        return;
    }
    *sectors = 0;
    xSumSVOGEntSectors(vogi, sectors);
}

int CRTR_VMGI::xSumSVOGEntSectors(int vogi, int* total)
{
    const S_VOGI* g = xGetSVOGI(vogi);
    if (g == nullptr)
        return 0;
    for (int i = 1; i <= g->byS_VOB_ENT_Ns; ++i) {
        // Reset on each pass: an entry that cannot be read leaves the value alone, and would
        // otherwise add the previous entry's size again.
        int sectors = 0;
        xGetSVOBEntSectors(vogi, static_cast<uint8_t>(i), &sectors);
        *total += sectors;
    }
    return 1;
}

// ---- movie VOBs ---------------------------------------------------------------------------

void CRTR_VMGI::xGetMVOBStartAddr(int vobi, int* sector)
{
    if (const M_VOBI* v = xGetMVOBI(vobi))
        *sector = v->i32ADR_OFS;
}

// Works like xGetSVOGSize: the distance to the next VOB's start address, or for the last VOB the
// sum over all its VOBUs. Any gap before the next VOB counts as part of this one.
void CRTR_VMGI::xGetMVOBSize(int vobi, int* sectors)
{
    const M_VOBI* v = xGetMVOBI(vobi);
    if (v == nullptr)
        return;
    if (const M_VOBI* next = xGetMVOBI(vobi + 1)) {
        *sectors = next->i32ADR_OFS - v->i32ADR_OFS;
        return;
    }
    *sectors = xSumVobuSectors(vobi, 1, v->i16VOBU_ENT_Ns);
}

int CRTR_VMGI::xGetMVOBPlayFrames(int vobi)
{
    const M_VOBI* v = xGetMVOBI(vobi);
    return v != nullptr ? xSumVobuFrames(vobi, 1, v->i16VOBU_ENT_Ns) : 0;
}

// Maps a sector of the movie file to the start of the VOBU that holds it. It returns 0 if the
// sector is not positive, no movie file is open, the sector is past the file size or no VOB starts
// at or before it.
int CRTR_VMGI::xGetVOBUStartAddr(int sector)
{
    if (sector <= 0 || m_pMovieVro == nullptr || sector > VLDVDFileSize(m_pMovieVro))
        return 0;
    // Going from the last VOB down, the first one that starts at or before the sector is the right
    // one, provided the addresses ascend.
    for (int vobi = GetMVOBINs(); vobi >= 1; --vobi) {
        const M_VOBI* v = xGetMVOBI(vobi);
        if (v == nullptr || v->i32ADR_OFS > sector)
            continue;
        // The start of the first VOBU that ends past the sector, or the VOB's end.
        COsalMutexGuard guard(&m_oLock);
        const VobuSums* sums = xVobuSums(vobi, v);
        if (sums == nullptr)
            return v->i32ADR_OFS;
        // Element i of the sums is where VOBU i + 1 starts, relative to the VOB. With sums 0, 10,
        // 25, 40 and offset 12, the first sum above 12 is 25 and the one before it, 10, is the
        // start. Offset 10 also gives 10, since upper_bound skips equal values. Starting at the
        // second element keeps past - 1 inside the array.
        const auto past = std::upper_bound(sums->sectors.begin() + 1, sums->sectors.end(), sector - v->i32ADR_OFS);
        return v->i32ADR_OFS + *(past - 1);
    }
    return 0;
}

// A stream record that cannot be found gets the same 600 as one that is not kTv625.
int CRTR_VMGI::xGetTmUnit(int sti)
{
    const M_VOB_STI* s = xGetMVOBSTI(sti);
    return s != nullptr && TvSystem(s->i16V_ATR) == kTv625 ? 500 : 600;
}

// Does nothing if PGC 0 has no cells or its last cell is not a movie cell, since the lookup then
// gives null.
void CRTR_VMGI::xSetLastOrgCellPTM(const uint32_t* start, const uint32_t* end)
{
    const PGCI* org = xGetPGCI(0);
    if (M_CI* ci = org != nullptr ? xGetMCellInfo(0, org->i16CI_SRP_Ns) : nullptr) {
        ci->C_V_S_PTM.base = *start;
        ci->C_V_E_PTM.base = *end;
    }
}

void CRTR_VMGI::xSetLastMVOBIPTM(const uint32_t* start, const uint32_t* end)
{
    if (M_VOBI* v = xGetMVOBI(GetMVOBINs())) {
        v->VOB_V_S_PTM.base = *start;
        v->VOB_V_E_PTM.base = *end;
    }
}

// ---- renumbering ---------------------------------------------------------------------------

template <typename Edit>
void CRTR_VMGI::xForEachCell(Edit edit)
{
    auto* ud = m_pIfoHandle != nullptr ? dvrIfoPtr<UD_PGCIT>(m_pIfoHandle->pUD_PGCIT) : nullptr;
    const int pgcs = ud != nullptr ? ud->UD_PGCITI.byUD_PGCI_SRP_Ns : 0;
    for (int pgc = 0; pgc <= pgcs; ++pgc) {
        const PGCI* r = xGetPGCI(pgc);
        for (int c = 1; r != nullptr && c <= r->i16CI_SRP_Ns; ++c) {
            if (M_CI* m = xGetMCellInfo(pgc, c))
                m->i16M_VOBI_SRPN = edit(m->i16M_VOBI_SRPN, DVR_CELL_MOVIE);
            else if (S_CI* s = xGetSCellInfo(pgc, c))
                s->i16S_VOGI_SRPN = edit(s->i16S_VOGI_SRPN, DVR_CELL_STILL);
        }
    }
}

// Makes room for VOBs first to last: with 3 and 4 inserted, a cell on VOB 3 moves to 5 and one on
// VOB 2 stays.
void CRTR_VMGI::xShiftCellMVOBINo(int first, int last)
{
    xForEachCell([&](uint16_t n, uint8_t type) {
        return type == DVR_CELL_MOVIE && n >= first ? static_cast<uint16_t>(n + (last - first + 1)) : n;
    });
}

void CRTR_VMGI::xShiftCellSVOGINo(int first, int last)
{
    xForEachCell([&](uint16_t n, uint8_t type) {
        return type == DVR_CELL_STILL && n >= first ? static_cast<uint16_t>(n + (last - first + 1)) : n;
    });
}

// Closes the gap left by VOBs first to last: with 3 and 4 removed, a cell on VOB 5 moves to 3 and
// one on VOB 7 to 5. Numbers up to first are left alone.
void CRTR_VMGI::xUnshiftCellMVOBINo(int first, int last)
{
    xForEachCell([&](uint16_t n, uint8_t type) {
        return type == DVR_CELL_MOVIE && n > first ? static_cast<uint16_t>(n - (last - first + 1)) : n;
    });
}

void CRTR_VMGI::xUnshiftCellSVOGINo(int first, int last)
{
    xForEachCell([&](uint16_t n, uint8_t type) {
        return type == DVR_CELL_STILL && n > first ? static_cast<uint16_t>(n - (last - first + 1)) : n;
    });
}

// A positive sector count moves the VOBs toward the start of the file and a negative one moves
// them back. Numbers outside the table are skipped.
void CRTR_VMGI::xShiftMVOBAddr(int from, int to, int sectors)
{
    for (int vobi = from; vobi <= to; ++vobi)
        if (M_VOBI* v = xGetMVOBI(vobi))
            v->i32ADR_OFS -= sectors;
}

void CRTR_VMGI::xShiftSVOGAddr(int from, int to, int sectors)
{
    for (int vogi = from; vogi <= to; ++vogi)
        if (S_VOGI* g = xGetSVOGI(vogi))
            g->i32S_VOG_SA -= sectors;
}

// Text item numbers are held by play lists and by the programs of PGC 0, so both must be walked to
// keep them in step. For item 4, a stored 6 becomes 5 and a stored 3 stays. A stored 0 is
// untouched as long as item is at least 1.
void CRTR_VMGI::xDecITTXTSRPN(int item)
{
    for (int pl = 1; pl <= GetPLNs(); ++pl)
        if (PL_SRP* s = xGetPLSRP(pl); s != nullptr && s->i16IT_TXT_SRPN >= item)
            --s->i16IT_TXT_SRPN;
    const PGCI* org = xGetPGCI(0);
    for (int pg = 1; org != nullptr && pg <= org->i16PG_Ns; ++pg)
        if (PGI* p = xGetPGI(pg); p != nullptr && p->i16IT_TXT_SRPN >= item)
            --p->i16IT_TXT_SRPN;
}

// ---- conversions and code tables ---------------------------------------------------------------

void CRTR_VMGI::xNormalizeDateTime(DVR_DATE_TIME* dt)
{
    if (dt->second < 60)
        return;
    dt->minute = static_cast<uint8_t>(dt->minute + dt->second / 60);
    dt->second %= 60;
    if (dt->minute < 60)
        return;
    dt->hour = static_cast<uint8_t>(dt->hour + dt->minute / 60);
    dt->minute %= 60;
    if (dt->hour < 24)
        return;
    dt->day = static_cast<uint8_t>(dt->day + dt->hour / 24);
    dt->hour %= 24;
    // No month is shorter than 28 days, so the month length matters only from day 29 on.
    while (dt->day >= 29) {
        const int length = month_length(dt->month, dt->year);
        if (dt->day <= length)
            return;
        dt->day = static_cast<uint8_t>(dt->day - length);
        ++dt->month;
    }
    if (dt->month >= 13) {
        dt->year = static_cast<uint16_t>(dt->year + dt->month / 12);
        dt->month %= 12;
    }
}

// Adds a frame count to a running time held in 90 kHz ticks, with carries up to the hours, which
// are not wrapped at 24. Frames worth 5490000 ticks are 1 minute 1 second; added to 0:59:59 they
// give 60 seconds, then 61 minutes, so 1:01:00.
void CRTR_VMGI::xAddFramesToHMS(uint8_t tvSystem, int64_t frames, int* hours, int* minutes, int* seconds,
                                int* ticks)
{
    constexpr int64_t kTicksPerSecond = 90000;
    constexpr int64_t kTicksPerMinute = 60 * kTicksPerSecond;
    constexpr int64_t kTicksPerHour = 60 * kTicksPerMinute;
    // The product is 64 bits wide because a 32-bit tick count would overflow after less than seven
    // hours.
    const int64_t t = frames * (tvSystem == kTv625 ? kTicks625 : kTicks525);
    const int64_t h = t / kTicksPerHour;
    const int64_t m = t % kTicksPerHour / kTicksPerMinute;
    const int64_t s = t % kTicksPerMinute / kTicksPerSecond;
    const int64_t r = t % kTicksPerSecond;

    int64_t sum = *ticks + r;
    *ticks = static_cast<int>(sum % kTicksPerSecond);
    sum = *seconds + s + sum / kTicksPerSecond;
    *seconds = static_cast<int>(sum % 60);
    sum = *minutes + m + sum / 60;
    *minutes = static_cast<int>(sum % 60);
    *hours = static_cast<int>(*hours + h + sum / 60);
}

// Takes the TV system from the first cell of PGC 0 for the whole disc. If that cell cannot be
// read, the kTicks525 rate applies.
uint64_t CRTR_VMGI::xGetFrameFromSec(uint64_t seconds)
{
    uint8_t tv = 0;
    if (GetCellTVSystem(0, 1, &tv) && tv == kTv625)
        return seconds * 25;
    // Multiplying before dividing keeps the fractional frame rate in the result; only the final
    // frame count is rounded down.
    return seconds * 90000 / kTicks525;
}

int CRTR_VMGI::xMapAudioCoding(int code, int* status)
{
    if (code < 0 || code >= int(sizeof kAudioCodingStatus / sizeof kAudioCodingStatus[0]))
        return 0;
    *status = kAudioCodingStatus[code];
    return 1;
}

// Codes 0 to 7 mean one channel more than the code, and code 9 also means two channels. Code 8 and
// anything else is refused with the output untouched.
int CRTR_VMGI::xMapAudioChannels(int code, int* channels)
{
    if (code >= 0 && code <= 7)
        *channels = code + 1;
    else if (code == 9)
        *channels = 2;
    else
        return 0;
    return 1;
}

int CRTR_VMGI::xMapAudioBitrate(int code, int* bitsPerSecond)
{
    if (code < 1 || code > int(sizeof kAudioBitrates / sizeof kAudioBitrates[0]))
        return 0;
    *bitsPerSecond = kAudioBitrates[code - 1];
    return 1;
}

// A palette of 48 zero bytes counts as absent. The pointer is read without a null test, so a
// failed xGetCellSpPalette must be caught before this call.
bool CRTR_VMGI::xHasSpicPalette(const uint8_t* palette)
{
    for (int i = 0; i < kPaletteBytes; ++i)
        if (palette[i] != 0)
            return true;
    return false;
}

// ---- members of the object ---------------------------------------------------------------------

void CRTR_VMGI::SetLivePauseState(bool on, int cell)
{
    m_bLivePause = on ? 1 : 0;
    m_nLivePauseCell = on ? cell : 0;
    m_byLivePauseCompanion = 0;
}

uint8_t CRTR_VMGI::GetLivePauseState()
{
    return m_bLivePause;
}

bool CRTR_VMGI::IsRecording()
{
    return m_nRecordingPG != 0;
}

uint8_t CRTR_VMGI::SetNewRecMarkEnable(uint8_t enable)
{
    m_bNewRecMarkEnable = enable;
    return m_bNewRecMarkEnable;
}

// Empties the cache description but keeps the buffer pointer, so the same buffer can be filled
// again.
void CRTR_VMGI::ResetReadCache()
{
    m_nCacheBlk = 0;
    m_nCacheBlkNs = 0;
    m_pCacheFile = nullptr;
}

// Passing the buffer already in use keeps the cached blocks. The comparison must come before the
// assignment, or a change of buffer would go unnoticed and old block numbers would be matched to
// new memory.
void CRTR_VMGI::SetReadBuffer(uint8_t* buffer)
{
    // The cache describes the old buffer's contents.
    if (buffer != m_pCacheBuf)
        ResetReadCache();
    m_pCacheBuf = buffer;
}

// Forgets the buffer without freeing it, so releasing the memory is left to other code.
void CRTR_VMGI::ResetReadBuffer()
{
    ResetReadCache();
    m_pCacheBuf = nullptr;
}

void CRTR_VMGI::xClearNavTimeMark()
{
    m_i64TimeMark = 0;
}
