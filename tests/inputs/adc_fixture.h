// The VGA/YPbPr front end and the input handler rows on the simulated board:
// the timing fixture's scaler application, source table and analogue front
// end, the front end's and the rows' module state back at program start, and
// source rows with a port record.
#pragma once

#include <string>
#include <vector>

#include "inputs/adc.h"
#include "inputs/adc/adc_internal.h"
#include "inputs/handlers/handlers_state.h"
#include "inputs/input_handlers.h"
#include "scaler/display/scaler_drv_state.h"
#include "tests/scaler_timing/timing_fixture.h"

// 480p (858 x 525 at 27 MHz) with its sync on Y and its first active pixel
// at hStart.
inline sim::InputTiming ypbpr_480p(uint16_t hStart)
{
    sim::InputTiming t;
    t.h_total = 858;
    t.v_total = 525;
    t.pixel_clock_hz = 27000000;
    t.h_sync = 62;
    t.v_sync = 6;
    t.h_active = 720;
    t.v_active = 480;
    t.h_start = hStart;
    t.v_start = 36;
    t.sync = sim::SyncType::SyncOnY;
    return t;
}

class AdcTest : public TimingTest {
protected:
    void SetUp() override
    {
        TimingTest::SetUp();
        adc::state = adc::AdcState{};
        handlers::state = handlers::HandlerState{};
        Scaler_SetABLEnable(1);
        regs().clear_log();
    }
    void TearDown() override
    {
        adc::state = adc::AdcState{};
        handlers::state = handlers::HandlerState{};
        TimingTest::TearDown();
    }

    // A source row of this type with the port record {input selection,
    // clamp option, sync input}.
    struct Row {
        uint32_t words[3];
        InputSrcTableRow row;
        Row(uint8_t type, uint32_t sel, uint32_t option, uint32_t sync, uint16_t portWord = 0)
            : words{sel, option, sync}, row{0, uint16_t(type << 8 | 1), portWord, 0, 0, words, 0}
        {
        }
        Row(const Row&) = delete;
        Row& operator=(const Row&) = delete;
    };

    static uint32_t field(uint32_t addr, unsigned hi, unsigned lo)
    {
        return (regs().peek(addr) >> lo) & uint32_t((uint64_t(2) << (hi - lo)) - 1);
    }
    static std::vector<uint32_t> writes(uint32_t addr)
    {
        std::vector<uint32_t> out;
        for (const sim::RegAccess& a : regs().writes_of(addr))
            out.push_back(a.value);
        return out;
    }
    static uint64_t now_ms() { return board().clock().uptime_ns() / 1000000; }
    static bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    // The main display's measured line: H frequency (100 Hz units), H total
    // and the H count of 27 MHz ticks that go with them.
    static void line(uint16_t hFreq, uint16_t hTotal)
    {
        info(0, SLR_INPUT_H_FREQ, hFreq);
        info(0, SLR_INPUT_H_LEN, hTotal);
        info(0, SLR_INPUT_H_COUNT, uint16_t(270000u / hFreq));
    }
};
