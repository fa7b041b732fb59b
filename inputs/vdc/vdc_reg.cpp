#include "inputs/vdc/vdc_reg.h"

#include <mutex>

namespace vdc {

namespace {

std::mutex& rmw_lock()
{
    static std::mutex* lock = new std::mutex();
    return *lock;
}

}  // namespace

uint32_t field(uint32_t addr, unsigned hi, unsigned lo) { return (IoReg_Read32(addr) & mask(hi, lo)) >> lo; }

void update(uint32_t addr, uint32_t clear, uint32_t set)
{
    std::lock_guard<std::mutex> g(rmw_lock());
    IoReg_Write32(addr, (IoReg_Read32(addr) & ~clear) | set);
}

void set_field(uint32_t addr, unsigned hi, unsigned lo, uint32_t value)
{
    const uint32_t m = mask(hi, lo);
    update(addr, m, (value << lo) & m);
}

void rewrite(uint32_t addr)
{
    std::lock_guard<std::mutex> g(rmw_lock());
    IoReg_Write32(addr, IoReg_Read32(addr));
}

}  // namespace vdc
