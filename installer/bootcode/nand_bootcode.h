// Programming of the NAND boot area: hwsetting, boot code and the rescue and
// logo image (led by the boot parameter block), each in up to four copies,
// every copy read back and checked by CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>

#include "installer/bootcode/nand_ctrl.h"

constexpr int BOOTCODE_LOGOS = 8;
constexpr uint8_t BOOT_FLASH_NAND = 206;

constexpr uint32_t HWSETTING_MAX_SIZE = 8192;
constexpr uint32_t DATA_IMAGE_MAX_SIZE = 0x200000;
constexpr uint32_t DATA_IMAGE_BASE = 0xA0A00000;  // where the boot loader puts the data image
constexpr uint32_t HWSETTING_BOOTCODE_SIZE_REG = 0xB801A610;
constexpr uint32_t CHIP_ID_REG = 0xB801A200;
constexpr uint32_t CHIP_ID = 0x1186;

// The boot-code images as loaded from the boot-code directory.
struct bootcode_image {
    uint8_t* data;
    uint32_t size;
    uint32_t checksum;  // CRC-32 of the file bytes
};

struct BOOTCODE_IMAGES_RECORD {
    bootcode_image hwsetting;
    // Size word (little-endian file size) then the file bytes; size is the
    // file size + 4, checksum covers the file bytes only.
    bootcode_image bootcode;
    bootcode_image logo[BOOTCODE_LOGOS];
    bootcode_image rescue;
};

// Filled by boot_main, read (and the hwsetting patched) by write_bootcode.
extern BOOTCODE_IMAGES_RECORD BOOTCODE_IMAGES;

// One logo as the boot loader finds it.
struct LOGO_DESCRIPTOR {
    uint32_t address;  // with the data image at DATA_IMAGE_BASE; 0 when absent
    uint32_t size;
    uint32_t type;     // 0 NTSC, 1 PAL, 2 1080p50, 3 1080p60
    uint32_t offset;
    uint32_t reg5370;
    uint32_t reg5374;
    uint32_t reg5378;
    uint32_t reg537c;
};
static_assert(sizeof(LOGO_DESCRIPTOR) == 32, "logo descriptor is 32 bytes");

// The first 928 bytes of the rescue and logo image (little-endian).
struct BOOT_PARAM_BLOCK {
    uint32_t flash_type;  // BOOT_FLASH_NAND
    uint32_t zero4;
    uint32_t mac_hi;
    uint32_t mac_lo;
    LOGO_DESCRIPTOR logo1;
    uint32_t rescue_size;
    uint32_t rescue_address;
    uint32_t rescue_length;
    uint32_t zero60;
    uint32_t zero64;
    uint32_t tag68;  // 0xA0010000
    LOGO_DESCRIPTOR logo2_4[3];
    uint32_t tag168;  // 0xA0020004
    uint32_t bootcode_size;
    uint8_t reserved[576];
    char custom_text[33];
    uint8_t zero785[3];
    LOGO_DESCRIPTOR logo5_8[4];
    uint8_t zero916[12];
};
static_assert(sizeof(BOOT_PARAM_BLOCK) == 928, "boot parameter block is 928 bytes");
static_assert(offsetof(BOOT_PARAM_BLOCK, mac_hi) == 8, "MAC words at 8");
static_assert(offsetof(BOOT_PARAM_BLOCK, logo1) == 16, "logo 1 at 16");
static_assert(offsetof(BOOT_PARAM_BLOCK, rescue_size) == 48, "rescue at 48");
static_assert(offsetof(BOOT_PARAM_BLOCK, tag68) == 68, "tag at 68");
static_assert(offsetof(BOOT_PARAM_BLOCK, logo2_4) == 72, "logos 2-4 at 72");
static_assert(offsetof(BOOT_PARAM_BLOCK, tag168) == 168, "tag at 168");
static_assert(offsetof(BOOT_PARAM_BLOCK, bootcode_size) == 172, "boot code size at 172");
static_assert(offsetof(BOOT_PARAM_BLOCK, reserved) == 176, "reserved area at 176");
static_assert(offsetof(BOOT_PARAM_BLOCK, custom_text) == 752, "custom text at 752");
static_assert(offsetof(BOOT_PARAM_BLOCK, logo5_8) == 788, "logos 5-8 at 788");

// The driver operations the writer binds, lowest slot first.
struct BOOT_FLASH_DEVICE {
    uint8_t flash_type;
    void (*release)();
    int (*finish)(const nand_chip_desc*);
    int (*layout)(const nand_chip_desc*);
    int (*identify)(const nand_chip_desc**);
    int (*read)(const nand_chip_desc*, void*, uint32_t, uint32_t);
    int (*write)(const nand_chip_desc*, const void*, uint32_t*, uint32_t, uint32_t);
    int (*find_blocks)(const nand_chip_desc*, const uint32_t*, uint32_t);
    const nand_chip_desc* handle;
};

// Result codes of write_bootcode beside those of the copies.
enum : int {
    BOOTCODE_ERR_WRONG_CHIP = -998,
    BOOTCODE_ERR_NO_MEMORY = -201,
    BOOTCODE_ERR_FLASH = -2,
    BOOTCODE_ERR_TOO_LARGE = -202,      // hwsetting over 8 KiB or data image over 2 MiB
    BOOTCODE_ERR_ENV = -106,            // the environment could not be saved again
    BOOTCODE_ERR_FINISH = -107,         // the NAND profile could not be written
    BOOTCODE_ERR_SRC_BOOTCODE = -351,   // -352 to -359 logos 1 to 8, -360 rescue
    BOOTCODE_ERR_HWSETTING = -101,
    BOOTCODE_ERR_BOOTCODE = -103,
    BOOTCODE_ERR_DATA = -105,
    BOOTCODE_ERR_HWSETTING_CRC = -301,
    BOOTCODE_ERR_BOOTCODE_CRC = -303,
    BOOTCODE_ERR_DATA_CRC = -305,
};

// Writes the image set into the NAND boot area. 0, or a negative code.
int write_bootcode();

// Stores the boot code size into the first record of the size register of
// the hwsetting script; -1 when the script has none.
int patch_hwsetting(uint8_t* hwsetting, uint32_t size, uint32_t bootcode_size);
// Builds the boot parameter block from the build definitions and the image
// set; the data image size (block, logos, rescue) in *image_size.
void build_boot_param_block(BOOT_PARAM_BLOCK* block, uint64_t* image_size);
