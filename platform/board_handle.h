// Holders of the board's open files: a descriptor of board_open and a stdio
// stream (board_fopen, board_fdopen, or a pipe of popen with its own closer).
//
// A holder closes what it holds exactly once: at close(), or when it goes out
// of scope, whichever comes first. The destructor cannot report, so code that
// wrote through a holder calls close() and checks it: a close that fails on a
// written file (a stream's last buffered bytes, a deferred write error) is a
// failed write.
#pragma once

#include <cstdio>

#include "platform/board.h"

class BoardFd {
public:
    BoardFd() = default;
    explicit BoardFd(int fd) : fd_(fd) {}
    ~BoardFd() { close(); }
    BoardFd(const BoardFd&) = delete;
    BoardFd& operator=(const BoardFd&) = delete;
    BoardFd(BoardFd&& other) noexcept : fd_(other.release()) {}
    BoardFd& operator=(BoardFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes what is held, then holds `fd`.
    void reset(int fd = -1)
    {
        close();
        fd_ = fd;
    }
    // Closes now: board_close's result (0, or -1 with errno); 0 when nothing
    // is held. The descriptor is given up either way.
    int close() { return fd_ >= 0 ? board_close(release()) : 0; }

private:
    int fd_ = -1;
};

class BoardFile {
public:
    using Closer = int (*)(FILE*);

    BoardFile() = default;
    // `closer` ends the stream: fclose for files, pclose for pipes.
    explicit BoardFile(FILE* f, Closer closer = fclose) : f_(f), closer_(closer) {}
    ~BoardFile() { close(); }
    BoardFile(const BoardFile&) = delete;
    BoardFile& operator=(const BoardFile&) = delete;
    BoardFile(BoardFile&& other) noexcept : f_(other.f_), closer_(other.closer_) { other.f_ = nullptr; }
    BoardFile& operator=(BoardFile&& other) noexcept
    {
        if (this != &other) {
            close();
            f_ = other.f_;
            closer_ = other.closer_;
            other.f_ = nullptr;
        }
        return *this;
    }

    FILE* get() const { return f_; }
    bool is_open() const { return f_ != nullptr; }
    // Gives the stream up without closing it.
    FILE* release()
    {
        FILE* f = f_;
        f_ = nullptr;
        return f;
    }
    // Closes now: the closer's result (fclose: 0 or EOF with errno; pclose:
    // the command's wait status or -1); 0 when nothing is held. The stream
    // is given up either way.
    int close() { return f_ != nullptr ? closer_(release()) : 0; }

private:
    FILE* f_ = nullptr;
    Closer closer_ = fclose;
};
