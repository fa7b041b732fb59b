// The picture-quality fixture with a display-line wait that costs a few
// reads and the colour back end's ports back at their start each test.
#pragma once

#include "scaler/pq/color_icm.h"
#include "sim/video/panel_model.h"
#include "sim/video/vip_ports.h"
#include "tests/scaler_pq/pq_fixture.h"

class ColourTest : public PqTest {
protected:
    void SetUp() override
    {
        PqTest::SetUp();
        regs().poke(0xb802801c, 100);
        regs().poke(0xb8028014, 1124);
        sim::panel().set_line(200);
        ports().reset();
        regs().clear_log();
    }
    void TearDown() override
    {
        ports().reset();
        Scaler_SetUiSignalState(0);
        PqTest::TearDown();
    }

    // The main source as the picture tests start it: YPbPr mode 97, a hue
    // base of 0 from a loaded ICM record of zeros, straight curves, ICM
    // offset 0.
    static void neutral_main_picture()
    {
        ASSERT_EQ(Scaler_RegTable(5, zeroIcm_), 1);
        quiet([] { drvif_color_load_ICM_table(0, 0); });
        main_source(_SRC_YPBPR, 97);
        rec.curve = PictureCurveData{{0, 128, 255}, {0, 128, 255}, {0, 128, 255}};
        rec.vip.item[1] = 50;
    }

    static sim::VipPorts& ports() { return sim::vip_ports(); }
    static uint32_t reg(uint32_t addr) { return regs().peek(addr); }
    // A field of a register as a two's-complement value of its width.
    static int32_t signed_field(uint32_t word, int hi, int lo)
    {
        const int width = hi - lo + 1;
        const uint32_t v = (word >> lo) & ((1u << width) - 1);
        return (v & (1u << (width - 1))) != 0 ? int32_t(v) - (1 << width) : int32_t(v);
    }
    static uint32_t field(uint32_t word, int hi, int lo)
    {
        return (word >> lo) & (hi - lo >= 31 ? ~0u : (1u << (hi - lo + 1)) - 1);
    }
    // Reads of a register since the log was cleared.
    static size_t reads_of(uint32_t addr)
    {
        size_t n = 0;
        for (const sim::RegAccess& a : regs().log_of(addr))
            n += a.kind == sim::RegAccess::Read ? 1 : 0;
        return n;
    }

private:
    static inline uint16_t zeroIcm_[ICM_TABLE_WORDS] = {};
};
