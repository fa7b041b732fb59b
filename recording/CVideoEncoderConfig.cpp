// The video encoder's configuration: one agent call per encoder parameter,
// the quality presets that combine them and the getters of what the
// presets last set.
#include <cstdio>
#include <cstring>

#include "recording/CVideoEncoderFilter.h"

namespace {

// Only gives the log text for the agent's status. The setters that print it still answer S_OK when
// the agent refuses, so S_FALSE from them means the call itself failed.
const char* Verdict(HRESULT status) { return status == S_OK ? "hr = S_OK" : "hr != S_OK !!!!!!!!!!"; }

// Every preset asks the agent for these pictures.
constexpr int32_t kPresetWidth = 320;
constexpr int32_t kPresetHeight = 240;
constexpr int32_t kPresetFrameRate = 10;
constexpr long kPresetRateMode = 3;
// These two words go to the agent unchanged behind the rates, and GetBitRate hands them back.
constexpr long kPresetW4 = 0x20000000;
constexpr long kPresetW5 = 0x10000000;
constexpr long kPresetGopM = 3;

// One row of the preset table. The rates ending in 1 apply when m_encodeFormat is 1, those ending
// in 2 when it is 2; for another format no rate is sent.
struct QualityPreset {
    int resolution;
    long maxRate1;
    long targetRate1;
    long maxRate2;
    long targetRate2;
    long n525;  // N for TV system 0
    long n625;  // N for TV system 1
    long vobu;
};

// Indexed by the quality, 0 to 5. Quality 3 in encode format 1, for example, gives a maximum of
// 5000000, a target of 2109000, N of 15 or 12 by TV system, and VOBU value 1. The range check
// counts the rows, so an added row becomes a valid quality at once.
const QualityPreset kQualityPresets[] = {
    {5, 9000000, 8974000, 5000000, 1048576, 15, 12, 1}, {5, 7000000, 4494000, 5000000, 1048576, 15, 12, 1},
    {5, 6000000, 2910000, 5000000, 1048576, 15, 12, 1}, {1, 5000000, 2109000, 5000000, 1048576, 15, 12, 1},
    {1, 5000000, 1431000, 5000000, 1431000, 12, 12, 2}, {0, 5000000, 990600, 5000000, 990600, 12, 12, 2},
};

}  // namespace

// The common path of the parameters with one value: the agent's instance id goes first, then the
// value narrowed to 32 bits. The name serves the log line alone.
HRESULT CVideoEncoderFilter::SetLong(HRESULT* (*stub)(const VIDEO_RPC_LONG_PAIR*, CLNT*), const char* name,
                                     long value)
{
    VIDEO_RPC_LONG_PAIR argument = {int32_t(m_agentInstanceID), int32_t(value)};
    HRESULT status = S_OK;
    if (Call(stub, argument, &status) != S_OK)
        return S_FALSE;
    printf("[VE] %s, %ld, %s\n", name, value, Verdict(status));
    return S_OK;
}

// Like SetLong for two values. The format comes from the caller and must take exactly two longs
// and then a string, because printf gets a, b and the verdict text in that order.
HRESULT CVideoEncoderFilter::SetPair(HRESULT* (*stub)(const VIDEO_RPC_LONG3*, CLNT*), const char* format, long a,
                                     long b)
{
    VIDEO_RPC_LONG3 argument = {{int32_t(m_agentInstanceID), int32_t(a), int32_t(b)}};
    HRESULT status = S_OK;
    if (Call(stub, argument, &status) != S_OK)
        return S_FALSE;
    printf(format, a, b, Verdict(status));
    return S_OK;
}

HRESULT CVideoEncoderFilter::SetVBV(long a, long b)
{
    return SetPair(RPC_EN_TOAGENT_SETVBV, "[VE] RPC_EN_TOAGENT_SETVBV, %ld, %ld, %s\n", a, b);
}

HRESULT CVideoEncoderFilter::SetNR(long a, long b)
{
    return SetPair(RPC_EN_TOAGENT_SETNR, "[VE] RPC_EN_TOAGENT_SETNR, %ld %ld, %s\n", a, b);
}

