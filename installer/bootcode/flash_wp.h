// The flash write-protect pin (board pin PIN_FLASH_WP): read its descriptor,
// release the protection before the boot code is written and put the GPIO
// registers back afterwards.
#pragma once

#include <cstdint>

constexpr const char* FLASH_WP_PIN_PATH = "/sys/velmora_boards/pcb_enum/PIN_FLASH_WP";

// A board pin descriptor as its two 32-bit halves. Low word: bits 7..0 pin
// type (3 GPIO, 4 ISO GPIO), 15..8 GPIO index, 23..16 I/O type (1 output,
// 2 tri-state), 31..24 invert (non-zero: active low).
struct flash_wp_desc {
    uint32_t low;
    uint32_t high;
};

// Stands in when the board gives none: GPIO 131, output, active low, initial 1.
constexpr flash_wp_desc FLASH_WP_DEFAULT = {0x01018303, 0x00000001};

// Reads the descriptor from the board file `path` (the built-in one when it
// can't be read). Always 0.
int get_flash_wp(const char* path, flash_wp_desc* out);
// 0 when the protection is released; -1 for an unusable descriptor.
int disable_flash_wp(uint32_t low, uint32_t high);
// Puts back the output and direction registers saved by disable_flash_wp.
void restore_flash_wp(uint32_t low, uint32_t high);
// Direction and output register of the pin, 0 for none.
uint32_t get_gpdir_addr(uint32_t low, uint32_t high);
uint32_t get_gpo_addr(uint32_t low, uint32_t high);
