// The application layer above the scaler as the tests play it: a simulated
// board with the video DSP and the scaler-driver command channel, a panel
// block the test can change, sources of any type on both displays, and the
// application's screen-mode table and callbacks (overscan, overscan ratio,
// picture adjust, capture width) registered through the table registry.
// Each callback runs what the test puts into the matching std::function;
// with none set it changes nothing. TearDown puts every piece of scaler state
// the fixture touches back to its start.
#pragma once

#include <functional>
#include <string>

#include "platform/panel/panel_parameter.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/control/scaler_task.h"
#include "inputs/hdmi.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_aclk.h"
#include "scaler/display/scaler_clock.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/display/scaler_overscan.h"
#include "scaler/timing/auto_adjust.h"
#include "sim/video/scaler_model.h"
#include "sim/video/video_scaler_driver.h"
#include "tests/rpc/rpc_fixture.h"
#include "tests/common/console_capture.h"

class ScalerAppTest : public RpcTest {
public:
    // ---- the panel

    // The block the panel layer answers without one (1920 x 1080, H total
    // 2200, V total 1125, 126-154 MHz, a 120 Hz pattern-retarder 3D panel).
    static PANEL_PARAMETER default_panel()
    {
        PANEL_PARAMETER p = {};
        p.iCONFIG_DISPLAY_PORT = 1;
        p.iCONFIG_DISPLAY_MODE = 1;
        p.iCONFIG_BIT6 = 1;
        p.iCONFIG_BIT12 = 1;
        p.iCONFIG_BIT13 = 1;
        p.iDCLK_MAX_MHZ = 154;
        p.iDCLK_MIN_MHZ = 126;
        p.iCONFIG_BYTE4 = 75;
        p.iDCLK_HZ = 149000000;
        p.iH_TOTAL = 2200;
        p.iV_TOTAL = 1125;
        p.iH_SYNC_WIDTH = 31;
        p.iV_SYNC_WIDTH = 5;
        p.iH_ACTIVE_START = 140;
        p.iH_ACTIVE_END = 2060;
        p.iV_ACTIVE_START = 16;
        p.iV_ACTIVE_END = 1096;
        p.iWIDTH = 1920;
        p.iHEIGHT = 1080;
        p.iH_TOTAL_LAST_LINE = 2198;
        p.iCONFIG_BYTE34 = 178;
        p.iCONFIG_BYTE35 = 24;
        p.i3D_SUPPORT = 1;
        p.i3D_PR_PANEL = 1;
        p.i120HZ_SUPPORT = 1;
        p.iVTOTAL_MIN_50HZ = 1308;
        p.iVTOTAL_MAX_50HZ = 1380;
        p.iVTOTAL_MIN_60HZ = 1100;
        p.iVTOTAL_MAX_60HZ = 1149;
        return p;
    }
    // A 2D panel and a shutter-glass (frame-sequential 120 Hz) 3D panel.
    static PANEL_PARAMETER panel_2d()
    {
        PANEL_PARAMETER p = default_panel();
        p.i3D_SUPPORT = 0;
        p.i3D_PR_PANEL = 0;
        p.i120HZ_SUPPORT = 0;
        return p;
    }
    static PANEL_PARAMETER panel_sg()
    {
        PANEL_PARAMETER p = default_panel();
        p.i3D_PR_PANEL = 0;
        p.i3D_SG_OUTPUT_120HZ_ON = 1;
        return p;
    }
    static void use_panel(const PANEL_PARAMETER& p) { Panel_SetParameter(&p, sizeof p); }

protected:
    void SetUp() override
    {
        RpcTest::SetUp();
        current_ = this;
        // The fixture's two source rows are registered with their count
        // before the share block exists, so no source list is sent; the
        // queries see the rows once set_source puts the table in place.
        quiet([] { Scaler_InitDispInfo(sources_, 2, 0, 1); });
        quiet([] { InitRPCShareMem(); });
        reset_scaler();
    }

