// The VGIP (video input processor) register block of each capture channel,
// shared by the modules that program the capture.
#pragma once

#include <cstdint>

#include "platform/reg_field.h"

struct VgipRegs {
    uint32_t control;  // bit 31 enable, 30:28 source, 25 capture, 24, 18, 16, 11, 8, 6:3, 1 measure mode, 0 run
    uint32_t status;   // bit 26 input V-sync event, 25:24 status flags (write-1-to-clear), 14:12
    uint32_t hWindow;  // bits 28:16 capture H start, 12:0 H width
    uint32_t vWindow;  // bits 27:16 capture V start, 11:0 V length
    uint32_t delay;    // bits 28:16 IHS delay, 11:0 IVS delay
};
constexpr VgipRegs kVgip[2] = {
    {0xb8022210, 0xb8022214, 0xb8022218, 0xb802221c, 0xb8022220},
    {0xb8022244, 0xb8022248, 0xb802224c, 0xb8022250, 0xb8022254},
};
// The block of a capture channel (SLR_CH1 0, any other value SLR_CH2).
inline const VgipRegs& vgip_channel(uint32_t channel) { return kVgip[channel == 0 ? 0 : 1]; }

// The right-view capture window of the main channel (3D pictures), laid out
// as the active H and V windows.
constexpr uint32_t kVgipRightHWindow = 0xb80222a0;
constexpr uint32_t kVgipRightVWindow = 0xb80222a4;

// Control.
constexpr BitField<> kVgipEnableBit = field_bit(31);
constexpr BitField<> kVgipSourceField = field_bits(30, 28);
constexpr BitField<> kVgipCaptureBit = field_bit(25);
constexpr BitField<> kVgipBit24Field = field_bit(24);
constexpr BitField<> kVgipBit11Field = field_bit(11);
constexpr BitField<> kVgipMeasureMode = field_bit(1);
constexpr uint32_t kVgipEnable = kVgipEnableBit.mask();
constexpr uint32_t kVgipSourceShift = kVgipSourceField.lo();
constexpr uint32_t kVgipSource = kVgipSourceField.mask();
constexpr uint32_t kVgipCapture = kVgipCaptureBit.mask();
constexpr uint32_t kVgipBit24 = kVgipBit24Field.mask();
constexpr uint32_t kVgipBit18 = bit_mask(18);
constexpr uint32_t kVgipBit16 = bit_mask(16);
constexpr uint32_t kVgipBit11 = kVgipBit11Field.mask();
constexpr uint32_t kVgipBit8 = bit_mask(8);
constexpr uint32_t kVgipBit6 = bit_mask(6);
constexpr uint32_t kVgipBit5 = bit_mask(5);
constexpr uint32_t kVgipBit4 = bit_mask(4);
constexpr uint32_t kVgipBit3 = bit_mask(3);
constexpr uint32_t kVgipBit1 = kVgipMeasureMode.mask();  // measure mode
constexpr uint32_t kVgipRun = bit_mask(0);

// Status.
constexpr uint32_t kVgipVsyncEvent = 1u << 26;
constexpr uint32_t kVgipStatusFlags = 0x3000000;  // bits 25:24, cleared only on purpose
constexpr uint32_t kVgipStatusBits14_12 = 0x7000;

// Windows and delays.
constexpr BitField<> kVgipHStart = field_bits(28, 16), kVgipHWidth = field_bits(12, 0);
constexpr BitField<> kVgipVStart = field_bits(27, 16), kVgipVLength = field_bits(11, 0);
constexpr BitField<> kVgipIhsDelay = field_bits(28, 16), kVgipIvsDelay = field_bits(11, 0);
constexpr uint32_t kHStartShift = kVgipHStart.lo();
constexpr uint32_t kHStartField = kVgipHStart.mask();
constexpr uint32_t kHWidthField = kVgipHWidth.mask();
constexpr uint32_t kVStartShift = kVgipVStart.lo();
constexpr uint32_t kVStartField = kVgipVStart.mask();
constexpr uint32_t kVLengthField = kVgipVLength.mask();
constexpr uint32_t kIhsShift = kVgipIhsDelay.lo();
constexpr uint32_t kIhsField = kVgipIhsDelay.mask();
constexpr uint32_t kIvsField = kVgipIvsDelay.mask();
