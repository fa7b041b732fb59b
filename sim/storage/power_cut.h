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
// GROUP 3: the group is killed as the CUT-th command the installer runs
// starts (the board's shell calls command_starts()); a fifth number counts
// the commands started so far.
// Without the file nothing is counted. While counting only, the count at
// the first write of every process is appended to "/sim/power_cut.steps"
// (the step boundaries of a run).
//
// While "/sim/power_cut.log" exists, every write that lands and every
// command start is appended to it as a WriteLogRecord (a write's bytes
// follow its record): the log of an uncut run rebuilds the flash of any cut
// point without running the cut.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// One record of the write log. Host byte order; the log never leaves the
// host.
struct WriteLogRecord {
    static constexpr uint32_t kWrite = 0x54495257;    // "WRIT": `size` bytes follow
    static constexpr uint32_t kCommand = 0x444d4d43;  // "CMMD": a command starts
    uint32_t kind;
    uint32_t size;      // bytes of the write
    uint64_t count;     // writes counted, this one included
    uint64_t commands;  // commands started so far
    uint64_t inode;     // of the file written (the board root's flash files)
    uint64_t offset;    // in that file
};
static_assert(sizeof(WriteLogRecord) == 40, "write log record layout");
static_assert(offsetof(WriteLogRecord, count) == 8 && offsetof(WriteLogRecord, offset) == 32,
              "write log record layout");

class PowerCut {
public:
    static constexpr const char* kStatePath = "/sim/power_cut";
    static constexpr const char* kLogPath = "/sim/power_cut.log";

    struct State {
        uint64_t cut_at = 0;  // 0: count without cutting
        uint64_t count = 0;
        bool group = false;
        bool kill = false;  // the group is killed before the write
        bool kill_command = false;  // the group is killed as command cut_at starts
        bool cut = false;
        uint64_t commands = 0;
    };

    // Writes the state file under the current board root. False on error.
    static bool arm(uint64_t cut_at, bool group, bool kill = false);
    // The group is killed as the `command`-th command starts.
    static bool arm_command_kill(uint64_t command);
    static bool read(State* out);
    static void disarm();

    // A write of `size` bytes to flash is about to happen: the number of its
    // bytes that land. Less than `size` means this is the cut write: the
    // caller stores that prefix, then calls power_off().
    // `where`: the file, offset and bytes of the write, for the write log.
    struct Write {
        int fd;
        uint64_t offset;
        const void* data;
    };
    static size_t admit(size_t size, const Write* where = nullptr);
    // A command of the installer starts (from the board's shell): counted,
    // logged, and the end of the group when the kill is armed for it.
    static void command_starts();
    [[noreturn]] static void power_off();
};

}  // namespace sim
