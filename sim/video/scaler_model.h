// The scaler's capture and display registers on the simulated board: the
// one model of the VGIP status, the on-line measure status, the display
// events and the frame-sync lock status (later layers extend it with the
// rest of the capture and display timing).
//
// - VGIP status (0xb8022214 main, 0xb8022248 sub): bits 26:24 are
//   write-1-to-clear; the input V-sync event (bit 26) and the capture event
//   (bit 25) rise once per frame of the frame ticker. The capture event is
//   a pulse: it falls again on the read after the one that saw it set.
// - On-line measure status (0xb802120c main, 0xb8021220 sub): bits 10 and
//   7:0 are write-1-to-clear.
// - Main display control (0xb8028100): the display event (bit 10) and the
//   frame-end event (bit 11) rise once per frame; the register is plain
//   otherwise.
// - Display timing control (0xb8028000): bit 31 is the frame-sync lock
//   status, which writes do not change. A write that sets bit 26 (frame
//   sync) where it was clear starts a new lock: bit 31 reads 0 for the next
//   N reads and 1 from then on (N = 3 unless set; never when N < 0).
//
// - ADC PLL H total divider (0xb8020108): reads give what was written,
//   except that the next N reads (every read when N < 0) give bits 11:0
//   with their low bit flipped, as a PLL that has not taken the divider.
// - PE measurement (0xb8020130): a write that sets bit 15 (start) where it
//   was clear starts a measurement; bit 15 reads 1 for the next N reads and
//   then clears with the count in bits 11:0 (N = 1 and count 308 unless set;
//   never when N < 0).
// - Memory double-buffer apply (0xb8027330): a write that sets bit 0 asks
//   for the new display-read registers; bit 0 reads 1 for the next N reads
//   and then clears (N = 1 unless set; it sticks when N < 0).
//
// - Display PLL (0xb8000530 M 29:20 and N 19:12, 0xb8000534 O 13:12,
//   0xb8000540 offset 27:16): a write of 0xb8000540 with both load bits 0
//   and 2 set loads the codes and the offset; DCLK = 27 MHz x (M + 2) /
//   (N + 2) / (2 x 2^O) x (32768 - offset) / 32768.
// - Frame-sync status (0xb8025200 CH1, 0xb8025428 CH2): plain memory until
//   a test sets a lock window or scripts results; from then on reads give
//   bits 1:0 from the loaded offset against the window (above it bit 1,
//   below it bit 0; locked without a window), or from the scripted results:
//   the first read after a write of 1s to bits 1:0 (a clear) takes the next
//   one and later reads repeat it. Writes are stored as written.
// - Frame measures (frame sync 0xb802803c / 0xb8028040, FRC 0xb8028034 /
//   0xb8028038): a write that sets bit 31 where it was clear starts one;
//   bit 31 clears one input frame later (never when switched off) with the
//   display clocks per input frame c (DCLK x the input frame period of the
//   analogue front end, or of the frame ticker without an input) in both
//   results, or the next scripted pair: the frame-sync measure gives
//   c / H total in bits 27:16 and c mod H total in bits 11:0, the FRC
//   measure c in bits 21:0. Before the PLL's first load the results keep
//   what the registers hold.
//
// - DI write pending (0xb8024010 bit 20, read only): a write that changes
//   the RTNR-release bit 19 of 0xb8024010 or the DI-on bit 28 of 0xb8024000
//   leaves it pending for the next N reads (N = 0 unless set: applied at
//   once; it sticks when N < 0).
// - 3D DMA busy (0xb8028298 bit 4): set by the test for the next N reads
//   (every read when N < 0).
// - Position measure start (0xb802822c): bits 23:16 read as written (busy)
//   for the next N reads after a write, then clear (N = 2 unless set; never
//   when N < 0). The measured positions 0xb8028230/0xb8028234 are plain
//   memory that tests set.
// - Frame-sync status 0xb8025200: once the test has set the under- (bit 0)
//   and overflow (bit 1) conditions, bits 2:0 are write-1-to-clear (stored
//   as written before) and every read raises the flags of the conditions
//   that hold.
//
// - Curtain control (0xb8028148): every write that sets all of bits 9:4 starts
//   a curtain; bits 8, 7 and 4 then read 0 for the next N reads (N = 0
//   unless set; never done when N < 0) and from then on bits 8 (power-on
//   curtain done) and 4 (power-off curtain done) read 1.
//
// Each read of an event register is a poll of the frame ticker, so on
// virtual time a busy wait for an event ends after about a frame's worth of
// polls. Tests that want a wait to run out switch the frame events off.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <utility>

