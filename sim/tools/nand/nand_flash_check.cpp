// Independent checker of a NAND flash after an install, written from the
// on-flash layout alone: the firmware description table after the boot and
// factory areas (signature, version, checksum, partition and firmware
// entries), the placement of every region (inside the flash, erase-aligned,
// no overlaps, nothing in the remapping reserve but its own entry, the
// partitions tiling the flash), raw region contents against the files they
// came from, and yaffs2 regions (pages with their spare bytes) against a
// folder.
//
//   nand-flash-check DATA [--erase N] [--table N] [TYPE=FILE]...
//                    [--yaffs TYPE=DIR]... [--dump TYPE=OUT]... [--erased TYPE]
//                    [--boot-area N] [--boot BTYPE=FILE]... [--dump-boot BTYPE=OUT]...
//
// TYPE=FILE: every entry of that firmware type holds the bytes of FILE.
// --yaffs TYPE=DIR: the yaffs2 entry of that type (the first; TYPE.MOUNT
//   picks by partition mount point) holds exactly the files of DIR.
// --dump TYPE=OUT: writes the region of the first entry of that type.
// --erased TYPE: the region reads erased (0xFF).
// The boot area (its first N bytes, 0xC00000 by default) holds copies of
// the boot-code images, each in whole blocks, every page of a copy tagged
// in its first spare slot with the block type BTYPE (0x23 hardware
// settings, 0x79 boot code, 0x80 parameter block, logos and rescue) and
// the page's index in the copy; a copy starts at a block whose first page
// has index 0.
// --boot BTYPE=FILE: there is a copy of BTYPE, and every copy holds the
//   pages of FILE (a whole number of pages).
// --dump-boot BTYPE=OUT: writes the pages of the first copy of BTYPE.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "sim/tools/flash/write_replay.h"
#include "sim/tools/flash/yaffs_format.h"

