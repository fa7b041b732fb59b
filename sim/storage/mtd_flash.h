// Simulated MTD flash: each device of the board profile is a data file at its
// block-device path under the board root (NAND adds a spare-area side file
// "<path>.oob"), an empty marker file at its character-device path, and a
// device node there that opens the same data and answers MEMGETINFO and its
// 64-bit variant. /proc/mtd is written from the profile.
#pragma once

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "sim/board/board_profile.h"

namespace sim {

class MtdFlash {
public:
    static MtdFlash& get();

    // Writes the board files of `profile` under the current board root and
    // adds the character-device nodes. 0, or -1 with errno.
    int install(const BoardProfile& profile);
    // Adds the nodes of `profile` without touching the files.
    void attach(const BoardProfile& profile);
    const BoardProfile& profile() const { return profile_; }

    std::string block_path(size_t index) const;
    std::string char_path(size_t index) const;

    // Fault injection: `request` fails with `err` until cleared.
    void fail_request(unsigned long request, int err);
    void clear_faults();
    // The 64-bit record reports `type` instead of the profile's (-1: the
    // profile's), so a caller's choice of record can be seen.
    void set_info64_type(int type);
    int info64_type() const;
    int fault_of(unsigned long request) const;
    // How often a request was answered or refused since the last reset.
    int request_count(unsigned long request) const;
    void count_request(unsigned long request);
    void reset();

private:
    mutable std::mutex lock_;
    BoardProfile profile_;
    std::map<unsigned long, int> faults_;
    std::map<unsigned long, int> counts_;
    int info64_type_ = -1;
};

}  // namespace sim
