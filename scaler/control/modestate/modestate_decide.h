// Decisions of the mode state machine that the display pipeline reads.
#pragma once

#include <cstdint>

// 1 when the display V sync runs at twice the input rate.
int modestate_decide_doubleDVS();
// Flag byte: size the 2D-to-3D DI memory by the panel width.
uint8_t modestate_get_mem_by_panel_width();

// Set-up decisions of the current display: DI status bits of both displays
// and the DI memory flags; RTNR status bits; the VGIP field-handling bits.
void modestate_decide_DI();
void modestate_decide_rtnr();
void modestate_decide_sync_mode();
// The video decoder's 3D comb for a decoder source.
void modestate_decide3D_for_vdc();
// Set: no DI memory BTR and no sub RTNR.
extern uint8_t isForceNoDIandNR;
