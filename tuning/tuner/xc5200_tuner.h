// Module 'S': the XC5200 silicon tuner. It runs firmware that the module
// loads over I2C after every reset (a sequence of blocks, waits and reset
// pulses), and is then programmed through 16-bit registers: a TV standard,
// an IF and an RF frequency. Steps are reported on the console with the tag
// "[XC5200]". Frequencies at the slots are in 100 Hz units, except
// GetIfFreqHz, which reports kHz; the setting slots return 0.
// xc5200_BuildTuner is declared with the other builders in tuner.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tuning/tuner/tuner.h"

// The module's private words.
enum Xc5200Priv : int {
    XC_PRIV_PIF_KHZ = 0,   // picture IF in kHz
    XC_PRIV_IF_VALUE = 1,  // IF value in 100 Hz units
    XC_PRIV_STD_INDEX = 2, // standard table row (16 bits)
};

constexpr uint32_t XC5200_RESET_REG = 0xb8012004;
constexpr uint32_t XC5200_RESET_KEEP = 0xFFEFFFFF;  // bit 20 is the reset line
constexpr uint32_t XC5200_RESET_HIGH = 0x00100000;
constexpr uint32_t XC5200_PIF_KHZ = 35200;
constexpr int XC5200_STD_ROWS = 52;
constexpr uint32_t XC5200_CHUNK_MAX = 5;  // data bytes per I2C write of a block
constexpr uint32_t XC5200_BLOCK_READ_MAX = 8;

// Results of the register operations.
constexpr int XC_RESULT_OK = 0;
constexpr int XC_RESULT_WRITE_ERROR = 2;  // also a busy chip, or a record or count that does not fit
constexpr int XC_RESULT_READ_ERROR = 3;
constexpr int XC_RESULT_OUT_OF_RANGE = 5;

// Chip registers.
enum Xc5200Reg : uint16_t {
    XC_REG_INIT = 0,
    XC_REG_VIDEO_MODE = 1,
    XC_REG_AUDIO_MODE = 2,
    XC_REG_RF = 3,       // steps of 15625 Hz
    XC_REG_LOCK = 4,
    XC_REG_IF = 5,       // steps of 1/1024 MHz
    XC_REG_SEQUENCE = 7,
    XC_REG_BUSY = 9,
    XC_REG_STOP = 10,
    XC_REG_SETTLE = 11,  // 140 after every RF setting
    XC_REG_13 = 13,
    XC_REG_15 = 15,
    XC_REG_16 = 16,
    XC_REG_17 = 17,
    XC_REG_RUNNING = 18,  // bit 0 while the firmware runs
};

struct Xc5200Standard {
    const char* name;
    uint16_t videoMode;  // register 1
    uint16_t audioMode;  // register 2
};
extern const Xc5200Standard xc5200_standards[XC5200_STD_ROWS];

// The firmware sequence the module plays: 18 records, 16503 bytes with the
// terminator.
const uint8_t* xc5200_firmware(size_t* length);

int xc5200_Initialize(TUNER_MODULE* m);
int xc5200_SetRfFreqHz(TUNER_MODULE* m, uint32_t freq);
int xc5200_GetRfFreqHz(TUNER_MODULE* m, uint32_t* freq);
int xc5200_GetRfFreqSearchHz(TUNER_MODULE* m, uint32_t* freq);
int xc5200_SetStandardMode(TUNER_MODULE* m, uint32_t standard, uint32_t kind);
int xc5200_GetStandardMode(TUNER_MODULE* m, uint32_t* standard, uint32_t* kind);
int xc5200_GetIfFreqHz(TUNER_MODULE* m, uint32_t* freq);
int xc5200_GetDivider(TUNER_MODULE* m, uint32_t freq, uint16_t* divider);

// Register access: 0, or 3 on a failed read; xc_write_reg 0, or 2 when the
// write fails or register 9 stays busy for five polls 50 ms apart.
int xc_read_reg(TUNER_MODULE* m, uint16_t reg, uint16_t* value);
int xc_write_reg(TUNER_MODULE* m, uint16_t reg, uint16_t value);
// The delay through the module's delay cell, with its console line.
void xc_wait(TUNER_MODULE* m, uint32_t ms);
// 10 ms low on the reset line. 0.
int xc_reset_pulse(TUNER_MODULE* m);
// Plays a sequence: 0 at its end; 2 when a write fails or a record does not
// fit in the sequence (also a sequence without its end record).
int xc_play_sequence(TUNER_MODULE* m, const uint8_t* seq, size_t length);
// Loads the firmware unless loaded: 0, or the failing play's result.
int xc_load_firmware(TUNER_MODULE* m);
bool xc_firmware_loaded();

// Register operations no slot calls.
int xc_get_reg3_scaled(TUNER_MODULE* m, uint32_t* value);  // (value & 0x0FFF) x 763 / 100
int xc_get_reg5_scaled(TUNER_MODULE* m, int32_t* value);   // signed value x 15625
int xc_get_reg7_nibbles(TUNER_MODULE* m, uint8_t nibbles[4]);  // highest first
// Reads register 4 until it is not 0 (at most 40 reads, 5 ms after each read
// that is not 1); the last value.
uint16_t xc_wait_reg4(TUNER_MODULE* m);
// Register 3 from Hz, range 1-1023 MHz (5 outside).
int xc_write_rf_hz(TUNER_MODULE* m, uint32_t hz);
// RF write, then the register 4 wait: true when both give success.
bool xc_set_rf_and_wait(TUNER_MODULE* m, uint32_t hz);
// Stores a new IF value (100 Hz units) and writes register 5 from it.
int xc_set_if_value(TUNER_MODULE* m, uint32_t ifValue);
int xc_write_reg16_hz(TUNER_MODULE* m, uint32_t hz);
// 1048576000 / a; a divisor of 0 is refused (5).
int xc_write_reg15(TUNER_MODULE* m, uint32_t a);
int xc_write_reg13(TUNER_MODULE* m, uint16_t value);
int xc_write_reg17(TUNER_MODULE* m, uint16_t value);
// Register 7: count x 16, then i x 16 + i + 1 for each i; the results ORed.
int xc_write_sequence(TUNER_MODULE* m, uint16_t count);
// Clears the loaded flag and the current row, then writes register 10 with 0.
int xc_stop(TUNER_MODULE* m);
// Reads n bytes (2 to 8) at a block's two-byte address and gives the second;
// another count is refused (2).
int xc_block_read(TUNER_MODULE* m, const uint8_t address[2], uint32_t n, uint8_t* second);
