// Start state of the timing detection's parts not built yet: releasing a
// display's capture memory changes nothing.
#include "scaler/timing/mode_measure.h"

void drvif_mode_release_memory(uint8_t) {}

// The last-line tune is not built: its bit is clear.
#include "scaler/timing/framesync.h"

int framesync_get_lastline_bit() { return 0; }
