// Programs of the simulated board may run inside a board root (sim/tools/
// run-board), whose /proc holds the board's files instead of a process file
// system. The leak checker needs the real one and would end such a run with
// a fatal error, and options from the environment cannot be read there
// either; so without a process file system the leak checker is off.
#include <unistd.h>

extern "C" const char* __lsan_default_options()
{
    return access("/proc/self/task", R_OK) == 0 ? "" : "detect_leaks=0";
}
