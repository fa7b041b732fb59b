// The installer program's flow: command line, the checks before any board
// access, the console messages and the reboot by the watchdog.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "installer/installer_main.h"
#include "sim/storage/mtd_flash.h"
#include "sim/board/soc_models.h"
#include "tests/installer/installer_fixture.h"

namespace main_flow_test {

class MainFlowTest : public InstallerTest {
protected:
    void nand_board() { ASSERT_EQ(sim::MtdFlash::get().install(sim::BoardProfile::nand()), 0); }
};

TEST_F(MainFlowTest, UsageErrorsEndWithStatusOne)
{
    EXPECT_EXIT(print_usage("ombrelt"), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(run_installer_args({"/sbin/ombrelt", "-x", "pkg.img"}), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(run_installer_args({"/sbin/ombrelt", "-o", "UPGR____"}), testing::ExitedWithCode(1),
                "Can not find package file!");
    EXPECT_EXIT(run_installer_args({"/sbin/ombrelt", "-t"}), testing::ExitedWithCode(1), "");
}

TEST_F(MainFlowTest, NoTargetDeviceGivesOne)
{
    EXPECT_EQ(run_installer_args({"ombrelt", "pkg.img"}), 1);
    EXPECT_STREQ(g_error_text, "Target device not found!");
}

// Each run reads its own command line afresh, whatever an earlier run left
// in the option scanner (here: the end of its last option word, changed
// since).
TEST_F(MainFlowTest, EachRunReadsItsCommandLineAfresh)
{
    auto two_runs = [] {
        char program[] = "ombrelt", flag[4] = "-n", package[] = "pkg.img";
        char* first[] = {program, flag, package, nullptr};
        run_installer(3, first);
        flag[2] = 'K';
        g_package_in_nand = 0;
        int r = run_installer_args({"ombrelt", "pkg.img"});
        exit(r == 1 && g_package_in_nand == 0 ? 0 : 2);
    };
    EXPECT_EXIT(two_runs(), testing::ExitedWithCode(0), "");
}

TEST_F(MainFlowTest, MissingLocalPackageFailsBeforeThePlatform)
{
    nand_board();
    pli_close();
    regs().clear_log();
    EXPECT_EQ(run_installer_args({"ombrelt", work_ + "/none.img"}), -22);
    EXPECT_TRUE(regs().log().empty());
}

TEST_F(MainFlowTest, FailedPlatformInitStopsBeforeAnyRegisterAccess)
{
    nand_board();
    write_file(work_ + "/pkg.img", "package");
    pli_close();
    board().auth().refuse_registration(true);
    regs().clear_log();
    EXPECT_EQ(run_installer_args({"ombrelt", "-z", "lzma", work_ + "/pkg.img"}), -22);
    EXPECT_TRUE(regs().log().empty());
    EXPECT_EQ(g_install_state, -1);
    EXPECT_NE(g_error_text[0], '\0');
    EXPECT_EQ(g_use_lzma, 0);  // "lzma" alone does not select lzma
    board().auth().refuse_registration(false);
}

TEST_F(MainFlowTest, StoredPackageReadsItsSizeWordBeforeTheOffset)
{
    nand_board();
    // Size word 0x1234 at 0x19ff000, for a package at 0x1a00000.
    std::string size_word("\x34\x12\0\0", 4);
    {
        std::fstream f(host("/dev/mtdblockdisc"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0x19ff000);
        f.write(size_word.data(), 4);
    }
    pli_close();
    board().auth().refuse_registration(true);  // stop right after the package check
    std::string out = capture_stdout([&] { EXPECT_EQ(run_installer_args({"ombrelt", "-n", "1a00000"}), -22); });
    board().auth().refuse_registration(false);
    EXPECT_EQ(g_package_nand_offset, 0x1a00000u);
    EXPECT_EQ(g_package_size, 0x1234u);
    EXPECT_NE(out.find("ImageFileInNandOffset : 0x1a00000"), std::string::npos);
    // The test extraction of a zero-filled flash fails: taken as lzma.
    EXPECT_EQ(g_use_lzma, 1);
}

TEST_F(MainFlowTest, ConsoleMessageIsTwentyBytesAndCrLf)
{
    board().uart().set_echo(false);
    board().uart().clear();
    char failure[CONSOLE_MESSAGE_SIZE] = "Install fail !";
    uart_send_message(failure);
    EXPECT_EQ(board().uart().output(), std::string(failure, CONSOLE_MESSAGE_SIZE) + "\r\n");
    board().uart().set_echo(true);
}

TEST_F(MainFlowTest, RebootWritesTheWatchdogInOrder)
{
    auto reboot = [] {
        regs().clear_log();
        board().watchdog().on_reset([] {
            std::vector<uint32_t> order;
            for (const sim::RegAccess& a : regs().log())
                if (a.kind == sim::RegAccess::Write)
                    order.push_back(a.addr);
            bool ok = order == std::vector<uint32_t>{WATCHDOG_CLEAR, WATCHDOG_OVERFLOW, WATCHDOG_CONTROL} &&
                      regs().writes_of(WATCHDOG_OVERFLOW).at(0).value == WATCHDOG_OVERFLOW_VALUE;
            fflush(stdout);
            _exit(ok ? sim::kBoardResetStatus : 3);
        });
        reboot_board(pli_getMilliseconds());
    };
    EXPECT_EXIT(reboot(), testing::ExitedWithCode(sim::kBoardResetStatus), "");
}

}  // namespace main_flow_test
