// Decoder input path: the comb field memory, the route from a board input pin
// through the ADC front end into the decoder's selectors, DC restore, the IF
// demodulator's front end switch and the decoder's soft reset.
#include <cstdio>

#include "inputs/vdc.h"
#include "inputs/vdc/vdc_reg.h"
#include "platform/vl_system.h"

using namespace vdc;

namespace {

constexpr uint8_t kSrcTv = 1, kSrcAv = 3, kSrcSv = 4;

// ADC front end.
constexpr uint32_t kAdc0 = 0xb8020000, kAdc4 = 0xb8020004, kAdcInput = 0xb8020008, kAdcC = 0xb802000c;
constexpr uint32_t kAdc10 = 0xb8020010, kAdcDcRestore = 0xb8020018, kAdc1c = 0xb802001c;
constexpr uint32_t kAdcPinField = 0xb8020020, kAdcClamp = 0xb8020024, kAdc30 = 0xb8020030, kAdc34 = 0xb8020034;
constexpr uint32_t kIfdFrontEnd = 0xb8033010;
constexpr uint32_t kDecoderReset = 0xb8000104, kDecoderResetBit = 1u << 21;
// Decoder input selectors.
constexpr uint32_t kSwap = 0xb8019304, kChannelSel = 0xb8019308, kInputField = 0xb801930c,
                   kInputEnable = 0xb8019310;
constexpr uint32_t kIfdPathBits = 0xb8019018;
constexpr uint32_t kPins = 12;  // bits 11:0 of the per-pin fields

// Comb field memory: four buffers of 110875 units of 8 bytes.
constexpr uint32_t kBufferUnits = 110875;
constexpr uint32_t kBufferStart = 0xb80197e0, kBufferEnd = 0xb8019820, kBufferStride = 0x10;

uint8_t g_dc_restore = 0;

void put(uint32_t& r, unsigned hi, unsigned lo, uint32_t x) { r = (r & ~mask(hi, lo)) | ((x << lo) & mask(hi, lo)); }

// A unit address as four byte registers: bits 28:24, 23:16, 15:8, 7:0.
void write_unit_address(uint32_t first, uint32_t units)
{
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
constexpr PinRoute kRgbPins[9] = {
    {0, 0, 0x007}, {1, 0, 0x002}, {2, 0, 0x004}, {0, 1, 0x01c}, {1, 1, 0x015},
    {2, 1, 0x031}, {0, 2, 0x070}, {1, 2, 0x0e0}, {2, 2, 0x118},
};

}  // namespace

void drvif_vdc_set_memory(uint32_t phys)
{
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
    IoReg_Write32(0xb8019098, 0xbb);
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
    set_bits(kAdc0, 0x14f);
    update(kAdcInput, mask(31, 26) | mask(23, 22) | mask(11, 10) | mask(7, 6) | (1u << 14), 1u << 15);
    set_field(kAdcDcRestore, 31, 28, 1);
    set_field(kAdcPinField, 16, 12, 6);
    set_field(kAdcClamp, 11, 0, 0);
    set_field(kAdc34, 25, 16, 0x300);
    clear_bits(kIfdPathBits, 0xb);
    set_field(kChannelSel, 7, 0, 0xc9);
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
        if (record->luma_pin == VDC_PIN_IFD) {
            puts("path is ifd");
            clear_bits(kAdc0, 1u << 8);
            set_bits(kIfdPathBits, 0xb);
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
        set_bits(kAdc0, 1u << 4);
        set_bits(kAdcC, (1u << 24) | (1u << 25));
        set_bits(kAdc10, 1u << 10);
    }
    constexpr uint32_t kRegs[8] = {kAdc4, kAdcInput, kAdcDcRestore, kAdc1c, kAdcPinField, kAdcClamp, kAdc30, kAdc34};
    uint32_t r4 = IoReg_Read32(kAdc4), in = IoReg_Read32(kAdcInput), dc = IoReg_Read32(kAdcDcRestore),
             r1c = IoReg_Read32(kAdc1c), pf = IoReg_Read32(kAdcPinField), cl = IoReg_Read32(kAdcClamp),
             r30 = IoReg_Read32(kAdc30), r34 = IoReg_Read32(kAdc34);
    put(r4, 26, 24, 3);
    put(dc, 31, 28, 1);
    put(dc, 26, 24, 0);
    put(dc, 23, 20, 1);
    put(dc, 18, 16, 0);
    put(r1c, 23, 22, 3);
    put(pf, 19, 17, 7);
    put(in, 15, 12, 0xa);  // bits 15 and 13 set, 14 and 12 clear

    const uint32_t preset = pin <= 2 ? 0 : pin <= 5 ? 1 : pin <= 8 ? 0 : 1;
    put(in, 5, 0, preset * 0x15);
    if (pin == 8)
        put(in, 9, 8, 0);

    uint8_t channel;
    unsigned cleared;
    uint32_t clamp;
    if (pin <= 8) {
        const PinRoute& r = kRgbPins[pin];
        channel = r.channel;
        put(in, 2 * channel + 1, 2 * channel, r.input);
        cleared = pin;
        clamp = r.clamp;
    } else {
        channel = 3;
        if (pin == 10) {
            in |= 2u << 26;
            put(in, 7, 6, 1);
            cleared = 10;
            clamp = 0x400;
        } else if (pin >= 11 && pin <= 14) {
            put(in, 11, 10, pin - 11u);
            in |= 4u << 26;
            put(in, 7, 6, 2);
            cleared = 11;
            clamp = 0x800;
        } else {  // 9, and 15 or above
            in |= 1u << 26;
            put(in, 7, 6, 0);
            cleared = 9;
            clamp = 0x200;
        }
    }
    dc &= ~(1u << cleared);
    pf &= ~(1u << cleared);
    cl |= clamp & mask(kPins - 1, 0);

    const uint32_t g = gnd & 3u;
    switch (channel) {
    case 0:
        printf("[Set Blue channel] %x\n", pin);
        put(r34, 9, 0, 0x300);
        put(in, 17, 16, g);
        break;
    case 1:
        printf("[Set Green channel] %x\n", pin);
        put(r30, 25, 16, 0x300);
        put(in, 19, 18, g);
        break;
    case 2:
        printf("[Set Red channel] %x\n", pin);
        put(r30, 9, 0, 0x300);
        put(in, 21, 20, g);
        if (g == 2)
            put(in, 25, 24, 2);
        break;
    default:
        if (gnd == 0x31)
            pf |= 1u << 29;
        else if (gnd == 0x32)
            pf |= 1u << 20;
        else if (gnd == 0x30)
            pf |= 1u << 28;
        else
            pf |= (1u << 29) | (1u << 20) | (1u << 28);
        put(in, 23, 22, g);
        break;
    }
    const uint32_t values[8] = {r4, in, dc, r1c, pf, cl, r30, r34};
    for (int i = 0; i < 8; ++i)
        IoReg_Write32(kRegs[i], values[i]);
    return channel;
}

void drvif_vdc_set_input_field(uint32_t value, uint8_t channel)
{
    const unsigned lo = channel == 0 ? 6 : channel == 1 ? 4 : channel == 2 ? 2 : 0;
    set_field(kInputField, lo + 1, lo, value & 3u);
    set_bits(kInputEnable, 3u << lo);
}

// The routes read the ADC and selector registers after the channel selection
// and change only their own fields, so what the selection set stays.
void drvif_vdc_set_y_path(uint8_t pin, uint8_t gnd)
{
    printf("[Y_path] %x, [Y_Gnd_path] %x\n", pin, gnd);
    const uint8_t channel = drvif_vdc_select_adc_channel(pin, gnd) & 3;
    drvif_vdc_set_input_field(0, channel);
    set_field(kAdc0, 11, 10, 0);
    set_field(kSwap, 3, 0, 0);
    set_field(kChannelSel, 7, 6, channel);
    drvif_vdc_soft_reset();
}

void drvif_vdc_set_yc_path(uint8_t ypin, uint8_t ygnd, uint8_t cpin, uint8_t cgnd, uint8_t swap)
{
    printf("[Y_path] %x, [Y_Gnd_path] %x\n", ypin, ygnd);
    printf("[C_path] %x, [C_Gnd_path] %x\n", cpin, cgnd);
    const uint8_t luma = drvif_vdc_select_adc_channel(ypin, ygnd);
    const uint8_t chroma = drvif_vdc_select_adc_channel(cpin, cgnd);
    if (swap == 1) {
        puts("SV swap!!");
        IoReg_Write32(kInputField, 0xa8);
        set_field(kAdc0, 11, 10, 3);
        update(kAdcInput, mask(31, 29) | mask(7, 6), (4u << 29) | (ypin == 9 ? 0u : 1u << 6));
        set_field(kAdcDcRestore, 31, 28, 3);
        set_field(kSwap, 3, 0, 0xf);
        IoReg_Write32(kChannelSel, 0x15);
    } else {
        drvif_vdc_set_input_field(0, luma);
        drvif_vdc_set_input_field(2, chroma);
        update(kAdcDcRestore, mask(31, 28) | mask(23, 20), (3u << 28) | (3u << 20));
        update(kChannelSel, mask(7, 4), ((luma & 3u) << 6) | ((chroma & 3u) << 4));
    }
    IoReg_Write32(kInputEnable, 0xff);
    drvif_vdc_soft_reset();
}

void drvif_vdc_set_dc_restore(uint8_t on)
{
    uint32_t reg = IoReg_Read32(kAdcDcRestore);
    const uint32_t dc = reg & mask(kPins - 1, 0);
    const uint32_t clamp = IoReg_Read32(kAdcClamp) & mask(kPins - 1, 0);
    if (on == 1 && g_dc_restore == 0) {
        g_dc_restore = 1;
        put(reg, kPins - 1, 0, dc | clamp);
        printf("Enable DC restore:%x, Dcrestore:%x, ClampUpDn:%x\n", dc | clamp, dc, clamp);
    } else if (on != 1 && g_dc_restore == 1) {
        g_dc_restore = 0;
        put(reg, kPins - 1, 0, dc & ~clamp);
        printf("Disable DC restore:%x, Dcrestore:%x, ClampUpDn:%x\n", dc & ~clamp, dc, clamp);
    }
    IoReg_Write32(kAdcDcRestore, reg);
}

void drvif_vdc_set_afe_path(uint32_t on)
{
    if (on == 1) {
        set_bits(kAdc0, 1u << 9);
        set_bits(kIfdFrontEnd, (1u << 0) | (1u << 8));
    } else {
        clear_bits(kAdc0, 1u << 9);
        clear_bits(kIfdFrontEnd, (1u << 0) | (1u << 8));
    }
}

void drvif_vdc_soft_reset()
{
    drvif_vdc_3d_disable();
    Vl_Sleep(2);
    const uint32_t v = IoReg_Read32(kDecoderReset);
    IoReg_Write32(kDecoderReset, v & ~kDecoderResetBit);
    Vl_Sleep(10);
    IoReg_Write32(kDecoderReset, v | kDecoderResetBit);
    Vl_Sleep(10);
}
