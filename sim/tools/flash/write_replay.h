// Flash images of cut points rebuilt from the write log of one uncut run
// (sim/storage/power_cut.h): the flash after a power cut at write N is the flash
// before the run, plus writes 1..N-1, plus the first half of write N; after
// a kill before write N+1 (a command's start), writes 1..N. The checkers
// use it to judge every cut point of a run in one process.
//
// A points file holds one point a line: "N cut" or "N after", optionally
// followed by a path that receives the image files of that point.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "sim/storage/power_cut.h"

namespace replay {

struct Point {
    uint64_t n = 0;
    bool cut = true;   // false: every write up to n landed whole
    std::string out;   // where the images are written ("" none)
};

struct Log {
    struct Write {
        uint64_t inode, offset;
        uint32_t size;
        size_t data;  // offset of the bytes in `bytes`
    };
    std::vector<Write> writes;      // writes[i] is write number i + 1
    std::vector<uint64_t> commands; // commands[k]: writes counted as command k + 1 started
    std::string bytes;
};

// A flash file is tens of MiB: it is copied from a mapping of the file once,
// rather than read into a buffer that is first cleared.
inline std::string slurp(const std::string& path)
{
    std::string s;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return s;
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && st.st_size > 0) {
        const size_t size = size_t(st.st_size);
        void* m = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fileno(f), 0);
        if (m != MAP_FAILED) {
            s.assign(static_cast<const char*>(m), size);
            munmap(m, size);
        } else {
            s.resize(size);
            s.resize(fread(&s[0], 1, s.size(), f));
        }
    }
    fclose(f);
    return s;
}

// False (with the reason) when the log is cut short or misses a write.
inline bool load(const std::string& path, Log* log, std::string* error)
{
    log->bytes = slurp(path);
    const std::string& b = log->bytes;
    size_t at = 0;
    while (at < b.size()) {
        sim::WriteLogRecord r;
        if (b.size() - at < sizeof r) {
            *error = "write log cut short";
            return false;
        }
        memcpy(&r, b.data() + at, sizeof r);
        at += sizeof r;
        if (r.kind == sim::WriteLogRecord::kCommand) {
            log->commands.push_back(r.count);
            continue;
        }
        if (r.kind != sim::WriteLogRecord::kWrite || b.size() - at < r.size) {
            *error = "write log record " + std::to_string(log->writes.size() + 1) + " is damaged";
            return false;
        }
        if (r.count != log->writes.size() + 1) {
            *error = "write " + std::to_string(log->writes.size() + 1) + " is not in the log";
            return false;
        }
        log->writes.push_back({r.inode, r.offset, r.size, at});
        at += r.size;
    }
    return true;
}

inline std::vector<Point> read_points(const std::string& path)
{
    std::vector<Point> points;
    std::istringstream in(slurp(path));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        Point p;
        std::string kind;
        if (!(l >> p.n >> kind))
            continue;
        p.cut = kind == "cut";
        l >> p.out;
        points.push_back(p);
    }
    return points;
}

// The images of the files a run wrote, moved forward write by write.
class Images {
public:
    // `files`: the inode each file had in the recorded run, and its image
    // before the run.
    void add(uint64_t inode, std::string* image) { files_[inode] = image; }

    // Applies writes up to `n` whole (never backwards). False when a write
    // went to a file not added.
    bool advance(const Log& log, uint64_t n, std::string* error)
    {
        for (; done_ < n && done_ < log.writes.size(); ++done_) {
            if (!apply(log, done_, log.writes[done_].size, error))
                return false;
        }
        return true;
    }