    void TearDown() override
    {
        // No source rows, as at load: the count outlives the table.
        if (Scaler_GetInputSrcCount() != 0)
            quiet([] { Scaler_InitDispInfo(sources_, 0, 0, 1); });
        reset_scaler();
        reset_firmware_flags();
        quiet([] { FreeRPCShareMem(); });
        current_ = nullptr;
        RpcTest::TearDown();
    }

    // ---- sources and the 3D state

    // Display d shows a source of this type and 'from' code.
    static void set_source(uint8_t display, uint8_t type, uint8_t from = 0)
    {
        sources_[display].srcId = uint16_t(type << 8 | from);
        Scaler_RegInputSrcTable(sources_);
        Scaler_DispSetInputInfoByDisp(display, SLR_INPUT_SOURCE, display);
    }
    // The 3D mode byte from its kind and structure, and the application's
    // 3D mode.
    static void set_3d(uint8_t kind, uint8_t structure, int apiMode)
    {
        Scaler3DMode = uint8_t((kind & 3) | (structure & 0xf) << 2);
        Scaler_Set3DModeRecord(apiMode);
    }
    static void info(uint8_t display, uint32_t field, uint16_t value)
    {
        Scaler_DispSetInputInfoByDisp(display, field, value);
    }

    // ---- the application's tables and callbacks

    // The screen rows stay registered after the test, so they live as long as
    // the process and each registration starts them cleared.
    void register_application()
    {
        for (ModeCurrInfo& row : screenModes_)
            row = ModeCurrInfo{};
        EXPECT_EQ(Scaler_RegTable(3, screenModes_), 1);
        EXPECT_EQ(Scaler_RegTable(57, reinterpret_cast<void*>(&overscan_trampoline)), 1);
        EXPECT_EQ(Scaler_RegTable(58, reinterpret_cast<void*>(&ratio_trampoline)), 1);
        EXPECT_EQ(Scaler_RegTable(60, reinterpret_cast<void*>(&adjust_trampoline)), 1);
        EXPECT_EQ(drvif_scaler3d_RegWidthCallback(&width_trampoline), 1);
    }

    std::function<void(OverscanWindow*, int)> overscan;
    std::function<void(uint8_t*, uint8_t*)> overscanRatio;
    std::function<void(Scaler2Dcvt3DAdjustData*)> adjust;
    std::function<uint16_t(uint16_t)> captureWidth;
    static inline ModeCurrInfo screenModes_[16] = {};

    // ---- output

    static std::string captured(const std::function<void()>& f) { return Printed(f); }
    static void quiet(const std::function<void()>& f) { captured(f); }
    // How often what appears in text.
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    // The UI codes posted to a queue, drained up to a marker posted last so
    // that no read waits.
    static std::vector<uint32_t> ui_codes(int queue = SCALER_UI_QUEUE_MAIN)
    {
        constexpr uint32_t kMarker = 999;
        std::vector<uint32_t> out;
        Scaler_PostUIMessage(queue, kMarker, 0);
        SCALER_UI_MSG msg;
        while (Scaler_GetUIMessage(queue, &msg) && msg.code != kMarker)
            out.push_back(msg.code);
        return out;
    }

