// Install of a package onto a NOR flash: layout from both ends of the
// device, install-state signatures, boot code, kernels, firmware files, the
// jffs2 and squash file systems and the firmware description table.
//
// This install sees device offset 0 at the absolute address 0xBDC00000.
#pragma once

#include <cstdint>

#include "installer/fw_table.h"
#include "installer/nor_bootcode.h"

constexpr uint32_t NOR_FLASH_START = 0xBDC00000;
constexpr uint32_t NOR_PARAM_OFFSET = 0xFF800;          // boot-code parameter block
constexpr uint32_t NOR_RESCUE_MIN_START = 0x100000;     // from the flash start
constexpr uint32_t NOR_DEFAULT_BOOT_REGION = 0x110000;  // without a second rescue part
constexpr uint32_t NOR_BOOT_IMAGES_LIMIT = 0xBFCFF000;  // split layout: end of the first kernel part
constexpr uint32_t NOR_JFFS2_MIN_PAD_SECTORS = 6;
constexpr const char* BOOTLOADER_VERSION_PATH = "/sys/velmora_boards/bootloader_version";
constexpr int BOOTLOADER_SPLIT_INDEX = 14;              // 's' here: split-kernel layout

// Entry slots of the NOR table.
enum NorSlot {
    NOR_SLOT_KERNEL = 0,
    NOR_SLOT_AUDIO_KERNEL = 1,
    NOR_SLOT_VIDEO_KERNEL = 2,
    NOR_SLOT_SQUASH = 3,
    NOR_SLOT_JFFS2 = 4,
    NOR_SLOT_BOOTCODE = 5,
    NOR_SLOT_AUDIO_FILE = 6,
    NOR_SLOT_VIDEO_FILE = 7,
};

// Runs the install. 0, or -22 with g_error_text set where a reason is known.
int update_flash_xml(const char* unused, const char* package, const char* url, uint32_t options);

// End of the boot images recorded in the parameter block (absolute, rounded
// up to 4) and the room from there to the split layout's limit (0 when the
// images already reach it).
void get_bootcode_images_end(const BootcodeExternParam* param, uint32_t* end, uint32_t* room);

// Size of the boot-code region from the parameter block, in 64 bits. 0, or
// -22 when the second rescue part (the boot-code base address in the split
// layout) lies outside the flash.
int nor_boot_region_size(const BootcodeExternParam* param, uint64_t device_size, bool split_layout,
                         uint64_t* size);

// Builds "/jffs2.img" from the file-system archive with the package's tool.
// The image path in `out_path`, or null (also for an archive name that
// valid_member_name refuses, before any command runs).
char* make_jffs2_image(const char* archive, const char* tool, char* out_path, uint32_t erase_size,
                       uint32_t pad_sectors, struct stat* st);
