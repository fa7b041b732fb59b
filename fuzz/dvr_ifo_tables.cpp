// VR_MANGR.IFO images (so any bytes) through the management-table readers,
// on another tree (disc type 0) and an optical disc (2); every record hung on
// the handle is released again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dvdfile/dvr_ifo_access.h"
#include "fuzz/fuzz_support.h"
#include "tests/common/dvr_ifo_release.h"

namespace {

// The readers in the order the open runs them, each table's start inside the
// image.
void read_tables(DVR_IFO_HANDLE* h, const uint8_t* image, size_t size)
{
    if (!dvrIfoRead_VMGI_MAT(h, image, size) || !dvrIfoRead_PL_SRPT(h, image, size))
        return;
    const auto* mat = dvrIfoPtr<VMGI_MAT>(h->pVMGI_MAT);
    const uint32_t m_avfit = static_cast<uint32_t>(mat->i32M_AVFIT_SA);
    if (m_avfit >= size || !dvrIfoRead_M_AVFIT(h, image + m_avfit, size - m_avfit))
        return;
    const uint32_t s_avfit = static_cast<uint32_t>(mat->i32S_AVFIT_SA);
    if (s_avfit >= size || !dvrIfoRead_S_AVFIT(h, image + s_avfit, size - s_avfit))
        return;
    const uint32_t org = static_cast<uint32_t>(mat->i32ORG_PGCI_SA);
    if (org >= size || !dvrIfoRead_ORG_PGCI(h, image + org, size - org))
        return;
    const uint32_t ud = static_cast<uint32_t>(mat->i32UD_PGCIT_SA);
    if (ud != 0 && (ud >= size || !dvrIfoRead_UD_PGCIT(h, image + ud, size - ud)))
        return;
    const uint32_t txt = static_cast<uint32_t>(mat->i32TXTDT_MG_SA);
    if (txt != 0 && (txt >= size || !dvrIfoRead_TXTDT_MG(h, image + txt, size - txt)))
        return;
    const uint32_t mnf = static_cast<uint32_t>(mat->i32MNFIT_SA);
    if (mnf != 0 && mnf < size)
        dvrIfoRead_MNFIT(h, image + mnf, size - mnf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    // An exact-size copy, so that a read past the image is caught.
    const std::vector<uint8_t> image(data, data + size);
    for (uint8_t disc_type : {uint8_t{0}, uint8_t{2}}) {
        DVR_IFO_HANDLE h{};
        h.byDiscType = disc_type;
        read_tables(&h, image.data(), image.size());
        dvr_image::release_records(&h);
    }
    return 0;
}
