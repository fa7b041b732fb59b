/*
 * Brings up the panel's timing generator, pixel clock PLL and LVDS output from a parameter record.
 * panel_init_1st loads the record from a sysfs file, waits out the panel's power delay and passes
 * it to panel_init, which programs timing, clock and LVDS in that order and leaves the forced
 * background on until disable_force_bg clears it. The port mapping index, the mirror flag and the
 * 120 Hz flag come from default_panel_parameter even when the caller passes another record.
 * panel_delay_start and panel_delay_wait are a separate pair that times microseconds on a hardware
 * counter through shared file variables.
 */
#include "platform/panel/panel_driver.h"

#include <cstdio>
#include <cstring>

#include "platform/board.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_regs.h"
#include "platform/pcb_mgr.h"
#include "platform/upper_ops.h"

PANEL_PARAMETER default_panel_parameter;

// All 24 orders of ports 0 to 3, one hex digit per port select. The rows are not fully sorted
// (0x1320 stands before 0x1302), and the panel record selects by index, so the order must stay.
const uint32_t LVDS_4_PORTS_MAPPING_TABLE[LVDS_4_PORTS_COUNT] = {
    0x0123, 0x0132, 0x0213, 0x0231, 0x0312, 0x0321, 0x1023, 0x1032, 0x1203, 0x1230, 0x1320, 0x1302,
    0x2013, 0x2031, 0x2103, 0x2130, 0x2301, 0x2310, 0x3012, 0x3021, 0x3102, 0x3120, 0x3210, 0x3201,
};

using namespace panel_reg;

