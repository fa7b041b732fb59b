// The HDMI PHY monitor: a 10 ms real-time thread that measures the TMDS
// clock, sets the PHY up for the clock's band once the measurement is
// stable, calibrates the channel equalisers above 140 MHz and re-applies
// the set-up every 400 stable ticks (the idle patch). The status record is
// shared with the receiver core: the tick updates it under one mutex and a
// caller copies it whole under the same mutex.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "inputs/hdmi/hdmi_regs.h"
#include "inputs/hdmi/hdmi_rx.h"
#include "platform/io_reg.h"
#include "platform/vl_system.h"

using namespace hdmi_reg;

namespace {

// PHY registers.

constexpr uint32_t kMonitorEnable = 1u << 23;  // of kPhyCalib
constexpr uint32_t kPacketBit = 1u << 5;

// Clock values in this code are raw counter readings, not MHz. Going by the band names, 948 counts
// are 100 MHz, about 9.48 per MHz, so 1328 / 9.48 gives the 140.
constexpr uint32_t kEqCalibrateClock = 1328;  // about 140 MHz
// A new clock is recorded on one tick, four more raise the count to 4, and the sixth runs the
// set-up, so about 60 ms pass before the PHY follows a change.
constexpr int kStableTicks = 4;
constexpr int kLostTicks = 2;
constexpr uint32_t kIdlePatchTicks = 400;
constexpr uint16_t kPacketTicks = 200;
constexpr int kEqSamples = 120;
constexpr int kEqSpin = 700;
constexpr unsigned kTickMs = 10;

// The clock band table, rows tried in order.
struct PhyBand {
    uint16_t upper, lower, a1, a2;
    // Values for the register fields written in phy_setup_locked, by position. b[1] and b[12] each
    // go to two places, a common register and every lane, so the copies stay equal.
    uint8_t b[13];
    const char* name;
};
constexpr PhyBand kBands[] = {
    {3319, 1896, 18, 6, {0, 0, 3, 3, 3, 3, 12, 1, 0, 0, 0, 0, 1}, "200M~350M half rate"},
    {1896, 948, 18, 2, {0, 1, 3, 3, 4, 2, 12, 1, 1, 0, 0, 1, 1}, "100M~200M full rate"},
    {948, 474, 18, 0, {0, 2, 3, 3, 4, 2, 8, 1, 1, 0, 0, 1, 1}, "50M~100M full rate+DS1"},
    {474, 237, 18, 0, {1, 3, 3, 3, 4, 2, 4, 1, 1, 0, 0, 1, 1}, "25M~50M full rate+DS2"},
    {237, 118, 38, 0, {1, 4, 3, 3, 4, 2, 4, 1, 1, 0, 0, 1, 1}, "12.5M~25M full rate+DS3"},
};

// Writes one value to the same bit field of every lane; the member pointer picks which of the
// lane's registers is meant.
void set_lanes(uint32_t PhyLane::*reg, unsigned hi, unsigned lo, uint32_t value)
{
    for (const PhyLane& lane : kLanes)
        reg_set(reg_field(lane.*reg, hi, lo), value);
}

// Absolute difference without the wrap that a plain unsigned subtraction would give when a is
// below b.
uint32_t distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

struct Monitor {
    std::mutex lock;  // the status record, the idle tick count
    HDMI_ISR_INFO info = {};
    uint32_t idle_ticks = 0;
    // Written under the lock but atomic, like the set-up count, because the getters read them
    // without taking it.
    std::atomic<uint32_t> hold{0};
    std::atomic<uint32_t> setups{0};
    std::atomic<bool> run{false};
    // Kept apart from the status lock because stop holds it while joining the thread. The last
    // tick still needs the status lock, so one shared mutex would deadlock there.
    std::mutex thread_lock;  // start and stop
    pthread_t thread = {};
};

Monitor& monitor()
{
    // Allocated once and never deleted, so a monitor thread still running at process exit cannot
    // touch a destroyed mutex.
    static Monitor* m = new Monitor;
    return *m;
}

// The lower bound belongs to the row and the upper does not: 948 gives the 100M~200M row, 947 the
// one below it. Counts under 118 or from 3319 up give null.
const PhyBand* band_of(uint32_t clock)
{
    for (const PhyBand& row : kBands)
        if (row.lower <= clock && clock < row.upper)
            return &row;
    return nullptr;
}

// The set-up itself; the caller holds the monitor lock.
void phy_setup_locked(Monitor& m, uint32_t clock, uint8_t force)
{
    // The tick asks for a set-up again on every fifth stable tick, and this test keeps that from
    // resetting a PHY that already works. With 1400 set up, 1403 returns here and 1404 goes on;
    // force skips the test.
    if (distance(clock, m.info.b) < 4 && force == 0)
        return;
    // Recorded before the band is looked up, so a clock outside all bands also counts as handled:
    // its registers stay untouched and it is not retried on every stable period.
    m.info.b = uint16_t(clock);
    m.info.setup = 1;
    m.setups.fetch_add(1);
    m.idle_ticks = 0;
    const PhyBand* row = band_of(clock);
    if (row == nullptr) {
        printf("Band : NONE\n");
        return;
    }
    // The threshold lies inside the 948 to 1896 row, so two clocks can share that row's values and
    // differ here: 1300 skips the calibration, 1400 gets it.
    const bool high = clock >= kEqCalibrateClock;
    if (high)
        for (const PhyLane& lane : kLanes) {
            // Bit 2 stays set through the set-up and is cleared at the end of Hdmi_PhyEqCalibrate;
            // bit 1 of control2, set below, is cleared just before that call.
            IoReg_SetBits(lane.control, (1u << 11) | (1u << 2));
            reg_set(reg_field(lane.control2, 14, 8), 0x7f);
            IoReg_Mask32(lane.control2, ~((1u << 21) | 3u), 3u);
        }
    const uint8_t* b = row->b;
    reg_set(reg_field(kPhyCommon, 13, 8), row->a1);
    reg_set(reg_field(kPhyCommon, 23, 21), row->a2);
    reg_set(reg_field(kPhyCommon, 2, 2), b[0]);
    reg_set(reg_field(kPhyCalib, 22, 20), b[1]);
    set_lanes(&PhyLane::control2, 31, 29, b[1]);
    reg_set(reg_field(kPhyCalib, 18, 16), b[2]);
    reg_set(reg_field(kPhyCalib, 31, 29), b[3]);
    reg_set(reg_field(kPhyCommon, 26, 24), b[4]);
    reg_set(reg_field(kPhyCalib, 4, 3), b[5]);
    set_lanes(&PhyLane::result, 20, 19, b[7]);
    set_lanes(&PhyLane::control, 15, 12, b[6]);
    set_lanes(&PhyLane::control, 30, 28, b[8]);
    set_lanes(&PhyLane::control, 27, 25, b[9]);
    set_lanes(&PhyLane::control2, 7, 5, b[10]);
    set_lanes(&PhyLane::control2, 3, 2, b[11]);
    reg_set(reg_field(kPhyCommon, 4, 3), b[12]);
    set_lanes(&PhyLane::control2, 28, 27, b[12]);

    // The band values are all written before this sequence. Both bits are dropped, then raised one
    // at a time, bit 16 first, with a wait between. The monitor lock is held through these waits,
    // so a status reader can block for the whole set-up.
    IoReg_ClearBits(kPhyReset, (1u << 16) | (1u << 17));
    printf("****************** ");
    Hdmi_Wait(1);
    IoReg_SetBits(kPhyReset, 1u << 16);
    printf("setup phy %u %u", unsigned(m.info.b), unsigned(clock));
    Hdmi_Wait(1);
    IoReg_SetBits(kPhyReset, 1u << 17);
    Hdmi_Wait(1);
    printf(" ****************** ");
    reg_set(reg_field(kPhyReset, 20, 18), 0);
    Hdmi_Wait(1);
    reg_set(reg_field(kPhyReset, 20, 18), 7);
    printf(" Band: %s \n", row->name);
    if (high) {
        Hdmi_Wait(1);
        for (const PhyLane& lane : kLanes)
            IoReg_ClearBits(lane.control2, 1u << 1);
        Hdmi_Wait(3);
        Hdmi_PhyEqCalibrate();
    }
}

void tick_locked(Monitor& m)
{
    HDMI_ISR_INFO& info = m.info;
    const uint32_t index = IoReg_Read32(kMacIndex);
    // Stops at zero instead of wrapping; a value of 100 lasts about one second.
    if (info.countdown != 0)
        --info.countdown;

    if ((IoReg_Read32(kMacPacketStatus) & kPacketBit) != 0) {
        info.packet = 1;
        IoReg_Write32(kMacPacketStatus, kPacketBit);
        info.packet_ticks = 0;
    } else if (++info.packet_ticks > kPacketTicks) {
        // Cleared on the 201st tick in a row without the packet bit, about two seconds after the
        // last one.
        info.packet = 0;
        info.packet_ticks = 0;
    }

    if (Hdmi_PhyClockValid() != 0) {
        // The count has to be read before the restart below, which begins a new measurement.
        const uint32_t c = Hdmi_PhyClockCount();
        info.lost = 0;
        // Compared with the recorded clock, not the previous reading, so slow drift adds up: with
        // 1400 recorded, 1404 still counts as stable and 1405 starts over.
        if (distance(c, info.clock) >= 5) {
            info.clock = uint16_t(c);
            info.stable = 0;
        } else if (info.stable < kStableTicks) {
            ++info.stable;
        } else {
            phy_setup_locked(m, c, 0);
            info.stable = 0;
        }
        Hdmi_PhyClockRestart();
    } else {
        Hdmi_PhyClockRestart();
        // One invalid tick changes nothing but this count, and a valid one resets it, so the
        // losses must be consecutive.
        if (++info.lost >= kLostTicks) {
            info.stable = 0;
            info.lost = 0;
            // Zero is at least 4 away from any clock in the band table, so a source that returns
            // at the same frequency is set up again.
            info.b = 0;
            info.clock = 0;
        }
    }

    // Counts only while the clock set up and the clock recorded agree within 2 and no hold is set.
    // The count restarts in phy_setup_locked, which makes the patch periodic.
    if (info.b != 0 && distance(info.b, info.clock) < 3 && m.hold.load() == 0) {
        if (++m.idle_ticks >= kIdlePatchTicks) {
            printf("************* phy idle patch **************\n");
            phy_setup_locked(m, info.b, 1);
        }
    }
    // Puts back the low byte of the index register as it was on entry, leaving the upper bits
    // alone.
    IoReg_Mask32(kMacIndex, ~0xffu, index & 0xff);
}

void* monitor_thread(void*)
{
    Monitor& m = monitor();
    while (m.run.load()) {
        // The tick takes and releases the lock itself, so the sleep runs unlocked. The real period
        // is 10 ms plus the tick's own time.
        Hdmi_PhyTick();
        Vl_Sleep(kTickMs);
    }
    return nullptr;
}

// A thread with the round-robin policy at its maximum priority; where the
// platform refuses the policy, one with the default policy.
bool start_thread(Monitor& m)
{
    pthread_attr_t attr;
    const bool haveAttr = pthread_attr_init(&attr) == 0;
    if (!haveAttr)
        printf("%s(): pthread_attr_init Error\n", "xCreateHdmiPhyThread");
    if (haveAttr) {
        sched_param param = {};
        if (pthread_attr_getschedparam(&attr, &param) != 0)
            printf("%s(): pthread_attr_getschedparam error\n", "xCreateHdmiPhyThread");
        param.sched_priority = sched_get_priority_max(SCHED_RR);
        // Without explicit scheduling the new thread would inherit its creator's policy and the
        // two attributes set below would be ignored.
        pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&attr, SCHED_RR);
        pthread_attr_setschedparam(&attr, &param);
    }
    int err = pthread_create(&m.thread, haveAttr ? &attr : nullptr, monitor_thread, nullptr);
    if (err == EPERM && haveAttr) {
        printf("%s(): round-robin policy refused, default policy used\n", "xCreateHdmiPhyThread");
        err = pthread_create(&m.thread, nullptr, monitor_thread, nullptr);
    }
    if (haveAttr)
        pthread_attr_destroy(&attr);
    if (err == 0)
        printf("create thread tid = %lu\n", static_cast<unsigned long>(m.thread));
    return err == 0;
}

}  // namespace

