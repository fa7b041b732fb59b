// Physical memory of the simulated board: one sparse 256 MiB memory file,
// mapped twice into the process so that the cached and the uncached views
// alias as on the board, plus the allocator of the platform driver's
// contiguous blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace sim {

constexpr uint32_t kWindowStart = 0x40000000;         // S, the platform start address
constexpr uint32_t kPhysSize = 0x10000000;            // 256 MiB
constexpr uint32_t kUncachedOffset = 0x20000000;
constexpr uint32_t kRegBase = 0xb8000000;             // first register address
constexpr uint32_t kRegSize = 0x70000;
constexpr uint32_t kRegWindow = kWindowStart + 0x3FF00000;  // where kRegBase is mapped
// Contiguous blocks come from here up; what lies below is the board's fixed
// memory (boot mailbox, DSP firmware, ...).
constexpr uint32_t kPoolStart = 0x04000000;

class PhysMem {
public:
    ~PhysMem();

    // Creates and maps the memory file and the register mirror once.
    // Returns false (with a line on stderr) when a mapping cannot be made.
    bool map();
    bool mapped() const { return base_ != nullptr; }

    uint8_t* cached() { return base_; }
    uint8_t* at(uint32_t phys, uint32_t len = 1);  // null when out of range
    // The same bytes through the uncached view, where the system keeps the
    // words it shares with the DSPs (ring headers, clock records).
    uint8_t* uncached_at(uint32_t phys, uint32_t len = 1);
    uint32_t* reg_mirror() { return mirror_; }

    uint32_t read32(uint32_t phys);
    void write32(uint32_t phys, uint32_t value);

    // Contiguous blocks, by physical address; sizes are rounded up to 4 KiB.
    uint32_t alloc(uint32_t size);  // 0 when there is no room
    bool free(uint32_t phys);
    void free_all();
    size_t blocks() const;

    // Makes all memory read as zero again and forgets every block.
    void clear();

    // Runs once the window is mapped (the register file attaches its mirror).
    std::function<void()> on_mapped;

private:
    int fd_ = -1;
    uint8_t* base_ = nullptr;
    uint32_t* mirror_ = nullptr;
    mutable std::mutex lock_;
    std::map<uint32_t, uint32_t> blocks_;  // physical address -> size
};

}  // namespace sim
