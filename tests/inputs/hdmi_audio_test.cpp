// Audio clock recovery: the N/CTS rate against the TMDS clock, the
// channel-status fallback, the PLL parameters and the output state machine.
#include <string>

#include "tests/inputs/hdmi_fixture.h"
#include "tests/common/console_capture.h"

namespace hdmi_audio_test {

namespace {

// The tests drive the audio code at three depths: the rate classifier alone, one measurement or
// PLL set-up, and the state machine stepped by hand.
class HdmiAudioTest : public HdmiTest {
protected:
    // The video timing comes from a factory because the recovered rate depends on the TMDS clock
    // as well as on N and CTS. The default code 2 is the channel-status code for 48000 Hz.
    static void audio_source(sim::HdmiSource (*make)(), uint32_t n, uint32_t cts, uint8_t code = 2)
    {
        sim::HdmiSource s = make();
        s.audio = true;
        s.audio_n = n;
        s.audio_cts = cts;
        s.cs_code = code;
        source(s);
    }
    // The flag goes in as 1 and f is left unset, so the values checked afterwards are ones the
    // measurement wrote.
    static HDMI_AUDIO_FREQ measure()
    {
        HDMI_AUDIO_FREQ f;
        uint8_t flag = 1;
        Printed([&] { Hdmi_MeasureAudioFreq(&f, &flag); });
        EXPECT_EQ(flag, 0);
        return f;
    }
    // One state-machine step with its console output.
    static int step(std::string* out = nullptr)
    {
        ConsoleCapture console;
        const int r = Hdmi_AudioFsm();
        const std::string text = console.End();
        if (out != nullptr)
            *out = text;
        return r;
    }
};

TEST_F(HdmiAudioTest, RatesSnapToTheStandardOnes)
{
    // The accepted distance grows with the rate: 31700 is 300 below 32000 and passes while 31699
    // fails, and 193000 is 1000 above 192000 and passes while 193001 fails. A rate outside its
    // window gives 0, not the nearest standard one.
    const uint32_t cases[][2] = {
        {44600, 44100}, {44700, 0},      {31700, 32000},   {32300, 32000},  {31699, 0},
        {47500, 48000}, {175400, 176400}, {193000, 192000}, {193001, 0},     {0, 0},
    };
    for (const auto& c : cases) {
        uint8_t flag = 1;
        EXPECT_EQ(Hdmi_ClassifyAudioFreq(c[0], 0, &flag), c[1]) << c[0];
        EXPECT_EQ(flag, 0);
    }
}

TEST_F(HdmiAudioTest, NctsPairsOfTheStandardClocks)
{
    // The rate is clock * N / (128 * CTS), with the clock being b * 27 MHz / 256. For b = 704 that
    // is 74.25 MHz, and 74250000 * 6272 / (128 * 82500) = 44100. The last row comes to about 867
    // kHz.
    struct Case {
        sim::HdmiSource (*make)();
        uint16_t b;
        uint32_t n, cts, rate;
    } cases[] = {
        {sim::hdmi_480p, 256, 6144, 27000, 48000},      {sim::hdmi_720p60, 704, 4096, 74250, 32000},
        {sim::hdmi_720p60, 704, 6272, 82500, 44100},    {sim::hdmi_720p60, 704, 6144, 74250, 48000},
        {sim::hdmi_1080p60, 1408, 6272, 165000, 44100}, {sim::hdmi_1080p60, 1408, 6144, 148500, 48000},
        {sim::hdmi_1080p60, 1408, 25088, 165000, 176400}, {sim::hdmi_1080p60, 1408, 24576, 148500, 192000},
        // The clock term times N passes 32 bits: the true rate is no
        // standard one (wrapped it would read 48000).
        {sim::hdmi_1080p60, 1408, 783833, 1048566, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.b << " " << c.n << "/" << c.cts);
        audio_source(c.make, c.n, c.cts, 14);
        // The rate is worked out from b, so a receiver that had not locked to this clock would
        // make the checks below meaningless.
        ASSERT_EQ(isr_b(), c.b);
        const HDMI_AUDIO_FREQ f = measure();
        EXPECT_EQ(f.acr_freq, c.rate);
        // Code 14 stands for 192000 in each row, whatever N and CTS give, which shows that the two
        // rates are measured independently.
        EXPECT_EQ(f.cs_freq, 192000u);
    }
}

TEST_F(HdmiAudioTest, ChannelStatusCodes)
{
    const uint32_t cases[][2] = {{0, 44100}, {2, 48000}, {3, 32000}, {4, 22050}, {12, 176400}, {13, 0}};
    for (const auto& c : cases) {
        // N and CTS stay at a valid pair, so only the channel-status code differs between rows.
        // Code 13 maps to no rate and reads 0.
        audio_source(sim::hdmi_1080p60, 6144, 148500, uint8_t(c[0]));
        EXPECT_EQ(measure().cs_freq, c[1]) << c[0];
    }
    // Without audio the capture never completes.
    source(sim::hdmi_1080p60());
    ConsoleCapture console;
    HDMI_AUDIO_FREQ f;
    Hdmi_MeasureAudioFreq(&f, nullptr);
    const std::string out = console.End();
    EXPECT_TRUE(has(out, "POP UP TIME OUT "));
    EXPECT_EQ(f.acr_freq, 0u);
    EXPECT_EQ(f.cs_freq, 0u);
}

TEST_F(HdmiAudioTest, PllParameters)
{
    audio_source(sim::hdmi_1080p60, 6144, 148500);
    // The PLL set-up uses the N that the last measurement left behind, so this has to come before
    // it.
    measure();  // ACR N = 6144
    std::string out = Printed([&] { EXPECT_EQ(Hdmi_SetAudioPLL(48000, 0), 1); });
    EXPECT_EQ(regs().peek(0xb800d308), 0x83u);
    EXPECT_EQ(regs().peek(0xb800d30c), 7u << 8 | 64u);
    EXPECT_EQ(regs().peek(0xb800d328), 14u);
    // M and N are stored less two: 20 means M = 22, and the 0 below means N = 2.
    EXPECT_EQ(field(0xb800d380, 31, 22), 20u);  // M - 2
    EXPECT_EQ(field(0xb800d380, 15, 14), 2u);   // O
    EXPECT_EQ(field(0xb800d380, 13, 6), 0u);    // N - 2
    // The constant is octal, so the field holds 27.
    EXPECT_EQ(field(0xb800d380, 5, 0), 033u);
    EXPECT_EQ(field(0xb800d09c, 5, 5), 1u);     // tracking on
    EXPECT_TRUE(has(out, "I Code = 14\n"));
    EXPECT_TRUE(has(out, "PLL lock count = 0\n"));

    ConsoleCapture console;
    EXPECT_EQ(Hdmi_SetAudioPLL(176400, 1), 1);
    // The refused rate comes after the accepted one on purpose: the registers checked below must
    // still hold the values for 176400.
    EXPECT_EQ(Hdmi_SetAudioPLL(22050, 1), 0);
    out = console.End();
    EXPECT_EQ(regs().peek(0xb800d308), 0x03u);  // no halving
    EXPECT_EQ(regs().peek(0xb800d30c), 254u << 8 | 122u);
    EXPECT_EQ(field(0xb800d380, 15, 14), 1u);
    EXPECT_TRUE(has(out, "***** TREND_BOUND Tracking*****"));
    EXPECT_TRUE(has(out, "Unsupport audio freq = 22050\n"));
}

TEST_F(HdmiAudioTest, OutputComesUpAndStopsWhenTheAudioTurnsCompressed)
{
    audio_source(sim::hdmi_1080p60, 6144, 148500);
    // Cleared so that the first stable rate has to choose the tracking mode itself.
    hdmi_rx().audio_tracking = 0;
    std::string out;
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(Hdmi_AudioState(), 1);
    EXPECT_EQ(drvif_Hdmi_IsAudioLock(), 1);
    EXPECT_EQ(step(&out), 0);
    EXPECT_TRUE(has(out, "*****N/CTS Trend& Boundary Tracking*****"));  // first stable rate: mode 0
    EXPECT_EQ(Hdmi_AudioState(), 4);
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(Hdmi_AudioState(), 3);
    // A marker value: the start step has to copy this register into 0xb800d30c, and finding 0x1234
    // there proves that it did.
    regs().poke(0xb800d38c, 0x1234);
    EXPECT_EQ(step(&out), 1);
    EXPECT_TRUE(has(out, "AUDIO_FSM_AUDIO_START_OUT"));
    EXPECT_EQ(regs().peek(0xb800d30c), 0x1234u);
    EXPECT_EQ(regs().peek(0xb800d0dc), 0xffu);
    EXPECT_EQ(field(0xb800d09c, 15, 15), 1u);
    EXPECT_EQ(Hdmi_AudioState(), 5);
    // State 5 is the running state. A further step with nothing changed stays in it and returns 0,
    // so the 1 is given on the step that starts the output.
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(Hdmi_AudioState(), 5);

    sim::HdmiSource s = model().source();
    s.lpcm = false;
    model().set_source(s);
    step(&out);
    EXPECT_TRUE(has(out, "Audio Output Disable cause non-Linear PCM"));
    EXPECT_TRUE(has(out, "Audio Type change "));
    EXPECT_EQ(Hdmi_AudioState(), 0);
    EXPECT_EQ(regs().peek(0xb800d0dc) & 0xff, 0u);
    EXPECT_EQ(field(0xb800d098, 6, 5), 2u);
    // Compressed audio is never output.
    step();
    EXPECT_EQ(Hdmi_AudioState(), 0);
}

TEST_F(HdmiAudioTest, FailuresReturnToTheStart)
{
    struct Case {
        const char* name;
        uint32_t cts;
        uint8_t code, errors;
        bool mute;
        uint8_t state_after_freq;  // after the step in state 1
        const char* message;
    } cases[] = {
        {"fallback to the channel status", 0, 2, 0, false, 4, "***** TREND_BOUND Tracking*****"},
        {"unsupported channel-status rate", 0, 4, 0, false, 0, "Unsupport audio freq = 22050\n"},
        {"PLL never settles", 148500, 2, 0x8, false, 4, "PLL not lock = "},
        {"AV mute", 148500, 2, 0, true, 0, "Audio Detect AV Mute"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The machine's state outlives a case, so each one starts from a fresh set-up.
        SetUp();
        audio_source(sim::hdmi_1080p60, 6144, c.cts, c.code);
        step();
        ASSERT_EQ(Hdmi_AudioState(), 1);
        // The fault is added only after the first step, so that each case enters state 1 in the
        // normal way.
        sim::HdmiSource s = model().source();
        s.audio_errors = c.errors;
        s.av_mute = c.mute;
        model().set_source(s);
        std::string out;
        step(&out);
        EXPECT_TRUE(has(out, c.message)) << out;
        EXPECT_EQ(Hdmi_AudioState(), c.state_after_freq);
        if (c.errors != 0) {
            step(&out);
            EXPECT_TRUE(has(out, "Audio PLL not ready"));
            EXPECT_EQ(Hdmi_AudioState(), 0);
        }
    }
}

}  // namespace

}  // namespace hdmi_audio_test
