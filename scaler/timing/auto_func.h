// The auto-function measurement block of the analogue capture: V and H edges
// of the sampled picture, the peak or black level of one colour, and the
// sum-of-differences sharpness figure (SOD) with its phase search.
#pragma once

#include <cstdint>

// Block registers.
constexpr uint32_t AUTO_CONTROL = 0xb8022000;     // written whole from the control byte
constexpr uint32_t AUTO_H_BOUNDARY = 0xb8022004;  // 28:16 start, 12:0 end
constexpr uint32_t AUTO_V_BOUNDARY = 0xb8022008;  // 27:16 start, 11:0 end
constexpr uint32_t AUTO_THRESHOLD = 0xb802200c;
constexpr uint32_t AUTO_START = 0xb8022010;        // bit 0 starts / busy
constexpr uint32_t AUTO_RESULT_V = 0xb8022014;     // 27:16 first, 11:0 last line
constexpr uint32_t AUTO_RESULT_H = 0xb8022018;     // 28:16 first, 12:0 last pixel, each +2
constexpr uint32_t AUTO_SOD_HIGH = 0xb802201c;
constexpr uint32_t AUTO_SOD_LOW = 0xb8022020;      // 9:0 also the colour level
constexpr uint32_t AUTO_PHASE_SEARCH = 0xb8022024;  // bit 31 hardware search
constexpr uint32_t AUTO_PHASE_SEARCH_ON = 1u << 31;
// ADC sampling phase (bits 6:0) and phase mode (bit 20: 128 steps).
constexpr uint32_t ADC_PHASE_CONTROL = 0xb802010c;

// Colour select codes of the block (0xb802200c bits 9:8).
enum AUTO_COLOR_SELECT : uint8_t { AUTO_SEL_RED = 0, AUTO_SEL_BLUE = 1, AUTO_SEL_GREEN = 2 };
// Colours as a bit set.
enum AUTO_COLOR_BIT : uint8_t { AUTO_COLOR_RED = 1, AUTO_COLOR_GREEN = 2, AUTO_COLOR_BLUE = 4 };

// Result codes of the VGA adjustment routines.
enum AUTO_RESULT : uint8_t {
    AUTO_OK = 0,
    AUTO_SATURATED = 247,   // gain and offset both clamped
    AUTO_CLOCK_RANGE = 249, // clock more than 50 from the centre
    AUTO_ABORT = 252,       // not applicable, phase search failed or ADC lock lost
    AUTO_TIMEOUT = 253,     // the block did not finish
    AUTO_FAIL = 255,
};
constexpr uint32_t AUTO_PHASE_SEARCH_FAIL = 0xFFFFFFFFu;

// The block's window and control image.
struct AutoFuncSetting {
    uint8_t control;
    uint16_t hStart, hEnd;
    uint16_t vStart, vEnd;
    uint16_t threshold1, threshold2, threshold3;
    uint8_t colorSelect;
    uint8_t modeBit;
    uint8_t modeField;
};
// The module's image (read-only view for diagnostics and tests).
const AutoFuncSetting& drvif_auto_setting();

void drvif_auto_write_window();
void drvif_auto_write_ctrl();
void drvif_auto_set_channel(uint8_t display);
void drvif_auto_set_hboundary(uint8_t display);
void drvif_auto_set_vboundary(uint8_t display);
// 0, or 253 when the block still ran after 767 polls.
uint8_t drvif_auto_wait_done(uint8_t path);
uint8_t drvif_auto_measurepositionv(uint8_t display, uint8_t th1, uint8_t th2, uint8_t th3, uint16_t* first,
                                    uint16_t* last, uint8_t colorSelect);
uint8_t drvif_auto_measurepositionh(uint8_t display, uint16_t threshold, uint16_t* first, uint16_t* last,
                                    uint8_t colorSelect);
// Peak (peak non-zero) or distance from black of one colour bit.
uint8_t drvif_auto_color_measure(uint8_t display, uint8_t colorBit, uint8_t peak, uint16_t* level);
// mode 1 hardware search, 0 software measurement of the set phase; the best
// SOD (low word) or 0xFFFFFFFF.
uint32_t drvif_auto_phasesearch(uint8_t mode, uint8_t display, uint8_t ypbpr, uint8_t colorSelect, uint8_t stepExp,
                                uint8_t count, uint8_t startPhase, uint8_t* bestPhase, uint8_t filterSel);
uint64_t drvif_auto_get_sod();
uint8_t drvif_auto_get_phase_mode();
void drvif_auto_set_phase(uint8_t phase);
void drvif_auto_set_diff_threshold(uint8_t value);
uint8_t drvif_auto_get_filter_sel(uint8_t display);
bool drvif_auto_check_sod(uint8_t display, uint32_t sod);
uint8_t drvif_auto_wait_vgip_event(uint8_t display);
