// Decisions of the mode state machine that the display pipeline reads.
#pragma once

// 1 when the display V sync runs at twice the input rate.
int modestate_decide_doubleDVS();
// Flag byte: size the 2D-to-3D DI memory by the panel width.
uint8_t modestate_get_mem_by_panel_width();
