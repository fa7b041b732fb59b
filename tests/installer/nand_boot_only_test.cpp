// The boot-code-only install of a NAND board that boots from SPI flash, run
// in-process on a simulated board: package extraction, the nested boot-code
// archive, the writer and the NAND left with the boot images.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <glob.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "installer/bootcode/bootcode_images.h"
#include "installer/bootcode/nand_boot_area.h"
#include "installer/bootcode/nand_chip_table.h"
#include "installer/flash_target.h"
#include "installer/nand_boot_only.h"
#include "sim/board/board_profile.h"
#include "sim/storage/mtd_flash.h"
#include "sim/storage/nand_controller.h"
#include "tests/installer/installer_fixture.h"

namespace nand_boot_only_test {

namespace {

constexpr size_t kRow = 3;  // 2048-byte pages, 128 KiB blocks, 2048 blocks

std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + i * 13 + (i >> 8));
    return v;
}

class NandBootOnlyTest : public InstallerTest {
protected:
    void SetUp() override
    {
        InstallerTest::SetUp();
        memset(&nand_drv, 0, sizeof nand_drv);
        ASSERT_EQ(sim::MtdFlash::get().install(sim::BoardProfile::nand("disc", 256u << 20, 0x20000, 0x800, 64)), 0);
        const nand_chip_desc& row = nand_chip_table[kRow];
        sim::NandId id{};
        for (int i = 0; i < 4; ++i)
            id[i] = uint8_t(row.id >> (8 * i));
        id[4] = row.id5;
        ASSERT_TRUE(nand().setup_mtd(0, id));
        write_file(host("/sys/velmora_boards/system_parameters"), "boot_flash=spi_nor\n");
        ASSERT_EQ(check_mtd_block_device(), 0);
        hw_ = pattern(0x600, 1);
        boot_ = pattern(0x3000, 2);
        rescue_ = pattern(0x1100, 3);
        logo_ = pattern(0x800, 4);
    }
    void TearDown() override
    {
        do_release_n();
        InstallerTest::TearDown();
    }

    static sim::NandController& nand() { return sim::NandController::get(); }

    static std::string str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
    static std::string crc_hex(const std::vector<uint8_t>& v)
    {
        char t[16];
        snprintf(t, sizeof t, "%08x", uint32_t(crc32(0L, v.data(), uInt(v.size()))));
        return t;
    }

    std::vector<TarEntry> bootcode_files()
    {
        return {{"hwsetting.bin", '0', str(hw_)},
                {"hwsetting.bin.txt", '0', crc_hex(hw_) + "\n"},
                {"boot_target.bin", '0', str(boot_)},
                {"boot_target.bin.txt", '0', "0x" + crc_hex(boot_) + "  boot_target.bin\n"},
                {"logo.bin", '0', str(logo_)},
                {"rescue.bin", '0', str(rescue_)},
                {"project_config.h", '0', "#define Param_MAC_hi 0x00E04C\n#define Logo_Source_FLASH\n"}};
    }

    // The package: configuration.xml naming `bootloader_xml` images, and
    // the boot-code archive as "bootcode.tar".
    void make(const std::string& images_xml, const std::string& archive, bool lzma = false)
    {
        write_file("bootcode.tar", archive);
        write_file("config.xml", "<packageFile><info><version>0.0.1</version></info>"
                                 "<installerAP><install_bootloader>n</install_bootloader></installerAP>"
                                 "<package><flash/></package><package><nand>" +
                                     images_xml + "</nand></package></packageFile>");
        make_package(lzma ? "pkg.lzma" : "pkg.tar", lzma, "config.xml", "bootcode.tar=bootcode.tar");
        g_use_lzma = lzma ? 1 : 0;
    }

    int install(std::string* out, const char* package = "pkg.tar")
    {
        int r = 0;
        *out = capture_stdout([&] { r = update_nand_xml_boot_only(nullptr, package, nullptr, 0); });
        return r;
    }

