/*
 * Runs boot_main on a folder of boot images and checks what reaches a simulated NAND. The fixture
 * writes the required files, and each test adds, spoils or removes some. The images are read and
 * compared with their optional checksum files first; only then is the write-protect pin released,
 * the flash programmed and the pin put back. So a bad input has to leave both flash and pin
 * untouched, while a failure in programming must still restore the pin. The register log and the
 * flash content serve as evidence.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/bootcode/flash_wp.h"
#include "tests/installer/bootcode_fixture.h"
#include "tests/common/host_file.h"
#include "tests/common/console_capture.h"

namespace bootcode_images_test {

namespace {

// Holds the smallest folder that boot_main accepts: hwsetting, boot code, rescue and the
// definitions. Logos and checksum files are optional.
class BootcodeImagesTest : public BootcodeTest {
protected:
    void SetUp() override
    {
        BootcodeTest::SetUp();
        boot_ = dir_ + "/boot";
        std::filesystem::create_directories(boot_);
        put("hwsetting.bin", pattern(0x400, 1));
        put("boot_target.bin", pattern(0x1800, 2));
        put("rescue.bin", pattern(0x900, 3));
        put_text("project_config.h", "#define Param_MAC_hi 0x00E04C\n");
        // The base fixture turns verification on; it is turned off here so that a test can see
        // boot_main set it again.
        write_verify = 0;
    }

    // Overwrites a file of that name, which the failure cases use to put an image back. The stream
    // is a temporary and closes with the statement, so the bytes are on disk when this returns.
    void put(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(boot_ + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void put_text(const std::string& name, const std::string& text) { std::ofstream(boot_ + "/" + name) << text; }
    std::vector<uint8_t> bytes_of(const std::string& name)
    {
        return host_file::Bytes(boot_ + "/" + name);
    }
    // Lower-case hex without prefix or leading zeros; the tests add the prefix, blanks or upper
    // case that they want to try.
    std::string crc_text(const std::string& name)
    {
        std::vector<uint8_t> b = bytes_of(name);
        char t[16];
        snprintf(t, sizeof t, "%x", zlib_crc(b.data(), b.size()));
        return t;
    }

    // Clears the register log first, so the writes counted afterwards belong to this run alone.
    int run_boot_main(std::string* out)
    {
        regs().clear_log();
        ConsoleCapture console;
        int r = boot_main(boot_.c_str());
        *out = console.End();
        return r;
    }

    // A serial-flash board, so that an empty NAND takes the boot code.
    void spi_board()
    {
        // Without this setting the same empty NAND counts as a boot device that lacks its boot
        // blocks, and boot_main returns -2.
        std::string path = dir_ + "/sys/velmora_boards/system_parameters";
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << "boot_flash=spi\n";
        attach(kRow);
    }

    std::string boot_;
};

TEST_F(BootcodeImagesTest, DirectoryWithoutChecksumFilesOrLogos)
{
    spi_board();
    std::string out;
    ASSERT_EQ(run_boot_main(&out), 0) << out;
    EXPECT_EQ(write_verify, 1);
    // A missing checksum file is reported but does not stop the run; the image is then written
    // unchecked.
    for (const char* name : {"hwsetting.bin", "boot_target.bin", "rescue.bin"})
        EXPECT_NE(out.find(std::string("[INFO] ") + name + " checksum file not found\n"), std::string::npos);
    size_t missing = 0;
    // Counts the optional files reported as absent. Stepping p by one after each hit keeps the
    // search from finding the same one again.
    for (size_t p = 0; (p = out.find(" not exist.\n", p)) != std::string::npos; ++p)
        ++missing;
    EXPECT_EQ(missing, 8u);
    EXPECT_NE(out.find(boot_ + "/logo5.bin not exist.\n"), std::string::npos);
    EXPECT_NE(out.find("write bootcode success"), std::string::npos);

    // Built-in write-protect pin: released (bit 3 high, output), then put back.
    std::vector<sim::RegAccess> gpo = regs().writes_of(0xB801BC24);
    std::vector<sim::RegAccess> gpdir = regs().writes_of(0xB801BC10);
    // Exactly two writes to each register: one to release the pin and one to restore it.
    ASSERT_EQ(gpo.size(), 2u);
    EXPECT_EQ(gpo[0].value, 8u);
    EXPECT_EQ(gpo[1].value, 0u);
    ASSERT_EQ(gpdir.size(), 2u);
    EXPECT_EQ(gpdir[0].value, 8u);
    EXPECT_EQ(gpdir[1].value, 0u);

    // The boot code in block 7 starts with a four-byte size word, so 0x1800 bytes of image take
    // 0x1804 in flash.
    std::vector<uint8_t> boot = flash_bytes(7, 0, 0x1804);
    uint32_t size;
    memcpy(&size, boot.data(), 4);
    EXPECT_EQ(size, 0x1800u);
    EXPECT_EQ(std::vector<uint8_t>(boot.begin() + 4, boot.end()), bytes_of("boot_target.bin"));
    BOOT_PARAM_BLOCK p;
    memcpy(&p, flash_bytes(11, 0, sizeof p).data(), sizeof p);
    EXPECT_EQ(p.mac_hi, 0x00E04Cu);
    // The low part of the address, 0x3A0, is the offset of the rescue image within block 11,
    // behind the parameters. With no logos it is the first image there.
    EXPECT_EQ(p.rescue_address, 0xA0A003A0u);
    EXPECT_EQ(flash_bytes(11, 0x3A0, 0x900), bytes_of("rescue.bin"));
}

TEST_F(BootcodeImagesTest, ChecksumFilesThatAgreeAndLogos)
{
    spi_board();
    put("logo.bin", pattern(0x300, 5));
    put("logo3.bin", pattern(0x200, 6));
    // The four checksum files each use another form: 0x prefix, leading blanks with the file name
    // behind, upper case, and 0X prefix without a newline.
    put_text("hwsetting.bin.txt", "0x" + crc_text("hwsetting.bin") + "\n");
    put_text("boot_target.bin.txt", "  " + crc_text("boot_target.bin") + "  boot_target.bin\n");
    std::string upper = crc_text("logo3.bin");
    for (char& c : upper)
        c = char(toupper(c));
    put_text("logo3.bin.txt", upper);
    put_text("rescue.bin.txt", "0X" + crc_text("rescue.bin"));
    std::string out;
    ASSERT_EQ(run_boot_main(&out), 0) << out;
    // Only logo.bin comes without a checksum file.
    size_t info = out.find("[INFO] logo.bin checksum file not found\n");
    EXPECT_NE(info, std::string::npos);
    // The first and the last hit are at the same place, so the message appears exactly once, for
    // logo.bin.
    EXPECT_EQ(out.find("checksum file not found"), info + strlen("[INFO] logo.bin "));
    EXPECT_EQ(out.rfind("checksum file not found"), info + strlen("[INFO] logo.bin "));
    EXPECT_EQ(out.find("checksum in USB not match"), std::string::npos);
    // The logos are packed in order behind the parameters: logo.bin takes 0x300 bytes from 0x3A0,
    // so logo3.bin begins at 0x6A0.
    EXPECT_EQ(flash_bytes(11, 0x3A0 + 0x300, 0x200), bytes_of("logo3.bin"));
}

TEST_F(BootcodeImagesTest, FailuresBeforeTheFlashIsTouched)
{
    struct Case {
        const char* name;
        const char* file;  // written with `text`, or removed when text is null
        const char* text;
        int result;
        const char* message;
    } cases[] = {
        {"logo3 checksum differs", "logo3.bin.txt", "0x1234\n", -1, "logo3.bin checksum in USB not match\n"},
        {"empty checksum file", "boot_target.bin.txt", "", -1, "boot_target.bin checksum in USB not match\n"},
        {"not a number", "rescue.bin.txt", "zz\n", -1, "rescue.bin checksum in USB not match\n"},
        {"rescue missing", "rescue.bin", nullptr, -1, "/rescue.bin failed!\n"},
        {"hwsetting missing", "hwsetting.bin", nullptr, -1, "/hwsetting.bin failed!\n"},
        {"definitions missing", "project_config.h", nullptr, -1, "/project_config.h failed!\n"},
        {"definitions unparsable", "project_config.h", "#define custom_value\n", -1, "fail to parse"},
    };
    spi_board();
    put("logo3.bin", pattern(0x200, 6));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = boot_ + "/" + c.file;
        // Kept so that the folder can be restored after the case; otherwise the next case could
        // fail for the reason of this one.
        std::vector<uint8_t> saved = bytes_of(c.file);
        if (c.text == nullptr)
            std::filesystem::remove(path);
        else
            put_text(c.file, c.text);
        std::string out;
        EXPECT_EQ(run_boot_main(&out), c.result);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // Neither a program nor an erase: all images and definitions are read and checked before
        // the flash is changed.
        EXPECT_EQ(nand().programs(), 0u);
        EXPECT_EQ(nand().erases(), 0u);
        EXPECT_TRUE(regs().writes_of(0xB801BC24).empty());  // protection left alone
        // Files that were there before, removed or overwritten, get their bytes back. The checksum
        // files exist only for their case and are removed.
        if (c.text == nullptr || std::string(c.file) == "project_config.h")
            put(c.file, saved);
        else
            std::filesystem::remove(path);
    }
}

TEST_F(BootcodeImagesTest, ImageWhoseSizeIsUnknown)
{
    spi_board();
    std::filesystem::create_directory(boot_ + "/logo2.bin");  // opens, but has no size
    std::string out;
    // An image without a usable size gives -3, apart from the -1 for a missing file or a wrong
    // checksum.
    EXPECT_EQ(run_boot_main(&out), -3);
    EXPECT_NE(out.find("fail to get file size " + boot_ + "/logo2.bin\n"), std::string::npos) << out;
    EXPECT_EQ(nand().programs(), 0u);
}

// The writer reads only regular files: a FIFO in an image's place does not
// block it, a link (to the flash device, say) is not followed; either fails
// before anything is written.
TEST_F(BootcodeImagesTest, ImagesThatAreNoRegularFileAreNotRead)
{
    struct Case {
        const char* name;
        bool fifo;
    } cases[] = {{"hwsetting.bin", true}, {"logo3.bin", true}, {"rescue.bin", false}, {"logo.bin", false}};
    spi_board();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty for the logos, which the fixture does not create; that tells the end of the loop
        // whether there is something to put back.
        const std::vector<uint8_t> kept = bytes_of(c.name);
        std::string path = boot_ + "/" + c.name;
        std::filesystem::remove(path);
        // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would hang
        // the test instead of failing it.
        if (c.fifo)
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else
            std::filesystem::create_symlink(boot_ + "/boot_target.bin", path);
        std::string out;
        // The links lead to a good image, so it is the link itself that is refused, not what it
        // points to.
        EXPECT_EQ(run_boot_main(&out), -3);
        EXPECT_NE(out.find("fail to get file size " + path + "\n"), std::string::npos) << out;
        EXPECT_EQ(nand().programs(), 0u);
        std::filesystem::remove(path);
        if (!kept.empty())
            put(c.name, kept);
    }
}

TEST_F(BootcodeImagesTest, ProtectionIsPutBackWhenProgrammingFails)
{
    attach(kRow);  // a NAND-booting board without boot blocks: the layout is refused
    std::string out;
    EXPECT_EQ(run_boot_main(&out), -2);
    EXPECT_NE(out.find("write bootcode failed: -2\n"), std::string::npos);
    // The release and the restore both took place although programming failed between them, and
    // both registers are back at 0.
    EXPECT_EQ(regs().writes_of(0xB801BC24).size(), 2u);
    EXPECT_EQ(regs().peek(0xB801BC24), 0u);
    EXPECT_EQ(regs().peek(0xB801BC10), 0u);
}

TEST_F(BootcodeImagesTest, ChecksumFileForms)
{
    // Parsing stops at the first character that is no hex digit, so "12zz" gives 0x12, while "zz"
    // has no digit at all and fails. On failure the value keeps its initial 7.
    struct Case {
        const char* text;
        int result;
        uint32_t value;
    } cases[] = {
        {"cbf43926", 0, 0xCBF43926}, {"0xCBF43926\n", 0, 0xCBF43926}, {"\t CBF43926 boot.bin\n", 0, 0xCBF43926},
        {"12zz", 0, 0x12},           {"", -2, 7},                    {"zz", -2, 7},
    };
    for (const Case& c : cases) {
        put_text("sum.txt", c.text);
        uint32_t v = 7;
        int r = get_checksum_from_txt((boot_ + "/sum.txt").c_str(), &v);
        // Folds every non-zero result into -2, so the table tells success from failure but not one
        // error code from another.
        EXPECT_EQ(r == 0 ? 0 : -2, c.result) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    uint32_t v = 7;
    EXPECT_EQ(get_checksum_from_txt((boot_ + "/none.txt").c_str(), &v), CHECKSUM_FILE_MISSING);
    EXPECT_EQ(v, 7u);
    // Only an absent file is missing (its image then goes unchecked): a link
    // to a checksum file, or a FIFO, in its place agrees with nothing, and
    // the FIFO does not block the read.
    put_text("sum.txt", "cbf43926");
    // The target holds a valid number, so following the link would succeed and change v.
    std::filesystem::create_symlink(boot_ + "/sum.txt", boot_ + "/link.txt");
    ASSERT_EQ(mkfifo((boot_ + "/fifo.txt").c_str(), 0600), 0);
    for (const char* name : {"/link.txt", "/fifo.txt"}) {
        // This code differs from CHECKSUM_FILE_MISSING on purpose of the caller: a missing file
        // lets the image through unchecked, while a file that yields no number counts as a
        // mismatch.
        EXPECT_EQ(get_checksum_from_txt((boot_ + name).c_str(), &v), CHECKSUM_FILE_EMPTY) << name;
        EXPECT_EQ(v, 7u) << name;
    }
    EXPECT_EQ(get_file_size(nullptr, &v), -1);
}

}  // namespace

}  // namespace bootcode_images_test
