// The audio input filter: drives the audio DSP's audio-input agent, which
// captures the board's sound inputs (the analogue-TV sound path among them).
#pragma once

#include <cstdint>

#include "platform/hresult.h"

class CAudioInputFilter {
public:
    // Sends SET_ATV_CLOCK {instance id, clock} to the agent (audio program
    // 201, procedure 154): clock 0 for FM or AM sound, 9 for NICAM, 10 for FM
    // with high deviation. The agent's status, or S_FALSE when the call fails.
    HRESULT SetATVClock(int32_t clock);

    int32_t m_instanceID = -1;  // the agent's instance id; -1 means no agent
};
