// Decoder input path: the comb field memory, the route from a board input pin
// through the ADC front end into the decoder's selectors, DC restore, the IF
// demodulator's front end switch and the decoder's soft reset.
#include <cstdio>

#include "inputs/vdc.h"
#include "inputs/vdc/vdc_reg.h"
#include "platform/vl_system.h"

using namespace vdc;

namespace {

// Routes a chosen source to the decoder by programming the ADC front end first and the decoder's
// selectors after it. drvif_vdc_set_input_path resets the decoder, has drvif_vdc_select_path clear
// the previous route and build the new one, then applies tuning for TV or for other sources. A pin
// route runs through drvif_vdc_select_adc_channel, whose returned channel number positions the
// selector fields, and finishes with a soft reset. Channel selection collects clamp bits in
// kAdcClamp, and drvif_vdc_set_dc_restore merges them into the restore register, so it has to come
// after the route.
constexpr uint8_t kSrcTv = 1, kSrcAv = 3, kSrcSv = 4;

// ADC front end.
constexpr uint32_t kDecoderResetBit = 1u << 21;
// Decoder input selectors.
constexpr uint32_t kPins = 12;  // bits 11:0 of the per-pin fields

// Comb field memory: four buffers of 110875 units of 8 bytes.
constexpr uint32_t kBufferUnits = 110875;
// Equals the four 32-bit registers that write_unit_address fills, so each buffer's group follows
// directly after the previous one.
constexpr uint32_t kBufferStride = 0x10;

// Nonzero while the clamp bits are merged into kAdcDcRestore. It must follow the hardware, because
// drvif_vdc_set_dc_restore changes the bits only when this flag changes.
uint8_t g_dc_restore = 0;

// A unit address as four byte registers: bits 28:24, 23:16, 15:8, 7:0.
void write_unit_address(uint32_t first, uint32_t units)
{
    // Unit 0x21b11b, for example, goes out as 0x00, 0x21, 0xb1, 0x1b, highest part first.
    IoReg_Write32(first, (units >> 24) & 0x1f);
    IoReg_Write32(first + 4, (units >> 16) & 0xff);
    IoReg_Write32(first + 8, (units >> 8) & 0xff);
    IoReg_Write32(first + 12, units & 0xff);
}

// Per pin: the channel, the value of its input field, its clamp bits.
struct PinRoute {
    uint8_t channel;
    uint8_t input;
    uint16_t clamp;
};
// Indexed by pin number 0 to 8: the channel is pin % 3 and the input is pin / 3. Each clamp mask
// includes the pin's own bit.
constexpr PinRoute kRgbPins[9] = {
    {0, 0, 0x007}, {1, 0, 0x002}, {2, 0, 0x004}, {0, 1, 0x01c}, {1, 1, 0x015},
    {2, 1, 0x031}, {0, 2, 0x070}, {1, 2, 0x0e0}, {2, 2, 0x118},
};

}  // namespace

void drvif_vdc_set_memory(uint32_t phys)
{
    // Addresses are in 8-byte units, so the low three bits of phys are dropped. With phys
    // 0x1000000, buffer 0 runs from 0x200000 to 0x21b11a inclusive and buffer 1 starts at
    // 0x21b11b. The four buffers need 3,548,000 contiguous bytes.
    const uint32_t w = phys >> 3;
    printf("[VDC] Initial set addr = %x\n", w);
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t start = w + k * kBufferUnits;
        write_unit_address(kBufferStart + k * kBufferStride, start);
        write_unit_address(kBufferEnd + k * kBufferStride, start + kBufferUnits - 1);
    }
    printf("[VDC] memory set done = %x\n", w + 4 * kBufferUnits - 1);
    drvif_vdc_set_r931c_b3(1);
    drvif_vdc_set_r9018_b57(0);
    drvif_vdc_set_r94c4_b13(0);
    drvif_vdc_reset();
    drvif_vdc_set_tv_dctieh(0);
}

void drvif_vdc_set_input_path(uint8_t source, const VdcPathRecord* const* handle)
{
    drvif_vdc_reset();
    // Both handle and the record pointer it holds must be valid, as select_path reads the luma
    // pins for every source.
    drvif_vdc_select_path(source, *handle);
    if (source == kSrcTv) {
        drvif_vdc_tv_reset_reg();
        drvif_vdc_set_r903c_b45(0);
        drvif_vdc_set_r9030_9038(0, 0x88, 0x88);
        drvif_vdc_set_r916c_lo(3);
        drvif_vdc_set_r9080_9088(0, 0xb9);
    } else {
        drvif_vdc_set_r903c_b45(2);
        drvif_vdc_set_r9030_9038(0, 0xff, 0);
        drvif_vdc_set_r916c_lo(5);
        drvif_vdc_set_r9080_9088(1, 0xd0);
    }
    IoReg_Write32(kR9098, 0xbb);
}

