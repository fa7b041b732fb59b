// Start state of the audio output: mute requests are kept per requester; no
// channel hardware is driven yet.
#include <mutex>

#include "audio/audio_out.h"

namespace {

std::mutex g_audioLock;
uint32_t g_muteMask[7] = {};

}  // namespace

int Audio_SetMute(int on, uint32_t channelMask, int requester)
{
    if (requester < 0 || requester > 6)
        return AUDIO_ERR_REQUESTER;
    std::lock_guard<std::mutex> g(g_audioLock);
    if (on == 1)
        g_muteMask[requester] |= channelMask;
    else
        g_muteMask[requester] &= ~channelMask;
    return 0;
}

uint32_t Audio_GetMuteMask(int requester)
{
    if (requester < 0 || requester > 6)
        return 0;
    std::lock_guard<std::mutex> g(g_audioLock);
    return g_muteMask[requester];
}
