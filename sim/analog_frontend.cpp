/*
 * Simulates the measuring blocks of an analog video input as handlers on their registers.
 * set_input describes the signal, and a write that raises a start bit begins a measurement. The
 * stable blocks answer within that write; the others run a countdown stepped by reads of the
 * register the driver polls, and the read that ends it publishes the result. Results come from the
 * signal held at that moment, or from forced values where these are set. attach resets the model
 * before wiring it, so signals and forced values have to be set afterwards.
 */
#include "sim/analog_frontend.h"

#include "sim/board.h"
#include "sim/frame_ticker.h"

namespace sim {

namespace {

// The clock in which line period and sync pulse width are counted, whatever the pixel clock.
constexpr uint64_t kRefHz = 27000000;

struct DetectorRegs {
    uint32_t control, status;
};
constexpr DetectorRegs kDetector[2] = {{0xb8021000, 0xb8021004}, {0xb8021008, 0xb802100c}};
constexpr uint32_t kDetectorRun = 1u << 10;
constexpr uint32_t kDetectDone = 1u << 31;

struct StableRegs {
    uint32_t control, status, result;
};
constexpr StableRegs kStable[2] = {{0xb8021010, 0xb8021014, 0xb8021018}, {0xb802101c, 0xb8021020, 0xb8021024}};
constexpr uint32_t kStableStart = 1u << 0;
constexpr uint32_t kStableFlags = 0xe0800000;  // bits 31:29, 23
constexpr uint32_t kStableValid = 1u << 23;
constexpr uint32_t kStableMissLock = 1u << 27;
// Bit 30 is also one of kStableFlags, so it can be cleared by the driver as well as replaced by a
// new measurement. Bit 23, the valid flag, is not in this set and takes whatever is written.
constexpr uint32_t kStableW1C = (1u << 30) | (1u << 27) | (1u << 24) | (1u << 21);

constexpr uint32_t kOffControl = 0xb8021100, kOffResult1 = 0xb8021104, kOffResult2 = 0xb8021108;
constexpr uint32_t kOffStatus = 0xb802110c;
constexpr uint32_t kOffKind = 1u << 13, kOffPopup = 1u << 12, kOffStart = 1u << 9;
constexpr uint32_t kOffInvalid = 1u << 10, kOffVPositive = 1u << 9, kOffHPositive = 1u << 8, kOffError = 1u << 7;
// Covers bits 10 and 7:0 but not the polarity bits 9 and 8, which a write sets directly.
constexpr uint32_t kOffStatusW1C = 0x4ff;

struct OnlineRegs {
    uint32_t control, result;
};
constexpr OnlineRegs kOnline[2] = {{0xb8021200, 0xb8021204}, {0xb8021214, 0xb8021218}};
constexpr uint32_t kOnPopup = 1u << 12;

constexpr uint32_t kAutoStart = 0xb8022010, kAutoFirstLine = 0xb8022014, kAutoFirstPixel = 0xb8022018;

// Bits in w1c survive unless written as 1, and the others take the written value. With
// kOffStatusW1C, an old 0x780 written with 0x080 becomes 0x400: the error is acknowledged, invalid
// stays, and the polarity bits take the zeros written.
uint32_t write_1_to_clear(uint32_t old, uint32_t value, uint32_t w1c) { return (old & w1c & ~value) | (value & ~w1c); }

// A write that raises `bit` where it was clear.
bool rises(uint32_t old, uint32_t value, uint32_t bit) { return (value & bit) != 0 && (old & bit) == 0; }

}  // namespace

void AnalogFrontend::set_input(const InputTiming& t)
{
    input_ = t;
    // A zero total or clock counts as no signal, which protects the divisions below and in
    // ticks(). The frame ticker then keeps its previous rate.
    present_ = t.h_total != 0 && t.v_total != 0 && t.pixel_clock_hz != 0;
    if (present_) {
        const uint64_t fields = t.interlaced ? 2 : 1;
        // The rate is in thousandths of a hertz, and an interlaced signal ticks once per field.
        // 13.5 MHz with 858 x 525 interlaced gives 13500000 * 1000 * 2 / 450450 = 59940. The
        // product needs 64 bits.
        frame_ticker().set_rate_mhz(uint32_t(uint64_t(t.pixel_clock_hz) * 1000 * fields / (uint64_t(t.h_total) * t.v_total)));
    }
}

void AnalogFrontend::remove_input()
{
    present_ = false;
    input_ = InputTiming{};
}

uint32_t AnalogFrontend::ticks(uint32_t pixels) const
{
    if (!present_)
        return 0;
    // Adding half the divisor rounds to nearest: 800 pixels at 25.175 MHz are 857.99 reference
    // ticks and give 858, where plain division would give 857.
    return uint32_t((uint64_t(pixels) * kRefHz + input_.pixel_clock_hz / 2) / input_.pixel_clock_hz);
}

uint32_t AnalogFrontend::h_count() const { return ticks(input_.h_total); }
uint32_t AnalogFrontend::h_pulse_count() const { return ticks(input_.h_sync); }

// Touches channel 0 alone. The bit lies outside kStableFlags, so a new stable measurement leaves
// it raised until it is cleared here or written as 1.
void AnalogFrontend::set_miss_lock(bool on)
{
    RegisterFile& regs = Board::get().regs();
    const uint32_t v = regs.peek(kStable[0].status);
    regs.poke(kStable[0].status, on ? v | kStableMissLock : v & ~kStableMissLock);
}

// A forced code wins even with no signal present. The slicer level matters just for sync carried
// on green or Y, which is found when the level lies within the window, both ends included.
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

void AnalogFrontend::finish_offline(RegisterFile& regs)
{
    uint32_t status = regs.peek(kOffStatus) & ~(kOffVPositive | kOffHPositive);
    // A positive offline_invalid_ spoils that many runs, a negative one spoils every run because
    // it is not counted down, and 0 spoils none.
    const bool invalid = !present_ || offline_invalid_ != 0;
    if (offline_invalid_ > 0)
        --offline_invalid_;
    // Invalid and error are added but not removed here, so they outlast a good run until the
    // driver writes them back as 1. Polarity is refreshed by each run.
    if (invalid)
        status |= kOffInvalid;
    if (offline_error_)
        status |= kOffError;
    if (present_) {
        status |= input_.v_positive ? kOffVPositive : 0;
        status |= input_.h_positive ? kOffHPositive : 0;
    }
    regs.poke(kOffStatus, status);
}

void AnalogFrontend::latch_offline(RegisterFile& regs)
{
    uint32_t r1 = 0, r2 = 0;
    if (forced_result1_) {
        r1 = *forced_result1_;
        r2 = forced_result2_;
    } else if (present_) {
        // The kind bit is looked at when the popup completes. Clear gives the line period in
        // reference ticks with the line total; set gives pixel totals with active sizes less one.
        // For 858 pixels at 13.5 MHz and 525 lines the first kind yields 1716 << 4 | 525 << 16 =
        // 0x020d6b40.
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

// The handlers keep this and a reference to regs, so both must outlive the registration.
void AnalogFrontend::attach(RegisterFile& regs)
{
    *this = AnalogFrontend{};

    for (int ch = 0; ch < 2; ++ch) {
        regs.on_write(kDetector[ch].control, [this, ch, &regs](uint32_t, uint32_t old, uint32_t value) {
            // Writing the run bit again while it is still set does nothing; the driver has to
            // clear it first. A new run zeroes the status, so the done bit of the last one cannot
            // be mistaken for its own.
            if (rises(old, value, kDetectorRun)) {
                ++detector_runs_;
                detector_[ch] = Countdown{detector_polls_, true};
                regs.poke(kDetector[ch].status, 0);
            }
            return value;
        });
        regs.on_read(kDetector[ch].status, [this, ch, &regs](uint32_t, uint32_t stored) {
            // The code is decided on the finishing poll, so a slicer change made during the run
            // counts. Separate sync gives 0x80000060.
            if (detector_[ch].step()) {
                stored = kDetectDone | uint32_t(detector_code(regs)) << 4;
                regs.poke(kDetector[ch].status, stored);
            }
            return stored;
        });

        regs.on_write(kStable[ch].control, [this, ch, &regs](uint32_t, uint32_t old, uint32_t value) {
            if (rises(old, value, kStableStart)) {
                // A forced period brings its forced pulse with it; the two are not mixed with
                // measured values.
                const uint32_t period = forced_period_ ? *forced_period_ : (present_ ? h_count() : 0);
                const uint32_t pulse = forced_period_ ? forced_pulse_ : h_pulse_count();
                // Each field has 11 bits. A period of 1716 and a pulse of 124 are stored as
                // 0x06b4007c.
                regs.poke(kStable[ch].result, (period & 0x7ff) << 16 | (pulse & 0x7ff));
                uint32_t status = regs.peek(kStable[ch].status) & ~kStableFlags;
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
        regs.on_read(kOnline[ch].control, [this, ch, &regs](uint32_t, uint32_t stored) {
            // The totals are stored before this read returns with the popup bit clear, so a driver
            // that sees it clear can read the result straight away.
            if (online_popup_[ch].step()) {
                stored &= ~kOnPopup;
                regs.poke(kOnline[ch].control, stored);
                const uint32_t h = present_ ? input_.h_total : 0, v = present_ ? input_.v_total : 0;
                regs.poke(kOnline[ch].result, (h & 0xfff) << 4 | (v & 0xfff) << 16);
            }
            return stored;
        });
    }

    regs.on_write(kOffControl, [this](uint32_t, uint32_t old, uint32_t value) {
        if (rises(old, value, kOffStart)) {
            ++offline_starts_;
            offline_start_ = Countdown{offline_polls_, true};
        }
        if (rises(old, value, kOffPopup))
            offline_popup_ = Countdown{offline_polls_, true};
        return value;
    });
    regs.on_read(kOffControl, [this, &regs](uint32_t, uint32_t stored) {
        // Start and popup may end on the same read. Carrying stored through both steps keeps the
        // second poke from bringing the start bit back. Clearing the bits also lets the next write
        // count as a rising edge.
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
        return stored;
    });
    regs.on_write(kOffStatus, [](uint32_t, uint32_t old, uint32_t value) {
        return write_1_to_clear(old, value, kOffStatusW1C);
    });

    regs.on_write(kAutoStart, [this](uint32_t, uint32_t old, uint32_t value) {
        if (rises(old, value, 1u)) {
            autofit_ = Countdown{autofit_polls_, true};
            autofit_reads_ = 0;
        }
        return value;
    });
    regs.on_read(kAutoStart, [this, &regs](uint32_t, uint32_t stored) {
        // Counts the polls since the last start, including those made after the fit has ended.
        ++autofit_reads_;
        if (autofit_.step()) {
            stored &= ~1u;
            regs.poke(kAutoStart, stored);
            // The first pixel is reported two past h_start: a start of 122 gives 124 in bits
            // 28:16.
            const uint32_t pixel = forced_first_pixel_ ? *forced_first_pixel_ : uint32_t(input_.h_start + 2);
            regs.poke(kAutoFirstLine, (uint32_t(input_.v_start) & 0xfff) << 16);
            regs.poke(kAutoFirstPixel, (pixel & 0x1fff) << 16);
        }
        return stored;
    });
}

AnalogFrontend& analog_frontend()
{
    // Allocated once and not deleted, so the pointer held by the handlers stays valid up to
    // process exit.
    static AnalogFrontend* model = new AnalogFrontend();
    return *model;
}

static ModelRegistration reg([](Board& b) { analog_frontend().attach(b.regs()); });

}  // namespace sim
