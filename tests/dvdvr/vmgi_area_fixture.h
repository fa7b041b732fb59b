// Models over areas on the DVD-file layer's simulated board (a fresh board
// root under tmpfs, the platform library registered, the storage model
// reset) with the working-file folders, the default limits and no working
// file checked. Folder areas are a VR_MANGR.IFO and VRO files; the hard-disk area is the
// working file and the VRO files of one tree. Every test closes what it
// opens; the normal working file is closed after each test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "dvdfile/dvr_ifo_open.h"
#include "dvdfile/udf_recovery.h"
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "tests/common/dvr_area.h"
#include "tests/dvdfile/dvd_fixture.h"

class VmgiAreaTest : public DvdTest {
protected:
    // The trees the tests use: a folder (disc type 0) and the hard-disk tree.
    static constexpr const char* kFolder = "/usb/DVD_RTAV";
    static constexpr const char* kHddTree = "/hdd/DVD_RTAV";

    void SetUp() override
    {
        DvdTest::SetUp();
        make_dir(DVR_MMAP_DIR);
        make_dir(DVR_MMAP_LIVE_PAUSE_DIR);
        make_dir("/usb");
        SetVmgiMaxNs(nullptr, false);
        g_nIsIFOOpenChecked = 0;
    }

    void TearDown() override
    {
        dvrIfoClose_MMAP_File();
        SetVmgiMaxNs(nullptr, false);
        DvdTest::TearDown();
    }

    // The names in a board folder.
    std::vector<std::string> names_in(const std::string& board_path) const
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(host(board_path)))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // VRO files by name ("VR_MOVIE.VRO"...) and their size in blocks.
    using VroFiles = std::map<std::string, int>;

    // The content a VRO file of `blocks` blocks gets: a pattern of its own
    // for each name.
    static std::string vro_content(const std::string& name, int blocks)
    {
        return pattern(size_t(blocks) * VLDVD_BLOCK_SIZE, unsigned(name.size() > 3 ? name[3] : 0));
    }

    void put_vros(const std::string& dir, const VroFiles& vros) const
    {
        for (const auto& [name, blocks] : vros)
            put_file(dir + "/" + name, vro_content(name, blocks));
    }

    // The VRO files of `dir` that are there made long enough to hold every
    // start address of `area`.
    void cover_starts(const std::string& dir, const dvr_area::Area& area) const
    {
        ASSERT_TRUE(dvr_area::cover_sectors(host(dir + "/VR_MOVIE.VRO"), dvr_area::movie_starts_end(area)));
        ASSERT_TRUE(dvr_area::cover_sectors(host(dir + "/VR_STILL.VRO"), dvr_area::still_starts_end(area)));
    }

    // A folder area: its VR_MANGR.IFO and VRO files.
    void put_folder(const std::string& dir, const dvr_area::Area& area, const VroFiles& vros) const
    {
        const dvr_image::Image image = dvr_area::ifo_image(area);
        put_file(dir + "/VR_MANGR.IFO", std::string(reinterpret_cast<const char*>(image.data()), image.size()));
        put_vros(dir, vros);
        cover_starts(dir, area);
    }

    // The hard-disk area: the normal working file and the tree's VRO files.
    void put_hdd(const dvr_area::Area& area, const VroFiles& vros, uint8_t load_check = 0) const
    {
        ASSERT_TRUE(dvr_area::put_working_file(area, host(std::string(DVR_MMAP_DIR) + "/" + DVR_MMAP_FILE_NAME),
                                               load_check));
        make_dir(kHddTree);
        put_vros(kHddTree, vros);
        cover_starts(kHddTree, area);
    }

    // A board whose hard-disk tree lies on a UDF partition mounted with
    // recovery: the mount table, the kernel's block list and the
    // partition's device, so that the UDF change bracket can start.
    void arrange_udf_board() const
    {
        put_file(UDF_MTAB, "/dev/root / ext3 rw 0 0\n"
                           "/dev/sda1 /usr/local/etc/hdd/root ext3 rw,noatime 0 0\n"
                           "/dev/sda2 /usr/local/etc/hdd/dvdvr udf rw,recovery 0 0\n");
        put_file(UDF_BACKUP_BLOCKS, "16 1\n");
        make_dir("/dev");
        put_file("/dev/sda2", pattern(size_t(64) * VLDVD_BLOCK_SIZE, 5));
        make_dir(UDF_RECOVERY_DIR);
        make_dir(UDF_MOUNT_POINT);
    }

    // The working file's load-check byte set, as a process that ended
    // without closing it leaves it.
    void LeaveLoadCheckSet() const
    {
        const std::string working = host(std::string(DVR_MMAP_DIR) + "/" + DVR_MMAP_FILE_NAME);
        FILE* f = fopen(working.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        fseek(f, -1, SEEK_END);
        fputc(1, f);
        fclose(f);
    }

    // Each program of the original chain as the tables show it: the sectors
    // of its cells' VOBs in `movie` (the movie file's bytes), in order; a
    // VOB not inside the file shows as a marker.
    static std::vector<std::string> ProgramBytes(CRTR_VMGI& m, const std::string& movie)
    {
        std::vector<std::string> out;
        for (int pg = 1; pg <= m.GetOrgPGNs(); ++pg) {
            int first = 0, last = 0;
            m.GetOrgPGStartEndCellNo(pg, &first, &last);
            std::string bytes;
            for (int c = first; c <= last; ++c) {
                int vob = 0;
                m.GetCellVOBINo(0, DVR_CELL_MOVIE, c, &vob);
                int start = -1, size = 0;
                m.xGetMVOBStartAddr(vob, &start);
                for (int vobu = 1, sectors = 0; m.GetMVOBU_SZ(vob, vobu, &sectors) == 1; ++vobu)
                    size += sectors;
                const size_t at = size_t(start) * VLDVD_BLOCK_SIZE, n = size_t(size) * VLDVD_BLOCK_SIZE;
                bytes += start >= 0 && at + n <= movie.size() ? movie.substr(at, n) : "<outside the movie file>";
            }
            out.push_back(bytes);
        }
        return out;
    }

    // The failure lines of operation `name` in `out`.
    static int Failures(const std::string& out, const std::string& name)
    {
        const std::regex line("\\[rtr_vmgi:[0-9]+\\]" + name + "\\(\\) failed -------------------------------------> :\\(");
        return int(std::distance(std::sregex_iterator(out.begin(), out.end(), line), std::sregex_iterator()));
    }
};

// An area of two VOBs in one program each, a still group and additional
// audio: the tables announce all three VRO files.
inline dvr_area::Area full_area()
{
    using namespace dvr_area;
    Area a;
    a.vobs = {Vob{90000, 90000 + 30 * 3003, 0, {{12, 30, 3}, {8, 30, 2}}, {}},
              Vob{500000, 500000 + 15 * 3003, 20, {{5, 30, 1}}, {}}};
    a.groups = {StillGroup{0, {StillEntry{0, 4}, StillEntry{1, 3, 2, 50}}}};
    a.audio = {AudioGroup{0, {AudioEntry{2, 50}}}};
    a.programs = {Program{2}, Program{1}};
    a.cells = {movie_cell(1, 90000, 90000 + 30 * 3003, {90000 + 3003}), still_cell(1, 1, 2, {2}),
               movie_cell(2, 500000, 500000 + 15 * 3003)};
    return a;
}
