// The record of an array move left on the disk (so any bytes): the next
// open of the recording beside it finishes what it lists, or leaves it
// alone. The selector byte puts it beside the recording itself (its home)
// or beside a second recording (as a pointer to the first), and sets a
// pointer beside a recording of another folder or not. Whatever the
// record says, only part files of the folder's recordings and of a
// recording whose pointer names the home may move or go: the other files
// of the folder, and the other folder's parts without a pointer, stay.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "filestore/gfile_array.h"
#include "fuzz/fuzz_support.h"

namespace {

void put(const std::string& path, const std::string& bytes)
{
    if (!fuzz::write_file(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        abort();
}

bool there(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    const fuzz::Input in = fuzz::split(data, size);
    const std::string root = fuzz::scratch(true);
    std::error_code ec;
    for (const char* dir : {"/rec", "/far"}) {
        std::filesystem::remove_all(root + dir, ec);
        std::filesystem::create_directories(root + dir, ec);
    }
    for (int k = 0; k < 3; ++k)
        put(root + "/rec/show_R0" + std::to_string(k) + ".ts", "part");
    put(root + "/rec/two_R00.ts", "two");
    put(root + "/rec/keep.txt", "keep");
    put(root + "/far/away_R00.ts", "away");
    put(root + "/far/kept_R00.ts", "kept");
    // A pointer naming the home beside one recording of the other folder.
    if (in.select & 2)
        put(root + "/far/away.ts.move", std::string("GFARRAY-MOVE-1\0home\0/rec/show.ts\0end\0", 38));
    const std::string record = (in.select & 1) ? "/rec/two.ts.move" : "/rec/show.ts.move";
    if (!fuzz::write_file(root + record, in.data, in.size))
        return 0;
    for (const char* path : {"/rec/show.ts", "/rec/two.ts"}) {
        if (gfarray_file* f = GFArrayOpen(path, O_RDONLY))
            GFArrayClose(f);
    }
    if (!there(root + "/rec/keep.txt") || !there(root + "/far/kept_R00.ts"))
        abort();  // a record moved or removed what no move of it may touch
    if (!(in.select & 2) && !there(root + "/far/away_R00.ts"))
        abort();  // parts taken from a recording without a pointer
    return 0;
}
