/*
 * Simulates a copy engine that has no thread of its own: register hooks call run(), which takes
 * commands from the ring up to the write pointer, executes each on physical memory, logs it and
 * advances the counter. Stalls and delays only limit how far run() goes, so overdue work waits for
 * the next register access. Test controls change the same state under the register file's lock,
 * and attaching must come before those that read registers or run the engine.
 */
#include "sim/video/memmove_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/reg_field.h"
#include "sim/board/phys_mem.h"
#include "sim/board/reg_file.h"

namespace sim {

void MemMoveEngine::attach(RegisterFile& regs, PhysMem& mem, std::function<uint64_t()> now)
{
    regs_ = &regs;
    mem_ = &mem;
    now_ = std::move(now);
    regs.on_write(kMdWritePtr, [this](uint32_t addr, uint32_t, uint32_t value) {
        // The new value is stored before run(), which reads the pointer back from the registers
        // rather than from this argument.
        regs_->poke(addr, value);
        // The deadline counts from this write, even if the engine is stalled at the time.
        if (delay_ns_ != 0 && now_)
            pending_.push_back(Pending{value, now_() + delay_ns_});
        run();
        return value;
    });
    // The driver polls the read pointer while it waits for ring room: the
    // engine goes on as board time passes.
    for (uint32_t polled : {kMdCounter, kMdReadPtr})
        regs.on_read(polled, [this](uint32_t addr, uint32_t) {
            // Running may change the register being read, so the value is fetched again afterwards
            // instead of using the one passed in.
            run();
            return regs_->peek(addr);
        });
    regs.on_write(kMdControl, [this](uint32_t addr, uint32_t, uint32_t value) {
        regs_->poke(addr, value);
        run();
        return value;
    });
    regs.on_read(kMdControl, [this](uint32_t, uint32_t stored) {
        run();
        // Compared after run(), so a poll that finishes the last command already reports idle in
        // bit 3.
        bool idle = regs_->peek(kMdReadPtr) == regs_->peek(kMdWritePtr);
        return idle ? (stored | 0x8) : (stored & ~0x8u);
    });
}

template <class F>
void MemMoveEngine::locked(F&& f) const
{
    if (regs_ != nullptr)
        regs_->locked(f);
    else
        f();
}

void MemMoveEngine::stall(bool on)
{
    // Either value also ends a timed stall. Releasing runs the waiting commands at once, within
    // this call.
    locked([&] {
        stalled_ = on;
        stalled_until_ns_ = 0;
        if (!on)
            run();
    });
}

void MemMoveEngine::stall_for(uint64_t ns)
{
    locked([&] {
        stalled_ = false;
        // Replaces a permanent stall. Without a clock the deadline is 0, which means no stall.
        stalled_until_ns_ = now_ ? now_() + ns : 0;
    });
}

void MemMoveEngine::preset_counter(uint16_t v)
{
    locked([&] { regs_->poke(kMdCounter, v); });
}

void MemMoveEngine::set_delay_ns(uint64_t ns)
{
    locked([&] {
        delay_ns_ = ns;
        // Dropping the deadlines lets run() go straight to the current write pointer. Changing to
        // another non-zero delay keeps the deadlines already queued.
        if (ns == 0) {
            pending_.clear();
            run();
        }
    });
}

uint32_t MemMoveEngine::write_offset() const
{
    uint32_t offset = 0;
    locked([&] { offset = regs_->peek(kMdWritePtr) - regs_->peek(kMdRingStart); });
    return offset;
}

std::vector<MemMoveEngine::Command> MemMoveEngine::executed() const
{
    std::vector<Command> out;
    locked([&] { out = executed_; });
    return out;
}

void MemMoveEngine::clear_executed()
{
    locked([&] { executed_.clear(); });
}

void MemMoveEngine::reset()
{
    // Registers are left alone, so commands still between the two pointers run on the next access.
    locked([&] {
        stalled_ = false;
        stalled_until_ns_ = 0;
        executed_.clear();
        delay_ns_ = 0;
        pending_.clear();
    });
}

void MemMoveEngine::run()
{
    // All three low control bits must be set. This and the stall checks come before any deadline
    // is removed, so held-back commands keep their entries.
    if (stalled_ || (regs_->peek(kMdControl) & 0x7) != 0x7)
        return;
    if (stalled_until_ns_ != 0) {
        // The clock is present here, since stall_for() sets a non-zero deadline only when there is
        // one.
        if (now_() < stalled_until_ns_)
            return;
        stalled_until_ns_ = 0;
    }
    uint32_t start = regs_->peek(kMdRingStart);
    uint32_t end = regs_->peek(kMdRingEnd);
    uint32_t rd = regs_->peek(kMdReadPtr);
    uint32_t wr = regs_->peek(kMdWritePtr);
    // The end address is exclusive. An empty ring or a pointer outside it makes the engine do
    // nothing.
    if (end <= start || rd < start || rd >= end || wr < start || wr >= end)
        return;
    if (delay_ns_ != 0 && now_) {
        // Only the commands whose time has come.
        const uint64_t t = now_();
        uint32_t due = rd;
        bool any = false;
        // Stops at the last write pointer whose time has come. With 0x40 due at 100 and 0x80 due
        // at 200, a run at 150 goes up to 0x40. Only the front is tested, so the order of writes
        // is kept.
        while (!pending_.empty() && pending_.front().due <= t) {
            due = pending_.front().write;
            pending_.pop_front();
            any = true;
        }
        if (!any)
            return;
        wr = due;
    }
    // The loop ends on equality alone, so the write pointer must be a whole number of 16-byte
    // commands ahead. Wrapping is checked per word, which lets a command straddle the ring's end.
    while (rd != wr) {
        Command c;
        for (int i = 0; i < 4; ++i) {
            c.w[i] = mem_->read32(rd);
            rd += 4;
            if (rd >= end)
                rd = start;
        }
        execute(c);
        executed_.push_back(c);
        // Commands that fail or aren't modelled count too, so a driver waiting on the counter
        // still gets through. After 0xFFFF comes 0.
        regs_->poke(kMdCounter, (regs_->peek(kMdCounter) + 1) & 0xFFFF);
    }
    regs_->poke(kMdReadPtr, rd);
}

namespace {

// Command word fields: the two pitches and the 2-D width and height.
constexpr BitField<> kPitchFirst(6, 13), kPitchSecond(19, 13), kHeight(21, 11), kWidth(7, 13);

}  // namespace

// Copies `height` rows of `width` bytes; swap 2 or 4 reverses the bytes of
// each 2- or 4-byte pixel on the way.
bool MemMoveEngine::copy2d(uint32_t dst, uint32_t dpitch, uint32_t src, uint32_t spitch, uint32_t height,
                           uint32_t width, int swap)
{
    // Each row passes through a buffer, so source and destination may overlap within a row. Rows
    // go from first to last, and those before an out-of-range row stay written.
    std::vector<uint8_t> row(width);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* d = mem_->at(dst + y * dpitch, width);
        uint8_t* s = mem_->at(src + y * spitch, width);
        if (d == nullptr || s == nullptr)
            return false;
        memcpy(row.data(), s, width);
        // Only whole pixels are reversed: with width 6 and swap 4, the last two bytes are copied
        // as they are.
        if (swap > 1)
            for (uint32_t x = 0; x + uint32_t(swap) <= width; x += uint32_t(swap))
                std::reverse(row.begin() + x, row.begin() + x + uint32_t(swap));
        memcpy(d, row.data(), width);
    }
    return true;
}

