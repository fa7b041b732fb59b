// Shared set-up of the fuzz targets: the simulated board on virtual time
// with its console quiet, a scratch board root on tmpfs, and input files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/pli.h"
#include "platform/pli_rpc_server.h"
#include "rpc/rpc_proxy.h"
#include "rpc/rpc_to_system.h"
#include "sim/board/board.h"

namespace fuzz {

// The board once per process: virtual time, the platform library open,
// standard output (the readers' log lines) thrown away.
inline void board_once()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    sim::Board::get().clock().set_virtual();
    sim::Board::get().uart().set_echo(false);
    pli_init();
    if (getenv("FUZZ_VERBOSE") == nullptr && freopen("/dev/null", "w", stdout) == nullptr)
        abort();
}

// The remote-call proxy once per process, with the programs the simulated
// DSPs call.
inline void rpc_proxy_once()
{
    static const bool proxy = [] {
        RPC_PROGRAM_NODE* registry = pli_registerRemoteMalloc(nullptr);
        registry = VIDEO_RPC_ToSystem_0_register(registry);
        registry = AUDIO_RPC_ToSystem_0_register(registry);
        registry = registerReplyProgram(registry);
        return initRPCProxy(registry) == 1;
    }();
    if (!proxy)
        abort();
}

// A scratch folder of this process on tmpfs (also the board root when
// `as_board_root`), made once and removed at exit.
inline const std::string& scratch(bool as_board_root = false)
{
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/dev/shm/ombrelt-fuzz-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            char fallback[] = "/tmp/ombrelt-fuzz-XXXXXX";
            if (mkdtemp(fallback) == nullptr)
                abort();
            dir = fallback;
        } else {
            dir = tmpl;
        }
        atexit([] {
            std::string cmd = "rm -rf '" + dir + "'";
            if (system(cmd.c_str()) != 0)
                fprintf(stderr, "fuzz: %s not removed\n", dir.c_str());
        });
    }
    if (as_board_root)
        setenv("BOARD_ROOT", dir.c_str(), 1);
    return dir;
}

// Writes the input as a file (a host path); false when it cannot.
inline bool write_file(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

// Writes the input as the file `name` of the folder `tree` under the scratch
// board root, the folder made when missing; the folder's host path.
inline std::string tree_file(const char* tree, const char* name, const uint8_t* data, size_t size)
{
    const std::string dir = scratch(true) + tree;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!write_file(dir + name, data, size))
        abort();
    return dir;
}

// Splits the input at its first byte: a selector and the rest.
struct Input {
    uint8_t select = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

inline Input split(const uint8_t* data, size_t size)
{
    Input in;
    if (size == 0)
        return in;
    in.select = data[0];
    in.data = data + 1;
    in.size = size - 1;
    return in;
}

}  // namespace fuzz