int Hdmi_PhyClockValid()
{
    const bool counted = (IoReg_Read32(kPhyClockCounter) & 1u) != 0;
    const bool detected = (IoReg_Read32(kClockDetectValid) & 1u) != 0;
    return counted && detected ? 1 : 0;
}

uint32_t Hdmi_PhyClockCount() { return IoReg_Read32(kPhyClockCounter) >> 20; }

void Hdmi_PhyClockRestart()
{
    IoReg_SetBits(kPhyClockCounter, 1u);
    IoReg_ClearBits(kClockDetectEnable, 1u);
    IoReg_SetBits(kClockDetectValid, 1u);
    IoReg_SetBits(kClockDetectEnable, 1u);
}

uint32_t Hdmi_PhyIsHdmiMode() { return IoReg_Read32(kMacStatus) & 1u; }

// Takes no lock itself; phy_setup_locked calls it with the monitor lock held, so locking here
// would deadlock.
void Hdmi_PhyEqCalibrate()
{
    uint8_t samples[3][kEqSamples];
    for (int i = 0; i < kEqSamples; ++i) {
        for (int ch = 0; ch < 3; ++ch)
            samples[ch][i] = uint8_t(IoReg_Read32(kLanes[ch].status) & 0xf);
        // The volatile counter keeps the empty loop from being optimised away, so the samples are
        // spread out in time.
        for (volatile int spin = 0; spin < kEqSpin; spin = spin + 1) {
        }
    }
    uint32_t level[3];
    for (int ch = 0; ch < 3; ++ch) {
        std::sort(samples[ch], samples[ch] + kEqSamples);
        uint32_t sum = 0;
        // Averages the middle 60 of the 120 sorted samples; the 30 lowest and 30 highest are
        // dropped so that outliers do not shift the level.
        for (int i = 30; i < 90; ++i)
            sum += samples[ch][i];
        level[ch] = sum / 60;
    }
    level[0] += 2;
    level[1] += 1;
    // Levels 0 and 1 are left as they are, since subtracting would wrap the unsigned value and the
    // clamp would turn it into 15. An average of 14 on all three channels ends as 15, 15 and 12.
    if (level[2] >= 2)
        level[2] -= 2;
    for (uint32_t& l : level)
        l = std::min<uint32_t>(l, 15);
    printf("R EQ Average = %u\n", unsigned(level[0]));
    printf("G EQ Average = %u\n", unsigned(level[1]));
    printf("B EQ Average = %u\n", unsigned(level[2]));
    for (int ch = 0; ch < 3; ++ch) {
        // Replaces the level that the band table wrote to the same field.
        reg_set(reg_field(kLanes[ch].control, 15, 12), level[ch]);
        IoReg_SetBits(kLanes[ch].control2, 1u << 15);
    }
    Hdmi_Wait(1);
    for (const PhyLane& lane : kLanes) {
        IoReg_ClearBits(lane.control, 1u << 2);
        IoReg_ClearBits(lane.control2, 1u << 15);
    }
}

