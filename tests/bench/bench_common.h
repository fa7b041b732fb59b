// What the benchmark programs share: their command line (--smoke runs each
// case once, for the test run) and a reporter that keeps each run's time
// per iteration, so that a program can print its ratios afterwards.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
    *smoke = bench_take_smoke(&args);
    static char minTime[] = "--benchmark_min_time=0.0001";
    if (*smoke)
        args.push_back(minTime);
    return args;
}

// Keeps each case's time per iteration: with --benchmark_repetitions, every
// repetition, `times` holding their median and `spread` the lowest and
// highest.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                std::vector<double>& all = samples[r.benchmark_name()];
                all.push_back(real_time ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime());
                std::vector<double> sorted = all;
                std::sort(sorted.begin(), sorted.end());
                const size_t n = sorted.size();
                times[r.benchmark_name()] = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
                spread[r.benchmark_name()] = {sorted.front(), sorted.back()};
            }
        ConsoleReporter::ReportRuns(runs);
    }
    // "low-high of N runs" for a case, empty for one run or none.
    std::string Spread(const std::string& name) const
    {
        const auto it = spread.find(name);
        const auto all = samples.find(name);
        if (it == spread.end() || all->second.size() < 2)
            return std::string();
        char text[96];
        snprintf(text, sizeof text, "%.3f-%.3f of %zu", it->second.first, it->second.second, all->second.size());
        return text;
    }
    std::map<std::string, double> times;
    std::map<std::string, std::pair<double, double>> spread;
    std::map<std::string, std::vector<double>> samples;
    // Wall-clock times, for cases whose work runs in other processes.
    bool real_time = false;
};

// Outside a smoke run, `runs` repetitions of every case, interleaved at
// random so that a drift of the machine's speed falls on both sides of a
// ratio, unless the command line asks for repetitions itself.
inline void bench_repetitions(std::vector<char*>* args, bool smoke, int runs)
{
    if (smoke)
        return;
    for (char* a : *args)
        if (strncmp(a, "--benchmark_repetitions", 23) == 0)
            return;
    static std::string repetitions;
    repetitions = "--benchmark_repetitions=" + std::to_string(runs);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args->push_back(const_cast<char*>(repetitions.c_str()));
    args->push_back(interleave);
}

// A row of the verdict from two cases of the reporter: their medians, with
// the spreads beside them.
template <typename Verdict>
void bench_ratio(Verdict* verdict, const RatioReporter& reporter, const std::string& row, const std::string& ours,
                 const std::string& reference, double target, const char* unit)
{
    const auto o = reporter.times.find(ours);
    const auto r = reporter.times.find(reference);
    const std::string so = reporter.Spread(ours), sr = reporter.Spread(reference);
    verdict->Ratio(row, o == reporter.times.end() ? 0 : o->second, r == reporter.times.end() ? 0 : r->second, target,
                   unit, so.empty() && sr.empty() ? std::string() : "ours " + so + ", reference " + sr);
}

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
