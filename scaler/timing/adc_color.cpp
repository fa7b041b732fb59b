// ADC colour data: the gain/offset field writer, the record's appliers and
// steppers, and VGA auto colour on the peak and black level of each colour.
#include "scaler/timing/adc_color.h"

#include <cstdio>

#include "inputs/adc.h"
#include "platform/io_reg.h"
#include "platform/reg_field.h"
#include "platform/vl_system.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/timing/auto_adjust.h"
#include "scaler/timing/auto_func.h"
#include "scaler/timing/mode_table.h"

namespace {

// Writes gain and offset levels to the ADC and tunes them until measured peak and black levels
// meet their targets. The colour records belong to the caller, who registers them first; the
// appliers, steppers and auto colour find a display's record through one lookup and give up when
// there is none. A stepper changes the record, then rewrites the registers from it, so the next
// measurement sees the new level. Auto colour repeats such steps for blue, green and red in turn.
// The last part is separate and dumps captured pixels to memory for diagnosis.
struct GainOffsetField {
    uint32_t reg;
    unsigned shift;
};
constexpr GainOffsetField kChannels[8] = {
    {ADC_GAIN_01, 0}, {ADC_GAIN_01, 16}, {ADC_GAIN_2, 0},   {ADC_OFFSET_01, 0},
    {ADC_OFFSET_01, 16}, {ADC_OFFSET_2, 0}, {ADC_GAIN_2, 16}, {ADC_OFFSET_2, 16},
};
// Offset k of a record goes straight to channel 3 + k; unlike the gains, it is not rerouted by the
// input swap selector.
constexpr uint8_t kOffsetChannel = 3;
// A step is sign and magnitude, not two's complement: 0x05 is plus 5 and 0x85 is minus 5.
constexpr uint8_t kDeltaNegative = 0x80, kDeltaMagnitude = 0x7f;

// ADC channel of gains 0, 1, 2 on a VGA source, by swap selector.
constexpr uint8_t kVgaGainRoute[8][3] = {{0, 1, 2}, {1, 0, 2}, {2, 1, 0}, {2, 0, 1},
                                         {0, 2, 1}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
struct YuvOrder {
    uint8_t y, u, v;
};
// ADC channel of Y, U (Pb) and V (Pr), by swap selector.
constexpr YuvOrder kYuvOrder[8] = {{1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2},
                                   {2, 1, 0}, {2, 0, 1}, {1, 0, 2}, {1, 0, 2}};
constexpr uint32_t kAdcYPbPrControl = 0xb8020018;  // bits 23:20 = 0xa for YPbPr
constexpr uint32_t kAdcYPbPrControlValue = 0xa;
constexpr uint16_t kYPbPrInput2Id = 0x20b;
constexpr uint8_t kSrcFromAdc = 1;
constexpr uint32_t kAdcMeasureControl = 0xb8020200;  // bit 31: gain-only auto colour
constexpr uint32_t kGainOnlyBit = 1u << 31;

constexpr uint16_t kVgaPeakTarget = 1016, kVgaBlackTarget = 4;
constexpr uint16_t kYPeakTarget = 1016, kYBlackTarget = 48;
constexpr uint16_t kChromaPeakTarget = 960, kChromaBlackTarget = 512;
constexpr uint16_t kMidLevel = 512;
// Used in two places: as the offset move when a gain is at its end, and as the extra move when
// black reads 0.
constexpr uint16_t kOffsetClampStep = 16;
constexpr uint16_t kOffsetStepMax = 32;
// Upper limits on the rounds per colour: the first from the start, the second once the peak is
// close to its target.
constexpr int kColourRounds = 48, kFineRounds = 8;
constexpr uint16_t kColourStart = 512;
// The order in which auto colour tunes. The next array has the same bits in record order, red
// first, for the steppers.
constexpr uint8_t kColourOrder[3] = {AUTO_COLOR_BLUE, AUTO_COLOR_GREEN, AUTO_COLOR_RED};
constexpr uint8_t kColourBits[3] = {AUTO_COLOR_RED, AUTO_COLOR_GREEN, AUTO_COLOR_BLUE};

// Neither pointer is owned. The first is a single record, the second the start of an array with a
// row per YPbPr mode.
struct ColourTables {
    AdcColorData* vga = nullptr;
    AdcColorData* ypbpr = nullptr;
};
ColourTables g_tables;

// Expects a single colour bit; whatever is not red or green gets index 2, the blue or Pb slot.
int colour_index(uint8_t colorBit) { return colorBit == AUTO_COLOR_RED ? 0 : colorBit == AUTO_COLOR_GREEN ? 1 : 2; }
uint16_t distance(uint16_t a, uint16_t b) { return a > b ? uint16_t(a - b) : uint16_t(b - a); }
const char* colour_name(uint8_t colorBit)
{
    return colorBit == AUTO_COLOR_BLUE ? "blue" : colorBit == AUTO_COLOR_GREEN ? "green" : "red";
}
uint8_t source_type(uint8_t display) { return Scaler_DispGetInputSrcType(display); }

}  // namespace

// A type other than 1 or 2 stores nothing and still returns 1, so the result reports a usable
// pointer, not a stored one.
int drvif_autocolor_regTable(uint8_t type, void* table)
{
    if (table == nullptr)
        return 0;
    if (type == 1)
        g_tables.vga = static_cast<AdcColorData*>(table);
    else if (type == 2)
        g_tables.ypbpr = static_cast<AdcColorData*>(table);
    return 1;
}

AdcColorData* drvif_adc_get_color_record(uint8_t display)
{
    const uint8_t type = source_type(display);
    if (type == _SRC_VGA)
        return g_tables.vga;
    if (type != _SRC_YPBPR || g_tables.ypbpr == nullptr)
        return nullptr;
    const uint32_t row = Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_MODE_TABLE_INDEX);
    // The mode lookup takes eight bits, so row 258 would be checked as row 2. The test against 256
    // rejects it before the full number is used to index the array.
    return drvif_mode_ypbpr_row(uint8_t(row)) != nullptr && row < 256 ? g_tables.ypbpr + row : nullptr;
}

