/*
 * Checks how parse_project_config turns the #define lines of a header into the global
 * PROJECT_CONFIG record, and how its two token helpers split a line. The fixture writes a test's
 * text to a header in a temporary directory, parses it and keeps the console output for
 * comparison. PROJECT_CONFIG is shared by the whole process and the fixture does not reset it, so
 * the tests rely on the parser clearing old values itself. The custom text is the exception: it
 * outlives a later parse.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "installer/bootcode/project_config.h"

#include "tests/common/console_capture.h"

namespace bootcode_project_config_test {

namespace {

class ProjectConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/project_config.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/project_config.h";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    int parse(const std::string& text)
    {
        FILE* f = fopen(path_.c_str(), "w");
        fputs(text.c_str(), f);
        fclose(f);
        ConsoleCapture console;
        int r = parse_project_config(path_.c_str());
        out_ = console.End();
        return r;
    }

    static bool all_zero()
    {
        PROJECT_CONFIG_RECORD zero;
        memset(&zero, 0, sizeof zero);
        // The text pointer survives a later parse, so it is copied into the reference to leave it
        // out of the comparison. memcmp also covers padding, hence the memset.
        zero.custom_value = PROJECT_CONFIG.custom_value;
        return memcmp(&zero, &PROJECT_CONFIG, sizeof zero) == 0;
    }

    std::string dir_, path_, out_;
};

TEST_F(ProjectConfigTest, NoRecognisedLineGivesZeros)
{
    // An indented directive or a second space after #define goes unrecognised, and a MAC macro
    // without a value is passed over without an error.
    for (const char* text : {"", "/* board */\n#define OTHER 1\n\n  #define Param_MAC_hi 0x1\n#undef Logo_Offset\n",
                             "#define  Logo_Source_FLASH\n", "#define Param_MAC_hi\n"}) {
        EXPECT_EQ(parse(text), 0) << text;
        EXPECT_TRUE(all_zero()) << text;
    }
}

TEST_F(ProjectConfigTest, RecognisedLines)
{
    // MAC and register values are read as hex with or without a prefix, so 1F gives 31; offsets
    // are decimal, so 0x10 stops at the x and gives 0. An oversized offset clamps to INT32_MAX,
    // while an oversized register value keeps its low 32 bits. Flags go by presence:
    // Board_USB_Driver_Enabled 0 still stores 1, and Logo_Source_FLASH_X matches by its prefix.
    const struct {
        const char* line;
        const void* field;
        int64_t value;
        int width;  // bytes
    } cases[] = {
        {"#define Param_MAC_hi 0x1F\n", &PROJECT_CONFIG.mac_hi, 31, 4},
        {"#define Param_MAC_hi 1F\n", &PROJECT_CONFIG.mac_hi, 31, 4},
        {"#define Param_MAC_hi\t0X1F\n", &PROJECT_CONFIG.mac_hi, 31, 4},
        {"#define Param_MAC_lo 0xDEADbeefU\n", &PROJECT_CONFIG.mac_lo, 0xDEADBEEF, 4},
        {"#define Rescue_Source_USB\n", &PROJECT_CONFIG.rescue_source_usb, 1, 1},
        {"#define Board_USB_Driver_Enabled 0\n", &PROJECT_CONFIG.board_usb_driver_enabled, 1, 1},
        {"#define Logo3_Offset 120\n", &PROJECT_CONFIG.logo1_4[2].offset, 120, 4},
        {"#define Logo3_Offset 0x10\n", &PROJECT_CONFIG.logo1_4[2].offset, 0, 4},
        {"#define Logo_Offset -7\n", &PROJECT_CONFIG.logo1_4[0].offset, -7, 4},
        {"#define Logo6_Offset 99999999999\n", &PROJECT_CONFIG.logo5_8[1].offset, INT32_MAX, 4},
        {"#define Logo_Source_FLASH_X\n", &PROJECT_CONFIG.logo1_4[0].source_flash, 1, 1},
        {"#define Logo8_Source_FLASH\n", &PROJECT_CONFIG.logo5_8[3].source_flash, 1, 1},
        {"#define Logo4_Type_1080p60\n", &PROJECT_CONFIG.logo1_4[3].type, 3, 1},
        {"#define Logo5_Type_1080p50\n", &PROJECT_CONFIG.logo5_8[0].type, 2, 1},
        {"#define Logo8_Reg537c 0x123456789\n", &PROJECT_CONFIG.logo5_8[3].reg537c, 0x23456789, 4},
        {"#define Logo_Reg5370 (0x12)\n", &PROJECT_CONFIG.logo1_4[0].reg5370, 0, 4},
        {"#define Logo2_Reg5374 0xab)\n", &PROJECT_CONFIG.logo1_4[1].reg5374, 0xAB, 4},
        {"#define Logo7_Reg5378 77L\n", &PROJECT_CONFIG.logo5_8[2].reg5378, 0x77, 4},
        {"#define custom_value \"model-7\"\n", &PROJECT_CONFIG.custom_value_present, 1, 1},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(parse(c.line), 0) << c.line;
        int64_t v = 0;
        // Offsets need the signed read: -7 taken as uint32_t would widen to 4294967289. A negative
        // case for another logo's offset has to be added to this list.
        if (c.width == 1)
            v = *static_cast<const uint8_t*>(c.field);
        else if (c.field == &PROJECT_CONFIG.logo1_4[2].offset || c.field == &PROJECT_CONFIG.logo1_4[0].offset ||
                 c.field == &PROJECT_CONFIG.logo5_8[1].offset)
            v = *static_cast<const int32_t*>(c.field);
        else
            v = *static_cast<const uint32_t*>(c.field);
        EXPECT_EQ(v, c.value) << c.line;
    }
    EXPECT_STREQ(PROJECT_CONFIG.custom_value, "model-7");
}

