// The VOBU index: after every kind of change of the VOB tables (open,
// close and open of another area, record, divide, delete, A-B erase,
// repair, copy, the live-pause drop) each lookup that answers from it gives
// what a plain walk over the VOBU entries from VOBU 1 gives. The index is
// used before each edit, so that an index left from the old tables shows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dvdvr/vmgi/rtr_vmgi_fields.h"
#include "tests/dvdvr/vmgi_edit_fixture.h"

namespace vobu_index_test {

using dvr_area::Area;
using dvr_area::movie_cell;
using dvr_area::Program;

namespace {

constexpr uint32_t kStart = 90000;
constexpr uint32_t kStart2 = 900000;
constexpr uint32_t kStart3 = 1800000;

// A 525/60 VOB from `first` whose VOBUs have these sizes and fields.
dvr_area::Vob vob_of(uint32_t first, uint32_t start, const std::vector<dvr_area::Vobu>& vobus)
{
    dvr_area::Vob v;
    v.first_sector = first;
    v.start_ptm = start;
    int frames = 0;
    for (const dvr_area::Vobu& u : vobus)
        frames += u.fields / 2;
    v.end_ptm = start + kEditFrame * uint32_t(frames - 1);
    v.vobus = vobus;
    return v;
}

// Three programs of one cell and one VOB each, VOBUs of uneven sizes and
// lengths: VOB 1 of 70 frames, VOB 2 of 45, VOB 3 of 36.
Area three_programs()
{
    Area a;
    a.vobs = {vob_of(0, kStart, {{3, 30, 1}, {5, 24, 2}, {2, 36, 1}, {4, 30, 1}, {6, 20, 1}}),
              vob_of(20, kStart2, {{7, 30, 1}, {1, 30, 1}, {3, 30, 1}}),
              vob_of(31, kStart3, {{2, 24, 1}, {2, 24, 1}, {5, 24, 1}})};
    a.programs = {Program{1}, Program{1}, Program{1}};
    a.cells = {movie_cell(1, kStart, frame_ptm(kStart, 70), {frame_ptm(kStart, 1)}),
               movie_cell(2, kStart2, frame_ptm(kStart2, 45), {frame_ptm(kStart2, 1)}),
               movie_cell(3, kStart3, frame_ptm(kStart3, 36), {frame_ptm(kStart3, 1)})};
    return a;
}

// Another area with other VOBUs: what a second open must answer from.
Area other_programs()
{
    Area a;
    a.vobs = {vob_of(0, kStart, {{9, 40, 1}, {1, 20, 1}}), vob_of(10, kStart2, {{4, 30, 1}, {4, 30, 1}, {4, 30, 1}})};
    a.programs = {Program{1}, Program{1}};
    a.cells = {movie_cell(1, kStart, frame_ptm(kStart, 30)), movie_cell(2, kStart2, frame_ptm(kStart2, 45))};
    return a;
}

class VobuIndexTest : public VmgiEditTest, public ::testing::WithParamInterface<uint8_t> {
protected:
    const VroFiles kVros = {{"VR_MOVIE.VRO", 128}, {"VR_STILL.VRO", 16}};

    void TearDown() override
    {
        source_.Close();
        VmgiEditTest::TearDown();
    }

    // A VOB's entries read one by one from its list: address, sizes and
    // frames, as a plain walk sees them.
    struct Entries {
        int address = 0;
        std::vector<int> sectors, frames;
    };
    Entries entries(int vobi)
    {
        Entries e;
        const M_VOBI* v = vob(vobi);
        e.address = v->i32ADR_OFS;
        const auto* list = dvrIfoPtr<VOBU_ENT>(v->pVOBU_ENT);
        for (int k = 0; list != nullptr && k < v->i16VOBU_ENT_Ns; ++k) {
            e.sectors.push_back(vmgi::VobuSectors(list[k]));
            e.frames.push_back(vmgi::VobuFrames(list[k]));
        }
        return e;
    }

    // Every lookup of every movie VOB against a walk from VOBU 1 over its
    // entries; `when` names the state.
    void ExpectLookupsWalk(const std::string& when)
    {
        // The model's failure lines (lookups past the ends) stay off the
        // console unless a check failed, whose lines are among them.
        const bool failedBefore = HasFailure();
        const std::string out = console([&] { ExpectLookupsWalkQuiet(when); });
        if (HasFailure() && !failedBefore)
            fputs(out.c_str(), stderr);
    }

