// The 2D engine behind "/dev/se0": the kernel driver's ring and register
// block, the request-queue submission, and an engine that executes the
// instructions between its read and write pointers on surfaces in physical
// memory, counting each instruction in its executed counter.
//
// Surfaces are addressed through the four slot registers (base, pitch). The
// engine keeps a register bank per engine queue: queue 0 runs the ring,
// queue 1 the submitted request queues.
//
// Colour formats: 2 (8-bit index), 4 RGB565, 5 ARGB1555, 6 ARGB4444,
// 7 ARGB8888, 8 RGB888, 9 A8, 10 and 11 (8-bit luma plane), 15 (32-bit
// raw); the component-order flags of the colour-format register put alpha
// last (bit 13 for the destination, bit 5 for the source). The engine is a
// big-endian device on the bus: it reads and writes a pixel of 2, 3 or 4
// bytes most significant byte first, so a pixel the CPU stores as a
// (little-endian) word reads byte-reversed to the engine, and fill colours
// for such surfaces come byte-reversed.
//
// Alpha modes weigh source and destination: 0 zero, 1 one, 2 source alpha,
// 3 one minus source alpha, 4 the mode's constant alpha, 5 one minus it,
// 6 destination alpha, 7 one minus it; every channel is s*Fs + d*Fd,
// saturated. The constant-colour source draws the RGB of register 0x58 with
// the alpha of register 0x70 (or register 0x58 as it stands when option bit
// 17 says the colour is in surface format); operation select 3 replaces the
// destination, the others blend the colour over it; a raster-operation
// blit that names a source slot of its own copies the source with operation
// 3 (with the constant colour of its register when no source is named).
// Colour key 1 and 3
// skip source pixels equal to the key, 2 writes only where the destination
// equals it. Stretch samples the nearest source pixel; rotation modes 0, 1
// and 2 turn by 90, 180 and 270 degrees clockwise; the three-operand blend
// writes Y*a + Z*(1-a) into X, a being the constant alpha (mode bit 0) or
// Y's alpha. Format conversion modes 0 and 1 (RGB to RGB) convert between
// the conversion unit's codes 0..7 = formats 2, 4, 5, 6, 7, 8, 9, 15.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace sim {

class Board;

class SeEngine {
public:
    static constexpr uint32_t kRingPhys = 0x03FF0000;  // fixed memory of the kernel driver
    static constexpr uint32_t kRingSize = 16384;
    static constexpr uint32_t kRegisters = 0x800 / 4;

    struct Command {
        int queue;
        std::vector<uint32_t> words;
    };

    void attach(Board& board);
    void reset();

    // A stalled engine takes nothing until it is released.
    void stall(bool on);
    uint64_t executed_count() const;
    // Commands executed, in order (no-operation and empty words left out).
    std::vector<Command> executed() const;
    void clear_executed();
    // A register of an engine queue's bank, as the commands left it.
    uint32_t bank(int queue, uint32_t offset) const;
    // Ring data starts here (engine address).
    uint32_t ring_base() const { return kRingPhys + 0x40; }
    // Called with SE_IOC_SUBMIT's block.
    void submit(const void* block);

private:
    bool init_ring();
    void run();
    void run_locked();
    void queue_batch(const void* block);
    size_t step(int queue, const uint32_t* w, size_t avail);
    void exec(int queue, const uint32_t* w, size_t n);
    void count(uint64_t n);

    Board* board_ = nullptr;
    mutable std::recursive_mutex lock_;
    bool stalled_ = false;
    bool running_ = false;
    bool ring_ready_ = false;
    std::atomic<bool> rerun_{false};
    std::atomic<bool> batch_pending_{false};
    uint64_t executed_count_ = 0;
    uint32_t bank_[2][kRegisters] = {};
    uint32_t palette_[2] = {};  // physical address of the last palette fetch
    std::deque<uint32_t> batch_;  // submitted request-queue words waiting to run
    std::vector<Command> log_;
};

SeEngine& se_engine();

}  // namespace sim