namespace {

constexpr const char* kPanelFile = "/sys/velmora_boards/panel_parameter";
constexpr const char* kSourceName = "panel/Panel_driver";

uint8_t g_lvds_index = 0;
// Set by panel_delay_start and read by panel_delay_wait. There is one copy, so only one delay can
// be pending at a time.
uint32_t g_delay_start = 0;
bool g_delay_wraps = false;

// The four port numbers of a four-port mapping code, for the LVDS port
// selects 0 to 3 in turn.
constexpr BitField<> kMappingPorts[4] = {field_bits(13, 12), field_bits(9, 8), field_bits(5, 4), field_bits(1, 0)};

void open_cell_setup()
{
    IoReg_SetBits(kPinMux80c, kPinMux80cOpenCell);
    IoReg_SetBits(kGpioDirection, kGpio14);
    IoReg_ClearBits(kGpioOutputData, kGpio14);
    for (const RegWrite& w : kOpenCellWrites)
        IoReg_Write32(w.addr, w.value);
}

// Loads the board's panel description into the installer's record.
void read_panel_file()
{
    FILE* f = board_fopen(kPanelFile, "rb");
    if (f == nullptr)
        return;
    // The element size is 1, so n counts bytes and a file shorter than the record shows up as a
    // partial read. With no file or no bytes the record keeps what it held.
    size_t n = fread(&default_panel_parameter, 1, sizeof default_panel_parameter, f);
    if (n == 0) {
        printf("[%s:%d] read panel_parameter fail\n", "panel_init_1st", __LINE__);
    } else {
        printf("[%s:%d] read panel_parameter success\n", "panel_init_1st", __LINE__);
        if (n < sizeof default_panel_parameter)
            Panel_ApplyShortBlock(&default_panel_parameter);
    }
    fclose(f);
}

// Only bit 0 of the display port goes in here: port 1 gives 1, ports 0 and 2 give 0. The full
// number is written by timing_lvds_map.
void timing_control(const PANEL_PARAMETER* p)
{
    // Bits 31, 30, 21, 9, 8 and 5 keep their value.
    reg_update(kDtgControl, {kDtgFreeRunOption(0),
                             kDtgBit28(1),
                             {kDtgPortBit0, p->iCONFIG_DISPLAY_PORT & 1u},
                             kDtgFrameSync(0),
                             kDtgBits25_24(3),
                             {kDtgDisplayMode, p->iCONFIG_DISPLAY_MODE},
                             kDtgBits20_19(0),
                             kDtgForceBg(0),
                             kDtgBit16(1),
                             kDtgBits15_11(0),
                             kDtgBit10(1),
                             {kDtgOptionBit7, p->iCONFIG_BIT8 != 0},
                             {kDtgOptionBit6, p->iCONFIG_BIT9 != 0},
                             {kDtgOptionBit4, p->iCONFIG_BIT11 != 0},
                             kDtgBit3(0),
                             kDtgOptionBits2_0.low(p->iCONFIG_BYTE32),
                             kDtgLastLineLock(0)});
}

// These selects last only for display ports other than 0 and 2; for those two lvds_ports later
// rewrites the same fields.
void timing_lvds_map(const PANEL_PARAMETER* p)
{
    reg_update(kDtgPortMap, {{kDtgLvdsSelect0, p->iCONFIG_BIT7 ? 1u : 0u},
                             {kDtgLvdsSelect0.at(2), p->iCONFIG_BIT7 ? 0u : 1u},
                             {kDtgDisplayPort, p->iCONFIG_DISPLAY_PORT}});
}

void timing_window(const PANEL_PARAMETER* p)
{
    IoReg_Write32(kDtgHSync, p->iH_SYNC_WIDTH);
    // Totals are made even and stored less one: 2200 and 2201 both become 2199.
    IoReg_Write32(kDtgHTotals, field_prep({kDtgHTotal.low((p->iH_TOTAL & ~1u) - 1),
                                           kDtgHTotalLastLine.low((p->iH_TOTAL_LAST_LINE & ~1u) - 1)}));
    IoReg_Write32(kDtgVSync, p->iV_SYNC_WIDTH);
    IoReg_Write32(kDtgVTotal, kDtgVTotalField.prep((p->iV_TOTAL & ~1u) - 1));
    IoReg_Write32(kDtgHActive, field_prep({{kDtgActiveStart, p->iH_ACTIVE_START}, {kDtgActiveEnd, p->iH_ACTIVE_END}}));
    IoReg_Write32(kDtgVActive, field_prep({{kDtgActiveStart, p->iV_ACTIVE_START}, {kDtgActiveEnd, p->iV_ACTIVE_END}}));
    IoReg_Write32(kDtg020, 0);
    IoReg_Write32(kDtg024, 0);

    IoReg_Write32(kMainControl, kMainDisplayEnable);
    IoReg_Write32(kMain104, 0xF000);
    IoReg_Write32(kMainBorderColours, 0xF0000);

    uint32_t h = field_prep({{kWindowHStart, p->iWIDTH}, {kWindowHEnd, p->iH_START_OFFSET}});
    uint32_t v = field_prep({{kWindowVStart, p->iV_START_OFFSET}, {kWindowVEnd, p->iHEIGHT}});
    uint32_t hs = field_prep({{kWindowHStart, p->iH_START_OFFSET}, {kWindowHEnd, p->iWIDTH}});
    IoReg_Write32(kMainBgWindowH, h);
    IoReg_Write32(kMainBgWindowV, v);
    IoReg_Write32(kMainBorderWindowH, hs);
    IoReg_Write32(kMainBorderWindowV, v);
    IoReg_Write32(kMainPictureWindowH, hs);
    IoReg_Write32(kMainPictureWindowV, v);
}

// Gives the PLL its starting values. It has to precede panel_set_dclk, which replaces the codes
// but carries over the control bits outside the fields it changes.
void pll_start()
{
    IoReg_SetBits(kDtgDoubleBuffer, kDtgDoubleBufferOnApply);
    IoReg_Write32(kDpllCodes, 0x01801323);
    IoReg_Write32(kDpllControl, 0xD);
    IoReg_Write32(kDpllControl, 0xF);
    IoReg_Write32(kDpllControl, 0x42);
    IoReg_Write32(kDpllOffset, 0x04600005);
}

// The four-port mapping code; an index past the table is refused in favour
// of row 0.
uint32_t lvds_mapping_code()
{
    uint8_t index = default_panel_parameter.LVDS_4_PORTS_INDEX;
    if (index >= LVDS_4_PORTS_COUNT) {
        printf("LVDS_4_PORTS_INDEX %u out of range, using 0\n", unsigned(index));
        index = 0;
    }
    g_lvds_index = index;
    return LVDS_4_PORTS_MAPPING_TABLE[index];
}

// Each case writes kLvdsControl as a whole, so this must run before lvds_options, which only
// updates single fields of it.
void lvds_ports(const PANEL_PARAMETER* p, uint32_t code)
{
    switch (p->iCONFIG_DISPLAY_PORT) {
    case 2:
        IoReg_Write32(kLvdsControl, 0x0036004F);
        reg_set(kLvdsPortMode, 3);
        IoReg_SetBits(kLvdsControl, kLvdsFourPorts);
        // Each select takes one digit of the code: 0x2031 gives selects 0 to 3 the ports 2, 0, 3
        // and 1.
        reg_update(kDtgPortMap, {{kDtgLvdsSelect0.at(0), kMappingPorts[0].get(code)},
                                 {kDtgLvdsSelect0.at(1), kMappingPorts[1].get(code)},
                                 {kDtgLvdsSelect0.at(2), kMappingPorts[2].get(code)},
                                 {kDtgLvdsSelect0.at(3), kMappingPorts[3].get(code)},
                                 kDtgDisplayPort(2)});
        break;
    case 0:
        IoReg_Write32(kLvdsControl, 0x0036004A);
        reg_set(kLvdsPortMode, 0);
        IoReg_Write32(kDtgPortMap, 0);
        break;
    default:
        IoReg_Write32(kLvdsControl, 0x0036004A);
        reg_set(kLvdsPortMode, 1);
        break;
    }
}

void lvds_options(const PANEL_PARAMETER* p)
{
    // A pcbMgr result of 0 turns the mirror on, and so does the flag in the panel record; either
    // is enough.
    bool mirror = pcbMgr("LVDS_MIRROR", nullptr) == 0 || default_panel_parameter.iLVDS_MIRROR == 1;
    reg_update(kLvdsControl, {{kLvdsOptionBit6, p->iCONFIG_BIT6 != 0}, {kLvdsMirror, mirror}});
}

void lvds_power_up()
{
    IoReg_Write32(kLvdsPhy960, 0xAA000000);
    IoReg_Write32(kLvdsPads, 0x002233CF);
    IoReg_SetBits(kLvdsPhy95c, kLvdsPhyBits31_30);
    IoReg_Write32(kLvdsPhy96c, 0);
    board_usleep(20);
    IoReg_Write32(kLvdsPhy96c, 3);
    IoReg_Write32(kLvdsPower, kLvdsPowerAll);
}

// The ranges overlap and the first match wins, so the smallest fitting divider is taken: 50 MHz
// also fits the second range but gets 1. A frequency outside every range gets 1 as well.
uint8_t dclk_divider(uint32_t f)
{
    if (f >= 46800000 && f <= 234000000)
        return 1;
    if (f >= 23400000 && f <= 117000000)
        return 2;
    if (f >= 11700000 && f <= 58000000)
        return 4;
    if (f >= 5850000 && f <= 29200000)
        return 8;
    return 1;
}

}  // namespace

