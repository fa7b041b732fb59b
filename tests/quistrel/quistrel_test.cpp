// Runs the built quistrel against the GPU services stand-in: its standard
// output, its exit status and the stand-in's call log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/host_file.h"

// Runs the quistrel program as a child process under Google Test, once or more per test, and
// compares what it printed, how it exited and which library calls were logged. A test first shapes
// the board through a state file, then calls run(), which hands that file and a log file to the
// child by environment variables and returns an Outcome. Expected logs are built by joining the
// shared opening calls with the calls of the case. The state file outlives a run within a test, so
// a stored surface carries over until writeState() replaces it.
extern char** environ;

namespace quistrel_test {

// gcc names the address sanitizer by a macro, clang by a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define OMBRELT_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OMBRELT_TEST_ASAN 1
#endif
#endif
#ifndef OMBRELT_TEST_ASAN
#define OMBRELT_TEST_ASAN 0
#endif


namespace {

const std::string kStart = "----------------------- Start -----------------------\n";
// Compared byte for byte, tabs included. The block is expected once for each unrecognised
// argument, and ahead of kStart, because the arguments are scanned before the run begins.
const std::string kUsage =
    "***************************\n"
    "*\t\tquistrel\t\t\t*\n"
    "***************************\n"
    "\t-s\t\tto set new format to system surface\n"
    "\t\t\tusage: ./quistrel -s new_width new_height new_format\n"
    "\t\t\tformat\t 16: RGB565, 32: RGBA8888"
    "\t-q\t\tto query current system surface format\n";
const std::string kSetLine = " try to set surface attrib. \n";

// A board with the graphics core behind other devices, so that the slot the
// display device is opened with is told apart from the others.
const char* const kBoard =
    "devices = 3:4 7:1 9:2 5:3\n"
    "display_ids = 16 17\n"
    "format = 20\nstride = 7680\nwidth = 1920\nheight = 1080\n";

// The calls of a run up to and including the display class list.
const std::vector<std::string> kOpening = {
    "PVRSRVConnect flags=0 -> 0",
    "PVRSRVEnumerateDevices count=10 -> 0",
    "PVRSRVAcquireDeviceData index=4 type=0 -> 0",
    "PVRSRVAcquireDeviceData index=1 type=0 -> 0",
    "SGXGetClientInfo index=1 -> 0",
    "PVRSRVAcquireDeviceData index=3 type=0 -> 0",
    "PVRSRVEnumerateDeviceClass class=1 ids=none -> 0",
    "PVRSRVEnumerateDeviceClass class=1 ids=list room=2 -> 0",
};

// What one run left behind. The defaults stand when the child could not be started, so such a run
// fails a test's status check rather than looking like a clean exit.
struct Outcome {
    int status = -1;  // exit status, or -1 when the program did not exit
    // Needed for the expected text: the tool prints its own process id, which differs from run to
    // run.
    pid_t pid = 0;
    std::string out;
    std::vector<std::string> log;
};

// Tests fill this by position, as in {true, false, true} for the leak check alone, so a new field
// belongs at the end and the order must stay.
struct RunOptions {
    bool libraryPath = true;  // LD_LIBRARY_PATH names the stand-in's folder
    bool tightMemory = false; // an allocation of gigabytes fails
    bool leakCheck = false;   // costs a fifth of a second per run
};

// Takes the left side by value and extends that copy, so kOpening can stand on the left and stay
// unchanged for the next case.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives each test a fresh folder of its own for the state file and the log, so tests running at
// the same time do not see each other's board.
class QuistrelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An array and not a pointer to the literal, because mkdtemp writes the chosen name over
        // the X characters in place.
        char tmpl[] = "/tmp/quistrel_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        state_ = dir_ + "/surface.state";
        log_ = dir_ + "/calls.log";
        writeState(kBoard);
    }

    void TearDown() override
    {
        // Both files go first, since rmdir removes only an empty folder. A further file written
        // there by a test would have to be unlinked here too.
        unlink(state_.c_str());
        unlink(log_.c_str());
        rmdir(dir_.c_str());
    }

    // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
    // text is on file before a following run starts the child.
    void writeState(const std::string& text) const { std::ofstream(state_) << text; }

    std::string readState() const
    {
        return host_file::Text(state_);
    }

