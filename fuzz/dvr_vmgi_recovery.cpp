// VR_MOVIE.VRO files (so any bytes) of a new folder area, rebuilt into a
// recording by the DVD-VR model's recovery; a rebuilt recording then gets
// its first-reference check and the load check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* kTree = "/DVD_RTAV";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    fuzz::tree_file(kTree, "/VR_MOVIE.VRO", data, size);
    CRTR_VMGI model;
    if (model.Create(kTree, DVR_DISC_OTHER_TREE, 0) != 1)
        abort();
    const uint32_t sectors = uint32_t(size / VLDVD_BLOCK_SIZE);
    if (model.xRecovery(0, kTree, sectors) == 1) {
        model.xCheck_MVOBU_1STREF_SZ(model.GetMVOBINs());
        int truncate_to = 0, file_sectors = 0;
        uint16_t cell = 0;
        model.xLoadingCheck(&truncate_to, kTree, &file_sectors, &cell);
    }
    return 0;
}
