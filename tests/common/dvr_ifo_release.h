// Releases every heap record the management-table readers hung on a handle
// (the fixtures' and fuzz targets' clean-up); the handle's fields are cleared.
#pragma once

#include "dvdfile/dvr_ifo_access.h"

namespace dvr_image {

inline void release_records(DVR_IFO_HANDLE* h)
{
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
    for (uint32_t* field : {&h->pVMGI_MAT, &h->pPL_SRPT, &h->pM_AVFIT}) {
        dvrIfoFree(dvrIfoPtr<void>(*field));
        *field = 0;
    }
}

}  // namespace dvr_image
