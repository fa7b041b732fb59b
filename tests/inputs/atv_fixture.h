// The TV mode control on a reset board: the IF demodulator started with the
// board's PLL tuner, the decoder on the IF path, the TV mode state back at
// program start and the TV row not initialised.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "inputs/atv.h"
#include "inputs/atv/tv_state.h"
#include "scaler/control/scaler_tv.h"
#include "scaler/display/scaler_disp_info.h"
#include "sim/audio_tuners/ifd_model.h"
#include "sim/video/vdc_model.h"
#include "tests/tuning/tuning_fixture.h"
#include "tuning/ifd/ifd_channel.h"

class AtvTest : public TuningTest {
protected:
    static constexpr uint32_t kIfdPath = 0xb8019018;
    static constexpr uint32_t kSetMode = 0xb80191c0;

    void SetUp() override
    {
        TuningTest::SetUp();
        drvif_ifd_init();
        ASSERT_NE(ifd_active_tuner(), nullptr);
        atv::tv = atv::TvModeState{};
        bCTVInit = 0;
        drvif_vdc_set_scan_flag(0);
        drvif_vdc_set_detected_mode(0);
        drvif_vdc_set_dc_restore(0);
        Scaler_ModeSetModeInfo(SLR_MODE_MODECURR, 0);
        regs().poke(kIfdPath, 0xb);
        regs().clear_log();
    }

    void TearDown() override
    {
        bCTVInit = 0;
        TuningTest::TearDown();
    }

    static sim::IfdModel& scene() { return sim::ifd_model(); }
    static unsigned tunings() { return scene().tunings(); }
    static size_t writes_to(uint32_t addr)
    {
        size_t n = 0;
        for (const auto& a : regs().log_of(addr))
            n += a.kind == sim::RegAccess::Write ? 1 : 0;
        return n;
    }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // The decoder's standard as set: bits 2:0 of 0xb80191c0, 8 with the
    // automatic bit 7.
    static uint32_t decoder_standard()
    {
        const uint32_t v = regs().peek(kSetMode);
        return (v & 0x80) != 0 ? 8 : v & 7;
    }
};
