// The HDMI PHY monitor's 10 ms tick on the simulated board: a plain tick
// (clock stable, idle patch held) and a tick with a PHY set-up and the
// equaliser calibration, each against the floor of the same work: the same
// register accesses replayed straight through the register helpers, and for
// the set-up the waits it must keep (the PHY's reset steps and the
// equaliser's settling, the 700-pass spin after each of the 120 samples)
// and a std::sort of three 120-sample arrays. Each tick's accesses are
// recorded twice and must be the same accesses, and the levels the
// calibration writes must be those of its samples. Prints both ratios (each
// the median of the ratios of 5 interleaved pairs) and each tick's share of
// its 10 ms period, and exits non-zero past the bounds (1.5 for the plain
// tick, 1.3 with set-up) or on a difference.
//
//   hdmi_phy_bench [--smoke] [--bound=BOUNDS] [benchmark options]
//
// --smoke runs each case briefly, for the test run, and applies no bound;
// --bound or HDMI_PHY_BENCH_BOUND replaces them (bench_verdict.h).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "inputs/hdmi/hdmi_rx.h"
#include "platform/io_reg.h"
#include "platform/pli.h"
#include "sim/board/board.h"
#include "sim/video/hdmi_rx.h"
#include "tests/bench/bench_common.h"
#include "tests/bench/bench_verdict.h"

namespace {

constexpr uint32_t kClock = 1408;  // 148.5 MHz: above the calibration threshold
constexpr int kSamples = 120;
constexpr int kSampleSpin = 700;   // empty loop passes after each sample
// The set-up's waits above the equaliser threshold: four in the PHY's reset
// sequence, one before and three after releasing the equaliser, one after
// writing the levels.
constexpr uint32_t kSetupWaits[] = {1, 1, 1, 1, 1, 3, 1};

void plain_tick() { Hdmi_PhyTick(); }
void setup_tick()
{
    Hdmi_PhyTick();
    Hdmi_PhySetup(kClock, 1);
}

struct Rig {
    std::vector<sim::RegAccess> plain, setup;  // accesses of one unit
};

Rig& rig()
{
    static Rig* r = new Rig;
    return *r;
}

std::vector<sim::RegAccess> record(void (*unit)())
{
    sim::RegisterFile& regs = sim::Board::get().regs();
    regs.set_logging(true);
    regs.clear_log();
    unit();
    std::vector<sim::RegAccess> log = regs.log();
    regs.set_logging(false);
    return log;
}

void replay(const std::vector<sim::RegAccess>& log)
{
    for (const sim::RegAccess& a : log) {
        if (a.kind == sim::RegAccess::Read)
            benchmark::DoNotOptimize(IoReg_Read32(a.addr));
        else
            IoReg_Write32(a.addr, a.value);
    }
}

void Tick(benchmark::State& state)
{
    Quiet quiet;
    for (auto _ : state)
        plain_tick();
}

void TickFloor(benchmark::State& state)
{
    for (auto _ : state)
        replay(rig().plain);
}

void SetupTick(benchmark::State& state)
{
    Quiet quiet;
    for (auto _ : state)
        setup_tick();
}

void SetupTickFloor(benchmark::State& state)
{
    uint8_t samples[3][kSamples];
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < kSamples; ++i)
            samples[ch][i] = uint8_t((i * 7 + ch) % 16);
    for (auto _ : state) {
        replay(rig().setup);
        for (int i = 0; i < kSamples; ++i)
            for (volatile int spin = 0; spin < kSampleSpin; spin = spin + 1) {
            }
        for (uint32_t wait : kSetupWaits)
            Hdmi_Wait(wait);
        for (int ch = 0; ch < 3; ++ch) {
            uint8_t copy[kSamples];
            std::copy(samples[ch], samples[ch] + kSamples, copy);
            std::sort(copy, copy + kSamples);
            benchmark::DoNotOptimize(copy);
        }
    }
}

