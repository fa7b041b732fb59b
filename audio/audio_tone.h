// Tone controls and effects of the main output path: the six-band equaliser
// (six-gain and nine-parameter models), bass and treble, the hardware AVC and
// two further filter blocks, the switches of the AIO thread's limiter and
// noise gate, and the audio DSP's bass-boost and TSXT effects.
//
// Equaliser, bass and treble take their coefficients from tables the
// application loads: a setting picks a position of 13 steps in a table row,
// interpolates the band's three coefficients between two neighbouring steps,
// and ramps the hardware coefficients there in moves of at most 10, each
// written and read back. Results: 0, AUDIO_ERR_FAIL (a failed coefficient
// write, a maximum below 6, a null record, a failed effect call) or the codes
// below for a null table or record.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t AUDIO_ERR_EQ_TABLE = 0x20401;
constexpr int32_t AUDIO_ERR_EQ_PARAM = 0x20402;
constexpr int32_t AUDIO_ERR_TREBLE_TABLE = 0x20403;
constexpr int32_t AUDIO_ERR_TREBLE_PARAM = 0x20404;
constexpr int32_t AUDIO_ERR_BASS_TABLE = 0x20405;
constexpr int32_t AUDIO_ERR_BASS_PARAM = 0x20406;
constexpr int32_t AUDIO_ERR_BLOCK672C_PARAM = 0x20601;

// Coefficient tables: signed 16-bit values; a step holds c0, c1, c2.
constexpr int AUDIO_TONE_STEPS = 13;
constexpr int AUDIO_TONE_CENTRE_STEP = 6;
constexpr int AUDIO_TONE_TABLE_VALUES = 9 * AUDIO_TONE_STEPS * 3;     // 9 rows (bass, treble)
constexpr int AUDIO_EQ6_TABLE_VALUES = 9 * 6 * AUDIO_TONE_STEPS * 3;  // 9 rows x 6 bands
constexpr int AUDIO_EQ9_TABLE_VALUES = 9 * 13 * AUDIO_TONE_STEPS * 3; // 9 blocks x 13 rows
constexpr int AUDIO_EQ_BANDS = 6;

// Bass or treble: level -max_val..max_val (0 the centre step).
struct AudioToneParam {
    int32_t level;
    int32_t max_val;
    int32_t min_val;  // kept, not used
};
static_assert(sizeof(AudioToneParam) == 12, "tone record is three words");

struct AudioEq6Param {
    int32_t level[AUDIO_EQ_BANDS];  // LPF_0, BPF_1 .. BPF_5
    int32_t max_v;
    int32_t min_v;  // kept, not used
};
static_assert(sizeof(AudioEq6Param) == 32, "six-band record is eight words");

struct AudioEq9Param {
    int32_t level[9];  // LPF_0, BPF_1 .. BPF_8
    int32_t max_v;
    int32_t min_v;  // kept, not used
};
static_assert(sizeof(AudioEq9Param) == 44, "nine-parameter record is eleven words");

struct AudioAvcParam {
    uint32_t w[5];
};
static_assert(sizeof(AudioAvcParam) == 20, "AVC record is five words");

struct AudioBlock6730Param {
    uint32_t w0;
    uint32_t w1;
};
static_assert(sizeof(AudioBlock6730Param) == 8, "second filter block record is two words");

// The third block, programmed for 48 kHz.
struct AudioBlock672CParam {
    uint16_t time1;   // ms
    uint8_t selector; // low 4 bits used
    uint8_t mode;     // bit 0 used
    uint8_t off;      // non-zero leaves the block off
    uint8_t reserved;
    uint16_t time2;   // ms, used when mode bit 0 is clear
};
static_assert(sizeof(AudioBlock672CParam) == 8 && offsetof(AudioBlock672CParam, time2) == 6, "third block record");

