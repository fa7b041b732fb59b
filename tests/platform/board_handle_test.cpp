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
#include "sim/storage/storage_model.h"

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

// A stream of board_fopen passes the board seam: the storage model counts
// its open and its writes and fails them when asked; fopen's modes open as
// fopen opens them.
TEST_F(BoardHandleTest, BoardFopenGoesThroughTheSeam)
{
    sim::StorageModel& store = sim::StorageModel::get();
    store.reset();
    const auto text = [this] {
        BoardFile f(fopen(path_.c_str(), "r"));
        std::string t;
        for (int c; f.is_open() && (c = fgetc(f.get())) != EOF;)
            t += char(c);
        return t;
    };
    const auto write = [this](const char* mode, const char* what) {
        BoardFile f(board_fopen(path_.c_str(), mode));
        return f.is_open() && fputs(what, f.get()) >= 0 && f.close() == 0;
    };
    ASSERT_TRUE(write("w", "first"));
    EXPECT_EQ(store.calls(sim::StoreCall::Open, path_), 1);
    EXPECT_GE(store.calls(sim::StoreCall::Write, path_), 1);
    const struct {
        const char* mode;
        bool opens;
        const char* after;  // the file after "+2" was written, from "first"
    } modes[] = {
        {"w", true, "+2"},     {"wb", true, "+2"},       {"a", true, "first+2"}, {"ab+", true, "first+2"},
        {"r+", true, "+2rst"}, {"we", true, "+2"},       {"wx", false, "first"}, {"r", true, "first"},
        {"q", false, "first"}, {"rw", false, "first"},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        ASSERT_TRUE(write("w", "first"));
        errno = 0;
        BoardFile f(board_fopen(path_.c_str(), m.mode));
        EXPECT_EQ(f.is_open(), m.opens);
        if (f.is_open()) {
            fputs("+2", f.get());
            f.close();
        } else {
            EXPECT_EQ(errno, m.mode[0] == 'w' ? EEXIST : EINVAL);
        }
        EXPECT_EQ(text(), m.after);
    }

    store.add_fault({sim::StoreCall::Open, path_, EIO, 0, 1, 1});
    errno = 0;
    EXPECT_EQ(board_fopen(path_.c_str(), "r"), nullptr);
    EXPECT_EQ(errno, EIO);
    store.add_fault({sim::StoreCall::Write, path_, ENOSPC, 0, 1, -1});
    EXPECT_FALSE(write("w", "lost"));
    store.reset();
}

}  // namespace

}  // namespace board_handle_test
