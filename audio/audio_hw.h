// The audio block's register layer: one operation per field of the input,
// peak-detector, overflow and analogue control registers. Each is one
// read-modify-write (the overflow clear and the input configurations are short
// sequences) and takes no lock: a caller that shares a register with a
// running thread serialises itself.
#pragma once

#include <cstdint>

struct AudioInput0Config {
    uint32_t source;      // bits 2:0 used
    uint32_t format;      // bits 1:0 used
    uint32_t mode;        // bit 0 used
    uint32_t altPath;     // zero or non-zero
    uint32_t keepFormat;  // non-zero leaves the register's format field
};
static_assert(sizeof(AudioInput0Config) == 20, "input 0 configuration is five words");

struct AudioInput1Config {
    uint32_t source;   // bits 1:0 used
    uint32_t mode;     // bit 0 used
    uint32_t altPath;  // zero or non-zero
};
static_assert(sizeof(AudioInput1Config) == 12, "input 1 configuration is three words");

// Five words; the first selects which built-in record is copied in.
struct AudioPresetRecord {
    uint32_t word[5];
};
static_assert(sizeof(AudioPresetRecord) == 20, "preset record is five words");

// ---- overflow and peak detector ---------------------------------------------------------

uint32_t Audio_HwGetOverflow0();  // bit 0 of the overflow status
uint32_t Audio_HwGetOverflow1();  // bit 1
// Acknowledges the overflow flags with the post-processing bits 13:12 off.
void Audio_HwClearOverflow();
void Audio_HwSetPeakSource(uint32_t source);

// ---- input interfaces (0, or AUDIO_ERR_FAIL for a null pointer) ---------------------------

int32_t Audio_HwGetInput0Source(uint32_t* out);
int32_t Audio_HwSetInput0Source(uint32_t source);
int32_t Audio_HwGetInput1Source(uint32_t* out);
int32_t Audio_HwSetInput1Source(uint32_t source);
void Audio_HwSetInput0Mode(uint32_t bit);
void Audio_HwSetInput1Mode(uint32_t bit);
int32_t Audio_HwConfigInput0(const AudioInput0Config* config);
int32_t Audio_HwConfigInput1(const AudioInput1Config* config);

// ---- analogue-TV output selection ----------------------------------------------------------

void Audio_HwSetAtvOutputSelect(uint32_t a, uint32_t b);

// ---- analogue control (each returns 0) -------------------------------------------------------

int32_t Audio_HwSetAnalogSelect0(uint32_t value);
int32_t Audio_HwSetAnalogSelect1(uint32_t value);
int32_t Audio_HwSetAnalogSelect2(uint32_t value);
int32_t Audio_HwSetAnalogSelect3(uint32_t value);
// Group-0 enable on when the low byte of `on` is 1.
int32_t Audio_HwSetAnalogGroup0Enable(uint32_t on);
// Channel flag bits 0-2: a flag at 1 clears its channel bit, at 0 sets it;
// the group's enable and its bit of analogue control 2 are set.
int32_t Audio_HwSetAnalogGroup0(uint32_t channels);
int32_t Audio_HwSetAnalogGroup1(uint32_t channels);
int32_t Audio_HwSetAnalogMask(uint32_t on, uint32_t mask);
// Flag bits 0, 3, 4, 5 clear (1) or set (0) those bits of both input masks;
// bits 13:12 follow whether any flag is given.
int32_t Audio_HwSetAnalogInputs(uint32_t flags);
int32_t Audio_HwSetAnalogInput1(uint32_t flags);
int32_t Audio_HwSetAnalogPair12(uint32_t on);
int32_t Audio_HwSetAnalogPair14(uint32_t on);
int32_t Audio_HwSetAnalogPair16(uint32_t on);
int32_t Audio_HwSetAnalogPair18(uint32_t on);
int32_t Audio_HwSetAnalogBit20(uint32_t value);

// ---- built-in record -------------------------------------------------------------------

// Copies built-in record 0 (first word 0) or 1 (otherwise) into `record`;
// AUDIO_ERR_FAIL for null.
int32_t Audio_HwGetPresetRecord(AudioPresetRecord* record);