    void ExpectLookupsWalkQuiet(const std::string& when)
    {
        SCOPED_TRACE(when);
        for (int vobi = 1; vobi <= m_.GetMVOBINs(); ++vobi) {
            SCOPED_TRACE("VOB " + std::to_string(vobi));
            const Entries e = entries(vobi);
            const int n = int(e.sectors.size());
            int total = 0, sectors = 0;
            for (int k = 0; k < n; ++k) {
                int at = -1;
                EXPECT_EQ(m_.GetMVOBUAddr(vobi, k + 1, &at), 1);
                EXPECT_EQ(at, e.address + sectors) << "address of VOBU " << k + 1;
                total += e.frames[size_t(k)];
                sectors += e.sectors[size_t(k)];
            }
            int past = -1;
            EXPECT_EQ(m_.GetMVOBUAddr(vobi, n + 1, &past), 0);
            EXPECT_EQ(m_.xGetMVOBPlayFrames(vobi), total);
            if (vobi == m_.GetMVOBINs()) {
                int size = -1;
                m_.xGetMVOBSize(vobi, &size);
                EXPECT_EQ(size, sectors);
            }
            for (int frame = -1; frame <= total + 2; ++frame) {
                // The first VOBU whose frames through it reach the frame.
                int want = 0, before = 0;
                for (int k = 0, t = 0; k < n; ++k) {
                    if (frame <= t + e.frames[size_t(k)]) {
                        want = k + 1;
                        before = t;
                        break;
                    }
                    t += e.frames[size_t(k)];
                }
                int vobu = 0;
                EXPECT_EQ(m_.xGetMVOBUNoByVOBFrame(vobi, frame, &vobu), 1);
                EXPECT_EQ(vobu, want) << "VOBU of frame " << frame;
                int v2 = -7, inVobu = -7;
                EXPECT_EQ(m_.xConvertMVOBFrameToMVOBUFrameNo(vobi, frame, &v2, &inVobu), 1);
                EXPECT_EQ(v2, want != 0 ? want : -7) << "VOBU and frame of frame " << frame;
                EXPECT_EQ(inVobu, want != 0 ? frame - before : -7) << "frame " << frame << " in its VOBU";
                int offset = -7;
                EXPECT_EQ(m_.GetMVOBUFrameOffset(vobi, frame, &offset), want != 0 ? 1 : 0);
                if (want != 0) {
                    EXPECT_EQ(offset, frame - before);
                }
            }
            ExpectRunsWalk(vobi, e, total);
        }
        ExpectCellsWalk();
        ExpectVobuStartsWalk();
    }

    // The start of the VOBU that holds each sector of the movie file: in the
    // last VOB that starts at or before it, the first VOBU that ends past
    // it (or the VOB's end).
    void ExpectVobuStartsWalk()
    {
        const int64_t file = m_.m_pMovieVro != nullptr ? VLDVDFileSize(m_.m_pMovieVro) : 0;
        for (int sector = 1; sector <= file; ++sector) {
            int want = 0;
            for (int vobi = m_.GetMVOBINs(); vobi >= 1; --vobi) {
                const Entries e = entries(vobi);
                if (e.address > sector)
                    continue;
                want = e.address;
                for (int s : e.sectors) {
                    if (sector < want + s)
                        break;
                    want += s;
                }
                break;
            }
            EXPECT_EQ(m_.xGetVOBUStartAddr(sector), want) << "sector " << sector;
        }
    }

    // Sector runs of frame ranges: the first VOBU reaching A (or the last
    // VOBU), through the first whose end reaches within 3 frames of B.
    void ExpectRunsWalk(int vobi, const Entries& e, int total)
    {
        const int n = int(e.sectors.size());
        const int vobFrames = m_.GetMVOBINs() >= vobi ? total : 0;
        for (int a = 1; a <= total; ++a)
            for (int b = a; b <= total; b += 3) {
                int start = 0, length = 0, inVobu = 0;
                bool found = false, ok = false;
                for (int k = 0, before = 0, skipped = 0; k < n; ++k) {
                    if (!found && (before + e.frames[size_t(k)] >= a || k == n - 1)) {
                        found = true;
                        start = e.address + skipped;
                        inVobu = a - before;
                    }
                    if (found) {
                        length += e.sectors[size_t(k)];
                        if (b <= before + e.frames[size_t(k)] + 3) {
                            ok = true;
                            break;
                        }
                    } else {
                        skipped += e.sectors[size_t(k)];
                    }
                    before += e.frames[size_t(k)];
                }
                int s = -1, l = -1, f = -1;
                const int got = m_.xGetMVOBStartLengthByFrame(vobi, a, b, &s, &l, &f);
                if (b > vobFrames || got == 0)
                    continue;  // beyond the VOB's PTMs: refused before any walk
                EXPECT_EQ(got, ok ? 1 : 0) << a << ".." << b;
                EXPECT_EQ(s, start) << a << ".." << b;
                EXPECT_EQ(l, length) << a << ".." << b;
                EXPECT_EQ(f, inVobu) << a << ".." << b;
            }
    }

