// Lays out the board files of a simulated NAND board in BOARD_ROOT: one
// MTD device "disc" of the given geometry, erased (data and spare read
// 0xFF) as a new chip is. With --chip the NAND controller reaches the same
// device as a chip with those ID bytes (twelve hexadecimal digits), kept in
// the board root for every program run there; --bad lists its factory bad
// blocks (comma-separated), marked on flash.
//
//   nand-board SIZE [ERASE_SIZE PAGE_SIZE SPARE_SIZE [MTD_TYPE]] [--chip ID [--bad BLOCK,...]]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "sim/board/board.h"
#include "sim/storage/mtd_flash.h"
#include "sim/storage/nand_controller.h"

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

int usage()
{
    fprintf(stderr, "usage: nand-board SIZE [ERASE_SIZE PAGE_SIZE SPARE_SIZE [MTD_TYPE]] [--chip ID [--bad BLOCK,...]]\n");
    return 2;
}

// Attaches the chip `hex` to the device, marks the bad blocks of `bad` and
// keeps both in the board root. 0, or 1.
int attach_chip(const std::string& hex, const std::string& bad)
{
    sim::NandId id{};
    if (hex.size() != 2 * id.size() || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return usage();
    std::ostringstream text;
    text << "id";
    for (size_t i = 0; i < id.size(); ++i) {
        id[i] = uint8_t(strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
        text << " " << hex.substr(2 * i, 2);
    }
    text << "\n";
    sim::NandController& nand = sim::NandController::get();
    if (!nand.setup_mtd(0, id))
        return 1;
    std::istringstream blocks(bad);
    for (std::string b; std::getline(blocks, b, ',');) {
        if (b.empty())
            continue;
        nand.mark_bad(uint32_t(strtoul(b.c_str(), nullptr, 0)));
        text << "bad " << b << "\n";
    }
    const std::string path = sim::Board::get().host_path(sim::kNandChipPath);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path);
    out << text.str();
    return out.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> args;
    std::string chip, bad;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--chip") == 0 && i + 1 < argc)
            chip = argv[++i];
        else if (strcmp(argv[i], "--bad") == 0 && i + 1 < argc)
            bad = argv[++i];
        else
            args.push_back(argv[i]);
    }
    if ((args.size() != 1 && args.size() != 4 && args.size() != 5) || (chip.empty() && !bad.empty()))
        return usage();
    uint64_t size = strtoull(args[0], nullptr, 0);
    uint32_t erase = args.size() > 1 ? uint32_t(strtoul(args[1], nullptr, 0)) : 0x20000;
    uint32_t page = args.size() > 2 ? uint32_t(strtoul(args[2], nullptr, 0)) : 0x800;
    uint32_t spare = args.size() > 3 ? uint32_t(strtoul(args[3], nullptr, 0)) : 64;
    sim::BoardProfile profile = sim::BoardProfile::nand("disc", size, erase, page, spare);
    if (args.size() == 5)
        profile.mtd[0].type = uint8_t(strtoul(args[4], nullptr, 0));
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
    if (!chip.empty() && attach_chip(chip, bad) != 0)
        return 1;
    printf("%s\n", data.c_str());
    return 0;
}
