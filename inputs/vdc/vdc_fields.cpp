// The decoder core's one-field accessors: each reads or replaces one register
// field, a few map an operation code onto field values.
#include "inputs/vdc.h"
#include "inputs/vdc/vdc_reg.h"

using namespace vdc;

// These accessors keep no software copy of what they handle, so a getter goes to reg_get on each
// call and a setter goes straight to the register helpers. Several share a register and stay apart
// only by bit range, so widening one range can overwrite a neighbour's field. The setters that
// take an operation code turn it into a bit position and a value, and they differ on codes out of
// range: some fall back to rewrite, one zeroes its whole register. The input path code calls a
// number of these while it sets up memory and routes.
void drvif_vdc_set_r9014(uint8_t v) { write(reg_field(kR9014, 7, 0), v); }
// Owns only bits 7:5 of kIfdPathBits; drvif_vdc_select_path uses bits 3, 1 and 0 of the same
// register to switch the IFD route, so the two ranges must stay separate.
void drvif_vdc_set_r9018_b57(uint8_t v) { write(reg_field(kIfdPathBits, 7, 5), v); }
uint8_t drvif_vdc_get_r9018_b57() { return uint8_t(reg_get(reg_field(kIfdPathBits, 7, 5))); }
void drvif_vdc_set_r901c_b57(uint8_t v) { write(reg_field(kR901c, 7, 5), v); }
void drvif_vdc_set_r9020(uint8_t v) { write(reg_field(kR9020, 7, 0), v); }
void drvif_vdc_set_r9024(uint8_t v) { write(reg_field(kR9024, 7, 0), v); }
void drvif_vdc_set_r9028(uint8_t v) { write(reg_field(kR9028, 7, 0), v); }
void drvif_vdc_set_r902c(uint8_t v) { write(reg_field(kR902c, 7, 0), v); }

void drvif_vdc_set_r9030_9038(uint8_t a, uint8_t b, uint8_t c)
{
    write(reg_field(kR9030, 7, 0), a);
    write(reg_field(kR9034, 7, 0), b);
    write(reg_field(kR9038, 7, 0), c);
}

void drvif_vdc_set_r903c_lo(uint8_t v) { write(reg_field(kR903c, 3, 0), v); }
uint8_t drvif_vdc_get_r903c_lo() { return uint8_t(reg_get(reg_field(kR903c, 3, 0))); }
void drvif_vdc_set_r903c_b45(uint8_t v) { write(reg_field(kR903c, 5, 4), v); }
void drvif_vdc_set_r9044_b3(uint8_t v) { write(reg_field(kR9044, 3, 3), v); }

// Odd codes set a bit and even codes clear it, except 7 to 10, which store 0 to 3 in bits 5:4.
// Code 5, used by drvif_vdc_select_path, gives bit (5 - 1) / 2 = 2 and value 1. Code 0 clears the
// low byte, and codes above 14 carry no field value.
void drvif_vdc_set_r904c_op(uint32_t op)
{
    if (op == 0)
        write(reg_field(kR904c, 7, 0), 0);
    else if (op <= 6)
        // 1/2, 3/4, 5/6: set/clear bit 0, 1, 2.
        write(reg_field(kR904c, (op - 1) / 2, (op - 1) / 2), op % 2);
    else if (op <= 10)
        write(reg_field(kR904c, 5, 4), op - 7);
    else if (op <= 14)
        // 11/12 bit 6, 13/14 bit 7.
        write(reg_field(kR904c, 6 + (op - 11) / 2, 6 + (op - 11) / 2), op % 2);
    else
        rewrite(kR904c);
}

void drvif_vdc_set_r906c_b1(uint8_t v) { write(reg_field(kR906c, 1, 1), v); }
void drvif_vdc_set_r9074_b67(uint8_t v) { write(reg_field(kR9074, 7, 6), v); }
void drvif_vdc_set_r9080_b0(uint8_t v) { write(reg_field(kR9080, 0, 0), v); }

