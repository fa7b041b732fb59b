/*
 * Counts flash writes and command starts in a state file under the board root, and ends the run at
 * the chosen one. Arming writes a fresh state; each admit() or command_starts() then loads it,
 * advances a count and stores it back under an exclusive file lock, which makes one count serve
 * several processes. Log records are appended under the same lock. A writer told that fewer bytes
 * land stores that prefix and calls power_off().
 */
#include "sim/storage/power_cut.h"

#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim/board/board.h"

namespace sim {

namespace {

std::string state_path() { return Board::get().host_path(PowerCut::kStatePath); }

// Needs the first four numbers; a missing fifth means no commands yet. The text "5 2 2 0" gives
// cut_at 5, count 2, group and kill set, cut clear. Nothing is assigned when parsing fails.
bool parse(const char* text, PowerCut::State* s)
{
    unsigned long long cut_at = 0, count = 0, commands = 0;
    int group = 0, cut = 0;
    int n = sscanf(text, "%llu %llu %d %d %llu", &cut_at, &count, &group, &cut, &commands);
    if (n < 4)
        return false;
    s->cut_at = cut_at;
    s->count = count;
    s->group = group != 0;
    s->kill = group == 2;
    s->kill_command = group == 3;
    s->cut = cut != 0;
    s->commands = n == 5 ? commands : 0;
    return true;
}

bool store(int fd, const PowerCut::State& s)
{
    char line[128];
    // The most specific mode is tested first, because both kill modes also set group and would
    // otherwise be stored as 1.
    int group = s.kill_command ? 3 : s.kill ? 2 : s.group ? 1 : 0;
    int n = snprintf(line, sizeof line, "%" PRIu64 " %" PRIu64 " %d %d %" PRIu64 "\n", s.cut_at, s.count, group,
                     s.cut ? 1 : 0, s.commands);
    // Truncating first keeps the tail of a longer old line from surviving behind a shorter one.
    return ftruncate(fd, 0) == 0 && pwrite(fd, line, size_t(n), 0) == n;
}

bool load(int fd, PowerCut::State* s)
{
    // The last byte stays zero, so sscanf() finds the end of the text. An empty file counts as no
    // state.
    char line[128] = {};
    ssize_t n = pread(fd, line, sizeof line - 1, 0);
    return n > 0 && parse(line, s);
}

bool g_group = false;       // the last admitted write's state asked for the group
pid_t g_counted_pid = 0;    // the process whose first write was noted

// Appends one record (and the bytes of a write) to the write log, when
// there is one. Called under the state file's lock, so records keep the
// order of the count.
void log_record(const WriteLogRecord& r, const void* data)
{
    // There is no O_CREAT: logging is switched on by creating the file beforehand.
    int fd = open(Board::get().host_path(PowerCut::kLogPath).c_str(), O_WRONLY | O_APPEND);
    if (fd < 0)
        return;
    std::string bytes(reinterpret_cast<const char*>(&r), sizeof r);
    if (data != nullptr)
        bytes.append(static_cast<const char*>(data), r.size);
    if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        perror("power cut log");
    close(fd);
}

void log_write(const PowerCut::State& s, size_t lands, const PowerCut::Write* where)
{
    if (where == nullptr || lands == 0)
        return;
    struct stat st;
    if (fstat(where->fd, &st) != 0)
        return;
    WriteLogRecord r = {};
    r.kind = WriteLogRecord::kWrite;
    // A torn write is logged with only the prefix that lands; one that lands nothing has no
    // record.
    r.size = uint32_t(lands);
    r.count = s.count;
    r.commands = s.commands;
    r.inode = uint64_t(st.st_ino);
    r.offset = where->offset;
    log_record(r, where->data);
}

}  // namespace

// Truncation restarts the count at zero. A kill implies the group, whatever `group` says.
bool PowerCut::arm(uint64_t cut_at, bool group, bool kill)
{
    int fd = open(state_path().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    State s;
    s.cut_at = cut_at;
    s.group = group || kill;
    s.kill = kill;
    bool ok = store(fd, s);
    return close(fd) == 0 && ok;
}

bool PowerCut::arm_command_kill(uint64_t command)
{
    int fd = open(state_path().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    State s;
    // In this mode cut_at is compared with the command count, and admit() leaves it alone.
    s.cut_at = command;
    s.group = true;
    s.kill_command = true;
    bool ok = store(fd, s);
    return close(fd) == 0 && ok;
}

bool PowerCut::read(State* out)
{
    int fd = open(state_path().c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    bool ok = load(fd, out);
    close(fd);
    return ok;
}

void PowerCut::disarm() { unlink(state_path().c_str()); }

size_t PowerCut::admit(size_t size, const Write* where)
{
    int fd = open(state_path().c_str(), O_RDWR);
    if (fd < 0)
        return size;  // no power cut on this board
    size_t lands = size;
    // The lock covers load, increment, store and log, so two processes cannot take the same
    // number.
    if (flock(fd, LOCK_EX) == 0) {
        State s;
        if (load(fd, &s) && s.cut) {
            lands = 0;  // the power is already gone
            g_group = s.group;
        } else if (load(fd, &s)) {
            ++s.count;
            // Comparing process ids makes a forked child, which inherits this variable, count as a
            // new process.
            if (s.cut_at == 0 && g_counted_pid != getpid()) {
                // The first write of a process (a command the installer
                // ran, or the installer itself): a step boundary.
                g_counted_pid = getpid();
                FILE* steps = fopen((state_path() + ".steps").c_str(), "a");
                if (steps != nullptr) {
                    fprintf(steps, "%" PRIu64 "\n", s.count);
                    fclose(steps);
                }
            }
            if (s.cut_at != 0 && !s.kill_command && s.count == s.cut_at) {
                s.cut = true;
                // With cut_at 3, a third write of 2048 bytes lands 1024, or none in kill mode. The
                // stored cut flag then makes later writes of other processes land nothing.
                lands = s.kill ? 0 : size / 2;
                g_group = s.group;
            }
            store(fd, s);
            log_write(s, lands, where);
        }
        flock(fd, LOCK_UN);
    }
    close(fd);
    return lands;
}

void PowerCut::command_starts()
{
    int fd = open(state_path().c_str(), O_RDWR);
    if (fd < 0)
        return;
    bool killed = false;
    if (flock(fd, LOCK_EX) == 0) {
        State s;
        if (load(fd, &s) && !s.cut) {
            ++s.commands;
            // After arm_command_kill(2) the first start is only counted; the second stores the cut
            // flag and kills the group once the lock is released.
            if (s.kill_command && s.commands == s.cut_at) {
                s.cut = true;
                killed = true;
            }
            store(fd, s);
            WriteLogRecord r = {};
            r.kind = WriteLogRecord::kCommand;
            r.count = s.count;
            r.commands = s.commands;
            log_record(r, nullptr);
        } else if (s.cut) {
            killed = true;  // the group is already going
        }
        flock(fd, LOCK_UN);
    }
    close(fd);
    if (killed) {
        fprintf(stderr, "[board] kill of the process group\n");
        // Process group 0 is the caller's own, so this process is hit too. The exit code 137 is
        // 128 plus SIGKILL's 9.
        kill(0, SIGKILL);
        _exit(137);
    }
}

void PowerCut::power_off()
{
    fprintf(stderr, "[board] power cut\n");
    if (g_group)
        kill(0, SIGKILL);
    // _exit() skips exit handlers and stdio flushing, as a reset would.
    _exit(137);
}

}  // namespace sim