    uint8_t block_type(uint32_t block)
    {
        std::vector<uint8_t> spare(64);
        nand().store().read(block * 64, nullptr, spare.data());
        return spare[0];
    }

    std::vector<uint8_t> flash(uint32_t block, uint32_t offset, uint32_t len)
    {
        std::vector<uint8_t> all;
        for (uint32_t p = 0; all.size() < offset + len; ++p) {
            std::vector<uint8_t> d(2048);
            nand().store().read(block * 64 + p, d.data(), nullptr);
            all.insert(all.end(), d.begin(), d.end());
        }
        return std::vector<uint8_t>(all.begin() + offset, all.begin() + offset + len);
    }

    std::vector<uint8_t> hw_, boot_, rescue_, logo_;
};

const char* const kBootloaderXml = "<image type=\"bootloader\"><fileName>bootcode.tar</fileName></image>";

TEST_F(NandBootOnlyTest, BootCodeLandsInTheBootAreaWithItsBlockTypes)
{
    make(kBootloaderXml, tar_of(bootcode_files()), true);
    std::string out;
    ASSERT_EQ(install(&out, "pkg.lzma"), 0) << out;
    EXPECT_NE(out.find("mtd_erasesize=20000\npage_size=800\nflash size: 0x10000000\n"), std::string::npos);
    EXPECT_NE(out.find("Image type: bootloader\nImage name: bootcode.tar\n"), std::string::npos);
    EXPECT_NE(out.find("write bootcode success"), std::string::npos);
    EXPECT_NE(out.find("update_nand_xml_boot_only (Done.)\n"), std::string::npos);
    size_t at = out.find("work folder: ");
    ASSERT_NE(at, std::string::npos);
    std::string folder = out.substr(at + 13, out.find('\n', at) - at - 13);
    EXPECT_EQ(folder.rfind("/tmp/tar_file_tmp.", 0), 0u) << folder;
    EXPECT_FALSE(exists(folder));  // the work folder is gone

    EXPECT_EQ(block_type(0), 0xD0);
    const uint8_t want[] = {0x23, 0x23, 0x23, 0x23, 0x79, 0x79, 0x79, 0x79, 0x80, 0x80, 0x80, 0x80, 0xFF};
    for (uint32_t b = 3; b < 3 + sizeof want; ++b)
        EXPECT_EQ(block_type(b), want[b - 3]) << "block " << b;
    for (uint32_t k = 0; k < 4; ++k) {
        std::vector<uint8_t> boot = flash(7 + k, 4, uint32_t(boot_.size()));
        EXPECT_EQ(boot, boot_) << k;
        EXPECT_EQ(flash(11 + k, 0x3A0, uint32_t(logo_.size())), logo_);
        EXPECT_EQ(flash(11 + k, 0x3A0 + uint32_t(logo_.size()), uint32_t(rescue_.size())), rescue_);
    }
    uint32_t words[4];
    std::vector<uint8_t> param = flash(11, 0, 16);
    memcpy(words, param.data(), 16);
    EXPECT_EQ(words[0], 206u);
    EXPECT_EQ(words[2], 0x00E04Cu);
}

TEST_F(NandBootOnlyTest, PackageWithoutBootCodeWritesNothing)
{
    for (const char* xml : {"<image type=\"linuxKernel\"><fileName>k</fileName></image>",
                            "<image type=\"bootloader\"><fileName></fileName></image>"}) {
        make(xml, tar_of(bootcode_files()));
        std::string out;
        EXPECT_EQ(install(&out), 0) << out;
        EXPECT_NE(out.find("update_nand_xml_boot_only (Done.)\n"), std::string::npos);
        EXPECT_EQ(nand().programs(), 0u);
        EXPECT_EQ(nand().erases(), 0u);
    }
    std::string out;
    install(&out);
    EXPECT_NE(out.find("Can not find file name for bootcode image type! Skip!"), std::string::npos);
}

