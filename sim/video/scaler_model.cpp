/*
 * Simulates the scaler by hooking reads and writes of a register file. In attach, the model goes
 * back to its defaults and the hooks are installed, so settings made through the header's setters
 * must come after it. Write hooks mostly start an operation or arm a countdown, and read hooks
 * move it on and compute what the reader sees. Some progress is counted in reads, some in frames
 * of the frame ticker, so code that never reads a register sees no change in it. The loaded
 * display PLL feeds both the sync status and the frame measures.
 */
#include "sim/video/scaler_model.h"

#include "sim/video/analog_frontend.h"
#include "sim/board/board.h"
#include "sim/video/frame_ticker.h"

namespace sim {

namespace {

// The value a write leaves in a register whose `w1c` bits are
// write-1-to-clear: those bits lose what the write sets, the others take it.
uint32_t write_1_to_clear(uint32_t old, uint32_t value, uint32_t w1c)
{
    // With w1c 0x07000000, old 0x07000000 and value 0x02000000 the result is 0x05000000: only the
    // bit written as 1 falls.
    return (old & w1c & ~value) | (value & ~w1c);
}

}  // namespace

// Several frames between two reads raise the events just once, since only "newer than the last
// read" is tested.
uint32_t ScalerModel::on_event_read(RegisterFile& regs, FrameEvent& event, uint32_t stored)
{
    const uint64_t frame = frame_ticker().poll();
    // The first read only sets the baseline frame, so no event can rise before a later read finds
    // a newer frame.
    if (!event.seen) {
        event.seen = true;
        event.frame = frame;
    }
    // The old pulse falls before the new frame is looked at, so a read that also finds a new frame
    // still returns the pulse set.
    if (event.pulse_read && (stored & event.pulse) != 0) {
        stored &= ~event.pulse;
        regs.poke(event.addr, stored);
    }
    if (frame > event.frame && frame_events_ && (stored & event.bits) != event.bits) {
        stored |= event.bits;
        regs.poke(event.addr, stored);
    }
    event.pulse_read = (stored & event.pulse) != 0;
    // The frame moves on even while events are switched off, so frames that passed meanwhile raise
    // nothing later.
    event.frame = frame;
    return stored;
}

double ScalerModel::dclk_hz() const
{
    if (!pll_.loaded)
        return 0;
    // M 20, N 2, O 0 and offset 0 give 27 MHz x 22 / 4 / 2 = 74.25 MHz. A larger offset slows the
    // clock.
    const double f = 27e6 * (pll_.m + 2) / (pll_.n + 2) / (2.0 * double(1u << pll_.o));
    return f * (32768.0 - pll_.offset) / 32768.0;
}

uint32_t ScalerModel::frame_clocks() const
{
    const AnalogFrontend& af = analog_frontend();
    double period_s;
    // A zero pixel clock counts as no input, which also keeps it out of the division below.
    if (af.has_input() && af.input().pixel_clock_hz != 0) {
        const InputTiming& t = af.input();
        period_s = double(t.h_total) * t.v_total / t.pixel_clock_hz;
        // The total lines span both fields, so an interlaced input is measured per field.
        if (t.interlaced)
            period_s /= 2;
    } else {
        period_s = double(frame_ticker().period_ns()) * 1e-9;
    }
    // Rounds to the nearest clock: 2200 x 1125 at 148.5 MHz lasts 1/60 s, which at a DCLK of 74.25
    // MHz is 1237500 clocks.
    return uint32_t(dclk_hz() * period_s + 0.5);
}

// A scripted result wins over the window. Both window limits still lock: with 100..200, offset 99
// gives 1, 201 gives 2, and 100 and 200 give 0.
uint32_t ScalerModel::sync_status(int channel) const
{
    if (sync_scripted_[channel])
        return sync_result_[channel] & 3u;
    if (!window_)
        return 0;
    if (pll_.offset > window_high_)
        return 2;
    if (pll_.offset < window_low_)
        return 1;
    return 0;
}

void ScalerModel::finish_measure(RegisterFile& regs, Measure& m)
{
    uint32_t c1, c2;
    // Scripted pairs come first and need no loaded PLL.
    if (!m.script.empty()) {
        c1 = m.script.front().first;
        c2 = m.script.front().second;
        m.script.pop_front();
    } else if (pll_.loaded) {
        c1 = c2 = frame_clocks();
    } else {
        // Without a display clock there is nothing to count: the start bit drops so that a waiting
        // reader gets on, and the old result bits stay.
        m.busy = false;
        regs.poke(m.first, regs.peek(m.first) & ~kMeasureStart);
        return;
    }
    m.busy = false;
    const uint32_t h = h_total_ != 0 ? h_total_ : 1;
    auto result = [&](uint32_t old, uint32_t c) {
        if (m.frc)
            return (old & ~(kMeasureStart | 0x3fffffu)) | (c & 0x3fffff);
        // 1237500 clocks with an H total of 2200 give 562 lines and 1100 clocks over, stored as
        // 0x232 in bits 27:16 and 0x44c in bits 11:0.
        return (old & ~(kMeasureStart | 0x0fff0fffu)) | ((c / h) & 0xfff) << 16 | (c % h & 0xfff);
    };
    regs.poke(m.first, result(regs.peek(m.first), c1));
    regs.poke(m.second, result(regs.peek(m.second), c2) & ~kMeasureStart);
}

// The hooks keep references to this model, the register file and the elements of events_ and
// measures_, so all of these must stay in place for as long as the hooks can run.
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

