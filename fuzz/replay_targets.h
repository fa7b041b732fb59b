// The fuzz targets the replay program knows: each target's entry point,
// renamed from LLVMFuzzerTestOneInput when it is built into that program.
#pragma once

#include <cstddef>
#include <cstdint>

struct ReplayTarget {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};

// Ends with a row whose name is null.
extern const ReplayTarget kReplayTargets[];