void panel_init_1st()
{
    read_panel_file();
    printf("panel_init ");
    // The delay is in milliseconds and comes from the record, so the file has to be read first.
    board_usleep(static_cast<unsigned long>(default_panel_parameter.iPOWER_DELAY1) * 1000);
    panel_init(&default_panel_parameter);
    if (pcbMgr("BREXTON_OPEN_CELL_PANEL", nullptr) == 0)
        open_cell_setup();
}

void panel_init(const PANEL_PARAMETER* p)
{
    timing_control(p);
    timing_lvds_map(p);
    timing_window(p);
    pll_start();
    panel_set_dclk(p->iDCLK_HZ);

    uint8_t sg120 = default_panel_parameter.i3D_SG_OUTPUT_120HZ_ON;
    printf("[%s:%d] default_panel_parameter.i3D_SG_OUTPUT_120HZ_ON = %d\n", kSourceName, 671, sg120);
    uint32_t sel = sg120 == 1 ? 0 : 1;
    set_dclk_sel(sel, sel);

    uint32_t code = lvds_mapping_code();
    printf("\n panel_init  panel->iCONFIG_DISPLAY_PORT = %x", unsigned(p->iCONFIG_DISPLAY_PORT));
    printf("\n panel_init  LVDS_4_PORTS_INDEX = %x\n", unsigned(g_lvds_index));
    printf("\n panel_init  LVDS_4_PORTS_MAPPING_TABLE[LVDS_4_PORTS_INDEX] = %x\n", code);
    lvds_ports(p, code);
    lvds_options(p);

    reg_update(kDtgControl, {kDtgFreeRunOption(0), kDtgFrameSync(0), kDtgForceBg(1), kDtgBit16(1)});
    lvds_power_up();
}

void panel_init_2nd() {}

