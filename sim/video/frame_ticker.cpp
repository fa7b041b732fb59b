/*
 * Derives the frame number from the board clock's uptime on demand and keeps no counter, so
 * changing the rate also renumbers the time already elapsed since attach().
 */
#include "sim/video/frame_ticker.h"

#include "sim/board/board.h"

namespace sim {

void FrameTicker::attach(Clock& clock)
{
    clock_ = &clock;
    origin_ns_ = clock.uptime_ns();
    rate_mhz_ = 60000;
}

void FrameTicker::set_rate_mhz(uint32_t mhz) { rate_mhz_ = mhz != 0 ? mhz : 60000; }

// Whole nanoseconds only: at 60000 the division gives 16666666, and frame() counts in that
// truncated period.
uint64_t FrameTicker::period_ns() const { return 1000000000000ull / rate_mhz_; }

uint64_t FrameTicker::frame() const
{
    if (clock_ == nullptr)
        return 0;
    const uint64_t now = clock_->uptime_ns();
    return now > origin_ns_ ? (now - origin_ns_) / period_ns() : 0;
}

uint64_t FrameTicker::poll()
{
    if (clock_ != nullptr && clock_->mode() == Clock::Mode::Virtual)
        clock_->advance_ns(kPollNs);
    return frame();
}

FrameTicker& frame_ticker()
{
    static FrameTicker* ticker = new FrameTicker();
    return *ticker;
}

static ModelRegistration reg([](Board& b) { frame_ticker().attach(b.clock()); });

}  // namespace sim
