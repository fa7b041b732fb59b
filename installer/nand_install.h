// Install of a package onto a NAND flash: geometry and layout, the
// firmware description table (read, marked, rebuilt), upgrade preservation
// of the settings and user partitions, and the state the image steps share.
//
// Flash layout: boot area and factory data from 0, the table at their end,
// kernels and firmware files upward from the table, file systems downward
// from the remapping reserve at the end of the flash.
#pragma once

#include <cstddef>
#include <cstdint>

#include "installer/config_xml.h"
#include "installer/fw_table.h"
#include "installer/image_writer.h"
#include "installer/support.h"
#include "platform/board_handle.h"

constexpr const char* FW_TABLE_WORK_FILE = "/tmp/fw_tbl.bin";
constexpr uint32_t NAND_DEFAULT_BOOT_SIZE = 0xc00000;
constexpr uint32_t NAND_DEFAULT_FACTORY_SIZE = 0x400000;
constexpr uint32_t NAND_TABLE_COPY_BYTES = 4096;  // bytes of the table read from flash
constexpr int NAND_PART_SLOTS = 6;
constexpr int NAND_FW_SLOTS = 14;
constexpr size_t NAND_MEMBER_CAPACITY = 10;
constexpr int NAND_WRITE_ATTEMPTS = 5;
constexpr uint32_t NAND_MIN_PARTITION_BLOCKS = 12;

constexpr const char* MOUNT_ROOT = "/";
constexpr const char* MOUNT_RESOURCE = "/usr/local/Resource";
constexpr const char* MOUNT_ETC = "/usr/local/etc";

// Partition slots, in flash order.
enum NandPartSlot {
    NAND_PART_SYSTEM = 0,
    NAND_PART_ROOT = 1,
    NAND_PART_RESOURCE = 2,
    NAND_PART_USER = 3,
    NAND_PART_ETC = 4,
    NAND_PART_RESERVE = 5,
};

// Firmware slots.
enum NandFwSlot {
    NAND_FW_KERNEL = 0,
    NAND_FW_AUDIO_KERNEL = 1,
    NAND_FW_VIDEO_KERNEL = 2,
    NAND_FW_AUDIO_FILE = 3,  // copies at 3, 5, 7
    NAND_FW_VIDEO_FILE = 4,  // copies at 4, 6, 8
    NAND_FW_ROOT = 9,
    NAND_FW_RESOURCE = 10,
    NAND_FW_USER = 11,
    NAND_FW_ETC = 12,
    NAND_FW_RESERVE = 13,
};

enum class FsKind { None, Yaffs2, Squash };

// Everything one run of the NAND install works on.
struct NandInstall {
    const char* package = nullptr;
    const char* url = nullptr;
    uint32_t flags = 0;

    uint32_t erase_size = 0;
    uint32_t page_size = 0;
    uint64_t flash_size = 0;
    uint32_t nand_boot_size = 0;
    uint32_t factory_size = 0;
    uint64_t table_offset = 0;
    uint64_t reserve = 0;
    uint64_t next_free = 0;  // system area grows upward from here
    uint64_t limit = 0;      // file systems grow downward from here
    uint64_t placed_offset = 0;  // the region placed last (checked by nand_cursor_fits)
    uint64_t placed_size = 0;
    // The image steps' planning run: they place and check their regions and
    // write nothing (nand_plan_layout).
    bool dry_run = false;
    // A region was placed over the package stored in NAND or over a kept
    // partition (nand_in_the_way), and what was said about it.
    bool in_the_way = false;
    char in_the_way_text[256] = {};
    char nand_prefix[256] = {};  // dd command reading the NAND-resident package

    ConfigDocument cfg;
    bool secure = false;
    FsKind resource = FsKind::None;
    bool user_present = false;
    int expected_parts = 0;  // P
    int missing_files = 0;   // M

    fw_desc_table header = {};
    bool header_read = false;
    uint8_t old_signature[8] = {};
    uint8_t version = FW_TABLE_VERSION_BASE;
    uint32_t entry_size = 0;   // bytes of a firmware entry on flash
    uint32_t slot_stride = 0;  // bytes between firmware slots in memory
    part_desc_entry parts[NAND_PART_SLOTS] = {};
    uint8_t* fw = nullptr;  // NAND_FW_SLOTS slots, slot_stride apart
    bool kept_etc = false;
    bool kept_user = false;

    NamedValue members[NAND_MEMBER_CAPACITY] = {};
    MemberFacts member_facts[NAND_MEMBER_CAPACITY] = {};  // data sum, and whether an image can come from it
    int member_count = 0;
    BoardFd fd;  // work file
};

// Runs the install. 0, the result of GetNandInfo, or -22 with g_error_text
// set where a reason is known.
int update_nand_xml(const char* unused, const char* package, const char* url, uint32_t flags);

// Remapping reserve: 5 % of the flash in whole erase blocks plus two blocks.
uint64_t nand_reserve_size(uint64_t flash_size, uint32_t erase_size);
// Rounds up to whole erase blocks (round_up_checked: UINT64_MAX when the
// request cannot be held, never a wrap to 0).
uint64_t nand_round_up(uint64_t value, uint32_t erase_size);
// Expected firmware entries of a package with `parts` partitions and
// `missing` absent firmware files.
int nand_expected_entries(int parts, int missing);
// Firmware slot `slot` of the work table.
fw_desc_entry* nand_fw_slot(NandInstall* st, int slot);
// Where the package stored in NAND lies: its size word and its bytes.
void nand_stored_package(uint64_t* start, uint64_t* length);
// Reads `length` bytes at `offset`; anything short of that is a failure.
int nand_read_full(int fd, uint64_t offset, void* buf, size_t length);