TEST_F(ProjectConfigTest, LaterLinesWinAndEachParseStartsAfresh)
{
    ASSERT_EQ(parse("#define Logo2_Type_PAL\n#define Logo2_Type_NTSC\n#define Param_MAC_lo 1\n#define Param_MAC_lo 2\n"
                    "#define Logo2_Source_FLASH\n#define custom_value abc\n"),
              0);
    // PAL stores 1 and NTSC 0, so this 0 shows the second line replacing the first.
    EXPECT_EQ(PROJECT_CONFIG.logo1_4[1].type, 0);
    EXPECT_EQ(PROJECT_CONFIG.logo1_4[1].source_flash, 1);
    EXPECT_EQ(PROJECT_CONFIG.mac_lo, 2u);
    EXPECT_STREQ(PROJECT_CONFIG.custom_value, "abc\n");  // an unquoted value keeps the newline

    ASSERT_EQ(parse("#define Logo2_Type_PAL\n"), 0);
    EXPECT_EQ(PROJECT_CONFIG.logo1_4[1].type, 1);
    EXPECT_EQ(PROJECT_CONFIG.logo1_4[1].source_flash, 0);
    EXPECT_EQ(PROJECT_CONFIG.mac_lo, 0u);
    EXPECT_EQ(PROJECT_CONFIG.custom_value_present, 0);
    EXPECT_STREQ(PROJECT_CONFIG.custom_value, "abc\n");  // the text stays for the run
}

TEST_F(ProjectConfigTest, CustomValueWithoutTextFails)
{
    EXPECT_EQ(parse("#define Param_MAC_hi 0x5\n#define custom_value\n#define Param_MAC_lo 0x6\n"), -1);
    EXPECT_EQ(out_, "fail to parse \"#define custom_value\n\"\n");
    // Parsing stops at the bad line: the value before it stays, the one after it is not read, and
    // the presence flag is set although no text was found.
    EXPECT_EQ(PROJECT_CONFIG.mac_hi, 5u);
    EXPECT_EQ(PROJECT_CONFIG.mac_lo, 0u);
    EXPECT_EQ(PROJECT_CONFIG.custom_value_present, 1);
}

TEST_F(ProjectConfigTest, MissingFile)
{
    std::string missing = dir_ + "/none.h";
    EXPECT_EQ(Printed([&] { EXPECT_EQ(parse_project_config(missing.c_str()), -1); }), "load " + missing + " failed!\n");
    EXPECT_TRUE(all_zero());
}

// The definitions come from a regular file only: a link to one is not
// followed, and a FIFO in its place neither blocks the read nor gives values.
TEST_F(ProjectConfigTest, NoRegularFileIsNoFile)
{
    // Leaves a non-zero record, so the checks below show that a failed load clears it. It also
    // gives the link a valid target, which would parse if the link were followed.
    parse("#define Param_MAC_hi 0x5\n");
    const std::string link = dir_ + "/link.h", fifo = dir_ + "/fifo.h";
    std::filesystem::create_symlink(path_, link);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {link, fifo}) {
        EXPECT_EQ(Printed([&] { EXPECT_EQ(parse_project_config(path.c_str()), -1) << path; }),
                  "load " + path + " failed!\n");
        EXPECT_TRUE(all_zero()) << path;
    }
}

TEST_F(ProjectConfigTest, LongLinesArriveInPieces)
{
    // The 14 leading characters and 1009 letters make 1023, as many as a 1024-byte buffer holds
    // besides its terminator. The rest then arrives as a line of its own, and its directive
    // counts.
    std::string text = "#define OTHER " + std::string(1023 - 14, 'a') + "#define Param_MAC_hi 0x9\n";
    ASSERT_EQ(parse(text), 0);
    EXPECT_EQ(PROJECT_CONFIG.mac_hi, 9u);
}

TEST(ProjectConfigTokens, IntValue)
{
    int32_t v = 42;
    EXPECT_EQ(parse_int_value("#define X", &v, 10), -1);
    EXPECT_EQ(parse_int_value("#define X 12", &v, 8), -1);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(parse_int_value("#define\tX \t 12\n", &v, 10), 0);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(parse_int_value("#define X ff", &v, 16), 0);
    EXPECT_EQ(v, 255);
}

TEST(ProjectConfigTokens, StringValueSplitsInPlace)
{
    char line[] = "#define custom_value \"two words\"\n";
    char* t = parse_string_value(line);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "two");
    // The token points into the caller's line: "#define " takes 8 characters, the name 12, then a
    // space and the opening quote, which gives index 22.
    EXPECT_EQ(t, line + 22);
    char none[] = "#define \"custom_value\"";
    EXPECT_EQ(parse_string_value(none), nullptr);
}

}  // namespace

}  // namespace bootcode_project_config_test
