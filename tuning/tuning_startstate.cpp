// Start state of the analogue TV tuning parts not built yet: tuner modules
// 'Q' to 'T' without a builder, so that a record naming one keeps no module
// ("pTuner is NULL").
#include "tuning/tuner/tuner.h"

void mxl601_BuildTuner(TUNER_MODULE_HANDLE*, TUNER_MODULE*, TUNER_DELAY_FUNC*, TUNER_I2C*, uint8_t, uint32_t,
                       uint32_t)
{
}

void tunerT_BuildTuner(TUNER_MODULE_HANDLE*, TUNER_MODULE*, TUNER_DELAY_FUNC*, TUNER_I2C*, uint8_t, uint32_t,
                       uint32_t, uint32_t, uint32_t, uint32_t)
{
}