void drvif_vdc_select_path(uint8_t source, const VdcPathRecord* record)
{
    drvif_vdc_set_vloop(7);
    drvif_vdc_set_vsync_cntl_mode(0);
    drvif_vdc_set_ctrl_op(7);
    drvif_vdc_set_ctrl_op(11);
    drvif_vdc_set_r904c_op(5);
    drvif_vdc_set_r906c_b1(1);
    if (source != kSrcTv)
        drvif_vdc_set_mode(VDC_AUTO);

    // The common path settings, none of which the calls above touch.
    update(kAdcPower, 0, 0x14f);
    // Channel selection only ORs its bits into 28:26, so a previous pin's bits have to be cleared
    // here.
    update(kAdcInput, field_mask(31, 26) | field_mask(23, 22) | field_mask(11, 10) | field_mask(7, 6) | (1u << 14),
           1u << 15);
    write(reg_field(kAdcDcRestore, 31, 28), 1);
    write(reg_field(kAdcPinField, 16, 12), 6);
    // Clamp bits only accumulate during channel selection, which lets an S-Video route gather
    // those of both pins; each new route therefore starts from zero.
    write(reg_field(kAdcClamp, 11, 0), 0);
    write(reg_field(kAdc34, 25, 16), 0x300);
    update(kIfdPathBits, 0xb, 0);
    write(reg_field(kChannelSel, 7, 0), 0xc9);
    // Marks restore as off, so that the enable call further down merges the new pins' clamp bits
    // instead of being ignored as a repeat.
    g_dc_restore = 0;

    const uint8_t luma = uint8_t(record->luma_pin), lumaGnd = uint8_t(record->luma_gnd);
    switch (source) {
    case kSrcAv:
        drvif_vdc_set_y_path(luma, lumaGnd);
        drvif_vdc_set_dc_restore(1);
        break;
    case kSrcSv:
        drvif_vdc_set_yc_path(luma, lumaGnd, uint8_t(record->chroma_pin), uint8_t(record->chroma_gnd),
                              uint8_t(record->sv_swap));
        drvif_vdc_set_dc_restore(1);
        drvif_vdc_set_ctrl_op(9);
        drvif_vdc_set_ctrl_op(10);
        break;
    case kSrcTv:
        // The IFD route selects no ADC channel: it drops bit 8 of kAdcPower, set by the common
        // settings, and sets the three kIfdPathBits bits cleared there. It also skips the soft
        // reset that drvif_vdc_set_y_path performs.
        if (record->luma_pin == VDC_PIN_IFD) {
            puts("path is ifd");
            update(kAdcPower, 1u << 8, 0);
            update(kIfdPathBits, 0, 0xb);
        } else {
            drvif_vdc_set_y_path(luma, lumaGnd);
        }
        drvif_vdc_set_r906c_b1(0);
        drvif_vdc_set_field_mode(0);
        break;
    default: break;
    }
}

