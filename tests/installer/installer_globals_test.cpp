#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "installer/installer_globals.h"

#include "tests/common/console_capture.h"

namespace installer_globals_test {

namespace {

// The globals as the program starts, taken before main (they need no
// initialisation code of their own): the tests before this one may have
// changed them since.
struct StartValues {
    int32_t install_state;
    char error_text, block_path, char_path;
    int32_t use_lzma, in_nand;
    uint32_t nand_offset, package_size;
};
const StartValues kAtStart = {g_install_state.load(), g_error_text[0], g_mtd_block_path[0], g_mtd_char_path[0],
                              g_use_lzma,               g_package_in_nand, g_package_nand_offset, g_package_size};

}  // namespace

TEST(InstallerGlobals, StartZero)
{
    EXPECT_EQ(kAtStart.install_state, 0);
    EXPECT_EQ(kAtStart.error_text, '\0');
    EXPECT_EQ(kAtStart.block_path, '\0');
    EXPECT_EQ(kAtStart.char_path, '\0');
    EXPECT_EQ(kAtStart.use_lzma, 0);
    EXPECT_EQ(kAtStart.in_nand, 0);
    EXPECT_EQ(kAtStart.nand_offset, 0u);
    EXPECT_EQ(kAtStart.package_size, 0u);
}

TEST(InstallerGlobals, ErrorTextIsCutTo127Characters)
{
    std::string longer(200, 'x');
    set_error_text("%s", longer.c_str());
    EXPECT_EQ(strlen(g_error_text), 127u);
    EXPECT_EQ(g_error_text[127], '\0');

    set_error_text("Open %s error!", "/dev/mtdblock1");
    EXPECT_STREQ(g_error_text, "Open /dev/mtdblock1 error!");
}

// One statement says a failure: its console line as printed, its error
// text (cut like set_error_text's), and the failure as the result.
TEST(InstallerGlobals, InstallErrorPrintsSetsTheTextAndFails)
{
    ConsoleCapture console;
    int r = install_error("ERROR: open %s error.(%s)\n", "/dev/mtd1", "No such device")
                .text("Open %s error!", "/dev/mtd1");
    EXPECT_EQ(console.End(), "ERROR: open /dev/mtd1 error.(No such device)\n");
    EXPECT_EQ(r, INSTALL_FAIL);
    EXPECT_STREQ(g_error_text, "Open /dev/mtd1 error!");

    std::string longer(200, 'y');
    EXPECT_EQ(Printed([&] { EXPECT_EQ(install_error().text("%s", longer.c_str()), INSTALL_FAIL); }), "");
    EXPECT_EQ(strlen(g_error_text), 127u);
}

}  // namespace installer_globals_test
