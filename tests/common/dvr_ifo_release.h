// Releases every heap record the management-table readers hung on a handle
// (the fixtures' and fuzz targets' clean-up); the handle's fields are cleared.
#pragma once

#include "dvdfile/dvr_ifo_access.h"

namespace dvr_image {

inline void release_pgci(PGCI* r)
{
    dvrIfoFree(dvrIfoPtr<void>(r->pPGI));
    if (auto* srp = dvrIfoPtr<CI_SRP>(r->pCI_SRP)) {
        for (int j = 0; j < r->i16CI_SRP_Ns; ++j) {
            void* body = dvrIfoPtr<void>(srp[j].pCI);
            if (body == nullptr)
                continue;
            if ((srp[j].C_TY[1] >> 5) == DVR_CELL_MOVIE) {
                auto* ci = static_cast<M_CI*>(body);
                if (auto* ep = dvrIfoPtr<M_C_EPI>(ci->pM_C_EPI)) {
                    for (int k = 0; k < ci->i16C_EPI_Ns; ++k)
                        dvrIfoFree(dvrIfoPtr<void>(ep[k].pPRM_TXT));
                    dvrIfoFree(ep);
                }
            } else {
                auto* ci = static_cast<S_CI*>(body);
                if (auto* ep = dvrIfoPtr<S_C_EPI>(ci->pS_C_EPI)) {
                    for (int k = 0; k < ci->i16C_EPI_Ns; ++k)
                        dvrIfoFree(dvrIfoPtr<void>(ep[k].pPRM_TXT));
                    dvrIfoFree(ep);
                }
            }
            dvrIfoFree(body);
        }
        dvrIfoFree(srp);
    }
}

inline void release_records(DVR_IFO_HANDLE* h)
{
    if (auto* r = dvrIfoPtr<PGCI>(h->pORG_PGCI))
        release_pgci(r);
    if (auto* ud = dvrIfoPtr<UD_PGCIT>(h->pUD_PGCIT)) {
        if (auto* array = dvrIfoPtr<PGCI>(ud->pUD_PGCI)) {
            for (int i = 0; i < ud->UD_PGCITI.byUD_PGCI_SRP_Ns; ++i)
                release_pgci(&array[i]);
            dvrIfoFree(array);
        }
    }
    if (auto* srpt = dvrIfoPtr<PL_SRPT>(h->pPL_SRPT))
        dvrIfoFree(dvrIfoPtr<void>(srpt->pPL_SRP));
    if (auto* t = dvrIfoPtr<M_AVFIT>(h->pM_AVFIT)) {
        dvrIfoFree(dvrIfoPtr<void>(t->pM_VOB_STI));
        if (auto* vobi = dvrIfoPtr<M_VOBI>(t->pM_VOBI)) {
            for (int i = 0; i < t->i16M_VOBI_SRP_Ns; ++i) {
                dvrIfoFree(dvrIfoPtr<void>(vobi[i].pSMLI));
                dvrIfoFree(dvrIfoPtr<void>(vobi[i].pAGAPI));
                dvrIfoFree(dvrIfoPtr<void>(vobi[i].pTM_ENT));
                dvrIfoFree(dvrIfoPtr<void>(vobi[i].pVOBU_ENT));
            }
            dvrIfoFree(vobi);
        }
    }
    if (auto* t = dvrIfoPtr<S_AVFIT>(h->pS_AVFIT)) {
        dvrIfoFree(dvrIfoPtr<void>(t->pS_VOB_STI));
        dvrIfoFree(dvrIfoPtr<void>(t->pS_AA_STI));
        if (auto* vogi = dvrIfoPtr<S_VOGI>(t->pS_VOGI)) {
            for (int i = 0; i < t->i16S_VOGI_SRP_Ns; ++i) {
                if (auto* ent = dvrIfoPtr<S_VOB_ENT>(vogi[i].pS_VOB_ENT))
                    for (int k = 0; k < vogi[i].byS_VOB_ENT_Ns; ++k)
                        dvrIfoFree(dvrIfoPtr<void>(ent[k].pS_VOB_ENT_DATA));
                dvrIfoFree(dvrIfoPtr<void>(vogi[i].pS_VOB_ENT));
            }
            dvrIfoFree(vogi);
        }
        if (auto* aagi = dvrIfoPtr<S_AAGI>(t->pS_AAGI)) {
            for (int i = 0; i < t->i16S_AAGI_SRP_Ns; ++i)
                dvrIfoFree(dvrIfoPtr<void>(aagi[i].pS_AA_ENT));
            dvrIfoFree(aagi);
        }
    }
    if (auto* t = dvrIfoPtr<TXTDT_MG>(h->pTXTDT_MG)) {
        if (auto* texts = dvrIfoPtr<uint32_t>(t->pIT_TXT)) {
            for (int i = 0; i < t->i16IT_TXT_SRP_Ns; ++i)
                dvrIfoFree(dvrIfoPtr<void>(texts[i]));
            dvrIfoFree(texts);
        }
        dvrIfoFree(dvrIfoPtr<void>(t->pIT_TXT_SRP));
    }
    if (auto* t = dvrIfoPtr<MNFIT>(h->pMNFIT)) {
        if (auto* items = dvrIfoPtr<MNFI>(t->pMNFI)) {
            for (int i = 0; i < t->i16MNFI_SRP_Ns; ++i)
                dvrIfoFree(dvrIfoPtr<void>(items[i].pBody));
            dvrIfoFree(items);
        }
        dvrIfoFree(dvrIfoPtr<void>(t->pMNFI_SRP));
    }
    for (uint32_t* field : {&h->pVMGI_MAT, &h->pPL_SRPT, &h->pM_AVFIT, &h->pS_AVFIT, &h->pORG_PGCI, &h->pUD_PGCIT,
                            &h->pTXTDT_MG, &h->pMNFIT}) {
        dvrIfoFree(dvrIfoPtr<void>(*field));
        *field = 0;
    }
}

}  // namespace dvr_image
