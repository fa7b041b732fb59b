// VR_MANGR.IFO images (so any bytes) through the management-table readers,
// on another tree (disc type 0) and an optical disc (2); every record hung on
// the handle is released again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dvdfile/dvr_ifo_access.h"
#include "fuzz/fuzz_support.h"

namespace {

void release(DVR_IFO_HANDLE* h)
{
    if (auto* srpt = dvrIfoPtr<PL_SRPT>(h->pPL_SRPT))
        dvrIfoFree(dvrIfoPtr<void>(srpt->pPL_SRP));
    dvrIfoFree(dvrIfoPtr<void>(h->pPL_SRPT));
    dvrIfoFree(dvrIfoPtr<void>(h->pVMGI_MAT));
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
        if (dvrIfoRead_VMGI_MAT(&h, image.data(), image.size()))
            dvrIfoRead_PL_SRPT(&h, image.data(), image.size());
        release(&h);
    }
    return 0;
}
