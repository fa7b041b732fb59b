// The de-interlacer control: the DI register groups loaded at DI set-up, the
// DI preset of thresholds, DI modes, level and control type, picture items
// 2, 3, 9, 10, 11 and 12, the intra-interpolation switches, BTR, the suspend
// and resume of the DI and RTNR features, and the application's scan-mode
// table.
#pragma once

#include <cstdint>

// Register groups, in the order the DI set-up loads them.
void drvif_color_di_init_group1(uint8_t display);
void drvif_color_di_init_group2();
void drvif_color_di_init_group3();
// 0, 10, 1-9 (thresholds by value) or 11-255 (the full default preset).
void drvif_color_set_DI_preset(uint8_t preset);
void drvif_color_set_DI_preset_default();

// DI modes 0-2 (3 too for the combined mode); other modes do nothing.
void drvif_color_set_DI_mode_b(uint8_t display, uint8_t mode);
void drvif_color_set_DI_mode_a(uint8_t display, uint8_t mode);
void drvif_color_set_DI_mode(uint8_t display, uint8_t mode);
// Levels above 5 write 5.
void drvif_color_set_DI_level(uint8_t level);
void drvif_color_di_set_ctrl_type(uint8_t type);
void drvif_color_di_set_29c_level(uint8_t level);
// 1 saves and clears the temporal NR enable, 0 restores it.
void drvif_color_di_set_tnr_hold(uint8_t on);
void drvif_color_di_set_294_flag31(uint8_t on);
void drvif_color_di_set_050_mode(uint8_t on);
void drvif_color_di_set_218_flag0(uint8_t on);
void drvif_color_di_set_1e8_flag31(uint8_t on);
void drvif_color_di_set_1f8_mode_on(uint8_t on);
void drvif_color_di_set_1f8_mode(uint8_t mode);
int drvif_color_di_get_1f8_mode_on();
// The scale-up's no-vertical-scale-up mark (0xb8029004 bit 22).
uint8_t drvif_color_get_DNR_open();

// Switches: 1 written, 0 for a value other than 0 and 1 (nothing written).
int drvif_color_intra_set_bit11(uint8_t on);
int drvif_color_intra_set_bit27(uint8_t on);
// Also 0 for on = 1 while bit 31 reads 0.
int drvif_color_intra_set_bit28(uint8_t on);
int drvif_color_intra_set_bit29(uint8_t on);
int drvif_color_intra_set_bit30(uint8_t on);
int drvif_color_intra_set_bit31(uint8_t on);
int drvif_color_intra_set_7c_bit24(uint8_t on);
int drvif_color_intra_all_new_enable(uint8_t on);
int drvif_color_set_picture_item12(uint8_t on);
int drvif_color_set_picture_item11(uint8_t on);
int drvif_color_di_set_22c_enable(uint8_t on);
// Also 0 for a mode above 3.
int drvif_color_di_set_7c_mode(uint8_t on, uint8_t mode);

// Picture items (display 0 only for item 10).
void drvif_color_set_picture_item10(uint8_t display, uint8_t level);
void drvif_color_set_picture_item3(uint8_t display, uint8_t value, uint8_t level);
void drvif_color_set_picture_item2(uint8_t display, uint8_t value, uint8_t level);
void drvif_color_set_picture_item9(uint8_t display, uint8_t value);

// BTR, with its small-width part when enabled.
void drvif_color_set_DI_BTR(uint8_t smallWidth, uint8_t ignored);

// 1 saves and clears the DI and RTNR feature enables, 0 restores them;
// nothing when the argument is the last one given (0 at start).
void drvif_color_di_rtnr_suspend(uint8_t on);

// One row of the scan-mode table (one per VIP source timing); peaking reads
// its values as filter-path selections.
constexpr int SCAN_MODE_ROWS = 55;
constexpr int SCAN_MODE_VALUES = 9;
struct ScanModeRow {
    int16_t value[SCAN_MODE_VALUES];
};
static_assert(sizeof(ScanModeRow) == 18, "nine 16-bit values");
constexpr int SCAN_MODE_TABLE_BYTES = SCAN_MODE_ROWS * int(sizeof(ScanModeRow));
static_assert(SCAN_MODE_TABLE_BYTES == 990, "the firmware's slot of command 16");

// Keeps the table and sends it to the firmware big-endian (command 16): 1,
// or 0 for a null table (the old one kept) or a refused command (the new
// one kept).
int drvif_color_reg_scan_mode_table(const int16_t* table);
// The registered scan-mode table (55 rows), or null.
const ScanModeRow* drvif_color_get_scan_mode_table();