// The nested archive is judged by the board's tar: names that start at the
// root or climb are refused from its listing before extraction, and what
// the extraction made must be regular files and folders (tar itself
// refuses to go through a link it made). A FIFO where a boot image belongs
// would block the writer for good, hidden or not from a reader that skips
// data differently from tar; a link through a link reaches the flash.
TEST_F(NandBootOnlyTest, EscapingArchiveMembersAreRefusedBeforeExtraction)
{
    std::string victim = work_ + "/victim";
    const TarEntry fifo = {"hwsetting.bin", '6', ""};
    const TarEntry fifo2 = {"logo2.bin", '6', ""};
    struct Case {
        std::vector<TarEntry> bad;
        bool refused_line;  // refused by the judge (else by tar)
    } cases[] = {
        {{{"../escaped.bin", '0', "x"}}, true},
        {{{"sub/../../escaped.bin", '0', "x"}}, true},
        {{{"/tmp/escaped.bin", '0', "x"}}, true},
        {{{"link", '2', work_}, {"link/escaped.bin", '0', "x"}}, false},
        {{{"link", '2', "../.."}, {"link/escaped.bin", '0', "x"}}, false},
        {{{"hard", '1', victim}}, false},
        {{fifo2}, true},
        {{{"d", '5', "", 1024, 0100755}, fifo, fifo2}, true},
        {{{"a", '2', "."}, {"logo3.bin", '2', "a/a/a/a/../../../../dev/mtdblockdisc"}}, true},
    };
    write_file(victim, "keep");
    for (const Case& c : cases) {
        const std::vector<TarEntry>& bad = c.bad;
        std::vector<TarEntry> files = bad;
        for (const TarEntry& f : bootcode_files()) {
            if (std::none_of(bad.begin(), bad.end(), [&](const TarEntry& b) { return b.name == f.name; }))
                files.push_back(f);
        }
        make(kBootloaderXml, tar_of(files));
        std::string out;
        EXPECT_EQ(install(&out), -22) << bad[0].name;
        if (c.refused_line) {
            EXPECT_NE(out.find("ERROR: refused archive member"), std::string::npos) << out;
        }
        EXPECT_STREQ(g_error_text, "Untar bootloader image error!");
        EXPECT_EQ(nand().programs(), 0u);
        EXPECT_FALSE(exists(work_ + "/escaped.bin"));
        EXPECT_FALSE(exists("/tmp/escaped.bin"));
    }
    EXPECT_EQ(read_file(victim), "keep");
}

