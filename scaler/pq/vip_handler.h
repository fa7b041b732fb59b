// The VIP colour handler: at display on it classifies the input and applies
// the application's VIP tables A, B and C for that class item by item to the
// records, the firmware and the colour, DI, noise and sharpness drivers.
#pragma once

#include <cstdint>

#include "scaler/pq/scaler_color.h"

// Module values the tables set and other modules read (0 at start).
extern uint8_t nr_spatial_base;   // A4
extern uint8_t nr_temporal_base;  // A5
extern uint8_t rtnr_y_base;       // B5
extern uint8_t rtnr_c_base;       // B10
extern uint8_t vip_item47_value;  // B20
extern uint8_t dcc_slow_value, dcc_shigh_value, dcc_sindex_value;  // C15, C16, C18

// The application's DNR level table (Scaler_RegTable 52): a row per DNR
// level 0-3.
struct DnrLevelRow {
    uint8_t spatialY, spatialC, temporal, rtnrY, rtnrC;
};
static_assert(sizeof(DnrLevelRow) == 5, "five levels a row");
constexpr int DNR_LEVELS = 4;

void fwif_vip_color_handler();
// The handler's walk of tables A, B and C for a source class: none of A and
// C for no class (255 or above 54), and of B only the 1D/2D sharpness type 6.
void fwif_vip_apply_tables(VIP_SOURCE_TIMING timing);
// Picture items 9-12 of the current display: item 9 only for classes 1 and
// 5 (0 for the others).
void fwif_color_set_di_defaults(VIP_SOURCE_TIMING source, const uint8_t values[4]);
// Scale-up filters and DI level from table A (on), or 8, 8 and 0 (off, or no
// table A record).
void fwif_color_set_uzu_coef(uint8_t on);
