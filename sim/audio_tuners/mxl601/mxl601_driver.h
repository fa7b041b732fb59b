// The MxL601 tuner driver's interface as the tuner adapter calls it: four
// entry points that take a request record and return 0 on success, and the
// register services the driver calls back, which the adapter provides.
#pragma once

#include <cstddef>
#include <cstdint>

// Request codes.
enum MXL601_REQUEST_CODE : uint32_t {
    MXL_DEV_SOFT_RESET_CFG = 0,
    MXL_DEV_OVERWRITE_DEFAULT_CFG = 1,
    MXL_DEV_XTAL_SET_CFG = 2,
    MXL_DEV_POWER_MODE_CFG = 3,
    MXL_DEV_IF_OUT_CFG = 4,
    MXL_DEV_GPO_CFG = 5,
    MXL_DEV_ID_VERSION_REQ = 6,
    MXL_DEV_GPO_STATE_REQ = 7,
    MXL_TUNER_MODE_CFG = 8,
    MXL_TUNER_POWER_UP_CFG = 9,
    MXL_TUNER_START_TUNE_CFG = 10,
    MXL_TUNER_AGC_CFG = 11,
    MXL_TUNER_CHAN_TUNE_CFG = 12,
    MXL_TUNER_SPUR_SHIFT_ADJ_CFG = 13,
    MXL_TUNER_FINE_TUNE_CFG = 14,
    MXL_TUNER_ENABLE_FINE_TUNE_CFG = 15,
    MXL_TUNER_STATUS_FLAG_REQ = 16,  // answered by mxl601_ReadStatusFlag
    MXL_TUNER_LOCK_STATUS_REQ = 17,
    MXL_TUNER_AGC_LOCK_REQ = 18,
    MXL_TUNER_RX_PWR_REQ = 19,
    MXL_TUNER_AFC_CORRECTION_REQ = 20,
};

constexpr int MXL601_PARAMS = 6;

// One request: the code, the device id (8-bit I2C address) and p1-p6;
// status replies come back in the parameter words.
struct MXL601_REQUEST {
    uint32_t code;
    uint8_t reserved[4];
    uint8_t devId;
    uint8_t pad[3];
    uint32_t p[MXL601_PARAMS];
};
static_assert(sizeof(MXL601_REQUEST) == 36, "MXL601_REQUEST layout");
static_assert(offsetof(MXL601_REQUEST, devId) == 8 && offsetof(MXL601_REQUEST, p) == 12, "MXL601_REQUEST layout");

// Register table entry {register, mask, data}; a table ends with an entry of
// three zero bytes.
struct MXL601_REG_ENTRY {
    uint8_t reg;
    uint8_t mask;
    uint8_t data;
};
static_assert(sizeof(MXL601_REG_ENTRY) == 3, "MXL601_REG_ENTRY layout");

// Frequency table entry; a table ends with frequency 0, and its entry of
// frequency 1 holds the default values.
struct MXL601_FREQ_ENTRY {
    uint32_t freqHz;
    uint8_t values[4];  // for registers 0x49, 0xDB, 0xEA, 0xEB
};
static_assert(sizeof(MXL601_FREQ_ENTRY) == 8, "MXL601_FREQ_ENTRY layout");

int MxLWare601_API_ConfigDevice(MXL601_REQUEST* req);     // codes 0-5
int MxLWare601_API_GetDeviceStatus(MXL601_REQUEST* req);  // codes 6-7
int MxLWare601_API_ConfigTuner(MXL601_REQUEST* req);      // codes 8-15
int MxLWare601_API_GetTunerStatus(MXL601_REQUEST* req);   // codes 16-20

// Services of the integration, called by the driver: 0 on success.
int mxl601_I2cWriteByte(uint8_t devId, uint8_t reg, uint8_t value);
int mxl601_I2cReadByte(uint8_t devId, uint8_t reg, uint8_t* value);
void mxl601_DelayMs(uint16_t ms);
int mxl601_ApplyRegisterTable(uint8_t devId, const MXL601_REG_ENTRY* table);
int mxl601_ApplyMaskedRegister(uint8_t devId, const MXL601_REG_ENTRY* entry);
int mxl601_ApplyFrequencySettings(uint8_t devId, uint32_t freqHz, const MXL601_FREQ_ENTRY* table);
// p1 of the parameter block := 1 when the chip's status flag is set, else 0.
int mxl601_ReadStatusFlag(uint32_t* params);
