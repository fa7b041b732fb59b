// VR_MANGR.IFO files (so any bytes) of an area whose VRO files hold 65536
// sectors of zeros (sparse: the open refuses a start address outside its
// file, so that the tables' addresses have room), opened
// by the DVD-VR model as another tree (disc type 0) and as an optical disc
// (2); an opened model then runs every lookup, conversion and renumbering
// over every number the tables name and one past each table, the
// consistency and load checks, and the recording appends, inserts and
// repairs over those tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "fuzz/fuzz_support.h"
#include "tests/common/dvr_vmgi_walk.h"

namespace {

constexpr const char* kTree = "/DVD_RTAV";
constexpr off_t kVroBytes = off_t(65536) * VLDVD_BLOCK_SIZE;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    const std::string dir = fuzz::tree_file(kTree, "/VR_MANGR.IFO", data, size);
    for (const char* vro : {"/VR_MOVIE.VRO", "/VR_STILL.VRO", "/VR_AUDIO.VRO"})
        if (!fuzz::write_file(dir + vro, nullptr, 0) || truncate((dir + vro).c_str(), kVroBytes) != 0)
            abort();
    for (uint8_t disc_type : {DVR_DISC_OTHER_TREE, DVR_DISC_OPTICAL}) {
        CRTR_VMGI model;
        if (model.Open(kTree, disc_type, nullptr, 0) == 1) {
            dvr_walk::walk_model(model);
            dvr_walk::walk_checks(model);
            dvr_walk::walk_recording(model);
        }
    }
    return 0;
}
