// The one console capture of the tests: what the code prints on the
// standard output (or the error output), also from the commands it runs.
//
// ConsoleCapture sends the descriptor to a temporary file from its
// construction to its destruction; Text() reads what arrived so far, so a
// test can wait for a line another thread prints (Eventually on Text()).
// Captures nest: each puts back the descriptor it found. A capture that
// cannot begin, read or put the descriptor back fails the test, saying why,
// instead of giving an empty text.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

class ConsoleCapture {
public:
    explicit ConsoleCapture(int fd = STDOUT_FILENO) : fd_(fd)
    {
        // In the temporary folder ($TMPDIR, or /tmp).
        const char* folder = getenv("TMPDIR");
        std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/console-XXXXXX";
        file_ = mkstemp(&name[0]);
        if (file_ < 0) {
            Failed("no file to capture into");
            return;
        }
        unlink(name.c_str());
        flush();
        saved_ = dup(fd_);
        if (saved_ < 0 || dup2(file_, fd_) < 0) {
            Failed(saved_ < 0 ? "the descriptor cannot be kept" : "the descriptor cannot be redirected");
            if (saved_ >= 0)
                close(saved_);
            close(file_);
            saved_ = file_ = -1;
        }
    }

    ~ConsoleCapture() { End(); }

    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Everything printed since the capture began.
    std::string Text() const
    {
        if (file_ < 0)
            return text_;
        flush();
        std::string text;
        char buf[4096];
        off_t at = 0;
        ssize_t n;
        while ((n = pread(file_, buf, sizeof buf, at)) > 0) {
            text.append(buf, size_t(n));
            at += n;
        }
        if (n < 0)
            Failed("what was captured cannot be read");
        return text;
    }

    // Puts the descriptor back; the text stays readable.
    std::string End()
    {
        if (file_ < 0)
            return text_;
        text_ = Text();
        if (dup2(saved_, fd_) < 0)
            Failed("the descriptor cannot be put back");
        close(saved_);
        close(file_);
        saved_ = file_ = -1;
        return text_;
    }

private:
    void flush() const { fflush(fd_ == STDERR_FILENO ? stderr : stdout); }
    void Failed(const char* what) const
    {
        ADD_FAILURE() << "console capture of descriptor " << fd_ << " failed: " << what << " (" << strerror(errno)
                      << ")";
    }

    int fd_;
    int file_ = -1;
    int saved_ = -1;
    std::string text_;
};

// What `fn` prints on the standard output.
template <class Fn>
std::string Printed(Fn&& fn)
{
    ConsoleCapture capture;
    fn();
    return capture.End();
}

// Runs `fn` with the standard output thrown away: no temporary file is
// left behind when the process ends inside `fn`.
template <class Fn>
void Silenced(Fn&& fn)
{
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    const bool redirected = saved >= 0 && null >= 0 && dup2(null, STDOUT_FILENO) >= 0;
    if (!redirected)
        ADD_FAILURE() << "the standard output cannot be thrown away (" << strerror(errno) << ")";
    if (null >= 0)
        close(null);
    fn();
    fflush(stdout);
    if (redirected)
        dup2(saved, STDOUT_FILENO);
    if (saved >= 0)
        close(saved);
}
