// Models for the editing tests: an area opened as a folder (its VR_MANGR.IFO
// and VRO files) or as the hard-disk tree (the working file), with readers
// of the cells, entry points and playlists the edits change.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/dvdvr/vmgi_area_fixture.h"

// 525/60 frame duration in PTM ticks.
constexpr uint32_t kEditFrame = 3003;

class VmgiEditTest : public VmgiAreaTest {
protected:
    void TearDown() override
    {
        m_.Close();
        VmgiAreaTest::TearDown();
    }

    // Opens the area as a folder (disc type 0) or on the hard disk (1).
    void Load(const dvr_area::Area& area, uint8_t disc_type = DVR_DISC_OTHER_TREE,
              const VroFiles& vros = {{"VR_MOVIE.VRO", 64}, {"VR_STILL.VRO", 16}})
    {
        m_.Close();
        int opened = 0;
        if (disc_type == DVR_DISC_HDD) {
            put_hdd(area, vros);
            console([&] { opened = m_.Open(kHddTree, DVR_DISC_HDD, nullptr, 0); });
        } else {
            put_folder(kFolder, area, vros);
            console([&] { opened = m_.Open(kFolder, disc_type, nullptr, 0); });
        }
        ASSERT_EQ(opened, 1);
    }

    DVR_IFO_HANDLE& handle() { return *m_.m_pIfoHandle; }

    int cells(int pgc)
    {
        const PGCI* r = m_.xGetPGCI(pgc);
        return r != nullptr ? r->i16CI_SRP_Ns : -1;
    }
    M_CI* movie(int pgc, int cell)
    {
        const CI_SRP* e = m_.xGetPGCCellEntry(pgc, cell);
        return e != nullptr && (e->C_TY[1] >> 5) == DVR_CELL_MOVIE ? dvrIfoPtr<M_CI>(e->pCI) : nullptr;
    }
    S_CI* still(int pgc, int cell)
    {
        const CI_SRP* e = m_.xGetPGCCellEntry(pgc, cell);
        return e != nullptr && (e->C_TY[1] >> 5) == DVR_CELL_STILL ? dvrIfoPtr<S_CI>(e->pCI) : nullptr;
    }
    // The PTM bases of a movie cell's entry points, or the still entries of a
    // still cell's.
    std::vector<uint32_t> eps(int pgc, int cell)
    {
        std::vector<uint32_t> out;
        if (const M_CI* m = movie(pgc, cell)) {
            const auto* e = dvrIfoPtr<M_C_EPI>(m->pM_C_EPI);
            for (int i = 0; e != nullptr && i < m->i16C_EPI_Ns; ++i)
                out.push_back(uint32_t{e[i].EP_PTM.base});
        } else if (const S_CI* s = still(pgc, cell)) {
            const auto* e = dvrIfoPtr<S_C_EPI>(s->pS_C_EPI);
            for (int i = 0; e != nullptr && i < s->i16C_EPI_Ns; ++i)
                out.push_back(uint32_t{e[i].byS_VOB_ENTN});
        }
        return out;
    }
    uint32_t ep_array(int pgc, int cell)
    {
        if (const M_CI* m = movie(pgc, cell))
            return m->pM_C_EPI;
        const S_CI* s = still(pgc, cell);
        return s != nullptr ? s->pS_C_EPI : 0;
    }
    M_VOBI* vob(int n)
    {
        auto* t = dvrIfoPtr<M_AVFIT>(handle().pM_AVFIT);
        return t != nullptr && n >= 1 && n <= t->i16M_VOBI_SRP_Ns ? &dvrIfoPtr<M_VOBI>(t->pM_VOBI)[n - 1] : nullptr;
    }
    S_VOGI* group(int n)
    {
        auto* t = dvrIfoPtr<S_AVFIT>(handle().pS_AVFIT);
        return t != nullptr && n >= 1 && n <= t->i16S_VOGI_SRP_Ns ? &dvrIfoPtr<S_VOGI>(t->pS_VOGI)[n - 1] : nullptr;
    }
    PL_SRP* playlist(int pl)
    {
        auto* t = dvrIfoPtr<PL_SRPT>(handle().pPL_SRPT);
        return t != nullptr && pl >= 1 && pl <= t->PL_SRPTI.byPL_SRP_Ns ? &dvrIfoPtr<PL_SRP>(t->pPL_SRP)[pl - 1]
                                                                          : nullptr;
    }

    CRTR_VMGI m_;
};

// The PTM of frame f of a cell starting at `start`.
inline uint32_t frame_ptm(uint32_t start, int f)
{
    return start + uint32_t(f - 1) * kEditFrame;
}

// A 525/60 VOB of `vobus` VOBUs of 15 frames and `sectors` sectors each.
inline dvr_area::Vob edit_vob(uint32_t first_sector, int vobus, uint16_t sectors, uint32_t start_ptm = 90000)
{
    dvr_area::Vob v;
    v.first_sector = first_sector;
    v.start_ptm = start_ptm;
    v.end_ptm = start_ptm + kEditFrame * uint32_t(15 * vobus - 1);
    for (int i = 0; i < vobus; ++i)
        v.vobus.push_back({sectors, 30, 1});
    return v;
}

// One program over one VOB of four VOBUs of 10 sectors from `start` and a
// group of six one-picture entries: its movie cell and its still cell.
inline dvr_area::Area movie_and_still(uint32_t start, dvr_area::Cell movie, dvr_area::Cell still)
{
    dvr_area::Area a;
    a.vobs = {edit_vob(0, 4, 10, start)};
    dvr_area::StillGroup g;
    for (int i = 0; i < 6; ++i)
        g.entries.push_back({0, 1});
    a.groups = {g};
    a.programs = {dvr_area::Program{2}};
    a.cells = {std::move(movie), std::move(still)};
    return a;
}