HRESULT CVideoEncoderFilter::SetTF(long a, long b)
{
    return SetPair(RPC_EN_TOAGENT_SETTF, "[VE] RPC_EN_TOAGENT_SETTF, %ld %ld, %s\n", a, b);
}

HRESULT CVideoEncoderFilter::SetProfile(long profile)
{
    return SetLong(RPC_EN_TOAGENT_SETPROFILE, "RPC_EN_TOAGENT_SETPROFILE", profile);
}

HRESULT CVideoEncoderFilter::ConfigVOBU(long value)
{
    return SetLong(RPC_EN_TOAGENT_CONFIGVOBU, "RPC_EN_TOAGENT_CONFIGVOBU", value);
}

HRESULT CVideoEncoderFilter::SetClosedGOPFrequency(long value)
{
    return SetLong(RPC_EN_TOAGENT_SETCLOSEDGOPFREQUENCY, "RPC_EN_TOAGENT_SETCLOSEDGOPFREQUENCY", value);
}

HRESULT CVideoEncoderFilter::SetInverseTelecineDetection(long value)
{
    return SetLong(RPC_EN_TOAGENT_SETINVERSETELECINEDETECTION, "RPC_EN_TOAGENT_SETINVERSETELECINEDETECTION", value);
}

HRESULT CVideoEncoderFilter::SetNewGOPOnSceneChange(long value)
{
    return SetLong(RPC_EN_TOAGENT_SETNEWGOPONSCENECHANGE, "RPC_EN_TOAGENT_SETNEWGOPONSCENECHANGE", value);
}

// Has to come before SetAllEncoderQuality, which picks its rate pair by the format kept here. The
// constructor starts with 16, which matches neither pair, so a preset applied before this call
// sends no bit rate.
HRESULT CVideoEncoderFilter::SetEncodeFormat(int format)
{
    VIDEO_RPC_LONG_PAIR argument = {int32_t(m_agentInstanceID), format};
    HRESULT status = S_OK;
    if (Call(RPC_EN_TOAGENT_SETENCODEFORMAT, argument, &status) != S_OK)
        return S_FALSE;
    printf("[VE] RPC_EN_TOAGENT_SETENCODEFORMAT, %d, %s\n", format, Verdict(status));
    // Kept once the call went through, even when the agent's status is not S_OK; a failed call
    // leaves the earlier format.
    m_encodeFormat = format;
    return S_OK;
}

// The argument starts zeroed, so null data sends a block of zeros. Data that is given must hold at
// least as many bytes as the argument's data field, since that much is copied without a length
// from the caller.
HRESULT CVideoEncoderFilter::ConfigureCCData(long a, long b, const BYTE* data)
{
    VIDEO_RPC_ENC_CC_DATA argument = {};
    argument.instance = int32_t(m_agentInstanceID);
    argument.value[0] = int32_t(a);
    argument.value[1] = int32_t(b);
    if (data != nullptr)
        memcpy(argument.data, data, sizeof argument.data);
    HRESULT status = S_OK;
    if (Call(RPC_EN_TOAGENT_CONFIGURECCDATA, argument, &status) != S_OK)
        return S_FALSE;
    printf("[VE] RPC_EN_TOAGENT_CONFIGURECCDATA, %ld, %s\n", b, Verdict(status));
    return S_OK;
}

// Sends the values without keeping them: GetGOPStructure answers what the last preset set, not
// what a direct call here passed.
HRESULT CVideoEncoderFilter::SetGOPStructure(long M, long N)
{
    VIDEO_RPC_ENC_GOP argument = {int32_t(m_agentInstanceID), int32_t(M), int32_t(N)};
    HRESULT status = S_OK;
    if (Call(RPC_EN_TOAGENT_SETGOPSTRUCTURE, argument, &status) != S_OK)
        return S_FALSE;
    printf("[VE] RPC_EN_TOAGENT_SETGOPSTRUCTURE, M: %ld, N: %ld, %s\n", M, N, Verdict(status));
    return S_OK;
}

