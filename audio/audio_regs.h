// Register map of the audio block (0xb8006000-0xb800693c) as the audio driver
// uses it. Every audio module changes register fields with the shared field
// helper: each change is one IoReg_Read32 and one IoReg_Write32 of the named
// bits.
#pragma once

#include <cstdint>

#include "platform/io_reg.h"
#include "platform/reg_field.h"

// ---- input, peak detectors, analogue-TV output --------------------------------------------

constexpr uint32_t AUDIO_REG_GLOBAL = 0xb8006000;      // bit 24 input-0 mode, bit 25 input-1 mode
constexpr uint32_t AUDIO_REG_INPUT0 = 0xb8006150;      // input interface 0
constexpr uint32_t AUDIO_REG_INPUT1 = 0xb8006170;      // input interface 1
constexpr uint32_t AUDIO_REG_PEAK_SOURCE = 0xb80061a0;  // bits 3:0 source, bit 4 detector on
constexpr uint32_t AUDIO_REG_NR_PEAK_L = 0xb80061b0;   // noise-reduction detector
constexpr uint32_t AUDIO_REG_NR_PEAK_R = 0xb80061bc;
constexpr uint32_t AUDIO_REG_PEAK_CTRL = 0xb80061c0;   // bit 0 detector on
constexpr uint32_t AUDIO_REG_AVC_PEAK_L = 0xb80061d0;  // OptAVC detector
constexpr uint32_t AUDIO_REG_AVC_PEAK_R = 0xb80061dc;
constexpr uint32_t AUDIO_REG_ATV_OUTPUT = 0xb8006550;

// ---- post-processing: output paths, AVC, filter blocks, equaliser, tone ------------------------

constexpr uint32_t AUDIO_REG_PP_ENABLE = 0xb8006700;   // main-path companion and block enables
constexpr uint32_t AUDIO_REG_PP_CTRL = 0xb8006704;     // main-path control
constexpr uint32_t AUDIO_REG_PP_VOL01 = 0xb8006708;    // channels 0x01 (31:16) and 0x02 (15:0)
constexpr uint32_t AUDIO_REG_PP_VOL04 = 0xb800670c;    // channels 0x04 and 0x08
constexpr uint32_t AUDIO_REG_PP_VOL10 = 0xb8006710;    // channels 0x10 and 0x20
constexpr uint32_t AUDIO_REG_BLOCK672C = 0xb800672c;   // third block
constexpr uint32_t AUDIO_REG_BLOCK6730 = 0xb8006730;   // second filter block
constexpr uint32_t AUDIO_REG_BLOCK6734 = 0xb8006734;
constexpr uint32_t AUDIO_REG_AVC0 = 0xb8006738;
constexpr uint32_t AUDIO_REG_AVC1 = 0xb800673c;
constexpr uint32_t AUDIO_REG_EQ_C0_01 = 0xb8006740;    // equaliser coefficients 0xb8006740-0xb8006768
constexpr uint32_t AUDIO_REG_EQ_ENABLE = 0xb800676c;   // bits 14:9 equaliser, bits 6:0 overflow clear
constexpr uint32_t AUDIO_REG_TONE_C0 = 0xb8006770;     // bass (31:16) and treble (15:0)
constexpr uint32_t AUDIO_REG_TONE_C1 = 0xb8006778;
constexpr uint32_t AUDIO_REG_TONE_C2 = 0xb800677c;
constexpr uint32_t AUDIO_REG_TONE_ENABLE = 0xb80067ac;  // bit 7 bass, bit 8 treble
constexpr uint32_t AUDIO_REG_OVF_CLEAR = 0xb80067b0;   // bits 8:7 set by the overflow clear
constexpr uint32_t AUDIO_REG_OVF_STATUS = 0xb80067b4;  // bits 1:0 overflow flags, written back to clear
constexpr uint32_t AUDIO_REG_BLOCK67B8 = 0xb80067b8;
constexpr uint32_t AUDIO_REG_INPUT_ALT = 0xb80067bc;   // bit 29 input 0, bit 30 input 1
constexpr uint32_t AUDIO_REG_TS_CTRL = 0xb8006800;     // TS-path control
constexpr uint32_t AUDIO_REG_TS_ENABLE = 0xb8006804;   // TS-path companion
constexpr uint32_t AUDIO_REG_TS_VOL = 0xb8006808;      // TS channels 0x01 (31:16) and 0x02 (15:0)

// ---- analogue control ---------------------------------------------------------------------

constexpr uint32_t AUDIO_REG_ANALOG0 = 0xb8006904;
constexpr uint32_t AUDIO_REG_ANALOG1 = 0xb8006910;
constexpr uint32_t AUDIO_REG_ANALOG2 = 0xb8006918;

// Status word of the audio driver for a hardware time-out, a failed
// coefficient write, a null record or a driver that has not started.
constexpr int32_t AUDIO_ERR_FAIL = int32_t(0x80000000u);
