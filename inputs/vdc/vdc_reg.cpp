/*
 * Serialises the decoder's register writes: each of the three entry points holds one process-wide
 * mutex from its read to its write.
 */
#include "inputs/vdc/vdc_reg.h"

#include <mutex>

namespace vdc {

namespace {

std::mutex& rmw_lock()
{
    // Never deleted, so it stays usable while static objects are destroyed.
    static std::mutex* lock = new std::mutex();
    return *lock;
}

}  // namespace

void update(uint32_t addr, uint32_t clear, uint32_t set)
{
    std::lock_guard<std::mutex> g(rmw_lock());
    IoReg_Write32(addr, (IoReg_Read32(addr) & ~clear) | set);
}

void write(const RegField<>& field, uint32_t value)
{
    std::lock_guard<std::mutex> g(rmw_lock());
    reg_set(field, value);
}

void rewrite(uint32_t addr)
{
    std::lock_guard<std::mutex> g(rmw_lock());
    IoReg_Write32(addr, IoReg_Read32(addr));
}

}  // namespace vdc
