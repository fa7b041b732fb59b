// The firmware description table: the flash-resident record through which
// the boot loader finds every image, and the install-state signatures.
//
// The layout is a contract with the boot loader and fixed byte for byte.
// Base fields are big-endian on flash; the length words at byte 32 of the
// hash and signature extensions are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// Install-state signatures: 8 bytes, no terminator.
constexpr const char* FW_SIGNATURE_VALID = "TAVIRA__";     // table complete and valid
constexpr const char* FW_SIGNATURE_INSTALL = "INST____";   // install started, not completed
constexpr const char* FW_SIGNATURE_UPGRADE = "UPGR____";   // next install keeps user settings
constexpr const char* FW_SIGNATURE_COMPLETE = "SCIT____";  // NOR: install completed
constexpr const char* FW_SIGNATURE_IMG_PREFIX = "IMG_";    // NAND: package stored in NAND
constexpr size_t FW_SIGNATURE_SIZE = 8;

// Table header.
struct fw_desc_table {
    uint8_t signature[8];
    uint32_t checksum;     // big-endian
    uint8_t version;       // layout version of the firmware entries
    uint8_t reserved[7];
    uint32_t table_size;   // big-endian, NAND: bytes reserved for the table
    uint32_t part_length;  // big-endian, NAND: 48 x partition count
    uint32_t length;       // big-endian, total length of the firmware entries
};
static_assert(sizeof(fw_desc_table) == 32, "fw_desc_table is 32 bytes");
static_assert(offsetof(fw_desc_table, checksum) == 8 && offsetof(fw_desc_table, version) == 12 &&
              offsetof(fw_desc_table, table_size) == 20 && offsetof(fw_desc_table, part_length) == 24 &&
              offsetof(fw_desc_table, length) == 28,
              "fw_desc_table layout");

// Partition entry (NAND only).
struct __attribute__((packed)) part_desc_entry {
    uint8_t type;   // PART_TYPE_*
    uint8_t flags;  // bit 7 on raw areas
    uint32_t length;
    uint8_t fw_count;
    uint8_t fs_type;
    uint8_t reserved[8];
    char mount_point[32];  // NUL-padded, no terminator at 32 characters
};
static_assert(sizeof(part_desc_entry) == 48, "part_desc_entry is 48 bytes");
static_assert(offsetof(part_desc_entry, length) == 2 && offsetof(part_desc_entry, fw_count) == 6 &&
              offsetof(part_desc_entry, fs_type) == 7 && offsetof(part_desc_entry, mount_point) == 16,
              "part_desc_entry layout");

constexpr uint8_t PART_TYPE_RAW = 1;
constexpr uint8_t PART_TYPE_FS = 2;
constexpr size_t PART_DESC_MAX = 6;

// Firmware entry, the 32-byte base of every version.
struct __attribute__((packed)) fw_desc_entry {
    uint8_t type;  // FW_TYPE_*
    uint8_t flags;
    uint32_t version;
    uint32_t target_addr;
    uint32_t offset;
    uint32_t length;  // 0 marks an unused entry
    uint32_t paddings;
    uint32_t checksum;
    uint32_t reserved;
    uint8_t reserved2[2];
};
static_assert(sizeof(fw_desc_entry) == 32, "fw_desc_entry is 32 bytes");
static_assert(offsetof(fw_desc_entry, version) == 2 && offsetof(fw_desc_entry, target_addr) == 6 &&
              offsetof(fw_desc_entry, offset) == 10 && offsetof(fw_desc_entry, length) == 14 &&
              offsetof(fw_desc_entry, paddings) == 18 && offsetof(fw_desc_entry, checksum) == 22 &&
              offsetof(fw_desc_entry, reserved) == 26,
              "fw_desc_entry layout");

// Version 0x11 entry: base plus hash extension.
struct __attribute__((packed)) fw_desc_entry_hash {
    fw_desc_entry base;
    uint32_t hashed_length;  // little-endian
    char hash[32];
    uint8_t has_hash;
    uint8_t reserved[27];
};
static_assert(sizeof(fw_desc_entry_hash) == 96, "fw_desc_entry_hash is 96 bytes");
static_assert(offsetof(fw_desc_entry_hash, hashed_length) == 32 && offsetof(fw_desc_entry_hash, hash) == 36 &&
              offsetof(fw_desc_entry_hash, has_hash) == 68,
              "fw_desc_entry_hash layout");

