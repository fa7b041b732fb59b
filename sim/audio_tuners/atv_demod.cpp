/*
 * Plays back analogue sound detection to a driver through register handlers driven by board time.
 * Tests load scripts, carriers and a noise floor; reads then compute their value from the clock or
 * the programmed frequency instead of from a running simulation. lock_ guards this shared state
 * because tests and register accesses may come from different threads. attach must run first: it
 * supplies the clock and register file and discards whatever was set up before.
 */
#include "sim/audio_tuners/atv_demod.h"

#include <algorithm>

#include "sim/board/board.h"

namespace sim {

namespace {

// The registers the detection reads and the bits of each that a script drives.
struct ScriptedReg {
    uint32_t reg;
    uint32_t mask;
};
constexpr ScriptedReg kScripted[] = {
    {0xb8006204, 0x1f00},     {0xb8006208, 0xffffffff}, {0xb800621c, 0xffffffff}, {0xb8006228, 0xffffffff},
    {0xb8006230, 0xffffffff}, {0xb8006234, 0xffffffff}, {0xb8006238, 0xffffffff}, {0xb800623c, 0xffffffff},
    {0xb8006240, 0xffffffff}, {0xb8006244, 0xffffffff}, {0xb8006248, 0xffffffff}, {0xb800624c, 0xffffffff},
    {0xb8006250, 0xffffffff}, {0xb8006288, 0xffffffff}, {0xb8006308, 0xffffffff}, {0xb8006404, 0xffffffff},
    {0xb800640c, 0xffffffff}, {0xb8006418, 0xffffffff}, {0xb8006514, 0xffffffff}, {0xb800691c, 0x3f},
};

// Returns 0 for a register not in the table, which scriptable() relies on, so an entry must have a
// non-zero mask.
uint32_t mask_of(uint32_t reg)
{
    for (const ScriptedReg& s : kScripted)
        if (s.reg == reg)
            return s.mask;
    return 0;
}

constexpr uint32_t kToneFreqShift = 16;
constexpr uint32_t kToneFreqMask = 0x3fff;
// The order matches ackCycle_, whose entry 0 belongs to bit 27 and entry 1 to bit 26.
constexpr uint32_t kCycleBits[2] = {AtvDemod::kCycleDone, AtvDemod::kScanDone};

}  // namespace

bool AtvDemod::scriptable(uint32_t reg) { return mask_of(reg) != 0; }

// Replaces an earlier script of the register and restarts its time at slot 0. A register outside
// kScripted is accepted, but no read handler consults its script.
void AtvDemod::script(uint32_t reg, std::vector<uint32_t> values, uint64_t slot_ns)
{
    uint64_t now = clock_->uptime_ns();
    std::lock_guard<std::mutex> g(lock_);
    Script& s = scripts_[reg];
    s.values = std::move(values);
    // At least 1 ns, because read_scripted divides by it.
    s.slotNs = std::max<uint64_t>(slot_ns, 1);
    s.startNs = now;
}

void AtvDemod::add_carrier(uint32_t khz, uint16_t level)
{
    std::lock_guard<std::mutex> g(lock_);
    carriers_.push_back({khz, level});
}

void AtvDemod::set_noise_floor(uint16_t level)
{
    std::lock_guard<std::mutex> g(lock_);
    floor_ = level;
}

std::vector<uint32_t> AtvDemod::programmed_codes() const
{
    std::lock_guard<std::mutex> g(lock_);
    return programmed_;
}

void AtvDemod::clear_programmed()
{
    std::lock_guard<std::mutex> g(lock_);
    programmed_.clear();
}

void AtvDemod::raise_nicam_overflow()
{
    regs_->poke(kStatus, regs_->peek(kStatus) | kNicamOverflow);
}

void AtvDemod::set_cycle_ns(uint64_t ns)
{
    std::lock_guard<std::mutex> g(lock_);
    cycleNs_ = std::max<uint64_t>(ns, 1);
    // Cycle numbers change meaning with the length, so both acknowledges are moved to the current
    // cycle; otherwise a shorter cycle would make the bits rise at once.
    uint64_t c = cycle();
    ackCycle_[0] = ackCycle_[1] = c;
}

// The caller holds lock_, which protects cycleNs_. Locking here would deadlock, as the mutex is
// not recursive.
uint64_t AtvDemod::cycle() const { return clock_->uptime_ns() / cycleNs_; }

uint32_t AtvDemod::read_scripted(uint32_t reg, uint32_t stored)
{
    uint64_t now = clock_->uptime_ns();
    std::lock_guard<std::mutex> g(lock_);
    auto it = scripts_.find(reg);
    if (it == scripts_.end() || it->second.values.empty())
        return stored;
    const Script& s = it->second;
    uint64_t slot = now >= s.startNs ? (now - s.startNs) / s.slotNs : 0;
    // With three values in 50 ms slots, 120 ms gives slot 2, and 400 ms gives slot 8, held to the
    // last index 2.
    uint32_t v = s.values[std::min<uint64_t>(slot, s.values.size() - 1)];
    uint32_t mask = mask_of(reg);
    return (stored & ~mask) | (v & mask);
}

// A cycle bit reads 1 once a cycle boundary has passed since its acknowledge.
uint32_t AtvDemod::read_status(uint32_t stored)
{
    std::lock_guard<std::mutex> g(lock_);
    uint64_t c = cycle();
    uint32_t v = stored & ~(kCycleDone | kScanDone);
    for (int i = 0; i < 2; ++i)
        if (c > ackCycle_[i])
            v |= kCycleBits[i];
    return v;
}

uint32_t AtvDemod::write_status(uint32_t old, uint32_t value)
{
    std::lock_guard<std::mutex> g(lock_);
    uint64_t c = cycle();
    for (int i = 0; i < 2; ++i)
        if ((value & kCycleBits[i]) != 0)
            ackCycle_[i] = c;
    // The cycle bits are kept out of the stored word, since read_status derives them from the
    // clock.
    return (old & ~value) & ~(kCycleDone | kScanDone);
}

uint32_t AtvDemod::read_tone(uint32_t stored)
{
    uint32_t code = (stored >> kToneFreqShift) & kToneFreqMask;
    // Undoes the 2f/3 coding in whole numbers. 5500 kHz is programmed as 3666 and comes back as
    // 5499, so a carrier at 5500 is 1 kHz away and well inside the window.
    uint32_t khz = code * 3 / 2;
    std::lock_guard<std::mutex> g(lock_);
    uint16_t level = floor_;
    uint32_t best = kToneWindowKHz + 1;
    for (const Carrier& c : carriers_) {
        uint32_t d = c.khz > khz ? c.khz - khz : khz - c.khz;
        // The strict comparison lets the carrier added first win when two are equally near.
        if (d <= kToneWindowKHz && d < best) {
            best = d;
            level = c.level;
        }
    }
    return (stored & ~0xffffu) | level;
}

void AtvDemod::attach(RegisterFile& regs, Clock& clock)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        clock_ = &clock;
        regs_ = &regs;
        scripts_.clear();
        carriers_.clear();
        floor_ = 0x40;
        programmed_.clear();
        cycleNs_ = kDefaultCycleNs;
        // Starting from the current cycle makes both bits read 0 until the next boundary.
        ackCycle_[0] = ackCycle_[1] = clock.uptime_ns() / cycleNs_;
    }
    for (const ScriptedReg& s : kScripted)
        regs.on_read(s.reg, [this](uint32_t addr, uint32_t stored) { return read_scripted(addr, stored); });
    regs.on_read(kStatus, [this](uint32_t, uint32_t stored) { return read_status(stored); });
    regs.on_write(kStatus, [this](uint32_t, uint32_t old, uint32_t v) { return write_status(old, v); });
    for (int n = 0; n < kTones; ++n) {
        uint32_t reg = kTone0 + 8 * uint32_t(n);
        regs.on_read(reg, [this](uint32_t, uint32_t stored) { return read_tone(stored); });
        regs.on_write(reg, [this](uint32_t, uint32_t, uint32_t v) {
            std::lock_guard<std::mutex> g(lock_);
            programmed_.push_back((v >> kToneFreqShift) & kToneFreqMask);
            return v;
        });
    }
}

AtvDemod& atv_demod()
{
    static AtvDemod* model = new AtvDemod();
    return *model;
}

static ModelRegistration reg([](Board& b) { atv_demod().attach(b.regs(), b.clock()); });

}  // namespace sim
