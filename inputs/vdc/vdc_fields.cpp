// The decoder core's one-field accessors: each reads or replaces one register
// field, a few map an operation code onto field values.
#include "inputs/vdc.h"
#include "inputs/vdc/vdc_reg.h"

using namespace vdc;

void drvif_vdc_set_r9014(uint8_t v) { set_field(0xb8019014, 7, 0, v); }
void drvif_vdc_set_r9018_b57(uint8_t v) { set_field(0xb8019018, 7, 5, v); }
uint8_t drvif_vdc_get_r9018_b57() { return uint8_t(field(0xb8019018, 7, 5)); }
void drvif_vdc_set_r901c_b57(uint8_t v) { set_field(0xb801901c, 7, 5, v); }
void drvif_vdc_set_r9020(uint8_t v) { set_field(0xb8019020, 7, 0, v); }
void drvif_vdc_set_r9024(uint8_t v) { set_field(0xb8019024, 7, 0, v); }
void drvif_vdc_set_r9028(uint8_t v) { set_field(0xb8019028, 7, 0, v); }
void drvif_vdc_set_r902c(uint8_t v) { set_field(0xb801902c, 7, 0, v); }

void drvif_vdc_set_r9030_9038(uint8_t a, uint8_t b, uint8_t c)
{
    set_field(0xb8019030, 7, 0, a);
    set_field(0xb8019034, 7, 0, b);
    set_field(0xb8019038, 7, 0, c);
}

void drvif_vdc_set_r903c_lo(uint8_t v) { set_field(0xb801903c, 3, 0, v); }
uint8_t drvif_vdc_get_r903c_lo() { return uint8_t(field(0xb801903c, 3, 0)); }
void drvif_vdc_set_r903c_b45(uint8_t v) { set_field(0xb801903c, 5, 4, v); }
void drvif_vdc_set_r9044_b3(uint8_t v) { set_field(0xb8019044, 3, 3, v); }

void drvif_vdc_set_r904c_op(uint32_t op)
{
    constexpr uint32_t kReg = 0xb801904c;
    if (op == 0)
        set_field(kReg, 7, 0, 0);
    else if (op <= 6)
        // 1/2, 3/4, 5/6: set/clear bit 0, 1, 2.
        set_field(kReg, (op - 1) / 2, (op - 1) / 2, op % 2);
    else if (op <= 10)
        set_field(kReg, 5, 4, op - 7);
    else if (op <= 14)
        // 11/12 bit 6, 13/14 bit 7.
        set_field(kReg, 6 + (op - 11) / 2, 6 + (op - 11) / 2, op % 2);
    else
        rewrite(kReg);
}

void drvif_vdc_set_r906c_b1(uint8_t v) { set_field(0xb801906c, 1, 1, v); }
void drvif_vdc_set_r9074_b67(uint8_t v) { set_field(0xb8019074, 7, 6, v); }
void drvif_vdc_set_r9080_b0(uint8_t v) { set_field(0xb8019080, 0, 0, v); }

void drvif_vdc_set_r9080_9088(uint8_t bit, uint8_t byte)
{
    set_field(0xb8019080, 0, 0, bit);
    set_field(0xb8019088, 7, 0, byte);
}

void drvif_vdc_set_9094_low(uint8_t v) { set_field(0xb8019094, 3, 0, v); }
uint8_t drvif_vdc_get_9094_low() { return uint8_t(field(0xb8019094, 3, 0)); }
void drvif_vdc_set_9094_mode(uint8_t v) { set_field(0xb8019094, 7, 6, v); }
uint8_t drvif_vdc_get_9094_mode() { return uint8_t(field(0xb8019094, 7, 6)); }
void drvif_vdc_set_r90a4() { set_field(0xb80190a4, 5, 0, 0x2c); }
void drvif_vdc_set_r9128(uint8_t v) { set_field(0xb8019128, 7, 0, v); }

void drvif_vdc_set_r9140_9144(uint8_t a, uint8_t b)
{
    set_field(0xb8019140, 7, 0, a);
    set_field(0xb8019144, 7, 0, b);
}

void drvif_vdc_set_r9158_lo(uint8_t v) { set_field(0xb8019158, 5, 0, v); }
void drvif_vdc_set_r916c_lo(uint8_t v) { set_field(0xb801916c, 2, 0, v); }
void drvif_vdc_set_r9188(uint8_t v) { set_field(0xb8019188, 7, 0, v); }

void drvif_vdc_set_r91d4_bit(uint32_t op)
{
    constexpr uint32_t kReg = 0xb80191d4;
    if (op == 0 || op > 16) {
        IoReg_Write32(kReg, 0);
        return;
    }
    const unsigned k = (op - 1) / 2;
    set_field(kReg, k, k, op % 2);
}

