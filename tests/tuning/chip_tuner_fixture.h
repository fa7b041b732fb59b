// A board whose tuner record names one of the chip modules ('M' to 'S'):
// the record built into its module and made the active block, not yet
// initialised; and a channel sweep over the RF scene through the IF
// demodulator's scan entry.
#pragma once

#include <vector>

#include "sim/audio_tuners/ifd_model.h"
#include "tests/tuning/tuning_fixture.h"
#include "tests/common/console_capture.h"
#include "tuning/ifd/ifd_channel.h"
#include "tuning/ifd/ifd_globals.h"
#include "tuning/ifd/ifd_tasks.h"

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

    // PAL carriers (Hz) put into the RF scene.
    static std::vector<uint32_t> scene_carriers()
    {
        const std::vector<uint32_t> carriers = {55250000, 175250000, 471250000, 855250000};
        sim::ifd_model().clear_carriers();
        for (uint32_t hz : carriers)
            sim::ifd_model().add_carrier({hz, 22, 80, false});
        return carriers;
    }

    // Scan steps of the active module, 2 MHz apart, from 45.25 to 863.25 MHz with the PAL standard;
    // the frequencies where the coarse carrier-recovery test locks.
    static std::vector<uint32_t> sweep_carriers()
    {
        drvif_ifd_init_registers();
        regs().set_logging(false);
        board().i2c().clear_log();
        const uint32_t mask = drvif_ifd_get_debug_mask();
        drvif_ifd_set_debug_mask(0);
        ConsoleCapture console;
        std::vector<uint32_t> found;
        for (uint32_t hz = 45250000; hz <= 863250000; hz += 2000000) {
            IFD_CHANNEL_PARAM p = {22, 5, hz, 1};
            drvif_ifd_set_scanchannel(&p);
            int offset = 0;
            if (drvif_ifd_get_cr_coarse_lock(&offset) == 1)
                found.push_back(hz);
        }
        console.End();
        drvif_ifd_set_debug_mask(mask);
        regs().set_logging(true);
        board().i2c().clear_log();
        return found;
    }
};
