// What the benchmark programs share: their command line (--smoke runs each
// case once, for the test run) and a reporter that keeps each run's time
// per iteration, so that a program can print its ratios afterwards.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "tests/bench/bench_files.h"

// The arguments for benchmark::Initialize without --smoke; *smoke tells
// whether it was given.
inline std::vector<char*> bench_args(int argc, char** argv, bool* smoke)
{
    std::vector<char*> args(argv, argv + argc);
    *smoke = false;
    for (auto it = args.begin() + 1; it != args.end();)
        if (strcmp(*it, "--smoke") == 0) {
            *smoke = true;
            it = args.erase(it);
        } else {
            ++it;
        }
    static char minTime[] = "--benchmark_min_time=0.0001";
    if (*smoke)
        args.push_back(minTime);
    return args;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times[r.benchmark_name()] = real_time ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    // Wall-clock times, for cases whose work runs in other processes.
    bool real_time = false;
};

// Runs the registered cases into `reporter`, its lines on standard error
// (standard output stays the code's under measure), wall-clock times kept.
inline void bench_run_on_stderr(RatioReporter* reporter)
{
    reporter->real_time = true;
    reporter->SetOutputStream(&std::cerr);
    reporter->SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(reporter);
}

// One case: dd bs=64K iflag=direct of a host file of `bytes` bytes to
// /dev/null, once an iteration.
inline void bench_dd_direct(benchmark::State& state, const std::string& host, int64_t bytes)
{
    const std::vector<std::string> args = {"dd", "if=" + host, "of=/dev/null", "bs=64K", "iflag=direct", "status=none"};
    for (auto _ : state)
        if (!bench_run(args)) {
            state.SkipWithError("dd");
            break;
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

// Standard output goes nowhere while one is alive: the console lines of
// the code under measure stay out of the timings.
class Quiet {
public:
    Quiet()
    {
        fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~Quiet()
    {
        fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    int saved_;
};
