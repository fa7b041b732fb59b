/*
 * Runs the video-output utilities against a simulated board and checks what reaches the other
 * side. A call ends either at the graphics device, whose log is read back, or at the video DSP as
 * a remote call, whose argument bytes are read back; some calls only change state in the process,
 * such as the ratio windows or the scaler's aspect ratio. The remote path needs the RPC proxy, so
 * the fixture starts it after the board is up and stops it before the board goes down.
 */
#include "platform/setup_class.h"
#include "graphics/video_output/vout_util.h"
#include "scaler/display/scaler_ratio.h"
#include "tests/graphics/dg_fixture.h"
#include "tests/rpc/rpc_fixture.h"
#include "tests/common/console_capture.h"

namespace vout_util_test {

class VoutTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        // The program list is built as a chain: each call takes the list so far and returns the
        // one to pass on. The result must be carried through every step, since the proxy is
        // started with the last one.
        RPC_PROGRAM_NODE* registry = pli_registerRemoteMalloc(nullptr);
        registry = VIDEO_RPC_ToSystem_0_register(registry);
        registry = AUDIO_RPC_ToSystem_0_register(registry);
        registry = registerReplyProgram(registry);
        ASSERT_EQ(initRPCProxy(registry), 1);
    }
    void TearDown() override
    {
        exitRPCProxy();
        BoardTest::TearDown();
    }
    static sim::DspPeer& video() { return sim::video_dsp(); }
    template <typename F>
    static std::string console_of(F f)
    {
        return Printed(f);
    }
    // The argument bytes of the last call of a procedure: the record's
    // layout with big-endian fields.
    static std::vector<uint8_t> payload(uint32_t procedure)
    {
        auto calls = video().calls_of(100, procedure);
        // An empty result makes the callers' at() throw, so a call that was never sent fails the
        // test instead of reading out of bounds.
        if (calls.empty())
            return {};
        // The arguments start 24 bytes into the recorded call, so offsets used with this helper
        // count from there.
        return std::vector<uint8_t>(calls.back().begin() + 24, calls.back().end());
    }
};

TEST_F(VoutTest, DisplayWindowFollowsTheOutputPathRule)
{
    VoutUtil vout;
    const VIDEO_RPC_RECT source{0, 0, 720, 480}, display{0, 0, 1920, 1080};
    // Revision 3 sends planes 0 and 2 to the device; plane 1 there, and plane 0 on revision 2, go
    // to the agent as procedure 3183.
    const struct {
        uint32_t revision;
        int32_t plane;
        bool device;
    } cases[] = {{3, 0, true}, {3, 2, true}, {3, 1, false}, {2, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.revision << " plane " << c.plane);
        sim::gdma().set_chip_revision(c.revision);
        sim::gdma().clear_log();
        // The device log is cleared for each case but the agent's calls pile up, so the agent is
        // checked by the increase from this count.
        const size_t agent = video().calls_of(100, 3183).size();
        const HRESULT r = vout.ConfigureDisplayWindow(c.plane, source, display, 0);
        if (c.device) {
            EXPECT_EQ(r, 0u);
            const auto log = sim::gdma().log_of(sim::kGdmaConfig);
            ASSERT_EQ(log.size(), 1u);
            VIDEO_RPC_OSD_WINDOW_CONFIG rec{};
            memcpy(&rec, log[0].bytes.data(), sizeof rec);
            EXPECT_EQ(rec.plane, c.plane);
            EXPECT_EQ(rec.source.height, 480);
            EXPECT_EQ(rec.display.width, 1920);
            EXPECT_EQ(rec.go, 1);
        } else {
            EXPECT_EQ(r, S_OK);
            EXPECT_TRUE(sim::gdma().log().empty());
            EXPECT_EQ(video().calls_of(100, 3183).size(), agent + 1);
            EXPECT_EQ(payload(3183).at(offsetof(VIDEO_RPC_OSD_WINDOW_CONFIG, go)), 1);
        }
    }
    sim::gdma().set_chip_revision(3);
    // The last argument is inverted in the record: 0 above gave go = 1, and 1 gives go = 0.
    EXPECT_EQ(vout.ConfigureDisplayWindow(0, source, display, 1), 0u);
    VIDEO_RPC_OSD_WINDOW_CONFIG rec{};
    memcpy(&rec, sim::gdma().log().back().bytes.data(), sizeof rec);
    EXPECT_EQ(rec.go, 0);
    // Without the device node the call reports failure and not S_OK. This comes last because the
    // earlier checks need the node.
    board().devices().remove_node("/dev/gdma0");
    EXPECT_EQ(vout.ConfigureDisplayWindow(0, source, display, 0), HRESULT(-1));
}

TEST(VoutStandard, StandardSizes)
{
    const struct {
        uint32_t standard, width, height;
    } sizes[] = {{0, 720, 480},    {10, 720, 480},   {3, 720, 576},    {11, 720, 576},  {13, 1280, 720},
                 {17, 1280, 720},  {18, 1920, 1080}, {27, 1920, 1080}, {30, 1920, 1080}, {23, 640, 480},
                 {24, 800, 600}};
    for (const auto& s : sizes) {
        uint32_t w = 0, h = 0;
        EXPECT_EQ(VoutUtil::GetStandardSize(s.standard, &w, &h), S_OK) << s.standard;
        EXPECT_EQ(w, s.width) << s.standard;
        EXPECT_EQ(h, s.height) << s.standard;
    }
    for (uint32_t standard : {12u, 28u, 31u, 0xFFFFFFFFu}) {
        // Values no standard has, to show that an unknown number returns S_FALSE and leaves both
        // outputs untouched.
        uint32_t w = 7, h = 9;
        EXPECT_EQ(VoutUtil::GetStandardSize(standard, &w, &h), S_FALSE);
        EXPECT_EQ(w, 7u);
        EXPECT_EQ(h, 9u);
    }
}

