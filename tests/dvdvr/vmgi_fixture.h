// A model opened on an area made from its table: the VR_MANGR.IFO image and
// empty VRO files in one folder under a fresh board root. The lookups' and
// conversions' fixture.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "tests/common/dvr_area.h"
#include "tests/dvdfile/dvd_fixture.h"

class VmgiTablesTest : public DvdTest {
protected:
    static constexpr const char* kTree = "/usb/DVD_RTAV";

    void TearDown() override
    {
        vmgi_.Close();
        DvdTest::TearDown();
    }

    // The area's tables on a handle of `disc_type` (0 a folder, 2 an optical
    // disc: its arrays hold exactly their counts), held by the model.
    // `movie`: the content of VR_MOVIE.VRO (empty by default).
    void Load(const dvr_area::Area& area, uint8_t disc_type = DVR_DISC_OTHER_TREE, const std::string& movie = "")
    {
        vmgi_.Close();
        const dvr_image::Image image = dvr_area::ifo_image(area);
        put_file(std::string(kTree) + "/VR_MANGR.IFO",
                 std::string(reinterpret_cast<const char*>(image.data()), image.size()));
        for (const char* vro : {"/VR_STILL.VRO", "/VR_AUDIO.VRO"})
            put_file(std::string(kTree) + vro, "");
        put_file(std::string(kTree) + "/VR_MOVIE.VRO", movie);
        ASSERT_TRUE(dvr_area::cover_sectors(host(std::string(kTree) + "/VR_MOVIE.VRO"), dvr_area::movie_starts_end(area)));
        ASSERT_TRUE(dvr_area::cover_sectors(host(std::string(kTree) + "/VR_STILL.VRO"), dvr_area::still_starts_end(area)));
        int opened = 0;
        console([&] { opened = vmgi_.Open(kTree, disc_type, nullptr, 0); });
        ASSERT_EQ(opened, 1);
    }

    DVR_IFO_HANDLE& handle() { return *vmgi_.m_pIfoHandle; }

    // The M_VOBI or S_VOGI number a cell's record holds.
    int CellVob(int pgc, int cell)
    {
        const CI_SRP* e = vmgi_.xGetPGCCellEntry(pgc, cell);
        if ((e->C_TY[1] >> 5) == DVR_CELL_MOVIE)
            return dvrIfoPtr<M_CI>(e->pCI)->i16M_VOBI_SRPN;
        return dvrIfoPtr<S_CI>(e->pCI)->i16S_VOGI_SRPN;
    }

    static bool Failed(const std::string& out, const char* name)
    {
        return out.find(std::string("]") + name + "() failed -------------------------------------> :(") !=
               std::string::npos;
    }

    CRTR_VMGI vmgi_;
};

// 525/60 frame durations in PTM ticks.
constexpr uint32_t kFrame525 = 3003;
constexpr uint32_t kFrame625 = 3600;

// A 525/60 movie VOB of `vobus` VOBUs of 10 sectors and 12 frames (first
// reference 2 sectors), with the time map {1, 0, 0}.
inline dvr_area::Vob TwelveFrameVob(uint32_t start, uint32_t first_sector, int vobus)
{
    dvr_area::Vob v;
    v.start_ptm = start;
    v.first_sector = first_sector;
    for (int i = 0; i < vobus; ++i)
        v.vobus.push_back({10, 24, 2});
    v.end_ptm = start + uint32_t(vobus * 12 - 1) * kFrame525;
    v.tmap = {{1, 0, 0}};
    return v;
}
