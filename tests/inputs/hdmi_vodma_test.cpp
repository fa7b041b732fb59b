// The video-out DMA hand-over (procedures 3015 and 3016 as the video DSP
// logs them, the wait for the VO information), the capture path's colour
// set-up, the output clock sequence, and the dither and chroma stages.
#include <string>
#include <vector>

#include "inputs/hdmi/hdmi_dither.h"
#include "inputs/hdmi/hdmi_vodma.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/pq/color_conv.h"
#include "tests/inputs/hdmi_fixture.h"
#include "tests/common/console_capture.h"

namespace hdmi_vodma_test {

namespace {

// The setup record carries the contents of these four registers in this order, as its words 8 to
// 11.
constexpr uint32_t kBankRegs[4] = {0xb8005820, 0xb8005824, 0xb8005828, 0xb800582c};
constexpr uint32_t kVideoOutRing = 5;  // the video DSP's interrupt ring, system to DSP

class HdmiVodmaTest : public HdmiTest {
protected:
    // The receiver state is changed directly by these tests, so the 3D buffers are freed and the
    // switches put back before the base fixture tears down.
    void TearDown() override
    {
        Hdmi_3DBufferFree();
        hdmi_rx().dither_on = hdmi_rx().convert_4xx = 0;
        hdmi_rx().output_3d = 1;
        HdmiTest::TearDown();
    }

    // The arguments of the last call of a video-agent procedure, after the
    // 24-byte message header.
    static sim::RpcBytes last_call(uint32_t procedure)
    {
        const auto calls = video().calls_of(RPC_PROG_VIDEO_AGENT, procedure);
        // Without this, back() on an empty list would be undefined. The empty result makes the
        // comparison in the caller fail instead.
        if (calls.empty())
            return {};
        return sim::RpcBytes(calls.back().begin() + 24, calls.back().end());
    }
    // Splits the arguments into 32-bit words with sim::rpc_word, four bytes at a time. Up to three
    // left-over bytes at the end are dropped.
    static std::vector<uint32_t> words(const sim::RpcBytes& b)
    {
        std::vector<uint32_t> out;
        for (size_t at = 0; at + 4 <= b.size(); at += 4)
            out.push_back(sim::rpc_word(b, at));
        return out;
    }
    // The force record is one word followed by two single bytes, so words() would not show the
    // flags separately. Fewer than six bytes give an empty result, which matches no expected
    // record.
    static std::vector<uint32_t> force2d_record(const sim::RpcBytes& b)
    {
        if (b.size() < 6)
            return {};
        return {sim::rpc_word(b, 0), b[4], b[5]};
    }

    // A 1920x1080 picture in a 2200x1125 frame at 60.0 Hz, with IVFreq in tenths of a hertz. The
    // two side-by-side words differ from each other, so a swap or an unwanted copy shows in the
    // record.
    static HDMI_TIMING_INFO timing_1080p(uint32_t color, uint32_t depth, uint32_t fmt3d)
    {
        HDMI_TIMING_INFO t = {};
        t.color = color;
        t.depth = depth;
        t.progressive = 1;
        t.fmt3d = fmt3d;
        t.h_act_len = 1920;
        t.v_act_len = 1080;
        t.IHTotal = 2200;
        t.IVTotal = 1125;
        t.IVFreq = 600;
        t.sbs_word1 = 0x11;
        t.sbs_word2 = 0x22;
        return t;
    }

    template <typename F>
    static std::string output_of(F f)
    {
        return Printed(f);
    }