void drvif_adc_set_gain_offset(uint8_t channel, uint16_t value, uint8_t delta)
{
    if (channel >= 8)
        return;
    // The sum is done in 32 bits and held at both ends. Value 3 with delta 0x85 would be -2 and
    // becomes 0; value 1020 with delta 0x05 would be 1025 and becomes 1023.
    const uint32_t magnitude = delta & kDeltaMagnitude;
    uint32_t v;
    if ((delta & kDeltaNegative) != 0)
        v = value < magnitude ? 0 : value - magnitude;
    else
        v = uint32_t(value) + delta;
    if (v > ADC_LEVEL_MAX)
        v = ADC_LEVEL_MAX;
    const GainOffsetField& f = kChannels[channel];
    // The field is ten bits wide, so the limit of 1023 above also keeps a level from spilling into
    // the neighbouring field.
    reg_set(reg_field(f.reg, f.shift + 9, f.shift), v);
}

uint8_t drvif_adc_adjust_value(uint8_t colorBit, uint16_t step, uint8_t decrease, uint8_t flags, uint16_t* value)
{
    // A stored level above 1023 is treated as 1023 before the step is taken.
    const uint16_t v = *value > ADC_LEVEL_MAX ? ADC_LEVEL_MAX : *value;
    // Room is the distance to the end in the chosen direction. From 1000 upwards it is 23: a step
    // of 22 gives 1022 without a flag, a step of 23 gives 1023 and sets the colour's flag.
    const uint16_t room = decrease != 0 ? v : uint16_t(ADC_LEVEL_MAX - v);
    if (step < room) {
        *value = decrease != 0 ? uint16_t(v - step) : uint16_t(v + step);
        return flags;
    }
    *value = decrease != 0 ? 0 : ADC_LEVEL_MAX;
    // Flags passed in are kept, so a caller can chain several colours through one value.
    return uint8_t(flags | colorBit);
}

void drvif_adc_apply_offset(uint8_t display)
{
    const AdcColorData* r = drvif_adc_get_color_record(display);
    if (r == nullptr)
        return;
    for (uint8_t k = 0; k < 3; ++k)
        drvif_adc_set_gain_offset(uint8_t(kOffsetChannel + k), r->offset[k], 0);
}

void drvif_adc_get_channel_order(uint8_t* y, uint8_t* u, uint8_t* v)
{
    // The three-bit selector runs from 0 to 7 and so always hits one of the eight rows.
    const YuvOrder& o = kYuvOrder[field_bits(14, 12).get(IoReg_Read32(ADC_SWAP_CONTROL))];
    *y = o.y;
    *u = o.u;
    *v = o.v;
}

