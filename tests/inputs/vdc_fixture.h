// A reset board with the decoder model and a clean decoder: the tests drive
// the status registers through the model's signal record or through read
// scripts, and look at fields and the access log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inputs/vdc.h"
#include "scaler/display/scaler_drv_state.h"
#include "sim/video/vdc_model.h"
#include "tests/common/board_fixture.h"

class VdcTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        // Module state that earlier tests of the process may have left.
        drvif_vdc_set_print(0);
        drvif_vdc_set_scan_flag(0);
        drvif_vdc_set_detected_mode(0);
        Scaler_SetYcSeparationStatus(0);
        regs().clear_log();
    }

    static sim::VdcModel& model() { return sim::vdc_model(); }
    static uint32_t field(uint32_t addr, unsigned hi, unsigned lo)
    {
        return (regs().peek(addr) >> lo) & uint32_t((uint64_t(2) << (hi - lo)) - 1);
    }
    static uint64_t now_ms() { return board().clock().uptime_ns() / 1000000; }
    static size_t reads_of(uint32_t addr)
    {
        size_t n = 0;
        for (const auto& a : regs().log_of(addr))
            n += a.kind == sim::RegAccess::Read ? 1 : 0;
        return n;
    }
    static size_t writes_to_block(uint32_t first, uint32_t last)
    {
        size_t n = 0;
        for (const auto& a : regs().log())
            n += a.kind == sim::RegAccess::Write && a.addr >= first && a.addr <= last ? 1 : 0;
        return n;
    }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};
