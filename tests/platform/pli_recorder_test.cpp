/*
 * Tests the log recorder that turns a ring of stamped task, event and interrupt records into a VCD
 * waveform file. A test starts a log, feeds records to the simulated driver in place of a running
 * system, dumps the ring to a file under the board root and compares the text. Because one log can
 * run at a time, tests that loop over cases stop it before starting the next. The last test also
 * sends the file through external waveform tools and compares the changes per signal.
 */
#include "platform/pli_recorder.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/pli.h"
#include "tests/platform/pcb_board_root.h"
#include "tests/common/host_file.h"
#include "tests/common/console_capture.h"

namespace pli_recorder_test {

namespace {

// A record's word carries its kind in marker bits and its id in the rest; an interrupt also
// carries its new level.
constexpr uint32_t task(uint32_t id) { return PLI_LOG_TASK_MIN | id; }
constexpr uint32_t event(uint32_t id) { return PLI_LOG_EVENT_BIT | id; }
constexpr uint32_t irq(uint32_t id, bool level) { return (level ? PLI_LOG_IRQ_LEVEL_BIT : 0) | id; }

// The id of a thread that registered `name` with the platform driver.
uint32_t named_thread(const char* name)
{
    uint32_t tid = 0;
    // The thread has ended before the id is used, so the dump must find the name by thread id
    // after the thread is gone. The id is the kernel's, taken inside the thread itself.
    std::thread t([&] {
        pli_setThreadName(name);
        tid = uint32_t(syscall(SYS_gettid));
    });
    t.join();
    return tid;
}

std::string read_file(const std::string& path)
{
    return host_file::Text(path);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class PliRecorderTest : public BoardRootTest {
protected:
    void TearDown() override
    {
        // The log has to stop while the simulated board still exists, so this comes before the
        // base class. With no log running the call just prints an error, which is swallowed here.
        Printed([&] { pli_stopLog(); });
        BoardRootTest::TearDown();
    }

    sim::AuthDriver& driver() { return board().auth(); }

    // Starts a log and fills its ring with {stamp, word} records.
    void ring(uint32_t size, const std::vector<std::pair<uint32_t, uint32_t>>& records)
    {
        ConsoleCapture console;
        // ASSERT macros return from the function on failure, which works only in a void function;
        // a failed start therefore ends this helper but not its caller.
        ASSERT_EQ(pli_startLog(size), 0);
        console.End();
        for (const auto& r : records)
            ASSERT_TRUE(driver().append_log_record(r.first, r.second));
    }

    // Dumps to /perf.vcd of the board; the console's lines.
    std::string dump(int expected = 0)
    {
        // The path is the board's own and is resolved under the board root, so the file appears as
        // root_ + "/perf.vcd" on the host.
        return Printed([&] { EXPECT_EQ(pli_dumpWatchLog("/perf.vcd"), expected); });
    }

    std::string vcd() { return read_file(root_ + "/perf.vcd"); }

    // The value-change lines of the dump (after "$dumpvars" and its zeros).
    std::string changes()
    {
        std::string text = vcd();
        // The first line that starts with # is the first time mark. Adding 1 drops the newline in
        // front of it, and a text without a time mark gives an empty string.
        size_t at = text.find("\n#");
        return at == std::string::npos ? std::string() : text.substr(at + 1);
    }

    std::string memory_listing()
    {
        return Printed([&] { pli_dumpMemory(); });
    }
};

TEST_F(PliRecorderTest, StartAllocatesWholeRecordsAsLogBuffer)
{
    struct Case {
        uint32_t asked;
        uint32_t size;
    } cases[] = {{0, 65536}, {1000, 1000}, {1003, 1000}};
    // Asking for 0 gives the default of 65536 bytes. Other sizes are cut down to whole 8-byte
    // records, so 1003 becomes 1000, which the accounting rounds up to 1024.
    for (const Case& c : cases) {
        driver().clear_requests();
        ConsoleCapture console;
        ASSERT_EQ(pli_startLog(c.asked), 0);
        console.End();
        EXPECT_EQ(driver().request_codes().back(), PLI_IOC_START_LOG);
        sim::AuthDriver::LogState s = driver().log_state();
        EXPECT_EQ(s.size, c.size);
        EXPECT_NE(s.buffer, 0u);
        char line[64];
        snprintf(line, sizeof line, "size: %8d, alloc: %8d, message: log buffe ", int(c.size),  // 9 kept
                 c.size == 1000 ? 1024 : 65536);
        EXPECT_NE(memory_listing().find(line), std::string::npos) << c.asked;
        driver().clear_requests();
        ASSERT_EQ(pli_stopLog(), 0);
        // The order matters: the driver must stop writing to the buffer before it is freed.
        EXPECT_EQ(driver().request_codes(), (std::vector<unsigned long>{PLI_IOC_STOP_LOG, PLI_IOC_FREE}));
        EXPECT_FALSE(driver().log_running());
        EXPECT_EQ(memory_listing().find("log buffe"), std::string::npos);
    }
}

TEST_F(PliRecorderTest, OneLogAtATime)
{
    ConsoleCapture console;
    // A refused call returns 1 and changes nothing: after the second start is turned away, the
    // first log can still be stopped normally.
    EXPECT_EQ(pli_stopLog(), 1);
    EXPECT_EQ(pli_startLog(64), 0);
    EXPECT_EQ(pli_startLog(64), 1);
    EXPECT_EQ(pli_stopLog(), 0);
    EXPECT_EQ(pli_stopLog(), 1);
    EXPECT_EQ(console.End(),
              "error, log mechanism must be initialized first...\n"
              "error, log mechanism is in use...\n"
              "error, log mechanism must be initialized first...\n");
}

TEST_F(PliRecorderTest, FailedAllocationLeavesNoLogRunning)
{
    driver().refuse_allocation(true);
    Printed([&] { EXPECT_EQ(pli_startLog(64), 1); });
    // A null buffer with the asked size reaches the driver, but the library must not count the log
    // as running, or the start below would be refused.
    sim::AuthDriver::LogState s = driver().log_state();  // the driver still hears of it
    EXPECT_EQ(s.buffer, 0u);
    EXPECT_EQ(s.size, 64u);
    driver().refuse_allocation(false);
    ConsoleCapture console;
    EXPECT_EQ(pli_startLog(64), 0);  // not "in use"
    console.End();
}

TEST_F(PliRecorderTest, WatchRequestsOnlyWithARecorder)
{
    EXPECT_EQ(pli_watchEvent(1, 2), 0);
    EXPECT_EQ(pli_watchCommand(), 0);
    EXPECT_EQ(board().watch().opens(), 0u);

    pli_close();
    // The flag is set between close and init so that the new init finds a recorder; without one
    // the watch calls above return 0 and never open the device.
    driver().set_watch_flag(1);
    ASSERT_EQ(pli_init(), 0);
    size_t open_before = board().devices().open_count();
    EXPECT_EQ(pli_watchEvent(0x11223344, 0x55667788), 1);
    EXPECT_EQ(pli_watchCommand(), 1);
    using R = sim::WatchDevice::Request;
    EXPECT_EQ(board().watch().requests(),
              (std::vector<R>{{0x80086a02, {0x11223344, 0x55667788}}, {0x20006a03, {0, 0}}}));
    // Each watch call opens the device for itself and closes it again, which makes two opens for
    // two calls and leaves no handle behind.
    EXPECT_EQ(board().watch().opens(), 2u);
    EXPECT_EQ(board().devices().open_count(), open_before);  // closed again
}

TEST_F(PliRecorderTest, ExampleRingGivesTheWaveform)
{
    uint32_t t5 = named_thread("render");
    uint32_t t7 = named_thread("decoder");
    // Codes are given in order of first appearance: render 000, event2 001, interrupt 3 002,
    // decoder 003. The header groups the signals by kind instead, so its codes are out of order.
    // Times count from the first stamp, so 400 becomes 300. A task record raises the new task and
    // then lowers the previous one, and an event is a pulse that rises and falls at one time.
    ring(1024, {{100, task(t5)}, {150, event(2)}, {400, irq(3, true)}, {700, task(t7)}});
    EXPECT_EQ(dump(), "writing log data...\ndone\n");
    char tasks[160];
    snprintf(tasks, sizeof tasks,
             "$var wire 1 000 task[%06u]:render $end\n"
             "$var wire 1 003 task[%06u]:decoder $end\n",
             t5, t7);
    EXPECT_EQ(vcd(), std::string("$date\n Jan 1, 1900 0:00:00\n$end\n\n"
                                 "$version\n System Performance Graph\n$end\n\n"
                                 "$timescale\n 10 ns\n$end\n\n"
                                 "$scope module SP $end\n"
                                 "$var wire 1 002 intrrupt3 $end\n") +
                         tasks +
                         "$var wire 1 001 event2 $end\n"
                         "$upscope $end\n"
                         "$enddefinitions  $end\n\n"
                         "$dumpvars\n"
                         "0000\n0001\n0002\n0003\n"
                         "#0\n1000\n"
                         "#50\n1001\n0001\n"
                         "#300\n1002\n"
                         "#600\n1003\n0000\n");
}

TEST_F(PliRecorderTest, StampsAdvanceModuloTheCounterByTheTickDivisor)
{
    struct Case {
        uint32_t divisor;
        const char* second;
    } cases[] = {{1, "#32\n"}, {4, "#8\n"}, {0, "#32\n"}};  // 0: a driver without recorder
    for (const Case& c : cases) {
        driver().set_tick_divisor(c.divisor);
        // From 0xFFFFFFF0 to 0x00000010 the 32-bit counter wraps, and the difference modulo 2^32
        // is 0x20 = 32 ticks. Divisor 4 makes that 8, while divisor 0 must behave like 1 and not
        // divide by zero. The comparison covers the first two records only.
        ring(64, {{0xFFFFFFF0, event(1)}, {0x00000010, event(1)}, {0x00000030, irq(4, false)}});
        dump();
        std::string want = std::string("#0\n1000\n0000\n") + c.second + "1000\n0000\n";
        EXPECT_EQ(changes().substr(0, want.size()), want) << c.divisor;
        Printed([&] { pli_stopLog(); });
    }
}

TEST_F(PliRecorderTest, WrappedRingIsWalkedFromItsEndOneRecordAtATime)
{
    struct Case {
        int records;  // appended to a ring of 4
        const char* changes;
    } cases[] = {
        {3, "#0\n1000\n0000\n#10\n1001\n0001\n#20\n1002\n0002\n"},  // not wrapped: events 1 to 3
        {4, "#0\n1000\n0000\n#10\n1001\n0001\n#20\n1002\n0002\n#30\n1003\n0003\n"},  // wrapped at the end
        {6, "#0\n1000\n0000\n#10\n1001\n0001\n#20\n1002\n0002\n#30\n1003\n0003\n"},  // events 3 to 6
    };
    // A ring of 32 bytes holds four 8-byte records. With six, events 5 and 6 overwrite events 1
    // and 2, so the walk must begin at the oldest one left, event 3, and go round the end. Its
    // stamps 30 to 60 then become 0 to 30.
    for (const Case& c : cases) {
        std::vector<std::pair<uint32_t, uint32_t>> records;
        for (int i = 1; i <= c.records; ++i)
            records.push_back({uint32_t(10 * i), event(uint32_t(i))});
        ring(32, records);
        dump();
        EXPECT_EQ(changes(), c.changes) << c.records;
        // Four and six records give the same change lines, so the name behind code 000 is what
        // tells the two cases apart.
        std::string first = c.records == 6 ? "event3 $end" : "event1 $end";
        EXPECT_NE(vcd().find("$var wire 1 000 " + first), std::string::npos) << c.records;
        Printed([&] { pli_stopLog(); });
    }
}

TEST_F(PliRecorderTest, TooManySignalsWriteNoFile)
{
    struct Case {
        uint32_t (*word)(uint32_t);
        int distinct;
        const char* line;
    } cases[] = {
        {[](uint32_t i) { return irq(i, i & 1); }, 8, "too many interrupts...\n"},
        {[](uint32_t i) { return event(i); }, 10, "too many events...\n"},
        {[](uint32_t i) { return task(i + 100); }, 200, "too many tasks...\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<uint32_t, uint32_t>> records;
        for (int i = 0; i < c.distinct; ++i)
            records.push_back({uint32_t(i), c.word(uint32_t(i))});
        // The ring has room for 256 records, so even 200 tasks do not wrap and the count of
        // distinct signals alone decides. The largest numbers accepted are 7 interrupts, 9 events
        // and 199 tasks.
        ring(8 * 256, records);
        EXPECT_EQ(dump(1), c.line);
        // The limit is checked before the file is created, so a refused dump leaves nothing half
        // written.
        EXPECT_FALSE(exists(root_ + "/perf.vcd"));
        records.pop_back();  // one fewer is fine
        Printed([&] { pli_stopLog(); });
        ring(8 * 256, records);
        EXPECT_EQ(dump(0), "writing log data...\ndone\n") << c.line;
        // Without this the next case would find the old file and its check for a missing one would
        // fail.
        unlink((root_ + "/perf.vcd").c_str());
        Printed([&] { pli_stopLog(); });
    }
}

TEST_F(PliRecorderTest, DumpNeedsARunningLogAndARecordPosition)
{
    EXPECT_EQ(dump(1), "error, log mechanism must be initialized first...\n");
    ring(64, {{1, event(1)}});
    uint32_t buffer = driver().log_state().buffer;
    // In turn: one past the end of the 64-byte ring, one record before its start, inside a record,
    // and null. Acceptable positions lie in the ring at a multiple of 8 from its start, such as
    // buffer + 8 below.
    const uint32_t bad[] = {buffer + 64, buffer - 8, buffer + 4, 0};
    for (uint32_t end : bad) {
        driver().force_log_answer(end, 0);
        EXPECT_EQ(dump(1), "error, log mechanism must be initialized first...\n") << end - buffer;
        EXPECT_FALSE(exists(root_ + "/perf.vcd"));
    }
    driver().force_log_answer(buffer + 8, 0);
    EXPECT_EQ(dump(0), "writing log data...\ndone\n");
}

TEST_F(PliRecorderTest, UnwritableFileIsReported)
{
    ring(64, {{1, event(1)}});
    EXPECT_EQ(Printed([&] { EXPECT_EQ(pli_dumpWatchLog("/no/such/folder/perf.vcd"), 1); }),
              "error, can't create log file /no/such/folder/perf.vcd...\n");

    // /dev/full can be opened but refuses data with a "no space" error. The failure therefore
    // comes after the "writing" line, and the dump must notice it instead of reporting done. The
    // link puts the device under the board root, where the path is resolved.
    ASSERT_EQ(symlink("/dev/full", (root_ + "/full.vcd").c_str()), 0);
    EXPECT_EQ(Printed([&] { EXPECT_EQ(pli_dumpWatchLog("/full.vcd"), 1); }),
              "writing log data...\nerror, can't write log file /full.vcd...\n");
}

// ---- judged by the waveform tools ------------------------------------------------------

struct Change {
    uint64_t time;
    char value;
    bool operator==(const Change& o) const { return time == o.time && value == o.value; }
};

// Per signal name, the changes of its value (from 0), in order.
std::map<std::string, std::vector<Change>> waveform(const std::string& text)
{
    std::map<std::string, std::string> names;  // identifier code -> name
    std::map<std::string, char> value;
    std::map<std::string, std::vector<Change>> out;
    std::istringstream in(text);
    std::string line;
    uint64_t time = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string w;
        words >> w;
        if (w == "$var") {
            std::string type, width, code, name;
            words >> type >> width >> code >> name;
            names[code] = name;
            value[name] = '0';
            // This makes an empty list, so a signal that never changes is still counted and
            // compared.
            out[name];
        } else if (!w.empty() && w[0] == '#') {
            time = std::stoull(w.substr(1));
        } else if (w.size() > 1 && (w[0] == '0' || w[0] == '1') && names.count(w.substr(1))) {
            // The check for a declared code keeps other text out: the "10" of the line "10 ns"
            // looks like value 1 for code "0", but no such code exists.
            const std::string& name = names[w.substr(1)];
            // Only real changes are kept. Signals start at '0', so the initial zeros add nothing,
            // while an event's rise and fall at one time are both recorded.
            if (value[name] != w[0])
                out[name].push_back({time, w[0]});
            value[name] = w[0];
        }
    }
    return out;
}

std::string run(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[4096];
    size_t n;
    // Reads until the pipe is at its end; the command's exit status is not looked at, so a failed
    // command shows up as missing text.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

TEST_F(PliRecorderTest, WaveformToolsReadTheSameChanges)
{
    // Both tools must be installed: without them the test fails instead of being skipped.
    ASSERT_EQ(std::system("command -v vcd2fst >/dev/null && command -v fst2vcd >/dev/null"), 0)
        << "vcd2fst and fst2vcd missing (gtkwave)";
    uint32_t t5 = named_thread("render");
    uint32_t t7 = named_thread("decoder");
    ring(1024, {{100, task(t5)}, {150, event(2)}, {400, irq(3, true)}, {700, task(t7)},
                {900, irq(3, false)}, {1000, task(t5)}, {1300, event(9)}});
    dump();
    std::string fst = root_ + "/perf.fst";
    ASSERT_EQ(std::system(("vcd2fst '" + root_ + "/perf.vcd' '" + fst + "' >/dev/null 2>&1").c_str()), 0);
    // The two maps are keyed by signal name, so the converted file may use identifier codes of its
    // own.
    std::map<std::string, std::vector<Change>> ours = waveform(vcd());
    std::map<std::string, std::vector<Change>> theirs = waveform(run("fst2vcd '" + fst + "' 2>/dev/null"));
    // Seven records name five signals: two tasks, interrupt 3 and events 2 and 9.
    EXPECT_EQ(ours.size(), 5u);
    EXPECT_EQ(theirs, ours);
    char t5_name[32];
    snprintf(t5_name, sizeof t5_name, "task[%06u]:render", t5);
    // Stamps 100, 700 and 1000 become 0, 600 and 900: render runs, gives way to decoder and comes
    // back.
    EXPECT_EQ(theirs[t5_name], (std::vector<Change>{{0, '1'}, {600, '0'}, {900, '1'}}));
    EXPECT_EQ(theirs["event2"], (std::vector<Change>{{50, '1'}, {50, '0'}}));
}

}  // namespace

}  // namespace pli_recorder_test
