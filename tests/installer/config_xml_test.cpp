// The package description files: loading and the shared queries.
#include <gtest/gtest.h>

#include <cstring>

#include "installer/config_xml.h"
#include "sim/storage/card_reader.h"
#include "tests/installer/installer_fixture.h"

namespace config_xml_test {

namespace {

// Every element and attribute the installs read, NAND and NOR.
const char kFullConfig[] = R"(<?xml version="1.0"?>
<packageFile>
  <info>
    <company>Velmora</company>
    <description>Tavira firmware</description>
    <version>0.0.1-release-candidate-9</version>
    <releaseDate>2012-09-13</releaseDate>
  </info>
  <installerAP>
    <update_userdata>y</update_userdata>
    <update_etc></update_etc>
    <install_factory>Y</install_factory>
    <install_bootloader>no</install_bootloader>
    <install_cardreader>n</install_cardreader>
  </installerAP>
  <package>
    <flash>
      <image type="linuxKernel"><fileName>nor/vmlinux.bin</fileName><targetAddress>0x80100000</targetAddress></image>
      <image type="jffs2"><fileName>nor/jffs2.img</fileName><sizeBytesMin>0x200000</sizeBytesMin><version>3</version></image>
      <image type="bootrom"><fileName>bootrom.bin</fileName><machi>0x00e04c</machi><maclo>68ab12</maclo></image>
      <image type="logo"><fileName>logo.bin</fileName><logotype>2</logotype><offset>0100</offset>
        <reg5370>0x1</reg5370><reg5374>a</reg5374><reg5378>ff</reg5378><reg537c>0x7c</reg537c></image>
    </flash>
  </package>
  <package secureboot="y">
    <nand>
      <image><fileName>no-type.bin</fileName></image>
      <image type="bootloader"><fileName>bootloader.tar</fileName></image>
      <image type="factory"><fileName>factory.tar</fileName></image>
      <image type="linuxKernel"><fileName>vmlinux.bin</fileName><targetAddress>80100000</targetAddress>
        <version>1a</version><zarnsha1_rsa_hashValue>HASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHHASHtail</zarnsha1_rsa_hashValue></image>
      <image type="yaffs2"><fileName>etc.img</fileName><mountPoint></mountPoint></image>
      <image type="yaffs2"><fileName>local_etc.img</fileName><mountPoint>/usr/local/etc</mountPoint></image>
      <image type="squash" userDefined="y"><fileName>res.img</fileName><mountPoint>/usr/local/Resource</mountPoint>
        <sizeBytesMin>1048576</sizeBytesMin><hashValue>0123456789abcdef0123456789abcdef-cut</hashValue></image>
      <image type="yaffs2" userDefined="y"><fileName>user.img</fileName><mountPoint>/usr/local/etc</mountPoint><sizeBytesMin>0x190001</sizeBytesMin></image>
    </nand>
  </package>
</packageFile>
)";

// The fixture turns an XML string into a loaded ConfigDocument and lets the tests query it.
// parse() writes the string to configuration.xml, loads it into cfg_ and keeps what the loader
// printed in out_, where printed() searches. The queries then start from cfg_.package_file for the
// installer options, or from cfg_.target for the images of one flash target. Most option and image
// tests therefore call parse() first, and a later parse() replaces both cfg_ and out_. Tests that
// need a second document at the same time declare a ConfigDocument of their own and call the
// loader directly.
class ConfigXmlTest : public InstallerTest {
protected:
    // Returns the loader's own result, so a caller can wrap the call in ASSERT_EQ and stop before
    // it follows pointers of a document that did not load. Output printed by later queries is not
    // in out_; tests capture that themselves.
    int parse(const std::string& xml, const char* target = "nand")
    {
        write_file("configuration.xml", xml);
        int r = 0;
        out_ = capture_stdout([&] { r = parse_configuration(&cfg_, "configuration.xml", target); });
        return r;
    }

    bool printed(const std::string& text) const { return out_.find(text) != std::string::npos; }

