// The audio utility: mutes that several parts of the system request, the
// audio output's TS volume and compensation, one-call commands and queries of
// the audio DSP's agent (program 201), WAV clips played on the audio DSP, and
// the audio pin multiplexer.
//
// Every agent call uses a handle with flags 7, program 201, version 0 and
// waits for the reply. Results are status words: the agent's result word,
// S_OK, S_FALSE, or E_FAIL for an argument out of range (no call made) and for
// a call whose request was not written whole (no result read).
#pragma once

#include <cstdint>

#include "platform/hresult.h"
#include "platform/reg_field.h"
#include "rpc/agents/audio_agent.h"

// Requesters of SetAudioMute and SetAudioMuteTS, and what they apply at the
// audio output.
constexpr int AUDIO_UTIL_MUTE_REQUESTERS = 4;
constexpr uint32_t AUDIO_UTIL_MUTE_CHANNELS = 3;
constexpr int AUDIO_UTIL_OUTPUT_REQUESTER = 4;

// ---- requested mutes and the audio output ---------------------------------------------------

// Requester 0 to 3 asks for (mute non-zero) or releases its mute; the main
// output (SetAudioMute) or the TS path (SetAudioMuteTS) is muted while any
// requester asks, whichever of the two it asked through. A request that
// changes nothing applies nothing.
void SetAudioMute(int id, uint8_t mute);
void SetAudioMuteTS(int id, uint8_t mute);
int AudioUtil_SetVolumeTS(int volume);
int AudioUtil_SetVolumeCompensation(int value);
HRESULT AudioUtil_Unsupported();

// ---- configuration commands (procedure 16) ------------------------------------------------

HRESULT AudioUtil_Config0(int choice);  // 7 for 1, else 2
HRESULT AudioUtil_Config0Mode(int mode);  // 10 for 1, 17 for 2, else 2
HRESULT AudioUtil_Config1(int value);     // 0, 1 or 2; another value is not sent
HRESULT AudioUtil_Config2(bool on);
HRESULT AudioUtil_Config5(int value);  // 0 to 3
HRESULT AudioUtil_Config6(int value);  // 0 to 1
// state 0 to 3 (bit 0: part 1 with P1 0 to 62, P2, P3; bit 1: part 2 with
// Q1, Q2), H the header level.
HRESULT AudioUtil_Config7(int state, int p1, int p2, int p3, int q1, int q2, int h);
HRESULT AudioUtil_Config8(int level);
HRESULT AudioUtil_Config9(int level);
HRESULT AudioUtil_Config10(int level);
HRESULT AudioUtil_Config11(int level);
HRESULT AudioUtil_Config14(int first, int second);
HRESULT AudioUtil_Config15(int value);
HRESULT AudioUtil_Config16(int value);
HRESULT AudioUtil_Config25(uint8_t flag);
HRESULT AudioUtil_Config32(int value);
HRESULT AudioUtil_Config37(int value);
HRESULT AudioUtil_Config41(int value);
HRESULT AudioUtil_Config44(int first, int second);
// Command 2 and then command 31; the OR of both result words.
HRESULT AudioUtil_ConfigOutput(int mode);
// Command 2, and command 31 for cases 3 and 4; the last result word.
HRESULT AudioUtil_ConfigOutputCase(int outputCase);
// The two parts of the command-7 effect, remembered between calls.
HRESULT AudioUtil_SetEffectPart1(int type);
HRESULT AudioUtil_SetEffectPart2(int on, int q1);

// ---- other agent calls ---------------------------------------------------------------------

HRESULT AudioUtil_Proc159(int32_t value);
HRESULT AudioUtil_Proc220(int a, int b, int c, int d);  // 0..1, 0..2, 0..7, 0..1
// Selector 0..1 and eleven words, the first (the parameter type) 0..12.
HRESULT AudioUtil_Proc224Kind2(int selector, int32_t w0, int32_t w1, int32_t w2, int32_t w3, int32_t w4,
                               int32_t w5, int32_t w6, int32_t w7, int32_t w8, int32_t w9, int32_t w10);
HRESULT AudioUtil_Proc224Kind0(int selector, int32_t w0, int32_t w1, int32_t w2, int32_t w3, int32_t w4,
                               int32_t w5, int32_t w6, int32_t w7, int32_t w8, int32_t w9, int32_t w10);
// The caller's record, or eight zero words for null.
HRESULT AudioUtil_Proc300(const AUDIO_RPC_LONG8* record);
// Plays a PCM WAV file on the audio DSP (procedure 125).
HRESULT AudioUtil_PlayWavClip(const char* path);

// Queries of procedure 253.
HRESULT AudioUtil_GetInfo8Value(int32_t* value);
HRESULT AudioUtil_GetInfo8Level(int32_t* level);
HRESULT AudioUtil_GetInfo1Value64(int64_t* value);
HRESULT AudioUtil_Info11(int32_t value);
HRESULT AudioUtil_Info4(int selector, int32_t value);
// S_OK when the agent knows the codec of the media subtype.
HRESULT AudioUtil_QueryCodec(int mediaSubtype);

// ---- pin multiplexer ---------------------------------------------------------------------

constexpr uint32_t AUDIO_PIN_MUX_CTRL = 0xB80602A0;
constexpr RegField<> AUDIO_PIN_MUX_CTRL_TYPE2 = reg_field(AUDIO_PIN_MUX_CTRL, 1, 0);
constexpr RegField<> AUDIO_PIN_MUX_CTRL_TYPE1 = reg_bit(AUDIO_PIN_MUX_CTRL, 2);
constexpr RegField<> AUDIO_PIN_MUX_CTRL_TYPE0 = reg_field(AUDIO_PIN_MUX_CTRL, 5, 4);
constexpr uint32_t AUDIO_PIN_SHARE_SEL = 0xB80008C0;
constexpr RegField<> AUDIO_PIN_SHARE_SEL_TYPE0 = reg_field(AUDIO_PIN_SHARE_SEL, 23, 20);
constexpr RegField<> AUDIO_PIN_SHARE_SEL_TYPE1 = reg_field(AUDIO_PIN_SHARE_SEL, 27, 24);
constexpr RegField<> AUDIO_PIN_SHARE_SEL_TYPE2 = reg_field(AUDIO_PIN_SHARE_SEL, 31, 28);

// Routes pin group `type` (0 to 2) to `kind`; another type changes nothing.
void AudioUtil_SetPinMux(int type, int kind);
