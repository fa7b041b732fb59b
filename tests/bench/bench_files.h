// What the benchmark programs share around their files: a scratch board
// root, a file of pseudo-random bytes and an outside program run to its end
// (dd, cp) for the figures to compare with.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/board.h"

// The simulated board reset with its UART quiet, and a new folder from
// `tmpl` (ending in XXXXXX) as its root in BOARD_ROOT. False, with a line
// naming `program`, when the folder cannot be made.
inline bool bench_board_root(const std::string& tmpl, const char* program, std::string* root)
{
    sim::Board::get().uart().set_echo(false);
    sim::Board::get().reset();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        fprintf(stderr, "%s: no scratch folder\n", program);
        return false;
    }
    *root = name.data();
    setenv("BOARD_ROOT", root->c_str(), 1);
    return true;
}

// A host file of `bytes` xorshift bytes from `seed`, written 1 MiB at a time.
inline bool bench_fill(const std::string& host, int64_t bytes, uint64_t seed)
{
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    std::vector<uint64_t> block(1 << 17);  // 1 MiB
    uint64_t x = seed | 1;
    for (int64_t at = 0; at < bytes;) {
        for (uint64_t& v : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            v = x;
        }
        const size_t n = size_t(std::min<int64_t>(bytes - at, int64_t(block.size() * 8)));
        if (write(fd, block.data(), n) != ssize_t(n)) {
            close(fd);
            return false;
        }
        at += int64_t(n);
    }
    return close(fd) == 0;
}

// Runs a program found on PATH with these arguments: true when it exited 0.
inline bool bench_run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) == pid &&
           WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