void drvif_vdc_set_r9220_group(uint32_t v)
{
    constexpr uint32_t kA = 0xb8019220, kB = 0xb8019228, kC = 0xb801922c;
    if (v > 1) {
        rewrite(kA);
        rewrite(kB);
        rewrite(kC);
        return;
    }
    set_field(kA, 7, 7, v);
    set_field(kB, 7, 0, v == 0 ? 0xa0 : 0xe0);
    set_field(kC, 7, 0, v == 0 ? 0x0d : 0x05);
}

void drvif_vdc_set_r9230(uint8_t v) { set_field(0xb8019230, 7, 0, v); }
void drvif_vdc_set_r92a8_b3(uint8_t v) { set_field(0xb80192a8, 3, 3, v); }
void drvif_vdc_set_r92f0_b7(uint8_t v) { set_field(0xb80192f0, 7, 7, v); }
void drvif_vdc_set_xcc_threshold(uint8_t v) { set_field(0xb80192f8, 3, 0, v); }
uint8_t drvif_vdc_get_xcc_threshold() { return uint8_t(field(0xb80192f8, 3, 0)); }
void drvif_vdc_set_xcc_enable(uint8_t v) { set_field(0xb80192f8, 5, 4, (v & 1) != 0 ? 3 : 0); }
void drvif_vdc_set_r931c_b3(uint8_t v) { set_field(0xb801931c, 3, 3, v); }
uint8_t drvif_vdc_get_r933c_lo() { return uint8_t(field(0xb801933c, 2, 0)); }
void drvif_vdc_clear_fifo_status() { set_bits(kFifoStatus, 0x3); }
void drvif_vdc_set_r939c_b7(uint8_t v) { set_field(0xb801939c, 7, 7, v); }
void drvif_vdc_set_r9470(uint8_t v) { set_field(0xb8019470, 7, 0, v); }
void drvif_vdc_set_r94c4_b13(uint8_t v) { set_field(0xb80194c4, 3, 1, v); }
uint8_t drvif_vdc_get_r94c4_b13() { return uint8_t(field(0xb80194c4, 3, 1)); }
void drvif_vdc_set_r94cc_b7(uint8_t v) { set_field(0xb80194cc, 7, 7, v); }
uint8_t drvif_vdc_get_r94cc_b7() { return uint8_t(field(0xb80194cc, 7, 7)); }
void drvif_vdc_set_r94d4_b7(uint8_t v) { set_field(0xb80194d4, 7, 7, v); }

void drvif_vdc_set_r9510_b13(uint8_t mode)
{
    if (mode == 4)
        update(0xb8019510, 0xe, 0x6);
    else
        update(0xb8019510, 0xe, ((mode & 3u) << 1) | 0x8u);
}

uint8_t drvif_vdc_get_r9510_b45() { return uint8_t(field(0xb8019510, 5, 4)); }
void drvif_vdc_set_r9654_b6(uint8_t v) { set_field(0xb8019654, 6, 6, v); }

void drvif_vdc_set_r9670_b57(uint32_t op)
{
    static constexpr uint8_t kValues[5] = {0, 7, 6, 5, 4};
    if (op < 5)
        set_field(0xb8019670, 7, 5, kValues[op]);
    else
        rewrite(0xb8019670);
}

void drvif_vdc_set_r9684_lo(uint8_t v) { set_field(0xb8019684, 5, 0, v); }
void drvif_vdc_set_r9688_lo(uint8_t v) { set_field(0xb8019688, 3, 0, v); }
uint8_t drvif_vdc_get_r9890_b5() { return uint8_t(field(0xb8019890, 5, 5)); }
void drvif_vdc_set_r99cc_b7(uint8_t v) { set_field(0xb80199cc, 7, 7, v); }
void drvif_vdc_set_r9a2c_b01(uint8_t v) { set_field(0xb8019a2c, 1, 0, v); }
void drvif_vdc_set_r9a2c_b45(uint8_t v) { set_field(0xb8019a2c, 5, 4, v); }
void drvif_vdc_set_r9a2c_b6(uint8_t v) { set_field(0xb8019a2c, 6, 6, v); }

uint16_t drvif_vdc_get_sync_level() { return uint16_t(field(0xb8019460, 11, 0)); }
uint16_t drvif_vdc_get_blank_level() { return uint16_t(field(0xb801945c, 11, 0)); }
uint16_t drvif_vdc_get_vline1() { return uint16_t(field(0xb80193cc, 9, 0)); }
uint16_t drvif_vdc_get_vline2() { return uint16_t(field(0xb80193d0, 9, 0)); }
uint32_t drvif_vdc_get_hdto() { return field(0xb8019240, 29, 0); }
uint32_t drvif_vdc_get_cdto() { return field(0xb8019244, 29, 0); }
uint32_t drvif_vdc_get_dgain() { return field(0xb8019248, 11, 0); }
uint32_t drvif_vdc_get_cgain() { return field(0xb8019250, 13, 0); }
uint8_t drvif_vdc_get_burst_mag() { return uint8_t(field(0xb801923c, 7, 0)); }
