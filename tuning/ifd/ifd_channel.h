// IF demodulator channel set-up and scan: the tuner tuned to a channel, the
// demodulator programmed for its video standard from the active block, and
// the AGC task restarted.
#pragma once

#include <cstdint>

#include "tuning/ifd/ifd_regs.h"

// Argument record of the channel entry points.
struct IFD_CHANNEL_PARAM {
    uint8_t standard;    // video standard code 16-55 (24: automatic detection at the callers)
    uint8_t sub_mode;    // for standard 16, 0 selects its own set-up
    uint32_t frequency;  // Hz; the tuner takes frequency / 100
    uint32_t scan_flag;  // 1: the tuner module's channelFlag 1, else 0
};

// 1 while the scan runs its standard set-up.
extern uint8_t g_ifd_scanning;

constexpr int IFD_GROUP_DELAY_ENTRIES = 15;
extern const int16_t ifd_group_delay_table[IFD_GROUP_DELAY_ENTRIES][IFD_GROUP_DELAY_TAPS];

// Register bit 4 of 0xb803248c is held while a set-channel moves the tuner.
void drvif_ifd_set_setchannel(const IFD_CHANNEL_PARAM* p);
void drvif_ifd_set_scanchannel(const IFD_CHANNEL_PARAM* p);
void drvif_ifd_set_automode(const IFD_CHANNEL_PARAM* p);
void drvif_ifd_set_finetune(uint32_t hz);
// 1 when 0xb80325c0 reads the same before and after the write.
uint8_t drvif_ifd_set_audio_bp(uint8_t standard);
// Equalisers for the sound group (0 D/K, 1 I, 2 B/G, 3 M/N, 4 L, 5 other)
// of the current standard.
void drvif_ifd_group_delay_mode(int group);
void drvif_ifd_set_band_agc();
void drvif_ifd_set_tracking(uint8_t on);
// Positive modulation (standards 39 and 55) presets the clamp with 0x100,
// else 0x3a00.
void drvif_ifd_clamp_preset(uint8_t positive);
// The 20-bit NCO word of an IF in 100 Hz units, against the 54 MHz sampling
// clock; an IF above 27 MHz is folded to 54 MHz - IF.
uint32_t drvif_ifd_if_to_nco(uint32_t ifFreq);
// 0 loads entry 0 switched off; another index its entry switched on. Indexes
// above 14 are refused.
void drvif_ifd_load_group_delay_sel(uint8_t index);

void drvif_ifd_setup_std31();
void drvif_ifd_setup_std55();
void drvif_ifd_setup_std39();
void drvif_ifd_setup_default();
void drvif_ifd_setup_std16_sub0();
void drvif_ifd_setup_std16();
