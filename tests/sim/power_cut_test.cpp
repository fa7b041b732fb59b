// Power cut at the Nth write to flash: the shared count, the torn write
// and the end of the run, through the board seam's flash files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/board.h"
#include "sim/board.h"
#include "sim/power_cut.h"

namespace {

class PowerCutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char root[] = "/tmp/ombrelt-cut.XXXXXX";
        ASSERT_NE(mkdtemp(root), nullptr);
        root_ = root;
        setenv("BOARD_ROOT", root, 1);
        sim::Board::get().reset();
        mkdir((root_ + "/sim").c_str(), 0755);
        mkdir((root_ + "/dev").c_str(), 0755);
    }
    void TearDown() override
    {
        unsetenv("BOARD_ROOT");
        std::filesystem::remove_all(root_);
    }
    std::string read(const std::string& board_path)
    {
        std::ifstream in(root_ + board_path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static sim::PowerCut::State state()
    {
        sim::PowerCut::State s;
        EXPECT_TRUE(sim::PowerCut::read(&s));
        return s;
    }
    std::string root_;
};

TEST_F(PowerCutTest, WithoutTheStateNothingIsCounted)
{
    EXPECT_EQ(sim::PowerCut::admit(512), 512u);
    sim::PowerCut::State s;
    EXPECT_FALSE(sim::PowerCut::read(&s));
}

TEST_F(PowerCutTest, CountsEveryWriteAndTearsTheCutOne)
{
    ASSERT_TRUE(sim::PowerCut::arm(3, false));
    EXPECT_EQ(sim::PowerCut::admit(100), 100u);
    EXPECT_EQ(sim::PowerCut::admit(100), 100u);
    EXPECT_FALSE(state().cut);
    EXPECT_EQ(sim::PowerCut::admit(100), 50u);  // the first half lands
    sim::PowerCut::State s = state();
    EXPECT_EQ(s.count, 3u);
    EXPECT_TRUE(s.cut);
    EXPECT_FALSE(s.group);
    // The power is gone: nothing lands any more, and nothing is counted.
    EXPECT_EQ(sim::PowerCut::admit(100), 0u);
    EXPECT_EQ(state().count, 3u);

    // Cut 0 counts without ever cutting.
    ASSERT_TRUE(sim::PowerCut::arm(0, true));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sim::PowerCut::admit(8), 8u);
    s = state();
    EXPECT_EQ(s.count, 5u);
    EXPECT_FALSE(s.cut);
    EXPECT_TRUE(s.group);

    // A kill: nothing of the write at the cut lands.
    ASSERT_TRUE(sim::PowerCut::arm(2, true, true));
    EXPECT_EQ(sim::PowerCut::admit(8), 8u);
    EXPECT_EQ(sim::PowerCut::admit(8), 0u);
    s = state();
    EXPECT_TRUE(s.kill);
    EXPECT_TRUE(s.group);
    EXPECT_TRUE(s.cut);

    sim::PowerCut::disarm();
    EXPECT_FALSE(sim::PowerCut::read(&s));
}

// A write to a flash file of the board seam at the cut: its first half
// lands over the old bytes and the process ends like a reset; writes to
// other files do not count.
TEST_F(PowerCutTest, FlashWriteThroughTheSeamIsTornAndEndsTheRun)
{
    std::ofstream(root_ + "/dev/mtdblock0") << "oooooooooooo";
    std::ofstream(root_ + "/plain") << "";
    ASSERT_TRUE(sim::PowerCut::arm(2, false));
    // The run is a child process, so that its end and the files it left
    // can be looked at.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int plain = board_open("/plain", O_WRONLY, 0);
        board_write(plain, "xxxx", 4);
        board_close(plain);
        int fd = board_open("/dev/mtdblock0", O_WRONLY, 0);
        board_write(fd, "AAAA", 4);      // write 1
        board_write(fd, "BBBBBBBB", 8);  // write 2: the cut
        board_write(fd, "CCCC", 4);      // never reached
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 137);
    EXPECT_EQ(read("/dev/mtdblock0"), "AAAABBBBoooo");
    EXPECT_EQ(read("/plain"), "xxxx");
    EXPECT_EQ(state().count, 2u);
    EXPECT_TRUE(state().cut);
}

}  // namespace