    // Counts writes with both end addresses included. The conditional operator binds more loosely
    // than &&, so the whole condition decides between 1 and 0.
    static size_t writes_between(uint32_t first, uint32_t last)
    {
        size_t n = 0;
        for (const auto& a : regs().log())
            n += a.kind == sim::RegAccess::Write && a.addr >= first && a.addr <= last ? 1 : 0;
        return n;
    }
    // Returns copies in log order without the reads, so the list stays usable after the log is
    // cleared.
    static std::vector<sim::RegAccess> writes()
    {
        std::vector<sim::RegAccess> out;
        for (const auto& a : regs().log())
            if (a.kind == sim::RegAccess::Write)
                out.push_back(a);
        return out;
    }
};

// ---------------------------------------------------------------------------
// Procedures 3015 and 3016.

TEST_F(HdmiVodmaTest, SetupRecordCarriesTheTimingAndTheBanksBigEndian)
{
    // The left columns go into the timing and the right ones are expected in the record. Colour 0,
    // 1, 2 and 3 become format 4, 1, 2 and 6, and depth 0 and 1 become 8 and 10 bits. The
    // side-by-side words are passed on only for side by side half and are 0 for the other formats.
    struct Case {
        const char* name;
        uint32_t color, depth, fmt3d, progressive;
        uint32_t format, bits, sbs1, sbs2;
    } cases[] = {
        {"1080p 4:2:2 8 bit frame packing", 1, 0, HDMI3D_FRAME_PACKING, 1, 1, 8, 0, 0},
        {"RGB 10 bit side by side half", 0, 1, HDMI3D_SIDE_BY_SIDE_HALF, 1, 4, 10, 0x11, 0x22},
        {"4:4:4 top and bottom interlaced", 2, 1, HDMI3D_TOP_AND_BOTTOM, 0, 2, 10, 0, 0},
        {"sub-sampled", 3, 0, HDMI3D_FRAME_PACKING, 1, 6, 8, 0, 0},
    };
    // Each bank gets its own value, 0x01001234, 0x01101234 and so on, so banks in the wrong order
    // would be noticed.
    for (int i = 0; i < 4; ++i)
        regs().poke(kBankRegs[i], 0x01000000u + 0x00100000u * uint32_t(i) + 0x1234u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HDMI_TIMING_INFO t = timing_1080p(c.color, c.depth, c.fmt3d);
        t.progressive = uint8_t(c.progressive);
        int r = 0;
        EXPECT_TRUE(has(output_of([&] { r = Hdmi_SetupVODMA(&t); }), "Hdmi_SetupVODMA"));
        EXPECT_EQ(r, 1);
        // Word 4 is the frequency in thousandths of a hertz: IVFreq 600 times 100 gives 60000.
        // Words 8 to 11 are the banks, and 12 and 13 the side-by-side words.
        const std::vector<uint32_t> want = {
            0,          1920,       1080,       c.progressive, 60000, c.format, c.bits, 1, 0x01001234, 0x01101234,
            0x01201234, 0x01301234, c.sbs1,     c.sbs2,        0,     0,        0,      0};
        EXPECT_EQ(words(last_call(3015)), want);
    }
}

TEST_F(HdmiVodmaTest, ForceTwoDRecordTakesTheFlagsAsBytes)
{
    // Any non-zero argument is sent as 1: a force of 5 and a left of -1 both arrive as 1, not as
    // their low byte.
    struct Case {
        int force, left;
        std::vector<uint32_t> record;
    } cases[] = {{0, 0, {0, 0, 0}}, {1, 1, {0, 1, 1}}, {1, 0, {0, 1, 0}}, {5, -1, {0, 1, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.force * 10 + c.left);
        int r = 0;
        EXPECT_TRUE(has(output_of([&] { r = Hdmi_ForceVODMA2D(c.force, c.left); }), "Hdmi_ForceVODMA2D"));
        EXPECT_EQ(r, 1);
        EXPECT_EQ(force2d_record(last_call(3016)), c.record);
    }
}

TEST_F(HdmiVodmaTest, FailedSendsReportZeroWithALogLine)
{
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so the first case builds
        // its timing inside the lambda.
        int (*send)();
        uint32_t procedure;
    } cases[] = {
        {"3015",
         [] {
             HDMI_TIMING_INFO t = timing_1080p(1, 0, HDMI3D_FRAME_PACKING);
             return Hdmi_SetupVODMA(&t);
         },
         3015},
        {"3016", [] { return Hdmi_ForceVODMA2D(1, 1); }, 3016},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ring(kVideoOutRing).fail_writes(3);
        // Starts at -1 so that the expected 0 can only come from the send.
        int r = -1;
        const std::string out = output_of([&] { r = c.send(); });
        EXPECT_EQ(r, 0);
        EXPECT_TRUE(has(out, "procedure " + std::to_string(c.procedure) + " send fail")) << out;
        EXPECT_TRUE(video().calls_of(RPC_PROG_VIDEO_AGENT, c.procedure).empty());
    }
}

// A frame-packed input shown as its left eye only: the DMA is described
// (3015), then one eye is forced (3016 {0, 1, 1}); detection then waits in
// its ready state while the scaler driver refuses the VO information.
TEST_F(HdmiVodmaTest, TwoDOnlyLeftHandsOverAndWaitsForTheVideoOut)
{
    HdmiRxState& rx = hdmi_rx();
    rx.policy_3d = 2;
    rx.off_3d = 0;
    rx.to_2d = 1;
    rx.left_eye = 1;
    // The buffers have to exist before detection reaches the 3D hand-over; TearDown frees them.
    Printed([&] { Hdmi_3DBufferAlloc(); });
    ASSERT_EQ(rx.buffers_3d, 1u);
    source(sim::hdmi_1080p_frame_packed());
    EXPECT_EQ(detect(), 252);
    EXPECT_EQ(rx.opmode, uint32_t(HDMI_3D_OPMODE_HW_2DONLY_L));
    ASSERT_EQ(video().calls_of(RPC_PROG_VIDEO_AGENT, 3015).size(), 1u);
    EXPECT_EQ(force2d_record(last_call(3016)), (std::vector<uint32_t>{0, 1, 1}));
    const std::vector<uint32_t> dma = words(last_call(3015));
    ASSERT_EQ(dma.size(), 18u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dma[8 + i], regs().peek(kBankRegs[i])) << i;
    // 3015 went out before 3016.
    const auto log = video().log();
    // The size of the log stands for "not found". A missing 3015 then fails the comparison below,
    // and a 3016 is already proved by its record above. Only the first message of each procedure
    // is noted.
    size_t at3015 = log.size(), at3016 = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
        // Skips messages coming from the DSP and any too short for the 24-byte header; the
        // procedure number is read at byte 8 of that header.
        if (!log[i].toDsp || log[i].bytes.size() < 24)
            continue;
        const uint32_t procedure = sim::rpc_word(log[i].bytes, 8);
        if (procedure == 3015 && at3015 == log.size())
            at3015 = i;
        if (procedure == 3016 && at3016 == log.size())
            at3016 = i;
    }
    EXPECT_LT(at3015, at3016);
    ASSERT_EQ(Hdmi_VideoState(), MAIN_FSM_HDMI_WAIT_READY);

