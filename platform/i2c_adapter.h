// I2C masters of the tuners and the external HDMI switch: one adapter per
// bus over the kernel's I2C character device ("/dev/i2c/N", else
// "/dev/i2c-N"), opened on first use, with the driver's speed request and
// combined transfers (I2C_RDWR); and the bus-numbered free functions over the
// adapters of buses 0 to 2. Results: S_OK, or S_FALSE for every failure.
// Slave addresses are 7-bit.
#pragma once

#include <atomic>
#include <cstdint>
#include <linux/i2c-dev.h>
#include <mutex>
#include <linux/i2c.h>

#include "platform/hresult.h"

constexpr uint16_t I2C_FLAG_READ = I2C_M_RD;           // 0x0001
constexpr uint16_t I2C_FLAG_RECV_LEN = I2C_M_RECV_LEN;  // 0x0400, cleared in every message
constexpr unsigned long I2C_IOC_SET_SPEED = 0x0791;     // the board driver's speed request
constexpr uint8_t I2C_MAX_MESSAGES = 5;                 // messages per transfer
constexpr uint8_t I2C_BUSES = 3;

static_assert(I2C_RDWR == 0x0707, "the kernel's combined-transfer request");
static_assert(I2C_FLAG_READ == 0x0001 && I2C_FLAG_RECV_LEN == 0x0400, "the kernel's message flags");

class I2CAdapter {
public:
    explicit I2CAdapter(uint8_t bus);
    ~I2CAdapter();
    I2CAdapter(const I2CAdapter&) = delete;
    I2CAdapter& operator=(const I2CAdapter&) = delete;

    // Opens the bus device when closed; stays closed when neither name opens.
    void Open();
    void Close();
    HRESULT SetSpeed(int speed);
    // One combined transfer of 1 to I2C_MAX_MESSAGES messages.
    HRESULT XferMsg(struct i2c_msg* msgs, uint8_t count);
    // Writes the sub-address (when subLen is not 0) and reads readLen bytes
    // with a repeated start, in one transfer.
    HRESULT ReadEx(uint16_t addr, uint16_t subLen, const uint8_t* sub, uint16_t readLen, uint8_t* buf,
                   uint16_t flags);
    HRESULT WriteEx(uint16_t addr, uint16_t len, const uint8_t* data, uint16_t flags);

    uint8_t bus() const { return m_bus; }
    bool isOpen() const { return m_fd >= 0; }

private:
    uint8_t m_bus;
    std::atomic<int> m_fd;  // -1 while closed
    std::mutex m_openLock;  // held while the descriptor opens or closes
};

// ---- I2CUtil: buses 0 to 2 ---------------------------------------------------------

// Creates the three adapters once (implicit in every function below).
void I2C_Init();
// Closes and deletes the adapters: each at once when no call uses it, else
// when its last call ends. The next call opens the device again.
void I2C_DeInit();
// Buses 0 and 1.
HRESULT I2C_SetSpeed(uint8_t bus, int speed);
HRESULT I2C_Transfer(uint8_t bus, struct i2c_msg* msgs, uint8_t count);
// Buses 0, 1 and 2.
HRESULT I2C_Read_EX(uint8_t bus, uint16_t addr, uint16_t subLen, const uint8_t* sub, uint16_t readLen,
                    uint8_t* buf, uint16_t flags);
HRESULT I2C_Write_EX(uint8_t bus, uint16_t addr, uint16_t len, const uint8_t* data, uint16_t flags);
