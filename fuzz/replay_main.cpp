// Replays fuzz inputs without libFuzzer: `fuzz_replay TARGET PATH...` sends
// every file named after the target, or found in a folder named there, once
// through that target's entry point. The sanitizers of the build judge each
// run; the program fails on an unknown target or when it finds no input.
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fuzz/replay_targets.h"

namespace {

bool read_file(const std::string& path, std::vector<uint8_t>* out)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    out->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out->insert(out->end(), buf, buf + n);
    fclose(f);
    return true;
}

void collect(const std::string& path, std::vector<std::string>* files)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        files->push_back(path);
        return;
    }
    DIR* d = opendir(path.c_str());
    if (d == nullptr)
        return;
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != ".." && name != "README.md")
            names.push_back(name);
    }
    closedir(d);
    for (const std::string& name : names)
        collect(path + "/" + name, files);
}

}  // namespace

int main(int argc, char** argv)
{
    const ReplayTarget* target = kReplayTargets;
    while (target->name != nullptr && (argc < 2 || std::string(target->name) != argv[1]))
        ++target;
    if (target->name == nullptr) {
        fprintf(stderr, "usage: %s TARGET PATH...; targets:", argv[0]);
        for (const ReplayTarget* t = kReplayTargets; t->name != nullptr; ++t)
            fprintf(stderr, " %s", t->name);
        fprintf(stderr, "\n");
        return 1;
    }
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i)
        collect(argv[i], &files);
    if (files.empty()) {
        fprintf(stderr, "replay: no inputs\n");
        return 1;
    }
    std::vector<uint8_t> data;
    for (const std::string& path : files) {
        if (!read_file(path, &data)) {
            fprintf(stderr, "replay: cannot read %s\n", path.c_str());
            return 1;
        }
        fprintf(stderr, "replay: %s (%zu bytes)\n", path.c_str(), data.size());
        // A copy of exactly the input's size, so that a read past its end is seen.
        std::vector<uint8_t> copy(data);
        target->run(copy.empty() ? nullptr : copy.data(), copy.size());
    }
    fprintf(stderr, "replay: %zu inputs\n", files.size());
    return 0;
}
