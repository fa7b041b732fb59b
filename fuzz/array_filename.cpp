// The recording lister's name folding: a directory entry name (from the
// disk, so any bytes) folded with the parts present in its folder into the
// name shown, written to a buffer of a chosen size. The first byte picks
// the buffer size; the rest, up to a NUL, is the entry name.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "filestore/gfile_array.h"
#include "fuzz/fuzz_support.h"

namespace {

const std::string& folder()
{
    static const std::string dir = [] {
        const std::string d = fuzz::scratch() + "/rec/";
        mkdir(d.c_str(), 0755);
        for (const char* name : {"show_R00.ts", "show_R01.ts", "show_R02.ts", "lone_R00.mp4", "plain.ts"})
            fuzz::write_file(d + name, reinterpret_cast<const uint8_t*>("data"), 4);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    fuzz::Input in = fuzz::split(data, size);
    std::string entry(reinterpret_cast<const char*>(in.data), in.size);
    entry = entry.substr(0, entry.find('\0'));
    const int out_size = in.select % 70;
    std::vector<char> out(size_t(out_size > 0 ? out_size : 1));
    char first = 0;
    gf_array_getfilename(folder().c_str(), entry.c_str(), out_size > 0 ? out.data() : nullptr, out_size, &first);
    return 0;
}