void drvif_adc_apply_gain(uint8_t display)
{
    const AdcColorData* r = drvif_adc_get_color_record(display);
    if (r == nullptr)
        return;
    if (source_type(display) == _SRC_VGA) {
        const uint32_t s = field_bits(14, 12).get(IoReg_Read32(ADC_SWAP_CONTROL));
        // With selector 1 the red gain goes to channel 1, green to channel 0 and blue to channel
        // 2.
        const uint8_t* ch = kVgaGainRoute[s];
        drvif_adc_set_gain_offset(ch[0], r->gain[0], 0);
        drvif_adc_set_gain_offset(ch[1], r->gain[1], 0);
        if (s <= 1)
            printf("\nBlue Gain BIOS = %x", r->gain[2]);
        drvif_adc_set_gain_offset(ch[2], r->gain[2], 0);
        return;
    }
    uint8_t y = 0, u = 0, v = 0;
    drvif_adc_get_channel_order(&y, &u, &v);
    // Kept signed so that a trim which takes the gain below 0 is clamped and does not wrap. The
    // trim touches Y alone and reaches only the register; the record keeps the untrimmed gain.
    int32_t yGain = r->gain[1];
    if (Scaler_GetAdcCalibDone() == 1 ||
        Scaler_SrcTableGetId(uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_SOURCE))) == kYPbPrInput2Id)
        yGain += ADC_GetOffsetTrim();
    yGain = yGain < 0 ? 0 : yGain > ADC_LEVEL_MAX ? ADC_LEVEL_MAX : yGain;
    // The record holds Pr, Y, Pb, hence V first. With selector 0 they go to channels 0, 1 and 2.
    drvif_adc_set_gain_offset(v, r->gain[0], 0);
    drvif_adc_set_gain_offset(y, uint16_t(yGain), 0);
    drvif_adc_set_gain_offset(u, r->gain[2], 0);
}

void drvif_adc_apply_color(uint8_t display)
{
    // Sources that do not come through the ADC leave the registers as they are, even if a record
    // exists.
    if (Scaler_DispGetInputSrcFrom(display) != kSrcFromAdc)
        return;
    if (source_type(display) == _SRC_YPBPR) {
        reg_set(reg_field(kAdcYPbPrControl, 23, 20), kAdcYPbPrControlValue);
        printf("adc_ctl_reg.regValue=%x\n", IoReg_Read32(kAdcYPbPrControl));
    }
    drvif_adc_apply_gain(display);
    drvif_adc_apply_offset(display);
}

uint8_t drvif_adc_adjust_offset(uint8_t display, uint8_t colors, uint16_t step, uint8_t decrease)
{
    AdcColorData* r = drvif_adc_get_color_record(display);
    // A missing record also returns 0, the same as a step that clamped nothing.
    if (r == nullptr)
        return 0;
    uint8_t flags = 0;
    for (uint8_t bit : kColourBits)
        if ((colors & bit) != 0)
            flags = drvif_adc_adjust_value(bit, step, decrease, flags, &r->offset[colour_index(bit)]);
    // All three offsets are rewritten from the record, not just the colours that moved.
    drvif_adc_apply_offset(display);
    return flags;
}

uint8_t drvif_adc_adjust_gain(uint8_t display, uint8_t colors, uint16_t step, uint8_t decrease)
{
    AdcColorData* r = drvif_adc_get_color_record(display);
    if (r == nullptr)
        return 0;
    uint8_t flags = 0;
    for (uint8_t bit : kColourBits)
        if ((colors & bit) != 0)
            flags = drvif_adc_adjust_value(bit, step, decrease, flags, &r->gain[colour_index(bit)]);
    // Going through the applier keeps the swap routing and the Y trim in force for a stepped gain.
    drvif_adc_apply_gain(display);
    return flags;
}

// For source types other than these two the outputs are left untouched, so callers should set them
// beforehand. VGA ignores the colour; on YPbPr the green bit stands for Y and the other two for
// chroma.
void drvif_auto_color_get_target(uint8_t display, uint16_t* peakTarget, uint16_t* blackTarget, uint8_t color)
{
    const uint8_t type = source_type(display);
    if (type == _SRC_VGA) {
        *peakTarget = kVgaPeakTarget;
        *blackTarget = kVgaBlackTarget;
    } else if (type == _SRC_YPBPR) {
        const bool y = color == AUTO_COLOR_GREEN;
        *peakTarget = y ? kYPeakTarget : kChromaPeakTarget;
        *blackTarget = y ? kYBlackTarget : kChromaBlackTarget;
    }
}

