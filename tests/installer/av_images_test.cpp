// Video firmware extraction and load: where the image and the mailbox land,
// the restart sequence around the platform driver's command, the package
// command forms, and the failures that leave the install without a screen.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "installer/av_images.h"
#include "installer/installer_globals.h"
#include "sim/storage/mtd_flash.h"
#include "sim/dsp/rpc_dsp.h"
#include "sim/dsp/rpc_rings.h"
#include "sim/dsp/video_cpu.h"
#include "tests/installer/installer_fixture.h"
#include "tests/common/console_capture.h"

namespace av_images_test {

namespace {

// Byte i is i * 7 + 3 cut to 8 bits: 3, 10, 17 and so on. As 7 is odd, each run of 256 bytes holds
// every value once, so bytes that land shifted do not compare equal.
std::vector<uint8_t> payload(size_t n)
{
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i)
        p[i] = uint8_t(i * 7 + 3);
    return p;
}

// Memory and files are compared as strings. The iterator form keeps zero bytes, which a C string
// would end at.
std::string bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace

// Runs with a video CPU that has to boot first: until a load has started a good image, the tests
// expect the video DSP to leave messages unanswered. That makes dsp_listens() a check of the whole
// load, not just of the bytes copied.
class AvImagesTest : public InstallerTest {
protected:
    void SetUp() override
    {
        InstallerTest::SetUp();
        sim::video_cpu().require_boot(true);
    }

    std::string firmware(size_t n = 0x3000) { return bytes(sim::make_video_firmware(payload(n))); }

    // The capture hands back the printed text, so the result of load_av_image leaves the lambda
    // through r. Only stdout is taken here; a test that looks for a message on stderr needs its
    // own capture around the call.
    int load(const char* dir, const char* file, std::string* out = nullptr)
    {
        int r = 0;
        std::string o = capture_stdout([&] { r = load_av_image(dir, file); });
        if (out != nullptr)
            *out = o;
        return r;
    }

    // Takes n bytes at a physical address, zeros included, since the length is passed on and no
    // terminator is looked for.
    std::string mem(uint32_t phys, uint32_t n) { return std::string(reinterpret_cast<char*>(board().mem().at(phys, n)), n); }

    // A message to the video DSP; whether the DSP took it.
    static bool dsp_listens()
    {
        // The log is measured right before and right after the ring write, with no wait between,
        // so the simulated DSP has to take the message within write() itself.
        size_t before = sim::video_dsp().log().size();
        sim::RpcBytes m = sim::rpc_header_bytes(100, 0, 999, 0, 0, 0);
        sim::rpc_ring(5).write(m.data(), m.size());
        return sim::video_dsp().log().size() > before;
    }
};

TEST_F(AvImagesTest, FirmwareLandsAtItsAddressAndTheMailboxStartsIt)
{
    const std::string image = firmware();
    write_file("video_firmware.install.bin", image);
    // Silence before the load gives the check at the end its meaning: the DSP listens then because
    // of this load.
    EXPECT_FALSE(dsp_listens());
    std::string out;
    ASSERT_EQ(load(work_.c_str(), VIDEO_FIRMWARE_MEMBER, &out), 0);

    EXPECT_EQ(mem(0x01d80000, uint32_t(image.size())), image);
    // The mailbox is the word at 0xdc, the last four of these 16 bytes; the twelve before it must
    // stay zero. It holds 0x81d80000 in big-endian order, 81 d8 00 00, which a little-endian
    // reader prints as 0xd881, the value in the next check. The length 16 is given because the
    // literal contains zeros.
    EXPECT_EQ(mem(0xd0, 16), std::string("\0\0\0\0\0\0\0\0\0\0\0\0\x81\xd8\0\0", 16));
    EXPECT_NE(out.find("\nvideo_addr = 0xd881\n"), std::string::npos) << out;
    EXPECT_NE(out.find("video image size, cnt=" + std::to_string(image.size())), std::string::npos);

    // Hold, release, command 19, hold again and the final release.
    struct Step {
        uint32_t addr;
        size_t command19_before;
    };
    // The same six addresses come twice. The second column counts the command 19 messages seen
    // before each write, so it pins the command between the sixth and the seventh write, an order
    // that the addresses alone would not show.
    const Step steps[] = {
        {0xb8000110, 0}, {0xb8000114, 0}, {0xb8000100, 0}, {0xb8000104, 0}, {0xb8000110, 0}, {0xb8000114, 0},
        {0xb8000110, 1}, {0xb8000114, 1}, {0xb8000100, 1}, {0xb8000104, 1}, {0xb8000110, 1}, {0xb8000114, 1},
    };
    std::vector<sim::VideoCtrlWrite> w = sim::video_cpu().writes();
    // Stops the test on another count: the loop below indexes steps by the size of w, and the
    // value checks go up to w[11].
    ASSERT_EQ(w.size(), std::size(steps));
    for (size_t i = 0; i < w.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w[i].addr, steps[i].addr);
        EXPECT_EQ(w[i].command19_before, steps[i].command19_before);
    }
    // The masks: held values clear them, the restores give the old values back.
    EXPECT_EQ(w[2].value, 0u);
    EXPECT_EQ(w[3].value, 0u);
    EXPECT_EQ(w[8].value, 0x7eu);
    EXPECT_EQ(w[9].value, 0x7fe807u);
    EXPECT_EQ(w[10].value, 0x38u);      // bit 1 cleared
    EXPECT_EQ(w[11].value, 0x70e807u);  // bits 16 to 19 cleared

