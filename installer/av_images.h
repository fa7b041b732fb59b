// Video firmware and package font: taken out of the package and the video
// firmware loaded, so that the progress screen can run.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char* VIDEO_FIRMWARE_MEMBER = "video_firmware.install.bin";
constexpr const char* FONT_MEMBER = "uEGBK.mbf";
constexpr const char* VIDEO_FIRMWARE_DEFAULT = "video_firmware.bin";

constexpr uint32_t VIDEO_FIRMWARE_ADDRESS = 0x81d80000;  // cached CPU address (physical 0x01d80000)
constexpr uint32_t VIDEO_MAILBOX_UNCACHED = 0xa00000d0;  // four words at physical 0xd0..0xdc
// Platform memory of the board: the firmware must end inside it.
constexpr uint32_t PLATFORM_MEMORY_SIZE = 0x10000000;
constexpr uint32_t VIDEO_FIRMWARE_MAX_SIZE = PLATFORM_MEMORY_SIZE - (VIDEO_FIRMWARE_ADDRESS - 0x80000000);
constexpr uint32_t CHIP_ID_REGISTER = 0xb801a200;

// Video system control registers and the bits the restart clears.
constexpr uint32_t VIDEO_SYS_CTRL_100 = 0xb8000100;
constexpr uint32_t VIDEO_SYS_CTRL_104 = 0xb8000104;
constexpr uint32_t VIDEO_SYS_CTRL_110 = 0xb8000110;
constexpr uint32_t VIDEO_SYS_CTRL_114 = 0xb8000114;
constexpr uint32_t VIDEO_MASK_110 = 0x3a;
constexpr uint32_t VIDEO_MASK_100 = 0x7e;
constexpr uint32_t VIDEO_MASK_104_114 = 0x7fe807;
constexpr uint32_t VIDEO_RELEASE_110 = 1u << 1;
constexpr uint32_t VIDEO_RELEASE_114 = 0xfu << 16;
constexpr uint32_t VIDEO_RPC_INT_524 = 0xb801b524;
constexpr uint32_t VIDEO_RPC_INT_528 = 0xb801b528;

// Extracts "video_firmware.install.bin" and "uEGBK.mbf" from the package
// and loads the video firmware; `dir` receives the folder holding the font.
// 0, or -22 when a file is missing or the load fails.
int extract_av_images(char* dir, size_t dir_size, const char* package, const char* url);

// Restarts the video CPU with the firmware `dir`/`file` (null file:
// "video_firmware.bin") and brings the panel up. 0, or -22.
int load_av_image(const char* dir, const char* file);
