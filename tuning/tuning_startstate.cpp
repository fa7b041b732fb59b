// Start state of the analogue TV tuning parts not built yet: the driver state
// record and the AFC state in their initial values, the debug mask as set
// (2 at start), no debug node routing, and tuner modules 'M' to 'T' without
// a builder, so that a record naming one keeps no module ("pTuner is NULL");
// the signal strength of mode 0 from the gains against band 0 of the active
// parameter block, as no tuner reports its band yet.
#include "tuning/ifd/ifd_globals.h"
#include "tuning/ifd/ifd_regs.h"
#include "tuning/ifd/ifd_startup.h"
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

uint8_t drvif_ifd_get_signal_strength(uint8_t mode)
{
    const IFD_USER_DATA& u = g_ifd_user_data;
    if (u.agc_type == 1 || u.agc_type == 3 || u.agc_type == 5 || mode != 0)
        return 0;
    if (ifd_get_rf_gain() < u.rf_agc_max_band[0])
        return 0;
    return ifd_get_pga_gain() < 70 ? 1 : 2;
}
