// The verdict of a benchmark program: each row's time as a ratio of the
// reference's, held against its bound, and each output held against the
// reference's. The program exits with Status(): non-zero when a ratio passed
// its bound, an output differed or a row is missing.
//
// A row's ratio comes from interleaved pairs: the cases run in rounds, each
// round every case once, and round k's time of ours and of the reference
// are a pair, taken while the machine ran at one speed. The row's ratio is
// the median of the pairs' ratios (Pairs), printed with their spread, so a
// drift of the machine's speed between rounds does not move it. Programs
// that time their own work run their rounds with bench_round; those on the
// benchmark library with bench_rounds (bench_common.h).
//
// Bounds: every row has a default (its target). `--bound=BOUNDS` on the
// command line or PROGRAM_BOUND in the environment (the program's name in
// capitals, e.g. RING_BENCH_BOUND) replaces them; BOUNDS is one ratio for
// every row ("1.2") or a list of rows ("ring/128=1.5,ring/2048=1.1"), the
// command line before the environment. A smoke run (the test run) applies no
// bound, since a shared machine's timings are not stable; its output checks
// still count.
#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The median of some runs' times (0 for none).
inline double bench_median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// "lowest-highest of n" of the runs' times times `scale`, with `decimals`
// decimals; empty for fewer than two runs.
inline std::string bench_spread(const std::vector<double>& v, double scale, int decimals)
{
    if (v.size() < 2)
        return std::string();
    char text[96];
    snprintf(text, sizeof text, "%.*f-%.*f of %zu", decimals, *std::min_element(v.begin(), v.end()) * scale, decimals,
             *std::max_element(v.begin(), v.end()) * scale, v.size());
    return text;
}

// The ratios of interleaved pairs, ours[k] / reference[k]; empty when the
// two sides ran a different number of rounds or a round has no positive
// time on either side (a run failed or did not run).
inline std::vector<double> bench_pair_ratios(const std::vector<double>& ours, const std::vector<double>& reference)
{
    std::vector<double> ratios;
    for (size_t k = 0; k < ours.size() && ours.size() == reference.size(); ++k) {
        if (!(ours[k] > 0) || !(reference[k] > 0) || !std::isfinite(ours[k]) || !std::isfinite(reference[k]))
            return std::vector<double>();
        ratios.push_back(ours[k] / reference[k]);
    }
    return ratios;
}

class BenchVerdict {
public:
    // Takes --bound=BOUNDS out of `args` (argv[0] first, kept).
    BenchVerdict(const char* program, std::vector<char*>* args, bool smoke) : program_(program), smoke_(smoke)
    {
        std::string variable;
        for (const char* c = program; *c != '\0'; ++c)
            variable += char(isalnum(static_cast<unsigned char>(*c)) ? toupper(static_cast<unsigned char>(*c)) : '_');
        variable += "_BOUND";
        bool given = false;
        for (auto it = args->begin() + (args->empty() ? 0 : 1); it != args->end();) {
            if (strncmp(*it, "--bound=", 8) == 0) {
                Parse(*it + 8, "--bound");
                given = true;
                it = args->erase(it);
            } else {
                ++it;
            }
        }
        const char* bounds = getenv(variable.c_str());
        if (!given && bounds != nullptr)
            Parse(bounds, variable.c_str());
    }

    // The bound of `row`: given for the row, else given for all, else `target`.
    double Bound(const std::string& row, double target) const
    {
        const auto it = rows_.find(row);
        if (it != rows_.end())
            return it->second;
        return all_ > 0 ? all_ : target;
    }

    // One row from interleaved pairs: each round's time of ours and of the
    // reference (seconds or another unit; the same work on both sides),
    // printed in `unit` after multiplying by `scale`. The ratio is the median
    // of the rounds' ratios; a ratio past the bound fails the run outside a
    // smoke run; rounds missing on either side make a missing row.
    void Pairs(const std::string& row, const std::vector<double>& ours, const std::vector<double>& reference,
               double target, const char* unit, double scale = 1)
    {
        const std::vector<double> ratios = bench_pair_ratios(ours, reference);
        if (ratios.empty()) {
            Fail(row + ": no time in some round (a case failed or did not run)");
            return;
        }
        std::string spread;
        if (ratios.size() > 1)
            spread = "ratios " + bench_spread(ratios, 1, 2) + " pairs; ours " + bench_spread(ours, scale, 3) +
                     ", reference " + bench_spread(reference, scale, 3) + " " + unit;
        Print(row, bench_median(ours) * scale, bench_median(reference) * scale, bench_median(ratios), target, unit,
              spread);
    }

