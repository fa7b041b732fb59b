// The frame ticker of the simulated board: the frames of the picture path
// follow one another on the board clock at one frame rate (60 Hz unless a
// test sets another), counted from the last board reset. The models of the
// picture path (the scaler's capture and display timing, the analogue front
// end) take their once-per-frame events from this one ticker.
#pragma once

#include <cstdint>

namespace sim {

class Clock;

class FrameTicker {
public:
    // Frame 0 starts now; the rate goes back to 60 Hz.
    void attach(Clock& clock);

    // Frames per 1000 seconds (60000 for 60 Hz); 0 is taken as 60 Hz.
    void set_rate_mhz(uint32_t mhz);
    uint32_t rate_mhz() const { return rate_mhz_; }
    uint64_t period_ns() const;

    // The frame running now.
    uint64_t frame() const;
    // A poll of a picture-path status register by the system. On virtual
    // time a poll lets one microsecond of board time pass, so a busy wait
    // for a frame event sees it after a frame's worth of polls, as on the
    // board. Returns frame().
    uint64_t poll();

    static constexpr uint64_t kPollNs = 1000;

private:
    Clock* clock_ = nullptr;
    uint64_t origin_ns_ = 0;
    uint32_t rate_mhz_ = 60000;
};

FrameTicker& frame_ticker();

}  // namespace sim
