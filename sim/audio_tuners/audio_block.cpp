/*
 * Simulates the handshakes and meters of an audio output block through register handlers. Each
 * output path has its own Handshake: an apply write makes the path busy, reads of its control
 * register count it down, and volume writes in between are recorded as violations. Peak registers
 * follow envelopes over board time. attach supplies the clock and registers and resets both paths,
 * so tests configure the model after it.
 */
#include "sim/audio_tuners/audio_block.h"

#include <algorithm>

#include "sim/board/board.h"

namespace sim {

void AudioBlock::set_busy_reads(uint32_t ctrl, int reads)
{
    std::lock_guard<std::mutex> g(lock_);
    Handshake& h = handshake(ctrl);
    h.busyReads = reads;
    // A path already busy takes the new count at once. This is how a stuck path is released: 0
    // makes it idle.
    if (h.busyLeft != 0)
        h.busyLeft = reads;
}

int AudioBlock::applies(uint32_t ctrl) const
{
    std::lock_guard<std::mutex> g(lock_);
    return handshake(ctrl).applies;
}

int AudioBlock::busy_writes(uint32_t ctrl) const
{
    std::lock_guard<std::mutex> g(lock_);
    return handshake(ctrl).busyWrites;
}

void AudioBlock::raise_overflow(uint32_t flags)
{
    regs_->poke(kOverflowStatus, regs_->peek(kOverflowStatus) | (flags & kOverflowFlags));
}

uint32_t AudioBlock::overflow() const { return regs_->peek(kOverflowStatus) & kOverflowFlags; }

void AudioBlock::set_peak_envelope(Peak peak, std::vector<uint16_t> values)
{
    uint64_t now = clock_->uptime_ns();
    std::lock_guard<std::mutex> g(lock_);
    Envelope& e = peaks_[int(peak)];
    e.values = std::move(values);
    e.startNs = now;
}

// The apply bit reads 1 while the path is busy; software cannot clear it.
uint32_t AudioBlock::read_ctrl(uint32_t addr, uint32_t stored)
{
    std::lock_guard<std::mutex> g(lock_);
    Handshake& h = handshake(addr);
    // With the default of one busy read, the first read after an apply returns the bit set and
    // uses up the count; the second lands here, returns it clear and clears the stored copy.
    if (h.busyLeft == 0) {
        if ((stored & kApply) != 0)
            regs_->poke(addr, stored & ~kApply);
        return stored & ~kApply;
    }
    // kStuck is negative, so it is not counted down and the path stays busy.
    if (h.busyLeft > 0)
        --h.busyLeft;
    return stored | kApply;
}

uint32_t AudioBlock::write_ctrl(uint32_t addr, uint32_t, uint32_t value)
{
    std::lock_guard<std::mutex> g(lock_);
    Handshake& h = handshake(addr);
    // While busy, the other bits are still accepted, but the apply bit stays set and the write
    // neither counts as an apply nor restarts the countdown.
    if (h.busyLeft != 0)
        return value | kApply;
    if ((value & kApply) == 0)
        return value;
    ++h.applies;
    h.busyLeft = h.busyReads;
    // A setting of 0 busy reads completes the apply within the write itself.
    return h.busyLeft == 0 ? value & ~kApply : value;
}

uint32_t AudioBlock::read_peak(int n, uint32_t stored)
{
    uint64_t now = clock_->uptime_ns();
    std::lock_guard<std::mutex> g(lock_);
    const Envelope& e = peaks_[n];
    if (e.values.empty())
        return stored;
    // 50 ms after the start falls in slot 2; times past the end use the last value.
    uint64_t slot = now >= e.startNs ? (now - e.startNs) / kSlotNs : 0;
    uint16_t v = e.values[std::min<uint64_t>(slot, e.values.size() - 1)];
    return (stored & ~0xffffu) | v;
}

void AudioBlock::attach(RegisterFile& regs, Clock& clock)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        regs_ = &regs;
        clock_ = &clock;
        main_ = Handshake{};
        ts_ = Handshake{};
        for (Envelope& e : peaks_)
            e = Envelope{};
    }
    for (uint32_t ctrl : {kMainCtrl, kTsCtrl}) {
        regs.on_read(ctrl, [this](uint32_t addr, uint32_t stored) { return read_ctrl(addr, stored); });
        regs.on_write(ctrl, [this](uint32_t addr, uint32_t old, uint32_t v) { return write_ctrl(addr, old, v); });
    }
    // Builds a write handler tied to one path. The volume is stored even when the write is counted
    // as a violation.
    auto count_busy = [this](uint32_t ctrl) {
        return [this, ctrl](uint32_t, uint32_t, uint32_t v) {
            std::lock_guard<std::mutex> g(lock_);
            Handshake& h = handshake(ctrl);
            if (h.busyLeft != 0)
                ++h.busyWrites;
            return v;
        };
    };
    for (uint32_t vol : kMainVolumes)
        regs.on_write(vol, count_busy(kMainCtrl));
    regs.on_write(kTsVolume, count_busy(kTsCtrl));
    // Writing a flag back as 1 acknowledges it; a 0 leaves it raised.
    regs.on_write(kOverflowStatus, [](uint32_t, uint32_t old, uint32_t v) {
        return (v & ~kOverflowFlags) | (old & kOverflowFlags & ~v);
    });
    for (int n = 0; n < 4; ++n)
        regs.on_read(kPeakRegs[n], [this, n](uint32_t, uint32_t stored) { return read_peak(n, stored); });
}

AudioBlock& audio_block()
{
    static AudioBlock* model = new AudioBlock();
    return *model;
}

static ModelRegistration reg([](Board& b) { audio_block().attach(b.regs(), b.clock()); });

}  // namespace sim
