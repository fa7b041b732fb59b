// Audio output: mute requests of the requesters of the system.
#pragma once

#include <cstdint>

// Return of a request for a requester above 6.
constexpr int AUDIO_ERR_REQUESTER = 0x20201;

// on = 1 adds `channelMask` to the requester's mute mask and mutes those
// channels; any other value removes it and unmutes only the channels that no
// requester 0 to 5 still mutes. Returns 0, or AUDIO_ERR_REQUESTER.
int Audio_SetMute(int on, uint32_t channelMask, int requester);
// The mute mask of requester 0 to 6 (0 for another).
uint32_t Audio_GetMuteMask(int requester);