namespace sim {

class RegisterFile;

constexpr uint32_t kVgipStatusMain = 0xb8022214;
constexpr uint32_t kVgipStatusSub = 0xb8022248;
constexpr uint32_t kVgipVsyncEvent = 1u << 26;
constexpr uint32_t kVgipCaptureEvent = 1u << 25;
constexpr uint32_t kVgipStatusW1C = 0x07000000;  // bits 26:24
constexpr uint32_t kMeasureStatusMain = 0xb802120c;
constexpr uint32_t kMeasureStatusSub = 0xb8021220;
constexpr uint32_t kMeasureStatusW1C = 0x000004ff;  // bits 10, 7:0
constexpr uint32_t kMainDisplayControl = 0xb8028100;
constexpr uint32_t kDisplayEvent = 1u << 10;
constexpr uint32_t kDisplayFrameEndEvent = 1u << 11;
constexpr uint32_t kTimingControl = 0xb8028000;
constexpr uint32_t kTimingFrameSync = 1u << 26;
constexpr uint32_t kTimingLocked = 1u << 31;
constexpr uint32_t kApllDivider = 0xb8020108;
constexpr uint32_t kApllDividerField = 0xfff;
constexpr uint32_t kPeMeasure = 0xb8020130;
constexpr uint32_t kPeBusy = 1u << 15;
constexpr uint32_t kPeCount = 0xfff;
constexpr uint32_t kMemoryApply = 0xb8027330;
constexpr uint32_t kMemoryApplyBit = 1u << 0;

constexpr uint32_t kDpllCodes = 0xb8000530;
constexpr uint32_t kDpllControl = 0xb8000534;
constexpr uint32_t kDclkOffset = 0xb8000540;
constexpr uint32_t kDclkLoad = (1u << 2) | (1u << 0);
constexpr uint32_t kFrameSyncStatusMain = 0xb8025200;
constexpr uint32_t kFrameSyncStatusSub = 0xb8025428;
constexpr uint32_t kDvMeasure = 0xb802803c, kDvMeasure2 = 0xb8028040;
constexpr uint32_t kFrcMeasure = 0xb8028034, kFrcMeasure2 = 0xb8028038;
constexpr uint32_t kMeasureStart = 1u << 31;
constexpr uint32_t kDiControl = 0xb8024000;
constexpr uint32_t kDiOn = 1u << 28;
constexpr uint32_t kDiReadStart = 0xb8024010;
constexpr uint32_t kDiRtnrRelease = 1u << 19;
constexpr uint32_t kDiWritePending = 1u << 20;
constexpr uint32_t kDma3DTiming = 0xb8028298;
constexpr uint32_t kDma3DBusy = 1u << 4;
constexpr uint32_t kPositionMeasure = 0xb802822c;
constexpr uint32_t kPositionMeasureBusy = 0x00ff0000;  // bits 23:16
constexpr uint32_t kFrameSyncFlagsW1C = 0x7;            // bits 2:0 of 0xb8025200
constexpr uint32_t kCurtainControl = 0xb8028148;
constexpr uint32_t kCurtainStart = 0x3f0;   // bits 9:4
constexpr uint32_t kCurtainStatus = 0x190;  // bits 8, 7, 4
constexpr uint32_t kCurtainDone = 0x110;    // bits 8 and 4

class ScalerModel {
public:
    // Per-frame events on (the default after a reset) or off.
    void set_frame_events(bool on) { frame_events_ = on; }
    bool frame_events() const { return frame_events_; }
    // Reads of 0xb8028000 that still see bit 31 clear after a frame-sync
    // switch; negative: the lock never comes.
    void set_lock_after(int polls) { lock_after_ = polls; }
    // Reads of 0xb8028000 since the last frame-sync switch.
    int lock_polls() const { return lock_polls_; }
    // Reads of the ADC PLL divider that still give a wrong value; negative:
    // every read.
    void set_aclk_wrong_reads(int reads) { aclk_wrong_reads_ = reads; }
    // Reads a PE measurement stays busy for (negative: it never ends), and
    // the count it ends with.
    void set_pe_measure(int reads, uint16_t count)
    {
        pe_reads_ = reads;
        pe_count_ = count;
    }

    // Reads that still see the memory apply bit set after it was set;
    // negative: it never clears.
    void set_apply_clear_after(int reads) { apply_reads_ = reads; }
    // Writes that set the memory apply bit since the board started.
    int apply_count() const { return apply_count_; }

    // ---- display PLL
    // The DCLK of the loaded codes and offset, in Hz (0 before a load).
    double dclk_hz() const;
    uint16_t loaded_offset() const { return pll_.offset; }
    int pll_loads() const { return pll_loads_; }
    // Offsets low..high lock; without a window every offset locks.
    void set_lock_window(uint16_t low, uint16_t high)
    {
        sync_modelled_ = true;
        window_ = true;
        window_low_ = low;
        window_high_ = high;
    }
    void clear_lock_window() { window_ = false; }
    // Bits 1:0 modelled (locked while there is no window or script).
    void model_sync_status() { sync_modelled_ = true; }
    // Results (bits 1:0) of the next frame-sync tests of a channel (0 CH1):
    // the first read after each clear takes the next one, then the window
    // applies.
    void script_sync_status(int channel, std::initializer_list<uint8_t> results)
    {
        sync_modelled_ = true;
        for (uint8_t r : results)
            sync_script_[channel & 1].push_back(r);
    }