// Effect records of the application.
struct AudioBassBoostConfig {
    int32_t value[15];
};
struct AudioBassBoostConfig2 {
    int32_t value[7];
};
struct AudioTsxtConfig {
    int32_t value[11];
};

// ---- tables ----------------------------------------------------------------------------------

// Keep a copy of the table and write its flat coefficients straight to the
// registers; the Set forms refuse null, the Load forms keep the held table.
int32_t Audio_SetEqTable6(const int16_t* table);
int32_t Audio_SetEqTable9(const int16_t* table);
int32_t Audio_SetBassTable(const int16_t* table);
int32_t Audio_SetTrebleTable(const int16_t* table);
int32_t Audio_LoadEqTable6(const int16_t* table);
int32_t Audio_LoadEqTable9(const int16_t* table);
int32_t Audio_LoadBassTable(const int16_t* table);
int32_t Audio_LoadTrebleTable(const int16_t* table);

// ---- settings --------------------------------------------------------------------------------

// on == 1 sets the enable bits and then the record; anything else ramps to the
// flat setting and then clears them. 0 unless the record is null.
int32_t Audio_EnableEq6(uint32_t on, const AudioEq6Param* param);
int32_t Audio_EnableEq9(uint32_t on, const AudioEq9Param* param);
int32_t Audio_EnableBass(uint32_t on, const AudioToneParam* param);
int32_t Audio_EnableTreble(uint32_t on, const AudioToneParam* param);
int32_t Audio_SetEq6(const AudioEq6Param* param);
int32_t Audio_SetEq9(const AudioEq9Param* param);
int32_t Audio_SetBass(const AudioToneParam* param);
int32_t Audio_SetTreble(const AudioToneParam* param);
// Ramp the registers to the stored coefficients of band 0..5, or of the bass
// (0) or treble (1).
int32_t Audio_EqRampBand(uint32_t band);
int32_t Audio_ToneRamp(uint32_t which);
// Writes one half (upper == 1: bits 31:16) and reads it back up to 1000 times:
// AUDIO_ERR_FAIL on a read of 0xdeaddead, else 0.
int32_t Audio_HwWriteHalfVerified(uint32_t reg, uint32_t value, uint32_t upper);

// ---- hardware blocks -----------------------------------------------------------------------------

// AVC off, then on (enable == 1) with the record (null: the built-in one).
int32_t Audio_HwSetAvc(uint32_t enable, const AudioAvcParam* param);
// on 0: AVC off; else on with both level fields = level.
int32_t Audio_SetAvc(uint32_t on, uint32_t level);
int32_t Audio_SetBlock6730(uint32_t enable, const AudioBlock6730Param* param);
int32_t Audio_HwSetBlock672C(const AudioBlock672CParam* param);
int32_t Audio_SetBlock672C(uint32_t on, const AudioBlock672CParam* param);
void Audio_HwClearEnableBit15();
void Audio_HwSetBlock67B8(uint32_t on, uint32_t value);
void Audio_HwDisableBlocks();

// ---- limiter and noise gate of the AIO thread ----------------------------------------------------

// on 0 switches the feature off; the threshold index applies either way.
// Return the AIO set operation's result.
int32_t Audio_SetLimiter(uint32_t on, uint32_t index);
int32_t Audio_SetNoiseReduction(uint32_t on, uint32_t index);

// ---- effects on the audio DSP (the agent's result word) ---------------------------------------

int32_t Audio_SetBassBoostConfig(uint32_t enable, const AudioBassBoostConfig* config);
int32_t Audio_SetBassBoostConfig2(uint32_t enable, const AudioBassBoostConfig2* config);
int32_t Audio_SetBassBoostGain(uint32_t gain);
int32_t Audio_SetTsxtConfig(uint32_t enable, const AudioTsxtConfig* config);

// Clears the coefficients, the bass, treble and six-band tables and records
// (the nine-parameter table and record stay); the output control's start.
void Audio_ToneResetState();
