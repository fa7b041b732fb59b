// Shell command runner.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/osal.h"

#include "tests/common/console_capture.h"

namespace osal_system_test {

namespace {

// Checks osal_System, which prints an announcement and runs a command through the shell, and
// osal_Fork. The runner tests go through run_captured, which hands back the printed text and the
// raw wait status: an exit code sits in the second byte, a killing signal in the low seven bits.
// Signal dispositions belong to the whole process, so the tests that change them save the old ones
// and put them back before any check that can leave the test early.
void handler_a(int) {}
void handler_b(int) {}

// Runs `command` with standard output captured.
int run_captured(const char* command, std::string* out)
{
    // Text still buffered from before would otherwise be written during the capture and be counted
    // as the command's.
    fflush(stdout);
    ConsoleCapture console;
    int status = osal_System(command);
    // What this process printed through stdio has to leave its buffer before the capture ends.
    fflush(stdout);
    *out = console.End();
    return status;
}

TEST(OsalSystem, NullCommandPrintsTheLineAndReturnsOne)
{
    std::string out;
    EXPECT_EQ(run_captured(nullptr, &out), 1);
    EXPECT_EQ(out, "In my system...\n");
    // No child was made: there is nothing to wait for.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    // ECHILD means there is no child at all; with one still running, WNOHANG would make waitpid
    // return 0.
    EXPECT_EQ(errno, ECHILD);
}

TEST(OsalSystem, ReturnsTheRawWaitStatus)
{
    std::string out;
    EXPECT_EQ(run_captured("true", &out), 0);
    EXPECT_EQ(out, "In my system...\n");
    // The exit code is held in the second byte: 3 * 256 = 768.
    EXPECT_EQ(run_captured("exit 3", &out), 768);
    EXPECT_EQ(run_captured("exit 255", &out), 255 * 256);
}

TEST(OsalSystem, TheAnnouncementComesBeforeTheCommandsOutput)
{
    std::string out;
    // With no further arguments $0 is the shell's own name, so the "sh" in the output shows what
    // ran the line and that its quotes arrived intact.
    EXPECT_EQ(run_captured("echo hello; echo 'two words' \"$0\"", &out), 0);
    EXPECT_EQ(out, "In my system...\nhello\ntwo words sh\n");
}

TEST(OsalSystem, CommandNotFoundGivesTheShellsStatus)
{
    std::string out;
    // The redirection hides the shell's complaint; 127 is the shell's exit code for a command it
    // cannot find.
    int status = run_captured("/no/such/command 2>/dev/null", &out);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 127);
}

TEST(OsalSystem, ACommandKilledByASignal)
{
    std::string out;
    // $$ is the shell's own process id, so the shell itself dies and the status carries a signal
    // and not an exit code.
    int status = run_captured("kill -9 $$", &out);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(status & 0x7f, SIGKILL);
}

TEST(OsalSystem, TheChildHasDefaultInterruptAndQuit)
{
    // Even when the caller ignores them, the command gets the defaults.
    struct sigaction ign = {}, oldInt, oldQuit;
    ign.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ign, &oldInt);
    sigaction(SIGQUIT, &ign, &oldQuit);
    struct rlimit oldCore, noCore;  // SIGQUIT would dump a core
    getrlimit(RLIMIT_CORE, &oldCore);
    noCore = oldCore;
    // Only the soft limit drops, so the old value can be put back without privilege.
    noCore.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &noCore);
    std::string out;
    // Ignored signals stay ignored across an exec, so without the reset to defaults the shell
    // would outlive its own kill and exit normally.
    int intStatus = run_captured("kill -INT $$", &out);
    int quitStatus = run_captured("kill -QUIT $$", &out);
    setrlimit(RLIMIT_CORE, &oldCore);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    ASSERT_TRUE(WIFSIGNALED(intStatus));
    EXPECT_EQ(WTERMSIG(intStatus), SIGINT);
    ASSERT_TRUE(WIFSIGNALED(quitStatus));
    EXPECT_EQ(WTERMSIG(quitStatus), SIGQUIT);
}

TEST(OsalSystem, TheCallerIgnoresInterruptAndQuitWhileTheCommandRuns)
{
    // With the default dispositions an interrupt would end this process.
    struct sigaction dfl = {}, oldInt, oldQuit;
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGINT, &dfl, &oldInt);
    sigaction(SIGQUIT, &dfl, &oldQuit);
    std::string out;
    int status = run_captured("kill -INT $PPID; kill -QUIT $PPID; exit 0", &out);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    EXPECT_EQ(status, 0);
}

TEST(OsalSystem, DispositionsAreRestored)
{
    struct sigaction a = {}, b = {}, ign = {}, oldInt, oldQuit, oldChld;
    a.sa_handler = handler_a;
    a.sa_flags = SA_RESTART;
    sigemptyset(&a.sa_mask);
    sigaddset(&a.sa_mask, SIGUSR1);
    b.sa_handler = handler_b;
    b.sa_flags = SA_NOCLDSTOP;
    sigemptyset(&b.sa_mask);
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    // The three signals get different handlers, flags and masks, so a restore that mixed them up
    // or kept only the handler would show.
    sigaction(SIGINT, &a, &oldInt);
    sigaction(SIGQUIT, &ign, &oldQuit);
    sigaction(SIGCHLD, &b, &oldChld);

    std::string out;
    EXPECT_EQ(run_captured("exit 0", &out), 0);
    // The null command must leave the dispositions alone too.
    EXPECT_EQ(run_captured(nullptr, &out), 1);

    struct sigaction nowInt, nowQuit, nowChld;
    sigaction(SIGINT, nullptr, &nowInt);
    sigaction(SIGQUIT, nullptr, &nowQuit);
    sigaction(SIGCHLD, nullptr, &nowChld);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    sigaction(SIGCHLD, &oldChld, nullptr);

    EXPECT_EQ(nowInt.sa_handler, handler_a);
    EXPECT_TRUE(nowInt.sa_flags & SA_RESTART);
    EXPECT_TRUE(sigismember(&nowInt.sa_mask, SIGUSR1));
    EXPECT_EQ(nowQuit.sa_handler, SIG_IGN);
    EXPECT_EQ(nowChld.sa_handler, handler_b);
    EXPECT_TRUE(nowChld.sa_flags & SA_NOCLDSTOP);
}

TEST(OsalSystem, WaitsForItsOwnChildDespiteAnIgnoredChildSignal)
{
    // SIGCHLD ignored by the caller would make the wait fail; the runner
    // gives it the default disposition while the command runs.
    struct sigaction ign = {}, old;
    ign.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ign, &old);
    std::string out;
    int status = run_captured("exit 5", &out);
    sigaction(SIGCHLD, &old, nullptr);
    EXPECT_EQ(status, 5 * 256);
}

TEST(OsalFork, ChildAndParent)
{
    pid_t pid = osal_Fork();
    ASSERT_GE(pid, 0);
    // _exit skips the exit handlers and the stdio buffers copied from the parent, and keeps the
    // child out of the rest of the tests.
    if (pid == 0)
        _exit(7);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace

}  // namespace osal_system_test
