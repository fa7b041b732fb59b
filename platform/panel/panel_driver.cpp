#include "platform/panel/panel_driver.h"

#include <cstdio>
#include <cstring>

#include "platform/board.h"
#include "platform/io_reg.h"
#include "platform/pcb_mgr.h"
#include "scaler/display/scaler_clock.h"

PANEL_PARAMETER default_panel_parameter;

const uint32_t LVDS_4_PORTS_MAPPING_TABLE[LVDS_4_PORTS_COUNT] = {
    0x0123, 0x0132, 0x0213, 0x0231, 0x0312, 0x0321, 0x1023, 0x1032, 0x1203, 0x1230, 0x1320, 0x1302,
    0x2013, 0x2031, 0x2103, 0x2130, 0x2301, 0x2310, 0x3012, 0x3021, 0x3102, 0x3120, 0x3210, 0x3201,
};

namespace {

constexpr const char* kPanelFile = "/sys/velmora_boards/panel_parameter";
constexpr const char* kSourceName = "panel/Panel_driver";

constexpr uint32_t kDtgControl = 0xb8028000;
constexpr uint32_t kDtgLvdsMap = 0xb8028004;
constexpr uint32_t kDtgEvent = 0xb8028100;
constexpr uint32_t kDclkSel = 0xb8028294;
constexpr uint32_t kLvdsControl = 0xb802d00c;
constexpr uint32_t kLvdsPorts = 0xb802d010;
constexpr uint32_t kPllCode = 0xb8000530;
constexpr uint32_t kPllControl = 0xb8000534;
constexpr uint32_t kPllOffset = 0xb8000540;
constexpr uint32_t kCounter27M = 0xb801b638;

uint8_t g_lvds_index = 0;
uint32_t g_delay_start = 0;
bool g_delay_wraps = false;

struct RegWrite {
    uint32_t addr, value;
};

// Open-cell panel interface set-up, after the pin-mux and GPIO 14 steps.
constexpr RegWrite kOpenCellWrites[] = {
    {0xb802d00c, 0x00360040}, {0xb802d010, 0x002503BF}, {0xb8028004, 0x00000437}, {0xb8028294, 0},
    {0xb8000890, 0},          {0xb8000894, 0},          {0xb8000898, 0},          {0xb800089c, 0},
    {0xb80008a0, 0},          {0xb80008a4, 0},          {0xb80008a8, 0},          {0xb80008ac, 0},
    {0xb800095c, 0x00300300}, {0xb8000960, 0xAF000000}, {0xb8000964, 0x0F2233CF}, {0xb8000974, 0x000000F5},
    {0xb800da40, 0x02000202}, {0xb802d1f0, 0x00000061}, {0xb802d1f4, 0xFFAA8080}, {0xb8000530, 0x01F01700},
    {0xb802d1f0, 0x00000071}, {0xb8028004, 0x0000049D}, {0xb802d010, 0x002D03BF}, {0xb8028000, 0x03530400},
    {0xb8028024, 0x00FFFFFF}, {0xb80008a0, 0x43000000}, {0xb80008a8, 0x00004040}, {0xb80008ac, 0x40400000},
    {0xb8000890, 0x40000000},
    {0xb802d050, 0x00000000}, {0xb802d0b8, 0x04990368}, {0xb802d0bc, 0x00120014}, {0xb802d0c0, 0x00000180},
    {0xb802d178, 0x052E0380}, {0xb802d17c, 0x00140016}, {0xb802d180, 0x00001080}, {0xb802d164, 0x01500528},
    {0xb802d168, 0x00000546}, {0xb802d16c, 0x00000080}, {0xb802d07c, 0x00500200}, {0xb802d080, 0x00000546},
    {0xb802d084, 0x00000080}, {0xb802d0e0, 0x029F0110}, {0xb802d0e4, 0x00000546}, {0xb802d0e8, 0x00000080},
    {0xb802d124, 0x00000546}, {0xb802d128, 0x00000080}, {0xb802d090, 0x07E007E0}, {0xb802d094, 0x00090009},
    {0xb802d098, 0x00000480}, {0xb802d09c, 0},          {0xb802d0a0, 0},          {0xb802d054, 0x0080008A},
    {0xb802d058, 0x00000546}, {0xb802d05c, 0x00000080}, {0xb802d050, 0x00000003},
};

uint32_t bit_if(bool on, uint32_t mask) { return on ? mask : 0; }

void set_field(uint32_t addr, uint32_t mask, uint32_t value) { IoReg_Mask32(addr, ~mask, value & mask); }

void open_cell_setup()
{
    IoReg_SetBits(0xb800080c, 0xF000);
    IoReg_SetBits(0xb801bc00, 0x4000);
    IoReg_ClearBits(0xb801bc14, 0x4000);
    for (const RegWrite& w : kOpenCellWrites)
        IoReg_Write32(w.addr, w.value);
}

// Loads the board's panel description into the installer's record.
void read_panel_file()
{
    FILE* f = board_fopen(kPanelFile, "rb");
    if (f == nullptr)
        return;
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

void timing_control(const PANEL_PARAMETER* p)
{
    constexpr uint32_t kKeep = 0xC0200320;  // bits 31, 30, 21, 9, 8, 5
    uint32_t v = 0x10000000u | bit_if(p->iCONFIG_DISPLAY_PORT & 1, 1u << 17) | 0x03000000u |
                 uint32_t(p->iCONFIG_DISPLAY_MODE) << 22 | 0x00010000u | 0x00000400u |
                 bit_if(p->iCONFIG_BIT8, 1u << 7) | bit_if(p->iCONFIG_BIT9, 1u << 6) |
                 bit_if(p->iCONFIG_BIT11, 1u << 4) | (p->iCONFIG_BYTE32 & 7u);
    IoReg_Mask32(kDtgControl, kKeep, v);
}

void timing_lvds_map(const PANEL_PARAMETER* p)
{
    uint32_t v = (p->iCONFIG_BIT7 ? 1u << 1 : 1u << 5) | uint32_t(p->iCONFIG_DISPLAY_PORT) << 9;
    IoReg_Mask32(kDtgLvdsMap, ~0x666u, v);
}

void timing_window(const PANEL_PARAMETER* p)
{
    IoReg_Write32(0xb8028008, p->iH_SYNC_WIDTH);
    IoReg_Write32(0xb802800c, (((p->iH_TOTAL & ~1u) - 1) & 0xFFF) << 16 | (((p->iH_TOTAL_LAST_LINE & ~1u) - 1) & 0xFFF));
    IoReg_Write32(0xb8028010, p->iV_SYNC_WIDTH);
    IoReg_Write32(0xb8028014, ((p->iV_TOTAL & ~1u) - 1) & 0xFFF);
    IoReg_Write32(0xb8028018, uint32_t(p->iH_ACTIVE_START) << 16 | (p->iH_ACTIVE_END & 0xFFFu));
    IoReg_Write32(0xb802801c, (p->iV_ACTIVE_START & 0xFFFu) << 16 | (p->iV_ACTIVE_END & 0xFFFu));
    IoReg_Write32(0xb8028020, 0);
    IoReg_Write32(0xb8028024, 0);

    IoReg_Write32(kDtgEvent, 1);
    IoReg_Write32(0xb8028104, 0xF000);
    IoReg_Write32(0xb8028108, 0xF0000);

    uint32_t h = uint32_t(p->iWIDTH) << 16 | p->iH_START_OFFSET;
    uint32_t v = uint32_t(p->iV_START_OFFSET) << 16 | (p->iHEIGHT & 0x7FFu);
    uint32_t hs = uint32_t(p->iH_START_OFFSET) << 16 | p->iWIDTH;
    IoReg_Write32(0xb8028110, h);
    IoReg_Write32(0xb8028114, v);
    IoReg_Write32(0xb8028118, hs);
    IoReg_Write32(0xb802811c, v);
    IoReg_Write32(0xb8028120, hs);
    IoReg_Write32(0xb8028124, v);
}

void pll_start()
{
    IoReg_SetBits(0xb8028028, 0x5);
    IoReg_Write32(kPllCode, 0x01801323);
    IoReg_Write32(kPllControl, 0xD);
    IoReg_Write32(kPllControl, 0xF);
    IoReg_Write32(kPllControl, 0x42);
    IoReg_Write32(kPllOffset, 0x04600005);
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

void lvds_ports(const PANEL_PARAMETER* p, uint32_t code)
{
    switch (p->iCONFIG_DISPLAY_PORT) {
    case 2: {
        IoReg_Write32(kLvdsControl, 0x0036004F);
        set_field(kLvdsPorts, 0x700000, 3u << 20);
        IoReg_SetBits(kLvdsControl, 0xF);
        uint32_t map = (code >> 12 & 3) << 1 | (code >> 8 & 3) << 3 | (code >> 4 & 3) << 5 | (code & 3) << 7 | 2u << 9;
        set_field(kDtgLvdsMap, 0x7FE, map);
        break;
    }
    case 0:
        IoReg_Write32(kLvdsControl, 0x0036004A);
        set_field(kLvdsPorts, 0x700000, 0);
        IoReg_Write32(kDtgLvdsMap, 0);
        break;
    default:
        IoReg_Write32(kLvdsControl, 0x0036004A);
        set_field(kLvdsPorts, 0x700000, 1u << 20);
        break;
    }
}

void lvds_options(const PANEL_PARAMETER* p)
{
    bool mirror = pcbMgr("LVDS_MIRROR", nullptr) == 0 || default_panel_parameter.iLVDS_MIRROR == 1;
    set_field(kLvdsControl, 0xC0, bit_if(p->iCONFIG_BIT6, 1u << 6) | bit_if(mirror, 1u << 7));
}

void lvds_power_up()
{
    IoReg_Write32(0xb8000960, 0xAA000000);
    IoReg_Write32(0xb8000964, 0x002233CF);
    IoReg_SetBits(0xb800095c, 0xC0000000);
    IoReg_Write32(0xb800096c, 0);
    board_usleep(20);
    IoReg_Write32(0xb800096c, 3);
    IoReg_Write32(0xb8000974, 0xFF);
}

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

    IoReg_Mask32(kDtgControl, ~((1u << 29) | (1u << 26)), (1u << 18) | (1u << 16));
    lvds_power_up();
}

void panel_init_2nd() {}

int panel_set_dclk(uint32_t hz)
{
    uint32_t d = dclk_divider(hz);
    uint32_t v = 4 * ((8 * d * hz) / 1582020);
    if (v >= 5120)
        v = 5120;
    if (v <= 1024)
        v = 1024;

    uint32_t n = 3;
    uint32_t m = 0;
    for (; n <= 15; ++n) {
        uint16_t t = uint16_t((2 * n * v) >> 8);
        m = (t >> 1) + (t & 1);
        if (m >= 3 && m <= 255)
            break;
    }
    uint8_t band = drvif_clock_freq_to_code(m, n);
    panel_set_dpll(uint8_t(m), uint8_t(n), uint8_t(d), band);

    uint32_t f = (210937 * m / (2 * d * n)) * 128;
    uint32_t g = f >> 15;
    uint32_t h = (15 * f) >> 4;
    uint32_t offset = hz < h ? 2048 + (h - hz) / g : 2048 - (hz - h) / g;
    drvif_clock_set_dclk_offset(offset & 0xFFFF);
    return 0;
}

void panel_set_dpll(uint8_t m, uint8_t n, uint8_t divider, uint8_t band)
{
    uint32_t c = divider;
    switch (divider) {
    case 1: c = 0; break;
    case 2: c = 1; break;
    case 4: c = 2; break;
    case 8: c = 3; break;
    default: break;
    }
    IoReg_Mask32(kPllOffset, ~(0x0FFF0000u | 0x5u), 0x4u);
    IoReg_SetBits(kPllControl, 0x20000);
    board_usleep(1000);

    uint32_t r = IoReg_Read32(kPllControl);
    IoReg_Write32(kPllCode, ((m - 2u) & 0x3FF) << 20 | ((n - 2u) & 0xFF) << 12 | (band & 7u) << 8);
    IoReg_Write32(kPllControl, (r & ~0x3000u) | (c & 3) << 12);
    board_usleep(1000);

    IoReg_SetBits(kPllOffset, 0x5);
    IoReg_Mask32(kPllControl, ~(0x300000u | 0x40u | 0x1u), 0x300000u | 0x40u);
    IoReg_Write32(kPllOffset, 0x80000000u | (IoReg_Read32(kPllOffset) & 0xFA) | 0x5);
}

void set_dclk_sel(uint32_t a, uint32_t b)
{
    uint32_t v = (IoReg_Read32(kDclkSel) & ~0xBu) | (a & 1) << 3 | (b & 3);
    IoReg_Write32(kDclkSel, v);
    printf("[%s:%d] set_dclk_sel=%x\n", kSourceName, 451, v);
}

uint32_t disable_force_bg()
{
    printf("disable_force_bg");
    uint32_t v = IoReg_Read32(kDtgControl) & ~(1u << 18);
    IoReg_Write32(kDtgControl, v);
    return v;
}

void panel_delay_start(uint32_t us)
{
    g_delay_start = IoReg_Read32(kCounter27M);
    g_delay_wraps = uint64_t(g_delay_start) + uint64_t(27) * us > 0xFFFFFFFFu;
}

void panel_delay_wait(uint32_t us)
{
    uint32_t target = g_delay_start + 27 * us;
    if (!g_delay_wraps) {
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
