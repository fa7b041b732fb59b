// A board whose disks are folders of a fresh temporary board root, with the
// storage model reset. Every test must close what it opens: the fixture
// checks at the end that all rows of the open-file table are free again.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "filestore/file_db.h"
#include "filestore/gfile_array.h"
#include "sim/board/board.h"
#include "sim/storage/storage_model.h"
#include "tests/common/console_capture.h"

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::Board::get().reset();
        char tmpl[] = "/tmp/filestore-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("BOARD_ROOT", root_.c_str(), 1);
        make_dir("/mnt/hdd");
    }

    void TearDown() override
    {
        expect_rows_free();
        unsetenv("BOARD_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        sim::Board::get().reset();
    }

    static sim::StorageModel& storage() { return sim::StorageModel::get(); }

    // The disk under `prefix` answers statfs with `type`.
    static void set_fs(const std::string& prefix, long type, int64_t free_blocks = -1, int64_t block_size = -1)
    {
        sim::StatfsAnswer a;
        a.type = type;
        a.free_blocks = free_blocks;
        a.block_size = block_size;
        storage().set_statfs(prefix, a);
    }

    std::string host(const std::string& board_path) const { return root_ + board_path; }

    void make_dir(const std::string& board_path) const
    {
        std::filesystem::create_directories(host(board_path));
    }

    void put_file(const std::string& board_path, const std::string& data) const
    {
        std::ofstream(host(board_path), std::ios::binary) << data;
    }

    std::string get_file(const std::string& board_path) const
    {
        std::ifstream in(host(board_path), std::ios::binary | std::ios::ate);
        if (!in)
            return std::string();
        std::string out(size_t(in.tellg()), '\0');
        in.seekg(0);
        in.read(&out[0], std::streamsize(out.size()));
        out.resize(size_t(in.gcount()));
        return out;
    }

    bool exists(const std::string& board_path) const
    {
        struct stat st;
        return stat(host(board_path).c_str(), &st) == 0;
    }

    int64_t size_of(const std::string& board_path) const
    {
        struct stat st;
        return stat(host(board_path).c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
    }

    mode_t mode_of(const std::string& board_path) const
    {
        struct stat st;
        return stat(host(board_path).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }

    static std::string part(const std::string& name, int k, const std::string& ext = ".ts")
    {
        char buf[16];
        snprintf(buf, sizeof buf, "_R%02d", k);
        return name + buf + ext;
    }

    // What `fn` prints on the console. While the output goes nowhere (in a
    // child process of start_child, or silenced) nothing is captured: a
    // capture that a crash point ends would leave its temporary file
    // behind.
    static std::string console(const std::function<void()>& fn)
    {
        if (uncaptured()) {
            fn();
            return std::string();
        }
        return Printed(fn);
    }

    static std::string random_bytes(size_t n, unsigned seed)
    {
        std::mt19937 gen(seed);
        std::string s(n, '\0');
        for (char& c : s)
            c = char(gen() & 0xff);
        return s;
    }

    // Equal byte strings, reported by size and first difference.
    static ::testing::AssertionResult Same(const std::string& got, const std::string& want)
    {
        if (got == want)
            return ::testing::AssertionSuccess();
        size_t i = 0;
        while (i < got.size() && i < want.size() && got[i] == want[i])
            ++i;
        return ::testing::AssertionFailure()
               << "got " << got.size() << " bytes, want " << want.size() << "; first difference at " << i;
    }

    // Starts `child` in a child process with its standard output thrown
    // away; it ends with status 0 when `child` returns.
    static pid_t start_child(const std::function<void()>& child)
    {
        fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            uncaptured() = true;
            if (freopen("/dev/null", "w", stdout) == nullptr)
                _exit(2);
            child();
            _exit(0);
        }
        EXPECT_GT(pid, 0);
        return pid;
    }

    // True while the console goes nowhere: in a child process of
    // start_child, or inside silenced().
    static bool& uncaptured()
    {
        static bool off = false;
        return off;
    }

    // Runs `fn` with the console sent to /dev/null.
    static void silenced(const std::function<void()>& fn)
    {
        const bool was = uncaptured();
        uncaptured() = true;
        Silenced(fn);
        uncaptured() = was;
    }

    // Waits for a child: its exit status, or -1 when it did not exit.
    static int wait_child(pid_t pid)
    {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Runs `child` (which sets a crash point) in a child process: true when
    // it ended at the crash point; otherwise it must have ended normally.
    static bool crashed_in_child(const std::function<void()>& child)
    {
        const int code = wait_child(start_child(child));
        EXPECT_TRUE(code == 0 || code == sim::kStorageCrashStatus) << code;
        return code == sim::kStorageCrashStatus;
    }

    // Every row can be taken again: no test left a handle open.
    static void expect_rows_free()
    {
        gf_create_db();
        std::vector<int> rows;
        console([&] {
            for (int i = 0; i < GFDB_MAX_ELEMENTS; ++i)
                rows.push_back(gfdb_addkey(("/probe-" + std::to_string(i)).c_str()));
        });
        for (int r : rows) {
            EXPECT_GE(r, 0) << "a row is still taken";
            if (r >= 0)
                gfdb_deletekey(r);
        }
    }

    std::string root_;
};
