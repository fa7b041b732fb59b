/*
 * Switches the flash write-protect pin to its inactive level and later puts its registers back.
 * get_flash_wp yields a 64-bit pin description whose low word holds pin type, index, I/O type and
 * inversion, one byte each. disable_flash_wp finds the pin's bank, saves both registers in
 * file-level variables and drives the pin; restore_flash_wp writes them back. There is one saved
 * pair, so a restore must follow a successful disable of the same pin.
 */
#include "installer/bootcode/flash_wp.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/board.h"
#include "platform/board_handle.h"
#include "platform/io_reg.h"
#include "platform/pcb_mgr.h"

namespace {

// GPIO register banks by pin type.
struct gpio_bank {
    uint32_t pin_type;
    uint32_t max_index;
    uint32_t gpdir;
    uint32_t gpo;
};

const gpio_bank kBanks[] = {
    {PCB_PIN_TYPE_GPIO, 134, 0xB801BC00, 0xB801BC14},
    {PCB_PIN_TYPE_ISO_GPIO, 32, 0xB8061100, 0xB8061108},
};

uint32_t saved_gpo;
uint32_t saved_gpdir;

// Example: 0x01002801 splits into type 1, index 40 (0x28), I/O type 0 and invert 1.
unsigned pin_type(uint32_t low) { return low & 0xFF; }
unsigned pin_index(uint32_t low) { return (low >> 8) & 0xFF; }
unsigned io_type(uint32_t low) { return (low >> 16) & 0xFF; }
unsigned invert(uint32_t low) { return (low >> 24) & 0xFF; }

const gpio_bank* bank_of(uint32_t low)
{
    // The index limit keeps the offset inside the bank: index 134 gives offset 16, so the last
    // GPDIR register is 0xB801BC10, just before GPO at 0xB801BC14.
    for (const gpio_bank& b : kBanks)
        if (b.pin_type == pin_type(low) && pin_index(low) <= b.max_index)
            return &b;
    return nullptr;
}

// One 32-bit register serves 32 pins: index 40 gives offset 4, and disable_flash_wp then uses bit
// 8.
uint32_t bank_offset(uint32_t low) { return 4 * (pin_index(low) / 32); }

}  // namespace

uint32_t get_gpdir_addr(uint32_t low, uint32_t)
{
    const gpio_bank* b = bank_of(low);
    return b == nullptr ? 0 : b->gpdir + bank_offset(low);
}

uint32_t get_gpo_addr(uint32_t low, uint32_t)
{
    const gpio_bank* b = bank_of(low);
    return b == nullptr ? 0 : b->gpo + bank_offset(low);
}

int get_flash_wp(const char* path, flash_wp_desc* out)
{
    *out = FLASH_WP_DEFAULT;
    // The default set above stands if the file can't be opened or read, so a result of 0 does not
    // prove that the file was used.
    BoardFile f(board_fopen(path, "r"));
    if (!f.is_open()) {
        printf("[Warn] open %s failed\n", path);
        return 0;
    }
    char word[32] = {};
    if (fscanf(f.get(), "%31s", word) != 1) {
        printf("[Error] read %s failed\n", path);
        return 0;
    }
    unsigned long long v = strtoull(word, nullptr, 16);
    printf("%s(%s): [%s] -> %llx\n", "get_flash_wp", path, word, v);
    out->low = uint32_t(v);
    out->high = uint32_t(v >> 32);
    return 0;
}

int disable_flash_wp(uint32_t low, uint32_t high)
{
    if (pin_type(low) != PCB_PIN_TYPE_GPIO && pin_type(low) != PCB_PIN_TYPE_ISO_GPIO) {
        printf("[Error] invalid PCB_PIN_TYPE: %d\n", int(pin_type(low)));
        return -1;
    }
    if (io_type(low) != PCB_GPIO_TYPE_OUTPUT && io_type(low) != PCB_GPIO_TYPE_TRI_IO) {
        printf("[Error] invalid PCB_GPIO_TYPE: %d\n", int(io_type(low)));
        return -1;
    }
    uint32_t gpo = get_gpo_addr(low, high);
    if (gpo == 0) {
        printf("[Error] invalid GPO address in %s\n", "disable_flash_wp");
        return -1;
    }
    saved_gpo = IoReg_Read32(gpo);
    uint32_t gpdir = get_gpdir_addr(low, high);
    if (gpdir == 0) {
        printf("[Error] invalid GPDIR address in %s\n", "disable_flash_wp");
        return -1;
    }
    saved_gpdir = IoReg_Read32(gpdir);

    uint32_t mask = 1u << (pin_index(low) % 32);
    // The inactive level: high for an active-low pin, else low.
    if (invert(low) == 1)
        IoReg_SetBits(gpo, mask);
    else
        IoReg_ClearBits(gpo, mask);
    // The direction is set after the level, so a pin that was an input starts driving at the
    // inactive level.
    IoReg_SetBits(gpdir, mask);
    return 0;
}

void restore_flash_wp(uint32_t low, uint32_t high)
{
    uint32_t gpo = get_gpo_addr(low, high);
    uint32_t gpdir = get_gpdir_addr(low, high);
    if (gpo == 0 || gpdir == 0) {
        printf("[Error] GPIO address invalid in %s\n", "restore_flash_wp");
        return;
    }
    IoReg_Write32(gpo, saved_gpo);
    IoReg_Write32(gpdir, saved_gpdir);
}
