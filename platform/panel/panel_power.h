// Panel power and backlight: switches LVDS power and backlight in the order
// the panel needs, maps a backlight level onto the backlight PWM duty, and
// hands the backlight settings and the dynamic-contrast (DCR) table to the
// video firmware's scaler driver.
#pragma once

#include <cstdint>

#include "scaler/control/scaler_rpc.h"


constexpr int DCR_TABLE_ROWS = 5;
constexpr int DCR_TABLE_COLS = 5;

struct DCR_TABLE_INFO {
    uint8_t DCR_TABLE[DCR_TABLE_ROWS][DCR_TABLE_COLS];  // row 4, column 0: select_dcr_mode
};
extern DCR_TABLE_INFO dcr_table;

typedef void (*PANEL_BACKLIGHT_CALLBACK)(uint8_t duty);
typedef void (*PANEL_BLACK_BG_CALLBACK)();

int Panel_PowerOn();
int Panel_PowerOff();
// 1 stored and sent; 0 refused (values of 256 or more, min not below max)
// or a send failed.
int Panel_SetBacklightRange(uint32_t ui_max, uint32_t ui_min, uint32_t act_max, uint32_t act_min, uint32_t increase);
// Mode 0: level in the user range; any other mode: percent. 1 done, 0
// refused or a send failed.
int Panel_SetBacklightLevel(int mode, uint32_t level);
// 25 bytes, row by row. 1 sent, 0 null or a send failed.
int Panel_SetDcrTable(const uint8_t* table);
void Panel_SetBacklightCallback(PANEL_BACKLIGHT_CALLBACK fn);
// The black-background callback (null: none), called by the mode state
// machine when it starts the boot picture's black background.
void Panel_SetBlackBgCallback(PANEL_BLACK_BG_CALLBACK fn);
PANEL_BLACK_BG_CALLBACK Panel_GetBlackBgCallback();