    EXPECT_EQ(sim::video_cpu().state(), sim::VideoCpu::State::Started) << sim::video_cpu().error();
    // The load address 0x01d80000 with the top bit set, as it was posted in the mailbox.
    EXPECT_EQ(sim::video_cpu().entry(), 0x81d80000u);
    EXPECT_TRUE(dsp_listens());
    EXPECT_EQ(board().rpc_control().resets(), 1u);
}

TEST_F(AvImagesTest, ImageWithoutTheBuilderHeaderLeavesTheDspSilent)
{
    // The load still returns 0: it copies the file and posts the mailbox without judging the
    // content. Only the video CPU finds the image bad, so the result alone does not tell that the
    // firmware runs.
    write_file("video_firmware.install.bin", bytes(payload(0x1000)));
    ASSERT_EQ(load(work_.c_str(), VIDEO_FIRMWARE_MEMBER), 0);
    EXPECT_EQ(sim::video_cpu().state(), sim::VideoCpu::State::BadImage);
    EXPECT_FALSE(dsp_listens());

    // A header whose sum does not match the payload.
    std::string image = firmware();
    // Flips one bit of the last payload byte and leaves the header as it was, so the image has a
    // header but the sum no longer fits.
    image.back() ^= 1;
    write_file("video_firmware.install.bin", image);
    ASSERT_EQ(load(work_.c_str(), VIDEO_FIRMWARE_MEMBER), 0);
    EXPECT_EQ(sim::video_cpu().state(), sim::VideoCpu::State::BadImage);
    EXPECT_FALSE(dsp_listens());
}

TEST_F(AvImagesTest, LoadFailuresAndTheDefaultName)
{
    std::string out;
    // The complaint about a null folder goes to stderr, which load() does not capture.
    ConsoleCapture errors(STDERR_FILENO);
    EXPECT_EQ(load(nullptr, "x"), -22);
    EXPECT_EQ(errors.End(), "NULL dir argument!\n");

    // A missing file gives the same -22 as a null folder, so the printed path is what tells the
    // two apart.
    EXPECT_EQ(load(work_.c_str(), "none.bin", &out), -22);
    EXPECT_NE(out.find("\nCannot find " + work_ + "/none.bin!\n"), std::string::npos) << out;

    // A null name loads "video_firmware.bin"; an empty one still posts the mailbox.
    write_file("video_firmware.bin", "");
    EXPECT_EQ(load(work_.c_str(), nullptr, &out), 0);
    EXPECT_NE(out.find("video image size, cnt=0\n"), std::string::npos) << out;
    EXPECT_EQ(mem(0xdc, 4), std::string("\x81\xd8\0\0", 4));
}

TEST_F(AvImagesTest, ImageLargerThanThePlatformMemoryIsRefused)
{
    {
        // The inner braces close the stream, so the eight bytes are in the file before it is
        // resized. The relative name and work_ must mean the same folder: a file that is not found
        // would also give -22.
        std::ofstream f("video_firmware.install.bin", std::ios::binary);
        f << "OMBVFW01";
    }
    // One byte over the limit. The room from 0x01d80000 up to 0x10000000 is 0x0e280000 bytes, and
    // resize_file reaches that length without the test having to write the content.
    std::filesystem::resize_file("video_firmware.install.bin", uint64_t(VIDEO_FIRMWARE_MAX_SIZE) + 1);
    EXPECT_EQ(VIDEO_FIRMWARE_MAX_SIZE, 0x10000000u - 0x01d80000u);
    EXPECT_EQ(load(work_.c_str(), VIDEO_FIRMWARE_MEMBER), -22);
    // The refusal comes before anything is copied or posted: both the load address and the mailbox
    // word are still zero.
    EXPECT_EQ(mem(0x01d80000, 8), std::string(8, '\0'));
    EXPECT_EQ(mem(0xdc, 4), std::string(4, '\0'));
}

