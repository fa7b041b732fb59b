// A video firmware image that does not start the DSP: the progress screen's
// set-up gives up on the silent video agent within its bound, and the install
// runs on and ends as it does without AV images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/av_images.h"
#include "installer/installer_globals.h"
#include "installer/installer_main.h"
#include "graphics/text/render.h"
#include "installer/progress_screen.h"
#include "rpc/rpc_proxy.h"
#include "sim/storage/mtd_flash.h"
#include "sim/dsp/rpc_dsp.h"
#include "sim/dsp/rpc_rings.h"
#include "sim/dsp/video_cpu.h"
#include "tests/installer/installer_fixture.h"
#include "tests/common/console_capture.h"

namespace silent_dsp_test {

namespace {

// Bytes that lack the firmware builder's header.
std::string bad_firmware() { return std::string(0x1000, '\x5a'); }

}  // namespace

class SilentDspTest : public InstallerTest {
protected:
    void SetUp() override
    {
        InstallerTest::SetUp();
        sim::video_cpu().require_boot(true);
        g_surface = nullptr;
    }

    void TearDown() override
    {
        exitRPCProxy();
        delete g_font_renderer;
        g_font_renderer = nullptr;
        InstallerTest::TearDown();
    }
};

TEST_F(SilentDspTest, SetUpGivesUpOnTheVideoAgentWithinTheBound)
{
    write_file(VIDEO_FIRMWARE_MEMBER, bad_firmware());
    int loaded = -1;
    capture_stdout([&] { loaded = load_av_image(work_.c_str(), VIDEO_FIRMWARE_MEMBER); });
    ASSERT_EQ(loaded, 0);
    ASSERT_EQ(sim::video_cpu().state(), sim::VideoCpu::State::BadImage);

    const uint32_t callers_bound = 12345;
    rpc_set_reply_timeout(callers_bound);
    const uint64_t t0 = board().clock().uptime_ns();
    int r = 0;
    std::string out = capture_stdout([&] { r = start_ui("."); });
    const uint64_t elapsed_ms = (board().clock().uptime_ns() - t0) / 1000000;

    EXPECT_EQ(r, INSTALL_FAIL);
    EXPECT_NE(out.find("call VIDEO_RPC_ToAgent_VideoCreate_0... RPC reply time-out (program 100 procedure 100)\n"
                       "done. \nvideo agent not created (no answer), no progress screen!\n"),
              std::string::npos)
        << out;
    // A few seconds of board time, not the caller's own bound.
    EXPECT_GE(elapsed_ms, 1000u);
    EXPECT_LE(elapsed_ms, 10000u);
    EXPECT_EQ(rpc_set_reply_timeout(0), callers_bound);
    // Nothing of the screen was set up: the create call is all the DSP got.
    std::vector<sim::RpcBytes> sent = sim::rpc_ring(5).log();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sim::rpc_word(sent[0], 8), 100u);
    EXPECT_EQ(g_surface, nullptr);
    EXPECT_EQ(g_font_renderer, nullptr);
    EXPECT_EQ(pendingRPCCount(), 0u);
}

TEST_F(SilentDspTest, InstallEndsAsWithoutAvImages)
{
    // A flash the install refuses at once: both runs end with the same error.
    sim::BoardProfile profile = sim::BoardProfile::nand();
    profile.mtd[0].type = 1;
    ASSERT_EQ(sim::MtdFlash::get().install(profile), 0);
    write_file("fw.src", bad_firmware());
    write_file("font.src", "MBF font");
    write_file("config.xml", "<packageFile/>");
    make_package("no_av.tar", false, "config.xml", "");
    make_package("bad_fw.tar", false, "config.xml", "video_firmware.install.bin=fw.src uEGBK.mbf=font.src");

    struct Run {
        int result;
        std::string out;
        std::string error;
        std::string uart;
    };
    auto install = [&](const char* package) {
        reset_globals();
        pli_close();
        board().uart().clear();
        Run r;
        ConsoleCapture errors(STDERR_FILENO);
        r.out = capture_stdout([&] { r.result = run_installer_args({"ombrelt", work_ + "/" + package}); });
        r.error = errors.End();
        r.uart = board().uart().output();
        return r;
    };
    const Run without = install("no_av.tar");
    const Run silent = install("bad_fw.tar");

    EXPECT_NE(without.error.find("Can not find AV images!"), std::string::npos) << without.error;
    EXPECT_EQ(sim::video_cpu().state(), sim::VideoCpu::State::BadImage);
    EXPECT_NE(silent.out.find("video agent not created (no answer), no progress screen!"), std::string::npos)
        << silent.out;
    const std::string failure_line = "Install fail: Err: flash type(1) not supported!\n";
    std::string console_message(CONSOLE_FAILURE);
    console_message.resize(CONSOLE_MESSAGE_SIZE, '\0');
    for (const Run* r : {&without, &silent}) {
        SCOPED_TRACE(r == &without ? "without AV images" : "silent DSP");
        EXPECT_EQ(r->result, INSTALL_FAIL);
        EXPECT_NE(r->out.find(failure_line), std::string::npos) << r->out;
        // No screen thread: the console message alone, no progress dots.
        EXPECT_EQ(r->uart, console_message + "\r\n");
    }
}

}  // namespace silent_dsp_test
