// Tuner I2C access: logical register transfers of a TUNER_I2C binding cut
// into the short messages the platform's I2C layer takes, retried after bus
// errors by closing and reopening the adapters; and the SoC's register-bus
// I2C master, which reaches a tuner without the kernel's I2C devices.
#pragma once

#include <cstdint>

#include "tuning/tuner/tuner.h"

// `length` bytes from data, in messages of at most 7 bytes (register address
// included), the register address advancing with the data. 1 when all were
// written; 0 after three failed attempts of the whole transfer (or a
// sub-address width above 2).
int tuner_i2c_write(TUNER_I2C* i2c, const uint8_t* data);
// `length` bytes into dst, in reads of at most 8 bytes, each after its
// register address in one combined transfer. 1 when all were read; 0 when a
// chunk failed four times (the chunks before it stay in dst).
int tuner_i2c_read(TUNER_I2C* i2c, uint8_t* dst);

// Register-bus master: set-up, target 0x60.
void tuner_regbus_init();
// Queues count bytes to the 7-bit address (low 16 bits); does not wait for
// them to leave. 1.
int tuner_regbus_write(void* unused, uint32_t address, uint32_t count, const uint8_t* data);
// Writes the register-address bytes, then reads readCount bytes. 1, or 0
// when a byte did not come within 255 polls of 1 ms.
int tuner_regbus_read(void* unused, uint32_t address, uint32_t regCount, const uint8_t* reg, uint32_t readCount,
                      uint8_t* dst);
