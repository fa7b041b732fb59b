// A simulated board in a temporary board root, a temporary working folder
// as the current directory, and the installer globals at their start values.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "installer/installer_globals.h"
#include "installer/installer_main.h"
#include "sim/board.h"
#include "tests/common/board_fixture.h"
#include "tests/common/host_file.h"

// The source tree, from this file's path as the compiler was given it
// (possibly relative to the build folder), resolved at start-up, before any
// test changes the current directory.
inline const std::filesystem::path kInstallerTestSourceTree =
    std::filesystem::absolute(std::filesystem::path(__FILE__)).parent_path().parent_path().parent_path();

class InstallerTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        char root[] = "/tmp/ombrelt-board.XXXXXX";
        char work[] = "/tmp/ombrelt-work.XXXXXX";
        ASSERT_NE(mkdtemp(root), nullptr);
        ASSERT_NE(mkdtemp(work), nullptr);
        root_ = root;
        work_ = work;
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(work_);
        setenv("BOARD_ROOT", root, 1);
        old_path_ = getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin";
        // The board's tar and unlzma come first, as on the board.
        setenv("PATH", (tools_dir() + "/board-bin:" + old_path_).c_str(), 1);
        reset_globals();
    }

    void TearDown() override
    {
        std::filesystem::current_path(old_cwd_);
        setenv("PATH", old_path_.c_str(), 1);
        unsetenv("BOARD_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        std::filesystem::remove_all(work_, ec);
        BoardTest::TearDown();
    }

    static void reset_globals()
    {
        g_install_state = 0;
        g_error_text[0] = '\0';
        g_mtd_block_path[0] = '\0';
        g_mtd_char_path[0] = '\0';
        g_use_lzma = 0;
        g_package_in_nand = 0;
        g_package_nand_offset = 0;
        g_package_size = 0;
    }

    static std::string tools_dir()
    {
        return (kInstallerTestSourceTree / "sim/tools").string();
    }

    // Host path of a board path.
    std::string host(const std::string& board_path) const { return root_ + board_path; }

    static void write_file(const std::string& path, const std::string& text)
    {
        std::filesystem::path parent = std::filesystem::path(path).parent_path();
        if (!parent.empty())
            std::filesystem::create_directories(parent);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    static std::string read_file(const std::string& path)
    {
        return host_file::Text(path);
    }

    static bool exists(const std::string& path) { return std::filesystem::exists(path); }

    // Builds a package in the working folder with the sim package builder.
    // `members` are "NAME=FILE" words, already quoted for the shell.
    static void make_package(const std::string& out, bool lzma, const std::string& config_file,
                             const std::string& members)
    {
        std::string cmd = "'" + tools_dir() + "/mkpackage' " + (lzma ? "-z " : "") + "'" + out + "' '" +
                          config_file + "' " + members;
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    }

    std::string root_;
    std::string work_;
    std::filesystem::path old_cwd_;
    std::string old_path_;
};

// Captures standard output (also of commands the code runs) around `fn`.
template <class Fn>
std::string capture_stdout(Fn fn)
{
    fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The installer's main flow with these words as its command line.
inline int run_installer_args(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return run_installer(int(args.size()), argv.data());
}