    ConfigDocument cfg_;
    std::string out_;
};

// kFullConfig has two packages: the first holds a flash element, the second a nand element and
// secureboot="y". Asking for each target in turn shows that the package is chosen by its target
// element, not by position alone.
TEST_F(ConfigXmlTest, LoadsTheFirstPackageWithTheTargetAndPrintsInfo)
{
    ASSERT_EQ(parse(kFullConfig, "nand"), 0);
    EXPECT_TRUE(printed("Loading XML configuration file, configuration.xml...\n"));
    // The version is printed cut to 15 characters: "0.0.1-release-candidate-9" becomes
    // "0.0.1-release-c". The other three values come out whole.
    EXPECT_TRUE(printed("Company: Velmora\nDescription: Tavira firmware\nVersion: 0.0.1-release-c\n"
                        "Release Date: 2012-09-13\n"));
    ASSERT_NE(cfg_.target, nullptr);
    EXPECT_STREQ(cfg_.target->Value(), "nand");
    EXPECT_TRUE(package_secure_boot(cfg_.package));

    // A separate document keeps the nand result in cfg_ apart. The flash package has no secureboot
    // attribute, which counts as not secure.
    ConfigDocument nor;
    write_file("configuration.xml", kFullConfig);
    capture_stdout([&] { EXPECT_EQ(parse_configuration(&nor, "configuration.xml", "flash"), 0); });
    EXPECT_STREQ(nor.target->Value(), "flash");
    EXPECT_FALSE(package_secure_boot(nor.package));
}

// The options have three results: 0 for a tag that is empty or absent, 1 for exactly "y", and 2
// for other text. The comparison respects case, so "Y" gives 2 just as "no" does.
TEST_F(ConfigXmlTest, InstallerOptions)
{
    ASSERT_EQ(parse(kFullConfig), 0);
    const TiXmlElement* pf = cfg_.package_file;
    EXPECT_EQ(get_update_userdata_option(pf), 1);
    EXPECT_EQ(get_update_etc_option(pf), 0);        // empty
    EXPECT_EQ(get_install_factory_option(pf), 2);   // "Y" is not "y"
    std::string out = capture_stdout([&] { EXPECT_EQ(get_install_bootloader_option(pf), 2); });
    // The message starts with the source file and a line number. The prefix "[config_xml.cpp:" is
    // 16 characters long, so the substr takes the number out of the output itself and the test
    // keeps passing when lines move in config_xml.cpp.
    EXPECT_EQ(out, "[config_xml.cpp:" + out.substr(16, out.find(']') - 16) + "] install_bootloader tag is 'no'\n");
    EXPECT_EQ(checkinstallcardreader(pf), 2);  // "n"

    // This document has no installerAP section. The root is read from cfg_ again below, because pf
    // belongs to the document loaded before.
    ASSERT_EQ(parse("<packageFile><info/><package><nand/></package></packageFile>"), 0);
    EXPECT_EQ(get_update_userdata_option(cfg_.package_file), 0);  // no installerAP
    EXPECT_EQ(checkinstallcardreader(cfg_.package_file), 0);
    // A null root is accepted too and reads as an option that is not set.
    EXPECT_EQ(get_update_etc_option(nullptr), 0);
}

// The three lookups differ in what they match besides the type, and in what they print on a miss.
// Comparing the whole output also shows which lookups pass over the image without a type silently.
TEST_F(ConfigXmlTest, FindsImages)
{
    ASSERT_EQ(parse(kFullConfig), 0);
    TiXmlElement* nand = cfg_.target;
    std::string out = capture_stdout([&] {
        TiXmlElement* kernel = find_image_by_type(nand, "linuxKernel");
        ASSERT_NE(kernel, nullptr);
        EXPECT_STREQ(image_text(kernel, "fileName"), "vmlinux.bin");
    });
    // One line for one image: no-type.bin comes first and is reported, while the bootloader and
    // factory images are passed over without a word before the kernel matches.
    EXPECT_EQ(out, "Can not find attribute, type, for this element! Skip!\n");
    capture_stdout([&] { EXPECT_EQ(find_image_by_type(nand, "audioKernel"), nullptr); });

    // With no image children there is nothing to skip, so only the final message is printed.
    TiXmlElement empty_target("nand");
    out = capture_stdout([&] { EXPECT_EQ(find_image_by_type(&empty_target, "bootloader"), nullptr); });
    EXPECT_EQ(out, "Can not find image description, bootloader, from flash target!\n");

    // Mount points: an empty one never matches; the first match wins.
    TiXmlElement* etc = find_image_by_mount_point(nand, "yaffs2", "/usr/local/etc");
    // Three yaffs2 images are candidates. etc.img has an empty mount point and is passed over, and
    // local_etc.img comes before user.img, which names the same /usr/local/etc.
    ASSERT_NE(etc, nullptr);
    EXPECT_STREQ(image_text(etc, "fileName"), "local_etc.img");
    // The empty mount point of etc.img is not taken for "/". Unlike the lookup by type, this one
    // prints nothing about the image without a type.
    out = capture_stdout([&] { EXPECT_EQ(find_image_by_mount_point(nand, "yaffs2", "/"), nullptr); });
    EXPECT_EQ(out, "Can not find image description, yaffs2, and mount point, /, from flash target!\n");

    // The squash image has userDefined="y", so asking for "n" must miss. The message names the
    // attribute but not the value that was wanted.
    out = capture_stdout([&] { EXPECT_EQ(find_image_by_type_and_attribute(nand, "squash", "userDefined", "n"), nullptr); });
    EXPECT_EQ(out, "Can not find image description, squash, and attribute, userDefined, from flash target!\n");
    // The two earlier yaffs2 images have no userDefined attribute, and a missing attribute does
    // not match "y".
    TiXmlElement* user = find_image_by_type_and_attribute(nand, "yaffs2", "userDefined", "y");
    ASSERT_NE(user, nullptr);
    EXPECT_STREQ(image_text(user, "fileName"), "user.img");
}

// How a value is read depends on the name of its element: some numbers are hexadecimal even
// without a 0x prefix, offset is decimal, and the hash texts have length limits of their own.
TEST_F(ConfigXmlTest, ImageValuesByKind)
{
    ASSERT_EQ(parse(kFullConfig), 0);
    TiXmlElement* kernel = find_image_by_type(cfg_.target, "linuxKernel");
    TiXmlElement* squash = nullptr;
    capture_stdout([&] { squash = find_image_by_type(cfg_.target, "squash"); });
    uint32_t v = 0;
    EXPECT_EQ(image_number(kernel, "targetAddress", &v), 0);
    // The nand kernel's address is written 80100000, with no prefix, and is still read as
    // hexadecimal. Its version, 1a, is read the same way.
    EXPECT_EQ(v, 0x80100000u);
    EXPECT_EQ(get_image_version(kernel), 0x1au);
    // A missing version reads as 0, so callers can't tell it from a version that is written as 0.
    EXPECT_EQ(get_image_version(squash), 0u);
    // The 5 is a marker: when the element is missing, the call returns -1 and leaves the caller's
    // variable as it was.
    v = 5;
    EXPECT_EQ(image_number(squash, "targetAddress", &v), -1);
    EXPECT_EQ(v, 5u);

    // At 300 bytes the buffer is larger than both limits checked below, 32 for hashValue and 256
    // for zarnsha1_rsa_hashValue, so a cut seen here comes from the limit and not from the buffer.
    char text[300];
    ASSERT_EQ(image_text_copy(squash, "hashValue", text, sizeof text), 0);
    EXPECT_STREQ(text, "0123456789abcdef0123456789abcdef");  // 32 kept
    ASSERT_EQ(image_text_copy(kernel, "zarnsha1_rsa_hashValue", text, sizeof text), 0);
    EXPECT_EQ(strlen(text), 256u);
    // The stored text ends in "tail" after the part that is kept, so finding that word would mean
    // the limit was passed.
    EXPECT_EQ(std::string(text).find("tail"), std::string::npos);
    EXPECT_EQ(image_text_copy(squash, "zarnsha1_rsa_hashValue", text, sizeof text), -1);
    // "res.img" is seven characters, which with the closing null fills these eight bytes exactly.
    // This is the tightest buffer that still takes the whole name.
    char small[8];
    ASSERT_EQ(image_text_copy(squash, "fileName", small, sizeof small), 0);
    EXPECT_STREQ(small, "res.img");

    ConfigDocument nor;
    write_file("configuration.xml", kFullConfig);
    capture_stdout([&] { ASSERT_EQ(parse_configuration(&nor, "configuration.xml", "flash"), 0); });
    struct Case {
        const char* type;
        const char* name;
        uint32_t value;
    };
    // The rows mix values with and without 0x on purpose: maclo 68ab12 and reg5374 a are
    // hexadecimal without a prefix. For offset, 0100 must give 100; hexadecimal would give 256 and
    // octal 64.
    const Case cases[] = {
        {"linuxKernel", "targetAddress", 0x80100000u}, {"jffs2", "sizeBytesMin", 0x200000u},
        {"jffs2", "version", 3u},                      {"bootrom", "machi", 0xe04cu},
        {"bootrom", "maclo", 0x68ab12u},               {"logo", "logotype", 2u},
        {"logo", "offset", 100u},  // decimal, the leading 0 is no octal prefix
        {"logo", "reg5370", 1u},                       {"logo", "reg5374", 0xau},
        {"logo", "reg5378", 0xffu},                    {"logo", "reg537c", 0x7cu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t got = 0;
        // The lookup result goes straight into image_number, so each row depends on its type being
        // present in the flash target of kFullConfig.
        EXPECT_EQ(image_number(find_image_by_type(nor.target, c.type), c.name, &got), 0);
        EXPECT_EQ(got, c.value);
    }
}

// An address or size is a whole number that fits its field: text after the
// digits, or a value past 32 bits where 32 are stored, is refused with a
// line, never cut to what fits.
TEST_F(ConfigXmlTest, NumbersThatAreNoWholeNumberAreRefused)
{
    // Each text is put into both a 32-bit and a 64-bit field, so a row states two results. They
    // differ where the number is well formed but too large for 32 bits.
    struct Case {
        const char* text;
        int result32;  // image_number of targetAddress
        uint32_t value32;
        int result64;  // image_number64 of sizeBytesMin
        uint64_t value64;
    };
    // White space around a number is accepted, but not inside it, as "12 34" shows. 0x180100000
    // needs 33 bits, so only the 64-bit read takes it. -0x7FF00000 would wrap to 0x80100000 in 32
    // bits and look like a proper address, so it is refused there; the 64-bit read turns it into
    // the largest value instead.
    const Case cases[] = {
        {" 0x80100000\n", 0, 0x80100000u, 0, 0x80100000u},
        {"0x180100000", -1, 0, 0, 0x180100000ull},
        {"-0x7FF00000", -1, 0, 0, UINT64_MAX},
        {"0x801junk", -1, 0, -1, 0},
        {"0x", -1, 0, -1, 0},
        {"12 34", -1, 0, -1, 0},
        {"junk", -1, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(parse(std::string("<packageFile><info/><package><nand><image type=\"linuxKernel\"><targetAddress>") +
                        c.text + "</targetAddress><sizeBytesMin>" + c.text +
                        "</sizeBytesMin></image></nand></package></packageFile>"),
                  0);
        TiXmlElement* image = find_image_by_type(cfg_.target, "linuxKernel");
        // Both start at 0, the value expected of a refused read, so a partial result such as 0x801
        // from "0x801junk" would show up.
        uint32_t v32 = 0;
        uint64_t v64 = 0;
        std::string out = capture_stdout([&] {
            EXPECT_EQ(image_number(image, "targetAddress", &v32), c.result32);
            EXPECT_EQ(image_number64(image, "sizeBytesMin", &v64), c.result64);
        });
        EXPECT_EQ(v32, c.value32);
        EXPECT_EQ(v64, c.value64);
        if (c.result32 != 0) {
            EXPECT_NE(out.find("ERROR: targetAddress"), std::string::npos) << out;
        }
    }
}

// The size comes from the yaffs2 image with userDefined="y": its sizeBytesMin is rounded up to
// whole erase blocks and raised to at least 0x180000. A result of 0 means that there is no such
// image.
TEST_F(ConfigXmlTest, UserPartitionSize)
{
    struct Case {
        const char* images;
        uint32_t size;
    };
    // With blocks of 0x20000, 0x190001 is a little over 12.5 blocks and becomes 13, or 0x1a0000.
    // 0x100000 is below the minimum and becomes 0x180000. sizeBytesMin follows the C prefixes, so
    // 4194304 and octal 020000000 both give 0x400000. Rounding 0xFFFFFFFF up gives 0x100000000,
    // whose low 32 bits are 0, the answer for no user partition; the result therefore stays at
    // 0xFFFFFFFF.
    const Case cases[] = {
        {R"(<image type="yaffs2" userDefined="y"/>)", 0x180000},
        {R"(<image type="yaffs2" userDefined="y"><sizeBytesMin>0x190001</sizeBytesMin></image>)", 0x1a0000},
        {R"(<image type="yaffs2" userDefined="y"><sizeBytesMin>0x100000</sizeBytesMin></image>)", 0x180000},
        {R"(<image type="yaffs2" userDefined="y"><sizeBytesMin>4194304</sizeBytesMin></image>)", 0x400000},
        {R"(<image type="yaffs2" userDefined="y"><sizeBytesMin>020000000</sizeBytesMin></image>)", 0x400000},
        // Requests that round past 32 bits stay past any flash, never 0.
        {R"(<image type="yaffs2" userDefined="y"><sizeBytesMin>0xFFFFFFFF</sizeBytesMin></image>)", 0xFFFFFFFF},
        {R"(<image type="yaffs2" userDefined="y"><sizeBytesMin>0x100000000</sizeBytesMin></image>)", 0xFFFFFFFF},
        {R"(<image type="yaffs2" userDefined="y"><sizeBytesMin>-1</sizeBytesMin></image>)", 0xFFFFFFFF},
        {R"(<image type="yaffs2"/><image type="squash" userDefined="y"/>)", 0},
        {R"(<image type="yaffs2" userDefined="n"/><image type="yaffs2" userDefined="y"><sizeBytesMin>0x400000</sizeBytesMin></image>)",
         0x400000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.images);
        ASSERT_EQ(parse(std::string("<packageFile><info/><package><nand>") + c.images + "</nand></package></packageFile>"), 0);
        uint32_t size = 0;
        std::string out = capture_stdout([&] { size = get_user_partition_size(cfg_.target, 0x20000); });
        EXPECT_EQ(size, c.size);
        if (c.size != 0) {
            EXPECT_NE(out.find("size=0x"), std::string::npos);
        }
    }
    std::string out = capture_stdout([&] { get_user_partition_size(cfg_.target, 0x20000); });
    ASSERT_EQ(parse(R"(<packageFile><info/><package><nand><image type="yaffs2" userDefined="y"/></nand></package></packageFile>)"), 0);
    out = capture_stdout([&] { get_user_partition_size(cfg_.target, 0x20000); });
    // A missing sizeBytesMin is only a notice: the minimum size is used and printed after it.
    EXPECT_EQ(out, "Can not find yaffs2 sizeBytesMin!\nsize=0x180000\n");
}

// Only 1, 2 and 4 have a mount point. The value 3, though it is 1 and 2 added together, has none,
// and such values give an empty string rather than null.
TEST_F(ConfigXmlTest, MountPointsOfUserPartitionKinds)
{
    EXPECT_STREQ(user_partition_mount_point(1), "/");
    EXPECT_STREQ(user_partition_mount_point(2), "/usr/local/Resource");
    EXPECT_STREQ(user_partition_mount_point(4), "/usr/local/etc");
    EXPECT_STREQ(user_partition_mount_point(3), "");
    EXPECT_STREQ(user_partition_mount_point(0), "");
}

// Each failure returns the same -22, so the printed line and g_error_text are what tell the causes
// apart. The two texts can differ for one cause, and each row checks both.
TEST_F(ConfigXmlTest, BrokenDocumentsFailWithTheirMessages)
{
    struct Case {
        std::string xml;
        const char* printed;
        const char* error_text;
    };
    // The info row gives only the start of its line, up to the bracket, because the rest is not
    // compared. The last row has a valid package, but for the other target.
    const Case cases[] = {
        {"<packageFile><info></packageFile", "Can not load configuration document, configuration.xml!\n",
         "Can not load configuration document, configuration.xml!"},
        {"<other><info/></other>", "Can not find packageFile element!\n", "packageFile desc error!"},
        {"<packageFile><package><nand/></package></packageFile>", "ERROR: can not find info section. (",
         "Config info section not found!"},
        {"<packageFile><info/><package><flash/></package></packageFile>", "Can not find package for nand target!\n",
         "No nand package in the configuration!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // A new document for each row, so nothing loaded by an earlier row can make a broken one
        // look usable.
        ConfigDocument fresh;
        write_file("configuration.xml", c.xml);
        int r = 0;
        out_ = capture_stdout([&] { r = parse_configuration(&fresh, "configuration.xml", "nand"); });
        EXPECT_EQ(r, -22);
        EXPECT_TRUE(printed(c.printed)) << out_;
        EXPECT_STREQ(g_error_text, c.error_text);
    }
    ConfigDocument none;
    capture_stdout([&] { EXPECT_EQ(parse_configuration(&none, "absent.xml", "nand"), -22); });
}

// The first package has only a flash element, so the search must go on past it. The image child
// exists only in the second package, which proves where the target came from.
TEST_F(ConfigXmlTest, TheSecondPackageIsUsedWhenOnlyItHasTheTarget)
{
    ASSERT_EQ(parse("<packageFile><info/><package><flash/></package><package><nand><image type=\"factory\"/></nand>"
                    "</package></packageFile>"),
              0);
    EXPECT_NE(cfg_.target->FirstChildElement("image"), nullptr);
}

// Here the description comes out of a package archive: load_configuration first extracts it with
// tar, together with the extra files named by the caller, and then parses it for the target.
TEST_F(ConfigXmlTest, LoadsFromAPackage)
{
    write_file("config.src", kFullConfig);
    write_file("nandwrite.src", "#!/bin/sh\n");
    make_package("pkg.lzma", true, "config.src", "nandwrite=nandwrite.src");
    g_use_lzma = 1;
    const char* extra[] = {"nandwrite"};
    std::string out = capture_stdout([&] {
        EXPECT_EQ(load_configuration(&cfg_, CONFIG_FILE, "pkg.lzma", nullptr, "nand", extra, 1,
                                     "Can not extract configuration file, nandwrite and flasherase!"),
                  0);
    });
    EXPECT_NE(out.find("Extract XML configuration file, configuration.xml, from pkg.lzma...\n"), std::string::npos);
    // The extra name is added to the same tar command, so one run extracts both files.
    EXPECT_NE(out.find("command: tar -axf pkg.lzma configuration.xml nandwrite\n"), std::string::npos);
    EXPECT_TRUE(exists("nandwrite"));
    EXPECT_STREQ(cfg_.target->Value(), "nand");

    // The package holds no CONFIG_B_FILE, so extraction fails before anything is parsed. The line
    // printed is the message the caller passed in, and the result is the usual -22.
    ConfigDocument b;
    out = capture_stdout([&] {
        EXPECT_EQ(load_configuration(&b, CONFIG_B_FILE, "pkg.lzma", nullptr, "flash", nullptr, 0,
                                     "Can not extract configuration file!"),
                  -22);
    });
    EXPECT_NE(out.find("Can not extract configuration file!\n"), std::string::npos);
}

// Adds nothing to the fixture; its tests use parse() and cfg_ as they are and are listed by gtest
// as a suite of their own.
class CardReaderOptionTest : public ConfigXmlTest {};

// This option acts on the hardware as well as returning a result, so the test watches register 6
// of the simulated chip. Both 1 and the unknown 2 return 1; only the output and the register show
// whether the chip was changed.
TEST_F(CardReaderOptionTest, ValueOneSwitchesAutoDelinkOn)
{
    sim::CardReaderChip& chip = sim::CardReaderChip::get();
    ASSERT_EQ(chip.install("sda", "1-1.3"), 0);
    chip.set_config(6, 0x13);
    ASSERT_EQ(parse("<packageFile><info/><installerAP><install_cardreader>1</install_cardreader></installerAP>"
                    "<package><nand/></package></packageFile>"),
              0);
    std::string out = capture_stdout([&] { EXPECT_EQ(checkinstallcardreader(cfg_.package_file), 1); });
    EXPECT_NE(out.find("Auto-delink disabled"), std::string::npos);
    // Only bit 0x10 is cleared: 0x13 becomes 0x03, and the two low bits keep their values.
    EXPECT_EQ(chip.config(6), 0x03);

    ASSERT_EQ(parse("<packageFile><info/><installerAP><install_cardreader>2</install_cardreader></installerAP>"
                    "<package><nand/></package></packageFile>"),
              0);
    // The first call left 0x03 behind, so the register is set back; otherwise an unwanted clearing
    // of the bit would go unnoticed.
    chip.set_config(6, 0x13);
    out = capture_stdout([&] { EXPECT_EQ(checkinstallcardreader(cfg_.package_file), 1); });
    EXPECT_EQ(out, "Unsupported card reader type, 2!\n");
    EXPECT_EQ(chip.config(6), 0x13);
}

}  // namespace

}  // namespace config_xml_test
