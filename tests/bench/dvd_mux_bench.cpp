// The program muxer against ffmpeg's VOB muxer on the same streams, the
// ffmpeg-made MPEG-2 video and AC-3 audio of two lengths (L and L / 2). Each
// side does the same work per run: ours reads the two elementary-stream
// files, cuts them into pictures and frames, feeds them through the muxer's
// input rings and writes the program stream to a file as it is delivered;
// ffmpeg runs `ffmpeg -c copy -f vob` on the same files into a file beside
// it. What a side spends per second of video is its marginal time, the
// difference of the two lengths' times over the difference of the lengths,
// so ffmpeg's start-up is not counted against the muxer. Before the figures,
// ffprobe reads both programs of length L: they must hold the same pictures
// at the same times, and ours the audio frames of ffmpeg's at the same times
// up to the video's end (Compare says why not to its end). Prints both
// marginal times (from the medians of 5 interleaved rounds) and their
// ratio, and exits non-zero past the bound, on a difference, or without
// ffmpeg and ffprobe.
// The issue that asked for bounds set no target here: the default, 2.5,
// keeps the ratio measured then (1.9 to 2.0 at 30 s, most of our side being
// the reading and cutting of the streams) from growing.
//
//   dvd_mux_bench [--smoke] [--bound=BOUNDS] [benchmark options]
//
// DVDMUX_BENCH_SECONDS sets L (default 30 s of video, so that the difference
// of the two lengths stands well above the jitter of ffmpeg's start-up;
// --smoke uses 1 s, for the test run, and applies no bound); --bound or
// DVD_MUX_BENCH_BOUND replaces the bound (bench_verdict.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pli.h"
#include "sim/board/board.h"
#include "tests/bench/bench_common.h"
#include "tests/bench/bench_verdict.h"
#include "tests/recording/mux_driver.h"

