// A simulated board with its own board root: the pin-table folder and the
// panel parameter file are plain files under a temporary folder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/board_ops.h"
#include "platform/panel/panel_parameter.h"
#include "platform/pcb_mgr.h"
#include "tests/common/board_fixture.h"
#include "tests/common/console_capture.h"

class BoardRootTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        char dir[] = "/tmp/boardrootXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        setenv("BOARD_ROOT", root_.c_str(), 1);
        mkdir((root_ + "/sys").c_str(), 0755);
        mkdir((root_ + "/sys/velmora_boards").c_str(), 0755);
        // The board tables as the program starts with them: no pins, no
        // panel block, no board operations, whatever an earlier test loaded.
        make_pin_dir();
        stdout_of([] { pcbMgr_Init(); });
        rmdir((root_ + "/sys/velmora_boards/pcb_enum").c_str());
        Panel_SetParameter(nullptr, 0);
        board_clear();
    }

    void TearDown() override
    {
        unsetenv("BOARD_ROOT");
        std::string cmd = "rm -rf '" + root_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
        BoardTest::TearDown();
    }

    void make_pin_dir() { mkdir((root_ + "/sys/velmora_boards/pcb_enum").c_str(), 0755); }

    // Writes one pin-table entry (making the folder when needed).
    void write_pin(const std::string& name, const std::string& text)
    {
        make_pin_dir();
        write_file("/sys/velmora_boards/pcb_enum/" + name, text.data(), text.size());
    }

    void write_file(const std::string& board_path, const void* data, size_t size)
    {
        FILE* f = fopen((root_ + board_path).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(data, 1, size, f), size);
        fclose(f);
    }

    static std::string stdout_of(void (*fn)()) { return Printed(fn); }

    std::string root_;
};
