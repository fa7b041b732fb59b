// A reset board with an HDMI source model and a clean receiver: the tests
// lock the PHY monitor's clock count by ticking it, then drive detection
// and the on-line check directly (no port configuration is registered).
// The RPC proxy runs and the scaler's share block is announced, so the
// video-out DMA calls reach the simulated video DSP and its scaler driver.
// A test may call SetUp again to start over.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "inputs/hdmi/hdmi_rx.h"
#include "scaler/control/scaler_rpc.h"
#include "sim/video/hdmi_rx.h"
#include "sim/video/video_scaler_driver.h"
#include "tests/rpc/rpc_fixture.h"
#include "tests/common/console_capture.h"

class HdmiTest : public RpcTest {
protected:
    void SetUp() override
    {
        if (rpc_up_)
            stop_rpc();
        RpcTest::SetUp();
        rpc_up_ = true;
        ConsoleCapture console;
        const int shared = InitRPCShareMem();
        console.End();
        ASSERT_EQ(shared, 0);
        Hdmi_PhyThreadStop();
        HdmiRxState& rx = hdmi_rx();
        rx.state.store(0);
        rx.b = 0;
        rx.sub_channel = 0;
        for (auto& p : rx.ports)
            p = nullptr;
        rx.tx = HDMI_TIMING_INFO{};
        rx.tx.progressive = 1;
        rx.tx.fmt3d = HDMI3D_NONE;
        rx.gen = HDMI_TIMING_INFO{};
        rx.off_3d = 1;
        rx.force_3d = 0;
        rx.force_fmt = HDMI3D_NONE;
        rx.to_2d = rx.left_eye = 0;
        rx.policy_3d = 1;
        rx.opmode = HDMI_3D_OPMODE_HW;
        rx.buffers_3d = rx.frame_double = 0;
        rx.ptg_on = 0;
        rx.settings_changed.store(0);
        rx.vsync_count = 0;
        rx.il_started = false;
        rx.il_progressive = 1;
        rx.il_last = rx.il_deadline = 0;
        rx.il_wrap = 0;
        rx.audio_tracking = 0;
        HDMI_STATUS.store(0);
        Hdmi_PhyControl(0, nullptr);
        Hdmi_PhyHoldIdlePatch(0);
        Hdmi_PhySetCountdown(0);
        rx.setups_seen = Hdmi_PhySetupCount();
        regs().clear_log();
    }

    void TearDown() override
    {
        // A detection may have allocated the 3D buffers: the next test finds
        // none of them.
        Hdmi_3DBufferFree();
        if (rpc_up_) {
            FreeRPCShareMem();
            rpc_up_ = false;
        }
        RpcTest::TearDown();
    }

    static sim::HdmiRx& model() { return sim::hdmi_rx_model(); }
    static sim::VideoScalerDriver& scaler_driver() { return sim::video_scaler_driver(); }

    // Ticks the monitor until it has set the PHY up for the source's clock.
    static void lock_clock()
    {
        for (int i = 0; i < 6; ++i)
            Hdmi_PhyTick();
    }
    static void source(const sim::HdmiSource& s)
    {
        model().set_source(s);
        lock_clock();
    }
    static uint16_t isr_b()
    {
        HDMI_ISR_INFO info;
        Hdmi_PhyGetStatus(&info);
        return info.b;
    }
    static uint32_t field(uint32_t addr, unsigned hi, unsigned lo)
    {
        return (regs().peek(addr) >> lo) & uint32_t((uint64_t(2) << (hi - lo)) - 1);
    }
    static size_t reads_of(uint32_t addr)
    {
        size_t n = 0;
        for (const auto& a : regs().log_of(addr))
            n += a.kind == sim::RegAccess::Read ? 1 : 0;
        return n;
    }
    // Detection with its console output.
    static uint8_t detect(std::string* out = nullptr)
    {
        ConsoleCapture console;
        const uint8_t r = drvif_Hdmi_DetectMode();
        const std::string text = console.End();
        if (out != nullptr)
            *out = text;
        return r;
    }
    static bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

private:
    // Ends the proxy of a SetUp before the next one; the board itself is
    // reset by that SetUp as before.
    void stop_rpc()
    {
        FreeRPCShareMem();
        exitRPCProxy();
        rpc_up_ = false;
    }
    bool rpc_up_ = false;
};