uint8_t drvif_vdc_select_adc_channel(uint8_t pin, uint8_t gnd)
{
    if (pin <= 8) {
        update(kAdcPower, 0, 1u << 4);
        update(kAdcC, 0, (1u << 24) | (1u << 25));
        update(kAdc10, 0, 1u << 10);
    }
    // The eight registers are edited as local copies and written back together at the end, so this
    // order must match the values array.
    constexpr uint32_t kRegs[8] = {kAdc4, kAdcInput, kAdcDcRestore, kAdc1c, kAdcPinField, kAdcClamp, kAdc30, kAdc34};
    uint32_t r4 = IoReg_Read32(kAdc4), in = IoReg_Read32(kAdcInput), dc = IoReg_Read32(kAdcDcRestore),
             r1c = IoReg_Read32(kAdc1c), pf = IoReg_Read32(kAdcPinField), cl = IoReg_Read32(kAdcClamp),
             r30 = IoReg_Read32(kAdc30), r34 = IoReg_Read32(kAdc34);
    r4 = field_bits(26, 24).put(r4, 3);
    dc = field_bits(31, 28).put(dc, 1);
    dc = field_bits(26, 24).put(dc, 0);
    dc = field_bits(23, 20).put(dc, 1);
    dc = field_bits(18, 16).put(dc, 0);
    r1c = field_bits(23, 22).put(r1c, 3);
    pf = field_bits(19, 17).put(pf, 7);
    in = field_bits(15, 12).put(in, 0xa);  // bits 15 and 13 set, 14 and 12 clear

    // Multiplying by 0x15 puts the preset in all three two-bit input fields; the pin's own channel
    // is then overwritten. Pin 7 has preset 0 and input 2 on channel 1, leaving 0x08.
    const uint32_t preset = pin <= 2 ? 0 : pin <= 5 ? 1 : pin <= 8 ? 0 : 1;
    in = field_bits(5, 0).put(in, preset * 0x15);
    if (pin == 8)
        in = field_bits(9, 8).put(in, 0);

    uint8_t channel;
    unsigned cleared;
    uint32_t clamp;
    if (pin <= 8) {
        const PinRoute& r = kRgbPins[pin];
        channel = r.channel;
        in = field_bits(2 * channel + 1, 2 * channel).put(in, r.input);
        cleared = pin;
        clamp = r.clamp;
    } else {
        // Pins 9 and up share channel 3 and are told apart by bits 7:6. Pins 11 to 14 need a
        // second selector in bits 11:10, so pin 13 stores 2 there.
        channel = 3;
        if (pin == 10) {
            in |= 2u << 26;
            in = field_bits(7, 6).put(in, 1);
            cleared = 10;
            clamp = 0x400;
        } else if (pin >= 11 && pin <= 14) {
            in = field_bits(11, 10).put(in, pin - 11u);
            in |= 4u << 26;
            in = field_bits(7, 6).put(in, 2);
            cleared = 11;
            clamp = 0x800;
        } else {  // 9, and 15 or above
            in |= 1u << 26;
            in = field_bits(7, 6).put(in, 0);
            cleared = 9;
            clamp = 0x200;
        }
    }
    // The pin's restore bit goes off here and its clamp bits are noted. For pin 4, bit 4 is
    // cleared and 0x015 is added to the clamp; enabling DC restore later sets bits 0, 2 and 4.
    dc &= ~(1u << cleared);
    pf &= ~(1u << cleared);
    cl |= clamp & field_mask(kPins - 1, 0);

    const uint32_t g = gnd & 3u;
    switch (channel) {
    case 0:
        printf("[Set Blue channel] %x\n", pin);
        r34 = field_bits(9, 0).put(r34, 0x300);
        in = field_bits(17, 16).put(in, g);
        break;
    case 1:
        printf("[Set Green channel] %x\n", pin);
        r30 = field_bits(25, 16).put(r30, 0x300);
        in = field_bits(19, 18).put(in, g);
        break;
    case 2:
        printf("[Set Red channel] %x\n", pin);
        r30 = field_bits(9, 0).put(r30, 0x300);
        in = field_bits(21, 20).put(in, g);
        if (g == 2)
            in = field_bits(25, 24).put(in, 2);
        break;
    default:
        // Channel 3 compares the full ground code, while the input field takes just its low two
        // bits: 0x32 sets bit 20 and stores 2. An unlisted code sets all three bits.
        if (gnd == 0x31)
            pf |= 1u << 29;
        else if (gnd == 0x32)
            pf |= 1u << 20;
        else if (gnd == 0x30)
            pf |= 1u << 28;
        else
            pf |= (1u << 29) | (1u << 20) | (1u << 28);
        in = field_bits(23, 22).put(in, g);
        break;
    }
    const uint32_t values[8] = {r4, in, dc, r1c, pf, cl, r30, r34};
    for (int i = 0; i < 8; ++i)
        IoReg_Write32(kRegs[i], values[i]);
    return channel;
}

void drvif_vdc_set_input_field(uint32_t value, uint8_t channel)
{
    // Channel 0 has the top bit pair and channel 3 the bottom one. Channel 1 with value 2 writes 2
    // to bits 5:4 and adds 0x30 to the enables.
    const unsigned lo = channel == 0 ? 6 : channel == 1 ? 4 : channel == 2 ? 2 : 0;
    write(reg_field(kInputField, lo + 1, lo), value & 3u);
    update(kInputEnable, 0, 3u << lo);
}

