// The VGIP (video input processor) register block of each capture channel,
// shared by the modules that program the capture.
#pragma once

#include <cstdint>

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
constexpr uint32_t kVgipEnable = 1u << 31;
constexpr uint32_t kVgipSourceShift = 28;
constexpr uint32_t kVgipSource = 7u << kVgipSourceShift;
constexpr uint32_t kVgipCapture = 1u << 25;
constexpr uint32_t kVgipBit24 = 1u << 24;
constexpr uint32_t kVgipBit18 = 1u << 18;
constexpr uint32_t kVgipBit16 = 1u << 16;
constexpr uint32_t kVgipBit11 = 1u << 11;
constexpr uint32_t kVgipBit8 = 1u << 8;
constexpr uint32_t kVgipBit6 = 1u << 6;
constexpr uint32_t kVgipBit5 = 1u << 5;
constexpr uint32_t kVgipBit4 = 1u << 4;
constexpr uint32_t kVgipBit3 = 1u << 3;
constexpr uint32_t kVgipBit1 = 1u << 1;  // measure mode
constexpr uint32_t kVgipRun = 1u << 0;

// Status.
constexpr uint32_t kVgipVsyncEvent = 1u << 26;
constexpr uint32_t kVgipStatusFlags = 0x3000000;  // bits 25:24, cleared only on purpose
constexpr uint32_t kVgipStatusBits14_12 = 0x7000;

// Windows and delays.
constexpr uint32_t kHStartShift = 16;
constexpr uint32_t kHStartField = 0x1fffu << kHStartShift;  // bits 28:16
constexpr uint32_t kHWidthField = 0x1fff;                   // bits 12:0
constexpr uint32_t kVStartShift = 16;
constexpr uint32_t kVStartField = 0xfffu << kVStartShift;   // bits 27:16
constexpr uint32_t kVLengthField = 0xfff;                   // bits 11:0
constexpr uint32_t kIhsShift = 16;
constexpr uint32_t kIhsField = 0x1fffu << kIhsShift;        // bits 28:16
constexpr uint32_t kIvsField = 0xfffu;                      // bits 11:0
