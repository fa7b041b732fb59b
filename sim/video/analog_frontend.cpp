/*
 * Models the video input block of a board at register level: hooks on register writes and reads
 * answer as if an analog signal with the timing in input_ were connected. Software raises a start
 * bit, the write hook arms a countdown or a timed pass, and later reads of the control or status
 * register step it on until the result is put into the result registers; some values are instead
 * computed on each read. The measurements share input_, present_ and the test overrides, and the
 * level and bar functions also follow the gain, offset and swap registers. attach() resets the
 * whole model before it installs the hooks, so a signal has to be set after it.
 */
#include "sim/video/analog_frontend.h"

#include <cmath>

#include "platform/reg_field.h"
#include "sim/board/board.h"
#include "sim/video/frame_ticker.h"

namespace sim {

namespace {

// Line periods, sync pulses and active time are reported in ticks of this clock, whatever the
// pixel clock of the input is.
constexpr uint64_t kRefHz = 27000000;

struct DetectorRegs {
    uint32_t control, status;
};
constexpr DetectorRegs kDetector[2] = {{0xb8021000, 0xb8021004}, {0xb8021008, 0xb802100c}};
constexpr uint32_t kDetectorRun = 1u << 10;
// Returned together with the sync code in bits 6:4; the status is 0 from the start of a run until
// then.
constexpr uint32_t kDetectDone = 1u << 31;

struct StableRegs {
    uint32_t control, status, result;
};
constexpr StableRegs kStable[2] = {{0xb8021010, 0xb8021014, 0xb8021018}, {0xb802101c, 0xb8021020, 0xb8021024}};
constexpr uint32_t kStableStart = 1u << 0;
// A new measurement replaces these bits only. The miss-lock bit 27 lies outside the mask, so it
// survives a restart until software writes 1 to it or set_miss_lock() clears it.
constexpr uint32_t kStableFlags = 0xe0800000;  // bits 31:29, 23
constexpr uint32_t kStableValid = 1u << 23;
constexpr uint32_t kStableMissLock = 1u << 27;
constexpr uint32_t kStableW1C = (1u << 30) | (1u << 27) | (1u << 24) | (1u << 21);

constexpr uint32_t kOffControl = 0xb8021100, kOffResult1 = 0xb8021104, kOffResult2 = 0xb8021108;
constexpr uint32_t kOffStatus = 0xb802110c;
constexpr uint32_t kOffActiveTime = 0xb802111c;  // bits 23:0
// Added to the value a read returns while the start countdown runs; the model does not store it in
// the register.
constexpr uint32_t kOffBusy = 1u << 21;
constexpr uint32_t kOffKind = 1u << 13, kOffPopup = 1u << 12, kOffStart = 1u << 9;
constexpr uint32_t kOffInvalid = 1u << 10, kOffVPositive = 1u << 9, kOffHPositive = 1u << 8, kOffError = 1u << 7;
// Covers the invalid and error flags but not the two polarity bits 9 and 8, which take whatever
// value is written.
constexpr uint32_t kOffStatusW1C = 0x4ff;

struct OnlineRegs {
    uint32_t control, result;
};
constexpr OnlineRegs kOnline[2] = {{0xb8021200, 0xb8021204}, {0xb8021214, 0xb8021218}};
constexpr uint32_t kOnPopup = 1u << 12;

constexpr uint32_t kAutoStart = 0xb8022010, kAutoFirstLine = 0xb8022014, kAutoFirstPixel = 0xb8022018;
constexpr uint32_t kAutoHWindow = 0xb8022004, kAutoVWindow = 0xb8022008, kAutoThreshold = 0xb802200c;
constexpr uint32_t kAutoSodHigh = 0xb802201c, kAutoSodLow = 0xb8022020, kAutoPhaseSearch = 0xb8022024;
constexpr uint32_t kSearchOn = 1u << 31;
constexpr uint32_t kAdcDivider = 0xb8020108;  // bits 11:0 pixels per line - 1
constexpr uint32_t kAdcPhase = 0xb802010c;    // bits 6:0, bit 20 128-step mode
constexpr uint32_t kAdcPhase128 = 1u << 20;
constexpr uint32_t kAdcSwap = 0xb8020050;     // bits 14:12
// The 10-bit gain and offset fields of the three ADC inputs.
constexpr RegField<> kGain[3] = {RegField<>(0xb8020030, 0, 10), RegField<>(0xb8020030, 16, 10),
                                 RegField<>(0xb8020034, 0, 10)};
constexpr RegField<> kOffset[3] = {RegField<>(0xb8020038, 0, 10), RegField<>(0xb8020038, 16, 10),
                                   RegField<>(0xb802003c, 0, 10)};
// ADC input of red, green and blue for each swap selector.
constexpr uint8_t kSwapRoute[8][3] = {{0, 1, 2}, {1, 0, 2}, {2, 1, 0}, {2, 0, 1},
                                      {0, 2, 1}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
// Levels are 10 bits wide; results beyond either end stick there instead of wrapping.
constexpr int32_t kLevelMax = 1023;

// Colour select 0 red, 1 blue, 2 green to colour 0 red, 1 green, 2 blue.
int colour_of_select(uint32_t sel) { return sel == 1 ? 2 : sel == 2 ? 1 : 0; }
int32_t clamp_level(int64_t v) { return int32_t(v < 0 ? 0 : v > kLevelMax ? kLevelMax : v); }

// Bits in w1c are cleared by a written 1 and kept by a written 0; the others take the written
// value. With old 0x480, value 0x400 and mask 0x4ff the result is 0x080.
uint32_t write_1_to_clear(uint32_t old, uint32_t value, uint32_t w1c) { return (old & w1c & ~value) | (value & ~w1c); }

// A write that raises `bit` where it was clear.
bool rises(uint32_t old, uint32_t value, uint32_t bit) { return (value & bit) != 0 && (old & bit) == 0; }

}  // namespace

// A signal counts as present only with nonzero totals and pixel clock, which also keeps the
// divisions here and in ticks() from dividing by zero. The ticker rate is in thousandths of a
// hertz and counts fields: 858 x 525 interlaced at 13.5 MHz gives 59940. Without a valid signal
// the ticker rate is not touched.
void AnalogFrontend::set_input(const InputTiming& t)
{
    input_ = t;
    present_ = t.h_total != 0 && t.v_total != 0 && t.pixel_clock_hz != 0;
    if (present_) {
        const uint64_t fields = t.interlaced ? 2 : 1;
        frame_ticker().set_rate_mhz(uint32_t(uint64_t(t.pixel_clock_hz) * 1000 * fields / (uint64_t(t.h_total) * t.v_total)));
    }
}

// Clears the timing as well as the flag, since h_start, sync type and the like are read from
// input_ directly.
void AnalogFrontend::remove_input()
{
    present_ = false;
    input_ = InputTiming{};
}

// Half the pixel clock is added so that the division rounds to nearest: 800 pixels at 25.175 MHz
// are 857.99 ticks and give 858, where plain truncation would give 857. The 64-bit product is
// needed because pixels times 27000000 soon passes 32 bits.
uint32_t AnalogFrontend::ticks(uint32_t pixels) const
{
    if (!present_)
        return 0;
    return uint32_t((uint64_t(pixels) * kRefHz + input_.pixel_clock_hz / 2) / input_.pixel_clock_hz);
}

uint32_t AnalogFrontend::h_count() const { return ticks(input_.h_total); }
uint32_t AnalogFrontend::h_pulse_count() const { return ticks(input_.h_sync); }

// Acts on the first channel only and goes through the current board's registers, not through a
// reference kept from attach().
void AnalogFrontend::set_miss_lock(bool on)
{
    RegisterFile& regs = Board::get().regs();
    const uint32_t v = regs.peek(kStable[0].status);
    regs.poke(kStable[0].status, on ? v | kStableMissLock : v & ~kStableMissLock);
}

// A forced code wins even with no input. Otherwise separate and composite sync are found at any
// slicer level, while sync on green or Y is found only when the level in bits 21:16 lies within
// slicer_low_ to slicer_high_, both ends included.
uint8_t AnalogFrontend::detector_code(RegisterFile& regs) const
{
    if (forced_code_)
        return *forced_code_ & 7;
    if (!present_)
        return 0;
    const uint8_t level = uint8_t((regs.peek(kSlicerLevel) >> 16) & 0x3f);
    const bool sliced = level >= slicer_low_ && level <= slicer_high_;
    switch (input_.sync) {
    case SyncType::Separate: return 6;
    case SyncType::Composite: return 5;
    case SyncType::SyncOnGreen: return sliced ? 4 : 0;
    case SyncType::SyncOnY: return sliced ? 3 : 0;
    }
    return 0;
}

// Runs when the offline start countdown ends. The polarity bits are rewritten each time, but the
// invalid and error bits are only ever set here, so they stay until software clears them by
// writing 1.
void AnalogFrontend::finish_offline(RegisterFile& regs)
{
    uint32_t status = regs.peek(kOffStatus) & ~(kOffVPositive | kOffHPositive);
    // Judged before the count goes down, so a value of 2 makes the next two measurements invalid
    // and the third good. A negative value is never counted down and keeps every measurement
    // invalid.
    const bool invalid = !present_ || offline_invalid_ != 0;
    if (offline_invalid_ > 0)
        --offline_invalid_;
    if (invalid)
        status |= kOffInvalid;
    if (offline_error_)
        status |= kOffError;
    if (present_) {
        status |= input_.v_positive ? kOffVPositive : 0;
        status |= input_.h_positive ? kOffHPositive : 0;
    }
    regs.poke(kOffStatus, status);
    regs.poke(kOffActiveTime, present_ ? active_time() & 0xffffff : 0);
}

// Spans the first active pixel of the first active line to the last one of the last line, so the
// last line adds only its active part: 800 total, 640 active and 480 lines make 479 * 800 + 640 =
// 383840 pixels. The test for zero lines keeps the subtraction from wrapping.
uint32_t AnalogFrontend::active_time() const
{
    const uint32_t lines = input_.v_active > 0 ? input_.v_active - 1u : 0u;
    return ticks(uint32_t(input_.h_total) * lines + input_.h_active);
}

// Fills the result pair when the popup countdown ends; forced results win, and with no input both
// words are 0.
void AnalogFrontend::latch_offline(RegisterFile& regs)
{
    uint32_t r1 = 0, r2 = 0;
    if (forced_result1_) {
        r1 = *forced_result1_;
        r2 = forced_result2_;
    } else if (present_) {
        // With the kind bit clear the line is measured in 27 MHz ticks: 858 pixels at 13.5 MHz are
        // 1716 ticks, which with 525 lines gives 0x020d6b40. With it set the line is counted in
        // pixels, and the active width and height are stored less one while the total is not.
        if ((regs.peek(kOffControl) & kOffKind) == 0) {
            r1 = (h_count() & 0xfff) << 4 | (uint32_t(input_.v_total) & 0xfff) << 16;
            r2 = h_pulse_count() & 0xfff;
        } else {
            r1 = (uint32_t(input_.h_total) & 0xfff) << 4 | (uint32_t(input_.v_active - 1) & 0xfff) << 16;
            r2 = uint32_t(input_.h_active - 1) & 0xfff;
        }
    }
    regs.poke(kOffResult1, r1);
    regs.poke(kOffResult2, r2);
}

// The register holds the samples per line less one, so 857 means 858. A zero field stands for a
// clock that matches the input exactly.
uint32_t AnalogFrontend::sampled_h_total(const RegisterFile& regs) const
{
    const uint32_t divider = regs.peek(kAdcDivider) & 0xfff;
    return divider != 0 ? divider + 1 : input_.h_total;
}

// Gain and offset belong to an ADC input, not to a colour, so the level functions must go through
// this route first. With selector 3, red is taken from input 2.
int AnalogFrontend::adc_input(const RegisterFile& regs, int colour) const
{
    return kSwapRoute[(regs.peek(kAdcSwap) >> 12) & 7][colour];
}

// Offset 512 is neutral and a larger value lowers the level by three quarters of a step: 612 puts
// black 75 below black0_.
uint16_t AnalogFrontend::colour_black(const RegisterFile& regs, int colour) const
{
    const RegField<>& f = kOffset[adc_input(regs, colour)];
    const int64_t offset = f.get(regs.peek(f.reg));
    return uint16_t(clamp_level(black0_[colour] - (offset - 512) * 3 / 4));
}

// Gain works backwards: 512 leaves the swing as it is, 0 gives one and a half times and 1023 about
// half. A white_ of 700 with gain 256 gives 700 * 1280 / 1024 = 875 above black, and the sum is
// then clamped.
uint16_t AnalogFrontend::colour_peak(const RegisterFile& regs, int colour) const
{
    const RegField<>& f = kGain[adc_input(regs, colour)];
    const int64_t gain = f.get(regs.peek(f.reg));
    return uint16_t(clamp_level(colour_black(regs, colour) + int64_t(white_[colour]) * (1536 - gain) / 1024));
}

// Scores how well the sampling clock and phase fit the input, falling in a straight line with each
// error. A clock 4 samples off and a phase 16 steps off turn a peak of 1024 into 1024 * 12/16 *
// 48/64 = 576; at 16 samples or 64 steps off nothing is left.
uint64_t AnalogFrontend::sod(const RegisterFile& regs, uint32_t phase128) const
{
    if (!present_)
        return 0;
    const int64_t dp = int64_t(sampled_h_total(regs)) - input_.h_total;
    const int64_t clockErr = dp < 0 ? -dp : dp;
    // Phases lie on a circle of 128, so the shorter way round counts: phase 2 against a true phase
    // of 126 is 4 steps off, not 124.
    const uint32_t d = (phase128 - true_phase_) & 0x7f;
    const int64_t phaseErr = d > 64 ? 128 - d : d;
    if (clockErr >= 16 || phaseErr >= 64)
        return 0;
    return uint64_t(sod_peak_) * uint64_t(16 - clockErr) / 16 * uint64_t(64 - phaseErr) / 64;
}

// Returns the phase on the 128-step scale, doubling it when the ADC is in 64-step mode.
uint32_t AnalogFrontend::sod_phase(const RegisterFile& regs) const
{
    const uint32_t adc = regs.peek(kAdcPhase);
    const bool fine = (adc & kAdcPhase128) != 0;
    uint32_t phase = fine ? adc & 0x7f : adc & 0x3f;
    // During a hardware search the phase comes from the frame number instead of the phase
    // register. It holds the start value up to two frames after the start, then moves one step per
    // frame and rests on the last one. With start 0, step 2 and count 32, five frames in it is 3 *
    // 2 = 6.
    if (hw_search_) {
        const uint64_t now = frame_ticker().frame();
        const uint64_t k = now > search_frame_ + 2 ? now - search_frame_ - 2 : 0;
        const uint32_t i = uint32_t(k < search_count_ ? k : search_count_ - 1);
        phase = search_start_ + i * search_step_;
    }
    return fine ? phase & 0x7f : (phase * 2) & 0x7f;
}

uint64_t AnalogFrontend::auto_sod(RegisterFile& regs) const { return sod(regs, sod_phase(regs)); }

// Finds the picture edges in samples of the current ADC clock and clips them to the search window.
// An input with start 140, width 640 and total 800, sampled 1600 times a line, has edges 280 and
// 1559, stored as 282 and 1561 because the pixel results carry an extra 2.
void AnalogFrontend::latch_edges(RegisterFile& regs)
{
    uint32_t lines = 0, pixels = 0;
    if (present_ && !empty_edges_ && input_.h_total != 0) {
        const uint32_t p = sampled_h_total(regs);
        uint32_t first = uint32_t(uint64_t(input_.h_start) * p / input_.h_total);
        uint32_t last = uint32_t(uint64_t(input_.h_start + input_.h_active) * p / input_.h_total) - 1;
        const uint32_t hw = regs.peek(kAutoHWindow), vw = regs.peek(kAutoVWindow);
        const uint32_t hs = (hw >> 16) & 0x1fff, he = hw & 0x1fff;
        // An end of 0 means no limit in that direction, and the window's start is then ignored
        // too.
        if (he != 0) {
            first = first < hs ? hs : first;
            last = last > he ? he : last;
        }
        uint32_t top = input_.v_start, bottom = uint32_t(input_.v_start + input_.v_active - 1);
        const uint32_t vs = (vw >> 16) & 0xfff, ve = vw & 0xfff;
        if (ve != 0) {
            top = top < vs ? vs : top;
            bottom = bottom > ve ? ve : bottom;
        }
        // A window that misses the picture leaves both words 0, the same result as no input.
        if (first <= last && top <= bottom) {
            pixels = ((first + 2) & 0x1fff) << 16 | ((last + 2) & 0x1fff);
            lines = (top & 0xfff) << 16 | (bottom & 0xfff);
        }
    }
    // Replaces only the upper half, and does so even when no edges were found.
    if (forced_first_pixel_)
        pixels = (pixels & 0x1fff) | (uint32_t(*forced_first_pixel_) & 0x1fff) << 16;
    regs.poke(kAutoFirstLine, lines);
    regs.poke(kAutoFirstPixel, pixels);
}

// Starts from a fresh model, dropping the input, forced values and counters set before. The hooks
// keep this and regs by reference, so both must outlive the register file's use of them.
void AnalogFrontend::attach(RegisterFile& regs)
{
    *this = AnalogFrontend{};

    for (int ch = 0; ch < 2; ++ch) {
        regs.on_write(kDetector[ch].control, [this, ch, &regs](uint32_t, uint32_t old, uint32_t value) {
            if (rises(old, value, kDetectorRun)) {
                ++detector_runs_;
                // The code is worked out in the read that ends the countdown, not here, so a
                // slicer level changed in between still counts. Clearing the status now keeps the
                // last run's done bit from being taken for this one's.
                detector_[ch] = Countdown{detector_polls_, true};
                regs.poke(kDetector[ch].status, 0);
            }
            return value;
        });
        regs.on_read(kDetector[ch].status, [this, ch, &regs](uint32_t, uint32_t stored) {
            if (detector_[ch].step()) {
                stored = kDetectDone | uint32_t(detector_code(regs)) << 4;
                regs.poke(kDetector[ch].status, stored);
            }
            return stored;
        });

        // This measurement has no countdown: result and flags are in place when the write returns.
        // Both fields keep 11 bits; 1716 ticks with a pulse of 124 give 0x06b4007c. The forced
        // pulse is used only together with a forced period.
        regs.on_write(kStable[ch].control, [this, ch, &regs](uint32_t, uint32_t old, uint32_t value) {
            if (rises(old, value, kStableStart)) {
                const uint32_t period = forced_period_ ? *forced_period_ : (present_ ? h_count() : 0);
                const uint32_t pulse = forced_period_ ? forced_pulse_ : h_pulse_count();
                regs.poke(kStable[ch].result, (period & 0x7ff) << 16 | (pulse & 0x7ff));
                uint32_t status = regs.peek(kStable[ch].status) & ~kStableFlags;
                // Forced flags stand in for the valid bit altogether, so forcing 0 yields a
                // measurement that is not valid even with an input present.
                if (forced_stable_flags_)
                    status |= *forced_stable_flags_ & kStableFlags;
                else if (present_)
                    status |= kStableValid;
                regs.poke(kStable[ch].status, status);
            }
            return value;
        });
        regs.on_write(kStable[ch].status, [](uint32_t, uint32_t old, uint32_t value) {
            return write_1_to_clear(old, value, kStableW1C);
        });

        regs.on_write(kOnline[ch].control, [this, ch](uint32_t, uint32_t old, uint32_t value) {
            if (rises(old, value, kOnPopup))
                online_popup_[ch] = Countdown{online_polls_, true};
            return value;
        });
        // The popup bit falling back to 0 tells software that the result is there. Unlike the
        // offline result, the line total is always in pixels here, never in ticks.
        regs.on_read(kOnline[ch].control, [this, ch, &regs](uint32_t, uint32_t stored) {
            if (online_popup_[ch].step()) {
                stored &= ~kOnPopup;
                regs.poke(kOnline[ch].control, stored);
                const uint32_t h = present_ ? input_.h_total : 0, v = present_ ? input_.v_total : 0;
                regs.poke(kOnline[ch].result, (h & 0xfff) << 4 | (v & 0xfff) << 16);
            }
            return stored;
        });
    }

    // Start and popup have separate countdowns, so one write may raise both; a bit that was
    // already set does not start anything again.
    regs.on_write(kOffControl, [this](uint32_t, uint32_t old, uint32_t value) {
        if (rises(old, value, kOffStart)) {
            ++offline_starts_;
            offline_start_ = Countdown{offline_polls_, true};
        }
        if (rises(old, value, kOffPopup))
            offline_popup_ = Countdown{offline_polls_, true};
        return value;
    });
    // A start that ends in the same read as a popup is finished first. The busy bit follows the
    // start countdown alone, so software waiting for a popup has to watch the popup bit itself.
    regs.on_read(kOffControl, [this, &regs](uint32_t, uint32_t stored) {
        if (offline_start_.step()) {
            stored &= ~kOffStart;
            regs.poke(kOffControl, stored);
            finish_offline(regs);
        }
        if (offline_popup_.step()) {
            stored &= ~kOffPopup;
            regs.poke(kOffControl, stored);
            latch_offline(regs);
        }
        return offline_start_.busy ? stored | kOffBusy : stored;
    });
    regs.on_write(kOffStatus, [](uint32_t, uint32_t old, uint32_t value) {
        return write_1_to_clear(old, value, kOffStatusW1C);
    });

    regs.on_write(kAutoStart, [this, &regs](uint32_t, uint32_t old, uint32_t value) {
        if (rises(old, value, 1u)) {
            autofit_ = Countdown{autofit_polls_, true};
            autofit_reads_ = 0;
            const uint32_t low = value & 0xff;
            // The order of the tests matters because the patterns overlap: a low byte of 0x71 is
            // Sod, 0x61 and 0x41 are Level (with and without peak), 0x31 is Sum and 0x01 is Edges.
            auto_kind_ = (low & 0x70) == 0x70   ? AutoKind::Sod
                         : (low & 0x40) != 0    ? AutoKind::Level
                         : (low & 0x30) == 0x30 ? AutoKind::Sum
                                                : AutoKind::Edges;
            auto_peak_ = (low & 0x20) != 0;
            // The search settings are taken over at the start, so later writes to this register do
            // not disturb a running search. The count is stored less one and the step as a power
            // of two: fields 31 and 1 mean 32 phases, 2 apart.
            const uint32_t search = regs.peek(kAutoPhaseSearch);
            hw_search_ = auto_kind_ == AutoKind::Sod && (search & kSearchOn) != 0;
            search_frame_ = frame_ticker().frame();
            search_count_ = (search & 0x7f) + 1;
            search_step_ = 1u << ((search >> 22) & 3);
            search_start_ = (search >> 16) & 0x3f;
        }
        return value;
    });
    regs.on_read(kAutoStart, [this, &regs](uint32_t, uint32_t stored) {
        ++autofit_reads_;
        if (!autofit_.busy)
            return stored;
        bool done;
        // A hardware search ends by frames, not by polls. With count 32 it is done 33 frames after
        // the start, just when sod_phase() reaches its last phase. A negative left keeps it
        // running for good.
        if (hw_search_)
            done = autofit_.left >= 0 && frame_ticker().frame() >= search_frame_ + 1 + search_count_;
        else
            done = autofit_.step();
        if (done) {
            autofit_.busy = false;
            stored &= ~1u;
            regs.poke(kAutoStart, stored);
            // Sod and Level latch nothing here; their values are computed when the result
            // registers are read.
            if (auto_kind_ == AutoKind::Edges)
                latch_edges(regs);
            else if (auto_kind_ == AutoKind::Sum)
                latch_level_sum(regs);
        }
        return stored;
    });
    // Computed afresh on each read, so a phase or divider changed after the run shows at once. For
    // Sum and Edges the stored word is returned, which latch_level_sum() fills for Sum.
    regs.on_read(kAutoSodHigh, [this, &regs](uint32_t, uint32_t stored) {
        return auto_kind_ == AutoKind::Sod ? uint32_t(auto_sod(regs) >> 32) : stored;
    });
    regs.on_read(kAutoSodLow, [this, &regs](uint32_t, uint32_t stored) {
        if (auto_kind_ == AutoKind::Sod)
            return uint32_t(auto_sod(regs));
        if (auto_kind_ == AutoKind::Level) {
            const int colour = colour_of_select((regs.peek(kAutoThreshold) >> 8) & 3);
            // The black level is returned inverted, so a black of 64 reads as 959.
            return uint32_t(auto_peak_ ? colour_peak(regs, colour) : kLevelMax - colour_black(regs, colour));
        }
        return stored;
    });
    attach_bars(regs);
    attach_soy(regs);
}

// ---------------------------------------------------------------------------
// Colour bars.

namespace {

constexpr uint32_t kAutoControl = 0xb8022000;  // bit 5 capture channel 2
struct CaptureRegs {
    uint32_t h, v, delay;
};
constexpr CaptureRegs kCapture[2] = {{0xb8022218, 0xb802221c, 0xb8022220}, {0xb802224c, 0xb8022250, 0xb8022254}};
constexpr uint32_t kProfileControl = 0xb8023400, kProfileBlocks = 0xb8023404;
constexpr uint32_t kProfileResult = 0xb8023410;  // 24 words
constexpr uint32_t kHueCounts = 0xb802a1d0;      // 24 words
// kBars also serves as an index of its own, for picture outside the bars. The level tables
// therefore have kBars + 1 entries, the last with no signal.
constexpr int kBars = 8, kBlack = 7, kProfileValues = 16, kHueSectors = 24;
// R, G, B of the bars from left to right.
constexpr uint8_t kBarRgb[kBars][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                       {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
// Y and chroma amplitude of patterns 0-2.
constexpr double kPatternAmplitude[3][2] = {{1.0, 0.75}, {1.0, 1.0}, {0.75, 0.75}};
// ADC input of Y, U and V by swap selector.
constexpr uint8_t kYuvRoute[8][3] = {{1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2},
                                     {2, 1, 0}, {2, 0, 1}, {1, 0, 2}, {1, 0, 2}};
// Component select of the level sum: 0 V, 1 U, 2 Y.
int component_of_select(uint32_t sel) { return sel == 2 ? 0 : sel == 1 ? 1 : 2; }

}  // namespace

// A bar area set by hand wins; otherwise the window is the one programmed for the selected capture
// channel, with the delay added to the start. A start of 128 and a delay of 16 put the left edge
// at 144.
AnalogFrontend::Window AnalogFrontend::bar_window(const RegisterFile& regs) const
{
    if (bar_area_.w != 0)
        return bar_area_;
    const CaptureRegs& c = kCapture[(regs.peek(kAutoControl) >> 5) & 1];
    const uint32_t h = regs.peek(c.h), v = regs.peek(c.v), d = regs.peek(c.delay);
    return {int64_t((h >> 16) & 0x1fff) + ((d >> 16) & 0x1fff), int64_t(h & 0x1fff),
            int64_t((v >> 16) & 0xfff) + (d & 0xfff), int64_t(v & 0xfff)};
}

// The right and bottom edges are outside. An empty window fails the range test, so the division
// never sees a zero width. In a window 720 wide, position 100 falls in bar 800 / 720 = 1.
int AnalogFrontend::bar_of(const Window& win, int64_t x, int64_t y) const
{
    if (bar_pattern_ < 0 || x < win.x0 || x >= win.x0 + win.w || y < win.y0 || y >= win.y0 + win.h)
        return kBars;
    return int((x - win.x0) * kBars / win.w);
}

// The component's signal of a bar against its blanking level (Y black,
// neutral chroma).
double AnalogFrontend::bar_signal(int component, int bar) const
{
    // Outside the bars, with no pattern or with one the amplitude table lacks, only the blanking
    // level remains.
    if (bar >= kBars || bar_pattern_ < 0 || bar_pattern_ > 2)
        return 0;
    const double r = kBarRgb[bar][0], g = kBarRgb[bar][1], b = kBarRgb[bar][2];
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    const double* amp = kPatternAmplitude[bar_pattern_];
    if (component == 0)
        return 876.0 * amp[0] * y;
    if (!bar_chroma_)
        return 0;
    // The factors bring both colour differences to about half the amplitude either way. For the
    // red bar of pattern 0, Y is 261.9, U is 896 * 0.75 * 0.564 * -0.299 = -113.3 and V is 335.9.
    return 896.0 * amp[1] * (component == 1 ? 0.564 * (b - y) : 0.713 * (r - y));
}

// Turns a bar's signal into an ADC code with the same gain and offset rules as the RGB levels, but
// routed by the YUV table. A red bar's Y of 261.9 with bar_gain_ 1000, neutral gain and offset
// (512 each) and a DC level of 64 gives 325 after rounding down.
uint16_t AnalogFrontend::bar_level(const RegisterFile& regs, int component, int bar) const
{
    const int input = kYuvRoute[(regs.peek(kAdcSwap) >> 12) & 7][component];
    const int64_t gain = kGain[input].get(regs.peek(kGain[input].reg));
    const int64_t offset = kOffset[input].get(regs.peek(kOffset[input].reg));
    const double swing = bar_signal(component, bar) * bar_gain_[component] / 1000.0 * double(1536 - gain) / 1024.0;
    return uint16_t(clamp_level(int64_t(std::floor(bar_dc_[component] - double(offset - 512) * 3 / 4 + swing))));
}

// Adds up one component over the search window, whose end positions are included here: 0 to 719 is
// 720 columns. The levels are worked out once per bar because the loop visits every pixel.
void AnalogFrontend::latch_level_sum(RegisterFile& regs) const
{
    const uint32_t hw = regs.peek(kAutoHWindow), vw = regs.peek(kAutoVWindow);
    const int64_t hs = (hw >> 16) & 0x1fff, he = hw & 0x1fff, vs = (vw >> 16) & 0xfff, ve = vw & 0xfff;
    const int component = component_of_select((regs.peek(kAutoThreshold) >> 8) & 3);
    const Window win = bar_window(regs);
    uint16_t level[kBars + 1];
    for (int bar = 0; bar <= kBars; ++bar)
        level[bar] = bar_level(regs, component, bar);
    uint64_t sum = 0;
    for (int64_t y = vs; y <= ve; ++y)
        for (int64_t x = hs; x <= he; ++x)
            sum += level[bar_of(win, x, y)];
    // Four upper bits are enough: at most 8192 * 4096 pixels of 1023 stay below 2 to the 35th.
    regs.poke(kAutoSodHigh, uint32_t(sum >> 32) & 0xf);
    regs.poke(kAutoSodLow, uint32_t(sum));
}

// Averages Y over 16 horizontal and 16 vertical bands laid from the window's corner. Block sizes
// are stored less one, so 44 means 45 pixels, and 16 such columns just span a width of 720. Bands
// that reach past the window take in the level outside the bars.
void AnalogFrontend::latch_profiles(RegisterFile& regs) const
{
    const Window win = bar_window(regs);
    const uint32_t blocks = regs.peek(kProfileBlocks);
    const int64_t bw = (blocks & 0xff) + 1, bh = ((blocks >> 8) & 0xff) + 1;
    uint16_t level[kBars + 1];
    for (int bar = 0; bar <= kBars; ++bar)
        level[bar] = bar_level(regs, 0, bar);
    uint16_t rows[kProfileValues], columns[kProfileValues];
    for (int i = 0; i < kProfileValues; ++i) {
        uint64_t rowSum = 0, columnSum = 0;
        for (int64_t y = win.y0 + i * bh; y < win.y0 + (i + 1) * bh; ++y)
            for (int64_t x = win.x0; x < win.x0 + win.w; ++x)
                rowSum += level[bar_of(win, x, y)];
        for (int64_t y = win.y0; y < win.y0 + win.h; ++y)
            for (int64_t x = win.x0 + i * bw; x < win.x0 + (i + 1) * bw; ++x)
                columnSum += level[bar_of(win, x, y)];
        rows[i] = win.w > 0 ? uint16_t(rowSum / uint64_t(win.w * bh)) : 0;
        columns[i] = win.h > 0 ? uint16_t(columnSum / uint64_t(win.h * bw)) : 0;
    }
    for (int k = 0; k < kProfileValues / 2; ++k) {
        // Two averages share a word, the even one in the lower half. Rows fill the first 8 words,
        // columns the next 8, and the last 8 are zeroed.
        regs.poke(kProfileResult + 4u * uint32_t(k), uint32_t(rows[2 * k]) | uint32_t(rows[2 * k + 1]) << 16);
        regs.poke(kProfileResult + 32u + 4u * uint32_t(k),
                  uint32_t(columns[2 * k]) | uint32_t(columns[2 * k + 1]) << 16);
        regs.poke(kProfileResult + 64u + 4u * uint32_t(k), 0);
    }
}

// Sorts the coloured bars by hue angle into 24 sectors of 15 degrees and counts their pixels. Red
// lies at about 109 degrees, sector 7; in a 720 x 480 window it adds 90 * 480 = 43200. It works on
// the signal, not the ADC code, so gain and offset do not move a bar to another sector.
uint32_t AnalogFrontend::hue_count(const RegisterFile& regs, int sector) const
{
    if (bar_pattern_ < 0 || !bar_chroma_)
        return 0;
    const Window win = bar_window(regs);
    uint32_t count = 0;
    for (int bar = 0; bar < kBlack; ++bar) {
        const double u = bar_signal(1, bar), v = bar_signal(2, bar);
        // White has practically no chroma, so its angle would be rounding noise.
        if (std::fabs(u) < 1 && std::fabs(v) < 1)
            continue;
        double angle = std::atan2(v, u) * 180.0 / M_PI;
        if (angle < 0)
            angle += 360;
        // The modulo catches a tiny negative angle that becomes exactly 360 when the full turn is
        // added.
        if (int(angle / 15) % kHueSectors == sector)
            count += uint32_t(win.w / kBars * win.h);
    }
    return count;
}

void AnalogFrontend::attach_bars(RegisterFile& regs)
{
    regs.on_write(kProfileControl, [this](uint32_t, uint32_t old, uint32_t value) {
        if (rises(old, value, 1u))
            profile_ = Countdown{profile_polls_, true};
        return value;
    });
    regs.on_read(kProfileControl, [this, &regs](uint32_t, uint32_t stored) {
        if (profile_.step()) {
            stored &= ~1u;
            regs.poke(kProfileControl, stored);
            latch_profiles(regs);
        }
        return stored;
    });
    // Hue counts need no start bit; each read works from the pattern and window of that moment.
    for (int k = 0; k < kHueSectors; ++k)
        regs.on_read(kHueCounts + 4u * uint32_t(k),
                     [this, k, &regs](uint32_t, uint32_t) { return hue_count(regs, k); });
}

// ---------------------------------------------------------------------------
// ADC data and the sync-on-Y engine.

namespace {

constexpr uint32_t kAdcReference = 0xb802000c;  // bits 18:16
constexpr uint32_t kAdcData = 0xb8020058;
constexpr uint32_t kSoyResult = 0xb8020310;
constexpr uint32_t kSoyTablePort = 0xb8020314;
constexpr uint32_t kSoyTableRead = 0xb802031c;  // 16 words
constexpr uint32_t kSoyTimer = 0xb8020360;
constexpr uint32_t kSoyStart = 1u << 0, kSoyBusy = 1u << 1;
constexpr uint32_t kTableStrobe = 1u << 9, kTableWrite = 1u << 3;
constexpr uint32_t kDacLevel = 0xb8020024;  // bits 21:16 input DAC level
constexpr uint32_t kSyncSeenReg = 0xb8021070;
constexpr uint32_t kSyncSeen = 1u << 5;

uint64_t board_now_ns() { return Board::get().clock().uptime_ns(); }

}  // namespace

// The same inclusive slicer range as in detector_code(), but a forced detector code has no effect
// here.
bool AnalogFrontend::sync_seen(const RegisterFile& regs) const
{
    if (!present_ || (input_.sync != SyncType::SyncOnY && input_.sync != SyncType::SyncOnGreen))
        return false;
    const uint8_t level = uint8_t((regs.peek(kSlicerLevel) >> 16) & 0x3f);
    return level >= slicer_low_ && level <= slicer_high_;
}

// Four entries share a word, lowest byte first: entry 6 is bits 21:16 of the second word. The
// index must be 0 to 63.
uint8_t AnalogFrontend::soy_entry(const RegisterFile& regs, int index) const
{
    return uint8_t((regs.peek(kSoyTableRead + 4u * uint32_t(index / 4)) >> (8 * (index % 4))) & 0x3f);
}

// Prepared passes are used up in order first. After them an input with sync on Y gets a pass of
// zero length with the compare level midway, 30 for a range of 20 to 40; any other input gets one
// that never ends. The old result is cleared so that it cannot pass for the new one.
void AnalogFrontend::start_soy_pass(RegisterFile& regs)
{
    if (soy_next_ < soy_passes_.size()) {
        soy_pass_ = soy_passes_[soy_next_++];
    } else if (present_ && input_.sync == SyncType::SyncOnY) {
        soy_pass_ = {0, uint8_t((slicer_low_ + slicer_high_) / 2), slicer_low_, slicer_high_};
    } else {
        soy_pass_ = {-1, 0, 0, 0};
    }
    ++soy_started_;
    soy_busy_ = true;
    soy_end_ns_ = board_now_ns() + uint64_t(soy_pass_.busy_ms < 0 ? 0 : soy_pass_.busy_ms) * 1000000;
    regs.poke(kSoyResult, 0);
}

// A pass ends at its time and leaves its result.
bool AnalogFrontend::soy_busy(RegisterFile& regs)
{
    // Nothing runs in the background: a pass ends only when the timer register is next read or
    // written after its time is up, and the result word is 0 until then. Levels 30, 20 and 40 give
    // 0x1e142800. A negative busy_ms never ends.
    if (soy_busy_ && soy_pass_.busy_ms >= 0 && board_now_ns() >= soy_end_ns_) {
        soy_busy_ = false;
        regs.poke(kSoyResult, uint32_t(soy_pass_.compare & 0x3f) << 24 | uint32_t(soy_pass_.min & 0x3f) << 16 |
                                  uint32_t(soy_pass_.max & 0x3f) << 8);
    }
    return soy_busy_;
}

void AnalogFrontend::attach_soy(RegisterFile& regs)
{
    // By default the measured level equals the DAC level that was set.
    for (int i = 0; i < 64; ++i)
        soy_measure_[i] = uint8_t(i);

    regs.on_read(kAdcData, [this, &regs](uint32_t, uint32_t) {
        const uint32_t level = (regs.peek(kAdcReference) >> 16) & 7;
        const std::vector<uint32_t>& words = adc_data_[level];
        if (words.empty())
            return 0u;
        // Each reference level has its own list and position, and a list starts over when it is
        // used up.
        const uint32_t w = words[adc_data_next_[level] % words.size()];
        ++adc_data_next_[level];
        return w;
    });

    regs.on_write(kSoyTimer, [this, &regs](uint32_t, uint32_t old, uint32_t value) {
        // Asking soy_busy() first closes a pass whose time is up; one still running ignores the
        // start. The start bit is not cleared at the end, so software must write 0 before the next
        // start.
        if (rises(old, value, kSoyStart) && !soy_busy(regs))
            start_soy_pass(regs);
        // A pass of zero length already ends in this call, so its result is ready when the write
        // returns.
        return soy_busy(regs) ? value | kSoyBusy : value & ~kSoyBusy;
    });
    regs.on_read(kSoyTimer, [this, &regs](uint32_t, uint32_t stored) {
        stored = soy_busy(regs) ? stored | kSoyBusy : stored & ~kSoyBusy;
        regs.poke(kSoyTimer, stored);
        const uint32_t level = (regs.peek(kDacLevel) >> 16) & 0x3f;
        const uint32_t measured = sync_seen(regs) ? soy_measure_[level] : 0;
        // The measured level is only put into the returned value, not stored, so it follows the
        // DAC level and the input on every read.
        return (stored & ~(0x3fu << 16)) | measured << 16;
    });

    regs.on_write(kSoyTablePort, [&regs](uint32_t, uint32_t, uint32_t value) {
        // A write of 0x06150208 has both bits set and puts level 0x15 into entry 6, leaving the
        // word's other three entries alone. The strobe is dropped from the stored value.
        if ((value & kTableStrobe) != 0 && (value & kTableWrite) != 0) {
            const uint32_t index = (value >> 24) & 0x3f, level = (value >> 16) & 0x3f;
            const uint32_t word = kSoyTableRead + 4 * (index / 4), shift = 8 * (index % 4);
            regs.poke(word, (regs.peek(word) & ~(0xffu << shift)) | level << shift);
        }
        return value & ~kTableStrobe;
    });

    regs.on_read(kSyncSeenReg, [this, &regs](uint32_t, uint32_t stored) {
        return sync_seen(regs) ? stored | kSyncSeen : stored & ~kSyncSeen;
    });
    // The flag is derived anew on each read, so a written 1 is dropped and cannot fake a sync.
    regs.on_write(kSyncSeenReg, [](uint32_t, uint32_t, uint32_t value) { return value & ~kSyncSeen; });
}

AnalogFrontend& analog_frontend()
{
    // Created on first use and never deleted, so the hooks that hold its address stay valid while
    // the program shuts down.
    static AnalogFrontend* model = new AnalogFrontend();
    return *model;
}

// Every call with a board runs attach() on the one shared model, which resets it and ties it to
// that board's registers.
static ModelRegistration reg([](Board& b) { analog_frontend().attach(b.regs()); });

}  // namespace sim
