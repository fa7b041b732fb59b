// Power cut at the Nth write to flash: the shared count, the torn write
// and the end of the run, through the board seam's flash files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/board.h"
#include "sim/board/board.h"
#include "sim/storage/power_cut.h"
#include "sim/tools/flash/write_replay.h"
#include "tests/common/host_file.h"

namespace power_cut_test {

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
        return host_file::Text(root_ + board_path);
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

// One run on the seam's flash file: a write, a command start, a write past a
// gap, another write. `cut_at` 0: uncut with the write log on. The exit
// status of the run.
int run_writes(const std::string& root, uint64_t cut_at)
{
    std::ofstream(root + "/dev/mtdblock0") << "oooooooooooooooo";
    if (!sim::PowerCut::arm(cut_at, false))
        return -1;
    if (cut_at == 0)
        std::ofstream(root + sim::PowerCut::kLogPath).flush();
    pid_t pid = fork();
    if (pid == 0) {
        int fd = board_open("/dev/mtdblock0", O_WRONLY, 0);
        board_write(fd, "AAAA", 4);
        sim::PowerCut::command_starts();
        board_lseek(fd, 8, SEEK_SET);
        board_write(fd, "BBBBBB", 6);
        board_write(fd, "CC", 2);
        _exit(0);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid ? status : -1;
}

// The write log of an uncut run rebuilds the flash of a cut at every write,
// byte for byte as a real cut there leaves it, and the flash as a command
// starts.
TEST_F(PowerCutTest, WriteLogRebuildsTheFlashOfEveryCut)
{
    ASSERT_EQ(run_writes(root_, 0), 0);
    replay::Log log;
    std::string why;
    ASSERT_TRUE(replay::load(root_ + sim::PowerCut::kLogPath, &log, &why)) << why;
    ASSERT_EQ(log.writes.size(), 3u);
    EXPECT_EQ(log.writes[1].offset, 8u);
    EXPECT_EQ(log.commands, std::vector<uint64_t>{1});
    const uint64_t inode = replay::inode_of(root_ + "/dev/mtdblock0");
    const std::string before = "oooooooooooooooo";
    for (uint64_t cut = 1; cut <= 3; ++cut) {
        std::string image = before;
        replay::Images images;
        images.add(inode, &image);
        ASSERT_TRUE(images.advance(log, cut - 1, &why) && images.tear(log, cut, &why)) << why;
        std::string rebuilt = image;
        images.restore();
        EXPECT_EQ(WEXITSTATUS(run_writes(root_, cut)), 137);
        EXPECT_EQ(read("/dev/mtdblock0"), rebuilt) << "cut at write " << cut;
        // Undone, the torn write leaves the image as before it.
        std::string whole = before;
        replay::Images again;
        again.add(inode, &whole);
        ASSERT_TRUE(again.advance(log, cut - 1, &why));
        EXPECT_EQ(image, whole);
    }
    std::string image = before;
    replay::Images images;
    images.add(inode, &image);
    ASSERT_TRUE(images.advance(log, log.commands[0], &why));
    EXPECT_EQ(image, "AAAAoooooooooooo");

    // A write to a file the images do not hold is refused.
    replay::Images other;
    other.add(inode + 1, &image);
    EXPECT_FALSE(other.advance(log, 1, &why));
}

// A log that misses a write rebuilds nothing.
TEST_F(PowerCutTest, WriteLogWithAGapIsRefused)
{
    ASSERT_EQ(run_writes(root_, 0), 0);
    std::string bytes = read(sim::PowerCut::kLogPath);
    sim::WriteLogRecord first;
    memcpy(&first, bytes.data(), sizeof first);
    bytes.erase(0, sizeof first + first.size);
    std::ofstream(root_ + "/gap.log", std::ios::binary) << bytes;
    replay::Log log;
    std::string why;
    EXPECT_FALSE(replay::load(root_ + "/gap.log", &log, &why));
    EXPECT_EQ(why, "write 1 is not in the log");
}

// The kill armed for a command ends the run's process group as that
// command starts: nothing after it lands.
TEST_F(PowerCutTest, CommandKillEndsTheGroupAsTheCommandStarts)
{
    std::ofstream(root_ + "/dev/mtdblock0") << "oooo";
    ASSERT_TRUE(sim::PowerCut::arm_command_kill(2));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setpgid(0, 0);  // the group killed is the run's alone
        int fd = board_open("/dev/mtdblock0", O_WRONLY, 0);
        sim::PowerCut::command_starts();
        board_write(fd, "AA", 2);
        sim::PowerCut::command_starts();  // the kill
        board_write(fd, "BB", 2);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(read("/dev/mtdblock0"), "AAoo");
    sim::PowerCut::State s = state();
    EXPECT_TRUE(s.cut);
    EXPECT_TRUE(s.kill_command);
    EXPECT_EQ(s.commands, 2u);
    EXPECT_EQ(s.count, 1u);
}

}  // namespace

}  // namespace power_cut_test
