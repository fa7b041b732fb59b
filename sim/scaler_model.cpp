/*
 * Gives the scaler's registers their behaviour through read and write handlers in the register
 * file. A write starts an operation and restarts its poll count; later reads advance the count and
 * finally poke the finished value back, so progress is measured in polls, not in time. The frame
 * event bits follow the frame ticker instead. attach() also puts the counters and fault settings
 * back to their defaults.
 */
#include "sim/scaler_model.h"

#include "sim/board.h"
#include "sim/frame_ticker.h"

namespace sim {

namespace {

// The value a write leaves in a register whose `w1c` bits are
// write-1-to-clear: those bits lose what the write sets, the others take it.
uint32_t write_1_to_clear(uint32_t old, uint32_t value, uint32_t w1c)
{
    // With old 0110, value 0010 and w1c 0110 the result is 0100: the written bit clears, the other
    // pending bit survives.
    return (old & w1c & ~value) | (value & ~w1c);
}

}  // namespace

uint32_t ScalerModel::on_event_read(RegisterFile& regs, FrameEvent& event, uint32_t stored)
{
    const uint64_t frame = frame_ticker().poll();
    // The first read after attach() only sets the baseline frame, so frames that passed earlier
    // raise no event.
    if (!event.seen) {
        event.seen = true;
        event.frame = frame;
    }
    if (frame > event.frame && frame_events_ && (stored & event.bits) != event.bits) {
        stored |= event.bits;
        regs.poke(event.addr, stored);
    }
    // Moved on at each read, so event bits that software cleared come back only when a later frame
    // is seen.
    event.frame = frame;
    return stored;
}

void ScalerModel::attach(RegisterFile& regs)
{
    frame_events_ = true;
    lock_after_ = 3;
    lock_polls_ = 0;
    aclk_wrong_reads_ = 0;
    pe_reads_ = 1;
    pe_count_ = 308;
    pe_left_ = 0;
    apply_reads_ = 1;
    apply_left_ = 0;
    apply_count_ = 0;
    for (FrameEvent& event : events_) {
        event.seen = false;
        regs.on_read(event.addr, [this, &regs, &event](uint32_t, uint32_t stored) {
            return on_event_read(regs, event, stored);
        });
    }
    for (uint32_t addr : {kVgipStatusMain, kVgipStatusSub})
        regs.on_write(addr, [](uint32_t, uint32_t old, uint32_t value) {
            return write_1_to_clear(old, value, kVgipStatusW1C);
        });
    for (uint32_t addr : {kMeasureStatusMain, kMeasureStatusSub})
        regs.on_write(addr, [](uint32_t, uint32_t old, uint32_t value) {
            return write_1_to_clear(old, value, kMeasureStatusW1C);
        });

    regs.on_write(kTimingControl, [this](uint32_t, uint32_t old, uint32_t value) {
        // Only a rising sync bit drops the lock. Other writes leave the lock bit as it was,
        // whatever they carry there.
        if ((value & kTimingFrameSync) != 0 && (old & kTimingFrameSync) == 0) {
            lock_polls_ = 0;
            return value & ~kTimingLocked;
        }
        return (value & ~kTimingLocked) | (old & kTimingLocked);
    });
    regs.on_read(kApllDivider, [this](uint32_t, uint32_t stored) {
        // A positive value counts the wrong reads down, a negative one never ends them. The stored
        // divider stays intact.
        if (aclk_wrong_reads_ == 0)
            return stored;
        if (aclk_wrong_reads_ > 0)
            --aclk_wrong_reads_;
        return stored ^ 1u;
    });

    regs.on_write(kPeMeasure, [this](uint32_t, uint32_t old, uint32_t value) {
        if ((value & kPeBusy) != 0 && (old & kPeBusy) == 0)
            pe_left_ = pe_reads_;
        return value;
    });
    regs.on_read(kPeMeasure, [this, &regs](uint32_t, uint32_t stored) {
        // With pe_reads_ 1 the first read after a start still shows busy and the second delivers
        // the count. A negative pe_left_ stays busy.
        if ((stored & kPeBusy) == 0 || pe_left_ < 0)
            return stored;
        if (pe_left_ > 0) {
            --pe_left_;
            return stored;
        }
        stored = (stored & ~(kPeBusy | kPeCount)) | (pe_count_ & kPeCount);
        regs.poke(kPeMeasure, stored);
        return stored;
    });

    regs.on_write(kMemoryApply, [this](uint32_t, uint32_t, uint32_t value) {
        // Unlike the measurement, this restarts the wait even while the bit is still set.
        if ((value & kMemoryApplyBit) != 0) {
            apply_left_ = apply_reads_;
            ++apply_count_;
        }
        return value;
    });
    regs.on_read(kMemoryApply, [this, &regs](uint32_t, uint32_t stored) {
        if ((stored & kMemoryApplyBit) == 0 || apply_left_ < 0)
            return stored;
        if (apply_left_ > 0) {
            --apply_left_;
            return stored;
        }
        stored &= ~kMemoryApplyBit;
        regs.poke(kMemoryApply, stored);
        return stored;
    });

    regs.on_read(kTimingControl, [this, &regs](uint32_t, uint32_t stored) {
        if ((stored & (kTimingFrameSync | kTimingLocked)) != kTimingFrameSync)
            return stored;
        // With lock_after_ 3, polls 0 to 2 return unlocked and the fourth read locks. A negative
        // lock_after_ never locks.
        const int polls = lock_polls_++;
        if (lock_after_ >= 0 && polls >= lock_after_) {
            stored |= kTimingLocked;
            regs.poke(kTimingControl, stored);
        }
        return stored;
    });
}

ScalerModel& scaler()
{
    static ScalerModel* model = new ScalerModel();
    return *model;
}

static ModelRegistration reg([](Board& b) { scaler().attach(b.regs()); });

}  // namespace sim