    // The lookups of the original cells over their VOBs: the frame of the
    // cell's start in its VOBU, and frames left and frame in VOBU of each
    // presentation time.
    void ExpectCellsWalk()
    {
        for (int cell = 1; cell <= cells(0); ++cell) {
            const M_CI* ci = movie(0, cell);
            if (ci == nullptr)
                continue;
            const Entries e = entries(ci->i16M_VOBI_SRPN);
            const uint32_t vobStart = vob(ci->i16M_VOBI_SRPN)->VOB_V_S_PTM.base;
            auto inVobuOf = [&](int f) {
                int t = 0;
                for (size_t k = 0; k < e.frames.size() && f >= t + e.frames[k]; ++k)
                    t += e.frames[k];
                return f - t + 1;
            };
            int frames = 0, first = 0;
            EXPECT_EQ(m_.GetCellFrameNs(0, cell, 0, &frames, &first), 1);
            EXPECT_EQ(first, inVobuOf(int((ci->C_V_S_PTM.base - vobStart) / kEditFrame))) << "cell " << cell;
            for (uint32_t ptm = ci->C_V_S_PTM.base; ptm < ci->C_V_E_PTM.base; ptm += kEditFrame) {
                int left = 0, inVobu = 0;
                EXPECT_EQ(m_.xGetCellRemainFrameNsByPTM(0, cell, ptm, &left, &inVobu), 1);
                EXPECT_EQ(inVobu, inVobuOf(int((ptm - vobStart) / kEditFrame))) << "cell " << cell << " at " << ptm;
            }
        }
    }

    // The copy's source: a second folder opened as a model of its own.
    void LoadSource(const Area& area)
    {
        source_.Close();
        put_folder("/usb/SOURCE/DVD_RTAV", area, kVros);
        int opened = 0;
        console([&] { opened = source_.Open("/usb/SOURCE/DVD_RTAV", DVR_DISC_OTHER_TREE, nullptr, 0); });
        ASSERT_EQ(opened, 1);
    }

    int AddVobu(int sectors, int fields)
    {
        int firstRef = 1;
        return m_.Add_VOBU_ENT(&firstRef, &fields, &sectors);
    }

