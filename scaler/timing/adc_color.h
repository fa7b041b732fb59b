// ADC colour data of the VGA and YPbPr front end: the colour record, its
// writers and steppers, and VGA auto colour.
#pragma once

#include <cstddef>
#include <cstdint>

// ADC colour record: three gains, then three offsets (each 0-1023). VGA:
// red, green, blue; YPbPr: Pr, Y, Pb.
struct AdcColorData {
    uint16_t gain[3];
    uint16_t offset[3];
};
static_assert(sizeof(AdcColorData) == 12, "six 16-bit values");
static_assert(offsetof(AdcColorData, offset) == 6, "offsets follow the gains");

// ADC gain and offset registers.
constexpr uint32_t ADC_GAIN_01 = 0xb8020030;    // 9:0 gain 0, 25:16 gain 1
constexpr uint32_t ADC_GAIN_2 = 0xb8020034;     // 9:0 gain 2
constexpr uint32_t ADC_OFFSET_01 = 0xb8020038;  // 9:0 offset 0, 25:16 offset 1
constexpr uint32_t ADC_OFFSET_2 = 0xb802003c;   // 9:0 offset 2
constexpr uint32_t ADC_SWAP_CONTROL = 0xb8020050;  // 14:12 input swap selector
constexpr uint16_t ADC_LEVEL_MAX = 1023;
// A measured peak below this holds no usable white.
constexpr uint16_t VGA_AWB_CHECK_LEVEL = 0x180;

// Writes one gain or offset field (channels 0-2 gains, 3-5 offsets, 6 and 7
// the upper fields of 0xb8020034 / 0xb802003c) as value plus a step (bit 7
// negative, bits 6:0 magnitude), within 0-1023; channels above 7 do
// nothing.
void drvif_adc_set_gain_offset(uint8_t channel, uint16_t value, uint8_t delta);
// Moves value by step (down when decrease is non-zero); a step that reaches
// or passes the end clamps and adds colorBit to the flags returned.
uint8_t drvif_adc_adjust_value(uint8_t colorBit, uint16_t step, uint8_t decrease, uint8_t flags, uint16_t* value);
void drvif_adc_apply_offset(uint8_t display);
void drvif_adc_apply_gain(uint8_t display);
// Applies the display's stored record (ADC sources only).
void drvif_adc_apply_color(uint8_t display);
// ADC channels carrying Y, U (Pb) and V (Pr).
void drvif_adc_get_channel_order(uint8_t* y, uint8_t* u, uint8_t* v);
// Step the record's offsets / gains of the colours given; the colour bits
// that clamped.
uint8_t drvif_adc_adjust_offset(uint8_t display, uint8_t colors, uint16_t step, uint8_t decrease);
uint8_t drvif_adc_adjust_gain(uint8_t display, uint8_t colors, uint16_t step, uint8_t decrease);

void drvif_auto_color_get_target(uint8_t display, uint16_t* peakTarget, uint16_t* blackTarget, uint8_t color);
uint8_t drvif_auto_color_gain_step(uint8_t display, uint8_t color, uint16_t* peak, uint16_t target);
uint8_t drvif_auto_color_offset_step(uint8_t display, uint8_t color, uint16_t* black, uint16_t target);
// VGA auto colour: gain-only when 0xb8020200 bit 31 is set, else gains and
// offsets. 0 success, 255 failure.
uint8_t drvif_vga_autocolor(uint8_t display);
uint8_t drvif_vga_autocolor_gain_offset(uint8_t display);
uint8_t drvif_vga_autocolor_gain(uint8_t display);
// Types 0 VGA mode records, 1 VGA colour record, 2 YPbPr colour rows, 3
// screen mode records; 0 for a null pointer (the old one kept), else 1.
int drvif_autocolor_regTable(uint8_t type, void* table);
// The display's colour record: the VGA record, or the YPbPr row of its
// mode-table index; null when unregistered, outside the table or another
// source type.
AdcColorData* drvif_adc_get_color_record(uint8_t display);

// Diagnostics: raw captured pixels dumped to scaler memory slot 4.
void drvif_dump_capture(uint16_t width, uint16_t height);
void drvif_dump_current_frame();
void drvif_dump_stop();
