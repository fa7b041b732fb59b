// The shared ring allocator against libavutil's AVFifo, moving the same
// byte stream through a 64 KiB ring in chunks of 128 and 2048 bytes: the
// ring with RequestWriteSpace, a copy split at the ring's end and
// SetWritePointer, then GetReadInfo, a copy and SetReadPointer; the FIFO
// with av_fifo_write and av_fifo_read. Prints the ring's rate as a ratio of
// the FIFO's per chunk size.
//
//   ring_bench [--smoke] [benchmark options]
//
// --smoke runs each case briefly, for the test run.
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
#include "sim/board.h"
#include "tests/bench/bench_common.h"

namespace {

constexpr long kRingSize = 64 * 1024;
constexpr long kChunks[] = {128, 2048};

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

void SharedRing(benchmark::State& state, long chunk)
{
    CMemRingAllocator ring(false);
    if (ring.SetBuffer(nullptr, kRingSize) != S_OK || ring.Commit() != S_OK) {
        state.SkipWithError("ring");
        return;
    }
    BenchInputPin pin;
    IReadPointerHandle* reader = nullptr;
    ring.GetReadPointerHandle(&reader, &pin);
    BYTE* begin = nullptr;
    ring.GetBuffer(&begin, nullptr);
    BYTE* end = begin + kRingSize;
    const std::vector<uint8_t> in = Stream(chunk);
    std::vector<uint8_t> out(static_cast<size_t>(chunk));
    for (auto _ : state) {
        BYTE* wp = nullptr;
        long space = 0;
        const HRESULT hr = ring.RequestWriteSpace(&wp, &space, chunk, 0);
        if (hr != S_OK && hr != E_RING_OVERRUN) {
            state.SkipWithError("write space");
            break;
        }
        CopyIn(begin, end, wp, in.data(), chunk);
        ring.SetWritePointer(wp);
        BYTE* rp = nullptr;
        long available = 0;
        reader->GetReadInfo(&rp, &available);
        CopyOut(begin, end, rp, out.data(), std::min(available, chunk));
        reader->SetReadPointer(rp);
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

}  // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    std::vector<char*> args = bench_args(argc, argv, &smoke);
    int n = int(args.size());

    sim::Board::get().uart().set_echo(false);
    sim::Board::get().reset();
    if (pli_init() != 0) {
        fprintf(stderr, "ring_bench: no simulated board\n");
        return 1;
    }
    for (long chunk : kChunks) {
        benchmark::RegisterBenchmark(("ring/" + std::to_string(chunk)).c_str(), SharedRing, chunk);
        benchmark::RegisterBenchmark(("avfifo/" + std::to_string(chunk)).c_str(), Fifo, chunk);
    }
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\n%-8s %14s %14s %12s\n", "chunk", "ring MB/s", "AVFifo MB/s", "ring/AVFifo");
    int missing = 0;
    for (long chunk : kChunks) {
        const auto r = reporter.times.find("ring/" + std::to_string(chunk));
        const auto f = reporter.times.find("avfifo/" + std::to_string(chunk));
        if (r == reporter.times.end() || f == reporter.times.end()) {
            ++missing;
            continue;
        }
        // Times are nanoseconds per chunk.
        const double ringRate = double(chunk) / r->second * 1e3;
        const double fifoRate = double(chunk) / f->second * 1e3;
        printf("%-8ld %14.1f %14.1f %12.2f\n", chunk, ringRate, fifoRate, ringRate / fifoRate);
    }
    pli_freeAllContinuousMemory();
    pli_close();
    return missing == 0 ? 0 : 1;
}