// The boot-code member must be a regular file of at most 32 bits and its
// name no option: a link or folder (which extracts as nothing), a header
// that claims 4 GiB and 4 KiB, or a name the board's tar would take for an
// option fails before any extraction.
TEST_F(NandBootOnlyTest, BootCodeMemberThatIsNoImageIsRefused)
{
    const std::string archive = tar_of(bootcode_files());
    struct Case {
        const char* what;
        const char* file_name;
        TarEntry member;
    } cases[] = {
        {"symbolic link", "bootcode.tar", {"bootcode.tar", '2', "other.tar"}},
        {"folder", "bootcode.tar", {"bootcode.tar", '5', ""}},
        {"past 32 bits", "bootcode.tar", {"bootcode.tar", '0', archive, 0x100000000ull + archive.size()}},
        {"option", "--checkpoint-action=exec=touch INJECTED",
         {"--checkpoint-action=exec=touch INJECTED", '0', archive}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string config = "<packageFile><info><version>0.0.1</version></info><package><nand>"
                             "<image type=\"bootloader\"><fileName>" +
                             std::string(c.file_name) + "</fileName></image></nand></package></packageFile>";
        write_file("pkg.tar", tar_of({{"configuration.xml", '0', config}, {"other.tar", '0', archive}, c.member},
                                     c.member.declared == 0));
        set_error_text("stale");
        std::string out;
        EXPECT_EQ(install(&out), -22) << out;
        EXPECT_STREQ(g_error_text, "Untar bootloader image error!");
        EXPECT_EQ(out.find("command: tar -O"), std::string::npos) << out;
        EXPECT_EQ(nand().programs(), 0u);
        EXPECT_FALSE(exists(work_ + "/INJECTED"));
    }
}

TEST_F(NandBootOnlyTest, Failures)
{
    struct Case {
        const char* name;
        std::string archive;
        const char* package;
        const char* error;
    } cases[] = {
        {"no package", tar_of(bootcode_files()), "absent.tar", "Extract config file failed!"},
        {"boot code member not an archive", "not a tar", "pkg.tar", "Untar bootloader image error!"},
        {"configuration that is not a document", tar_of(bootcode_files()), "broken.tar",
         "Can not load configuration document, configuration.xml!"},
        {"boot code that does not match its checksum",
         tar_of({{"hwsetting.bin", '0', "hw"}, {"hwsetting.bin.txt", '0', "1234"}}), "pkg.tar",
         "write bootloader failed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(kBootloaderXml, c.archive);
        write_file("broken.xml", "<packageFile><info>");
        make_package("broken.tar", false, "broken.xml", "bootcode.tar=bootcode.tar");
        set_error_text("stale");  // every failure gives its own reason
        std::string out;
        EXPECT_EQ(install(&out, c.package), -22) << out;
        EXPECT_STREQ(g_error_text, c.error);
        EXPECT_EQ(nand().programs(), 0u);
    }
}

TEST_F(NandBootOnlyTest, NandGeometryFailureIsReturnedAsItIs)
{
    strcpy(g_mtd_char_path, "/dev/absent");
    std::string out;
    EXPECT_EQ(install(&out), -22);
    EXPECT_EQ(out.find("Extract XML configuration file"), std::string::npos);
}

}  // namespace

// ---- inside a board root, through the board runner -------------------------------

namespace {

const sim::BoardProfile kE2eProfile = sim::BoardProfile::nand("disc", 256u << 20, 0x20000, 0x800, 64);

// Run by NandBootOnlyE2E inside the board root: the board as a program
// there sees it, and the install of /pkg.lzma.
class NandBootOnlyInBoard : public BoardTest {
protected:
    // The install of /pkg.lzma in the board root; its result in *r.
    void install(int* r)
    {
        sim::MtdFlash::get().attach(kE2eProfile);
        const nand_chip_desc& row = nand_chip_table[kRow];
        sim::NandId id{};
        for (int i = 0; i < 4; ++i)
            id[i] = uint8_t(row.id >> (8 * i));
        id[4] = row.id5;
        ASSERT_TRUE(sim::NandController::get().setup_mtd(0, id));
        ASSERT_EQ(chdir("/"), 0);
        ASSERT_EQ(check_mtd_block_device(), 0);
        g_use_lzma = 1;
        *r = update_nand_xml_boot_only(nullptr, "/pkg.lzma", nullptr, 0);
        printf("install result=%d error=\"%s\"\n", *r, g_error_text);
        do_release_n();
    }
};

TEST_F(NandBootOnlyInBoard, DISABLED_Install)
{
    if (getenv("OMBRELT_IN_BOARD") == nullptr)
        GTEST_SKIP() << "runs inside a board root only";
    int r = 1;
    install(&r);
    EXPECT_EQ(r, 0);
}

// With a /tmp where no folder can be made.
TEST_F(NandBootOnlyInBoard, DISABLED_InstallWithoutWorkFolder)
{
    if (getenv("OMBRELT_IN_BOARD") == nullptr)
        GTEST_SKIP() << "runs inside a board root only";
    int r = 0;
    install(&r);
    EXPECT_EQ(r, -22);
    EXPECT_STREQ(g_error_text, "mkdir -p /tmp/tar_file_tmp error!");
}

class NandBootOnlyE2E : public NandBootOnlyTest {
protected:
    // The board root: flash files, board parameters, package and this
    // program, which runs `test` of NandBootOnlyInBoard there. Its exit
    // status; what it printed in *out.
    int run_in_board(const char* test, std::string* out)
    {
        EXPECT_EQ(sim::MtdFlash::get().install(kE2eProfile), 0);
        write_file(host("/sys/velmora_boards/system_parameters"), "boot_flash=spi_nor tv_system=PAL\n");
        write_file("bootcode.tar", tar_of(bootcode_files()));
        write_file("config.xml", "<packageFile><info><version>0.0.1</version></info><package><nand>" +
                                     std::string(kBootloaderXml) + "</nand></package></packageFile>");
        make_package(host("/pkg.lzma"), true, "config.xml", "bootcode.tar=bootcode.tar");
        std::filesystem::copy_file("/proc/self/exe", host("/installer_tests"));
        std::string log = work_ + "/board.log";
        std::string cmd = "OMBRELT_IN_BOARD=1 '" + tools_dir() + "/run-board' '" + root_ +
                          "' /installer_tests --gtest_also_run_disabled_tests --gtest_filter=NandBootOnlyInBoard." +
                          test + " > '" + log + "' 2>&1";
        int status = system(cmd.c_str());
        *out = read_file(log);
        return status;
    }
};

TEST_F(NandBootOnlyE2E, InstallsInsideABoardRoot)
{
    std::string out;
    ASSERT_EQ(run_in_board("DISABLED_Install", &out), 0) << out;
    EXPECT_NE(out.find("install result=0"), std::string::npos) << out;
    EXPECT_NE(out.find("command: tar -O -axf /pkg.lzma bootcode.tar > /tmp/tar_file_tmp."), std::string::npos);

    // The flash as the run left it, read from its files.
    sim::NandStore st;
    sim::NandGeometry g;
    g.page_size = 2048;
    g.oob_size = 64;
    g.pages_per_block = 64;
    g.blocks = 2048;
    std::string data = host("/dev/mtdblockdisc");
    ASSERT_TRUE(st.open(data, data + ".oob", g));
    auto type = [&](uint32_t block) {
        std::vector<uint8_t> spare(64);
        st.read(block * 64, nullptr, spare.data());
        return spare[0];
    };
    EXPECT_EQ(type(0), 0xD0);
    const uint8_t want[] = {0x23, 0x23, 0x23, 0x23, 0x79, 0x79, 0x79, 0x79, 0x80, 0x80, 0x80, 0x80, 0xFF};
    for (uint32_t b = 3; b < 3 + sizeof want; ++b)
        EXPECT_EQ(type(b), want[b - 3]) << "block " << b;
    for (uint32_t k = 0; k < 4; ++k) {
        std::vector<uint8_t> page(2048);
        st.read((7 + k) * 64, page.data(), nullptr);
        uint32_t size;
        memcpy(&size, page.data(), 4);
        EXPECT_EQ(size, boot_.size());
        EXPECT_EQ(std::vector<uint8_t>(page.begin() + 4, page.begin() + 4 + 64),
                  std::vector<uint8_t>(boot_.begin(), boot_.begin() + 64));
        st.read((3 + k) * 64, page.data(), nullptr);
        EXPECT_EQ(std::vector<uint8_t>(page.begin() + 32, page.begin() + 0x600),
                  std::vector<uint8_t>(hw_.begin() + 32, hw_.end()));
    }
    glob_t gl;
    EXPECT_NE(glob(host("/tmp/tar_file_tmp.*").c_str(), 0, nullptr, &gl), 0);  // the work folder is gone
    globfree(&gl);
}

// A board whose /tmp is a link into its read-only /usr: the work folder
// cannot be made, and the error text says so as the install's command.
TEST_F(NandBootOnlyE2E, WorkFolderThatCannotBeMadeIsReported)
{
    std::filesystem::create_directory_symlink("/usr/share", host("/tmp"));
    std::string out;
    EXPECT_EQ(run_in_board("DISABLED_InstallWithoutWorkFolder", &out), 0) << out;
    EXPECT_NE(out.find("install result=-22 error=\"mkdir -p /tmp/tar_file_tmp error!\""), std::string::npos) << out;
    EXPECT_EQ(out.find("write bootcode"), std::string::npos) << out;
}

}  // namespace

}  // namespace nand_boot_only_test
