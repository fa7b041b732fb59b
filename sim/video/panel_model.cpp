/*
 * Steps a display line on each poll and derives a 27 MHz counter from the board clock, so that
 * polling loops make progress.
 */
#include "sim/video/panel_model.h"

#include "sim/board/board.h"

namespace sim {

void PanelModel::attach(RegisterFile& regs, Clock& clock)
{
    line_ = 0;
    regs.on_read(kDisplayLineCounter, [this, &regs](uint32_t, uint32_t stored) {
        const uint32_t vtotal = regs.peek(kDisplayVTotal) & 0xFFF;
        // A V total of 1124 gives 1125 lines, 0 to 1124.
        const uint32_t lines = vtotal != 0 ? vtotal + 1 : 0x1000;
        line_ = (line_ + 1) % lines;
        return (stored & ~0xFFFu) | line_;
    });
    regs.on_read(kCounter27M, [&clock](uint32_t, uint32_t) {
        if (clock.mode() == Clock::Mode::Virtual)
            clock.advance_ns(1000);
        // One microsecond is 27 ticks; the result wraps at 32 bits.
        return uint32_t(clock.uptime_ns() * 27 / 1000);
    });
    // Stamping a write reads the line without advancing it.
    regs.set_write_stamp([this] { return line_; });
}

PanelModel& panel()
{
    static PanelModel* model = new PanelModel();
    return *model;
}

static ModelRegistration reg([](Board& b) { panel().attach(b.regs(), b.clock()); });

}  // namespace sim