    // One row of two figures that are not pairs of rounds (each a median of
    // its own runs, their spread in `spread`): their ratio held against the
    // bound as Pairs does; a time that is not positive is a missing row.
    void Ratio(const std::string& row, double ours, double reference, double target, const char* unit,
               const std::string& spread = std::string())
    {
        if (!(ours > 0) || !(reference > 0)) {
            Fail(row + ": no time (the case failed or did not run)");
            return;
        }
        Print(row, ours, reference, ours / reference, target, unit, spread);
    }

    // An output compared with the reference's; a difference fails the run,
    // smoke or not.
    void Same(const std::string& what, bool same, const std::string& detail = std::string())
    {
        if (same)
            return;
        Fail(what + " does not match the reference" + (detail.empty() ? "" : " (" + detail + ")"));
    }

    void Fail(const std::string& why)
    {
        fprintf(stderr, "%s: %s\n", program_, why.c_str());
        failed_ = true;
    }

    bool smoke() const { return smoke_; }
    int Status() const { return failed_ ? 1 : 0; }

private:
    void Print(const std::string& row, double ours, double reference, double ratio, double target, const char* unit,
               const std::string& spread)
    {
        const double bound = Bound(row, target);
        const bool over = ratio > bound;
        printf("%-24s %12.3f %-3s %12.3f %-3s ratio %6.2f  bound %5.2f  %s\n", row.c_str(), ours, unit, reference, unit,
               ratio, bound, smoke_ ? "(smoke: not applied)" : over ? "PAST THE BOUND" : "ok");
        if (!spread.empty())
            printf("%-24s   spread: %s\n", "", spread.c_str());
        if (over && !smoke_)
            failed_ = true;
    }

    void Parse(const char* bounds, const char* from)
    {
        std::string s(bounds);
        size_t at = 0;
        while (at <= s.size()) {
            const size_t comma = s.find(',', at);
            const std::string item = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            at = comma == std::string::npos ? s.size() + 1 : comma + 1;
            if (item.empty())
                continue;
            const size_t eq = item.rfind('=');
            const std::string value = eq == std::string::npos ? item : item.substr(eq + 1);
            char* end = nullptr;
            const double bound = strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0' || !(bound > 0)) {
                Fail(std::string("bad bound in ") + from + ": \"" + item + "\"");
                continue;
            }
            if (eq == std::string::npos)
                all_ = bound;
            else
                rows_[item.substr(0, eq)] = bound;
        }
    }

    const char* program_;
    bool smoke_;
    bool failed_ = false;
    double all_ = 0;
    std::map<std::string, double> rows_;
};

// A case of a program that times its own work in rounds: its untimed
// preparation (`before`: the destination removed, say), the timed work (true
// when it succeeded), its untimed end (`after`) and the check of its output
// against the reference's (the reason they differ, empty when they agree),
// made after every round. `secs` holds each round's seconds, NaN for a
// round whose work failed, so that two cases' rounds stay pairs.
struct BenchCase {
    std::string name;
    std::function<bool()> run;
    std::function<void()> before = [] {};
    std::function<void()> after = [] {};
    std::function<std::string()> check = nullptr;
    std::vector<double> secs = {};
};

// One round of `cases`, each prepared, timed by the steady clock and ended
// in turn: in the order given in even rounds and in the reverse order in odd
// ones, so that neither side of a pair always runs on what the other left
// (caches, the machine's pace). A failed case fails the verdict; false when
// one failed.
inline bool bench_round(BenchVerdict* verdict, const std::vector<BenchCase*>& cases, int round)
{
    bool ok = true;
    for (size_t i = 0; i < cases.size(); ++i) {
        BenchCase* c = cases[round % 2 == 0 ? i : cases.size() - 1 - i];
        c->before();
        const auto t0 = std::chrono::steady_clock::now();
        const bool one = c->run();
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        c->after();
        c->secs.push_back(one ? secs : NAN);
        if (!one) {
            verdict->Fail(c->name + " failed in round " + std::to_string(round + 1));
            ok = false;
        }
    }
    return ok;
}

// The outputs of `cases` checked against the reference's after round
// `round`: a difference fails the verdict, smoke or not.
inline void bench_check_round(BenchVerdict* verdict, const std::vector<BenchCase*>& cases, int round)
{
    for (BenchCase* c : cases)
        if (c->check) {
            const std::string why = c->check();
            verdict->Same(c->name + "'s output in round " + std::to_string(round + 1), why.empty(), why);
        }
}