uint8_t drvif_auto_color_gain_step(uint8_t display, uint8_t color, uint16_t* peak, uint16_t target)
{
    uint16_t p = 0;
    // Argument 1 asks for the peak and 0, in the offset step, for the black level. The output is
    // written only after a good measurement.
    if (drvif_auto_color_measure(display, color, 1, &p) != AUTO_OK) {
        printf("\nError ABORT 0%c", '!');
        return AUTO_FAIL;
    }
    *peak = p;
    // A picture this dark has no white to tune to, and stepping on would drive the gain to its
    // end.
    if (p < VGA_AWB_CHECK_LEVEL) {
        printf("\n*pMargin < VGA_AWB_CHECK_LEVEL");
        return AUTO_FAIL;
    }
    if (p == target)
        return AUTO_OK;
    // A higher gain value gives a lower peak; a gain at its end moves the
    // offset instead.
    const uint8_t decrease = p < target ? 1 : 0;
    // The whole error is used as the step, as if one gain count moved the peak by one. A peak of
    // 1000 against 1016 lowers the gain by 16, and the next round measures what that really did.
    const uint16_t step = distance(p, target);
    // The offset is tried only when the gain hit its end, and saturation is reported only when
    // both did. A step that lands exactly on the end counts as a hit.
    if (drvif_adc_adjust_gain(display, color, step, decrease) != 0 &&
        drvif_adc_adjust_offset(display, color, kOffsetClampStep, decrease) != 0)
        return AUTO_SATURATED;
    return AUTO_OK;
}

uint8_t drvif_auto_color_offset_step(uint8_t display, uint8_t color, uint16_t* black, uint16_t target)
{
    uint16_t b = 0;
    if (drvif_auto_color_measure(display, color, 0, &b) != AUTO_OK) {
        printf("\nError ABORT ");
        return AUTO_FAIL;
    }
    *black = b;
    const bool blackReferenced = source_type(display) == _SRC_VGA || color == AUTO_COLOR_GREEN;
    // Pr and Pb rest at mid level rather than at black, so for them 512 is used whatever target
    // was passed.
    const uint16_t t = blackReferenced ? target : kMidLevel;
    if (b > t) {
        if (blackReferenced)
            printf("\n decrease Color= %x, Offset0 BIOS = %x pMargin=%x  mintarget=%x", color, b - t, b, t);
        // A black that is too high raises the offset, by 32 at most. With black 100 and target 4
        // the error is 96, so it takes several rounds.
        const uint16_t step = uint16_t(b - t) < kOffsetStepMax ? uint16_t(b - t) : kOffsetStepMax;
        drvif_adc_adjust_offset(display, color, step, 0);
    } else if (b < t) {
        if (blackReferenced)
            printf("\n increase Color= %x, Offset1 BIOS = %x pMargin=%x mintarget=%x", color, t - b, b, t);
        // Lowering the offset has no such cap. A reading of 0 may hide a level further below the
        // floor, so 16 is added: black 0 with target 4 moves by 20. A clamped offset is not
        // reported; the caller's round limit ends such a case.
        drvif_adc_adjust_offset(display, color, uint16_t(t - b + (b == 0 ? kOffsetClampStep : 0)), 1);
    }
    return AUTO_OK;
}

namespace {

bool peak_present(uint8_t display, uint8_t color)
{
    uint16_t p = 0;
    return drvif_auto_color_measure(display, color, 1, &p) == AUTO_OK && p >= VGA_AWB_CHECK_LEVEL;
}

uint8_t finish(const AdcColorData* r)
{
    // Judges the gains alone; a gain left at 0 means the search ran into its lower end.
    if (r->gain[0] != 0 && r->gain[1] != 0 && r->gain[2] != 0) {
        printf("\nVGA Auto color success!");
        return AUTO_OK;
    }
    printf("\nVGA Auto color fail!");
    return AUTO_FAIL;
}

}  // namespace

