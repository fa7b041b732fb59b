// Checks a NOR flash image after an install and dumps regions for the file
// system tools.
//
//   nor-flash-check FLASH [SLOT=FILE]... [--dump SLOT=OUT]...
//
// SLOT=FILE: the region of that table slot must hold the bytes of FILE.
// --dump SLOT=OUT: writes the region of that slot to OUT.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sim/fw_checker.h"

namespace {

bool split_slot_arg(const char* arg, int* slot, std::string* path)
{
    const char* eq = strchr(arg, '=');
    if (eq == nullptr || eq == arg)
        return false;
    *slot = atoi(arg);
    *path = eq + 1;
    return *slot >= 0 && *slot < 8;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: nor-flash-check FLASH [SLOT=FILE]... [--dump SLOT=OUT]...\n");
        return 2;
    }
    std::string flash = sim::read_whole_file(argv[1]);
    std::map<int, std::string> expected;
    std::vector<std::pair<int, std::string>> dumps;
    for (int i = 2; i < argc; ++i) {
        bool dump = strcmp(argv[i], "--dump") == 0 && i + 1 < argc;
        int slot = 0;
        std::string path;
        if (!split_slot_arg(dump ? argv[++i] : argv[i], &slot, &path)) {
            fprintf(stderr, "nor-flash-check: bad argument %s\n", argv[i]);
            return 2;
        }
        if (dump)
            dumps.emplace_back(slot, path);
        else
            expected[slot] = sim::read_whole_file(path);
    }
    sim::NorFlashReport r = sim::check_nor_flash(flash, expected);
    for (int s = 0; s < 8; ++s) {
        const sim::NorTableEntry& e = r.entries[s];
        printf("slot %d: type %u offset 0x%x length 0x%x paddings 0x%x checksum 0x%x target 0x%x version 0x%x\n", s,
               e.type, e.offset, e.length, e.paddings, e.checksum, e.target, e.version);
    }
    printf("slot signature \"%s\", table signature \"%s\", checksum 0x%x (computed 0x%x)\n", r.slot_signature.c_str(),
           r.header_signature.c_str(), r.stored_checksum, r.computed_checksum);
    for (const auto& [slot, path] : dumps) {
        const sim::NorTableEntry& e = r.entries[slot];
        if (uint64_t(e.offset) + e.length > flash.size())
            continue;
        std::ofstream(path, std::ios::binary) << flash.substr(e.offset, e.length);
    }
    if (!r.ok()) {
        printf("FAIL:\n%s", r.text().c_str());
        return 1;
    }
    printf("flash ok\n");
    return 0;
}
