// Audio output: mute requests of the requesters of the system, the TS path's
// mute and volume, and the volume compensation.
#pragma once

#include <cstdint>

// Return of a request for a requester above 6.
constexpr int AUDIO_ERR_REQUESTER = 0x20201;

// Volumes and compensation values are in 1/8 dB, clamped to this range.
constexpr int AUDIO_VOLUME_MIN = -576;
constexpr int AUDIO_VOLUME_MAX = 376;

// on = 1 adds `channelMask` to the requester's mute mask and mutes those
// channels; any other value removes it and unmutes only the channels that no
// requester 0 to 5 still mutes. Returns 0, or AUDIO_ERR_REQUESTER.
int Audio_SetMute(int on, uint32_t channelMask, int requester);
// The same rule for the TS path, with its own requester table.
int Audio_SetMuteTS(int on, uint32_t channelMask, int requester);
// Stores the clamped volume for channel 1 (mask bit 0) and channel 2 (mask
// bit 1) of the TS path. Returns 0.
int Audio_SetVolumeTS(uint32_t channelMask, int volume);
// Sets compensation entry 0 of the masked channels (clamped). Returns 0.
int Audio_SetVolumeCompensation(uint32_t channelMask, int value);

// The mute mask of requester 0 to 6 (0 for another), of the main and of the
// TS path.
uint32_t Audio_GetMuteMask(int requester);
uint32_t Audio_GetMuteMaskTS(int requester);
// The TS volume and compensation entry 0 of channel 1 or 2 (0 for another).
int Audio_GetVolumeTS(int channel);
int Audio_GetVolumeCompensation(int channel);