    // ---- frame measures (0 frame sync, 1 FRC)
    // Display H total the frame-sync measure divides by (2200 unless set).
    void set_display_h_total(uint16_t total) { h_total_ = total; }
    // A started measure never ends.
    void set_measure_stuck(int measure, bool stuck) { measures_[measure & 1].stuck = stuck; }
    // Display clocks per input frame of the next measures (first and second
    // result), before the modelled value.
    void script_measure(int measure, uint32_t first, uint32_t second)
    {
        measures_[measure & 1].script.emplace_back(first, second);
    }
    // The modelled display clocks per input frame.
    uint32_t frame_clocks() const;
    int measure_starts(int measure) const { return measures_[measure & 1].starts; }

    // ---- DI, 3D DMA and the IVS-to-DVS position measure
    // Reads that still see the DI write pending after a change; negative: it
    // never clears.
    void set_di_pending_reads(int reads) { di_pending_reads_ = reads; }
    // The next reads of 0xb8028298 that see the 3D DMA busy; negative: all.
    void set_3ddma_busy_reads(int reads) { dma_busy_left_ = reads; }
    // Reads a started position measure stays busy for; negative: forever.
    void set_position_measure_reads(int reads) { position_reads_ = reads; }
    // The under- (bit 0) and overflow (bit 1) conditions of CH1's frame
    // sync; their flags rise again after each clear while they hold.
    void set_framesync_flags(uint32_t bits)
    {
        flags_modelled_ = true;
        flags_ = bits & kFrameSyncFlagsW1C;
    }

    // Reads of 0xb8028148 before a started curtain reports done; negative:
    // it never does.
    void set_curtain_reads(int reads) { curtain_reads_ = reads; }
    int curtain_starts() const { return curtain_starts_; }

    void attach(RegisterFile& regs);

private:
    void attach_di_and_dma(RegisterFile& regs);
    void attach_curtain(RegisterFile& regs);

    struct Pll {
        uint32_t m = 0, n = 0, o = 0;
        uint16_t offset = 0;
        bool loaded = false;
    };
    struct Measure {
        Measure(uint32_t a, uint32_t b, bool isFrc) : first(a), second(b), frc(isFrc) {}
        uint32_t first, second;
        bool frc;
        bool busy = false;
        bool stuck = false;
        uint64_t frame = 0;
        int starts = 0;
        std::deque<std::pair<uint32_t, uint32_t>> script;
    };
    uint32_t sync_status(int channel) const;
    void finish_measure(RegisterFile& regs, Measure& m);

    struct FrameEvent {
        uint32_t addr;
        uint32_t bits;
        uint32_t pulse;  // bits among them that fall after one read
        bool seen = false;
        uint64_t frame = 0;
        bool pulse_read = false;
    };
    uint32_t on_event_read(RegisterFile& regs, FrameEvent& event, uint32_t stored);

    FrameEvent events_[3] = {
        {kVgipStatusMain, kVgipVsyncEvent | kVgipCaptureEvent, kVgipCaptureEvent},
        {kVgipStatusSub, kVgipVsyncEvent | kVgipCaptureEvent, kVgipCaptureEvent},
        {kMainDisplayControl, kDisplayEvent | kDisplayFrameEndEvent, 0},
    };
    bool frame_events_ = true;
    int lock_after_ = 3;
    int lock_polls_ = 0;
    int aclk_wrong_reads_ = 0;
    int pe_reads_ = 1;
    uint16_t pe_count_ = 308;
    int pe_left_ = 0;
    int apply_reads_ = 1;
    int apply_left_ = 0;
    int apply_count_ = 0;

    Pll pll_;
    int pll_loads_ = 0;
    bool window_ = false;
    bool sync_modelled_ = false;
    uint16_t window_low_ = 0, window_high_ = 0xfff;
    std::deque<uint8_t> sync_script_[2];
    bool sync_scripted_[2] = {false, false};
    bool sync_armed_[2] = {false, false};
    uint8_t sync_result_[2] = {0, 0};
    uint16_t h_total_ = 2200;
    bool flags_modelled_ = false;
    uint32_t flags_ = 0;
    int di_pending_reads_ = 0;
    int di_pending_left_ = 0;
    int dma_busy_left_ = 0;
    int position_reads_ = 2;
    int position_left_ = 0;
    int curtain_reads_ = 0;
    int curtain_left_ = 0;
    bool curtain_running_ = false;
    int curtain_starts_ = 0;
    Measure measures_[2] = {Measure(kDvMeasure, kDvMeasure2, false), Measure(kFrcMeasure, kFrcMeasure2, true)};
};

ScalerModel& scaler();

}  // namespace sim