    // The payloads of the calls of a video agent procedure, in order.
    static std::vector<sim::RpcBytes> payloads(uint32_t procedure)
    {
        std::vector<sim::RpcBytes> out;
        for (const sim::RpcBytes& call : video().calls_of(100, procedure))
            out.emplace_back(call.begin() + 24, call.end());
        return out;
    }
    // The slot bytes of the scaler-driver commands of one number, in order.
    static std::vector<std::vector<uint8_t>> command_slots(uint32_t command)
    {
        std::vector<std::vector<uint8_t>> out;
        for (const sim::ScalerDrvCommand& c : sim::video_scaler_driver().commands())
            if (c.command == command)
                out.push_back(c.slot);
        return out;
    }

private:
    static void reset_scaler()
    {
        Panel_SetParameter(nullptr, 0);
        Scaler3DMode = 0;
        Scaler_Set3DModeRecord(0);
        for (uint8_t d = 0; d < 2; ++d) {
            for (uint32_t f = 0; f < SLR_INPUT_INFO_COUNT; ++f)
                Scaler_DispSetInputInfoByDisp(d, f, 0);
            Scaler_DispSetInputInfoByDisp(d, SLR_INPUT_DISPLAY, d);
            Scaler_DispSetInputInfoByDisp(d, SLR_INPUT_CHANNEL, d);
            Scaler_DispSetInputInfoByDisp(d, SLR_INPUT_SOURCE, d);
            for (uint8_t bit : {1, 2, 4, 8})
                Scaler_DispSetScaleFlag(d, bit, 0);
            sources_[d] = InputSrcTableRow{};
        }
        Scaler_RegInputSrcTable(nullptr);
        Scaler_SetCurDisplay(SLR_MAIN_DISPLAY);
        Scaler_PipSetInfo(SLR_PIP_ENABLE, 0);
        Scaler_GetVoInfo() = ScalerVoInfo{};
        Scaler_GetSavedVoInfo() = ScalerVoInfo{};
        Scaler_SetVoInfoUnchanged(0);
        Scaler_SetRatioType(0);
        Scaler_SetRatioTypeOverride(0);
        Scaler_SetRatioWindowOffset(ScalerRatioWindow{});
        Scaler_SetIVS2DVSDelay(0);
        Scaler_SetAppliedIVS2DVSDelay(0);
        Scaler_SetIHSDelay(0);
        for (uint32_t m = 0; m < 4; ++m)
            Scaler_SetCaptureMargin(m, 0);
        Scaler_ClearAdcCalibLow();
        Scaler_ClearAdcCalibHigh();
        Scaler_Set3D2DFinishFlag(1);
        Scaler_Set3DCmdTaken(1);
        Scaler_SetUiSignalState(0);
        Scaler_SetUiNoSupportFlag(0);
        Scaler_SetATVScanState(0);
        Scaler_SetPanelFlip(0);
        Scaler_SetCaptureShiftOption(1);
        HDMI_STATUS = 0;
        ucAutoAdjustStatus = 0;
        select_adc_clk_div = 2;
        usPE_Value_qmx3300 = 120;
        // The scaler memory region goes back before the board does.
        quiet([] { drvif_memory_release(); });
        drvif_memory_free_slot(SLR_MEM_ALL);
        Scaler_SetBootupFlag(0);
        Scaler_SetForceFreeRun(0);
        Scaler_SetDDomainDBufEnable(0);
        Scaler_SetFreeRunDtgOption(0);
        Scaler_SetDclkFineTuneEnable(0);
        Scaler_SetDclkFineTuneArmed(0);
        drvif_clock_dclk_underflow = 0;
        dclkmaxflag = 0;
        drvif_clock_dclk_divider = 1;
        drvif_clock_3ddma_off = 0;
        drvif_scaler3d_InitHead();
        drvif_scalerdisplay_InitTables();
        drvif_scaler_voFrameRateControl_init();
    }

    // The flags mirrored to the firmware go back with the commands that set
    // them, after the test's own commands have been looked at.
    static void reset_firmware_flags()
    {
        quiet([] {
            Scaler_Set3DEnable(0);
            Scaler_SetYcSeparationStatus(0);
            Scaler_SetTVScanMode(ScalerTvScanState{0, 2});
        });
    }

    static void overscan_trampoline(OverscanWindow* w, int ratio)
    {
        if (current_ != nullptr && current_->overscan)
            current_->overscan(w, ratio);
    }
    static void ratio_trampoline(uint8_t* h, uint8_t* v)
    {
        if (current_ != nullptr && current_->overscanRatio)
            current_->overscanRatio(h, v);
    }
    static void adjust_trampoline(Scaler2Dcvt3DAdjustData* a)
    {
        if (current_ != nullptr && current_->adjust)
            current_->adjust(a);
    }
    static uint16_t width_trampoline(uint16_t width)
    {
        return current_ != nullptr && current_->captureWidth ? current_->captureWidth(width) : width;
    }

    static inline ScalerAppTest* current_ = nullptr;
    static inline InputSrcTableRow sources_[2] = {};
};
