// The check of a freshly mapped working file: its records are followed by
// address from then on, so every address must lie in its own area (and on
// its slot grid) and every count within the room its area gives.
#include <cstdio>

#include "dvdfile/dvr_ifo_internal.h"
#include "dvdfile/dvr_ifo_util.h"

namespace dvr_ifo {

namespace {

bool refuse(int line, const char* what)
{
    printf("[%s:%d]:dvrIfoOpen()- working file refused: %s\n", kSource, line, what);
    return false;
}

// An array area: the array starts at its area, or is absent and empty, and
// holds no more elements than the area has room for.
bool array_ok(const DVR_IFO_HANDLE* h, int area, uint32_t addr, int count, int32_t unit)
{
    if (count > AreaRoom(h, area, unit))
        return false;
    return addr == AreaBase(h, area) || (addr == 0 && count == 0);
}

// A block in a slotted area: absent and empty, or at the start of a slot,
// holding no more elements than a slot has room for.
bool block_ok(const DVR_IFO_HANDLE* h, int area, uint32_t addr, int count, int32_t unit)
{
    if (int64_t(count) * unit > SlotStride(h, area))
        return false;
    return addr == 0 ? count == 0 : SlotOf(h, area, addr) >= 0;
}

bool movie_ok(const DVR_IFO_HANDLE* h)
{
    const auto* t = dvrIfoPtr<M_AVFIT>(h->pM_AVFIT);
    if (!array_ok(h, TY_MAP_M_VOB_STI, t->pM_VOB_STI, t->M_AVFITI.byM_VOB_STI_Ns, sizeof(M_VOB_STI)) ||
        !array_ok(h, TY_MAP_M_VOBI, t->pM_VOBI, t->i16M_VOBI_SRP_Ns, sizeof(M_VOBI)))
        return refuse(__LINE__, "M_AVFIT");
    const auto* vobi = dvrIfoPtr<M_VOBI>(t->pM_VOBI);
    for (int i = 0; i < t->i16M_VOBI_SRP_Ns; ++i) {
        const M_VOBI& v = vobi[i];
        if (!block_ok(h, TY_MAP_SMLI, v.pSMLI, 0, sizeof(SMLI)) ||
            !block_ok(h, TY_MAP_AGAPI, v.pAGAPI, 0, sizeof(AGAPI)) ||
            !block_ok(h, TY_MAP_TM_ENT, v.pTM_ENT, v.i16TM_ENT_Ns, sizeof(TM_ENT)) ||
            !block_ok(h, TY_MAP_VOBU_ENT, v.pVOBU_ENT, v.i16VOBU_ENT_Ns, sizeof(VOBU_ENT)))
            return refuse(__LINE__, "M_VOBI");
    }
    return true;
}

bool still_entries_ok(const DVR_IFO_HANDLE* h, const S_VOGI& g)
{
    if (!block_ok(h, TY_MAP_S_VOB_ENT, g.pS_VOB_ENT, g.byS_VOB_ENT_Ns, sizeof(S_VOB_ENT)))
        return false;
    // Entry bodies lie in the body area, one of the longest kind apiece.
    constexpr uint32_t body = DVR_S_VOB_ENT_LENGTH[3];
    const auto* ent = dvrIfoPtr<S_VOB_ENT>(g.pS_VOB_ENT);
    const uint32_t base = AreaBase(h, TY_MAP_S_VOB_ENT_DATA);
    for (int k = 0; k < g.byS_VOB_ENT_Ns; ++k) {
        const uint32_t data = ent[k].pS_VOB_ENT_DATA;
        if (ent[k].byS_VOB_ENT_TY > 3 ||
            (data != 0 && (!InArea(h, TY_MAP_S_VOB_ENT_DATA, data, body) || (data - base) % body != 0)))
            return false;
    }
    return true;
}

bool still_ok(const DVR_IFO_HANDLE* h)
{
    const auto* t = dvrIfoPtr<S_AVFIT>(h->pS_AVFIT);
    if (!array_ok(h, TY_MAP_S_VOB_STI, t->pS_VOB_STI, t->S_AVFITI.byS_VOB_STI_Ns, sizeof(S_VOB_STI)) ||
        !array_ok(h, TY_MAP_S_AA_STI, t->pS_AA_STI, t->S_AVFITI.byS_AA_STI_Ns, sizeof(S_AA_STI)) ||
        !array_ok(h, TY_MAP_S_VOGI, t->pS_VOGI, t->i16S_VOGI_SRP_Ns, sizeof(S_VOGI)) ||
        !array_ok(h, TY_MAP_S_AAGI, t->pS_AAGI, t->i16S_AAGI_SRP_Ns, sizeof(S_AAGI)))
        return refuse(__LINE__, "S_AVFIT");
    const auto* vogi = dvrIfoPtr<S_VOGI>(t->pS_VOGI);
    for (int i = 0; i < t->i16S_VOGI_SRP_Ns; ++i)
        if (!still_entries_ok(h, vogi[i]))
            return refuse(__LINE__, "S_VOGI");
    const auto* aagi = dvrIfoPtr<S_AAGI>(t->pS_AAGI);
    for (int i = 0; i < t->i16S_AAGI_SRP_Ns; ++i)
        if (!block_ok(h, TY_MAP_S_AA_ENT, aagi[i].pS_AA_ENT, aagi[i].byS_AA_ENT_Ns, sizeof(S_AA_ENT)))
            return refuse(__LINE__, "S_AAGI");
    return true;
}

bool cell_ok(const DVR_IFO_HANDLE* h, const CI_SRP& srp)
{
    const uint8_t type = srp.C_TY[1] >> 5;
    if (type != DVR_CELL_MOVIE && type != DVR_CELL_STILL)
        return false;
    if (srp.pCI == 0)
        return true;
    if (SlotOf(h, TY_MAP_CI, srp.pCI) < 0)
        return false;
    if (type == DVR_CELL_MOVIE) {
        const auto* ci = dvrIfoPtr<M_CI>(srp.pCI);
        return block_ok(h, TY_MAP_C_EPI, ci->pM_C_EPI, ci->i16C_EPI_Ns, sizeof(M_C_EPI));
    }
    const auto* ci = dvrIfoPtr<S_CI>(srp.pCI);
    return block_ok(h, TY_MAP_C_EPI, ci->pS_C_EPI, ci->i16C_EPI_Ns, sizeof(S_C_EPI));
}

bool program_chain_ok(const DVR_IFO_HANDLE* h)
{
    const auto* r = dvrIfoPtr<PGCI>(h->pORG_PGCI);
    if (!array_ok(h, TY_MAP_PGI, r->pPGI, r->i16PG_Ns, sizeof(PGI)) ||
        !array_ok(h, TY_MAP_CI_SRP, r->pCI_SRP, r->i16CI_SRP_Ns, sizeof(CI_SRP)))
        return refuse(__LINE__, "ORG_PGCI");
    const auto* srp = dvrIfoPtr<CI_SRP>(r->pCI_SRP);
    for (int j = 0; j < r->i16CI_SRP_Ns; ++j)
        if (!cell_ok(h, srp[j]))
            return refuse(__LINE__, "cell");
    return true;
}

// The entry points of a list: text addresses cleared, and the type bits
// that say a text follows (01).
template <typename EP>
int drop_texts(uint32_t list, int count)
{
    constexpr uint8_t kTypeBits = 0xC0;
    constexpr uint8_t kWithText = 0x40;
    int dropped = 0;
    auto* ep = dvrIfoPtr<EP>(list);
    for (int k = 0; ep != nullptr && k < count; ++k) {
        const bool text = (ep[k].byEP_TY & kTypeBits) == kWithText;
        if (ep[k].pPRM_TXT == 0 && !text)
            continue;
        ep[k].pPRM_TXT = 0;
        if (text)
            ep[k].byEP_TY &= uint8_t(~kTypeBits);
        ++dropped;
    }
    return dropped;
}

}  // namespace

bool CheckMappedTables(const DVR_IFO_HANDLE* handle)
{
    if (!movie_ok(handle) || !still_ok(handle) || !program_chain_ok(handle))
        return false;
    const DVR_PENDING_CUT* cut = dvrIfoPendingCut(const_cast<DVR_IFO_HANDLE*>(handle));
    if (dvrIfoCutPending(cut) && !dvrIfoPendingCutValid(*cut))
        return refuse(__LINE__, "pending cuts");
    return true;
}

int DropForeignAddresses(DVR_IFO_HANDLE* handle)
{
    int dropped = 0;
    const auto* r = dvrIfoPtr<PGCI>(handle->pORG_PGCI);
    const auto* srp = dvrIfoPtr<CI_SRP>(r->pCI_SRP);
    for (int j = 0; srp != nullptr && j < r->i16CI_SRP_Ns; ++j) {
        if ((srp[j].C_TY[1] >> 5) == DVR_CELL_STILL) {
            if (const auto* ci = dvrIfoPtr<S_CI>(srp[j].pCI))
                dropped += drop_texts<S_C_EPI>(ci->pS_C_EPI, ci->i16C_EPI_Ns);
        } else if (const auto* ci = dvrIfoPtr<M_CI>(srp[j].pCI)) {
            dropped += drop_texts<M_C_EPI>(ci->pM_C_EPI, ci->i16C_EPI_Ns);
        }
    }
    auto* playlists = dvrIfoPtr<PL_SRPT>(handle->pPL_SRPT);
    if (playlists->pPL_SRP != 0 || playlists->PL_SRPTI.byPL_SRP_Ns != 0) {
        playlists->pPL_SRP = 0;
        playlists->PL_SRPTI.byPL_SRP_Ns = 0;
        ++dropped;
    }
    if (dropped > 0)
        printf("[%s:%d]:dvrIfoOpen()- %d addresses of another process cleared in the working file "
               "(entry-point texts, playlists)\n",
               kSource, __LINE__, dropped);
    return dropped;
}

}  // namespace dvr_ifo
