// The ADC front end's own registers, module state and the
// steps its modules (adc_frontend, adc_phase, adc_soy) and the input
// handler rows share. Other subsystems use inputs/adc.h.
#pragma once

#include <cstdint>

#include "inputs/adc.h"
#include "platform/io_reg.h"
#include "platform/reg_field.h"

namespace adc {

// ADC block.
constexpr uint32_t kPower = 0xb8020000;
constexpr uint32_t kInputSelect = 0xb8020008;     // 2-bit fields; bits 1:0 the current selection
constexpr uint32_t kReference = 0xb802000c;       // bits 18:16 reference level, 14:12, 25, 23, 21, 20
constexpr uint32_t kControl10 = 0xb8020010;       // bits 21, 16, 6
constexpr uint32_t kControl14 = 0xb8020014;
constexpr uint32_t kDcRestore = 0xb8020018;       // bits 11:0 enables, 18:16 bandwidth, 23:20
constexpr uint32_t kClampControl = 0xb802001c;
constexpr uint32_t kClampEnable = 0xb8020020;     // bits 11:0
constexpr uint32_t kClampOption = 0xb8020024;     // bits 31:28 option, 21:16 scan level, 11:0
constexpr uint32_t kControl28 = 0xb8020028;       // bit 30
constexpr uint32_t kGain01 = 0xb8020030, kGain2 = 0xb8020034;
constexpr uint32_t kOffset01 = 0xb8020038, kOffset2 = 0xb802003c;
constexpr uint32_t kPhaseZone = 0xb8020050;       // bit 28 inside the danger zone
constexpr uint32_t kAdcData = 0xb8020058;         // bits 27:16 and 11:0
constexpr uint32_t kReset = 0xb8020104;           // bits 6 and 0 pulse
constexpr uint32_t kPhase = 0xb802010c;           // bit 22, bits 6:0
constexpr uint32_t kBandwidth110 = 0xb8020110;    // bits 9:8
constexpr uint32_t kControl120 = 0xb8020120;      // bit 0
constexpr uint32_t kControl124 = 0xb8020124;      // bit 6
constexpr uint32_t kAblControl = 0xb8020200;
constexpr uint32_t kAblWindow = 0xb8020204;       // 29:20 line, 16:12 count, 9:8 width code, 7:0 H start
constexpr uint32_t kAblSets12 = 0xb8020220, kAblSet3 = 0xb8020224;
constexpr uint32_t kSoyControl = 0xb8020300;      // bits 29:24 compare level, bit 0 run
constexpr uint32_t kSoy304 = 0xb8020304, kSoyClamp = 0xb8020308;
constexpr uint32_t kSoyResult = 0xb8020310;       // 29:24 compare, 21:16 minimum, 13:8 maximum
constexpr uint32_t kSoyTablePort = 0xb8020314;    // 29:24 index, 21:16 level, 9 strobe, 3 write enable
constexpr uint32_t kSoyTableRead = 0xb802031c;    // 16 words, four entries each
constexpr uint32_t kSoyTimer = 0xb8020360;        // 21:16 measured, 15:2 timer, 1 busy, 0 start

// Sync processor.
constexpr uint32_t kSyncControl = 0xb8021000;
constexpr uint32_t kSyncSeparation = 0xb8021010;  // 21:20, 15:11, 3
constexpr uint32_t kSyncPulses = 0xb8021018;      // 26:16 and 10:0, 27 MHz counts
constexpr uint32_t kSyncThreshold = 0xb8021028;   // 15:11
constexpr uint32_t kClampApply = 0xb8021038;      // bit 7 latches, 6:4 mode
constexpr uint32_t kClampWindow = 0xb802103c;
constexpr uint32_t kClampWindow2 = 0xb802104c;
constexpr uint32_t kSogSeparation = 0xb8021040;
constexpr uint32_t kSyncSeen = 0xb8021070;        // bit 5

constexpr uint8_t kSrcVga = 10, kSrcYPbPr = 11;
constexpr uint64_t kCrystalHz = 27000000;

// YPbPr ADC channel compensation, measured once per run.
struct YPbPrAdcCompensation {
    int16_t comp0, comp1, comp2;
    uint8_t savedInputSelect;
};

struct AdcState {
    uint8_t syncType = VGA_SYNC_SOG;
    const ModeCurrInfo* phaseTable = nullptr;
    uint32_t syncEnd = 0;  // last measured H sync end in ADC pixels
    uint8_t phase = 0;     // the YPbPr phase last chosen
    YPbPrAdcCompensation comp = {};
    uint32_t soyMeasured[2] = {};  // slicer-table indexes written, 0-31 and 32-63
    uint8_t soyRebuild = 1;        // the slicer table is built at its first use
};
extern AdcState state;

// The 2D-to-3D second capture path serves the main path's source: the
// source type, mode id, H total and H count saved from the main path stand
// for the current display's.
bool vgip2_serves_main();
uint8_t source_type();
uint16_t mode_id();

// The sub display is active (bit 0 of 0xb8028204).
bool sub_display_active();
// Pixel clock in MHz from the H frequency (100 Hz units) and the H total.
uint16_t pixel_clock_mhz(uint32_t hFreq, uint32_t hTotal);
// The smaller of the two sync-pulse periods of 0xb8021018.
uint32_t sync_pulse_period();
// ADC sampling clock cut to whole kHz, in Hz; 0 while the H count is 0.
uint64_t adc_clock_hz(uint32_t hTotal, uint32_t hCount);
// Latches the clamp window: 0xb8021038 = mode, then mode with bit 7.
void latch_clamp_window(uint32_t mode);
// The ADC reset pulse on 0xb8020104 ending at its final value.
void reset_pulse(uint32_t final);

// Internal steps of the sync-on-Y search.
void ADC_AutoSOYInit();
void ADC_AutoSOYStart(uint8_t mode, uint8_t level);
void ADC_AutoSOYBuildTable();
void ADC_AutoSOYScanLevel(uint8_t level);
void ADC_AutoSOYInterpolate();

}  // namespace adc
