// The noise-reduction and dynamic-contrast part of the colour
// firmware-interface layer: what the video firmware's scaler driver is told
// (DCC level, mode, S-curve and DCL levels; RTNR, DNR and MPEG NR levels and
// their per-source tables; the RTNR coefficient and TV auto-NR tables; the
// histogram's inverse pixel count) and the few registers programmed here.
#pragma once

#include <cstddef>
#include <cstdint>

// The application's RTNR coefficient table (Scaler_RegTable 51): word L is
// the Y coefficient word of level L (0-10), word 11 + L the C word.
constexpr int RTNR_LEVELS = 11;
struct RtnrYcCoeffTable {
    uint32_t word[2 * RTNR_LEVELS];
};
static_assert(sizeof(RtnrYcCoeffTable) == 88, "22 words");

// The TV auto-NR signal-status table (Scaler_RegTable 8): three values.
struct TvAutoNrTable {
    uint32_t value[3];
};
static_assert(sizeof(TvAutoNrTable) == 12, "three words");

// Bases of the MPEG NR levels (VIP table C items 8 and 9).
extern uint8_t mpegnr_h_base, mpegnr_v_base;
// The last inverse main pixel count and the pixel counts it came from.
extern uint32_t total_pixel_inv;
extern uint32_t hist_pixels_main, hist_pixels_sub;

// Copies bytes into a command's slot and sends it: the firmware's reply, or
// -1 when there is no slot or the bytes do not fit it.
int fwif_color_send_slot(int command, const void* bytes, size_t size);

// RTNR.
void fwif_color_set_RTNR_style_adjust(uint8_t source, uint8_t style);
void fwif_color_rtnr_y_adjust(uint8_t display, uint8_t level);
void fwif_color_rtnr_c_adjust(uint8_t display, uint8_t level);
// 1 when stored and sent, 0 for a null table or a failed send.
int drvif_color_regRtnrycTable(const RtnrYcCoeffTable* table);
const RtnrYcCoeffTable* drvif_color_get_rtnr_yc_table();
// 1 for a table (also when its send failed), 0 for null.
int drvif_color_regTV_AutoNR_Signal_Status_table(const TvAutoNrTable* table);
void fwif_color_set_RTNR_Y(uint8_t source, uint8_t value);
void fwif_color_set_RTNR_C(uint8_t source, uint8_t value);

// Per-source tables: the count of source rows and each row's level.
void fwif_color_set_DNR_table();
void fwif_color_set_DCC_level_table();
void fwif_color_set_RTNR_table();

void fwif_color_set_DNR(uint8_t source, uint8_t value);
void fwif_color_set_temporal_nr(uint8_t display, uint8_t level);
void fwif_color_set_spatialy(uint8_t display, uint8_t level, uint8_t mode);
void fwif_color_set_MpegNR(uint8_t source, uint8_t level);

// Dynamic contrast.
void fwif_color_set_dcc_level(uint8_t source, uint8_t level, uint8_t scene_change);
void fwif_color_set_DCC_mode(uint8_t source, uint8_t mode);
void fwif_color_set_DCL_W(uint8_t source, uint8_t value);
void fwif_color_set_DCL_B(uint8_t source, uint8_t value);
void fwif_color_set_DCC_Shigh(uint8_t source, uint8_t value);
void fwif_color_set_DCC_Slow(uint8_t source, uint8_t value);
void fwif_color_set_DCC_Sindex(uint8_t source, uint8_t value);

// I-domain histogram window and the firmware's inverse pixel count.
void fwif_color_set_hist_window(uint8_t display, uint16_t width, uint16_t height);
void fwif_color_clear_idomain_nr();
