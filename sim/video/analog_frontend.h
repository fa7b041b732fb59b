// The analogue front end of the simulated board (VGA and YPbPr through the
// ADC): one input timing drives the sync processor's detector and stable
// measure, the off-line measure, both on-line measures and the auto-fit
// block; the frame ticker runs at the input's field rate.
//
// - Sync detector (channel 0 0xb8021000/04, channel 1 0xb8021008/0c): a
//   write that sets control bit 10 where it was clear restarts detection;
//   the status (bit 31 done, bits 6:4 code) reads done after N reads
//   (N = 1 unless set; never when N < 0). The code follows the input's sync
//   type (separate 6, composite 5, sync on green 4, sync on Y 3; 0 without
//   an input); for sync on green and on Y only while the slicer level
//   (0xb802030c bits 21:16) lies in the set window, 0 outside. A code can be
//   forced.
// - Stable measure (0xb8021010/14/18, channel 1 0xb802101c/20/24): setting
//   control bit 0 latches the stable H period (bits 26:16) and high-pulse
//   period (bits 10:0) of the input in 27 MHz ticks, and sets status bit 23
//   (valid) with an input; status flags 31:29, 23 and the miss-lock bit 27
//   can be forced; bits 30, 27, 24 and 21 are write-1-to-clear.
// - Off-line measure (0xb8021100-0x110c): start bit 9 and pop-up bit 12
//   read 1 for N reads after they are set (N = 1 unless set; never when
//   N < 0). Pop-up latches result 1 and 2: kind 0 (control bit 13 clear) the
//   H period in 27 MHz ticks rounded to the nearest, the V period in lines
//   and the H sync pulse in ticks; kind 1 the H total and the active height
//   and width, each minus 1. A finished measure sets status bits 9/8 (V/H
//   positive); the invalid bit 10 (for the next N measures, every one when
//   N < 0, and always without an input) and the error bit 7 are scriptable.
//   Control bit 21 reads 1 while a started measure runs; a finished measure
//   leaves the input's active time in 27 MHz ticks in 0xb802111c bits 23:0.
//   Status bits 10 and 7:0 are write-1-to-clear.
// - On-line measures (control 0xb8021200 / 0xb8021214, result 0xb8021204 /
//   0xb8021218): the pop-up bit 12 clears after N reads (as above) and
//   latches the input's H total and V total into bits 15:4 and 27:16. The
//   error flags are the scaler model's.
// - Auto-function block (start word 0xb8022010; bit 0 clears after N reads,
//   never when N < 0) over a sampled picture: a bright box (the input's
//   active area) on black. The ADC samples P pixels per line (divider
//   0xb8020108 bits 11:0 + 1; the true H total while it is 0), so a true
//   pixel x samples at x * P / H total.
//   - Edges (other start words): 0xb8022014 first / last line (27:16 /
//     11:0) and 0xb8022018 first / last pixel + 2 (28:16 / 12:0) of the box
//     inside the programmed window (0xb8022004 / 0xb8022008; an end of 0 is
//     the whole line or frame); 0 when the box lies outside, or when empty
//     edges are injected. A forced raw first pixel replaces the measured one.
//   - Levels (0x41 black, 0x61 peak in the low byte): the colour of
//     0xb802200c bits 9:8 (0 red, 1 blue, 2 green) reaches the ADC input the
//     swap selector 0xb8020050 bits 14:12 routes it to; that input's gain
//     (0xb8020030 9:0 / 25:16, 0xb8020034 9:0) and offset (0xb8020038 9:0 /
//     25:16, 0xb802003c 9:0) give black = black0 - (offset - 512) * 3 / 4
//     and peak = black + white * (1536 - gain) / 1024, each within 0..1023.
//     0xb8022020 bits 9:0 read the peak, or 1023 - black.
//   - SOD (low byte with bits 6:4 set): 0xb802201c / 0xb8022020 give
//     peak * (16 - |P - true clock|) / 16 * (64 - d) / 64, d the distance of
//     the sampled phase from the true one in 128 steps (0xb802010c bits 6:0
//     with bit 20 set, else bits 5:0 doubled). The true clock is the input's
//     H total. With the hardware search on (0xb8022024 bit 31) the block
//     measures one phase per frame: the k-th frame event after the start
//     shows phase start + (k - 2) * step, and the block finishes one frame
//     after the last phase.
//   - Level sums (low byte with bits 5:4 set and bit 6 clear) over the
//     colour-bar picture below: 0xb802201c bits 3:0 and 0xb8022020 hold
//     the 36-bit sum of the levels of the window's pixels (0xb8022004 /
//     0xb8022008, inclusive) for the component of 0xb802200c bits 9:8
//     (2 Y, 1 U, 0 V).
// - Colour bars: a BT.601 eight-bar pattern (white, yellow, cyan, green,
//   magenta, red, blue, black) over a set area of the line and frame, or,
//   while none is set, over the capture window of the channel that
//   0xb8022000 bit 5 selects (H start + IHS delay, width, V start + IVS
//   delay, length of its VGIP registers); black outside it. Patterns 0-2:
//   Y 100 % / chroma 75 %, both 100 %, both 75 %. Y (64 + 876 Y'), U and V
//   (512 +/- 448) reach the ADC input the swap selector gives them (Y, U, V
//   on 1 2 0, 0 2 1, 1 0 2, 0 1 2, 2 1 0, 2 0 1, 1 0 2, 1 0 2 for selectors
//   0-7), with a per-component input gain (per mille) and DC level: the
//   level is dc - (offset - 512) * 3 / 4 + (signal - blank) x gain
//   x (1536 - ADC gain) / 1024, within 0..1023.
// - Profile block (control 0xb8023400): a write that raises bit 0 starts a
//   run; bit 0 reads 1 for the next N reads (N = 1 unless set; never when
//   N < 0), then the run leaves two profiles of 16 values in
//   0xb8023410-0xb802344c (two per word, low half first): per-row averages
//   of the Y level over blocks of byte 1 of 0xb8023404 + 1 lines, and
//   per-column averages over blocks of byte 0 + 1 pixels, from the capture
//   window's top left corner.
// - Hue counters 0xb802a1d0-0xb802a22c: 24 words of pixel counts by hue
//   sector of the colour bars (15 degree sectors); all 0 without bars or
//   with the chroma off.
// - ADC data 0xb8020058: the words set for the reference level of
//   0xb802000c bits 18:16, one per read in turn and over again; 0 for a
//   level without words.
// - Sync-on-Y engine. A write that raises start bit 0 of 0xb8020360 while
//   the engine is idle begins the next queued pass (a restart while busy
//   goes on with the running one); busy bit 1 reads 1 for the pass's busy
//   stretch of board time, then 0, and the pass's compare, minimum and
//   maximum levels land in 0xb8020310 (bits 29:24, 21:16, 13:8). With no pass
//   queued, a sync-on-Y input ends at once with the slicer window (compare
//   its middle); without one the engine stays busy. Sync-seen bit 5 of
//   0xb8021070 (written 1 to clear) reads 1 while a sync-on-Y or
//   sync-on-green input is sliced, i.e. the slicer level (0xb802030c bits
//   21:16) lies in the window; 0xb8020360 bits 21:16 then read the value
//   measured at the input DAC level of 0xb8020024 bits 21:16 (the level
//   itself unless set). Slicer table: a write to 0xb8020314 with
//   strobe bit 9 while table-write bit 3 is set stores level bits 21:16 at
//   index bits 29:24 (the strobe does not stay set); entry i reads back in
//   bits 5:0 of byte i mod 4 of 0xb802031c + 4 * (i / 4).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