// The maximum comes before the target in the argument. As with the GOP structure, a direct call
// does not change what GetBitRate answers.
HRESULT CVideoEncoderFilter::SetBitRate(long mode, long maxRate, long targetRate, long w4, long w5)
{
    VIDEO_RPC_ENC_BITRATE argument = {int32_t(m_agentInstanceID),
                                      int32_t(mode),
                                      {int32_t(maxRate), int32_t(targetRate), int32_t(w4), int32_t(w5)},
                                      0};
    HRESULT status = S_OK;
    if (Call(RPC_EN_TOAGENT_SETBITRATE, argument, &status) != S_OK)
        return S_FALSE;
    printf("[VE] RPC_EN_TOAGENT_SETBITRATE, %s", Verdict(status));
    return S_OK;
}

// A null text is sent like an empty one, with length 0. The agent's status is neither logged nor
// returned; S_OK tells only that the call went through.
HRESULT CVideoEncoderFilter::SetTextParameter(const char* text)
{
    VIDEO_RPC_ENC_TEXT argument = {};
    argument.instance = int32_t(m_agentInstanceID);
    size_t length = text != nullptr ? strlen(text) : 0;
    if (length > 0)
        memcpy(argument.text, text, length < sizeof argument.text ? length : sizeof argument.text);
    argument.length = int32_t(length);
    HRESULT status = S_OK;
    return Call(VIDEO_RPC_EN_ToAgent_Proc2020_0, argument, &status) != S_OK ? S_FALSE : S_OK;
}

// Unlike the setters above, this one and SetFrameRate return the agent's own status, so the caller
// sees a refusal.
HRESULT CVideoEncoderFilter::SetNewResolution(long width, long height)
{
    VIDEO_RPC_ENC_RESOLUTION argument = {int32_t(m_agentInstanceID), {0, 0}, int32_t(width), int32_t(height)};
    HRESULT status = S_OK;
    return Call(VIDEO_RPC_ENC_ToAgent_SetNewResolution_0, argument, &status) != S_OK ? S_FALSE : status;
}

HRESULT CVideoEncoderFilter::SetFrameRate(long rateCode)
{
    VIDEO_RPC_LONG_PAIR argument = {int32_t(m_agentInstanceID), int32_t(rateCode)};
    HRESULT status = S_OK;
    return Call(VIDEO_RPC_ENC_ToAgent_SetFrameRate_0, argument, &status) != S_OK ? S_FALSE : status;
}

// The code is only kept for GetResolution: every preset asks for 320 x 240
// at frame-rate code 10.
HRESULT CVideoEncoderFilter::SetResolution(int)
{
    const char* fn = "SetResolution";
    printf("[%s] ===start start===\n", fn);
    CLNT clnt;
    // Both calls below share this local client instead of going through Call, so each reply is
    // checked and freed here by hand.
    prepareCLNT(&clnt, RPC_BLOCK | RPC_INTR_RING, RPC_PROG_VIDEO_AGENT, 0);
    VIDEO_RPC_ENC_RESOLUTION resolution = {int32_t(m_agentInstanceID), {0, 0}, kPresetWidth, kPresetHeight};
    HRESULT* reply = VIDEO_RPC_ENC_ToAgent_SetNewResolution_0(&resolution, &clnt);
    // RPC_CALL_FAILED is a marker and not a reply, so it must be neither read nor freed.
    bool answered = static_cast<void*>(reply) != RPC_CALL_FAILED && reply != nullptr;
    if (answered && *reply == S_OK) {
        printf("[%s] ==success to x VIDEO_RPC_ENC_ToAgent_SetNewResolution_0\n", fn);
        printf("[%s] ===  *res2 [%ld] \n ", fn, long(*reply));
    } else {
        printf("[%s] ==fail to x VIDEO_RPCk_ENC_ToAgent_SetNewResolution_0 \n ", fn);
    }
    // The reply is freed whether the agent accepted or refused, and before the pointer is reused
    // for the second call.
    if (answered)
        free(reply);
    // The frame rate is sent even when the size was refused, and the method answers S_OK either
    // way.
    VIDEO_RPC_LONG_PAIR rate = {int32_t(m_agentInstanceID), kPresetFrameRate};
    reply = VIDEO_RPC_ENC_ToAgent_SetFrameRate_0(&rate, &clnt);
    answered = static_cast<void*>(reply) != RPC_CALL_FAILED && reply != nullptr;
    if (answered && *reply == S_OK) {
        printf("[%s] ==success to x VIDEO_RPC_ENC_ToAgent_SetFrameRate_0\n", fn);
        printf("[%s] ===:  *res3 [%ld] \n ", fn, long(*reply));
    } else {
        printf("[%s] ==fail to x VIDEO_RPC_ENC_ToAgent_SetFrameRate_0 \n ", fn);
    }
    if (answered)
        free(reply);
    printf("[%s] ===end end===\n", fn);
    return S_OK;
}