void drvif_vdc_set_r9080_9088(uint8_t bit, uint8_t byte)
{
    write(reg_field(kR9080, 0, 0), bit);
    write(reg_field(kR9088, 7, 0), byte);
}

void drvif_vdc_set_9094_low(uint8_t v) { write(reg_field(kR9094, 3, 0), v); }
uint8_t drvif_vdc_get_9094_low() { return uint8_t(reg_get(reg_field(kR9094, 3, 0))); }
void drvif_vdc_set_9094_mode(uint8_t v) { write(reg_field(kR9094, 7, 6), v); }
uint8_t drvif_vdc_get_9094_mode() { return uint8_t(reg_get(reg_field(kR9094, 7, 6))); }
void drvif_vdc_set_r90a4() { write(reg_field(kR90a4, 5, 0), 0x2c); }
void drvif_vdc_set_r9128(uint8_t v) { write(reg_field(kR9128, 7, 0), v); }

void drvif_vdc_set_r9140_9144(uint8_t a, uint8_t b)
{
    write(reg_field(kR9140, 7, 0), a);
    write(reg_field(kR9144, 7, 0), b);
}

void drvif_vdc_set_r9158_lo(uint8_t v) { write(reg_field(kR9158, 5, 0), v); }
void drvif_vdc_set_r916c_lo(uint8_t v) { write(reg_field(kR916c, 2, 0), v); }
void drvif_vdc_set_r9188(uint8_t v) { write(reg_field(kR9188, 7, 0), v); }

// Codes 1 to 16 cover bits 0 to 7 in pairs: 5 gives k = 2 and sets bit 2, 16 gives k = 7 and
// clears bit 7. Code 0 or one above 16 zeroes the full register, unlike drvif_vdc_set_r904c_op,
// where a large code goes to rewrite.
void drvif_vdc_set_r91d4_bit(uint32_t op)
{
    if (op == 0 || op > 16) {
        IoReg_Write32(kR91d4, 0);
        return;
    }
    const unsigned k = (op - 1) / 2;
    write(reg_field(kR91d4, k, k), op % 2);
}

void drvif_vdc_set_r9220_group(uint32_t v)
{
    // The three registers change as a group: 0 selects 0, 0xa0 and 0x0d, while 1 selects 1, 0xe0
    // and 0x05. Larger values choose neither set.
    if (v > 1) {
        rewrite(kR9220);
        rewrite(kR9228);
        rewrite(kR922c);
        return;
    }
    write(reg_field(kR9220, 7, 7), v);
    write(reg_field(kR9228, 7, 0), v == 0 ? 0xa0 : 0xe0);
    write(reg_field(kR922c, 7, 0), v == 0 ? 0x0d : 0x05);
}

void drvif_vdc_set_r9230(uint8_t v) { write(reg_field(kR9230, 7, 0), v); }
void drvif_vdc_set_r92a8_b3(uint8_t v) { write(reg_field(kR92a8, 3, 3), v); }
void drvif_vdc_set_r92f0_b7(uint8_t v) { write(reg_field(kR92f0, 7, 7), v); }
void drvif_vdc_set_xcc_threshold(uint8_t v) { write(reg_field(kR92f8, 3, 0), v); }
uint8_t drvif_vdc_get_xcc_threshold() { return uint8_t(reg_get(reg_field(kR92f8, 3, 0))); }
// Only bit 0 of v counts and both field bits follow it, so 1 and 3 store 3 while 2 stores 0. The
// threshold lives in bits 3:0 of the same register.
void drvif_vdc_set_xcc_enable(uint8_t v) { write(reg_field(kR92f8, 5, 4), (v & 1) != 0 ? 3 : 0); }
void drvif_vdc_set_r931c_b3(uint8_t v) { write(reg_field(kR931c, 3, 3), v); }
uint8_t drvif_vdc_get_r933c_lo() { return uint8_t(reg_get(reg_field(kR933c, 2, 0))); }
void drvif_vdc_clear_fifo_status() { update(kFifoStatus, 0, 0x3); }
void drvif_vdc_set_r939c_b7(uint8_t v) { write(reg_field(kR939c, 7, 7), v); }
void drvif_vdc_set_r9470(uint8_t v) { write(reg_field(kR9470, 7, 0), v); }
void drvif_vdc_set_r94c4_b13(uint8_t v) { write(reg_field(kR94c4, 3, 1), v); }
uint8_t drvif_vdc_get_r94c4_b13() { return uint8_t(reg_get(reg_field(kR94c4, 3, 1))); }
void drvif_vdc_set_r94cc_b7(uint8_t v) { write(reg_field(kR94cc, 7, 7), v); }
uint8_t drvif_vdc_get_r94cc_b7() { return uint8_t(reg_get(reg_field(kR94cc, 7, 7))); }
void drvif_vdc_set_r94d4_b7(uint8_t v) { write(reg_field(kR94d4, 7, 7), v); }

