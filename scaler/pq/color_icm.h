// The ICM block of the VIP path: seven colour items with their register
// groups and enables, the global hue, saturation and level, the soft clamp,
// the curve RAM, and the load of one application table record into it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int ICM_ITEMS = 7;
// One record of the application's ICM table array (Scaler_RegTable 5).
constexpr size_t ICM_TABLE_WORDS = 377;
// The table index that switches the ICM off.
constexpr uint8_t ICM_TABLE_OFF = 255;

// One item's settings as drvif_color_set_ICM_item takes them.
struct IcmItemRecord {
    uint16_t position;       // 11 bits: R0 and R1 bits 10:0
    uint8_t a, b, c, d;      // 3 bits each: R0 bits 30:28, 26:24, 22:20, 18:16
    uint8_t unused[2];
    uint16_t r2High, r2Low;  // 11 bits each: R2 bits 21:11, 10:0
    uint16_t r3High, r3Low;  // 12 bits each: R3 bits 23:12, 11:0
};
static_assert(sizeof(IcmItemRecord) == 16, "16-byte item record");
static_assert(offsetof(IcmItemRecord, a) == 2 && offsetof(IcmItemRecord, r2High) == 8 &&
                  offsetof(IcmItemRecord, r3High) == 12 && offsetof(IcmItemRecord, r3Low) == 14,
              "item record fields");

// Keeps a non-null table array (read in place); null leaves the old one.
void drvif_color_reg_icm_table(const uint16_t* table);
const uint16_t* drvif_color_get_icm_table();
// Word 0 of the last loaded record, widened from 11 bits at the first hue
// update.
int16_t drvif_color_get_icm_hue_base();

void drvif_color_set_ICM_enable(uint8_t display, uint8_t on);
// Items 0-6; a larger item is refused.
void drvif_color_set_ICM_item(uint8_t display, uint8_t item, const IcmItemRecord* record);
void Color_ICM_Initial(uint8_t display, uint8_t item, uint16_t a, uint16_t b);
// Hue relative to the loaded record's hue base, and the level; the sub
// display also takes the saturation (-2048..2047) as its UV saturation.
void drvif_color_set_ICM_global_adjust(uint8_t display, uint16_t hue, int16_t saturation, uint16_t level);
// Item 0 on or off and its R3 high field moved by mode (1: -200, 3: +200)
// from the table record's value; nothing without a registered table.
void drvif_color_set_ICM_item0_adjust(uint8_t table, uint8_t mode);
// On clears the item 5 enable of the main display, off sets it.
void drvif_color_set_ICM_item5_bypass(uint8_t on);
void Color_Soft_Clamp_Adjust(uint8_t display, uint8_t enable1, uint8_t level1, uint8_t enable0, uint8_t level0);
// Two VIP registers at the start of every colour set-up.
void drvif_color_vip_misc_init();

// Loads record `table` into the display's ICM (0 main, else sub), or
// switches it off for ICM_TABLE_OFF; a load needs a registered table.
void drvif_color_load_ICM_table(uint8_t display, uint8_t table);
// Up to 100 reads of the curve RAM status until its ready bit.
void drvif_color_icm_wait_ready();