    // Runs the tool; the call log starts empty.
    Outcome run(const std::vector<std::string>& args, const RunOptions& opt = {}) const
    {
        // Without this, a run that makes no library call would show the calls of the run before
        // it, and the refusal cases expect an empty log.
        unlink(log_.c_str());
        std::vector<std::string> env;
        // Copies the caller's environment except the variables set below. An inherited copy would
        // come earlier in the list and could win over the value given here, and with libraryPath
        // off no LD_LIBRARY_PATH may remain at all.
        for (char** e = environ; *e; ++e)
            if (strncmp(*e, "LD_LIBRARY_PATH=", 16) && strncmp(*e, "SRV_UM_", 7) && strncmp(*e, "ASAN_OPTIONS=", 13))
                env.push_back(*e);
        if (opt.libraryPath)
            env.push_back(std::string("LD_LIBRARY_PATH=") + SRV_UM_DIR);
        env.push_back("SRV_UM_STATE=" + state_);
        env.push_back("SRV_UM_LOG=" + log_);
        std::vector<std::string> argv;
#if OMBRELT_TEST_ASAN
        // In a sanitizer build the options are set on every run, so the outcome does not depend on
        // the options the test itself was started with.
        std::string asan = "ASAN_OPTIONS=detect_leaks=";
        asan += opt.leakCheck ? "1" : "0";
        // The sanitizer's allocator refuses what a real one could not give.
        if (opt.tightMemory)
            asan += ":allocator_may_return_null=1:max_allocation_size_mb=256";
        env.push_back(asan);
#else
        // Caps the address space at 1 GiB. prlimit replaces itself with the tool, so the process
        // id from posix_spawn is still the one the tool prints. Its full path is given because
        // posix_spawn does not search PATH.
        if (opt.tightMemory)
            argv = {"/usr/bin/prlimit", "--as=1073741824", "--"};
#endif
        argv.push_back(QUISTREL_PATH);
        argv.insert(argv.end(), args.begin(), args.end());

        // These hold pointers into the strings of argv and env, so neither vector may change from
        // here until the child is started. Each list ends with the null pointer that posix_spawn
        // requires.
        std::vector<char*> cargv, cenv;
        for (std::string& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        for (std::string& e : env)
            cenv.push_back(e.data());
        cenv.push_back(nullptr);

        Outcome r;
        int fds[2];
        // Close-on-exec keeps both pipe ends out of the child. The copy that adddup2 places on
        // standard output does not carry the flag, so that one stays open. Standard error is not
        // captured.
        if (pipe2(fds, O_CLOEXEC) != 0)
            return r;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        const int spawned = posix_spawn(&r.pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to give up its write end, or the read loop below would never see the end
        // of the output.
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            return r;
        }
        char buf[4096];
        // Reads to the end before waiting for the child. The other order could hang: a child that
        // fills the pipe blocks until someone reads, and so would never exit.
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
            r.out.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        int ws = 0;
        waitpid(r.pid, &ws, 0);
        // A child ended by a signal gives -1, which no exit status can equal, so a crash is told
        // apart from the refusal status 255.
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
        // If the child wrote no log, the stream fails to open, the loop does not run and the log
        // stays empty.
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);)
            r.log.push_back(line);
        return r;
    }

    // Takes the finished Outcome because the id is known only after the run; expected output is
    // therefore put together after run() returns.
    static std::string pidLine(const Outcome& r) { return ".... ui32ProcessID:" + std::to_string(r.pid) + "\n"; }

    std::string dir_, state_, log_;
};

TEST_F(QuistrelTest, SetsThenQueriesTheSurface)
{
    // The one run with the leak check on. It goes through set, query and every release call, and
    // in a sanitizer build a leak would turn the exit status away from 0.
    const Outcome r = run({"-s", "1280", "720", "16", "-q"}, {true, false, true});
    EXPECT_EQ(r.status, 0);
    // Format argument 16 comes back as format 1 with two bytes per pixel, so a width of 1280 gives
    // a pitch of 2560.
    EXPECT_EQ(r.out, kStart + pidLine(r) + kSetLine + " [display] w: 1280, h: 720, ,pitch:2560, format:1 \n");
    const std::vector<std::string> rest = {
        "PVRSRVOpenDCDevice index=1 id=16 -> handle",
        "PVRSRVSetSurfaceAttrib format=1 width=1280 height=720 -> 0",
        "PVRSRVGetSurfaceAttrib -> 0",
        "PVRSRVCloseDCDevice -> 0",
        "SGXReleaseClientInfo index=1 -> 0",
        "PVRSRVDisconnect -> 0",
    };
    EXPECT_EQ(r.log, kOpening + rest);
}

