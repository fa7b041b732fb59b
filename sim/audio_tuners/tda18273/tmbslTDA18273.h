// The TDA18273 tuner driver's interface as the tuner adapter calls it. Every
// call takes the instance number first and returns 0 on success.
#pragma once

#include <cstdint>

typedef int (*tmbslTDA18273_I2cFunc)(uint32_t unit, uint32_t subAddrSize, const uint8_t* subAddr, uint32_t count,
                                     uint8_t* data);
typedef int (*tmbslTDA18273_TimeFunc)(uint32_t* ms);
typedef int (*tmbslTDA18273_WaitFunc)(uint32_t unit, uint32_t ms);
typedef int (*tmbslTDA18273_PrintFunc)(uint32_t level, const char* format, ...);

// The services the driver gets at Open, in this order.
struct tmbslTDA18273_Dependency {
    tmbslTDA18273_I2cFunc read;
    tmbslTDA18273_I2cFunc write;
    tmbslTDA18273_TimeFunc time;  // null: no time source
    tmbslTDA18273_WaitFunc wait;
    tmbslTDA18273_PrintFunc print;
    uint32_t reserved[6];
};

int tmbslTDA18273_Open(uint32_t unit, const tmbslTDA18273_Dependency* dep);
int tmbslTDA18273_Close(uint32_t unit);
int tmbslTDA18273_HwInit(uint32_t unit);
int tmbslTDA18273_SetRF(uint32_t unit, uint32_t hz);
int tmbslTDA18273_GetIF(uint32_t unit, uint32_t* hz);
int tmbslTDA18273_SetStandardMode(uint32_t unit, uint32_t code);
int tmbslTDA18273_SetLLPowerState(uint32_t unit, uint32_t state);