// The routes read the ADC and selector registers after the channel selection
// and change only their own fields, so what the selection set stays.
void drvif_vdc_set_y_path(uint8_t pin, uint8_t gnd)
{
    printf("[Y_path] %x, [Y_Gnd_path] %x\n", pin, gnd);
    const uint8_t channel = drvif_vdc_select_adc_channel(pin, gnd) & 3;
    drvif_vdc_set_input_field(0, channel);
    // This field and kSwap are zeroed because a swapped S-Video route sets them to 3 and 0xf.
    write(reg_field(kAdcPower, 11, 10), 0);
    write(reg_field(kSwap, 3, 0), 0);
    write(reg_field(kChannelSel, 7, 6), channel);
    drvif_vdc_soft_reset();
}

void drvif_vdc_set_yc_path(uint8_t ypin, uint8_t ygnd, uint8_t cpin, uint8_t cgnd, uint8_t swap)
{
    printf("[Y_path] %x, [Y_Gnd_path] %x\n", ypin, ygnd);
    printf("[C_path] %x, [C_Gnd_path] %x\n", cpin, cgnd);
    const uint8_t luma = drvif_vdc_select_adc_channel(ypin, ygnd);
    const uint8_t chroma = drvif_vdc_select_adc_channel(cpin, cgnd);
    // The swapped route uses fixed selector values and ignores both returned channels, but the two
    // selection calls are still needed for their ADC setup. Unswapped, luma on 3 and chroma on 1
    // put 0xd0 in the channel selector's upper half.
    if (swap == 1) {
        puts("SV swap!!");
        IoReg_Write32(kInputField, 0xa8);
        write(reg_field(kAdcPower, 11, 10), 3);
        update(kAdcInput, field_mask(31, 29) | field_mask(7, 6), (4u << 29) | (ypin == 9 ? 0u : 1u << 6));
        write(reg_field(kAdcDcRestore, 31, 28), 3);
        write(reg_field(kSwap, 3, 0), 0xf);
        IoReg_Write32(kChannelSel, 0x15);
    } else {
        drvif_vdc_set_input_field(0, luma);
        drvif_vdc_set_input_field(2, chroma);
        update(kAdcDcRestore, field_mask(31, 28) | field_mask(23, 20), (3u << 28) | (3u << 20));
        update(kChannelSel, field_mask(7, 4), ((luma & 3u) << 6) | ((chroma & 3u) << 4));
    }
    IoReg_Write32(kInputEnable, 0xff);
    drvif_vdc_soft_reset();
}

void drvif_vdc_set_dc_restore(uint8_t on)
{
    uint32_t reg = IoReg_Read32(kAdcDcRestore);
    const uint32_t dc = reg & field_mask(kPins - 1, 0);
    const uint32_t clamp = IoReg_Read32(kAdcClamp) & field_mask(kPins - 1, 0);
    // Only a change of state alters the bits; a repeated call writes back what it read. Disabling
    // clears every current clamp bit, including any that was already set before enabling.
    if (on == 1 && g_dc_restore == 0) {
        g_dc_restore = 1;
        reg = field_bits(kPins - 1, 0).put(reg, dc | clamp);
        printf("Enable DC restore:%x, Dcrestore:%x, ClampUpDn:%x\n", dc | clamp, dc, clamp);
    } else if (on != 1 && g_dc_restore == 1) {
        g_dc_restore = 0;
        reg = field_bits(kPins - 1, 0).put(reg, dc & ~clamp);
        printf("Disable DC restore:%x, Dcrestore:%x, ClampUpDn:%x\n", dc & ~clamp, dc, clamp);
    }
    IoReg_Write32(kAdcDcRestore, reg);
}

void drvif_vdc_set_afe_path(uint32_t on)
{
    // Any value other than 1 switches the path off, and the bits in both registers move together.
    if (on == 1) {
        update(kAdcPower, 0, 1u << 9);
        update(kIfdFrontEnd, 0, (1u << 0) | (1u << 8));
    } else {
        update(kAdcPower, 1u << 9, 0);
        update(kIfdFrontEnd, (1u << 0) | (1u << 8), 0);
    }
}

void drvif_vdc_soft_reset()
{
    drvif_vdc_3d_disable();
    Vl_Sleep(2);
    // One read supplies both writes, so the reset bit ends high whatever it was before, and a
    // change made to this register by other code during the first 10-unit sleep would be lost.
    const uint32_t v = IoReg_Read32(kDecoderReset);
    IoReg_Write32(kDecoderReset, v & ~kDecoderResetBit);
    Vl_Sleep(10);
    IoReg_Write32(kDecoderReset, v | kDecoderResetBit);
    Vl_Sleep(10);
}
