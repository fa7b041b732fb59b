// The shared-model database of the DVD-VR authoring filter (any bytes as
// "/tmp/dbVR_RTR_VMGI"): a filter opens a folder area, taking or replacing
// what the database names, and closes it again, forgetting its entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dvdvr/CVRAuthoring.h"
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* kPath = "/rec";
constexpr const char* kTree = "/rec/DVD_RTAV";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    const std::string root = fuzz::scratch(true);
    std::error_code ec;
    static bool made = false;
    if (!made) {
        std::filesystem::create_directories(root + kTree, ec);
        std::filesystem::create_directories(root + "/tmp", ec);
        CRTR_VMGI maker;
        if (maker.Create(kTree, DVR_DISC_OTHER_TREE, 0) != 1 || maker.Write() != 1)
            abort();
        maker.Close();
        made = true;
    }
    std::filesystem::remove(root + "/tmp/dbVR_RTR_VMGI.lock", ec);
    if (!fuzz::write_file(root + "/tmp/dbVR_RTR_VMGI", data, size))
        abort();
    {
        CVRAuthoring first, second;
        int result = 0;
        if (first.Open(kPath, &result) == S_OK) {
            second.Open(kPath, &result);
            first.Close();
            second.Close();
        }
    }
    std::filesystem::remove(root + "/tmp/dbVR_RTR_VMGI", ec);
    return 0;
}
