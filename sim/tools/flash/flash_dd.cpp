// The board's dd onto a flash device while a power cut is armed: copies
// with the operands the installer uses (if=, of=, bs=, skip=, seek=,
// count=; conv= and status= are taken and ignored: the device is never
// truncated) block by block, each block one counted write to flash.
//   flash_dd if=FILE of=DEVICE [bs=N] [skip=N] [seek=N] [count=N]
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "sim/storage/power_cut.h"
#include "sim/tools/flash/flash_dev.h"

using namespace flashtool;

int main(int argc, char** argv)
{
    std::string in_path, out_path;
    uint64_t bs = 512, skip = 0, seek = 0, count = UINT64_MAX;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        size_t eq = a.find('=');
        if (eq == std::string::npos) {
            fprintf(stderr, "flash_dd: operand %s\n", argv[i]);
            return 1;
        }
        std::string key = a.substr(0, eq), value = a.substr(eq + 1);
        uint64_t* number = key == "bs" ? &bs : key == "skip" ? &skip : key == "seek" ? &seek
                         : key == "count" ? &count : nullptr;
        if (key == "if")
            in_path = value;
        else if (key == "of")
            out_path = value;
        else if (number != nullptr) {
            if (!parse_number(value.c_str(), number) || (number == &bs && bs == 0)) {
                fprintf(stderr, "flash_dd: invalid number %s\n", argv[i]);
                return 1;
            }
        } else if (key != "conv" && key != "status") {
            fprintf(stderr, "flash_dd: operand %s\n", argv[i]);
            return 1;
        }
    }
    int in = in_path.empty() ? 0 : open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY);
    if (in < 0 || out < 0) {
        fprintf(stderr, "flash_dd: %s: %s\n", in < 0 ? in_path.c_str() : out_path.c_str(), strerror(errno));
        return 1;
    }
    std::vector<uint8_t> block(bs);
    if (skip != 0 && lseek(in, off_t(skip * bs), SEEK_SET) < 0) {
        perror("flash_dd: skip");
        return 1;
    }
    off_t at = off_t(seek * bs);
    for (uint64_t n = 0; n < count; ++n) {
        size_t got = 0;
        while (got < bs) {
            ssize_t r = read(in, block.data() + got, bs - got);
            if (r < 0) {
                perror("flash_dd: read");
                return 1;
            }
            if (r == 0)
                break;
            got += size_t(r);
        }
        if (got == 0)
            break;
        const sim::PowerCut::Write w{out, uint64_t(at), block.data()};
        size_t lands = sim::PowerCut::admit(got, &w);
        if (lands < got) {
            if (lands > 0 && pwrite(out, block.data(), lands, at) < 0)
                perror("power cut");
            sim::PowerCut::power_off();
        }
        if (pwrite(out, block.data(), got, at) != ssize_t(got)) {
            perror("flash_dd: write");
            return 1;
        }
        at += off_t(got);
        if (got < bs)
            break;
    }
    close(in);
    close(out);
    return 0;
}
