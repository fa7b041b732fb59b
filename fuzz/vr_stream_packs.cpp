// Packs of a recorded program stream (any bytes, cut into 2048-byte packs,
// the last one padded with zeros) through the DVD-VR model's stream
// inspection: the pack header, the first video packet, every sequence
// header and GOP time code a pack holds, and the start PTM of a VOB read
// from the bytes as VR_MOVIE.VRO.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dvdfile/dvd_file.h"
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t kPack = VLDVD_BLOCK_SIZE;
constexpr const char* kTree = "/DVD_RTAV";

bool start_code(const uint8_t* p, uint8_t code)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == code;
}

void inspect(CRTR_VMGI& m, const uint8_t* pack, VR_GOP_TC* previous, VR_GOP_TC* current, int* gop)
{
    int offset = 0;
    m.xCheckPKTHeader(pack);
    m.xCheck_Video_PKT(pack, &offset);
    for (size_t i = 0; i + 4 <= kPack; ++i) {
        if (start_code(pack + i, 0xB3)) {
            int length = 0;
            uint16_t width = 0, height = 0;
            uint8_t tv = 0, extension = 0;
            m.xGetVSeqInfo(pack + i, int(kPack - i), &length, &width, &height, &tv, &extension);
        } else if (start_code(pack + i, 0xB8) && i + 8 <= kPack) {
            int difference = 0;
            const int number = ++*gop;
            m.xGetGOPTable(previous, current, pack + i + 4, number, number % 2 != 0 ? 25 : 30, &difference);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    CRTR_VMGI model;
    VR_GOP_TC previous{}, current{};
    int gop = 0;
    for (size_t at = 0; at < size; at += kPack) {
        uint8_t pack[kPack] = {};
        memcpy(pack, data + at, std::min(kPack, size - at));
        inspect(model, pack, &previous, &current, &gop);
    }

    // The bytes as the movie file of a tree: the start PTM search from
    // its first sector on.
    fuzz::tree_file(kTree, "/VR_MOVIE.VRO", data, size);
    VLDVD_READER* reader = VLDVDOpen(kTree);
    if (reader == nullptr)
        abort();
    model.m_pMovieVro = VLDVDFileOpen(reader, 0, VLDVD_VR_MOVIE);
    uint32_t ptm = 0;
    model.xGet_MVOB_Start_PTM(0, 3600, 2, -1, &ptm);
    if (model.m_pMovieVro != nullptr)
        VLDVDFileClose(model.m_pMovieVro);
    model.m_pMovieVro = nullptr;
    VLDVDClose(reader);
    return 0;
}