// A set is stored on the board; a later run's query reads it back.
TEST_F(QuistrelTest, ALaterRunQueriesWhatASetStored)
{
    // Arguments 24 and 32 are both sent as format 20 with four bytes per pixel: a width of 800
    // gives pitch 3200, and a width of 1 gives 4.
    const struct {
        const char* width;
        const char* height;
        const char* format;
        const char* sent;
        const char* line;
    } cases[] = {
        {"1280", "720", "16", "format=1 width=1280 height=720", " [display] w: 1280, h: 720, ,pitch:2560, format:1 \n"},
        {"800", "600", "24", "format=20 width=800 height=600", " [display] w: 800, h: 600, ,pitch:3200, format:20 \n"},
        {"1", "1", "32", "format=20 width=1 height=1", " [display] w: 1, h: 1, ,pitch:4, format:20 \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " " + c.height + " " + c.format);
        const Outcome set = run({"-s", c.width, c.height, c.format});
        EXPECT_EQ(set.status, 0);
        EXPECT_EQ(set.out, kStart + pidLine(set) + kSetLine);
        // Stops the case before the index below could run past the log. The opening takes entries
        // 0 to 7 and the display open is entry 8, so the set is entry 9.
        ASSERT_GE(set.log.size(), 10u);
        EXPECT_EQ(set.log[9], std::string("PVRSRVSetSurfaceAttrib ") + c.sent + " -> 0");

        const Outcome query = run({"-q"});
        EXPECT_EQ(query.status, 0);
        EXPECT_EQ(query.out, kStart + pidLine(query) + c.line);
    }
}

// Arguments are read from left to right: "-q" steps over the next argument,
// everything unrecognised prints the usage block and the scan goes on.
TEST_F(QuistrelTest, ScansArgumentsFromLeftToRight)
{
    // In the first case "-q" swallows "-s", leaving 1280, 720 and 16 as three unrecognised
    // arguments: three usage blocks and no set. In the last, "-q" swallows "-x", the set is taken
    // whole, and only "-y" prints the block.
    const struct {
        std::vector<std::string> args;
        int usageBlocks;
        bool set;
        bool query;
    } cases[] = {
        {{"-q", "-s", "1280", "720", "16"}, 3, false, true},
        {{"-x"}, 1, false, false},
        {{}, 0, false, false},
        {{"-q", "-q"}, 0, false, true},
        {{"-q", "-x", "-s", "640", "480", "16", "-y"}, 1, true, true},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& a : c.args)
            trace += a + " ";
        SCOPED_TRACE(trace);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 0);
        std::string want;
        for (int i = 0; i < c.usageBlocks; ++i)
            want += kUsage;
        want += kStart + pidLine(r);
        if (c.set)
            want += kSetLine;
        if (c.query)
            want += c.set ? " [display] w: 640, h: 480, ,pitch:1280, format:1 \n"
                          : " [display] w: 1920, h: 1080, ,pitch:7680, format:20 \n";
        EXPECT_EQ(r.out, want);

        // The display is opened and closed even when neither a set nor a query was asked for. With
        // both, the set comes before the query whatever their order on the command line.
        std::vector<std::string> calls = kOpening;
        calls.push_back("PVRSRVOpenDCDevice index=1 id=16 -> handle");
        if (c.set)
            calls.push_back("PVRSRVSetSurfaceAttrib format=1 width=640 height=480 -> 0");
        if (c.query)
            calls.push_back("PVRSRVGetSurfaceAttrib -> 0");
        calls = calls + std::vector<std::string>{"PVRSRVCloseDCDevice -> 0", "SGXReleaseClientInfo index=1 -> 0",
                                                 "PVRSRVDisconnect -> 0"};
        EXPECT_EQ(r.log, calls);
        // The last case stores 640 by 480, and a case added after it that only queries expects the
        // board's 1920 by 1080 again.
        writeState(kBoard);
    }
}

