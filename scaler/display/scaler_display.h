// The D-domain display timing generator: start-up from the panel parameters
// and its register-table writer, background and border colours, the forced
// background, display enable, picture freeze, the display double-buffer
// apply, the display-clock select, the main display's windows and the window
// record the scaler control reads back.
#pragma once

#include <cstddef>
#include <cstdint>

// Colour types of drvif_scalerdisplay_set_bg_color.
enum {
    SCALER_COLOR_BACKGROUND = 0,
    SCALER_COLOR_BORDER = 1,
    SCALER_COLOR_BORDER2 = 2,
};

// A register table: entries of a control word (the count n, bit 26 the
// zero-fill flag), the first register address and, without the flag, n
// values for n consecutive registers; with the flag the n registers are
// cleared. An entry whose count is 0 ends the table.
constexpr uint32_t SCALER_TABLE_ZERO_FILL = 0x4000000;
void drvif_scalerdisplay_write_table(const uint32_t* table);

// Display start-up: the panel pins, the forced main background and, when the
// boot code left the panel to us, the timing generator and the main windows.
void drvif_scalerdisplay_init();
// Programs the timing generator from the panel parameters (free run).
void drvif_scalerdisplay_init_timing();
// Re-writes the sync widths, totals and active windows from the panel.
void drvif_scalerdisplay_reload_panel_timing();
// Totals and active windows from the panel, or a fixed set when fixed != 0.
void drvif_scalerdisplay_set_timing(uint8_t fixed);
// A fixed start-up set of the main display registers.
void drvif_scalerdisplay_preset_windows();

// The display-clock select: bit 3 and bits 1:0 of 0xb8028294, written in the
// vertical blanking.
void drvif_clock_set_dclk_sel(uint8_t sel3, uint8_t sel01);

// Non-zero: double buffering on and the new values applied at the next
// frame; 0: double buffering on, no apply request.
void drvif_scalerdisplay_dbuffer_apply(int on);
// Sets a colour (low 4 bits of each component) of display 0 or 1 and
// applies it; an unknown type or display writes nothing.
void drvif_scalerdisplay_set_bg_color(uint8_t display, int type, uint8_t r, uint8_t g, uint8_t b);
// Forces the display's background on (in the colour of the current
// display's record) or releases it.
void drvif_scalerdisplay_force_bg(int display, uint8_t on);
// Ends a running D-domain test pattern at the next display event.
void drvif_scalerdisplay_release_pattern();
// Display enable of display 0 or 1, applied, and its status bit.
void drvif_scalerdisplay_set_display_enable(uint8_t display, uint8_t on);
// Freezes the picture of a display (on) or lets it run again.
void drvif_scalerdisplay_set_freeze(uint8_t display, uint8_t on);

// The main display's background and border windows, picture window.
void drvif_scalerdisplay_set_main_windows(uint16_t hStart, uint16_t hEnd, uint16_t vStart, uint16_t vEnd,
                                          uint8_t border);
void drvif_scalerdisplay_set_main_bg_hwindow(uint16_t start, uint16_t end, uint8_t border);
void drvif_scalerdisplay_set_main_bg_vwindow(uint16_t start, uint16_t end, uint8_t border);
// Pulls the main background and active windows' H start and end in by
// inset on both sides of a picture `width` wide.
void drvif_scalerdisplay_set_main_h_inset(uint8_t display, uint16_t width, uint8_t inset);
void drvif_scalerdisplay_set_main_active_window(uint16_t hStart, uint16_t hEnd, uint16_t vStart, uint16_t vEnd);
// The origin of the main picture window in panel coordinates, kept by the
// window placement.
void drvif_scalerdisplay_set_main_origin(uint16_t hStart, uint16_t vStart);

// A display window: start, end (start + size) and size in each direction.
struct ScalerWindow {
    uint16_t hStart;
    uint16_t hEnd;
    uint16_t hWidth;
    uint16_t vStart;
    uint16_t vEnd;
    uint16_t vLength;
};
static_assert(sizeof(ScalerWindow) == 12, "six 16-bit fields");
static_assert(offsetof(ScalerWindow, vStart) == 6, "V fields after the H fields");

// The main picture window and the sub display's preset window.
void drvif_scalerdisplay_get_windows(ScalerWindow* main, ScalerWindow* sub);
// The main window's offset in multi-picture type 16, else 0 and 0.
void drvif_scalerdisplay_get_mp_main_offset(uint16_t* h, uint16_t* v);

// Display window size and placement: the size of a display's window on the
// panel (SLR_INPUT_DISP_WID and SLR_INPUT_DISP_LEN) from the aspect-ratio
// type, the panel shape and the multi-picture layout, and the main picture
// window's place on the panel.
void drvif_scalerdisplay_calc_ratio_window(uint8_t display);
void drvif_scalerdisplay_set_mp_main_size();
void drvif_scalerdisplay_set_sub_window(uint8_t display);
void drvif_scalerdisplay_place_main_window();

// Reads back the display timing and hands it to the report hook.
void drvif_scalerdisplay_report_timing();
void drvif_scalerdisplay_timing_report_hook(uint32_t hTotal, uint32_t vTotal, uint32_t hStart, uint32_t vStart);
// Drops the padding of a panel wider than its picture for a 3D picture
// without structure.
void drvif_scalerdisplay_set_drop();
// A VGA source, or an HDMI source with a DVI signal or video format 0.
bool drvif_scalerdisplay_is_pc_source();
