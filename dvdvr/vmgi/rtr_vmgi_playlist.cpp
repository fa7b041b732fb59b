// Playlists as a whole: creating one from scenes, copying, moving, joining
// and deleting playlists, with the steps other edits share (inserting and
// removing a playlist entry, copying a user-defined PGC with its cells and
// entry points, the playlist type).
//
// The UD_PGCIT header and its search entries, the cell lists of user-defined
// PGCs, copied entry-point arrays and entry-point texts are heap blocks of
// the low arena; cell bodies come from where the cell primitives put them.
// Nothing here reads or writes a VRO file, and nothing takes the lock.
#include <cstdio>
#include <cstring>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

namespace {

// The playlist type in the upper four bits of the second PL_SRP byte.
constexpr uint8_t kPLTypeShift = 4;
constexpr uint8_t kPLTypeLowBits = 0x0F;
enum PlaylistType : uint8_t { kPLMovie = 0, kPLStill = 1, kPLMixed = 2 };
// Entry-point type bits: the upper two of the first byte.
constexpr uint8_t kEPTypeMask = 0xC0;
// Limit entries of the format table and their values off the hard disk.
constexpr uint8_t kLimitMovieCells = 3;
constexpr uint8_t kLimitStillCells = 4;
constexpr uint8_t kLimitPlaylists = 9;
constexpr int kDefaultPlaylists = 99;
constexpr int kDefaultCellTypeLimit = 999;

void clear_pl_srp(PL_SRP* s)
{
    memset(s, 0, sizeof *s);
    memset(&s->i16REP_CN, 0xFF, sizeof *s - offsetof(PL_SRP, i16REP_CN));
}

// A heap copy of an entry point's text, or 0 for none; false when the copy
// could not be made.
bool copy_text(uint32_t text, uint32_t* copy)
{
    *copy = 0;
    if (text == 0)
        return true;
    void* block = dvrIfoAlloc(DVR_PRM_TXT_SIZE);
    if (block == nullptr)
        return false;
    memcpy(block, dvrIfoPtr<void>(text), DVR_PRM_TXT_SIZE);
    *copy = dvrIfoAddr(block);
    return true;
}

}  // namespace

// ---- playlists on the hard disk ------------------------------------------------------------

// The working file's layout holds no playlist search pointers and no
// user-defined PGCs, and blocks of the low arena would not outlive the
// process that made them while the working file kept their addresses.
bool CRTR_VMGI::xRefusesPlaylistEdit(int line, const char* name)
{
    if (!xInWorkingFile())
        return false;
    printf("[%s:%d]:%s()- the hard-disk working file keeps no playlists\n", "rtr_vmgi", line, name);
    VmgiReportFailure(line, name);
    return true;
}

// ---- playlist entries ---------------------------------------------------------------------