    pll_ = Pll{};
    pll_loads_ = 0;
    window_ = false;
    sync_modelled_ = false;
    h_total_ = 2200;
    for (int ch = 0; ch < 2; ++ch) {
        sync_script_[ch].clear();
        sync_scripted_[ch] = false;
        sync_armed_[ch] = false;
    }
    for (Measure& m : measures_) {
        m.busy = m.stuck = false;
        m.starts = 0;
        m.script.clear();
    }
    for (FrameEvent& event : events_) {
        event.seen = false;
        event.pulse_read = false;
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
        if ((value & kTimingFrameSync) != 0 && (old & kTimingFrameSync) == 0) {
            lock_polls_ = 0;
            return value & ~kTimingLocked;
        }
        // Software can neither set nor clear the lock bit here. Switching frame sync off leaves it
        // as it was, and the next switch-on drops it.
        return (value & ~kTimingLocked) | (old & kTimingLocked);
    });
    regs.on_read(kApllDivider, [this](uint32_t, uint32_t stored) {
        if (aclk_wrong_reads_ == 0)
            return stored;
        if (aclk_wrong_reads_ > 0)
            --aclk_wrong_reads_;
        // Only the returned value is wrong, the stored divider stays as written: 0x897 reads as
        // 0x896.
        return stored ^ 1u;
    });

    regs.on_write(kPeMeasure, [this](uint32_t, uint32_t old, uint32_t value) {
        // Writing the start bit again while it is still set does not restart the countdown.
        if ((value & kPeBusy) != 0 && (old & kPeBusy) == 0)
            pe_left_ = pe_reads_;
        return value;
    });
    regs.on_read(kPeMeasure, [this, &regs](uint32_t, uint32_t stored) {
        if ((stored & kPeBusy) == 0 || pe_left_ < 0)
            return stored;
        if (pe_left_ > 0) {
            --pe_left_;
            return stored;
        }
        // With the default of one busy read, the second read after the start gets the count, and
        // storing it makes the next start an edge again.
        stored = (stored & ~(kPeBusy | kPeCount)) | (pe_count_ & kPeCount);
        regs.poke(kPeMeasure, stored);
        return stored;
    });

    regs.on_write(kMemoryApply, [this](uint32_t, uint32_t, uint32_t value) {
        if ((value & kMemoryApplyBit) != 0) {
            // Unlike the PE measurement, each write with the bit set restarts the countdown, even
            // while an apply is pending.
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

    regs.on_write(kDclkOffset, [this, &regs](uint32_t, uint32_t, uint32_t value) {
        if ((value & kDclkLoad) == kDclkLoad) {
            // M, N and O are sampled only at this moment, so they must be written before the load;
            // changing them later leaves the clock alone. Codes 0x01402000 give M 20 and N 2.
            const uint32_t codes = regs.peek(kDpllCodes);
            pll_.m = (codes >> 20) & 0x3ff;
            pll_.n = (codes >> 12) & 0xff;
            pll_.o = (regs.peek(kDpllControl) >> 12) & 3;
            pll_.offset = uint16_t((value >> 16) & 0xfff);
            pll_.loaded = true;
            ++pll_loads_;
        }
        return value;
    });
    const uint32_t syncStatus[2] = {kFrameSyncStatusMain, kFrameSyncStatusSub};
    for (int ch = 0; ch < 2; ++ch) {
        regs.on_write(syncStatus[ch], [this, ch](uint32_t, uint32_t old, uint32_t value) {
            if ((value & 3u) == 3u)
                sync_armed_[ch] = true;
            return ch == 0 && flags_modelled_ ? write_1_to_clear(old, value, kFrameSyncFlagsW1C) : value;
        });
        regs.on_read(syncStatus[ch], [this, ch, &regs](uint32_t, uint32_t stored) {
            // A condition that still holds raises its flag again on the read after a clear.
            if (ch == 0 && flags_modelled_ && (stored & flags_) != flags_) {
                stored |= flags_;
                regs.poke(kFrameSyncStatusMain, stored);
            }
            if (sync_armed_[ch]) {
                sync_armed_[ch] = false;
                // The script is consulted at the first read after the clear, not at the clear
                // itself. If it is empty by then, the channel falls back to the window.
                sync_scripted_[ch] = !sync_script_[ch].empty();
                if (sync_scripted_[ch]) {
                    sync_result_[ch] = sync_script_[ch].front();
                    sync_script_[ch].pop_front();
                }
            }
            // The lock status is laid over the returned value without being stored, and it hides
            // flags in bits 1:0 when both are modelled.
            return sync_modelled_ ? (stored & ~3u) | sync_status(ch) : stored;
        });
    }
    for (Measure& m : measures_) {
        regs.on_write(m.first, [&m](uint32_t, uint32_t old, uint32_t value) {
            if ((value & kMeasureStart) != 0 && (old & kMeasureStart) == 0) {
                m.busy = true;
                m.frame = frame_ticker().frame();
                ++m.starts;
            }
            // Clearing the start bit abandons a running measure, and its results are not touched.
            if ((value & kMeasureStart) == 0)
                m.busy = false;
            return value;
        });
        regs.on_read(m.first, [this, &regs, &m](uint32_t, uint32_t stored) {
            const uint64_t frame = frame_ticker().poll();
            // Only a read of the first register finishes a measure, which fills both, so the
            // second result is valid only after the first register has shown the end.
            if (m.busy && !m.stuck && frame > m.frame) {
                finish_measure(regs, m);
                // The stored argument predates the result, so the register is read afresh.
                return regs.peek(m.first);
            }
            return stored;
        });
    }

    attach_di_and_dma(regs);
    attach_curtain(regs);

    regs.on_read(kTimingControl, [this, &regs](uint32_t, uint32_t stored) {
        // Reads are counted only while frame sync is on and not yet locked. With a limit of 3,
        // three reads see no lock and the fourth sets it.
        if ((stored & (kTimingFrameSync | kTimingLocked)) != kTimingFrameSync)
            return stored;
        const int polls = lock_polls_++;
        if (lock_after_ >= 0 && polls >= lock_after_) {
            stored |= kTimingLocked;
            regs.poke(kTimingControl, stored);
        }
        return stored;
    });
}

void ScalerModel::attach_di_and_dma(RegisterFile& regs)
{
    flags_modelled_ = false;
    flags_ = 0;
    di_pending_reads_ = 0;
    di_pending_left_ = 0;
    dma_busy_left_ = 0;
    position_reads_ = 2;
    position_left_ = 0;

    // The DI double buffer: a changed DI-on or RTNR-release bit is pending
    // until it has been taken; the pending bit itself is not writable.
    auto arm = [this](bool changed) {
        // A further change while one is pending starts the countdown again.
        if (changed)
            di_pending_left_ = di_pending_reads_;
    };
    regs.on_write(kDiControl, [arm](uint32_t, uint32_t old, uint32_t value) {
        arm(((old ^ value) & kDiOn) != 0);
        return value;
    });
    regs.on_write(kDiReadStart, [arm](uint32_t, uint32_t old, uint32_t value) {
        arm(((old ^ value) & kDiRtnrRelease) != 0);
        return (value & ~kDiWritePending) | (old & kDiWritePending);
    });
    regs.on_read(kDiReadStart, [this, &regs](uint32_t, uint32_t stored) {
        if (di_pending_left_ == 0)
            stored &= ~kDiWritePending;
        else {
            stored |= kDiWritePending;
            if (di_pending_left_ > 0)
                --di_pending_left_;
        }
        regs.poke(kDiReadStart, stored);
        return stored;
    });

    regs.on_read(kDma3DTiming, [this](uint32_t, uint32_t stored) {
        // The busy bit exists only in what reads return; the register itself is not changed.
        if (dma_busy_left_ == 0)
            return stored & ~kDma3DBusy;
        if (dma_busy_left_ > 0)
            --dma_busy_left_;
        return stored | kDma3DBusy;
    });

    regs.on_write(kPositionMeasure, [this](uint32_t, uint32_t, uint32_t value) {
        position_left_ = position_reads_;
        return value;
    });
    regs.on_read(kPositionMeasure, [this, &regs](uint32_t, uint32_t stored) {
        // If the last write left bits 23:16 zero, nothing is busy and the countdown has no effect.
        if ((stored & kPositionMeasureBusy) == 0 || position_left_ < 0)
            return stored;
        if (position_left_ > 0) {
            --position_left_;
            return stored;
        }
        stored &= ~kPositionMeasureBusy;
        regs.poke(kPositionMeasure, stored);
        return stored;
    });
}

void ScalerModel::attach_curtain(RegisterFile& regs)
{
    curtain_reads_ = 0;
    curtain_left_ = 0;
    curtain_running_ = false;
    curtain_starts_ = 0;
    regs.on_write(kCurtainControl, [this](uint32_t, uint32_t, uint32_t value) {
        // A write with only some of the start bits leaves a running curtain and its countdown
        // alone.
        if ((value & kCurtainStart) == kCurtainStart) {
            curtain_running_ = true;
            curtain_left_ = curtain_reads_;
            ++curtain_starts_;
        }
        return value;
    });
    regs.on_read(kCurtainControl, [this](uint32_t, uint32_t stored) {
        if (!curtain_running_)
            return stored;
        if (curtain_left_ != 0) {
            if (curtain_left_ > 0)
                --curtain_left_;
            return stored & ~kCurtainStatus;
        }
        // The done state is worked out at each read and lasts until the next start. A register
        // holding 0x3f0 reads as 0x370.
        return (stored & ~kCurtainStatus) | kCurtainDone;
    });
}

ScalerModel& scaler()
{
    // The model is never deleted, so hooks that hold its address stay valid during static
    // destruction.
    static ScalerModel* model = new ScalerModel();
    return *model;
}

static ModelRegistration reg([](Board& b) { scaler().attach(b.regs()); });

}  // namespace sim
