// The package's flash_erase on the simulated board:
//   flash_erase DEVICE START BLOCK_COUNT
// erases BLOCK_COUNT erase blocks from byte offset START (data and spare
// read 0xFF afterwards).
#include <cstdio>

#include "sim/tools/flash/flash_dev.h"

using namespace flashtool;

// Turns the arguments into a byte range, checks it against the device geometry, then fills the
// data file and after it the spare file with 0xFF over that range. Once the device has been
// opened, every path runs through flash_close.
int main(int argc, char** argv)
{
    uint64_t start = 0, count = 0;
    if (argc != 4 || !parse_number(argv[2], &start) || !parse_number(argv[3], &count)) {
        fprintf(stderr, "usage: flash_erase DEVICE START BLOCK_COUNT\n");
        return 1;
    }
    FlashDev dev;
    if (!flash_open("flash_erase", argv[1], &dev))
        return 1;
    int rc = 0;
    uint64_t len = count * dev.erase_size;
    // Testing start against the size first keeps dev.size - start from wrapping.
    if (start % dev.erase_size != 0 || start > dev.size || len > dev.size - start) {
        fprintf(stderr, "flash_erase: range 0x%llx + %llu blocks outside %s\n", (unsigned long long)start,
                (unsigned long long)count, argv[1]);
        rc = 1;
    } else if (tool_fault("flash_erase")) {
        // Asked only after the range is accepted, so a rejected command does not use up one of the
        // counted failures.
        fprintf(stderr, "flash_erase: %s: MEMERASE failed at 0x%llx\n", argv[1], (unsigned long long)start);
        rc = 1;
    } else if (!flash_fill_erased(dev, start, len, false) || !flash_fill_erased(dev, start, len, true)) {
        perror("flash_erase: write");
        rc = 1;
    } else {
        printf("Erased %llu blocks at 0x%llx\n", (unsigned long long)count, (unsigned long long)start);
    }
    flash_close(&dev);
    return rc;
}