int CRTR_VMGI::xInsert_PL(int pos, int pgcn)
{
    auto* t = m_pIfoHandle != nullptr ? dvrIfoPtr<PL_SRPT>(m_pIfoHandle->pPL_SRPT) : nullptr;
    const int count = t != nullptr ? t->PL_SRPTI.byPL_SRP_Ns : 0;
    if (t == nullptr || pos < 1 || pos > count + 1) {
        VMGI_FAILED();
        return 0;
    }
    PL_SRP* array = dvrIfoPtr<PL_SRP>(t->pPL_SRP);
    if (array == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    memmove(&array[pos], &array[pos - 1], sizeof(PL_SRP) * size_t(count - pos + 1));
    PL_SRP& s = array[pos - 1];
    clear_pl_srp(&s);
    xPackCurrentDateTime(s.PL_CREATE_TM);
    s.byPGCN = static_cast<uint8_t>(pgcn);
    t->PL_SRPTI.byPL_SRP_Ns = static_cast<uint8_t>(count + 1);
    const VR_PRM_TEXT blank = {};
    if (!SetPLPrimaryText(pos, blank)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::xDelPL(int pl)
{
    auto* t = dvrIfoPtr<PL_SRPT>(m_pIfoHandle->pPL_SRPT);
    PL_SRP* s = xGetPLSRP(pl);
    auto* ud = dvrIfoPtr<UD_PGCIT>(m_pIfoHandle->pUD_PGCIT);
    const int g = s != nullptr ? s->byPGCN : 0;
    PGCI* pgc = xGetPGCI(g);
    if (s == nullptr || ud == nullptr || pgc == nullptr || pgc->i16CI_SRP_Ns != 0) {
        VMGI_FAILED();
        return 0;
    }
    const uint16_t item = s->i16IT_TXT_SRPN;
    dvrIfoFree(dvrIfoPtr<void>(pgc->pCI_SRP));
    pgc->pCI_SRP = 0;
    PL_SRP* list = dvrIfoPtr<PL_SRP>(t->pPL_SRP);
    const int count = t->PL_SRPTI.byPL_SRP_Ns;
    const int pgcs = ud->UD_PGCITI.byUD_PGCI_SRP_Ns;
    if (pgcs < 2) {
        dvrIfoFree(dvrIfoPtr<void>(ud->pUD_PGCI));
        dvrIfoFree(ud);
        m_pIfoHandle->pUD_PGCIT = 0;
        clear_pl_srp(&list[0]);
    } else {
        PGCI* entries = dvrIfoPtr<PGCI>(ud->pUD_PGCI);
        memmove(&entries[g - 1], &entries[g], sizeof(PGCI) * size_t(pgcs - g));
        memset(&entries[pgcs - 1], 0, sizeof(PGCI));
        memmove(&list[pl - 1], &list[pl], sizeof(PL_SRP) * size_t(count - pl));
        clear_pl_srp(&list[count - 1]);
        ud->UD_PGCITI.byUD_PGCI_SRP_Ns = static_cast<uint8_t>(pgcs - 1);
        for (int i = 0; i < count - 1; ++i)
            if (list[i].byPGCN > g)
                --list[i].byPGCN;
    }
    t->PL_SRPTI.byPL_SRP_Ns = static_cast<uint8_t>(count - 1);
    if (!xReleaseITTXT(item)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::xCopyPL_SRP(int src, int dst)
{
    const PL_SRP* s = xGetPLSRP(src);
    PL_SRP* d = xGetPLSRP(dst);
    if (s == nullptr || d == nullptr)
        return 1;
    d->res_1 = static_cast<uint8_t>((s->res_1 & ~kPLTypeLowBits) | (d->res_1 & kPLTypeLowBits));
    memcpy(d->PRM_TXT, s->PRM_TXT, sizeof d->PRM_TXT);
    d->i16REP_CN = s->i16REP_CN;
    memcpy(d->REP_PTM, s->REP_PTM, sizeof d->REP_PTM);
    d->i16IT_TXT_SRPN = s->i16IT_TXT_SRPN;
    return 1;
}

int CRTR_VMGI::xSetPLType(int pl)
{
    PL_SRP* s = xGetPLSRP(pl);
    int movie = 0, still = 0;
    if (s != nullptr)
        GetPGCCellTypeNs(s->byPGCN, &movie, &still);
    if (s == nullptr || movie + still == 0) {
        VMGI_FAILED();
        return 0;
    }
    const uint8_t type = movie > 0 && still > 0 ? kPLMixed : movie > 0 ? kPLMovie : kPLStill;
    s->res_1 = static_cast<uint8_t>(type << kPLTypeShift | (s->res_1 & kPLTypeLowBits));
    return 1;
}

// ---- copying user-defined PGCs ---------------------------------------------------------------

int CRTR_VMGI::xCopyUDPGC_CellEP(int srcPgc, int srcCell, int dstPgc, int dstCell, int first, int last)
{
    EpList from{}, to{};
    if (srcPgc < 1 || dstPgc < 1 || !xGetEPList(srcPgc, srcCell, &from) || !xGetEPList(dstPgc, dstCell, &to) ||
        from.type != to.type) {
        VMGI_FAILED();
        return 0;
    }
    const uint16_t srcCount = vmgi::Get16(from.countField);
    const uint16_t dstCount = vmgi::Get16(to.countField);
    const uint32_t srcArray = vmgi::Get32(from.arrayField);
    // The destination has no entry points of its own yet.
    if (first < 1 || last > srcCount || srcArray == 0 || dstCount != 0 || first > last) {
        VMGI_FAILED();
        return 0;
    }
    const int n = last - first + 1;
    auto* copy = static_cast<uint8_t*>(dvrIfoAlloc(size_t(n) * from.size));
    if (copy == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    const auto* source = dvrIfoPtr<uint8_t>(srcArray);
    for (int k = 0; k < n; ++k) {
        const uint8_t* s = source + size_t(first - 1 + k) * from.size;
        uint8_t* d = copy + size_t(k) * from.size;
        memcpy(d, s, from.textAt);
        d[0] = static_cast<uint8_t>(s[0] & kEPTypeMask);
        uint32_t dup = 0;
        if (!copy_text(vmgi::Get32(s + from.textAt), &dup)) {
            for (int j = 0; j < k; ++j)
                dvrIfoFree(dvrIfoPtr<void>(vmgi::Get32(copy + size_t(j) * from.size + from.textAt)));
            dvrIfoFree(copy);
            VMGI_FAILED();
            return 0;
        }
        vmgi::Put32(d + from.textAt, dup);
    }
    vmgi::Put32(to.arrayField, dvrIfoAddr(copy));
    vmgi::Put16(to.countField, static_cast<uint16_t>(n));
    return 1;
}

int CRTR_VMGI::xCopyUD_PGC(int src, int dst)
{
    const PGCI* s = xGetPGCI(src);
    PGCI* d = xGetPGCI(dst);
    if (src < 1 || dst < 1 || s == nullptr || d == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    const int cells = s->i16CI_SRP_Ns;
    auto* list = static_cast<CI_SRP*>(dvrIfoAlloc(sizeof(CI_SRP) * size_t(cells)));
    if (list == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    dvrIfoFree(dvrIfoPtr<void>(d->pCI_SRP));
    d->i16PG_Ns = s->i16PG_Ns;
    d->i16CI_SRP_Ns = static_cast<uint16_t>(cells);
    d->pCI_SRP = dvrIfoAddr(list);
    for (int c = 1; c <= cells; ++c) {
        int made = 0;
        int eps = 0;
        if (const M_CI* m = xGetMCellInfo(src, c)) {
            list[c - 1].C_TY[1] = static_cast<uint8_t>(DVR_CELL_MOVIE << 5);
            made = xInsertPGL_M_Cell(dst, c, m->i16M_VOBI_SRPN, m->C_V_S_PTM.base, m->C_V_E_PTM.base);
            eps = m->i16C_EPI_Ns;
        } else if (const S_CI* st = xGetSCellInfo(src, c)) {
            list[c - 1].C_TY[1] = static_cast<uint8_t>(DVR_CELL_STILL << 5);
            made = xInsertPGL_S_Cell(dst, c, st->i16S_VOGI_SRPN, st->byS_S_VOB_ENTN, st->byS_E_VOB_ENTN);
            eps = st->i16C_EPI_Ns;
        }
        if (!made || (eps > 0 && !xCopyUDPGC_CellEP(src, c, dst, c, 1, eps))) {
            VMGI_FAILED();
            return 0;
        }
    }
    return 1;
}

// ---- playlist operations ---------------------------------------------------------------------

int CRTR_VMGI::CreatePLScene(int pl, int n, uint8_t* kinds, int32_t* startPG, int32_t* startCell,
                             int32_t* startFrame, int32_t* endPG, int32_t* endCell, int32_t* endFrame)
{
    if (xRefusesPlaylistEdit(__LINE__, __func__))
        return 0;
    const int count = GetPLNs();
    // A playlist without a scene would stay behind empty.
    if (m_pIfoHandle == nullptr || count >= xLimitOf(kDefaultPlaylists, kLimitPlaylists) || pl < 1 ||
        pl > count + 1 || n < 1) {
        VMGI_FAILED();
        return 0;
    }
    // Every scene is checked before the playlist is made, against the
    // playlist numbers as they are now: a bad one leaves no empty playlist.
    if (!xCheckPLScenes(n, kinds, startPG, startCell, startFrame, endPG, endCell, endFrame)) {
        VMGI_FAILED();
        return 0;
    }
    // The first chain brings the search table with it.
    const auto* ud = dvrIfoPtr<UD_PGCIT>(m_pIfoHandle->pUD_PGCIT);
    const int pgcn = (ud != nullptr ? ud->UD_PGCITI.byUD_PGCI_SRP_Ns : 0) + 1;
    if (!xInsert_UD_PGC(pgcn, 0, 0) || !xInsert_PL(pl, pgcn)) {
        VMGI_FAILED();
        return 0;
    }
    // Playlists from pl on have moved one place up.
    for (int i = 0; i < n; ++i) {
        if (kinds[i] != 1)
            continue;
        if (startPG[i] != endPG[i]) {
            VMGI_FAILED();
            return 0;
        }
        if (startPG[i] >= pl) {
            ++startPG[i];
            ++endPG[i];
        }
    }
    if (!AddPLScene(pl, n, kinds, startPG, startCell, startFrame, endPG, endCell, endFrame) ||
        !SetPLRepPict(pl, 1, 1) || !xSetPLType(pl)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::CopyPL(int src, int dst)
{
    if (xRefusesPlaylistEdit(__LINE__, __func__))
        return 0;
    const int count = GetPLNs();
    if (src < 1 || src > count || dst < 1 || dst > count + 1 ||
        count >= xLimitOf(kDefaultPlaylists, kLimitPlaylists)) {
        VMGI_FAILED();
        return 0;
    }
    int cells = 0, movie = 0, still = 0;
    xGetUDPGCTotalCellNs(&cells, &movie, &still);
    int srcMovie = 0, srcStill = 0;
    const int srcPgc = GetPLPGCNo(src);
    GetPGCCellTypeNs(srcPgc, &srcMovie, &srcStill);
    const PGCI* s = xGetPGCI(srcPgc);
    if (s == nullptr || movie + srcMovie > xLimitOf(kDefaultCellTypeLimit, kLimitMovieCells) ||
        still + srcStill > xLimitOf(kDefaultCellTypeLimit, kLimitStillCells) || !xHasCellSlots(s->i16CI_SRP_Ns)) {
        VMGI_FAILED();
        return 0;
    }
    const int pgcn = dvrIfoPtr<UD_PGCIT>(m_pIfoHandle->pUD_PGCIT)->UD_PGCITI.byUD_PGCI_SRP_Ns + 1;
    if (!xInsert_UD_PGC(pgcn, s->i16PG_Ns, s->i16CI_SRP_Ns)) {
        VMGI_FAILED();
        return 0;
    }
    if (!xInsert_PL(dst, pgcn)) {
        VMGI_FAILED();
        return 0;
    }
    if (src >= dst)
        ++src;
    if (!xCopyUD_PGC(GetPLPGCNo(src), pgcn)) {
        VMGI_FAILED();
        return 0;
    }
    return xCopyPL_SRP(src, dst);
}

int CRTR_VMGI::MovePL(int from, int to)
{
    if (xRefusesPlaylistEdit(__LINE__, __func__))
        return 0;
    const int count = GetPLNs();
    if (from < 1 || from > count || to < 1 || to > count) {
        VMGI_FAILED();
        return 0;
    }
    if (from == to)
        return 1;
    PL_SRP* list = dvrIfoPtr<PL_SRP>(dvrIfoPtr<PL_SRPT>(m_pIfoHandle->pPL_SRPT)->pPL_SRP);
    const PL_SRP saved = list[from - 1];
    if (to < from)
        memmove(&list[to], &list[to - 1], sizeof(PL_SRP) * size_t(from - to));
    else
        memmove(&list[from - 1], &list[from], sizeof(PL_SRP) * size_t(to - from));
    list[to - 1] = saved;
    return 1;
}

int CRTR_VMGI::CombinePL(int first, int second)
{
    if (xRefusesPlaylistEdit(__LINE__, __func__))
        return 0;
    const int count = GetPLNs();
    PGCI* a = first >= 1 && first <= count ? xGetPGCI(GetPLPGCNo(first)) : nullptr;
    PGCI* b = second >= 1 && second <= count ? xGetPGCI(GetPLPGCNo(second)) : nullptr;
    if (first == second || a == nullptr || b == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    const int na = a->i16CI_SRP_Ns;
    const int nb = b->i16CI_SRP_Ns;
    auto* joined = static_cast<CI_SRP*>(dvrIfoAlloc(sizeof(CI_SRP) * size_t(na + nb)));
    if (joined == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    if (na > 0)
        memcpy(joined, dvrIfoPtr<CI_SRP>(a->pCI_SRP), sizeof(CI_SRP) * size_t(na));
    if (nb > 0)
        memcpy(joined + na, dvrIfoPtr<CI_SRP>(b->pCI_SRP), sizeof(CI_SRP) * size_t(nb));
    dvrIfoFree(dvrIfoPtr<void>(a->pCI_SRP));
    a->pCI_SRP = dvrIfoAddr(joined);
    a->i16CI_SRP_Ns = static_cast<uint16_t>(na + nb);
    // The second PGC's cell bodies now belong to the first.
    dvrIfoFree(dvrIfoPtr<void>(b->pCI_SRP));
    b->pCI_SRP = 0;
    b->i16CI_SRP_Ns = 0;
    if (!xDelPL(second)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::DelPL(int pl)
{
    if (xRefusesPlaylistEdit(__LINE__, __func__))
        return 0;
    const int g = GetPLPGCNo(pl);
    const PGCI* r = pl >= 1 && pl <= GetPLNs() ? xGetPGCI(g) : nullptr;
    if (r == nullptr || (r->i16CI_SRP_Ns > 0 && !xDelPGLCells(g, 1, r->i16CI_SRP_Ns)) || !xDelPL(pl)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}
