// A simulated board with the platform library registered and a fresh
// temporary board root whose folders hold the DVD trees, with the storage
// model reset. Every test closes what it opens.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "dvdfile/dvd_file.h"
#include "platform/pli.h"
#include "sim/board/board.h"
#include "sim/storage/storage_model.h"
#include "tests/common/host_file.h"
#include "tests/common/console_capture.h"

class DvdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pli_close();
        sim::Board::get().reset();
        ASSERT_EQ(pli_init(), 0);
        char tmpl[] = "/dev/shm/dvdfile-XXXXXX";  // tmpfs: fsync costs no disk flush
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("BOARD_ROOT", root_.c_str(), 1);
    }

    void TearDown() override
    {
        EXPECT_EQ(g_ifo_cache.readers, 0) << "a reader is still open";
        unsetenv("BOARD_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        pli_freeAllContinuousMemory();
        pli_close();
        sim::Board::get().reset();
    }

    static sim::StorageModel& storage() { return sim::StorageModel::get(); }

    std::string host(const std::string& board_path) const { return root_ + board_path; }

    void make_dir(const std::string& board_path) const { std::filesystem::create_directories(host(board_path)); }

    void put_file(const std::string& board_path, const std::string& data) const
    {
        std::filesystem::create_directories(std::filesystem::path(host(board_path)).parent_path());
        std::ofstream(host(board_path), std::ios::binary) << data;
    }

    // A sparse file of `bytes`.
    void put_sparse(const std::string& board_path, int64_t bytes) const
    {
        put_file(board_path, "");
        ASSERT_EQ(truncate(host(board_path).c_str(), off_t(bytes)), 0);
    }

    std::string get_file(const std::string& board_path) const
    {
        return host_file::Text(host(board_path));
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

    // What `fn` prints on the console.
    static std::string console(const std::function<void()>& fn) { return Printed(fn); }

    // How often `what` occurs in `text`, overlapping occurrences counted.
    static int count_of(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    // `n` bytes of a pattern that differs for every seed and offset.
    static std::string pattern(size_t n, unsigned seed)
    {
        std::string s(n, '\0');
        uint32_t x = seed * 2654435761u + 1;
        for (char& c : s) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 16);
        }
        return s;
    }

    // A 2048-aligned buffer of whole blocks from contiguous memory.
    static uint8_t* blocks_buffer(int blocks)
    {
        return static_cast<uint8_t*>(pli_allocContinuousMemory("", uint32_t(blocks) * VLDVD_BLOCK_SIZE, nullptr, nullptr));
    }

    std::string root_;
};
