// The verdict of a benchmark program: each row's time as a ratio of the
// reference's, held against its bound, and each output held against the
// reference's. The program exits with Status(): non-zero when a ratio passed
// its bound, an output differed or a row is missing.
//
// Bounds: every row has a default (its target). `--bound=BOUNDS` on the
// command line or PROGRAM_BOUND in the environment (the program's name in
// capitals, e.g. RING_BENCH_BOUND) replaces them; BOUNDS is one ratio for
// every row ("1.2") or a list of rows ("ring/128=1.5,ring/2048=1.1"), the
// command line before the environment. A smoke run (the test run) applies no
// bound, since a shared machine's timings are not stable; its output checks
// still count.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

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

    // One row: our time and the reference's (same unit, per the same work;
    // medians where the cases ran several times, their spread in `spread`),
    // the ratio and its bound. A ratio past the bound fails the run outside
    // a smoke run; a time that is not positive is a missing row.
    void Ratio(const std::string& row, double ours, double reference, double target, const char* unit,
               const std::string& spread = std::string())
    {
        if (!(ours > 0) || !(reference > 0)) {
            Fail(row + ": no time (the case failed or did not run)");
            return;
        }
        const double ratio = ours / reference;
        const double bound = Bound(row, target);
        const bool over = ratio > bound;
        printf("%-24s %12.3f %-3s %12.3f %-3s ratio %6.2f  bound %5.2f  %s\n", row.c_str(), ours, unit, reference, unit,
               ratio, bound, smoke_ ? "(smoke: not applied)" : over ? "PAST THE BOUND" : "ok");
        if (!spread.empty())
            printf("%-24s   spread: %s\n", "", spread.c_str());
        if (over && !smoke_)
            failed_ = true;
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
