// The working-file tables of the tests and fuzz targets: addresses of a
// handle's areas, and the tables filled as recordings would fill them, with
// their bytes collected by following every address. Free of the test
// framework.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "dvdfile/dvr_ifo_access.h"
#include "dvdfile/dvr_ifo_slots.h"

namespace dvr_mmap {

inline uint32_t base(const DVR_IFO_HANDLE* h, int area) { return h->pMapData + uint32_t(h->i32MapTableOfs[area]); }

template <typename T>
inline T* at(uint32_t addr)
{
    return dvrIfoPtr<T>(addr);
}

inline M_AVFIT* movie(const DVR_IFO_HANDLE* h) { return at<M_AVFIT>(h->pM_AVFIT); }
inline M_VOBI* vob(const DVR_IFO_HANDLE* h, int n) { return &at<M_VOBI>(movie(h)->pM_VOBI)[n - 1]; }
inline uint16_t lookup(const DVR_IFO_HANDLE* h, int table, int slot)
{
    uint16_t v;
    memcpy(&v, at<uint8_t>(base(h, table) + 2 * slot), 2);
    return v;
}

// Gives the movie table `count` VOBs in its area, as the model does.
inline void set_vobs(const DVR_IFO_HANDLE* h, uint16_t count)
{
    movie(h)->pM_VOBI = base(h, TY_MAP_M_VOBI);
    movie(h)->i16M_VOBI_SRP_Ns = count;
}

// Fills the tables as recordings would, with room from the slots: one
// stream record; VOB 1 with 3 time-map and 5 VOBU entries, VOB 2 with 2
// VOBU entries and an SMLI; one program of one movie cell with one entry
// point; a still group of one entry and an additional-audio group of
// one; a resume marker. Fits either layout.
inline void fill(DVR_IFO_HANDLE* h)
{
    M_AVFIT* m = movie(h);
    m->M_AVFITI.byM_AVFI_Ns = 1;
    m->M_AVFITI.byM_VOB_STI_Ns = 1;
    m->pM_VOB_STI = base(h, TY_MAP_M_VOB_STI);
    at<M_VOB_STI>(m->pM_VOB_STI)->i16V_ATR = 0x1000;
    set_vobs(h, 2);
    M_VOBI* v1 = vob(h, 1);
    v1->byM_VOB_STIN = 1;
    v1->i32ADR_OFS = 77;
    v1->pTM_ENT = dvrIfoGetMMapTableSA(h, TY_MAP_TM_ENT, 1);
    v1->i16TM_ENT_Ns = 3;
    for (int i = 0; i < 3; ++i)
        at<TM_ENT>(v1->pTM_ENT)[i] = TM_ENT{uint16_t(i + 1), uint8_t(9 - i), 1000 * i};
    v1->pVOBU_ENT = dvrIfoGetMMapTableSA(h, TY_MAP_VOBU_ENT, 1);
    v1->i16VOBU_ENT_Ns = 5;
    for (int i = 0; i < 5; ++i)
        at<VOBU_ENT>(v1->pVOBU_ENT)[i] = VOBU_ENT{uint8_t(16 + i), uint16_t(0x2805 + i)};
    M_VOBI* v2 = vob(h, 2);
    v2->pVOBU_ENT = dvrIfoGetMMapTableSA(h, TY_MAP_VOBU_ENT, 2);
    v2->i16VOBU_ENT_Ns = 2;
    v2->VOB_TY[1] = 0x80;  // has an SMLI
    v2->pSMLI = dvrIfoGetMMapTableSA(h, TY_MAP_SMLI, 2);
    at<SMLI>(v2->pSMLI)->ptm[1].base = 0xABCDEF;

    PGCI* org = at<PGCI>(h->pORG_PGCI);
    org->i16PG_Ns = 1;
    at<PGI>(org->pPGI)->i16C_Ns = 1;
    org->i16CI_SRP_Ns = 1;
    CI_SRP* srp = at<CI_SRP>(org->pCI_SRP);
    srp->pCI = dvrIfoGetMMapTableSA(h, TY_MAP_CI, 0);
    M_CI* cell = at<M_CI>(srp->pCI);
    cell->i16M_VOBI_SRPN = 1;
    cell->C_V_E_PTM.base = 90000;
    cell->pM_C_EPI = dvrIfoGetMMapTableSA(h, TY_MAP_C_EPI, 1);
    cell->i16C_EPI_Ns = 1;
    at<M_C_EPI>(cell->pM_C_EPI)->EP_PTM.base = 1234;

    S_AVFIT* still = at<S_AVFIT>(h->pS_AVFIT);
    still->S_AVFITI.byS_AVFI_Ns = 1;
    still->S_AVFITI.byS_AAFI_Ns = 1;
    still->pS_VOGI = base(h, TY_MAP_S_VOGI);
    still->i16S_VOGI_SRP_Ns = 1;
    S_VOGI* group = at<S_VOGI>(still->pS_VOGI);
    group->pS_VOB_ENT = dvrIfoGetMMapTableSA(h, TY_MAP_S_VOB_ENT, 0);
    group->byS_VOB_ENT_Ns = 1;
    S_VOB_ENT* entry = at<S_VOB_ENT>(group->pS_VOB_ENT);
    entry->byS_VOB_ENT_TY = 1;
    entry->pS_VOB_ENT_DATA = dvrIfoGetMMapTableSA(h, TY_MAP_S_VOB_ENT_DATA, 1);
    memcpy(at<uint8_t>(entry->pS_VOB_ENT_DATA), "\x40\x07\x01\x02\x03\x04", 6);
    still->pS_AAGI = base(h, TY_MAP_S_AAGI);
    still->i16S_AAGI_SRP_Ns = 1;
    S_AAGI* audio = at<S_AAGI>(still->pS_AAGI);
    audio->pS_AA_ENT = dvrIfoGetMMapTableSA(h, TY_MAP_S_AA_ENT, 1);
    audio->byS_AA_ENT_Ns = 1;

    VMGI_MAT* mat = at<VMGI_MAT>(h->pVMGI_MAT);
    mat->RSM_MRKI.byPGCN = 0;
    mat->RSM_MRKI.i16CN = 1;
}

// The tables' bytes, following every address the records hold.
inline std::string dump(const DVR_IFO_HANDLE* h)
{
    std::string d;
    auto add = [&d](uint32_t addr, size_t n) {
        if (addr != 0)
            d.append(at<char>(addr), n);
        d += '|';
    };
    add(h->pVMGI_MAT, sizeof(VMGI_MAT));
    add(h->pPL_SRPT, sizeof(PL_SRPT));
    const M_AVFIT* m = movie(h);
    add(h->pM_AVFIT, sizeof(M_AVFIT));
    add(m->pM_VOB_STI, sizeof(M_VOB_STI) * m->M_AVFITI.byM_VOB_STI_Ns);
    for (int i = 0; i < m->i16M_VOBI_SRP_Ns; ++i) {
        const M_VOBI& v = at<M_VOBI>(m->pM_VOBI)[i];
        add(m->pM_VOBI + sizeof(M_VOBI) * i, sizeof(M_VOBI));
        add(v.pSMLI, sizeof(SMLI));
        add(v.pAGAPI, sizeof(AGAPI));
        add(v.pTM_ENT, sizeof(TM_ENT) * v.i16TM_ENT_Ns);
        add(v.pVOBU_ENT, sizeof(VOBU_ENT) * v.i16VOBU_ENT_Ns);
    }
    const auto* s = at<S_AVFIT>(h->pS_AVFIT);
    add(h->pS_AVFIT, sizeof(S_AVFIT));
    for (int i = 0; i < s->i16S_VOGI_SRP_Ns; ++i) {
        const S_VOGI& g = at<S_VOGI>(s->pS_VOGI)[i];
        add(s->pS_VOGI + sizeof(S_VOGI) * i, sizeof(S_VOGI));
        add(g.pS_VOB_ENT, sizeof(S_VOB_ENT) * g.byS_VOB_ENT_Ns);
        for (int k = 0; k < g.byS_VOB_ENT_Ns; ++k) {
            const S_VOB_ENT& e = at<S_VOB_ENT>(g.pS_VOB_ENT)[k];
            add(e.pS_VOB_ENT_DATA, DVR_S_VOB_ENT_LENGTH[e.byS_VOB_ENT_TY & 3]);
        }
    }
    for (int i = 0; i < s->i16S_AAGI_SRP_Ns; ++i) {
        const S_AAGI& g = at<S_AAGI>(s->pS_AAGI)[i];
        add(s->pS_AAGI + sizeof(S_AAGI) * i, sizeof(S_AAGI));
        add(g.pS_AA_ENT, sizeof(S_AA_ENT) * g.byS_AA_ENT_Ns);
    }
    const auto* org = at<PGCI>(h->pORG_PGCI);
    add(h->pORG_PGCI, sizeof(PGCI));
    add(org->pPGI, sizeof(PGI) * org->i16PG_Ns);
    add(org->pCI_SRP, sizeof(CI_SRP) * org->i16CI_SRP_Ns);
    for (int j = 0; j < org->i16CI_SRP_Ns; ++j) {
        const uint32_t body = at<CI_SRP>(org->pCI_SRP)[j].pCI;
        add(body, sizeof(M_CI));
        if (body != 0)
            add(at<M_CI>(body)->pM_C_EPI, sizeof(M_C_EPI) * at<M_CI>(body)->i16C_EPI_Ns);
    }
    return d;
}

}  // namespace dvr_mmap
