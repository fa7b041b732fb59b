// The state the input handler rows keep between calls.
#pragma once

#include <cstdint>

namespace handlers {

struct HandlerState {
    // Consecutive AV/SV checks that met the panel-background or on-line
    // measure error condition.
    uint8_t avCheckCount = 0;
    // Consecutive good YPbPr checks since the last clamp-window re-tune.
    uint8_t ypbprCheckCount = 0;
    // The AV/SV row's Initial found no scaler memory for the decoder's comb:
    // the decoder stays on its 2D comb until the source is released.
    bool avNoCombMemory = false;
};
extern HandlerState state;

}  // namespace handlers
