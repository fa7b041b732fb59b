// Boot code of a NOR board: the boot loader's images listed in
// "configuration_b.xml", the 920-byte parameter block that tells the boot
// loader where they lie, and the boot-code completion marks.
//
// This part anchors the device at its end: the byte after the device is at
// the absolute address 0xBFD00000.
#pragma once

#include <cstddef>
#include <cstdint>

// Display settings and place of one boot logo.
struct BootcodeLogoBlock {
    uint32_t address;  // absolute address, 0 when the logo is absent
    uint32_t length;
    uint32_t type;
    uint32_t offset;
    uint32_t reg5370;
    uint32_t reg5374;
    uint32_t reg5378;
    uint32_t reg537c;
};
static_assert(sizeof(BootcodeLogoBlock) == 32, "BootcodeLogoBlock is 32 bytes");

// The boot-code parameter block, in the processor's byte order.
struct BootcodeExternParam {
    uint32_t magic;  // BOOTCODE_PARAM_MAGIC
    uint32_t reserved0;
    uint32_t mac_hi;
    uint32_t mac_lo;
    BootcodeLogoBlock logo1;
    uint32_t rescue_size;
    uint32_t rescue_img_part0_saddr;
    uint32_t rescue_img_part0_len;
    uint32_t rescue_img_part1_saddr;
    uint32_t rescue_img_part1_len;
    uint32_t bootcode_base;  // BOOTCODE_BASE_ADDRESS
    BootcodeLogoBlock logo2;
    BootcodeLogoBlock logo3;
    BootcodeLogoBlock logo4;
    uint32_t bootrom_addr;  // address of the size word before the boot ROM
    uint32_t bootrom_size;
    uint32_t reserved1[153];
    BootcodeLogoBlock logo5;
    BootcodeLogoBlock logo6;
    BootcodeLogoBlock logo7;
    BootcodeLogoBlock logo8;
    uint32_t reserved2;
};
static_assert(sizeof(BootcodeExternParam) == 920, "BootcodeExternParam is 920 bytes");
static_assert(offsetof(BootcodeExternParam, mac_hi) == 8 && offsetof(BootcodeExternParam, logo1) == 16 &&
              offsetof(BootcodeExternParam, rescue_size) == 48 &&
              offsetof(BootcodeExternParam, rescue_img_part1_saddr) == 60 &&
              offsetof(BootcodeExternParam, rescue_img_part1_len) == 64 &&
              offsetof(BootcodeExternParam, bootcode_base) == 68 && offsetof(BootcodeExternParam, logo2) == 72 &&
              offsetof(BootcodeExternParam, logo3) == 104 && offsetof(BootcodeExternParam, logo4) == 136 &&
              offsetof(BootcodeExternParam, bootrom_addr) == 168 &&
              offsetof(BootcodeExternParam, bootrom_size) == 172 && offsetof(BootcodeExternParam, logo5) == 788 &&
              offsetof(BootcodeExternParam, logo6) == 820 && offsetof(BootcodeExternParam, logo7) == 852 &&
              offsetof(BootcodeExternParam, logo8) == 884 && offsetof(BootcodeExternParam, reserved2) == 916,
              "BootcodeExternParam layout");

constexpr uint32_t BOOTCODE_PARAM_MAGIC = 0xDE;
constexpr uint32_t BOOTCODE_BASE_ADDRESS = 0xBFBF0000;   // lowest address of the boot-code area
constexpr uint32_t BOOTCODE_FLASH_END = 0xBFD00000;      // address of the byte after the device
constexpr uint32_t BOOTCODE_PARAM_FROM_END = 2048;       // parameter block at device size - 2048
constexpr uint32_t BOOTCODE_SIGNATURE_FROM_END = 0x100100;
constexpr uint32_t BOOTCODE_RESERVED_SIZE = 0x1000;      // kept free at the device end
constexpr uint32_t HWSETTING_BOOTROM_SIZE_KEY = 0xB1000FEC;

// Logo block `index` (0 for the first logo, 7 for the eighth).
BootcodeLogoBlock* bootcode_logo_block(BootcodeExternParam* param, int index);
const BootcodeLogoBlock* bootcode_logo_block(const BootcodeExternParam* param, int index);

// Where the boot images may lie: below `end` (a device offset) and outside
// the reserved ranges (the install's parameter block and signature slot).
struct NorBootArea {
    uint64_t end = 0;
    struct Range {
        uint64_t offset;
        uint64_t length;
    } reserved[2] = {};
};

// Writes the boot images of "configuration_b.xml" and the parameter block.
// 0 when the completion slot was written, 1 when the new boot-code area
// reaches below the recorded one and the table at offset 0 was invalidated,
// -22 on failure.
int update_flash_bootcode_xml(const char* package, uint32_t options);
// The same; `wrote_device` tells whether anything reached the device (a
// failure before that leaves the boot code on the device as it was).
int update_flash_bootcode_xml(const char* package, uint32_t options, bool* wrote_device);
// The same inside `area`: every image lies below its end, outside its
// reserved ranges and clear of every other image, or is refused before its
// own write ("No space for %s image!").
int update_flash_bootcode_xml(const char* package, uint32_t options, bool* wrote_device, const NorBootArea& area);

// 1 when `new_low_address` lies below the boot-code area recorded on the
// device, 0 when not or when the device holds no valid table, -22 when a
// read fails.
int check_bootcode_exceed(int fd, uint64_t device_size, uint32_t new_low_address);
