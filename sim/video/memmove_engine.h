// The memory-move engine: takes 16-byte commands from its ring in physical
// memory between the read and the write pointer and runs them on physical
// memory, counting each in its 16-bit executed-command counter. It runs
// copies, fills, 2-D copies and fills, and 2-D copies that swap the bytes of
// 2-byte (0x37) or 4-byte (0x3d) pixels; block-surface moves are counted
// but not modelled. The engine runs whenever the system touches its
// registers (a write of the write pointer or the control word, a read of
// the read pointer, the counter or the control word): what board time has
// made due by then is done.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace sim {

class RegisterFile;
class PhysMem;

constexpr uint32_t kMdControl = 0xb800b000;
constexpr uint32_t kMdRingStart = 0xb800b00c;
constexpr uint32_t kMdRingEnd = 0xb800b010;
constexpr uint32_t kMdReadPtr = 0xb800b014;
constexpr uint32_t kMdWritePtr = 0xb800b018;
constexpr uint32_t kMdCounter = 0xb800b020;

class MemMoveEngine {
public:
    struct Command {
        uint32_t w[4];
    };

    // `now` gives board time in nanoseconds (for the delayed mode).
    void attach(RegisterFile& regs, PhysMem& mem, std::function<uint64_t()> now = nullptr);

    // Delayed mode: commands queued by one write of the write pointer land
    // (and count) only once `ns` of board time have passed since; 0 runs
    // them at once.
    void set_delay_ns(uint64_t ns);

    // A stalled engine takes no commands until it is released (for good),
    // or until `ns` of board time have passed (stall_for).
    void stall(bool on);
    void stall_for(uint64_t ns);
    // Presets the 16-bit executed counter (to test its wrap).
    void preset_counter(uint16_t v);
    // Where the driver writes its next command: the write pointer's offset
    // in the ring.
    uint32_t write_offset() const;
    // Every command taken, in order.
    std::vector<Command> executed() const;
    void clear_executed();
    void reset();

private:
    // Runs `f` under the register file's lock, which the system's accesses
    // (and so run()) hold.
    template <class F>
    void locked(F&& f) const;
    void run();
    void execute(const Command& c);
    bool copy2d(uint32_t dst, uint32_t dpitch, uint32_t src, uint32_t spitch, uint32_t height, uint32_t width, int swap);

    RegisterFile* regs_ = nullptr;
    PhysMem* mem_ = nullptr;
    bool stalled_ = false;
    uint64_t stalled_until_ns_ = 0;  // board time; 0 none
    std::vector<Command> executed_;
    std::function<uint64_t()> now_;
    uint64_t delay_ns_ = 0;
    struct Pending {
        uint32_t write;  // the write pointer as it was written
        uint64_t due;
    };
    std::deque<Pending> pending_;
};

}  // namespace sim