namespace {

using namespace recording_test;

constexpr uint32_t kAudioType = 21;  // AC-3

struct Length {
    double seconds;
    const MadeStreams* streams;
    std::string ours, theirs;  // the output files
};

// One run of our side: `s`'s files read, cut, muxed and written to `out`.
// False when the board or the muxer failed.
bool MuxOnce(const MadeStreams& s, const std::string& out)
{
    Quiet quiet;  // the muxer's and the allocators' console lines
    sim::Board::get().reset();
    if (pli_init() != 0)
        return false;
    MadeStreams cut;  // the stream's parameters, then its pictures and frames cut anew
    cut.frameTicks = s.frameTicks;
    cut.audioTicks = s.audioTicks;
    cut.tvSystem = s.tvSystem;
    cut.gopN = s.gopN;
    cut.gopM = s.gopM;
    cut.pictures = SplitPictures(ReadFile(s.videoFile));
    cut.audio = SplitAudioFrames(ReadFile(s.audioFile), kAudioType);
    bool ok = false;
    FILE* file = fopen(out.c_str(), "wb");
    if (file != nullptr) {
        // The program goes to the file pack by pack as it is delivered, as
        // ffmpeg writes its own.
        MuxDriver d(87, kAudioType);
        d.data.keep = false;
        d.data.file = file;
        d.Feed(cut);
        ok = d.connected && d.data.bytes > 0 && !d.data.fileFailed;
    }
    if (file != nullptr && fclose(file) != 0)
        ok = false;
    pli_freeAllContinuousMemory();
    pli_close();
    return ok;
}

void Mux(benchmark::State& state, const Length* length)
{
    for (auto _ : state)
        if (!MuxOnce(*length->streams, length->ours)) {
            state.SkipWithError("mux");
            break;
        }
}

std::string FfmpegCommand(const Length& length)
{
    return "ffmpeg -v error -y -i '" + length.streams->videoFile + "' -i '" + length.streams->audioFile +
           "' -c copy -f vob '" + length.theirs + "'";
}

void Ffmpeg(benchmark::State& state, const Length* length)
{
    const std::string command = FfmpegCommand(*length);
    for (auto _ : state)
        if (system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg");
            break;
        }
}

size_t Count(const std::vector<Packet>& packets, const std::string& type)
{
    return size_t(std::count_if(packets.begin(), packets.end(), [&](const Packet& p) { return p.type == type; }));
}

// The PTS ffprobe finds for one stream type of a program (packets that
// carry one), sorted and counted from the first.
std::vector<long long> RelativePts(const std::vector<Packet>& packets, const std::string& type)
{
    std::vector<long long> pts;
    for (const Packet& p : packets)
        if (p.type == type && p.pts >= 0)
            pts.push_back(p.pts);
    std::sort(pts.begin(), pts.end());
    for (size_t i = pts.size(); i-- > 0;)
        pts[i] -= pts[0];
    return pts;
}

// Ours against ffmpeg's program of the same streams: every picture, each
// time ffmpeg's gives also in ours (ffmpeg writes a PTS only where a picture
// starts a packet); the audio frames from the first on, at ffmpeg's times,
// up to the video's end less one VOBU. The muxer ends its program with the video
// (the last VOBU closes the recording), while ffmpeg copies the audio to
// its end, which the streams carry a second past the video.
std::string Compare(const std::string& ours, const std::string& theirs, const MadeStreams& s)
{
    const std::vector<Packet> a = ProbePackets(ours), b = ProbePackets(theirs);
    const std::vector<long long> va = RelativePts(a, "video"), vb = RelativePts(b, "video");
    const std::vector<long long> aa = RelativePts(a, "audio"), ab = RelativePts(b, "audio");
    if (Count(a, "video") != s.pictures.size() || Count(b, "video") != s.pictures.size())
        return "pictures: " + std::to_string(Count(a, "video")) + " in ours, " + std::to_string(Count(b, "video")) +
               " in ffmpeg's, " + std::to_string(s.pictures.size()) + " in the stream";
    if (!std::includes(va.begin(), va.end(), vb.begin(), vb.end()))
        return "the pictures' times differ";
    const uint64_t videoTicks = uint64_t(s.pictures.size()) * s.frameTicks;
    const uint64_t vobuTicks = uint64_t(s.gopN) * s.frameTicks;
    const size_t needed = size_t((videoTicks - std::min(videoTicks, vobuTicks)) / s.audioTicks);
    if (aa.size() < needed || aa.size() > ab.size())
        return "audio frames: " + std::to_string(aa.size()) + " in ours, at least " + std::to_string(needed) +
               " wanted, " + std::to_string(ab.size()) + " in ffmpeg's";
    if (!std::equal(aa.begin(), aa.end(), ab.begin()))
        return "the audio frames' times differ";
    return std::string();
}

}  // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    std::vector<char*> args = bench_args(argc, argv, &smoke);
    BenchVerdict verdict("dvd_mux_bench", &args, smoke);
    const int rounds = bench_rounds(&args, smoke, 5);
    int n = int(args.size());
    sim::Board::get().uart().set_echo(false);
    sim::Board::get().clock().set_virtual();
    if (!HaveFfmpeg()) {
        fprintf(stderr, "dvd_mux_bench: ffmpeg and ffprobe are needed (the reference and the judge)\n");
        return 1;
    }
    const char* knob = getenv("DVDMUX_BENCH_SECONDS");
    const double seconds = smoke ? 1.0 : knob != nullptr ? atof(knob) : 30.0;
    if (!(seconds >= 1.0)) {
        fprintf(stderr, "dvd_mux_bench: DVDMUX_BENCH_SECONDS must be 1 or more\n");
        return 1;
    }
    std::vector<Length> lengths = {{seconds / 2, nullptr, "", ""}, {seconds, nullptr, "", ""}};
    for (Length& l : lengths) {
        l.streams = MakeStreams({"720x480", l.seconds, kAudioType, 384});
        if (l.streams == nullptr) {
            fprintf(stderr, "dvd_mux_bench: ffmpeg could not make the streams\n");
            return 1;
        }
        const std::string tag = std::to_string(int(l.seconds * 10));
        l.ours = ScratchDir() + "/mux-" + tag + ".vob";
        l.theirs = ScratchDir() + "/ffmpeg-" + tag + ".vob";
    }

    // The judge: every picture and audio frame of length L in both programs.
    const Length& full = lengths.back();
    if (!MuxOnce(*full.streams, full.ours) || system(FfmpegCommand(full).c_str()) != 0) {
        verdict.Fail("a program of " + std::to_string(seconds) + " s could not be made");
    } else {
        const std::string difference = Compare(full.ours, full.theirs, *full.streams);
        verdict.Same("the muxed program, as ffprobe reads it,", difference.empty(), difference);
    }

    for (const Length& l : lengths) {
        const std::string tag = std::to_string(l.seconds);
        benchmark::RegisterBenchmark(("mux/" + tag).c_str(), Mux, &l)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("ffmpeg_vob/" + tag).c_str(), Ffmpeg, &l)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    reporter.real_time = true;
    bench_run_on_stderr(&reporter, rounds);

    // Milliseconds per second of video between the two lengths, from each
    // length's median: a round's difference of ffmpeg's two runs lies within
    // the jitter of its start-up, so the rounds make no pairs of marginal
    // times here.
    auto marginal = [&](const std::string& side) {
        const std::string a = side + "/" + std::to_string(lengths[0].seconds) + "/real_time";
        const std::string b = side + "/" + std::to_string(lengths[1].seconds) + "/real_time";
        const auto ta = reporter.times.find(a), tb = reporter.times.find(b);
        if (ta == reporter.times.end() || tb == reporter.times.end())
            return 0.0;
        printf("%-24s %10.3f ms for %.2f s, %10.3f ms for %.2f s\n", side.c_str(), ta->second, lengths[0].seconds,
               tb->second, lengths[1].seconds);
        if (!reporter.Spread(a).empty())
            printf("%-24s   spread: %s ms, %s ms\n", "", reporter.Spread(a).c_str(), reporter.Spread(b).c_str());
        return (tb->second - ta->second) / (lengths[1].seconds - lengths[0].seconds);
    };
    printf("\n");
    const double ours = marginal("mux"), theirs = marginal("ffmpeg_vob");
    printf("\n%-24s %16s %16s   (ms per second of video)\n", "", "muxer", "ffmpeg");
    if (smoke && (ours <= 0 || theirs <= 0))
        printf("mux/marginal: no marginal time from a smoke run's single runs (ours %.3f, ffmpeg %.3f)\n", ours,
               theirs);
    else
        verdict.Ratio("mux/marginal", ours, theirs, 2.5, "ms");
    benchmark::Shutdown();
    return verdict.Status();
}
