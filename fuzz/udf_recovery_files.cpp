// The files the UDF recovery reads from the disks (so any bytes): the first
// byte chooses which one the rest becomes — the mount table (then a change
// without a working file is bracketed), block.list, lock_ifo or lock_udf
// (then a check repairs what the locks say). The working file, its backup
// and the partition are small files; a file beside them must survive
// whatever the input names, and nothing outside the recovery folder and the
// partition may change.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dvdfile/udf_recovery.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string read_host(const std::string& path)
{
    std::string out;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        fclose(f);
    }
    return out;
}

void put(const std::string& path, const std::string& data)
{
    fuzz::write_file(path, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    const std::string root = fuzz::scratch(true);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec))
        std::filesystem::remove_all(entry.path(), ec);
    for (const char* dir : {UDF_RECOVERY_DIR, UDF_MOUNT_POINT, "/etc", "/dev", "/sys/velmora_boards/udf"})
        std::filesystem::create_directories(root + dir, ec);
    static const std::string working(4 * 4096, 'w');
    static const std::string device(8 * 2048, 'u');
    static const std::string saved(2 * 2048, 'd');
    put(root + UDF_WORKING_FILE, working);
    put(root + UDF_WORKING_FILE ".bak", working);
    put(root + "/dev/sda2", device);
    put(root + "/keep", "keep");
    put(root + "/usr/local/etc/hdd/dvdvr/keep", "keep");
    put(root + UDF_MTAB, "/dev/sda2 /usr/local/etc/hdd/dvdvr udf rw,recovery 0 0\n");
    put(root + UDF_BACKUP_BLOCKS, "0 2\n");

    const fuzz::Input in = fuzz::split(data, size);
    const std::string text(reinterpret_cast<const char*>(in.data), in.size);
    switch (in.select % 4) {
    case 0:
        put(root + UDF_MTAB, text);
        if (start_record_udf(-1, nullptr) == 0)
            end_record_udf();
        check_record_udf();
        break;
    case 1:
        put(root + UDF_BLOCK_LIST, text);
        put(root + UDF_BLOCK_DATA, saved);
        put(root + UDF_LOCK_UDF, UDF_LOCK_UDF);
        check_record_udf();
        break;
    case 2:
        put(root + UDF_LOCK_IFO, text);
        if (in.select & 4)
            put(root + UDF_LOCK_UDF, UDF_WORKING_FILE);
        check_record_udf();
        break;
    default:
        put(root + UDF_LOCK_UDF, text);
        put(root + UDF_BLOCK_LIST, "UDF RECOVERY\n/dev/sda2\n0 2\n");
        put(root + UDF_BLOCK_DATA, saved);
        check_record_udf();
        break;
    }
    if (read_host(root + "/keep") != "keep" || read_host(root + "/usr/local/etc/hdd/dvdvr/keep") != "keep")
        abort();  // the input named a file the recovery may not touch
    const std::string now = read_host(root + UDF_WORKING_FILE);
    if (now.size() != working.size())
        abort();  // the working file is only ever copied whole from its backup
    return 0;
}
