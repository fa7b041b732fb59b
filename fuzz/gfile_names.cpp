// The GFile API's calls by name (names from the disk or the application,
// so any bytes): the existence test of each storage type, the size by name
// and the delete that picks the storage type by the name's extension and
// the metadata file beside it. The selector byte picks the type and
// whether to delete. Names with ".." are skipped: they would leave the
// scratch board root.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "filestore/gfile.h"
#include "fuzz/fuzz_support.h"

namespace {

void put(const std::string& root, const char* name, const void* data, size_t size)
{
    fuzz::write_file(root + name, static_cast<const uint8_t*>(data), size);
}

// An array recording of two parts, a list recording of one part, a plain
// file and one without extension in a folder with a '.'.
void recordings(const std::string& root)
{
    for (const char* dir : {"/lst", "/d.x"})
        mkdir((root + dir).c_str(), 0755);
    put(root, "/rec_R00.ts", "part0", 5);
    put(root, "/rec_R01.ts", "part1", 5);
    put(root, "/lst/R0000.ts", "part", 4);
    char meta[2048] = {};
    memcpy(meta, "VLMMetaData", 11);
    meta[16] = 1;
    strcpy(meta + 1024, "/lst/R0000.ts");
    put(root, "/lst.meta", meta, sizeof meta);
    put(root, "/plain.mpg", "p", 1);
    put(root, "/d.x/bare", "b", 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    const std::string root = fuzz::scratch(true);
    fuzz::Input in = fuzz::split(data, size);
    std::string name(reinterpret_cast<const char*>(in.data), in.size);
    name = "/" + name.substr(0, name.find('\0'));
    if (name.find("..") != std::string::npos)
        return 0;
    recordings(root);
    GFileTestExist(name.c_str(), GFILE_TYPE(in.select % 4));
    int writing = 0;
    GFileGetSizeByName(name.c_str(), &writing);
    if (in.select & 0x10)
        GFileDelete(name.c_str());
    return 0;
}