// Picks divider, m and n for the wanted clock, then makes up the remaining difference with a fine
// offset. For 74250000 Hz: d = 1, v = 4 * 375 = 1500, n = 3, m = 18, and the offset comes to 2730.
int panel_set_dclk(uint32_t hz)
{
    uint32_t d = dclk_divider(hz);
    uint32_t v = 4 * ((8 * d * hz) / 1582020);
    if (v >= 5120)
        v = 5120;
    if (v <= 1024)
        v = 1024;

    // m is 2 * n * v / 256 halved and rounded up: v = 1500 gives t = 35 and m = 18. With v held to
    // 1024..5120, n = 3 already gives m from 12 to 60, so the first pass is accepted.
    uint32_t n = 3;
    uint32_t m = 0;
    for (; n <= 15; ++n) {
        uint16_t t = uint16_t((2 * n * v) >> 8);
        m = (t >> 1) + (t & 1);
        if (m >= 3 && m <= 255)
            break;
    }
    uint8_t band = g_platformScalerDisplayOps->clockFreqToCode(m, n);
    panel_set_dpll(uint8_t(m), uint8_t(n), uint8_t(d), band);

    // 210937 * 128 is just under 27 MHz, scaled down first so that the product with m fits 32
    // bits. With m at most 60, f stays below 270 MHz and 15 * f below still fits too.
    uint32_t f = (210937 * m / (2 * d * n)) * 128;
    uint32_t g = f >> 15;
    uint32_t h = (15 * f) >> 4;
    // One offset step lowers the clock by f / 32768, so 2048 steps stand for 15/16 of f, which is
    // h. In the example f = 80999808, h = 75937320 and g = 2471; the target lies 1687320 below h,
    // adding 682 steps.
    uint32_t offset = hz < h ? 2048 + (h - hz) / g : 2048 - (hz - h) / g;
    // Must follow panel_set_dpll, which sets the offset field to 0.
    g_platformScalerDisplayOps->clockSetDclkOffset(offset & 0xFFFF);
    return 0;
}

void panel_set_dpll(uint8_t m, uint8_t n, uint8_t divider, uint8_t band)
{
    uint32_t c = divider;
    // The divider field holds the base-2 logarithm: 1, 2, 4 and 8 become 0, 1, 2 and 3. Any other
    // divider is passed on unchanged.
    switch (divider) {
    case 1: c = 0; break;
    case 2: c = 1; break;
    case 4: c = 2; break;
    case 8: c = 3; break;
    default: break;
    }
    reg_update(kDpllOffset, {kDpllDdsOffset(0), kDpllLoad2(1), kDpllLoad0(0)});
    reg_set(kDpllBit17, 1);
    board_usleep(1000);

    uint32_t r = IoReg_Read32(kDpllControl);
    // m and n are stored less 2, so both must be at least 2: m = 18 and n = 3 are written as 16
    // and 1.
    IoReg_Write32(kDpllCodes, field_prep({kDpllM.low(m - 2u), kDpllN.low(n - 2u), kDpllBand.low(band)}));
    IoReg_Write32(kDpllControl, kDpllDivider.put(r, c));
    board_usleep(1000);

    IoReg_SetBits(kDpllOffset, kDpllLoads);
    reg_update(kDpllControl, {kDpllBits21_20(3), kDpllBit6(1), kDpllBit0(0)});
    IoReg_Write32(kDpllOffset, kDpllWrite.prep(1) | (IoReg_Read32(kDpllOffset) & kDpllFinalKeep) | kDpllLoads);
}

void set_dclk_sel(uint32_t a, uint32_t b)
{
    uint32_t v = field_put(IoReg_Read32(kDclkSelect), {{kDclkSelectA, a}, {kDclkSelectB, b}});
    IoReg_Write32(kDclkSelect, v);
    printf("[%s:%d] set_dclk_sel=%x\n", kSourceName, 451, v);
}

uint32_t disable_force_bg()
{
    printf("disable_force_bg");
    uint32_t v = kDtgForceBg.put(IoReg_Read32(kDtgControl), 0);
    IoReg_Write32(kDtgControl, v);
    return v;
}

// Notes the start count and whether the end lies beyond the 32-bit wrap, at 27 counts per
// microsecond. The sum is done in 64 bits because in 32 bits the carry would be lost.
void panel_delay_start(uint32_t us)
{
    g_delay_start = IoReg_Read32(kCounter27M);
    g_delay_wraps = uint64_t(g_delay_start) + uint64_t(27) * us > 0xFFFFFFFFu;
}

// Takes the same us as panel_delay_start, since the wrap flag was worked out from it. Time spent
// between the two calls counts towards the delay. Starting at 0xFFFFFF00 with us = 100, the target
// is 0x98C after the wrap.
void panel_delay_wait(uint32_t us)
{
    uint32_t target = g_delay_start + 27 * us;
    if (!g_delay_wraps) {
        // A count below the start means the counter has wrapped and so passed the target; without
        // that test a late caller would wait nearly a full turn.
        for (uint32_t now = IoReg_Read32(kCounter27M); now >= g_delay_start && now < target;)
            now = IoReg_Read32(kCounter27M);
        return;
    }
    // Wait for the wrap below the start, then for the target.
    uint32_t now = IoReg_Read32(kCounter27M);
    while (now >= g_delay_start)
        now = IoReg_Read32(kCounter27M);
    while (now < target)
        now = IoReg_Read32(kCounter27M);
}
