// First bring-up of the panel by the installer, before the video firmware
// runs: reads the board's panel description, programs the display timing
// generator, the display-clock PLL and the LVDS transmitter, and writes the
// open-cell panel interface set-up on boards that have one.
#pragma once

#include <cstdint>

#include "platform/panel/panel_parameter.h"

// The installer's record; zero until panel_init_1st fills it.
extern PANEL_PARAMETER default_panel_parameter;

// LVDS port permutations of four-port LVDS, by LVDS_4_PORTS_INDEX.
constexpr int LVDS_4_PORTS_COUNT = 24;
extern const uint32_t LVDS_4_PORTS_MAPPING_TABLE[LVDS_4_PORTS_COUNT];

void panel_init_1st();
void panel_init(const PANEL_PARAMETER* panel);
void panel_init_2nd();
// Programs the display PLL and clock offset for a display clock in Hz; 0.
int panel_set_dclk(uint32_t hz);
void panel_set_dpll(uint8_t m, uint8_t n, uint8_t divider, uint8_t band);
void set_dclk_sel(uint32_t a, uint32_t b);
uint32_t disable_force_bg();

// Busy delay on the 27 MHz free-running counter.
void panel_delay_start(uint32_t us);
void panel_delay_wait(uint32_t us);