namespace {

std::vector<std::string> g_errors;
FILE* g_out = stdout;  // the report; none while judging many cut points

void report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void report(const char* fmt, ...)
{
    if (g_out == nullptr)
        return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(g_out, fmt, ap);
    va_end(ap);
}

void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void error(const char* fmt, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    g_errors.push_back(line);
}

std::string read_file(const std::string& path) { return replay::slurp(path); }

// Files and folders compared against, read once.
const std::string& cached_file(const std::string& path)
{
    static std::map<std::string, std::string> files;
    auto it = files.find(path);
    if (it == files.end())
        it = files.emplace(path, read_file(path)).first;
    return it->second;
}

uint32_t be32(const std::string& d, size_t at)
{
    const auto* p = reinterpret_cast<const uint8_t*>(d.data() + at);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint32_t sum(const std::string& d, size_t at, size_t len)
{
    uint32_t s = 0;
    for (size_t i = 0; i < len; ++i)
        s += uint8_t(d[at + i]);
    return s;
}

struct Part {
    uint8_t type, flags, fw_count, fs_type;
    uint32_t length;
    std::string mount;
};

struct Entry {
    uint8_t type, flags;
    uint32_t version, target, offset, length, paddings, checksum;
    std::string mount;  // of the partition the entry belongs to, when one
    // Signature extension (version 0x21): signed length (little-endian),
    // kind (1 root file system), signature text.
    uint32_t signed_length = 0;
    uint8_t kind = 0;
    std::string signature;
};

uint32_t le32(const std::string& d, size_t at)
{
    const auto* p = reinterpret_cast<const uint8_t*>(d.data() + at);
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

struct Flash {
    std::string data;
    std::string spare;
    uint32_t erase = 0x20000;
    uint32_t page = 2048;
    uint32_t oob = 64;
    uint64_t table = 0x1000000;
    uint64_t boot_area = 0xC00000;
    std::vector<Part> parts;
    std::vector<Entry> entries;
};

bool read_table(Flash& f)
{
    const std::string& d = f.data;
    if (f.table + 32 > d.size()) {
        error("table offset 0x%llx outside the flash", (unsigned long long)f.table);
        return false;
    }
    size_t t = size_t(f.table);
    std::string sig = d.substr(t, 8);
    report("signature: %s\n", sig.c_str());
    if (sig != "TAVIRA__") {
        error("table signature is \"%s\", not TAVIRA__", sig.c_str());
        return false;
    }
    uint8_t version = uint8_t(d[t + 12]);
    uint32_t esize = version == 1 ? 32 : version == 0x21 ? 320 : 0;
    report("version: 0x%x\n", version);
    if (esize == 0) {
        error("unknown table version 0x%x", version);
        return false;
    }
    uint32_t table_size = be32(d, t + 20), part_len = be32(d, t + 24), len = be32(d, t + 28);
    report("table_size: 0x%x part_length: 0x%x length: 0x%x\n", table_size, part_len, len);
    if (part_len % 48 != 0 || part_len / 48 > 6 || len % esize != 0 || len / esize > 14 ||
        32 + part_len + len > table_size || table_size % f.erase != 0) {
        error("table lengths inconsistent");
        return false;
    }
    uint32_t computed = sum(d, t + 12, 20) + sum(d, t + 32, part_len + len);
    if (computed != be32(d, t + 8))
        error("table checksum 0x%x does not match 0x%x", be32(d, t + 8), computed);
    size_t at = t + 32;
    for (uint32_t i = 0; i < part_len / 48; ++i, at += 48) {
        Part p{uint8_t(d[at]), uint8_t(d[at + 1]), uint8_t(d[at + 6]), uint8_t(d[at + 7]), be32(d, at + 2),
               std::string(d.data() + at + 16, strnlen(d.data() + at + 16, 32))};
        report("part %u: type %u length 0x%x fw_count %u fs_type %u mount \"%s\"\n", i, p.type, p.length,
               p.fw_count, p.fs_type, p.mount.c_str());
        f.parts.push_back(p);
    }
    for (uint32_t i = 0; i < len / esize; ++i, at += esize) {
        Entry e;
        e.type = uint8_t(d[at]);
        e.flags = uint8_t(d[at + 1]);
        e.version = be32(d, at + 2);
        e.target = be32(d, at + 6);
        e.offset = be32(d, at + 10);
        e.length = be32(d, at + 14);
        e.paddings = be32(d, at + 18);
        e.checksum = be32(d, at + 22);
        if (version == 0x21) {
            e.signed_length = le32(d, at + 32);
            e.kind = uint8_t(d[at + 36]);
            e.signature = std::string(d.data() + at + 37, strnlen(d.data() + at + 37, 256));
            if (d.find_first_not_of('\0', at + 293) < at + 320)
                error("entry %u: reserved bytes of the signature extension are not 0", i);
        }
        f.entries.push_back(e);
    }
    // File-system partitions own the file-system entries in flash order
    // from the top: match them by region.
    uint64_t cursor = 0;
    for (const Part& p : f.parts) {
        for (Entry& e : f.entries) {
            if (p.type == 2 && e.offset == cursor && e.paddings == p.length)
                e.mount = p.mount;
        }
        cursor += p.length;
    }
    if (cursor != d.size())
        error("partitions cover 0x%llx bytes, not the whole flash", (unsigned long long)cursor);
    for (size_t i = 0; i < f.entries.size(); ++i) {
        const Entry& e = f.entries[i];
        report("entry %zu: type %u flags 0x%x version 0x%x target 0x%x offset 0x%x length 0x%x paddings 0x%x "
               "mount \"%s\"\n",
               i, e.type, e.flags, e.version, e.target, e.offset, e.length, e.paddings, e.mount.c_str());
    }
    for (size_t i = 0; i < f.entries.size(); ++i) {
        const Entry& e = f.entries[i];
        if (e.signature.empty()) {
            if (e.signed_length != 0 || e.kind != 0)
                error("entry %zu: signed length or kind without a signature", i);
            continue;
        }
        report("signed %zu: type %u length 0x%x kind %u value \"%s\"\n", i, e.type, e.signed_length, e.kind,
               e.signature.c_str());
        if (e.signed_length == 0)
            error("entry %zu: signature over 0 bytes", i);
        if (e.kind != (e.mount == "/" ? 1 : 0))
            error("entry %zu: kind %u, the root file system alone is 1", i, e.kind);
    }
    return true;
}

// Spare word of a page: the first four bytes of its first sector's slot.
uint32_t spare_word(const Flash& f, uint64_t page)
{
    size_t at = size_t(page * f.oob);
    return at + 4 <= f.spare.size() ? le32(f.spare, at) : 0xFFFFFFFF;
}

// The remapping reserve holds nothing written: every block of it but one
// marked bad (0x00 in its first or last page's spare word) reads erased,
// data and spare.
void check_reserve_erased(const Flash& f, const Entry& reserve)
{
    const uint64_t ppb = f.erase / f.page;
    const std::string erased_data(f.erase, '\xff'), erased_spare(size_t(ppb * f.oob), '\xff');
    for (uint64_t at = reserve.offset; at + f.erase <= f.data.size(); at += f.erase) {
        const uint64_t first = at / f.page;
        if ((spare_word(f, first) & 0xFF) == 0 || (spare_word(f, first + ppb - 1) & 0xFF) == 0)
            continue;
        const size_t spare_at = size_t(first * f.oob);
        const bool spare_erased = spare_at >= f.spare.size() ||
                                  f.spare.compare(spare_at, erased_spare.size(), erased_spare) == 0;
        if (f.data.compare(size_t(at), f.erase, erased_data) != 0 || !spare_erased) {
            error("bytes written into the remapping reserve at 0x%llx", (unsigned long long)at);
            return;
        }
    }
}

void check_places(const Flash& f)
{
    const Entry* reserve = nullptr;
    for (const Entry& e : f.entries)
        if (e.type == 0)
            reserve = &e;
    if (reserve == nullptr || uint64_t(reserve->offset) + reserve->paddings != f.data.size())
        error("no remapping reserve at the flash end");
    else
        check_reserve_erased(f, *reserve);
    uint64_t table_end = f.table + be32(f.data, size_t(f.table) + 20);
    for (size_t i = 0; i < f.entries.size(); ++i) {
        const Entry& a = f.entries[i];
        std::string n = std::to_string(i);
        if (a.offset % f.erase != 0 || a.paddings % f.erase != 0)
            error("entry %s not erase-aligned", std::string(n).c_str());
        if (uint64_t(a.offset) + a.paddings > f.data.size())
            error("entry %s passes the flash end", std::string(n).c_str());
        if (a.type != 0 && reserve != nullptr &&
            (uint64_t(a.offset) + a.paddings > reserve->offset || a.offset >= reserve->offset))
            error("entry %s reaches into the remapping reserve", std::string(n).c_str());
        if (a.paddings == 0)
            error("entry %s has a region of 0 bytes", std::string(n).c_str());
        if (a.offset < table_end)
            error("entry %s lies over the boot area or the table", std::string(n).c_str());
        if (a.length > a.paddings && a.type != 9)
            error("entry %s longer than its region", std::string(n).c_str());
        for (size_t j = i + 1; j < f.entries.size(); ++j) {
            const Entry& b = f.entries[j];
            if (a.offset < uint64_t(b.offset) + b.paddings && b.offset < uint64_t(a.offset) + a.paddings)
                error("entries %s overlap", std::string(n + " and " + std::to_string(j)).c_str());
        }
    }
}

// ---- yaffs2 regions --------------------------------------------------------------------

struct YObject {
    uint32_t type = 0, parent = 0, size = 0;
    std::string name;
    std::map<uint32_t, std::string> chunks;
};

std::map<std::string, std::string> yaffs_files(const Flash& f, const Entry& e)
{
    std::map<uint32_t, YObject> objects;
    for (uint64_t at = e.offset; at < uint64_t(e.offset) + e.paddings; at += f.page) {
        size_t sp = size_t(at / f.page * f.oob);
        if (sp + sizeof(yaffs::Tags) > f.spare.size())
            break;
        yaffs::Tags t;
        memcpy(&t, f.spare.data() + sp, sizeof t);
        if (t.sequence != yaffs::kSequence)
            continue;
        YObject& o = objects[t.object_id];
        if (t.chunk_id == 0) {
            yaffs::ObjectHeader h;
            memcpy(&h, f.data.data() + at, sizeof h);
            o.type = h.type;
            o.parent = h.parent_id;
            o.size = h.size;
            o.name = std::string(h.name, strnlen(h.name, sizeof h.name));
        } else {
            o.chunks[t.chunk_id] = f.data.substr(size_t(at), t.n_bytes);
        }
    }
    std::map<std::string, std::string> files;
    for (auto& [id, o] : objects) {
        std::string path = o.name;
        uint32_t p = o.parent;
        for (int depth = 0; p != yaffs::kRootId && depth < 64; ++depth) {
            path = objects[p].name + "/" + path;
            p = objects[p].parent;
        }
        if (id == yaffs::kRootId)
            continue;
        if (o.type == yaffs::kTypeDirectory) {
            files[path + "/"] = "";
            continue;
        }
        std::string content;
        for (auto& [c, bytes] : o.chunks)
            content += bytes;
        if (content.size() != o.size)
            error("yaffs2 file %s is incomplete", std::string(path).c_str());
        files[path] = content;
    }
    return files;
}

void host_files(const std::string& root, const std::string& rel, std::map<std::string, std::string>* out)
{
    DIR* d = opendir((root + "/" + rel).c_str());
    if (d == nullptr)
        return;
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        std::string r = rel.empty() ? n : rel + "/" + n;
        struct stat st;
        if (stat((root + "/" + r).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            (*out)[r + "/"] = "";
            host_files(root, r, out);
        } else {
            (*out)[r] = read_file(root + "/" + r);
        }
    }
    closedir(d);
}

// TYPE or TYPE.MOUNT selects entries.
std::vector<const Entry*> select(const Flash& f, const std::string& sel)
{
    size_t dot = sel.find('.');
    int type = atoi(sel.substr(0, dot).c_str());
    std::string mount = dot == std::string::npos ? "" : sel.substr(dot + 1);
    std::vector<const Entry*> out;
    for (const Entry& e : f.entries)
        if (e.type == type && (mount.empty() || e.mount == mount))
            out.push_back(&e);
    if (out.empty())
        error("no entry %s", std::string(sel).c_str());
    return out;
}

const std::map<std::string, std::string>& cached_folder(const std::string& dir)
{
    static std::map<std::string, std::map<std::string, std::string>> folders;
    auto it = folders.find(dir);
    if (it == folders.end()) {
        it = folders.emplace(dir, std::map<std::string, std::string>()).first;
        host_files(dir, "", &it->second);
    }
    return it->second;
}

bool split(const char* arg, std::string* key, std::string* value)
{
    const char* eq = strchr(arg, '=');
    if (eq == nullptr)
        return false;
    *key = std::string(arg, size_t(eq - arg));
    *value = eq + 1;
    return true;
}

// ---- boot area ------------------------------------------------------------------------

// Blocks of the boot area where a copy of `type` starts.
std::vector<uint32_t> boot_copies(const Flash& f, uint8_t type)
{
    std::vector<uint32_t> starts;
    const uint32_t ppb = f.erase / f.page;
    for (uint32_t b = 0; uint64_t(b + 1) * f.erase <= f.boot_area; ++b) {
        if (spare_word(f, uint64_t(b) * ppb) == type)  // index 0 in the upper half
            starts.push_back(b);
    }
    return starts;
}

// true when the copy at `block` holds `pages` with their tags.
bool copy_holds(const Flash& f, uint32_t block, uint8_t type, const std::string& pages)
{
    const uint64_t first = uint64_t(block) * (f.erase / f.page);
    for (uint64_t k = 0; k * f.page < pages.size(); ++k) {
        uint64_t at = (first + k) * f.page;
        if (spare_word(f, first + k) != (uint32_t(type) | uint32_t(k) << 16) || at + f.page > f.data.size() ||
            f.data.compare(size_t(at), f.page, pages, size_t(k * f.page), f.page) != 0)
            return false;
    }
    return true;
}

// The pages of the copy at `block`: as long as the tags run on.
std::string copy_pages(const Flash& f, uint32_t block, uint8_t type)
{
    const uint64_t first = uint64_t(block) * (f.erase / f.page);
    std::string out;
    for (uint64_t k = 0; (first + k + 1) * f.page <= f.data.size() &&
                         spare_word(f, first + k) == (uint32_t(type) | uint32_t(k) << 16);
         ++k)
        out += f.data.substr(size_t((first + k) * f.page), f.page);
    return out;
}

uint8_t boot_type(const std::string& text) { return uint8_t(strtoul(text.c_str(), nullptr, 0)); }

// What one run checks beside the table and the places.
struct Checks {
    std::vector<std::pair<std::string, std::string>> raw, yaffs, dumps, boot, boot_dumps;
    std::vector<std::string> erased;
};

// How the copies of the boot area stand against the boot images of an old
// and a new run: 'o' every copy old, 'n' every copy new, 'm' every copy
// whole, of both runs, 't' a copy that is neither beside whole ones, 'x' an
// image without a whole copy (`why` says which); ' ' when none is judged.
char boot_state(const Flash& f, const Checks& old_checks, const Checks& new_checks, std::string* why)
{
    bool any_old = false, any_new = false, torn = false, judged = false;
    for (size_t i = 0; i < old_checks.boot.size(); ++i) {
        const uint8_t type = boot_type(old_checks.boot[i].first);
        const std::string& old_pages = cached_file(old_checks.boot[i].second);
        const std::string* new_pages = nullptr;
        for (auto& [t, file] : new_checks.boot)
            if (boot_type(t) == type)
                new_pages = &cached_file(file);
        int whole = 0;
        for (uint32_t b : boot_copies(f, type)) {
            bool is_old = copy_holds(f, b, type, old_pages);
            bool is_new = new_pages != nullptr && copy_holds(f, b, type, *new_pages);
            whole += is_old || is_new;
            torn = torn || (!is_old && !is_new);
            any_old = any_old || (is_old && !is_new);
            any_new = any_new || (is_new && !is_old);
        }
        judged = true;
        if (whole == 0) {
            char text[64];
            snprintf(text, sizeof text, "boot image 0x%x has no whole copy", type);
            *why = text;
            return 'x';
        }
    }
    if (!judged)
        return ' ';
    return torn ? 't' : any_old && any_new ? 'm' : any_new ? 'n' : 'o';
}

// Parses check arguments argv[from..to); false (after a message) on a bad one.
bool parse_checks(char** argv, int from, int to, Flash* f, Checks* c)
{
    for (int i = from; i < to; ++i) {
        std::string k, v;
        std::string a = argv[i];
        if (a == "--erase" && i + 1 < to)
            f->erase = uint32_t(strtoul(argv[++i], nullptr, 0));
        else if (a == "--table" && i + 1 < to)
            f->table = strtoull(argv[++i], nullptr, 0);
        else if (a == "--yaffs" && i + 1 < to && split(argv[++i], &k, &v))
            c->yaffs.push_back({k, v});
        else if (a == "--dump" && i + 1 < to && split(argv[++i], &k, &v))
            c->dumps.push_back({k, v});
        else if (a == "--erased" && i + 1 < to)
            c->erased.push_back(argv[++i]);
        else if (a == "--boot-area" && i + 1 < to)
            f->boot_area = strtoull(argv[++i], nullptr, 0);
        else if (a == "--boot" && i + 1 < to && split(argv[++i], &k, &v))
            c->boot.push_back({k, v});
        else if (a == "--dump-boot" && i + 1 < to && split(argv[++i], &k, &v))
            c->boot_dumps.push_back({k, v});
        else if (split(argv[i], &k, &v))
            c->raw.push_back({k, v});
        else {
            fprintf(stderr, "nand-flash-check: bad argument %s\n", argv[i]);
            return false;
        }
    }
    return true;
}

// The boot area against the --boot images, and its --dump-boot copies.
void check_boot_area(const Flash& f, const Checks& c)
{
    for (auto& [t, file] : c.boot) {
        const uint8_t type = boot_type(t);
        const std::string& pages = cached_file(file);
        std::vector<uint32_t> copies = boot_copies(f, type);
        std::string blocks;
        for (uint32_t b : copies)
            blocks += " " + std::to_string(b);
        report("boot 0x%x: copies at blocks%s\n", type, blocks.c_str());
        if (copies.empty())
            error("no copy of boot image 0x%x", type);
        if (pages.empty() || pages.size() % f.page != 0)
            error("boot image 0x%x of %zu bytes is no whole number of pages", type, pages.size());
        for (uint32_t b : copies) {
            if (!copy_holds(f, b, type, pages))
                error("copy of boot image 0x%x at block %u differs", type, b);
        }
    }
    for (auto& [t, out] : c.boot_dumps) {
        const uint8_t type = boot_type(t);
        std::vector<uint32_t> copies = boot_copies(f, type);
        if (copies.empty()) {
            error("no copy of boot image 0x%x", type);
            continue;
        }
        std::ofstream o(out, std::ios::binary);
        o << copy_pages(f, copies[0], type);
    }
}

// Checks the flash of `f` (its data and spare set): the errors in g_errors.
void run_checks(Flash& f, const Checks& c)
{
    g_errors.clear();
    f.parts.clear();
    f.entries.clear();
    if (!read_table(f))
        return;
    check_places(f);
    for (auto& [sel, file] : c.raw) {
        const std::string& want = cached_file(file);
        for (const Entry* e : select(f, sel)) {
            if (e->length != want.size() || f.data.compare(e->offset, want.size(), want) != 0)
                error("region of type %s differs from its file", std::string(sel).c_str());
        }
    }
    for (auto& [sel, dir] : c.yaffs) {
        std::vector<const Entry*> es = select(f, sel);
        if (es.empty())
            continue;
        const std::map<std::string, std::string>& want = cached_folder(dir);
        std::map<std::string, std::string> got = yaffs_files(f, *es[0]);
        for (auto& [path, content] : got)
            report("yaffs2 %s: %s (%zu bytes)\n", sel.c_str(), path.c_str(), content.size());
        if (got != want)
            error("yaffs2 region %s does not hold the files of its folder", std::string(sel).c_str());
    }
    for (const std::string& sel : c.erased) {
        for (const Entry* e : select(f, sel)) {
            if (f.data.find_first_not_of('\xff', e->offset) < uint64_t(e->offset) + e->paddings)
                error("region %s is not erased", std::string(sel).c_str());
        }
    }
    for (auto& [sel, out] : c.dumps) {
        std::vector<const Entry*> es = select(f, sel);
        if (es.empty())
            continue;
        std::ofstream o(out, std::ios::binary);
        o << f.data.substr(es[0]->offset, es[0]->length);
    }
    check_boot_area(f, c);
}

// ---- every cut point of a recorded run ---------------------------------------------
//
// --states LOG BEFORE RUN POINTS RESULTS [--keep OFFSET:LENGTH]... --old ARGS... --new ARGS...
// BEFORE: the flash data file (its spare beside it, ".oob") before the run;
// RUN: the same files of the recorded run (their inodes name them in the
// log). For each point of POINTS the flash of that point is judged and one
// line "N STATE" ("old", "installing", "new") or "N FAIL reason" is written
// to RESULTS: the old table with every old region intact (ARGS of --old),
// the table signature "INST____", or the new table with every region equal
// to its image (ARGS of --new); anything else fails, and so does a point
// where a range of --keep (data and spare) differs from before the run.
// With --boot images in both lists, "old" and "new" hold only those copies,
// and an installing point is "boot-mixed" when every copy is whole but of
// both runs, "boot-torn" when a copy is neither beside whole ones, and
// fails when an image has no whole copy left (the board would not boot).
int judge_points(int argc, char** argv)
{
    replay::StatesArgs a;
    if (!replay::parse_states(argc, argv, &a))
        return 2;
    Flash f;
    Checks old_checks, new_checks;
    if (!parse_checks(argv, a.old_from, a.old_to, &f, &old_checks) ||
        !parse_checks(argv, a.new_from, argc, &f, &new_checks))
        return 2;
    f.data = read_file(a.before);
    f.spare = read_file(a.before + ".oob");
    const std::string base_data = f.data, base_spare = f.spare;
    replay::Images images;
    images.add(replay::inode_of(a.run), &f.data);
    images.add(replay::inode_of(a.run + ".oob"), &f.spare);
    g_out = nullptr;
    return replay::judge_points(a, "nand-flash-check", images, [&](const replay::Point& p) -> std::string {
        std::string state;
        if (!p.out.empty() && !(replay::write_file(p.out, f.data) && replay::write_file(p.out + ".oob", f.spare)))
            state = "FAIL cannot write " + p.out;
        for (auto [off, len] : a.keep) {
            uint64_t sp = off / f.page * f.oob, sl = len / f.page * f.oob;
            char what[64];
            snprintf(what, sizeof what, "FAIL the kept region at 0x%llx changed", (unsigned long long)off);
            if (state.empty() && (f.data.compare(off, len, base_data, off, len) != 0 ||
                                  f.spare.compare(sp, sl, base_spare, sp, sl) != 0))
                state = what;
        }
        run_checks(f, old_checks);
        if (!state.empty())
            return state;
        if (g_errors.empty())
            return "old";
        if (f.data.compare(size_t(f.table), 8, "INST____") == 0) {
            std::string why;
            switch (boot_state(f, old_checks, new_checks, &why)) {
            case 'x': return "FAIL " + why;
            case 't': return "boot-torn";
            case 'm': return "boot-mixed";
            default: return "installing";
            }
        }
        std::string sig = f.data.substr(size_t(f.table), 8);
        run_checks(f, new_checks);
        if (g_errors.empty())
            return "new";
        return "FAIL signature " + sig + ": " + g_errors[0];
    });
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && strcmp(argv[1], "--states") == 0) {
        int r = judge_points(argc, argv);
        if (r == 2)
            fprintf(stderr, "usage: nand-flash-check --states LOG BEFORE RUN POINTS RESULTS [--keep OFF:LEN]... "
                            "--old ARGS... --new ARGS...\n");
        return r;
    }
    if (argc < 2) {
        fprintf(stderr, "usage: nand-flash-check DATA [--erase N] [--table N] [TYPE=FILE]... [--yaffs TYPE=DIR]... "
                        "[--dump TYPE=OUT]... [--erased TYPE]...\n");
        return 2;
    }
    Flash f;
    f.data = read_file(argv[1]);
    f.spare = read_file(std::string(argv[1]) + ".oob");
    Checks checks;
    if (!parse_checks(argv, 2, argc, &f, &checks))
        return 2;
    run_checks(f, checks);
    for (const std::string& e : g_errors)
        printf("ERROR: %s\n", e.c_str());
    printf("verdict: %s\n", g_errors.empty() ? "accepted" : "rejected");
    return g_errors.empty() ? 0 : 1;
}
