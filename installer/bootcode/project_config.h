// The boot loader's build definitions (project_config.h of the boot-code
// directory): the values the boot parameter block takes from them.
#pragma once

#include <cstdint>

constexpr int PROJECT_CONFIG_LOGOS = 8;

struct LOGO_CONFIG {
    uint8_t source_flash;  // 1: described in the boot parameter block
    uint8_t type;          // 0 NTSC, 1 PAL, 2 1080p50, 3 1080p60
    int32_t offset;
    uint32_t reg5370;
    uint32_t reg5374;
    uint32_t reg5378;
    uint32_t reg537c;
};

struct PROJECT_CONFIG_RECORD {
    uint8_t rescue_source_usb;
    uint8_t board_usb_driver_enabled;
    uint32_t mac_hi;
    uint32_t mac_lo;
    LOGO_CONFIG logo1_4[4];
    uint8_t custom_value_present;
    char* custom_value;  // heap copy, kept across parses
    LOGO_CONFIG logo5_8[4];
};

// Filled by each parse, read by the NAND boot-code programming.
extern PROJECT_CONFIG_RECORD PROJECT_CONFIG;

// The settings of logo n (1 to 8).
LOGO_CONFIG* project_config_logo(int n);

// 0 after the last line; -1 when the file can't be opened or a custom value
// can't be parsed.
int parse_project_config(const char* path);
// The third blank- or tab-separated token of `line` as a base-10 or base-16
// number; -1 (and *out untouched) without a third token or for another base.
int parse_int_value(const char* line, int32_t* out, int base);
// The third token of `line`, split in place, blanks, tabs and double quotes
// separating; null when there is none.
char* parse_string_value(char* line);