class RegisterFile;

enum class SyncType { Separate, Composite, SyncOnGreen, SyncOnY };

struct InputTiming {
    uint16_t h_total = 0, v_total = 0;  // pixels per line, lines per frame
    uint32_t pixel_clock_hz = 0;
    uint16_t h_sync = 0, v_sync = 0;    // pulse widths: pixels, lines
    bool h_positive = true, v_positive = true;
    uint16_t h_active = 0, v_active = 0;
    uint16_t h_start = 0, v_start = 0;  // first active pixel and line from sync start
    bool interlaced = false;
    SyncType sync = SyncType::Separate;
};

constexpr uint32_t kSlicerLevel = 0xb802030c;  // bits 21:16

class AnalogFrontend {
public:
    // The input the front end sees; the frame ticker follows its field rate.
    void set_input(const InputTiming& t);
    void remove_input();
    bool has_input() const { return present_; }
    const InputTiming& input() const { return input_; }

    // 27 MHz ticks of one line and of the H sync pulse, rounded.
    uint32_t h_count() const;
    uint32_t h_pulse_count() const;
    // 27 MHz ticks from the first active pixel of the first active line to
    // the last active pixel, rounded.
    uint32_t active_time() const;

    // Sync detector.
    void set_detector_polls(int reads) { detector_polls_ = reads; }
    void force_detector_code(std::optional<uint8_t> code) { forced_code_ = code; }
    // Slicer levels the sync-on-green/Y detector sees sync at.
    void set_slicer_window(uint8_t low, uint8_t high)
    {
        slicer_low_ = low;
        slicer_high_ = high;
    }
    // Detector restarts since the last reset.
    int detector_runs() const { return detector_runs_; }

