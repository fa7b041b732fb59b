// The HDMI PHY monitor's 10 ms tick on the simulated board: a plain tick
// (clock stable, idle patch held) and a tick with a PHY set-up and the
// equaliser calibration, each against the floor of the same work, the same
// register accesses replayed straight through the register helpers (with a
// std::sort of three 120-sample arrays for the calibration). Prints both
// ratios and each tick's share of its 10 ms period.
//
//   hdmi_phy_bench [--smoke] [benchmark options]
//
// --smoke runs each case briefly, for the test run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "inputs/hdmi/hdmi_rx.h"
#include "platform/io_reg.h"
#include "platform/pli.h"
#include "sim/board.h"
#include "sim/hdmi_rx.h"
#include "tests/bench/bench_common.h"

namespace {

constexpr uint32_t kClock = 1408;  // 148.5 MHz: above the calibration threshold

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
    uint8_t samples[3][120];
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 120; ++i)
            samples[ch][i] = uint8_t((i * 7 + ch) % 16);
    for (auto _ : state) {
        replay(rig().setup);
        for (int ch = 0; ch < 3; ++ch) {
            uint8_t copy[120];
            std::copy(samples[ch], samples[ch] + 120, copy);
            std::sort(copy, copy + 120);
            benchmark::DoNotOptimize(copy);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    std::vector<char*> args = bench_args(argc, argv, &smoke);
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
    std::vector<uint8_t> samples;
    for (int i = 0; i < 120; ++i)
        samples.push_back(uint8_t(8 + i % 5));
    for (int ch = 0; ch < 3; ++ch)
        sim::hdmi_rx_model().set_eq_samples(ch, samples);
    {
        Quiet quiet;
        Hdmi_PhyControl(0, nullptr);
        for (int i = 0; i < 6; ++i)
            Hdmi_PhyTick();
        Hdmi_PhyHoldIdlePatch(1);
        rig().plain = record(plain_tick);
        rig().setup = record(setup_tick);
    }

    benchmark::RegisterBenchmark("hdmi_phy/tick", Tick)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("hdmi_phy/tick_floor", TickFloor)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("hdmi_phy/setup_tick", SetupTick)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("hdmi_phy/setup_tick_floor", SetupTickFloor)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto time_of = [&](const char* name) {
        const auto it = reporter.times.find(name);
        return it == reporter.times.end() ? -1.0 : it->second;
    };
    const double tick = time_of("hdmi_phy/tick"), tickFloor = time_of("hdmi_phy/tick_floor");
    const double setup = time_of("hdmi_phy/setup_tick"), setupFloor = time_of("hdmi_phy/setup_tick_floor");
    int status = 0;
    if (tick <= 0 || tickFloor <= 0 || setup <= 0 || setupFloor <= 0) {
        status = 1;
    } else {
        constexpr double kPeriodUs = 10000;
        printf("\nplain tick (%zu register accesses): %.2f us, floor %.2f us, ratio %.2f, %.3f %% of the 10 ms period\n",
               rig().plain.size(), tick, tickFloor, tick / tickFloor, 100 * tick / kPeriodUs);
        printf("tick with set-up and calibration (%zu register accesses): %.1f us, floor %.1f us, ratio %.2f, "
               "%.2f %% of the 10 ms period\n",
               rig().setup.size(), setup, setupFloor, setup / setupFloor, 100 * setup / kPeriodUs);
    }
    pli_freeAllContinuousMemory();
    pli_close();
    return status;
}
