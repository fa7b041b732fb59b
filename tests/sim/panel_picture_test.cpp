// The panel picture of a run: written only once a window was shown, whole,
// at the process's end (exit and watchdog reset) and once a second of board
// time on request.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <png.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/board.h"
#include "platform/io_reg.h"
#include "sim/video/display_model.h"
#include "sim/video/gdma_device.h"
#include "sim/video/panel_picture.h"
#include "tests/common/board_fixture.h"
#include "tests/common/eventually.h"
#include "tests/common/console_capture.h"

namespace panel_picture_test {

namespace {

// Checks when the panel picture is written and what it shows, by reading the PNG back and
// comparing it with a window painted in one colour. Pixels go from CPU writes in board memory,
// through the create and display requests, to a picture of the whole 4x2 panel, so an expected
// picture is eight equal pixels. The settings come from environment variables that a board reset
// reads, so they are set before it. The once-a-second pictures come from a ticker running beside
// the test, which therefore waits for them.
constexpr int kWidth = 4, kHeight = 2;
// Fully opaque, because read_png() fills in 0xff as alpha: a painted word and the pixel read back
// then compare equal.
constexpr uint32_t kRed = 0xffc02010, kBlue = 0xff1030d0;

// The RGB pixels of a PNG file as 0xffRRGGBB; empty when it cannot be read.
std::vector<uint32_t> read_png(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    // Set between the two libpng calls: it asks for three bytes per pixel, and PNG_IMAGE_SIZE
    // below depends on it. A 4x2 picture takes 24 bytes.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        return {};
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 3 <= rgb.size(); i += 3)
        out.push_back(0xff000000u | uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    return out;
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

class PanelPictureTest : public BoardTest {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/panel_picture_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        const char* before = getenv("BOARD_ROOT");
        // Copied before setenv below, which may invalidate the pointer from getenv. An unset
        // variable and an empty one are both kept as "", and TearDown unsets it for either.
        saved_root_ = before != nullptr ? before : "";
        setenv("BOARD_ROOT", root_.c_str(), 1);
        configure("/panel.png", false);
    }
    void TearDown() override
    {
        BoardTest::TearDown();
        unsetenv(sim::kPanelPngVariable);
        unsetenv(sim::kPanelPngEveryVariable);
        unsetenv(sim::kPanelPngDotVariable);
        board().reset();  // a board that writes no picture
        if (saved_root_.empty())
            unsetenv("BOARD_ROOT");
        else
            setenv("BOARD_ROOT", saved_root_.c_str(), 1);
        unlink(file().c_str());
        // rmdir removes only an empty folder, so a test that writes a picture under another name
        // has to add it here.
        for (const char* dot : {"/panel-dot3.png", "/panel-dot5.png"})
            unlink((root_ + dot).c_str());
        rmdir(root_.c_str());
    }

    // The picture variables as a run sets them, read by a board reset.
    void configure(const char* path, bool every)
    {
        setenv(sim::kPanelPngVariable, path, 1);
        if (every)
            setenv(sim::kPanelPngEveryVariable, "1", 1);
        else
            unsetenv(sim::kPanelPngEveryVariable);
        // Runs the base set-up again when a test calls configure() itself. The panel size is set
        // after it, and the tests make their windows after that.
        BoardTest::SetUp();
        sim::display_model().set_panel(kWidth, kHeight);
    }

    std::string file() const { return root_ + "/panel.png"; }

    // A whole-panel ARGB8888 window over CPU-written memory; shown when
    // `display` is set.
    void window(bool display)
    {
        phys_ = board().mem().alloc(kWidth * kHeight * 4);
        ASSERT_NE(phys_, 0u);
        paint(kRed);
        VIDEO_RPC_OSD_WINDOW_CREATE create{};
        create.plane = VO_OSD_PLANE(0);
        create.window = {0, 0, kWidth, kHeight};
        create.format = VO_OSD_COLOR_FORMAT(39);
        create.colorKey = -1;
        create.alpha = 255;
        const int id = sim::gdma().request(sim::kGdmaCreate, &create);
        ASSERT_GE(id, 0);
        // The window exists and its memory is painted, but no address has been handed over, so
        // there is nothing to show.
        if (!display)
            return;
        VIDEO_RPC_OSD_WINDOW_DISPLAY show{};
        show.plane = VO_OSD_PLANE(0);
        show.windowId = uint16_t(id);
        show.pitch[0] = kWidth * 4;
        show.address[0] = int32_t(phys_);
        ASSERT_EQ(sim::gdma().request(sim::kGdmaDisplay, &show), 0);
    }
    void paint(uint32_t colour)
    {
        for (int i = 0; i < kWidth * kHeight; ++i)
            board().mem().write32(phys_ + 4 * uint32_t(i), colour);
    }
    // Waits until the file shows the colour.
    bool shows(uint32_t colour)
    {
        // A file that is missing or not yet readable gives an empty vector, which differs from the
        // eight pixels, so the wait goes on.
        if (!Eventually([&] { return read_png(file()) == std::vector<uint32_t>(kWidth * kHeight, colour); }))
            return false;
        // Called for its wait and not its result, so that a paint() straight after shows() does
        // not alter pixels still being read.
        sim::panel_picture().every_second();  // after the writer let go of the memory
        return true;
    }

    std::string root_;
    std::string saved_root_;
    uint32_t phys_ = 0;
};

TEST_F(PanelPictureTest, WrittenWholeOnlyOnceAWindowWasShown)
{
    EXPECT_EQ(sim::panel_picture().host_path(), file());
    EXPECT_FALSE(sim::panel_picture().write());
    window(false);
    EXPECT_FALSE(sim::panel_picture().write()) << "a window that never got memory shows nothing";
    EXPECT_FALSE(exists(file()));

    window(true);
    ASSERT_TRUE(sim::panel_picture().write());
    EXPECT_EQ(read_png(file()), std::vector<uint32_t>(kWidth * kHeight, kRed));
    paint(kBlue);
    ASSERT_TRUE(sim::panel_picture().write());
    EXPECT_EQ(read_png(file()), std::vector<uint32_t>(kWidth * kHeight, kBlue));
    EXPECT_FALSE(exists(file() + ".part"));
}

TEST_F(PanelPictureTest, TheProcessEndWritesTheLastPicture)
{
    const struct {
        const char* name;
        int status;
        const char* stderr_text;
        void (*end)();
    } cases[] = {
        {"exit", 3, "", [] { exit(3); }},
        {"watchdog reset", sim::kBoardResetStatus, "watchdog reset", [] {
             // The loop has no way out of its own: board time moves on a second per turn until the
             // watchdog ends the process with kBoardResetStatus.
             IoReg_Write32(0xb801bb00, 0);
             for (;;)
                 board_usleep(1000000);
         }},
    };
    window(true);
    // The dying child is a fork of this board, so that it writes where
    // this test looks.
    ::testing::GTEST_FLAG(death_test_style) = "fast";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second case could pass on the picture left by the first.
        unlink(file().c_str());
        EXPECT_EXIT(c.end(), ::testing::ExitedWithCode(c.status), c.stderr_text);
        EXPECT_EQ(read_png(file()), std::vector<uint32_t>(kWidth * kHeight, kRed));
    }
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
}

TEST_F(PanelPictureTest, NoWindowNoPictureAtTheEnd)
{
    ::testing::GTEST_FLAG(death_test_style) = "fast";
    EXPECT_EXIT(exit(0), ::testing::ExitedWithCode(0), "");
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_FALSE(exists(file()));
}

TEST_F(PanelPictureTest, OnceASecondOfBoardTimeOnRequest)
{
    configure("/panel.png", true);
    ASSERT_TRUE(sim::panel_picture().every_second());
    window(true);
    // The window is already shown, so this new board second has something to write.
    board().clock().advance_ns(1000000000);
    ASSERT_TRUE(shows(kRed));
    paint(kBlue);
    // The ticker looks at the clock again and finds the same board second.
    const uint64_t looks = sim::panel_picture().looks();
    // Waiting for a further look, not for a length of time, makes sure the ticker has run since
    // the paint before the file is checked for red.
    EXPECT_TRUE(Eventually([&] { return sim::panel_picture().looks() > looks; }));
    EXPECT_EQ(read_png(file()), std::vector<uint32_t>(kWidth * kHeight, kRed))
        << "no new picture within the same board second";
    board().clock().advance_ns(1000000000);
    EXPECT_TRUE(shows(kBlue));
}

TEST_F(PanelPictureTest, AFileThatCannotBeWrittenIsReportedOnce)
{
    configure("/no/such/folder/panel.png", false);
    window(true);
    ConsoleCapture errors(STDERR_FILENO);
    EXPECT_FALSE(sim::panel_picture().write());
    EXPECT_FALSE(sim::panel_picture().write());
    const std::string err = errors.End();
    // The whole capture is compared, so a second message from the second write() would fail here.
    EXPECT_EQ(err, "[board] panel picture: can not write " + root_ +
                       "/no/such/folder/panel.png: No such file or directory\n");
}

TEST_F(PanelPictureTest, ThePicturesAtTheListedProgressDots)
{
    // Set ahead of configure(), whose board reset reads it.
    setenv(sim::kPanelPngDotVariable, "3, 5", 1);
    configure("/panel.png", false);
    window(true);
    const std::string dot3 = root_ + "/panel-dot3.png", dot5 = root_ + "/panel-dot5.png";
    // The x is no progress dot, so this makes two dots and the third is still to come.
    for (char c : std::string("x..")) {
        IoReg_Write32(sim::kUartTx, uint32_t(c));
    }
    EXPECT_FALSE(exists(dot3));
    paint(kBlue);
    IoReg_Write32(sim::kUartTx, '.');
    // Read without waiting: the picture must be complete by the time the register write returns.
    // Blue was painted after the second dot, so the picture dates from the third.
    EXPECT_EQ(read_png(dot3), std::vector<uint32_t>(kWidth * kHeight, kBlue)) << "written by the writer's own thread";
    paint(kRed);
    IoReg_Write32(sim::kUartTx, '.');
    // The fourth dot is not listed. Memory is red by now, so a picture written again would no
    // longer be blue.
    EXPECT_EQ(read_png(dot3), std::vector<uint32_t>(kWidth * kHeight, kBlue)) << "only at the third dot";
    EXPECT_FALSE(exists(root_ + "/panel-dot4.png"));
    IoReg_Write32(sim::kUartTx, '.');
    EXPECT_EQ(read_png(dot5), std::vector<uint32_t>(kWidth * kHeight, kRed));
    EXPECT_FALSE(exists(file())) << "the end-of-run picture is apart";
}

}  // namespace panel_picture_test
