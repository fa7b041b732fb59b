// What the benchmark programs on the benchmark library share: their command
// line (--smoke runs each case once, for the test run), their rounds and a
// reporter that keeps each run's time per iteration, so that a program can
// print its rows (the median of the pairs' ratios) afterwards.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/bench/bench_files.h"
#include "tests/bench/bench_verdict.h"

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

// Keeps each case's time per iteration, run by run in the order they came:
// with bench_rounds, one a round, so that the k-th time of two cases is a
// pair of round k (a run that failed keeps its place as NaN); `times` holds
// each case's median.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The library's lines about the machine, once for all the rounds.
    bool ReportContext(const Context& context) override
    {
        if (reported_context_)
            return true;
        reported_context_ = true;
        return ConsoleReporter::ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration)
                continue;
            std::vector<double>& all = samples[r.benchmark_name()];
            all.push_back(r.error_occurred ? NAN : real_time ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime());
            const std::vector<double> timed = Timed(r.benchmark_name());
            if (!timed.empty())
                times[r.benchmark_name()] = bench_median(timed);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // "low-high of N runs" for a case, empty for one run or none.
    std::string Spread(const std::string& name) const
    {
        return bench_spread(Timed(name), 1, 3);
    }
    // A case's times of the runs that did not fail.
    std::vector<double> Timed(const std::string& name) const
    {
        std::vector<double> timed;
        const auto all = samples.find(name);
        if (all != samples.end())
            std::copy_if(all->second.begin(), all->second.end(), std::back_inserter(timed),
                         [](double t) { return std::isfinite(t); });
        return timed;
    }
    std::map<std::string, double> times;
    std::map<std::string, std::vector<double>> samples;
    // Wall-clock times, for cases whose work runs in other processes.
    bool real_time = false;

private:
    bool reported_context_ = false;
};

// The number of rounds bench_run_rounds runs: `rounds`, once in a smoke
// run, or N where the command line asks for --benchmark_repetitions=N
// (taken out: a round runs each case once). Each round runs the cases in
// an order drawn at random anew, so that neither side of a pair always
// runs first.
inline int bench_rounds(std::vector<char*>* args, bool smoke, int rounds)
{
    for (auto it = args->begin() + 1; it != args->end();) {
        if (strncmp(*it, "--benchmark_repetitions=", 24) == 0) {
            rounds = atoi(*it + 24);
            it = args->erase(it);
        } else {
            ++it;
        }
    }
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args->push_back(interleave);
    return smoke ? 1 : std::max(rounds, 1);
}

// Runs the registered cases into `reporter`, `rounds` rounds of one run of
// every case each (the pairs of the verdict's rows).
inline void bench_run_rounds(RatioReporter* reporter, int rounds)
{
    for (int k = 0; k < rounds; ++k)
        benchmark::RunSpecifiedBenchmarks(reporter);
}

// Outside a smoke run, `runs` repetitions of every case, interleaved at
// random, in one run of the library, unless the command line asks for
// repetitions itself: the k-th repetitions of two cases make the pairs.
// bench_rounds' rounds make closer pairs (the k-th runs of two cases in
// one round).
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

// A row of the verdict from two cases of the reporter: the median of their
// pairs' ratios, beside each case's median, with the spreads.
template <typename Verdict>
void bench_ratio(Verdict* verdict, const RatioReporter& reporter, const std::string& row, const std::string& ours,
                 const std::string& reference, double target, const char* unit)
{
    static const std::vector<double> none;
    const auto o = reporter.samples.find(ours);
    const auto r = reporter.samples.find(reference);
    verdict->Pairs(row, o == reporter.samples.end() ? none : o->second, r == reporter.samples.end() ? none : r->second,
                   target, unit);
}

// Runs the registered cases into `reporter`, `rounds` rounds, its lines on
// standard error (standard output stays the code's under measure),
// wall-clock times kept.
inline void bench_run_on_stderr(RatioReporter* reporter, int rounds = 1)
{
    reporter->real_time = true;
    reporter->SetOutputStream(&std::cerr);
    reporter->SetErrorStream(&std::cerr);
    bench_run_rounds(reporter, rounds);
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
