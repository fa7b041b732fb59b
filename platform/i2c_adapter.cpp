// One I2C bus device: lazy open, speed request and combined transfers.
#include "platform/i2c_adapter.h"

#include <cstdio>
#include <fcntl.h>

#include "platform/board.h"

namespace {

const char kModule[] = "I2CAdapter";

// The device names of a bus, in the order they are tried.
const char* const kDeviceNames[] = {"/dev/i2c/%d", "/dev/i2c-%d"};

}  // namespace

I2CAdapter::I2CAdapter(uint8_t bus) : m_bus(bus), m_fd(-1) {}

I2CAdapter::~I2CAdapter() { Close(); }

// Callers on several threads share an adapter: the first of them opens it.
void I2CAdapter::Open()
{
    std::lock_guard<std::mutex> g(m_openLock);
    for (const char* name : kDeviceNames) {
        // Tested before each name: an open device is kept, and the second name is tried only after
        // the first has failed.
        if (m_fd >= 0)
            return;
        char path[32];
        snprintf(path, sizeof path, name, int(m_bus));
        m_fd = board_open(path, O_RDWR);
    }
}

void I2CAdapter::Close()
{
    // The lock covers opening and closing but not transfers, which use m_fd without it. No call
    // may be in progress here; the I2CUtil functions ensure that by holding a reference during
    // each call.
    std::lock_guard<std::mutex> g(m_openLock);
    if (m_fd >= 0) {
        board_close(m_fd);
        m_fd = -1;
    }
}

HRESULT I2CAdapter::SetSpeed(int speed)
{
    Open();
    if (m_fd < 0 || board_ioctl(m_fd, I2C_IOC_SET_SPEED, static_cast<unsigned long>(speed)) < 0)
        return S_FALSE;
    return S_OK;
}

HRESULT I2CAdapter::XferMsg(struct i2c_msg* msgs, uint8_t count)
{
    if (msgs == nullptr)
        return S_FALSE;
    if (count > I2C_MAX_MESSAGES) {
        printf("[%s], WARNING, too much messages in one transfer, n_msg should less than %d\n", "XferMsg",
               int(I2C_MAX_MESSAGES));
        return S_FALSE;
    }
    Open();
    if (m_fd < 0) {
        printf("\033[1;31m %s %s %d: Error, linux no support i2c driver\033[m\n", kModule, "XferMsg", __LINE__);
        return S_FALSE;
    }
    // With this flag the slave's first byte sets the read length, so len alone would no longer
    // describe the transfer. The caller's array is changed.
    for (uint8_t i = 0; i < count; ++i)
        msgs[i].flags &= uint16_t(~I2C_FLAG_RECV_LEN);
    struct i2c_rdwr_ioctl_data data;
    data.msgs = msgs;
    data.nmsgs = count;
    // On success the kernel returns the number of messages, so only a negative result is a
    // failure.
    if (board_ioctl(m_fd, I2C_RDWR, reinterpret_cast<unsigned long>(&data)) < 0) {
        printf("\033[1;31m %s %s %d\033[m\n", kModule, "XferMsg", __LINE__);
        return S_FALSE;
    }
    return S_OK;
}

HRESULT I2CAdapter::ReadEx(uint16_t addr, uint16_t subLen, const uint8_t* sub, uint16_t readLen, uint8_t* buf,
                           uint16_t flags)
{
    // The direction is set per message below. A read flag left in by the caller would turn the
    // sub-address write into a read into a const buffer.
    flags &= uint16_t(~(I2C_FLAG_READ | I2C_FLAG_RECV_LEN));
    if (readLen == 0)
        return S_FALSE;
    struct i2c_msg msgs[2];
    uint8_t n = 0;
    if (subLen != 0)  // the kernel does not write through the buffer of a write message
        msgs[n++] = {addr, flags, subLen, const_cast<uint8_t*>(sub)};
    // With subLen 2 and readLen 16 this is the second message, after a 2-byte write. With subLen 0
    // it is the only one, and sub is not used.
    msgs[n++] = {addr, uint16_t(flags | I2C_FLAG_READ), readLen, buf};
    return XferMsg(msgs, n);
}

HRESULT I2CAdapter::WriteEx(uint16_t addr, uint16_t len, const uint8_t* data, uint16_t flags)
{
    if (len == 0)
        return S_FALSE;
    struct i2c_msg msg = {addr, uint16_t(flags & ~(I2C_FLAG_READ | I2C_FLAG_RECV_LEN)), len,
                          const_cast<uint8_t*>(data)};
    return XferMsg(&msg, 1);
}
