// Start state of the analogue-TV sound driver: starting and releasing it
// succeed and drive nothing yet.
#include "audio/atv/audio_atv.h"

int32_t Audio_AtvInit(AtvGlobalConstants*) { return 0; }
int32_t Audio_AtvRelease() { return 0; }