void Hdmi_PhySetup(uint32_t clock, uint8_t force)
{
    Monitor& m = monitor();
    std::lock_guard<std::mutex> guard(m.lock);
    phy_setup_locked(m, clock, force);
}

void Hdmi_PhyTick()
{
    Monitor& m = monitor();
    std::lock_guard<std::mutex> guard(m.lock);
    tick_locked(m);
}

// Commands without a case, such as 5, 6 and 7, do nothing, and the result is 0 for every command.
int Hdmi_PhyControl(uint32_t command, void* arg)
{
    Monitor& m = monitor();
    switch (command) {
    case 0: {
        {
            std::lock_guard<std::mutex> guard(m.lock);
            m.info.b = 0;
            m.info.setup = 0;
            m.info.clock = 0;
            m.info.stable = 0;
            m.idle_ticks = 0;
        }
        IoReg_SetBits(kPhyCalib, kMonitorEnable);
        IoReg_SetBits(kClockDetectEnable, 1u);
        Hdmi_PhyClockRestart();
        break;
    }
    case 1: {
        {
            std::lock_guard<std::mutex> guard(m.lock);
            m.info.b = 0;
            m.info.setup = 0;
            m.info.clock = 0;
            m.idle_ticks = 0;
        }
        IoReg_ClearBits(kPhyCalib, kMonitorEnable);
        IoReg_ClearBits(kClockDetectEnable, 1u);
        break;
    }
    case 2: {
        std::lock_guard<std::mutex> guard(m.lock);
        memcpy(arg, &m.info, sizeof m.info);
        // The set-up flag is cleared by the read, under the same lock, so each set-up is reported
        // to one reader only.
        m.info.setup = 0;
        break;
    }
    case 3: {
        std::lock_guard<std::mutex> guard(m.lock);
        memcpy(&m.info.countdown, arg, sizeof m.info.countdown);
        break;
    }
    case 4: {
        std::lock_guard<std::mutex> guard(m.lock);
        memcpy(arg, &m.info.countdown, sizeof m.info.countdown);
        break;
    }
    case 8: {
        // The argument carries the value itself here, not an address.
        const uint32_t hold = uint32_t(reinterpret_cast<uintptr_t>(arg));
        std::lock_guard<std::mutex> guard(m.lock);
        m.hold.store(hold);
        if (hold != 0)
            m.idle_ticks = 0;
        break;
    }
    default: break;
    }
    return 0;
}

