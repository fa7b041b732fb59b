// A reset board with the tuning layer back at program start: no tuner
// records or selection, an empty board area and active block, the driver
// state in its initial values. The board's PLL tuner chip sits at 0x60 on
// bus 0.
#pragma once

#include <cstring>

#include "platform/i2c_adapter.h"
#include "sim/audio_tuners/pll_tuner_chip.h"
#include "tests/common/board_fixture.h"
#include "tuning/ifd/ifd_globals.h"
#include "tuning/ifd/ifd_startup.h"
#include "tuning/ifd/ifd_tasks.h"
#include "tuning/tuner/tuner.h"

// The tuning layer's globals back at program start, the I2C adapter closed.
inline void reset_tuning_layer()
{
    I2C_DeInit();
    memset(gTunerData, 0, sizeof gTunerData);
    gTunerNo = 0;
    g_tuner_selected_id = 0;
    memset(g_ifd_board_user_data, 0, sizeof g_ifd_board_user_data);
    memset(&g_ifd_user_data, 0, sizeof g_ifd_user_data);
    ifd_drv_state = {IFD_DEBUG_MASK_DEFAULT, 1, 2, IFD_STANDARD_NONE, IFD_GROUP_DELAY_NONE};
    tuner_raw_write = {IFD_RAW_WRITE_MAX, 0, {}};
    g_afc_base_freq = g_afc_curr_freq = 0;
    g_afc_stage_count = g_afc_direction = 0;
}

class TuningTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        reset_tuning_layer();
        chip_ = sim::pll_tuner();
    }

    void TearDown() override
    {
        I2C_DeInit();
        BoardTest::TearDown();
    }

    // The default tuner built, its block active and the module initialised.
    TUNER_MODULE* start_default_tuner()
    {
        drv_ifd_tuner_data_init();
        drv_ifd_tuner_BuildTuner();
        drvif_ifd_user_data_init();
        drvif_ifd_user_data_activate(g_tuner_selected_id);
        TUNER_MODULE* m = ifd_active_tuner();
        if (m != nullptr)
            m->Initialize(m);
        board().i2c().clear_log();
        return m;
    }

    static uint64_t board_ms() { return board().clock().uptime_ns() / 1000000; }

    std::shared_ptr<sim::PllTunerChip> chip_;
};

using Bytes = std::vector<uint8_t>;
using Messages = std::vector<Bytes>;
