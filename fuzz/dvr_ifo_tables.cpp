// VR_MANGR.IFO files (so any bytes) opened on another tree (disc type 0) and
// an optical disc (2). An accepted file's records are written back; an image
// small enough for every 16-bit offset it holds reads again and writes
// the same bytes, but for the cell numbers of markers without a program
// chain (written as they are, converted when read). Every handle is closed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dvdfile/dvr_ifo_write.h"
#include "dvdfile/dvd_file.h"
#include "dvdfile/dvr_ifo_open.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* kTree = "/DVD_RTAV";

DVR_IFO_HANDLE* open_file(VLDVD_READER* reader, uint8_t disc_type, const std::vector<uint8_t>& image)
{
    const std::string path = fuzz::scratch() + kTree + "/VR_MANGR.IFO";
    if (!fuzz::write_file(path, image.data(), image.size()))
        abort();
    return dvrIfoOpen(reader, disc_type, 0, 0);
}

// Whether two images are equal but for the cell number of each marker whose
// program chain byte is 0xFF.
bool same_but_markers(std::vector<uint8_t> a, std::vector<uint8_t> b)
{
    if (a.size() != b.size() || a.size() < 512)
        return false;
    for (size_t marker : {size_t{0x44}, size_t{0x53}}) {
        if (a[marker] == 0xFF) {
            a[marker + 2] = a[marker + 3] = 0;
            b[marker + 2] = b[marker + 3] = 0;
        }
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    std::error_code ec;
    std::filesystem::create_directories(fuzz::scratch(true) + kTree, ec);
    VLDVD_READER* reader = VLDVDOpen(kTree);
    const std::vector<uint8_t> input(data, data + size);
    for (uint8_t disc_type : {DVR_DISC_OTHER_TREE, DVR_DISC_OPTICAL}) {
        DVR_IFO_HANDLE* h = open_file(reader, disc_type, input);
        std::vector<uint8_t> image;
        const bool written = h != nullptr && dvrIfoBuildImage(h, image) == 1;
        dvrIfoClose(h);
        if (!written || image.size() > 0xFFFF)
            continue;
        DVR_IFO_HANDLE* again = open_file(reader, disc_type, image);
        std::vector<uint8_t> twice;
        if (again == nullptr || dvrIfoBuildImage(again, twice) != 1 || !same_but_markers(image, twice))
            abort();
        dvrIfoClose(again);
    }
    VLDVDClose(reader);
    return 0;
}
