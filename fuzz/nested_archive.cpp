// A nested archive (boot code, settings, jffs2) as the installer takes it:
// listed and extracted by the board's tar, the folder judged by lstat, and,
// when accepted, every file opened as the boot-code loader opens it. The
// input is the archive's bytes.
#include <dirent.h>

#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "installer/extracted_tree.h"

namespace {

// Opens and reads every regular file below `dir` as the loader does.
void read_all(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return;
    for (dirent* e = readdir(d); e != nullptr; e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = dir + "/" + name;
        if (e->d_type == DT_DIR) {
            read_all(path);
            continue;
        }
        if (BoardFile f = open_regular_file(path.c_str(), "rb"); f.is_open()) {
            char buf[512];
            while (fread(buf, 1, sizeof buf, f.get()) == sizeof buf) {
            }
        }
    }
    closedir(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    static const std::string archive = fuzz::scratch() + "/nested.tar";
    static const std::string dir = fuzz::scratch() + "/nested";
    if (!fuzz::write_file(archive, data, size))
        return 0;
    // A fresh folder for each input, as array_intent makes its tree.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!std::filesystem::create_directory(dir, ec))
        return 0;
    if (extract_nested_archive(archive.c_str(), dir.c_str(), false) == 0)
        read_all(dir);
    return 0;
}
