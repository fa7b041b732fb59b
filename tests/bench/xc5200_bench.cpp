// The XC5200 firmware load on the simulated board: the module's sequence
// played through the tuner I2C layer into the bus model and the chip model
// (3278 writes of up to five data bytes for the image alone), against the
// same I2C messages sent straight to the bus model with I2C_RDWR, one
// message per transfer (the floor). Before timing, the messages the bus
// receives from one play of each must agree and the chip must take the
// firmware from both. Prints the time of one play of each and their ratio
// (the median of the ratios of 5 interleaved pairs), and exits non-zero
// past the bound or on a difference. The issue that asked for bounds set no target here: the
// default, 4.0, keeps the ratio measured then (3.2 to 3.7) from growing.
//
//   xc5200_bench [--smoke] [--bound=BOUNDS] [benchmark options]
//
// --smoke runs each case briefly, for the test run, and applies no bound;
// --bound or XC5200_BENCH_BOUND replaces it (bench_verdict.h).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/board.h"
#include "platform/pli.h"
#include "sim/board/board.h"
#include "sim/audio_tuners/xc5200_chip.h"
#include "tests/bench/bench_common.h"
#include "tests/bench/bench_verdict.h"
#include "tuning/tuner/tuner.h"
#include "tuning/tuner/xc5200_tuner.h"

namespace {

struct Rig {
    std::shared_ptr<sim::Xc5200Chip> chip;
    TUNER_I2C i2c = {};
    TUNER_DELAY_FUNC delay = nullptr;
    TUNER_MODULE module = {};
    const uint8_t* seq = nullptr;
    size_t len = 0;
    std::vector<sim::I2cBuses::Message> messages;  // of one play
};

Rig& rig()
{
    static Rig* r = new Rig;
    return *r;
}

bool play(Rig& r)
{
    sim::Board::get().i2c().clear_log();
    r.chip->clear_log();
    return xc_play_sequence(&r.module, r.seq, r.len) == 0;
}

void ThroughTunerLayer(benchmark::State& state)
{
    Rig& r = rig();
    bool ok = true;
    {
        Quiet quiet;
        for (auto _ : state)
            ok = ok && play(r);
    }
    if (!ok || !r.chip->running())
        state.SkipWithError("firmware not taken");
}

// One play of the recorded messages, one per I2C_RDWR transfer.
bool play_straight(Rig& r, int fd, std::vector<std::vector<uint8_t>>& bufs)
{
    sim::Board::get().i2c().clear_log();
    r.chip->clear_log();
    bool ok = true;
    for (size_t i = 0; i < bufs.size() && ok; ++i) {
        i2c_msg msg = {r.messages[i].addr, r.messages[i].flags, uint16_t(bufs[i].size()), bufs[i].data()};
        i2c_rdwr_ioctl_data data = {&msg, 1};
        ok = board_ioctl(fd, I2C_RDWR, reinterpret_cast<unsigned long>(&data)) >= 0;
    }
    return ok;
}

std::vector<std::vector<uint8_t>> message_buffers(const Rig& r)
{
    std::vector<std::vector<uint8_t>> bufs;
    for (const auto& m : r.messages)
        bufs.push_back(m.data);
    return bufs;
}

void StraightToBus(benchmark::State& state)
{
    Rig& r = rig();
    const int fd = board_open("/dev/i2c-0", O_RDWR);
    if (fd < 0) {
        state.SkipWithError("no bus");
        return;
    }
    std::vector<std::vector<uint8_t>> bufs = message_buffers(r);
    bool ok = true;
    for (auto _ : state)
        ok = ok && play_straight(r, fd, bufs);
    board_close(fd);
    if (!ok)
        state.SkipWithError("transfer failed");
}

}  // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    std::vector<char*> args = bench_args(argc, argv, &smoke);
    BenchVerdict verdict("xc5200_bench", &args, smoke);
    const int rounds = bench_rounds(&args, smoke, 5);
    int n = int(args.size());

    sim::Board& board = sim::Board::get();
    board.uart().set_echo(false);
    board.reset();
    if (pli_init() != 0) {
        fprintf(stderr, "xc5200_bench: no simulated board\n");
        return 1;
    }
    Rig& r = rig();
    r.chip = sim::Xc5200Chip::attach(board);
    r.seq = xc5200_firmware(&r.len);
    r.chip->expect_firmware(r.seq, r.len);
    tuner_i2c_bind(0, 0xC0, TUNER_SUBADDR_WORD, &r.i2c, &r.delay);
    r.module.i2c = &r.i2c;
    r.module.delay = &r.delay;
    {
        Quiet quiet;
        if (!play(r) || !r.chip->running()) {
            fprintf(stderr, "xc5200_bench: the firmware sequence was not taken\n");
            return 1;
        }
    }
    r.messages = board.i2c().messages();
    {
        // The floor's play must be the same messages and be taken as well.
        const int fd = board_open("/dev/i2c-0", O_RDWR);
        std::vector<std::vector<uint8_t>> bufs = message_buffers(r);
        const bool played = fd >= 0 && play_straight(r, fd, bufs);
        if (fd >= 0)
            board_close(fd);
        verdict.Same("the floor's play", played && board.i2c().messages() == r.messages && r.chip->running());
    }

    benchmark::RegisterBenchmark("xc5200/tuner_layer", ThroughTunerLayer)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("xc5200/bus_floor", StraightToBus)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    bench_run_rounds(&reporter, rounds);

    printf("\none play of the firmware sequence (%zu I2C messages), us:\n", r.messages.size());
    bench_ratio(&verdict, reporter, "xc5200/tuner_layer", "xc5200/tuner_layer", "xc5200/bus_floor", 4.0, "us");
    pli_freeAllContinuousMemory();
    pli_close();
    return verdict.Status();
}