// A set value that is no whole number from 1 to 2^31 - 1, or a "-s" short
// of its three values, is refused with a message and exit status 255 before
// the run connects: no library call, nothing set, even when an earlier "-s"
// was good.
TEST_F(QuistrelTest, RefusesSetValuesItCannotTake)
{
    // Too few values print the usage block before the message, while an invalid value prints its
    // message alone.
    const std::string needs = kUsage + " FAIL - -s needs new_width new_height new_format\n";
    const auto invalid = [](const char* name, const char* text) {
        return std::string(" FAIL - invalid ") + name + " \"" + text +
               "\": a whole number from 1 to 2147483647 is needed\n";
    };
    // Values are checked in order and the first bad one is named: "abc def ghi" complains of
    // new_width only. 2147483648 is one above the limit. In "800 600 -q" the "-q" is taken as the
    // format, not as a query.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-s", "abc", "def", "ghi"}, invalid("new_width", "abc")},
        {{"-s", "-5", "-7", "16"}, invalid("new_width", "-5")},
        {{"-s", "99999999999", "720", "16"}, invalid("new_width", "99999999999")},
        {{"-s", "2147483648", "720", "16"}, invalid("new_width", "2147483648")},
        {{"-s", "0", "720", "16"}, invalid("new_width", "0")},
        {{"-s", "0x40", "720", "16"}, invalid("new_width", "0x40")},
        {{"-s", " 800", "600", "16"}, invalid("new_width", " 800")},
        {{"-s", "800", "12abc", "16"}, invalid("new_height", "12abc")},
        {{"-s", "800", "", "16"}, invalid("new_height", "")},
        {{"-s", "800", "600", "ghi"}, invalid("new_format", "ghi")},
        {{"-s", "800", "600", "16x"}, invalid("new_format", "16x")},
        {{"-s", "800", "600", "-q"}, invalid("new_format", "-q")},
        {{"-s", "800", "600"}, needs},
        {{"-s"}, needs},
        {{"-s", "800", "600", "16", "-s", "640", "480"}, needs},
        {{"-x", "-s", "640", "480", "16", "-s", "1", "2", "x"}, kUsage + invalid("new_format", "x")},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& a : c.args)
            trace += "'" + a + "' ";
        SCOPED_TRACE(trace);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.log, std::vector<std::string>{});
        // The state file must match the board text exactly, which shows that an earlier good "-s"
        // in the same command line was not stored either.
        EXPECT_EQ(readState(), kBoard);
    }
}

