// Start state of the recording filters: no record flow manager exists to
// wake; the media subtypes map to the audio DSP's codec numbers; the audio
// input filter sends the ATV clock to its agent.
#include <cstdio>
#include <cstdlib>

#include "recording/CAudioEncoderFilter.h"
#include "recording/audio_codec.h"
#include "recording/audio_input_filter.h"
#include "rpc/agents/audio_agent.h"

namespace {

struct CodecRow {
    int subtype;
    int codec;
};

const CodecRow kAudioCodecs[] = {
    {14, 3},  {15, 3},  {163, 3}, {18, 1},  {23, 1},  {136, 1}, {137, 1}, {20, 9},   {164, 9},
    {21, 2},  {165, 2}, {24, 4},  {167, 4}, {25, 11}, {168, 11}, {28, 10}, {166, 10}, {30, 8},
    {31, 6},  {38, 6},  {32, 16}, {33, 7},  {34, 5},  {35, 12}, {37, 13}, {145, 20}, {149, 21},
    {150, 22}, {151, 23}, {152, 24}, {153, 25}, {201, 42},
};

}  // namespace

int MediaSubtypeToAudioCodecId(int subtype)
{
    for (const CodecRow& row : kAudioCodecs)
        if (row.subtype == subtype)
            return row.codec;
    return 0;
}

HRESULT CAudioInputFilter::SetATVClock(int32_t clock)
{
    printf("[AIN] AIN_RPC_TOAGENT_SET_ATV_CLOCK: %d......\n", int(clock));
    CLNT clnt;
    prepareCLNT(&clnt, RPC_BLOCK | RPC_INTR_RING | RPC_AUDIO_CPU, RPC_PROG_AUDIO_AGENT, 0);
    AUDIO_RPC_INSTANCE_VALUE argument = {m_instanceID, clock};
    HRESULT* reply = AIN_RPC_TOAGENT_SET_ATV_CLOCK(&argument, &clnt);
    if (static_cast<void*>(reply) == RPC_CALL_FAILED || reply == nullptr)
        return S_FALSE;
    HRESULT result = *reply;
    free(reply);
    return result;
}

bool RecordFlow_WakeUp(IFlowManager*) { return false; }

