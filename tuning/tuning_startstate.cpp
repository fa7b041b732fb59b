// Start state of the analogue TV tuning parts not built yet: the driver state
// record and the AFC state in their initial values, the debug mask as set
// (2 at start), no debug node routing, and tuner modules 'M' to 'T' without
// a builder, so that a record naming one keeps no module ("pTuner is NULL").
#include "tuning/ifd/ifd_globals.h"
#include "tuning/ifd/ifd_tasks.h"
#include "tuning/tuner/tuner.h"

IFD_DRV_STATE ifd_drv_state = {IFD_DEBUG_MASK_DEFAULT, 1, 2, IFD_STANDARD_NONE, IFD_GROUP_DELAY_NONE};
IFD_TUNER_RAW_WRITE tuner_raw_write = {IFD_RAW_WRITE_MAX, 0, {}};

uint32_t drvif_ifd_get_debug_mask() { return ifd_drv_state.debug_mask; }

void drvif_ifd_route_debug_node(uint8_t) {}

uint32_t g_afc_base_freq;
uint32_t g_afc_curr_freq;
uint8_t g_afc_stage_count;
uint8_t g_afc_direction;

void tda18273_BuildTuner(TUNER_MODULE_HANDLE*, TUNER_MODULE*, TUNER_DELAY_FUNC*, TUNER_I2C*, uint8_t, uint32_t,
                         uint32_t, uint32_t, uint32_t, uint32_t)
{
}

void tunerN_BuildTuner(TUNER_MODULE_HANDLE*, TUNER_MODULE*, TUNER_DELAY_FUNC*, TUNER_I2C*, uint8_t, uint32_t,
                       uint32_t, uint32_t, uint32_t, uint32_t)
{
}

void sony_BuildTuner(TUNER_MODULE_HANDLE*, TUNER_MODULE*, TUNER_DELAY_FUNC*, TUNER_I2C*, uint8_t, uint32_t, uint32_t,
                     uint32_t)
{
}

void mxl601_BuildTuner(TUNER_MODULE_HANDLE*, TUNER_MODULE*, TUNER_DELAY_FUNC*, TUNER_I2C*, uint8_t, uint32_t,
                       uint32_t)
{
}

void tunerR_BuildTuner(TUNER_MODULE_HANDLE*, TUNER_MODULE*, TUNER_DELAY_FUNC*, TUNER_I2C*, uint8_t, uint32_t,
                       uint32_t, uint32_t, uint32_t, uint32_t)
{
}

void xc5200_BuildTuner(TUNER_MODULE_HANDLE*, TUNER_MODULE*, TUNER_DELAY_FUNC*, TUNER_I2C*, uint8_t, uint32_t,
                       uint32_t, uint32_t)
{
}

void tunerT_BuildTuner(TUNER_MODULE_HANDLE*, TUNER_MODULE*, TUNER_DELAY_FUNC*, TUNER_I2C*, uint8_t, uint32_t,
                       uint32_t, uint32_t, uint32_t, uint32_t)
{
}
