// Display timing generator, display PLL and LVDS registers of the simulated
// board: plain registers, except the display line counter, which advances by
// one line on every read and wraps at the V total the timing generator holds
// (0xb8028014 + 1; at 4096 while it holds 0), and the 27 MHz free-running
// counter, which follows the board clock (on virtual time each read lets one
// microsecond pass, so busy waits on it end). Every logged register write
// carries the display line of its moment, so tests can tell whether a write
// landed in the vertical blanking.
#pragma once

#include <cstdint>

namespace sim {

class RegisterFile;
class Clock;

constexpr uint32_t kDisplayLineCounter = 0xb8028248;
constexpr uint32_t kDisplayVTotal = 0xb8028014;
constexpr uint32_t kCounter27M = 0xb801b638;

class PanelModel {
public:
    void set_line(uint32_t line) { line_ = line & 0xFFF; }
    uint32_t line() const { return line_; }
    void attach(RegisterFile& regs, Clock& clock);

private:
    uint32_t line_ = 0;
};

PanelModel& panel();

}  // namespace sim
