// The 2D-to-3D conversion under test: the scaler application fixture with the
// conversion's state record at its start values, line waits that end at
// once, and helpers to read the scaler-driver commands back.
#pragma once

#include <string>
#include <vector>

#include "scaler/control/modestate/modestate_2dcvt3d.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_2dcvt3d_state.h"
#include "sim/video/panel_model.h"
#include "tests/scaler_display/scaler_app_fixture.h"

class Cvt3DTest : public ScalerAppTest {
protected:
    void SetUp() override
    {
        ScalerAppTest::SetUp();
        reset_conversion();
        // V active end 100 of a 1125-line frame, the line beyond it: line
        // waits return at once.
        regs().poke(0xb802801c, 100);
        regs().poke(0xb8028014, 1124);
        sim::panel().set_line(200);
        mark();
    }
    void TearDown() override
    {
        reset_conversion();
        ScalerAppTest::TearDown();
    }
    static void reset_conversion()
    {
        g_2dcvt3d = Scaler2Dcvt3DState::start();
        modestate_set_2Dcvt3D_changeState(0);
        Scaler_SetDispSourceIndex(SLR_MAIN_DISPLAY, 0);
        Scaler_SetDispSourceIndex(SLR_SUB_DISPLAY, 1);
        for (uint8_t c : {117, 118, 119, 92, 93})
            sim::video_scaler_driver().set_result(c, 0);
    }
    static Scaler2Dcvt3DState& state() { return g_2dcvt3d; }

    // Forgets the scaler-driver commands sent so far.
    void mark() { mark_ = sim::video_scaler_driver().commands().size(); }
    std::vector<sim::ScalerDrvCommand> since_mark() const
    {
        const std::vector<sim::ScalerDrvCommand> all = sim::video_scaler_driver().commands();
        return std::vector<sim::ScalerDrvCommand>(all.begin() + long(mark_), all.end());
    }
    // The command numbers sent since the mark, and the commands of a number.
    std::vector<uint32_t> sent() const
    {
        std::vector<uint32_t> out;
        for (const sim::ScalerDrvCommand& c : since_mark())
            out.push_back(c.command);
        return out;
    }
    std::vector<sim::ScalerDrvCommand> sent_of(uint32_t command) const
    {
        std::vector<sim::ScalerDrvCommand> out;
        for (const sim::ScalerDrvCommand& c : since_mark())
            if (c.command == command)
                out.push_back(c);
        return out;
    }
    static uint32_t be32(const std::vector<uint8_t>& b, size_t word)
    {
        return uint32_t(b[4 * word]) << 24 | uint32_t(b[4 * word + 1]) << 16 | uint32_t(b[4 * word + 2]) << 8 |
               b[4 * word + 3];
    }
    static bool contains(const std::string& text, const std::string& part)
    {
        return text.find(part) != std::string::npos;
    }

private:
    size_t mark_ = 0;
};