// Linear operations match the whole low byte, 2-D ones only its low six bits. Bit 0 of the last
// word turns 0x35 into a fill, so that test has to precede the copy branch.
void MemMoveEngine::execute(const Command& c)
{
    uint32_t op = c.w[0] & 0xFF;
    bool ok = true;
    if (op == 0x05 || op == 0x85) {
        // Both ranges are checked before any byte moves, so a failing linear copy changes nothing.
        uint8_t* dst = mem_->at(c.w[1], c.w[3]);
        uint8_t* src = mem_->at(c.w[2], c.w[3]);
        ok = dst != nullptr && src != nullptr;
        if (ok)
            memmove(dst, src, c.w[3]);
    } else if (op == 0x45) {
        uint8_t* dst = mem_->at(c.w[1], c.w[3]);
        ok = dst != nullptr;
        if (ok)
            memset(dst, int(c.w[2] & 0xFF), c.w[3]);
    } else if ((c.w[0] & 0x3F) == 0x35 && (c.w[3] & 1)) {
        // 2-D fill: the destination pitch in the second pitch field.
        uint32_t pitch = kPitchFirst.get(c.w[0]), height = kHeight.get(c.w[3]), width = kWidth.get(c.w[3]);
        for (uint32_t y = 0; y < height && ok; ++y) {
            uint8_t* d = mem_->at(c.w[1] + y * pitch, width);
            ok = d != nullptr;
            if (ok)
                memset(d, int(c.w[2] & 0xFF), width);
        }
    } else if ((c.w[0] & 0x3F) == 0x35 || (c.w[0] & 0x3F) == 0x37 || (c.w[0] & 0x3F) == 0x3d) {
        int swap = (c.w[0] & 0x3F) == 0x35 ? 0 : (c.w[0] & 0x3F) == 0x3d ? 4 : 2;
        ok = copy2d(c.w[1], kPitchFirst.get(c.w[0]), c.w[2], kPitchSecond.get(c.w[0]), kHeight.get(c.w[3]),
                    kWidth.get(c.w[3]), swap);
    } else {
        fprintf(stderr, "[sim] memory-move opcode 0x%x not modelled\n", op);
        return;
    }
    if (!ok)
        fprintf(stderr, "[sim] memory-move command 0x%x outside memory: 0x%x <- 0x%x\n", op, c.w[1], c.w[2]);
}

}  // namespace sim
