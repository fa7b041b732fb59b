// The list recording's metadata file (from the disk, so any bytes): a
// reader opens the recording it describes and reads from it, then the
// list delete removes it. Two parts of the recording exist; a file beside
// the recording must survive whatever the records name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "filestore/list_funcs.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    const std::string root = fuzz::scratch(true);
    mkdir((root + "/rec").c_str(), 0755);
    fuzz::write_file(root + "/rec/R0000.ts", reinterpret_cast<const uint8_t*>("part0"), 5);
    fuzz::write_file(root + "/rec/R0001.ts", reinterpret_cast<const uint8_t*>("part1"), 5);
    fuzz::write_file(root + "/keep", reinterpret_cast<const uint8_t*>("k"), 1);
    if (!fuzz::write_file(root + "/rec.meta", data, size))
        return 0;
    if (gflist_file* f = GFListOpen("/rec.ts", O_RDONLY)) {
        char buf[64];
        for (int64_t at : {int64_t(0), int64_t(3), gf_list_getsize(f) - 2}) {
            gf_list_seek(f, at < 0 ? 0 : at, SEEK_SET);
            gf_list_readbytes(f, buf, sizeof buf / 8);
        }
        GFListClose(f);
    }
    gf_list_filedelete("/rec.meta", "/rec", ".meta");
    struct stat st;
    if (stat((root + "/keep").c_str(), &st) != 0)
        abort();  // a record named a file of no part
    return 0;
}