TEST_F(AvImagesTest, LocalPackageGivesBothFilesAndLoads)
{
    write_file("fw.src", firmware());
    write_file("font.src", "MBF font");
    write_file("config.xml", "<packageFile/>");
    // Each pair reads member=source, so the archive holds the names that the extraction asks for
    // while the sources keep names of their own.
    make_package("pkg.tar", false, "config.xml", "video_firmware.install.bin=fw.src uEGBK.mbf=font.src");
    make_package("pkg.lzma", true, "config.xml", "video_firmware.install.bin=fw.src uEGBK.mbf=font.src");
    for (int lzma : {0, 1}) {
        SCOPED_TRACE(lzma);
        // Both files go before each round; otherwise the second package could pass on what the
        // first one left.
        std::filesystem::remove("video_firmware.install.bin");
        std::filesystem::remove("uEGBK.mbf");
        g_use_lzma = lzma;
        const std::string package = lzma ? "pkg.lzma" : "pkg.tar";
        // Filled with another text so that the check for "./" proves that the call wrote the
        // folder name.
        char dir[128] = "unset";
        int r = 0;
        std::string out = capture_stdout([&] { r = extract_av_images(dir, sizeof dir, package.c_str(), nullptr); });
        EXPECT_EQ(r, 0) << out;
        EXPECT_STREQ(dir, "./");
        std::string expect = std::string("command: tar ") + (lzma ? "-axf " : "-xf ") + package +
                             " video_firmware.install.bin uEGBK.mbf\n";
        EXPECT_NE(out.find(expect), std::string::npos) << out;
        EXPECT_NE(out.find("[time] t="), std::string::npos);
        EXPECT_EQ(read_file("uEGBK.mbf"), "MBF font");
        // The firmware file is removed once it has been loaded, while the font stays for later
        // use.
        EXPECT_FALSE(exists("video_firmware.install.bin"));
        EXPECT_EQ(sim::video_cpu().state(), sim::VideoCpu::State::Started);
    }
}

