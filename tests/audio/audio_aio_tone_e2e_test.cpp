// End to end: a 1 kHz tone made by sox (fade-in, loud part, fade-out between
// silences) is cut into 20 ms peaks that both detectors follow on board time;
// the limiter and the noise gate act on it cycle by cycle.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "aio_fixture.h"
#include "tests/common/host_file.h"

namespace audio_aio_tone_e2e_test {

namespace {

constexpr int kRate = 48000;
constexpr int kWindow = kRate / 50;  // 20 ms

// Peak magnitude of each 20 ms window of 16-bit mono PCM.
std::vector<uint16_t> window_peaks(const std::vector<int16_t>& samples)
{
    std::vector<uint16_t> peaks;
    for (size_t at = 0; at < samples.size(); at += kWindow) {
        int peak = 0;
        for (size_t i = at; i < samples.size() && i < at + kWindow; ++i)
            peak = std::max(peak, std::abs(int(samples[i])));
        peaks.push_back(uint16_t(std::min(peak, 0xffff)));
    }
    return peaks;
}

class AioToneTest : public AioTest {
protected:
    static void SetUpTestSuite()
    {
        char templ[] = "/tmp/ombrelt-tone-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        // 1.5 s silence, 3 s fade-in, 0.5 s at -6 dB, 1 s fade-out, 3.5 s silence.
        std::string command = "sox -D -n -r 48000 -b 16 -c 1 -e signed-integer -t raw " + dir_ +
                              "/tone.raw synth 4.5 sine 1000 vol 0.5 fade t 3 4.5 1 pad 1.5 3.5";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::vector<uint8_t> bytes = host_file::Bytes(dir_ + "/tone.raw");
        std::vector<int16_t> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
        peaks_ = window_peaks(samples);
    }

    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

    // The peak that cycle n (from 1) reads: its sleep ends n slots after the
    // envelope started.
    static uint32_t peak_at(size_t n) { return peaks_[std::min(n, peaks_.size() - 1)]; }

    static std::string dir_;
    static std::vector<uint16_t> peaks_;
};

std::string AioToneTest::dir_;
std::vector<uint16_t> AioToneTest::peaks_;

TEST_F(AioToneTest, LimiterAndGateFollowTheTone)
{
    ASSERT_EQ(peaks_.size(), 475u);  // 9.5 s
    const uint32_t avcIndex = 20;    // -10 dB
    const AioOptAvcParam avc = {0, 0, avcIndex, 120, 120};
    AioNrParam nr = kDefaultNr;      // -38 dB, 100 ms steps, closes after 10 quiet ones
    nr.apply = 1;
    nr.dam = 16;                     // opens above -30 dB
    printed([&] {
        ASSERT_EQ(Audio_AioSetOptAvc(1, &avc), 0);
        ASSERT_EQ(Audio_AioSetNr(1, &nr), 0);
    });
    const uint32_t avcThd = Audio_GainTable[avcIndex];
    const uint32_t nrThd = Audio_GainTable[nr.index];
    const uint32_t openThd = Audio_GainTable[nr.index - nr.dam];
    for (auto p : {sim::AudioBlock::Peak::NrLeft, sim::AudioBlock::Peak::NrRight, sim::AudioBlock::Peak::AvcLeft,
                   sim::AudioBlock::Peak::AvcRight})
        block().set_peak_envelope(p, peaks_);

    struct Step {
        size_t n;
        uint32_t peak;
        int32_t gainBefore, gainAfter;
        bool openBefore, openAfter;
    };
    std::vector<Step> avcSteps, nrSteps;
    const size_t cycles = peaks_.size() - 1;
    for (size_t n = 1; n <= cycles; ++n) {
        int32_t gain = state_.avcGain;
        bool open = state_.gateOpen;
        run(1);
        if (state_.cycle % 6 == 1)
            avcSteps.push_back({n, peak_at(n), gain, state_.avcGain, open, state_.gateOpen});
        else
            EXPECT_EQ(state_.avcGain, gain) << n;
        if (state_.cycle % 5 == 1)
            nrSteps.push_back({n, peak_at(n), gain, state_.avcGain, open, state_.gateOpen});
        else
            EXPECT_EQ(state_.gateOpen, open) << n;
        ASSERT_GT(state_.avcGain, AUDIO_VOLUME_MIN);
        ASSERT_LE(state_.avcGain, 0);
        // What the gate decides is what the output plays.
        ASSERT_EQ(muted(), state_.gateOpen ? 0u : 0x03u) << n;
        if (state_.avcGain != AUDIO_VOLUME_MIN) {
            ASSERT_EQ(gain01(), state_.avcGain) << n;
        }
    }

    // The limiter attacks exactly at the steps whose peak reaches the threshold.
    size_t lastAttack = 0;
    for (size_t i = 0; i < avcSteps.size(); ++i) {
        const Step& s = avcSteps[i];
        if (s.peak >= avcThd) {
            EXPECT_LT(s.gainAfter, s.gainBefore) << s.n;
            lastAttack = i;
        } else {
            EXPECT_GE(s.gainAfter, s.gainBefore) << s.n;
        }
    }
    ASSERT_GT(lastAttack, 0u);
    EXPECT_LT(avcSteps[lastAttack].gainAfter, -100);
    // Then it releases 0.5 dB at every fifth step that is well below it.
    size_t quietFrom = lastAttack + 1;
    while (quietFrom < avcSteps.size() && (avcSteps[quietFrom].peak * 272 >> 8) >= avcThd)
        ++quietFrom;
    std::vector<size_t> releases;
    for (size_t i = lastAttack + 1; i < avcSteps.size(); ++i)
        if (avcSteps[i].gainAfter != avcSteps[i].gainBefore) {
            EXPECT_EQ(avcSteps[i].gainAfter, avcSteps[i].gainBefore + 4) << avcSteps[i].n;
            releases.push_back(i);
        }
    ASSERT_GE(releases.size(), 5u);
    EXPECT_EQ(releases[0], quietFrom + 4);
    for (size_t r = 1; r < releases.size(); ++r)
        EXPECT_EQ(releases[r], releases[r - 1] + 5);

    // The gate: closed after ten quiet steps of the leading silence, open at
    // the first step above the margin (not at a loud one below it), closed
    // again ten quiet steps after the tone.
    std::vector<size_t> changes;
    for (size_t i = 0; i < nrSteps.size(); ++i)
        if (nrSteps[i].openAfter != nrSteps[i].openBefore)
            changes.push_back(i);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0], 9u);
    EXPECT_FALSE(nrSteps[changes[0]].openAfter);
    size_t firstLoud = 0;
    while (nrSteps[firstLoud].peak <= nrThd)
        ++firstLoud;
    size_t firstOpen = 0;
    while (nrSteps[firstOpen].peak <= openThd)
        ++firstOpen;
    EXPECT_GT(firstOpen, firstLoud);  // a loud step below the margin kept it closed
    EXPECT_EQ(changes[1], firstOpen);
    EXPECT_TRUE(nrSteps[changes[1]].openAfter);
    size_t lastLoud = nrSteps.size() - 1;
    while (nrSteps[lastLoud].peak <= nrThd)
        --lastLoud;
    EXPECT_EQ(changes[2], lastLoud + 10);
    EXPECT_FALSE(nrSteps[changes[2]].openAfter);
}

}  // namespace

}  // namespace audio_aio_tone_e2e_test
