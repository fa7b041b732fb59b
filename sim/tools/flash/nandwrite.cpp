// The package's nandwrite on the simulated board:
//   nandwrite [-c] [-x | -y [-n] [-o]] -s START -l LENGTH DEVICE FILE|-
// Writes LENGTH input bytes from page-aligned byte offset START.
//   -x  input is page data only; a short last page is padded with 0xFF
//   -y  input is yaffs2 chunks: page data followed by the spare bytes
//   -o  with -y: the spare bytes of each chunk are written too
//   -n  with -y: no ECC is computed over the spare bytes
//   -c  read every page back and compare
// The input must hold LENGTH bytes; exit status 1 on any failure.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "sim/tools/flash/flash_dev.h"

using namespace flashtool;

namespace {

struct Options {
    bool check = false;
    bool raw = false;
    bool yaffs = false;
    bool oob = false;
    uint64_t start = 0;
    uint64_t length = 0;
    bool have_start = false;
    bool have_length = false;
    const char* device = nullptr;
    const char* input = nullptr;
};

int usage()
{
    fprintf(stderr, "usage: nandwrite [-c] [-x | -y [-n] [-o]] -s START -l LENGTH DEVICE FILE|-\n");
    return 1;
}

bool parse(int argc, char** argv, Options* o)
{
    int opt;
    while ((opt = getopt(argc, argv, "cxynos:l:")) != -1) {
        switch (opt) {
        case 'c': o->check = true; break;
        case 'x': o->raw = true; break;
        case 'y': o->yaffs = true; break;
        case 'n': break;
        case 'o': o->oob = true; break;
        case 's': o->have_start = parse_number(optarg, &o->start); if (!o->have_start) return false; break;
        case 'l': o->have_length = parse_number(optarg, &o->length); if (!o->have_length) return false; break;
        default: return false;
        }
    }
    if (argc - optind != 2 || o->raw == o->yaffs || !o->have_start || !o->have_length)
        return false;
    o->device = argv[optind];
    o->input = argv[optind + 1];
    return true;
}

// Reads exactly `len` bytes, or fewer at the end of the input.
size_t read_full(FILE* in, uint8_t* buf, size_t len)
{
    size_t done = 0;
    while (done < len) {
        size_t n = fread(buf + done, 1, len - done, in);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

// Compares `count` pages of flash from `at` with `want` (page_size or
// oob_size bytes per page). The number of pages that agree before the first
// that does not.
uint32_t verify_pages(const FlashDev& dev, uint64_t at, const uint8_t* want, uint32_t count, bool spare)
{
    uint32_t unit = spare ? dev.oob_size : dev.page_size;
    std::vector<uint8_t> back(size_t(count) * unit);
    if (!flash_read(dev, at, back.data(), uint32_t(back.size()), spare))
        return 0;
    for (uint32_t p = 0; p < count; ++p) {
        if (memcmp(back.data() + size_t(p) * unit, want + size_t(p) * unit, unit) != 0)
            return p;
    }
    return count;
}

int write_all(const Options& o, const FlashDev& dev, FILE* in)
{
    uint32_t chunk = o.yaffs ? dev.page_size + dev.oob_size : dev.page_size;
    if (o.start % dev.page_size != 0 || (o.yaffs && o.length % chunk != 0)) {
        fprintf(stderr, "nandwrite: start 0x%llx or length %llu not aligned\n", (unsigned long long)o.start,
                (unsigned long long)o.length);
        return 1;
    }
    uint64_t pages = (o.length + chunk - 1) / chunk;
    if (o.start > dev.size || pages * dev.page_size > dev.size - o.start) {
        fprintf(stderr, "nandwrite: write of %llu bytes at 0x%llx passes the device end\n",
                (unsigned long long)o.length, (unsigned long long)o.start);
        return 1;
    }
    // The input is taken an erase block at a time; each page is still
    // programmed (and checked) on its own.
    const uint32_t per_block = dev.erase_size / dev.page_size;
    std::vector<uint8_t> input(size_t(per_block) * chunk);
    std::vector<uint8_t> data(o.yaffs ? size_t(per_block) * dev.page_size : 0);
    std::vector<uint8_t> spare(o.yaffs ? size_t(per_block) * dev.oob_size : 0);
    uint64_t left = o.length;
    for (uint64_t p = 0; p < pages;) {
        uint64_t at = o.start + p * dev.page_size;
        uint32_t n = per_block - uint32_t(at / dev.page_size % per_block);
        if (n > pages - p)
            n = uint32_t(pages - p);
        size_t want = left < uint64_t(n) * chunk ? size_t(left) : size_t(n) * chunk;
        memset(input.data(), 0xFF, size_t(n) * chunk);
        if (read_full(in, input.data(), want) != want) {
            fprintf(stderr, "nandwrite: input ends before %llu bytes\n", (unsigned long long)o.length);
            return 1;
        }
        left -= want;
        const uint8_t* page_data = input.data();
        const uint8_t* page_spare = nullptr;
        if (o.yaffs) {
            for (uint32_t i = 0; i < n; ++i) {
                memcpy(data.data() + size_t(i) * dev.page_size, input.data() + size_t(i) * chunk, dev.page_size);
                memcpy(spare.data() + size_t(i) * dev.oob_size, input.data() + size_t(i) * chunk + dev.page_size,
                       dev.oob_size);
            }
            page_data = data.data();
            page_spare = o.oob ? spare.data() : nullptr;
        }
        uint32_t done = flash_program_pages(dev, at, page_data, page_spare, n);
        bool verified = true;
        if (done == n && o.check) {
            uint32_t same = verify_pages(dev, at, page_data, n, false);
            if (page_spare != nullptr) {
                uint32_t same_spare = verify_pages(dev, at, page_spare, n, true);
                same = same_spare < same ? same_spare : same;
            }
            verified = same == n;
            done = same;
        }
        if (done != n) {
            fprintf(stderr, "nandwrite: %s page at 0x%llx failed\n", verified ? "write of" : "verify of",
                    (unsigned long long)(at + uint64_t(done) * dev.page_size));
            return 1;
        }
        p += n;
    }
    printf("nandwrite: %llu bytes written at 0x%llx\n", (unsigned long long)o.length, (unsigned long long)o.start);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, &o))
        return usage();
    FlashDev dev;
    if (!flash_open("nandwrite", o.device, &dev))
        return 1;
    FILE* in = strcmp(o.input, "-") == 0 ? stdin : fopen(o.input, "rb");
    int rc = 1;
    if (in == nullptr)
        fprintf(stderr, "nandwrite: %s: %s\n", o.input, strerror(errno));
    else if (tool_fault("nandwrite"))
        fprintf(stderr, "nandwrite: %s: write failed\n", o.device);
    else
        rc = write_all(o, dev, in);
    if (in != nullptr && in != stdin)
        fclose(in);
    flash_close(&dev);
    return rc;
}
