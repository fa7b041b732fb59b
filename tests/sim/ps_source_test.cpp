// The muxer's stand-in: VOBUs found in an ffmpeg DVD program stream, the
// records it hands out beside the 64 KiB samples (the aspect record ahead of
// a VOBU that changes the aspect), synthetic VOBUs and the wrong sizes and
// repeated PTMs a test asks for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "recording/CDVDProgMux.h"
#include "sim/dsp/ps_source.h"
#include "tests/common/ps_stream.h"

namespace ps_source_test {

namespace {

// The record offsets of the stand-in are those of the muxer's records.
static_assert(sim::kPsStartTvSystem == offsetof(MUX_PRIVATEINFO_START, tvSystem));
static_assert(sim::kPsStartVideoBitRate == offsetof(MUX_PRIVATEINFO_START, videoBitRate));
static_assert(sim::kPsStartAudioCoding == offsetof(MUX_PRIVATEINFO_START, audioType));
static_assert(sim::kPsStartAudioBitRate == offsetof(MUX_PRIVATEINFO_START, audioBitRate));
static_assert(sim::kPsVobuFirstRefEnd == offsetof(MUX_PRIVATEINFO_VOBU, refEndPack));
static_assert(sim::kPsVobuFields == offsetof(MUX_PRIVATEINFO_VOBU, vobuFields));
static_assert(sim::kPsVobuSectors == offsetof(MUX_PRIVATEINFO_VOBU, vobuPacks));
static_assert(sim::kPsVobuStartPtm == offsetof(MUX_PRIVATEINFO_VOBU, vobuStartPtm));
static_assert(sim::kPsVobuEndPtm == offsetof(MUX_PRIVATEINFO_VOBU, vobuEndPtm));
static_assert(sim::kPsVobuRecordBytes == sizeof(MUX_PRIVATEINFO_VOBU));
static_assert(sim::kPsEndPtm == offsetof(MUX_PRIVATEINFO_END, cellEndPtm));
static_assert(sim::kPsEndRecordBytes == sizeof(MUX_PRIVATEINFO_END));
static_assert(sim::kPsRecAspect == MUX_INFO_ASPECT);
static_assert(sim::kPsAspectCode == offsetof(MUX_PRIVATEINFO_ASPECT, aspectCode));
static_assert(sim::kPsAspectRecordBytes == sizeof(MUX_PRIVATEINFO_ASPECT));

uint32_t Word(const std::vector<uint8_t>& r, size_t offset)
{
    uint32_t v;
    memcpy(&v, r.data() + offset, sizeof v);
    return v;
}

TEST(PsSourceTest, FfmpegStreamGivesOneVobuPerNavigationPack)
{
    const std::vector<uint8_t> stream = ps_test::DvdStream(12);
    ASSERT_FALSE(stream.empty());
    sim::PsSource source;
    ASSERT_TRUE(source.Load(stream));
    ASSERT_EQ(source.vobus().size(), 20u);
    EXPECT_EQ(source.start().tvSystem, sim::kPsTv625);
    uint32_t next = 0;
    for (const sim::PsVobu& v : source.vobus()) {
        EXPECT_EQ(v.firstSector, next);
        next += v.sectors;
        EXPECT_EQ(v.fields, 30u);
        EXPECT_EQ(v.endPtm - v.startPtm, 15u * 3600);
        EXPECT_GT(v.firstRefEnd, 0u);
        EXPECT_LT(v.firstRefEnd, v.sectors);
        // The navigation pack opens it; ffmpeg codes square samples.
        EXPECT_EQ(memcmp(stream.data() + size_t(v.firstSector) * 2048 + 14, "\x00\x00\x01\xbb", 4), 0);
        EXPECT_EQ(v.aspect, 1);
    }
    // The aspect is announced once, ahead of the first VOBU record.
    std::vector<uint32_t> types;
    for (const sim::PsDelivery& d : source.Deliveries())
        if (d.record)
            types.push_back(Word(d.bytes, sim::kPsRecType));
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types[0], 0u);
    EXPECT_EQ(types[1], sim::kPsRecAspect);
    EXPECT_EQ(types[2], 1u);
    EXPECT_EQ(std::count(types.begin(), types.end(), sim::kPsRecAspect), 1);
    EXPECT_EQ(size_t(next) * 2048, stream.size());
    for (size_t i = 1; i < source.vobus().size(); ++i)
        EXPECT_EQ(source.vobus()[i].startPtm, source.vobus()[i - 1].endPtm);
}

TEST(PsSourceTest, DeliveriesHandRecordsBehindTheirData)
{
    sim::PsSource source;
    source.start().videoBitRate = 1431000;
    for (uint32_t sectors : {40u, 20u, 5u})
        source.AddSyntheticVobu(sectors, 30);
    source.SetStatedSectors(1, 21);
    source.RepeatStartPtm(2);
    const auto out = source.Deliveries();
    // start, samples of sectors 0-31 and 32-63, VOBUs 1 and 2 (ending at 40
    // and 60), the last sector's sample, VOBU 3, the end record.
    ASSERT_EQ(out.size(), 8u);
    EXPECT_TRUE(out[0].record);
    EXPECT_EQ(Word(out[0].bytes, sim::kPsStartVideoBitRate), 1431000u);
    EXPECT_EQ(Word(out[0].bytes, sim::kPsStartTvSystem), 129u);
    EXPECT_FALSE(out[1].record);
    EXPECT_EQ(out[1].bytes.size(), 65536u);
    EXPECT_FALSE(out[2].record);
    EXPECT_TRUE(out[3].record);
    EXPECT_EQ(Word(out[3].bytes, sim::kPsVobuSectors), 40u);
    EXPECT_EQ(Word(out[3].bytes, sim::kPsVobuStartPtm), 90000u);
    EXPECT_EQ(Word(out[3].bytes, sim::kPsVobuEndPtm), 90000u + 15 * 3600);
    EXPECT_EQ(Word(out[4].bytes, sim::kPsVobuSectors), 21u);  // stated wrong
    EXPECT_FALSE(out[5].record);
    EXPECT_EQ(out[5].bytes.size(), 2048u);
    EXPECT_EQ(Word(out[6].bytes, sim::kPsVobuStartPtm), Word(out[4].bytes, sim::kPsVobuStartPtm));
    EXPECT_EQ(Word(out[7].bytes, sim::kPsRecType), 3u);
    EXPECT_EQ(Word(out[7].bytes, sim::kPsEndPtm), source.EndPtm());
    // A synthetic stream reads back as the same VOBUs.
    sim::PsSource again;
    ASSERT_TRUE(again.Load(source.stream()));
    ASSERT_EQ(again.vobus().size(), 3u);
    EXPECT_EQ(again.vobus()[0].sectors, 40u);
}

TEST(PsSourceTest, AnAspectRecordGoesAheadOfEachVobuThatChangesTheAspect)
{
    sim::PsSource source;
    for (int i = 0; i < 5; ++i)
        source.AddSyntheticVobu(1, 30);
    source.SetAspectFrom(1, 2);
    source.SetAspectFrom(3, 3);
    std::vector<uint32_t> types, codes;
    for (const sim::PsDelivery& d : source.Deliveries()) {
        if (!d.record)
            continue;
        types.push_back(Word(d.bytes, sim::kPsRecType));
        if (types.back() == sim::kPsRecAspect) {
            EXPECT_EQ(d.bytes.size(), sim::kPsAspectRecordBytes);
            codes.push_back(Word(d.bytes, sim::kPsAspectCode));
        }
    }
    // VOBU 1 has no sequence header to announce.
    EXPECT_EQ(types, (std::vector<uint32_t>{0, 1, 6, 1, 1, 6, 1, 1, 3}));
    EXPECT_EQ(codes, (std::vector<uint32_t>{2, 3}));
}

// A forked child that exits runs the process's static destructors: the
// stream file made before stays for the tests after it.
TEST(PsStreamDeathTest, AForkedChildThatExitsLeavesTheMadeStreamInPlace)
{
    const std::string path = ps_test::DvdStreamFile(1);
    ASSERT_FALSE(path.empty());
    ::testing::GTEST_FLAG(death_test_style) = "fast";
    EXPECT_EXIT(exit(0), ::testing::ExitedWithCode(0), "");
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EQ(access(path.c_str(), R_OK), 0);
}

TEST(PsSourceTest, RefusesWhatIsNotADvdProgramStream)
{
    sim::PsSource source;
    EXPECT_FALSE(source.Load({}));
    EXPECT_FALSE(source.Load(std::vector<uint8_t>(2048, 0)));
    EXPECT_FALSE(source.Load(std::vector<uint8_t>(100, 0)));
}

}  // namespace

}  // namespace ps_source_test
