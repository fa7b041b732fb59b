// Time stamps of MPEG systems (PTS, DTS and the SCR base): counts of the
// 90 kHz clock in 33 bits, which run on from 2^33 - 1 to 0. Encoders stamp
// from the 64-bit system time counter kept to its low 33 bits; records that
// carry a stamp keep bit 32 in a high word of its own.
#pragma once

#include <cstdint>

constexpr uint64_t kMpegTimeWrap = uint64_t(1) << 33;

// `t` on the 33-bit time line.
constexpr uint64_t mpeg_time(uint64_t t) { return t & (kMpegTimeWrap - 1); }

// The stamp held as a high word (bit 32) and a low word (bits 31..0).
constexpr uint64_t mpeg_time(uint32_t high, uint32_t low) { return mpeg_time(uint64_t(high) << 32 | low); }

// How far `a` lies after `b` on the 33-bit time line (negative: before),
// for stamps less than 2^32 ticks apart: a stamp just after the wrap lies
// after one just before it.
constexpr int64_t mpeg_time_diff(uint64_t a, uint64_t b)
{
    const uint64_t d = mpeg_time(a - b);
    return d < kMpegTimeWrap / 2 ? int64_t(d) : int64_t(d) - int64_t(kMpegTimeWrap);
}

// Splits a stamp into its high and low words.
inline void mpeg_time_split(uint64_t t, uint32_t* high, uint32_t* low)
{
    *high = uint32_t(mpeg_time(t) >> 32);
    *low = uint32_t(t);
}
