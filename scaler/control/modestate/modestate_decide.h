// Decisions of the mode state machine that the display pipeline reads.
#pragma once

// 1 when the display V sync runs at twice the input rate.
int modestate_decide_doubleDVS();
