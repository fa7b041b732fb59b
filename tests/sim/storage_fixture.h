// A board whose disks are folders of a fresh temporary board root
// ("/mnt/disk" with "/mnt/disk/sub", and "/mnt/other"), the simulated board
// and its storage model reset before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/board.h"
#include "sim/board/board.h"
#include "sim/storage/storage_model.h"
#include "tests/common/host_file.h"

class StorageBoardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char root[] = "/tmp/ombrelt-storage.XXXXXX";
        ASSERT_NE(mkdtemp(root), nullptr);
        root_ = root;
        setenv("BOARD_ROOT", root, 1);
        sim::Board::get().reset();
        std::filesystem::create_directories(root_ + "/mnt/disk/sub");
        std::filesystem::create_directories(root_ + "/mnt/other");
    }
    void TearDown() override
    {
        sim::Board::get().reset();
        unsetenv("BOARD_ROOT");
        std::filesystem::remove_all(root_);
    }
    static sim::StorageModel& model() { return sim::StorageModel::get(); }
    std::string host(const std::string& board_path) const { return root_ + board_path; }
    std::string read(const std::string& board_path) const { return host_file::Text(host(board_path)); }
    void put(const std::string& board_path, const std::string& data) const
    {
        std::ofstream(host(board_path), std::ios::binary) << data;
    }
    static int open_rw(const char* path) { return board_open(path, O_RDWR | O_CREAT, 0644); }
    std::string root_;
};
