// A board whose tuner record names one of the chip modules ('M', 'N', 'O'):
// the record built into its module and made the active block, not yet
// initialised.
#pragma once

#include "tests/tuning/tuning_fixture.h"

class ChipTunerTest : public TuningTest {
protected:
    TUNER_MODULE* build_chip_tuner(uint8_t id)
    {
        drv_ifd_tuner_data_init();
        gTunerData[0].tunerType = 2;
        gTunerData[0].ID = id;
        gTunerData[0].module = 0;
        g_tuner_selected_id = id;
        drv_ifd_tuner_BuildTuner();
        drvif_ifd_user_data_init();
        drvif_ifd_user_data_activate(id);
        board().i2c().clear_log();
        return ifd_active_tuner();
    }
};
