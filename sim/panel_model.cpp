/*
 * Answers two polled counters, a display line that steps on each read and a 27 MHz count taken
 * from the board clock.
 */
#include "sim/panel_model.h"

#include "sim/board.h"

namespace sim {

void PanelModel::attach(RegisterFile& regs, Clock& clock)
{
    line_ = 0;
    regs.on_read(kDisplayLineCounter, [this](uint32_t, uint32_t stored) {
        line_ = (line_ + 1) & 0xFFF;
        return (stored & ~0xFFFu) | line_;
    });
    regs.on_read(kCounter27M, [&clock](uint32_t, uint32_t) {
        // Virtual time moves 1 µs, or 27 counts, per read, so loops waiting on this counter can
        // finish.
        if (clock.mode() == Clock::Mode::Virtual)
            clock.advance_ns(1000);
        return uint32_t(clock.uptime_ns() * 27 / 1000);
    });
}

PanelModel& panel()
{
    static PanelModel* model = new PanelModel();
    return *model;
}

static ModelRegistration reg([](Board& b) { panel().attach(b.regs(), b.clock()); });

}  // namespace sim