// A firmware that cannot be loaded, and one whose file cannot be removed
// after the load, both leave the install without its screen.
TEST_F(AvImagesTest, LoadAndRemovalFailuresFailTheExtraction)
{
    // The package's members as tar stores them: the firmware a link to a
    // file larger than the platform memory, or a folder.
    std::filesystem::create_directories("stage");
    write_file("stage/configuration.xml", "<packageFile/>");
    write_file("stage/uEGBK.mbf", "MBF font");
    write_file("huge.bin", "OMBVFW01");
    std::filesystem::resize_file("huge.bin", uint64_t(VIDEO_FIRMWARE_MAX_SIZE) + 1);
    // The target is an absolute path because tar stores the link as it is: it must still lead to
    // huge.bin when unpacked outside stage.
    std::filesystem::create_symlink(work_ + "/huge.bin", "stage/video_firmware.install.bin");
    ASSERT_EQ(system("tar -cf link.tar -C stage configuration.xml video_firmware.install.bin uEGBK.mbf"), 0);
    std::filesystem::remove("stage/video_firmware.install.bin");
    // A folder under the firmware's name gets through the load, but rm -f without -r does not
    // remove a folder, so the failure comes from the step after the load.
    std::filesystem::create_directory("stage/video_firmware.install.bin");
    ASSERT_EQ(system("tar -cf folder.tar -C stage --no-recursion configuration.xml video_firmware.install.bin "
                     "uEGBK.mbf"),
              0);
    struct Case {
        const char* package;
        const char* message;
        bool loaded;
    } cases[] = {
        {"link.tar", "Load A/V images failed!\n", false},
        {"folder.tar", "Fail to execute command, rm -f video_firmware.install.bin!\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package);
        // Clears what the round before unpacked under this name. For a link remove_all takes the
        // link itself, not the file it leads to.
        std::filesystem::remove_all("video_firmware.install.bin");
        char dir[128] = {};
        int r = 0;
        std::string out = capture_stdout([&] { r = extract_av_images(dir, sizeof dir, c.package, nullptr); });
        EXPECT_EQ(r, -22) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // Compares two truths: the load message must be absent exactly when the case says that the
        // load passed. Both cases return -22, so the text shows which step failed.
        EXPECT_EQ(out.find("Load A/V images failed!") == std::string::npos, c.loaded) << out;
    }
}

TEST_F(AvImagesTest, MissingMemberOrUrlSourceFailsTheExtraction)
{
    write_file("font.src", "MBF font");
    write_file("config.xml", "<packageFile/>");
    make_package("pkg.tar", false, "config.xml", "uEGBK.mbf=font.src");
    char dir[128] = {};
    // Only the font in the package: tar fails on the missing member.
    std::string out = capture_stdout([&] { EXPECT_EQ(extract_av_images(dir, sizeof dir, "pkg.tar", nullptr), -22); });
    EXPECT_NE(out.find("Fail to execute command, tar -xf pkg.tar video_firmware.install.bin uEGBK.mbf!\n"),
              std::string::npos)
        << out;
    // No write to the video control registers: the extraction fails before the restart sequence
    // begins.
    EXPECT_EQ(sim::video_cpu().writes().size(), 0u);
    // A URL nobody serves.
    out = capture_stdout([&] {
        // The address is on the loopback, so the test needs no outside network to see a download
        // fail.
        EXPECT_EQ(extract_av_images(dir, sizeof dir, nullptr, "http://127.0.0.1:9/pkg.img"), -22);
    });
    // A pipeline ends with the status of its last command, so a failed wget is noticed through
    // tar, which finds no members in its input. The braces print the download error to stderr,
    // keeping it out of the archive stream.
    EXPECT_NE(out.find("command: { wget -T 30 -t 2 -O - http://127.0.0.1:9/pkg.img || printf 'ERROR: fail to "
                       "download %s!\\n' http://127.0.0.1:9/pkg.img >&2; } | tar -xf - video_firmware.install.bin "
                       "uEGBK.mbf\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(sim::video_cpu().writes().size(), 0u);
}

TEST_F(AvImagesTest, NandResidentPackageReadsByPages)
{
    ASSERT_EQ(sim::MtdFlash::get().install(sim::BoardProfile::nand("disc", 64u << 20, 0x20000, 0x800)), 0);
    write_file("fw.src", firmware());
    write_file("font.src", "MBF font");
    write_file("config.xml", "<packageFile/>");
    make_package("pkg.tar", false, "config.xml", "video_firmware.install.bin=fw.src uEGBK.mbf=font.src");
    const std::string pkg = read_file("pkg.tar");
    const uint32_t offset = 0x2000000;
    {
        // Opened for reading and writing, as opening for output alone would truncate the flash
        // file. The package is written in place at 32 MiB.
        std::fstream flash(host("/dev/mtdblockdisc"), std::ios::in | std::ios::out | std::ios::binary);
        flash.seekp(offset);
        flash.write(pkg.data(), std::streamsize(pkg.size()));
    }
    // The block device by its host path, so that the host's dd reads it.
    snprintf(g_mtd_block_path, sizeof g_mtd_block_path, "%s", host("/dev/mtdblockdisc").c_str());
    snprintf(g_mtd_char_path, sizeof g_mtd_char_path, "/dev/mtddisc");
    g_package_in_nand = 1;
    g_package_nand_offset = offset;
    // Set by hand and larger than the small archive, to give a page count that has to be rounded
    // up: 0x123456 is 1193046 bytes, or 582.5 pages of 2048, so dd reads 583. The skip is
    // 0x2000000 / 2048 = 16384 pages.
    g_package_size = 0x123456;
    char dir[128] = {};
    int r = 0;
    std::string out = capture_stdout([&] { r = extract_av_images(dir, sizeof dir, "2000000", nullptr); });
    EXPECT_EQ(r, 0) << out;
    EXPECT_NE(out.find("command: dd if=" + host("/dev/mtdblockdisc") +
                       " bs=2048 skip=16384 count=583 | tar -xf - video_firmware.install.bin uEGBK.mbf\n"),
              std::string::npos)
        << out;
    // The firmware runs from platform memory; its file is gone, the font stays.
    EXPECT_NE(out.find("command: rm -f video_firmware.install.bin\n"), std::string::npos) << out;
    EXPECT_FALSE(exists("video_firmware.install.bin"));
    EXPECT_EQ(read_file("uEGBK.mbf"), "MBF font");
    EXPECT_EQ(sim::video_cpu().state(), sim::VideoCpu::State::Started);

    // Without readable NAND geometry the result of GetNandInfo comes back.
    g_mtd_char_path[0] = '\0';
    out = capture_stdout([&] { r = extract_av_images(dir, sizeof dir, "2000000", nullptr); });
    EXPECT_NE(r, 0);
    EXPECT_EQ(out.find("command: dd"), std::string::npos);
}

}  // namespace av_images_test