    // Stable measure.
    void force_stable_result(std::optional<uint32_t> period, uint32_t pulse = 0)
    {
        forced_period_ = period;
        forced_pulse_ = pulse;
    }
    // Status bits 31:29 and 23 to show after the next measures (cleared only
    // by this setter), and the miss-lock bit 27.
    void force_stable_flags(std::optional<uint32_t> flags) { forced_stable_flags_ = flags; }
    void set_miss_lock(bool on);

    // Off-line measure.
    void set_offline_polls(int reads) { offline_polls_ = reads; }
    void set_offline_invalid(int measures) { offline_invalid_ = measures; }
    void set_offline_error(bool on) { offline_error_ = on; }
    // Result words 1 and 2 latched by the next pop-ups instead of the input's.
    void force_offline_result(std::optional<uint32_t> result1, uint32_t result2 = 0)
    {
        forced_result1_ = result1;
        forced_result2_ = result2;
    }
    int offline_starts() const { return offline_starts_; }

    // On-line measures.
    void set_online_polls(int reads) { online_polls_ = reads; }

    // Auto-fit.
    void set_autofit_polls(int reads) { autofit_polls_ = reads; }
    void force_autofit_first_pixel(std::optional<uint16_t> raw) { forced_first_pixel_ = raw; }
    // Reads of the auto-fit start word since the last start.
    int autofit_reads() const { return autofit_reads_; }

    // Sampled picture: empty edges; the true phase (128 steps) and the SOD
    // at the true clock and phase; the white swing and the black level at
    // offset 512 of each colour (0 red, 1 green, 2 blue).
    void set_empty_edges(bool on) { empty_edges_ = on; }
    void set_true_phase(uint8_t phase128) { true_phase_ = uint8_t(phase128 & 0x7f); }
    void set_sod_peak(uint32_t sod) { sod_peak_ = sod; }
    void set_colour_levels(int colour, uint16_t white, uint16_t black0)
    {
        white_[colour] = white;
        black0_[colour] = black0;
    }
    // ADC pixels per line as programmed, and the level one colour reads.
    uint32_t sampled_h_total(const RegisterFile& regs) const;
    uint16_t colour_peak(const RegisterFile& regs, int colour) const;
    uint16_t colour_black(const RegisterFile& regs, int colour) const;
    uint64_t sod(const RegisterFile& regs, uint32_t phase128) const;

    // Colour bars: pattern 0-2, or -1 for none; the chroma may be taken
    // off (a grey picture with the same Y). Components 0 Y, 1 U, 2 V.
    void set_colour_bars(int pattern) { bar_pattern_ = pattern; }
    void set_bar_chroma(bool on) { bar_chroma_ = on; }
    void set_bar_input(int component, uint32_t gain_permille, int32_t dc)
    {
        bar_gain_[component] = gain_permille;
        bar_dc_[component] = dc;
    }
    // The pattern's place in sampled pixels and lines; a width of 0 follows
    // the capture window.
    void set_bar_area(uint16_t x0, uint16_t width, uint16_t y0, uint16_t length)
    {
        bar_area_ = {x0, width, y0, length};
    }
    void set_profile_polls(int reads) { profile_polls_ = reads; }
    // The level the ADC gives one component of bar 0-7 (8: black outside
    // the picture).
    uint16_t bar_level(const RegisterFile& regs, int component, int bar) const;

    // ADC data words of one reference level (0-7).
    void set_adc_data(uint8_t level, std::vector<uint32_t> words) { adc_data_[level & 7] = std::move(words); }

