// Shared part of the package's flash tools on the simulated board: the
// device a character-device path names (its data and spare files and its
// geometry), page access with NAND programming rules, and the injected
// failures a test leaves in the board root.
//
// Erased flash reads 0xFF in data and spare. Programming can only clear bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flashtool {

struct FlashDev {
    std::string data_path;   // host path of the data file
    std::string spare_path;  // host path of the spare-area file
    uint64_t size = 0;
    uint32_t erase_size = 0;
    uint32_t page_size = 0;
    uint32_t oob_size = 0;
    int data_fd = -1;
    int spare_fd = -1;
    // A power cut is armed before the board's run starts: a tool that finds
    // none at its start writes without asking at every page.
    bool cut_armed = false;
};

// Finds the MTD device whose character (or block) path is `path` and opens
// its files. False with a message on stderr.
bool flash_open(const char* tool, const char* path, FlashDev* dev);
void flash_close(FlashDev* dev);

// Page access at a byte offset (page-aligned). Short files read as erased.
bool flash_read(const FlashDev& dev, uint64_t offset, uint8_t* buf, uint32_t len, bool spare);
// Programs `count` whole pages from `offset` (page-aligned): every stored
// byte becomes old & new. `data` holds the pages back to back, `spare` (or
// null: left as it is) their spare bytes. Each page's data and spare are one
// write to flash each. The number of pages programmed: `count`, or the page
// that failed.
uint32_t flash_program_pages(const FlashDev& dev, uint64_t offset, const uint8_t* data, const uint8_t* spare,
                             uint32_t count);
// Sets a range of whole erase blocks to 0xFF, one write to flash per block
// (of its data or of its spare bytes).
bool flash_fill_erased(const FlashDev& dev, uint64_t offset, uint64_t len, bool spare);

// Injected failure of `tool`: the board file "/sim/tool_faults/<tool>"
// holds a count N; N > 0 fails this run and stores N - 1, N < 0 fails every
// run. True when this run must fail.
bool tool_fault(const char* tool);

// Number with a base prefix (0x, 0, decimal). False when not a number.
bool parse_number(const char* text, uint64_t* value);

}  // namespace flashtool
