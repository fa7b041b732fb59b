// Performance recorder: log start and stop, program events, and the ring
// walk that writes the VCD file.
#include "platform/pli_recorder.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <vector>

#include "platform/addr32.h"
#include "platform/board.h"
#include "platform/board_handle.h"
#include "platform/pli.h"
#include "platform/pli_internal.h"

namespace {

PLI_LOG_STATE g_log;        // buffer 0 while no log runs
uint32_t g_tick_divisor = 1;

const char kLogMessage[] = "log buffer";
const char kNotRunning[] = "error, log mechanism must be initialized first...\n";

// ---- signal tables -----------------------------------------------------------------

enum SignalKind { kInterrupt, kEvent, kTask, kKinds };

struct KindRule {
    size_t limit;          // a table reaching this many entries ends the dump
    const char* too_many;
};

constexpr KindRule kRules[kKinds] = {
    {8, "too many interrupts...\n"},
    {10, "too many events...\n"},
    {200, "too many tasks...\n"},
};

struct Signal {
    uint32_t id;
    uint32_t code;
};

SignalKind classify(uint32_t word, uint32_t* id)
{
    *id = word & PLI_LOG_ID_MASK;
    if (word >= PLI_LOG_TASK_MIN)
        return kTask;
    return (word & PLI_LOG_EVENT_BIT) != 0 ? kEvent : kInterrupt;
}

// The signals of one dump; codes count over all three tables together in
// the order in which the ids are first met.
class SignalTables {
public:
    // The code of an id, or -1 when it was not collected.
    int find(SignalKind kind, uint32_t id) const
    {
        for (const Signal& e : tables_[kind])
            if (e.id == id)
                return int(e.code);
        return -1;
    }

    // false (with the rule's line) when the table has become full.
    bool collect(SignalKind kind, uint32_t id)
    {
        if (find(kind, id) >= 0)
            return true;
        std::vector<Signal>& t = tables_[kind];
        t.push_back({id, codes_++});
        if (t.size() == kRules[kind].limit) {
            printf("%s", kRules[kind].too_many);
            return false;
        }
        return true;
    }

    const std::vector<Signal>& table(SignalKind kind) const { return tables_[kind]; }
    uint32_t codes() const { return codes_; }

private:
    std::vector<Signal> tables_[kKinds];
    uint32_t codes_ = 0;
};

// ---- ring walk -----------------------------------------------------------------------

// The records of the ring in walk order: from the record at the end position
// once the ring has wrapped, else from its start up to the end position.
class RingWalk {
public:
    RingWalk(const PLI_LOG_RECORD* ring, uint32_t records, uint32_t end_index, bool wrapped)
        : ring_(ring), records_(records), first_(wrapped ? end_index : 0), count_(wrapped ? records : end_index)
    {
    }
    uint32_t size() const { return count_; }
    PLI_LOG_RECORD operator[](uint32_t i) const
    {
        uint32_t at = first_ + i;
        if (at >= records_)
            at -= records_;
        const volatile PLI_LOG_RECORD* r = &ring_[at];  // the driver keeps writing
        return PLI_LOG_RECORD{r->stamp, r->word};
    }

private:
    const PLI_LOG_RECORD* ring_;
    uint32_t records_;
    uint32_t first_;
    uint32_t count_;
};

bool end_is_a_record(uint32_t end)
{
    return g_log.buffer != 0 && end >= g_log.buffer && end - g_log.buffer < g_log.size &&
           (end - g_log.buffer) % sizeof(PLI_LOG_RECORD) == 0;
}

// ---- VCD text --------------------------------------------------------------------------

const char* const kHeader[] = {
    "$date\n Jan 1, 1900 0:00:00\n$end\n\n",
    "$version\n System Performance Graph\n$end\n\n",
    "$timescale\n 10 ns\n$end\n\n",
    "$scope module SP $end\n",
};
const char kUpscope[] = "$upscope $end\n";
const char kEndDefinitions[] = "$enddefinitions  $end\n\n";
const char kDumpVars[] = "$dumpvars\n";

// A one-bit value change: the value and the identifier code written together,
// as IEEE 1364 requires for scalar signals.
void change(FILE* f, unsigned value, int code) { fprintf(f, "%u%03d\n", value, code); }

// The task's registered name, bounded by the driver's 16-byte buffer.
void thread_name(uint32_t id, char out[17])
{
    const char* name = pli_getThreadName(int(id));
    size_t n = strnlen(name, 16);
    memcpy(out, name, n);
    out[n] = '\0';
}

void write_definitions(FILE* f, const SignalTables& s)
{
    for (const char* piece : kHeader)
        fputs(piece, f);
    for (const Signal& e : s.table(kInterrupt))
        fprintf(f, "$var wire 1 %03u intrrupt%u $end\n", e.code, e.id);
    for (const Signal& e : s.table(kTask)) {
        char name[17];
        thread_name(e.id, name);
        fprintf(f, "$var wire 1 %03u task[%06u]:%s $end\n", e.code, e.id, name);
    }
    for (const Signal& e : s.table(kEvent))
        fprintf(f, "$var wire 1 %03u event%u $end\n", e.code, e.id);
    fputs(kUpscope, f);
    fputs(kEndDefinitions, f);
    fputs(kDumpVars, f);
    for (uint32_t code = 0; code < s.codes(); ++code)
        change(f, 0, int(code));
}

// The value changes of the walk; false when a record names an id the first
// pass did not collect.
bool write_changes(FILE* f, const RingWalk& walk, const SignalTables& s)
{
    uint64_t t = 0;
    uint32_t previous = walk.size() > 0 ? walk[0].stamp : 0;
    int running = -1;  // code of the running task
    for (uint32_t i = 0; i < walk.size(); ++i) {
        PLI_LOG_RECORD r = walk[i];
        t += uint32_t(r.stamp - previous) / g_tick_divisor;  // elapsed ticks modulo 2^32
        previous = r.stamp;
        fprintf(f, "#%" PRIu64 "\n", t);
        uint32_t id;
        SignalKind kind = classify(r.word, &id);
        int code = s.find(kind, id);
        if (code < 0) {
            printf("error in record index...\n");
            return false;
        }
        switch (kind) {
        case kInterrupt:
            change(f, (r.word & PLI_LOG_IRQ_LEVEL_BIT) != 0 ? 1 : 0, code);
            break;
        case kEvent:
            change(f, 1, code);
            change(f, 0, code);
            break;
        case kTask:
            change(f, 1, code);
            if (running >= 0 && running != code)
                change(f, 0, running);
            running = code;
            break;
        case kKinds:
            break;
        }
    }
    return true;
}

}  // namespace

