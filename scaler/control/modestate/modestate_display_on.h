// The display-on sequences of the mode state machine (declared with the
// state machine in modestate.h: modestate_set_display_on and
// modestate_set_display_on_active_mode) and the frame-sync decision they
// share; the TV display-on bookkeeping they keep with the signal check.
#pragma once

#include <cstdint>

// The TV play index and display-on count it keeps (g_ulPlayIndex,
// g_ulSendDispCount) are the signal check's.
#include "scaler/control/modestate/modestate_signal.h"

// Frame sync or free run for the main display while it runs free; a
// non-zero over-rate flag (the input runs at 66 Hz or more for the given
// clock) keeps a non-TV source in free run.
void modestate_decide_framesync(uint8_t overRate);

// The application's VGA DOS-timing query, registered as mode-state table
// type 6: 1 when the mode-table index is a DOS timing (no auto adjust then).
typedef int (*MODESTATE_VGA_DOS_TIMING_CALLBACK)(uint8_t modeTableIndex);
