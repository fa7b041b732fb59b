// The holders of board descriptors and streams: closed exactly once, and a
// failing close reported to whoever closes explicitly.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "platform/board_handle.h"

namespace board_handle_test {

namespace {

bool fd_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

class BoardHandleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/board_handle_test.XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name;
    }
    void TearDown() override { unlink(path_.c_str()); }

    int open_file() { return board_open(path_.c_str(), O_RDONLY); }

    std::string path_;
};

TEST_F(BoardHandleTest, DescriptorClosedOnceAtScopeEndOrExplicitClose)
{
    int fd = open_file();
    ASSERT_GE(fd, 0);
    {
        BoardFd held(fd);
        EXPECT_EQ(held.get(), fd);
    }
    EXPECT_FALSE(fd_open(fd));

    // After an explicit close the number may be handed out again: the
    // holder's end must not close the new owner's descriptor.
    BoardFd* held = new BoardFd(open_file());
    ASSERT_TRUE(held->is_open());
    int first = held->get();
    EXPECT_EQ(held->close(), 0);
    EXPECT_FALSE(held->is_open());
    EXPECT_EQ(held->close(), 0);
    int reused = open_file();
    ASSERT_EQ(reused, first);
    delete held;
    EXPECT_TRUE(fd_open(reused));
    board_close(reused);
}

TEST_F(BoardHandleTest, DescriptorMovesAndReleases)
{
    BoardFd a(open_file());
    int fd = a.get();
    BoardFd b(std::move(a));
    EXPECT_FALSE(a.is_open());
    EXPECT_EQ(b.get(), fd);

    BoardFd c(open_file());
    int replaced = c.get();
    c = std::move(b);  // the descriptor c held is closed, b's taken over
    EXPECT_FALSE(fd_open(replaced));
    EXPECT_EQ(c.get(), fd);

    int kept = c.release();
    EXPECT_FALSE(c.is_open());
    EXPECT_TRUE(fd_open(kept));
    c.reset(kept);
    c.reset();
    EXPECT_FALSE(fd_open(kept));
}

TEST_F(BoardHandleTest, StreamCloseReportsTheLostWrite)
{
    // The written bytes stay in the stream's buffer until the close, which
    // then fails: the caller who closes learns it, once.
    BoardFile out(fopen("/dev/full", "w"));
    ASSERT_TRUE(out.is_open());
    EXPECT_GT(fputs("settings", out.get()), 0);
    errno = 0;
    EXPECT_EQ(out.close(), EOF);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_FALSE(out.is_open());
    EXPECT_EQ(out.close(), 0);
}

TEST_F(BoardHandleTest, StreamClosedAtScopeEndAndPipesByTheirCloser)
{
    int fd = open_file();
    ASSERT_GE(fd, 0);
    {
        BoardFile in(board_fdopen(fd, "r"));
        ASSERT_TRUE(in.is_open());
        BoardFile moved(std::move(in));
        EXPECT_FALSE(in.is_open());
    }
    EXPECT_FALSE(fd_open(fd));

    BoardFile pipe(popen("exit 3", "r"), pclose);
    ASSERT_TRUE(pipe.is_open());
    int status = pipe.close();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

}  // namespace

}  // namespace board_handle_test
