// A simulated board in a temporary board root, a temporary working folder
// as the current directory, and the installer globals at their start values.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "installer/installer_globals.h"
#include "installer/installer_main.h"
#include "sim/board/board.h"
#include "tests/common/board_fixture.h"
#include "tests/common/host_file.h"
#include "tests/common/console_capture.h"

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
        g_download_timeout_s = DOWNLOAD_TIMEOUT_S;
        g_download_tries = DOWNLOAD_TRIES;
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

// One member of a hand-made ustar archive.
struct TarEntry {
    std::string name;
    char type;  // '0' file, '2' symlink, '1' hard link, '5' folder, '6' FIFO
    std::string data_or_link;
    // The size the header declares (0: that of the data); the data written
    // is the data as it stands, so a larger size leaves the archive cut.
    uint64_t declared = 0;
    unsigned mode = 0;  // the header's mode word (0: 0755 for folders, 0644 else)
};

// The archive of `entries`; with `end` its two zero blocks follow.
inline std::string tar_of(const std::vector<TarEntry>& entries, bool end = true)
{
    std::string out;
    for (const TarEntry& e : entries) {
        char h[512] = {};
        snprintf(h, 100, "%s", e.name.c_str());
        // The mode field holds seven octal digits.
        snprintf(h + 100, 8, "%07o", (e.mode != 0 ? e.mode : e.type == '5' ? 0755u : 0644u) & 07777777u);
        snprintf(h + 108, 8, "%07o", 0);
        snprintf(h + 116, 8, "%07o", 0);
        // Files and pax headers carry data.
        const size_t size = e.type == '0' || e.type == 'x' ? e.data_or_link.size() : 0;
        const uint64_t declared = e.declared != 0 ? e.declared : size;
        if (declared < (1ull << 33)) {
            snprintf(h + 124, 12, "%011llo", static_cast<unsigned long long>(declared));
        } else {
            // GNU tar's base-256 form.
            h[124] = '\x80';
            for (int i = 0; i < 8; ++i)
                h[135 - i] = static_cast<char>(declared >> (8 * i));
        }
        snprintf(h + 136, 12, "%011o", 0);
        h[156] = e.type;
        if (e.type == '1' || e.type == '2')
            snprintf(h + 157, 100, "%s", e.data_or_link.c_str());
        memcpy(h + 257, "ustar", 6);
        memcpy(h + 263, "00", 2);
        memset(h + 148, ' ', 8);
        unsigned sum = 0;
        for (unsigned char c : h)
            sum += c;
        snprintf(h + 148, 8, "%06o", sum);
        out.append(h, 512);
        if (size > 0) {
            out += e.data_or_link;
            out.append((512 - size % 512) % 512, '\0');
        }
    }
    if (end)
        out.append(1024, '\0');
    return out;
}

// Captures standard output (also of commands the code runs) around `fn`.
template <class Fn>
std::string capture_stdout(Fn fn)
{
    return Printed(fn);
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
