/*
 * Drives and samples pins by changing single bits in memory-mapped direction, output and input
 * registers. The four public calls check the pin against their block's size and then share set_pin
 * and get_pin, so the blocks differ only in the table entry passed. The interrupt set-up is
 * separate: it sends requests on a descriptor the caller has already opened.
 */
#include "platform/gpio.h"

#include <cstdint>
#include <cstdio>

#include "platform/board.h"
#include "platform/board_assert.h"
#include "platform/io_reg.h"

namespace {

// Each bank word covers 32 pins. The 160 main pins need five words, 0x14 bytes, which is the
// distance between the main block's register groups.
struct GpioBlock {
    uint32_t dir;   // direction of bank 0; bank b at + 4 b
    uint32_t out;   // output data
    uint32_t in;    // input data
    int pins;
};

constexpr GpioBlock kMain = {0xb801bc00, 0xb801bc14, 0xb801bc28, 160};
constexpr GpioBlock kIso = {0xb8061100, 0xb8061108, 0xb8061110, 49};

constexpr unsigned kDebounce = 300;
constexpr int kInterruptPins[] = {78};

// Takes the caller's line and signature so that the assertion names the public function.
void check_pin(const GpioBlock& blk, int pin, unsigned line, const char* function)
{
    if (pin < 0 || pin >= blk.pins)
        __assert_fail("0", "GPIO", line, function);
}

int set_pin(const GpioBlock& blk, int pin, int value)
{
    // Pin 78 gives bank offset 8 and bit 14, so its main output word is at 0xb801bc1c.
    uint32_t bank = 4u * uint32_t(pin / 32);
    uint32_t mask = 1u << (pin % 32);
    IoReg_SetBits(blk.dir + bank, mask);
    if (value != 0)
        IoReg_SetBits(blk.out + bank, mask);
    else
        IoReg_ClearBits(blk.out + bank, mask);
    return 0;
}

int get_pin(const GpioBlock& blk, int pin)
{
    uint32_t bank = 4u * uint32_t(pin / 32);
    // A pin driven earlier by set_pin stops being an output here.
    IoReg_ClearBits(blk.dir + bank, 1u << (pin % 32));
    return int((IoReg_Read32(blk.in + bank) >> (pin % 32)) & 1u);
}

}  // namespace

int setGPIO(int pin, int value)
{
    check_pin(kMain, pin, __LINE__, "int setGPIO(int, int)");
    return set_pin(kMain, pin, value);
}

int getGPIO(int pin)
{
    check_pin(kMain, pin, __LINE__, "int getGPIO(int)");
    return get_pin(kMain, pin);
}

int setISOGPIO(int pin, int value)
{
    check_pin(kIso, pin, __LINE__, "int setISOGPIO(int, int)");
    return set_pin(kIso, pin, value);
}

int getISOGPIO(int pin)
{
    check_pin(kIso, pin, __LINE__, "int getISOGPIO(int)");
    return get_pin(kIso, pin);
}

int setupGpioInterrupt(int fd)
{
    if (board_ioctl(fd, GPIO_IOC_RESET_INTERRUPT, 0) < 0)
        printf("Reset GPIO interrupt failed\n");
    if (board_ioctl(fd, GPIO_IOC_SET_DEBOUNCE, kDebounce) < 0)
        printf("Reset GPIO Debounce failed\n");
    for (int pin : kInterruptPins) {
        if (board_ioctl(fd, GPIO_IOC_ENABLE_INTERRUPT, static_cast<unsigned long>(pin)) < 0)
            printf("Enabling GPIO interrupt (%d) failed\n", pin);
    }
    return 1;
}
