// A NOR board profile and its board files.
#include "sim/storage/nor_board.h"

#include <filesystem>
#include <fstream>

#include "sim/board/board.h"
#include "sim/storage/mtd_flash.h"

namespace sim {

namespace {

int put_file(const std::string& host, const std::string& text)
{
    // The error code is not looked at: if the folder is missing, opening the file fails and gives
    // -1.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ec);
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out << text;
    return out.good() ? 0 : -1;
}

}  // namespace

BoardProfile NorBoard::profile() const
{
    BoardProfile p = BoardProfile::nor(name, size, erase_size);
    p.mtd[0].type = type;
    return p;
}

// Stops at the first failure and leaves what was already installed in place. The flash device
// comes first, then the two board files.
int NorBoard::install() const
{
    Board& b = Board::get();
    if (MtdFlash::get().install(profile()) != 0)
        return -1;
    if (put_file(b.host_path("/sys/velmora_boards/bootloader_version"), bootloader_version) != 0)
        return -1;
    // Empty text still creates the file, or empties an existing one.
    return put_file(b.host_path("/proc/sys/vm/drop_caches"), "");
}

// Resolved on each call, so it follows the current board.
std::string NorBoard::flash_path() const { return Board::get().host_path(MtdFlash::get().block_path(0)); }

}  // namespace sim
