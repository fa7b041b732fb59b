// A NOR board: one NOR MTD device (data file, /proc/mtd "mtd0:" line,
// MEMGETINFO type 3 or 6), the boot loader's version file and the page-cache
// control file the image writers poke.
#pragma once

#include <cstdint>
#include <string>

#include "sim/board/board_profile.h"

namespace sim {

struct NorBoard {
    uint64_t size = 16u << 20;
    uint32_t erase_size = 0x10000;
    uint8_t type = 3;  // 3 NOR, 6 data flash
    std::string name = "disc";
    // Character 15 (index 14) 's' selects the split-kernel layout.
    std::string bootloader_version = "velmora-boot-1n";

    BoardProfile profile() const;
    // Writes the board files under the current board root. 0, or -1.
    int install() const;
    // Host path of the flash data file.
    std::string flash_path() const;
};

}  // namespace sim
