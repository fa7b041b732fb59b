// Power cut at the Nth write to flash. Every writer of the board's flash
// (the board seam's flash files and MTD nodes, the NAND controller, the
// package's flash tools, the board's dd onto a flash device) counts its
// writes in one board file, so that the processes of one run (the installer
// and every tool it starts) share one count. The write that reaches the cut
// lands only in part: its first half (a torn page, the rest as it was).
// Then the power is gone: the run ends at once like a reset, with its whole
// process group when the cut was armed for a group.
//
// The state file "/sim/power_cut" holds one line "CUT COUNT GROUP CUT_DONE":
// the write number that tears (0: count only), the writes counted so far,
// 1 when the process group ends with the cut (2: a kill of the group, as
// SIGKILL to the installer's process group when a command starts writing:
// nothing of the write lands), 1 once the power went.
// Without the file nothing is counted. While counting only, the count at
// the first write of every process is appended to "/sim/power_cut.steps"
// (the step boundaries of a run).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

class PowerCut {
public:
    static constexpr const char* kStatePath = "/sim/power_cut";

    struct State {
        uint64_t cut_at = 0;  // 0: count without cutting
        uint64_t count = 0;
        bool group = false;
        bool kill = false;  // the group is killed before the write
        bool cut = false;
    };

    // Writes the state file under the current board root. False on error.
    static bool arm(uint64_t cut_at, bool group, bool kill = false);
    static bool read(State* out);
    static void disarm();

    // A write of `size` bytes to flash is about to happen: the number of its
    // bytes that land. Less than `size` means this is the cut write: the
    // caller stores that prefix, then calls power_off().
    static size_t admit(size_t size);
    [[noreturn]] static void power_off();
};

}  // namespace sim
