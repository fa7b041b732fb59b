// Tuner I2C access.
#include "tuning/tuner/tuner_i2c.h"

#include <mutex>

#include "platform/i2c_adapter.h"
#include "platform/io_reg.h"
#include "platform/vl_system.h"
#include "tuning/ifd/ifd_debug.h"

namespace {

// Carries register transfers to a tuner over two separate routes. The binding functions cut a
// transfer into short messages under one lock and close the adapters after an error; a write then
// starts over from its first byte, while a read repeats just the chunk that failed. The
// register-bus functions drive a controller through memory-mapped registers and take no lock.
// There the target is set first, then bytes are pushed into the data register, and a read asks for
// its bytes one at a time.
constexpr int kI2cSpeed = 50;
constexpr int kWriteAttempts = 3;
constexpr int kReadTries = 4;
// The register address uses part of this room: width 0 leaves 7 data bytes, width 1 leaves 6 and
// width 2 leaves 5.
constexpr uint32_t kWriteMessageMax = 7;  // bytes per message, register address included
constexpr uint32_t kReadChunkMax = 8;
// Also the size of the address buffer in tuner_i2c_read, so both transfer functions refuse a
// larger width before they call put_sub_address.
constexpr uint8_t kSubAddrWidthMax = 2;

// Tuner transfers and the adapters' close-and-reopen after an error run
// under one lock, so that one thread's recovery never cuts another's
// transfer.
std::mutex g_transfer_lock;

// The register address of r in `width` bytes, high byte first.
uint16_t put_sub_address(uint8_t* out, uint8_t width, uint32_t r)
{
    // For r = 0x1234, width 2 stores 0x12 then 0x34, and width 1 stores just 0x34. Width 0 stores
    // nothing and the message starts with data.
    if (width == 2) {
        out[0] = uint8_t(r >> 8);
        out[1] = uint8_t(r);
    } else if (width == 1) {
        out[0] = uint8_t(r);
    }
    return width;
}

// Register-bus master.
constexpr uint32_t kRegbusControl = 0xb8061600;
constexpr uint32_t kRegbusTarget = 0xb8061604;
constexpr uint32_t kRegbusData = 0xb8061610;
constexpr uint32_t kRegbusClockHigh = 0xb806161c;
constexpr uint32_t kRegbusClockLow = 0xb8061620;
constexpr uint32_t kRegbusEnable = 0xb806166c;
constexpr uint32_t kRegbusStatus = 0xb8061670;
constexpr uint32_t kRegbusPinmux = 0xb80602a0;
constexpr uint32_t kRegbusPinmuxBits = 0x30;  // bits 5:4
constexpr uint32_t kRegbusControlValue = 0xCB;
constexpr uint32_t kRegbusClockCount = 44;
constexpr uint32_t kRegbusDefaultTarget = 0x60;
// Lies above the eight data bits, so a byte queued by tuner_regbus_write can't be mistaken for a
// read request.
constexpr uint32_t kRegbusReadRequest = 0x100;
constexpr uint32_t kRegbusRxReady = 1u << 3;
constexpr uint32_t kRegbusDataMask = 0xff;
constexpr uint32_t kRegbusTargetMask = 0xffff;
// With 1 ms of sleep after each failed poll, this allows about a quarter of a second per byte.
constexpr uint32_t kRegbusPolls = 255;

}  // namespace

int tuner_i2c_write(TUNER_I2C* i2c, const uint8_t* data)
{
    const uint8_t width = i2c->subAddrWidth;
    if (width > kSubAddrWidthMax)
        return 0;
    std::lock_guard<std::mutex> g(g_transfer_lock);
    const uint32_t chunkMax = kWriteMessageMax - width;
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        // Repeated on each attempt because a failed attempt ends with I2C_DeInit.
        I2C_Init();
        I2C_SetSpeed(i2c->bus, kI2cSpeed);
        uint32_t r = width != 0 ? i2c->subAddr : 0;
        uint32_t p = 0;
        bool failed = false;
        while (p < i2c->length) {
            // With length 14 and width 1 the chunks are 6, 6 and 2 bytes, sent to subAddr, subAddr
            // + 6 and subAddr + 12.
            uint32_t n = i2c->length - p < chunkMax ? i2c->length - p : chunkMax;
            uint8_t msg[kWriteMessageMax];
            uint16_t len = put_sub_address(msg, width, r);
            for (uint32_t k = 0; k < n; ++k)
                msg[len + k] = data[p + k];
            // The binding holds the 8-bit address and the platform call takes the 7-bit one: 0xC0
            // becomes 0x60.
            if (I2C_Write_EX(i2c->bus, uint16_t(i2c->addr >> 1), uint16_t(len + n), msg, 0) == S_FALSE) {
                failed = true;
                break;
            }
            p += n;
            r += n;  // the chip's register address advances with the data
        }
        // A length of 0 skips the loop and counts as success without any message.
        if (!failed)
            return 1;
        ifd_debug(IFD_DEBUG_TUNER, "tuner write error : I2C error");
        I2C_DeInit();
    }
    return 0;
}

