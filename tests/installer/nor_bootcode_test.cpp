// Boot code of a NOR board: places of the boot images, the parameter block,
// the split rescue image, the exceed check and its completion marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "installer/fw_table.h"
#include "installer/nor_bootcode.h"
#include "platform/board.h"
#include "tests/installer/nor_fixture.h"

namespace nor_bootcode_test {

namespace {

constexpr uint64_t kDevice = 0x2000000;  // flash start 0xBDD00000

uint32_t le32(const std::string& s, size_t at)
{
    uint32_t v;
    memcpy(&v, s.data() + at, 4);
    return v;
}

std::string le_words(std::initializer_list<uint32_t> words)
{
    std::string s;
    for (uint32_t w : words)
        s.append(reinterpret_cast<const char*>(&w), 4);
    return s;
}

class NorBootcodeTest : public NorTest {
protected:
    void SetUp() override
    {
        nor_.size = kDevice;
        NorTest::SetUp();
    }

    std::string targeted(const std::string& type, const std::string& file, const std::string& target,
                         const std::string& extra = "")
    {
        return image_xml(type, file, "<targetAddress>" + target + "</targetAddress>" + extra);
    }

    // A stored table at offset 0 whose boot-code entry records `region` (0:
    // no boot-code entry).
    void store_table_at_start(uint32_t region)
    {
        std::string t(32 + 256, '\0');
        memcpy(&t[0], "TAVIRA__", 8);
        t[28 + 2] = 1;  // length 0x100, big-endian
        t[32 + 5 * 32] = region != 0 ? 1 : 6;
        for (int i = 0; i < 4; ++i)
            t[32 + 5 * 32 + 14 + i] = static_cast<char>(region >> (24 - 8 * i));
        write_flash(0, t);
    }
};

TEST_F(NorBootcodeTest, ImagesAndParameterBlock)
{
    std::string reset = image_bytes(0x1000, 1);
    std::string hw = image_bytes(0x800, 2);
    memcpy(&hw[3 * 8], le_words({HWSETTING_BOOTROM_SIZE_KEY, 0}).data(), 8);
    std::string bootrom = image_bytes(0x7FC, 3);
    std::string logo = image_bytes(0x1800, 4);
    std::string logo3 = image_bytes(0x300, 5);
    std::string rescue = image_bytes(0x2000, 6);
    make_nor_package(
        "",
        targeted("resetrom", "reset.bin", "0xBFC00000") + targeted("hwsetting", "hw.bin", "0xBFC7F000") +
            image_xml("bootrom", "bootrom.bin", "<machi>0x00e04c</machi><maclo>68ab12</maclo>") +
            image_xml("logo", "logo.bin",
                      "<logotype>2</logotype><offset>0100</offset><reg5370>1a</reg5370><reg537c>0xff</reg537c>") +
            image_xml("logo2", "", "<logotype>3</logotype>") + image_xml("logo3", "logo3.bin") +
            image_xml("rescuelinux", "rescue.bin"),
        {{"reset.bin", reset},
         {"hw.bin", hw},
         {"bootrom.bin", bootrom},
         {"logo.bin", logo},
         {"logo3.bin", logo3},
         {"rescue.bin", rescue}});
    ASSERT_EQ(update_flash_bootcode_xml("pkg.tar", 0), 0) << g_error_text;

    std::string f = flash();
    // The reset ROM is stored with every word in the other byte order.
    std::string swapped = reset;
    for (size_t i = 0; i < swapped.size(); i += 4)
        std::reverse(swapped.begin() + i, swapped.begin() + i + 4);
    EXPECT_EQ(f.substr(0x1F00000, reset.size()), swapped);
    // The hardware settings carry the boot ROM size in their keyed record.
    std::string hw_after = hw;
    memcpy(&hw_after[3 * 8 + 4], le_words({0x7FC}).data(), 4);
    EXPECT_EQ(f.substr(0x1F7F000, hw.size()), hw_after);
    // The boot ROM follows them behind its size word.
    EXPECT_EQ(le32(f, 0x1F7F800), 0x7FCu);
    EXPECT_EQ(f.substr(0x1F7F804, bootrom.size()), bootrom);
    // Logos on 4096 boundaries; the logo without a file takes no room.
    EXPECT_EQ(f.substr(0x1F80000, logo.size()), logo);
    EXPECT_EQ(f.substr(0x1F82000, logo3.size()), logo3);
    EXPECT_EQ(f.substr(0x1F83000, rescue.size()), rescue);

    std::string p = f.substr(kDevice - 2048, 920);
    EXPECT_EQ(le32(p, 0), 0xDEu);
    EXPECT_EQ(le32(p, 8), 0x00e04cu);
    EXPECT_EQ(le32(p, 12), 0x68ab12u);
    EXPECT_EQ(le32(p, 16), 0xBDD00000u + 0x1F80000);
    EXPECT_EQ(le32(p, 20), 0x1800u);
    EXPECT_EQ(le32(p, 24), 2u);
    EXPECT_EQ(le32(p, 28), 100u) << "the logo offset is decimal";
    EXPECT_EQ(le32(p, 32), 0x1au);
    EXPECT_EQ(le32(p, 44), 0xffu);
    EXPECT_EQ(le32(p, 48), 0x2000u);
    EXPECT_EQ(le32(p, 52), 0xBDD00000u + 0x1F83000);
    EXPECT_EQ(le32(p, 56), 0x2000u);
    EXPECT_EQ(le32(p, 60), 0u) << "a rescue image that fits has no second part";
    EXPECT_EQ(le32(p, 64), 0u);
    EXPECT_EQ(le32(p, 68), 0xBFBF0000u);
    EXPECT_EQ(le32(p, 72), 0u) << "logo 2 has no file";
    EXPECT_EQ(le32(p, 80), 3u) << "but keeps its settings";
    EXPECT_EQ(le32(p, 104), 0xBDD00000u + 0x1F82000);
    EXPECT_EQ(le32(p, 168), 0xBDD00000u + 0x1F7F800);
    EXPECT_EQ(le32(p, 172), 0x7FCu);
    // No table at offset 0: the completion slot is marked.
    EXPECT_EQ(f.substr(kDevice - 0x100100, 8), "SCIT____");
}

TEST_F(NorBootcodeTest, RescueSplitBelowTheBootAreaInvalidatesTheStoredTable)
{
    store_table_at_start(0x110000);
    std::string reset = image_bytes(0x1000, 1);
    std::string hw = image_bytes(12, 2);  // one and a half records, the key in the half
    memcpy(&hw[8], le_words({HWSETTING_BOOTROM_SIZE_KEY}).data(), 4);
    std::string bootrom = image_bytes(0x7F8, 3);
    std::string rescue = image_bytes(0x300000, 4);
    make_nor_package("",
                     targeted("resetrom", "reset.bin", "0xBFC00000") +
                         targeted("hwsetting", "hw.bin", "0xBFC7F7F4") + image_xml("bootrom", "bootrom.bin") +
                         image_xml("rescuelinux", "rescue.bin"),
                     {{"reset.bin", reset}, {"hw.bin", hw}, {"bootrom.bin", bootrom}, {"rescue.bin", rescue}});
    ASSERT_EQ(update_flash_bootcode_xml("pkg.tar", 0), 1) << g_error_text;

    std::string f = flash();
    EXPECT_EQ(f.substr(0x1F7F7F4, hw.size()), hw) << "the half record stays as it is";
    EXPECT_EQ(f.substr(0x1F80000, 0x7F000), rescue.substr(0, 0x7F000));
    EXPECT_EQ(f.substr(0x1C6F000, 0x281000), rescue.substr(0x7F000));
    std::string p = f.substr(kDevice - 2048, 920);
    EXPECT_EQ(le32(p, 48), 0x300000u);
    EXPECT_EQ(le32(p, 56), 0x7F000u);
    EXPECT_EQ(le32(p, 60), 0xBDD00000u + 0x1C6F000);
    EXPECT_EQ(le32(p, 64), 0x281000u);
    EXPECT_LE(le32(p, 60) + le32(p, 64), 0xBFBF0000u);
    EXPECT_EQ(f.substr(0, 8), std::string(8, '\0')) << "stored table invalidated";
    EXPECT_EQ(f.substr(kDevice - 0x100100, 8), std::string(8, '\0'));
}

// A rescue image split at the device's reserved end: its first part runs
// from after the boot ROM to that end, its second ends at the boot-code base.
// A first part over the completion slot (the boot ROM ending just below the
// base), or a second part reaching down over the reset ROM just below the
// base, is refused before either part is written; what lay there stays.
TEST_F(NorBootcodeTest, RescuePartOverTheCompletionSlotOrAnotherImageIsRefused)
{
    const std::string reset = image_bytes(0x1000, 1);
    std::string swapped = reset;  // the reset ROM lies word-swapped
    for (size_t i = 0; i < swapped.size(); i += 4)
        std::reverse(swapped.begin() + i, swapped.begin() + i + 4);
    struct Case {
        const char* what;
        const char* resetrom;   // targets; the boot ROM follows the hardware settings
        const char* hwsetting;
        uint32_t rescue;
        const char* line;
        uint64_t kept;  // offset of 0x1000 bytes that stay as they were
        std::string bytes;
    } cases[] = {
        {"first part over the completion slot", "0xBFBE0000", "0xBFBEE000", 0x111000,
         "ERROR: rescue image (offset 0x1eef000, length 0x110000) covers the parameter block or the signature slot!",
         kDevice - 0x100100 - 0x800, std::string(0x1000, '\0')},
        {"second part over the reset ROM", "0xBFBEF000", "0xBFC00000", 0xFE000 + 0x2000,
         "ERROR: rescue image (offset 0x1eee000, length 0x2000) overlaps another boot image!", 0x1EEF000, swapped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install_board();
        make_nor_package("",
                         targeted("resetrom", "reset.bin", c.resetrom) + targeted("hwsetting", "hw.bin", c.hwsetting) +
                             image_xml("bootrom", "bootrom.bin") + image_xml("rescuelinux", "rescue.bin"),
                         {{"reset.bin", reset},
                          {"hw.bin", image_bytes(0x800, 2)},
                          {"bootrom.bin", image_bytes(0x7FC, 3)},
                          {"rescue.bin", image_bytes(c.rescue, 4)}});
        std::string out = capture_stdout([&] { EXPECT_EQ(update_flash_bootcode_xml("pkg.tar", 0), INSTALL_FAIL); });
        EXPECT_STREQ(g_error_text, "No space for rescue image!");
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_TRUE(flash().substr(c.kept, 0x1000) == c.bytes) << "a rescue part was written";
    }
}

// Each image is sized, written and printed in turn: an image over its limit
// is refused before its own write, and the images before it stay written.
TEST_F(NorBootcodeTest, ImageOverItsLimitIsRefusedAfterTheImagesBeforeIt)
{
    std::string reset = image_bytes(0x1000, 1);
    make_nor_package("",
                     targeted("resetrom", "reset.bin", "0xBFC00000") + targeted("hwsetting", "hw.bin", "0xBFC7F000") +
                         image_xml("bootrom", "bootrom.bin") + image_xml("logo", "logo.bin"),
                     {{"reset.bin", reset},
                      {"hw.bin", image_bytes(0x800, 2)},
                      {"bootrom.bin", image_bytes(0x7FC, 3)},
                      {"logo.bin", image_bytes(0x80000, 4)}});
    bool wrote = false;
    std::string out = capture_stdout([&] { EXPECT_EQ(update_flash_bootcode_xml("pkg.tar", 0, &wrote), INSTALL_FAIL); });
    EXPECT_TRUE(wrote);
    EXPECT_STREQ(g_error_text, "No space for logo image!");
    std::string f = flash();
    EXPECT_EQ(f.substr(0x1F7F000, 0x800), image_bytes(0x800, 2));
    EXPECT_EQ(le32(f, 0x1F7F800), 0x7FCu);
    EXPECT_EQ(f.substr(0x1F80000, 0x80000), std::string(0x80000, '\0')) << "the logo is not written";
    // Sized, written, then printed, image after image.
    size_t reset_printed = out.find("Image target addr: 0xbfc00000");
    size_t hw_named = out.find("Image name: hw.bin");
    ASSERT_NE(reset_printed, std::string::npos);
    ASSERT_NE(hw_named, std::string::npos);
    EXPECT_LT(reset_printed, hw_named);
}

// Only an element present without a file name says it is skipped.
TEST_F(NorBootcodeTest, SkipLinesOnlyForElementsWithoutFileName)
{
    make_nor_package("", targeted("resetrom", "reset.bin", "0xBFC00000") + image_xml("logo2", "", ""),
                     {{"reset.bin", image_bytes(0x1000, 1)}});
    std::string out = capture_stdout([&] { EXPECT_EQ(update_flash_bootcode_xml("pkg.tar", 0), 0) << g_error_text; });
    EXPECT_NE(out.find("Can not find file name for logo2 image type! Skip!"), std::string::npos);
    for (const char* absent : {"hwsetting", "bootrom", "logo ", "logo3", "logo8", "rescue"})
        EXPECT_EQ(out.find(std::string("Can not find file name for ") + absent), std::string::npos) << absent;
}

// A boot image comes from a regular file of at most 32 bits: a reset ROM
// that is a link fails before anything is written, a hardware-settings
// image whose header claims 4 GiB and 4 KiB fails before its own write.
TEST_F(NorBootcodeTest, MembersThatAreNoImageAreRefused)
{
    struct Case {
        const char* what;
        TarEntry reset;
        TarEntry hw;
        const char* error;
        bool wrote;
    } cases[] = {
        {"reset ROM as a symbolic link", {"reset.bin", '2', "hw.bin"}, {"hw.bin", '0', image_bytes(0x800, 2)},
         "Get resetrom image size failed!", false},
        {"hardware settings past 32 bits", {"reset.bin", '0', image_bytes(0x1000, 1)},
         {"hw.bin", '0', image_bytes(0x800, 2), 0x100000800}, "Get hwsetting image size failed!", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install_board();
        make_raw_nor_package("", targeted("resetrom", "reset.bin", "0xBFC00000") +
                                     targeted("hwsetting", "hw.bin", "0xBFC7F000"),
                             {c.reset, c.hw});
        bool wrote = !c.wrote;
        capture_stdout([&] { EXPECT_EQ(update_flash_bootcode_xml("pkg.tar", 0, &wrote), INSTALL_FAIL); });
        EXPECT_STREQ(g_error_text, c.error);
        EXPECT_EQ(wrote, c.wrote);
        EXPECT_TRUE(flash().substr(0x1F7F000, 0x800) == std::string(0x800, '\0')) << "hwsetting written";
    }
}

TEST_F(NorBootcodeTest, MissingTargetAddressFails)
{
    make_nor_package("", image_xml("hwsetting", "hw.bin"), {{"hw.bin", "x"}});
    EXPECT_EQ(update_flash_bootcode_xml("pkg.tar", 0), INSTALL_FAIL);
    EXPECT_STREQ(g_error_text, "hwsetting targetAddress not found!");
}

struct ExceedCase {
    const char* name;
    bool table;
    uint32_t region;       // boot-code entry length, 0: no such entry
    uint32_t part1_saddr;  // stored parameter words 60 and 64
    uint32_t part1_len;
    uint32_t new_low;
    int result;
};

TEST_F(NorBootcodeTest, ExceedCheck)
{
    const ExceedCase cases[] = {
        {"no table", false, 0x110000, 0, 0, 0xBF000000, 0},
        {"region gives the boundary", true, 0x110000, 0xBF000000, 0x10, 0xBF96F000, 1},
        {"at the boundary", true, 0x110000, 0, 0, 0xBFBF0000, 0},
        {"stored second part", true, 0, 0xBFA00000, 0x10, 0xBFA00000, 0},
        {"below the stored second part", true, 0, 0xBFA00000, 0x10, 0xBF9FF000, 1},
        {"no second part stored", true, 0, 0xBFA00000, 0, 0xBFA00000, 1},
    };
    for (const ExceedCase& c : cases) {
        SCOPED_TRACE(c.name);
        install_board();
        if (c.table)
            store_table_at_start(c.region);
        BootcodeExternParam p = {};
        p.rescue_img_part1_saddr = c.part1_saddr;
        p.rescue_img_part1_len = c.part1_len;
        write_flash(kDevice - 2048, std::string(reinterpret_cast<const char*>(&p), sizeof p));
        int fd = board_open(g_mtd_block_path, O_RDWR);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(check_bootcode_exceed(fd, kDevice, c.new_low), c.result);
        board_close(fd);
    }
}

}  // namespace

}  // namespace nor_bootcode_test
