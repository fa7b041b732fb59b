// The NAND profile: 256 bytes at the start of page 0 of block 0 that describe
// the NAND part and its geometry to the boot loader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "installer/bootcode/nand_ctrl.h"

constexpr uint32_t NAND_PROFILE_SIZE = 256;
constexpr uint32_t NAND_PROFILE_VERSION = 2;
constexpr uint32_t NAND_PROFILE_SUM_BYTES = 128;  // bytes covered by the checksum

#pragma pack(push, 1)
struct NAND_PROFILE {
    char identifier[8];        // "VELMORA.", no terminator
    uint32_t version;
    uint8_t zero0[20];
    uint8_t id[4];             // ID bytes 1-4, byte 1 first
    uint8_t id5;
    uint8_t id6;
    uint8_t zero1[6];
    char name[15];
    uint8_t zero2[5];
    uint32_t fixed0;           // 2
    uint32_t fixed1;           // 1
    uint32_t fixed2;           // 2
    uint32_t reserve_blocks;   // 5 % of the blocks
    uint32_t usable_blocks;
    uint32_t last_block;
    uint32_t page_size;
    uint32_t spare_size;       // spare bytes used per page
    uint32_t pages_per_block;
    uint32_t total_blocks;
    uint8_t zero3[4];
    uint16_t ecc_type;
    uint32_t timing1;
    uint32_t timing2;
    uint32_t timing3;
    uint8_t zero4[4];
    uint8_t rw_addr_mode;
    uint8_t zero5;
    uint32_t checksum;         // byte sum of bytes 0-127
    uint8_t zero6[124];
};
#pragma pack(pop)
static_assert(sizeof(NAND_PROFILE) == NAND_PROFILE_SIZE, "profile is 256 bytes");
static_assert(offsetof(NAND_PROFILE, version) == 8, "version at 8");
static_assert(offsetof(NAND_PROFILE, id) == 32, "ID bytes at 32");
static_assert(offsetof(NAND_PROFILE, name) == 44, "name at 44");
static_assert(offsetof(NAND_PROFILE, fixed0) == 64, "fixed words at 64");
static_assert(offsetof(NAND_PROFILE, reserve_blocks) == 76, "block counts at 76");
static_assert(offsetof(NAND_PROFILE, page_size) == 88, "page size at 88");
static_assert(offsetof(NAND_PROFILE, total_blocks) == 100, "total blocks at 100");
static_assert(offsetof(NAND_PROFILE, ecc_type) == 108, "ECC type at 108");
static_assert(offsetof(NAND_PROFILE, timing1) == 110, "timings at 110");
static_assert(offsetof(NAND_PROFILE, rw_addr_mode) == 126, "address mode at 126");
static_assert(offsetof(NAND_PROFILE, checksum) == 128, "checksum at 128");

// Fills the zeroed 256-byte `buffer`; -1 for a null argument or an unknown ECC type.
int build_profile_n(const nand_chip_desc* desc, uint8_t* buffer);
// 1 when block 0 holds a valid profile, else 0.
int check_profile_n(const nand_chip_desc* desc);
// 0 written; -1 null argument; -2 page below 256 bytes; -3 block 0 does not
// erase; -4 program failed.
int write_profile_n(const nand_chip_desc* desc, const uint8_t* profile);
// Finish of the boot-code writer: makes sure block 0 holds a valid profile,
// prints the block states and releases the driver. 0, or the negative result
// of the failed profile build or write.
int do_exit_n(const nand_chip_desc* desc);
