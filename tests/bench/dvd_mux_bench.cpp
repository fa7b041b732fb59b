// The program muxer against ffmpeg's VOB muxer on the same streams: the
// muxer fed from memory (the ffmpeg-made MPEG-2 video and AC-3 audio, read
// and cut into pictures and frames before timing) through its input rings
// into a sink that only counts, and `ffmpeg -c copy -f vob` on the two
// files. Prints both in packs per second and their ratio.
//
//   dvd_mux_bench [--smoke] [benchmark options]
//
// DVDMUX_BENCH_SECONDS sets the stream length (default 10 s of video;
// --smoke uses 0.5 s, for the test run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pli.h"
#include "sim/board.h"
#include "tests/bench/bench_common.h"
#include "tests/recording/mux_driver.h"

namespace {

using namespace recording_test;

const MadeStreams* g_streams = nullptr;
double g_muxPacks = 0, g_ffmpegPacks = 0;

void Mux(benchmark::State& state)
{
    for (auto _ : state) {
        // The board's start and end are not the muxer's work.
        state.PauseTiming();
        sim::Board::get().reset();
        const bool up = pli_init() == 0;
        state.ResumeTiming();
        if (!up) {
            state.SkipWithError("board");
            break;
        }
        uint64_t bytes = 0;
        {
            MuxDriver d(87, 21);
            d.data.keep = false;
            filters_test::Printed([&] { d.Feed(*g_streams); });
            bytes = d.data.bytes;
        }
        state.PauseTiming();
        pli_freeAllContinuousMemory();
        pli_close();
        state.ResumeTiming();
        g_muxPacks = double(bytes / 2048);
    }
    state.counters["packs"] = g_muxPacks;
}

void Ffmpeg(benchmark::State& state)
{
    const std::string out = ScratchDir() + "/bench.vob";
    const std::string command = "ffmpeg -v error -y -i '" + g_streams->videoFile + "' -i '" + g_streams->audioFile +
                                "' -c copy -f vob '" + out + "'";
    for (auto _ : state) {
        if (system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg");
            break;
        }
    }
    g_ffmpegPacks = double(ReadFile(out).size() / 2048);
    state.counters["packs"] = g_ffmpegPacks;
}

}  // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    std::vector<char*> args = bench_args(argc, argv, &smoke);
    int n = int(args.size());
    sim::Board::get().uart().set_echo(false);
    sim::Board::get().clock().set_virtual();
    if (!HaveFfmpeg()) {
        fprintf(stderr, "dvd_mux_bench: ffmpeg is not installed\n");
        return 0;
    }
    const char* knob = getenv("DVDMUX_BENCH_SECONDS");
    const double seconds = smoke ? 0.5 : knob != nullptr ? atof(knob) : 10.0;
    g_streams = MakeStreams({"720x480", seconds, 21, 384});
    if (g_streams == nullptr) {
        fprintf(stderr, "dvd_mux_bench: ffmpeg could not make the streams\n");
        return 1;
    }
    benchmark::RegisterBenchmark("mux", Mux)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(smoke ? 1 : 3);
    benchmark::RegisterBenchmark("ffmpeg_vob", Ffmpeg)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(smoke ? 1 : 3);
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    reporter.real_time = true;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double mux = reporter.times["mux/iterations:" + std::string(smoke ? "1" : "3") + "/real_time"];
    const double ffmpeg = reporter.times["ffmpeg_vob/iterations:" + std::string(smoke ? "1" : "3") + "/real_time"];
    if (mux > 0 && ffmpeg > 0) {
        const double muxRate = g_muxPacks / (mux / 1000), ffmpegRate = g_ffmpegPacks / (ffmpeg / 1000);
        fprintf(stderr, "\n%.1f s of video: muxer %.0f packs/s (%.0f packs), ffmpeg %.0f packs/s (%.0f packs), "
                        "muxer / ffmpeg %.2f\n",
                seconds, muxRate, g_muxPacks, ffmpegRate, g_ffmpegPacks, muxRate / ffmpegRate);
    }
    benchmark::Shutdown();
    return 0;
}
