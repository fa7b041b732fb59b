// The shared ring allocator against libavutil's AVFifo, moving the same
// byte stream through a 64 KiB ring in chunks of 128 and 2048 bytes: the
// ring with RequestWriteSpace, a copy split at the ring's end and
// SetWritePointer, then GetReadInfo, a copy and SetReadPointer; the FIFO
// with av_fifo_write and av_fifo_read. Before timing, 4 MiB of changing
// bytes pass through both in each chunk size, and what each hands out must
// equal what went in. Prints the ring's time per chunk as a ratio of the
// FIFO's (the median of the ratios of 5 interleaved pairs), and exits
// non-zero past the bound (1.5 at 128 bytes, 1.1 at 2048) or on a
// difference.
//
//   ring_bench [--smoke] [--bound=BOUNDS] [benchmark options]
//
// --smoke runs each case briefly, for the test run, and applies no bound;
// --bound or RING_BENCH_BOUND replaces the bounds (bench_verdict.h).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/fifo.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "filters/CMemRingAllocator.h"
#include "filters/CPin.h"
#include "platform/pli.h"
#include "sim/board/board.h"
#include "tests/bench/bench_common.h"
#include "tests/bench/bench_verdict.h"

namespace {

constexpr long kRingSize = 64 * 1024;
constexpr long kChunks[] = {128, 2048};
constexpr double kBounds[] = {1.5, 1.1};
constexpr size_t kCheckBytes = 4u << 20;

class BenchInputPin : public CBaseInputPin {};

std::vector<uint8_t> Stream(long chunk)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(chunk));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 131 + 7);
    return bytes;
}

void CopyIn(BYTE* begin, BYTE* end, BYTE*& at, const uint8_t* src, long n)
{
    const long first = std::min<long>(n, long(end - at));
    memcpy(at, src, size_t(first));
    if (n > first) {
        memcpy(begin, src + first, size_t(n - first));
        at = begin + (n - first);
    } else {
        at += first;
        if (at == end)
            at = begin;
    }
}

void CopyOut(BYTE* begin, BYTE* end, BYTE*& at, uint8_t* dst, long n)
{
    const long first = std::min<long>(n, long(end - at));
    memcpy(dst, at, size_t(first));
    if (n > first) {
        memcpy(dst + first, begin, size_t(n - first));
        at = begin + (n - first);
    } else {
        at += first;
        if (at == end)
            at = begin;
    }
}

// A committed 64 KiB shared ring with one reader.
struct Ring {
    Ring()
    {
        ok = alloc.SetBuffer(nullptr, kRingSize) == S_OK && alloc.Commit() == S_OK &&
             alloc.GetReadPointerHandle(&reader, &pin) == S_OK && reader != nullptr;
        alloc.GetBuffer(&begin, nullptr);
        end = begin + kRingSize;
    }
    // n bytes from `src` written in (RequestWriteSpace, a copy split at the
    // ring's end, SetWritePointer) and read out into `dst` (GetReadInfo, a
    // copy, SetReadPointer): false on a refused request or a short read.
    bool Move(const uint8_t* src, uint8_t* dst, long n)
    {
        BYTE* wp = nullptr;
        long space = 0;
        const HRESULT hr = alloc.RequestWriteSpace(&wp, &space, n, 0);
        if ((hr != S_OK && hr != E_RING_OVERRUN) || space < n)
            return false;
        CopyIn(begin, end, wp, src, n);
        alloc.SetWritePointer(wp);
        BYTE* rp = nullptr;
        long available = 0;
        reader->GetReadInfo(&rp, &available);
        if (available != n)
            return false;
        CopyOut(begin, end, rp, dst, n);
        reader->SetReadPointer(rp);
        return true;
    }
    CMemRingAllocator alloc{false};
    BenchInputPin pin;
    IReadPointerHandle* reader = nullptr;
    BYTE* begin = nullptr;
    BYTE* end = nullptr;
    bool ok = false;
};

