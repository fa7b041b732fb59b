// What a playback application hands the DVD-VR navigator (so any bytes):
// time-position records to play from, decoder reports and lists of
// representative pictures, in any order and mixed with the navigator's own
// answers, on a model of a small area with VRO files of known size. The
// input is a sequence of requests: one kind byte, then the request's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "fuzz/fuzz_support.h"
#include "tests/common/dvr_area.h"

namespace {

constexpr const char* kTree = "/DVD_RTAV";
// The picture count is a byte modulo this plus one, so it ranges from 0 to 8.
constexpr size_t kMaxPictures = 8;
constexpr int kPulls = 4;

// The last name is the number of kinds and serves as the modulus for the kind byte: 7 % 5 = 2
// selects kPictures. A new kind goes before it and needs its own case, or it falls into the status
// queries.
enum Request : uint8_t { kTmInfo, kReport, kPictures, kPull, kStatus, kRequestKinds };

// The numbers agree with the file sizes written at set-up: the first Vob's entries add up to 10 +
// 30 + 20 = 60, where the second starts, and its 50 + 20 bring the total to 130, the block count
// of VR_MOVIE.VRO. Change them together.
dvr_area::Area area()
{
    using namespace dvr_area;
    Area a;
    a.movie_streams = {Stream{1, 1, 3}};
    a.still_streams = {Stream{1}};
    a.still_time = 2;
    a.vobs = {Vob{90000, 90000 + 36 * 3600, 0, {{10, 24, 2}, {30, 24, 3}, {20, 24, 2}}, {}},
              Vob{900000, 900000 + 24 * 3600, 60, {{50, 24, 4}, {20, 24, 2}}, {}}};
    a.groups = {StillGroup{0, {StillEntry{2, 5, 1, 0, 1}, StillEntry{0, 4}}}};
    a.audio = {AudioGroup{0, {AudioEntry{40, 50}}}};
    a.programs = {Program{1}, Program{2}};
    // The first cell's extra point, 90000 + 43200 = 133200, lies inside its range of 90000 to
    // 219600. The playlist's cell below stops earlier, at 176400.
    a.cells = {movie_cell(1, 90000, 90000 + 36 * 3600, {90000 + 12 * 3600}), movie_cell(2, 900000, 900000 + 24 * 3600),
               still_cell(1, 1, 2, {2})};
    a.playlists = {Playlist{{movie_cell(1, 90000, 90000 + 24 * 3600)}}};
    return a;
}

// A file that can't be written aborts the run, because later requests would otherwise meet an area
// that differs from the model.
void put(const std::string& path, size_t bytes)
{
    std::vector<uint8_t> data(bytes, 0x5A);
    if (!fuzz::write_file(path, data.data(), data.size()))
        abort();
}

// The return value isn't checked, so the calls go on even after one that yields nothing, which
// also tries repeated reads past an end.
void pull(CRTR_VMGI& m)
{
    for (int i = 0; i < kPulls; ++i) {
        uint8_t* data = nullptr;
        void* payload = nullptr;
        int type = 0, size = 0;
        m.GetNextBlock(&data, &type, &size, &payload);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    // The area is written once per process and reused by later inputs, while the navigator itself
    // is new for each input.
    static bool made = false;
    if (!made) {
        made = true;
        const dvr_image::Image image = dvr_area::ifo_image(area());
        const std::string dir = fuzz::tree_file(kTree, "/VR_MANGR.IFO", image.data(), image.size());
        put(dir + "/VR_MOVIE.VRO", 130 * VLDVD_BLOCK_SIZE);
        put(dir + "/VR_STILL.VRO", 64 * VLDVD_BLOCK_SIZE);
        put(dir + "/VR_AUDIO.VRO", 64 * VLDVD_BLOCK_SIZE);
    }
    // Static storage keeps this block-aligned buffer alive longer than any navigator that reads
    // into it.
    static uint8_t buffer[VR_NAV_READ_BLOCKS * VLDVD_BLOCK_SIZE] __attribute__((aligned(VLDVD_BLOCK_SIZE)));
    CRTR_VMGI m;
    if (m.Open(kTree, DVR_DISC_OTHER_TREE, nullptr, 0) != 1)
        abort();
    m.SetReadBuffer(buffer);
    size_t at = 0;
    while (at < size) {
        const uint8_t kind = data[at++] % kRequestKinds;
        switch (kind) {
        case kTmInfo: {
            // The record starts zeroed and takes what input is left, so a short tail gives a
            // record whose remaining fields are zero. The full record size is still passed on.
            TM_INFO rec{};
            const size_t n = size - at < sizeof rec ? size - at : sizeof rec;
            memcpy(&rec, data + at, n);
            at += n;
            m.SetTmInfo(&rec, sizeof rec);
            break;
        }
        case kReport: {
            VR_DECODER_REPORT r{};
            const size_t n = size - at < sizeof r ? size - at : sizeof r;
            memcpy(&r, data + at, n);
            at += n;
            m.UpdateTimePosition(&r);
            break;
        }
        case kPictures: {
            // A count byte of 20 gives 20 % 9 = 2 pictures. With no byte left the list is empty,
            // and its entry pointer may then be null.
            const size_t count = at < size ? data[at++] % (kMaxPictures + 1) : 0;
            std::vector<VR_REP_PICT_REQ> entries(count);
            for (VR_REP_PICT_REQ& e : entries) {
                const size_t n = size - at < sizeof e ? size - at : sizeof e;
                memcpy(&e, data + at, n);
                at += n;
            }
            const VR_REP_PICT_LIST list = {int32_t(count), entries.data()};
            m.DecodeMultipleRepPict(&list);
            break;
        }
        case kPull:
            pull(m);
            break;
        // This case serves kStatus, which can come first, so the four queries may run before any
        // position is set or any block is pulled.
        default: {
            VR_PLAYBACK_STATUS status;
            VR_VIDEO_STATUS video;
            VR_AUDIO_STATUS audio;
            VR_SPIC_STATUS spic;
            m.GetPlaybackStatus(&status);
            m.GetVideoStatus(&video);
            m.GetAudioStatus(&audio, false);
            m.GetSpicStatus(&spic);
            break;
        }
        }
    }
    // A last pull lets a position or picture request at the very end of the input take effect on
    // reading. The buffer is then detached before the close.
    pull(m);
    m.ResetReadBuffer();
    m.Close();
    return 0;
}