    // Sync-on-Y engine: passes run in the order queued, each busy this long
    // after its start (< 0: never ends). The value measured at an input DAC
    // level while the slicer sees sync, and the table as it reads back.
    struct SoyPass {
        int busy_ms;
        uint8_t compare, min, max;
    };
    void queue_soy_pass(const SoyPass& pass) { soy_passes_.push_back(pass); }
    int soy_passes_started() const { return soy_started_; }
    void set_soy_measure(uint8_t dacLevel, uint8_t value) { soy_measure_[dacLevel & 0x3f] = uint8_t(value & 0x3f); }
    uint8_t soy_entry(const RegisterFile& regs, int index) const;
    bool sync_seen(const RegisterFile& regs) const;

    void attach(RegisterFile& regs);

private:
    struct Window {
        int64_t x0, w, y0, h;
    };
    Window bar_window(const RegisterFile& regs) const;
    double bar_signal(int component, int bar) const;
    int bar_of(const Window& win, int64_t x, int64_t y) const;
    void latch_level_sum(RegisterFile& regs) const;
    void latch_profiles(RegisterFile& regs) const;
    uint32_t hue_count(const RegisterFile& regs, int sector) const;
    void attach_bars(RegisterFile& regs);
    void attach_soy(RegisterFile& regs);
    void start_soy_pass(RegisterFile& regs);
    bool soy_busy(RegisterFile& regs);

    uint8_t detector_code(RegisterFile& regs) const;
    uint32_t ticks(uint32_t pixels) const;
    void finish_offline(RegisterFile& regs);
    void latch_offline(RegisterFile& regs);
    void latch_edges(RegisterFile& regs);
    uint32_t sod_phase(const RegisterFile& regs) const;
    uint64_t auto_sod(RegisterFile& regs) const;
    int adc_input(const RegisterFile& regs, int colour) const;

    struct Countdown {
        int left = 0;
        bool busy = false;
        // A read while busy: true when this read ends it.
        bool step()
        {
            if (!busy || left < 0)
                return false;
            if (left > 0 && --left > 0)
                return false;
            busy = false;
            return true;
        }
    };

    InputTiming input_;
    bool present_ = false;
    int detector_polls_ = 1;
    std::optional<uint8_t> forced_code_;
    uint8_t slicer_low_ = 16, slicer_high_ = 28;
    int detector_runs_ = 0;
    Countdown detector_[2];
    std::optional<uint32_t> forced_period_;
    uint32_t forced_pulse_ = 0;
    std::optional<uint32_t> forced_stable_flags_;
    int offline_polls_ = 1;
    int offline_invalid_ = 0;
    bool offline_error_ = false;
    std::optional<uint32_t> forced_result1_;
    uint32_t forced_result2_ = 0;
    int offline_starts_ = 0;
    Countdown offline_start_, offline_popup_;
    int online_polls_ = 1;
    Countdown online_popup_[2];
    int autofit_polls_ = 1;
    Countdown autofit_;
    int autofit_reads_ = 0;
    std::optional<uint16_t> forced_first_pixel_;

    enum class AutoKind { Edges, Level, Sod, Sum };
    AutoKind auto_kind_ = AutoKind::Edges;
    bool auto_peak_ = false;
    bool hw_search_ = false;
    uint64_t search_frame_ = 0;
    uint32_t search_count_ = 1, search_step_ = 1, search_start_ = 0;
    bool empty_edges_ = false;
    uint8_t true_phase_ = 0;
    uint32_t sod_peak_ = 0x400000;
    uint16_t white_[3] = {760, 780, 740};
    uint16_t black0_[3] = {40, 36, 44};

    int bar_pattern_ = -1;
    bool bar_chroma_ = true;
    uint32_t bar_gain_[3] = {1000, 1000, 1000};
    int32_t bar_dc_[3] = {64, 524, 502};
    Window bar_area_ = {0, 0, 0, 0};
    int profile_polls_ = 1;
    Countdown profile_;

    std::vector<uint32_t> adc_data_[8];
    size_t adc_data_next_[8] = {};
    std::vector<SoyPass> soy_passes_;
    size_t soy_next_ = 0;
    int soy_started_ = 0;
    SoyPass soy_pass_ = {};
    bool soy_busy_ = false;
    uint64_t soy_end_ns_ = 0;
    uint8_t soy_measure_[64] = {};
};

AnalogFrontend& analog_frontend();

}  // namespace sim
