// Start state of the analogue TV tuning parts not built yet: tuner module
// 'T' without a builder, so that a record naming it keeps no module
// ("pTuner is NULL").
#include "tuning/tuner/tuner.h"

void tunerT_BuildTuner(TUNER_MODULE_HANDLE*, TUNER_MODULE*, TUNER_DELAY_FUNC*, TUNER_I2C*, uint8_t, uint32_t,
                       uint32_t, uint32_t, uint32_t, uint32_t)
{
}