int pli_startLog(uint32_t size)
{
    if (g_log.buffer != 0) {
        printf("error, log mechanism is in use...\n");
        return 1;
    }
    if (size == 0)
        size = PLI_LOG_DEFAULT_SIZE;
    size -= size % sizeof(PLI_LOG_RECORD);
    // Owner bits in the size word would hand the block to a DSP's account.
    void* block = (size & PLI_OWNER_MASK) != 0 ? nullptr
                                                : pli_allocContinuousMemory(kLogMessage, size, nullptr, nullptr);
    g_log.buffer = ptr_to_addr32(block);
    g_log.size = size;
    int divisor = pli_request(PLI_IOC_START_LOG, reinterpret_cast<unsigned long>(&g_log));
    // A driver without a recorder answers 0 (or refuses): stamps stay ticks.
    g_tick_divisor = divisor > 0 ? uint32_t(divisor) : 1;
    return g_log.buffer != 0 ? 0 : 1;
}

int pli_stopLog()
{
    if (g_log.buffer == 0) {
        printf("%s", kNotRunning);
        return 1;
    }
    pli_request(PLI_IOC_STOP_LOG, 0);
    pli_freeContinuousMemory(kLogMessage, addr32_to_ptr(g_log.buffer));
    g_log = PLI_LOG_STATE{0, 0};
    return 0;
}

int pli_watchCommand()
{
    if (pli_watchFlag() == 0)
        return 0;
    BoardFd watch(board_open("/dev/watch", O_RDONLY));
    if (!watch.is_open())
        return 0;
    board_ioctl(watch.get(), PLI_WATCH_IOC_COMMAND, 0);
    return 1;
}

int pli_watchEvent(uint32_t word0, uint32_t word1)
{
    if (pli_watchFlag() == 0)
        return 0;
    BoardFd watch(board_open("/dev/watch", O_RDONLY));
    if (!watch.is_open())
        return 0;
    uint32_t words[2] = {word0, word1};
    board_ioctl(watch.get(), PLI_WATCH_IOC_EVENT, reinterpret_cast<unsigned long>(words));
    return 1;
}

int pli_dumpWatchLog(const char* path)
{
    PLI_LOG_POSITION pos = {0, 0};
    if (g_log.buffer == 0 || pli_request(PLI_IOC_DUMP_WATCH_LOG, reinterpret_cast<unsigned long>(&pos)) < 0) {
        printf("%s", kNotRunning);
        return 1;
    }
    return pli_writeWatchLog(path, pos.end, (pos.flags & PLI_LOG_WRAPPED) != 0);
}

int pli_writeWatchLog(const char* path, uint32_t end, int wrapped)
{
    if (!end_is_a_record(end)) {
        printf("%s", kNotRunning);
        return 1;
    }
    const auto* ring = static_cast<const PLI_LOG_RECORD*>(addr32_to_ptr(g_log.buffer));
    RingWalk walk(ring, g_log.size / uint32_t(sizeof(PLI_LOG_RECORD)),
                  (end - g_log.buffer) / uint32_t(sizeof(PLI_LOG_RECORD)), wrapped != 0);

    SignalTables s;
    for (uint32_t i = 0; i < walk.size(); ++i) {
        uint32_t id;
        SignalKind kind = classify(walk[i].word, &id);
        if (!s.collect(kind, id))
            return 1;
    }

    BoardFile f(board_fopen(path, "w+"));
    if (!f.is_open()) {
        printf("error, can't create log file %s...\n", path);
        return 1;
    }
    printf("writing log data...\n");
    write_definitions(f.get(), s);
    bool complete = write_changes(f.get(), walk, s);
    bool written = !ferror(f.get());
    written = f.close() == 0 && written;
    if (!complete)
        return 1;
    if (!written) {
        printf("error, can't write log file %s...\n", path);
        return 1;
    }
    printf("done\n");
    return 0;
}
