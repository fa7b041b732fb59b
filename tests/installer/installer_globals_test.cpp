#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "installer/installer_globals.h"

TEST(InstallerGlobals, StartZero)
{
    EXPECT_EQ(g_install_state, 0);
    EXPECT_EQ(g_error_text[0], '\0');
    EXPECT_EQ(g_use_lzma, 0);
    EXPECT_EQ(g_package_in_nand, 0);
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