// The equaliser's 120 samples of each channel, 8 + i % 5, from the first:
// the model hands them out in turn and then repeats the last.
void arm_samples()
{
    std::vector<uint8_t> samples;
    for (int i = 0; i < kSamples; ++i)
        samples.push_back(uint8_t(8 + i % 5));
    for (int ch = 0; ch < 3; ++ch)
        sim::hdmi_rx_model().set_eq_samples(ch, samples);
}

// The same accesses in the same order: the work the floor replays. Values
// may differ, since registers keep what the run before left in them.
bool same_accesses(const std::vector<sim::RegAccess>& a, const std::vector<sim::RegAccess>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const sim::RegAccess& x, const sim::RegAccess& y) {
        return x.kind == y.kind && x.addr == y.addr;
    });
}

// The equaliser level the set-up wrote to a channel: bits 15:12 of its
// first register's last write.
int written_level(const std::vector<sim::RegAccess>& log, uint32_t reg)
{
    int level = -1;
    for (const sim::RegAccess& a : log)
        if (a.kind != sim::RegAccess::Read && a.addr == reg)
            level = int((a.value >> 12) & 0xf);
    return level;
}

}  // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    std::vector<char*> args = bench_args(argc, argv, &smoke);
    BenchVerdict verdict("hdmi_phy_bench", &args, smoke);
    const int rounds = bench_rounds(&args, smoke, 5);
    int n = int(args.size());

    sim::Board& board = sim::Board::get();
    board.uart().set_echo(false);
    board.reset();
    if (pli_init() != 0) {
        fprintf(stderr, "hdmi_phy_bench: no simulated board\n");
        return 1;
    }
    sim::HdmiSource source = sim::hdmi_1080p60();
    source.clock = kClock;
    sim::hdmi_rx_model().set_source(source);
    {
        Quiet quiet;
        Hdmi_PhyControl(0, nullptr);
        for (int i = 0; i < 6; ++i)
            Hdmi_PhyTick();
        Hdmi_PhyHoldIdlePatch(1);
        rig().plain = record(plain_tick);
        verdict.Same("the plain tick's second run", same_accesses(record(plain_tick), rig().plain));
        // Each recorded set-up calibrates on the same samples (the warm-up's
        // own set-up took them once already).
        arm_samples();
        rig().setup = record(setup_tick);
        arm_samples();
        verdict.Same("the set-up tick's second run", same_accesses(record(setup_tick), rig().setup));
    }
    // Samples 8 + i % 5: the middle 60 sorted average 10, so R 12, G 11, B 8.
    const int want[3] = {12, 11, 8};
    const uint32_t lanes[3] = {0xb800da10, 0xb800da20, 0xb800da30};
    for (int ch = 0; ch < 3; ++ch) {
        const int level = written_level(rig().setup, lanes[ch]);
        verdict.Same("the equaliser level of channel " + std::to_string(ch), level == want[ch],
                     std::to_string(level) + " written, " + std::to_string(want[ch]) + " from the samples");
    }

    benchmark::RegisterBenchmark("hdmi_phy/tick", Tick)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("hdmi_phy/tick_floor", TickFloor)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("hdmi_phy/setup_tick", SetupTick)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("hdmi_phy/setup_tick_floor", SetupTickFloor)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    bench_run_rounds(&reporter, rounds);

    printf("\n%-24s %16s %16s   (us per tick)\n", "tick", "monitor", "floor");
    bench_ratio(&verdict, reporter, "hdmi_phy/tick", "hdmi_phy/tick", "hdmi_phy/tick_floor", 1.5, "us");
    bench_ratio(&verdict, reporter, "hdmi_phy/setup_tick", "hdmi_phy/setup_tick", "hdmi_phy/setup_tick_floor", 1.3,
                "us");
    constexpr double kPeriodUs = 10000;
    printf("plain tick: %zu register accesses, %.3f %% of the 10 ms period; with set-up and calibration: %zu, "
           "%.2f %%\n",
           rig().plain.size(), 100 * reporter.times["hdmi_phy/tick"] / kPeriodUs, rig().setup.size(),
           100 * reporter.times["hdmi_phy/setup_tick"] / kPeriodUs);
    pli_freeAllContinuousMemory();
    pli_close();
    return verdict.Status();
}
