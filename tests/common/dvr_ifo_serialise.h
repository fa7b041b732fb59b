// The driver the table writers leave to their caller: sizes the image of a
// handle's records, runs the address updaters and then each writer at its
// table's start address. Shared by the writer tests and the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dvdfile/dvr_ifo_access.h"
#include "dvdfile/dvr_ifo_write.h"

namespace dvr_image {

// Largest image the driver builds.
constexpr uint64_t kMaxImage = uint64_t(64) << 20;

namespace detail {

inline uint64_t pgci_bound(const PGCI* r)
{
    if (r == nullptr)
        return 0;
    uint64_t n = 4 + 142ull * r->i16PG_Ns + 4ull * r->i16CI_SRP_Ns;
    const auto* srp = dvrIfoPtr<CI_SRP>(r->pCI_SRP);
    for (int j = 0; srp != nullptr && j < r->i16CI_SRP_Ns; ++j) {
        // A cell with its entry points is at most 18 bytes and 135 per point.
        uint16_t points = 0;
        if ((srp[j].C_TY[1] >> 5) == DVR_CELL_STILL) {
            if (const auto* ci = dvrIfoPtr<S_CI>(srp[j].pCI))
                points = ci->i16C_EPI_Ns;
        } else if (const auto* ci = dvrIfoPtr<M_CI>(srp[j].pCI)) {
            points = ci->i16C_EPI_Ns;
        }
        n += 18 + 135ull * points;
    }
    return n;
}

// An upper bound of the image the records describe, in 64 bits: records
// that share their parts (several search pointers at one VOB) can describe
// far more than the 32-bit addresses hold.
inline uint64_t image_bound(const DVR_IFO_HANDLE* h)
{
    uint64_t n = 512;
    if (const auto* t = dvrIfoPtr<PL_SRPT>(h->pPL_SRPT))
        n += 8 + 146ull * t->PL_SRPTI.byPL_SRP_Ns;
    if (const auto* t = dvrIfoPtr<M_AVFIT>(h->pM_AVFIT)) {
        n += 8 + 60ull * t->M_AVFITI.byM_VOB_STI_Ns + 2 + 4ull * t->i16M_VOBI_SRP_Ns;
        const auto* v = dvrIfoPtr<M_VOBI>(t->pM_VOBI);
        for (int i = 0; v != nullptr && i < t->i16M_VOBI_SRP_Ns; ++i)
            n += 61 + 7ull * v[i].i16TM_ENT_Ns + 3ull * v[i].i16VOBU_ENT_Ns;
    }
    if (const auto* t = dvrIfoPtr<S_AVFIT>(h->pS_AVFIT)) {
        n += 8 + 54ull * t->S_AVFITI.byS_VOB_STI_Ns + 2 + 4ull * t->i16S_VOGI_SRP_Ns;
        n += 2ull * t->S_AVFITI.byS_AA_STI_Ns + 2 + 4ull * t->i16S_AAGI_SRP_Ns;
        const auto* g = dvrIfoPtr<S_VOGI>(t->pS_VOGI);
        for (int i = 0; g != nullptr && i < t->i16S_VOGI_SRP_Ns; ++i)
            n += 18 + 9ull * g[i].byS_VOB_ENT_Ns;
        const auto* a = dvrIfoPtr<S_AAGI>(t->pS_AAGI);
        for (int i = 0; a != nullptr && i < t->i16S_AAGI_SRP_Ns; ++i)
            n += 6 + 5ull * a[i].byS_AA_ENT_Ns;
    }
    n += pgci_bound(dvrIfoPtr<PGCI>(h->pORG_PGCI));
    if (const auto* t = dvrIfoPtr<UD_PGCIT>(h->pUD_PGCIT)) {
        n += 6 + 4ull * t->UD_PGCITI.byUD_PGCI_SRP_Ns;
        const auto* p = dvrIfoPtr<PGCI>(t->pUD_PGCI);
        for (int i = 0; p != nullptr && i < t->UD_PGCITI.byUD_PGCI_SRP_Ns; ++i)
            n += pgci_bound(&p[i]);
    }
    if (const auto* t = dvrIfoPtr<TXTDT_MG>(h->pTXTDT_MG)) {
        n += 8 + 4ull * t->i16IT_TXT_SRP_Ns;
        const auto* s = dvrIfoPtr<IT_TXT_SRP>(t->pIT_TXT_SRP);
        for (int i = 0; s != nullptr && i < t->i16IT_TXT_SRP_Ns; ++i)
            n += s[i].i16IT_TXT_SZ;
    }
    if (const auto* t = dvrIfoPtr<MNFIT>(h->pMNFIT)) {
        n += 38 + 2ull * t->i16MNFI_SRP_Ns;
        const auto* s = dvrIfoPtr<MNFI_SRP>(t->pMNFI_SRP);
        for (int i = 0; s != nullptr && i < t->i16MNFI_SRP_Ns; ++i)
            n += s[i].size;
    }
    return n;
}

}  // namespace detail

// The VR_MANGR.IFO image of the handle's records (which it updates with the
// addresses the image has); false, with `out` empty, when a table of a new
// tree is missing, the image would exceed kMaxImage or a writer fails.
inline bool serialise(DVR_IFO_HANDLE* h, std::vector<uint8_t>& out)
{
    out.clear();
    const auto* movie = dvrIfoPtr<M_AVFIT>(h->pM_AVFIT);
    const auto* still = dvrIfoPtr<S_AVFIT>(h->pS_AVFIT);
    if (h->pVMGI_MAT == 0 || h->pPL_SRPT == 0 || movie == nullptr || still == nullptr || h->pORG_PGCI == 0 ||
        detail::image_bound(h) > kMaxImage)
        return false;
    std::vector<uint32_t> vobs(movie->i16M_VOBI_SRP_Ns + 1u);
    std::vector<uint32_t> vogs(still->i16S_VOGI_SRP_Ns + 1u);
    std::vector<uint32_t> aags(still->i16S_AAGI_SRP_Ns + 1u);
    dvrUpdate_PL_SRPT_ADR(h);
    dvrUpdate_M_AVFIT_ADR(h, vobs.data());
    dvrUpdate_S_AVFIT_ADR(h, vogs.data(), aags.data());
    uint32_t* pgcs = nullptr;
    if (h->pUD_PGCIT != 0 && (pgcs = dvrUpdate_UD_PGCIT_ADR(h)) == nullptr)
        return false;
    dvrUpdate_TXTDT_MG_ADR(h);
    dvrUpdate_MNFIT_ADR(h);
    dvrUpdate_VMGI_MAT_ADR(h, dvrIfoSize_PGCI(h, 0));
    const auto* mat = dvrIfoPtr<VMGI_MAT>(h->pVMGI_MAT);
    out.assign(size_t(uint32_t(mat->i32RTR_VMG_EA)) + 1, 0);
    uint8_t* image = out.data();
    bool ok = dvrIfoWrite_VMGI_MAT(h, image) && dvrIfoWrite_PL_SRPT(h, image + DVR_PL_SRPT_SA) &&
              dvrIfoWrite_M_AVFIT(h, image + mat->i32M_AVFIT_SA, vobs.data()) &&
              dvrIfoWrite_S_AVFIT(h, image + mat->i32S_AVFIT_SA, vogs.data(), aags.data()) &&
              dvrIfoWrite_PGCI(h, image + mat->i32ORG_PGCI_SA, 0);
    if (ok && pgcs != nullptr)
        ok = dvrIfoWrite_UD_PGCIT(h, image + mat->i32UD_PGCIT_SA, pgcs);
    if (ok && h->pTXTDT_MG != 0)
        ok = dvrIfoWrite_TXTDT_MG(h, image + mat->i32TXTDT_MG_SA);
    if (ok && h->pMNFIT != 0)
        ok = dvrIfoWrite_MNFIT(h, image + mat->i32MNFIT_SA);
    dvrIfoFree(pgcs);
    if (!ok)
        out.clear();
    return ok;
}

}  // namespace dvr_image