int Hdmi_PhyControl5() { return Hdmi_PhyControl(5, nullptr); }
int Hdmi_PhyControl6() { return Hdmi_PhyControl(6, nullptr); }
int Hdmi_PhyControl7() { return Hdmi_PhyControl(7, nullptr); }

void Hdmi_PhyGetStatus(HDMI_ISR_INFO* out) { Hdmi_PhyControl(2, out); }

void Hdmi_PhyHoldIdlePatch(uint32_t hold) { Hdmi_PhyControl(8, reinterpret_cast<void*>(uintptr_t(hold))); }

uint32_t Hdmi_PhyGetHold() { return monitor().hold.load(); }

uint16_t Hdmi_PhyGetCountdown()
{
    uint16_t value = 0;
    Hdmi_PhyControl(4, &value);
    return value;
}

int Hdmi_PhySetCountdown(uint16_t value)
{
    Hdmi_PhyControl(3, &value);
    return 0;
}

uint32_t Hdmi_PhySetupCount() { return monitor().setups.load(); }

int xCreateHdmiPhyThread()
{
    Monitor& m = monitor();
    std::lock_guard<std::mutex> guard(m.thread_lock);
    if (m.run.load())
        return 0;
    Hdmi_PhyControl(0, nullptr);
    // Set before the thread exists, since its loop tests the flag first and would end at once if
    // it were still false.
    m.run.store(true);
    if (!start_thread(m)) {
        printf("%s(): Timer thread creation failed!\n", "xCreateHdmiPhyThread");
        m.run.store(false);
        return 0;
    }
    return 1;
}

// The thread is joined before the monitor is switched off, so that no tick
// writes the PHY after the stop.
int Hdmi_PhyThreadStop()
{
    Monitor& m = monitor();
    std::lock_guard<std::mutex> guard(m.thread_lock);
    if (!m.run.load())
        return 0;
    m.run.store(false);
    const int result = pthread_join(m.thread, nullptr);
    Hdmi_PhyControl(1, nullptr);
    return result;
}

// The two results read differently: a start gives 1 when a thread was created and 0 when it failed
// or was already running, while a stop gives 0 on success or when nothing ran.
int Hdmi_PhyThreadEnable(uint8_t on) { return on != 0 ? xCreateHdmiPhyThread() : Hdmi_PhyThreadStop(); }

int Hdmi_PhyThreadDisable() { return Hdmi_PhyThreadEnable(0); }
