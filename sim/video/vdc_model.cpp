/*
 * Answers reads of the modelled status registers from one signal record instead of the stored
 * word. Setters build a timeline of steps, and each read handler installed by attach() calls
 * reading(), which takes the demodulated carrier's picture or the step in force now and replaces
 * just the modelled bits. Timeline access is guarded by lock_, which is not recursive, so code
 * holding it must not call a public setter.
 */
#include "sim/video/vdc_model.h"

#include <algorithm>

#include "sim/board/board.h"
#include "sim/audio_tuners/ifd_model.h"

namespace sim {

namespace {

constexpr uint32_t kReg1 = 0xb8019008, kReg2 = 0xb801900c, kReg3 = 0xb8019010;
constexpr uint32_t kSetMode = 0xb80191c0, kMode = 0xb80191c4;
constexpr uint32_t kNoise = 0xb801927c, kBurst = 0xb801923c, kBurstFlags = 0xb8019a28;
constexpr uint32_t kVline1 = 0xb80193cc, kVline2 = 0xb80193d0;
constexpr uint32_t kHdto = 0xb8019240, kCdto = 0xb8019244;
constexpr uint32_t kCount3dA = 0xb8019740, kCount3dB = 0xb8019744;
constexpr uint32_t kIfdPath = 0xb8019018, kIfdPathBits = 0xb;
// Reads are hooked for these addresses alone, so a new case in reading() has no effect until its
// address is listed here too.
constexpr uint32_t kModeled[] = {kReg1,  kReg2,   kReg3, kMode, kNoise,    kBurst,   kBurstFlags,
                                 kVline1, kVline2, kHdto, kCdto, kCount3dA, kCount3dB};

uint32_t bit(bool on, unsigned n) { return on ? 1u << n : 0; }

}  // namespace

VdcSignal VdcSignal::locked(uint8_t standard)
{
    VdcSignal s;
    s.present = s.h_lock = s.v_lock = s.color_lock = true;
    s.detected = uint8_t(standard & 7);
    s.lines625 = standard == 2 || standard == 3 || standard == 6 || standard == 7;
    s.secam = standard == 7;
    s.pal_flag = standard == 1 || standard == 3 || standard == 5 || standard == 6;
    s.vline1 = s.lines625 ? 312 : 262;
    s.vline2 = s.lines625 ? 313 : 263;
    return s;
}

VdcSignal VdcSignal::of_carrier(const Carrier& c)
{
    // Starting from locked() leaves present, h_lock and v_lock true for every carrier; the
    // carrier's own v_lock only reaches new_vlock. Line counts are set again because c.lines625
    // may differ from what the standard code implies.
    VdcSignal s = locked(uint8_t(c.standard & 7));
    s.lines625 = c.lines625;
    s.vline1 = c.lines625 ? 312 : 262;
    s.vline2 = c.lines625 ? 313 : 263;
    s.color_lock = c.color_lock;
    s.new_vlock = c.v_lock;
    s.noise = c.noise;
    s.new358 = c.new358;
    s.new443 = c.new443;
    s.new_secam = c.new_secam;
    return s;
}

void VdcModel::set_signal(const VdcSignal& s) { set_signal_at(Board::get().clock().uptime_ns(), s); }

void VdcModel::set_signal_at(uint64_t at_ns, const VdcSignal& s)
{
    std::lock_guard<std::mutex> g(lock_);
    // A later step replaces what was planned from its time on.
    steps_.erase(std::remove_if(steps_.begin(), steps_.end(), [at_ns](const Step& st) { return st.at_ns >= at_ns; }),
                 steps_.end());
    // Everything at or after at_ns is gone by now, so appending keeps the times strictly
    // ascending, which current() relies on.
    steps_.push_back({at_ns, s});
}

void VdcModel::set_signal_for(uint64_t duration_ns, const VdcSignal& s)
{
    const uint64_t now = Board::get().clock().uptime_ns();
    VdcSignal before;
    bool had;
    {
        // The lock covers just this lookup, because set_signal_at() takes it again and would
        // deadlock.
        std::lock_guard<std::mutex> g(lock_);
        had = current(now, &before);
    }
    set_signal_at(now, s);
    if (had)
        set_signal_at(now + duration_ns, before);
    else {
        // With no earlier signal, a default record follows: the registers stay driven and report
        // no signal until clear().
        VdcSignal none;
        set_signal_at(now + duration_ns, none);
    }
}

void VdcModel::clear()
{
    std::lock_guard<std::mutex> g(lock_);
    steps_.clear();
}

bool VdcModel::driven() const
{
    // A step planned for the future already counts as driven, although reads return stored values
    // until its time comes.
    std::lock_guard<std::mutex> g(lock_);
    return !steps_.empty();
}

bool VdcModel::current(uint64_t now, VdcSignal* out) const
{
    const Step* found = nullptr;
    // The last step not later than now wins: with steps at 100 and 200, time 150 gives the first
    // and time 50 gives none.
    for (const Step& st : steps_)
        if (st.at_ns <= now)
            found = &st;
    if (found == nullptr)
        return false;
    *out = found->signal;
    return true;
}

uint32_t VdcModel::reading(uint32_t addr, uint32_t stored) const
{
    VdcSignal s;
    Carrier c{};
    if ((Board::get().regs().peek(kIfdPath) & kIfdPathBits) == kIfdPathBits && ifd_model().has_carriers()) {
        // If no carrier is demodulated, s keeps its defaults and reads as no signal; the timeline
        // is not consulted on this path.
        if (ifd_model().demodulated(&c))
            s = VdcSignal::of_carrier(c);
    } else {
        std::lock_guard<std::mutex> g(lock_);
        if (!current(Board::get().clock().uptime_ns(), &s))
            return stored;
    }
    switch (addr) {
    case kReg1:
        // Bit 0 is inverted: a fully locked signal gives 0xe in the low four bits, a default
        // record 0x1.
        return (stored & ~0xfu) | bit(!s.present, 0) | bit(s.h_lock, 1) | bit(s.v_lock, 2) | bit(s.color_lock, 3);
    case kReg2:
        return (stored & ~0xc1u) | bit(s.progressive, 0) | bit(s.new_vlock, 6) | bit(s.flag358, 7);
    case kReg3:
        return (stored & ~0xfu) | bit(s.pal_flag, 0) | bit(s.secam, 1) | bit(s.lines625, 2) | bit(s.flag358b, 3);
    case kMode: {
        const uint32_t set = Board::get().regs().peek(kSetMode);
        // Example: detected 3 with 0x02 in kSetMode reads 0x23; with 0x82 it reads 0x33.
        const uint32_t inUse = (set & 0x80u) != 0 ? s.detected : set & 7u;
        return (stored & ~0x77u) | (s.detected & 7u) | (inUse << 4);
    }
    case kNoise: return (stored & ~0xffu) | s.noise;
    case kBurst: return (stored & ~0xffu) | s.burst;
    case kBurstFlags: return (stored & ~0x7u) | bit(s.new358, 0) | bit(s.new443, 1) | bit(s.new_secam, 2);
    case kVline1: return (stored & ~0x3ffu) | (s.vline1 & 0x3ffu);
    case kVline2: return (stored & ~0x3ffu) | (s.vline2 & 0x3ffu);
    case kHdto: return (stored & ~0x3fffffffu) | (s.hdto & 0x3fffffffu);
    case kCdto: return (stored & ~0x3fffffffu) | (s.cdto & 0x3fffffffu);
    case kCount3dA: return (stored & ~0xffffu) | s.count3d_a;
    case kCount3dB: return (stored & ~0xffffu) | s.count3d_b;
    default: return stored;
    }
}

void VdcModel::attach(RegisterFile& regs)
{
    // The model is one process-wide object, so steps left from earlier use must go before a
    // board's registers are hooked.
    clear();
    for (uint32_t addr : kModeled)
        regs.on_read(addr, [this](uint32_t a, uint32_t stored) { return reading(a, stored); });
}

VdcModel& vdc_model()
{
    static VdcModel* model = new VdcModel();
    return *model;
}

static ModelRegistration reg([](Board& b) { vdc_model().attach(b.regs()); });

}  // namespace sim