TEST_F(VoutTest, WrappersFillTheirRecords)
{
    VoutUtil vout;
    // A new object starts at standard 1 before anything is set.
    EXPECT_EQ(vout.GetVideoStandard(), 1);
    const int16_t matrix[12] = {132, 258, 50, -76, -149, 225, 225, -188, -36, 128, 128, 16};
    EXPECT_EQ(vout.ConfigOSDColorMatrix(0, matrix), S_OK);
    EXPECT_EQ(video().calls_of(100, 3130).size(), 1u);
    EXPECT_EQ(vout.Proc3161(5, 0), S_OK);
    EXPECT_EQ(payload(3161).at(1), 5);
    EXPECT_EQ(payload(3161).at(2), 1);  // the flag negated
    EXPECT_EQ(vout.Proc3181(5, 1), S_OK);
    EXPECT_EQ(payload(3181).at(2), 0);
    EXPECT_EQ(vout.Proc3217(1, 5), S_OK);
    // Fields are big-endian, so a small number in a four-byte field shows up in its last byte,
    // here offset 3.
    EXPECT_EQ(payload(3217).at(3), 1);  // OSD plane 1
    EXPECT_EQ(payload(3217).at(4), 1);
    EXPECT_EQ(payload(3217).at(5), 5);
    // No panel parameters loaded: a pattern-retarder panel, mode 0.
    EXPECT_EQ(vout.Proc3216(9), S_OK);
    EXPECT_EQ(payload(3216).at(3), 1);
    EXPECT_EQ(payload(3216).at(4), 9);
    EXPECT_EQ(payload(3216).at(11), 0);
    EXPECT_EQ(vout.Proc3200(3, 4), S_OK);
    EXPECT_EQ(vout.Proc3210(), S_OK);
    EXPECT_EQ(vout.NopPlaneValue(0, 6), S_OK);
    EXPECT_EQ(vout.SetVideoStandard(14), S_OK);
    EXPECT_EQ(vout.GetVideoStandard(), 14);
    EXPECT_EQ(console_of([&] { EXPECT_EQ(vout.SetFormat3d(2), S_OK); }), "\t\t[VoutUtil:1330,SetFormat3d] format = 2\n");
    EXPECT_EQ(vout.GetVideoStandard(), 14);  // no settings object: the standard stays

    // Only entry (1, 10) is set, so the same index in row 0 must still be empty. The methods are
    // static: the windows belong to no VoutUtil object and outlive this one.
    VoutUtil::SetRatioWindow(1, 10, VIDEO_RPC_RECT{1, 2, 3, 4});
    EXPECT_EQ(VoutUtil::GetRatioWindow(1, 10).height, 4);
    EXPECT_EQ(VoutUtil::GetRatioWindow(0, 10).height, 0);
}

TEST_F(VoutTest, PlaneWindowGoesToTheAgentOrTheScaler)
{
    VoutUtil vout;
    const VIDEO_RPC_RECT rect{0, 0, 1920, 1080};
    // With a last argument of 0 an ordinary layer is accepted but nothing is sent; the same call
    // with 1 sends one record.
    EXPECT_EQ(vout.SetPlaneWindow(0, 3, rect, 0), S_OK);
    EXPECT_TRUE(video().calls_of(100, 3100).empty());

    EXPECT_EQ(vout.SetPlaneWindow(0, 3, rect, 1), S_OK);
    ASSERT_EQ(video().calls_of(100, 3100).size(), 1u);
    EXPECT_EQ(payload(3100).at(7), 3);  // the layer

    // Layers from 7 on are aspect ratios of the scaler: nothing is sent.
    EXPECT_EQ(vout.SetPlaneWindow(0, 9, rect, 0), S_OK);
    // Layer 9 becomes ratio type 2, its distance from 7.
    EXPECT_EQ(Scaler_GetEffectiveRatioType(), 2);
    EXPECT_EQ(vout.SetPlaneWindow(0, 9, rect, 1), S_OK);
    // Still the one call from layer 3: neither value of the last argument sends anything for layer
    // 9.
    EXPECT_EQ(video().calls_of(100, 3100).size(), 1u);
}

TEST_F(VoutTest, ScalerAndPictureHelpersAnswerOk)
{
    VoutUtil vout;
    EXPECT_EQ(vout.SetBrightness(60), S_OK);
    EXPECT_EQ(vout.SetContrast(40), S_OK);
    EXPECT_EQ(vout.SetSaturation(55), S_OK);
    EXPECT_EQ(vout.SetHue(50), S_OK);
    EXPECT_EQ(vout.SetZoom(0, 4), S_OK);
    EXPECT_EQ(vout.SetZoom(1, 4), S_OK);
    EXPECT_EQ(vout.SetMagicPicture(2), S_OK);
    VoutUtil::SetRatioWindow(0, 0, VIDEO_RPC_RECT{8, 8, 100, 50});
    EXPECT_EQ(vout.ApplyRatioWindow(), S_OK);
    // A lambda without captures converts to a plain function pointer, so the returned callback can
    // be compared with the one registered.
    auto cb = [](int v) { return v + 1; };
    EXPECT_EQ(VoutUtil::RegisterCallback(1, 2, cb), static_cast<SCALER_APP_CALLBACK>(cb));
    // None of the calls above may have sent a plane window to the agent.
    EXPECT_TRUE(video().calls_of(100, 3100).empty());
}

}  // namespace vout_util_test
