// Lays out the board files of a simulated NAND board in BOARD_ROOT: one
// MTD device "disc" of the given geometry, erased (data and spare read
// 0xFF) as a new chip is.
//
//   nand-board SIZE [ERASE_SIZE PAGE_SIZE SPARE_SIZE [MTD_TYPE]]
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "sim/board.h"
#include "sim/mtd_flash.h"

namespace {

bool fill_erased(const std::string& path, uint64_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0)
        return false;
    std::vector<char> ff(1u << 20, '\xff');
    bool ok = true;
    for (uint64_t at = 0; ok && at < size; at += ff.size()) {
        size_t n = size - at < ff.size() ? size_t(size - at) : ff.size();
        ok = pwrite(fd, ff.data(), n, off_t(at)) == ssize_t(n);
    }
    return close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 5 && argc != 6) {
        fprintf(stderr, "usage: nand-board SIZE [ERASE_SIZE PAGE_SIZE SPARE_SIZE [MTD_TYPE]]\n");
        return 2;
    }
    uint64_t size = strtoull(argv[1], nullptr, 0);
    uint32_t erase = argc > 2 ? uint32_t(strtoul(argv[2], nullptr, 0)) : 0x20000;
    uint32_t page = argc > 3 ? uint32_t(strtoul(argv[3], nullptr, 0)) : 0x800;
    uint32_t spare = argc > 4 ? uint32_t(strtoul(argv[4], nullptr, 0)) : 64;
    sim::BoardProfile profile = sim::BoardProfile::nand("disc", size, erase, page, spare);
    if (argc == 6)
        profile.mtd[0].type = uint8_t(strtoul(argv[5], nullptr, 0));
    sim::MtdFlash& flash = sim::MtdFlash::get();
    if (flash.install(profile) != 0) {
        perror("nand-board");
        return 1;
    }
    std::string data = sim::Board::get().host_path(flash.block_path(0));
    if (!fill_erased(data, size) || !fill_erased(data + ".oob", size / page * spare)) {
        perror("nand-board: erase");
        return 1;
    }
    printf("%s\n", data.c_str());
    return 0;
}
