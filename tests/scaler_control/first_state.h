// The pieces of this suite's process state that only a fresh run gives
// back: the scaler task (it has no end), the last-line variant (no selector
// clears both), the auto colour results and the share-block slot layout
// (only a new run writes them), and the power-on effect (once per start).
#pragma once

#include "tests/common/first_state.h"

namespace first_state {

enum Piece { kScalerTask, kLastLineVariant, kAutoColour, kSlotLayout, kPowerEffect, kPieces };

}  // namespace first_state
