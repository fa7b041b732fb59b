// A board profile: the flash devices of the simulated board, with their MTD
// type and geometry. sim::MtdFlash builds the board files from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct MtdProfile {
    std::string name;   // device suffix: "disc" gives /dev/mtdblockdisc, "0" /dev/mtdblock0
    std::string label;  // name in /proc/mtd
    uint8_t type = 4;   // 3 NOR, 4 NAND, 6 data flash
    uint64_t size = 0;
    uint32_t erase_size = 0;
    uint32_t page_size = 0;
    uint32_t spare_size = 0;
};

struct BoardProfile {
    // Devices under /dev/block/mtdblock* and /dev/mtd/mtd* instead of
    // /dev/mtdblock* and /dev/mtd*.
    bool block_dir = false;
    std::vector<MtdProfile> mtd;

    // A board with one NAND (or NOR) device named `name`.
    static BoardProfile nand(const std::string& name = "disc", uint64_t size = 64u << 20,
                             uint32_t erase = 0x20000, uint32_t page = 0x800, uint32_t spare = 64);
    static BoardProfile nor(const std::string& name = "disc", uint64_t size = 16u << 20, uint32_t erase = 0x10000);

    // Text form, one "key=value ..." line per device.
    std::string to_text() const;
    static bool from_text(const std::string& text, BoardProfile* out);
};

// Board path of the profile kept in a board root, read by the simulated
// board at start so that a program run in that root sees the same flash.
constexpr const char* kBoardProfilePath = "/sim/board_profile";

}  // namespace sim