uint8_t drvif_vga_autocolor_gain_offset(uint8_t display)
{
    printf("\nAuto color progressing %c", '!');
    AdcColorData* r = drvif_adc_get_color_record(display);
    if (r == nullptr)
        return AUTO_FAIL;
    // The old levels are overwritten here and not restored on failure; a caller that wants them
    // back must save them first.
    for (int k = 0; k < 3; ++k)
        r->gain[k] = r->offset[k] = kColourStart;
    drvif_adc_apply_color(display);

    uint16_t p = 0;
    // Green is checked for both source types, since it carries Y on YPbPr. Blue and red are
    // checked only on VGA, where they should hold white too.
    if (drvif_auto_color_measure(display, AUTO_COLOR_GREEN, 1, &p) != AUTO_OK)
        return AUTO_FAIL;
    printf("\n[VGA auto color] VGA_AWB_CHECK_LEVEL=%x", VGA_AWB_CHECK_LEVEL);
    if (p < VGA_AWB_CHECK_LEVEL) {
        printf("\n[VGA auto color] ERROR_ABORT rev < 0x180!");
        return AUTO_FAIL;
    }
    printf("\n[VGA auto color] green check ok!");
    if (source_type(display) == _SRC_VGA) {
        if (!peak_present(display, AUTO_COLOR_BLUE))
            return AUTO_FAIL;
        printf("\n[VGA auto color] blue check ok!");
        if (!peak_present(display, AUTO_COLOR_RED))
            return AUTO_FAIL;
        printf("\n[VGA auto color] red check ok!");
    }

    for (uint8_t color : kColourOrder) {
        printf("\n[VGA auto color] %s measure start!", colour_name(color));
        int budget = kColourRounds;
        uint16_t P = 0, B = 0;
        drvif_auto_color_get_target(display, &P, &B, color);
        // Peak and black are measured again in each round, because the gain step can move the
        // offset as well.
        for (;;) {
            uint16_t peak = 0, black = 0;
            const uint8_t g = drvif_auto_color_gain_step(display, color, &peak, P);
            if (g == AUTO_FAIL)
                return AUTO_FAIL;
            // Ends this colour with the levels reached so far and goes on to the next; it does not
            // fail the run.
            if (g == AUTO_SATURATED)
                break;
            if (drvif_auto_color_offset_step(display, color, &black, B) == AUTO_FAIL)
                return AUTO_FAIL;
            // Both readings date from before this round's corrections, so a last correction of one
            // count has already been written when the loop ends.
            if (distance(peak, P) < 2 && distance(black, B) < 2)
                break;
            // Once the peak is within 4 counts but black is off, the remaining rounds are cut to
            // 8, this one included. The test against 8 makes the cut happen only once, so the loop
            // still ends.
            if (budget > kFineRounds && distance(peak, P) < 5 && black != B)
                budget = kFineRounds;
            // Running out of rounds is not a failure; the last levels stand.
            if (--budget == 0)
                break;
        }
    }
    return finish(r);
}

uint8_t drvif_vga_autocolor_gain(uint8_t display)
{
    printf("\nVGA Auto color progressing!");
    AdcColorData* r = drvif_adc_get_color_record(display);
    if (r == nullptr)
        return AUTO_FAIL;
    for (uint8_t k = 0; k < 3; ++k) {
        r->gain[k] = kColourStart;
        // Writes by channel number without the swap routing, which is harmless as the three gains
        // get the same value.
        drvif_adc_set_gain_offset(k, kColourStart, 0);
    }
    for (uint8_t color : kColourOrder) {
        printf("\n[VGA auto color] %s measure start!", colour_name(color));
        int budget = kColourRounds;
        uint16_t P = 0, B = 0;
        drvif_auto_color_get_target(display, &P, &B, color);
        for (;;) {
            uint16_t peak = 0;
            // This variant has no offset step, but a gain at its end can still move the offset in
            // here.
            const uint8_t g = drvif_auto_color_gain_step(display, color, &peak, P);
            if (g == AUTO_FAIL)
                return AUTO_FAIL;
            if (g == AUTO_SATURATED || distance(peak, P) < 2)
                break;
            if (budget > kFineRounds && distance(peak, P) < 5)
                budget = kFineRounds;
            if (--budget == 0)
                break;
        }
    }
    // Takes the offsets in force from the ADC into the record, so that applying the record later
    // gives the same picture.
    const uint32_t o01 = IoReg_Read32(ADC_OFFSET_01), o2 = IoReg_Read32(ADC_OFFSET_2);
    r->offset[0] = uint16_t(field_bits(9, 0).get(o01));
    r->offset[1] = uint16_t(field_bits(25, 16).get(o01));
    r->offset[2] = uint16_t(field_bits(9, 0).get(o2));
    return finish(r);
}

uint8_t drvif_vga_autocolor(uint8_t display)
{
    if ((IoReg_Read32(kAdcMeasureControl) & kGainOnlyBit) != 0)
        return drvif_vga_autocolor_gain(display);
    return drvif_vga_autocolor_gain_offset(display);
}