    // While the driver refuses, the wait returns 11, detection returns 251 and the state does not
    // move, so the next detection asks again.
    scaler_driver().set_result(sim::VideoScalerDriver::kVoInfoCommand, -1);
    EXPECT_EQ(output_of([] { EXPECT_EQ(Hdmi_WaitVODMA_Ready(), 11); }), "ret=-1, get VO info from driver fail !!!\nHdmi_WaitVODMA_Ready\n");
    std::string out;
    EXPECT_EQ(detect(&out), 251);
    EXPECT_EQ(Hdmi_VideoState(), MAIN_FSM_HDMI_WAIT_READY);

    // Once the driver answers, the same detection call leaves the waiting state and goes on to the
    // PLL set-up.
    scaler_driver().set_result(sim::VideoScalerDriver::kVoInfoCommand, 0);
    EXPECT_EQ(detect(&out), 252);
    EXPECT_TRUE(has(out, "Hdmi_WaitVODMA_Ready \n"));
    EXPECT_EQ(Hdmi_VideoState(), MAIN_FSM_HDMI_SETUP_PLL);
}

// ---------------------------------------------------------------------------
// Capture colour set-up and the output clock.

TEST_F(HdmiVodmaTest, ColorSpaceFollowsTheDisplayUnlessTheVideoOutShowsIt)
{
    constexpr uint32_t kInput422Main = 0xb8023028;
    constexpr uint32_t kConversionMain = 0xb8023000;  // read-modify-written: same start each run
    // The colour set-up depends on the current display, so the HDMI status, the start state,
    // display 0 and its 4:2:2 flag are all in place before the first comparison.
    Hdmi_SetStatusBits(HDMI_STATUS_HDMI, HDMI_STATUS_HDMI);
    drvif_Hdmi_set_startstate_video(1, 0);
    hdmi_rx().gen.fmt3d = HDMI3D_NONE;
    Scaler_SetCurDisplay(0);
    Scaler_DispSetInputInfo(SLR_INPUT_DISPLAY, 0);
    Scaler_DispSetStatus(0, SLR_DISP_422, 1);
    // The conversion writes of one hd choice, as the colour driver makes them.
    auto conversion = [](uint8_t hd) {
        regs().poke(kConversionMain, 0);
        regs().clear_log();
        Printed([&] { ColorSpaceRGB2YUVTransfer(0, _SRC_HDMI, hd, 0); });
        return writes();
    };
    // The expected writes are recorded from the colour driver itself instead of being listed here.
    // The two lists must differ, or the comparison could not tell which choice was made.
    const auto sd = conversion(0), hd = conversion(1);
    ASSERT_NE(sd, hd);
    struct Case {
        // The choice turns on the active line count: 720 lines still take the first conversion,
        // 721 the second.
        uint16_t lines;
        bool hd;
    } cases[] = {{720, false}, {721, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Scaler_DispSetInputInfo(SLR_INPUT_IPV_ACT_LEN, c.lines);
        regs().poke(kInput422Main, 0);
        regs().poke(kConversionMain, 0);
        regs().clear_log();
        output_of([] { Hdmi_SetColorSpace(); });
        std::vector<sim::RegAccess> w = writes();
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(w.front().addr, kInput422Main);
        EXPECT_EQ(w.front().value, 1u);
        // The 4:2:2 write comes first and is checked on its own. What is left has to equal the
        // recorded conversion, in order and with nothing extra.
        w.erase(w.begin());
        EXPECT_EQ(w, c.hd ? hd : sd);
    }

    // A 3D picture on the video-out DMA: nothing is written.
    hdmi_rx().gen.fmt3d = HDMI3D_FRAME_PACKING;
    // Both conditions are needed to keep the capture path quiet: a 3D format and the 3D output
    // switched on. The second half changes only the switch, and the writes return.
    hdmi_rx().output_3d = 1;
    regs().clear_log();
    output_of([] { Hdmi_SetColorSpace(); });
    EXPECT_TRUE(writes().empty());
    // With the 3D output off the capture path takes it again.
    hdmi_rx().output_3d = 0;
    output_of([] { Hdmi_SetColorSpace(); });
    EXPECT_FALSE(writes().empty());
}

TEST_F(HdmiVodmaTest, OutputClockSequenceWaitsOnBoardTime)
{
    // Start values that make single bit changes visible. The first register ends as 0x9fffffff,
    // with bits 31 and 28 set, and the second as 0xbfffffff, with only bit 30 cleared.
    regs().poke(0xb8000878, 0x0fffffffu);
    regs().poke(0xb8006170, 0xffffffffu);
    regs().clear_log();
    const uint64_t start = board().clock().uptime_ns();
    Hdmi_OutputClockInit();
    const auto w = writes();
    // The checks below pick writes by position, so the exact count guards them: an added or
    // removed write would shift the indices.
    ASSERT_EQ(w.size(), 29u);
    EXPECT_EQ(w[0].addr, 0xb8000500u);
    EXPECT_EQ(w[0].value, 0x11100000u);
    EXPECT_EQ(w[12].addr, 0xb800080cu);
    EXPECT_EQ(w[13].addr, 0xb8006918u);
    EXPECT_GE(w[13].time_ns - w[12].time_ns, 50000000u) << "50 ms after the clock block";
    EXPECT_EQ(w[24].value, 0xf0111010u);
    // Differs from the write before it only in bit 17, which may be set only after the 10 ms wait.
    EXPECT_EQ(w[25].value, 0xf0131010u);
    EXPECT_GE(w[25].time_ns - w[24].time_ns, 10000000u) << "10 ms before the second output write";
    EXPECT_EQ(regs().peek(0xb8000878), 0x9fffffffu);
    EXPECT_EQ(regs().peek(0xb8006170), 0xbfffffffu);
    EXPECT_GE(board().clock().uptime_ns() - start, 60000000u);
}

// ---------------------------------------------------------------------------
// Dither and chroma conversion.

constexpr uint32_t kDitherCtrl = 0xb8005a00, kConvCtrl = 0xb8005a80, kConvCode = 0xb8005ad0;

// Depth codes 0 to 3 stand for 8, 10, 12 and 16 bits. Dithering is programmed only when the
// setting is on and the input is deeper than the output. The deep flag follows the input alone and
// is set even with the setting off. For 12 to 8 bit each threshold nibble is divided by four, so
// 0x2e6a48c0 becomes 0x03121230; the other two dithered cases keep the full values.
TEST_F(HdmiVodmaTest, DitherProgramsTheSetOfTheOutputDepth)
{
    struct Case {
        const char* name;
        uint32_t on, in, out;
        uint32_t deep, mode, enable, out10;
        // First threshold word of channel 0 in the 8-bit and the 10-bit set
        // (0 not written), and the sequence words.
        uint32_t th8, th10, seq8, seq10;
        // The checked range holds twenty words, and a programmed case writes 13 of them. In the
        // set of the other depth, the first threshold and the sequence word read 0.
        size_t patternWrites;
    } cases[] = {
        {"12 to 8 bit", 1, 2, 0, 1, 5, 1, 0, 0x03121230, 0, 0xc993366c, 0, 13},
        {"16 to 10 bit", 1, 3, 1, 1, 3, 1, 1, 0, 0x2e6a48c0, 0, 0xc993366c, 13},
        {"10 to 8 bit", 1, 1, 0, 1, 5, 1, 0, 0x2e6a48c0, 0, 0xc993366c, 0, 13},
        {"10 to 10 bit", 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"8 bit input", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"setting off, 12 bit", 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        hdmi_rx().dither_on = c.on;
        // Mode and bits 9:8 start at all ones. A mode of 0 therefore shows an active clear, while
        // bits 9:8 still at 3 show that nothing else was touched.
        regs().poke(kDitherCtrl, 0x370);  // bits 9:8 and 6:4 set
        regs().poke(kConvCtrl, 0x1800);   // bits 12 and 11 set
        regs().clear_log();
        EXPECT_EQ(Hdmi_Dither(c.in, c.out), 0);
        EXPECT_EQ(field(kDitherCtrl, 10, 10), c.deep);
        EXPECT_EQ(field(kDitherCtrl, 6, 4), c.mode);
        EXPECT_EQ(field(kConvCtrl, 11, 11), c.enable);
        EXPECT_EQ(writes_between(0xb8005a04, 0xb8005a50), c.patternWrites);
        // Dithering is off in these rows, so the pattern checks further down do not apply.
        if (c.mode == 0) {
            EXPECT_EQ(field(kDitherCtrl, 9, 8), 3u) << "kept when nothing is programmed";
            EXPECT_EQ(field(kConvCtrl, 12, 12), 1u);
            continue;
        }
        EXPECT_EQ(field(kDitherCtrl, 9, 8), 0u);
        EXPECT_EQ(field(kConvCtrl, 12, 12), c.out10);
        EXPECT_EQ(regs().peek(0xb8005a04), 0x9d7e360du);
        EXPECT_EQ(regs().peek(0xb8005a08), 0x5c03fc42u);
        EXPECT_EQ(regs().peek(0xb8005a38), c.th8);
        EXPECT_EQ(regs().peek(0xb8005a1c), c.th10);
        EXPECT_EQ(regs().peek(0xb8005a50), c.seq8);
        EXPECT_EQ(regs().peek(0xb8005a34), c.seq10);
        // Shifted thresholds fit the nibbles of the depth: 0..3 after a shift of 4.
        if (c.th8 != 0 && c.in >= 2) {
            // The mask picks the upper two bits of every nibble, so a zero result means no
            // threshold is above 3. The 10 to 8 bit case is left out because its nibbles go up to
            // 14.
            for (uint32_t a = 0xb8005a38; a <= 0xb8005a4c; a += 4)
                EXPECT_EQ(regs().peek(a) & 0xccccccccu, 0u) << std::hex << a;
        }
    }
}

// Formats are 0 for RGB, 1 for 4:2:2, 2 for 4:4:4 and 3 for sub-sampled. Four conversions are
// carried out, and a refused one returns 9. Equal formats and a missing permit return 0 although
// nothing is converted.
TEST_F(HdmiVodmaTest, ChromaConversionFollowsTheRuleTable)
{
    struct Case {
        const char* name;
        uint32_t permit, in, out;
        int result;
        // Code 3 with options 0x50 is the untouched case: bits 1:0 are cleared from the start
        // value and the rest is left alone. A conversion from RGB ends with 0x51, one from another
        // format with 0x00.
        uint32_t code, options;  // 0xb8005ad0 bits 1:0; 0xb8005a80 bits 0, 1, 4, 6
        const char* message;
    } cases[] = {
        {"RGB to 4:2:2", 1, 0, 1, 0, 0, 0x51, ""},
        {"4:4:4 to 4:2:2", 1, 2, 1, 0, 2, 0x00, ""},
        {"RGB to sub-sampled", 1, 0, 3, 0, 3, 0x51, ""},
        {"4:2:2 to sub-sampled", 1, 1, 3, 0, 1, 0x00, ""},
        {"4:2:2 to 4:4:4", 1, 1, 2, 9, 3, 0x50, "convert is not allow 4xxto4xx"},
        {"sub-sampled to 4:2:2", 1, 3, 1, 9, 3, 0x50, "convert is not allow 4xxto4xx"},
        {"4:4:4 to RGB", 1, 2, 0, 9, 3, 0x50, "4xxto4xx convert in RGB space is not allow"},
        {"same format", 1, 2, 2, 0, 3, 0x50, "input no need to do 4xxto4xx"},
        {"outside the table", 1, 7, 1, 9, 3, 0x50, "convert is not allow 4xxto4xx"},
        {"not permitted", 0, 0, 1, 0, 3, 0x50, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hdmi_rx().convert_4xx = c.permit;
        // All the bits under test start set, so every 0 expected in the table has to be cleared by
        // the call.
        regs().poke(kConvCtrl, 0x1853);  // bits 12, 11, 6, 4, 1, 0
        regs().poke(kConvCode, 0xff);
        int r = -1;
        const std::string out = output_of([&] { r = Hdmi_ChromaConvert(c.in, c.out); });
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(field(kConvCtrl, 1, 0), c.options & 3) << "bits 1:0";
        EXPECT_EQ(regs().peek(kConvCtrl) & 0x53u, c.options);
        EXPECT_EQ(field(kConvCtrl, 12, 11), 3u) << "dither bits kept";
        // The upper six bits of the code register must survive. For 4:4:4 to 4:2:2 the code 2
        // turns 0xff into 0xfe.
        EXPECT_EQ(regs().peek(kConvCode), 0xfcu | c.code);
        if (*c.message != '\0') {
            EXPECT_TRUE(has(out, c.message)) << out;
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

}  // namespace

}  // namespace hdmi_vodma_test
