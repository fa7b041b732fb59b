// Target flash discovery: which MTD devices the installer writes, and the
// flash type and geometry the kernel reports for them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/board_handle.h"

// MTD types the installer tells apart.
constexpr uint8_t MTD_TYPE_NOR = 3;
constexpr uint8_t MTD_TYPE_NAND = 4;
constexpr uint8_t MTD_TYPE_DATAFLASH = 6;

// The kernel's MTD information record (request MEMGETINFO).
struct MtdInfo {
    uint8_t type;
    uint8_t pad[3];
    uint32_t flags;
    uint32_t size;        // 0 for flash of 4 GiB or more
    uint32_t erasesize;
    uint32_t writesize;   // page size
    uint32_t oobsize;
    uint8_t reserved[8];
};
static_assert(sizeof(MtdInfo) == 32, "MtdInfo is 32 bytes");
static_assert(offsetof(MtdInfo, size) == 8 && offsetof(MtdInfo, erasesize) == 12 &&
              offsetof(MtdInfo, writesize) == 16 && offsetof(MtdInfo, oobsize) == 20,
              "MtdInfo layout");

// The 64-bit variant (request MEMGETINFO64).
struct MtdInfo64 {
    uint8_t type;
    uint8_t pad[3];
    uint32_t flags;
    uint64_t size;
    uint32_t erasesize;
    uint32_t writesize;
    uint32_t oobsize;
    uint8_t reserved[12];
};
static_assert(sizeof(MtdInfo64) == 40, "MtdInfo64 is 40 bytes");
static_assert(offsetof(MtdInfo64, size) == 8 && offsetof(MtdInfo64, erasesize) == 16 &&
              offsetof(MtdInfo64, writesize) == 20 && offsetof(MtdInfo64, oobsize) == 24,
              "MtdInfo64 layout");

constexpr unsigned long MEMGETINFO_REQUEST = 0x40204d01;    // _IOR('M', 1, 32)
constexpr unsigned long MEMGETINFO64_REQUEST = 0x40284d1d;  // _IOR('M', 29, 40)

// Finds the target block device and fills g_mtd_block_path and
// g_mtd_char_path. 0, or -22 when none exists.
int check_mtd_block_device();

// Geometry of the target: 0 on a NAND flash, -22 on failure or any other
// flash type. Each output may be null.
int GetNandInfo(uint32_t* erase_size, uint32_t* page_size, uint64_t* flash_size);

// Opens the MTD character device for writing and reads its information into
// *info; *fd holds the device after. 0, or -22 with the failure said.
int open_mtd_info(BoardFd* fd, MtdInfo* info);