int tuner_i2c_read(TUNER_I2C* i2c, uint8_t* dst)
{
    const uint8_t width = i2c->subAddrWidth;
    if (width > kSubAddrWidthMax)
        return 0;
    std::lock_guard<std::mutex> g(g_transfer_lock);
    I2C_Init();
    I2C_SetSpeed(i2c->bus, kI2cSpeed);
    uint32_t r = i2c->subAddr;
    uint32_t p = 0;
    while (p < i2c->length) {
        uint32_t n = i2c->length - p < kReadChunkMax ? i2c->length - p : kReadChunkMax;
        uint8_t sub[kSubAddrWidthMax];
        uint16_t subLen = put_sub_address(sub, width, r);
        // Equals the bytes already read, so a retry overwrites the same part of dst. A 20-byte
        // read uses offsets 0, 8 and 16.
        uint32_t offset = r - i2c->subAddr;
        bool ok = false;
        for (int t = 0; t < kReadTries && !ok; ++t) {
            ifd_debug(IFD_DEBUG_TUNER, "read index=%d\n", int(offset));
            ok = I2C_Read_EX(i2c->bus, uint16_t(i2c->addr >> 1), subLen, sub, uint16_t(n), dst + offset, 0) != S_FALSE;
            if (!ok) {
                ifd_debug(IFD_DEBUG_TUNER, "tuner read error : I2C error-->Retry %d\n", t);
                I2C_DeInit();
            }
        }
        if (!ok) {
            ifd_debug(IFD_DEBUG_TUNER, "tuner read error");
            return 0;
        }
        p += n;
        r += n;
    }
    return 1;
}

void tuner_regbus_init()
{
    IoReg_SetBits(kRegbusPinmux, kRegbusPinmuxBits);
    // Held at 0 while control, clock and target are set; the 1 comes last, when the configuration
    // is complete.
    IoReg_Write32(kRegbusEnable, 0);
    IoReg_Write32(kRegbusControl, kRegbusControlValue);
    IoReg_Write32(kRegbusClockHigh, kRegbusClockCount);
    IoReg_Write32(kRegbusClockLow, kRegbusClockCount);
    IoReg_Write32(kRegbusTarget, kRegbusDefaultTarget);
    IoReg_Write32(kRegbusEnable, 1);
}

int tuner_regbus_write(void*, uint32_t address, uint32_t count, const uint8_t* data)
{
    IoReg_Write32(kRegbusTarget, address & kRegbusTargetMask);
    for (uint32_t i = 0; i < count; ++i)
        IoReg_Write32(kRegbusData, data[i]);
    return 1;
}

int tuner_regbus_read(void*, uint32_t address, uint32_t regCount, const uint8_t* reg, uint32_t readCount,
                      uint8_t* dst)
{
    tuner_regbus_write(nullptr, address, regCount, reg);
    // tuner_regbus_write doesn't wait for its bytes to leave, so this pause comes before the
    // set-up writes 0 to the enable register.
    Vl_Sleep(1);
    tuner_regbus_init();
    // The set-up leaves the default target: the read goes to the chip asked for.
    IoReg_Write32(kRegbusTarget, address & kRegbusTargetMask);
    Vl_Sleep(1);
    for (uint32_t i = 0; i < readCount; ++i) {
        // One request brings one byte, so the next is issued after the previous byte has been
        // taken from the data register.
        IoReg_Write32(kRegbusData, kRegbusReadRequest);
        bool ready = false;
        for (uint32_t poll = 0; poll < kRegbusPolls; ++poll) {
            if ((IoReg_Read32(kRegbusStatus) & kRegbusRxReady) != 0) {
                ready = true;
                break;
            }
            Vl_Sleep(1);
        }
        // Gives up on the whole read; bytes before index i are already in dst.
        if (!ready)
            return 0;
        dst[i] = uint8_t(IoReg_Read32(kRegbusData) & kRegbusDataMask);
    }
    return 1;
}
