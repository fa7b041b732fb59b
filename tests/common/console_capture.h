// The one console capture of the tests: what the code prints on the
// standard output (or the error output), also from the commands it runs.
//
// ConsoleCapture sends the descriptor to a temporary file from its
// construction to its destruction; Text() reads what arrived so far, so a
// test can wait for a line another thread prints (Eventually on Text()).
// Captures nest: each puts back the descriptor it found.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class ConsoleCapture {
public:
    explicit ConsoleCapture(int fd = STDOUT_FILENO) : fd_(fd)
    {
        char name[] = "/tmp/console-XXXXXX";
        file_ = mkstemp(name);
        if (file_ < 0)
            return;
        unlink(name);
        flush();
        saved_ = dup(fd_);
        if (saved_ < 0 || dup2(file_, fd_) < 0) {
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
        for (ssize_t n; (n = pread(file_, buf, sizeof buf, at)) > 0; at += n)
            text.append(buf, size_t(n));
        return text;
    }

    // Puts the descriptor back; the text stays readable.
    std::string End()
    {
        if (file_ < 0)
            return text_;
        text_ = Text();
        dup2(saved_, fd_);
        close(saved_);
        close(file_);
        saved_ = file_ = -1;
        return text_;
    }

private:
    void flush() const { fflush(fd_ == STDERR_FILENO ? stderr : stdout); }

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
    if (null >= 0)
        close(null);
    fn();
    fflush(stdout);
    if (redirected)
        dup2(saved, STDOUT_FILENO);
    if (saved >= 0)
        close(saved);
}