// Version 0x21 entry: base plus signature extension.
struct __attribute__((packed)) fw_desc_entry_sig {
    fw_desc_entry base;
    uint32_t signed_length;  // little-endian
    uint8_t is_rootfs;
    char signature[256];
    uint8_t reserved[27];
};
static_assert(sizeof(fw_desc_entry_sig) == 320, "fw_desc_entry_sig is 320 bytes");
static_assert(offsetof(fw_desc_entry_sig, signed_length) == 32 && offsetof(fw_desc_entry_sig, is_rootfs) == 36 &&
              offsetof(fw_desc_entry_sig, signature) == 37,
              "fw_desc_entry_sig layout");

constexpr uint8_t FW_TABLE_VERSION_BASE = 0x01;
constexpr uint8_t FW_TABLE_VERSION_HASH = 0x11;
constexpr uint8_t FW_TABLE_VERSION_SIG = 0x21;
constexpr uint8_t FW_TABLE_VERSION_ERASED = 0xff;  // read as version 1

// Firmware entry type codes.
enum : uint8_t {
    FW_TYPE_RESERVE = 0,
    FW_TYPE_BOOTCODE = 1,
    FW_TYPE_KERNEL = 2,
    FW_TYPE_AUDIO_KERNEL = 3,
    FW_TYPE_VIDEO_KERNEL = 4,
    FW_TYPE_JFFS2 = 5,
    FW_TYPE_SQUASH = 6,
    FW_TYPE_YAFFS2 = 9,
    FW_TYPE_AUDIO_FILE = 10,
    FW_TYPE_VIDEO_FILE = 11,
};

// NAND flag bits of a firmware entry.
constexpr uint8_t FW_FLAG_NAND_BIT7 = 0x80;

// NOR placement: header in the last 32 bytes, 8 entries before it, the
// install-state slot at a fixed offset from the start.
constexpr size_t NOR_FW_ENTRY_COUNT = 8;
constexpr uint32_t NOR_FW_ENTRIES_SIZE = NOR_FW_ENTRY_COUNT * sizeof(fw_desc_entry);  // 256
constexpr uint32_t NOR_FW_TABLE_SIZE = NOR_FW_ENTRIES_SIZE + sizeof(fw_desc_table);   // 288
constexpr uint32_t NOR_SIGNATURE_OFFSET = 0x10FF00;

// NAND placement when the system parameters carry no nand_boot_size:
// boot area 0xc00000 plus factory area 0x400000.
constexpr uint32_t NAND_FW_TABLE_DEFAULT_OFFSET = 0x1000000;

// Entry size of a table version: 32, 96 or 320 (0xff counts as 1); 0 for
// an unknown version.
uint32_t fw_entry_size(uint8_t version);

// Big-endian word access of the on-flash fields.
uint32_t fw_be32(uint32_t stored);
uint32_t fw_to_be32(uint32_t host);

// Converts the seven 32-bit words of each entry between flash and host order
// (the same swap both ways).
void fw_entries_swap(fw_desc_entry* entries, size_t count);

// Byte sum of header bytes 12 to 31 (the part the checksum covers).
uint32_t fw_header_sum(const fw_desc_table* header);
// NOR table checksum: header bytes 12 to 31 plus all 256 entry bytes.
uint32_t fw_nor_checksum(const fw_desc_table* header, const fw_desc_entry* entries);

// true when the entry's region (paddings, never shorter than its length)
// lies inside [lo, hi).
bool fw_entry_within(const fw_desc_entry& entry, uint64_t lo, uint64_t hi);

// true when the 8 signature bytes equal `text` (an 8-character signature).
bool fw_signature_is(const uint8_t* signature, const char* text);
void fw_signature_set(uint8_t* signature, const char* text);
// "IMG_" followed by the package's NAND offset, little-endian.
void fw_signature_set_img(uint8_t* signature, uint32_t nand_offset);
