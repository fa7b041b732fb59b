// Start state of the audio output: mute, volume and compensation requests
// are kept per requester and channel; no channel hardware is driven yet.
#include <cstdio>
#include <mutex>

#include "audio/audio_out.h"

namespace {

constexpr int kRequesters = 7;
constexpr int kChannels = 2;  // channel 1 is mask bit 0, channel 2 mask bit 1

std::mutex g_audioLock;
uint32_t g_muteMask[kRequesters] = {};
uint32_t g_muteMaskTS[kRequesters] = {};
int g_volumeTS[kChannels] = {};
int g_compensation[kChannels] = {};

int clamp_volume(int v)
{
    return v < AUDIO_VOLUME_MIN ? AUDIO_VOLUME_MIN : v > AUDIO_VOLUME_MAX ? AUDIO_VOLUME_MAX : v;
}

int set_mute(uint32_t* table, int on, uint32_t channelMask, int requester)
{
    if (requester < 0 || requester >= kRequesters)
        return AUDIO_ERR_REQUESTER;
    std::lock_guard<std::mutex> g(g_audioLock);
    if (on == 1)
        table[requester] |= channelMask;
    else
        table[requester] &= ~channelMask;
    return 0;
}

uint32_t mute_mask(const uint32_t* table, int requester)
{
    if (requester < 0 || requester >= kRequesters)
        return 0;
    std::lock_guard<std::mutex> g(g_audioLock);
    return table[requester];
}

void set_channels(int* table, uint32_t channelMask, int value)
{
    std::lock_guard<std::mutex> g(g_audioLock);
    for (int ch = 0; ch < kChannels; ++ch)
        if ((channelMask & (1u << ch)) != 0)
            table[ch] = value;
}

int channel_value(const int* table, int channel)
{
    if (channel < 1 || channel > kChannels)
        return 0;
    std::lock_guard<std::mutex> g(g_audioLock);
    return table[channel - 1];
}

}  // namespace

int Audio_SetMute(int on, uint32_t channelMask, int requester)
{
    return set_mute(g_muteMask, on, channelMask, requester);
}

int Audio_SetMuteTS(int on, uint32_t channelMask, int requester)
{
    printf(on == 1 ? "[AUDIO][APP] TS_Mute[%d] CH:0x%x\n" : "[AUDIO][APP] TS_Unmute[%d] CH:0x%x\n", requester,
           channelMask);
    return set_mute(g_muteMaskTS, on, channelMask, requester);
}

int Audio_SetVolumeTS(uint32_t channelMask, int volume)
{
    printf("[AUDIO][APP] set ts_volume ch=%d,vol=%d\n", int(channelMask), volume);
    set_channels(g_volumeTS, channelMask, clamp_volume(volume));
    return 0;
}

int Audio_SetVolumeCompensation(uint32_t channelMask, int value)
{
    set_channels(g_compensation, channelMask, clamp_volume(value));
    return 0;
}

uint32_t Audio_GetMuteMask(int requester) { return mute_mask(g_muteMask, requester); }
uint32_t Audio_GetMuteMaskTS(int requester) { return mute_mask(g_muteMaskTS, requester); }
int Audio_GetVolumeTS(int channel) { return channel_value(g_volumeTS, channel); }
int Audio_GetVolumeCompensation(int channel) { return channel_value(g_compensation, channel); }
