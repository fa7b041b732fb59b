// Install dispatch by flash type.
#include <gtest/gtest.h>

#include "installer/flash_target.h"
#include "installer/install_dispatch.h"
#include "sim/mtd_flash.h"
#include "tests/installer/installer_fixture.h"

class DispatchTest : public InstallerTest {};

TEST_F(DispatchTest, UnsupportedFlashTypeNamesIt)
{
    sim::BoardProfile p = sim::BoardProfile::nand();
    p.mtd[0].type = 1;
    ASSERT_EQ(sim::MtdFlash::get().install(p), 0);
    EXPECT_EQ(update_xml("pkg.img", nullptr, nullptr, 0), -22);
    EXPECT_STREQ(g_error_text, "Err: flash type(1) not supported!");
}

TEST_F(DispatchTest, NoTargetGivesOne)
{
    EXPECT_EQ(update_xml("pkg.img", nullptr, nullptr, 0), 1);
    EXPECT_STREQ(g_error_text, "Target device not found!");
}

TEST_F(DispatchTest, MeminfoFailureIsReported)
{
    ASSERT_EQ(sim::MtdFlash::get().install(sim::BoardProfile::nand()), 0);
    sim::MtdFlash::get().fail_request(MEMGETINFO_REQUEST, EIO);
    EXPECT_EQ(update_xml("pkg.img", nullptr, nullptr, 0), -22);
    sim::MtdFlash::get().clear_faults();
    EXPECT_STREQ(g_error_text, "Get meminfo from /dev/mtddisc error!");
}
