// The adapters of buses 0 to 2 and the bus-numbered functions over them.
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/i2c_adapter.h"

namespace {

const char kModule[] = "I2CUtil";

// The table holds one reference to each adapter and every call in progress
// another, so that an I2C_DeInit on one thread (the tuner's recovery) never
// deletes an adapter another thread is transferring on (the HDMI EDID path
// on the same bus): the last reference closes it.
std::mutex g_tableLock;
std::shared_ptr<I2CAdapter> g_adapters[I2C_BUSES];
bool g_initialised;

// Transfers and speed settings belong to the tuner buses 0 and 1; buses 0 to
// 2 read and write.
constexpr uint8_t kTunerBuses = 2;

void init_locked()
{
    if (g_initialised)
        return;
    for (uint8_t bus = 0; bus < I2C_BUSES; ++bus)
        g_adapters[bus] = std::make_shared<I2CAdapter>(bus);
    g_initialised = true;
}

std::shared_ptr<I2CAdapter> adapter(uint8_t bus, uint8_t buses)
{
    if (bus >= buses)
        return nullptr;
    std::lock_guard<std::mutex> g(g_tableLock);
    init_locked();
    return g_adapters[bus];
}

}  // namespace

void I2C_Init()
{
    std::lock_guard<std::mutex> g(g_tableLock);
    init_locked();
}

void I2C_DeInit()
{
    std::lock_guard<std::mutex> g(g_tableLock);
    if (!g_initialised)
        return;
    for (std::shared_ptr<I2CAdapter>& a : g_adapters)
        a.reset();  // closes now, or when the last call on it ends
    g_initialised = false;
}

HRESULT I2C_SetSpeed(uint8_t bus, int speed)
{
    std::shared_ptr<I2CAdapter> a = adapter(bus, kTunerBuses);
    return a != nullptr ? a->SetSpeed(speed) : S_FALSE;
}

HRESULT I2C_Transfer(uint8_t bus, struct i2c_msg* msgs, uint8_t count)
{
    std::shared_ptr<I2CAdapter> a = adapter(bus, kTunerBuses);
    return a != nullptr ? a->XferMsg(msgs, count) : S_FALSE;
}

HRESULT I2C_Read_EX(uint8_t bus, uint16_t addr, uint16_t subLen, const uint8_t* sub, uint16_t readLen,
                    uint8_t* buf, uint16_t flags)
{
    std::shared_ptr<I2CAdapter> a = adapter(bus, I2C_BUSES);
    return a != nullptr ? a->ReadEx(addr, subLen, sub, readLen, buf, flags) : S_FALSE;
}

HRESULT I2C_Write_EX(uint8_t bus, uint16_t addr, uint16_t len, const uint8_t* data, uint16_t flags)
{
    std::shared_ptr<I2CAdapter> a = adapter(bus, I2C_BUSES);
    if (a == nullptr) {
        printf("\033[1;31m %s %s %d\033[m\n", kModule, "I2C_Write_EX", __LINE__);
        return S_FALSE;
    }
    return a->WriteEx(addr, len, data, flags);
}
