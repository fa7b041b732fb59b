// Audio output control: gains and mutes of the audio block's two output paths.
//
// The main path has six channels (mask bits 0x01-0x20) in three volume
// registers, the TS path two (0x01, 0x02) in one. Every change is applied
// through the path's hardware handshake: wait until the control register's
// apply bit reads 0, write the volume register, set the apply bit.
//
// On top of the registers the layer keeps mute requesters (a channel plays
// only when no requester holds it), four volume-compensation slots per main
// channel whose sum is the gain written, and a left/right balance per path
// that attenuates one channel of the 0x01/0x02 pair and mutes it at the end
// stop.
//
// Requesters: 0 compensation slot 0 at the floor, 1 the balance end stops,
// 2 the noise gate, 3 the analogue-TV sound, 4 the platform's mute requests,
// 5 the audio firmware's mute request. Slots: 0 user volume, 1 free,
// 2 limiter, 3 noise gate.
//
// Gains are signed 1/8 dB, clamped to AUDIO_VOLUME_MIN..AUDIO_VOLUME_MAX; the
// floor doubles as "off". Results: 0, AUDIO_ERR_SLOT, AUDIO_ERR_REQUESTER, or
// AUDIO_ERR_FAIL for a hardware time-out and for a locked operation before
// Audio_AppInit created the output semaphore (or after Audio_AppDeinit).
#pragma once

#include <cstdint>

#include "audio/audio_regs.h"

constexpr int32_t AUDIO_ERR_SLOT = 0x20101;
constexpr int32_t AUDIO_ERR_REQUESTER = 0x20201;

constexpr int32_t AUDIO_VOLUME_MIN = -576;  // -72 dB
constexpr int32_t AUDIO_VOLUME_MAX = 376;   // +47 dB

constexpr int AUDIO_MUTE_REQUESTERS = 6;
constexpr int AUDIO_COMP_SLOTS = 4;

// Control word of a path: five fields F1-F5 (bits 11:10, 16:12, 19:17,
// 21:20, 31:22). The high set goes to the control register's bits 30:16 (F3,
// F4, F5) and the companion register's bits 1:0 and 8:4 (F1, F2); the low set
// to the control register's bits 14:0 (F3, F4, F5).
struct AudioCtrlWord {
    uint32_t value;
};
static_assert(sizeof(AudioCtrlWord) == 4, "control word is one word");

constexpr uint32_t AUDIO_CTRL_HIGH_START = 0x1001fc00;
constexpr uint32_t AUDIO_CTRL_LOW_START = 0x04130000;

// ---- volume and balance --------------------------------------------------------------------

// Writes one main-path channel: type 1, 2, 16 or 32 (mask bit 0x01, 0x02,
// 0x10, 0x20). Another type only marks a volume update and applies nothing.
void HwpSetVolume(uint32_t type, int32_t gain);
// Writes TS channel 1 (0x01) or 2 (0x02).
void HwpSetVolumeTS(uint32_t type, int32_t gain);
// Locked: stores the gain in the slot of the masked channels and writes their
// slot sums; slot 0 at the floor mutes them as requester 0.
int32_t Audio_SetVolumeCompensationSlot(uint32_t channelMask, int32_t gain, uint32_t slot);
int32_t Audio_SetVolumeCompensation(uint32_t channelMask, int32_t gain);  // slot 0
// Locked: the TS volume of channels 0x01 and/or 0x02 (the floor is stored,
// not written).
int32_t Audio_SetVolumeTS(uint32_t channelMask, int32_t gain);
// Balance -400..400 (1/8 dB): positive attenuates 0x01, negative 0x02; the
// end stops mute that channel as requester 1.
int32_t Audio_SetBalance(int32_t balance);
int32_t Audio_SetBalanceTS(int32_t balance);

// ---- mute ----------------------------------------------------------------------------------

// One mute update of the masked channels (bit 0 of `on`); an empty mask
// touches nothing on the main path and still shakes hands on the TS path.
int32_t set_mute(uint32_t on, uint32_t channelMask);
int32_t set_mute_ts(uint32_t on, uint32_t channelMask);
// Locked requester mute: on == 1 adds the channels to the requester's mask and
// mutes them; anything else removes them and unmutes those no requester still
// holds. The masks change even when the update times out.
int32_t Audio_SetMute(int32_t on, uint32_t channelMask, int32_t requester);
int32_t Audio_SetMuteTS(int32_t on, uint32_t channelMask, int32_t requester);
// The same for callers that hold the output semaphore.
int32_t Audio_MuteCore(int32_t on, uint32_t channelMask, int32_t requester);
int32_t Audio_MuteCoreTS(int32_t on, uint32_t channelMask, int32_t requester);
// *out = the masked channels any requester mutes. Returns 0 (AUDIO_ERR_FAIL
// for null).
int32_t Audio_GetMuteStatus(uint32_t channelMask, uint32_t* out);
int32_t Audio_GetMuteStatusTS(uint32_t channelMask, uint32_t* out);
// With selector 0: 1 when any main-path requester mutes a channel; 0 otherwise.
int32_t Audio_IsMuted(uint32_t selector);
// Main-path requester trace (on at program start).
void Audio_SetMuteTrace(uint32_t on);
// Called after each main-path requester update; does nothing.
int32_t Audio_MuteHook(uint32_t on, uint32_t channelMask, uint32_t reserved);

// ---- control words, start and stop, services -----------------------------------------------------

int32_t Audio_HwSetCtrlHigh(const AudioCtrlWord* word);
int32_t Audio_HwSetCtrlHighTS(const AudioCtrlWord* word);
// Locked: the low set, then the word is kept as the path's low word.
int32_t Audio_SetCtrlLow(const AudioCtrlWord* word);
int32_t Audio_SetCtrlLowTS(const AudioCtrlWord* word);
// Start of the layer: output semaphore, tone state cleared, control words,
// requesters, slots and balances zero, start-time enables. AUDIO_ERR_FAIL when
// the semaphore could not be created (the rest is done all the same).
int32_t Audio_AppInit();
// Destroys the output semaphore; after every user of the layer has stopped.
int32_t Audio_AppDeinit();

// The first index i in 1..120 whose gain-table entry is below `magnitude`,
// minus 1; 120 when none is.
uint32_t Audio_GainTableIndex(uint32_t magnitude);
// *out = the channel-mask table entry of the selector's lowest set bit (entry
// 32 for 0). Returns 0 (AUDIO_ERR_FAIL for null).
int32_t Audio_LookupChannelMasks(uint32_t selector, uint32_t* out);

using AudioCallbackA = int32_t (*)(int32_t, int32_t);
using AudioCallbackB = int32_t (*)(int32_t);
AudioCallbackA Audio_SetCallbackA(AudioCallbackA callback);
AudioCallbackB Audio_SetCallbackB(AudioCallbackB callback);
// AUDIO_ERR_FAIL when no callback is stored, else calls it and returns 0.
int32_t Audio_CallCallbackA(int32_t a, int32_t b);
int32_t Audio_CallCallbackB(int32_t a);
void* Audio_SetContext(void* context);