// Mode 4 is the one case that leaves bit 3 clear, storing 3 in bits 3:1. Other modes store 4 plus
// their low two bits: mode 2 gives 0xc, which is 6 in the field, and mode 5 gives the same result
// as mode 1.
void drvif_vdc_set_r9510_b13(uint8_t mode)
{
    if (mode == 4)
        update(kR9510, 0xe, 0x6);
    else
        update(kR9510, 0xe, ((mode & 3u) << 1) | 0x8u);
}

uint8_t drvif_vdc_get_r9510_b45() { return uint8_t(reg_get(reg_field(kR9510, 5, 4))); }
void drvif_vdc_set_r9654_b6(uint8_t v) { write(reg_field(kR9654, 6, 6), v); }

void drvif_vdc_set_r9670_b57(uint32_t op)
{
    // Codes 1 to 4 count down from 7 to 4, so field values 1 to 3 can't be reached from here.
    static constexpr uint8_t kValues[5] = {0, 7, 6, 5, 4};
    if (op < 5)
        write(reg_field(kR9670, 7, 5), kValues[op]);
    else
        rewrite(kR9670);
}

void drvif_vdc_set_r9684_lo(uint8_t v) { write(reg_field(kR9684, 5, 0), v); }
void drvif_vdc_set_r9688_lo(uint8_t v) { write(reg_field(kR9688, 3, 0), v); }
uint8_t drvif_vdc_get_r9890_b5() { return uint8_t(reg_get(reg_field(kR9890, 5, 5))); }
void drvif_vdc_set_r99cc_b7(uint8_t v) { write(reg_field(kR99cc, 7, 7), v); }
void drvif_vdc_set_r9a2c_b01(uint8_t v) { write(reg_field(kR9a2c, 1, 0), v); }
void drvif_vdc_set_r9a2c_b45(uint8_t v) { write(reg_field(kR9a2c, 5, 4), v); }
void drvif_vdc_set_r9a2c_b6(uint8_t v) { write(reg_field(kR9a2c, 6, 6), v); }

uint16_t drvif_vdc_get_sync_level() { return uint16_t(reg_get(reg_field(kSyncLevel, 11, 0))); }
uint16_t drvif_vdc_get_blank_level() { return uint16_t(reg_get(reg_field(kBlankLevel, 11, 0))); }
uint16_t drvif_vdc_get_vline1() { return uint16_t(reg_get(reg_field(kVLine1, 9, 0))); }
uint16_t drvif_vdc_get_vline2() { return uint16_t(reg_get(reg_field(kVLine2, 9, 0))); }
uint32_t drvif_vdc_get_hdto() { return reg_get(reg_field(kHdto, 29, 0)); }
uint32_t drvif_vdc_get_cdto() { return reg_get(reg_field(kCdto, 29, 0)); }
uint32_t drvif_vdc_get_dgain() { return reg_get(reg_field(kDgain, 11, 0)); }
uint32_t drvif_vdc_get_cgain() { return reg_get(reg_field(kCgain, 13, 0)); }
uint8_t drvif_vdc_get_burst_mag() { return uint8_t(reg_get(reg_field(kBurstMagnitude, 7, 0))); }
