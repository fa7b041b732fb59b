// The working-file tests' board: the recovery and live-pause folders under a
// fresh board root, the default limits, and after each test the normal
// working file unmapped and its process-wide record cleared, whatever the
// test left.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "dvd_fixture.h"
#include "dvdfile/dvr_ifo_open.h"
#include "dvdfile/dvr_ifo_slots.h"
#include "dvdfile/dvr_ifo_tables.h"
#include "dvdvr/crtr_vmgi.h"
#include "tests/common/dvr_ifo_image.h"
#include "tests/common/dvr_ifo_mmap_tables.h"

class IfoMmapTest : public DvdTest {
protected:
    static constexpr const char* kNormal = DVR_MMAP_DIR "//" DVR_MMAP_FILE_NAME;
    static constexpr const char* kBackup = DVR_MMAP_DIR "//" DVR_MMAP_BAK_NAME;
    static constexpr const char* kLivePause = DVR_MMAP_LIVE_PAUSE_DIR "//" DVR_MMAP_FILE_NAME;

    void SetUp() override
    {
        DvdTest::SetUp();
        make_dir(DVR_MMAP_DIR);
        make_dir(DVR_MMAP_LIVE_PAUSE_DIR);
        SetVmgiMaxNs(nullptr, false);
    }

    void TearDown() override
    {
        console([] {
            g_nIsIFOOpenChecked = 1;
            dvrIfoClose_MMAP_File();
        });
        g_dvrIfoMmapState = {};
        SetVmgiMaxNs(nullptr, false);
        dvrIfoAllocFailAfter(-1);
        DvdTest::TearDown();
    }

    // A new working file and its handle (normal, or live pause under the
    // live-pause limits).
    DVR_IFO_HANDLE* create(bool live_pause)
    {
        SetVmgiMaxNs(nullptr, live_pause);
        DVR_IFO_HANDLE* h = nullptr;
        console([&] { h = dvrIfoCreate(nullptr, DVR_DISC_HDD, live_pause ? 1 : 0); });
        EXPECT_NE(h, nullptr);
        return h;
    }

    DVR_IFO_HANDLE* open(bool live_pause)
    {
        DVR_IFO_HANDLE* h = nullptr;
        last_console_ = console([&] { h = dvrIfoOpen(nullptr, DVR_DISC_HDD, 0, live_pause ? 1 : 0); });
        return h;
    }

    void close(DVR_IFO_HANDLE* h)
    {
        console([&] { dvrIfoClose(h); });
    }

    // Ends the normal working file as the authoring filter does.
    void close_working_file()
    {
        console([] { dvrIfoClose_MMAP_File(); });
    }

    static uint32_t base(const DVR_IFO_HANDLE* h, int area) { return dvr_mmap::base(h, area); }
    template <typename T>
    static T* at(uint32_t addr)
    {
        return dvr_mmap::at<T>(addr);
    }
    static M_AVFIT* movie(const DVR_IFO_HANDLE* h) { return dvr_mmap::movie(h); }
    static M_VOBI* vob(const DVR_IFO_HANDLE* h, int n) { return dvr_mmap::vob(h, n); }
    static uint16_t lookup(const DVR_IFO_HANDLE* h, int table, int slot) { return dvr_mmap::lookup(h, table, slot); }
    static void set_vobs(const DVR_IFO_HANDLE* h, uint16_t count) { dvr_mmap::set_vobs(h, count); }
    static void fill(DVR_IFO_HANDLE* h) { dvr_mmap::fill(h); }
    static std::string dump(const DVR_IFO_HANDLE* h) { return dvr_mmap::dump(h); }

    // `n` bytes at `offset` of a board file.
    std::string read_range(const std::string& board_path, int64_t offset, size_t n) const
    {
        std::ifstream f(host(board_path), std::ios::binary);
        f.seekg(offset);
        std::string out(n, '\0');
        f.read(&out[0], std::streamsize(n));
        out.resize(size_t(f.gcount()));
        return out;
    }

    // Writes `data` at `offset` of a board file in place.
    void patch(const std::string& board_path, int64_t offset, const void* data, size_t n) const
    {
        std::fstream f(host(board_path), std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(offset);
        f.write(static_cast<const char*>(data), std::streamsize(n));
    }

    // Whether two board files are equal byte for byte, by cmp.
    bool same_files(const std::string& a, const std::string& b) const
    {
        const std::string cmd = "cmp -s '" + host(a) + "' '" + host(b) + "'";
        return system(cmd.c_str()) == 0;
    }

    void copy_file(const std::string& from, const std::string& to) const
    {
        const std::string cmd = "cp '" + host(from) + "' '" + host(to) + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    std::string last_console_;
};

// A DVD-VR tree on a removable disc, its files put by the test and opened
// through a reader of the tree.
class IfoTreeTest : public IfoMmapTest {
protected:
    static constexpr const char* kTree = "/mnt/usb/DVD_RTAV";

    void TearDown() override
    {
        VLDVDClose(reader_);
        IfoMmapTest::TearDown();
    }

    void put(const std::string& name, const dvr_image::Image& img)
    {
        put_file(std::string(kTree) + "/" + name, std::string(reinterpret_cast<const char*>(img.data()), img.size()));
    }

    DVR_IFO_HANDLE* open_tree(uint8_t disc_type)
    {
        if (reader_ == nullptr)
            reader_ = VLDVDOpen(kTree);
        DVR_IFO_HANDLE* h = nullptr;
        last_console_ = console([&] { h = dvrIfoOpen(reader_, disc_type, 0, 0); });
        return h;
    }

    VLDVD_READER* reader_ = nullptr;
};