// Sends the picture size, bit rate, GOP structure and VOBU value of one row and keeps each for the
// getters. The results of the single calls are not looked at, so the getters tell what was asked
// for, not what the agent took.
HRESULT CVideoEncoderFilter::SetAllEncoderQuality(int quality, int tvSystem)
{
    // A quality outside the table changes nothing, yet the answer is still S_OK.
    if (quality < 0 || quality >= int(sizeof kQualityPresets / sizeof kQualityPresets[0])) {
        printf("ERROR! CVideoEncoderFilter::SetAllEncoderQuality resolution error");
        return S_OK;
    }
    const QualityPreset& preset = kQualityPresets[quality];
    SetResolution(preset.resolution);
    m_resolutionCode = preset.resolution;
    // Quality 1 in format 1 sends 7000000 and 4494000, in format 2 it sends 5000000 and 1048576.
    // Any other format leaves both the agent's rates and m_bitRate as they were.
    if (m_encodeFormat == 1 || m_encodeFormat == 2) {
        long maxRate = m_encodeFormat == 1 ? preset.maxRate1 : preset.maxRate2;
        long targetRate = m_encodeFormat == 1 ? preset.targetRate1 : preset.targetRate2;
        SetBitRate(kPresetRateMode, maxRate, targetRate, kPresetW4, kPresetW5);
        // The order must match the output pointers in GetBitRate, which copies by index.
        const long kept[5] = {kPresetRateMode, maxRate, targetRate, kPresetW4, kPresetW5};
        memcpy(m_bitRate, kept, sizeof m_bitRate);
    }
    // Quality 0 gives N = 15 for system 0 and N = 12 for system 1. Another system leaves the GOP
    // structure alone.
    if (tvSystem == 0 || tvSystem == 1) {
        long n = tvSystem == 0 ? preset.n525 : preset.n625;
        SetGOPStructure(kPresetGopM, n);
        m_gopM = kPresetGopM;
        m_gopN = n;
    }
    ConfigVOBU(preset.vobu);
    m_vobuConfig = preset.vobu;
    return S_OK;
}

// Answers the preset's code, not a picture size; it is 6 until the first valid preset.
HRESULT CVideoEncoderFilter::GetResolution(long* code)
{
    if (code != nullptr)
        *code = m_resolutionCode;
    return S_OK;
}

// Null pointers are skipped, so a caller may ask for some of the values. Before a preset has set
// rates the mode is 0 and the other four are -1.
HRESULT CVideoEncoderFilter::GetBitRate(long* mode, long* maxRate, long* targetRate, long* w4, long* w5)
{
    long* out[5] = {mode, maxRate, targetRate, w4, w5};
    for (int i = 0; i < 5; ++i)
        if (out[i] != nullptr)
            *out[i] = m_bitRate[i];
    return S_OK;
}

// Both values are -1 until a preset with a known TV system has run.
HRESULT CVideoEncoderFilter::GetGOPStructure(long* M, long* N)
{
    if (M != nullptr)
        *M = m_gopM;
    if (N != nullptr)
        *N = m_gopN;
    return S_OK;
}

HRESULT CVideoEncoderFilter::GetVOBUConfig(long* value)
{
    if (value != nullptr)
        *value = m_vobuConfig;
    return S_OK;
}
