// Checks a NOR flash image after an install and dumps regions for the file
// system tools.
//
//   nor-flash-check FLASH [SLOT=FILE]... [@OFFSET=FILE]... [--dump SLOT=OUT]...
//   nor-flash-check --states LOG BEFORE RUN POINTS RESULTS [--keep OFFSET:LENGTH]...
//                   --old [SLOT=FILE | @OFFSET=FILE]... --new [SLOT=FILE | @OFFSET=FILE]...
//
// SLOT=FILE: the region of that table slot must hold the bytes of FILE.
// @OFFSET=FILE: a boot image: the boot-code region (slot 5) must hold the
// bytes of FILE at that device offset, clear of the parameter block and the
// signature slot. @@OFFSET=FILE (after it): the form first written of the
// image at OFFSET when the install completes it in place later.
// --no-jffs2: the package carries no jffs2 image (else the table must hold
// a jffs2 entry).
// --dump SLOT=OUT: writes the region of that slot to OUT.
// --states: every cut point of POINTS (sim/tools/flash/write_replay.h) of a
// run recorded in the write log LOG, whose flash file was RUN and read
// BEFORE before it, is judged, one line "N STATE" or "N FAIL reason" in
// RESULTS: "old" (the old table complete, every old region and boot image
// intact), "installing" (the install slot holds "INST____", every boot
// image old or every one new), "boot-mixed" (installing, each boot image
// whole, some old and some new), "boot-torn" (installing, one boot image
// written in part as a cut of its writes in their order leaves it, or in
// its first form), "new" (the new table complete, every
// region and boot image equal to its image); anything else fails, and so
// does a point where a byte range of --keep differs from before the run.
// The --old and --new lists name the same boot images in the same order.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sim/storage/fw_checker.h"
#include "sim/tools/flash/write_replay.h"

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

// What the flash must hold: regions by slot, and boot images.
struct Expected {
    std::map<int, std::string> slots;
    std::vector<sim::NorBootImage> boot;
};

// Whether the table must hold a jffs2 entry (--no-jffs2: a package
// without one).
bool g_jffs2 = true;

// One SLOT=FILE, @OFFSET=FILE or @@OFFSET=FILE argument into `out`; false
// on a bad one.
bool parse_one(const char* arg, Expected* out)
{
    if (arg[0] == '@') {
        const bool first = arg[1] == '@';
        const char* digits = arg + (first ? 2 : 1);
        char* end = nullptr;
        unsigned long long offset = strtoull(digits, &end, 0);
        if (end == digits || *end != '=')
            return false;
        if (!first) {
            out->boot.push_back({offset, sim::read_whole_file(end + 1)});
            return true;
        }
        // The first form of the image at that offset, named after it.
        for (sim::NorBootImage& b : out->boot) {
            if (b.offset == offset) {
                b.first = sim::read_whole_file(end + 1);
                return true;
            }
        }
        return false;
    }
    int slot = 0;
    std::string path;
    if (!split_slot_arg(arg, &slot, &path))
        return false;
    out->slots[slot] = sim::read_whole_file(path);
    return true;
}

// Arguments argv[from..to) into `out`; false on a bad one.
bool parse_expected(char** argv, int from, int to, Expected* out)
{
    for (int i = from; i < to; ++i) {
        if (!parse_one(argv[i], out)) {
            fprintf(stderr, "nor-flash-check: bad argument %s\n", argv[i]);
            return false;
        }
    }
    return true;
}

int judge_points(int argc, char** argv)
{
    replay::StatesArgs a;
    if (!replay::parse_states(argc, argv, &a))
        return 2;
    Expected old_files, new_files;
    if (!parse_expected(argv, a.old_from, a.old_to, &old_files) ||
        !parse_expected(argv, a.new_from, argc, &new_files) || old_files.boot.size() != new_files.boot.size())
        return 2;
    std::string flash = sim::read_whole_file(a.before);
    const std::string base = flash;
    replay::Images images;
    images.add(replay::inode_of(a.run), &flash);
    return replay::judge_points(a, "nor-flash-check", images, [&](const replay::Point& p) -> std::string {
        if (!p.out.empty() && !replay::write_file(p.out, flash))
            return "FAIL cannot write " + p.out;
        if (std::any_of(a.keep.begin(), a.keep.end(), [&](std::pair<uint64_t, uint64_t> k) {
                return flash.compare(k.first, k.second, base, k.first, k.second) != 0;
            }))
            return "FAIL a kept region changed";
        sim::NorFlashReport r = sim::check_nor_flash(flash, old_files.slots, old_files.boot, g_jffs2);
        if (r.ok())
            return "old";
        if (r.slot_signature == "INST____") {
            size_t torn = 0;
            switch (sim::nor_boot_state(flash, old_files.boot, new_files.boot, &torn)) {
            case 't': return "boot-torn";
            case 'm': return "boot-mixed";
            case 'x': return "FAIL boot image " + std::to_string(torn) + " is no cut of its writes";
            default: return "installing";
            }
        }
        sim::NorFlashReport n = sim::check_nor_flash(flash, new_files.slots, new_files.boot, g_jffs2);
        if (n.ok())
            return "new";
        return "FAIL slot \"" + n.slot_signature + "\" table \"" + n.header_signature + "\": " + n.errors[0];
    });
}

}  // namespace

int main(int argc, char** argv)
{
    // --no-jffs2, anywhere: the package carries no jffs2 image.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--no-jffs2") == 0)
            g_jffs2 = false;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    if (argc >= 2 && strcmp(argv[1], "--states") == 0) {
        int r = judge_points(argc, argv);
        if (r == 2)
            fprintf(stderr, "usage: nor-flash-check --states LOG BEFORE RUN POINTS RESULTS [--keep OFF:LEN]... "
                            "--old [SLOT=FILE]... --new [SLOT=FILE]...\n");
        return r;
    }
    if (argc < 2) {
        fprintf(stderr, "usage: nor-flash-check FLASH [SLOT=FILE]... [--dump SLOT=OUT]...\n");
        return 2;
    }
    std::string flash = sim::read_whole_file(argv[1]);
    Expected expected;
    std::vector<std::pair<int, std::string>> dumps;
    for (int i = 2; i < argc; ++i) {
        int slot = 0;
        std::string path;
        bool ok = strcmp(argv[i], "--dump") == 0 && i + 1 < argc
                      ? split_slot_arg(argv[++i], &slot, &path) && (dumps.emplace_back(slot, path), true)
                      : parse_one(argv[i], &expected);
        if (!ok) {
            fprintf(stderr, "nor-flash-check: bad argument %s\n", argv[i]);
            return 2;
        }
    }
    sim::NorFlashReport r = sim::check_nor_flash(flash, expected.slots, expected.boot, g_jffs2);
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
