// The progress screen on the composed panel: set-up, the growing block row
// with one console dot per second, the final screens, PAL, the panel
// rectangle and the firmware notifications.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "graphics/dg/dg.h"
#include "graphics/se_driver.h"
#include "graphics/text/render.h"
#include "installer/installer_main.h"
#include "installer/installer_rpc.h"
#include "installer/progress_screen.h"
#include "installer/system_params.h"
#include "platform/panel/panel_driver.h"
#include "rpc/rpc_proxy.h"
#include "sim/video/display_model.h"
#include "sim/dsp/rpc_dsp.h"
#include "tests/installer/installer_fixture.h"

namespace progress_screen_test {

namespace {

constexpr uint32_t RGB_BAR = 0xfff0f0f0, RGB_FIELD = 0xff0066ff, RGB_START_FIELD = 0xff00f000,
                   RGB_BOX = 0xff99ccff, RGB_BLOCK = 0xff00ff00, RGB_TEXT = 0xff000000;

bool make_font(const std::string& out)
{
    char exe[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    std::string dir(exe, n > 0 ? size_t(n) : 0);
    dir = dir.substr(0, dir.rfind('/'));  // <build>/tests
    const std::string cmd = "'" + dir + "/../sim/tools/mkmbf/mkmbf' /usr/share/fonts/truetype/wqy/wqy-microhei.ttc '" +
                            out + "'";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace

class ProgressScreenTest : public InstallerTest {
protected:
    void SetUp() override
    {
        InstallerTest::SetUp();
        ASSERT_TRUE(make_font(work_ + "/uEGBK.mbf"));
        regs().poke(0xb8060000, 3);  // the display window goes through the OSD device
        se_open();
        DG_Init();
        g_surface = nullptr;
    }

    void TearDown() override
    {
        exitRPCProxy();
        delete g_font_renderer;
        g_font_renderer = nullptr;
        se_close();
        DG_Exit();
        InstallerTest::TearDown();
    }

    int start()
    {
        int r = 0;
        console_ = capture_stdout([&] { r = start_ui("."); });
        snap();
        return r;
    }

    // Composes the panel once; at() and friends read this picture.
    void snap() { panel_ = sim::display_model().compose(); }

    // The composed panel pixel that shows surface pixel (x, y).
    uint32_t at(int x, int y) const
    {
        VIDEO_RPC_RECT panel;
        get_panel_output_rect(&panel);
        int px = int((2 * x + 1) * int64_t(panel.width) / (2 * SCREEN_WIDTH));
        int py = int((2 * y + 1) * int64_t(panel.height) / (2 * g_screen_height));
        return panel_.at(size_t(py) * size_t(sim::display_model().width()) + size_t(px));
    }

    // Pixels of the surface rectangle, sampled on the panel, that are (or,
    // with `other`, are not) of the colour.
    int count(int x0, int y0, int w, int h, uint32_t colour, bool other = false) const
    {
        int n = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                n += (at(x, y) == colour) != other;
        return n;
    }
    int text(int x0, int y0, int w, int h) const { return count(x0, y0, w, h, RGB_TEXT); }
    int not_of(uint32_t colour, int x0, int y0, int w, int h) const { return count(x0, y0, w, h, colour, true); }

    // Green blocks of the row at x = 30, 60, ..., 690.
    int blocks() const
    {
        int n = 0;
        for (int x = 30; x < SCREEN_WIDTH; x += 30)
            n += at(x + 10, 340) == RGB_BLOCK;
        return n;
    }

    // Runs the screen thread's body here; the UART writes are recorded with
    // their board time, and at dot `stop` the install state turns `final`
    // (after `on_dot` has looked at the screen).
    void run_thread(int stop, int32_t final, std::function<void(int dot)> on_dot = nullptr)
    {
        regs().on_write(UART_TX_REGISTER, [=](uint32_t, uint32_t, uint32_t v) {
            uart_ += char(v);
            if (v == '.') {
                dot_ns_.push_back(board().clock().uptime_ns());
                int dot = int(dot_ns_.size());
                if (on_dot) {
                    snap();
                    on_dot(dot);
                }
                if (dot == stop)
                    g_install_state.store(final);
            }
            return v;
        });
        g_install_state = 0;
        console_ += capture_stdout([] { progress_thread(nullptr); });
        snap();
    }

    std::vector<uint32_t> panel_;
    std::string console_;
    std::string uart_;
    std::vector<uint64_t> dot_ns_;
};

TEST_F(ProgressScreenTest, SetUpShowsTheStartScreenInNtsc)
{
    ASSERT_EQ(start(), 0) << console_;
    EXPECT_EQ(g_screen_height, 480);
    EXPECT_NE(g_surface, nullptr);
    EXPECT_GE(g_display_handle, 0);
    for (const char* step : {"call initRPCProxy... done. ", "call VIDEO_RPC_ToAgent_VideoCreate_0... done. ",
                             "[RPCTest] VIDEO_RPC_VOUT_ToAgent_SetVideoStandard = S_OK", "call EnableUI() end."})
        EXPECT_NE(console_.find(step), std::string::npos) << step << "\n" << console_;

    std::vector<sim::RpcBytes> standard = sim::video_dsp().calls_of(100, 3010);
    ASSERT_EQ(standard.size(), 1u);
    EXPECT_EQ(sim::rpc_word(standard[0], 24), 0u);  // NTSC
    // Both DSPs got a debug flag word holding 1.
    EXPECT_NE(sim::audio_dsp().debug_flag_address(), 0u);
    EXPECT_NE(sim::video_dsp().debug_flag_address(), 0u);
    EXPECT_EQ(board().mem().read32(sim::video_dsp().debug_flag_address()), 0x01000000u);

    EXPECT_EQ(at(360, 20), RGB_BAR);
    EXPECT_EQ(at(360, 240), RGB_START_FIELD);
    EXPECT_EQ(at(360, 460), RGB_BAR);
}

TEST_F(ProgressScreenTest, BlockRowGrowsOnePerSecondAndEndsCompleted)
{
    ASSERT_EQ(start(), 0) << console_;
    std::vector<int> seen;
    run_thread(6, 1, [&](int dot) {
        seen.push_back(blocks());
        if (dot == 1) {
            // The first screen: bars, blue field, the box with its text.
            EXPECT_EQ(at(360, 20), RGB_BAR);
            EXPECT_EQ(at(360, 240), RGB_FIELD);
            EXPECT_EQ(not_of(RGB_BOX, 80, 80, 560, 20), 0);
            EXPECT_GT(text(100, 100, 500, 80), 50);
            EXPECT_EQ(not_of(RGB_FIELD, 0, 40, 720, 40) + not_of(RGB_FIELD, 0, 180, 720, 120), 0);
        }
    });
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(uart_, "......\r\n");
    ASSERT_EQ(dot_ns_.size(), 6u);
    for (size_t i = 1; i < dot_ns_.size(); ++i)
        EXPECT_EQ(dot_ns_[i] - dot_ns_[i - 1], 1000000000u);
    // The final screen: the field cleared, the result in the box.
    EXPECT_EQ(blocks(), 0);
    EXPECT_EQ(at(360, 340), RGB_FIELD);
    EXPECT_EQ(at(85, 85), RGB_BOX);
    EXPECT_GT(text(100, 100, 500, 80), 50);
    EXPECT_EQ(not_of(RGB_FIELD, 0, 180, 720, 260), 0);
}

TEST_F(ProgressScreenTest, RowWrapsAfter23BlocksAndFailureShowsTheErrorText)
{
    ASSERT_EQ(start(), 0) << console_;
    set_error_text("Write rootfs failed!");
    std::vector<int> seen;
    run_thread(26, -1, [&](int) { seen.push_back(blocks()); });
    ASSERT_EQ(seen.size(), 26u);
    EXPECT_EQ(seen[22], 22);
    EXPECT_EQ(seen[23], 0);  // after the 23rd block the field was cleared
    EXPECT_EQ(seen[24], 1);  // and the row starts again at 30
    EXPECT_EQ(seen[25], 2);
    EXPECT_EQ(uart_, std::string(26, '.') + "\r\nerror");
    EXPECT_EQ(at(85, 85), RGB_BOX);
    EXPECT_GT(text(100, 100, 500, 80), 50);
    // The error text in the lower box.
    EXPECT_EQ(at(15, 290), RGB_BOX);
    EXPECT_GT(text(20, 200, 700, 80), 50);
    EXPECT_EQ(not_of(RGB_FIELD, 0, 300, 720, 140), 0);
}

TEST_F(ProgressScreenTest, PalBoardUses576Lines)
{
    write_file(host(SYSTEM_PARAMETERS_FILE), "tv_system=PAL\n");
    ASSERT_EQ(start(), 0) << console_;
    EXPECT_EQ(g_screen_height, 576);
    std::vector<sim::RpcBytes> standard = sim::video_dsp().calls_of(100, 3010);
    ASSERT_EQ(standard.size(), 1u);
    EXPECT_EQ(sim::rpc_word(standard[0], 24), 7u);
    EXPECT_EQ(at(360, 535), RGB_START_FIELD);
    EXPECT_EQ(at(360, 536), RGB_BAR);
}

TEST_F(ProgressScreenTest, RefusedVideoAgentLeavesNoScreen)
{
    sim::video_dsp().set_answer(100, [](const sim::RpcBytes&) {
        sim::RpcBytes r;
        sim::rpc_append_word(r, uint32_t(E_FAIL));
        return r;
    });
    EXPECT_EQ(start(), -22);
    EXPECT_NE(console_.find("video agent not created"), std::string::npos) << console_;
    EXPECT_EQ(g_surface, nullptr);
    EXPECT_TRUE(sim::video_dsp().calls_of(100, 3010).empty());
}

TEST_F(ProgressScreenTest, NotificationsSetTheirFlags)
{
    ASSERT_EQ(start(), 0) << console_;
    HRESULT result = E_FAIL;
    RPC_TOSYSTEM_VALUE v{0};
    XDR_RPC_STRUCT header{};
    AUDIO_RPC_ToSystem_Proc51_0_svc(&v, &header, &result);
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(get_audio_notified(), 1);
    // Procedure 11 from the video DSP, through the proxy.
    sim::DspCall call;
    call.program = 300;
    call.procedure = 11;
    call.taskID = 7;
    call.context = 0x40;
    sim::rpc_append_word(call.payload, 0);
    sim::video_dsp().send(call);
    EXPECT_TRUE(sim::video_dsp().wait_reply(0x40).has_value());
    EXPECT_EQ(get_video_notified(), 1);
}

TEST(PanelOutputRect, ByPanelWidth)
{
    const struct {
        unsigned width;
        uint16_t w, h;
    } cases[] = {{1366, 1366, 768}, {1301, 1366, 768}, {1399, 1366, 768},
                 {1300, 1920, 1080}, {1400, 1920, 1080}, {1920, 1920, 1080}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        default_panel_parameter.iWIDTH = c.width & 0xfff;
        VIDEO_RPC_RECT r{1, 1, 1, 1};
        get_panel_output_rect(&r);
        EXPECT_EQ(r.x, 0);
        EXPECT_EQ(r.y, 0);
        EXPECT_EQ(r.width, c.w);
        EXPECT_EQ(r.height, c.h);
    }
    default_panel_parameter.iWIDTH = 0;
}

}  // namespace progress_screen_test
