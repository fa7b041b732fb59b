/*
 * Translates PWM register contents into channel settings and feeds chosen ADC readings into
 * register reads. PWM state is decoded afresh from the register file at each query, so attach()
 * must have run first.
 */
#include "sim/board/pwm_adc_model.h"

#include <algorithm>

#include "sim/board/board.h"

namespace sim {

double PwmChannelState::frequency() const
{
    if (total == 0)
        return 0;
    // The three dividers multiply: m = 2, n = 9 and total = 100 divide the clock by 4 * 10 * 100 =
    // 4000.
    return double(kPwmClockHz) / double(1u << m) / double(n + 1) / double(total);
}

PwmChannelState PwmAdcModel::decode(uint32_t base) const
{
    uint32_t ctl = regs_->peek(base);
    uint32_t div = regs_->peek(base + 4);
    uint32_t duty = regs_->peek(base + 8);
    // Shifts bind tighter than &, so each field is moved down and then masked.
    return {(ctl >> 30 & 1) != 0, (ctl >> 31 & 1) != 0, div >> 12 & 3, div & 0xFFF, duty & 0xFFF, duty >> 16 & 0xFFF};
}

PwmChannelState PwmAdcModel::pwm(int channel) const { return decode(kPwmBase + 12 * channel); }
PwmChannelState PwmAdcModel::iso_pwm(int channel) const { return decode(kIsoPwmBase + 12 * channel); }

void PwmAdcModel::set_adc_reading(int channel, uint8_t value) { readings_[channel] = value; }

void PwmAdcModel::attach(RegisterFile& regs)
{
    regs_ = &regs;
    std::fill(std::begin(readings_), std::end(readings_), uint8_t(0));
    for (int c = 0; c < 8; ++c) {
        // Only the low byte is replaced: stored 0x1234 with reading 0x56 reads as 0x1256. The
        // reading is looked up at read time, so later set_adc_reading calls take effect.
        regs.on_read(kLsadcChannel + 4 * c,
                     [this, c](uint32_t, uint32_t stored) { return (stored & ~0xFFu) | readings_[c]; });
    }
}

PwmAdcModel& pwm_adc()
{
    // Never deleted, so the this pointer held by the read callbacks stays valid until the process
    // ends.
    static PwmAdcModel* model = new PwmAdcModel();
    return *model;
}

static ModelRegistration reg([](Board& b) { pwm_adc().attach(b.regs()); });

}  // namespace sim
