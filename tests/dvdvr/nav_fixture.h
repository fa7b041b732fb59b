// A model opened on a folder area whose VRO files hold known bytes, for the
// navigator's tests: the read position is placed straight on a VOBU or still
// entry, chunks are read under the model's lock, and the pending commands
// are drained in order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "tests/common/dvr_area.h"
#include "tests/dvdfile/dvd_fixture.h"

class NavTest : public DvdTest {
protected:
    static constexpr const char* kTree = "/usb/DVD_RTAV";
    static constexpr unsigned kMovieSeed = 11;
    static constexpr unsigned kStillSeed = 12;
    static constexpr unsigned kAudioSeed = 13;

    void SetUp() override
    {
        DvdTest::SetUp();
        g_nOpenSegments = 0;
        buffer_ = blocks_buffer(VR_NAV_READ_BLOCKS);
    }

    void TearDown() override
    {
        vmgi_.Close();
        g_nOpenSegments = 0;
        DvdTest::TearDown();
    }

    // The area's tables and VRO files of the given sizes in blocks.
    void Load(const dvr_area::Area& area, int movie, int still = 0, int audio = 0)
    {
        const dvr_image::Image image = dvr_area::ifo_image(area);
        put_file(std::string(kTree) + "/VR_MANGR.IFO",
                 std::string(reinterpret_cast<const char*>(image.data()), image.size()));
        movie_ = pattern(size_t(movie) * VLDVD_BLOCK_SIZE, kMovieSeed);
        still_ = pattern(size_t(still) * VLDVD_BLOCK_SIZE, kStillSeed);
        audio_ = pattern(size_t(audio) * VLDVD_BLOCK_SIZE, kAudioSeed);
        put_file(std::string(kTree) + "/VR_MOVIE.VRO", movie_);
        put_file(std::string(kTree) + "/VR_STILL.VRO", still_);
        put_file(std::string(kTree) + "/VR_AUDIO.VRO", audio_);
        int opened = 0;
        console([&] { opened = vmgi_.Open(kTree, DVR_DISC_OTHER_TREE, nullptr, 0); });
        ASSERT_EQ(opened, 1);
        vmgi_.SetReadBuffer(buffer_);
        vmgi_.m_uPendingCmds = 0;
    }

    // The read position on VOBU (or still entry) `vobu` of cell `cell`.
    void Place(int pgc, int pg, int cell, int vobu)
    {
        COsalMutexGuard guard(&vmgi_.m_oLock);
        VR_NAV_POS& r = vmgi_.m_oVrNav.oRead;
        r.nPGC = pgc;
        r.nPG = pg;
        r.nCell = cell;
        r.byCellType = static_cast<uint8_t>(vmgi_.xGetPGCCellEntry(pgc, cell)->C_TY[1] >> 5);
        vmgi_.GetCellVOBINo(pgc, r.byCellType, cell, &r.nVOBI);
        r.nVOBU = vobu;
        // The VOBU's first frame in the cell (original cells span their VOB).
        r.i64CellFrame = 1;
        for (int v = 1; v < vobu && r.byCellType == DVR_CELL_MOVIE; ++v) {
            int frames = 0;
            vmgi_.GetMVOBU_PB_TM(r.nVOBI, v, &frames);
            r.i64CellFrame += frames;
        }
        r.i64PGFrame = r.i64CellFrame;
        // The setup queues the VOBU's time position: the placing does not.
        const int queued = vmgi_.m_aTimePosQueue.GetSize();
        vmgi_.xSetupVOBU(true);
        while (vmgi_.m_aTimePosQueue.GetSize() > queued) {
            TM_INFO* last = vmgi_.m_aTimePosQueue[vmgi_.m_aTimePosQueue.GetSize() - 1];
            vmgi_.m_aTimePosQueue.Remove(last);
            free(last);
        }
        vmgi_.m_uPendingCmds = 0;
    }

    // One chunk: its blocks (empty when none was handed out).
    std::string Read()
    {
        COsalMutexGuard guard(&vmgi_.m_oLock);
        uint8_t* data = nullptr;
        int size = 0;
        std::string out;
        console([&] {
            if (vmgi_.xRdNextBlks(&data, &size) == 1)
                out.assign(reinterpret_cast<const char*>(data), size_t(size));
        });
        return out;
    }

    // The pending commands in the order they are handed out, with their payload sizes.
    std::vector<std::pair<uint32_t, int>> Drain(std::string* log = nullptr)
    {
        std::vector<std::pair<uint32_t, int>> out;
        const std::string text = console([&] {
            for (;;) {
                void* payload = nullptr;
                int type = 0, size = 0;
                if (vmgi_.xDoDeliverCmd(&payload, &type, &size) != 1)
                    break;
                out.push_back({uint32_t(type), payload != nullptr ? size : 0});
            }
        });
        if (log != nullptr)
            *log = text;
        return out;
    }

    static std::string blocks(const std::string& file, int first, int count)
    {
        return file.substr(size_t(first) * VLDVD_BLOCK_SIZE, size_t(count) * VLDVD_BLOCK_SIZE);
    }

    // The stream records of the area, as the model holds them.
    M_VOB_STI& movie_sti(int n = 1)
    {
        auto* t = dvrIfoPtr<M_AVFIT>(vmgi_.m_pIfoHandle->pM_AVFIT);
        return dvrIfoPtr<M_VOB_STI>(t->pM_VOB_STI)[n - 1];
    }
    S_VOB_STI& still_sti(int n = 1)
    {
        auto* t = dvrIfoPtr<S_AVFIT>(vmgi_.m_pIfoHandle->pS_AVFIT);
        return dvrIfoPtr<S_VOB_STI>(t->pS_VOB_STI)[n - 1];
    }

    CRTR_VMGI vmgi_;
    uint8_t* buffer_ = nullptr;
    std::string movie_, still_, audio_;
};

// Two movie VOBs (VOBUs of 10, 30 and 20 blocks from block 64; of 50 and 20
// blocks from block 1000), each one program of one cell, and a still cell
// of an entry of kind 3 (5 picture blocks, 40 audio blocks from block 5 of
// the audio file) and one of kind 1 (4 blocks, the disc still time of 3 s).
// 625/50, 12 frames a VOBU.
inline dvr_area::Area nav_area()
{
    using namespace dvr_area;
    Area a;
    a.movie_streams = {Stream{1}};
    a.still_streams = {Stream{1}};
    a.still_time = 3;
    a.vobs = {Vob{90000, 90000 + 36 * 3600, 64, {{10, 24, 2}, {30, 24, 3}, {20, 24, 2}}, {}},
              Vob{900000, 900000 + 24 * 3600, 1000, {{50, 24, 4}, {20, 24, 2}}, {}}};
    a.groups = {StillGroup{0, {StillEntry{2, 5, 1, 0, 1}, StillEntry{0, 4}}}};
    a.audio = {AudioGroup{5, {AudioEntry{40, 50}}}};
    a.programs = {Program{1}, Program{1}, Program{1}};
    a.cells = {movie_cell(1, 90000, 90000 + 36 * 3600), movie_cell(2, 900000, 900000 + 24 * 3600),
               still_cell(1, 1, 2)};
    return a;
}
