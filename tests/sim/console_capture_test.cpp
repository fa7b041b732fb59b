// The tests' console capture: a capture that cannot begin fails the test
// that asked for it, instead of handing it an empty text.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/common/console_capture.h"

namespace console_capture_test {

namespace {

// A descriptor number nothing has open, above those a new file takes.
int ClosedDescriptor()
{
    const int fd = fcntl(STDIN_FILENO, F_DUPFD, 900);
    close(fd);
    return fd;
}

// Runs `fn` with $TMPDIR set to `folder`, then puts it back.
template <class Fn>
void WithTemporaryFolder(const char* folder, Fn fn)
{
    const char* was = getenv("TMPDIR");
    const std::string saved = was != nullptr ? was : "";
    setenv("TMPDIR", folder, 1);
    fn();
    if (was != nullptr)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST(ConsoleCaptureTest, ACaptureThatCannotBeginFailsTheTestSayingWhy)
{
    const struct {
        const char* folder;  // the temporary folder
        bool closed;         // the descriptor captured is not open
        const char* says;
    } cases[] = {
        {"/nonexistent-console-folder", false, "no file to capture into"},
        {"/tmp", true, "the descriptor cannot be kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        std::string text = "not asked";
        WithTemporaryFolder(c.folder, [&] {
            const int fd = c.closed ? ClosedDescriptor() : STDOUT_FILENO;
            EXPECT_NONFATAL_FAILURE(
                {
                    ConsoleCapture capture(fd);
                    text = capture.End();
                },
                c.says);
        });
        EXPECT_EQ(text, "");
    }
    // A capture that begins holds the text.
    ConsoleCapture capture;
    printf("kept\n");
    EXPECT_EQ(capture.End(), "kept\n");
}

TEST(ConsoleCaptureTest, SilencedThatCannotThrowTheOutputAwaySaysSo)
{
    fflush(stdout);
    const int out = dup(STDOUT_FILENO);
    ASSERT_GE(out, 0);
    close(STDOUT_FILENO);
    bool ran = false;
    EXPECT_NONFATAL_FAILURE(Silenced([&] { ran = true; }), "cannot be thrown away");
    dup2(out, STDOUT_FILENO);
    close(out);
    EXPECT_TRUE(ran);
}

}  // namespace

}  // namespace console_capture_test
