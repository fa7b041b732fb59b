// The application's picture-quality side as the tests play it: a board with
// the scaler-driver channel (ScalerAppTest), the ten colour callbacks
// registered before each test and answering from records the test sets (each record
// can be switched to "none", so the callback returns null), and helpers
// for the register and command logs.
//
// Records and tables live in static storage: the layer keeps the pointers
// the application hands it for the life of the process.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "scaler/pq/color_dcc.h"
#include "scaler/pq/color_peaking.h"
#include "scaler/pq/scaler_color.h"
#include "scaler/pq/scaler_color_nr.h"
#include "tests/scaler_display/scaler_app_fixture.h"

class PqTest : public ScalerAppTest {
public:
    // What the callbacks answer with; false: the callback returns null.
    struct Records {
        VipTable tables[3];
        VipQualityData vip;
        PictureCurveData curve;
        ColorTempData temp;
        uint8_t tempMode;
        PicModeData modes[8];
        uint8_t currentMode;
        uint8_t dnrLevel;
        bool has[COLOR_CALLBACK_COUNT];
    };
    static inline Records rec = {};
    // The last arguments the record callbacks saw.
    static inline unsigned lastFormat, lastSelector, lastMode;
    static inline VIP_SOURCE_TIMING lastTiming;
    static inline uint32_t func9Args[4];
    // The record requests since the test began: callback type and format.
    static inline std::vector<std::pair<int, unsigned>> requests;

protected:
    void SetUp() override
    {
        ScalerAppTest::SetUp();
        rec = Records{};
        requests.clear();
        for (bool& h : rec.has)
            h = true;
        register_all();
        reset_pq();
        regs().clear_log();
    }

    void TearDown() override
    {
        reset_pq();
        ScalerAppTest::TearDown();
    }

    // Display 0 shows source-table row 0 of this type; both displays' UI
    // source is row 0.
    static void main_source(uint8_t type, uint16_t mode = 0)
    {
        set_source(0, type);
        info(0, SLR_INPUT_UI_SOURCE, 0);
        info(1, SLR_INPUT_UI_SOURCE, 0);
        info(0, SLR_INPUT_MODE_CURR, mode);
    }

    // ---- logs

    static std::vector<uint32_t> writes(uint32_t reg)
    {
        std::vector<uint32_t> out;
        for (const sim::RegAccess& a : regs().writes_of(reg))
            out.push_back(a.value);
        return out;
    }
    // Every register written since the log was cleared, in order, once each.
    static std::vector<uint32_t> written_registers()
    {
        std::vector<uint32_t> out;
        for (const sim::RegAccess& a : regs().log())
            if (a.kind == sim::RegAccess::Write && std::find(out.begin(), out.end(), a.addr) == out.end())
                out.push_back(a.addr);
        return out;
    }
    struct Sent {
        uint32_t command;
        uint32_t argument;  // the value of an immediate command
        std::vector<uint8_t> slot;
        bool operator==(const Sent& o) const { return command == o.command && argument == o.argument; }
    };
    static std::vector<Sent> sent()
    {
        std::vector<Sent> out;
        for (const sim::ScalerDrvCommand& c : sim::video_scaler_driver().commands())
            out.push_back({c.command, c.argument, c.slot});
        return out;
    }
    static std::vector<std::pair<uint32_t, uint32_t>> immediates()
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const sim::ScalerDrvCommand& c : sim::video_scaler_driver().commands())
            if (c.immediate)
                out.emplace_back(c.command, c.argument);
        return out;
    }
    static sim::VideoScalerDriver& driver() { return sim::video_scaler_driver(); }

    // Lays the share block out again for this many source rows (both sides),
    // each of this type; row i has the input format 100 + i.
    static void use_sources(uint8_t count, uint8_t type = 0)
    {
        static InputSrcTableRow rows[8] = {};
        for (uint8_t i = 0; i < 8; ++i) {
            rows[i].inputFormat = 100u + i;
            rows[i].srcId = uint16_t(type << 8);
        }
        quiet([count] {
            Scaler_InitDispInfo(rows, count, 0, 0);
            driver().set_sources(count);
            FreeRPCShareMem();
            InitRPCShareMem();
        });
    }

private:
    static void reset_pq()
    {
        peaking_cds_row = 0;
        egsm_row = 0;
        dcc_level_main = dcl_b_main = dcl_w_main = 0;
        mpegnr_h_base = mpegnr_v_base = 0;
        Scaler_SetEGSMEnable(1);
    }

    static int func9(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        func9Args[0] = a, func9Args[1] = b, func9Args[2] = c, func9Args[3] = d;
        return int(a + b + c + d);
    }

public:
    // The callbacks themselves: by type, from rec.
    static void* table_of(int type, VIP_SOURCE_TIMING timing)
    {
        lastTiming = timing;
        return rec.has[type] ? &rec.tables[type] : nullptr;
    }
    template <int Type>
    static void* vip_table_cb(VIP_SOURCE_TIMING timing) { return table_of(Type, timing); }
    template <int Type>
    static void* record_cb(unsigned format, unsigned selector, unsigned mode)
    {
        lastFormat = format, lastSelector = selector, lastMode = mode;
        requests.emplace_back(Type, format);
        if (!rec.has[Type])
            return nullptr;
        switch (Type) {
        case COLOR_CALLBACK_VIP_QUALITY: return &rec.vip;
        case COLOR_CALLBACK_PICTURE_CURVE: return &rec.curve;
        case COLOR_CALLBACK_COLOR_TEMP: return &rec.temp;
        case COLOR_CALLBACK_COLOR_TEMP_MODE: return &rec.tempMode;
        case COLOR_CALLBACK_PIC_MODE: return &rec.modes[mode == PICTURE_MODE_CURRENT ? rec.currentMode : mode & 7];
        default: return &rec.dnrLevel;
        }
    }
    static void register_all()
    {
        fwif_color_reg_callback1(COLOR_CALLBACK_VIP_TABLE_A, &vip_table_cb<0>);
        fwif_color_reg_callback1(COLOR_CALLBACK_VIP_TABLE_B, &vip_table_cb<1>);
        fwif_color_reg_callback1(COLOR_CALLBACK_VIP_TABLE_C, &vip_table_cb<2>);
        fwif_color_reg_callback2(COLOR_CALLBACK_VIP_QUALITY, &record_cb<3>);
        fwif_color_reg_callback2(COLOR_CALLBACK_PICTURE_CURVE, &record_cb<4>);
        fwif_color_reg_callback2(COLOR_CALLBACK_COLOR_TEMP, &record_cb<5>);
        fwif_color_reg_callback2(COLOR_CALLBACK_COLOR_TEMP_MODE, &record_cb<6>);
        fwif_color_reg_callback2(COLOR_CALLBACK_PIC_MODE, &record_cb<7>);
        fwif_color_reg_callback2(COLOR_CALLBACK_DNR_LEVEL, &record_cb<8>);
        fwif_color_reg_callback3(COLOR_CALLBACK_FUNC9, &func9);
    }
};