namespace {

constexpr uint32_t kDumpControl = 0xb8022278;  // bits 2:0 the dump sequence
constexpr uint32_t kDumpMemoryStatus = 0xb8027208;
constexpr uint32_t kDumpSlot = 4;
constexpr uint32_t kDumpSlotBytes = 0xe00000;  // 14 MiB
// Slot 4 itself is among them, so that it can be allocated afresh for the dump.
constexpr uint32_t kDumpFreedSlots[4] = {4, 5, 7, 3};
constexpr uint32_t kDumpStepMs = 100;
constexpr int kDumpDonePolls = 50;  // 5 s
constexpr int kDumpFrames = 5;
constexpr uint32_t kMainVgipStatus = 0xb8022214;
constexpr uint32_t kFrameEvent = 1u << 26;

struct DumpWrite {
    uint32_t reg, value;
};
// Input-side set-up of the dump, written in this order.
constexpr DumpWrite kDumpSetup[] = {
    {0xb8023028, 0}, {0xb8023500, 0}, {0xb8023504, 0}, {0xb8023000, 0}, {0xb8023128, 0}, {0xb8025204, 0x300},
    {0xb8023600, 0}, {0xb8022284, 0}, {0xb8023170, 0}, {0xb8023118, 0}, {kDumpControl, 0x2a300},
};

// Each change of a sequence bit is followed by a 100 ms wait, so the order of the calls below is
// also their timing.
void dump_step(bool set, uint32_t bit)
{
    reg_set(reg_bit(kDumpControl, bit), set);
    Vl_Sleep(kDumpStepMs);
}

}  // namespace

void drvif_dump_capture(uint16_t width, uint16_t height)
{
    // Refused before a register or memory slot is touched, so the picture stays as it was.
    if (Scaler_DispGetInputInfo(SLR_INPUT_FRAMESYNC) != 0 || Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0) {
        printf("ERROR !!  framesync mode, can't dump data\n");
        return;
    }
    // One operand is widened first: 65535 by 65535 is past the range of int but fits 32 unsigned
    // bits.
    const uint32_t bytes = uint32_t(width) * height;
    if (bytes > kDumpSlotBytes) {
        printf("[dump] %ux%u does not fit the dump slot\n", unsigned(width), unsigned(height));
        return;
    }
    for (const DumpWrite& w : kDumpSetup)
        IoReg_Write32(w.reg, w.value);
    // Lets five frame events pass after the set-up before the slots are taken away.
    for (int i = 0; i < kDumpFrames; ++i)
        drv_scaler_wait_event(kMainVgipStatus, kFrameEvent);
    for (uint32_t slot : kDumpFreedSlots)
        drvif_memory_free_slot(slot);
    const uint32_t address = drvif_memory_alloc_slot(kDumpSlot, kDumpSlotBytes, 0);
    if (address == SLR_MEM_NO_ADDR) {
        printf("[dump] no memory for the dump\n");
        return;
    }
    drvif_memory_set_dump_capture(address, width, height);
    // The byte count starts at bit 4, and the write also zeroes the sequence bits 2:0. The slot
    // limit keeps the shifted count within 32 bits.
    IoReg_Write32(kDumpControl, bytes << 4);
    IoReg_Read32(kDumpMemoryStatus);
    IoReg_Read32(kDumpMemoryStatus);
    // Bit 0 goes on, bit 1 is pulsed, and only then does bit 2 start the dump.
    dump_step(true, 0);
    dump_step(false, 1);
    dump_step(true, 1);
    dump_step(false, 1);
    dump_step(true, 2);
    bool done = false;
    for (int i = 0; i < kDumpDonePolls && !done; ++i) {
        // Bit 2 reading 0 again marks the end of the dump.
        done = (IoReg_Read32(kDumpControl) & bit_mask(2)) == 0;
        if (!done)
            Vl_Sleep(kDumpStepMs);
    }
    if (!done)
        printf("[dump] the dump did not finish\n");
    // Bit 1 is pulsed once more, after a timeout as well.
    dump_step(false, 1);
    dump_step(true, 1);
    dump_step(false, 1);
}

void drvif_dump_current_frame()
{
    // Counts three bytes a pixel: 1080 lines of 1920 pixels make 3240 by 1920, or 6,220,800 bytes,
    // which fits the slot.
    drvif_dump_capture(uint16_t(3 * Scaler_DispGetInputInfo(SLR_INPUT_V_LEN)),
                       uint16_t(Scaler_DispGetInputInfo(SLR_INPUT_H_LEN)));
}

// Clears the byte count along with the sequence bits; the memory slots freed for the dump are not
// given back here.
void drvif_dump_stop() { IoReg_Write32(kDumpControl, 0); }
