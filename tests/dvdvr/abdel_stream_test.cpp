// A-B deletion on a program stream ffmpeg made (625/50 video, GOPs of 15
// frames, a navigation pack at every closed GOP; no audio, whose frames
// straddle the VOBU boundaries of this muxer): the cut VR_MOVIE.VRO is
// shorter by exactly the removed VOBU, its data after the cut are the
// original's from the first kept VOBU, ffmpeg decodes it without an error
// and counts the removed VOBU's frames less.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/command_output.h"
#include "tests/dvdvr/vmgi_edit_fixture.h"
#include "tests/dvdvr/vr_streams.h"
#include "tests/common/host_file.h"

namespace abdel_stream_test {

using dvr_area::Area;
using dvr_area::movie_cell;
using dvr_area::Program;

namespace {

constexpr uint32_t kPalFrame = 3600;
constexpr size_t kPack = 2048;

class AbdelStreamTest : public VmgiEditTest {
protected:
    void SetUp() override
    {
        VmgiEditTest::SetUp();
        if (!vr_streams::have_ffmpeg()) {
            GTEST_SKIP() << "ffmpeg is not installed";
        }
        char tmpl[] = "/dev/shm/vr-abdel-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        const std::string vob = dir_ + "/pal.vob";
        const std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25:duration=2 "
                                "-target pal-dvd -an -flags +cgop -sc_threshold 1000000000 -g 15 '" +
                                vob + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        stream_ = host_file::Read<decltype(stream_)>(vob);
        ASSERT_EQ(stream_.size() % kPack, 0u);
        // A VOBU begins with a navigation pack: the system header behind
        // the pack header.
        for (size_t p = 0; p < stream_.size() / kPack; ++p)
            if (stream_.compare(p * kPack + 14, 4, std::string("\0\0\1\xBB", 4)) == 0)
                starts_.push_back(p);
        ASSERT_EQ(starts_.size(), 4u);
        starts_.push_back(stream_.size() / kPack);
    }
    void TearDown() override
    {
        VmgiEditTest::TearDown();
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }

    std::string dir_;
    std::string stream_;
    std::vector<size_t> starts_;  // first pack of each VOBU, then the end
};

TEST_F(AbdelStreamTest, CutFileHoldsTheKeptVobus)
{
    // 50 frames in VOBUs of 15, 15, 15 and 5.
    Area a;
    a.movie_streams = {{1, 0, 0}};
    dvr_area::Vob v;
    v.start_ptm = 90000;
    v.end_ptm = 90000 + 49 * kPalFrame;
    for (size_t k = 0; k < 4; ++k)
        v.vobus.push_back({uint16_t(starts_[k + 1] - starts_[k]), uint8_t(k < 3 ? 30 : 10), 1});
    a.vobs = {v};
    a.programs = {Program{1}};
    a.cells = {movie_cell(1, v.start_ptm, v.end_ptm)};
    storage().set_statfs(kFolder, sim::StatfsAnswer{sim::kFsTypeUdf});
    put_folder(kFolder, a, {});
    put_file(std::string(kFolder) + "/VR_MOVIE.VRO", stream_);
    const std::string original = dir_ + "/pal.vob";
    console([&] { ASSERT_EQ(m_.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 1); });

    // From frame 16, VOBU 2's first, to frame 46: VOBU 2 goes (B, lowered by
    // VOBU 2's frames, lies in VOBU 3, which stays).
    const std::string out = console([&] { EXPECT_EQ(m_.ABDelPG(1, 1, 16, 1, 46, 0), 1); });
    ASSERT_FALSE(HasFatalFailure()) << out;
    const size_t removed = starts_[2] - starts_[1];
    const std::string vro = host(std::string(kFolder) + "/VR_MOVIE.VRO");
    EXPECT_EQ(std::filesystem::file_size(vro), stream_.size() - removed * kPack);
    EXPECT_EQ(m_.GetMVOBINs(), 2);
    EXPECT_EQ(cells(0), 2);

    const std::string head = test_command::Probe("cmp -n " + std::to_string(starts_[1] * kPack) + " '" + vro + "' '" +
                                                 original + "' && echo same");
    EXPECT_EQ(head, "same\n");
    const std::string tail = test_command::Probe(
        "bash -c \"cmp <(dd if='" + vro + "' bs=2048 skip=" + std::to_string(starts_[1]) +
        " status=none) <(dd if='" + original + "' bs=2048 skip=" + std::to_string(starts_[2]) +
        " status=none) && echo same\"");
    EXPECT_EQ(tail, "same\n");
    EXPECT_EQ(test_command::Probe("ffmpeg -v error -i '" + vro + "' -f null - 2>&1"), "");
    EXPECT_EQ(test_command::VideoFrames(vro), test_command::VideoFrames(original) - 15);
}

}  // namespace

}  // namespace abdel_stream_test