void SharedRing(benchmark::State& state, long chunk)
{
    Ring ring;
    if (!ring.ok) {
        state.SkipWithError("ring");
        return;
    }
    const std::vector<uint8_t> in = Stream(chunk);
    std::vector<uint8_t> out(static_cast<size_t>(chunk));
    for (auto _ : state) {
        if (!ring.Move(in.data(), out.data(), chunk)) {
            state.SkipWithError("write space or read");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    if (memcmp(in.data(), out.data(), out.size()) != 0)
        state.SkipWithError("bytes differ");
    state.SetBytesProcessed(int64_t(state.iterations()) * chunk);
}

void Fifo(benchmark::State& state, long chunk)
{
    AVFifo* fifo = av_fifo_alloc2(size_t(kRingSize), 1, 0);
    const std::vector<uint8_t> in = Stream(chunk);
    std::vector<uint8_t> out(static_cast<size_t>(chunk));
    for (auto _ : state) {
        if (av_fifo_write(fifo, in.data(), size_t(chunk)) < 0 || av_fifo_read(fifo, out.data(), size_t(chunk)) < 0) {
            state.SkipWithError("fifo");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    if (memcmp(in.data(), out.data(), out.size()) != 0)
        state.SkipWithError("bytes differ");
    state.SetBytesProcessed(int64_t(state.iterations()) * chunk);
    av_fifo_freep2(&fifo);
}

// The ring's and the FIFO's output of `total` changing bytes in chunks of
// `chunk`: each must equal the input.
bool SameStream(long chunk, size_t total)
{
    std::vector<uint8_t> in(total);
    for (size_t i = 0; i < total; ++i)
        in[i] = uint8_t(i * 131 + (i >> 11));
    std::vector<uint8_t> viaRing(total), viaFifo(total);
    Ring ring;
    AVFifo* fifo = av_fifo_alloc2(size_t(kRingSize), 1, 0);
    bool ok = ring.ok && fifo != nullptr;
    for (size_t at = 0; ok && at < total; at += size_t(chunk)) {
        const long n = long(std::min(size_t(chunk), total - at));
        ok = ring.Move(&in[at], &viaRing[at], n) && av_fifo_write(fifo, &in[at], size_t(n)) >= 0 &&
             av_fifo_read(fifo, &viaFifo[at], size_t(n)) >= 0;
    }
    av_fifo_freep2(&fifo);
    return ok && viaRing == in && viaFifo == in;
}

}  // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    std::vector<char*> args = bench_args(argc, argv, &smoke);
    BenchVerdict verdict("ring_bench", &args, smoke);
    const int rounds = bench_rounds(&args, smoke, 5);
    int n = int(args.size());

    sim::Board::get().uart().set_echo(false);
    sim::Board::get().reset();
    if (pli_init() != 0) {
        fprintf(stderr, "ring_bench: no simulated board\n");
        return 1;
    }
    for (long chunk : kChunks)
        verdict.Same("the stream through the ring in " + std::to_string(chunk) + "-byte chunks",
                     SameStream(chunk, kCheckBytes));
    for (long chunk : kChunks) {
        benchmark::RegisterBenchmark(("ring/" + std::to_string(chunk)).c_str(), SharedRing, chunk);
        benchmark::RegisterBenchmark(("avfifo/" + std::to_string(chunk)).c_str(), Fifo, chunk);
    }
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    bench_run_rounds(&reporter, rounds);
    printf("\n%-24s %16s %16s\n", "chunk", "ring ns/chunk", "AVFifo ns/chunk");
    for (size_t i = 0; i < sizeof kChunks / sizeof kChunks[0]; ++i) {
        const std::string chunk = std::to_string(kChunks[i]);
        // Times are nanoseconds per chunk.
        bench_ratio(&verdict, reporter, "ring/" + chunk, "ring/" + chunk, "avfifo/" + chunk, kBounds[i], "ns");
    }
    pli_freeAllContinuousMemory();
    pli_close();
    return verdict.Status();
}
