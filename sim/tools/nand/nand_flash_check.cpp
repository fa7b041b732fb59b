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
//
// TYPE=FILE: every entry of that firmware type holds the bytes of FILE.
// --yaffs TYPE=DIR: the yaffs2 entry of that type (the first; TYPE.MOUNT
//   picks by partition mount point) holds exactly the files of DIR.
// --dump TYPE=OUT: writes the region of the first entry of that type.
// --erased TYPE: the region reads erased (0xFF).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "sim/tools/flash/yaffs_format.h"

namespace {

std::vector<std::string> g_errors;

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

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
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
    printf("signature: %s\n", sig.c_str());
    if (sig != "TAVIRA__") {
        error("table signature is \"%s\", not TAVIRA__", sig.c_str());
        return false;
    }
    uint8_t version = uint8_t(d[t + 12]);
    uint32_t esize = version == 1 ? 32 : version == 0x21 ? 320 : 0;
    printf("version: 0x%x\n", version);
    if (esize == 0) {
        error("unknown table version 0x%x", version);
        return false;
    }
    uint32_t table_size = be32(d, t + 20), part_len = be32(d, t + 24), len = be32(d, t + 28);
    printf("table_size: 0x%x part_length: 0x%x length: 0x%x\n", table_size, part_len, len);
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
        printf("part %u: type %u length 0x%x fw_count %u fs_type %u mount \"%s\"\n", i, p.type, p.length,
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
        printf("entry %zu: type %u flags 0x%x version 0x%x target 0x%x offset 0x%x length 0x%x paddings 0x%x "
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
        printf("signed %zu: type %u length 0x%x kind %u value \"%s\"\n", i, e.type, e.signed_length, e.kind,
               e.signature.c_str());
        if (e.signed_length == 0)
            error("entry %zu: signature over 0 bytes", i);
        if (e.kind != (e.mount == "/" ? 1 : 0))
            error("entry %zu: kind %u, the root file system alone is 1", i, e.kind);
    }
    return true;
}

void check_places(const Flash& f)
{
    const Entry* reserve = nullptr;
    for (const Entry& e : f.entries)
        if (e.type == 0)
            reserve = &e;
    if (reserve == nullptr || uint64_t(reserve->offset) + reserve->paddings != f.data.size())
        error("no remapping reserve at the flash end");
    uint64_t table_end = f.table + be32(f.data, size_t(f.table) + 20);
    for (size_t i = 0; i < f.entries.size(); ++i) {
        const Entry& a = f.entries[i];
        std::string n = std::to_string(i);
        if (a.offset % f.erase != 0 || a.paddings % f.erase != 0)
            error("entry %s not erase-aligned", std::string(n).c_str());
        if (uint64_t(a.offset) + a.paddings > f.data.size())
            error("entry %s passes the flash end", std::string(n).c_str());
        if (a.type != 0 && reserve != nullptr && uint64_t(a.offset) + a.paddings > reserve->offset)
            error("entry %s reaches into the remapping reserve", std::string(n).c_str());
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

bool split(const char* arg, std::string* key, std::string* value)
{
    const char* eq = strchr(arg, '=');
    if (eq == nullptr)
        return false;
    *key = std::string(arg, size_t(eq - arg));
    *value = eq + 1;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: nand-flash-check DATA [--erase N] [--table N] [TYPE=FILE]... [--yaffs TYPE=DIR]... "
                        "[--dump TYPE=OUT]... [--erased TYPE]...\n");
        return 2;
    }
    Flash f;
    f.data = read_file(argv[1]);
    f.spare = read_file(std::string(argv[1]) + ".oob");
    std::vector<std::pair<std::string, std::string>> raw, yaffs, dumps;
    std::vector<std::string> erased;
    for (int i = 2; i < argc; ++i) {
        std::string k, v;
        std::string a = argv[i];
        if (a == "--erase" && i + 1 < argc)
            f.erase = uint32_t(strtoul(argv[++i], nullptr, 0));
        else if (a == "--table" && i + 1 < argc)
            f.table = strtoull(argv[++i], nullptr, 0);
        else if (a == "--yaffs" && i + 1 < argc && split(argv[++i], &k, &v))
            yaffs.push_back({k, v});
        else if (a == "--dump" && i + 1 < argc && split(argv[++i], &k, &v))
            dumps.push_back({k, v});
        else if (a == "--erased" && i + 1 < argc)
            erased.push_back(argv[++i]);
        else if (split(argv[i], &k, &v))
            raw.push_back({k, v});
        else {
            fprintf(stderr, "nand-flash-check: bad argument %s\n", argv[i]);
            return 2;
        }
    }
    if (read_table(f)) {
        check_places(f);
        for (auto& [sel, file] : raw) {
            std::string want = read_file(file);
            for (const Entry* e : select(f, sel)) {
                if (e->length != want.size() || f.data.compare(e->offset, want.size(), want) != 0)
                    error("region of type %s differs from its file", std::string(sel).c_str());
            }
        }
        for (auto& [sel, dir] : yaffs) {
            std::vector<const Entry*> es = select(f, sel);
            if (es.empty())
                continue;
            std::map<std::string, std::string> want;
            host_files(dir, "", &want);
            std::map<std::string, std::string> got = yaffs_files(f, *es[0]);
            for (auto& [path, content] : got)
                printf("yaffs2 %s: %s (%zu bytes)\n", sel.c_str(), path.c_str(), content.size());
            if (got != want)
                error("yaffs2 region %s does not hold the files of its folder", std::string(sel).c_str());
        }
        for (const std::string& sel : erased) {
            for (const Entry* e : select(f, sel)) {
                if (f.data.find_first_not_of('\xff', e->offset) < uint64_t(e->offset) + e->paddings)
                    error("region %s is not erased", std::string(sel).c_str());
            }
        }
        for (auto& [sel, out] : dumps) {
            std::vector<const Entry*> es = select(f, sel);
            if (es.empty())
                continue;
            std::ofstream o(out, std::ios::binary);
            o << f.data.substr(es[0]->offset, es[0]->length);
        }
    }
    for (const std::string& e : g_errors)
        printf("ERROR: %s\n", e.c_str());
    printf("verdict: %s\n", g_errors.empty() ? "accepted" : "rejected");
    return g_errors.empty() ? 0 : 1;
}