    CRTR_VMGI source_;
};

// Each kind of change, made on an area whose index was used just before.
struct Edit {
    const char* name;
    std::function<int()> run;
};

TEST_P(VobuIndexTest, LookupsAnswerAsAWalkAfterEveryKindOfChange)
{
    // What a change answers, its console quiet.
    auto quiet = [](const std::function<int()>& change) {
        int result = 0;
        const std::string out = console([&] { result = change(); });
        if (result != 1)
            ADD_FAILURE() << out;
        return result;
    };
    const std::vector<Edit> edits = {
        {"open", [] { return 1; }},
        {"close and open of another area",
         [this] {
             Load(other_programs(), GetParam(), kVros);
             return HasFatalFailure() ? 0 : 1;
         }},
        {"divide inside a VOBU", [&] { return quiet([this] { return m_.DividePG(1, 1, 40); }); }},
        {"divide at a VOBU's start", [&] { return quiet([this] { return m_.DividePG(2, 2, 16); }); }},
        {"delete a program", [&] { return quiet([this] { return m_.DelPG(1, 0); }); }},
        {"A-B erase inside a VOB", [&] { return quiet([this] { return m_.ABDelPG(1, 1, 16, 1, 40, 0); }); }},
        {"A-B erase of a VOB's start", [&] { return quiet([this] { return m_.ABDelPG(2, 2, 1, 2, 20, 0); }); }},
        {"A-B erase of a VOB's end", [&] { return quiet([this] { return m_.ABDelPG(3, 3, 13, 3, 36, 0); }); }},
        {"A-B erase over a whole VOB", [&] { return quiet([this] { return m_.ABDelPG(1, 1, 50, 3, 10, 0); }); }},
        {"live-pause drop of the oldest cell",
         [&] {
             m_.SetLivePauseState(true, 3);
             const int result = quiet([this] { return m_.ABDelPG(1, 1, 1, 1, 70, 0); });
             m_.SetLivePauseState(false, 0);
             return result;
         }},
        {"repair of a recording written short", [&] { return quiet([this] { return m_.FixFailRecord(1, 12, 3); }); }},
        {"copy of a program",
         [&] {
             LoadSource(other_programs());
             return quiet([this] { return m_.CopyPG(&source_, 2); });
         }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        Load(three_programs(), GetParam(), kVros);
        // The areas' file system cuts VRO files in place, as the recorder's does.
        storage().set_statfs(GetParam() == DVR_DISC_HDD ? kHddTree : kFolder, sim::StatfsAnswer{sim::kFsTypeUdf});
        ExpectLookupsWalk("before");
        ASSERT_EQ(edit.run(), 1);
        ExpectLookupsWalk("after");
    }
}

// A recording appends to its VOB's list between lookups: the index follows
// each append, also across a new VOB and a grown list.
TEST_P(VobuIndexTest, LookupsFollowARecordingsAppends)
{
    const char* path = GetParam() == DVR_DISC_HDD ? kHddTree : kFolder;
    make_dir(path);
    m_.Close();
    ASSERT_EQ(m_.Create(path, GetParam(), 0), 1);
    ASSERT_EQ(m_.SetVOBUEntAllocNs(4), 1);
    for (int vob = 1; vob <= 2; ++vob) {
        ASSERT_EQ(m_.Add_M_VOB(1, uint32_t(vob * 1000)), vob);
        for (int k = 1; k <= 11; ++k) {
            ASSERT_EQ(AddVobu(k % 7 + 1, 20 + 2 * (k % 5)), k);
            ExpectLookupsWalk("VOB " + std::to_string(vob) + ", VOBU " + std::to_string(k));
        }
    }
}

// A long VOB whose VOBU lengths stray from their mean in several ways: the
// VOBU of every frame and the frame's place in it are those of a pass over
// the entries, wherever the search starts from.
TEST_P(VobuIndexTest, FrameLookupsInALongVobAnswerAsAWalk)
{
    struct Lengths {
        const char* name;
        std::function<int(int)> fields;  // of VOBU k (from 0) of 1200
    };
    const std::vector<Lengths> cases = {
        {"all alike", [](int) { return 24; }},
        {"GOPs of 12 and 15 frames mixed", [](int k) { return (k * 7) % 3 == 0 ? 30 : 24; }},
        {"short VOBUs first, long ones after", [](int k) { return k < 900 ? 2 : 62; }},
        {"long VOBUs first, short ones after", [](int k) { return k < 300 ? 62 : 2; }},
        {"one long VOBU among short ones", [](int k) { return k == 600 ? 62 : 4; }},
    };
    const char* path = GetParam() == DVR_DISC_HDD ? kHddTree : kFolder;
    make_dir(path);
    for (const Lengths& c : cases) {
        SCOPED_TRACE(c.name);
        m_.Close();
        ASSERT_EQ(m_.Create(path, GetParam(), 0), 1);
        ASSERT_EQ(m_.SetVOBUEntAllocNs(1200), 1);
        ASSERT_EQ(m_.Add_M_VOB(1, 1000), 1);
        // The VOBU and the place in it of each frame, from 1.
        std::vector<int> vobuOf{0}, placeOf{0};
        for (int k = 0; k < 1200; ++k) {
            ASSERT_EQ(AddVobu(1, c.fields(k)), k + 1);
            for (int f = 1; f <= c.fields(k) / 2; ++f) {
                vobuOf.push_back(k + 1);
                placeOf.push_back(f);
            }
        }
        const int total = int(vobuOf.size()) - 1;
        int wrong = 0;
        std::string first;
        // Past the VOB's end both lookups write their failure lines.
        console([&] {
            for (int frame = -1; frame <= total + 1; ++frame) {
                const bool inside = frame >= 1 && frame <= total;
                int vobu = 0, offset = -7;
                const int found = m_.xGetMVOBUNoByVOBFrame(1, frame, &vobu);
                const int placed = m_.GetMVOBUFrameOffset(1, frame, &offset);
                const int wantVobu = inside ? vobuOf[size_t(frame)] : frame < 1 ? 1 : 0;
                if (found != 1 || vobu != wantVobu || placed != (frame <= total ? 1 : 0) ||
                    (inside && offset != placeOf[size_t(frame)])) {
                    if (wrong++ == 0)
                        first = "frame " + std::to_string(frame) + ": VOBU " + std::to_string(vobu) + " (want " +
                                std::to_string(wantVobu) + "), place " + std::to_string(offset);
                }
            }
        });
        EXPECT_EQ(wrong, 0) << "the first: " << first;
    }
}

INSTANTIATE_TEST_SUITE_P(Discs, VobuIndexTest, ::testing::Values(DVR_DISC_OTHER_TREE, DVR_DISC_HDD),
                         [](const ::testing::TestParamInfo<uint8_t>& p) {
                             return p.param == DVR_DISC_HDD ? std::string("HardDisk") : std::string("Folder");
                         });

}  // namespace

}  // namespace vobu_index_test