// Every failure prints " FAIL - " with the library's text for the status and
// ends with exit status 255; the calls stop at the failing one.
TEST_F(QuistrelTest, EndsAtTheFirstFailure)
{
    // The first n opening calls: upTo(2) ends after the device list, upTo(7) after the display
    // class count.
    const auto upTo = [](size_t n) { return std::vector<std::string>(kOpening.begin(), kOpening.begin() + n); };
    const std::string open = "PVRSRVOpenDCDevice index=1 id=16 -> handle";
    const std::string set = "PVRSRVSetSurfaceAttrib format=1 width=1280 height=720 -> 0";
    // The state text is added after kBoard, so a case that names a key again, such as "devices =",
    // relies on the later line counting. Statuses 132, 133 and 135 in the first four cases come
    // from the tool itself, as every logged call there returned 0 or a handle.
    const struct {
        const char* name;
        std::string state;  // added to the board
        std::vector<std::string> calls;
        int status;
        const char* text;
    } cases[] = {
        {"empty device list", "devices =\n", upTo(2), 135, "no graphics core found"},
        {"no graphics core", "devices = 3:0 9:1\n",
         upTo(2) + std::vector<std::string>{"PVRSRVAcquireDeviceData index=0 type=0 -> 0"}, 135,
         "no graphics core found"},
        {"no display device", "display_ids =\n", upTo(7), 132, "no display device found"},
        {"null display handle", "null_handle = 1\n",
         kOpening + std::vector<std::string>{"PVRSRVOpenDCDevice index=1 id=16 -> null"}, 133,
         "unable to open the display device"},
        {"connect", "fail = PVRSRVConnect 4\n", {"PVRSRVConnect flags=0 -> 4"}, 4, "not connected to the services"},
        {"enumerate devices", "fail = PVRSRVEnumerateDevices 3\n",
         upTo(1) + std::vector<std::string>{"PVRSRVEnumerateDevices count=10 -> 3"}, 3, "out of memory"},
        {"acquire device data", "fail = PVRSRVAcquireDeviceData 5\n",
         upTo(2) + std::vector<std::string>{"PVRSRVAcquireDeviceData index=4 type=0 -> 5"}, 5, "no such device"},
        {"client info", "fail = SGXGetClientInfo 77\n",
         upTo(4) + std::vector<std::string>{"SGXGetClientInfo index=1 -> 77"}, 77, "unknown status 77"},
        {"display class count", "fail = PVRSRVEnumerateDeviceClass 2\n",
         upTo(6) + std::vector<std::string>{"PVRSRVEnumerateDeviceClass class=1 ids=none -> 2"}, 2,
         "invalid parameters"},
        {"set", "fail = PVRSRVSetSurfaceAttrib 1\n",
         kOpening + std::vector<std::string>{open, "PVRSRVSetSurfaceAttrib format=1 width=1280 height=720 -> 1"}, 1,
         "generic failure"},
        {"query", "fail = PVRSRVGetSurfaceAttrib 132\n",
         kOpening + std::vector<std::string>{open, set, "PVRSRVGetSurfaceAttrib -> 132"}, 132,
         "no display device found"},
        {"close", "fail = PVRSRVCloseDCDevice 133\n",
         kOpening + std::vector<std::string>{open, set, "PVRSRVGetSurfaceAttrib -> 0", "PVRSRVCloseDCDevice -> 133"},
         133, "unable to open the display device"},
        {"release client info", "fail = SGXReleaseClientInfo 135\n",
         kOpening + std::vector<std::string>{open, set, "PVRSRVGetSurfaceAttrib -> 0", "PVRSRVCloseDCDevice -> 0",
                                             "SGXReleaseClientInfo index=1 -> 135"},
         135, "no graphics core found"},
        {"disconnect", "fail = PVRSRVDisconnect -1\n",
         kOpening + std::vector<std::string>{open, set, "PVRSRVGetSurfaceAttrib -> 0", "PVRSRVCloseDCDevice -> 0",
                                             "SGXReleaseClientInfo index=1 -> 0", "PVRSRVDisconnect -> -1"},
         -1, "unknown status -1"},
        {"unreadable board state", "devices = 7\n", {"PVRSRVConnect flags=0 -> 1"}, 1, "generic failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeState(kBoard + c.state);
        const Outcome r = run({"-s", "1280", "720", "16", "-q"});
        EXPECT_EQ(r.status, 255);
        const std::string failLine = std::string(" FAIL - ") + c.text + "\n";
        // Guards the subtraction below, which would wrap around if the output were shorter than
        // the expected line.
        ASSERT_GE(r.out.size(), failLine.size());
        // Only the end is compared, because what is printed before it depends on how far the run
        // got.
        EXPECT_EQ(r.out.substr(r.out.size() - failLine.size()), failLine) << r.out;
        std::vector<std::string> calls = c.calls;
        // Looking up the text is the last call expected: after a failure nothing is closed,
        // released or disconnected. The status reaches the library unchanged, -1 included, though
        // the exit status is 255 in each case.
        calls.push_back("PVRSRVGetErrorString status=" + std::to_string(c.status));
        EXPECT_EQ(r.log, calls);
    }
}

// A failed query still prints the attribute line, with the zeroed record.
TEST_F(QuistrelTest, AFailedQueryPrintsZerosBeforeFailing)
{
    writeState(std::string(kBoard) + "fail = PVRSRVGetSurfaceAttrib 2\n");
    const Outcome r = run({"-q"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, kStart + pidLine(r) + " [display] w: 0, h: 0, ,pitch:0, format:0 \n FAIL - invalid parameters\n");
}

// When the display id list cannot be allocated the run ends there, without
// opening a display device.
TEST_F(QuistrelTest, EndsWhenTheIdListCannotBeAllocated)
{
    writeState(std::string(kBoard) + "display_count = 4294967295\n");
    // The second option limits memory, so that a list of 4294967295 ids is refused instead of
    // depending on how much the machine has.
    const Outcome r = run({"-q"}, {true, true});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, kStart + pidLine(r) + " Test Memory Allocation FAILED\n");
    // The log ends at the count call, with no request for an error text, since this message is the
    // tool's own.
    EXPECT_EQ(r.log, std::vector<std::string>(kOpening.begin(), kOpening.begin() + 7));
}

// The tool names the library only by its file name, so the library found
// through LD_LIBRARY_PATH, the stand-in or the board's own, is the one used.
TEST_F(QuistrelTest, FindsTheLibraryThroughTheLibraryPath)
{
    FILE* p = popen("readelf -d '" QUISTREL_PATH "'", "r");
    ASSERT_NE(p, nullptr);
    std::string dyn;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        dyn += buf;
    pclose(p);
    EXPECT_NE(dyn.find("Shared library: [libsrv_um.so]"), std::string::npos) << dyn;
    // Searched for separately from RUNPATH, which does not contain this text. Either entry would
    // build a search folder into the program, and an RPATH could even take precedence over
    // LD_LIBRARY_PATH.
    EXPECT_EQ(dyn.find("RPATH"), std::string::npos) << dyn;
    EXPECT_EQ(dyn.find("RUNPATH"), std::string::npos) << dyn;

    // With no library path the dynamic loader gives up before main and exits with 127. Its
    // complaint goes to standard error, so the captured output is empty.
    const Outcome r = run({"-q"}, {false});
    EXPECT_EQ(r.status, 127);
    EXPECT_EQ(r.out, "");
}

}  // namespace

}  // namespace quistrel_test