    // The torn write `n` (its first half), undone by restore().
    bool tear(const Log& log, uint64_t n, std::string* error)
    {
        if (n == 0 || n > log.writes.size()) {
            *error = "no write " + std::to_string(n);
            return false;
        }
        const Log::Write& w = log.writes[n - 1];
        std::string* image = file(w.inode, n, error);
        if (image == nullptr)
            return false;
        torn_ = image;
        torn_offset_ = w.offset;
        torn_size_ = image->size();
        saved_ = w.offset < image->size() ? image->substr(w.offset, w.size / 2) : std::string();
        return apply(log, n - 1, w.size / 2, error);
    }
    void restore()
    {
        if (torn_ == nullptr)
            return;
        torn_->replace(torn_offset_, saved_.size(), saved_);
        torn_->resize(torn_size_);
        torn_ = nullptr;
    }

private:
    std::string* file(uint64_t inode, uint64_t n, std::string* error)
    {
        auto it = files_.find(inode);
        if (it == files_.end()) {
            *error = "write " + std::to_string(n) + " went to a file outside the flash";
            return nullptr;
        }
        return it->second;
    }
    bool apply(const Log& log, size_t index, uint32_t size, std::string* error)
    {
        const Log::Write& w = log.writes[index];
        std::string* image = file(w.inode, index + 1, error);
        if (image == nullptr)
            return false;
        if (image->size() < w.offset + size)
            image->resize(size_t(w.offset + size), '\xff');
        image->replace(size_t(w.offset), size, log.bytes, w.data, size);
        return true;
    }

    std::map<uint64_t, std::string*> files_;
    uint64_t done_ = 0;
    std::string* torn_ = nullptr;
    uint64_t torn_offset_ = 0;
    size_t torn_size_ = 0;
    std::string saved_;
};

inline uint64_t inode_of(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_ino) : 0;
}

inline bool write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

// The arguments of a checker's --states run, argv[2] on:
//   LOG BEFORE RUN POINTS RESULTS [--keep OFFSET:LENGTH]... --old ARGS... --new ARGS...
// ARGS are the checker's own; old_from..old_to and new_from..argc index them.
struct StatesArgs {
    std::string log, before, run, points, results;
    std::vector<std::pair<uint64_t, uint64_t>> keep;
    int old_from = 0, old_to = 0, new_from = 0;
};

// False when the arguments do not have that form.
inline bool parse_states(int argc, char** argv, StatesArgs* a)
{
    if (argc < 7)
        return false;
    a->log = argv[2], a->before = argv[3], a->run = argv[4], a->points = argv[5], a->results = argv[6];
    int at = 7;
    for (; at + 1 < argc && strcmp(argv[at], "--keep") == 0; at += 2) {
        unsigned long long off = 0, len = 0;
        if (sscanf(argv[at + 1], "%lli:%lli", &off, &len) != 2)
            return false;
        a->keep.push_back({off, len});
    }
    a->old_from = at + 1;
    a->old_to = a->old_from;
    while (a->old_to < argc && strcmp(argv[a->old_to], "--new") != 0)
        ++a->old_to;
    a->new_from = a->old_to + 1;
    return at < argc && strcmp(argv[at], "--old") == 0 && a->old_to < argc;
}

// Rebuilds in `images` the flash of every point of the points file, in the
// order of the log, and writes one line "N STATE" a point to the results
// file: the state `judge` gives the point's flash, or "FAIL reason" when it
// cannot be rebuilt. 0 when no state is a failure, else 1 (also when the log
// or the results file cannot be opened, said on stderr after `tool`).
inline int judge_points(const StatesArgs& a, const char* tool, Images& images,
                        const std::function<std::string(const Point&)>& judge)
{
    Log log;
    std::string why;
    FILE* out = fopen(a.results.c_str(), "w");
    if (out == nullptr || !load(a.log, &log, &why)) {
        fprintf(stderr, "%s: %s\n", tool, out == nullptr ? a.results.c_str() : why.c_str());
        if (out != nullptr)
            fclose(out);
        return 1;
    }
    std::vector<Point> points = read_points(a.points);
    std::stable_sort(points.begin(), points.end(),
                     [](const Point& x, const Point& y) { return x.n - x.cut < y.n - y.cut; });
    int failures = 0;
    for (const Point& p : points) {
        std::string state;
        if (!images.advance(log, p.cut ? p.n - 1 : p.n, &why) || (p.cut && !images.tear(log, p.n, &why)))
            state = "FAIL " + why;
        else
            state = judge(p);
        images.restore();
        failures += state.compare(0, 4, "FAIL") == 0;
        fprintf(out, "%llu %s\n", (unsigned long long)p.n, state.c_str());
    }
    fclose(out);
    return failures == 0 ? 0 : 1;
}

}  // namespace replay
